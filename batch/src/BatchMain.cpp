#include "tarvelon/batch/BatchMain.h"

#include <omp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "tarvelon/analysis/Invariants.h"
#include "tarvelon/batch/BatchConvergence.h"
#include "tarvelon/batch/BatchPicture.h"
#include "tarvelon/batch/BatchRequest.h"
#include "tarvelon/batch/BatchSweep.h"
#include "tarvelon/batch/CommandLine.h"
#include "tarvelon/core/Language.h"
#include "tarvelon/core/Numbers.h"
#include "tarvelon/io/Capture.h"
#include "tarvelon/io/CaseFile.h"
#include "tarvelon/io/FileIO.h"
#include "tarvelon/io/Json.h"
#include "tarvelon/run/Outputs.h"

namespace tarvelon {
namespace {

constexpr int kBadInput = kBadInputStatus;
constexpr int kInterrupted = 130;
// A --check failed, a step's system was singular, or a checkpoint could not
// be written.
constexpr int kRunFailed = 1;

const char* gProgram = "tarvelon-batch";

// "tarvelon-batch: ", the start of every message on err.
std::string Prefix() {
    return MessagePrefix();
}

volatile std::sig_atomic_t gInterrupted = 0;
extern "C" void OnInterrupt(int) {
    gInterrupted = 1;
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
RunEnd RunSteps(TubeModel& model, const RunRequest& r, bool check, std::ostream& err,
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
        const StepStatus status = model.RunStep(r.caseData.run.dt);
        const Clock::time_point stop = Clock::now();
        timing.lastStepSeconds = std::chrono::duration<double>(stop - start).count();
        timing.totalSeconds = std::chrono::duration<double>(stop - runStart).count();
        if (status != StepStatus::Done) {
            // The step size was checked before the run: only the solve can fail.
            if (progress) {
                err << "\n";
            }
            err << Prefix() << "step " << model.ModelStep << ": " << Msg(kSingularSystemMessage)
                << "\n";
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

// What the command line changed of the run a checkpoint goes on with: its
// mode (and tolerance), its step size, its step order.
struct ResumeChanges {
    bool mode = false, dt = false, order = false;
    bool any() const { return mode || dt || order; }
};
ResumeChanges ChangedAtResume(const RunRequest& r, const TubeModel& model) {
    ResumeChanges c;
    if (r.resume) {
        c.mode = !SameResults(r.resume->state.Mode, model.GetRunMode());
        c.dt = !SameBits(r.caseData.run.dt, r.resume->caseData.run.dt);
        c.order = r.resume->state.StepOrder != model.GetStepOrder();
    }
    return c;
}

// "FILE: from step N on, --dt 0.02 in place of the checkpoint's 0.04, ...":
// the line on err of what the command line changed.
std::string ResumeChangesText(const RunRequest& r, const TubeModel& model, const ResumeChanges& c) {
    const RunState& s = r.resume->state;
    const auto mode = [](const RunMode& m) {
        return std::string("--precision ") + PrecisionName(m) +
               (m.evaluation == EvaluationMode::Tree
                    ? Format(" --tree-tolerance %g", m.treeTolerance)
                    : std::string());
    };
    std::vector<std::string> items;
    if (c.dt) {
        items.push_back("--dt " + FormatShortest(r.caseData.run.dt) + " in place of its " +
                        FormatShortest(r.resume->caseData.run.dt));
    }
    if (c.mode) {
        items.push_back(mode(model.GetRunMode()) + " in place of its " + mode(s.Mode));
    }
    if (c.order) {
        items.push_back(
            Format("--step-order %d in place of its %d", model.GetStepOrder(), s.StepOrder));
    }
    std::string text = r.resumePath + Format(": from step %d on, ", s.ModelStep);
    for (std::size_t i = 0; i < items.size(); ++i) {
        text += (i ? ", " : "") + items[i];
    }
    return text;
}

// What the run measured after its steps: probes, the flow line, the reports.
RunExtras Measure(const TubeModel& model, const RunRequest& r) {
    RunExtras extras;
    for (const T3dPoint& p : r.probes) {
        extras.probes.push_back(RunExtras::Probe{p, model.VelocityAt(p)});
    }
    if (r.flowLine) {
        extras.flowLine =
            TraceFlowLine(model, r.flowLine->start, r.flowLine->length, r.flowLine->step);
    }
    extras.fluxSections = r.fluxSections;
    if (r.level != 0) {
        extras.members.emplace_back("level", std::to_string(r.level));
    }
    AddReports(model, r.reports, extras);
    if (r.captureFrozen && model.TracersSetup) {
        extras.frozenCapture =
            model.FrozenCapture(*model.TracersSetup, r.caseData.run.dt, kFrozenCaptureSteps);
    }
    if (const ResumeChanges changed = ChangedAtResume(r, model); changed.any()) {
        // The steps up to the checkpoint's were made in its mode, with its
        // step size and order, the rest as the command line asked ("precision",
        // "step_order" above); its step size when another.
        const RunState& s = r.resume->state;
        std::string from = "{\"step\": " + std::to_string(s.ModelStep) + ", " + RunModeJson(s.Mode);
        from += changed.dt ? ", \"dt\": " + JsonReal(r.resume->caseData.run.dt) : "";
        from += changed.order ? Format(", \"step_order\": %d", s.StepOrder) : "";
        extras.members.emplace_back("resumed_from", from + "}");
    }
    return extras;
}

// JSON alone; otherwise the summary (unless reports are named), the extras
// asked for and each report, in the order of the outputs table.
void WriteOutputs(const TubeModel& model, const RunExtras& extras, const RunRequest& r, bool json,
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
                if (r.level != 0) {
                    out << "level " << r.level << " of the convergence study's rule\n";
                }
            }
        } else if (o.kind == OutputKind::Extra) {
            write(o);
        }
    }
    if (!json) {
        for (const std::string& name : r.reports) {
            write(*FindOutput(name));
        }
        // The reports name the precision; the run's level after them.
        if (!r.reports.empty() && r.level != 0) {
            out << "level " << r.level << " of the convergence study's rule\n";
        }
    }
    out.flush();
}

void WriteStats(const TubeModel& model, const RunTiming& timing, std::ostream& err) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    err << Format(
        "stats: steps %d, total %.3f s, last step %.4f s, free frames %zu, "
        "peak memory %.1f MB, threads %d, evaluation %s, precision %s, step order %d\n",
        model.ModelStep, timing.totalSeconds, timing.lastStepSeconds, model.FreeFrames.size(),
        usage.ru_maxrss / 1024.0, omp_get_max_threads(),
        EvaluationModeName(model.GetEvaluationMode()),
        PrecisionLabel(model.GetEvaluationMode()).c_str(), model.GetStepOrder());
    if (model.GetEvaluationMode() == EvaluationMode::Tree) {
        const TreeSettings& tree = model.GetTreeSettings();
        err << Format("stats: tree tolerance %g, degree %d, theta %g, point theta %g\n",
                      tree.tolerance, tree.degree, tree.theta, tree.pointTheta);
    }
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
    if (IsCompareCommand(argc, argv)) {
        return RunCompareCommand(argc, argv, out, err);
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
    if (!o.convergence.empty() || !o.repeats.empty() || !o.out.empty() ||
        !o.convergenceRtol.empty() || !o.convergenceAtol.empty() || !o.convergenceTarget.empty() ||
        !o.maxLevel.empty() || !o.timeBudget.empty() || !o.convergenceFigures.empty()) {
        if (o.convergence.empty()) {
            err << Prefix()
                << "--repeats, --out, --max-level, --time-budget, --convergence-figures and the "
                   "--convergence- tolerances go with --convergence\n";
            return kBadInput;
        }
        // tarvelon-mpi hands a study's runs to its processes: a runner, no
        // split of a run.
        return RunConvergenceCommand(o, out, err,
                                     processes != nullptr ? processes->studyRunner : SweepRunner{});
    }
    // Every option, the parameters and the files' paths are checked before
    // the system is solved. Only the writer checks its paths; every process
    // learns whether any refused before any of them solves.
    Result<BatchRequest> request = MakeBatchRequest(o, writer);
    bool refused = !request.ok();
    if (refused) {
        err << Prefix() << request.message() << "\n";
    }
    if (processes != nullptr && processes->anyRefused) {
        refused = processes->anyRefused(refused);
    }
    if (refused) {
        return kBadInput;
    }
    const RunRequest& r = request->run;
    if (request->threads > 0) {
        omp_set_num_threads(request->threads);
    }
    Result<TubeModel> built = BuildRunModel(r);
    if (!built.ok()) {
        err << Prefix() << built.message() << "\n";
        return kBadInput;
    }
    TubeModel& model = *built;
    if (const ResumeChanges changed = ChangedAtResume(r, model); changed.any() && writer) {
        err << Prefix() << ResumeChangesText(r, model, changed) << "\n";
    }
    if (processes != nullptr) {
        model.SetStepSplit(processes->split);
    }
    RunRecorder recorder;
    if (writer) {
        std::string message;
        if (!r.saveCase.empty() &&
            !WriteFileAtomically(r.saveCase, WriteCase(r.caseData), message)) {
            err << Prefix() << message << "\n";
            return failed(kBadInput);
        }
        if (std::optional<std::string> failure = StartRecording(recorder, model, r)) {
            err << Prefix() << *failure << "\n";
            return failed(kBadInput);
        }
    }
    const auto afterStep = [&](std::int32_t) {
        if (std::optional<std::string> failure = recorder.AfterStep(model)) {
            err << Prefix() << *failure << "\n";
            return failed(kRunFailed) == 0;
        }
        return true;
    };
    RunTiming timing;
    RunEnd end = RunSteps(model, r, o.check, err, timing, afterStep, processes);
    if (!writer) {
        // The outputs below are the writer's; nothing after the steps is
        // shared among the processes.
        return end == RunEnd::Completed     ? 0
               : end == RunEnd::Interrupted ? kInterrupted
                                            : kRunFailed;
    }
    // The texts of what the run writes for other programs to read (the field's
    // CSV and picture, the reports, the summary, JSON) are in the language of
    // the command line, not the environment's (OutputLanguage). The files
    // written as the run goes hold no texts to translate.
    const Language outputs = OutputLanguage(o.lang);
    if (end != RunEnd::WriteFailed) {
        if (std::optional<std::string> failure = recorder.Finish(model)) {
            err << Prefix() << *failure << "\n";
            end = RunEnd::WriteFailed;
        }
    }
    if (r.field && (!r.fieldCsv.empty() || !r.fieldPng.empty()) && end != RunEnd::WriteFailed) {
        std::string message;
        std::optional<FieldSample> field = SampleField(model, *r.field);
        field->level = r.level;
        if (!r.fieldCsv.empty() && !WriteFieldCsv(r.fieldCsv, *field, message, outputs)) {
            err << Prefix() << message << "\n";
            end = RunEnd::WriteFailed;
        }
        FieldPictureRequest picture = request->picture;
        picture.path = r.fieldPng;
        picture.language = outputs;
        if (!picture.path.empty() && end != RunEnd::WriteFailed &&
            !WriteFieldPicture(*field, model, picture, message)) {
            err << Prefix() << message << "\n";
            end = RunEnd::WriteFailed;
        }
    }
    std::optional<RunExtras> extras;
    const auto measured = [&]() -> const RunExtras& {
        if (!extras) {
            const ScopedLanguage language(outputs);
            extras = Measure(model, r);
        }
        return *extras;
    };
    if (!r.captureReport.empty() && model.TracersSetup && end != RunEnd::WriteFailed) {
        std::string message;
        const CaptureReport report = MakeCaptureReport(model, measured().frozenCapture);
        if (!WriteFileAtomically(r.captureReport, CsvLevelLine(r.level) + CaptureCsv(model, report),
                                 message)) {
            err << Prefix() << message << "\n";
            end = RunEnd::WriteFailed;
        }
    }
    std::optional<ScopedLanguage> language(outputs);
    if (r.centreline) {
        CentrelineTable table = MakeCentrelineTable(model, *r.centreline);
        table.level = r.level;
        out << CentrelineCsv(table) << std::flush;
    } else {
        WriteOutputs(model, measured(), r, o.json, out);
    }
    language.reset();
    if (model.FlowStopped()) {
        err << Prefix() << FlowStoppedText(model) << ": "
            << Msg("решение не меняется, у средних по времени нет стандартной ошибки") << "\n";
    }
    if (o.stats) {
        WriteStats(model, timing, err);
    }
    switch (end) {
        case RunEnd::Completed:
            return 0;
        case RunEnd::Interrupted:
            err << Prefix() << Format("interrupted after step %d\n", model.ModelStep);
            return kInterrupted;
        case RunEnd::CheckFailed:
        case RunEnd::Singular:
        case RunEnd::WriteFailed:
            return kRunFailed;
    }
    return 0;
}

}  // namespace tarvelon
