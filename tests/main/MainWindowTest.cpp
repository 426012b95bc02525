// The main window driven through its own controls: start-up, "Применить",
// the run control, the probe, flow lines, the average speed, the reports, the
// display switches and closing.
#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>
#include <cmath>
#include <variant>

#include "ModalScript.h"
#include "WindowScripts.h"
#include "tarvelon/forms/Unit2.h"
#include "tarvelon/forms/uAvgSpeed.h"
#include "tarvelon/forms/uAvgSpeedResults.h"
#include "tarvelon/forms/uDiscrStepInfo.h"
#include "tarvelon/forms/uFlowLineCoords.h"
#include "tarvelon/forms/uFreeVortexes.h"
#include "tarvelon/io/Json.h"
#include "tarvelon/io/Reports.h"
#include "tarvelon/main/Unit1.h"
#include "tarvelon/model/FlowLines.h"
#include "tarvelon/scene/SceneView.h"

using namespace tarvelon::forms::test;  // the window scripts
using namespace tarvelon;
using namespace tarvelon::ui;

namespace {

// Everything the model holds that a refused command must leave as it was.
std::string Fingerprint(const TubeModel& m) {
    // Two fingerprints are compared as whole texts, so a check built on this sees just what
    // ModelJson writes out.
    return ModelJson(m);
}

// Texts that a numeric box has to refuse whatever sign or range it accepts: empty, blank, a
// decimal comma, letters, the words nan and inf, and two numbers too large for long double
// (1e99999 and 10000 ones, about 1e9999). Zero and negative numbers don't belong here, because the
// stream speed takes "0" and the tube speed "-1.0". The list is built on the first call and shared
// after that.
const QStringList& Garbage() {
    static const QStringList texts{"",    "   ", "1,5", "1e99999",
                                   "nan", "inf", "abc", QString(10000, QChar('1'))};
    return texts;
}

// Joins a report the way a memo shows it, so it can be compared with toPlainText().
QString Joined(const std::vector<std::string>& lines) {
    return QString::fromStdString(JoinLines(lines));
}

}  // namespace

// One window serves the whole run. Qt Test calls the private slots in the order they are declared,
// and many of them start from the step count, box texts and check boxes the previous one left, so
// moving, removing or skipping a slot can break later ones. A slot that changes a box puts the
// default back before it ends. Q_OBJECT stands in a .cpp here, which is why the .moc file is
// included at the bottom.
class MainWindowTest : public QObject {
    Q_OBJECT

  private:
    // Holds the windows for the life of the test object; f below is just a borrowed pointer to its
    // main window.
    Windows w;
    // Null until initTestCase has run; the slots use it without checking.
    TForm1* f = nullptr;

    // The run from the button until the model reaches stopAt (WindowScripts.h).
    void RunUntil(QPushButton* button, int stopAt) {
        // A failed QVERIFY returns from this helper, not from the slot that called it, so the slot
        // goes on and its next checks fail as well.
        QVERIFY(tarvelon::forms::test::RunUntil(f, button, stopAt));
    }

    // The buttons after a run that made steps. It differs from start-up, where "btnContinue" is
    // still disabled because there is nothing to go on with.
    void ExpectStopped() {
        QVERIFY(!f->Running());
        QVERIFY(Button(f, "btnStart")->isEnabled());
        QVERIFY(Button(f, "btnStep")->isEnabled());
        QVERIFY(Button(f, "btnContinue")->isEnabled());
        QVERIFY(!Button(f, "btnStop")->isEnabled());
    }

  private slots:
    // Qt Test runs this once before the other slots and skips them all if it fails, so they can
    // count on f being set and on screen.
    void initTestCase() {
        // As the program starts: Qt's own texts in Russian.
        QVERIFY(SetUpApplication());
        w = CreateWindows();
        f = w.Form1.get();
        f->show();
        // The checks of the view's GL state and the window pictures need a window that is really
        // on screen, and show() alone does not wait for that.
        QVERIFY(QTest::qWaitForWindowExposed(f));
    }

