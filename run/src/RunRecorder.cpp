#include "tarvelon/run/RunRecorder.h"

#include "tarvelon/io/FileIO.h"

namespace tarvelon {

std::string CheckpointText(const CaseData& caseData, const TubeModel& model, std::int32_t level) {
    RunState state = CaptureRunState(model);
    state.Level = level;
    return WriteCheckpoint(caseData, state);
}

std::optional<std::string> RunRecorder::StartSeries(const TubeModel& model,
                                                    const std::string& folder, std::int32_t every,
                                                    const std::optional<FieldGrid>& field,
                                                    const FlowLines& flowLines,
                                                    std::int32_t level) {
    Result<VtkSeries> series = VtkSeries::Open(folder, level);
    if (!series.ok()) {
        return series.message();
    }
    std::string message;
    const FieldGrid* grid = field ? &*field : nullptr;
    if (!series->WriteStep(model, flowLines, grid, message)) {
        return message;
    }
    series_ = std::move(*series);
    seriesEvery_ = every < 1 ? 1 : every;
    field_ = field;
    seriesStart_ = model.ModelStep;
    lastCompleted_ = -1;
    return std::nullopt;
}

std::optional<std::string> RunRecorder::RestartSeries(const TubeModel& model,
                                                      const FlowLines& flowLines,
                                                      std::optional<std::int32_t> level) {
    if (!series_) {
        return std::nullopt;
    }
    const std::string folder = series_->Folder();
    const std::optional<FieldGrid> field = field_;
    // The series of the model that was is no series of this one.
    std::optional<std::string> failure = StartSeries(model, folder, seriesEvery_, field, flowLines,
                                                     level.value_or(series_->Level()));
    if (failure) {
        series_.reset();
    }
    return failure;
}

std::optional<std::string> RunRecorder::StartHistory(const TubeModel& model,
                                                     const std::string& path,
                                                     const T3dPointArray& probes,
                                                     std::int32_t level) {
    Result<HistoryWriter> history = HistoryWriter::Open(path, probes, model, level);
    if (!history.ok()) {
        return history.message();
    }
    history_ = std::move(*history);
    return std::nullopt;
}

void RunRecorder::StartCheckpoints(const TubeModel& model, const std::string& path,
                                   std::int32_t every, CaseData caseData, std::int32_t level) {
    checkpoint_ = path;
    checkpointLevel_ = level;
    checkpointEvery_ = every;
    checkpointStart_ = model.ModelStep;
    caseData_ = std::move(caseData);
}

std::optional<std::string> RunRecorder::WriteSeriesStep(const TubeModel& model,
                                                        const FlowLines& flowLines) {
    std::string message;
    const FieldGrid* grid = field_ ? &*field_ : nullptr;
    if (!series_->WriteStep(model, flowLines, grid, message)) {
        series_.reset();
        return message;
    }
    return std::nullopt;
}

std::optional<std::string> RunRecorder::WriteCheckpoint(const TubeModel& model) {
    std::string message;
    if (!WriteFileAtomically(checkpoint_, CheckpointText(caseData_, model, checkpointLevel_),
                             message)) {
        return message;
    }
    return std::nullopt;
}

std::optional<std::string> RunRecorder::AfterStep(const TubeModel& model,
                                                  const FlowLines& flowLines) {
    lastCompleted_ = model.ModelStep;
    std::optional<std::string> failure;
    std::string message;
    if (history_ && !history_->Append(model, message)) {
        history_.reset();
        failure = message;
    }
    if (!failure && series_ && (model.ModelStep - seriesStart_) % seriesEvery_ == 0) {
        failure = WriteSeriesStep(model, flowLines);
    }
    if (!failure && !checkpoint_.empty() && checkpointEvery_ > 0 &&
        (model.ModelStep - checkpointStart_) % checkpointEvery_ == 0) {
        failure = WriteCheckpoint(model);
    }
    return failure;
}

std::optional<std::string> RunRecorder::Finish(const TubeModel& model, const FlowLines& flowLines) {
    // A step whose system came out singular is no completed step: the last
    // one written stays the last.
    const bool completed = model.ModelStep == lastCompleted_ || model.ModelStep == seriesStart_;
    if (series_ && completed && series_->LastStep() != model.ModelStep) {
        if (std::optional<std::string> failure = WriteSeriesStep(model, flowLines)) {
            return failure;
        }
    }
    if (!checkpoint_.empty()) {
        return WriteCheckpoint(model);
    }
    return std::nullopt;
}

}  // namespace tarvelon
