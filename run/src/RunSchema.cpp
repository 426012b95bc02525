#include "tarvelon/run/RunSchema.h"

#include <limits>
#include <stdexcept>
#include <vector>

#include "tarvelon/analysis/Convergence.h"
#include "tarvelon/core/NamedRows.h"
#include "tarvelon/core/Numbers.h"
#include "tarvelon/model/Evaluation.h"
#include "tarvelon/model/Params.h"
#include "tarvelon/model/TimeAverages.h"
#include "tarvelon/run/Outputs.h"

namespace tarvelon {

namespace {

constexpr Real kWholeMax = std::numeric_limits<std::int32_t>::max();

// A file output's row: its help from the outputs table.
RunSettingInfo FileRow(const char* name, const char* typeName) {
    const std::string flag = std::string("--") + name;
    const OutputInfo& output = FileOutput(flag);
    return {name, SettingForm::Value, output.option, typeName, output.description};
}

std::vector<RunSettingInfo> MakeTable() {
    using F = SettingForm;
    const std::string tracerRate = std::to_string(kDefaultTracerRate);
    const std::string stepSize = FormatShortest(kDefaultStepSize);
    const std::string rtol = FormatShortest(kDefaultConvergenceRtol);
    const std::string target = FormatShortest(kDefaultConvergenceTarget);
    // clang-format off
    std::vector<RunSettingInfo> rows{
        {"set", F::Repeated, "--set", "NAME=VALUE",
         "Set a parameter, NAME=VALUE; repeatable. Names: " + JoinNames(ParamTable()) +
             ". HasInflow takes true or false; the others numbers with \".\"."},
        {"dt", F::Value, "--dt", "SECONDS", "Time step in seconds (default " + stepSize + ")", stepSize,
         std::nullopt, "", "dt", "run.dt"},
        {"steps", F::Value, "--steps", "N", "Number of time steps to run (default 0)", "0",
         SettingRange{0, kWholeMax}, "takes a whole number of steps, 0 or more", "steps"},
        {"avg-point", F::Repeated, "--avg-point", "X,Y,Z",
         "Probe point of the average speed, X,Y,Z; repeatable, up to 100; switches averaging on",
         "", std::nullopt, "", "avg_points", "run.average.points"},
        {"probe", F::Repeated, "--probe", "X,Y,Z", "Velocity at X,Y,Z after the steps; repeatable",
         "", std::nullopt, "", "probes", "run.probe"},
        {"flow-line", F::Value, "--flow-line", "X,Y,Z,LENGTH,STEP",
         "Trace a flow line after the steps from X,Y,Z over LENGTH in steps of STEP",
         "", std::nullopt, "", nullptr, "run.flow_line"},
        {"report", F::Repeated, "--report", "NAME",
         "Print a report alone (no summary), exactly as the window shows it: " +
             OutputNames(OutputKind::Report) + "; repeatable"},
        {"flux", F::Switch, "--flux", nullptr,
         "Print the volume flux through the bore's cross-sections after the steps "
         "(the same as --report flux)"},
        {"flux-at", F::Repeated, "--flux-at", "X",
         "Also the flux through the plane x = X (metres from the middle of the tube, "
         "inside the bore: |X| < TubeLength / 2); repeatable; implies --flux"},
        {"threads", F::Value, "--threads", "N",
         "Threads for the computation (default: all cores); results do not depend on it",
         "", SettingRange{1, 256}, "takes a number of threads from 1 to 256"},
        {"json", F::Switch, "--json", nullptr, "Print the state after the run as one JSON object"},
        {"check", F::Switch, "--check", nullptr,
         "After every step check that every free frame is finite, out of the wall and "
         "still a ring, and that the frame count changed only as a step allows; stop "
         "with status 1 at the first failure"},
        {"stats", F::Switch, "--stats", nullptr,
         "Print on stderr the total and last-step time, the free frames at the end and "
         "the peak memory"},
        {"evaluation", F::Value, "--evaluation", "MODE",
         "How the field is evaluated in bulk: packed (default) or plain, every formula "
         "as plainly written (same results, slower; for comparison)",
         "packed", std::nullopt, "takes plain or packed"},
        {"plain-evaluation", F::Switch, "--plain-evaluation", nullptr,
         "The same as --evaluation plain"},
        {"precision", F::Value, "--precision", "exact|double|tree",
         "exact (default: 80-bit, the same bits for any number of threads), double: "
         "the fast mode, the velocity sums in double precision on vector lanes, or "
         "tree: the fast mode with the far free frames through a treecode to "
         "--tree-tolerance (results labelled; a checkpoint resumes in the precision "
         "it was written in). The default case in the fast mode at --dt 0.04 comes "
         "after some 500 steps to a flow that no longer changes (frames held at the "
         "bore's lip by the wall rule); the run says so on stderr, in --json and in "
         "the averages' notes, and its time means get no standard error",
         "exact", std::nullopt, "takes exact, double or tree", "precision", "run.mode.precision",
         5},
        {"tree-tolerance", F::Value, "--tree-tolerance", "T",
         std::string("The tree mode's tolerance, relative to the largest speed among the free "
                     "frames' points 0: ") + kTreeToleranceRange + " (default 1e-6)",
         "1e-6", SettingRange{kMinTreeTolerance, kMaxTreeTolerance},
         std::string("takes a number ") + kTreeToleranceRange, "tree_tolerance",
         "run.mode.tree_tolerance", 5},
        {"step-order", F::Value, "--step-order", "1|2",
         "The free frames' move: 1, the first-order step (default), or 2, Heun's "
         "predictor-corrector with the circulations solved at the trial point (about "
         "twice the work a step; labelled; a checkpoint resumes with its own)",
         "1", SettingRange{1, 2}, "", "step_order"},
        {"level", F::Value, "--level", "K",
         "Run the case at level K of the convergence study's rule: 2^K times the "
         "rings, the ribs, the disk's sectors and the steps (and --every, "
         "--checkpoint-every, --average-every), H and --dt over 2^K (from 0 to 5; "
         "--save-case writes the refined case; the outputs name the level)",
         "0", SettingRange{0, kMaxConvergenceLevels - 1}},
        {"case", F::Value, "--case", "FILE",  // msg: russian (names the window's button)
         "Start from a case file (parameters through the checks of \"Применить\", step "
         "size, probe points of the average speed, evaluation mode, tracers); --set, "
         "--dt, --avg-point, --precision, --evaluation, --tree-tolerance, --tracers and "
         "the tracer options override it"},
        {"save-case", F::Value, "--save-case", "FILE", "Write the case of this run (before it runs)"},
        FileRow("save-state", "FILE"),
        {"checkpoint-every", F::Value, "--checkpoint-every", "K",
         "With --save-state, write the checkpoint also every K steps of the run",
         "", SettingRange{1, kWholeMax}, "takes a number of steps, 1 or more"},
        FileRow("vtk", "DIR"),
        {"every", F::Value, "--every", "K", "With --vtk, write every K-th step (default 1)", "1",
         SettingRange{1, kWholeMax}, "takes a number of steps, 1 or more"},
        {"field", F::Value, "--field", "X0,X1,NX,R0,R1,NR",
         "The velocity on a grid of the half-plane z = 0, y >= 0: x from X0 to X1 in "
         "NX points, r from R0 to R1 in NR points; field_*.vti with --vtk, and/or a CSV "
         "at the end with --field-csv",
         "", std::nullopt, "takes X0,X1,NX,R0,R1,NR", "field"},
        FileRow("field-csv", "FILE"),
        FileRow("field-png", "FILE"),
        {"field-component", F::Value, "--field-component", "NAME",
         "What --field-png colours: speed (|V|, default), vx or vr", "speed", std::nullopt,
         "takes speed, vx or vr"},
        {"field-range", F::Value, "--field-range", "MIN,MAX",
         "The colours of --field-png from MIN to MAX (m/s; values beyond take the "
         "end's colour, and the colour bar an arrow there); default: the 2nd to 98th "
         "percentile of the values off the wall",
         "", std::nullopt, "takes MIN,MAX"},
        {"field-seeds", F::Value, "--field-seeds", "X,R;...",
         "Streamlines of --field-png from these points of the grid, X,R;X,R;..."},
        {"field-seed", F::Repeated, "--field-seed", "X,R",
         "A streamline of --field-png from the point X,R of the grid; repeatable"},
        FileRow("history", "FILE"),
        {"centreline", F::Value, "--centreline", "X0,X1,N",
         "Print, instead of the summary, the speed on the axis in front of the end face "
         "at N points from X0 to X1 (metres from the face; negative: inside the bore) "
         "as CSV, with the classic estimates for a round opening (Dalla Valle plain and "
         "flanged, point sink; empty inside the bore)",
         "", std::nullopt, "", "centreline"},
        {"average-from", F::Value, "--average-from", "T0",
         "Average in time from T0 seconds on: the --centreline points after every "
         "step, the --field grid after every K-th step, the --avg-point points after "
         "every step; their outputs gain the mean, standard deviation, standard error "
         "(batch means) and sample count",
         "", std::nullopt, "", "average_from", "run.averaging.from", 2},
        {"average-every", F::Value, "--average-every", "K",
         Format("With --average-from, sample the --field grid after every K-th step "
                "(default %d)",
                kDefaultAverageEvery),
         "", std::nullopt, "", "average_every", "run.averaging.every", 2},
        {"tracers", F::Value, "--tracers", "SOURCE",
         "Release passive tracers in front of the end face and count what the hood "
         "captures: point:X (on the axis, X metres in front of the face), disk:X,R (a "
         "disk facing the hood, radius R) or ring:X,R; the summary, --json (\"capture\") "
         "and --capture-report give the capture efficiency",
         "", std::nullopt, "", "tracers.source", "run.tracers.sources", 5},
        {"tracer-rate", F::Value, "--tracer-rate", "N",
         "With --tracers, release N tracers at the start of every step (default " + tracerRate +
             ")",
         tracerRate, SettingRange{0, static_cast<Real>(kMaxTracersPerRelease)}, "takes a whole number",
         "tracers.rate", "run.tracers.count", 5},
        {"tracer-count", F::Value, "--tracer-count", "M",
         "With --tracers, release M tracers all at once at the first step instead",
         "", SettingRange{0, static_cast<Real>(kMaxTracersPerRelease)}, "takes a whole number",
         "tracers.count", "run.tracers.count", 5},
        {"tracer-from", F::Value, "--tracer-from", "T",
         "With --tracers, release from the first step that starts at T seconds or "
         "later (default 0)",
         "0", std::nullopt, "takes a number", "tracers.from", "run.tracers.from", 5},
        {"diffusivity", F::Value, "--diffusivity", "D",
         "With --tracers, a random walk of diffusivity D m^2/s besides the flow "
         "(default 0: none)",
         "0", std::nullopt, "takes a number", "tracers.diffusivity", "run.tracers.diffusivity", 5},
        {"seed", F::Value, "--seed", "S",
         "With --tracers, the seed of the random walk, 0 to 2147483647 (default 0); "
         "the same seed gives the same run for any number of threads and processes",
         "0", SettingRange{0, kWholeMax}, "takes a whole number from 0 to 2147483647",
         "tracers.seed", "run.tracers.seed", 5},
        {"capture-depth", F::Value, "--capture-depth", "X",
         "With --tracers, a tracer counts as captured once it is inside the bore deeper "
         "than X metres behind the end face (0 < X < L/2; default L/4)",
         "", std::nullopt, "takes a number", "tracers.capture_depth",
         "run.tracers.capture_depth", 5},
        {"escape-radius", F::Value, "--escape-radius", "R",
         "With --tracers, a tracer counts as escaped once it is farther than R metres "
         "from the end face's centre (default 5 tube lengths)",
         "", std::nullopt, "takes a number", "tracers.escape_radius",
         "run.tracers.escape_radius", 5},
        {"tracer-time-limit", F::Value, "--tracer-time-limit", "T",
         "With --tracers, a tracer older than T seconds and still out counts as "
         "escaped (default: no limit)",
         "", std::nullopt, "takes a number", "tracers.time_limit", "run.tracers.time_limit", 5},
        {"capture-distance", F::Value, "--capture-distance", "X0,X1,N",
         "With --tracers, release its source (point, disk or ring) at N distances from "
         "X0 to X1 metres instead of its own, all in one run; the outputs then give "
         "the capture efficiency at each distance and X50, the distance at which half "
         "is captured",
         "", std::nullopt, "", "tracers.distances", "run.tracers.sources", 5},
        {"capture-frozen", F::Switch, "--capture-frozen", nullptr,
         "With --tracers, also follow each source's first release without diffusion "
         "along the streamlines of the field at the end of the run (a steady-state "
         "estimate beside the unsteady one)",
         "", std::nullopt, "", "tracers.frozen"},
        FileRow("capture-report", "FILE"),
        {"convergence", F::Value, "--convergence", "LEVELS",
         "Run a convergence study instead: the case at LEVELS refinement levels (level "
         "k: CircleCount and CircleRibsCount times 2^k, H and --dt over 2^k, --steps "
         "times 2^k), each --repeats times, into --out DIR; prints its table and writes "
         "DIR/convergence.csv and .json. Its figures are averaged from --average-from "
         "(default: half the run)",
         "", std::nullopt, "", "convergence.levels"},
        {"repeats", F::Value, "--repeats", "R",
         "With --convergence, the runs of each level (their steps differ in the last "
         "digits; default 1)",
         "1", std::nullopt, "", "repeat"},
        {"out", F::Value, "--out", "DIR", "With --convergence, the folder of its runs"},
        {"convergence-rtol", F::Value, "--convergence-rtol", "R",
         "With --convergence, the relative tolerance of its verdicts (default " + rtol + ")", rtol,
         std::nullopt, "", "convergence.rtol"},
        {"convergence-atol", F::Value, "--convergence-atol", "A",
         "With --convergence, the absolute tolerance of its verdicts (default: twice "
         "the standard error of the change)",
         "", std::nullopt, "", "convergence.atol"},
        {"convergence-target", F::Value, "--convergence-target", "T",
         "With --convergence, each figure's answer is \"converged to T\" when its "
         "U95 / |value| <= T (default " + target + ")",
         target},
        {"max-level", F::Value, "--max-level", "K",
         "With --convergence, refine until answered: add levels one at a time, up to "
         "level K (at most 5), until every --convergence-figures figure has U95 / "
         "|value| <= --convergence-target, or a budget ends; the table, the JSON and "
         "stderr say which (exit 3: a budget ended first). In --precision double the "
         "levels from 2 on run in the tree mode (labelled)",
         "", std::nullopt, "", "convergence.max_level"},
        {"time-budget", F::Value, "--time-budget", "MINUTES",
         "With --convergence, refine until answered (as --max-level, up to level 5 "
         "without it) within MINUTES of wall time: no run starts after it, the runs "
         "under way stop, and a rerun goes on from the runs finished",
         "", std::nullopt, "", "convergence.time_budget"},
        {"convergence-figures", F::Value, "--convergence-figures", "NAMES",
         "With --max-level or --time-budget, the figures to answer, by name, "
         "comma-separated (default: the axis speeds v_v0_0.25,v_v0_0.5,v_v0_1)",
         "", std::nullopt, "", "convergence.figures"},
        {"resume", F::Value, "--resume", "FILE",
         "Go on from a checkpoint: --steps M runs M more steps"},
    };
    // clang-format on
    return rows;
}

}  // namespace

std::span<const RunSettingInfo> RunSettingTable() {
    static const std::vector<RunSettingInfo> table = MakeTable();
    return table;
}

const RunSettingInfo* FindRunSetting(std::string_view name) {
    return FindByName(RunSettingTable(), name);
}

const RunSettingInfo* FindRunSettingByFlag(std::string_view flag) {
    for (const RunSettingInfo& row : RunSettingTable()) {
        if (flag == row.flag) {
            return &row;
        }
    }
    return nullptr;
}

const RunSettingInfo& RunSetting(std::string_view name) {
    const RunSettingInfo* row = FindRunSetting(name);
    if (row == nullptr) {
        throw std::logic_error("no run setting " + std::string(name));
    }
    return *row;
}

std::string QuotedArgument(std::string_view text) {
    std::string out = "\"";
    out += text.substr(0, 60);
    out += text.size() > 60 ? "...\"" : "\"";
    return out;
}

std::string SettingRefusal(const RunSettingInfo& row, std::string_view text) {
    return std::string(row.flag) + " " + (row.takes.empty() ? "takes a value" : row.takes) +
           ", got " + QuotedArgument(text);
}

Result<std::int64_t> ReadWholeSetting(const RunSettingInfo& row, std::string_view text) {
    const std::optional<std::int32_t> v = ParseInt(text);
    if (!v || (row.range && (*v < row.range->lo || *v > row.range->hi))) {
        return Failure{SettingRefusal(row, text)};
    }
    return std::int64_t{*v};
}

Result<Real> ReadRealSetting(const RunSettingInfo& row, std::string_view text) {
    const std::optional<Real> v = ParseReal(text);
    if (!v || (row.range && !(*v >= row.range->lo && *v <= row.range->hi))) {
        return Failure{SettingRefusal(row, text)};
    }
    return *v;
}

std::string WholeRangeText(std::int64_t lo, std::int64_t hi) {
    return "a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) + " expected";
}

}  // namespace tarvelon
