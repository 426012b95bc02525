#include "tarvelon/main/WindowRun.h"

#include <QElapsedTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <chrono>

namespace tarvelon::ui {

WindowRun::WindowRun() {
    pool_.setMaxThreadCount(1);
    pool_.setExpiryTimeout(-1);
}

WindowRun::~WindowRun() {
    pool_.waitForDone();
}

std::int64_t WindowRun::Now() const {
    if (clock_) {
        return clock_();
    }
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void WindowRun::StartWorker(TubeModel model, Real dt, std::int32_t most) {
    workerDt_ = dt;
    watcher_.setFuture(QtConcurrent::run(&pool_, [model = std::move(model), dt, hook = stepHook_,
                                                  most, drawing = drawing_]() mutable {
        Outcomes done;
        for (;;) {
            if (hook) {
                hook();
            }
            QElapsedTimer clock;
            clock.start();
            const StepStatus status = model.RunStep(dt);
            const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
            const bool more = status == StepStatus::Done &&
                              static_cast<std::int32_t>(done.size()) + 1 < most && drawing->load();
            if (!more) {
                done.push_back(StepOutcome{std::move(model), status, seconds});
                return done;
            }
            TubeModel next = model.CopyForStep();
            done.push_back(StepOutcome{std::move(model), status, seconds});
            model = std::move(next);
        }
    }));
}

void WindowRun::Begin(std::optional<forms::RunTarget> target, Real startTime) {
    target_ = target;
    startTime_ = startTime;
    stepsDone_ = 0;
    runStartNs_ = Now();
    pace_.Restart();
}

void WindowRun::SingleStepTaken() {
    paceSteps_ = 1;
    paceNanos_ = Now() - stepStartNs_;
}

void WindowRun::Ended() {
    if (stepsDone_ > 0) {
        paceSteps_ = stepsDone_;
        paceNanos_ = Now() - runStartNs_;
    }
    target_.reset();
}

bool WindowRun::TargetReached(Real modelTime) const {
    if (!target_) {
        return false;
    }
    if (target_->steps > 0) {
        return stepsDone_ >= target_->steps;
    }
    return modelTime >= *target_->untilTime - dt_ * 1e-9L;
}

std::int32_t WindowRun::MostAhead(bool running) const {
    if (!running) {
        return 1;
    }
    return target_ && target_->steps > 0
               ? std::clamp(target_->steps - stepsDone_, 1, kMaxStepsAhead)
               : kMaxStepsAhead;
}

int WindowRun::Progress(Real modelTime, int parts) const {
    if (!target_) {
        return 0;
    }
    if (target_->steps > 0) {
        return std::min(stepsDone_, target_->steps);
    }
    const Real span = *target_->untilTime - startTime_;
    const Real done = span > 0 ? (modelTime - startTime_) / span : 1;
    return static_cast<int>(std::clamp(done, Real{0}, Real{1}) * parts);
}

double WindowRun::StepsPerMinute(bool running, double lastStepSeconds) const {
    const bool current = running && stepsDone_ > 0;
    const double steps = current ? stepsDone_ : paceSteps_;
    const double seconds = static_cast<double>(current ? Now() - runStartNs_ : paceNanos_) / 1e9;
    return steps > 0 && seconds > 0 ? 60.0 * steps / seconds : 60.0 / lastStepSeconds;
}

}  // namespace tarvelon::ui
