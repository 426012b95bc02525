// The run of the simulation in the main window: each step computed on a
// worker thread on a copy of the model, the window's part between two steps
// (the model taken after every step, the window drawn at the pace of
// RedrawPace and after the last step), the state of the run's buttons, the
// status bar, "Выполнить шаги…" and the close of the window during a step.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "WindowText.h"
#include "tarvelon/analysis/Centreline.h"
#include "tarvelon/analysis/Convergence.h"
#include "tarvelon/core/Language.h"
#include "tarvelon/core/Numbers.h"
#include "tarvelon/fieldmap/uVelocityMap.h"
#include "tarvelon/forms/FormSupport.h"
#include "tarvelon/forms/uAveraging.h"
#include "tarvelon/forms/uRunSteps.h"
#include "tarvelon/main/Unit1.h"
#include "tarvelon/plots/uCaptureChart.h"
#include "tarvelon/plots/uCentreline.h"
#include "tarvelon/plots/uPlots.h"
#include "tarvelon/scene/SceneView.h"

namespace tarvelon::ui {
namespace {

// The bar of a run to a moment runs over this many parts.
constexpr int kTimeProgressParts = 1000;
// While a modal window is open the run waits, looking again after this long.
constexpr int kModalWaitMs = 50;

// The model time in the status bar: enough digits for a long run's.
constexpr int kStatusTimeDigits = 7;

QString Seconds(double s) {
    return QString::number(s, 'f', 3);
}

}  // namespace

void TForm1::BuildRunParts() {
    connect(&run_.Watcher(), &QFutureWatcher<WindowRun::Outcomes>::finished, this,
            &TForm1::StepFinished);
    connect(edStep, &QLineEdit::editingFinished, this, &TForm1::edStepEditingFinished);

    lbStatus = new QLabel(this);
    lbStatus->setObjectName("lbStatus");
    // Always two lines high, so the view does not change its size as the
    // second line comes and goes.
    lbStatus->setMinimumHeight(2 * lbStatus->fontMetrics().lineSpacing() + 2);
    pbRun = new QProgressBar(this);
    pbRun->setObjectName("pbRun");
    pbRun->setMaximumWidth(200);
    pbRun->hide();
    statusBar()->addWidget(lbStatus, 1);
    statusBar()->addPermanentWidget(pbRun);
    // The client area keeps its size above the status bar.
    resize(width(), height() + statusBar()->sizeHint().height());
    UpdateStatus();
}

void TForm1::SetClock(std::function<std::int64_t()> nanos) {
    run_.SetClock(std::move(nanos));
}

std::int64_t TForm1::Now() const {
    return run_.Now();
}

std::optional<Real> TForm1::ReadStepSize() {
    const Result<Real> dt = tarvelon::ReadStepSize(Text(edStep));
    if (!dt.ok()) {
        ShowError(Q(dt.message()));
        return std::nullopt;
    }
    return *dt;
}

// --- the buttons ---

void TForm1::btnStartClick() {
    if (Busy()) {
        return;
    }
    // A step size that does not read starts nothing and resets nothing.
    const std::optional<Real> dt = ReadStepSize();
    if (!dt || !ConfirmDiscardRun()) {
        return;
    }
    run_.SetDt(*dt);
    KeepLevelFor(*dt);
    StopFlag = false;
    files_.ForgetState();
    const SolveStatus status = model_.ResetRun();
    // The run averages on the axis range and the map's grid of now.
    ApplyAveraging();
    // ResetRun restarted the tracers.
    TracersRestarted();
    view_.Scene().DeleteFreeFrames();
    GLSceneViewer1->sceneChanged();
    if (status != SolveStatus::Solved) {
        ShowError(Msg(kSingularSystemMessage));
        StopFlag = true;
        ShowStopped();
        return;
    }
    if (!RestartSeries()) {
        StopFlag = true;
        ShowStopped();
        return;
    }
    StartRun(std::nullopt);
}

void TForm1::btnStopClick() {
    StopFlag = true;
    // A click gave "Стоп" the focus; disabled, it would pass the focus on to
    // the probe's boxes. The focus goes to "Продолжить" once it is enabled.
    // Until then the client area holds it, taking no keys.
    if (focusWidget() == btnStop) {
        Client->setFocus(Qt::OtherFocusReason);
        focusContinue_ = true;
    }
    ShowStopped();
}

void TForm1::btnContinueClick() {
    RunFromHere(std::nullopt);
}

void TForm1::btnStepClick() {
    if (Busy()) {
        return;
    }
    if (const std::optional<Real> dt = ReadStepSize()) {
        KeepLevelFor(*dt);
        StartStep(*dt);
    }
}

bool TForm1::RunSteps(const forms::RunTarget& target) {
    return RunFromHere(target);
}

bool TForm1::RunFromHere(std::optional<forms::RunTarget> target) {
    if (Busy()) {
        return false;
    }
    const std::optional<Real> dt = ReadStepSize();
    if (!dt) {
        return false;
    }
    run_.SetDt(*dt);
    KeepLevelFor(*dt);
    StopFlag = false;
    StartRun(target);
    return true;
}

void TForm1::miRunStepsClick() {
    if (Busy()) {
        return;
    }
    forms_.frmRunSteps->Load(model_.ModelTime);
    if (forms_.frmRunSteps->exec() != QDialog::Accepted) {
        return;
    }
    const Result<forms::RunTarget> checked = forms_.frmRunSteps->ReadTarget();
    if (checked.ok()) {
        RunSteps(*checked);
    }
}

// --- the level and the step order ---

void TForm1::miLevelClick() {
    if (Busy()) {
        return;
    }
    bool ok = false;
    const int level = QInputDialog::getInt(
        this, tr("Уровень измельчения"),
        tr("Уровень k текущего случая (0 – %1): кольца, рёбра и секторы диска ×2^k,\n"
           "H и шаг по времени /2^k, как у tarvelon-batch --level k.")
            .arg(kMaxConvergenceLevels - 1),
        1, 0, kMaxConvergenceLevels - 1, 1, &ok);
    if (ok) {
        ApplyLevel(level);
    }
}

bool TForm1::ApplyLevel(std::int32_t level) {
    if (Busy() || level < 0 || level >= kMaxConvergenceLevels) {
        return false;
    }
    const std::optional<Real> dt = ReadStepSize();
    if (!dt) {
        return false;
    }
    const Result<TubeParams> params = CheckParams(RefinedParams(model_.Params(), level));
    if (!params.ok()) {
        ShowError(tr("Уровень %1: ").arg(level) + Q(params.message()));
        return false;
    }
    const Result<Real> refinedDt = CheckStepSize(RefinedStep(*dt, level));
    if (!refinedDt.ok()) {
        ShowError(tr("Уровень %1: ").arg(level) + Q(refinedDt.message()));
        return false;
    }
    // A case at level j (with its step size) refined by `level` more is at
    // their sum, which must be a level of the rule; with a step size of its
    // own the case is at none.
    const std::int32_t held = LevelFor(*dt);
    if (held + level >= kMaxConvergenceLevels) {
        ShowError(tr("Уровень %1: случай уже на уровне %2, а последний уровень — %3.")
                      .arg(level)
                      .arg(held)
                      .arg(kMaxConvergenceLevels - 1));
        return false;
    }
    return InstallParams(*params, *refinedDt, held + level);
}

void TForm1::SetLevel(std::int32_t level, Real dt) {
    level_ = level;
    levelDt_ = dt;
    UpdateStatus();
}

std::int32_t TForm1::LevelFor(Real dt) const {
    return SameBits(dt, levelDt_) ? level_ : 0;
}

void TForm1::KeepLevelFor(Real dt) {
    if (LevelFor(dt) != level_) {
        SetLevel(0, dt);
    }
}

void TForm1::SetStepOrder(std::int32_t order) {
    (order == 2 ? miStepOrder2 : miStepOrder1)->setChecked(true);
    ApplyStepOrder();
    UpdateStatus();
}

std::int32_t TForm1::StepOrder() const {
    return miStepOrder2->isChecked() ? 2 : 1;
}

void TForm1::ApplyStepOrder() {
    model_.SetStepOrder(StepOrder());
}

void TForm1::ShowStepOrder() {
    (model_.GetStepOrder() == 2 ? miStepOrder2 : miStepOrder1)->setChecked(true);
    UpdateStatus();
}

// --- time averages ---

namespace {

// The grid "Поле скоростей" shows for these parameters, else the default.
FieldGrid AveragedGrid(const forms::TfrmVelocityMap* map, const TubeParams& params) {
    if (map != nullptr && map->Sample() && map->SampleParams() == params) {
        return map->Sample()->grid;
    }
    return DefaultFieldGrid(params);
}

std::int64_t GridPoints(const FieldGrid& grid) {
    return static_cast<std::int64_t>(grid.nx) * grid.nr;
}

}  // namespace

AveragingSetup TForm1::AveragingFor() const {
    AveragingSetup setup;
    setup.from = averageFrom_;
    setup.every = averageEvery_;
    if (!setup.from) {
        return setup;
    }
    const TubeParams& params = model_.Params();
    const CentrelineRange range = forms_.frmCentreline != nullptr
                                      ? forms_.frmCentreline->AveragedRange(params)
                                      : forms::TfrmCentreline::DefaultRange(params);
    setup.axis = CentrelinePoints(params, range);
    const FieldGrid grid = AveragedGrid(forms_.frmVelocityMap, params);
    if (GridPoints(grid) <= static_cast<std::int64_t>(kMaxAveragedGridPoints)) {
        setup.grid = FieldPoints(grid);
    }
    return setup;
}

void TForm1::ApplyAveraging() {
    if (stepping_) {
        return;
    }
    // The window's own points and a setting read through its checks: the
    // setup always passes; should it not, the model averages nothing.
    const Result<AveragingSetup> checked = CheckAveragingSetup(AveragingFor());
    model_.SetAveraging(checked.ok() ? *checked : AveragingSetup{});
    UpdateStatus();
}

void TForm1::miAveragingClick() {
    if (Busy() || forms_.frmAveraging == nullptr) {
        return;
    }
    const TubeParams& params = model_.Params();
    const CentrelineRange range = forms_.frmCentreline != nullptr
                                      ? forms_.frmCentreline->AveragedRange(params)
                                      : forms::TfrmCentreline::DefaultRange(params);
    const FieldGrid grid = AveragedGrid(forms_.frmVelocityMap, params);
    QString note = tr("Ось: %1 точек, x от %2 до %3 м от торца (окно «Скорость на "
                      "оси»), после каждого шага.\n")
                       .arg(range.n)
                       .arg(forms::Readable(range.x0), forms::Readable(range.x1));
    if (GridPoints(grid) <= static_cast<std::int64_t>(kMaxAveragedGridPoints)) {
        note += tr("Поле: сетка %1 × %2 окна «Поле скоростей», через K шагов.")
                    .arg(grid.nx)
                    .arg(grid.nr);
    } else {
        note += tr("Поле не осредняется: в сетке %1 × %2 больше %3 точек.")
                    .arg(grid.nx)
                    .arg(grid.nr)
                    .arg(kMaxAveragedGridPoints);
    }
    note += tr("\nНовая настройка начинает осреднение заново.");
    forms_.frmAveraging->Load(averageFrom_, averageEvery_, note);
    if (forms_.frmAveraging->exec() != QDialog::Accepted) {
        return;
    }
    const Result<forms::AveragingInput> input = forms_.frmAveraging->ReadInput();
    if (!input.ok()) {
        return;
    }
    averageFrom_ = input->from;
    averageEvery_ = input->every;
    ApplyAveraging();
    UpdateTitle();
}

void TForm1::edStepEditingFinished() {
    if (!running_ || StopFlag || readingStep_) {
        return;
    }
    readingStep_ = true;  // the message box takes the focus from the box
    const std::optional<Real> dt = ReadStepSize();
    readingStep_ = false;
    if (dt) {
        run_.SetDt(*dt);
        KeepLevelFor(*dt);
        return;
    }
    // As "Стоп": the step under way is the last.
    StopFlag = true;
    ShowStopped();
}

// --- the run ---

void TForm1::StartRun(std::optional<forms::RunTarget> target) {
    running_ = true;
    run_.Begin(target, model_.ModelTime);
    files_.Recovery().RunStarted();
    if (target) {
        pbRun->setRange(0, target->steps > 0 ? target->steps : kTimeProgressParts);
        pbRun->setValue(0);
        pbRun->show();
    } else {
        pbRun->hide();
    }
    UpdateRunControls();
    NextRunStep();
}

void TForm1::NextRunStep() {
    if (!running_ || stepping_) {
        return;
    }
    if (closeRequested_) {
        EndRun();
        return;
    }
    // A modal window (a report, a question, a dialog) holds the run until it
    // is closed; meanwhile the window shows the last step.
    if (QApplication::activeModalWidget() != nullptr) {
        if (shownStale_) {
            ShowRun();
        }
        QTimer::singleShot(kModalWaitMs, this, &TForm1::NextRunStep);
        return;
    }
    StartStep(run_.Dt());
    // The window draws while the step computes, when the pace allows; the
    // worker meanwhile goes on with the next steps.
    if (shownStale_ && run_.Pace().Due(Now())) {
        run_.SetDrawing(true);
        ShowRun();
        run_.SetDrawing(false);
    }
}

namespace {

// The modes of "Режим:", in the order of its items.
constexpr EvaluationMode kPrecisionChoice[] = {EvaluationMode::Packed, EvaluationMode::Double,
                                               EvaluationMode::Tree};

int PrecisionIndex(EvaluationMode mode) {
    return IsExact(mode) ? 0 : mode == EvaluationMode::Tree ? 2 : 1;
}

}  // namespace

void TForm1::cbPrecisionChange() {
    ApplyFastMode();
    UpdateStatus();
    // The mode belongs to the case.
    UpdateTitle();
}

void TForm1::ApplyFastMode() {
    // The step under way goes on in the mode it started in (on its own copy);
    // an exact mode stays as it is while the choice is exact.
    const int chosen = std::clamp(cbPrecision->currentIndex(), 0, 2);
    if (chosen != PrecisionIndex(model_.GetEvaluationMode())) {
        model_.SetEvaluationMode(kPrecisionChoice[chosen]);
    }
}

void TForm1::ApplyMode(const RunMode& mode) {
    if (mode.evaluation == EvaluationMode::Tree) {
        // A tolerance read from a case has passed its check.
        (void)model_.SetTreeTolerance(mode.treeTolerance);
    }
    {
        const QSignalBlocker quiet(cbPrecision);
        cbPrecision->setCurrentIndex(PrecisionIndex(mode.evaluation));
    }
    ApplyFastMode();
    UpdateStatus();
}

void TForm1::ShowFastMode() {
    const QSignalBlocker quiet(cbPrecision);
    cbPrecision->setCurrentIndex(PrecisionIndex(model_.GetEvaluationMode()));
    UpdateStatus();
}

void TForm1::StartStep(Real dt) {
    stepping_ = true;
    run_.StepStarted();
    UpdateRunControls();
    // Within a run the status bar follows at the window's pace (ShowRun).
    if (!running_ || run_.StepsDone() == 0) {
        UpdateStatus();
    }
    // The copy leaves out the matrix, which the step fills anew, and shares
    // the attached frames' coefficients with the window's model. A run to a
    // number of steps has the worker go no further than its last.
    run_.StartWorker(model_.CopyForStep(), dt, run_.MostAhead(running_));
}

void TForm1::StepFinished() {
    WindowRun::Outcomes outs = run_.TakeOutcomes();
    stepping_ = false;
    for (std::size_t i = 0; i < outs.size(); ++i) {
        // The worker's next step was computed in the settings this one had.
        const EvaluationMode mode = outs[i].model.GetEvaluationMode();
        const std::int32_t order = outs[i].model.GetStepOrder();
        if (i > 0) {
            run_.TookAhead();
        }
        if (!TakeStep(std::move(outs[i]))) {
            return;
        }
        if (i + 1 == outs.size()) {
            break;
        }
        // The worker's next step is the step under way: the calls posted
        // meanwhile (a close, "Стоп", a held command) are made now, as they
        // would be between two steps, and find it under way.
        stepping_ = true;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        stepping_ = false;
        if (closeRequested_ || !NextStepHolds(mode, order)) {
            // Dropped: the run starts its next step anew.
            break;
        }
    }
    RunHeldCommands();
    UpdateRunControls();
    // The window's pending events first, then the next step.
    QTimer::singleShot(0, this, &TForm1::NextRunStep);
}

bool TForm1::NextStepHolds(EvaluationMode mode, std::int32_t order) const {
    return held_.empty() && run_.Dt() == run_.WorkerDt() && model_.GetEvaluationMode() == mode &&
           model_.GetStepOrder() == order && QApplication::activeModalWidget() == nullptr;
}

bool TForm1::TakeStep(WindowRun::StepOutcome out) {
    bool ok = true;
    if (out.status == StepStatus::StepSizeRefused) {
        // Nothing changed.
        ShowError(Msg(kStepSizeMessage));
        ok = false;
    } else {
        lastStepSeconds_ = out.seconds;
        model_ = std::move(out.model);
        trail_.Add(model_.TracersFinished);
        // The choices may have changed during the step: they hold for the next.
        ApplyFastMode();
        ApplyStepOrder();
        if (running_) {
            run_.RunStepTaken();
        } else {
            // "1 шаг": a run of one step.
            run_.SingleStepTaken();
        }
        // The window shows an older step until it draws (ShowRun).
        shownStale_ = true;
        if (out.status == StepStatus::Singular) {
            ShowRun();
            ShowError(Msg(kSingularSystemMessage));
            ok = false;
        } else {
            // A failed export ends the run as a singular system does.
            ok = ExportAfterStep();
            if (forms_.frmPlots != nullptr) {
                forms_.frmPlots->RecordStep(model_, out.seconds);
            }
            emit stepDone(model_.ModelStep);
        }
    }
    // The next step starts from what they leave.
    RunHeldCommands();
    if (!running_) {
        if (shownStale_) {
            ShowRun();
        }
        UpdateRunControls();
        if (closeRequested_) {
            closeRequested_ = false;
            close();
        }
        return false;
    }
    if (!ok || TargetReached()) {
        StopFlag = true;
    }
    if (StopFlag || closeRequested_) {
        EndRun();
        return false;
    }
    if (files_.Recovery().Due()) {
        WriteRecovery();
    }
    return true;
}

bool TForm1::HoldDuringStep(void (TForm1::*command)()) {
    if (!stepping_) {
        return false;
    }
    // A second click on the same command before the step ends adds nothing.
    if (std::find(held_.begin(), held_.end(), command) == held_.end()) {
        held_.push_back(command);
    }
    return true;
}

void TForm1::RunHeldCommands() {
    for (const auto command : std::exchange(held_, {})) {
        (this->*command)();
    }
}

bool TForm1::TargetReached() const {
    return run_.TargetReached(model_.ModelTime);
}

void TForm1::EndRun() {
    running_ = false;
    run_.Ended();
    StopFlag = true;
    continueEnabled_ = true;
    pbRun->hide();
    ExportRunEnded();
    WriteRecovery();
    UpdateRunControls();
    // The run's last step, always.
    ShowRun();
    emit runEnded();
    if (closeRequested_) {
        // The close may yet be cancelled (unsaved changes): the window is
        // left stopped.
        closeRequested_ = false;
        close();
    }
}

void TForm1::ShowRun() {
    const std::int64_t start = Now();
    run_.CallDrawHook();
    view_.Scene().RedrawFreeFrames(model_);
    ShowTracers();
    GLSceneViewer1->sceneChanged();
    lbModelStep->setText(tr("Шаг: ") + Q(std::to_string(model_.ModelStep)));
    lbModelTime->setText(tr("Время: ") + Q(FormatGeneral(model_.ModelTime)));
    UpdateStatus();
    if (forms_.frmPlots != nullptr) {
        forms_.frmPlots->Refresh();
    }
    // The windows are painted now rather than when the event loop gets to
    // them, so the drawing's cost is measured and the next step does not
    // wait behind it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    shownStale_ = false;
    run_.Drew();
    run_.Pace().Drew(start, Now() - start);
}

void TForm1::ShowStopped() {
    continueEnabled_ = true;
    UpdateRunControls();
}

void TForm1::UpdateRunControls() {
    const bool going = running_ && !StopFlag;
    const bool free = !running_ && !stepping_;
    // Enabled first, then disabled: a control that loses its enabled state
    // with the focus passes the focus to the next enabled one.
    btnStart->setEnabled(free);
    btnStep->setEnabled(free);
    btnContinue->setEnabled(free && continueEnabled_);
    btnStop->setEnabled(going);
    miRunSteps->setEnabled(free);
    miLevel->setEnabled(free);
    miAveraging->setEnabled(free);
    miCapture->setEnabled(free);
    SetOpenEnabled(free);
    SetExportEnabled(free);
    if (focusContinue_ && btnContinue->isEnabled()) {
        focusContinue_ = false;
        btnContinue->setFocus(Qt::OtherFocusReason);
    }
}

void TForm1::UpdateStatus() {
    // Two lines: the step, the pace and the mode; then what the run
    // gathers (the averages, the tracers) and the step under way.
    QString text = tr("Шаг: %1 | Время: %2 с | Свободные рамки: %3")
                       .arg(model_.ModelStep)
                       .arg(forms::Readable(model_.ModelTime, kStatusTimeDigits))
                       .arg(model_.FreeFrames.size());
    if (lastStepSeconds_ > 0) {
        // The pace of the run by the wall clock, the window's part included:
        // of the run under way, else of the last run (or "1 шаг").
        const double perMinute = run_.StepsPerMinute(running_, lastStepSeconds_);
        text += tr(" | Последний шаг: %1 с | Шагов в минуту: %2")
                    .arg(Seconds(lastStepSeconds_))
                    .arg(QString::number(perMinute, 'f', 0));
    }
    text += IsExact(model_.GetEvaluationMode())
                ? tr(" | Режим: точный (80 бит)")
                : tr(" | Режим: быстрый, ") + Q(PrecisionLabel(model_.GetEvaluationMode()));
    // A checkpoint of the second-order move goes on with it.
    if (model_.GetStepOrder() != 1) {
        text += tr(" | Порядок шага: %1").arg(model_.GetStepOrder());
    }
    if (level_ != 0) {
        text += tr(" | Уровень измельчения: %1").arg(level_);
    }
    QStringList gathered;
    if (model_.Averaging.from) {
        QString averaging = tr("Осреднение с t = %1 с: %2 отсчётов")
                                .arg(forms::Readable(*model_.Averaging.from))
                                .arg(model_.AxisAverages.Samples());
        if (model_.Averaging.grid.empty()) {
            averaging += tr(", поле не осредняется");
        } else {
            averaging += tr(", поле: %1").arg(model_.GridAverages.Samples());
        }
        gathered << averaging;
    }
    // A flow that no longer changes: its time means carry no error bars.
    if (const std::string stopped = FlowStoppedText(model_); !stopped.empty()) {
        gathered << Q(stopped);
    }
    if (model_.TracersSetup) {
        const CaptureFigures c = model_.CaptureFiguresNow();
        gathered << tr("Улавливание: ") + forms::EtaText(c) + tr(", в полёте %1").arg(c.inFlight);
    }
    if (stepping_) {
        gathered << tr("Расчёт шага %1…").arg(model_.ModelStep + 1);
    }
    if (!gathered.isEmpty()) {
        text += QLatin1Char('\n') + gathered.join(QStringLiteral(" | "));
    }
    lbStatus->setText(text);
    if (running_ && run_.Target()) {
        const int value = run_.Progress(model_.ModelTime, kTimeProgressParts);
        // A progress bar repaints itself at once when its percentage changes,
        // and under a software OpenGL that repaint draws the whole window
        // again, the 3D view with it (tens of milliseconds, while the step's
        // result waits): with its updates held it is painted with the rest of
        // the window.
        pbRun->setUpdatesEnabled(false);
        pbRun->setValue(value);
        pbRun->setUpdatesEnabled(true);
    }
}

// --- closing ---

void TForm1::closeEvent(QCloseEvent* event) {
    if (Busy()) {
        // The run ends with the step under way; the window closes as soon as
        // that step is done.
        closeRequested_ = true;
        StopFlag = true;
        UpdateRunControls();
        event->ignore();
        return;
    }
    if (!ConfirmClose()) {
        event->ignore();
        return;
    }
    // A normal exit: nothing to recover (but a crash's file kept for the next
    // start, when this window was started with a file and wrote none).
    files_.RemoveRecovery();
    event->accept();
}

}  // namespace tarvelon::ui
