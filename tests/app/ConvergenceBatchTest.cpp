// tarvelon-batch --convergence and a sweep file's "convergence": the levels
// run as a sweep, the table and its files, and the refusals before any run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "BatchRun.h"
#include "tarvelon/analysis/Convergence.h"
#include "tarvelon/io/CaseFile.h"

namespace tarvelon::test {
namespace {

class ConvergenceBatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("tarvelon-convergence-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    std::string Read(const std::string& name) const {
        std::ifstream in(dir_ / name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::filesystem::path dir_;
};

// Two levels of two runs each in the fast mode: level 1 has twice the rings,
// ribs and steps at half H and dt; the files hold every figure of both
// levels, and the level's value is the mean of its runs' own.
TEST_F(ConvergenceBatchTest, TwoLevelsRunAsASweepAndWriteTheirTable) {
    const BatchRun r =
        Batch({"--convergence", "2", "--steps", "8", "--precision", "double", "--average-from",
               "0.16", "--repeats", "2", "--out", Path("study"), "--threads", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> names = ConvergenceFigureNames(0);
    for (const std::string& name : names) {
        EXPECT_NE(r.out.find("\n" + name + " "), std::string::npos) << name;
    }
    EXPECT_NE(r.out.find("level 1: CircleCount 24, CircleRibsCount 32, H 0.01, dt 0.02, 16 steps, "
                         "2 runs"),
              std::string::npos)
        << r.out;
    const std::string json = Read("study/convergence.json");
    const Json study = Json::parse(json);
    ASSERT_EQ(study["figures"].size(), names.size());
    EXPECT_EQ(study["levels"][1]["CircleCount"], 24);
    EXPECT_EQ(study["precision"], "double");
    EXPECT_EQ(study["average_from"].get<long double>(), 0.16L);
    // The runs' own figures, by level.
    std::vector<std::vector<Real>> q(2);
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / "study")) {
        if (!entry.is_directory()) {
            continue;
        }
        const Json result =
            Json::parse(Read("study/" + entry.path().filename().string() + "/result.json"));
        const Json& sweep = result["sweep"];
        const int level = sweep["steps"] == 8 ? 0 : 1;
        EXPECT_EQ(sweep["steps"], level == 0 ? 8 : 16);
        EXPECT_EQ(result["convergence"]["figures"][1]["name"], "q_ratio");
        q[level].push_back(result["convergence"]["figures"][1]["value"].get<long double>());
    }
    ASSERT_EQ(q[0].size(), 2u);
    ASSERT_EQ(q[1].size(), 2u);
    const Json& qRatio = study["figures"][1];
    EXPECT_EQ(qRatio["name"], "q_ratio");
    for (int k = 0; k < 2; ++k) {
        EXPECT_NEAR(qRatio["value"][k].get<long double>(), (q[k][0] + q[k][1]) / 2, 1e-15L);
    }
    // Each figure's answer: the finest level's value and a U95 from the last
    // change (two levels: three times it) and the two repeats.
    const Json& answer = qRatio["answer"];
    EXPECT_EQ(answer["value"].get<long double>(), qRatio["value"][1].get<long double>());
    EXPECT_EQ(answer["safety_factor"].get<long double>(), 3);
    EXPECT_GT(answer["u95"].get<long double>(), 0);
    EXPECT_EQ(answer["stat_source"].get<std::string>().rfind("repeats", 0), 0u);
    EXPECT_NE(r.out.find("value +- U95"), std::string::npos) << r.out;
    EXPECT_EQ(study["target"].get<long double>(), 0.05L);
    const std::string csv = Read("study/convergence.csv");
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + 2 * static_cast<long>(names.size()));
    // A rerun finds every run finished and makes the same table.
    const BatchRun again =
        Batch({"--convergence", "2", "--steps", "8", "--precision", "double", "--average-from",
               "0.16", "--repeats", "2", "--out", Path("study")});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("skipped (finished before): 4, ran: 0"), std::string::npos);
    EXPECT_EQ(Read("study/convergence.json"), json);
}

// Every fault is refused with exit 2 before anything is run or written.
TEST_F(ConvergenceBatchTest, BadStudiesAreRefusedBeforeAnyRun) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--convergence", "0"}, "the levels run from 1 to"},
        {{"--convergence", "7"}, "the levels run from 1 to"},
        {{"--convergence", "two"}, "the levels run from 1 to"},
        {{"--convergence", "2", "--convergence-rtol", "-0.1"}, "--convergence-rtol"},
        {{"--convergence", "2", "--convergence-atol", "nan"}, "--convergence-atol"},
        {{"--convergence", "2", "--convergence-target", "x"}, "--convergence-target"},
        {{"--convergence", "2", "--average-from", "2"}, "not before the runs' end"},
        {{"--convergence", "2", "--average-from", "-1"}, "--average-from"},
        {{"--convergence", "2", "--repeats", "0"}, "--repeats"},
        {{"--convergence", "2", "--set", "TubeSpeed=0"}, "TubeSpeed"},
        {{"--convergence", "2", "--set", "CircleCount=7"}, "четным"},
        {{"--convergence", "2", "--json"}, "runs the study alone"},
        {{"--repeats", "2"}, "go with --convergence"},
        // Refining until answered: the budgets and the figures.
        {{"--convergence", "2", "--max-level", "0"}, "the finest level runs from 1"},
        {{"--convergence", "2", "--max-level", "6"}, "the finest level runs from 1"},
        {{"--convergence", "2", "--max-level", "one"}, "--max-level \"one\""},
        {{"--convergence", "2", "--max-level", "5", "--set", "CircleCount=100"},
         "--convergence: level 4: "},
        {{"--convergence", "2", "--time-budget", "0"}, "--time-budget \"0\": minutes above 0"},
        {{"--convergence", "2", "--time-budget", "-3"}, "--time-budget"},
        {{"--convergence", "2", "--time-budget", "nan"}, "--time-budget"},
        {{"--convergence", "2", "--time-budget", "1e9"}, "at most 525600"},
        {{"--convergence", "2", "--time-budget", "soon"}, "--time-budget"},
        {{"--convergence", "2", "--max-level", "2", "--convergence-figures", "v_v0_2"},
         "no figure \"v_v0_2\""},
        {{"--convergence", "2", "--convergence-figures", "q_ratio"},
         "goes with --max-level or --time-budget"},
        {{"--convergence", "2", "--max-level", "2", "--convergence-target", "-1"},
         "--convergence-target"},
        {{"--max-level", "2"}, "go with --convergence"},
        {{"--time-budget", "2"}, "go with --convergence"},
    };
    for (const auto& [args, message] : cases) {
        std::vector<std::string> all = args;
        all.insert(all.end(), {"--steps", "10"});
        if (args.front() == "--convergence") {
            all.insert(all.end(), {"--out", Path("never")});
        }
        const BatchRun r = Batch(all);
        EXPECT_EQ(r.status, 2) << args[1];
        EXPECT_NE(r.err.find(message), std::string::npos) << args[1] << ": " << r.err;
        EXPECT_FALSE(std::filesystem::exists(Path("never"))) << args[1];
    }
    const BatchRun noOut = Batch({"--convergence", "2", "--steps", "10"});
    EXPECT_EQ(noOut.status, 2);
    EXPECT_NE(noOut.err.find("needs --out"), std::string::npos) << noOut.err;
}

