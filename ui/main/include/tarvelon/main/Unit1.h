// The main window: the parameters of the flow region, the run of the
// simulation, the velocity probe and the flow-line tool in the left column;
// the display switches and the view buttons along the top; the 3D view in the
// rest; and the menu that opens and saves case files and checkpoints, and
// opens the reports and tool windows.
//
// Files: the window is tied to at most one file, a case or a checkpoint,
// once it has opened or saved one. The title then names it and carries "*"
// while the case the window would save now (CurrentCase) differs from the
// one last opened or saved; closing then asks whether to save (and so it does
// for a window tied to no file whose case changed since it started). A
// calculation restored from the recovery file is tied to no file and counts
// as unsaved until it is saved. "Сохранить" writes the case, never over a
// state file. Opening is refused during a run (those menu items are
// disabled); saving is not. What would give up a run with steps not written
// to a state ("Старт", "Применить", opening) asks first (ConfirmDiscardRun).
//
// Exports ("Файл"): the ParaView series of the run (the current state once,
// or every K steps of the coming runs), the velocity field on a grid, and the
// history of the runs at the probe point and the average-speed points. A kept
// series or history lasts until another is chosen or the window closes; the
// two items that choose them are disabled during a run. The flow lines the
// window has drawn (until "Удалить") go into the series.
//
// Recovery: during a run the window writes a checkpoint to the recovery file
// (RecoveryFile) every interval of running and when the run stops; closing
// the window removes it. OfferRecovery, called once the windows are shown,
// offers to restore a recovery file left by a crash.
//
// The run (RunWindow.cpp): every step, of a run or of "1 шаг", is computed on
// a worker thread on a copy of the model; the window then takes the copy in
// place of its model and records the step for the plots. It redraws (the 3D
// view, the captions, the status bar and the plots) at most about 30 times a
// second and less often when drawing is slow (RedrawPace), and always after
// the last step of a run and after "1 шаг". While a step computes the window stays alive: the view
// turns and repaints, the reports, the probe and the flow lines read the model as the last step
// left it, and the controls that would change the model ("Старт", "Продолжить", "1 шаг",
// "Применить", the average-speed points, opening files, the exports' choices) are disabled until
// the step ends. "Стоп" ends the run at the end of the step under way (or of the one about to
// start: exactly one step follows it); closing the window during a step ends the run when that step
// is done. The step size is read when a run starts and again each time the editing of its box
// finishes.
//
// The window owns the model and the scene for the life of the process. Each
// handler reads its controls, calls the model or a tool, and shows the result;
// the work itself lives in the model and tools layers. Behind the handlers one
// class a concern holds that concern's state, without widgets: the run
// (WindowRun: the worker thread, the target, the pace), the files
// (WindowFiles: the tie to a file, the saved case, recent files, recovery),
// the exports (WindowExports) and the view (WindowView: the scene's camera).
// The controls are the window's own: each carries its member's name (on the
// parameters' panel, its table row's control name) as its objectName, by
// which others (the window tests) find it, as a person finds it by its
// caption.
#pragma once

#include <QIcon>
#include <QMainWindow>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tarvelon/core/Language.h"
#include "tarvelon/forms/Dialogs.h"
#include "tarvelon/forms/uRunSteps.h"
#include "tarvelon/io/CaseFile.h"
#include "tarvelon/io/Export.h"
#include "tarvelon/main/ParameterPanel.h"
#include "tarvelon/main/WindowExports.h"
#include "tarvelon/main/WindowFiles.h"
#include "tarvelon/main/WindowRun.h"
#include "tarvelon/main/WindowView.h"
#include "tarvelon/model/TubeModel.h"
#include "tarvelon/run/RunRecorder.h"
#include "tarvelon/scene/TracerTrail.h"
#include "tarvelon/scene/TubeScene.h"

class QAction;
class QMenu;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace tarvelon::scene {
class SceneView;
}