    // Has to stay the first test: it checks the untouched defaults, the empty step and time
    // captions and the disabled "btnContinue", which later tests change.
    void startUp() {
        QCOMPARE(f->windowTitle(),
                 QString("Tarvelon - Квазиосесимметричная задача с экраном (v. 1.0.1)"));
        QCOMPARE(Find<QWidget>(f, "Client")->size(), QSize(982, 602));
        QCOMPARE(f->View()->geometry(), QRect(245, 51, 729, 543));
        QCOMPARE(Edit(f, "edTubeLength")->text(), QString("1.0"));
        QCOMPARE(Edit(f, "edSpeed")->text(), QString("-1.0"));
        QCOMPARE(Edit(f, "edStep")->text(), QString("0.04"));
        QVERIFY(Check(f, "cbHasInflow")->isChecked());
        QVERIFY(Button(f, "btnStart")->isEnabled() && Button(f, "btnStep")->isEnabled());
        QVERIFY(!Button(f, "btnStop")->isEnabled() && !Button(f, "btnContinue")->isEnabled());
        QVERIFY(Label(f, "lbModelStep")->text().isEmpty() &&
                Label(f, "lbModelTime")->text().isEmpty());
        QCOMPARE(Label(f, "lbH")->toolTip(),
                 QString("Шаг дискретности учитывается при расчете влияния вихря на точку\n"
                         "и при движении вихрей у твердой границы"));
        // 69 frames follow from the default parameters; applyRebuildsWithNewParameters expects the
        // same number after going back to them. The 138 scene children below are 69 polylines plus
        // 69 spheres.
        QCOMPARE(f->Model().VortexFrames.size(), std::size_t{69});
        // The discretization: a polyline per frame, then a sphere per point.
        QCOMPARE(f->Scene().DiscreteRoot.Children.size(), std::size_t{138});
        // The casts give the braced list a single element type; three different form pointers
        // would not let the loop deduce one.
        for (QWidget* form :
             {static_cast<QWidget*>(w.forms.Form2), static_cast<QWidget*>(w.forms.frmAvgSpeed),
              static_cast<QWidget*>(w.forms.fFlowLineCoords)}) {
            QVERIFY(!form->isVisible());
        }
        QVERIFY(f->View()->glReady());
        // A picture of the window for anyone to look at.
        const QString dir = qEnvironmentVariable("TARVELON_SCREENSHOT_DIR", ".");
        // Lets the event loop run so that pending paints are done before the window is grabbed.
        QTest::qWait(200);
        // save() returns false when the file cannot be written, so a TARVELON_SCREENSHOT_DIR
        // naming a folder that does not exist fails the test.
        QVERIFY(f->grab().save(dir + "/main-window.png"));
    }

    // The names kept from the original interface name the window's own
    // controls, one each.
    void namesKept() {
        for (const char* name :
             {"GroupBox3", "GroupBox4", "GroupBox1", "GroupBox2", "btnSaveParams", "CheckBox1",
              "btnViewLeft", "btnViewUp", "btnViewRight", "SpeedButton1", "SpeedButton4",
              "SpeedButton3", "N4", "miInflowPoints", "imChooseDiscrStep", "GLSceneViewer1",
              "Bevel1", "lbH"}) {
            int found = 0;
            for (const QObject* o : f->findChildren<QObject*>(QString::fromLatin1(name))) {
                // findChildren searches the whole object tree below f, which may include controls
                // of other windows parented to it. Those may reuse a name, so just the objects
                // whose own window is f are counted.
                found += tarvelon::forms::test::WindowOf(o) == f ? 1 : 0;
            }
            // Zero means the control was lost or renamed, two or more that a lookup by name is
            // ambiguous. The name is printed because QVERIFY2 alone would not tell which one
            // failed.
            QVERIFY2(found == 1, name);
        }
    }

    void resizeMovesOnlyTheView() {
        const QRect before = Find<QGroupBox>(f, "GroupBox4")->geometry();
        f->resize(f->width() + 100, f->height() + 50);
        // Gives the window system time to deliver the new size before geometry is read.
        QTest::qWait(50);
        QCOMPARE(Find<QGroupBox>(f, "GroupBox4")->geometry(), before);
        // The view takes the whole change: 729 + 100 = 829 and 543 + 50 = 593.
        QCOMPARE(f->View()->size(), QSize(829, 593));
        QCOMPARE(Find<QFrame>(f, "Bevel1")->size(), QSize(837, 602));
        // Back to the first size, so that later window pictures keep it.
        f->resize(f->width() - 100, f->height() - 50);
    }

    // The cases fail in different ways: a decimal comma, letters, an odd count where an even one
    // is required, an empty box, and a proper number (0.6) that does not fit the other radii.
    // After all of them the model must still be at step 1, which is also where the next test
    // starts.
    void applyRefusesBadInputAndKeepsTheModel() {
        const struct {
            QLineEdit* edit;
            const char* text;
            const char* message;
        } cases[] = {
            {Edit(f, "edTubeLength"), "1,0", "Длина трубы должна быть положительным числом!"},
            {Edit(f, "edSpeed"), "abc", "Скорость в трубе должна быть числом!"},
            {Edit(f, "edCircleCount"), "11",
             "Кол-во круговых рамок должно быть положительным четным числом!"},
            {Edit(f, "edH"), "", "Шаг дискретности должен быть положительным числом!"},
            {Edit(f, "edInflowR2"), "0.6",
             "Слишком большой или слишком маленький внешний радиус приточ. кольца!"},
        };
        // One step first, because applying discards the free frames and sets the step count to
        // zero. On a model that had not been stepped, a wrongly accepted apply could go unnoticed.
        QVERIFY(StepOnce(f));
        const std::size_t freeFrames = f->Model().FreeFrames.size();
        const TFloatArray gammas = f->Model().Gammas;
        for (const auto& c : cases) {
            const QString saved = c.edit->text();
            c.edit->setText(c.text);
            QString message;
            ModalScript script;
            // The answer is queued before the click: click() runs the command to its end, and a
            // modal message would keep it from returning to this code.
            AnswerMessage(script, &message);
            Button(f, "btnSaveParams")->click();
            QVERIFY(script.Finished());
            QCOMPARE(message, QString(c.message));
            // The good text goes back at once, so the next case is refused for its own box and not
            // for this one.
            c.edit->setText(saved);
        }
        QCOMPARE(f->Model().FreeFrames.size(), freeFrames);
        QCOMPARE(f->Model().Gammas, gammas);
        QCOMPARE(f->Model().ModelStep, 1);
        QCOMPARE(Label(f, "lbModelStep")->text(), QString("Шаг: 1"));
    }

