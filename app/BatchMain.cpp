#include "BatchMain.h"

#include <omp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "BatchPicture.h"
#include "BatchSweep.h"
#include "CommandLine.h"
#include "tarvelon/core/NamedRows.h"
#include "tarvelon/core/Numbers.h"
#include "tarvelon/model/Params.h"
#include "tarvelon/model/TubeModel.h"
#include "tarvelon/tools/CaseFile.h"
#include "tarvelon/tools/Centreline.h"
#include "tarvelon/tools/Export.h"
#include "tarvelon/tools/FileIO.h"
#include "tarvelon/tools/FlowLines.h"
#include "tarvelon/tools/Invariants.h"
#include "tarvelon/tools/Json.h"
#include "tarvelon/tools/Outputs.h"
#include "tarvelon/tools/Reports.h"

namespace tarvelon {
namespace {

constexpr int kBadInput = kBadInputStatus;
constexpr int kInterrupted = 130;
// A --check failed, a step's system was singular, or a checkpoint could not
// be written.
constexpr int kRunFailed = 1;

struct BadInput {
    std::string message;
};

const char* gProgram = "tarvelon-batch";

// "tarvelon-batch: ", the start of every message on err.
std::string Prefix() {
    return MessagePrefix();
}

volatile std::sig_atomic_t gInterrupted = 0;
extern "C" void OnInterrupt(int) {
    gInterrupted = 1;
}

std::string Quoted(const std::string& text) {
    // A very long argument is cut in the message, not in the check.
    return "\"" + (text.size() > 60 ? text.substr(0, 60) + "..." : text) + "\"";
}

// The panel as "Применить" would see it: the given texts (the defaults, or a
// case's), with the values given by --set in place of theirs.
PanelInput PanelFromSettings(PanelInput panel, const std::vector<std::string>& settings) {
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
    std::string precision;
    bool precisionGiven = false;
    bool check = false;
    bool dtGiven = false;
    std::string caseFile, saveCase, saveState, resume, checkpointEvery;
    std::string vtk, every, field, fieldCsv, history;
    std::string fieldPng, fieldComponent, fieldSeeds;
    std::vector<std::string> fieldSeed;
    bool fieldComponentGiven = false, fieldSeedsGiven = false;
    std::string centreline;
    bool centrelineGiven = false;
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
    bool precisionGiven = false;
    // The case the run starts from (the defaults, --case, or the resumed
    // checkpoint's), with the options in place of its settings.
    CaseData caseData;
    std::optional<Checkpoint> resume;
    std::string resumePath, saveCase, saveState;
    std::int32_t checkpointEvery = 0;
    std::string vtk, fieldCsv, history;
    std::int32_t every = 1;
    std::optional<FieldGrid> field;
    FieldPictureRequest picture;  // drawn when its path is given
    std::optional<CentrelineRange> centreline;
};

// What a run writes as it goes, opened before it starts.
struct Exports {
    std::optional<VtkSeries> vtk;
    std::optional<HistoryWriter> history;
};

// A case or checkpoint read from a file; a fault is bad input naming it.
template <class T, class Read>
T ReadFileOrFail(const std::string& path, const Read& read) {
    std::string message;
    const std::optional<std::string> text = ReadTextFile(path, message);
    if (!text) {
        throw BadInput{message};
    }
    ReadResult<T> result = read(*text);
    if (!result.ok()) {
        throw BadInput{FileMessage(path, result.message)};
    }
    return std::move(*result.data);
}

// Where the run starts from: a checkpoint to resume, a case, or the defaults.
CaseData StartingCase(const Options& o, Request& r) {
    if (!o.resume.empty()) {
        if (!o.caseFile.empty() || !o.settings.empty() || !o.avgPoints.empty()) {
            throw BadInput{
                "--resume goes on with the checkpoint's parameters and probe points: "
                "it takes no --case, --set or --avg-point"};
        }
        r.resume = ReadFileOrFail<Checkpoint>(o.resume, ReadCheckpoint);
        r.resumePath = o.resume;
        return r.resume->caseData;
    }
    if (!o.caseFile.empty()) {
        return ReadFileOrFail<CaseData>(o.caseFile, ReadCase);
    }
    return CaseData{};
}

// "X,R" of a streamline's seed, on the --field grid.
PlanePoint ParseSeed(const std::string& option, const std::string& text, const FieldGrid& grid) {
    const std::vector<std::string> parts = SplitCommas(text);
    const std::optional<Real> x = parts.size() == 2 ? ParseReal(parts[0]) : std::nullopt;
    const std::optional<Real> r = parts.size() == 2 ? ParseReal(parts[1]) : std::nullopt;
    if (!x || !r) {
        throw BadInput{option + " takes X,R, got " + Quoted(text)};
    }
    const PlanePoint seed{static_cast<double>(*x), static_cast<double>(*r)};
    if (!LocateInGrid(grid, seed.x, seed.r)) {
        throw BadInput{option + " " + Quoted(text) + ": the point lies outside the --field grid"};
    }
    return seed;
}

// The picture of the field: its file, component and streamline seeds.
void CheckPictureOptions(const Options& o, Request& r) {
    if (o.fieldPng.empty()) {
        if (o.fieldComponentGiven || o.fieldSeedsGiven || !o.fieldSeed.empty()) {
            throw BadInput{
                "--field-component, --field-seeds and --field-seed need --field-png FILE"};
        }
        return;
    }
    if (!FieldPictureAvailable()) {
        throw BadInput{
            "--field-png: this tarvelon-batch was built without the window's libraries "
            "(TARVELON_GUI=OFF) and draws no pictures"};
    }
    if (!r.field) {
        throw BadInput{"--field-png needs --field X0,X1,NX,R0,R1,NR"};
    }
    r.picture.path = o.fieldPng;
    if (o.fieldComponentGiven) {
        if (!IsFieldComponentName(o.fieldComponent)) {
            throw BadInput{"--field-component takes speed, vx or vr, got " +
                           Quoted(o.fieldComponent)};
        }
        r.picture.component = o.fieldComponent;
    }
    if (o.fieldSeedsGiven) {
        std::size_t start = 0;
        while (true) {
            const std::size_t semicolon = o.fieldSeeds.find(';', start);
            r.picture.seeds.push_back(ParseSeed(
                "--field-seeds", o.fieldSeeds.substr(start, semicolon - start), *r.field));
            if (semicolon == std::string::npos) {
                break;
            }
            start = semicolon + 1;
        }
    }
    for (const std::string& seed : o.fieldSeed) {
        r.picture.seeds.push_back(ParseSeed("--field-seed", seed, *r.field));
    }
}

// Where the run is written as it goes.
void CheckExportOptions(const Options& o, Request& r) {
    r.vtk = o.vtk;
    r.history = o.history;
    r.fieldCsv = o.fieldCsv;
    if (!o.every.empty()) {
        const std::optional<std::int32_t> every = ParseInt(o.every);
        if (!every || *every < 1) {
            throw BadInput{"--every takes a number of steps, 1 or more, got " + Quoted(o.every)};
        }
        r.every = *every;
    }
    if (!o.field.empty()) {
        const std::vector<std::string> parts = SplitCommas(o.field);
        if (parts.size() != 6) {
            throw BadInput{"--field takes X0,X1,NX,R0,R1,NR, got " + Quoted(o.field)};
        }
        const FieldGridCheck checked =
            ReadFieldGrid(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5]);
        if (!checked.ok()) {
            throw BadInput{"--field " + Quoted(o.field) + ": " + checked.message};
        }
        r.field = checked.grid;
        if (r.vtk.empty() && r.fieldCsv.empty() && o.fieldPng.empty()) {
            throw BadInput{"--field needs --vtk DIR, --field-csv FILE or --field-png FILE"};
        }
    } else if (!r.fieldCsv.empty()) {
        throw BadInput{"--field-csv needs --field X0,X1,NX,R0,R1,NR"};
    }
    CheckPictureOptions(o, r);
}

// The speed on the axis, printed as a CSV alone: nothing else on stdout.
void CheckCentrelineOption(const Options& o, Request& r) {
    if (!o.centrelineGiven) {
        return;
    }
    const CentrelineRangeCheck checked = ReadCentrelineRange(o.centreline);
    if (!checked.ok()) {
        throw BadInput{"--centreline " + Quoted(o.centreline) + ": " + checked.message};
    }
    if (o.json || !o.reports.empty() || !o.probes.empty() || o.flowLineGiven) {
        throw BadInput{
            "--centreline prints its CSV alone: it takes no --json, --report, --probe or "
            "--flow-line"};
    }
    r.centreline = checked.range;
}

// Every option is read and checked before anything is computed.
Request CheckOptions(const Options& o) {
    Request r;
    const CaseData start = StartingCase(o, r);
    r.panel = PanelFromSettings(PanelFromParams(start.params), o.settings);
    r.dt = start.run.dt;
    if (o.dtGiven) {
        const std::optional<Real> dt = ParseReal(o.dt);
        if (!dt || !(*dt > 0)) {
            throw BadInput{"--dt " + Quoted(o.dt) + ": " + kStepSizeMessage};
        }
        r.dt = *dt;
    }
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
    if (o.avgPoints.empty() && start.run.avgEnabled) {
        r.avgPoints = start.run.avgPoints;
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
        if (!mode || !IsExact(*mode)) {
            throw BadInput{"--evaluation takes plain or packed, got " + Quoted(o.evaluation)};
        }
        r.mode = *mode;
    }
    if (o.plain) {
        r.mode = EvaluationMode::Plain;
    }
    if (o.precisionGiven) {
        if (o.precision != "exact" && o.precision != "double") {
            throw BadInput{"--precision takes exact or double, got " + Quoted(o.precision)};
        }
        r.precisionGiven = true;
        if (o.precision == "double") {
            if (!o.evaluation.empty() || o.plain) {
                throw BadInput{
                    "--evaluation chooses between the exact modes: it takes no "
                    "--precision double"};
            }
            r.mode = EvaluationMode::Double;
        }
    }
    if (o.threadsGiven) {
        const std::optional<std::int32_t> threads = ParseInt(o.threads);
        if (!threads || *threads < 1 || *threads > 256) {
            throw BadInput{"--threads takes a number of threads from 1 to 256, got " +
                           Quoted(o.threads)};
        }
        r.threads = *threads;
    }
    if (!o.checkpointEvery.empty()) {
        const std::optional<std::int32_t> every = ParseInt(o.checkpointEvery);
        if (!every || *every < 1) {
            throw BadInput{"--checkpoint-every takes a number of steps, 1 or more, got " +
                           Quoted(o.checkpointEvery)};
        }
        if (o.saveState.empty()) {
            throw BadInput{"--checkpoint-every needs --save-state FILE"};
        }
        r.checkpointEvery = *every;
    }
    r.saveCase = o.saveCase;
    r.saveState = o.saveState;
    CheckExportOptions(o, r);
    CheckCentrelineOption(o, r);
    // The settings a saved case or checkpoint carries (the parameters are
    // filled in once checked).
    r.caseData = start;
    r.caseData.run.dt = r.dt;
    r.caseData.run.avgEnabled = !r.avgPoints.empty();
    r.caseData.run.avgPoints = r.avgPoints;
    if (!r.probes.empty()) {
        r.caseData.run.probe = r.probes.front();
    }
    if (r.flowLine) {
        r.caseData.run.flowLine = *r.flowLine;
    }
    return r;
}

// The folder and files of the exports, checked writable before the run.
Exports OpenExports(const TubeModel& model, const Request& r) {
    Exports e;
    std::string message;
    if (!r.vtk.empty()) {
        e.vtk = VtkSeries::Open(r.vtk, message);
        if (!e.vtk) {
            throw BadInput{message};
        }
    }
    for (const std::string& path : {r.fieldCsv, r.picture.path}) {
        if (!path.empty() && !WriteFileAtomically(path, "", message)) {
            throw BadInput{message};
        }
    }
    if (!r.history.empty()) {
        e.history = HistoryWriter::Open(r.history, r.probes, model, message);
        if (!e.history) {
            throw BadInput{message};
        }
    }
    return e;
}

// Writes the series' step; false with the message on err.
bool WriteVtkStep(Exports& e, const TubeModel& model, const Request& r, std::ostream& err) {
    std::string message;
    const FieldGrid* grid = r.field ? &*r.field : nullptr;
    if (!e.vtk->WriteStep(model, {}, grid, message)) {
        err << Prefix() << message << "\n";
        return false;
    }
    return true;
}

// Writes the case or checkpoint of the run; a file that cannot be written
// is reported on err (false).
bool SaveState(const TubeModel& model, const Request& r, std::ostream& err) {
    std::string message;
    if (!WriteFileAtomically(r.saveState, WriteCheckpoint(r.caseData, CaptureRunState(model)),
                             message)) {
        err << Prefix() << message << "\n";
        return false;
    }
    return true;
}

// Runs the steps as the window's run loop does; shows progress on a terminal
// and stops after the current step on Ctrl-C. Returns false when interrupted.
struct RunTiming {
    double totalSeconds = 0;
    double lastStepSeconds = 0;
};

enum class RunEnd { Completed, Interrupted, CheckFailed, Singular, WriteFailed };

// afterStep(steps done) writes what the run writes as it goes; false (its
// message printed) when a file could not be written.
RunEnd RunSteps(TubeModel& model, const Request& r, bool check, std::ostream& err,
                RunTiming& timing, const std::function<bool(std::int32_t)>& afterStep,
                const BatchProcesses* processes) {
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
            err << Prefix() << "step " << model.ModelStep << ": " << kSingularSystemMessage << "\n";
            end = RunEnd::Singular;
            break;
        }
        if (check) {
            if (const std::optional<std::string> broken = CheckStepInvariants(model, before)) {
                if (progress) {
                    err << "\n";
                }
                err << Prefix() << "check failed: " << *broken << "\n";
                end = RunEnd::CheckFailed;
                break;
            }
        }
        if (!afterStep(step + 1)) {
            end = RunEnd::WriteFailed;
            break;
        }
        if (progress) {
            const double seconds = timing.lastStepSeconds;
            err << Format("\rstep %d/%d  free frames %zu  %.3f s/step   ", step + 1, r.steps,
                          model.FreeFrames.size(), seconds)
                << std::flush;
        }
        bool interrupted = gInterrupted != 0;
        if (processes != nullptr && processes->anyStop) {
            // Every process stops after the same step.
            interrupted = processes->anyStop(interrupted);
        }
        if (interrupted) {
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
        gProgram};
    app.footer(std::string("Parameter sweeps: ") + gProgram +
               " --sweep FILE --out DIR [--dry-run] [--threads N] (" + gProgram +
               " --sweep FILE --help for more)");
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
    app.add_option("--precision", o.precision,
                   "exact (default: 80-bit, the same bits for any number of threads) or double: "
                   "the fast mode, the velocity sums in double precision on vector lanes "
                   "(results labelled; a checkpoint resumes in the precision it was written in)")
        ->type_name("exact|double");
    app.add_option("--case", o.caseFile,
                   "Start from a case file (parameters through the checks of \"Применить\", step "
                   "size, probe points of the average speed); --set, --dt and --avg-point "
                   "override it")
        ->type_name("FILE");
    app.add_option("--save-case", o.saveCase, "Write the case of this run (before it runs)")
        ->type_name("FILE");
    app.add_option("--save-state", o.saveState,
                   "Write a checkpoint at the end of the run (also after Ctrl-C), from which "
                   "--resume goes on to the same bits")
        ->type_name("FILE");
    app.add_option("--checkpoint-every", o.checkpointEvery,
                   "With --save-state, write the checkpoint also every K steps of the run")
        ->type_name("K");
    app.add_option("--vtk", o.vtk,
                   "Write a ParaView time series into DIR (made if missing): frames_*.vtp, "
                   "attached_*.vtp, tube.vtp, tarvelon.pvd; the first and the last step always")
        ->type_name("DIR");
    app.add_option("--every", o.every, "With --vtk, write every K-th step (default 1)")
        ->type_name("K");
    app.add_option("--field", o.field,
                   "The velocity on a grid of the half-plane z = 0, y >= 0: x from X0 to X1 in "
                   "NX points, r from R0 to R1 in NR points; field_*.vti with --vtk, and/or a CSV "
                   "at the end with --field-csv")
        ->type_name("X0,X1,NX,R0,R1,NR");
    app.add_option("--field-csv", o.fieldCsv,
                   "Write the --field grid at the end of the run as CSV (x,y,z,vx,vy,vz,speed)")
        ->type_name("FILE");
    app.add_option("--field-png", o.fieldPng,
                   "Draw the --field grid at the end of the run as a colour map (PNG) with its "
                   "colour bar, the tube's wall, the supply ring and streamlines")
        ->type_name("FILE");
    app.add_option("--field-component", o.fieldComponent,
                   "What --field-png colours: speed (|V|, default), vx or vr")
        ->type_name("NAME");
    app.add_option("--field-seeds", o.fieldSeeds,
                   "Streamlines of --field-png from these points of the grid, X,R;X,R;...")
        ->type_name("X,R;...");
    app.add_option("--field-seed", o.fieldSeed,
                   "A streamline of --field-png from the point X,R of the grid; repeatable")
        ->type_name("X,R")
        ->allow_extra_args(false);
    app.add_option("--history", o.history,
                   "Write a CSV row after every step: step, time, free frames, the velocity at "
                   "each --probe point and the running mean at each --avg-point")
        ->type_name("FILE");
    app.add_option("--centreline", o.centreline,
                   "Print, instead of the summary, the speed on the axis in front of the end face "
                   "at N points from X0 to X1 (metres from the face) as CSV, with the classic "
                   "estimates for a round opening (Dalla Valle plain and flanged, point sink)")
        ->type_name("X0,X1,N");
    app.add_option("--resume", o.resume, "Go on from a checkpoint: --steps M runs M more steps")
        ->type_name("FILE");