namespace tarvelon::forms {
class AnchorKeeper;
class TForm2;
class TfrmDiscrStepInfo;
class TfFlowLineCoords;
class TfrmFreeVortexes;
class TReportForm;
class TfrmAvgSpeed;
class TfrmAvgSpeedResults;
class TfrmParaViewExport;
class TfrmFieldExport;
class TfrmRunSteps;
class TfrmAveraging;
class TfrmCapture;
class TfrmCaptureChart;
class TfrmVelocityMap;
class TfrmPlots;
class TfrmCentreline;
enum class FieldFileKind;
}  // namespace tarvelon::forms

namespace tarvelon::ui {

// The secondary windows the main window opens; created after it, hidden.
struct SecondaryForms {
    forms::TForm2* Form2 = nullptr;
    forms::TfrmDiscrStepInfo* frmDiscrStepInfo = nullptr;
    forms::TfFlowLineCoords* fFlowLineCoords = nullptr;
    forms::TfrmFreeVortexes* frmFreeVortexes = nullptr;
    forms::TReportForm* frmFlux = nullptr;
    forms::TfrmAvgSpeed* frmAvgSpeed = nullptr;
    forms::TfrmAvgSpeedResults* frmAvgSpeedResults = nullptr;
    forms::TfrmParaViewExport* frmParaViewExport = nullptr;
    forms::TfrmFieldExport* frmFieldExport = nullptr;
    forms::TfrmRunSteps* frmRunSteps = nullptr;
    forms::TfrmAveraging* frmAveraging = nullptr;
    forms::TfrmCapture* frmCapture = nullptr;
    forms::TfrmVelocityMap* frmVelocityMap = nullptr;    // not modal
    forms::TfrmPlots* frmPlots = nullptr;                // not modal
    forms::TfrmCentreline* frmCentreline = nullptr;      // not modal
    forms::TfrmCaptureChart* frmCaptureChart = nullptr;  // not modal
};

class TForm1 : public QMainWindow {
    Q_OBJECT

  public:
    static constexpr const char* kCaption =
        "Tarvelon - Квазиосесимметричная задача с экраном (v. 1.0.1)";
    // kCaption in the window's language: its subject translated, the name and
    // the version as they are.
    static QString Caption();

    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    void SetForms(const SecondaryForms& forms) { forms_ = forms; }

    TubeModel& Model() { return model_; }
    const TubeModel& Model() const { return model_; }
    scene::TubeScene& Scene() { return view_.Scene(); }
    // The 3D view (GLSceneViewer1).
    scene::SceneView* View() const { return GLSceneViewer1; }
    // A run is under way (from "Старт" or "Продолжить" until it ends).
    bool Running() const { return running_; }
    // A step, of a run or of "1 шаг", is computing on the worker thread.
    bool Stepping() const { return stepping_; }
    bool Busy() const { return running_ || stepping_; }

    // --- files ---
    // The case the window would save now: the applied parameters, the step,
    // probe and flow-line inputs through their checks, the model's average-
    // speed points, the switches and the view. Nothing, with the failed
    // check's message, when an input does not read.
    std::optional<CaseData> CurrentCase(std::string& message) const;
    // Each shows one message box naming the file on any fault and then
    // changes nothing; true when done. Opening is refused during a run.
    bool OpenCase(const QString& path);
    bool OpenCheckpoint(const QString& path);
    // A file given on the command line or dropped on the window: a checkpoint
    // (its "format" says "tarvelon-checkpoint") as "Открыть состояние
    // расчёта…" opens it, anything else as "Открыть…" opens a case, with
    // their checks and messages.
    bool OpenFile(const QString& path);
    // The file of the command line, at the start instead of OfferRecovery: a
    // recovery file left by a crash is then kept for the next start without
    // a file (this window's runs write over it).
    bool OpenStartupFile(const QString& path);
    bool SaveCase(const QString& path);
    bool SaveCheckpoint(const QString& path);
    // The file the window is tied to (empty when none) and whether it is a
    // checkpoint.
    const QString& FilePath() const { return files_.Path(); }
    bool FileIsCheckpoint() const { return files_.IsCheckpoint(); }
    // Unsaved changes: what the title's "*" shows and closing asks about.
    // The case the window would save now against the one last opened or
    // saved, by CaseData's ==: the run settings' reals by their bits, the
    // parameters and the view by value (there +0 and -0 count as equal,
    // though they are written differently).
    bool Modified() const;
    // What closing asks about: Modified(), and for a window tied to no file a
    // case changed since the window started.
    bool Unsaved() const;