    // Four ribs a ring put a calculation point on a rib: the checks pass, but
    // the system cannot be solved. The model, the picture and the captions
    // stay as they were, mid-run state included.
    void applyRefusesASingularSystem() {
        // The step comes from the test before this one. Without it there would be no mid-run state
        // to lose.
        QCOMPARE(f->Model().ModelStep, 1);
        const std::string before = Fingerprint(f->Model());
        // Revisions are compared rather than child counts, since a redraw of the same model would
        // end with the same number of children.
        const std::uint64_t discretization = f->Scene().DiscreteRoot.Revision;
        const std::uint64_t freeFrames = f->Scene().FreeVortexesRoot.Revision;
        // Positive and even, so the text passes the check on the box and the refusal has to come
        // from solving the system.
        Edit(f, "edCircleRibsCount")->setText("4");
        QString message;
        {
            ModalScript script;
            AnswerMessage(script, &message);
            Button(f, "btnSaveParams")->click();
            QVERIFY(script.Finished());
        }
        QCOMPARE(message,
                 QString("Система уравнений вырождена: измените параметры дискретизации!"));
        QCOMPARE(Fingerprint(f->Model()), before);
        QCOMPARE(f->Scene().DiscreteRoot.Revision, discretization);
        QCOMPARE(f->Scene().FreeVortexesRoot.Revision, freeFrames);
        QCOMPARE(Label(f, "lbModelStep")->text(), QString("Шаг: 1"));
        // A refused apply does not roll the panel back: the box keeps "4" while the model still
        // has 16 ribs.
        QCOMPARE(Edit(f, "edCircleRibsCount")->text(), QString("4"));
        // The run goes on with the model it had.
        QVERIFY(StepOnce(f));
        // Going from 1 to 2 shows that the run was continued, not begun again, and that a step
        // takes the rib count from the model, not from the box.
        QCOMPARE(f->Model().ModelStep, 2);
        QCOMPARE(f->Model().Params().CircleRibsCount, 16);
        // The box must match the model again, or the next apply would be refused for this reason.
        Edit(f, "edCircleRibsCount")->setText("16");
    }

    void applyRebuildsWithNewParameters() {
        Edit(f, "edCircleCount")->setText("8");
        // Turns the inflow off. Its three boxes are disabled at once, while the tube speed, which
        // does not depend on it, stays open.
        Check(f, "cbHasInflow")->click();
        QVERIFY(!Edit(f, "edInflowR1")->isEnabled() && !Edit(f, "edInflowR2")->isEnabled() &&
                !Edit(f, "edInflowSpeed")->isEnabled());
        QVERIFY(Edit(f, "edSpeed")->isEnabled());
        QVERIFY(f->Model().Params().HasInflow);  // only "Применить" takes the box's state
        Button(f, "btnSaveParams")->click();
        QCOMPARE(f->Model().Params().CircleCount, 8);
        QVERIFY(!f->Model().Params().HasInflow);
        // The model came here at step 2 with free frames. An accepted apply starts over: frames
        // gone, step zero, caption empty.
        QVERIFY(f->Model().FreeFrames.empty());
        QCOMPARE(f->Model().ModelStep, 0);
        QVERIFY(Label(f, "lbModelStep")->text().isEmpty());
        QVERIFY(!f->Scene().GLDiskInflow.Visible);
        // Back to the defaults.
        Edit(f, "edCircleCount")->setText("12");
        Check(f, "cbHasInflow")->click();
        // A second apply is needed because the boxes alone change nothing in the model. Later
        // tests count on the default parameters.
        Button(f, "btnSaveParams")->click();
        QCOMPARE(f->Model().VortexFrames.size(), std::size_t{69});
        QVERIFY(f->Scene().GLDiskInflow.Visible);
    }