    if (const std::optional<int> status = ParseArguments(app, argc, argv, out, err)) {
        return *status;
    }
    o.flowLineGiven = app.count("--flow-line") > 0;
    o.threadsGiven = app.count("--threads") > 0;
    o.dtGiven = app.count("--dt") > 0;
    o.fieldComponentGiven = app.count("--field-component") > 0;
    o.fieldSeedsGiven = app.count("--field-seeds") > 0;
    o.centrelineGiven = app.count("--centreline") > 0;
    o.precisionGiven = app.count("--precision") > 0;
    return std::nullopt;
}

// The model of the checked parameters, rebuilt and solved, with the probe
// points of the average speed, or the resumed checkpoint's; a singular
// system is bad input. Writes the case when asked to.
TubeModel BuildModel(Request& r) {
    const CheckResult checked = CheckPanel(r.panel);
    if (!checked.ok()) {
        throw BadInput{checked.message};
    }
    r.caseData.params = *checked.params;
    if (r.resume) {
        // A checkpoint goes on in the precision it was written in.
        if (r.precisionGiven && r.resume->state.DoublePrecision != !IsExact(r.mode)) {
            throw BadInput{r.resumePath + " was written in " +
                           (r.resume->state.DoublePrecision ? "double" : "exact") +
                           " precision and resumes in it; drop --precision " +
                           PrecisionName(r.mode)};
        }
        ReadResult<TubeModel> restored = RestoreModel(*r.resume, r.mode);
        if (!restored.ok()) {
            throw BadInput{FileMessage(r.resumePath, restored.message)};
        }
        return std::move(*restored.data);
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

void SaveCase(const Request& r) {
    std::string message;
    if (!r.saveCase.empty() && !WriteFileAtomically(r.saveCase, WriteCase(r.caseData), message)) {
        throw BadInput{message};
    }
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
        "peak memory %.1f MB, threads %d, evaluation %s, precision %s\n",
        model.ModelStep, timing.totalSeconds, timing.lastStepSeconds, model.FreeFrames.size(),
        usage.ru_maxrss / 1024.0, omp_get_max_threads(),
        EvaluationModeName(model.GetEvaluationMode()),
        PrecisionLabel(model.GetEvaluationMode()).c_str());
}

}  // namespace