    // --- exports (ExportWindow.cpp) ---
    // Each shows one message box naming the file or folder on any fault and
    // then leaves the exports as they were; true when done.
    //
    // The ParaView series in `folder`: the current state written at once;
    // with every = 0 that is all, with every = K the series is kept and a
    // step is written after each K-th step since then (the run's steps and
    // "1 шаг"), and the last step of a run when it stops. "Старт",
    // "Применить" and opening a file start the kept series over in its
    // folder with the new state. Refused during a run.
    bool ExportParaView(const QString& folder, int every);
    // The velocity on the grid sampled with a progress window ("Отмена"
    // writes nothing and returns false without a message), then written.
    bool ExportField(const QString& path, const FieldGrid& grid, forms::FieldFileKind kind);
    // A history at `path` in place of the kept one: the probe point of
    // "Вычислить" through its check and the model's average-speed points; a
    // row is appended after every step. Refused during a run.
    bool StartHistory(const QString& path);
    // The kept series (nothing when none) and its K.
    const VtkSeries* Series() const { return exports_.Recorder().Series(); }
    int SeriesEvery() const { return exports_.Recorder().SeriesEvery(); }
    const HistoryWriter* History() const { return exports_.Recorder().History(); }
    // The flow lines drawn since the last "Удалить", as traced.
    const std::vector<T3dPointArray>& FlowLines() const { return exports_.FlowLines(); }

    // --- the run (RunWindow.cpp) ---
    // A run from the current state (as "Продолжить") that ends by itself at
    // the target, or earlier at "Стоп"; false when refused (busy, or the step
    // size does not read: message shown).
    bool RunSteps(const forms::RunTarget& target);
    // Seconds the last step took on the worker thread.
    double LastStepSeconds() const { return lastStepSeconds_; }
    // "Расчёт → Уровень измельчения…" with level k chosen: the panel and the
    // step box set to level k of the current case (the applied parameters
    // and the step box's size) by the study's rule, as tarvelon-batch
    // --level k sets them (RefinedParams, RefinedStep), and applied as
    // "Применить" applies. A step size that does not read, a level whose
    // parameters fail their check or give a singular system, or a run not
    // given up: message (or question), nothing changed; false. Refused during
    // a run.
    bool ApplyLevel(std::int32_t level);
    // The level of the study's rule the window's case is at (0: as given):
    // ApplyLevel adds its k to it (level j refined by k is level j + k of the
    // same case, which must be a level of the rule), an opened checkpoint
    // (and the recovery file) brings its state's, and it is 0 again once the
    // case is no level of anything: a case opened, parameters other than the
    // applied ones applied by hand ("Применить"), or a run or step started
    // with a step size other than the level's. Its checkpoints, the recovery
    // file, the ParaView series and the history carry it, and the status bar
    // names it, when it is not 0.
    std::int32_t Level() const { return level_; }
    // "Расчёт → Порядок шага": the order of the free frames' move of the
    // next steps, 1 (the default) or 2 (Heun's scheme); a case and a
    // checkpoint keep it, the status bar and the exports name it when it is
    // not 1. The step under way goes on with its own.
    void SetStepOrder(std::int32_t order);
    std::int32_t StepOrder() const;
    // Called on the worker thread before each step (tests lengthen steps with
    // it); empty by default.
    void SetStepHook(std::function<void()> hook) { run_.SetStepHook(std::move(hook)); }
    // The clock of the run's pace and of its drawing, in nanoseconds of a
    // steady clock (tests give their own); empty: std::chrono::steady_clock.
    void SetClock(std::function<std::int64_t()> nanos);
    // How many times the window has drawn a run's steps (the view, captions,
    // status bar and plots brought up to date).
    int Redraws() const { return run_.Redraws(); }
    // Called on the window's thread in each such drawing (tests lengthen
    // drawings with it); empty by default.
    void SetDrawHook(std::function<void()> hook) { run_.SetDrawHook(std::move(hook)); }
    // How many of the steps taken so far the worker computed while the
    // window drew, beyond the step it was handed.
    int StepsAhead() const { return run_.StepsAhead(); }