    // The stream's box reaches the model through "Применить", and far away
    // the velocity at a point is the stream.
    void streamFromThePanel() {
        QCOMPARE(Edit(f, "edStreamSpeed")->text(), QString("0"));
        Edit(f, "edStreamSpeed")->setText("-0.75");
        Button(f, "btnSaveParams")->click();
        // -0.75 has an exact binary form, so reading the text and converting to double lose
        // nothing.
        QCOMPARE(static_cast<double>(f->Model().Params().StreamSpeed), -0.75);
        // The point is about 374 away (the root of 300² + 100² + 200²) from a tube of length 1.0,
        // so what the vortices add to the velocity has to be below 1e-6.
        const T3dVector far = f->Model().VelocityAt(MakePoint(300, 100, -200));
        QVERIFY(std::fabs(static_cast<double>(far.x) + 0.75) < 1e-6);
        Edit(f, "edStreamSpeed")->setText("0");
        Button(f, "btnSaveParams")->click();
        // Compares the full parameter set, so it also catches a box that an earlier test forgot to
        // put back.
        QVERIFY(SameParams(f->Model().Params(), TubeParams{}));
    }

    // Relies on the apply that ended the previous test, which left the model at step 0. One step
    // then gives three free frames, with one scene child for each, and a time of 1 × 0.04.
    void oneStepRightAfterStart() {
        QVERIFY(StepOnce(f));
        QCOMPARE(f->Model().FreeFrames.size(), std::size_t{3});
        QCOMPARE(Label(f, "lbModelStep")->text(), QString("Шаг: 1"));
        QCOMPARE(Label(f, "lbModelTime")->text(), QString("Время: 0.04"));
        QCOMPARE(f->Scene().FreeVortexesRoot.Children.size(), std::size_t{3});
    }

    void runStopContinueRestart() {
        // The stop is asked for at step 3 and the run ends at 4.
        RunUntil(Button(f, "btnStart"), 3);
        // Exactly one step follows the handled stop.
        QCOMPARE(f->Model().ModelStep, 4);
        ExpectStopped();
        QCOMPARE(Label(f, "lbModelStep")->text(), QString("Шаг: 4"));
        QCOMPARE(f->Scene().FreeVortexesRoot.Children.size(), f->Model().FreeFrames.size());

        // Continue goes on from step 4 instead of starting over: 5, then 6 where the stop is asked
        // for, then 7.
        RunUntil(Button(f, "btnContinue"), 6);
        QCOMPARE(f->Model().ModelStep, 7);
        ExpectStopped();

        QVERIFY(StepOnce(f));
        QCOMPARE(f->Model().ModelStep, 8);

        // The free frames after the run, for anyone to look at.
        QTest::qWait(100);
        QVERIFY(f->grab().save(qEnvironmentVariable("TARVELON_SCREENSHOT_DIR", ".") +
                               "/main-window-run.png"));

        // Start begins again from zero even though the model is at step 8: step 1, the stop, step
        // 2. Had it gone on from 8, the count could not be 2. The time follows as 2 × 0.04 = 0.08.
        RunUntil(Button(f, "btnStart"), 1);
        QCOMPARE(f->Model().ModelStep, 2);
        QCOMPARE(Label(f, "lbModelTime")->text(), QString("Время: 0.08"));
        ExpectStopped();
    }

    void badStepSizeEndsTheRunStopped() {
        Edit(f, "edStep")->setText("0,04");
        // The run before left this at 2. It has to be above zero, or a Start that resets first and
        // refuses afterwards would look the same as one that refuses at once.
        const int step = f->Model().ModelStep;
        QString message;
        {
            ModalScript script;
            AnswerMessage(script, &message);
            // StepOnce reports success even though the step is refused, so its result does not
            // prove that a step was made; the message and the unchanged ModelStep do.
            QVERIFY(StepOnce(f));
            QVERIFY(script.Finished());
        }
        QCOMPARE(message, QString("Шаг по времени должен быть положительным числом!"));
        QCOMPARE(f->Model().ModelStep, step);

        message.clear();
        {
            ModalScript script;
            AnswerMessage(script, &message);
            // A step number the run is not meant to reach: it has to end through the refusal and
            // not through the stop.
            RunUntil(Button(f, "btnStart"), 1000000);
            QVERIFY(script.Finished());
        }
        QCOMPARE(message, QString("Шаг по времени должен быть положительным числом!"));
        // Refused before anything is reset.
        QCOMPARE(f->Model().ModelStep, step);
        QVERIFY(!f->Running());
        QVERIFY(!Button(f, "btnStop")->isEnabled() && Button(f, "btnStart")->isEnabled());
        // Later tests step the model again and need a valid step size in the box.
        Edit(f, "edStep")->setText("0.04");
    }

    void probe() {
        QString message;
        {
            ModalScript script;
            AnswerMessage(script, &message);
            Button(f, "btnCountSpeed")->click();
            QVERIFY(script.Finished());
        }
        // The point (1, 0, 0) is what the three probe boxes hold at this moment, so earlier tests
        // must leave them alone.
        QCOMPARE(message, QString::fromStdString(ProbeMessage(f->Model(), MakePoint(1, 0, 0))));
        // The expected text above comes from ProbeMessage itself; this line pins its beginning
        // independently.
        QVERIFY(message.startsWith("Скорость: Vx = "));
        Edit(f, "edSpeedY")->setText("0,1");
        {
            ModalScript script;
            AnswerMessage(script, &message);
            Button(f, "btnCountSpeed")->click();
            QVERIFY(script.Finished());
        }
        QCOMPARE(message, QString("Введите корректные координаты точки!"));
        Edit(f, "edSpeedY")->setText("0.0");
    }