const char* ProgramName() {
    return gProgram;
}

void SetProgramName(const char* name) {
    gProgram = name;
}

int RunBatch(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
             const BatchProcesses* processes) {
    if (IsSweepCommand(argc, argv)) {
        return RunSweepCommand(argc, argv, out, err);
    }
    // Only the writer prints and writes files; every process computes.
    const bool writer = processes == nullptr || processes->writer;
    // A file the writer could not write ends every process (the others would
    // wait for it in the next step).
    const auto failed = [processes](int status) {
        if (processes != nullptr && processes->abort) {
            processes->abort(status);
        }
        return status;
    };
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
        err << Prefix() << bad.message << "\n";
        return kBadInput;
    }
    if (processes != nullptr) {
        model->SetStepSplit(processes->split);
    }
    Exports exports;
    try {
        if (writer) {
            SaveCase(r);
            exports = OpenExports(*model, r);
        }
    } catch (const BadInput& bad) {
        err << Prefix() << bad.message << "\n";
        return failed(kBadInput);
    }
    if (exports.vtk && !WriteVtkStep(exports, *model, r, err)) {
        return failed(kRunFailed);
    }
    const auto afterStep = [&](std::int32_t done) {
        std::string message;
        if (exports.history && !exports.history->Append(*model, message)) {
            err << Prefix() << message << "\n";
            return failed(kRunFailed) == 0;
        }
        if (exports.vtk && done % r.every == 0 && !WriteVtkStep(exports, *model, r, err)) {
            return failed(kRunFailed) == 0;
        }
        return !(writer && r.checkpointEvery > 0 && done % r.checkpointEvery == 0 &&
                 !SaveState(*model, r, err) && failed(kRunFailed) != 0);
    };
    RunTiming timing;
    RunEnd end = RunSteps(*model, r, o.check, err, timing, afterStep, processes);
    if (!writer) {
        // The outputs below are the writer's; nothing after the steps is
        // shared among the processes.
        return end == RunEnd::Completed     ? 0
               : end == RunEnd::Interrupted ? kInterrupted
                                            : kRunFailed;
    }
    // The last step is always in the series, however the run ended.
    if (exports.vtk && end != RunEnd::WriteFailed && exports.vtk->LastStep() != model->ModelStep &&
        !WriteVtkStep(exports, *model, r, err)) {
        end = RunEnd::WriteFailed;
    }
    if (r.field && (!r.fieldCsv.empty() || !r.picture.path.empty()) && end != RunEnd::WriteFailed) {
        std::string message;
        const std::optional<FieldSample> field = SampleField(*model, *r.field);
        if (!r.fieldCsv.empty() && !WriteFieldCsv(r.fieldCsv, *field, message)) {
            err << Prefix() << message << "\n";
            end = RunEnd::WriteFailed;
        }
        if (!r.picture.path.empty() && end != RunEnd::WriteFailed &&
            !WriteFieldPicture(*field, *model, r.picture, message)) {
            err << Prefix() << message << "\n";
            end = RunEnd::WriteFailed;
        }
    }
    if (!r.saveState.empty() && end != RunEnd::WriteFailed && !SaveState(*model, r, err)) {
        end = RunEnd::WriteFailed;
    }
    if (r.centreline) {
        out << CentrelineCsv(MakeCentrelineTable(*model, *r.centreline)) << std::flush;
    } else {
        WriteOutputs(*model, Measure(*model, r), r, o.json, out);
    }
    if (o.stats) {
        WriteStats(*model, timing, err);
    }
    switch (end) {
        case RunEnd::Completed:
            return 0;
        case RunEnd::Interrupted:
            err << Prefix() << Format("interrupted after step %d\n", model->ModelStep);
            return kInterrupted;
        case RunEnd::CheckFailed:
        case RunEnd::Singular:
        case RunEnd::WriteFailed:
            return kRunFailed;
    }
    return 0;
}

}  // namespace tarvelon