    // --- time averages (RunWindow.cpp) ---
    // The case's setting: from when a run averages the velocity in time
    // (none: not at all) and after every how many steps on the grid.
    const std::optional<Real>& AverageFrom() const { return averageFrom_; }
    std::int32_t AverageEvery() const { return averageEvery_; }
    // What the model is to average with that setting: the axis points of
    // "Скорость на оси"'s range (TfrmCentreline::AveragedRange) and the grid
    // of the last map "Поле скоростей" built for these parameters (else
    // DefaultFieldGrid), left out when it has more than
    // kMaxAveragedGridPoints points. The points are taken when the setting
    // is applied: at "Старт", "Применить", opening a case and a new
    // setting; a range or grid changed meanwhile counts from the next of
    // those, so a run's averages always belong to one set of points.
    AveragingSetup AveragingFor() const;

    // --- the tracers (CaptureWindow.cpp) ---
    // The window's setup of the tracers (none: switched off), kept for the
    // rebuilds: "Применить" and opening a case check it against the new
    // parameters and hand it to the model again (restarting its tracers),
    // or switch the tracers off with a message when it no longer passes;
    // "Старт" restarts the tracers with it; a checkpoint brings its own.
    const std::optional<TracerSetup>& CaptureSetup() const { return captureSetup_; }
    // The finished tracers the window has seen since the tracers restarted
    // (the newest kTracerTrailCapacity), drawn with those in flight.
    std::span<const Tracer> FinishedTracers() const { return trail_.Items(); }

    // --- the view (ViewWindow.cpp) ---
    void ApplyViewPreset(ViewPreset preset);
    // A PNG of the 3D view with its switches and camera, at its size (scale
    // 1) or at twice its size (scale 2), drawn offscreen. One message box
    // naming the file on a fault; true when written.
    bool SavePicture(const QString& path, int scale);

    bool StopFlag = false;

