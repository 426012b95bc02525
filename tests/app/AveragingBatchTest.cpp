// tarvelon-batch --average-from: the time averages in the CSVs and the JSON,
// resumed from a checkpoint to the unbroken run's text, and the bad inputs
// refused before the run with nothing written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "BatchRun.h"
#include "tarvelon/analysis/Centreline.h"
#include "tarvelon/core/Numbers.h"
#include "tarvelon/io/Export.h"
#include "tarvelon/model/TimeAverages.h"

namespace tarvelon {
namespace {

using test::Batch;
using test::BatchRun;
using test::Json;

class AveragingBatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("tarvelon-averaging-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Path(const char* name) const { return (dir_ / name).string(); }
    std::string Read(const char* name) const {
        std::ifstream in(dir_ / name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::filesystem::path dir_;
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> Cells(const std::string& line) {
    std::vector<std::string> cells;
    std::string cell;
    std::istringstream in(line);
    while (std::getline(in, cell, ',')) {
        cells.push_back(cell);
    }
    if (!line.empty() && line.back() == ',') {
        cells.emplace_back();
    }
    return cells;
}

// The axis: a note, the instant's columns, then the averages'; 12 steps of
// 0.04 s from T0 = 0.1 s give 10 samples.
TEST_F(AveragingBatchTest, TheAxisGainsTheAveragesColumns) {
    const BatchRun r = Batch({"--steps", "12", "--average-from", "0.1", "--centreline", "0,0.5,6"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 8u) << r.out;
    EXPECT_EQ(lines[0].rfind("# time averages from t = 0.1", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" s: 10 samples; an empty se_ cell: мало данных"), std::string::npos)
        << lines[0];
    EXPECT_EQ(lines[1], std::string(kCentrelineHeader) + "," + kAverageColumns +
                            ",mean_speed_over_v0," + kCentrelineVxColumn);
    const std::vector<std::string> header = Cells(lines[1]);
    for (std::size_t i = 2; i < lines.size(); ++i) {
        const std::vector<std::string> cells = Cells(lines[i]);
        ASSERT_EQ(cells.size(), header.size()) << lines[i];
        EXPECT_EQ(cells[7], "10") << lines[i];
        // 10 samples fill 10 batches of one: the error is a number or "мало
        // данных" (an empty cell), never a negative number.
        for (const std::size_t se : {std::size_t{14}, std::size_t{15}}) {
            if (!cells[se].empty()) {
                EXPECT_GE(*ParseReal(cells[se]), 0) << header[se];
            }
        }
        // The mean speed is at least the speed of the mean velocity.
        EXPECT_GE(*ParseReal(cells[11]) + 1e-15L, *ParseReal(cells[16])) << lines[i];
    }
    // Without --average-from the table is as it was.
    const BatchRun plain = Batch({"--steps", "12", "--centreline", "0,0.5,6"});
    EXPECT_EQ(Lines(plain.out)[0], std::string(kCentrelineHeader) + "," + kCentrelineVxColumn);
}

// A run checkpointed in the middle of its averaging and resumed prints the
// unbroken run's table character for character.
TEST_F(AveragingBatchTest, AResumedRunPrintsTheUnbrokenRunsAverages) {
    const std::vector<std::string> averaging{"--average-from", "0.2",         "--centreline",
                                             "0,0.4,5",        "--avg-point", "0.7,0.1,0"};
    std::vector<std::string> unbroken{"--steps", "30"};
    unbroken.insert(unbroken.end(), averaging.begin(), averaging.end());
    const BatchRun whole = Batch(unbroken);
    ASSERT_EQ(whole.status, 0) << whole.err;

    std::vector<std::string> first{"--steps", "13", "--save-state", Path("half.json")};
    first.insert(first.end(), averaging.begin(), averaging.end());
    ASSERT_EQ(Batch(first).status, 0);
    const BatchRun rest =
        Batch({"--resume", Path("half.json"), "--steps", "17", "--centreline", "0,0.4,5"});
    ASSERT_EQ(rest.status, 0) << rest.err;
    EXPECT_EQ(rest.out, whole.out);
    EXPECT_EQ(rest.out.rfind("# time averages from t = 0.2", 0), 0u) << rest.out;

    // Other averages than the checkpoint's are refused, naming it.
    const BatchRun other = Batch({"--resume", Path("half.json"), "--steps", "5", "--average-from",
                                  "0.3", "--centreline", "0,0.4,5"});
    EXPECT_EQ(other.status, 2);
    EXPECT_NE(other.err.find(Path("half.json")), std::string::npos) << other.err;
}

TEST_F(AveragingBatchTest, TheFieldAndTheJsonCarryThem) {
    const BatchRun r = Batch({"--steps", "6", "--average-from", "0", "--average-every", "3",
                              "--field", "0.4,0.8,3,0,0.3,2", "--field-csv", Path("f.csv"),
                              "--avg-point", "0.7,0.1,0", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = Lines(Read("f.csv"));
    ASSERT_EQ(lines.size(), 8u);
    // Steps 3 and 6 on the grid.
    EXPECT_EQ(lines[0].rfind("# time averages from t = 0 s: 2 samples;", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], std::string("x,y,z,vx,vy,vz,speed,") + kAverageColumns);
    const Json j = Json::parse(r.out);
    const Json& t = j["time_averages"];
    EXPECT_EQ(t["every"], 3);
    EXPECT_EQ(t["grid_samples"], 2);
    EXPECT_EQ(t["point_samples"], 6);
    ASSERT_EQ(t["points"].size(), 1u);
    // 6 samples: too few batches for an error.
    EXPECT_EQ(t["points"][0]["se_speed"].get<std::string>(), kTooFewDataMessage);
    // Beside it, why, and what would give one: 2 more samples, every step.
    EXPECT_EQ(t["points"][0]["se_speed_reason"].get<std::string>(),
              "мало данных: батчей 6 из 8 нужных; ошибку даст ещё 2 шагов");
    EXPECT_GT(t["points"][0]["mean_speed"].get<long double>(), 0);
    // Without averaging, no such member.
    EXPECT_FALSE(Json::parse(Batch({"--json"}).out).contains("time_averages"));
}

// The fast mode at dt = 0.04 s comes to a flow that no longer changes (the
// fixture: 700 steps of the default case, averaged from 20 s on the axis;
// it stopped at step 526). Resumed, the run says so on stderr, in the note
// and the JSON, from the step the unbroken run named, and no mean has an
// error however many samples it has.
TEST_F(AveragingBatchTest, AFlowThatStoppedGivesNoErrors) {
    const std::string locked = std::string(TARVELON_FIXTURES) + "/checkpoint-locked.json";
    const BatchRun r = Batch({"--resume", locked, "--steps", "2", "--centreline", "0,0.4,3"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("поток застыл с шага 526"), std::string::npos) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 6u) << r.out;
    EXPECT_NE(lines[1].find("an empty se_ cell: нет разброса: поток застыл с шага 526"),
              std::string::npos)
        << lines[1];
    for (std::size_t i = 3; i < lines.size(); ++i) {
        const std::vector<std::string> cells = Cells(lines[i]);
        ASSERT_GT(cells.size(), 15u) << lines[i];
        EXPECT_EQ(cells[7], "203") << lines[i];
        EXPECT_EQ(cells[14], "") << lines[i];
        EXPECT_EQ(cells[15], "") << lines[i];
    }
    const BatchRun json = Batch({"--resume", locked, "--steps", "1", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const Json j = Json::parse(json.out);
    EXPECT_EQ(j["flow_stopped"], true);
    EXPECT_EQ(j["flow_stopped_since"], 526);
    EXPECT_EQ(j["still_steps"], 701 - 526);
    // A run from the start has not stopped, and its JSON says nothing of it.
    const Json fresh = Json::parse(Batch({"--steps", "3", "--json"}).out);
    EXPECT_FALSE(fresh.contains("flow_stopped"));
}

// Refused before the run: status 2, a message, nothing written.
TEST_F(AveragingBatchTest, BadInputsAreRefusedBeforeTheRun) {
    const std::string state = Path("never.json");
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--average-from", "-1", "--centreline", "0,1,5"}, kAverageFromMessage},
        {{"--average-from", "soon", "--centreline", "0,1,5"}, kAverageFromMessage},
        {{"--average-from", "0", "--average-every", "0", "--centreline", "0,1,5"},
         kAverageEveryMessage},
        {{"--average-from", "0", "--average-every", "x", "--centreline", "0,1,5"},
         kAverageEveryMessage},
        {{"--average-every", "5", "--centreline", "0,1,5"}, "--average-every needs --average-from"},
        {{"--average-from", "0"}, "give at least one of them"},
        {{"--average-from", "10", "--centreline", "0,1,5"}, "не начнётся"},
        {{"--average-from", "0", "--field", "0.5,1.5,200,0,1,100", "--field-csv", "/tmp/never.csv"},
         "не больше 12000 точек сетки"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"--steps", "20", "--save-state", state};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const BatchRun r = Batch(args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << c.message;
        EXPECT_FALSE(std::filesystem::exists(state)) << c.message;
    }
    EXPECT_FALSE(std::filesystem::exists("/tmp/never.csv"));
}

}  // namespace
}  // namespace tarvelon
