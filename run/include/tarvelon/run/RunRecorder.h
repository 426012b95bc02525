// What a run writes as it goes, for every program that runs steps: the batch
// tool, a sweep's runs, tarvelon-mpi's writer and the window's exports.
//
// Each part is started on its own (the window starts and stops them from its
// menu; the batch tool starts those its options name before the first step):
//   - the ParaView series: the step it starts at, then every K-th step
//     counted from there, and the last completed step of the run always;
//   - the history: one CSV row after every step (HistoryWriter; a fast-mode
//     run's file starts with its precision line);
//   - checkpoints: every K-th step, and at the end of the run.
// The run calls AfterStep after every completed step and Finish once it
// ends. A part whose file cannot be written stops, and the call gives the
// message naming the file; the other parts go on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tarvelon/io/CaseFile.h"
#include "tarvelon/io/Export.h"

namespace tarvelon {

// The checkpoint's text of caseData and the model's state, the state labelled
// with the run's level: what the recorder's checkpoints write, and the
// window's "Сохранить состояние" and recovery file.
std::string CheckpointText(const CaseData& caseData, const TubeModel& model, std::int32_t level);

class RunRecorder {
  public:
    using FlowLines = std::vector<T3dPointArray>;

    // The series in folder (made if missing) from the model's step on, every
    // K-th step (K >= 1); with a grid, the field is sampled into each step.
    // Writes the current step. The message when the folder or the step cannot
    // be written (the series kept so far, if any, goes on then).
    // level: the run's, named in every file of the series when it is not 0.
    std::optional<std::string> StartSeries(const TubeModel& model, const std::string& folder,
                                           std::int32_t every,
                                           const std::optional<FieldGrid>& field = std::nullopt,
                                           const FlowLines& flowLines = {}, std::int32_t level = 0);
    // The same folder, every and grid, started anew from the model's step
    // (after the model was rebuilt or replaced); nothing when no series runs.
    // A series that cannot start anew stops. level: the run's from here
    // (none: the series' own).
    std::optional<std::string> RestartSeries(const TubeModel& model,
                                             const FlowLines& flowLines = {},
                                             std::optional<std::int32_t> level = std::nullopt);
    void StopSeries() { series_.reset(); }

    // The history's header, at the probe points and the model's average-speed
    // points. The message when the file cannot be written (the history kept
    // so far, if any, goes on then).
    // level: the run's, named in the header when it is not 0.
    std::optional<std::string> StartHistory(const TubeModel& model, const std::string& path,
                                            const T3dPointArray& probes, std::int32_t level = 0);
    void StopHistory() { history_.reset(); }

    // A checkpoint of caseData and the model's state, every K-th step of the
    // run (K = 0: only at the end); level: the run's, carried in its state.
    void StartCheckpoints(const TubeModel& model, const std::string& path, std::int32_t every,
                          CaseData caseData, std::int32_t level = 0);

    // After every completed step of the model.
    std::optional<std::string> AfterStep(const TubeModel& model, const FlowLines& flowLines = {});
    // The run ended (completed, stopped, or at a step whose system was
    // singular): the series gets the last completed step unless it has it;
    // the checkpoint is written.
    std::optional<std::string> Finish(const TubeModel& model, const FlowLines& flowLines = {});

    const VtkSeries* Series() const { return series_ ? &*series_ : nullptr; }
    std::int32_t SeriesEvery() const { return series_ ? seriesEvery_ : 0; }
    const HistoryWriter* History() const { return history_ ? &*history_ : nullptr; }

  private:
    std::optional<std::string> WriteSeriesStep(const TubeModel& model, const FlowLines& flowLines);
    std::optional<std::string> WriteCheckpoint(const TubeModel& model);

    std::optional<VtkSeries> series_;
    std::int32_t seriesEvery_ = 1;
    std::int32_t seriesStart_ = 0;
    std::optional<FieldGrid> field_;

    std::optional<HistoryWriter> history_;

    std::string checkpoint_;
    std::int32_t checkpointEvery_ = 0;
    std::int32_t checkpointStart_ = 0;
    CaseData caseData_;
    std::int32_t checkpointLevel_ = 0;

    // The step AfterStep saw last (-1: none yet).
    std::int32_t lastCompleted_ = -1;
};

}  // namespace tarvelon