  public slots:
    void btnSaveParamsClick();
    // "Есть приточное кольцо" (and any check box of the panel): the boxes it
    // enables follow its state; the model changes only at "Применить".
    void cbHasInflowClick();
    void btnStartClick();
    void btnStopClick();
    void btnContinueClick();
    void btnStepClick();
    void cbPrecisionChange();
    void btnCountSpeedClick();
    void btnInflowPointsInfoClick();
    void btnFlowLineClick();
    void btnDeleteFlowLinesClick();
    void btnFlowLineCoordsClick();
    void miAvgSpeedClick();
    void miAvgSpeedResultsClick();
    void N4Click();
    // "Информация → Расход через сечения трубы": the flux report (FluxReport).
    void miFluxClick();
    void imChooseDiscrStepClick();
    void CheckBox1Click();
    void cbShowTubeClick();
    void cbShowFreeFramesClick();
    void cbShowFlowLinesClick();
    void miExitClick();
    void miOpenClick();
    // True when saved (false when cancelled or refused, message shown).
    bool miSaveClick();
    bool miSaveAsClick();
    bool miSaveStateClick();
    void miOpenStateClick();
    // "Экспорт для ParaView…": a folder, then the choice of now or every K
    // steps.
    void miExportParaViewClick();
    // "Экспорт поля скоростей…": the grid's window, then the file.
    void miExportFieldClick();
    // "Экспорт истории (CSV)…": the file.
    void miExportHistoryClick();
    // "Выполнить шаги…": the target, then the run.
    void miRunStepsClick();
    // "Уровень измельчения…": the level, then ApplyLevel.
    void miLevelClick();
    // "Осреднение по времени…": T0 and K; a new setting restarts the model's
    // time averages on the points of now (refused during a run).
    void miAveragingClick();
    // "Эффективность улавливания…": the tracers' setup; an accepted one
    // restarts the model's tracers with it (refused during a run).
    void miCaptureClick();
    // "Эффективность улавливания η(x)": the chart window, drawn from the model.
    void miCaptureChartClick();
    // The chart's "Стационарная оценка": FrozenCapture of the model's setup
    // on the field as it is now, in steps of the step box's size, handed to
    // the chart.
    void FrozenCaptureClick();
    // "Сохранить изображение…": the file, then the size.
    void miSavePictureClick();
    // "Графики": the charts of the runs, step by step since the last new
    // start (filled whether the window is shown or not).
    void miPlotsClick();
    // "Поле скоростей" and "Скорость на оси": the window with a copy of the
    // model as it is now.
    void miVelocityMapClick();
    void miCentrelineClick();
    // The step size is taken by a run when its editing finishes; a value
    // that does not read ends the run with the message.
    void edStepEditingFinished();
    // Asks whether to restore the recovery file, if one is there and reads
    // as a checkpoint (one that does not is removed without a word); "Да"
    // restores it as "Открыть состояние расчёта…" does, tied to no file.
    void OfferRecovery();
    // "Справка → О программе": the version, the build, the fast mode's vector
    // path and Qt's version.
    void miAboutClick();
    static QString AboutText();
    // "Справка → Руководство" (F1): the manual's local copy in the browser;
    // where there is none, a message naming where it was looked for.
    void miManualClick();
    // The manual's first page: $TARVELON_MANUAL if set, else beside the
    // installed program (PREFIX/share/doc/tarvelon/html) or in the build
    // tree (build/manual); empty where none of them exists.
    static QString ManualFile();
    static QStringList ManualPlaces();
    // "Язык / Language": the language chosen is saved for the next start
    // (LanguageChoice); a change says so in a message box.
    void ChooseLanguageClick(Language language);

  signals:
    // After every completed time step of a run or of "1 шаг" (for tests and
    // tools that follow a run).
    void stepDone(int modelStep);
    // When a run has ended (by "Стоп", a target, a fault or a close).
    void runEnded();

  protected:
    void closeEvent(QCloseEvent* event) override;
    // A file dropped on the window is opened (OpenFile).
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    // --- the controls, by their names (each also its objectName) ---
    QWidget* Client = nullptr;
    QFrame* Bevel1 = nullptr;
    scene::SceneView* GLSceneViewer1 = nullptr;
    QGroupBox *GroupBox3 = nullptr, *GroupBox4 = nullptr, *GroupBox1 = nullptr,
              *GroupBox2 = nullptr;
    // The parameters' controls (edTubeLength, …, cbHasInflow, the label lbH),
    // built from the parameters' table in GroupBox3.
    ParameterPanel panel_;
    // "Режим:" "точный" / "быстрый (double)" / "дерево": the mode of the
    // next step and of what the window evaluates.
    QComboBox* cbPrecision = nullptr;
    QPushButton* btnSaveParams = nullptr;
    QLineEdit* edStep = nullptr;
    QPushButton *btnStart = nullptr, *btnStop = nullptr, *btnContinue = nullptr, *btnStep = nullptr;
    QLabel *lbModelStep = nullptr, *lbModelTime = nullptr;
    QLineEdit *edSpeedX = nullptr, *edSpeedY = nullptr, *edSpeedZ = nullptr;
    QPushButton* btnCountSpeed = nullptr;
    QLineEdit *edFlowLineX = nullptr, *edFlowLineY = nullptr, *edFlowLineZ = nullptr,
              *edFlowLineLength = nullptr, *edFlowLineStep = nullptr;
    QPushButton *btnFlowLine = nullptr, *btnFlowLineCoords = nullptr, *btnDeleteFlowLines = nullptr;
    QCheckBox *CheckBox1 = nullptr, *cbShowTube = nullptr, *cbShowFreeFrames = nullptr,
              *cbShowFlowLines = nullptr;
    QToolButton *btnViewLeft = nullptr, *btnViewUp = nullptr, *SpeedButton1 = nullptr,
                *btnViewRight = nullptr, *SpeedButton4 = nullptr, *SpeedButton3 = nullptr;
    QAction *miExit = nullptr, *miInflowPoints = nullptr, *imChooseDiscrStep = nullptr,
            *N4 = nullptr, *miFlux = nullptr, *miAvgSpeed = nullptr, *miAvgSpeedResults = nullptr;
    QMenu* mnuFile = nullptr;
    QAction *miOpen = nullptr, *miSave = nullptr, *miSaveAs = nullptr, *miSaveState = nullptr,
            *miOpenState = nullptr;
    QAction *miExportParaView = nullptr, *miExportField = nullptr, *miExportHistory = nullptr;
    QAction *miSavePicture = nullptr, *miRunSteps = nullptr, *miAveraging = nullptr,
            *miCapture = nullptr, *miCaptureChart = nullptr, *miLevel = nullptr;
    // "Порядок шага": "1" and "2 (Хойн)", one of them checked.
    QAction *miStepOrder1 = nullptr, *miStepOrder2 = nullptr;
    QMenu *mnuRun = nullptr, *mnuView = nullptr, *mnuCharts = nullptr;
    QAction *miAbout = nullptr, *miManual = nullptr;
    QMenu* mnuLanguage = nullptr;
    QAction *miRussian = nullptr, *miEnglish = nullptr;
    QAction *miPlots = nullptr, *miVelocityMap = nullptr, *miCentreline = nullptr;
    QAction *miViewEndFace = nullptr, *miViewSide = nullptr, *miViewThreeQuarter = nullptr,
            *miViewStartUp = nullptr;
    // The status bar: step, time, free frames, the last step's seconds and the
    // pace; the progress of a run that ends by itself.
    QLabel* lbStatus = nullptr;
    QProgressBar* pbRun = nullptr;

