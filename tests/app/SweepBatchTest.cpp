#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "BatchRun.h"
#include "tarvelon/analysis/Ensemble.h"
#include "tarvelon/core/Numbers.h"
#include "tarvelon/core/Version.h"
#include "tarvelon/io/CaseFile.h"
#include "tarvelon/run/Sweep.h"

namespace tarvelon::test {
namespace {

// Splits on newlines; a final newline adds no empty entry, so "a\nb\n" gives two lines and an
// empty text gives none. The line counts asserted below rely on this.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The cells of a CSV line without quoted cells.
std::vector<std::string> Cells(const std::string& line) {
    // Gives one cell more than there are commas: "a,,b" becomes "a", "", "b", and an empty line
    // becomes one empty cell. Empty cells must survive, because a row's cells are matched to the
    // header by position.
    std::vector<std::string> cells;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = line.find(',', start);
        // After the last comma the count is npos - start, which is larger than what is left, and
        // substr cuts it at the end of the line.
        cells.push_back(line.substr(start, comma - start));
        if (comma == std::string::npos) {
            return cells;
        }
        start = comma + 1;
    }
}

// The summary as rows of cells by column name.
struct Summary {
    // A column's index in the header is also its index in each row, so the two must be split by
    // the same rule.
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
    // Looks the column up by name, so tests do not depend on the column order. An unknown column
    // fails the test without stopping it; a row number or a row that is too short throws from
    // at().
    const std::string& cell(std::size_t row, const std::string& column) const {
        const auto it = std::find(header.begin(), header.end(), column);
        EXPECT_NE(it, header.end()) << column;
        // The return type is a reference, so the fallback for an unknown column needs storage that
        // outlives the call.
        static const std::string none;
        return it == header.end() ? none : rows.at(row).at(it - header.begin());
    }
};

// Gives each test an empty scratch folder holding base.json, and helpers that take names relative
// to that folder. Nothing carries over between tests, since the folder is removed after each one.
class SweepBatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's files.
        // Tests within one process share the name, which works because TearDown removes the folder
        // before the next SetUp.
        dir_ = std::filesystem::temp_directory_path() /
               ("tarvelon-sweep-batch-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        // The base is a default-constructed case, so a single batch run given only the varied
        // settings can be expected to match a sweep's run.
        Write("base.json", WriteCase(CaseData{}));
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    void Write(const std::string& name, const std::string& text) const {
        // The stream is a temporary, destroyed at the end of the statement, so the text is flushed
        // and the file closed before the tool is started on it.
        std::ofstream(dir_ / name) << text;
    }
    // A file that cannot be opened reads as an empty string rather than an error, so callers
    // notice a missing file only through the checks on its content.
    std::string Read(const std::string& name) const {
        std::ifstream in(dir_ / name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    Json ReadJson(const std::string& name) const { return Json::parse(Read(name)); }
    // Takes the first line as the header and the rest as rows. A missing or empty summary gives no
    // header and no rows, which the tests catch by asserting the row count before reading cells.
    Summary ReadSummary(const std::string& out) const {
        const std::vector<std::string> lines = Lines(Read(out + "/summary.csv"));
        Summary s;
        if (!lines.empty()) {
            s.header = Cells(lines[0]);
        }
        for (std::size_t i = 1; i < lines.size(); ++i) {
            s.rows.push_back(Cells(lines[i]));
        }
        return s;
    }
    // The run folders under out.
    std::size_t Folders(const std::string& out) const {
        std::size_t n = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir_ / out)) {
            n += entry.is_directory() ? 1 : 0;
        }
        return n;
    }
    // Runs the batch tool on a sweep file, with both names resolved in the scratch folder and the
    // extra options placed last. Calling it again with the same out name is how the tests make a
    // rerun.
    BatchRun Sweep(const std::string& file, const std::string& out,
                   std::vector<std::string> more = {}) const {
        std::vector<std::string> args = {"--sweep", Path(file), "--out", Path(out)};
        args.insert(args.end(), more.begin(), more.end());
        return Batch(args);
    }
    std::filesystem::path dir_;
};

// Two speeds times three radii give the six cases. The centreline entry is start, end and number
// of points, so [0, 1, 3] yields three axis columns per case.
const char* kSixCases = R"({
  "base": "base.json",
  "vary": {"InflowSpeed": [0.5, 1], "InflowR2": [0.36, 0.38, 0.4]},
  "steps": 3,
  "avg_points": [[0.7, 0.1, 0]],
  "probes": [[1, 0, 0], [0.8, 0.2, 0]],
  "centreline": [0, 1, 3]
})";

