#include "tarvelon/run/Sweep.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "tarvelon/core/Numbers.h"

namespace tarvelon {
namespace {

// The sweep read from a text; the test stops at a refusal.
Sweep Read(const std::string& text, const std::string& path = "sweep.json") {
    // A refusal is recorded as a failure and an empty Sweep is returned, so the caller goes on
    // with no cases.
    Result<Sweep> checked = ReadSweep(text, path);
    EXPECT_TRUE(checked.ok()) << checked.message();
    return checked.ok() ? *checked : Sweep{};
}

// A base case inline: the defaults as the case file writes them.
std::string BaseObject() {
    std::string text = WriteCase(CaseData{});
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

std::string WithBase(const std::string& rest) {
    // The argument is pasted in as further members of the same object, so it is written without
    // outer braces or a leading comma.
    return "{\"base\": " + BaseObject() + ", " + rest + "}";
}

TEST(SweepTest, ProductVariesTheFirstNamedSlowest) {
    const Sweep s =
        Read(WithBase(R"("vary": {"InflowSpeed": [0.5, 1], "InflowR2": [0.36, 0.38, 0.4]},
                         "steps": 3)"));
    // The order is that of the text; sorted by name, InflowR2 would come first and the cases would
    // run in another order.
    EXPECT_EQ(s.varied, (std::vector<std::string>{"InflowSpeed", "InflowR2"}));
    const std::vector<std::vector<std::string>> expected = {{"0.5", "0.36"}, {"0.5", "0.38"},
                                                            {"0.5", "0.4"},  {"1", "0.36"},
                                                            {"1", "0.38"},   {"1", "0.4"}};
    ASSERT_EQ(s.cases.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(s.cases[i].values, expected[i]) << i;
        // The case holds the value itself; the rest is the base's.
        const Result<TubeParams> checked = CheckParams(s.cases[i].params);
        ASSERT_TRUE(checked.ok()) << checked.message();
        // Comparing bits means that a value in a sweep must be converted just as ParseReal does
        // it; being off in the last place would already fail.
        EXPECT_TRUE(SameBits(checked->InflowSpeed, *ParseReal(expected[i][0])));
        EXPECT_TRUE(SameBits(checked->InflowR2, *ParseReal(expected[i][1])));
        EXPECT_TRUE(SameBits(checked->TubeSpeed, CaseData{}.params.TubeSpeed));
    }
    EXPECT_EQ(s.steps, 3);
    // The text names neither dt nor repeat: the step comes from the base case, and the number of
    // repeats falls back to 1.
    EXPECT_TRUE(SameBits(s.dt, CaseData{}.run.dt));
    EXPECT_EQ(s.repeats, 1);
}

TEST(SweepTest, ZipTakesTheListsTogether) {
    const Sweep s = Read(WithBase(R"("vary": {"CircleCount": [8, 10, 12], "HasInflow":
                                  [true, false, true]}, "combine": "zip", "steps": 0)"));
    // Case i takes entry i of each list, giving 3 cases where the product would give 9. Whole
    // numbers and booleans can be varied as well as reals.
    ASSERT_EQ(s.cases.size(), 3u);
    EXPECT_EQ(s.cases[1].values, (std::vector<std::string>{"10", "false"}));
    EXPECT_EQ(s.cases[2].params.CircleCount, 12);
    EXPECT_TRUE(s.cases[2].params.HasInflow);
    EXPECT_FALSE(s.cases[1].params.HasInflow);
}

TEST(SweepTest, FromToCountSpacesEvenlyWithExactEnds) {
    const Sweep s = Read(WithBase(R"("vary": {"InflowSpeed": {"from": 0.3, "to": 0.9, "count": 4},
                                   "CircleCount": {"from": 8, "to": 12, "count": 3}}, "steps": 1)"));
    ASSERT_EQ(s.cases.size(), 12u);
    const Real a = 0.3L, b = 0.9L;
    // The last value is b itself, not a + 3 * (b - a) / 3, which could differ in the last bit. The
    // inner values are compared by bits too, so the order of multiplying and dividing matters.
    const Real expected[] = {a, a + (b - a) / 3, a + 2 * (b - a) / 3, b};
    for (std::size_t i = 0; i < 4; ++i) {
        // InflowSpeed is named first and changes slowest: each of its values covers the three
        // CircleCount cases, so value i starts at case 3 * i.
        EXPECT_TRUE(SameBits(s.cases[i * 3].params.InflowSpeed, expected[i])) << i;
    }
    EXPECT_EQ(s.cases[0].params.CircleCount, 8);
    EXPECT_EQ(s.cases[1].params.CircleCount, 10);
    EXPECT_EQ(s.cases[2].params.CircleCount, 12);
    // One value: the start.
    const Sweep one =
        Read(WithBase(R"("vary": {"H": {"from": 0.03, "to": 0.05, "count": 1}}, "steps": 1)"));
    // With a count of 1 there is no interval to divide, and "to" plays no part.
    ASSERT_EQ(one.cases.size(), 1u);
    EXPECT_EQ(one.cases[0].values[0], "0.03");
    // Nothing varied: the base case alone.
    const Sweep base = Read(WithBase(R"("vary": {}, "steps": 1, "repeat": 2)"));
    // Two repeats still make one case; repeats are counted apart from the cases and told apart by
    // their number.
    ASSERT_EQ(base.cases.size(), 1u);
    EXPECT_EQ(base.cases[0].params, CaseData{}.params);
}

// A temporary folder, removed afterwards.
class SweepFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id in the name keeps test programs running at the same time out of each
        // other's folder.
        dir_ = std::filesystem::temp_directory_path() /
               ("tarvelon-sweep-" + std::to_string(::getpid()));
        // The subfolder is made here because opening a file for writing does not create missing
        // folders.
        std::filesystem::create_directories(dir_ / "cases");
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    void Write(const std::string& name, const std::string& text) const {
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before anything reads it.
        std::ofstream(dir_ / name) << text;
    }
    std::filesystem::path dir_;
};

// A base by its path, relative to the sweep file's folder, is the same base;
// its settings are the defaults of the sweep.
TEST_F(SweepFilesTest, BaseByPathIsReadLikeACaseFile) {
    CaseData base;
    base.params.TubeSpeed = -1.5L;
    base.run.dt = 0.02L;
    base.run.avgEnabled = true;
    base.run.avgPoints = {MakePoint(0.7L, 0.1L, 0)};
    Write("cases/base.json", WriteCase(base));
    // No dt and no average points are given here, so both have to come from the run settings of
    // the base file.
    Write("sweep.json", R"({"base": "cases/base.json", "vary": {}, "steps": 2})");
    const Result<Sweep> checked = ReadSweepFile(Path("sweep.json"));
    ASSERT_TRUE(checked.ok()) << checked.message();
    EXPECT_EQ(checked->base, base);
    EXPECT_TRUE(SameBits(checked->dt, 0.02L));
    ASSERT_EQ(checked->avgPoints.size(), 1u);
    EXPECT_TRUE(SameBits(checked->cases[0].params.TubeSpeed, -1.5L));

    // A case file that fails its checks: the case reader's message, naming it.
    Write("cases/bad.json", "{\"format\": \"tarvelon-case\"}");
    Write("bad.json", R"({"base": "cases/bad.json", "vary": {}, "steps": 2})");
    const Result<Sweep> bad = ReadSweepFile(Path("bad.json"));
    ASSERT_FALSE(bad.ok());
    // The message is built from outside in: the sweep file, the member "base", then the case
    // reader's own text with the path of the case file.
    EXPECT_NE(bad.message().find(Path("bad.json") + ": \"base\": "), std::string::npos)
        << bad.message();
    EXPECT_NE(bad.message().find("cases/bad.json"), std::string::npos) << bad.message();
    EXPECT_NE(bad.message().find("нет поля version"), std::string::npos) << bad.message();
}

// A base case's mode and tracers are the sweep's unless its own "precision"
// and "tracers" say otherwise; each run's case.json says what it runs.
TEST(SweepTest, TheBaseCasesModeAndTracersAreTheDefaults) {
    CaseData base;
    base.run.mode = EvaluationMode::Tree;
    base.run.treeTolerance = 1e-4;
    TracerSetup tracers;
    tracers.sources = {TracerSource{TracerSourceKind::Disk, 0.05L, 0.1L}};
    tracers.count = 4;
    tracers.atOnce = true;
    base.run.tracers = tracers;
    std::string object = WriteCase(base);
    object.erase(object.find_last_not_of('\n') + 1);
    const auto sweep = [&object](const std::string& rest) {
        return Read("{\"base\": " + object + ", \"vary\": {\"InflowSpeed\": [0.5]}, \"steps\": 1" +
                    rest + "}");
    };
    struct Case {
        const char* rest;
        EvaluationMode mode;
        double tolerance;
        std::int64_t count;  // of the tracers, 0: none
    };
    const Case cases[] = {
        {"", EvaluationMode::Tree, 1e-4, 4},
        {R"(, "precision": "exact")", EvaluationMode::Packed, kDefaultTreeTolerance, 4},
        {R"(, "precision": "double")", EvaluationMode::Double, kDefaultTreeTolerance, 4},
        {R"(, "precision": "tree")", EvaluationMode::Tree, kDefaultTreeTolerance, 4},
        {R"(, "precision": "tree", "tree_tolerance": 1e-6)", EvaluationMode::Tree, 1e-6, 4},
        {R"(, "tracers": {"source": "point:0", "count": 2})", EvaluationMode::Tree, 1e-4, 2},
    };
    for (const Case& c : cases) {
        const Sweep s = sweep(c.rest);
        ASSERT_EQ(s.cases.size(), 1u) << c.rest;
        EXPECT_EQ(s.mode, c.mode) << c.rest;
        EXPECT_EQ(s.treeTolerance, c.tolerance) << c.rest;
        ASSERT_TRUE(s.tracers) << c.rest;
        EXPECT_EQ(s.tracers->count, c.count) << c.rest;
        const RunRequest r = SweepRunRequest(s, s.cases[0], 0, "run");
        EXPECT_EQ(r.mode, c.mode) << c.rest;
        EXPECT_EQ(r.treeTolerance, c.tolerance) << c.rest;
        EXPECT_EQ(r.caseData.run.mode, c.mode) << c.rest;
        EXPECT_EQ(r.caseData.run.treeTolerance, c.tolerance) << c.rest;
        EXPECT_EQ(r.caseData.run.tracers, r.tracers) << c.rest;
        EXPECT_EQ(r.tracers, s.tracers) << c.rest;
    }
    // Without them in the base, the exact mode and no tracers, as before.
    const Sweep plain = Read(WithBase(R"("vary": {"InflowSpeed": [0.5]}, "steps": 1)"));
    EXPECT_EQ(plain.mode, EvaluationMode::Packed);
    EXPECT_FALSE(plain.tracers);
}

TEST(SweepTest, FnvAndRepeatStep) {
    // Fixed results that hold the hash to its definition: an empty text goes through no round and
    // returns the starting value.
    EXPECT_EQ(Fnv1a64(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(Fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(Fnv1a64("foobar"), 0x85944171f73967e8ULL);
    const Real dt = 0.04L;
    // Repeat 0 leaves the step untouched to the last bit, so the first run is the same as one
    // without repeats.
    EXPECT_TRUE(SameBits(RepeatStep(dt, 0), dt));
    const Real two = RepeatStep(dt, 2);
    EXPECT_FALSE(SameBits(two, dt));
    // Repeat 2 lengthens the step by two parts in 10^12, from 0.04 to 0.04 + 8e-14. The difference
    // is formed in Real before the conversion, because a double could not hold it to this
    // tolerance.
    EXPECT_NEAR(static_cast<double>((two - dt) / dt), 2e-12, 1e-18);
}

// The same content gives the same folder; any change of what decides the
// numbers, another.
TEST(SweepTest, RunIdFollowsEveryInput) {
    const std::string rest =
        R"("steps": 3, "dt": 0.04, "avg_points": [[0.7, 0.1, 0]], "probes": [[1, 0, 0]],
           "centreline": [0, 1, 3], "outputs": {"history": true})";
    const Sweep s = Read(WithBase(R"("vary": {"InflowSpeed": [0.5]}, )" + rest));
    const std::string id = RunId(s, s.cases[0], 0);
    // Sixteen lowercase hexadecimal digits, that is 64 bits.
    EXPECT_EQ(id.size(), 16u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    // Read again: the same id (nothing of the process goes in).
    const Sweep again = Read(WithBase(R"("vary": {"InflowSpeed": [0.5]}, )" + rest));
    EXPECT_EQ(RunId(again, again.cases[0], 0), id);
    // Naming the base value as the varied one changes nothing either.
    const Sweep plain = Read(WithBase(R"("vary": {}, )" + rest));
    EXPECT_EQ(RunId(plain, plain.cases[0], 0), id);
    // Nor does naming the default precision: exact runs keep their ids.
    const Sweep exact = Read(WithBase(R"("vary": {}, "precision": "exact", )" + rest));
    EXPECT_EQ(RunId(exact, exact.cases[0], 0), id);

    // The neighbour of 0.5 one bit up, printed with enough digits to be read back as the same
    // value.
    const std::string next = FormatRoundTrip(std::nextafter(0.5L, 1.0L));
    // Each entry alters one thing against the first sweep, or against the entry before it in the
    // case of the time averages. Even a probe given twice or an average point moved by 1e-300
    // counts as a change, though its effect on the figures may be nil.
    const std::vector<std::pair<std::string, std::string>> changes = {
        {"the value's last bit", R"("vary": {"InflowSpeed": [)" + next + "]}, " + rest},
        {"another parameter", R"("vary": {"InflowSpeed": [0.5], "H": [0.021]}, )" + rest},
        {"steps", R"("vary": {}, "steps": 4, "dt": 0.04, "avg_points": [[0.7, 0.1, 0]],
           "probes": [[1, 0, 0]], "centreline": [0, 1, 3], "outputs": {"history": true})"},
        {"dt", R"("vary": {}, "steps": 3, "dt": 0.0400000001, "avg_points": [[0.7, 0.1, 0]],
           "probes": [[1, 0, 0]], "centreline": [0, 1, 3], "outputs": {"history": true})"},
        {"avg point", R"("vary": {}, "steps": 3, "dt": 0.04, "avg_points": [[0.7, 0.1, 1e-300]],
           "probes": [[1, 0, 0]], "centreline": [0, 1, 3], "outputs": {"history": true})"},
        {"no avg point", R"("vary": {}, "steps": 3, "dt": 0.04, "avg_points": [],
           "probes": [[1, 0, 0]], "centreline": [0, 1, 3], "outputs": {"history": true})"},
        {"probe", R"("vary": {}, "steps": 3, "dt": 0.04, "avg_points": [[0.7, 0.1, 0]],
           "probes": [[1, 0, 0], [1, 0, 0]], "centreline": [0, 1, 3], "outputs": {"history": true})"},
        {"axis", R"("vary": {}, "steps": 3, "dt": 0.04, "avg_points": [[0.7, 0.1, 0]],
           "probes": [[1, 0, 0]], "centreline": [0, 1, 4], "outputs": {"history": true})"},
        {"no axis", R"("vary": {}, "steps": 3, "dt": 0.04, "avg_points": [[0.7, 0.1, 0]],
           "probes": [[1, 0, 0]], "outputs": {"history": true})"},
        {"outputs", R"("vary": {}, "steps": 3, "dt": 0.04, "avg_points": [[0.7, 0.1, 0]],
           "probes": [[1, 0, 0]], "centreline": [0, 1, 3], "outputs": {"history": false})"},
        {"precision", R"("vary": {}, "precision": "double", )" + rest},
        {"time averages", R"("vary": {}, "average_from": 0.04, )" + rest},
        {"their K", R"("vary": {}, "average_from": 0.04, "average_every": 2, )" + rest},
        {"their grid", R"("vary": {}, "average_from": 0.04, "average_every": 1,
           "field": [0.4, 0.8, 3, 0, 0.3, 2], )" +
                           rest},
    };
    std::vector<std::string> seen{id};
    for (const auto& [what, text] : changes) {
        const Sweep changed = Read(WithBase(text));
        ASSERT_FALSE(changed.cases.empty()) << what;
        const std::string other = RunId(changed, changed.cases[0], 0);
        // The new identifier is compared with all earlier ones, not just the first, so two
        // different changes cannot share a folder unnoticed.
        for (const std::string& before : seen) {
            EXPECT_NE(other, before) << what;
        }
        seen.push_back(other);
    }
    // The repeat number goes into the identifier as well; repeat 0 is the one already in the list.
    for (std::int32_t r = 1; r < 3; ++r) {
        const std::string repeat = RunId(s, s.cases[0], r);
        for (const std::string& before : seen) {
            EXPECT_NE(repeat, before) << "repeat " << r;
        }
        seen.push_back(repeat);
    }
}

// A run stopped from outside leaves a folder without result.json; an earlier
// result is removed first, so it never passes for this run's.
TEST_F(SweepFilesTest, AStoppedRunLeavesNoResult) {
    const Sweep s = Read(WithBase(R"("vary": {"CircleCount": [6]}, "steps": 5)"));
    const std::string folder = Path("run");
    std::filesystem::create_directories(folder);
    // An old result is planted on purpose: had it survived, a reader could take the stopped run
    // for a finished one.
    Write("run/result.json", "{\"stale\": true}");
    // The flag is set before the run starts, so the run has to notice it without finishing its
    // five steps.
    const std::atomic<bool> stop{true};
    std::string message;
    EXPECT_EQ(RunSweepCase(s, s.cases[0], 0, folder, &stop, message), RunOutcome::Stopped);
    EXPECT_FALSE(std::filesystem::exists(folder + "/result.json"));
    // The case is written even for a stopped run, so the folder still shows what was to be
    // computed.
    EXPECT_TRUE(std::filesystem::exists(folder + "/case.json"));
    EXPECT_FALSE(ReadRunRecord(folder, RunId(s, s.cases[0], 0)).has_value());

    // Run through: a record with this id, and with no other.
    EXPECT_EQ(RunSweepCase(s, s.cases[0], 0, folder, nullptr, message), RunOutcome::Finished)
        << message;
    // The same folder is used again after the stopped run, and a null stop flag means that the run
    // goes through to its end. The record is then found under the identifier of repeat 0, while
    // that of repeat 1 finds nothing.
    const std::optional<RunRecord> record = ReadRunRecord(folder, RunId(s, s.cases[0], 0));
    ASSERT_TRUE(record.has_value());
    EXPECT_TRUE(record->message.empty());
    ASSERT_TRUE(record->figures.has_value());
    EXPECT_GT(record->figures->freeFrames, 0);
    EXPECT_FALSE(ReadRunRecord(folder, RunId(s, s.cases[0], 1)).has_value());
}

// The figures of the summary: plain with one repeat, four statistics each
// with more; a case without all its runs has no figures and says so.
TEST(SweepTest, SummaryColumnsAndStatistics) {
    const Sweep one = Read(WithBase(R"("vary": {"InflowSpeed": [0.5, 1]}, "steps": 1,
                                    "avg_points": [[0.7, 0.1, 0]], "centreline": [0, 1, 2])"));
    RunFigures f{7, {T3dVector{3, 4, 0}}, {}, {0.25L, 0.5L}, {}, {}, {}, {}};
    std::vector<std::vector<std::optional<RunRecord>>> records(2);
    records[0].push_back(RunRecord{RunId(one, one.cases[0], 0), 0, one.dt, "", f});
    records[1].push_back(std::nullopt);
    const std::string csv = SweepSummaryCsv(one, records);
    const std::string header =
        "id,InflowSpeed,dt,steps,free_frames,avg1_vx,avg1_vy,avg1_vz,avg1_speed,axis1_v,axis2_v,"
        "message\n";
    ASSERT_EQ(csv.substr(0, header.size()), header);
    const std::string dt = FormatShortest(one.dt);
    const std::string row0 = RunId(one, one.cases[0], 0) + ",0.5," + dt + ",1," +
                             FormatShortest(7) + "," + FormatShortest(3) + "," + FormatShortest(4) +
                             "," + FormatShortest(0) + "," + FormatShortest(5) + "," +
                             FormatShortest(0.25L) + "," + FormatShortest(0.5L) + ",\n";
    const std::string row1 =
        RunId(one, one.cases[1], 0) + ",1," + dt + ",1,,,,,,,," + kRunNotFinishedMessage + "\n";
    EXPECT_EQ(csv, header + row0 + row1);

    const Sweep three =
        Read(WithBase(R"("vary": {}, "steps": 1, "repeat": 3, "avg_points": [[0.7, 0.1, 0]])"));
    std::vector<std::vector<std::optional<RunRecord>>> runs(1);
    const Real frames[] = {10, 13, 19};
    for (int r = 0; r < 3; ++r) {
        runs[0].push_back(RunRecord{RunId(three, three.cases[0], r), r, RepeatStep(three.dt, r), "",
                                    RunFigures{static_cast<std::int64_t>(frames[r]),
                                               {T3dVector{frames[r] / 10, 0, 0}},
                                               {},
                                               {},
                                               {},
                                               {},
                                               {},
                                               {}}});
    }
    const std::string ensemble = SweepSummaryCsv(three, runs);
    const std::size_t end = ensemble.find('\n');
    // Each figure's ensemble columns.
    EXPECT_EQ(ensemble.substr(0, end).rfind(
                  "id,dt,steps,free_frames_mean,free_frames_std,free_frames_min,free_frames_max,"
                  "free_frames_ci95_low,free_frames_ci95_high,free_frames_q1,free_frames_median,"
                  "free_frames_q3,avg1_vx_mean,",
                  0),
              0u)
        << ensemble;
    EXPECT_TRUE(ensemble.substr(0, end).ends_with(",avg1_speed_median,avg1_speed_q3,message"));
    std::vector<std::string> cells;
    const std::string row = ensemble.substr(end + 1);
    std::size_t start = 0;
    for (std::size_t comma; (comma = row.find_first_of(",\n", start)) != std::string::npos;
         start = comma + 1) {
        cells.push_back(row.substr(start, comma - start));
    }
    ASSERT_EQ(cells.size(), 3u + 5 * 9 + 1) << row;
    EXPECT_EQ(cells[0], RunId(three, three.cases[0], 0) + " " + RunId(three, three.cases[0], 1) +
                            " " + RunId(three, three.cases[0], 2));
    // 10, 13, 19: mean 14, sample deviation sqrt(21) (squares 16 + 1 + 25, over 2).
    EXPECT_EQ(*ParseReal(cells[3]), 14);
    EXPECT_NEAR(static_cast<double>(*ParseReal(cells[4])), std::sqrt(21.0), 1e-15);
    EXPECT_EQ(*ParseReal(cells[5]), 10);
    EXPECT_EQ(*ParseReal(cells[6]), 19);
    // 14 -+ t(0.975, 2) sqrt(21) / sqrt(3), t = 4.302652729911275.
    const double half = 4.302652729911275 * std::sqrt(21.0) / std::sqrt(3.0);
    EXPECT_NEAR(static_cast<double>(*ParseReal(cells[7])), 14 - half, 1e-9);
    EXPECT_NEAR(static_cast<double>(*ParseReal(cells[8])), 14 + half, 1e-9);
    // Quartiles between the order statistics: 11.5, 13, 16.
    EXPECT_EQ(*ParseReal(cells[9]), 11.5L);
    EXPECT_EQ(*ParseReal(cells[10]), 13);
    EXPECT_EQ(*ParseReal(cells[11]), 16);
    EXPECT_NEAR(static_cast<double>(*ParseReal(cells[12])), 1.4, 1e-15);
    EXPECT_EQ(*ParseReal(cells[21]), 0);  // avg1_vy_mean
    EXPECT_EQ(cells.back(), "");
}

}  // namespace
}  // namespace tarvelon