    void flowLines() {
        forms::TfFlowLineCoords* coords = w.forms.fFlowLineCoords;
        // Draws a line from the default point. The second click adds another one without removing
        // it, hence two children below.
        Button(f, "btnFlowLine")->click();
        Edit(f, "edFlowLineX")->setText("1.5");
        Edit(f, "edFlowLineY")->setText("0.3");
        Button(f, "btnFlowLine")->click();
        QCOMPARE(f->Scene().FlowLinesRoot.Children.size(), std::size_t{2});
        // Traced again from the same inputs as the second click, with length 1.0 and step 0.02.
        // The model must not be stepped between that click and this call, or the two lines would
        // differ.
        const T3dPointArray expected =
            TraceFlowLine(f->Model(), MakePoint(1.5L, 0.3L, 0), 1.0L, 0.02L);
        // The coordinates window holds the latest line alone, although both are still in the
        // scene.
        QCOMPARE(coords->mmFlowLineCoords->toPlainText(), Joined(FlowLineCoordsLines(expected)));

        // "Координаты" shows them; ". <-> ," turns the points into commas.
        QString shown;
        {
            ModalScript script;
            // Runs while the window is open inside the click below. It has to close the window, or
            // that click would not return.
            script.Then<forms::TfFlowLineCoords>([&shown](forms::TfFlowLineCoords* d) {
                d->btnComma->click();
                shown = d->mmFlowLineCoords->toPlainText();
                d->close();
            });
            Button(f, "btnFlowLineCoords")->click();
            QVERIFY(script.Finished());
        }
        QVERIFY(shown.contains(',') && !shown.contains('.'));

        Button(f, "btnDeleteFlowLines")->click();
        QVERIFY(f->Scene().FlowLinesRoot.Children.empty());
        // Deleting clears the picture but not the text, which also keeps its commas.
        QCOMPARE(coords->mmFlowLineCoords->toPlainText(), shown);

        // A proper number, yet refused as a step. badInputEverywhere tries texts that are not
        // usable numbers, so zero is covered here.
        Edit(f, "edFlowLineStep")->setText("0");
        QString message;
        {
            ModalScript script;
            AnswerMessage(script, &message);
            Button(f, "btnFlowLine")->click();
            QVERIFY(script.Finished());
        }
        QCOMPARE(message, QString("Введите корректные параметры для построения линии тока!"));
        QVERIFY(f->Scene().FlowLinesRoot.Children.empty());
        // Puts the three flow line boxes back to their defaults.
        Edit(f, "edFlowLineStep")->setText("0.02");
        Edit(f, "edFlowLineX")->setText("1.0");
        Edit(f, "edFlowLineY")->setText("0.0");
    }

    void averageSpeed() {
        QString message;
        {
            ModalScript script;
            // The three answers play in this order inside the single trigger() below: fill the
            // grid and save, read the message about the bad cell, then correct the cell and save
            // again. The third one finds the form still open, which shows that a refused save does
            // not close it.
            script.Then<forms::TfrmAvgSpeed>([](forms::TfrmAvgSpeed* d) {
                d->cbCalcAvgSpeed->click();
                // One press makes room for the second point. SetCell takes the column first and
                // then the row, so columns 1 to 3 are x, y and z of the point in that row.
                d->UpDown1->UpButton()->click();
                d->StringGrid1->SetCell(1, 1, "0.7");
                d->StringGrid1->SetCell(2, 1, "0.1");
                d->StringGrid1->SetCell(3, 1, "0");
                d->StringGrid1->SetCell(1, 2, "-0.8");
                d->StringGrid1->SetCell(2, 2, "abc");
                d->StringGrid1->SetCell(3, 2, "0");
                d->btnSave->click();
            });
            AnswerMessage(script, &message);
            script.Then<forms::TfrmAvgSpeed>([](forms::TfrmAvgSpeed* d) {
                d->StringGrid1->SetCell(2, 2, "0.3");
                d->btnSave->click();
            });
            Item(f, "miAvgSpeed")->trigger();
            QVERIFY(script.Finished());
        }
        QCOMPARE(message, QString("Неверное число в 2-й строке: \"abc\""));
        const TubeModel& m = f->Model();
        QVERIFY(m.AvgSpeedEnabled);
        QCOMPARE(m.AvgSpeedPoints.size(), std::size_t{2});
        // Saving takes no sample; the samples come from the steps that follow.
        QCOMPARE(m.AvgSpeedSamples, 0);

        QVERIFY(StepOnce(f));
        // The sample of a step is the velocity after that step, so it has to be read here, before
        // the next step changes the model. Index 1 is the point (-0.8, 0.3, 0) from the second
        // row.
        const T3dVector first = m.VelocityAt(m.AvgSpeedPoints[1]);
        QVERIFY(StepOnce(f));
        const T3dVector second = m.VelocityAt(m.AvgSpeedPoints[1]);
        QCOMPARE(m.AvgSpeedSamples, 2);
        // Written as a running mean: the old mean times its count, plus the new sample, over the
        // new count. With samples 0.4 and 0.6 that is (1 × 0.4 + 0.6) / 2 = 0.5.
        QCOMPARE(m.AvgSpeedMeans[1].x, (1 * first.x + second.x) / 2);

        QString text;
        {
            ModalScript script;
            script.Then<forms::TfrmAvgSpeedResults>([&text](forms::TfrmAvgSpeedResults* d) {
                text = d->Memo1->toPlainText();
                d->Button1->click();
            });
            Item(f, "miAvgSpeedResults")->trigger();
            QVERIFY(script.Finished());
        }
        QCOMPARE(text, Joined(AvgSpeedResultsReport(m)));
    }

