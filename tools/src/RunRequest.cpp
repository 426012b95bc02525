#include "tarvelon/tools/RunRequest.h"

#include "tarvelon/tools/FileIO.h"

namespace tarvelon {

// The result is a reference, so the switched-off case needs a list that outlives the call; the
// static empty one is that list.
const T3dPointArray& RunRequest::AvgPoints() const {
    static const T3dPointArray none;
    return caseData.run.avgEnabled ? caseData.run.avgPoints : none;
}

Result<RunRequest> CheckRunRequest(RunRequest r, bool checkPaths) {
    const Result<TubeParams> params = CheckParams(r.caseData.params);
    if (!params.ok()) {
        return Failure{params.message()};
    }
    r.caseData.params = *params;
    const Result<Real> dt = CheckStepSize(r.caseData.run.dt);
    if (!dt.ok()) {
        return Failure{dt.message()};
    }
    if (!checkPaths) {
        return r;
    }
    for (const std::string* file :
         {&r.saveCase, &r.saveState, &r.history, &r.fieldCsv, &r.fieldPng}) {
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
        // A checkpoint goes on in the precision it was written in.
        if (r.precisionGiven && r.resume->state.DoublePrecision != !IsExact(r.mode)) {
            return Failure{r.resumePath + " was written in " +
                           (r.resume->state.DoublePrecision ? "double" : "exact") +
                           " precision and resumes in it; drop --precision " +
                           PrecisionName(r.mode)};
        }
        Result<TubeModel> restored = RestoreModel(*r.resume, r.mode);
        if (!restored.ok()) {
            return Failure{FileMessage(r.resumePath, restored.message())};
        }
        return restored;
    }
    std::optional<TubeModel> model = TubeModel::Build(r.caseData.params, r.mode);
    if (!model) {
        return Failure{kSingularSystemMessage};
    }
    if (!r.AvgPoints().empty()) {
        model->SetAvgSpeedPoints(true, r.AvgPoints());
    }
    return std::move(*model);
}

// Call it before the first step is run, since StartSeries writes the model's present state at
// once. A failure returns immediately, and outputs started before it stay open in the recorder.
std::optional<std::string> StartRecording(RunRecorder& recorder, const TubeModel& model,
                                          const RunRequest& r) {
    if (!r.history.empty()) {
        if (std::optional<std::string> failure =
                recorder.StartHistory(model, r.history, r.probes)) {
            return failure;
        }
    }
    if (!r.vtk.empty()) {
        if (std::optional<std::string> failure =
                recorder.StartSeries(model, r.vtk, r.every, r.field)) {
            return failure;
        }
    }
    if (!r.saveState.empty()) {
        recorder.StartCheckpoints(model, r.saveState, r.checkpointEvery, r.caseData);
    }
    return std::nullopt;
}

}  // namespace tarvelon