    // Writes the case, or the checkpoint of the run, and ties the window to it.
    bool SaveFile(const QString& path, bool checkpoint);
    void FormCreate();
    void BuildControls();
    void BuildMenu();
    // The window's part of a rebuild: captions emptied, scene refreshed.
    void AfterRebuild();
    // The texts and states of the parameters' controls, by parameter.
    PanelInput ReadPanel() const;
    // The panel showing exactly these parameters, each real in the fewest
    // digits that read back the same ("0.32").
    void FillPanel(const TubeParams& params);
    // One step of the run: reads the step size, takes the model's whole step
    // (RunStep), redraws the free frames and writes the captions. False when
    // the step size was refused or the system came out singular (message
    // shown).
    // The step size in the box, or the message and nothing.
    std::optional<Real> ReadStepSize();
    // The run: its first step, then each next one after the window's pending
    // events (StartRun); a step on the worker (StartStep) and its end on the
    // window's thread (StepFinished); the run's end (EndRun).
    void StartRun(std::optional<forms::RunTarget> target);
    // A run from the state as it is ("Продолжить", "Выполнить шаги…"); false
    // when busy or the step size does not read (message shown).
    bool RunFromHere(std::optional<forms::RunTarget> target);
    void NextRunStep();
    void StartStep(Real dt);
    void StepFinished();
    // "Применить" and "Сред. скорость → Задать параметры" stay enabled while
    // a step computes (a change of a control's state repaints the whole
    // window, which under a software OpenGL costs more than a fast step): a
    // click then is held (true) and carried out when the step ends, before
    // the next step, in the order of the clicks (RunHeldCommands).
    bool HoldDuringStep(void (TForm1::*command)());
    void RunHeldCommands();
    // The window brought up to date with the model and drawn at once.
    void ShowRun();
    std::int64_t Now() const;
    void EndRun();
    bool TargetReached() const;
    void UpdateStatus();
    // The model averages as the setting says, on the points of now
    // (AveragingFor); its time averages restart. Never during a step.
    void ApplyAveraging();
    // The window's tracer setup checked against the model's parameters and
    // handed to it (after a rebuild); off, with a message, when refused.
    void ApplyTracers();
    // The model's tracers began anew: the finished ones forgotten, the
    // pictures emptied, the frozen estimate dropped.
    void TracersRestarted();
    // The tracers drawn in the 3D view and on the map, the chart refreshed.
    void ShowTracers();
    // The model's mode as the check box says; the box as the model's mode
    // says (after a checkpoint is opened).
    void ApplyFastMode();
    void ShowFastMode();
    // A case's mode: the box set to it, the model in it (the tree mode with
    // the tolerance).
    void ApplyMode(const RunMode& mode);
    // The model's step order as "Порядок шага" says (after a step, whose copy
    // kept the order it started with); the menu as the model's order says
    // (after a checkpoint is opened).
    void ApplyStepOrder();
    void ShowStepOrder();
    // "Применить"'s part once the parameters have passed their checks: the
    // model rebuilt on a copy (a singular system: message, nothing changed),
    // the run given up (when allowed), the new model installed; with `dt`
    // the panel and the step box show what was applied; `level`: the level
    // of the case they make (with `dt`, the level's step size). False when
    // nothing changed.
    bool InstallParams(const TubeParams& params, std::optional<Real> dt, std::int32_t level);
    // The level held while the step size of a run or step about to start is
    // the level's; dropped to 0 (the status bar with it) otherwise.
    void KeepLevelFor(Real dt);
    // The level of now and the step size that goes with it.
    void SetLevel(std::int32_t level, Real dt);
    // The level a run at step size dt goes on at: the level held with its
    // step size, else 0 (what a checkpoint with that step size carries).
    std::int32_t LevelFor(Real dt) const;
    // The buttons and the model-changing controls for the state: idle,
    // stopped, running, a step computing.
    void UpdateRunControls();
    // The buttons as after "Стоп": a run to go on with ("Продолжить").
    void ShowStopped();
    void BuildRunParts();
    void BuildViewMenu();
    void BuildChartsMenu();
    void BuildHelpMenu();
    void BuildLanguageMenu();
    void ShowError(const QString& text);
    // A display switch: copies the box's state into the scene, redraws.
    void ApplySwitch(void (scene::TubeScene::*show)(bool), const QCheckBox* box);