    void reports() {
        QString calc, frames;
        std::array<QString, 3> discr;
        // One script answers three windows, so its steps must stand in the order of the triggers
        // below. The texts are copied out while each window is open and compared after all are
        // closed.
        ModalScript script;
        script.Then<forms::TForm2>([&calc](forms::TForm2* d) {
            calc = d->Memo1->toPlainText();
            d->Button1->click();
        });
        script.Then<forms::TfrmFreeVortexes>([&frames](forms::TfrmFreeVortexes* d) {
            frames = d->Memo1->toPlainText();
            d->close();
        });
        script.Then<forms::TfrmDiscrStepInfo>([&discr](forms::TfrmDiscrStepInfo* d) {
            discr = {d->edCircleRibLength->text(), d->edCircleDistance->text(),
                     d->edMinCalcPointRibDistance->text()};
            d->SpeedButton1->click();
        });
        Item(f, "miInflowPoints")->trigger();
        Item(f, "N4")->trigger();
        Item(f, "imChooseDiscrStep")->trigger();
        QVERIFY(script.Finished());
        QCOMPARE(calc, Joined(CalcPointsReport(f->Model())));
        QCOMPARE(frames, Joined(FreeFramesReport(f->Model())));
        // At least six lines. Together with the free frames left by earlier steps this rules out
        // two empty reports that merely equal each other.
        QVERIFY(frames.count('\n') > 4);
        const DiscrStepTexts d = DiscrStepInfo(f->Model());
        QCOMPARE(discr[0], QString::fromStdString(d.CircleRibLength));
        QCOMPARE(discr[2], QString::fromStdString(d.MinCalcPointRibDistance));
    }

    void displaySwitches() {
        scene::TubeScene& s = f->Scene();
        // One box hides all five solids of the tube, the inflow ring included.
        Check(f, "cbShowTube")->click();
        for (const scene::SceneObject* o :
             {&s.GLPipe1, &s.GLPipeOuter, &s.GLDiskOutside, &s.GLDiskInside, &s.GLDiskInflow}) {
            QVERIFY(!o->Visible);
        }
        Check(f, "CheckBox1")->click();
        Check(f, "cbShowFreeFrames")->click();
        Check(f, "cbShowFlowLines")->click();
        QVERIFY(!s.DiscreteRoot.Visible && !s.FreeVortexesRoot.Visible && !s.FlowLinesRoot.Visible);
        // Free frames keep being drawn while hidden.
        QVERIFY(StepOnce(f));
        QCOMPARE(s.FreeVortexesRoot.Children.size(), f->Model().FreeFrames.size());
        QVERIFY(!s.FreeVortexesRoot.Visible);
        // A second click brings the three roots back. The tube stays hidden until its own box is
        // clicked further down.
        for (QCheckBox* box :
             {Check(f, "CheckBox1"), Check(f, "cbShowFreeFrames"), Check(f, "cbShowFlowLines")}) {
            box->click();
        }
        QVERIFY(s.DiscreteRoot.Visible && s.FreeVortexesRoot.Visible && s.FlowLinesRoot.Visible);

        // "трубу" shows the inflow ring even without the slot; the next apply
        // hides it again.
        Check(f, "cbHasInflow")->click();
        // Applying without the inflow hides the ring and also returns the model to step 0, which
        // is why the next test takes a step of its own.
        Button(f, "btnSaveParams")->click();
        QVERIFY(!s.GLDiskInflow.Visible);
        Check(f, "cbShowTube")->click();
        QVERIFY(s.GLDiskInflow.Visible && s.GLPipe1.Visible);
        // An apply sets the ring's visibility again from the inflow setting, whatever the tube box
        // did before.
        Button(f, "btnSaveParams")->click();
        QVERIFY(!s.GLDiskInflow.Visible);
        // The inflow goes back on, so badInputEverywhere finds its three boxes in use.
        Check(f, "cbHasInflow")->click();
        Button(f, "btnSaveParams")->click();
        QVERIFY(s.GLDiskInflow.Visible);
    }