// Six cases on two workers: six folders and six rows, each run the bits of
// tarvelon-batch with the same settings; a rerun does only what is missing.
TEST_F(SweepBatchTest, SixCasesAreBatchRunsAndARerunDoesTheMissingOnes) {
    Write("six.json", kSixCases);
    const BatchRun r = Sweep("six.json", "out", {"--threads", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("runs: 6, skipped (finished before): 0, ran: 6"), std::string::npos)
        << r.out;
    EXPECT_EQ(Folders("out"), 6u);
    const Summary summary = ReadSummary("out");
    ASSERT_EQ(summary.rows.size(), 6u);
    // The expected row order: InflowSpeed is the outer loop and InflowR2 the inner one, so row 3
    // is the first with speed 1. The values stay text because they are compared with the cells and
    // also passed to --set.
    const std::vector<std::pair<std::string, std::string>> values = {
        {"0.5", "0.36"}, {"0.5", "0.38"}, {"0.5", "0.4"},
        {"1", "0.36"},   {"1", "0.38"},   {"1", "0.4"}};
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto& [speed, r2] = values[i];
        EXPECT_EQ(summary.cell(i, "InflowSpeed"), speed);
        EXPECT_EQ(summary.cell(i, "InflowR2"), r2);
        EXPECT_EQ(summary.cell(i, "message"), "");
        // With a single repeat the id cell holds one id, and that id is also the name of the run's
        // folder.
        const std::string id = summary.cell(i, "id");
        ids.push_back(id);
        // The same run made without a sweep: every setting of the sweep file that affects the JSON
        // is repeated as an option. A change to the sweep text above needs the same change here.
        const BatchRun batch = Batch({"--set", "InflowSpeed=" + speed, "--set", "InflowR2=" + r2,
                                      "--steps", "3", "--avg-point", "0.7,0.1,0", "--probe",
                                      "1,0,0", "--probe", "0.8,0.2,0", "--json"});
        ASSERT_EQ(batch.status, 0) << batch.err;
        Json result = ReadJson("out/" + id + "/result.json");
        // Copied, not referenced, since the member is erased from result further down.
        const Json sweep = result.at("sweep");
        EXPECT_EQ(sweep.at("repeat"), 0);
        EXPECT_EQ(sweep.at("message"), "");
        EXPECT_EQ(result.at("program_version"), kProgramVersion);
        // The "sweep" member is what a sweep adds to the batch tool's JSON. Once it is removed,
        // the two documents must be equal in full, not just in selected figures.
        result.erase("sweep");
        EXPECT_EQ(result, Json::parse(batch.out)) << id;
        // The summary's figures are the result's.
        const Json& mean = result.at("avg").at("means").at(0);
        // Column numbers count from 1 and JSON arrays from 0: avg1_vx is means[0][0] and probe2_vy
        // is probes[1].velocity[1]. Comparing bits shows that writing a figure to the CSV and
        // reading it back loses nothing.
        EXPECT_EQ(*ParseReal(summary.cell(i, "free_frames")),
                  static_cast<Real>(result.at("FreeFrames").size()));
        EXPECT_TRUE(SameBits(*ParseReal(summary.cell(i, "avg1_vx")), mean.at(0).get<Real>()));
        EXPECT_TRUE(SameBits(*ParseReal(summary.cell(i, "probe2_vy")),
                             result.at("probes").at(1).at("velocity").at(1).get<Real>()));
        // The axis is --centreline's v_model.
        const BatchRun axis =
            Batch({"--set", "InflowSpeed=" + speed, "--set", "InflowR2=" + r2, "--steps", "3",
                   "--avg-point", "0.7,0.1,0", "--centreline", "0,1,3"});
        ASSERT_EQ(axis.status, 0) << axis.err;
        const std::vector<std::string> axisLines = Lines(axis.out);
        // One header line and three points. Index k therefore runs from 1, which skips the header
        // and at the same time matches the numbering of the axis columns; cell 2 of a line is the
        // velocity compared.
        ASSERT_EQ(axisLines.size(), 4u);
        for (int k = 1; k <= 3; ++k) {
            EXPECT_TRUE(SameBits(*ParseReal(summary.cell(i, "axis" + std::to_string(k) + "_v")),
                                 *ParseReal(Cells(axisLines[k])[2])))
                << k;
        }
        // case.json opens as a case with these parameters.
        const Result<CaseData> c = ReadCase(Read("out/" + id + "/case.json"));
        ASSERT_TRUE(c.ok()) << c.message();
        EXPECT_TRUE(SameBits(c->params.InflowR2, *ParseReal(r2)));
        // The base case is a default one; the sweep's avg_points must show up as averaging
        // switched on in the saved case.
        EXPECT_TRUE(c->run.avgEnabled);
    }

    // Two results gone (as a run killed before it wrote them): those two run
    // again, the other four are left as they were.
    std::map<std::string, std::filesystem::file_time_type> before;
    for (const std::string& id : ids) {
        // Taken before anything is deleted, so that an unchanged time later proves a result was
        // not written again.
        before[id] = std::filesystem::last_write_time(dir_ / "out" / id / "result.json");
    }
    // Only result.json goes, while the folder and its other files stay. The rerun must therefore
    // judge a run finished by its result, not by the folder being there. Indices 1 and 4 are the
    // two cases with InflowR2 0.38, one for each speed.
    std::filesystem::remove(dir_ / "out" / ids[1] / "result.json");
    std::filesystem::remove(dir_ / "out" / ids[4] / "result.json");
    // Kept in memory now, because the rerun writes to the same path.
    const std::string firstSummary = Read("out/summary.csv");
    const BatchRun again = Sweep("six.json", "out", {"--threads", "2"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("runs: 6, skipped (finished before): 4, ran: 2"), std::string::npos)
        << again.out;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // This call throws if the file is missing, so for the two deleted results it also shows
        // that they were written again.
        const auto time = std::filesystem::last_write_time(dir_ / "out" / ids[i] / "result.json");
        if (i == 1 || i == 4) {
            // The ids of the runs actually made appear on stderr; a skipped run must not be
            // mentioned there.
            EXPECT_NE(again.err.find(ids[i]), std::string::npos) << again.err;
        } else {
            EXPECT_EQ(time, before[ids[i]]) << i;
            EXPECT_EQ(again.err.find(ids[i]), std::string::npos) << again.err;
        }
    }
    // The summary covers all six cases even though two ran, and rows taken from kept results must
    // come out as the same text as before.
    EXPECT_EQ(Read("out/summary.csv"), firstSummary);
}

