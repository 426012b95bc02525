#include <gtest/gtest.h>

#include "tarvelon/model/Params.h"

namespace tarvelon {
namespace {

TEST(CheckPanelTest, DefaultsPass) {
    const CheckResult r = CheckPanel(PanelInput::Defaults());
    ASSERT_TRUE(r.ok()) << r.message;
    const TubeParams& p = *r.params;
    EXPECT_EQ(p.TubeLength, 1.0L);
    EXPECT_EQ(p.TubeRadius, 0.2L);
    EXPECT_EQ(p.TubeRadiusOuter, 0.5L);
    EXPECT_EQ(p.TubeSpeed, -1.0L);
    EXPECT_EQ(p.CircleCount, 12);
    EXPECT_EQ(p.CircleRibsCount, 16);
    EXPECT_EQ(p.H, 0.02L);
    EXPECT_TRUE(p.HasInflow);
    EXPECT_EQ(p.InflowR1, 0.32L);
    EXPECT_EQ(p.InflowR2, 0.38L);
    EXPECT_EQ(p.InflowSpeed, 0.5L);
}

// Each case edits some boxes of the default panel and names the message of
// the first check that must fail ("" when all pass).
TEST(CheckPanelTest, OrderAndMessages) {
    struct Case {
        std::vector<std::pair<ParamId, const char*>> edits;
        bool hasInflow;
        const char* message;
    };
    using P = ParamId;
    const Case cases[] = {
        {{{P::TubeLength, "0"}}, true, "Длина трубы должна быть положительным числом!"},
        {{{P::TubeLength, "1,0"}}, true, "Длина трубы должна быть положительным числом!"},
        {{{P::TubeLength, "-1"}, {P::TubeRadius, "0"}},
         true,
         "Длина трубы должна быть положительным числом!"},
        {{{P::TubeRadius, "abc"}},
         true,
         "Внутренний радиус трубы должен быть положительным числом!"},
        {{{P::TubeRadiusOuter, ""}},
         true,
         "Внешний радиус трубы должен быть положительным числом!"},
        {{{P::TubeRadius, "0.5"}, {P::TubeRadiusOuter, "0.5"}},
         true,
         "Внешний радиус должен быть больше внутреннего!"},
        {{{P::TubeSpeed, "1,5"}}, true, "Скорость в трубе должна быть числом!"},
        {{{P::TubeSpeed, ""}}, true, "Скорость в трубе должна быть числом!"},
        {{{P::TubeSpeed, "0"}}, true, ""},
        {{{P::TubeSpeed, " 2.5e0 "}}, true, ""},
        {{{P::CircleCount, "11"}},
         true,
         "Кол-во круговых рамок должно быть положительным четным числом!"},
        {{{P::CircleCount, "0"}},
         true,
         "Кол-во круговых рамок должно быть положительным четным числом!"},
        {{{P::CircleCount, "-12"}},
         true,
         "Кол-во круговых рамок должно быть положительным четным числом!"},
        {{{P::CircleCount, "12.0"}},
         true,
         "Кол-во круговых рамок должно быть положительным четным числом!"},
        {{{P::CircleRibsCount, "15"}},
         true,
         "Кол-во отрезков в рамке должно быть положительным четным числом!"},
        {{{P::CircleRibsCount, "2"}}, true, "Кол-во отрезков в рамке должно быть не меньше 4!"},
        {{{P::CircleRibsCount, "4"}}, true, ""},
        {{{P::CircleRibsCount, "2"}, {P::H, "0"}},
         true,
         "Кол-во отрезков в рамке должно быть не меньше 4!"},
        {{{P::H, "0"}}, true, "Шаг дискретности должен быть положительным числом!"},
        {{{P::InflowR1, "0"}},
         true,
         "Внутренний радиус приточ. кольца должен быть положительным числом!"},
        {{{P::InflowR1, "0.2"}},
         true,
         "Слишком большой или слишком маленький внутренний радиус приточ. кольца!"},
        {{{P::InflowR1, "0.5"}},
         true,
         "Слишком большой или слишком маленький внутренний радиус приточ. кольца!"},
        {{{P::InflowR2, "-0.4"}},
         true,
         "Внешний радиус приточ. кольца должен быть положительным числом!"},
        {{{P::InflowR2, "0.32"}},
         true,
         "Внешний радиус приточ. кольца должен быть больше внутреннего!"},
        {{{P::InflowR2, "0.6"}},
         true,
         "Слишком большой или слишком маленький внешний радиус приточ. кольца!"},
        {{{P::InflowSpeed, "0"}},
         true,
         "Скорость приточного воздуха должна быть положительным числом!"},
        // The inflow boxes are checked even without the inflow slot.
        {{{P::InflowSpeed, "0"}},
         false,
         "Скорость приточного воздуха должна быть положительным числом!"},
        {{{P::InflowR1, "7"}},
         false,
         "Слишком большой или слишком маленький внутренний радиус приточ. кольца!"},
        {{}, false, ""},
        // Models too big to hold are refused after every other check.
        {{{P::CircleCount, "100000"}}, true, kTooFineMessage},
        {{{P::CircleRibsCount, "2000000"}}, true, kTooFineMessage},
        {{{P::TubeRadius, "1e-9"}}, false, kTooFineMessage},
        {{{P::CircleCount, "100000"}, {P::InflowSpeed, "0"}},
         true,
         "Скорость приточного воздуха должна быть положительным числом!"},
    };
    for (const Case& c : cases) {
        PanelInput in = PanelInput::Defaults();
        std::string what;
        for (const auto& [id, text] : c.edits) {
            in.text(id) = text;
            what += std::string(ParamTable()[static_cast<int>(id)].name) + "=\"" + text + "\" ";
        }
        in.hasInflow = c.hasInflow;
        const CheckResult r = CheckPanel(in);
        EXPECT_EQ(r.message, c.message) << what;
        EXPECT_EQ(r.ok(), std::string(c.message).empty()) << what;
        if (r.ok()) {
            EXPECT_EQ(r.params->HasInflow, c.hasInflow);
        }
    }
}

TEST(ParamTableTest, NamesControlsAndDefaultTextsAgreeWithTheDefaults) {
    const TubeParams defaults;
    for (const ParamInfo& info : ParamTable()) {
        EXPECT_EQ(FindParam(info.name), &info);
        if (info.kind == ParamKind::Real) {
            EXPECT_EQ(std::get<Real>(ParamValue(defaults, info.id)), std::stold(info.defaultText))
                << info.name;
        } else if (info.kind == ParamKind::Integer) {
            EXPECT_EQ(std::get<std::int32_t>(ParamValue(defaults, info.id)),
                      std::stoi(info.defaultText))
                << info.name;
        }
    }
    EXPECT_EQ(FindParam("tubelength"), nullptr);
    EXPECT_STREQ(FindParam("TubeSpeed")->control, "edSpeed");
}

}  // namespace
}  // namespace tarvelon
