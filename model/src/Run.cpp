// A run of the simulation: its start and its whole step, shared by the
// window's run loop, its "1 шаг" and the batch tool.
#include "tarvelon/model/TubeModel.h"

namespace tarvelon {

SolveStatus TubeModel::ResetRun() {
    ModelStep = 0;
    ModelTime = 0;
    AvgSpeedSamples = 0;
    FreeFrames.clear();
    FreeFrameOrigins.clear();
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
    return StepStatus::Done;
}

}  // namespace tarvelon
