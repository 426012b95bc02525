// The main window's run: the worker thread that computes the steps, and the
// bookkeeping of the run under way (its step size and target, the steps it
// has taken, its clock and the pace of its steps and of its drawing). The
// window starts, stops and shows the run with its buttons and status bar and
// asks this class what the run has come to. No widget of its own.
#pragma once

#include <QFutureWatcher>
#include <QThreadPool>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "tarvelon/forms/uRunSteps.h"
#include "tarvelon/main/RedrawPace.h"
#include "tarvelon/model/TubeModel.h"

namespace tarvelon::ui {

class WindowRun {
  public:
    // One step of the worker's: the model after it, how it went and the
    // seconds it took.
    struct StepOutcome {
        TubeModel model;
        StepStatus status = StepStatus::Done;
        double seconds = 0;
    };
    using Outcomes = std::vector<StepOutcome>;
    // The most steps the worker computes ahead of the window.
    static constexpr std::int32_t kMaxStepsAhead = 64;

    // One worker thread, kept for the life of the window, so the parallel
    // team of the step is made once.
    WindowRun();
    // A step still computing ends first.
    ~WindowRun();
    WindowRun(const WindowRun&) = delete;
    WindowRun& operator=(const WindowRun&) = delete;

    // --- the worker ---
    // Its steps done: Outcomes() gives them (connect to `finished`).
    QFutureWatcher<Outcomes>& Watcher() { return watcher_; }
    // Steps of `model` (a copy for the step) in `dt`, the hook called before
    // each: one, and while the window draws (Drawing) the next ones after it
    // up to `most` in all.
    void StartWorker(TubeModel model, Real dt, std::int32_t most);
    Outcomes TakeOutcomes() { return watcher_.future().takeResult(); }
    // The step size the worker's steps were started with.
    Real WorkerDt() const { return workerDt_; }
    // The window is drawing: the worker may go on to the next step.
    void SetDrawing(bool drawing) { drawing_->store(drawing); }
    void SetStepHook(std::function<void()> hook) { stepHook_ = std::move(hook); }

    // --- the clock ---
    // Nanoseconds of a steady clock, or of the one given (empty: the steady
    // clock again).
    void SetClock(std::function<std::int64_t()> nanos) { clock_ = std::move(nanos); }
    std::int64_t Now() const;

    // --- the run under way ---
    // A run to `target` (none: until "Стоп") begins at model time
    // `startTime`: no steps taken, its clock and drawing pace from now.
    void Begin(std::optional<forms::RunTarget> target, Real startTime);
    // A step begins (of the run or "1 шаг"); one of the run was taken.
    void StepStarted() { stepStartNs_ = Now(); }
    void RunStepTaken() { ++stepsDone_; }
    // "1 шаг" taken: the pace is of that one step.
    void SingleStepTaken();
    // The run has ended: the pace is of its steps; no target any more.
    void Ended();
    std::int32_t StepsDone() const { return stepsDone_; }
    const std::optional<forms::RunTarget>& Target() const { return target_; }
    // The step size of the run under way, read at its start and each time
    // the step box's editing finishes.
    Real Dt() const { return dt_; }
    void SetDt(Real dt) { dt_ = dt; }
    // The target reached at model time `modelTime`: its steps taken, or the
    // moment within a hair of the step size, so that a sum of equal steps
    // that should land on it does.
    bool TargetReached(Real modelTime) const;
    // How many steps the worker may compute for a run (`running`) or "1
    // шаг": no more than the target's steps left.
    std::int32_t MostAhead(bool running) const;
    // The run's progress at `modelTime` in `parts` parts for a run to a
    // moment, in steps for one to a number of steps.
    int Progress(Real modelTime, int parts) const;
    // Steps a minute by the wall clock: of the run under way (`running`),
    // else of the last run or "1 шаг"; from `lastStepSeconds` before any.
    double StepsPerMinute(bool running, double lastStepSeconds) const;

    // --- drawing ---
    RedrawPace& Pace() { return pace_; }
    // A drawing of the run done (counted; the hook called first).
    void SetDrawHook(std::function<void()> hook) { drawHook_ = std::move(hook); }
    void CallDrawHook() const {
        if (drawHook_) {
            drawHook_();
        }
    }
    int Redraws() const { return redraws_; }
    void Drew() { ++redraws_; }
    // Steps the worker computed while the window drew, beyond the one it was
    // handed.
    int StepsAhead() const { return stepsAhead_; }
    void TookAhead() { ++stepsAhead_; }

  private:
    QThreadPool pool_;
    QFutureWatcher<Outcomes> watcher_;
    std::shared_ptr<std::atomic<bool>> drawing_ = std::make_shared<std::atomic<bool>>(false);
    Real workerDt_ = 0;
    std::function<void()> stepHook_;
    std::function<void()> drawHook_;
    std::function<std::int64_t()> clock_;

    Real dt_ = 0;
    std::optional<forms::RunTarget> target_;
    Real startTime_ = 0;
    std::int32_t stepsDone_ = 0;
    std::int64_t runStartNs_ = 0;   // the run under way began
    std::int64_t stepStartNs_ = 0;  // the step under way began
    // The steps and wall-clock time of the last run (or "1 шаг").
    std::int32_t paceSteps_ = 0;
    std::int64_t paceNanos_ = 0;
    RedrawPace pace_;
    int redraws_ = 0;
    int stepsAhead_ = 0;
};

}  // namespace tarvelon::ui
