// A run of the simulation: its start and its whole step, shared by the
// window's run loop, its "1 шаг" and the batch tool.
#include <algorithm>
#include <cmath>

#include "tarvelon/core/Language.h"
#include "tarvelon/core/Numbers.h"
#include "tarvelon/core/Threads.h"
#include "tarvelon/model/TubeModel.h"

namespace tarvelon {

namespace {

// The rib evaluations a thread of a step should have at least: about a
// millisecond's work, so that the hand-over to the threads and their waits
// stay small beside it.
constexpr double kExactEvaluationsPerThread = 2e4;
constexpr double kFastEvaluationsPerThread = 3e5;

// The step's rib evaluations, roughly: every target (the free frames' moves,
// the system's rows, the probe points) against every rib.
double StepEvaluations(const TubeModel& m) {
    double ribs = 0;
    for (const TVortexFrame& f : m.VortexFrames) {
        ribs += static_cast<double>(f.Ribs.size());
    }
    for (const TVortexFrame& f : m.FreeFrames) {
        ribs += static_cast<double>(f.Ribs.size());
    }
    const double targets =
        static_cast<double>(m.FreeFrames.size() + m.CalcPoints.size() + m.AvgSpeedPoints.size());
    return ribs * targets;
}

}  // namespace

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

Result<std::int32_t> CheckRunLevel(std::optional<std::int64_t> level) {
    if (!level || *level < 0 || *level >= kMaxConvergenceLevels) {
        return Failure{Format("a level from 0 to %d", kMaxConvergenceLevels - 1)};
    }
    return static_cast<std::int32_t>(*level);
}

Result<std::int32_t> CheckStepOrder(std::int64_t order) {
    if (order != 1 && order != 2) {
        return Failure{Msg(kStepOrderMessage)};
    }
    return static_cast<std::int32_t>(order);
}

Result<std::int32_t> ReadStepOrder(std::string_view text) {
    const std::optional<std::int32_t> order = ParseInt(text);
    return order ? CheckStepOrder(*order) : Result<std::int32_t>(Failure{Msg(kStepOrderMessage)});
}

StepStatus TubeModel::RunStep(Real dt) {
    // A small step on many threads spends more on handing out and waiting
    // than it saves: the threads follow the work (at most as many as set).
    const ScopedThreads threads(
        ThreadsForWork(StepEvaluations(*this),
                       IsExact(mode_) ? kExactEvaluationsPerThread : kFastEvaluationsPerThread));
    if (stepOrder_ == 2) {
        StepStatus status = StepStatus::Done;
        if (!MakeSecondOrderStep(dt, status)) {
            return status;
        }
    } else if (!MakeTimeStep(dt)) {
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
