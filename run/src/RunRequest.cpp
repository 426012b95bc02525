#include "tarvelon/run/RunRequest.h"

#include <cmath>
#include <limits>

#include "tarvelon/analysis/Convergence.h"
#include "tarvelon/core/Language.h"
#include "tarvelon/core/Numbers.h"
#include "tarvelon/io/FileIO.h"

namespace tarvelon {

const T3dPointArray& RunRequest::AvgPoints() const {
    static const T3dPointArray none;
    return caseData.run.avgEnabled ? caseData.run.avgPoints : none;
}

AveragingSetup RunRequest::Averaging() const {
    AveragingSetup setup;
    setup.from = caseData.run.averageFrom;
    setup.every = caseData.run.averageEvery;
    if (setup.from) {
        if (centreline) {
            setup.axis = CentrelinePoints(caseData.params, *centreline);
        }
        if (field) {
            setup.grid = FieldPoints(*field);
        }
    }
    return setup;
}

namespace {

// The time the run ends at, as the steps add it up, and whether a step of
// the run samples the grid (at T0 or later, its number a multiple of K).
struct RunEnd {
    Real time = 0;
    bool gridSampled = false;
};
RunEnd EndOf(const RunRequest& r) {
    RunEnd end;
    end.time = r.resume ? r.resume->state.ModelTime : Real(0);
    std::int64_t step = r.resume ? r.resume->state.ModelStep : 0;
    for (std::int32_t k = 0; k < r.steps; ++k) {
        end.time = end.time + r.caseData.run.dt;
        step = step + 1;
        end.gridSampled = end.gridSampled || (end.time >= *r.caseData.run.averageFrom &&
                                              step % r.caseData.run.averageEvery == 0);
    }
    return end;
}

}  // namespace

void RecordRunSettings(RunRequest& r) {
    if (r.resume) {
        return;
    }
    r.caseData.run.mode = r.mode;
    r.caseData.run.stepOrder = r.stepOrder;
    r.caseData.run.tracers = r.tracers;
}

Result<RunRequest> RunAtLevel(RunRequest r, std::int32_t level) {
    const auto fits = [level](std::int32_t count) {
        return (static_cast<std::int64_t>(count) << level) <=
               std::numeric_limits<std::int32_t>::max();
    };
    if (!fits(r.steps)) {
        return Failure{Format("%d steps make too many at that level", r.steps)};
    }
    for (std::int32_t* count : {&r.every, &r.checkpointEvery, &r.caseData.run.averageEvery}) {
        if (!fits(*count)) {
            return Failure{Format("every %d steps make too many at that level", *count)};
        }
        *count = RefinedSteps(*count, level);
    }
    r.level = level;
    r.caseData.params = RefinedParams(r.caseData.params, level);
    r.caseData.run.dt = RefinedStep(r.caseData.run.dt, level);
    r.steps = RefinedSteps(r.steps, level);
    return r;
}

Result<RunRequest> CheckRunRequest(RunRequest r, bool checkPaths) {
    const Result<TubeParams> params = CheckParams(r.caseData.params);
    if (!params.ok()) {
        return Failure{params.message()};
    }
    r.caseData.params = *params;
    for (const Real x : r.fluxSections) {
        if (!(std::fabs(x) < params->TubeLength / 2)) {
            return Failure{Format(Msg("Сечение x = %s не пересекает трубу: нужно |x| < %s м"),
                                  FormatShortest(x).c_str(),
                                  FormatShortest(params->TubeLength / 2).c_str())};
        }
    }
    const Result<Real> dt = CheckStepSize(r.caseData.run.dt);
    if (!dt.ok()) {
        return Failure{dt.message()};
    }
    if (r.caseData.run.averageFrom && r.averagingGiven) {
        // The points only when the rest is sound (a grid is checked first).
        AveragingSetup setup;
        setup.from = r.caseData.run.averageFrom;
        setup.every = r.caseData.run.averageEvery;
        if (Result<AveragingSetup> checked = CheckAveragingSetup(setup); !checked.ok()) {
            return Failure{checked.message()};
        }
        if (r.field) {
            const Result<std::size_t> grid = CheckAveragedGrid(
                static_cast<std::size_t>(r.field->nx) * static_cast<std::size_t>(r.field->nr));
            if (!grid.ok()) {
                return Failure{grid.message()};
            }
        }
        const RunEnd end = EndOf(r);
        if (*r.caseData.run.averageFrom > end.time) {
            return Failure{
                Format(Msg("Осреднение с t = %s с не начнётся: расчёт кончится при t = %s с"),
                       FormatShortest(*r.caseData.run.averageFrom).c_str(),
                       FormatShortest(end.time).c_str())};
        }
        if (r.field && !end.gridSampled) {
            return Failure{Format(
                Msg("Осреднение поля через каждые %d шагов: до конца расчёта ни одного отсчёта"),
                r.caseData.run.averageEvery)};
        }
    }
    if (r.tracers) {
        const Result<TracerSetup> checked = CheckTracerSetup(*r.tracers, r.caseData.params);
        if (!checked.ok()) {
            return Failure{checked.message()};
        }
    }
    if (!r.captureReport.empty() && !r.tracers && !(r.resume && r.resume->state.TracersSetup)) {
        return Failure{"--capture-report needs --tracers SOURCE"};
    }
    if (!checkPaths) {
        return r;
    }
    for (const std::string* file :
         {&r.saveCase, &r.saveState, &r.history, &r.fieldCsv, &r.fieldPng, &r.captureReport}) {
        if (!file->empty()) {
            if (std::optional<std::string> refused = CheckWritable(*file)) {
                return Failure{*refused};
            }
        }
    }
    if (!r.vtk.empty()) {
        if (std::optional<std::string> refused = CheckWritable(r.vtk, true)) {
            return Failure{*refused};
        }
    }
    return r;
}

Result<TubeModel> BuildRunModel(const RunRequest& r) {
    if (r.resume) {
        // A checkpoint goes on in the mode it was written in, unless another
        // is asked for; a tolerance alone goes with a tree checkpoint.
        if (!r.precisionGiven && r.treeToleranceGiven &&
            r.resume->state.Mode.evaluation != EvaluationMode::Tree) {
            return Failure{r.resumePath + " was written in " + PrecisionName(r.resume->state.Mode) +
                           " precision; --tree-tolerance goes with --precision tree"};
        }
        Result<TubeModel> restored = RestoreModel(*r.resume, r.mode.evaluation, r.precisionGiven);
        if (!restored.ok()) {
            return Failure{FileMessage(r.resumePath, restored.message())};
        }
        if (r.stepOrderGiven) {
            restored->SetStepOrder(r.stepOrder);
        }
        if (r.treeToleranceGiven) {
            if (const Result<TreeSettings> tree = restored->SetTreeTolerance(r.mode.treeTolerance);
                !tree.ok()) {
                return Failure{tree.message()};
            }
        }
        const AveragingSetup setup = r.Averaging();
        if (setup.from && r.averagingGiven) {
            if (!restored->Averaging.from) {
                restored->SetAveraging(setup);
            } else if (!(restored->Averaging == setup)) {
                return Failure{r.resumePath +
                               " goes on averaging from its own start time, on its own points "
                               "and every K steps; give the same --average-from, "
                               "--average-every, --centreline and --field, or none of them"};
            }
        }
        if (r.tracers) {
            if (!restored->TracersSetup) {
                restored->SetTracers(r.tracers);
            } else if (!(*restored->TracersSetup == *r.tracers)) {
                return Failure{r.resumePath +
                               " goes on with its own tracers; give the same tracer options, or "
                               "none of them"};
            }
        }
        return restored;
    }
    std::optional<TubeModel> model = TubeModel::Build(r.caseData.params, r.mode.evaluation);
    if (!model) {
        return Failure{Msg(kSingularSystemMessage)};
    }
    if (const Result<TreeSettings> tree = model->SetRunMode(r.mode); !tree.ok()) {
        return Failure{tree.message()};
    }
    model->SetStepOrder(r.stepOrder);
    if (!r.AvgPoints().empty()) {
        model->SetAvgSpeedPoints(true, r.AvgPoints());
    }
    if (r.tracers) {
        model->SetTracers(r.tracers);
    }
    if (const AveragingSetup setup = r.Averaging(); setup.from) {
        model->SetAveraging(setup);
    }
    return std::move(*model);
}

std::optional<std::string> StartRecording(RunRecorder& recorder, const TubeModel& model,
                                          const RunRequest& r) {
    if (!r.history.empty()) {
        if (std::optional<std::string> failure =
                recorder.StartHistory(model, r.history, r.probes, r.level)) {
            return failure;
        }
    }
    if (!r.vtk.empty()) {
        if (std::optional<std::string> failure =
                recorder.StartSeries(model, r.vtk, r.every, r.field, {}, r.level)) {
            return failure;
        }
    }
    if (!r.saveState.empty()) {
        recorder.StartCheckpoints(model, r.saveState, r.checkpointEvery, r.caseData, r.level);
    }
    return std::nullopt;
}

}  // namespace tarvelon
