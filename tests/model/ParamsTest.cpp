#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "tarvelon/model/Params.h"

namespace tarvelon {
namespace {

TEST(CheckPanelTest, DefaultsPass) {
    const Result<TubeParams> r = CheckPanel(PanelInput::Defaults());
    ASSERT_TRUE(r.ok()) << r.message();
    const TubeParams& p = *r;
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
        std::vector<std::pair<const char*, const char*>> edits;
        bool hasInflow;
        const char* message;
    };
    const Case cases[] = {
        {{{"TubeLength", "0"}}, true, "Длина трубы должна быть положительным числом!"},
        {{{"TubeLength", "1,0"}}, true, "Длина трубы должна быть положительным числом!"},
        {{{"TubeLength", "-1"}, {"TubeRadius", "0"}},
         true,
         "Длина трубы должна быть положительным числом!"},
        {{{"TubeRadius", "abc"}},
         true,
         "Внутренний радиус трубы должен быть положительным числом!"},
        {{{"TubeRadiusOuter", ""}}, true, "Внешний радиус трубы должен быть положительным числом!"},
        {{{"TubeRadius", "0.5"}, {"TubeRadiusOuter", "0.5"}},
         true,
         "Внешний радиус должен быть больше внутреннего!"},
        {{{"TubeSpeed", "1,5"}}, true, "Скорость в трубе должна быть числом!"},
        {{{"TubeSpeed", ""}}, true, "Скорость в трубе должна быть числом!"},
        {{{"TubeSpeed", "0"}}, true, ""},
        {{{"TubeSpeed", " 2.5e0 "}}, true, ""},
        {{{"CircleCount", "11"}},
         true,
         "Кол-во круговых рамок должно быть положительным четным числом!"},
        {{{"CircleCount", "0"}},
         true,
         "Кол-во круговых рамок должно быть положительным четным числом!"},
        {{{"CircleCount", "-12"}},
         true,
         "Кол-во круговых рамок должно быть положительным четным числом!"},
        {{{"CircleCount", "12.0"}},
         true,
         "Кол-во круговых рамок должно быть положительным четным числом!"},
        {{{"CircleRibsCount", "15"}},
         true,
         "Кол-во отрезков в рамке должно быть положительным четным числом!"},
        {{{"CircleRibsCount", "2"}}, true, "Кол-во отрезков в рамке должно быть не меньше 4!"},
        {{{"CircleRibsCount", "4"}}, true, ""},
        {{{"CircleRibsCount", "2"}, {"H", "0"}},
         true,
         "Кол-во отрезков в рамке должно быть не меньше 4!"},
        {{{"H", "0"}}, true, "Шаг дискретности должен быть положительным числом!"},
        {{{"InflowR1", "0"}},
         true,
         "Внутренний радиус приточ. кольца должен быть положительным числом!"},
        {{{"InflowR1", "0.2"}},
         true,
         "Слишком большой или слишком маленький внутренний радиус приточ. кольца!"},
        {{{"InflowR1", "0.5"}},
         true,
         "Слишком большой или слишком маленький внутренний радиус приточ. кольца!"},
        {{{"InflowR2", "-0.4"}},
         true,
         "Внешний радиус приточ. кольца должен быть положительным числом!"},
        {{{"InflowR2", "0.32"}},
         true,
         "Внешний радиус приточ. кольца должен быть больше внутреннего!"},
        {{{"InflowR2", "0.6"}},
         true,
         "Слишком большой или слишком маленький внешний радиус приточ. кольца!"},
        {{{"InflowSpeed", "0"}},
         true,
         "Скорость приточного воздуха должна быть положительным числом!"},
        // The inflow boxes are checked even without the inflow slot.
        {{{"InflowSpeed", "0"}},
         false,
         "Скорость приточного воздуха должна быть положительным числом!"},
        {{{"InflowR1", "7"}},
         false,
         "Слишком большой или слишком маленький внутренний радиус приточ. кольца!"},
        {{}, false, ""},
        // Models too big to hold are refused after every other check.
        {{{"CircleCount", "100000"}}, true, kTooFineMessage},
        {{{"CircleRibsCount", "2000000"}}, true, kTooFineMessage},
        {{{"TubeRadius", "1e-9"}}, false, kTooFineMessage},
        {{{"CircleCount", "100000"}, {"InflowSpeed", "0"}},
         true,
         "Скорость приточного воздуха должна быть положительным числом!"},
    };
    for (const Case& c : cases) {
        PanelInput in = PanelInput::Defaults();
        std::string what;
        for (const auto& [name, text] : c.edits) {
            in.text(name) = text;
            what += std::string(name) + "=\"" + text + "\" ";
        }
        in.SetChecked("HasInflow", c.hasInflow);
        const Result<TubeParams> r = CheckPanel(in);
        EXPECT_EQ(r.message(), c.message) << what;
        EXPECT_EQ(r.ok(), std::string(c.message).empty()) << what;
        if (r.ok()) {
            EXPECT_EQ(r->HasInflow, c.hasInflow);
        }
    }
}

// The defaults of TubeParams are the table's default texts, read by the
// number rule; each row stores into its own field.
TEST(ParamTableTest, RowsNameTheirFieldsAndDefaults) {
    // (DefaultsPass checks the values themselves.)
    const TubeParams defaults;
    EXPECT_EQ(*CheckPanel(PanelInput::Defaults()), defaults);

    // Every row writes its own field and no other: a distinct value for each
    // row, read back through the table and through the panel.
    PanelInput in = PanelInput::Defaults();
    std::vector<std::string> names;
    const ParamKind kinds[] = {ParamKind::Real, ParamKind::Real,    ParamKind::Real,
                               ParamKind::Real, ParamKind::Integer, ParamKind::Integer,
                               ParamKind::Real, ParamKind::Boolean, ParamKind::Real,
                               ParamKind::Real, ParamKind::Real};
    ASSERT_EQ(ParamTable().size(), std::size(kinds));
    for (const ParamInfo& info : ParamTable()) {
        EXPECT_EQ(FindParam(info.name), &info);
        EXPECT_EQ(info.kind(), kinds[&info - ParamTable().data()]) << info.name;
        names.push_back(info.name);
        EXPECT_EQ(in.text(info.name), info.defaultText);
    }
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
    in.text("TubeLength") = "2.5";
    in.text("CircleCount") = "14";
    in.SetChecked("HasInflow", false);
    const Result<TubeParams> r = CheckPanel(in);
    ASSERT_TRUE(r.ok()) << r.message();
    for (const ParamInfo& info : ParamTable()) {
        const ParamValueType value = ParamValue(*r, info);
        const ParamValueType expected =
            info.name == std::string("TubeLength")    ? ParamValueType(Real(2.5L))
            : info.name == std::string("CircleCount") ? ParamValueType(std::int32_t{14})
            : info.name == std::string("HasInflow")   ? ParamValueType(false)
                                                      : ParamValue(defaults, info);
        EXPECT_EQ(value, expected) << info.name;
    }
    EXPECT_EQ(FindParam("tubelength"), nullptr);
    EXPECT_THROW(in.text("Nothing"), std::out_of_range);
}

}  // namespace
}  // namespace tarvelon