// Parameters the checks refuse, or whose system is singular: a row with the
// message, the other cases run, exit status 1.
TEST_F(SweepBatchTest, RefusedParametersGetTheirMessageRow) {
    // "zip" pairs the lists by position instead of crossing them: (0.38, 16), (0.6, 16) and (0.38,
    // 4). The first pair is accepted, the second fails the parameter check and the third leads to
    // a singular system.
    Write("bad.json", R"({"base": "base.json", "combine": "zip", "steps": 2,
        "vary": {"InflowR2": [0.38, 0.6, 0.38], "CircleRibsCount": [16, 16, 4]}})");
    const BatchRun r = Sweep("bad.json", "out");
    // Status 1 means the sweep went through but some cases failed; a sweep file that is itself
    // refused gives 2.
    EXPECT_EQ(r.status, 1) << r.err;
    const Summary s = ReadSummary("out");
    ASSERT_EQ(s.rows.size(), 3u);
    EXPECT_EQ(s.cell(0, "message"), "");
    EXPECT_NE(s.cell(0, "free_frames"), "");
    TubeParams params;
    // Only the radius differs from the defaults, so CheckParams called directly yields the message
    // that the second row must carry. Asking the library for it keeps the test independent of the
    // wording.
    params.InflowR2 = 0.6L;
    const Result<TubeParams> refused = CheckParams(params);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(s.cell(1, "message"), refused.message());
    // A refused case has no figures, and its cells are left empty rather than filled with zeros.
    EXPECT_EQ(s.cell(1, "free_frames"), "");
    EXPECT_EQ(s.cell(2, "message"), kSingularSystemMessage);
    // A rerun has nothing to do and says the same.
    const BatchRun again = Sweep("bad.json", "out");
    EXPECT_EQ(again.status, 1);
    // A failed case counts as finished, so all three are skipped. The status is still 1, since it
    // reflects the stored outcomes and not only the runs made this time.
    EXPECT_NE(again.out.find("skipped (finished before): 3, ran: 0"), std::string::npos)
        << again.out;
}

// Three repeats: their own folders and steps, and the statistics of the
// three folders' figures.
TEST_F(SweepBatchTest, RepeatsAreAggregated) {
    // One value and three repeats make one case, hence three folders but a single summary row.
    Write("rep.json", R"({"base": "base.json", "vary": {"CircleCount": [8]}, "steps": 4,
        "repeat": 3, "dt": 0.05, "avg_points": [[0.7, 0.1, 0]], "outputs": {"checkpoint": true,
        "history": true, "vtk": true}})");
    const BatchRun r = Sweep("rep.json", "out");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Folders("out"), 3u);
    const Summary s = ReadSummary("out");
    ASSERT_EQ(s.rows.size(), 1u);
    std::istringstream idText(s.cell(0, "id"));
    // For repeated runs the id cell lists the ids of all repeats separated by spaces, in repeat
    // order; the loop below relies on that order.
    std::vector<std::string> ids{std::istream_iterator<std::string>(idText), {}};
    ASSERT_EQ(ids.size(), 3u);
    std::vector<Real> frames, vx;
    for (std::size_t k = 0; k < 3; ++k) {
        const Json result = ReadJson("out/" + ids[k] + "/result.json");
        EXPECT_EQ(result.at("sweep").at("repeat"), static_cast<int>(k));
        // Repeats differ in their time step, derived from the file's dt and the repeat's index.
        // Without that difference the runs would have nothing to spread over.
        EXPECT_TRUE(SameBits(result.at("sweep").at("dt").get<Real>(),
                             RepeatStep(0.05L, static_cast<std::int32_t>(k))));
        frames.push_back(static_cast<Real>(result.at("FreeFrames").size()));
        vx.push_back(result.at("avg").at("means").at(0).at(0).get<Real>());
        for (const char* file : {"case.json", "state.json", "history.csv", "vtk/tarvelon.pvd"}) {
            EXPECT_TRUE(std::filesystem::exists(dir_ / "out" / ids[k] / file)) << file;
        }
        // The checkpoint goes on from the run's end.
        const Result<Checkpoint> state = ReadCheckpoint(Read("out/" + ids[k] + "/state.json"));
        ASSERT_TRUE(state.ok()) << state.message();
        // The saved state stands at the last of the four steps, and the history has a header plus
        // one line per step, five in all.
        EXPECT_EQ(state->state.ModelStep, 4);
        EXPECT_EQ(Lines(Read("out/" + ids[k] + "/history.csv")).size(), 5u);
    }
    // Recomputes mean, spread and extremes from the values read out of the three result files and
    // compares them with the row's name_mean, name_std, name_min and name_max cells.
    const auto check = [&](const std::string& name, const std::vector<Real>& v) {
        const Real mean = (v[0] + v[1] + v[2]) / 3;
        // Divided by 2, that is n - 1 for three runs: the sample variance, not the population one.
        const Real var = ((v[0] - mean) * (v[0] - mean) + (v[1] - mean) * (v[1] - mean) +
                          (v[2] - mean) * (v[2] - mean)) /
                         2;
        // Makes the tolerance relative to the size of the mean. The tiny addend keeps it above
        // zero when the mean is 0.
        const double scale = std::fabs(static_cast<double>(mean)) + 1e-300;
        EXPECT_NEAR(static_cast<double>(*ParseReal(s.cell(0, name + "_mean"))),
                    static_cast<double>(mean), 1e-15 * scale);
        EXPECT_NEAR(static_cast<double>(*ParseReal(s.cell(0, name + "_std"))),
                    std::sqrt(static_cast<double>(var)), 1e-15 * scale);
        // The minimum and maximum are picked from the runs and involve no arithmetic, so they must
        // match bit for bit, unlike the mean and deviation above.
        EXPECT_TRUE(
            SameBits(*ParseReal(s.cell(0, name + "_min")), *std::min_element(v.begin(), v.end())));
        EXPECT_TRUE(
            SameBits(*ParseReal(s.cell(0, name + "_max")), *std::max_element(v.begin(), v.end())));
    };
    check("free_frames", frames);
    check("avg1_vx", vx);
}

