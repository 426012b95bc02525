// The main window's exports: the ParaView series and the history kept from
// "Файл" and written after every step of the runs (RunRecorder), and the flow
// lines the window has drawn since the last "Удалить", which the series
// carries. Each call gives the message of a failure, which the window shows;
// no widget of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tarvelon/model/TubeModel.h"
#include "tarvelon/run/RunRecorder.h"

namespace tarvelon::ui {

class WindowExports {
  public:
    // The series in `folder` from the model's step: with every = 0 that step
    // alone and no series kept any more, with every = K the series kept in
    // place of the one before. A failure leaves the kept series as it was.
    // level: the run's (RunRecorder names it when not 0), here and below.
    std::optional<std::string> StartSeries(const TubeModel& model, const std::string& folder,
                                           int every, std::int32_t level = 0);
    // The history at `path` in place of the kept one, at the probe point and
    // the model's average-speed points.
    std::optional<std::string> StartHistory(const TubeModel& model, const std::string& path,
                                            const T3dPoint& probe, std::int32_t level = 0);
    // The model's run began anew: the kept series starts over in its folder,
    // at the run's level of now.
    std::optional<std::string> RestartSeries(const TubeModel& model, std::int32_t level);
    // After a completed step; at the end of a run.
    std::optional<std::string> AfterStep(const TubeModel& model);
    std::optional<std::string> RunEnded(const TubeModel& model);

    // The flow lines drawn, as traced.
    const std::vector<T3dPointArray>& FlowLines() const { return flowLines_; }
    void AddFlowLine(T3dPointArray points) { flowLines_.push_back(std::move(points)); }
    void ClearFlowLines() { flowLines_.clear(); }

    const RunRecorder& Recorder() const { return recorder_; }

  private:
    RunRecorder recorder_;
    std::vector<T3dPointArray> flowLines_;
};

}  // namespace tarvelon::ui