// A sweep file's "convergence": the same study; "vary" beside it and bad
// levels are refused.
TEST_F(ConvergenceBatchTest, ASweepFileRunsTheStudy) {
    const auto sweep = [&](const std::string& name, const std::string& body) {
        std::ofstream(dir_ / "base.json") << WriteCase(CaseData{});
        std::ofstream(dir_ / name) << "{\"base\": \"base.json\", \"steps\": 4, "
                                   << "\"precision\": \"double\", " << body << "}";
        return Batch({"--sweep", Path(name), "--out", Path(name + ".out")});
    };
    const BatchRun good = sweep("good.json", R"("convergence": {"levels": 2, "rtol": 0.05})");
    ASSERT_EQ(good.status, 0) << good.err;
    EXPECT_NE(good.out.find("rtol 0.05"), std::string::npos) << good.out;
    const Json study = Json::parse(Read("good.json.out/convergence.json"));
    EXPECT_EQ(study["levels"].size(), 2u);
    // Without average_from the averages start halfway.
    EXPECT_EQ(study["average_from"].get<long double>(), 2 * 0.04L);
    // The second-order move: its runs and its study say so.
    const BatchRun order = sweep("order.json", R"("convergence": {"levels": 1}, "step_order": 2)");
    ASSERT_EQ(order.status, 0) << order.err;
    EXPECT_NE(order.out.find("double, step order 2"), std::string::npos) << order.out;
    EXPECT_EQ(Json::parse(Read("order.json.out/convergence.json"))["step_order"], 2);
    // Refining until answered, from the file's keys.
    const BatchRun refine =
        sweep("refine.json", R"("convergence": {"levels": 1, "max_level": 2, "target": 1e6,
                                                "figures": ["q_ratio"], "time_budget": 30})");
    ASSERT_EQ(refine.status, 0) << refine.err;
    const Json refined = Json::parse(Read("refine.json.out/convergence.json"));
    // Two levels give one change, which alone answers nothing: level 2 too.
    EXPECT_EQ(refined["levels"].size(), 3u);
    EXPECT_EQ(refined["target"].get<long double>(), 1e6L);
    EXPECT_EQ(refined["refinement"]["end"], "answered");
    EXPECT_EQ(refined["refinement"]["time_budget"].get<long double>(), 30);
    // The tree mode's runs are its own, named by their tolerance too.
    std::ofstream(dir_ / "tree.json")
        << R"({"base": "base.json", "steps": 4, "precision": "tree", "tree_tolerance": 1e-4,
               "convergence": {"levels": 2}})";
    const BatchRun tree = Batch({"--sweep", Path("tree.json"), "--out", Path("good.json.out")});
    ASSERT_EQ(tree.status, 0) << tree.err;
    EXPECT_NE(tree.out.find("2 levels, tree"), std::string::npos) << tree.out;
    EXPECT_NE(tree.out.find("skipped (finished before): 0, ran: 2"), std::string::npos) << tree.out;
    for (const auto& [body, message] : std::vector<std::pair<std::string, std::string>>{
             {R"("convergence": {"levels": 2}, "vary": {"H": [0.02]})", "no vary with it"},
             {R"("convergence": {"levels": 9})", "the levels run from 1 to"},
             {R"("convergence": {"levels": 2, "rtol": -1})", "rtol"},
             {R"("convergence": {"level": 2})", "\"levels\": L"},
             {R"("convergence": {"levels": 1}, "step_order": 3)", "from 1 to 2"},
             {R"("convergence": {"levels": 2}, "tree_tolerance": 1e-4)", "goes with"},
             {R"("convergence": {"levels": 2, "max_level": 0})", "the finest level runs from 1"},
             {R"("convergence": {"levels": 2, "max_level": 6})", "the finest level runs from 1"},
             {R"("convergence": {"levels": 2, "max_level": 1.5})", "\"max_level\": a whole"},
             {R"("convergence": {"levels": 2, "time_budget": 0})", "minutes above 0"},
             {R"("convergence": {"levels": 2, "time_budget": "1"})", "\"time_budget\": a number"},
             {R"("convergence": {"levels": 2, "figures": ["v_v0_2"]})", "no figure"},
             {R"("convergence": {"levels": 2, "figures": []})", "the study's figures by name"},
             {R"("convergence": {"levels": 2, "figures": "v_v0_1"})",
              "the study's figures by name"},
             {R"("convergence": {"levels": 2, "target": -1})", "\"target\": target must be"},
             {R"("convergence": {"levels": 1}, "level": 1)", "no level with it"},
             {R"("vary": {}, "level": 6)", "\"level\": a whole number from 0 to 5"},
             {R"("vary": {}, "level": -1)", "\"level\": a whole number from 0 to 5"},
             {R"("vary": {}, "level": "1")", "\"level\": a whole number from 0 to 5"},
         }) {
        const BatchRun bad = sweep("bad.json", body);
        EXPECT_EQ(bad.status, 2) << body;
        EXPECT_NE(bad.err.find(message), std::string::npos) << body << ": " << bad.err;
        EXPECT_FALSE(std::filesystem::exists(Path("bad.json.out"))) << body;
    }
}