// Three cases of five repeats: every figure's 95 % interval is the mean of
// the five runs' own figures -+ t(0.975, 4) s / sqrt(5), to the last digit
// printed; the median and quartiles are the runs' order statistics.
TEST_F(SweepBatchTest, EnsembleIntervalsAreTheRunsOwn) {
    // Three speeds times five repeats give 15 runs. The centreline has points at 0, 0.2 and 0.4,
    // and the field and axis are also averaged over time because average_from is set.
    Write("ens.json", R"({"base": "base.json", "vary": {"InflowSpeed": [0.25, 0.5, 1]}, "steps": 3,
        "repeat": 5, "avg_points": [[0.7, 0.1, 0]], "average_from": 0.04, "average_every": 1,
        "centreline": [0, 0.4, 3], "field": [0.4, 0.8, 3, 0, 0.3, 2]})");
    const BatchRun r = Sweep("ens.json", "out");
    ASSERT_EQ(r.status, 0) << r.err;
    const Summary s = ReadSummary("out");
    ASSERT_EQ(s.rows.size(), 3u);
    // Five runs leave 5 - 1 = 4 degrees of freedom, and 0.975 leaves 2.5 % in each tail of the 95
    // % interval. The next check pins the quantile to a known number, so an error in StudentT
    // cannot cancel out on both sides.
    const Real t = StudentT(0.975, 4);
    EXPECT_NEAR(static_cast<double>(t), 2.7764451051977987, 1e-9);
    for (std::size_t c = 0; c < 3; ++c) {
        std::istringstream idText(s.cell(c, "id"));
        const std::vector<std::string> ids{std::istream_iterator<std::string>(idText), {}};
        ASSERT_EQ(ids.size(), 5u);
        std::vector<Real> vx;
        for (const std::string& id : ids) {
            vx.push_back(ReadJson("out/" + id + "/result.json")
                             .at("avg")
                             .at("means")
                             .at(0)
                             .at(0)
                             .get<Real>());
        }
        Real sum = 0;
        for (const Real v : vx) {
            sum += v;
        }
        const Real mean = sum / 5;
        Real squares = 0;
        for (const Real v : vx) {
            squares += (v - mean) * (v - mean);
        }
        // The limits are compared as text to the last digit, so the order of operations here
        // matters: an algebraically equal rearrangement may round differently and fail the test.
        const Real half = t * std::sqrt(squares / 4) / std::sqrt(Real(5));
        EXPECT_EQ(s.cell(c, "avg1_vx_ci95_low"), FormatShortest(mean - half)) << c;
        EXPECT_EQ(s.cell(c, "avg1_vx_ci95_high"), FormatShortest(mean + half)) << c;
        // Sorted only now, after the sums: adding the values in another order could change the
        // last digit of the mean.
        std::sort(vx.begin(), vx.end());
        // With five sorted values the quartiles fall on whole positions, 0.25 * 4 = 1, 0.5 * 4 = 2
        // and 0.75 * 4 = 3, so no interpolation enters.
        EXPECT_EQ(s.cell(c, "avg1_vx_q1"), FormatShortest(vx[1])) << c;
        EXPECT_EQ(s.cell(c, "avg1_vx_median"), FormatShortest(vx[2])) << c;
        EXPECT_EQ(s.cell(c, "avg1_vx_q3"), FormatShortest(vx[3])) << c;

        // The case's ensemble of the time-averaged axis: at the second
        // point, the five runs' own time means.
        std::vector<Real> axis;
        for (const std::string& id : ids) {
            // Index 1 of axis_mean is the second centreline point, x = 0.2, the same point as
            // rows[3] of the ensemble file read below.
            axis.push_back(ReadJson("out/" + id + "/result.json")
                               .at("sweep")
                               .at("axis_mean")
                               .at(1)
                               .get<Real>());
            for (const char* file : {"centreline-mean.csv", "field-mean.csv", "field-mean.vti"}) {
                EXPECT_TRUE(std::filesystem::exists(dir_ / "out" / id / file)) << file;
            }
        }
        const EnsembleFigures e = *SummarizeEnsemble(axis);
        // Ensemble files are numbered by case from 1, while the loop counts from 0.
        const std::string name = "out/ensemble/case" + std::to_string(c + 1);
        const std::vector<std::string> rows = Lines(Read(name + "-centreline.csv"));
        ASSERT_EQ(rows.size(), 5u);  // a note, the header, three points
        EXPECT_EQ(rows[1], "x,x_over_D,n,mean,std,ci95_low,ci95_high,q1,median,q3");
        // The second point is x = 0 + 0.4 / 2 = 0.2, and over the diameter 0.4 it gives 0.5. The 5
        // is the number of runs; the remaining cells are the figures SummarizeEnsemble gives for
        // the five time means.
        EXPECT_EQ(rows[3], FormatRoundTrip(0.2L) + "," + FormatRoundTrip(0.2L / 0.4L) + ",5," +
                               FormatShortest(e.mean) + "," + FormatShortest(e.stddev) + "," +
                               FormatShortest(*e.low) + "," + FormatShortest(*e.high) + "," +
                               FormatShortest(e.q1) + "," + FormatShortest(e.median) + "," +
                               FormatShortest(e.q3));
        EXPECT_TRUE(std::filesystem::exists(dir_ / (name + "-field.vti")));
    }
    // Every run in runs.csv; the rank test of the sweep against itself finds
    // no difference.
    EXPECT_EQ(Lines(Read("out/runs.csv")).size(), 16u);
    const BatchRun same = Batch({"--compare", Path("out"), Path("out")});
    ASSERT_EQ(same.status, 0) << same.err;
    const std::vector<std::string> tests = Lines(same.out);
    EXPECT_EQ(tests[0], "case,figure,n1,n2,median1,median2,u,p,exact");
    ASSERT_GT(tests.size(), 1u);
    // rfind with position 0 tests for a prefix. The line must start with case 1, the figure's name
    // and both sample sizes of five.
    EXPECT_EQ(tests[1].rfind("1,free_frames,5,5,", 0), 0u) << tests[1];
    // The comparison reads runs.csv from both folders, so a folder that does not exist is reported
    // through that file's name.
    const BatchRun missing = Batch({"--compare", Path("out"), Path("nowhere")});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("runs.csv"), std::string::npos) << missing.err;
}

