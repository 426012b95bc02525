// tarvelon-batch --tracers: the capture figures in the summary, the JSON and
// the --capture-report CSV; a resumed run gives the unbroken run's output;
// bad inputs are refused before the run with nothing written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "BatchRun.h"
#include "tarvelon/core/Numbers.h"

namespace tarvelon {
namespace {

using test::Batch;
using test::BatchRun;
using test::Json;

// Drives the batch tool through Batch() with lists of arguments and judges it by exit status,
// stdout, stderr and the files it leaves. The tests share no results, just a scratch directory
// that SetUp makes and TearDown deletes, so a file found there was written by the running test.
// JSON is the reference: a test parses its "capture" member first and then holds the CSV and the
// summary text against it. Where two runs write the same report, the file has to be read between
// them.
class CaptureBatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's
        // directory. Tests within one process reuse the name one after another, which works
        // because TearDown removes the tree.
        dir_ = std::filesystem::temp_directory_path() /
               ("tarvelon-capture-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Path(const char* name) const { return (dir_ / name).string(); }
    std::string Read(const char* name) const {
        // A file that is missing or can't be opened gives an empty string, not an error, so a
        // report that was not written shows up as a wrong line count in the caller.
        std::ifstream in(dir_ / name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::filesystem::path dir_;
};

// Splits at newlines without keeping them. A final newline adds no extra element, so "a\nb\n"
// gives two lines and empty text gives none; blank lines inside the text do count, which matters
// to the tests that check a report's exact length.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Near the face without the supply ring the tracers are drawn in; the JSON,
// the CSV and the summary give the same counts, and they add up.
TEST_F(CaptureBatchTest, TheFiguresAgreeInEveryOutput) {
    const std::vector<std::string> args{
        "--set", "HasInflow=false", "--tracers", "disk:0.05,0.1",    "--tracer-count",
        "4",     "--steps",         "10",        "--capture-report", Path("c.csv")};
    // A copy gets --json, so that args stays as it is for the summary run further down.
    std::vector<std::string> json = args;
    json.push_back("--json");
    const BatchRun r = Batch(json);
    ASSERT_EQ(r.status, 0) << r.err;
    const Json c = Json::parse(r.out)["capture"];
    EXPECT_EQ(c["sources"], Json::array({"disk:0.05,0.1"}));
    EXPECT_EQ(c["released"], 4);
    // The three states share out the released tracers without overlap, so with 4 released, 2
    // captured and 1 escaped leave 1 in flight.
    EXPECT_EQ(c["captured"].get<int>() + c["escaped"].get<int>() + c["in_flight"].get<int>(), 4);
    // At least one capture is needed for the efficiency below to have a nonzero denominator.
    EXPECT_GT(c["captured"].get<int>(), 0);
    // No option sets the depth, the escape radius or the time limit here, so these are the
    // defaults. 0.25 and 5 are exact in binary, which allows comparing without a tolerance.
    EXPECT_EQ(c["capture_depth"].get<long double>(), 0.25L);
    EXPECT_EQ(c["escape_radius"].get<long double>(), 5);
    EXPECT_TRUE(c["time_limit"].is_null());
    // Tracers still in flight are left out of the efficiency: 2 captured, 1 escaped and 1 in
    // flight give 2/3, not 2/4.
    const long double eta = c["eta"].get<long double>();
    EXPECT_EQ(eta, c["captured"].get<long double>() /
                       (c["captured"].get<long double>() + c["escaped"].get<long double>()));

    // Read before the summary run, which has the same --capture-report path in its arguments.
    const std::vector<std::string> lines = Lines(Read("c.csv"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "x,released,captured,escaped,in_flight,eta,se");
    // rfind with position 0 can match at the start alone, so this is a prefix test. The cells
    // after the captured count are left open.
    EXPECT_EQ(lines[1].rfind("0.05,4," + std::to_string(c["captured"].get<int>()) + ",", 0), 0u)
        << lines[1];

    const BatchRun summary = Batch(args);
    ASSERT_EQ(summary.status, 0) << summary.err;
    EXPECT_NE(summary.out.find("tracers disk:0.05,0.1: released 4, captured " +
                               std::to_string(c["captured"].get<int>())),
              std::string::npos)
        << summary.out;
}

// A row of point sources on the axis in the frozen field of the run's start
// (no steps): every output has a row a distance, and the frozen-field X50 is
// the midpoint of the two distances between which the --centreline's signed
// axial velocity vx turns from towards the tube to along the stream.
TEST_F(CaptureBatchTest, ARowOfDistancesGivesX50WhereTheAxialVelocityTurns) {
    // Shared by the capture run and the --centreline run, since the sign of vx can confirm X50
    // only if both see the same field.
    const std::vector<std::string> tube{"--set",         "HasInflow=false", "--set",
                                        "StreamSpeed=1", "--steps",         "0"};
    std::vector<std::string> args = tube;
    // The row takes 40 distances from 0.025 to 1, a spacing of 0.975 / 39 = 0.025. They replace
    // the X of point:0, which is why the second source is expected as point:0.05.
    for (const char* a : {"--tracers", "point:0", "--capture-distance", "0.025,1,40",
                          "--tracer-count", "1", "--escape-radius", "3", "--capture-frozen"}) {
        args.push_back(a);
    }
    std::vector<std::string> json = args;
    json.push_back("--json");
    const BatchRun r = Batch(json);
    ASSERT_EQ(r.status, 0) << r.err;
    const Json c = Json::parse(r.out)["capture"];
    ASSERT_EQ(c["sources"].size(), 40u);
    EXPECT_EQ(c["sources"][1], "point:0.05");
    ASSERT_EQ(c["by_source"].size(), 40u);
    EXPECT_TRUE(c["x50"].is_null());  // nothing released without steps
    const Json x50 = c["frozen"]["x50"];
    ASSERT_FALSE(x50.is_null()) << c.dump();
    EXPECT_EQ(x50["method"], "midpoint");
    // The bracket has to be two neighbouring distances, one spacing apart. The small tolerance
    // allows for rounding in the decimal distances.
    const long double low = x50["low"].get<long double>(), high = x50["high"].get<long double>();
    EXPECT_NEAR(high - low, 0.025L, 1e-12L);

    std::vector<std::string> axis = tube;
    axis.push_back("--centreline");
    // Asking for two points makes the centreline rows fall exactly on the bracket's ends. 17
    // significant digits are enough to carry a double through text unchanged.
    axis.push_back(Format("%.17g,%.17g,2", static_cast<double>(low), static_cast<double>(high)));
    const BatchRun line = Batch(axis);
    ASSERT_EQ(line.status, 0) << line.err;
    const std::vector<std::string> rows = Lines(line.out);
    ASSERT_EQ(rows.size(), 3u) << line.out;
    // The lambda below takes whatever follows the last comma, so vx must be the last column.
    ASSERT_EQ(rows[0].substr(rows[0].rfind(',') + 1), "vx");
    const auto vx = [](const std::string& row) {
        return std::stold(row.substr(row.rfind(',') + 1));
    };
    // The signs must differ in this order: at the nearer distance the suction wins and the flow
    // goes towards the tube, at the farther one the stream carries it away.
    EXPECT_LT(vx(rows[1]), 0) << rows[1];
    EXPECT_GT(vx(rows[2]), 0) << rows[2];

    args.push_back("--capture-report");
    args.push_back(Path("row.csv"));
    ASSERT_EQ(Batch(args).status, 0);
    const std::vector<std::string> csv = Lines(Read("row.csv"));
    // One header, 40 distances and two closing lines. Row i therefore holds distance 0.025 * i,
    // and csv[40] is the one at x = 1.
    ASSERT_EQ(csv.size(), 43u);
    EXPECT_EQ(csv[0], "x,released,captured,escaped,in_flight,eta,se,frozen_eta,frozen_in_flight");
    // With no steps the counts are 0 and eta and se are empty, yet the frozen columns are filled:
    // efficiency 1 at the nearest distance and 0 at the farthest, none left in flight.
    EXPECT_EQ(csv[1], "0.025,0,0,0,0,,,1,0");
    EXPECT_EQ(csv[40], "1,0,0,0,0,,,0,0");
    EXPECT_EQ(csv[42].rfind("# frozen field: X50 = ", 0), 0u) << csv[42];
}

// Before any tracer is captured or escaped there is no efficiency: null in
// the JSON, empty cells in the CSV, "нет данных" in the summary.
TEST_F(CaptureBatchTest, NoEfficiencyBeforeAnyTracerIsDone) {
    // Two tracers a step for two steps make the 4 released, and all of them are still in flight at
    // the end.
    const BatchRun r = Batch({"--tracers", "point:2", "--tracer-rate", "2", "--steps", "2",
                              "--capture-report", Path("c.csv"), "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Json c = Json::parse(r.out)["capture"];
    EXPECT_EQ(c["released"], 4);
    EXPECT_EQ(c["in_flight"], 4);
    EXPECT_TRUE(c["eta"].is_null());
    EXPECT_TRUE(c["se"].is_null());
    // The row ends in two commas because both eta and se are empty cells. at(1) throws if the
    // report has no data row.
    EXPECT_EQ(Lines(Read("c.csv")).at(1), "2,4,0,0,4,,");
    const BatchRun summary = Batch({"--tracers", "point:2", "--steps", "1"});
    EXPECT_NE(summary.out.find("eta: нет данных"), std::string::npos) << summary.out;
    // Without tracers, no such member.
    EXPECT_FALSE(Json::parse(Batch({"--json"}).out).contains("capture"));
}

TEST_F(CaptureBatchTest, AResumedRunPrintsTheUnbrokenRunsFigures) {
    const std::vector<std::string> tracers{"--tracers",     "ring:0.05,0.15", "--tracer-rate", "3",
                                           "--diffusivity", "0.001",          "--seed",        "9",
                                           "--json"};
    // The unbroken run and the first half append the same tracer options, so they differ just in
    // the steps and the saved state.
    std::vector<std::string> unbroken{"--steps", "8"};
    unbroken.insert(unbroken.end(), tracers.begin(), tracers.end());
    const BatchRun whole = Batch(unbroken);
    ASSERT_EQ(whole.status, 0) << whole.err;

    std::vector<std::string> first{"--steps", "4", "--save-state", Path("half.json")};
    first.insert(first.end(), tracers.begin(), tracers.end());
    ASSERT_EQ(Batch(first).status, 0);
    // No tracer option is repeated here: the source, rate, diffusivity and seed have to come from
    // the checkpoint.
    const BatchRun rest = Batch({"--resume", Path("half.json"), "--steps", "4", "--json"});
    ASSERT_EQ(rest.status, 0) << rest.err;
    // The whole stdout is compared as text, so any figure that depends on where the run was split
    // fails here.
    EXPECT_EQ(rest.out, whole.out);
    // 3 tracers a step over 8 steps: the 12 released before the checkpoint are counted with the 12
    // after it.
    EXPECT_EQ(Json::parse(rest.out)["capture"]["released"], 24);

    // Other tracers than the checkpoint's are refused, naming it.
    const BatchRun other = Batch({"--resume", Path("half.json"), "--steps", "2", "--tracers",
                                  "ring:0.05,0.15", "--seed", "10"});
    EXPECT_EQ(other.status, 2);
    EXPECT_NE(other.err.find(Path("half.json")), std::string::npos) << other.err;
}

// Refused before the run: status 2, a message, nothing written.
TEST_F(CaptureBatchTest, BadInputsAreRefusedBeforeTheRun) {
    const std::string state = Path("never.json");
    const std::string report = Path("never.csv");
    // The message is a part of the expected stderr text, enough to tell which check refused the
    // input. Some cases depend on a combination: ring:1,0.35 is refused with a row from 0 to 0.5,
    // and a row reaching 9 goes past the default escape radius of 5.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--tracers", "cone:1"}, "point:X, disk:X,R или ring:X,R"},
        {{"--tracers", "disk:0.1"}, "point:X, disk:X,R или ring:X,R"},
        {{"--tracers", "point:far"}, "point:X, disk:X,R или ring:X,R"},
        {{"--tracers", "point:-0.1"}, "Расстояние источника от торца"},
        {{"--tracers", "disk:0.1,0"}, "Радиус источника должен быть положительным"},
        {{"--tracers", "ring:0.01,0.35"}, "Источник меченых частиц лежит в стенке трубы"},
        {{"--tracers", "point:1", "--tracer-rate", "0"}, "Число меченых частиц за выпуск"},
        {{"--tracers", "point:1", "--tracer-rate", "many"}, "--tracer-rate takes a whole number"},
        {{"--tracers", "point:1", "--tracer-rate", "2", "--tracer-count", "5"},
         "exclude each other"},
        {{"--tracers", "point:1", "--tracer-from", "-1"}, "Время начала выпуска"},
        {{"--tracers", "point:1", "--diffusivity", "-1e-5"}, "Коэффициент диффузии"},
        {{"--tracers", "point:1", "--diffusivity", "x"}, "--diffusivity takes a number"},
        {{"--tracers", "point:1", "--seed", "-3"}, "--seed takes a whole number from 0"},
        {{"--tracers", "point:1", "--capture-depth", "0.5"}, "Глубина улавливания"},
        {{"--tracers", "point:1", "--capture-depth", "-0.1"}, "Глубина улавливания"},
        {{"--tracers", "point:1", "--escape-radius", "0.9"}, "Радиус ухода"},
        {{"--tracers", "point:1", "--tracer-time-limit", "0"}, "Предельный возраст"},
        {{"--diffusivity", "0.1"}, "--diffusivity needs --tracers SOURCE"},
        {{"--capture-distance", "0.1,0.5,5"}, "--capture-distance needs --tracers SOURCE"},
        {{"--capture-frozen"}, "--capture-frozen needs --tracers SOURCE"},
        {{"--tracers", "point:1", "--capture-distance", "0.5,0.1,5"}, "X0,X1,N"},
        {{"--tracers", "point:1", "--capture-distance", "0.1,0.5"}, "X0,X1,N"},
        {{"--tracers", "ring:1,0.35", "--capture-distance", "0,0.5,5"},
         "Источник меченых частиц лежит в стенке трубы"},
        {{"--tracers", "point:1", "--capture-distance", "0.1,9,5"}, "Радиус ухода"},
        {{"--capture-report", "/tmp/never-capture.csv"}, "--capture-report needs --tracers"},
        {{"--tracers", "point:1", "--capture-report", "/no/such/dir/c.csv"}, "/no/such/dir"},
        // The parameters come first.
        {{"--tracers", "point:1", "--set", "TubeLength=-1"}, "Длина трубы"},
    };
    for (const auto& c : cases) {
        // Steps and a state file are always asked for, so a run that was wrongly accepted would
        // leave never.json behind.
        std::vector<std::string> args{"--steps", "20", "--save-state", state};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // A report is added where the case has tracers and no report of its own. Without tracers
        // the option is itself an error and could hide the message under test, as for
        // --diffusivity alone.
        if (std::find(c.args.begin(), c.args.end(), "--capture-report") == c.args.end() &&
            std::find(c.args.begin(), c.args.end(), "--tracers") != c.args.end()) {
            args.push_back("--capture-report");
            args.push_back(report);
        }
        const BatchRun r = Batch(args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Nothing may reach stdout either, so that a script reading it gets no partial result.
        EXPECT_TRUE(r.out.empty()) << c.message;
        EXPECT_FALSE(std::filesystem::exists(state)) << c.message;
        EXPECT_FALSE(std::filesystem::exists(report)) << c.message;
    }
    // This path lies outside the fixture's directory, so the checks in the loop don't cover it.
    EXPECT_FALSE(std::filesystem::exists("/tmp/never-capture.csv"));
}

}  // namespace
}  // namespace tarvelon
