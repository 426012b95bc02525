// tarvelon-batch --convergence: the study's options read and checked, the
// study made a sweep of its levels, and run as a sweep is.
#include "tarvelon/batch/BatchConvergence.h"

#include <omp.h>

#include <limits>
#include <string_view>

#include "tarvelon/batch/BatchRequest.h"
#include "tarvelon/batch/BatchSweep.h"
#include "tarvelon/batch/CommandLine.h"
#include "tarvelon/core/Language.h"
#include "tarvelon/core/Numbers.h"

namespace tarvelon {
namespace {

std::string Quote(const std::string& text) {
    return "\"" + text + "\"";
}

Real ReadTolerance(const std::string& text, const char* option) {
    const std::optional<Real> value = ParseReal(text);
    const Result<Real> checked =
        value ? CheckConvergenceTolerance(*value, option)
              : Result<Real>(Failure{std::string(option) + " must be a number not below 0"});
    if (!checked.ok()) {
        throw Failure{std::string(option) + " " + Quote(text) + ": " + checked.message()};
    }
    return *checked;
}

ConvergenceRun MakeConvergenceRun(Options o) {
    ConvergenceRun run;
    ConvergenceSettings settings;
    const std::optional<std::int32_t> levels = ParseInt(o.convergence);
    const Result<std::int32_t> checkedLevels =
        levels ? CheckConvergenceLevels(*levels)
               : Result<std::int32_t>(
                     Failure{Format("the levels run from 1 to %d", kMaxConvergenceLevels)});
    if (!checkedLevels.ok()) {
        throw Failure{"--convergence " + Quote(o.convergence) + ": " + checkedLevels.message()};
    }
    settings.levels = *checkedLevels;
    if (!o.convergenceRtol.empty()) {
        settings.rtol = ReadTolerance(o.convergenceRtol, "--convergence-rtol");
    }
    if (!o.convergenceAtol.empty()) {
        settings.atol = ReadTolerance(o.convergenceAtol, "--convergence-atol");
    }
    if (!o.convergenceTarget.empty()) {
        settings.target = ReadTolerance(o.convergenceTarget, "--convergence-target");
    }
    if (!o.maxLevel.empty() || !o.timeBudget.empty() || !o.convergenceFigures.empty()) {
        if (o.maxLevel.empty() && o.timeBudget.empty()) {
            throw Failure{"--convergence-figures goes with --max-level or --time-budget"};
        }
        ConvergenceRefinement refine{kMaxConvergenceLevels - 1, {}, {}};
        if (!o.maxLevel.empty()) {
            const std::optional<std::int32_t> k = ParseInt(o.maxLevel);
            const Result<std::int32_t> checked =
                k ? CheckMaxLevel(*k, settings.levels)
                  : CheckMaxLevel(std::numeric_limits<std::int64_t>::min(), settings.levels);
            if (!checked.ok()) {
                throw Failure{"--max-level " + Quote(o.maxLevel) + ": " + checked.message()};
            }
            refine.maxLevel = *checked;
        }
        if (!o.timeBudget.empty()) {
            const std::optional<Real> minutes = ParseReal(o.timeBudget);
            const Result<Real> checked =
                CheckTimeBudget(minutes ? *minutes : std::numeric_limits<Real>::quiet_NaN());
            if (!checked.ok()) {
                throw Failure{"--time-budget " + Quote(o.timeBudget) + ": " + checked.message()};
            }
            refine.minutes = *checked;
        }
        if (!o.convergenceFigures.empty()) {
            refine.figures = SplitCommas(o.convergenceFigures);
        }
        settings.refine = refine;
    }
    std::int32_t repeats = 1;
    if (!o.repeats.empty()) {
        const std::optional<std::int32_t> r = ParseInt(o.repeats);
        if (!r || *r < 1 || *r > kMaxSweepRepeats) {
            throw Failure{"--repeats " + Quote(o.repeats) +
                          Format(": from 1 to %d runs a level", kMaxSweepRepeats)};
        }
        repeats = *r;
    }
    if (o.out.empty()) {
        throw Failure{"--convergence needs --out DIR, the folder of its runs"};
    }
    // The study's own start time and sampling; the request below must not
    // ask the run for averages of its own.
    std::optional<Real> from;
    if (!o.averageFrom.empty()) {
        const std::optional<Real> t = ParseReal(o.averageFrom);
        const Result<Real> checked =
            t ? CheckAverageFrom(*t) : Result<Real>(Failure{Msg(kAverageFromMessage)});
        if (!checked.ok()) {
            throw Failure{"--average-from " + Quote(o.averageFrom) + ": " + checked.message()};
        }
        from = *checked;
    }
    if (!o.averageEvery.empty()) {
        const std::optional<std::int32_t> k = ParseInt(o.averageEvery);
        if (!k || *k < 1) {
            throw Failure{"--average-every " + Quote(o.averageEvery) +
                          ": a whole number of steps, at least 1"};
        }
        settings.every = *k;
    }
    o.averageFrom.clear();
    o.averageEvery.clear();
    if (o.json || !o.probes.empty() || !o.reports.empty() || o.flowLineGiven || !o.resume.empty() ||
        !o.saveCase.empty() || !o.saveState.empty() || !o.checkpointEvery.empty() ||
        !o.vtk.empty() || !o.field.empty() || !o.fieldCsv.empty() || !o.fieldPng.empty() ||
        !o.history.empty() || o.centrelineGiven || !o.tracers.empty() || o.captureFrozen ||
        !o.captureReport.empty() || o.check) {
        throw Failure{
            "--convergence runs the study alone: it takes --case, --set, --dt, --steps, "
            "--precision, --step-order, --avg-point, --average-from, --average-every, --repeats, "
            "--convergence-rtol, --convergence-atol, --convergence-target, --max-level, "
            "--time-budget, --convergence-figures, --out and --threads"};
    }
    const Result<BatchRequest> request = MakeBatchRequest(o, false);
    if (!request.ok()) {
        throw Failure{request.message()};
    }
    const RunRequest& r = request->run;
    Sweep& s = run.sweep;
    s.path = "--convergence";
    s.base = r.caseData;
    s.steps = r.steps;
    s.dt = r.caseData.run.dt;
    s.avgPoints = r.AvgPoints();
    s.repeats = repeats;
    s.mode = r.mode;
    s.treeTolerance = r.treeTolerance;
    s.stepOrder = r.stepOrder;
    settings.from = from.value_or(static_cast<Real>(s.steps) * s.dt / 2);
    if (from && !s.avgPoints.empty()) {
        s.averageFrom = from;
    }
    if (const std::optional<std::string> fault = MakeConvergenceCases(s, settings)) {
        throw Failure{"--convergence: " + *fault};
    }
    run.dir = o.out;
    run.threads = request->threads;
    return run;
}

}  // namespace

bool IsConvergenceCommand(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--convergence" || arg.starts_with("--convergence=")) {
            return true;
        }
    }
    return false;
}

Result<ConvergenceRun> ReadConvergenceRun(const Options& o) {
    return Catching([&] { return MakeConvergenceRun(o); });
}

int RunConvergenceCommand(const Options& o, std::ostream& out, std::ostream& err,
                          const SweepRunner& runner) {
    const Result<ConvergenceRun> run = ReadConvergenceRun(o);
    if (!run.ok()) {
        err << MessagePrefix() << run.message() << "\n";
        return kBadInputStatus;
    }
    const ScopedLanguage outputs(OutputLanguage(o.lang));
    // Here the runs go one a core at once; a runner is handed --threads as
    // given.
    const int threads = runner || run->threads > 0 ? run->threads : omp_get_num_procs();
    return RunSweep(run->sweep, run->dir, threads, out, err, runner);
}

}  // namespace tarvelon