    // --- files (CaseWindow.cpp) ---
    // The case from the controls; with `lenient` an input that does not read
    // takes its value from the last opened or saved case, else the default
    // (for the recovery file, which is written whatever the boxes hold).
    std::optional<CaseData> CollectCase(std::string& message, bool lenient) const;
    ViewState CurrentView() const;
    // Fills the panel, the run inputs, the switches and the view from a case
    // (the model is set by the caller).
    void FillControls(const CaseData& data);
    void ApplyView(const ViewState& view);
    // A checkpoint's model in place of the window's, the controls filled and
    // the free frames drawn; false (message shown, nothing changed) when its
    // model cannot be restored.
    bool InstallCheckpoint(const Checkpoint& checkpoint, const QString& path);
    bool InstallRestored(const Checkpoint& checkpoint, TubeModel model);
    // Ties the window to a file (or to none) with the case as its saved state.
    void TieToFile(const QString& path, bool checkpoint);
    void UpdateTitle();
    // CurrentCase, for the files' questions.
    WindowFiles::CaseNow CaseNow() const;
    // A file or folder chosen in a file dialog (forms::AskPath) that starts
    // in the folder of the window's file, else in the home folder; empty when
    // cancelled. A saved file gets the suffix when it has none.
    using PathKind = forms::PathKind;
    QString AskPath(PathKind kind, const QString& caption, const QString& filter = {},
                    const QString& suffix = {});
    void RebuildRecentMenu();
    void OpenRecent(int index);
    // Whether closing may go on: the question about unsaved changes.
    bool ConfirmClose();
    // Whether the run may be given up ("Старт", "Применить", opening a case
    // or a state, once their own checks have passed): at once when it has no
    // steps, or none since its state was written or read; else the question
    // "Текущий расчёт будет потерян…" with "Сохранить…" (the state, then
    // on), "Не сохранять" and "Отмена".
    bool ConfirmDiscardRun();
    void WriteRecovery();
    void SetOpenEnabled(bool enabled);

