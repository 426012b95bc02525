#include "tarvelon/main/WindowExports.h"

namespace tarvelon::ui {

std::optional<std::string> WindowExports::StartSeries(const TubeModel& model,
                                                      const std::string& folder, int every,
                                                      std::int32_t level) {
    // "now" writes this step alone and keeps none.
    RunRecorder now;
    RunRecorder& recorder = every == 0 ? now : recorder_;
    if (std::optional<std::string> failure =
            recorder.StartSeries(model, folder, every, std::nullopt, flowLines_, level)) {
        return failure;
    }
    if (every == 0) {
        recorder_.StopSeries();
    }
    return std::nullopt;
}

std::optional<std::string> WindowExports::StartHistory(const TubeModel& model,
                                                       const std::string& path,
                                                       const T3dPoint& probe, std::int32_t level) {
    return recorder_.StartHistory(model, path, T3dPointArray{probe}, level);
}

std::optional<std::string> WindowExports::RestartSeries(const TubeModel& model,
                                                        std::int32_t level) {
    return recorder_.RestartSeries(model, flowLines_, level);
}

std::optional<std::string> WindowExports::AfterStep(const TubeModel& model) {
    return recorder_.AfterStep(model, flowLines_);
}

std::optional<std::string> WindowExports::RunEnded(const TubeModel& model) {
    return recorder_.Finish(model, flowLines_);
}

}  // namespace tarvelon::ui
