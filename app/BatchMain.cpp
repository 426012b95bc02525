#include "BatchMain.h"

#include <omp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "tarvelon/core/Numbers.h"
#include "tarvelon/model/Params.h"
#include "tarvelon/model/TubeModel.h"
#include "tarvelon/tools/FlowLines.h"
#include "tarvelon/tools/Invariants.h"
#include "tarvelon/tools/Json.h"
#include "tarvelon/tools/Reports.h"

namespace tarvelon {
namespace {

constexpr int kBadInput = 2;
constexpr int kInterrupted = 130;
constexpr int kCheckFailed = 1;

struct BadInput {
    std::string message;
};

volatile std::sig_atomic_t gInterrupted = 0;
extern "C" void OnInterrupt(int) {
    gInterrupted = 1;
}

std::string Quoted(const std::string& text) {
    // A very long argument is cut in the message, not in the check.
    return "\"" + (text.size() > 60 ? text.substr(0, 60) + "..." : text) + "\"";
}

// The panel as "Применить" would see it: the default texts, with the values
// given by --set in place of theirs.
PanelInput PanelFromSettings(const std::vector<std::string>& settings) {
    PanelInput panel = PanelInput::Defaults();
    for (const std::string& setting : settings) {
        const std::size_t eq = setting.find('=');
        if (eq == std::string::npos) {
            throw BadInput{"--set takes NAME=VALUE, got \"" + setting + "\""};
        }
        const std::string name = setting.substr(0, eq);
        const std::string value = setting.substr(eq + 1);
        const ParamInfo* info = FindParam(name);
        if (info == nullptr) {
            std::string known;
            for (const ParamInfo& p : ParamTable()) {
                known += known.empty() ? "" : ", ";
                known += p.name;
            }
            throw BadInput{"unknown parameter " + Quoted(name) + "; known: " + known};
        }
        if (info->kind == ParamKind::Boolean) {
            if (value == "true") {
                panel.hasInflow = true;
            } else if (value == "false") {
                panel.hasInflow = false;
            } else {
                throw BadInput{name + " takes true or false, got " + Quoted(value)};
            }
        } else {
            panel.text(info->id) = value;
        }
    }
    return panel;
}

// "X,Y,Z[,...]" split at the commas.
std::vector<std::string> SplitCommas(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) {
            return parts;
        }
        start = comma + 1;
    }
}

T3dPoint ParsePoint(const std::string& option, const std::string& text) {
    const std::vector<std::string> parts = SplitCommas(text);
    if (parts.size() != 3) {
        throw BadInput{option + " takes X,Y,Z, got " + Quoted(text)};
    }
    const ProbeInputCheck checked = CheckProbeInput(parts[0], parts[1], parts[2]);
    if (!checked.ok()) {
        throw BadInput{option + " " + Quoted(text) + ": " + checked.message};
    }
    return *checked.point;
}

const std::vector<std::string>& ReportNames() {
    static const std::vector<std::string> names{"calc-points", "free-frames", "avg-speed",
                                                "discretization"};
    return names;
}

std::string ReportText(const TubeModel& m, const std::string& name) {
    if (name == "calc-points") {
        return JoinLines(CalcPointsReport(m));
    }
    if (name == "free-frames") {
        return JoinLines(FreeFramesReport(m));
    }
    if (name == "avg-speed") {
        return JoinLines(AvgSpeedResultsReport(m));
    }
    const DiscrStepTexts d = DiscrStepInfo(m);
    return d.CircleRibLength + "\n" + d.CircleDistance + "\n" + d.MinCalcPointRibDistance;
}

std::string SummaryText(const TubeModel& m) {
    std::string out;
    out += Format("n = %zu, WallCalcPointsCount = %d, OuterRibsCount = %d\n", m.CalcPoints.size(),
                  m.WallCalcPointsCount, m.OuterRibsCount);
    if (m.HasInflow) {
        out += Format("InflowFirstPoint = %d, InflowLastPoint = %d\n", m.InflowFirstPoint,
                      m.InflowLastPoint);
    }
    out += "MinCalcPointRibDistance = " + FormatGeneral(m.MinCalcPointRibDistance) + "\n";
    out += "SheddingFrames =";
    for (const TSheddingFrame& s : m.SheddingFrames) {
        out += Format(" (%d, %s)", s.VortexIndex, s.atInnerTube ? "true" : "false");
    }
    out += "\n";
    out += Format("ModelStep = %d, ModelTime = %s, free frames = %zu\n", m.ModelStep,
                  FormatGeneral(m.ModelTime).c_str(), m.FreeFrames.size());
    return out;
}

struct Options {
    std::vector<std::string> settings;
    bool json = false;
    std::string dt = "0.04";
    std::string steps = "0";
    std::vector<std::string> avgPoints, probes, reports;
    std::string flowLine;
    std::string threads;
    bool flowLineGiven = false;
    bool threadsGiven = false;
    bool stats = false;
    bool plain = false;
    bool check = false;
};

