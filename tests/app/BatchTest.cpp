#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "BatchRun.h"
#include "tarvelon/batch/BatchMain.h"
#include "tarvelon/core/Numbers.h"
#include "tarvelon/core/Version.h"
#include "tarvelon/io/CaseFile.h"
#include "tarvelon/io/Reports.h"
#include "tarvelon/model/TubeModel.h"

#ifdef TARVELON_HAVE_PICTURE
#include <QImage>

#include "tarvelon/picture/FieldPicture.h"
#endif

namespace tarvelon {
namespace {

using test::Batch;
using test::BatchRun;
using test::Json;

// Counts and flags are pinned as literals, so a change of the defaults shows up here; the
// circulations and the smallest distance are compared with a default-built model instead.
TEST(BatchTest, DefaultsAsJson) {
    const BatchRun r = Batch({"--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty());
    const Json j = Json::parse(r.out);
    EXPECT_EQ(j["n"], 69);
    EXPECT_EQ(j["WallCalcPointsCount"], 29);
    EXPECT_EQ(j["InflowFirstPoint"], 14);
    EXPECT_EQ(j["InflowLastPoint"], 14);
    EXPECT_EQ(j["OuterRibsCount"], 40);
    // Both sides are parsed JSON, so the comparison is by value and the spacing of the printed
    // array does not matter.
    EXPECT_EQ(j["SheddingFrames"], Json::parse("[[11,true],[13,false],[14,false]]"));
    EXPECT_EQ(j["parameters"]["TubeSpeed"].get<long double>(), -1.0L);
    EXPECT_EQ(j["parameters"]["CircleCount"], 12);
    EXPECT_EQ(j["parameters"]["HasInflow"], true);
    ASSERT_EQ(j["CalcPoints"].size(), 69u);
    ASSERT_EQ(j["Gammas"].size(), 69u);
    // Every real reads back as the model's own extended value.
    const TubeModel m;
    for (std::size_t i = 0; i < 69; ++i) {
        // Two separate demands: the text for a circulation must parse back to the same bits, and
        // that very text must stand in the raw output. Searching the raw output checks the digits
        // as printed, not what the JSON reader made of them.
        EXPECT_EQ(ParseReal(FormatRoundTrip(m.Gammas[i])), m.Gammas[i]);
        EXPECT_NE(r.out.find(FormatRoundTrip(m.Gammas[i])), std::string::npos) << i;
    }
    // Exact equality is intended: Json keeps reals as long double, so no digits are lost between
    // the printed text and this comparison.
    EXPECT_EQ(j["MinCalcPointRibDistance"].get<long double>(), m.MinCalcPointRibDistance);
}

// Shows settings reaching the model: the parameters are echoed as set, and the point count follows
// them.
TEST(BatchTest, SettingsGoThroughTheChecks) {
    BatchRun r = Batch({"--json", "--set", "HasInflow=false"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The default run has 69 points, with the inflow's first and last point both 14, so it takes
    // one point. Switching the inflow off leaves 68.
    EXPECT_EQ(Json::parse(r.out)["n"], 68);

    // --json comes last here and first above; its place among the options makes no difference.
    r = Batch({"--set", "TubeSpeed=2.5", "--set", "CircleCount=8", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Json j = Json::parse(r.out);
    EXPECT_EQ(j["parameters"]["TubeSpeed"].get<long double>(), 2.5L);
    EXPECT_EQ(j["parameters"]["CircleCount"], 8);

    r = Batch({});
    ASSERT_EQ(r.status, 0);
    // Without --json the output is the plain summary, so it is searched as text and not parsed.
    EXPECT_NE(r.out.find("n = 69"), std::string::npos);
}

// Several rows are about which check speaks. With TubeLength=1,0 and H=0 both wrong, the length's
// message is expected. CircleRibsCount=4 satisfies the minimum of 4, yet the run is refused
// because the equations turn out degenerate. A nan InflowSpeed is refused even with the inflow
// switched off.
TEST(BatchTest, BadInputExitsWithTwoAndPrintsNothing) {
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--set", "CircleCount=11"},
         "Кол-во круговых рамок должно быть положительным четным числом!"},
        {{"--set", "TubeLength=1,0", "--set", "H=0"},
         "Длина трубы должна быть положительным числом!"},
        {{"--set", "TubeSpeed=abc"}, "Скорость в трубе должна быть числом!"},
        {{"--set", "CircleRibsCount=2"}, "Кол-во отрезков в рамке должно быть не меньше 4!"},
        {{"--set", "CircleRibsCount=4", "--steps", "3", "--json"},
         "Система уравнений вырождена: измените параметры дискретизации!"},
        {{"--evaluation", "fast"}, "--evaluation takes plain or packed"},
        {{"--set", "InflowSpeed=nan", "--set", "HasInflow=false"},
         "Скорость приточного воздуха должна быть положительным числом!"},
        {{"--set", "StreamSpeed=inf"}, "Скорость внешнего потока должна быть числом!"},
        {{"--set", "Length=1"}, "unknown parameter \"Length\""},
        {{"--set", "TubeLength"}, "--set takes NAME=VALUE"},
        {{"--set", "HasInflow=yes"}, "HasInflow takes true or false"},
        {{"--frobnicate"}, "frobnicate"},
        {{"--set"}, "--set"},
        {{"stray"}, "stray"},
    };
    // The message labels each check, so a failure names its row; the text is looked for anywhere
    // in stderr, since the tool may put more around it.
    for (const auto& c : cases) {
        const BatchRun r = Batch(c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_TRUE(r.out.empty()) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Exactly one newline: the refusal is a single finished line, with no usage text or second
        // message after it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

TEST(BatchTest, HelpListsTheOptions) {
    const BatchRun r = Batch({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* word :
         {"--set", "--json", "TubeLength", "HasInflow", "InflowSpeed", "--version"}) {
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
    }
}

// --version answers alone, whatever else is asked, in each of the commands;
// the JSON names the version that wrote it.
TEST(BatchTest, VersionIsPrintedAndWritten) {
    // The whole of stdout is compared with this line, so anything printed before or after it fails
    // the test.
    const std::string line = std::string("tarvelon-batch ") + kProgramVersion + "\n";
    // The sweep and compare rows name files that this test does not create. Status 0 with an empty
    // stderr therefore also shows that --version is answered before those names can cause an
    // error.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--version"},
                                               {"--steps", "5", "--json", "--version"},
                                               {"--sweep", "no-such-sweep.json", "--version"},
                                               {"--compare", "a", "b", "--version"}}) {
        const BatchRun r = Batch(args);
        EXPECT_EQ(r.status, 0) << args.front();
        EXPECT_EQ(r.out, line) << args.front();
        EXPECT_TRUE(r.err.empty()) << r.err;
    }
    const BatchRun r = Batch({"--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Json::parse(r.out).at("program_version"), kProgramVersion);
    // The key comes first, before the parameters.
    EXPECT_EQ(
        r.out.rfind(std::string("{\n  \"program_version\": \"") + kProgramVersion + "\",\n", 0),
        0u);
}

}  // namespace
}  // namespace tarvelon

namespace tarvelon {
namespace {

// One command line asks for everything at once, and each part of the JSON is then compared with
// the same quantity taken from a model stepped here. The second probe has blanks around its
// numbers, which must be accepted.
TEST(BatchRunTest, StepsProbesFlowLineAndAverage) {
    const BatchRun r = Batch({"--steps", "5", "--json", "--probe", "1,0,0", "--probe",
                              " 0.2 , 0.1 ,0", "--avg-point", "0.7,0.1,0", "--flow-line",
                              "1,0,0,1,0.25", "--report", "free-frames"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Json j = Json::parse(r.out);
    EXPECT_EQ(j["ModelStep"], 5);
    // The same run in the model itself.
    TubeModel m;
    // The averaging points have to be set before the first step: the tool reports 5 samples for 5
    // steps, so a model given them later would have other means.
    m.SetAvgSpeedPoints(true, {MakePoint(0.7L, 0.1L, 0)});
    for (int i = 0; i < 5; ++i) {
        // The command line gives no --dt, so the exact comparisons below hold only while the
        // tool's default time step is this same 0.04.
        ASSERT_EQ(m.RunStep(0.04L), StepStatus::Done);
    }
    EXPECT_EQ(j["ModelTime"].get<long double>(), m.ModelTime);
    ASSERT_EQ(j["FreeFrames"].size(), m.FreeFrames.size());
    // A free frame's position is reported as the start of its first rib, and it must match to the
    // last bit.
    EXPECT_EQ(j["FreeFrames"][0]["x"].get<long double>(), m.FreeFrames[0].Ribs[0].a.x);
    EXPECT_EQ(j["FreeFrames"][0]["ribs"], m.FreeFrames[0].RibsCount);
    EXPECT_EQ(j["FreeFrames"][0]["gamma"].get<long double>(), m.FreeFrames[0].Gamma);
    ASSERT_EQ(j["probes"].size(), 2u);
    // Compared with the long double literal: where long double is wider than double, reading 0.2
    // through a double would give a different value and fail.
    EXPECT_EQ(j["probes"][1]["point"][0].get<long double>(), 0.2L);
    EXPECT_EQ(j["probes"][0]["velocity"][0].get<long double>(), m.VelocityAt(MakePoint(1, 0, 0)).x);
    EXPECT_EQ(j["avg"]["samples"], 5);
    EXPECT_EQ(j["avg"]["means"][0][0].get<long double>(), m.AvgSpeedMeans[0].x);
    // Length 1 in steps of 0.25 makes 4 segments, which is 5 points with the starting one.
    EXPECT_EQ(j["flow_line"].size(), 5u);
    // Inside the JSON the report is one string of joined lines without a closing newline; the
    // plain output in the next test adds one.
    EXPECT_EQ(j["reports"]["free-frames"].get<std::string>(), JoinLines(FreeFramesReport(m)));
}

// A named report comes alone, exactly the window's text, so that it can be
// redirected to a file; several come in the order named.
TEST(BatchRunTest, ReportsPrintTheWindowsTextAlone) {
    // Stepped as many times as the command below, with the default time step, so the report can be
    // built here from the library and compared whole.
    TubeModel m;
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(m.RunStep(0.04L), StepStatus::Done);
    }
    BatchRun r = Batch({"--steps", "4", "--report", "free-frames"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Equality and not a search: a summary line before the report or any text after it would fail.
    EXPECT_EQ(r.out, JoinLines(FreeFramesReport(m)) + "\n");

    // The order on the command line is the order expected in the output: three lines of
    // discretization first, then the points.
    r = Batch({"--report", "discretization", "--report", "calc-points"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Without --steps the tool reports on a model that has made no step, so an untouched one
    // supplies the expected texts here and for the probe below.
    const TubeModel fresh;
    const DiscrStepTexts d = DiscrStepInfo(fresh);
    EXPECT_EQ(r.out, d.CircleRibLength + "\n" + d.CircleDistance + "\n" +
                         d.MinCalcPointRibDistance + "\n" + JoinLines(CalcPointsReport(fresh)) +
                         "\n");

    // Without a report the summary comes first, then what was asked for.
    r = Batch({"--probe", "1,0,0"});
    ASSERT_EQ(r.status, 0) << r.err;
    // rfind with start position 0 can match only at the very beginning, so a result of 0 means
    // that the output starts with the summary.
    EXPECT_EQ(r.out.rfind("n = 69", 0), 0u) << r.out;
    const std::string probe = ProbeMessage(fresh, MakePoint(1, 0, 0));
    EXPECT_NE(r.out.find(probe), std::string::npos) << r.out;
    // The last probe.size() + 1 characters are the message and its newline, so the answer to the
    // probe closes the output.
    EXPECT_EQ(r.out.substr(r.out.size() - probe.size() - 1), probe + "\n") << r.out;
}

// The outputs are compared as whole texts, so one differing digit in any printed value after 50
// steps is a failure. The work must therefore not depend on how it is divided between threads, for
// instance through the order of a floating-point sum.
TEST(BatchRunTest, ThreadCountDoesNotChangeTheResult) {
    const BatchRun one = Batch({"--steps", "50", "--json", "--threads", "1"});
    const BatchRun two = Batch({"--steps", "50", "--json", "--threads", "2"});
    ASSERT_EQ(one.status, 0) << one.err;
    ASSERT_EQ(two.status, 0) << two.err;
    EXPECT_EQ(one.out, two.out);
    // Every free frame stays out of the wall zone: the wall thickened by
    // HMargin, with rounded corners at the end face.
    const TubeModel m;
    // The wall runs from -halfL to halfL along x and from TubeRadius to TubeRadiusOuter across it;
    // hm is how far the zone reaches beyond that.
    const Real halfL = m.Params().TubeLength / 2, hm = m.HMargin;
    const Json j = Json::parse(one.out);
    for (const auto& f : j["FreeFrames"]) {
        // The absolute value folds both ends of the tube into one, and rho is the distance from
        // the axis, so the zone can be tested as a flat figure in xi and rho.
        const Real xi = std::fabs(f["x"].get<Real>());
        const Real rho = std::hypot(f["y"].get<Real>(), f["z"].get<Real>());
        // Beside the tube the wall is thickened by hm inwards and outwards. The comparisons are
        // strict, so a frame exactly on the border counts as outside.
        const bool alongTube =
            xi < halfL && m.Params().TubeRadius - hm < rho && rho < m.Params().TubeRadiusOuter + hm;
        // In front of the end face the zone reaches hm further along x, but only between the two
        // radii; what lies beyond them is left to the corners.
        const bool atEnd =
            xi < halfL + hm && m.Params().TubeRadius < rho && rho < m.Params().TubeRadiusOuter;
        // Circles of radius hm about the two edges of the end face join the two strips. A point
        // hm/2 past the end and hm/2 inside the inner edge is about 0.71 hm from that edge, so it
        // is in the zone though neither strip holds it.
        const bool inCorner = std::hypot(xi - halfL, rho - m.Params().TubeRadius) < hm ||
                              std::hypot(xi - halfL, rho - m.Params().TubeRadiusOuter) < hm;
        EXPECT_FALSE(alongTube || atEnd || inCorner)
            << static_cast<double>(xi) << ", " << static_cast<double>(rho);
    }
}

// Options of the run rather than of the model. A wrong number of parts gives the message about the
// option's shape, as \"1,2\" does for a probe. The right number with an unreadable part gives the
// message about the values: \"1,a,2\" and also \"1,,2\", whose middle part is empty.
TEST(BatchRunTest, BadRunOptions) {
    // A count of ten thousand digits, far beyond any integer type, so reading it must end in a
    // refusal and not in a wrapped number.
    const std::string longText(10000, '1');
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--dt", "0"}, "Шаг по времени должен быть положительным числом!"},
        {{"--dt", "-0.04"}, "Шаг по времени должен быть положительным числом!"},
        {{"--dt", "0,04"}, "Шаг по времени должен быть положительным числом!"},
        {{"--dt", "nan"}, "Шаг по времени должен быть положительным числом!"},
        {{"--dt", "1e99999"}, "Шаг по времени должен быть положительным числом!"},
        {{"--steps", "-1"}, "--steps"},
        {{"--steps", "2.5"}, "--steps"},
        {{"--steps", longText}, "--steps"},
        {{"--probe", "1,2"}, "--probe takes X,Y,Z"},
        {{"--probe", "1,a,2"}, "Введите корректные координаты точки!"},
        {{"--probe", "1,,2"}, "Введите корректные координаты точки!"},
        {{"--avg-point", "inf,0,0"}, "Введите корректные координаты точки!"},
        {{"--flow-line", "1,0,0,1"}, "--flow-line takes X,Y,Z,LENGTH,STEP"},
        {{"--flow-line", "1,0,0,1,0"}, "Введите корректные параметры для построения линии тока!"},
        {{"--report", "everything"}, "unknown report"},
        {{"--threads", "0"}, "--threads"},
        {{"--threads", "two"}, "--threads"},
    };
    for (const auto& c : cases) {
        const BatchRun r = Batch(c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_TRUE(r.out.empty()) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    std::vector<std::string> tooMany;
    // 101 points is one more than the limit that the message names. The points are all the same,
    // so repeats count towards it.
    for (int i = 0; i < 101; ++i) {
        tooMany.push_back("--avg-point");
        tooMany.push_back("0,0,0");
    }
    const BatchRun r = Batch(tooMany);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("at most 100"), std::string::npos);
}

}  // namespace
}  // namespace tarvelon

namespace tarvelon {
namespace {

// Garbage in any option is refused with that option's message, exit status 2
// and nothing on stdout.
TEST(BatchGarbageTest, EveryOptionRefusesGarbage) {
    // Each text has to be wrong for every option below, because all of them are combined; a text
    // that some option accepts does not belong here. 1e99999 is written correctly but overflows
    // even an extended value.
    const std::vector<std::string> garbage{"",    "   ", "1,5", "1e99999",
                                           "nan", "inf", "abc", std::string(10000, '1')};
    // One option under test: args puts a garbage text into an otherwise good command line, and
    // message is what stderr must then contain.
    struct Option {
        std::function<std::vector<std::string>(const std::string&)> args;
        std::string message;
        // A comma inside a coordinate splits it: the option's shape is wrong then.
        std::string commaMessage = "";
    };
    std::vector<Option> options;
    // The message for a text that is not a number can differ from the one for a number out of
    // range: CircleRibsCount asks here for a positive even number, while the value 2 is told
    // elsewhere that at least 4 are needed.
    const std::map<std::string, std::string> paramMessages{
        {"TubeLength", "Длина трубы должна быть положительным числом!"},
        {"TubeRadius", "Внутренний радиус трубы должен быть положительным числом!"},
        {"TubeRadiusOuter", "Внешний радиус трубы должен быть положительным числом!"},
        {"TubeSpeed", "Скорость в трубе должна быть числом!"},
        {"CircleCount", "Кол-во круговых рамок должно быть положительным четным числом!"},
        {"CircleRibsCount", "Кол-во отрезков в рамке должно быть положительным четным числом!"},
        {"H", "Шаг дискретности должен быть положительным числом!"},
        {"HasInflow", "HasInflow takes true or false"},
        {"InflowR1", "Внутренний радиус приточ. кольца должен быть положительным числом!"},
        {"InflowR2", "Внешний радиус приточ. кольца должен быть положительным числом!"},
        {"InflowSpeed", "Скорость приточного воздуха должна быть положительным числом!"},
        {"StreamSpeed", "Скорость внешнего потока должна быть числом!"},
    };
    for (const auto& [name, message] : paramMessages) {
        // A structured binding cannot be captured by its plain name in C++17, hence name = name,
        // which also gives the closure its own copy.
        options.push_back({[name = name](const std::string& v) {
                               return std::vector<std::string>{"--set", name + "=" + v};
                           },
                           message});
    }
    options.push_back({[](const std::string& v) {
                           return std::vector<std::string>{"--dt", v};
                       },
                       "Шаг по времени должен быть положительным числом!"});
    // For --steps and --threads only the option's name is required in the message, so its wording
    // may change without breaking this test.
    options.push_back({[](const std::string& v) {
                           return std::vector<std::string>{"--steps", v};
                       },
                       "--steps"});
    options.push_back({[](const std::string& v) {
                           return std::vector<std::string>{"--threads", v};
                       },
                       "--threads"});
    options.push_back({[](const std::string& v) {
                           return std::vector<std::string>{"--report", v};
                       },
                       "unknown report"});
    for (const char* option : {"--probe", "--avg-point"}) {
        // The captured pointer refers to a string literal, so it stays valid when the closure is
        // called after this loop. The garbage goes in the middle: an empty text gives \"0,,0\",
        // still three parts, while \"1,5\" gives \"0,1,5,0\", which is four and so the wrong
        // shape.
        options.push_back({[option](const std::string& v) {
                               return std::vector<std::string>{option, "0," + v + ",0"};
                           },
                           "Введите корректные координаты точки!", "takes X,Y,Z"});
    }
    // Each of the five numbers of a flow line is spoiled in turn while the other four stay good,
    // so every one of them must be checked. With \"1,5\" in any slot there are six parts, and the
    // message about the shape is due.
    for (int slot = 0; slot < 5; ++slot) {
        options.push_back({[slot](const std::string& v) {
                               std::vector<std::string> parts{"1", "0", "0", "1", "0.02"};
                               parts[slot] = v;
                               std::string joined = parts[0];
                               for (std::size_t i = 1; i < parts.size(); ++i) {
                                   joined += "," + parts[i];
                               }
                               return std::vector<std::string>{"--flow-line", joined};
                           },
                           "Введите корректные параметры для построения линии тока!",
                           "takes X,Y,Z,LENGTH,STEP"});
    }
    // 23 options with 8 texts each make 184 runs. They all stop at the refusal, so the number of
    // them costs little.
    for (const Option& option : options) {
        for (const std::string& text : garbage) {
            const std::vector<std::string> args = option.args(text);
            const BatchRun r = Batch(args);
            // Cut to 30 characters so that the text of ten thousand digits does not flood the
            // failure message.
            const std::string what = args[0] + " " + args[1].substr(0, 30);
            EXPECT_EQ(r.status, 2) << what;
            EXPECT_TRUE(r.out.empty()) << what;
            // Only \"1,5\" has a comma to split on; an option without a commaMessage of its own
            // keeps its ordinary message for that text too.
            const std::string& expected = text == "1,5" && !option.commaMessage.empty()
                                              ? option.commaMessage
                                              : option.message;
            EXPECT_NE(r.err.find(expected), std::string::npos) << what << ": " << r.err;
            // The message must not echo the whole garbage: the longest text alone is 10000
            // characters.
            EXPECT_LT(r.err.size(), 1000u) << what;
        }
    }
}

// A temporary folder for the files of a test, removed afterwards.
class BatchFilesTest : public ::testing::Test {
  protected:
    // The process id keeps test processes running at the same time out of each other's files.
    // Tests within one process reuse the name, so each relies on TearDown having emptied it.
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("tarvelon-batch-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    // GoogleTest calls this after a failed ASSERT in the test body as well, so a failing test does
    // not leave its files to the next one.
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // Only builds the name: nothing is created, which lets tests name files and folders that do
    // not exist.
    std::string Path(const char* name) const { return (dir_ / name).string(); }
    // The stream is a temporary, closed and flushed at the end of the statement, so a run started
    // on the next line sees the whole text.
    void Write(const char* name, const std::string& text) const {
        std::ofstream(dir_ / name) << text;
    }
    // A file that cannot be opened reads as an empty string, so a missing file shows up as a
    // failed search or count in the caller.
    std::string Read(const char* name) const {
        std::ifstream in(dir_ / name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::filesystem::path dir_;
};

TEST_F(BatchFilesTest, ASavedCaseGivesTheSameRun) {
    const std::string c = Path("c.json");
    // The case is written with no steps asked for. The same path is saved again further down,
    // which replaces these settings, so TubeSpeed=-1.5 plays no part in the second half.
    BatchRun r = Batch({"--save-case", c, "--set", "TubeSpeed=-1.5", "--set", "CircleCount=10"});
    ASSERT_EQ(r.status, 0) << r.err;
    const BatchRun fromCase = Batch({"--case", c, "--json"});
    const BatchRun direct = Batch({"--set", "TubeSpeed=-1.5", "--set", "CircleCount=10", "--json"});
    ASSERT_EQ(fromCase.status, 0) << fromCase.err;
    // The outputs are compared whole, so the values must come back from the file with every digit.
    EXPECT_EQ(fromCase.out, direct.out);
    // --set, --dt and --avg-point go over what the case says.
    r = Batch({"--save-case", c, "--dt", "0.02", "--avg-point", "0.7,0.1,0"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Three sources meet here: the time step and the averaging point come from the case,
    // CircleCount from --set over the case's value, and the number of steps from the command line.
    // The run named same spells all of it out without a file.
    const BatchRun over = Batch({"--case", c, "--set", "CircleCount=8", "--steps", "3", "--json"});
    const BatchRun same = Batch({"--set", "CircleCount=8", "--dt", "0.02", "--avg-point",
                                 "0.7,0.1,0", "--steps", "3", "--json"});
    ASSERT_EQ(over.status, 0) << over.err;
    EXPECT_EQ(over.out, same.out);
}

// --set reads its own text and nothing else: the other parameters (the
// defaults, a case file's) go to the checks as the values they are.
TEST_F(BatchFilesTest, OnlyTheTextsGivenAreRead) {
    const std::string c = Path("c.json");
    // H is set to a value other than the default, so the case holds something that would be read
    // as text if the tool passed a case through the readers of --set.
    ASSERT_EQ(Batch({"--save-case", c, "--set", "H=0.025"}).status, 0);
    // Must come before the first count: reading the defaults from the table also counts as reading
    // texts, and would otherwise be added to the first row.
    const TubeParams warmed;  // the table's defaults, read once per process
    (void)warmed;
    const struct {
        std::vector<std::string> args;
        // How many parameter texts the run may read: one for each --set, none for a case file or
        // the defaults.
        std::uint64_t texts;
    } cases[] = {
        {{"--set", "TubeSpeed=1"}, 1},
        {{"--set", "TubeSpeed=1", "--set", "CircleCount=10"}, 2},
        {{"--case", c}, 0},
        {{"--case", c, "--set", "TubeSpeed=1"}, 1},
        {{}, 0},
    };
    for (const auto& k : cases) {
        // The counter runs on for the whole process, so only the difference across one run means
        // anything.
        const std::uint64_t before = ParamTextsRead();
        const BatchRun r = Batch(k.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ParamTextsRead() - before, k.texts) << k.args.size();
    }
    // A text that does not read still waits for the checks of the rows above.
    const BatchRun both = Batch({"--set", "TubeSpeed=1,5", "--set", "TubeLength=-1"});
    EXPECT_EQ(both.status, 2);
    EXPECT_NE(both.err.find("Длина трубы должна быть положительным числом!"), std::string::npos)
        << both.err;
}

// Thirty steps, a checkpoint, twenty more from it: the bits of fifty steps.
TEST_F(BatchFilesTest, AResumedRunPrintsTheUnbrokenRun) {
    const std::vector<std::vector<std::string>> setups = {
        {},
        {"--set", "TubeSpeed=1"},
        {"--avg-point", "0.7,0.1,0", "--avg-point", "0.2,0,0.05"},
    };
    const std::string s = Path("s.json");
    for (const std::vector<std::string>& setup : setups) {
        // The options of the setup go only to the first part and to the unbroken run. The resumed
        // run is not given them, so parameters, averaging points and the sums behind the means
        // must all come from the state file.
        std::vector<std::string> first{"--steps", "30", "--save-state", s};
        first.insert(first.end(), setup.begin(), setup.end());
        ASSERT_EQ(Batch(first).status, 0);
        const BatchRun resumed = Batch({"--resume", s, "--steps", "20", "--json"});
        std::vector<std::string> whole{"--steps", "50", "--json"};
        whole.insert(whole.end(), setup.begin(), setup.end());
        const BatchRun unbroken = Batch(whole);
        ASSERT_EQ(resumed.status, 0) << resumed.err;
        // The second word of the setup labels a failure; the empty setup has none, hence the
        // guard.
        EXPECT_EQ(resumed.out, unbroken.out) << (setup.empty() ? "" : setup[1]);
    }
    // Checkpoints during the run: the last one written is of the last step.
    ASSERT_EQ(Batch({"--steps", "5", "--save-state", s, "--checkpoint-every", "2"}).status, 0);
    // With a checkpoint every 2 steps the regular ones fall on 2 and 4, so finding 5 shows that
    // the end of the run is saved as well. The comma in the search keeps 5 from matching 50.
    EXPECT_NE(Read("s.json").find("\"ModelStep\": 5,"), std::string::npos);
}

TEST_F(BatchFilesTest, BadFilesAreBadInputNamingTheFile) {
    const std::string good = Path("good.json");
    // A real saved case is the template for the damaged ones, so each of them has just the one
    // fault made below.
    ASSERT_EQ(Batch({"--save-case", good}).status, 0);
    const std::string text = Read("good.json");
    // Works on a copy, so every call starts from the good text. If from is not found, replace
    // throws, so a change in how the file is laid out fails the test instead of passing a file
    // without its fault.
    const auto replaced = [&text](const std::string& from, const std::string& to) {
        std::string t = text;
        return t.replace(t.find(from), from.size(), to);
    };
    Write("notjson.json", "TubeLength = 1\n");
    // The first third of the text ends inside the object, so it cannot be complete JSON.
    Write("cut.json", text.substr(0, text.size() / 3));
    Write("version.json",
          replaced("\"version\": " + std::to_string(CaseVersion()), "\"version\": 77"));
    Write("missing.json", replaced("\"H\": 0.02,", ""));
    // Still good JSON with every field in place; only the check of the value can refuse it, and
    // the message must name the file as well as the parameter.
    Write("failing.json", replaced("\"CircleCount\": 12", "\"CircleCount\": 11"));
    ASSERT_EQ(Batch({"--steps", "2", "--save-state", Path("s.json")}).status, 0);
    const std::string state = Read("s.json");
    std::string tampered = state;
    // The key with its colon and space is 13 characters, so 15 lands on the third character of the
    // value: in a time written like 0.08, the first digit after the point.
    const std::size_t at = tampered.find("\"ModelTime\": ") + 15;
    // Gives a different digit whatever stood there. The file remains readable JSON with a
    // plausible time, which is why the checksum has to catch it.
    tampered[at] = tampered[at] == '1' ? '2' : '1';
    Write("tampered.json", tampered);
    const struct {
        std::vector<std::string> args;
        const char* file;
        std::string message;
    } cases[] = {
        {{"--case", Path("notjson.json")}, "notjson.json", "не JSON"},
        {{"--case", Path("cut.json")}, "cut.json", "не JSON"},
        {{"--case", Path("version.json")}, "version.json", "неизвестная версия"},
        {{"--case", Path("missing.json")}, "missing.json", "нет поля parameters.H"},
        {{"--case", Path("failing.json")},
         "failing.json",
         "Кол-во круговых рамок должно быть положительным четным числом!"},
        {{"--resume", Path("tampered.json")}, "tampered.json", "контрольная сумма не совпадает"},
        {{"--resume", Path("good.json")}, "good.json", "неизвестный формат"},
        {{"--case", Path("absent.json")}, "absent.json", "не удалось открыть"},
        {{"--save-case", Path("no/such/folder.json")}, "folder.json", "не удалось записать"},
        // A checkpoint's path is checked before the run, as every file's.
        {{"--steps", "1", "--save-state", Path("no/s.json")}, "no/s.json", "не удалось записать"},
        {{"--resume", Path("s.json"), "--set", "H=0.01"}, "", "--resume"},
        {{"--checkpoint-every", "3"}, "", "--checkpoint-every needs --save-state"},
    };
    // Besides the message, each refusal must name the file concerned in the same single line.
    for (const auto& c : cases) {
        const BatchRun r = Batch(c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_TRUE(r.out.empty()) << c.message;
        EXPECT_NE(r.err.find(c.file), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

TEST_F(BatchFilesTest, ExportOptionsAreCheckedBeforeTheRun) {
    const std::string out = Path("out");
    // The rows cover shape, then values, then paths. 10000 by 1001 is 10010000 points, over the
    // limit though each number alone is acceptable. On Linux /dev/full opens normally and fails
    // only when written to, so that row needs a check that really writes.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--vtk", out, "--field", "0.5,1.5,1,0,0.8,11"}, "NX и NR должны быть не меньше 2"},
        {{"--vtk", out, "--field", "0.5,1.5,21,0,0.8,1"}, "NX и NR должны быть не меньше 2"},
        {{"--vtk", out, "--field", "1.5,0.5,21,0,0.8,11"}, "X1 должен быть больше X0"},
        {{"--vtk", out, "--field", "0.5,1.5,21,0.8,0.8,11"}, "R1 должен быть больше R0"},
        {{"--vtk", out, "--field", "0.5,1.5,21,-0.1,0.8,11"}, "R0 не может быть отрицательным"},
        {{"--vtk", out, "--field", "0.5,1.5,2x,0,0.8,11"}, "параметры сетки должны быть числами"},
        {{"--vtk", out, "--field", "0.5,1.5,10000,0,0.8,1001"}, "слишком много точек сетки"},
        {{"--vtk", out, "--field", "0.5,1.5,21,0,0.8"}, "--field takes X0,X1,NX,R0,R1,NR"},
        {{"--field", "0.5,1.5,21,0,0.8,11"},
         "--field needs --vtk DIR, --field-csv FILE or --field-png FILE"},
        {{"--vtk", out, "--every", "0"}, "--every takes a number of steps"},
        {{"--vtk", "/proc/no/such/folder"}, "/proc/no/such/folder"},
        {{"--history", Path("no/such/h.csv")}, "no/such/h.csv"},
        {{"--history", "/dev/full"}, "/dev/full"},
        {{"--field", "0.5,1.5,21,0,0.8,11", "--field-csv", Path("no/f.csv")}, "no/f.csv"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        // Steps are added to every row so that there is a run which the refusal has to come
        // before.
        args.insert(args.end(), {"--steps", "3"});
        const BatchRun r = Batch(args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_TRUE(r.out.empty()) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Refused before the run: nothing of it was written.
        EXPECT_FALSE(std::filesystem::exists(dir_ / "out" / "frames_000000.vtp")) << c.message;
    }
}

#ifdef TARVELON_HAVE_PICTURE

// The picture of the speed: read back, its colours mapped back to values
// through the colour map give the field of the same model, fast in front of
// the bore and slow far from it; the colour bar runs from the top of its
// scale (the 98th percentile) down, with arrows at both ends.
TEST_F(BatchFilesTest, FieldPngIsAColourMapOfTheField) {
    const std::string png = Path("map.png");
    const BatchRun r = Batch({"--field", "0.5,1.5,41,0,0.8,21", "--field-png", png});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    // The format is given outright, so the file must really be a PNG; one that does not decode
    // leaves a null image.
    const QImage image(QString::fromStdString(png), "PNG");
    ASSERT_FALSE(image.isNull());
    ASSERT_EQ(image.width(), 900);
    ASSERT_EQ(image.height(), 600);

    // The same numbers as in --field above, typed here directly; the two must be changed together.
    const FieldGrid grid{0.5L, 1.5L, 41, 0, 0.8L, 21};
    const FieldSample sample = *SampleField(TubeModel(), grid);
    // The scale is worked out here from the same field, with default parameters and options,
    // because the command gives no range of its own.
    const picture::ColorScale scale =
        picture::FieldColorScale(sample, TubeParams(), picture::FieldPictureOptions());
    ASSERT_TRUE(scale.kind == picture::ColorScale::Kind::Percentiles);
    // Values lie beyond the scale on both sides, so both arrows are expected in the checks below.
    ASSERT_TRUE(scale.below && scale.above);
    const picture::ValueRange range = scale.range;
    // The library's own layout tells where a point of the field lands in the image, so no pixel
    // positions are written into the test.
    const picture::FieldPictureLayout layout(grid, image.size());
    // Takes a point of the field to its pixel, the pixel's colour to a position from 0 to 1 in the
    // colour map, and that to a value: position 0.5 on a scale from 0 to 2 would be 1. Gives
    // nothing if the pixel has no colour of the map, for instance under a label.
    const auto valueAt = [&](double x, double rr) -> std::optional<double> {
        // Rounding to a whole pixel moves the point slightly, so the expected value is taken at
        // the pixel's centre and not at x and rr.
        const QPoint p = layout.ToPixel(x, rr).toPoint();
        const std::optional<double> t = picture::ColorMapPosition(image.pixel(p));
        if (!t) {
            return std::nullopt;
        }
        // The field at the pixel's centre, as the picture was coloured.
        const PlanePoint c = layout.FromPixel(QPointF(p) + QPointF(0.5, 0.5));
        const double expected =
            *picture::ComponentAt(sample, picture::FieldComponent::Speed, c.x, c.r);
        const double value = range.lo + *t * (range.hi - range.lo);
        // Within a step of the colour table (neighbours may share a colour);
        // beyond the scale, its end.
        EXPECT_NEAR(value, std::clamp(expected, range.lo, range.hi),
                    2 * (range.hi - range.lo) / 255)
            << x << ", " << rr;
        return value;
    };
    // One point close to the axis at the grid's near edge, the other in the opposite corner, which
    // gives the widest contrast.
    const std::optional<double> front = valueAt(0.52, 0.02);
    const std::optional<double> corner = valueAt(1.49, 0.79);
    ASSERT_TRUE(front && corner);
    EXPECT_GT(*front, 0.5);
    EXPECT_LT(*corner, 0.1);
    EXPECT_GT(*front, *corner + 0.4);

    const QRect bar = layout.ColorBarRect();
    const int column = bar.center().x();
    // Positions end at 1, so starting from 2 lets the top row pass.
    double previous = 2;
    // QRect's bottom is its last row of pixels, so the loop includes it. Going down, the position
    // may stay the same, as neighbouring rows can share a colour, but it may not rise.
    for (int y = bar.top(); y <= bar.bottom(); ++y) {
        const std::optional<double> t = picture::ColorMapPosition(image.pixel(column, y));
        ASSERT_TRUE(t) << y;
        EXPECT_LE(*t, previous) << y;
        previous = *t;
    }
    EXPECT_GT(*picture::ColorMapPosition(image.pixel(column, bar.top())), 0.99);
    EXPECT_LT(*picture::ColorMapPosition(image.pixel(column, bar.bottom())), 0.01);
    // Beside the bar, no colour of the map: its labels and the white around.
    EXPECT_FALSE(picture::ColorMapPosition(image.pixel(image.width() - 2, bar.center().y())));
    // Six pixels beyond the bar lies inside an arrow, which is filled with the colour of that end
    // of the scale.
    EXPECT_EQ(image.pixel(column, bar.top() - 6), picture::ColorMapColor(1));
    EXPECT_EQ(image.pixel(column, bar.bottom() + 6), picture::ColorMapColor(0));

    // A range by hand that holds every value: no arrow; one that cuts the
    // top: the top's arrow alone.
    for (const bool cut : {false, true}) {
        const std::string fixed = Path(cut ? "cut.png" : "fixed.png");
        const BatchRun f = Batch({"--field", "0.5,1.5,41,0,0.8,21", "--field-png", fixed,
                                  "--field-range", cut ? "0,0.5" : "0,100"});
        ASSERT_EQ(f.status, 0) << f.err;
        const QImage picture(QString::fromStdString(fixed), "PNG");
        // The bar is where it was, as the image size is unchanged. The speed near the bore was
        // found to be above 0.5, so a scale of 0 to 0.5 leaves values over its top; with 0 to 100
        // the same pixel is plain white.
        EXPECT_EQ(picture.pixel(column, bar.top() - 6),
                  cut ? picture::ColorMapColor(1) : qRgb(255, 255, 255));
        // White in both cases, because a speed is not negative and nothing can lie below a scale
        // that starts at 0.
        EXPECT_EQ(picture.pixel(column, bar.bottom() + 6), qRgb(255, 255, 255));
        EXPECT_NE(picture, image);
    }
}

TEST_F(BatchFilesTest, FieldPngOptionsAreCheckedBeforeTheRun) {
    const std::string grid = "0.5,1.5,21,0,0.8,11", png = Path("m.png");
    // Near neighbours get different messages: \",\" has no limit at all and is the wrong shape,
    // while \"0,\" has one and is asked for both. The seed 0.7,0.9 reads well but lies above the
    // grid's upper radius of 0.8. -1e999 overflows a double, so it is refused like inf.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--field-png", png}, "--field-png needs --field"},
        {{"--field", grid, "--field-png", png, "--field-component", "speedy"},
         "--field-component takes speed, vx or vr"},
        {{"--field", grid, "--field-png", png, "--field-component", ""},
         "--field-component takes speed, vx or vr"},
        {{"--field", grid, "--field-png", png, "--field-seeds", "0.7,0.2;0.8"},
         "--field-seeds takes X,R, got \"0.8\""},
        {{"--field", grid, "--field-png", png, "--field-seeds", "0.7,0.2;"},
         "--field-seeds takes X,R"},
        {{"--field", grid, "--field-png", png, "--field-seed", "0.7,0.2,0"},
         "--field-seed takes X,R"},
        {{"--field", grid, "--field-png", png, "--field-seed", "nan,0.2"},
         "--field-seed takes X,R"},
        {{"--field", grid, "--field-png", png, "--field-seed", "0.7,0.9"},
         "outside the --field grid"},
        {{"--field", grid, "--field-csv", Path("f.csv"), "--field-seed", "0.7,0.2"},
         "need --field-png FILE"},
        {{"--field", grid, "--field-png", Path("no/m.png")}, "no/m.png"},
        {{"--field", grid, "--field-csv", Path("f.csv"), "--field-range", "0,1"},
         "need --field-png FILE"},
        {{"--field", grid, "--field-png", png, "--field-range", "1"},
         "--field-range takes MIN,MAX, got \"1\""},
        {{"--field", grid, "--field-png", png, "--field-range", "0,1,2"},
         "--field-range takes MIN,MAX"},
        {{"--field", grid, "--field-png", png, "--field-range", ","},
         "--field-range takes MIN,MAX"},
        {{"--field", grid, "--field-png", png, "--field-range", "0,"}, "задайте оба предела шкалы"},
        {{"--field", grid, "--field-png", png, "--field-range", "a,1"},
         "--field-range \"a,1\": пределы шкалы должны быть числами"},
        {{"--field", grid, "--field-png", png, "--field-range", "0,inf"},
         "пределы шкалы должны быть числами"},
        {{"--field", grid, "--field-png", png, "--field-range", "-1e999,1"},
         "пределы шкалы должны быть числами"},
        {{"--field", grid, "--field-png", png, "--field-range", "2,1"},
         "--field-range \"2,1\": минимум шкалы должен быть меньше максимума"},
        {{"--field", grid, "--field-png", png, "--field-range", "1,1"},
         "минимум шкалы должен быть меньше максимума"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--steps", "2"});
        const BatchRun r = Batch(args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_TRUE(r.out.empty()) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // All rows share this path, so the picture that is meant to succeed has to be written
        // after the loop.
        EXPECT_FALSE(std::filesystem::exists(png)) << c.message;
    }
    // Good seeds and a component: the picture differs from the plain one.
    ASSERT_EQ(Batch({"--field", grid, "--field-png", Path("plain.png"), "--field-component", "vx"})
                  .status,
              0);
    // Seeds may come as a list parted by semicolons and one at a time, and both forms are used
    // together here. The component and grid are those of the plain picture, so the seeds alone
    // account for the difference.
    const BatchRun seeded = Batch({"--field", grid, "--field-png", png, "--field-component", "vx",
                                   "--field-seeds", "0.7,0.2;1.2,0.5", "--field-seed", "0.9,0.1"});
    ASSERT_EQ(seeded.status, 0) << seeded.err;
    const QImage plain(QString::fromStdString(Path("plain.png")));
    const QImage lines(QString::fromStdString(png));
    ASSERT_EQ(plain.size(), lines.size());
    EXPECT_NE(plain, lines);
}

#else

// The option is still recognised in such a build: it is refused as bad input with a message saying
// why, and no file is left behind.
TEST_F(BatchFilesTest, FieldPngIsRefusedWithoutThePictureLibrary) {
    const BatchRun r = Batch({"--field", "0.5,1.5,21,0,0.8,11", "--field-png", Path("m.png")});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.empty());
    EXPECT_NE(r.err.find("--field-png: this tarvelon-batch was built without"), std::string::npos)
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "m.png"));
}

#endif

// A file that cannot be written in the middle of a run (here a folder stands
// where the series' file of step 3 is to go) stops the run with a message
// naming it; what was written before stays.
TEST_F(BatchFilesTest, AWriteThatFailsDuringTheRunStopsIt) {
    // A folder under the file's name makes opening it for writing fail, and does so for any user,
    // where a read-only file would not stop root. The check of the paths before the run does not
    // see it.
    std::filesystem::create_directories(dir_ / "out" / "frames_000003.vtp");
    const BatchRun r = Batch({"--steps", "6", "--vtk", Path("out"), "--history", Path("h.csv")});
    // Status 1 is a run that failed on the way; bad input, refused before the run, gives 2.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("frames_000003.vtp"), std::string::npos) << r.err;
    // Unlike a refusal, the failure leaves a summary on stdout, and it stands at step 3: the step
    // was computed and only its file could not be written.
    EXPECT_NE(r.out.find("ModelStep = 3,"), std::string::npos) << r.out;
    for (const char* name : {"frames_000000.vtp", "frames_000002.vtp", "attached_000002.vtp",
                             "tube.vtp", "tarvelon.pvd"}) {
        EXPECT_TRUE(std::filesystem::exists(dir_ / "out" / name)) << name;
    }
    // The index of the series must be usable after the failure, so it has to name the last frames
    // that were written.
    EXPECT_NE(Read("out/tarvelon.pvd").find("frames_000002.vtp"), std::string::npos);
    // The history kept its rows up to the failure.
    const std::string history = Read("h.csv");
    // A heading line and three rows.
    EXPECT_EQ(std::count(history.begin(), history.end(), '\n'), 1 + 3) << history;
}

}  // namespace
}  // namespace tarvelon
