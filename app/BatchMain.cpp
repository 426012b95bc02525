#include "BatchMain.h"

#include <omp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "tarvelon/core/NamedRows.h"
#include "tarvelon/core/Numbers.h"
#include "tarvelon/model/Params.h"
#include "tarvelon/model/TubeModel.h"
#include "tarvelon/tools/FlowLines.h"
#include "tarvelon/tools/Invariants.h"
#include "tarvelon/tools/Json.h"
#include "tarvelon/tools/Outputs.h"
#include "tarvelon/tools/Reports.h"

namespace tarvelon {
namespace {

constexpr int kBadInput = 2;
constexpr int kInterrupted = 130;
constexpr int kRunFailed = 1;  // a --check failed, or a step's system was singular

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
            throw BadInput{"unknown parameter " + Quoted(name) +
                           "; known: " + JoinNames(ParamTable())};
        }
        if (info->kind() == ParamKind::Boolean && value != "true" && value != "false") {
            throw BadInput{name + " takes true or false, got " + Quoted(value)};
        }
        panel.text(info->name) = value;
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
    std::string evaluation;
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
    EvaluationMode mode = EvaluationMode::Packed;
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
        const OutputInfo* output = FindOutput(name);
        if (output == nullptr || output->kind != OutputKind::Report) {
            throw BadInput{"unknown report " + Quoted(name) +
                           "; known: " + OutputNames(OutputKind::Report)};
        }
        r.reports.push_back(name);
    }
    if (!o.evaluation.empty()) {
        const std::optional<EvaluationMode> mode = FindEvaluationMode(o.evaluation);
        if (!mode) {
            throw BadInput{"--evaluation takes plain or packed, got " + Quoted(o.evaluation)};
        }
        r.mode = *mode;
    }
    if (o.plain) {
        r.mode = EvaluationMode::Plain;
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

enum class RunEnd { Completed, Interrupted, CheckFailed, Singular };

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
        const StepStatus status = model.RunStep(r.dt);
        const Clock::time_point stop = Clock::now();
        timing.lastStepSeconds = std::chrono::duration<double>(stop - start).count();
        timing.totalSeconds = std::chrono::duration<double>(stop - runStart).count();
        if (status != StepStatus::Done) {
            // The step size was checked before the run: only the solve can fail.
            if (progress) {
                err << "\n";
            }
            err << "tarvelon-batch: step " << model.ModelStep << ": " << kSingularSystemMessage
                << "\n";
            end = RunEnd::Singular;
            break;
        }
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
    if (progress && r.steps > 0 && (end == RunEnd::Completed || end == RunEnd::Interrupted)) {
        err << "\n";
    }
    return end;
}

// The command line: every option as typed, nothing checked yet. Returns an
// exit status when the program is done (help shown, or an option malformed).
std::optional<int> ParseCommandLine(int argc, const char* const* argv, Options& o,
                                    std::ostream& out, std::ostream& err) {
    CLI::App app{
        "Tarvelon without a window: builds the tube model from the default parameters and the "
        "given --set values (checked as the \"Применить\" button checks them), solves it, runs "
        "the time steps asked for and prints the result.",
        "tarvelon-batch"};
    const std::string names = JoinNames(ParamTable());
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
                   "Print a report alone (no summary), exactly as the window shows it: " +
                       OutputNames(OutputKind::Report) + "; repeatable")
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
    app.add_option("--evaluation", o.evaluation,
                   "How the field is evaluated in bulk: packed (default) or plain, every formula "
                   "as plainly written (same results, slower; for comparison)")
        ->type_name("MODE");
    app.add_flag("--plain-evaluation", o.plain, "The same as --evaluation plain");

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
    return std::nullopt;
}

// The model of the checked parameters, rebuilt and solved, with the probe
// points of the average speed; a singular system is bad input.
TubeModel BuildModel(const Request& r) {
    const CheckResult checked = CheckPanel(r.panel);
    if (!checked.ok()) {
        throw BadInput{checked.message};
    }
    std::optional<TubeModel> model = TubeModel::Build(*checked.params, r.mode);
    if (!model) {
        throw BadInput{kSingularSystemMessage};
    }
    if (!r.avgPoints.empty()) {
        model->SetAvgSpeedPoints(true, r.avgPoints);
    }
    return std::move(*model);
}

// What the run measured after its steps: probes, the flow line, the reports.
RunExtras Measure(const TubeModel& model, const Request& r) {
    RunExtras extras;
    for (const T3dPoint& p : r.probes) {
        extras.probes.push_back(RunExtras::Probe{p, model.VelocityAt(p)});
    }
    if (r.flowLine) {
        extras.flowLine =
            TraceFlowLine(model, r.flowLine->start, r.flowLine->length, r.flowLine->step);
    }
    AddReports(model, r.reports, extras);
    return extras;
}

// JSON alone; otherwise the summary (unless reports are named), the extras
// asked for and each report, in the order of the outputs table.
void WriteOutputs(const TubeModel& model, const RunExtras& extras, const Request& r, bool json,
                  std::ostream& out) {
    const auto write = [&](const OutputInfo& o) {
        const std::string text = o.text(model, extras);
        if (!text.empty()) {
            out << text << "\n";
        }
    };
    for (const OutputInfo& o : Outputs()) {
        if (json) {
            if (o.kind == OutputKind::Json) {
                write(o);
            }
        } else if (o.kind == OutputKind::Summary) {
            if (r.reports.empty()) {
                write(o);
            }
        } else if (o.kind == OutputKind::Extra) {
            write(o);
        }
    }
    if (!json) {
        for (const std::string& name : r.reports) {
            write(*FindOutput(name));
        }
    }
    out.flush();
}

void WriteStats(const TubeModel& model, const RunTiming& timing, std::ostream& err) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    err << Format(
        "stats: steps %d, total %.3f s, last step %.4f s, free frames %zu, "
        "peak memory %.1f MB, threads %d, evaluation %s\n",
        model.ModelStep, timing.totalSeconds, timing.lastStepSeconds, model.FreeFrames.size(),
        usage.ru_maxrss / 1024.0, omp_get_max_threads(),
        EvaluationModeName(model.GetEvaluationMode()));
}

}  // namespace

int RunBatch(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    Options o;
    if (const std::optional<int> done = ParseCommandLine(argc, argv, o, out, err)) {
        return *done;
    }
    Request r;
    std::optional<TubeModel> model;
    try {
        r = CheckOptions(o);
        if (r.threads > 0) {
            omp_set_num_threads(r.threads);
        }
        model.emplace(BuildModel(r));
    } catch (const BadInput& bad) {
        err << "tarvelon-batch: " << bad.message << "\n";
        return kBadInput;
    }
    RunTiming timing;
    const RunEnd end = RunSteps(*model, r, o.check, err, timing);
    WriteOutputs(*model, Measure(*model, r), r, o.json, out);
    if (o.stats) {
        WriteStats(*model, timing, err);
    }
    switch (end) {
        case RunEnd::Completed:
            return 0;
        case RunEnd::Interrupted:
            err << Format("tarvelon-batch: interrupted after step %d\n", model->ModelStep);
            return kInterrupted;
        case RunEnd::CheckFailed:
        case RunEnd::Singular:
            return kRunFailed;
    }
    return 0;
}

}  // namespace tarvelon