struct Request {
    PanelInput panel;
    Real dt = 0.04L;
    std::int32_t steps = 0;
    T3dPointArray avgPoints, probes;
    std::optional<FlowLineRequest> flowLine;
    std::vector<std::string> reports;
    int threads = 0;
};

// Every option is read and checked before anything is computed.
Request CheckOptions(const Options& o) {
    Request r;
    r.panel = PanelFromSettings(o.settings);
    const std::optional<Real> dt = ParseReal(o.dt);
    if (!dt || !(*dt > 0)) {
        throw BadInput{"--dt " + Quoted(o.dt) + ": " + kStepSizeMessage};
    }
    r.dt = *dt;
    const std::optional<std::int32_t> steps = ParseInt(o.steps);
    if (!steps || *steps < 0) {
        throw BadInput{"--steps takes a whole number of steps, 0 or more, got " + Quoted(o.steps)};
    }
    r.steps = *steps;
    if (o.avgPoints.size() > static_cast<std::size_t>(kMaxAvgSpeedPoints)) {
        throw BadInput{Format("--avg-point takes at most %d points", kMaxAvgSpeedPoints)};
    }
    for (const std::string& p : o.avgPoints) {
        r.avgPoints.push_back(ParsePoint("--avg-point", p));
    }
    for (const std::string& p : o.probes) {
        r.probes.push_back(ParsePoint("--probe", p));
    }
    if (o.flowLineGiven) {
        const std::vector<std::string> parts = SplitCommas(o.flowLine);
        if (parts.size() != 5) {
            throw BadInput{"--flow-line takes X,Y,Z,LENGTH,STEP, got " + Quoted(o.flowLine)};
        }
        const FlowLineInputCheck checked =
            CheckFlowLineInput(parts[0], parts[1], parts[2], parts[3], parts[4]);
        if (!checked.ok()) {
            throw BadInput{"--flow-line " + Quoted(o.flowLine) + ": " + checked.message};
        }
        r.flowLine = checked.request;
    }
    for (const std::string& name : o.reports) {
        bool known = false;
        for (const std::string& n : ReportNames()) {
            known = known || n == name;
        }
        if (!known) {
            throw BadInput{"unknown report " + Quoted(name) +
                           "; known: calc-points, free-frames, avg-speed, discretization"};
        }
        r.reports.push_back(name);
    }
    if (o.threadsGiven) {
        const std::optional<std::int32_t> threads = ParseInt(o.threads);
        if (!threads || *threads < 1 || *threads > 256) {
            throw BadInput{"--threads takes a number of threads from 1 to 256, got " +
                           Quoted(o.threads)};
        }
        r.threads = *threads;
    }
    return r;
}

// Runs the steps as the window's run loop does; shows progress on a terminal
// and stops after the current step on Ctrl-C. Returns false when interrupted.
struct RunTiming {
    double totalSeconds = 0;
    double lastStepSeconds = 0;
};

enum class RunEnd { Completed, Interrupted, CheckFailed };

RunEnd RunSteps(TubeModel& model, const Request& r, bool check, std::ostream& err,
                RunTiming& timing) {
    const bool progress = isatty(STDERR_FILENO) != 0;
    gInterrupted = 0;
    void (*previous)(int) = std::signal(SIGINT, OnInterrupt);
    RunEnd end = RunEnd::Completed;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point runStart = Clock::now();
    for (std::int32_t step = 0; step < r.steps; ++step) {
        const Clock::time_point start = Clock::now();
        const std::size_t before = model.FreeFrames.size();
        model.RunStep(r.dt);
        const Clock::time_point stop = Clock::now();
        timing.lastStepSeconds = std::chrono::duration<double>(stop - start).count();
        timing.totalSeconds = std::chrono::duration<double>(stop - runStart).count();
        if (check) {
            if (const std::optional<std::string> broken = CheckStepInvariants(model, before)) {
                if (progress) {
                    err << "\n";
                }
                err << "tarvelon-batch: check failed: " << *broken << "\n";
                end = RunEnd::CheckFailed;
                break;
            }
        }
        if (progress) {
            const double seconds = timing.lastStepSeconds;
            err << Format("\rstep %d/%d  free frames %zu  %.3f s/step   ", step + 1, r.steps,
                          model.FreeFrames.size(), seconds)
                << std::flush;
        }
        if (gInterrupted != 0) {
            if (step + 1 < r.steps) {
                end = RunEnd::Interrupted;
            }
            break;
        }
    }
    std::signal(SIGINT, previous);
    if (progress && r.steps > 0 && end != RunEnd::CheckFailed) {
        err << "\n";
    }
    return end;
}

}  // namespace