    // Garbage in any box of any window gets that box's message and changes
    // nothing in the model.
    void badInputEverywhere() {
        // Gives the model a step count and free frames, so that a command that wrongly ran or
        // rebuilt it would change the fingerprint.
        QVERIFY(StepOnce(f));
        const std::string before = Fingerprint(f->Model());
        // Pairs a box with the button that reads it and the message expected. Several boxes share
        // a button, so the message shows which check refused the input.
        const struct {
            QLineEdit* edit;
            QPushButton* command;
            const char* message;
        } boxes[] = {
            {Edit(f, "edTubeLength"), Button(f, "btnSaveParams"),
             "Длина трубы должна быть положительным числом!"},
            {Edit(f, "edTubeRadius"), Button(f, "btnSaveParams"),
             "Внутренний радиус трубы должен быть положительным числом!"},
            {Edit(f, "edTubeRadiusOuter"), Button(f, "btnSaveParams"),
             "Внешний радиус трубы должен быть положительным числом!"},
            {Edit(f, "edSpeed"), Button(f, "btnSaveParams"),
             "Скорость в трубе должна быть числом!"},
            {Edit(f, "edCircleCount"), Button(f, "btnSaveParams"),
             "Кол-во круговых рамок должно быть положительным четным числом!"},
            {Edit(f, "edCircleRibsCount"), Button(f, "btnSaveParams"),
             "Кол-во отрезков в рамке должно быть положительным четным числом!"},
            {Edit(f, "edH"), Button(f, "btnSaveParams"),
             "Шаг дискретности должен быть положительным числом!"},
            {Edit(f, "edInflowR1"), Button(f, "btnSaveParams"),
             "Внутренний радиус приточ. кольца должен быть положительным числом!"},
            {Edit(f, "edInflowR2"), Button(f, "btnSaveParams"),
             "Внешний радиус приточ. кольца должен быть положительным числом!"},
            {Edit(f, "edInflowSpeed"), Button(f, "btnSaveParams"),
             "Скорость приточного воздуха должна быть положительным числом!"},
            {Edit(f, "edStreamSpeed"), Button(f, "btnSaveParams"),
             "Скорость внешнего потока должна быть числом!"},
            {Edit(f, "edStep"), Button(f, "btnStep"),
             "Шаг по времени должен быть положительным числом!"},
            {Edit(f, "edSpeedX"), Button(f, "btnCountSpeed"),
             "Введите корректные координаты точки!"},
            {Edit(f, "edSpeedY"), Button(f, "btnCountSpeed"),
             "Введите корректные координаты точки!"},
            {Edit(f, "edSpeedZ"), Button(f, "btnCountSpeed"),
             "Введите корректные координаты точки!"},
            {Edit(f, "edFlowLineX"), Button(f, "btnFlowLine"),
             "Введите корректные параметры для построения линии тока!"},
            {Edit(f, "edFlowLineY"), Button(f, "btnFlowLine"),
             "Введите корректные параметры для построения линии тока!"},
            {Edit(f, "edFlowLineZ"), Button(f, "btnFlowLine"),
             "Введите корректные параметры для построения линии тока!"},
            {Edit(f, "edFlowLineLength"), Button(f, "btnFlowLine"),
             "Введите корректные параметры для построения линии тока!"},
            {Edit(f, "edFlowLineStep"), Button(f, "btnFlowLine"),
             "Введите корректные параметры для построения линии тока!"},
        };
        // The scene is not part of the model, so the fingerprint alone would not reveal a flow
        // line drawn from bad input.
        const std::size_t lines = f->Scene().FlowLinesRoot.Children.size();
        for (const auto& box : boxes) {
            const QString saved = box.edit->text();
            // 20 boxes with 8 texts each make 160 refusals, all compared with the one fingerprint
            // taken at the start.
            for (const QString& text : Garbage()) {
                box.edit->setText(text);
                QString message;
                ModalScript script;
                AnswerMessage(script, &message);
                box.command->click();
                QVERIFY2(script.Finished(), qPrintable(box.edit->objectName()));
                QCOMPARE(message, QString(box.message));
                // Names the box and the first 20 characters of the text, which keeps the 10000
                // digits out of the log.
                QVERIFY2(Fingerprint(f->Model()) == before,
                         qPrintable(box.edit->objectName() + " " + text.left(20)));
            }
            // With the good text back, the next box on the same button is the one bad input left.
            box.edit->setText(saved);
        }
        QCOMPARE(f->Scene().FlowLinesRoot.Children.size(), lines);
        QCOMPARE(Label(f, "lbModelStep")->text(), QString("Шаг: %1").arg(f->Model().ModelStep));

        // The probe-point grid: the first bad cell is named, nothing is stored.
        for (const QString& text : Garbage()) {
            QString message;
            ModalScript script;
            script.Then<forms::TfrmAvgSpeed>([text](forms::TfrmAvgSpeed* d) {
                // averageSpeed left the averaging switched on, so a click without this check would
                // turn it off and not on.
                if (!d->cbCalcAvgSpeed->isChecked()) {
                    d->cbCalcAvgSpeed->click();
                }
                d->StringGrid1->SetCell(1, 1, "0.5");
                // The cells on both sides are good numbers, so the message about row 1 can come
                // from this one alone.
                d->StringGrid1->SetCell(2, 1, text);
                d->StringGrid1->SetCell(3, 1, "0");
                d->btnSave->click();
            });
            AnswerMessage(script, &message);
            // After the message the form is still open. It is dismissed without saving so that
            // trigger() can return.
            script.Then<forms::TfrmAvgSpeed>([](forms::TfrmAvgSpeed* d) { d->reject(); });
            Item(f, "miAvgSpeed")->trigger();
            QVERIFY(script.Finished());
            // The message quotes the cell in full, even the text of 10000 digits.
            QCOMPARE(message, "Неверное число в 1-й строке: \"" + text + "\"");
            QVERIFY(Fingerprint(f->Model()) == before);
        }
    }