// --dry-run lists every run with its id and writes nothing.
TEST_F(SweepBatchTest, DryRunListsAndWritesNothing) {
    Write("six.json", kSixCases);
    const BatchRun r = Sweep("six.json", "out", {"--dry-run"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out"));
    const std::vector<std::string> lines = Lines(r.out);
    // Six runs, one per line, and a closing total.
    ASSERT_EQ(lines.size(), 7u) << r.out;
    // Qualified because inside the fixture the plain name Sweep means the helper method, not the
    // library's type.
    const Result<tarvelon::Sweep> sweep = ReadSweepFile(Path("six.json"));
    ASSERT_TRUE(sweep.ok()) << sweep.message();
    // A listed line begins with the 16 characters of the run id, the same id RunId computes from
    // the parsed file for case 0, repeat 0.
    EXPECT_EQ(lines[0].substr(0, 16), RunId(*sweep, sweep->cases[0], 0));
    // The fourth run is the first with speed 1, as the first three pair 0.5 with each radius.
    EXPECT_NE(lines[3].find("InflowSpeed=1 InflowR2=0.36"), std::string::npos) << lines[3];
    EXPECT_NE(lines[3].find("repeat 0"), std::string::npos) << lines[3];
    EXPECT_EQ(lines[6], "6 cases, 1 repeats each: 6 runs");
}

// "precision": "double" runs the fast mode: the batch tool's --precision
// double numbers, said in result.json and in the summary.
TEST_F(SweepBatchTest, DoublePrecisionRunsTheFastMode) {
    Write("fast.json", R"({"base": "base.json", "vary": {"InflowSpeed": [0.5]}, "steps": 3,
                           "avg_points": [[0.7, 0.1, 0]], "probes": [[1, 0, 0]],
                           "precision": "double", "outputs": {"history": true}})");
    const BatchRun r = Sweep("fast.json", "out");
    ASSERT_EQ(r.status, 0) << r.err;
    const Summary summary = ReadSummary("out");
    ASSERT_EQ(summary.rows.size(), 1u);
    EXPECT_EQ(summary.cell(0, "precision"), "double");
    const std::string id = summary.cell(0, "id");
    Json result = ReadJson("out/" + id + "/result.json");
    EXPECT_EQ(result.at("sweep").at("precision"), "double");
    result.erase("sweep");
    // The sweep's run repeated as a single one. Its history goes to h.csv beside the output
    // folder, so it can be compared with the sweep's file at the end.
    const BatchRun batch =
        Batch({"--set", "InflowSpeed=0.5", "--steps", "3", "--avg-point", "0.7,0.1,0", "--probe",
               "1,0,0", "--precision", "double", "--json", "--history", Path("h.csv")});
    ASSERT_EQ(batch.status, 0) << batch.err;
    EXPECT_EQ(result, Json::parse(batch.out));
    EXPECT_EQ(result.at("precision"), "double");
    // The history of a fast run says so, in a sweep as from the batch tool:
    // the same file, byte for byte.
    const std::string history = Read("out/" + id + "/history.csv");
    EXPECT_EQ(history.rfind("# precision: double (", 0), 0u) << history;
    // Two lines before the data, the precision note and the column header, then one line for each
    // of the three steps.
    EXPECT_EQ(Lines(history).size(), 2u + 3u) << history;
    EXPECT_EQ(history, Read("h.csv"));
}

// A bad sweep file: status 2, one message naming the entry, nothing on
// stdout, no output folder.
// Tracers in a sweep: each repeat takes the seed plus its index and gives the
// batch tool's figures with the same options; the summary has eta at each
// distance and X50, for the ensemble over the repeats, and the frozen
// field's; a figure a run lacks stays empty.
TEST_F(SweepBatchTest, TracersGiveEtaAndX50ForEachRepeat) {
    // Two repeats of one case with tracers from three source distances. The nearest, 0.02, is
    // close enough to give a result in six steps; the farthest, 3, is there to give none.
    Write("tr.json", R"({"base": "base.json", "vary": {"HasInflow": [false], "StreamSpeed": [1]},
        "steps": 6, "repeat": 2, "tracers": {"source": "point:0", "distances": [0.02, 0.8, 3],
        "rate": 4, "diffusivity": 1e-4, "seed": 7, "capture_depth": 0.02, "frozen": true}})");
    const BatchRun r = Sweep("tr.json", "out");
    ASSERT_EQ(r.status, 0) << r.err;
    const Summary s = ReadSummary("out");
    ASSERT_EQ(s.rows.size(), 1u);
    std::istringstream idText(s.cell(0, "id"));
    std::vector<std::string> ids{std::istream_iterator<std::string>(idText), {}};
    ASSERT_EQ(ids.size(), 2u);
    std::vector<Real> eta1;
    for (std::size_t k = 0; k < 2; ++k) {
        const Json capture = ReadJson("out/" + ids[k] + "/result.json").at("capture");
        EXPECT_EQ(capture.at("seed"), 7 + static_cast<int>(k));
        ASSERT_EQ(capture.at("by_source").size(), 3u);
        // Checked first because a null cannot be read as a number. An eta is null while no tracer
        // from that distance has been decided.
        ASSERT_FALSE(capture.at("by_source").at(0).at("eta").is_null()) << capture.dump();
        eta1.push_back(capture.at("by_source").at(0).at("eta").get<Real>());
        // Nothing from the far source is decided within six steps.
        EXPECT_TRUE(capture.at("by_source").at(2).at("eta").is_null());
        // The same run by the batch tool.
        const std::vector<std::string> args = {
            "--set",
            "HasInflow=false",
            "--set",
            "StreamSpeed=1",
            "--steps",
            "6",
            "--dt",
            FormatShortest(RepeatStep(0.04L, static_cast<int>(k))),
            "--tracers",
            "point:0",
            "--capture-distance",
            "0.02,0.8,3",
            "--tracer-rate",
            "4",
            "--diffusivity",
            "1e-4",
            "--seed",
            std::to_string(7 + k),
            "--capture-depth",
            "0.02",
            "--capture-frozen",
            "--json"};
        const BatchRun one = Batch(args);
        ASSERT_EQ(one.status, 0) << one.err;
        const Json alone = Json::parse(one.out).at("capture");
        EXPECT_EQ(alone.at("seed"), capture.at("seed"));
        // Both the run's own capture and the frozen field's are compared, per source distance. The
        // compared values are tracer counts, so exact equality is the right test.
        const std::pair<Json, Json> parts[] = {
            {alone.at("by_source"), capture.at("by_source")},
            {alone.at("frozen").at("by_source"), capture.at("frozen").at("by_source")}};
        for (const auto& [a, b] : parts) {
            ASSERT_EQ(a.size(), 3u);
            for (std::size_t i = 0; i < 3; ++i) {
                for (const char* count : {"released", "captured", "escaped", "in_flight"}) {
                    EXPECT_EQ(a[i].at(count), b[i].at(count)) << i << count;
                }
            }
        }
    }
    EXPECT_EQ(*ParseReal(s.cell(0, "eta1_mean")), (eta1[0] + eta1[1]) / 2);
    // Neither repeat has an eta for the third distance, so there is nothing to average and the
    // cell is empty, not 0.
    EXPECT_EQ(s.cell(0, "eta3_mean"), "");
    // X50 is missing from the run's own field yet present for the frozen one, so the two sets of
    // columns are filled independently.
    EXPECT_EQ(s.cell(0, "x50_mean"), "");
    EXPECT_NE(s.cell(0, "frozen_eta1_mean"), "");
    EXPECT_NE(s.cell(0, "frozen_x50_mean"), "");
    // A changed seed is another run.
    Write("tr2.json", R"({"base": "base.json", "vary": {"HasInflow": [false], "StreamSpeed": [1]},
        "steps": 6, "repeat": 2, "tracers": {"source": "point:0", "distances": [0.02, 0.8, 3],
        "rate": 4, "diffusivity": 1e-4, "seed": 8, "capture_depth": 0.02, "frozen": true}})");
    // A dry run is enough to see the ids. Seed 8 was already used by repeat 1 of the first sweep,
    // yet that run's id must not appear here, where 8 is the starting seed.
    const BatchRun dry = Sweep("tr2.json", "out", {"--dry-run"});
    ASSERT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(dry.out.find(ids[1]), std::string::npos) << dry.out;
}

