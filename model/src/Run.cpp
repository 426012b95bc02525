// A run of the simulation: its start and its whole step, shared by the
// window's run loop, its "1 шаг" and the batch tool.
#include <algorithm>
#include <cmath>

#include "tarvelon/core/Language.h"
#include "tarvelon/core/Numbers.h"
#include "tarvelon/model/TubeModel.h"

namespace tarvelon {

Result<Real> CheckStepSize(Real dt) {
    if (!(dt > 0) || !std::isfinite(dt)) {
        return Failure{Msg(kStepSizeMessage)};
    }
    return dt;
}

Result<Real> ReadStepSize(std::string_view text) {
    const std::optional<Real> dt = ParseReal(text);
    return dt ? CheckStepSize(*dt) : Result<Real>(Failure{Msg(kStepSizeMessage)});
}

SolveStatus TubeModel::ResetRun() {
    ModelStep = 0;
    ModelTime = 0;
    StillSteps = 0;
    AvgSpeedSamples = 0;
    FreeFrames.clear();
    FreeFrameOrigins.clear();
    FreeFrameMoves.clear();
    RestartAverages();
    RestartTracers();
    BuildSystemMatrix();
    return SolveSystem();
}

StepStatus TubeModel::RunStep(Real dt) {
    if (!MakeTimeStep(dt)) {
        return StepStatus::StepSizeRefused;
    }
    UpdateSystemMatrix();
    const TFloatArray before = Gammas;
    if (SolveSystem() != SolveStatus::Solved) {
        StillSteps = 0;
        return StepStatus::Singular;
    }
    StillSteps = StillSolution(before, Gammas) ? StillSteps + 1 : 0;
    AccumulateAvgSpeed();
    AccumulateAverages();
    return StepStatus::Done;
}

bool StillSolution(std::span<const Real> before, std::span<const Real> after) {
    if (before.size() != after.size()) {
        return false;
    }
    Real largest = 0, change = 0;
    for (std::size_t i = 0; i < after.size(); ++i) {
        largest = std::max(largest, std::fabs(after[i]));
        change = std::max(change, std::fabs(after[i] - before[i]));
    }
    // (A solved system's circulations are finite.)
    return change <= kStillChange * largest;
}

std::optional<std::int32_t> StillSince(const TubeModelState& model) {
    return model.FlowStopped() ? std::optional<std::int32_t>(model.StillSince()) : std::nullopt;
}

std::string FlowStoppedText(const TubeModelState& model) {
    if (!model.FlowStopped()) {
        return {};
    }
    return FlowStoppedText(model.StillSince());
}

std::string FlowStoppedText(std::int32_t step) {
    return Format(Msg("поток застыл с шага %d"), static_cast<int>(step));
}

}  // namespace tarvelon