int RunBatch(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    CLI::App app{
        "Tarvelon without a window: builds the tube model from the default parameters and the "
        "given --set values (checked as the \"Применить\" button checks them), solves it, runs "
        "the time steps asked for and prints the result.",
        "tarvelon-batch"};
    Options o;
    std::string names;
    for (const ParamInfo& p : ParamTable()) {
        names += names.empty() ? "" : ", ";
        names += p.name;
    }
    app.add_option("--set", o.settings,
                   "Set a parameter, NAME=VALUE; repeatable. Names: " + names +
                       ". HasInflow takes true or false; the others numbers with \".\".")
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false);
    app.add_option("--dt", o.dt, "Time step in seconds (default 0.04)")->type_name("SECONDS");
    app.add_option("--steps", o.steps, "Number of time steps to run (default 0)")->type_name("N");
    app.add_option("--avg-point", o.avgPoints,
                   "Probe point of the average speed, X,Y,Z; repeatable, up to 100; switches "
                   "averaging on")
        ->type_name("X,Y,Z")
        ->allow_extra_args(false);
    app.add_option("--probe", o.probes, "Velocity at X,Y,Z after the steps; repeatable")
        ->type_name("X,Y,Z")
        ->allow_extra_args(false);
    app.add_option("--flow-line", o.flowLine,
                   "Trace a flow line after the steps from X,Y,Z over LENGTH in steps of STEP")
        ->type_name("X,Y,Z,LENGTH,STEP");
    app.add_option("--report", o.reports,
                   "Print a report as the window shows it: calc-points, free-frames, avg-speed, "
                   "discretization; repeatable")
        ->type_name("NAME")
        ->allow_extra_args(false);
    app.add_option("--threads", o.threads,
                   "Threads for the computation (default: all cores); results do not depend on it")
        ->type_name("N");
    app.add_flag("--json", o.json, "Print the state after the run as one JSON object");
    app.add_flag("--check", o.check,
                 "After every step check that every free frame is finite, out of the wall and "
                 "still a ring, and that the frame count changed only as a step allows; stop "
                 "with status 1 at the first failure");
    app.add_flag("--stats", o.stats,
                 "Print on stderr the total and last-step time, the free frames at the end and "
                 "the peak memory");
    app.add_flag("--plain-evaluation", o.plain,
                 "Evaluate every formula as plainly written, without the packed field (same "
                 "results, slower; for comparison)");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return 0;
    } catch (const CLI::ParseError& e) {
        err << "tarvelon-batch: " << e.what() << "\n";
        return kBadInput;
    }

    o.flowLineGiven = app.count("--flow-line") > 0;
    o.threadsGiven = app.count("--threads") > 0;
    Request r;
    TubeParams params;
    try {
        r = CheckOptions(o);
        const CheckResult checked = CheckPanel(r.panel);
        if (!checked.ok()) {
            throw BadInput{checked.message};
        }
        params = *checked.params;
    } catch (const BadInput& bad) {
        err << "tarvelon-batch: " << bad.message << "\n";
        return kBadInput;
    }

    if (r.threads > 0) {
        omp_set_num_threads(r.threads);
    }
    TubeModel model(params);
    if (!r.avgPoints.empty()) {
        model.SetAvgSpeedPoints(true, r.avgPoints);
    }
    model.SetFastEvaluation(!o.plain);
    RunTiming timing;
    const RunEnd end = RunSteps(model, r, o.check, err, timing);

    RunExtras extras;
    for (const T3dPoint& p : r.probes) {
        extras.probes.push_back(RunExtras::Probe{p, model.VelocityAt(p)});
    }
    if (r.flowLine) {
        extras.flowLine =
            TraceFlowLine(model, r.flowLine->start, r.flowLine->length, r.flowLine->step);
    }
    for (const std::string& name : r.reports) {
        extras.reports[name] = ReportText(model, name);
    }

    if (o.json) {
        out << ModelJson(model, extras);
    } else {
        out << SummaryText(model);
        for (const RunExtras::Probe& p : extras.probes) {
            out << ProbeMessage(p.velocity) << "\n";
        }
        if (extras.flowLine) {
            out << JoinLines(FlowLineCoordsLines(*extras.flowLine)) << "\n";
        }
        for (const std::string& name : r.reports) {
            out << extras.reports[name] << "\n";
        }
    }
    out.flush();
    if (o.stats) {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        err << Format(
            "stats: steps %d, total %.3f s, last step %.4f s, free frames %zu, "
            "peak memory %.1f MB, threads %d\n",
            model.ModelStep, timing.totalSeconds, timing.lastStepSeconds, model.FreeFrames.size(),
            usage.ru_maxrss / 1024.0, omp_get_max_threads());
    }
    if (end == RunEnd::Interrupted) {
        err << Format("tarvelon-batch: interrupted after step %d\n", model.ModelStep);
        return kInterrupted;
    }
    if (end == RunEnd::CheckFailed) {
        return kCheckFailed;
    }
    return 0;
}

}  // namespace tarvelon