    // The view buttons and the mouse drag act on the view through the
    // window's own controls, and keep their state across a rebuild.
    void viewControls() {
        scene::TubeScene& s = f->Scene();
        // Copies of the starting position and scale, because s is a live reference and the camera
        // moves below.
        const scene::Vec3f camera = s.GLCamera1.Position;
        const float scale = std::get<scene::CameraData>(s.GLCamera1.Data).SceneScale;
        Tool(f, "btnViewLeft")->click();
        QVERIFY(s.GLCamera1.Position.x > camera.x);
        // Undoes the move to the left, so the next button is tried from the starting x.
        Tool(f, "btnViewRight")->click();
        Tool(f, "btnViewUp")->click();
        QVERIFY(s.GLCamera1.Position.y < camera.y);
        // Takes back exactly the one upward move, so y returns to its starting value.
        Tool(f, "SpeedButton1")->click();
        QCOMPARE(s.GLCamera1.Position.y, camera.y);
        Tool(f, "SpeedButton4")->click();
        QVERIFY(std::get<scene::CameraData>(s.GLCamera1.Data).SceneScale > scale);
        // Undoes the one change of scale made above.
        Tool(f, "SpeedButton3")->click();
        QCOMPARE(std::get<scene::CameraData>(s.GLCamera1.Data).SceneScale, scale);

        // Follows a unit vector instead of reading the rotation itself: where (0, 0, 1) ends up
        // tells how the scene is turned.
        const scene::Vec3f axis = s.GLBaseControl1.Rotation.Apply({0, 0, 1});
        QTest::mousePress(f->View(), Qt::LeftButton, {}, QPoint(100, 100));
        // 360 pixels to the right with no vertical movement, so the turn should show in x and z.
        QTest::mouseMove(f->View(), QPoint(460, 100));
        QTest::mouseRelease(f->View(), Qt::LeftButton, {}, QPoint(460, 100));
        const scene::Vec3f turned = s.GLBaseControl1.Rotation.Apply({0, 0, 1});
        // Either component may carry the change. A quarter turn about y, for example, takes (0, 0,
        // 1) to a vector along x, and both components change by 1.
        QVERIFY(std::abs(turned.x - axis.x) > 0.5f || std::abs(turned.z - axis.z) > 0.5f);
        // Rebuilds the model and the picture; the turn made by the mouse has to survive it.
        Button(f, "btnSaveParams")->click();
        const scene::Vec3f kept = s.GLBaseControl1.Rotation.Apply({0, 0, 1});
        QCOMPARE(kept.x, turned.x);
        QCOMPARE(kept.z, turned.z);
    }

    void closingDuringARunEndsIt() {
        // The connection lasts as long as f. Start counts from zero, so step 2 is reached whatever
        // the model held before.
        connect(f, &TForm1::stepDone, f, [this](int step) {
            if (step == 2) {
                // Queued rather than called directly, so close() comes from the event loop, as a
                // user's click would, and not from inside the signal of a step.
                QTimer::singleShot(0, f, &QWidget::close);
            }
        });
        QTimer watchdog;
        watchdog.setSingleShot(true);
        // If closing does not end the run, this stops it after 60 seconds and the test fails
        // instead of hanging.
        connect(&watchdog, &QTimer::timeout, f, [this] { f->btnStopClick(); });
        watchdog.start(60000);
        Button(f, "btnStart")->click();
        QVERIFY(WaitIdle(f));
        // A single-shot timer is active until it fires, so this proves that the run ended through
        // the close and not through the watchdog.
        QVERIFY(watchdog.isActive());
        // No step follows the close, whereas the runs driven by RunUntil end one step after their
        // stop.
        QCOMPARE(f->Model().ModelStep, 2);
        QVERIFY(!f->Running());
        QVERIFY(!f->isVisible());
    }

    void exitCloses() {
        // The previous test closed the window. Closing just hides it, so the same object can be
        // shown again.
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(f));
        Item(f, "miExit")->trigger();
        QVERIFY(!f->isVisible());
    }
};

// The macro's main creates the application before the test object, so the windows held by w are
// destroyed while the application still exists.
QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
