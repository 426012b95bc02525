// The batch tool's fast mode: chosen by --precision, the same output for any
// number of threads, labelled in every output, and kept by a checkpoint.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "BatchRun.h"
#include "tarvelon/model/Evaluation.h"

namespace tarvelon::test {
namespace {

// Runs the batch tool in its double, tree and exact modes and compares whole outputs as text: one
// thread against two, and a resumed run against a straight one. Equal text means equal printed
// figures, so these checks use no tolerance; the one numerical comparison is between the tree and
// double modes. Checkpoints and exports go to the fixture's directory and are read back through
// ReadAll. Some tests write one path twice, which makes the order of their runs matter.
std::string ReadAll(const std::filesystem::path& path) {
    // Binary mode keeps the bytes as written, with no newline translation.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // If the file is missing or empty nothing is copied and the result is an empty string, so the
    // searches in the callers fail instead of throwing.
    text << in.rdbuf();
    return text.str();
}

// Gives a test its own directory for state files and exports, named by process id so that parallel
// test processes don't collide, and removed with all its contents afterwards.
class PrecisionBatchTest : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("tarvelon-precision-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Path(const char* name) const { return (dir_ / name).string(); }
    std::filesystem::path dir_;
};

TEST_F(PrecisionBatchTest, DoubleOutputIsTheSameForOneAndTwoThreadsAndSaysSo) {
    const std::vector<std::string> common = {
        "--precision", "double",           "--set",    "TubeSpeed=1", "--steps",
        "15",          "--avg-point",      "0.6,0,0",  "--probe",     "0.7,0.1,0",
        "--flow-line", "1,0.1,0,0.3,0.05", "--report", "avg-speed",   "--json"};
    // Both lists start from the same options and differ in the thread count alone, so a difference
    // in output can come from nothing else in the arguments.
    std::vector<std::string> one = common, two = common;
    one.insert(one.end(), {"--threads", "1"});
    two.insert(two.end(), {"--threads", "2"});
    const BatchRun a = Batch(one), b = Batch(two);
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    // Compared before parsing: the text covers the probe, the flow line, the averages and the
    // report at once, and would show a change in the last printed digit.
    EXPECT_EQ(a.out, b.out);
    const Json json = Json::parse(a.out);
    EXPECT_EQ(json["precision"], "double");
    // The expected name is asked of VectorPathName() and not written out, so the test doesn't tie
    // itself to one vector path.
    EXPECT_EQ(json["vector_path"], VectorPathName());
    EXPECT_NE(json["reports"]["avg-speed"].get<std::string>().find("Быстрый расчёт: double"),
              std::string::npos);

    // Without --precision the mode is exact, and then the JSON has no vector_path member at all,
    // not an empty one.
    const BatchRun exact = Batch({"--steps", "2", "--json"});
    ASSERT_EQ(exact.status, 0) << exact.err;
    EXPECT_EQ(Json::parse(exact.out)["precision"], "exact");
    EXPECT_FALSE(Json::parse(exact.out).contains("vector_path"));
}

TEST_F(PrecisionBatchTest, TreeOutputIsTheSameForOneAndTwoThreadsAndSaysItsSettings) {
    const std::vector<std::string> common = {
        "--precision", "tree",    "--tree-tolerance", "1e-8",      "--set",    "TubeSpeed=1",
        "--steps",     "15",      "--probe",          "0.7,0.1,0", "--report", "avg-speed",
        "--avg-point", "0.6,0,0", "--json",           "--stats"};
    std::vector<std::string> one = common, two = common;
    one.insert(one.end(), {"--threads", "1"});
    two.insert(two.end(), {"--threads", "2"});
    const BatchRun a = Batch(one), b = Batch(two);
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    // --stats writes to stderr, which is checked separately below; the comparison between thread
    // counts is on stdout.
    EXPECT_EQ(a.out, b.out);
    const Json json = Json::parse(a.out);
    // The degree and both thetas are derived from the tolerance, so the expected values come from
    // the same function and stay right if its choices change. The result must be checked before it
    // is dereferenced.
    const Result<TreeSettings> chosen = TreeSettingsFor(1e-8);
    ASSERT_TRUE(chosen.ok());
    EXPECT_EQ(json["precision"], "tree");
    EXPECT_EQ(json["vector_path"], VectorPathName());
    EXPECT_EQ(json["tree"]["tolerance"].get<double>(), 1e-8);
    EXPECT_EQ(json["tree"]["degree"].get<int>(), chosen->degree);
    EXPECT_EQ(json["tree"]["theta"].get<double>(), chosen->theta);
    EXPECT_EQ(json["tree"]["point_theta"].get<double>(), chosen->pointTheta);
    EXPECT_NE(json["reports"]["avg-speed"].get<std::string>().find("Быстрый расчёт: tree"),
              std::string::npos);
    // The text stops after "theta " so as not to fix how that number is printed. The tolerance was
    // given as 1e-8 but is printed with a two-digit exponent, as 1e-08.
    const std::string stats =
        "stats: tree tolerance 1e-08, degree " + std::to_string(chosen->degree) + ", theta ";
    EXPECT_NE(a.err.find(stats), std::string::npos) << a.err;
    EXPECT_NE(a.err.find("precision tree ("), std::string::npos) << a.err;

    // The same run in the double mode: the frames where the tree mode put them,
    // to well within a millimetre after 15 steps.
    std::vector<std::string> fast = common;
    // Turns the list into a double run by position: element 1 is the mode, elements 2 and 3 are
    // --tree-tolerance and its value. They must go, since a tolerance is refused in the double
    // mode. Anyone reordering common has to adjust these indices.
    fast[1] = "double";
    fast.erase(fast.begin() + 2, fast.begin() + 4);
    const BatchRun d = Batch(fast);
    ASSERT_EQ(d.status, 0) << d.err;
    const Json other = Json::parse(d.out);
    EXPECT_FALSE(other.contains("tree"));
    // Frames are matched by index, which needs equal counts. The lower bound on the count keeps
    // the comparison from passing on an empty or nearly empty list.
    ASSERT_EQ(json["FreeFrames"].size(), other["FreeFrames"].size());
    ASSERT_GT(json["FreeFrames"].size(), 30u);
    double worst = 0;
    for (std::size_t i = 0; i < json["FreeFrames"].size(); ++i) {
        for (const char* c : {"x", "y", "z"}) {
            // Keeps the largest difference in a single coordinate, not a distance: a frame off by
            // 3e-7 in x and 5e-7 in z counts as 5e-7.
            worst = std::max(worst, std::abs(json["FreeFrames"][i][c].get<double>() -
                                             other["FreeFrames"][i][c].get<double>()));
        }
    }
    EXPECT_LT(worst, 1e-6);

    // The default tolerance when none is given.
    const BatchRun plain = Batch({"--precision", "tree", "--steps", "2", "--json"});
    // The tolerance used is reported even when it was not asked for.
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(Json::parse(plain.out)["tree"]["tolerance"].get<double>(), kDefaultTreeTolerance);
}

// A tree checkpoint resumes in the tree mode with its own tolerance, or with
// the one given; in another mode when asked for, and then the result says
// which mode made the steps before it.
TEST_F(PrecisionBatchTest, ATreeCheckpointResumesInTheTreeMode) {
    // This checkpoint, made at step 3 with tolerance 1e-4, is the common start of the runs below.
    // They resume from it without saving, so it stays at step 3 throughout.
    const std::string state = Path("tree.json");
    const BatchRun first = Batch(
        {"--precision", "tree", "--tree-tolerance", "1e-4", "--steps", "3", "--save-state", state});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(ReadAll(state).find("\"precision\": \"tree\""), std::string::npos);
    struct Case {
        std::vector<std::string> args;
        const char* precision;
        double tolerance;  // 0: not the tree mode
    };
    // The expected mode and tolerance after resuming. An option that is left out is taken from the
    // checkpoint, so --precision tree alone keeps 1e-4, while a tolerance alone keeps the tree
    // mode.
    const Case cases[] = {
        {{}, "tree", 1e-4},
        {{"--tree-tolerance", "1e-8"}, "tree", 1e-8},
        {{"--precision", "tree"}, "tree", 1e-4},
        {{"--precision", "double"}, "double", 0},
        {{"--precision", "exact"}, "exact", 0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--resume", state, "--steps", "1", "--json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const BatchRun r = Batch(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const Json json = Json::parse(r.out);
        EXPECT_EQ(json["precision"], c.precision);
        // The tree member is present just for runs in the tree mode, here those with a nonzero
        // expected tolerance.
        EXPECT_EQ(json.contains("tree"), c.tolerance != 0) << c.precision;
        if (c.tolerance != 0) {
            EXPECT_EQ(json["tree"]["tolerance"].get<double>(), c.tolerance);
        }
        // Said only where the steps before the checkpoint's were made otherwise.
        ASSERT_EQ(json.contains("resumed_from"), c.tolerance != 1e-4) << c.precision;
        // One comparison covers both kinds of change: another tolerance, 1e-8, and another mode,
        // marked by 0. So a run that stays in the tree mode but changes its tolerance also has to
        // tell where it came from. The member describes the checkpoint, not the new settings.
        if (c.tolerance != 1e-4) {
            EXPECT_EQ(json["resumed_from"]["step"], 3);
            EXPECT_EQ(json["resumed_from"]["precision"], "tree");
            EXPECT_EQ(json["resumed_from"]["tree_tolerance"].get<double>(), 1e-4);
        }
    }
    // The tree mode goes on from its checkpoint bit for bit.
    const BatchRun straight =
        Batch({"--precision", "tree", "--tree-tolerance", "1e-4", "--steps", "5", "--json"});
    // 3 steps from the checkpoint and 2 more make the 5 of the straight run. The settings are
    // unchanged, so there is no resumed_from member to set the two outputs apart.
    const BatchRun resumed = Batch({"--resume", state, "--steps", "2", "--json"});
    ASSERT_EQ(straight.status, 0) << straight.err;
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(resumed.out, straight.out);
}

// Bad values and bad combinations alike must end with status 2, a message on stderr and an empty
// stdout.
TEST_F(PrecisionBatchTest, BadChoicesAreRefused) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // The tolerances lie just outside the accepted range at both ends, 1e-11 and 0.02, or are not
    // plain numbers: nan, and 1e-6x with a character left over. "Double" shows that the mode names
    // are case-sensitive. The messages quote the value as typed, so the shorter entries look for
    // the quoted part alone.
    const Case cases[] = {
        {{"--precision", "single"}, "--precision takes exact, double or tree, got \"single\""},
        {{"--precision", "Double"}, "--precision takes exact, double or tree"},
        {{"--precision", "double", "--evaluation", "plain"}, "takes no --precision double"},
        {{"--precision", "double", "--plain-evaluation"}, "takes no --precision double"},
        {{"--evaluation", "double"}, "--evaluation takes plain or packed, got \"double\""},
        {{"--precision", "tree", "--evaluation", "packed"}, "takes no --precision tree"},
        {{"--evaluation", "tree"}, "--evaluation takes plain or packed, got \"tree\""},
        {{"--tree-tolerance", "1e-6"}, "--tree-tolerance goes with --precision tree"},
        {{"--precision", "double", "--tree-tolerance", "1e-6"},
         "--tree-tolerance goes with --precision tree"},
        {{"--precision", "tree", "--tree-tolerance", "0"},
         "--tree-tolerance takes a number from 1e-10 to 0.01, got \"0\""},
        {{"--precision", "tree", "--tree-tolerance", "-1e-6"}, "got \"-1e-6\""},
        {{"--precision", "tree", "--tree-tolerance", "0.02"}, "got \"0.02\""},
        {{"--precision", "tree", "--tree-tolerance", "1e-11"}, "got \"1e-11\""},
        {{"--precision", "tree", "--tree-tolerance", "nan"}, "got \"nan\""},
        {{"--precision", "tree", "--tree-tolerance", "1e-6x"}, "got \"1e-6x\""},
    };
    for (const Case& c : cases) {
        const BatchRun r = Batch(c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
}

// Ten steps in one go, or five, a checkpoint and five more: the same bits in
// the fast mode, which the checkpoint carries on by itself.
TEST_F(PrecisionBatchTest, ACheckpointResumesInItsPrecision) {
    // The reference for the split run below, 5 steps and 5 more.
    const BatchRun straight = Batch({"--precision", "double", "--steps", "10", "--json"});
    ASSERT_EQ(straight.status, 0) << straight.err;
    const std::string state = Path("state.json");
    const BatchRun first = Batch({"--precision", "double", "--steps", "5", "--save-state", state});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(ReadAll(state).find("\"precision\": \"double\""), std::string::npos);
    // No --precision here: the mode has to come from the checkpoint, or the run would go on in the
    // default exact mode and the texts would differ.
    const BatchRun resumed = Batch({"--resume", state, "--steps", "5", "--json"});
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(resumed.out, straight.out);
    // Naming the mode the checkpoint already has is accepted, not treated as a conflict.
    const BatchRun same = Batch({"--resume", state, "--precision", "double", "--steps", "1"});
    EXPECT_EQ(same.status, 0) << same.err;

    // Asked for, another mode goes on from the checkpoint, and says so.
    const BatchRun exactAfter =
        Batch({"--resume", state, "--precision", "exact", "--steps", "1", "--json"});
    ASSERT_EQ(exactAfter.status, 0) << exactAfter.err;
    EXPECT_EQ(Json::parse(exactAfter.out)["precision"], "exact");
    // The result names both modes, the one now in use and the one that made the earlier steps.
    EXPECT_EQ(Json::parse(exactAfter.out)["resumed_from"]["precision"], "double");
    // A tolerance alone needs a tree checkpoint.
    const BatchRun refused = Batch({"--resume", state, "--tree-tolerance", "1e-6", "--steps", "1"});
    EXPECT_EQ(refused.status, 2);
    // The message starts with the checkpoint's path and gives its precision, because the conflict
    // is with the file and not with another option on the command line.
    EXPECT_NE(
        refused.err.find(state + " was written in double precision; --tree-tolerance goes with "
                                 "--precision tree"),
        std::string::npos)
        << refused.err;

    // An exact checkpoint resumes exact, or double when asked for.
    const BatchRun exact = Batch({"--steps", "2", "--save-state", state});
    // The exact run has saved over the same path, so from here on state is an exact checkpoint;
    // the checks on the double one have to stay above.
    ASSERT_EQ(exact.status, 0) << exact.err;
    EXPECT_NE(ReadAll(state).find("\"precision\": \"exact\""), std::string::npos);
    const BatchRun goesOn = Batch({"--resume", state, "--steps", "1", "--json"});
    ASSERT_EQ(goesOn.status, 0) << goesOn.err;
    EXPECT_EQ(Json::parse(goesOn.out)["precision"], "exact");
    // The reverse of the switch above: exact steps continued in double, again with the earlier
    // mode recorded.
    const BatchRun doubleAfter =
        Batch({"--resume", state, "--precision", "double", "--steps", "1", "--json"});
    ASSERT_EQ(doubleAfter.status, 0) << doubleAfter.err;
    EXPECT_EQ(Json::parse(doubleAfter.out)["precision"], "double");
    EXPECT_EQ(Json::parse(doubleAfter.out)["resumed_from"]["precision"], "exact");
}

// The second-order move: the same output for one and two threads, labelled
// in the JSON, the summary, the stats and the history; kept by a checkpoint,
// which resumes to the bits of the unbroken run; a bad order is refused
// before anything is written.
TEST_F(PrecisionBatchTest, TheSecondOrderMoveIsKeptAndLabelled) {
    const std::vector<std::string> common = {"--step-order", "2", "--precision", "double",
                                             "--steps",      "6", "--json"};
    std::vector<std::string> one = common, two = common;
    one.insert(one.end(), {"--threads", "1"});
    two.insert(two.end(), {"--threads", "2", "--stats"});
    const BatchRun a = Batch(one);
    const BatchRun b = Batch(two);
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(Json::parse(a.out)["step_order"], 2);
    EXPECT_NE(b.err.find("step order 2"), std::string::npos) << b.err;
    // The first order writes no such member, and its output differs.
    const BatchRun first = Batch({"--precision", "double", "--steps", "6", "--json"});
    EXPECT_FALSE(Json::parse(first.out).contains("step_order"));
    EXPECT_NE(first.out, a.out);
    const BatchRun summary = Batch({"--step-order", "2", "--precision", "double", "--steps", "1",
                                    "--history", Path("history.csv")});
    ASSERT_EQ(summary.status, 0) << summary.err;
    EXPECT_NE(summary.out.find(", step order 2"), std::string::npos) << summary.out;
    EXPECT_NE(ReadAll(Path("history.csv")).find("# step order: 2\n"), std::string::npos);
    // A saved case carries the order, and a run of the case moves by it.
    const BatchRun saved = Batch({"--step-order", "2", "--precision", "double", "--steps", "1",
                                  "--save-case", Path("order-case.json")});
    ASSERT_EQ(saved.status, 0) << saved.err;
    EXPECT_NE(ReadAll(Path("order-case.json")).find("\"step_order\": 2"), std::string::npos);
    const BatchRun fromCase = Batch({"--case", Path("order-case.json"), "--steps", "6", "--json"});
    ASSERT_EQ(fromCase.status, 0) << fromCase.err;
    EXPECT_EQ(fromCase.out, a.out);

    const std::string state = Path("order.json");
    const BatchRun half = Batch(
        {"--step-order", "2", "--precision", "double", "--steps", "3", "--save-state", state});
    ASSERT_EQ(half.status, 0) << half.err;
    EXPECT_NE(ReadAll(state).find("\"step_order\": 2"), std::string::npos);
    const BatchRun resumed = Batch({"--resume", state, "--steps", "3", "--json"});
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(resumed.out, a.out);
    // Asked for, the first order goes on from it.
    const BatchRun back = Batch({"--resume", state, "--step-order", "1", "--steps", "1", "--json"});
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_FALSE(Json::parse(back.out).contains("step_order"));
    // A checkpoint with an order other than 1 or 2 is refused whole.
    std::string text = ReadAll(state);
    text.replace(text.find("\"step_order\": 2"), 15, "\"step_order\": 3");
    std::ofstream(Path("bad-order.json")) << text;
    const BatchRun badState = Batch({"--resume", Path("bad-order.json"), "--steps", "1"});
    EXPECT_EQ(badState.status, 2);

    for (const char* bad : {"0", "3", "x", ""}) {
        const BatchRun r =
            Batch({"--step-order", bad, "--steps", "2", "--save-case", Path("never.json")});
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_NE(r.err.find("--step-order"), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(Path("never.json"))) << bad;
    }
}

TEST_F(PrecisionBatchTest, ExportsOfTheFastModeAreLabelled) {
    const std::string vtk = Path("vtk"), field = Path("field.csv"), history = Path("history.csv");
    const BatchRun r =
        Batch({"--precision", "double", "--steps", "3", "--avg-point", "0.6,0,0", "--vtk", vtk,
               "--field", "0.5,1,4,0,0.4,3", "--field-csv", field, "--history", history});
    ASSERT_EQ(r.status, 0) << r.err;
    // The line expected at the head of the text outputs. It includes its newline, so the checks
    // below also require the column header to follow directly.
    const std::string label = std::string("# precision: double (") + VectorPathName() + ")\n";
    EXPECT_EQ(ReadAll(field).rfind(label + "x,y,z,", 0), 0u);
    EXPECT_EQ(ReadAll(history).rfind(label + "step,time,", 0), 0u);
    EXPECT_NE(ReadAll(vtk + "/tarvelon.pvd").find("<!-- precision: double"), std::string::npos);
    // The file names carry the step number padded to six digits, 000003 after 3 steps. These files
    // are marked by a named DoublePrecision entry instead of a text line.
    for (const char* file : {"/frames_000003.vtp", "/attached_000003.vtp", "/field_000003.vti"}) {
        EXPECT_NE(ReadAll(vtk + file).find("Name=\"DoublePrecision\""), std::string::npos) << file;
    }
    const BatchRun c = Batch({"--precision", "double", "--steps", "1", "--centreline", "0,1,3"});
    ASSERT_EQ(c.status, 0) << c.err;
    // The centreline goes to stdout, so its label does too, ahead of the CSV header.
    EXPECT_EQ(c.out.rfind(label + "x,x_over_D,", 0), 0u);

    // The exact mode's files carry no label.
    const BatchRun e = Batch({"--steps", "1", "--field", "0.5,1,4,0,0.4,3", "--field-csv", field});
    ASSERT_EQ(e.status, 0) << e.err;
    // The same field.csv held the labelled double output until this run, so a header at position 0
    // also shows that the file was replaced and not appended to.
    EXPECT_EQ(ReadAll(field).rfind("x,y,z,", 0), 0u);
}

// A case saved in the tree mode with tracers: its mode and tracers are the
// run's unless the options say otherwise, and --save-case writes what ran.
class CaseModeBatchTest : public PrecisionBatchTest {
  protected:
    // The default case without the inflow, with run.mode and run.tracers as
    // the window writes them.
    std::string TreeCase(const nlohmann::json& mode) {
        const std::string base = Path("base.json"), file = Path("tree-case.json");
        const BatchRun saved =
            Batch({"--set", "HasInflow=false", "--steps", "0", "--save-case", base});
        EXPECT_EQ(saved.status, 0) << saved.err;
        // Edited with doubles: the texts of the reals stay the shortest.
        nlohmann::json data = nlohmann::json::parse(ReadAll(base));
        data["run"]["mode"] = mode;
        data["run"]["tracers"] = nlohmann::json::parse(
            R"({"sources": [["disk", 0.05, 0.1]], "count": 4, "at_once": true, "from": 0,
                "diffusivity": 0, "seed": 0})");
        std::ofstream(file) << data.dump(2);
        return file;
    }
    std::string TreeCase() {
        return TreeCase(nlohmann::json::parse(R"({"precision": "tree",
                                                   "tree_tolerance": 1e-4})"));
    }
};

TEST_F(CaseModeBatchTest, TheCasesModeAndTracersAreTheRunsDefaults) {
    const std::string file = TreeCase();
    const BatchRun r = Batch({"--case", file, "--steps", "6", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Json json = Json::parse(r.out);
    EXPECT_EQ(json["precision"], "tree");
    EXPECT_EQ(json["tree"]["tolerance"].get<double>(), 1e-4);
    EXPECT_EQ(json["capture"]["sources"], Json::array({"disk:0.05,0.1"}));
    EXPECT_EQ(json["capture"]["released"], 4);

    // The same as the options would ask for.
    const BatchRun given =
        Batch({"--set", "HasInflow=false", "--precision", "tree", "--tree-tolerance", "1e-4",
               "--tracers", "disk:0.05,0.1", "--tracer-count", "4", "--steps", "6", "--json"});
    ASSERT_EQ(given.status, 0) << given.err;
    EXPECT_EQ(Json::parse(given.out)["capture"], json["capture"]);
    EXPECT_EQ(Json::parse(given.out)["FreeFrames"], json["FreeFrames"]);

    // The options override the case.
    struct Override {
        std::vector<std::string> args;
        const char* precision;
        double tolerance;    // 0: not the tree mode
        const char* source;  // the first source's name
        int released;        // after 2 steps
    };
    const Override overrides[] = {
        {{"--precision", "exact"}, "exact", 0, "disk:0.05,0.1", 4},
        {{"--evaluation", "plain"}, "exact", 0, "disk:0.05,0.1", 4},
        {{"--precision", "double"}, "double", 0, "disk:0.05,0.1", 4},
        {{"--tree-tolerance", "1e-8"}, "tree", 1e-8, "disk:0.05,0.1", 4},
        {{"--tracer-count", "7"}, "tree", 1e-4, "disk:0.05,0.1", 7},
        {{"--tracer-rate", "3"}, "tree", 1e-4, "disk:0.05,0.1", 6},
        {{"--capture-distance", "0.02,0.08,2"}, "tree", 1e-4, "disk:0.02,0.1", 8},
        {{"--tracers", "point:0.05", "--tracer-count", "5"}, "tree", 1e-4, "point:0.05", 5},
    };
    for (const Override& o : overrides) {
        std::vector<std::string> args{"--case", file, "--steps", "2", "--json"};
        args.insert(args.end(), o.args.begin(), o.args.end());
        const BatchRun run = Batch(args);
        ASSERT_EQ(run.status, 0) << o.args[0] << ": " << run.err;
        const Json out = Json::parse(run.out);
        EXPECT_EQ(out["precision"], o.precision) << o.args[0];
        EXPECT_EQ(out.contains("tree"), o.tolerance != 0) << o.args[0];
        if (o.tolerance != 0) {
            EXPECT_EQ(out["tree"]["tolerance"].get<double>(), o.tolerance) << o.args[0];
        }
        EXPECT_EQ(out["capture"]["sources"][0], o.source) << o.args[0];
        EXPECT_EQ(out["capture"]["released"], o.released) << o.args[0];
    }
}

TEST_F(CaseModeBatchTest, SaveCaseWritesTheModeAndTracersThatRan) {
    const std::string file = TreeCase(), saved = Path("saved.json"), exact = Path("exact.json");
    ASSERT_EQ(Batch({"--case", file, "--tree-tolerance", "1e-8", "--tracer-count", "6", "--steps",
                     "0", "--save-case", saved})
                  .status,
              0);
    const Json run = Json::parse(ReadAll(saved))["run"];
    EXPECT_EQ(run["mode"]["precision"], "tree");
    EXPECT_EQ(run["mode"]["tree_tolerance"].get<double>(), 1e-8);
    EXPECT_EQ(run["tracers"]["count"], 6);
    EXPECT_EQ(run["tracers"]["at_once"], true);
    // The saved case runs as the run it was saved from.
    const BatchRun again = Batch({"--case", saved, "--steps", "2", "--json"});
    const BatchRun first = Batch({"--case", file, "--tree-tolerance", "1e-8", "--tracer-count", "6",
                                  "--steps", "2", "--json"});
    ASSERT_EQ(again.status, 0) << again.err;
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(again.out, first.out);

    // The exact mode is a case without the key.
    ASSERT_EQ(Batch({"--case", file, "--precision", "exact", "--steps", "0", "--save-case", exact})
                  .status,
              0);
    EXPECT_FALSE(Json::parse(ReadAll(exact))["run"].contains("mode"));
    EXPECT_TRUE(Json::parse(ReadAll(exact))["run"].contains("tracers"));
}

TEST_F(CaseModeBatchTest, ABadModeInTheCaseIsRefused) {
    const char* bad[] = {R"({"precision": "fast"})", R"({"precision": "tree"})",
                         R"({"precision": "tree", "tree_tolerance": 0})"};
    for (const char* mode : bad) {
        const std::string file = TreeCase(nlohmann::json::parse(mode)), never = Path("never.json");
        const BatchRun r = Batch({"--case", file, "--steps", "1", "--save-case", never});
        EXPECT_EQ(r.status, 2) << mode;
        EXPECT_NE(r.err.find("tree-case.json"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("run.mode"), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << mode;
        EXPECT_FALSE(std::filesystem::exists(never)) << mode;
    }
}

// What the command line gives at a resume goes in place of the checkpoint's
// step size, mode and order, and the outputs say which: a line on err and
// the checkpoint's own values in the JSON's "resumed_from". Without a
// change, neither.
TEST_F(PrecisionBatchTest, WhatTheCommandLineChangesAtAResumeIsSaid) {
    const std::string state = Path("state.json");
    ASSERT_EQ(Batch({"--steps", "2", "--save-state", state}).status, 0);
    const BatchRun same = Batch({"--resume", state, "--steps", "1", "--dt", "0.04", "--step-order",
                                 "1", "--precision", "exact", "--json"});
    ASSERT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(same.err, "");
    EXPECT_FALSE(Json::parse(same.out).contains("resumed_from"));

    struct Case {
        std::vector<std::string> args;
        const char* said;  // on err, after "FILE: from step 2 on, "
        const char* key;   // the checkpoint's own value in "resumed_from"
    };
    const Case cases[] = {
        {{"--dt", "0.02"}, "--dt 0.02 in place of its 0.04", "dt"},
        {{"--step-order", "2"}, "--step-order 2 in place of its 1", "step_order"},
        {{"--precision", "tree", "--tree-tolerance", "1e-6"},
         "--precision tree --tree-tolerance 1e-06 in place of its --precision exact",
         nullptr},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--resume", state, "--steps", "1", "--json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const BatchRun r = Batch(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "tarvelon-batch: " + state + ": from step 2 on, " + c.said + "\n");
        const Json json = Json::parse(r.out);
        ASSERT_TRUE(json.contains("resumed_from")) << c.said;
        EXPECT_EQ(json["resumed_from"]["step"], 2);
        EXPECT_EQ(json["resumed_from"]["precision"], "exact");
        EXPECT_EQ(json["resumed_from"].size(), c.key ? 3u : 2u) << json["resumed_from"].dump();
        if (c.key) {
            EXPECT_EQ(json["resumed_from"][c.key],
                      std::string(c.key) == "dt" ? Json(0.04L) : Json(1));
        }
    }
    // All at once, in one line.
    const BatchRun all = Batch({"--resume", state, "--steps", "1", "--dt", "0.02", "--step-order",
                                "2", "--precision", "double"});
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_NE(all.err.find(": from step 2 on, --dt 0.02 in place of its 0.04, --precision double "
                           "in place of its --precision exact, --step-order 2 in place of its 1\n"),
              std::string::npos)
        << all.err;
}

// A tree checkpoint of the program before every field was under the sum
// (checkpoint-v5-tree.json: four steps at 1e-6, the second order, an
// average-speed point averaged from 0.04 s, tracers from a disk) goes on to
// that program's very output (checkpoint-v5-tree-run.json, three steps
// more), and written again it is the same file but for its version and sum.
// Its run section's tolerance, outside that sum, still reads unchecked.
TEST_F(PrecisionBatchTest, AnOlderTreeCheckpointGoesOnToTheOlderProgramsBits) {
    const std::string fixture = std::string(TARVELON_FIXTURES) + "/checkpoint-v5-tree.json";
    const BatchRun resumed = Batch({"--resume", fixture, "--steps", "3", "--json"});
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(resumed.err, "");
    // The parameters the older program did not know, at their defaults, are
    // the one addition.
    const auto withoutNewParameters = [](std::string text) {
        const std::string added = ",\n    \"DropDistance\": 0\n";
        const std::size_t at = text.find(added);
        return at == std::string::npos ? text
                                       : text.substr(0, at) + "\n" + text.substr(at + added.size());
    };
    EXPECT_EQ(withoutNewParameters(resumed.out),
              ReadAll(std::string(TARVELON_FIXTURES) + "/checkpoint-v5-tree-run.json"));

    const std::string again = Path("again.json");
    ASSERT_EQ(Batch({"--resume", fixture, "--steps", "0", "--save-state", again}).status, 0);
    const auto withoutVersionAndSum = [](std::string text) {
        text.erase(text.find("\"version\": "), 14);
        return text.erase(text.find("\"checksum\": "), 31);
    };
    EXPECT_NE(ReadAll(again).find("\"version\": 6,"), std::string::npos);
    EXPECT_EQ(withoutNewParameters(withoutVersionAndSum(ReadAll(again))),
              withoutVersionAndSum(ReadAll(fixture)));

    // Edited, the run section's tolerance: the older file reads, the one
    // written now is refused, naming the file.
    const auto edited = [](std::string text) {
        const std::string from = "\"tree_tolerance\": 9.9999999999999995e-07}";
        return text.replace(text.find(from), from.size(), "\"tree_tolerance\": 0.01}");
    };
    std::ofstream(Path("old-edited.json")) << edited(ReadAll(fixture));
    std::ofstream(Path("new-edited.json")) << edited(ReadAll(again));
    EXPECT_EQ(Batch({"--resume", Path("old-edited.json"), "--steps", "0"}).status, 0);
    const BatchRun refused = Batch({"--resume", Path("new-edited.json"), "--steps", "0"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find(Path("new-edited.json")), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("контрольная сумма не совпадает"), std::string::npos) << refused.err;
}

}  // namespace
}  // namespace tarvelon::test