    // --- exports (ExportWindow.cpp) ---
    void BuildExportMenu(QMenu* file);
    void SetExportEnabled(bool enabled);
    // After a completed step: a history row, and the series' step when it is
    // due. False (message shown, the failed export dropped) on a write
    // failure, which ends the run.
    bool ExportAfterStep();
    // At the end of a run: the series' last step, unless written.
    void ExportRunEnded();
    // The model's run began anew (a new run, parameters, an opened file): the
    // kept series starts over in its folder with the state as it is now.
    // False (message shown, series dropped) when that cannot be written.
    bool RestartSeries();
    // Shows an export's failure; true when there was none.
    bool ShowExportFailure(const std::optional<std::string>& failure);

    TubeModel model_;
    // The view concern: the scene with its camera.
    WindowView view_;
    forms::AnchorKeeper* anchors_ = nullptr;
    SecondaryForms forms_;
    bool running_ = false;
    bool stepping_ = false;
    bool closeRequested_ = false;
    bool readingStep_ = false;              // the step box's value is being checked
    std::vector<void (TForm1::*)()> held_;  // chosen during the step under way

    // One step of the worker's taken in place of the model (StepFinished
    // takes them in order); false when that ended the run (or it was "1
    // шаг"). While the window draws, the worker goes on from the step it has
    // done to the next (WindowRun): the window takes them in order once it
    // has drawn, and drops those that no longer follow (a stop, a target, a
    // held command, a new step size, mode or order).
    bool TakeStep(WindowRun::StepOutcome out);
    // Whether the worker's next step, computed from the step just taken with
    // the settings the worker started with, is the one the run would start
    // now.
    bool NextStepHolds(EvaluationMode mode, std::int32_t order) const;

    bool continueEnabled_ = false;  // "Продолжить" has a run to go on with
    bool focusContinue_ = false;    // "Продолжить" takes the focus when enabled
    double lastStepSeconds_ = 0;
    bool shownStale_ = false;  // the model holds a step the window has not drawn

    // The case's level (Level()) and the step size of that level.
    std::int32_t level_ = 0;
    Real levelDt_ = 0;

    std::optional<Real> averageFrom_;
    std::int32_t averageEvery_ = kDefaultAverageEvery;

    std::optional<TracerSetup> captureSetup_;
    scene::TracerTrail trail_;
    bool tracersShown_ = false;  // the 3D view holds tracers

    // The files concern: the file tied to, the saved and starting cases,
    // the recent files and the recovery file.
    WindowFiles files_;
    bool filling_ = false;  // the controls are being filled from a file
    QAction* recentSeparator_ = nullptr;
    std::vector<QAction*> recentActions_;  // the recent files' items of "Файл"

    // The exports concern: the series and the history kept from the "Файл"
    // menu, written after every step of the runs, and the flow lines drawn.
    WindowExports exports_;
    // The run concern: the worker thread and the run's bookkeeping. Last, so
    // that a step still computing ends before the other members go.
    WindowRun run_;
};

// The windows of the program, created in their order: the main window first
// (its creation builds, draws and solves the default model), then the
// secondary windows, hidden. Only the main window is to be shown.
struct Windows {
    std::unique_ptr<TForm1> Form1;
    SecondaryForms forms;  // owned by Form1 (its child dialogs)
};
Windows CreateWindows();

// What the program sets on its application before the windows are made: the
// name message boxes take as their title, its version, desktop id and icon,
// and Qt's own texts in Russian
// (forms::LoadQtTranslations), so that the buttons and file dialogs Qt draws
// read like the windows. False, after a warning on stderr, when those texts
// are missing: the windows work as before, Qt's buttons in English.
bool SetUpApplication();
// The same in `language`: in English the program's English texts
// (i18n::InstallEnglishTexts) and none of Qt's own, which are English
// already; the model's messages follow (SetLanguage). False when the texts
// of the language could not be loaded.
bool SetUpApplication(Language language);
// The program's icon in its sizes (from the resources).
QIcon ApplicationIcon();

}  // namespace tarvelon::ui