// The help lists every key the reader knows, with its form, and an example;
// the main help carries them too (the man page is made from it).
TEST_F(SweepBatchTest, TheHelpListsTheFilesKeys) {
    const BatchRun sweep = Batch({"--sweep", "x.json", "--help"});
    const BatchRun main = Batch({"--help"});
    ASSERT_EQ(sweep.status, 0) << sweep.err;
    for (const SweepKeyInfo& k : SweepFileKeys()) {
        const std::string line =
            std::string("  ") + k.key + (k.required ? " *" : "") + " (" + k.type + "): ";
        EXPECT_NE(sweep.out.find(line), std::string::npos) << k.key;
        EXPECT_NE(main.out.find(line), std::string::npos) << k.key;
    }
    EXPECT_NE(sweep.out.find("Example"), std::string::npos);
    // A key the table does not have is refused, and the message lists them.
    Write("unknown.json", R"({"base": "base.json", "vary": {}, "steps": 1, "stepz": 2})");
    const BatchRun bad = Sweep("unknown.json", "out");
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("unknown key; known: base, vary, combine,"), std::string::npos)
        << bad.err;
}

TEST_F(SweepBatchTest, BadSweepFilesAreRefusedBeforeAnything) {
    // The inside of a valid object without its braces, so a row can append one faulty entry and be
    // sure that nothing else in the file is at fault.
    const std::string ok = R"("base": "base.json", "vary": {"InflowSpeed": [0.5]}, "steps": 1)";
    // Each row pairs a sweep file with a fragment its message must contain. Some limits follow
    // from the numbers: 8 to 11 in 3 values has a step of 1.5 and gives 9.5 for a whole-number
    // parameter; 3000000000 exceeds a 32-bit signed integer; a field of 300 by 200 has 60000
    // points against the 12000 allowed; and sampling every 200 steps takes no sample in a one-step
    // run. New rows should break one rule only, as a single message is expected.
    const std::vector<std::pair<std::string, std::string>> table = {
        {"{", "bad.json: not JSON"},
        {"[1]", "bad.json: a JSON object expected"},
        {"{" + ok + R"(, "stpes": 1})", R"(bad.json: "stpes": unknown key)"},
        {R"({"base": "base.json", "vary": {}})", R"("steps": missing)"},
        {R"({"vary": {}, "steps": 1})", R"("base": missing)"},
        {R"({"base": 5, "vary": {}, "steps": 1})", R"("base": a case object)"},
        {R"({"base": "nope.json", "vary": {}, "steps": 1})", "nope.json"},
        {R"({"base": {"format": "x"}, "vary": {}, "steps": 1})", "неизвестный формат"},
        {R"({"base": "base.json", "vary": [], "steps": 1})", R"("vary": an object)"},
        {R"({"base": "base.json", "vary": {"SupplySpeed": [1]}, "steps": 1})",
         R"("vary"."SupplySpeed": unknown parameter; known: TubeLength)"},
        {R"({"base": "base.json", "vary": {"InflowSpeed": []}, "steps": 1})",
         R"(bad.json: "vary"."InflowSpeed": the list is empty)"},
        {R"({"base": "base.json", "vary": {"InflowSpeed": [1, "2"]}, "steps": 1})",
         R"("vary"."InflowSpeed"[1]: a number expected)"},
        {R"({"base": "base.json", "vary": {"HasInflow": [1]}, "steps": 1})",
         R"("vary"."HasInflow"[0]: true or false expected)"},
        {R"({"base": "base.json", "vary": {"CircleCount": [8.5]}, "steps": 1})",
         R"("vary"."CircleCount"[0]: a whole number)"},
        {R"({"base": "base.json", "vary": {"H": 0.02}, "steps": 1})", R"("vary"."H": a list)"},
        {R"({"base": "base.json", "vary": {"H": {"from": 0.01, "to": 0.02, "count": 0}},
            "steps": 1})",
         R"("vary"."H"."count": a whole number from 1)"},
        {R"({"base": "base.json", "vary": {"H": {"from": 0.01, "count": 2}}, "steps": 1})",
         R"("vary"."H": "to" is missing)"},
        {R"({"base": "base.json", "vary": {"H": {"from": 0.01, "to": 0.02, "count": 2,
            "step": 1}}, "steps": 1})",
         R"("vary"."H"."step": unknown key)"},
        {R"({"base": "base.json", "vary": {"CircleCount": {"from": 8, "to": 11, "count": 3}},
            "steps": 1})",
         R"("vary"."CircleCount": gives 9.5, not a whole number)"},
        {"{" + ok + R"(, "combine": "cross"})", R"("combine": "product" or "zip" expected)"},
        {R"({"base": "base.json", "combine": "zip", "steps": 1,
            "vary": {"InflowSpeed": [0.5, 1], "H": [0.02, 0.03, 0.04]}})",
         R"("vary": "zip" takes lists of the same length: "InflowSpeed" has 2 values, "H" has 3)"},
        {R"({"base": "base.json", "vary": {}, "steps": -1})", R"("steps": a whole number from 0)"},
        {R"({"base": "base.json", "vary": {}, "steps": 1.5})", R"("steps": a whole number)"},
        {R"({"base": "base.json", "vary": {}, "steps": 3000000000})", R"("steps": a whole)"},
        {"{" + ok + R"(, "dt": 0})", R"("dt": )" + std::string(kStepSizeMessage)},
        {"{" + ok + R"(, "dt": "0.1"})", R"("dt": a number expected)"},
        {"{" + ok + R"(, "avg_points": [[1, 2]]})", R"("avg_points"[0]: [x, y, z] expected)"},
        {"{" + ok + R"(, "probes": [1, 0, 0]})", R"("probes"[0]: [x, y, z] expected)"},
        {"{" + ok + R"(, "tracers": "point:1"})", R"("tracers": an object expected)"},
        {"{" + ok + R"(, "tracers": {"rate": 3}})", R"("tracers"."source": "point:X")"},
        {"{" + ok + R"(, "tracers": {"source": "cone:1"}})", "point:X, disk:X,R или ring:X,R"},
        {"{" + ok + R"(, "tracers": {"source": "point:1", "sede": 3}})",
         R"("tracers"."sede": unknown key)"},
        {"{" + ok + R"(, "tracers": {"source": "point:1", "distances": [1, 0.5, 3]}})",
         R"("tracers"."distances": Расстояния источника)"},
        {"{" + ok + R"(, "tracers": {"source": "point:1", "rate": 2, "count": 3}})",
         "rate and count exclude each other"},
        {"{" + ok + R"(, "tracers": {"source": "point:1", "diffusivity": -1}})",
         R"("tracers": Коэффициент диффузии)"},
        {"{" + ok + R"(, "tracers": {"source": "point:1", "frozen": 1}})",
         R"("tracers"."frozen": true or false expected)"},
        {"{" + ok + R"(, "centreline": [0, 1, 1]})", R"("centreline": )"},
        {"{" + ok + R"(, "average_every": 5, "centreline": [0, 1, 3]})",
         R"("average_every": needs average_from)"},
        {"{" + ok + R"(, "field": [0.4, 0.8, 3, 0, 0.3, 2]})", R"("field": the grid)"},
        {"{" + ok + R"(, "average_from": 1, "centreline": [0, 1, 3]})",
         R"("average_from": after the runs' end)"},
        {"{" + ok + R"(, "average_from": -1, "centreline": [0, 1, 3]})",
         std::string(R"("average_from": )") + kAverageFromMessage},
        {"{" + ok + R"(, "average_from": 0})", R"("average_from": nothing to average)"},
        {"{" + ok + R"(, "average_from": 0, "average_every": 0, "centreline": [0, 1, 3]})",
         R"("average_every": )"},
        {"{" + ok + R"(, "average_from": 0, "field": [0.4, 0.8, 3, 0, 0.3, 2]})",
         R"("field": averaged every 200 steps (average_every): no sample)"},
        {"{" + ok + R"(, "average_from": 0, "field": [0.4, 0.8, 300, 0, 0.3, 200]})",
         R"("field": at most 12000 points)"},
        {"{" + ok + R"(, "outputs": {"png": true}})", R"("outputs"."png": unknown output)"},
        {"{" + ok + R"(, "outputs": {"vtk": 1}})", R"("outputs"."vtk": true or false expected)"},
        {"{" + ok + R"(, "repeat": 0})", R"("repeat": a whole number from 1 to 1000)"},
        {"{" + ok + R"(, "precision": "fast"})",
         R"("precision": "exact", "double" or "tree" expected)"},
        {"{" + ok + R"(, "precision": true})",
         R"("precision": "exact", "double" or "tree" expected)"},
    };
    for (const auto& [text, fragment] : table) {
        Write("bad.json", text);
        const BatchRun r = Sweep("bad.json", "out");
        EXPECT_EQ(r.status, 2) << text;
        EXPECT_NE(r.err.find(fragment), std::string::npos) << text << "\n" << r.err;
        // Exactly one line: reading stops at the first fault and reports nothing further.
        EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
        EXPECT_EQ(r.out, "") << text;
        EXPECT_FALSE(std::filesystem::exists(dir_ / "out")) << text;
        // Clears the folder in case a row wrongly created it, so that one failure does not make
        // all the following rows fail too.
        std::filesystem::remove_all(dir_ / "out");
    }
    // A missing sweep file is named; --out is required for a run.
    const BatchRun missing = Sweep("none.json", "out");
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("none.json"), std::string::npos) << missing.err;
    Write("six.json", kSixCases);
    const BatchRun noOut = Batch({"--sweep", Path("six.json")});
    EXPECT_EQ(noOut.status, 2);
    EXPECT_NE(noOut.err.find("--out"), std::string::npos) << noOut.err;
    // The number of steps belongs to the sweep file, so giving --steps on the command line as well
    // is refused instead of overriding it.
    const BatchRun extra = Sweep("six.json", "out", {"--steps", "3"});
    EXPECT_EQ(extra.status, 2) << extra.err;
    // None of the refused calls, including the three after the table, may have created the output
    // folder.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out"));
}

}  // namespace
}  // namespace tarvelon::test