// --level K runs the case at level K of the study's rule: the same bits as
// the level's parameters, step size and steps given by hand; --save-case
// writes those; the JSON and the summary name the level. Bad levels are
// refused before anything is run or written.
TEST_F(ConvergenceBatchTest, ALevelIsTheCaseRefinedByHand) {
    // The disk's sectors given (2) are refined with the ribs, to 4.
    const BatchRun level =
        Batch({"--level", "1", "--set", "DiskSectors=2", "--steps", "3", "--dt", "0.04",
               "--precision", "double", "--json", "--save-case", Path("level.json")});
    ASSERT_EQ(level.status, 0) << level.err;
    const BatchRun hand =
        Batch({"--set", "CircleCount=24", "--set", "CircleRibsCount=32", "--set", "H=0.01", "--set",
               "DiskSectors=4", "--steps", "6", "--dt", "0.02", "--precision", "double", "--json"});
    ASSERT_EQ(hand.status, 0) << hand.err;
    Json a = Json::parse(level.out);
    const Json b = Json::parse(hand.out);
    EXPECT_EQ(a["level"], 1);
    EXPECT_EQ(a["ModelStep"], 6);
    a.erase("level");
    EXPECT_TRUE(a == b) << "the level's run differs from the one by hand";
    const Result<CaseData> saved = ReadCase(Read("level.json"));
    ASSERT_TRUE(saved.ok()) << saved.message();
    EXPECT_EQ(saved->params.CircleCount, 24);
    EXPECT_EQ(saved->params.CircleRibsCount, 32);
    EXPECT_EQ(saved->params.H, 0.01L);
    EXPECT_EQ(saved->params.DiskSectors, 4);
    EXPECT_EQ(saved->params.DiskBandSplit, 1);
    EXPECT_EQ(saved->run.dt, 0.02L);
    const BatchRun summary = Batch({"--level", "2", "--precision", "double"});
    ASSERT_EQ(summary.status, 0) << summary.err;
    EXPECT_NE(summary.out.find("level 2 of the convergence study's rule"), std::string::npos);
    // The reports in place of the summary name it too.
    const BatchRun report =
        Batch({"--level", "1", "--steps", "1", "--precision", "double", "--report", "flux"});
    ASSERT_EQ(report.status, 0) << report.err;
    EXPECT_NE(report.out.find("level 1 of the convergence study's rule"), std::string::npos)
        << report.out;
    // The counts of steps scale with the steps: --every 3 at level 1 is every
    // 6th step, the series of --every 6 by hand.
    const auto series = [&](const std::string& name, std::vector<std::string> args) {
        args.insert(args.end(), {"--precision", "double", "--vtk", Path(name)});
        const BatchRun r = Batch(args);
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(dir_ / name)) {
            files.push_back(entry.path().filename().string());
        }
        std::sort(files.begin(), files.end());
        return files;
    };
    const std::vector<std::string> levelSeries =
        series("level-vtk", {"--level", "1", "--steps", "6", "--every", "3"});
    EXPECT_EQ(levelSeries,
              series("hand-vtk", {"--set", "CircleCount=24", "--set", "CircleRibsCount=32", "--set",
                                  "H=0.01", "--steps", "12", "--dt", "0.02", "--every", "6"}));
    EXPECT_FALSE(levelSeries.empty());
    const BatchRun tooMany =
        Batch({"--level", "2", "--every", "1000000000", "--vtk", Path("never-vtk")});
    EXPECT_EQ(tooMany.status, 2);
    EXPECT_NE(tooMany.err.find("too many at that level"), std::string::npos) << tooMany.err;
    EXPECT_FALSE(std::filesystem::exists(Path("never-vtk")));
    // The CSVs of a run at a level name it, as they name the precision.
    const BatchRun csv = Batch({"--level", "1", "--steps", "2", "--precision", "double",
                                "--history", Path("history.csv"), "--centreline", "0.01,0.05,2"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    const std::string levelLine = "# level: 1 of the convergence study's rule\n";
    EXPECT_NE(csv.out.find(levelLine), std::string::npos) << csv.out;
    EXPECT_NE(Read("history.csv").find(levelLine), std::string::npos);
    const BatchRun zero = Batch({"--level", "0"});
    EXPECT_EQ(zero.out, Batch({}).out);
    for (const char* bad : {"-1", "6", "x", ""}) {
        const BatchRun r = Batch({"--level", bad, "--save-case", Path("never.json")});
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_NE(r.err.find("--level"), std::string::npos) << bad << ": " << r.err;
        EXPECT_FALSE(std::filesystem::exists(Path("never.json"))) << bad;
    }
    // A level past the model's bound is refused with the parameters' message.
    const BatchRun big =
        Batch({"--level", "5", "--set", "CircleCount=100", "--save-case", Path("never.json")});
    EXPECT_EQ(big.status, 2);
    EXPECT_FALSE(std::filesystem::exists(Path("never.json")));
}

// A run at a level names it in its outputs as it names the precision: the
// series' datasets and collection, and its checkpoint's state, so that the
// run going on from it names it still; a run at level 0 names none.
TEST_F(ConvergenceBatchTest, ARunAtALevelNamesItInItsSeriesAndCheckpoint) {
    const std::string label =
        "<DataArray type=\"Int32\" Name=\"Level\" NumberOfTuples=\"1\" "
        "format=\"ascii\">1</DataArray>";
    const std::string comment = "<!-- level: 1 of the convergence study's rule -->";
    const BatchRun first =
        Batch({"--level", "1", "--steps", "2", "--precision", "double", "--field",
               "0.6,0.9,2,0,0.2,2", "--vtk", Path("first"), "--save-state", Path("state.json")});
    ASSERT_EQ(first.status, 0) << first.err;
    for (const char* file :
         {"first/frames_000000.vtp", "first/attached_000004.vtp", "first/field_000004.vti"}) {
        EXPECT_NE(Read(file).find(label), std::string::npos) << file;
    }
    EXPECT_NE(Read("first/tarvelon.pvd").find(comment), std::string::npos);
    EXPECT_NE(Read("state.json").find("\"level\": 1"), std::string::npos);

    const BatchRun resumed = Batch({"--resume", Path("state.json"), "--steps", "1", "--json",
                                    "--vtk", Path("second"), "--save-state", Path("again.json")});
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(Json::parse(resumed.out)["level"], 1);
    EXPECT_EQ(Json::parse(resumed.out)["ModelStep"], 5);
    EXPECT_NE(Read("second/frames_000005.vtp").find(label), std::string::npos);
    EXPECT_NE(Read("second/tarvelon.pvd").find(comment), std::string::npos);
    EXPECT_NE(Read("again.json").find("\"level\": 1"), std::string::npos);

    const BatchRun plain = Batch({"--steps", "1", "--precision", "double", "--vtk", Path("plain"),
                                  "--save-state", Path("plain.json")});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(Read("plain/frames_000001.vtp").find("Name=\"Level\""), std::string::npos);
    EXPECT_EQ(Read("plain/tarvelon.pvd").find("level"), std::string::npos);
    EXPECT_EQ(Read("plain.json").find("\"level\""), std::string::npos);
}

// Refining until answered: levels are added one at a time into the same
// folder until the figures asked for are answered or a budget ends, and the
// table, the JSON and stderr say which; a study stopped by its time budget
// goes on from its finished runs when run again.
TEST_F(ConvergenceBatchTest, ARefiningStudyAddsLevelsUntilAnsweredOrABudgetEnds) {
    const auto study = [&](const std::string& out, std::vector<std::string> more,
                           const std::string& steps = "4") {
        std::vector<std::string> args = {"--convergence", "1",       "--steps",        steps,
                                         "--precision",   "double",  "--average-from", "0.08",
                                         "--out",         Path(out), "--threads",      "2"};
        args.insert(args.end(), more.begin(), more.end());
        return Batch(args);
    };
    // A target of 0 is never met: the level budget ends, exit 3.
    const BatchRun levels = study("study", {"--max-level", "1", "--convergence-target", "0"});
    ASSERT_EQ(levels.status, 3) << levels.err;
    EXPECT_NE(levels.err.find("level 0: U95/|f| above the target for v_v0_0.25 -, v_v0_0.5 -, "
                              "v_v0_1 -; adding level 1"),
              std::string::npos)
        << levels.err;
    EXPECT_NE(levels.err.find("not answered: the budget of levels ended at level 1"),
              std::string::npos)
        << levels.err;
    EXPECT_NE(levels.out.find("refined until answered (figures v_v0_0.25, v_v0_0.5, v_v0_1, "
                              "levels up to 1): not answered: the budget of levels ended"),
              std::string::npos)
        << levels.out;
    // The table once, at the end.
    EXPECT_EQ(levels.out.find("convergence study: "), levels.out.rfind("convergence study: "));
    const Json json = Json::parse(Read("study/convergence.json"));
    EXPECT_EQ(json["levels"].size(), 2u);
    EXPECT_EQ(json["refinement"]["end"], "level budget");
    EXPECT_EQ(json["refinement"]["answered"], false);
    EXPECT_EQ(json["refinement"]["max_level"], 1);
    EXPECT_TRUE(json["refinement"]["time_budget"].is_null());
    // A target every figure meets at level 2 (two levels give one change,
    // which alone answers nothing): the runs are found finished, level by
    // level.
    const BatchRun answered = study("study", {"--max-level", "3", "--convergence-target", "1e6",
                                              "--convergence-figures", "q_ratio"});
    ASSERT_EQ(answered.status, 0) << answered.err;
    EXPECT_NE(answered.out.find("runs: 1, skipped (finished before): 1, ran: 0"), std::string::npos)
        << answered.out;
    EXPECT_NE(answered.out.find("runs: 2, skipped (finished before): 2, ran: 0"), std::string::npos)
        << answered.out;
    EXPECT_NE(answered.err.find("answered: q_ratio to 1e+08 % at level 2"), std::string::npos)
        << answered.err;
    const Json done = Json::parse(Read("study/convergence.json"));
    EXPECT_EQ(done["refinement"]["end"], "answered");
    EXPECT_EQ(done["levels"].size(), 3u);
    // A budget of a few milliseconds ends within the first run: nothing
    // finished, exit 3; the rerun with time to spare runs it.
    const BatchRun time = study("timed", {"--time-budget", "1e-5"}, "40");
    ASSERT_EQ(time.status, 3) << time.err;
    EXPECT_NE(time.err.find("the budget of 1e-05 min of wall time ended at level 0; a rerun goes "
                            "on from the runs finished"),
              std::string::npos)
        << time.err;
    EXPECT_EQ(Json::parse(Read("timed/convergence.json"))["refinement"]["end"], "time budget");
    const BatchRun rerun = study(
        "timed", {"--time-budget", "60", "--max-level", "0", "--convergence-target", "1e6"}, "40");
    EXPECT_EQ(rerun.status, 3) << rerun.err;  // one level gives no answer
    EXPECT_NE(rerun.out.find("runs: 1, skipped (finished before): 0, ran: 1"), std::string::npos)
        << rerun.out;
}

// A sweep file's "level": every case refined by the study's rule, its dt,
// steps and average_every with it; the runs are those of the refined sweep
// written by hand (the same folders), and the outputs name the level.
TEST_F(ConvergenceBatchTest, ASweepAtALevelIsItsCasesRefined) {
    std::ofstream(dir_ / "base.json") << WriteCase(CaseData{});
    const std::string common =
        R"("precision": "double", "centreline": [0.01, 0.05, 2], "average_from": 0.04, )"
        R"("vary": {"TubeSpeed": [-1, -0.5]}, )";
    std::ofstream(dir_ / "level.json") << "{\"base\": \"base.json\", " << common
                                       << R"("steps": 2, "average_every": 3, "level": 1})";
    TubeParams refined;
    refined.CircleCount *= 2;
    refined.CircleRibsCount *= 2;
    refined.H /= 2;
    CaseData hand;
    hand.params = refined;
    std::ofstream(dir_ / "hand-base.json") << WriteCase(hand);
    std::ofstream(dir_ / "hand.json") << "{\"base\": \"hand-base.json\", " << common
                                      << R"("steps": 4, "dt": 0.02, "average_every": 6})";
    const BatchRun level = Batch({"--sweep", Path("level.json"), "--out", Path("out")});
    ASSERT_EQ(level.status, 0) << level.err;
    const BatchRun byHand = Batch({"--sweep", Path("hand.json"), "--out", Path("out")});
    ASSERT_EQ(byHand.status, 0) << byHand.err;
    EXPECT_NE(byHand.out.find("skipped (finished before): 2, ran: 0"), std::string::npos)
        << byHand.out;
    // Both summaries' figures, the level's with its column.
    const std::string summary = Read("out/summary.csv");
    EXPECT_NE(summary.find(",dt,steps,precision,free_frames"), std::string::npos) << summary;
    const BatchRun again = Batch({"--sweep", Path("level.json"), "--out", Path("out")});
    ASSERT_EQ(again.status, 0) << again.err;
    const std::string levelSummary = Read("out/summary.csv");
    EXPECT_NE(levelSummary.find(",dt,steps,precision,level,free_frames"), std::string::npos)
        << levelSummary;
    EXPECT_NE(levelSummary.find(",0.02,4,double,1,"), std::string::npos) << levelSummary;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / "out")) {
        if (!std::filesystem::exists(entry.path() / "result.json")) {
            continue;
        }
        const std::string id = entry.path().filename().string();
        EXPECT_EQ(Json::parse(Read("out/" + id + "/result.json"))["sweep"]["level"], 1);
        const Result<CaseData> saved = ReadCase(Read("out/" + id + "/case.json"));
        ASSERT_TRUE(saved.ok()) << saved.message();
        EXPECT_EQ(saved->params.CircleCount, refined.CircleCount);
        EXPECT_EQ(saved->run.dt, 0.02L);
        EXPECT_EQ(saved->run.averageEvery, 6);
        EXPECT_NE(Read("out/" + id + "/centreline-mean.csv")
                      .find("# level: 1 of the convergence study's rule\n"),
                  std::string::npos);
    }
}

// --flux-at: planes of the user's inside the bore, marked where the
// integral does not settle (a plane through a ring of the wall); a plane
// outside the bore is refused.
TEST(FluxBatchTest, PlanesAskedForAreReportedAndCheckedAgainstTheBore) {
    const BatchRun r = Batch({"--precision", "double", "--flux-at", "0.3", "--flux-at", "0.25"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\n0.3; "), std::string::npos) << r.out;
    const std::size_t ring = r.out.find("\n0.25; ");
    ASSERT_NE(ring, std::string::npos) << r.out;
    EXPECT_NE(r.out.find("не сходится", ring), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("не сходится"), r.out.find("не сходится", ring)) << r.out;
    EXPECT_NE(r.out.find("Диполь рамок: m = "), std::string::npos);
    for (const char* bad : {"0.5", "-0.7", "x"}) {
        const BatchRun refused = Batch({"--flux-at", bad});
        EXPECT_EQ(refused.status, 2) << bad;
        EXPECT_TRUE(refused.out.empty()) << bad;
    }
}

}  // namespace
}  // namespace tarvelon::test
