// A run of the simulation: its start and its whole step, shared by the
// window's run loop, its "1 шаг" and the batch tool.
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
    if (SolveSystem() != SolveStatus::Solved) {
        return StepStatus::Singular;
    }
    AccumulateAvgSpeed();
    AccumulateAverages();
    return StepStatus::Done;
}

}  // namespace tarvelon
