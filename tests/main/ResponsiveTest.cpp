// The main window while a step computes on its worker thread: the window's
// events go on, the controls that would change the model wait, the status
// bar follows the steps, runs that end by themselves, the step size taken
// when its editing finishes, the focus after "Стоп", the view presets, the
// picture of the 3D view, and a close during a step.
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>
#include <chrono>
#include <cmath>
#include <set>
#include <thread>
#include <vector>

#include "ModalScript.h"
#include "WindowScripts.h"
#include "tarvelon/fieldmap/uVelocityMap.h"
#include "tarvelon/forms/uAvgSpeed.h"
#include "tarvelon/forms/uRunSteps.h"
#include "tarvelon/io/Json.h"
#include "tarvelon/io/Reports.h"
#include "tarvelon/main/Unit1.h"
#include "tarvelon/plots/uCentreline.h"
#include "tarvelon/plots/uPlots.h"
#include "tarvelon/scene/SceneView.h"

using namespace tarvelon::forms::test;  // the window scripts
using namespace tarvelon;
using namespace tarvelon::ui;

namespace {

// The model's whole state as text: equal texts, equal bits.
std::string Fingerprint(const TubeModel& m) {
    return ModelJson(m);
}

// Each step on the worker thread takes at least this long.
void SlowSteps(TForm1* f, int ms) {
    f->SetStepHook([ms] { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
}

}  // namespace

class ResponsiveTest : public QObject {
    Q_OBJECT

  public:
    // Qt's own file dialogs, which the tests answer through their widgets.
    static void initMain() { QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs); }

  private:
    Windows w;
    TForm1* f = nullptr;
    QTemporaryDir dir;

  private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        QVERIFY(SetUpApplication());
        w = CreateWindows();
        f = w.Form1.get();
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(f));
    }

    void init() { f->SetStepHook({}); }

    // A timer ticks, the view turns and repaints while a long step computes;
    // the model-changing controls wait, disabled, and come back after it.
    void windowLivesDuringALongStep() {
        SlowSteps(f, 700);
        int ticksDuringStep = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, f, [&] {
            if (f->Stepping()) {
                ++ticksDuringStep;
            }
        });
        ticker.start(20);
        const std::string before = Fingerprint(f->Model());
        Button(f, "btnStep")->click();
        QVERIFY(f->Stepping());
        for (QWidget* wgt : std::initializer_list<QWidget*>{
                 Button(f, "btnStart"), Button(f, "btnStep"), Button(f, "btnContinue")}) {
            QVERIFY2(!wgt->isEnabled(), qPrintable(wgt->objectName()));
        }
        QVERIFY(!Item(f, "miOpen")->isEnabled());
        // These two hold a click until the step ends (heldCommands).
        QVERIFY(Button(f, "btnSaveParams")->isEnabled() && Item(f, "miAvgSpeed")->isEnabled());
        QVERIFY(Label(f, "lbStatus")->text().contains("Расчёт шага 1…"));
        // The model as the last step left it stays readable.
        QCOMPARE(Fingerprint(f->Model()), before);
        // The view: a zoom acts at once and the view repaints.
        const float scale = f->Scene().GLCamera1.As<scene::CameraData>().SceneScale;
        Tool(f, "SpeedButton4")->click();
        QVERIFY(f->Scene().GLCamera1.As<scene::CameraData>().SceneScale > scale);
        QVERIFY(WaitIdle(f));
        ticker.stop();
        QVERIFY2(ticksDuringStep >= 5, qPrintable(QString::number(ticksDuringStep)));
        QCOMPARE(f->Model().ModelStep, 1);
        QVERIFY(Button(f, "btnStart")->isEnabled() && Button(f, "btnStep")->isEnabled() &&
                Button(f, "btnSaveParams")->isEnabled() && Item(f, "miAvgSpeed")->isEnabled());
        QVERIFY(!Button(f, "btnContinue")->isEnabled());  // one step leaves the state as it was
        QVERIFY(f->LastStepSeconds() > 0);
        // The status bar after the step.
        const QRegularExpression status(
            "^Шаг: 1 \\| Время: 0\\.04 с \\| Свободные рамки: 3 \\| Последний шаг: "
            "[0-9]+\\.[0-9]{3} с "
            "\\| Шагов в минуту: [0-9]+ \\| Режим: точный \\(80 бит\\)$");
        QVERIFY2(status.match(Label(f, "lbStatus")->text()).hasMatch(),
                 qPrintable(Label(f, "lbStatus")->text()));
        Tool(f, "SpeedButton3")->click();
    }

    // "Применить" clicked while a step computes changes nothing until the
    // step ends, then rebuilds the model with the panel's values; in a run
    // the next step starts from the rebuilt model. Clicked twice, it applies
    // once.
    void heldCommands() {
        QVERIFY(WaitIdle(f));
        const std::string circles = Edit(f, "edCircleCount")->text().toStdString();
        SlowSteps(f, 300);
        Button(f, "btnStep")->click();
        QVERIFY(f->Stepping());
        const std::string before = Fingerprint(f->Model());
        Edit(f, "edCircleCount")->setText("8");
        Button(f, "btnSaveParams")->click();
        Button(f, "btnSaveParams")->click();
        QCOMPARE(Fingerprint(f->Model()), before);
        QVERIFY(WaitIdle(f));
        QCOMPARE(f->Model().Params().CircleCount, 8);
        QCOMPARE(f->Model().ModelStep, 0);  // the step taken, then the rebuild

        // In a run: the rebuild comes between two steps and the run goes on.
        QSignalSpy ends(f, &TForm1::runEnded);
        QVERIFY(f->RunSteps(forms::RunTarget{3, std::nullopt}));
        QVERIFY(f->Stepping());
        Edit(f, "edCircleCount")->setText("10");
        Button(f, "btnSaveParams")->click();
        QVERIFY(WaitIdle(f));
        QCOMPARE(ends.count(), 1);
        QCOMPARE(f->Model().Params().CircleCount, 10);
        QCOMPARE(f->Model().ModelStep, 2);  // steps 2 and 3 of the run on the new model
        f->SetStepHook({});
        Edit(f, "edCircleCount")->setText(QString::fromStdString(circles));
        Button(f, "btnSaveParams")->click();
        QCOMPARE(f->Model().Params().CircleCount, std::stoi(circles));
    }

    // The window's run gives the bits of the model's own steps.
    void runToAStepCountAndToAMoment() {
        std::optional<TubeModel> straight = TubeModel::Build(f->Model().Params());
        QVERIFY(straight);
        *straight = f->Model();
        for (int i = 0; i < 5; ++i) {
            QVERIFY(straight->RunStep(0.04L) == StepStatus::Done);
        }
        const int start = f->Model().ModelStep;
        QSignalSpy ends(f, &TForm1::runEnded);
        QVERIFY(f->RunSteps(forms::RunTarget{5, std::nullopt}));
        QVERIFY(f->Running() && Find<QProgressBar>(f, "pbRun")->isVisible() &&
                Find<QProgressBar>(f, "pbRun")->maximum() == 5);
        QVERIFY(WaitIdle(f));
        QCOMPARE(f->Model().ModelStep, start + 5);
        QCOMPARE(Fingerprint(f->Model()), Fingerprint(*straight));
        QCOMPARE(ends.count(), 1);
        QVERIFY(!Find<QProgressBar>(f, "pbRun")->isVisible());
        QVERIFY(Button(f, "btnContinue")->isEnabled() && !Button(f, "btnStop")->isEnabled());

        // To a moment: 0.2 s more of 0.04 s steps is five steps, though their
        // sum does not land on it exactly.
        const Real until = f->Model().ModelTime + 0.2L;
        QVERIFY(f->RunSteps(forms::RunTarget{0, until}));
        QVERIFY(WaitIdle(f));
        QCOMPARE(f->Model().ModelStep, start + 10);
        QVERIFY(std::fabs(f->Model().ModelTime - until) < 1e-12L);
    }

    // While the window draws, the worker goes on with the next steps: the run
    // still has the model's bits and every step in the charts, in order, and
    // a click on "Стоп" queued after a step is followed by exactly one step.
    void stepsAheadWhileTheWindowDraws() {
        f->SetDrawHook([] { std::this_thread::sleep_for(std::chrono::milliseconds(30)); });
        Item(f, "miPlots")->trigger();
        forms::TfrmPlots* plots = w.forms.frmPlots;
        TubeModel straight = f->Model();
        constexpr int kSteps = 60;
        for (int i = 0; i < kSteps; ++i) {
            QVERIFY(straight.RunStep(0.04L) == StepStatus::Done);
        }
        const int start = f->Model().ModelStep;
        const int ahead = f->StepsAhead();
        std::vector<int> done;
        const QMetaObject::Connection c =
            connect(f, &TForm1::stepDone, f, [&done](int step) { done.push_back(step); });
        QVERIFY(f->RunSteps(forms::RunTarget{kSteps, std::nullopt}));
        QVERIFY(WaitIdle(f));
        disconnect(c);
        QVERIFY(f->StepsAhead() > ahead);
        QCOMPARE(f->Model().ModelStep, start + kSteps);
        QCOMPARE(Fingerprint(f->Model()), Fingerprint(straight));
        QCOMPARE(done.size(), std::size_t{kSteps});
        for (int i = 0; i < kSteps; ++i) {
            QCOMPARE(done[i], start + 1 + i);
        }
        const std::vector<forms::PlotStep>& steps = plots->Record().Steps();
        QVERIFY(steps.size() >= std::size_t{kSteps});
        QCOMPARE(steps.back().step, start + kSteps);
        QCOMPARE(steps[steps.size() - kSteps].step, start + 1);

        QVERIFY(RunUntil(f, Button(f, "btnContinue"), start + kSteps + 20));
        QCOMPARE(f->Model().ModelStep, start + kSteps + 21);
        f->SetDrawHook({});
        plots->hide();
    }

    // "Режим:" switches the mode for the next step: a step under way when it
    // is changed goes on in its own mode. The status bar, the probe and the
    // JSON say which mode is in force.
    void modeChoice() {
        QVERIFY(WaitIdle(f));
        QCOMPARE(Combo(f, "cbPrecision")->currentIndex(), 0);
        QCOMPARE(Combo(f, "cbPrecision")->count(), 3);
        QVERIFY(IsExact(f->Model().GetEvaluationMode()));
        QVERIFY(Label(f, "lbStatus")->text().contains("Режим: точный (80 бит)"));

        TubeModel fast = f->Model();
        fast.SetEvaluationMode(EvaluationMode::Double);
        QVERIFY(fast.RunStep(0.04L) == StepStatus::Done);
        ChooseMode(f, 1);
        QCOMPARE(f->Model().GetEvaluationMode(), EvaluationMode::Double);
        const QString label = QString("Режим: быстрый, double (%1)").arg(VectorPathName());
        QVERIFY2(Label(f, "lbStatus")->text().contains(label),
                 qPrintable(Label(f, "lbStatus")->text()));
        QVERIFY(StepOnce(f));
        QCOMPARE(Fingerprint(f->Model()), Fingerprint(fast));
        QVERIFY(Fingerprint(f->Model()).find("\"precision\": \"double\"") != std::string::npos);
        QVERIFY(ProbeMessage(f->Model(), MakePoint(1, 0, 0)).find("Быстрый расчёт: double") !=
                std::string::npos);

        // Back to exact while a step computes: that step stays in double
        // precision, the next one is exact.
        TubeModel mixed = f->Model();
        QVERIFY(mixed.RunStep(0.04L) == StepStatus::Done);
        mixed.SetEvaluationMode(EvaluationMode::Packed);
        QVERIFY(mixed.RunStep(0.04L) == StepStatus::Done);
        SlowSteps(f, 300);
        Button(f, "btnStep")->click();
        QVERIFY(f->Stepping());
        ChooseMode(f, 0);
        QVERIFY(WaitIdle(f));
        QVERIFY(IsExact(f->Model().GetEvaluationMode()));
        f->SetStepHook({});
        QVERIFY(StepOnce(f));
        QCOMPARE(Fingerprint(f->Model()), Fingerprint(mixed));
        QVERIFY(Label(f, "lbStatus")->text().contains("Режим: точный (80 бит)"));
        QVERIFY(ProbeMessage(f->Model(), MakePoint(1, 0, 0)).find("Быстрый") == std::string::npos);

        // "дерево": the tree mode with the model's tolerance, labelled so;
        // its steps are the tree mode's.
        TubeModel tree = f->Model();
        tree.SetEvaluationMode(EvaluationMode::Tree);
        QVERIFY(tree.RunStep(0.04L) == StepStatus::Done);
        ChooseMode(f, 2);
        QCOMPARE(f->Model().GetEvaluationMode(), EvaluationMode::Tree);
        QVERIFY2(Label(f, "lbStatus")
                     ->text()
                     .contains(QString("Режим: быстрый, tree (%1)").arg(VectorPathName())),
                 qPrintable(Label(f, "lbStatus")->text()));
        QVERIFY(StepOnce(f));
        QCOMPARE(Fingerprint(f->Model()), Fingerprint(tree));
        QVERIFY(Fingerprint(f->Model()).find("\"precision\": \"tree\"") != std::string::npos);
        ChooseMode(f, 0);
        QVERIFY(IsExact(f->Model().GetEvaluationMode()));
    }

    // The dialog refuses what does not read and keeps its window open.
    void runStepsDialog() {
        const struct {
            bool bySteps;
            const char* steps;
            const char* time;
            const char* message;  // empty when accepted
        } cases[] = {
            {true, "3", "", ""},
            {true, "0", "", forms::kRunStepsMessage},
            {true, "2.5", "", forms::kRunStepsMessage},
            {true, "abc", "", forms::kRunStepsMessage},
            {true, "10000001", "", forms::kRunStepsMessage},
            {false, "", "1e9", ""},
            {false, "", "0.1", forms::kRunTimeMessage},  // not after the model's time (0.4)
            {false, "", "nan", forms::kRunTimeMessage},
            {false, "", "1,5", forms::kRunTimeMessage},
        };
        for (const auto& c : cases) {
            const Result<forms::RunTarget> r =
                forms::CheckRunTarget(c.bySteps, c.steps, c.time, 0.4L);
            QCOMPARE(QString::fromStdString(r.message()), QString::fromUtf8(c.message));
            QCOMPARE(r.ok(), *c.message == '\0');
        }

        const int start = f->Model().ModelStep;
        QString message;
        {
            ModalScript script;
            script.Then<forms::TfrmRunSteps>([](forms::TfrmRunSteps* d) {
                d->rbSteps->setChecked(true);
                d->edSteps->setText("-1");
                d->btnOk->click();
            });
            AnswerMessage(script, &message);
            script.Then<forms::TfrmRunSteps>([](forms::TfrmRunSteps* d) {
                d->edSteps->setText("2");
                d->btnOk->click();
            });
            Item(f, "miRunSteps")->trigger();
            QVERIFY(script.Finished());
        }
        QCOMPARE(message, QString::fromUtf8(forms::kRunStepsMessage));
        QVERIFY(WaitIdle(f));
        QCOMPARE(f->Model().ModelStep, start + 2);
    }

    // Typing a new step size does not disturb the run until Enter; then the
    // run goes on with it. A bad value then ends the run with the message.
    void stepSizeTakenWhenEditingFinishes() {
        Edit(f, "edStep")->setText("0.04");
        SlowSteps(f, 60);
        std::vector<Real> times;
        const QMetaObject::Connection c = connect(f, &TForm1::stepDone, f, [this, &times](int) {
            times.push_back(f->Model().ModelTime);
        });
        Button(f, "btnStart")->click();
        QVERIFY(QTest::qWaitFor([&] { return times.size() >= 1; }, 20000));
        Edit(f, "edStep")->selectAll();
        QTest::keyClicks(Edit(f, "edStep"), "0");
        const std::size_t typed = times.size();
        QVERIFY(QTest::qWaitFor([&] { return times.size() >= typed + 3; }, 20000));
        QVERIFY(f->Running());  // the "0" in the box stopped nothing
        QTest::keyClicks(Edit(f, "edStep"), ".02");
        QTest::keyClick(Edit(f, "edStep"), Qt::Key_Return);
        const std::size_t entered = times.size();
        QVERIFY(QTest::qWaitFor([&] { return times.size() >= entered + 3; }, 20000));
        const std::size_t n = times.size();
        QVERIFY(std::fabs(times[n - 1] - times[n - 2] - 0.02L) < 1e-12L);
        QVERIFY(std::fabs(times[typed + 1] - times[typed] - 0.04L) < 1e-12L);

        QString message;
        {
            ModalScript script;
            AnswerMessage(script, &message);
            Edit(f, "edStep")->selectAll();
            QTest::keyClicks(Edit(f, "edStep"), "0,5");
            QTest::keyClick(Edit(f, "edStep"), Qt::Key_Return);
            QVERIFY(WaitIdle(f));
            QVERIFY(script.Finished());
        }
        disconnect(c);
        QCOMPARE(message, QString("Шаг по времени должен быть положительным числом!"));
        QVERIFY(!f->Running());
        QVERIFY(Button(f, "btnContinue")->isEnabled() && Button(f, "btnStart")->isEnabled());
        Edit(f, "edStep")->setText("0.04");
    }

    // "Стоп" clicked with the mouse: the focus stays with the run's buttons.
    void focusAfterStop() {
        SlowSteps(f, 100);
        Button(f, "btnStart")->click();
        QVERIFY(QTest::qWaitFor([this] { return f->Model().ModelStep >= 1; }, 20000));
        // The window's focus goes to the button as a click gives it (the
        // window need not be the active one).
        Button(f, "btnStop")->setFocus(Qt::MouseFocusReason);
        QCOMPARE(f->focusWidget(), static_cast<QWidget*>(Button(f, "btnStop")));
        QTest::mouseClick(Button(f, "btnStop"), Qt::LeftButton);
        QVERIFY(f->StopFlag);
        QVERIFY(WaitIdle(f));
        QVERIFY(f->focusWidget() != Edit(f, "edSpeedX"));
        QCOMPARE(f->focusWidget(), static_cast<QWidget*>(Button(f, "btnContinue")));
    }

    void viewPresets() {
        scene::TubeScene& s = f->Scene();
        const scene::Vec3f startUp = s.GLCamera1.Position;
        const float d =
            std::sqrt(startUp.x * startUp.x + startUp.y * startUp.y + startUp.z * startUp.z);
        // Turned and zoomed first: every preset starts from the start-up view.
        Tool(f, "SpeedButton4")->click();
        QTest::mousePress(f->View(), Qt::LeftButton, {}, QPoint(100, 100));
        QTest::mouseMove(f->View(), QPoint(300, 100));
        QTest::mouseRelease(f->View(), Qt::LeftButton, {}, QPoint(300, 100));
        const struct {
            QAction* action;
            scene::Vec3f camera;
        } cases[] = {
            {Item(f, "miViewEndFace"), {d, 0, 0}},
            {Item(f, "miViewSide"), {0, 0, d}},
            {Item(f, "miViewStartUp"), startUp},
        };
        for (const auto& c : cases) {
            c.action->trigger();
            QVERIFY(std::fabs(s.GLCamera1.Position.x - c.camera.x) < 1e-5f);
            QVERIFY(std::fabs(s.GLCamera1.Position.y - c.camera.y) < 1e-5f);
            QVERIFY(std::fabs(s.GLCamera1.Position.z - c.camera.z) < 1e-5f);
            QCOMPARE(s.GLCamera1.As<scene::CameraData>().SceneScale, 3.0f);
            QCOMPARE(s.GLBaseControl1.Rotation.Apply({0, 0, 1}).z, 1.0f);
        }
        Item(f, "miViewThreeQuarter")->trigger();
        QVERIFY(s.GLCamera1.Position.x > 0.5f && s.GLCamera1.Position.z > 0.5f);
        Item(f, "miViewStartUp")->trigger();
    }

    // The picture of the 3D view at its size and at twice it, through the
    // menu; a file that cannot be written is named.
    void pictureOfTheView() {
        const QSize view = f->View()->surfaceSize();
        const struct {
            const char* button;
            int scale;
        } cases[] = {{"Как на экране", 1}, {"Вдвое больше", 2}};
        for (const auto& c : cases) {
            const QString path = dir.filePath(QStringLiteral("view%1.png").arg(c.scale));
            ModalScript script;
            AnswerFileDialog(script, path);
            script.Then<QMessageBox>([&c](QMessageBox* box) {
                for (QAbstractButton* b : box->buttons()) {
                    if (b->text().startsWith(QString::fromUtf8(c.button))) {
                        b->click();
                    }
                }
            });
            Item(f, "miSavePicture")->trigger();
            QVERIFY(script.Finished());
            QImage image(path);
            QCOMPARE(image.size(), view * c.scale);
            std::set<QRgb> colours;
            for (int y = 0; y < image.height(); y += 7) {
                for (int x = 0; x < image.width(); x += 7) {
                    colours.insert(image.pixel(x, y));
                }
            }
            QVERIFY2(colours.size() > 10, qPrintable(QString::number(colours.size())));
        }
        QString message;
        {
            ModalScript script;
            AnswerMessage(script, &message);
            QVERIFY(!f->SavePicture(dir.filePath("no-such-folder/view.png"), 1));
            QVERIFY(script.Finished());
        }
        QVERIFY2(message.contains(dir.filePath("no-such-folder/view.png")), qPrintable(message));
    }

    // "Графики" follows the window's run step by step; the velocity map and
    // the axis speed open on the model as it is.
    void chartWindows() {
        f->Model().SetAvgSpeedPoints(true, {T3dPoint{0.7L, 0.1L, 0}, T3dPoint{0.6L, 0, 0}});
        Item(f, "miPlots")->trigger();
        forms::TfrmPlots* plots = w.forms.frmPlots;
        QVERIFY(plots->isVisible());
        QVERIFY(f->RunSteps(forms::RunTarget{20, std::nullopt}));
        QVERIFY(WaitIdle(f));
        const TubeModel& m = f->Model();
        for (std::size_t i = 0; i < 2; ++i) {
            QCOMPARE(plots->SpeedSeries(i)->count(), 20);
            QCOMPARE(plots->MeanSeries(i)->count(), 20);
            QCOMPARE(plots->SpeedSeries(i)->at(19).y(),
                     static_cast<double>(VectorLength(m.AvgSpeedLast[i])));
            QCOMPARE(plots->MeanSeries(i)->at(19).y(),
                     static_cast<double>(VectorLength(m.AvgSpeedMeans[i])));
        }
        QCOMPARE(plots->FreeFramesSeries()->count(), 20);
        QCOMPARE(plots->FreeFramesSeries()->at(19).y(), static_cast<double>(m.FreeFrames.size()));
        QCOMPARE(plots->StepTimeSeries()->count(), 20);
        plots->hide();

        Item(f, "miVelocityMap")->trigger();
        forms::TfrmVelocityMap* map = w.forms.frmVelocityMap;
        QVERIFY(map->isVisible());
        QVERIFY(QTest::qWaitFor([map] { return !map->Computing(); }, 60000));
        QVERIFY(!map->Picture().isNull());
        map->hide();

        Item(f, "miCentreline")->trigger();
        QVERIFY(w.forms.frmCentreline->isVisible());
        QVERIFY(w.forms.frmCentreline->ModelSeries->count() > 1);
        w.forms.frmCentreline->hide();
        f->Model().SetAvgSpeedPoints(false, {});
    }

    // A close during a step: the window waits for that step alone, then
    // closes; nothing is lost or left running.
    void closeDuringAStep() {
        SlowSteps(f, 500);
        Button(f, "btnStart")->click();
        QVERIFY(
            QTest::qWaitFor([this] { return f->Stepping() && f->Model().ModelStep >= 1; }, 20000));
        const int during = f->Model().ModelStep;
        f->close();
        QVERIFY(f->isVisible());  // the step under way ends first
        QVERIFY(QTest::qWaitFor([this] { return !f->isVisible(); }, 20000));
        QVERIFY(!f->Busy());
        QCOMPARE(f->Model().ModelStep, during + 1);
    }
};

QTEST_MAIN(ResponsiveTest)
#include "ResponsiveTest.moc"
