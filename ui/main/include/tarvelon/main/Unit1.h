// The main window: the parameters of the flow region, the run of the
// simulation, the velocity probe and the flow-line tool in the left column;
// the display switches and the view buttons along the top; the 3D view in the
// rest; and the menu that opens the reports and tool windows.
//
// The window owns the model and the scene for the life of the process. Each
// handler reads its controls, calls the model or a tool, and shows the result;
// the work itself lives in the model and tools layers.
#pragma once

#include <QMainWindow>
#include <memory>

#include "tarvelon/model/TubeModel.h"
#include "tarvelon/scene/TubeScene.h"

class QAction;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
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
class TfrmAvgSpeed;
class TfrmAvgSpeedResults;
}  // namespace tarvelon::forms

namespace tarvelon::ui {

// The secondary windows the main window opens; created after it, hidden.
struct SecondaryForms {
    forms::TForm2* Form2 = nullptr;
    forms::TfrmDiscrStepInfo* frmDiscrStepInfo = nullptr;
    forms::TfFlowLineCoords* fFlowLineCoords = nullptr;
    forms::TfrmFreeVortexes* frmFreeVortexes = nullptr;
    forms::TfrmAvgSpeed* frmAvgSpeed = nullptr;
    forms::TfrmAvgSpeedResults* frmAvgSpeedResults = nullptr;
};

class TForm1 : public QMainWindow {
    Q_OBJECT

  public:
    static constexpr const char* kCaption =
        "Tarvelon - Квазиосесимметричная задача с экраном (v. 1.0.1)";

    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    void SetForms(const SecondaryForms& forms) { forms_ = forms; }

    TubeModel& Model() { return model_; }
    const TubeModel& Model() const { return model_; }
    scene::TubeScene& Scene() { return scene_; }
    scene::SceneView* View() const { return GLSceneViewer1; }
    bool Running() const { return running_; }

    // --- controls, by their names ---
    QWidget* Client = nullptr;
    QFrame* Bevel1 = nullptr;
    scene::SceneView* GLSceneViewer1 = nullptr;
    QGroupBox *GroupBox3 = nullptr, *GroupBox4 = nullptr, *GroupBox1 = nullptr,
              *GroupBox2 = nullptr;
    QLineEdit *edTubeLength = nullptr, *edTubeRadius = nullptr, *edTubeRadiusOuter = nullptr,
              *edSpeed = nullptr, *edCircleCount = nullptr, *edCircleRibsCount = nullptr,
              *edH = nullptr, *edInflowSpeed = nullptr, *edInflowR1 = nullptr,
              *edInflowR2 = nullptr;
    QLabel* lbH = nullptr;
    QCheckBox* cbHasInflow = nullptr;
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
            *N4 = nullptr, *miAvgSpeed = nullptr, *miAvgSpeedResults = nullptr;

    bool StopFlag = false;

  public slots:
    void btnSaveParamsClick();
    void cbHasInflowClick();
    void btnStartClick();
    void btnStopClick();
    void btnContinueClick();
    void btnStepClick();
    void btnCountSpeedClick();
    void btnInflowPointsInfoClick();
    void btnFlowLineClick();
    void btnDeleteFlowLinesClick();
    void btnFlowLineCoordsClick();
    void miAvgSpeedClick();
    void miAvgSpeedResultsClick();
    void N4Click();
    void imChooseDiscrStepClick();
    void CheckBox1Click();
    void cbShowTubeClick();
    void cbShowFreeFramesClick();
    void cbShowFlowLinesClick();
    void miExitClick();

  signals:
    // After every completed time step of a run or of "1 шаг" (for tests and
    // tools that follow a run).
    void stepDone(int modelStep);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void FormCreate();
    void BuildControls();
    void BuildMenu();
    // The window's part of a rebuild: captions emptied, scene refreshed.
    void AfterRebuild();
    // The texts and states of the parameters' controls, by parameter.
    PanelInput ReadPanel() const;
    // One step of the run: reads the step size, takes the model's whole step
    // (RunStep), redraws the free frames and writes the captions. False when
    // the step size was refused or the system came out singular (message
    // shown).
    bool DoOneStep();
    void RunLoop();
    void SetRunButtons(bool running);
    void ShowError(const QString& text);
    // A display switch: copies the box's state into the scene, redraws.
    void ApplySwitch(void (scene::TubeScene::*show)(bool), const QCheckBox* box);

    TubeModel model_;
    scene::TubeScene scene_;
    forms::AnchorKeeper* anchors_ = nullptr;
    SecondaryForms forms_;
    bool running_ = false;
    bool closeRequested_ = false;
};

// The windows of the program, created in their order: the main window first
// (its creation builds, draws and solves the default model), then the
// secondary windows, hidden. Only the main window is to be shown.
struct Windows {
    std::unique_ptr<TForm1> Form1;
    SecondaryForms forms;  // owned by Form1 (its child dialogs)
};
Windows CreateWindows();

}  // namespace tarvelon::ui
