#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <stdexcept>

#include "tarvelon/core/Numbers.h"
#include "tarvelon/model/Params.h"
#include "tarvelon/model/TubeModel.h"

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
    EXPECT_TRUE(SameBits(p.StreamSpeed, 0.0L));
}

// Each case edits some boxes of the default panel and names the message of
// the first check that must fail ("" when all pass).
TEST(CheckPanelTest, OrderAndMessages) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> edits;
        bool hasInflow;
        const char* message;
    };
    const char* const kDropMessage =
        "Расстояние сброса рамок должно быть числом от 0 до половины длины трубы!";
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
        // The rows above a text that does not read are checked before it.
        {{{"TubeLength", "-1"}, {"TubeSpeed", "1,5"}},
         true,
         "Длина трубы должна быть положительным числом!"},
        {{{"TubeSpeed", "1,5"}, {"H", "x"}}, true, "Скорость в трубе должна быть числом!"},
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
        // The stream: any number, either way along the axis.
        {{{"StreamSpeed", "1"}}, true, ""},
        {{{"StreamSpeed", "-2.5"}}, true, ""},
        {{{"StreamSpeed", "-0"}}, true, ""},
        {{{"StreamSpeed", "1,5"}}, true, "Скорость внешнего потока должна быть числом!"},
        {{{"StreamSpeed", ""}}, true, "Скорость внешнего потока должна быть числом!"},
        {{{"StreamSpeed", "inf"}}, true, "Скорость внешнего потока должна быть числом!"},
        {{{"StreamSpeed", "1e5000"}}, true, "Скорость внешнего потока должна быть числом!"},
        // The disk: 0 sectors (half the ribs) or at least 2; bands split at
        // least once; a split that makes the model too big is refused.
        {{{"DiskSectors", "0"}, {"DiskBandSplit", "4"}}, true, ""},
        {{{"DiskSectors", "2"}}, true, ""},
        {{{"DiskSectors", "1"}},
         true,
         "Кол-во секторов диска должно быть 0 (половина отрезков рамки) или от 2 до 100000!"},
        {{{"DiskSectors", "-8"}},
         true,
         "Кол-во секторов диска должно быть 0 (половина отрезков рамки) или от 2 до 100000!"},
        {{{"DiskBandSplit", "0"}},
         true,
         "Дробление полос диска должно быть целым числом от 1 до 100000!"},
        {{{"DiskBandSplit", "1.5"}},
         true,
         "Дробление полос диска должно быть целым числом от 1 до 100000!"},
        {{{"DiskBandSplit", "100000"}}, true, kTooFineMessage},
        // The frames' drop: from 0 to short of half the tube (the disk's
        // plane to the end face).
        {{{"DropDistance", "0.1"}}, true, ""},
        {{{"TubeLength", "2"}, {"DropDistance", "0.9"}}, true, ""},
        {{{"DropDistance", "0.5"}}, true, kDropMessage},
        {{{"DropDistance", "-0.01"}}, true, kDropMessage},
        {{{"DropDistance", "x"}}, true, kDropMessage},
        {{{"DropDistance", "nan"}}, true, kDropMessage},
        // It comes after the inflow's checks.
        {{{"InflowSpeed", "0"}, {"StreamSpeed", "x"}},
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
    const ParamKind kinds[] = {ParamKind::Real,    ParamKind::Real,    ParamKind::Real,
                               ParamKind::Real,    ParamKind::Integer, ParamKind::Integer,
                               ParamKind::Real,    ParamKind::Boolean, ParamKind::Real,
                               ParamKind::Real,    ParamKind::Real,    ParamKind::Real,
                               ParamKind::Integer, ParamKind::Integer, ParamKind::Real};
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

// Reading and checking are two steps: ReadPanel gives the values and the
// first row that does not read, CheckParams checks values.
TEST(CheckPanelTest, ReadingThenChecking) {
    PanelInput in = PanelInput::Defaults();
    in.text("TubeLength") = "-1";
    in.text("CircleCount") = "12.5";
    in.text("H") = "abc";
    const PanelValues values = ReadPanel(in);
    EXPECT_EQ(values.params.TubeLength, -1);
    EXPECT_EQ(values.params.CircleCount, 0);
    EXPECT_EQ(values.params.H, 0);
    ASSERT_TRUE(values.unreadable.has_value());
    EXPECT_STREQ(ParamTable()[*values.unreadable].name, "CircleCount");
    EXPECT_FALSE(ReadPanel(PanelInput::Defaults()).unreadable.has_value());

    // Values are checked as they are, with the panel's messages and order.
    TubeParams p;
    EXPECT_TRUE(CheckParams(p).ok());
    // A value handed over (a sweep's, a file's) that is not finite is refused
    // as a text that does not read would be.
    for (const Real stream :
         {std::numeric_limits<Real>::infinity(), -std::numeric_limits<Real>::infinity(),
          std::numeric_limits<Real>::quiet_NaN()}) {
        TubeParams streaming;
        streaming.StreamSpeed = stream;
        EXPECT_EQ(CheckParams(streaming).message(), "Скорость внешнего потока должна быть числом!");
    }
    p.InflowR2 = 0.6L;
    p.TubeRadius = -1;
    EXPECT_EQ(CheckParams(p).message(),
              "Внутренний радиус трубы должен быть положительным числом!");

    // A text that does not read gives what 0 would have given: the row's own
    // message, or its first check's.
    for (const ParamInfo& info : ParamTable()) {
        if (info.kind() == ParamKind::Boolean) {
            continue;
        }
        PanelInput bad = PanelInput::Defaults();
        bad.text(info.name) = "1,5";
        PanelInput zero = PanelInput::Defaults();
        zero.text(info.name) = "0";
        const Result<TubeParams> unread = CheckPanel(bad);
        ASSERT_FALSE(unread.ok()) << info.name;
        EXPECT_EQ(unread.message(), UnreadableMessage(info)) << info.name;
        if (info.unreadableMessage == nullptr) {
            EXPECT_EQ(unread.message(), CheckPanel(zero).message()) << info.name;
        }
    }
}

// One rule for the step size, whoever asks.
TEST(StepSizeTest, OneRule) {
    const struct {
        const char* text;
        bool ok;
    } cases[] = {{"0.04", true},  {" 1e-3 ", true}, {"0", false},   {"-0.04", false},
                 {"0,04", false}, {"", false},      {"inf", false}, {"1e5000", false}};
    for (const auto& c : cases) {
        const Result<Real> dt = ReadStepSize(c.text);
        EXPECT_EQ(dt.ok(), c.ok) << c.text;
        if (!dt.ok()) {
            EXPECT_EQ(dt.message(), kStepSizeMessage) << c.text;
        }
    }
    EXPECT_FALSE(CheckStepSize(std::numeric_limits<Real>::infinity()).ok());
    EXPECT_FALSE(CheckStepSize(std::numeric_limits<Real>::quiet_NaN()).ok());
    EXPECT_TRUE(SameBits(*CheckStepSize(0.04L), 0.04L));
    // The model refuses what the rule refuses, and changes nothing.
    std::optional<TubeModel> m = TubeModel::Build(TubeParams{}, EvaluationMode::Packed);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->RunStep(0), StepStatus::StepSizeRefused);
    EXPECT_EQ(m->ModelStep, 0);
}

// A read that fails somewhere deep gives its message once, at the top.
TEST(ResultTest, CatchingTurnsAFailureIntoTheMessage) {
    const Result<int> good = Catching([] { return 3; });
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(*good, 3);
    EXPECT_TRUE(good.message().empty());
    const Result<int> bad = Catching([]() -> int { throw Failure{"нет поля x"}; });
    EXPECT_FALSE(bad.ok());
    EXPECT_FALSE(bad.value().has_value());
    EXPECT_EQ(bad.message(), "нет поля x");
}

}  // namespace
}  // namespace tarvelon
