// The main window's files, driven through its menu and its dialogs: case files
// and checkpoints saved and opened, the title and its unsaved-changes mark,
// the question on closing, bad files, the recent files, and the recovery file
// of a run, down to a run killed with SIGKILL in a copy of this program.
//
// The program runs with HOME, XDG_STATE_HOME and XDG_CONFIG_HOME in a
// temporary folder of its own (set in main before anything reads them), so
// the user's settings and recovery file are never touched.
#include <QAction>
#include <QCheckBox>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <cstdlib>
#include <functional>
#include <variant>

#include "ModalScript.h"
#include "WindowScripts.h"
#include "tarvelon/core/Numbers.h"
#include "tarvelon/forms/uAvgSpeed.h"
#include "tarvelon/io/CaseFile.h"
#include "tarvelon/io/FileIO.h"
#include "tarvelon/io/Json.h"
#include "tarvelon/io/Reports.h"
#include "tarvelon/main/Unit1.h"
#include "tarvelon/model/FlowLines.h"
#include "tarvelon/scene/SceneView.h"

using namespace tarvelon::forms::test;  // the window scripts
using namespace tarvelon;
using namespace tarvelon::ui;

namespace {

// main compares argv[1] with this before it makes a temporary home or a QApplication, so the copy
// started with it keeps the environment it inherited.
const char* const kChildArgument = "--recovery-child";

QString Caption() {
    return QString::fromUtf8(TForm1::kCaption);
}
// TitleWith("round.json", true) gives the caption, " — " and "round.json*". A window without a
// file has no name part, so tests of that state compare with Caption() instead.
QString TitleWith(const QString& fileName, bool modified) {
    return Caption() + QStringLiteral(" — ") + fileName + (modified ? "*" : "");
}

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// A file that yields no text comes back as an empty string. recoveryAfterKill relies on this while
// it polls for a recovery file that may not be written yet.
std::string ReadAll(const QString& path) {
    return ReadTextFile(path.toStdString()).value().value_or(std::string());
}

// A failed QVERIFY in here records the failure but returns from this helper alone, so the calling
// test still runs on. The QFile closes when it goes out of scope, so the text is on disk before
// the caller opens the path.
void WriteText(const QString& path, const std::string& text) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.data(), static_cast<qint64>(text.size()));
}

// Answers the next question by the caption of a button, keeping its text.
void AnswerQuestion(ModalScript& script, const QString& button, QString* text) {
    // The lambda runs later, while the box is open, and writes through the pointer. The caller's
    // QString therefore has to outlive the script, which is why the tests declare it first.
    script.Then<QMessageBox>([button, text](QMessageBox* box) {
        *text = box->text();
        // Captions are compared as whole strings, so "Да" has to match the button's text exactly,
        // including a mnemonic ampersand if it has one.
        for (QAbstractButton* b : box->buttons()) {
            if (b->text() == button) {
                b->click();
                return;
            }
        }
        box->reject();  // no such button: the caller's comparison fails
    });
}

// The first difference between the run states of two models ("" when they
// have the same bits): free frames, circulations, step, time, averages.
QString StateDifference(const TubeModel& a, const TubeModel& b) {
    const auto same = [](const T3dPoint& p, const T3dPoint& q) {
        return SameBits(p.x, q.x) && SameBits(p.y, q.y) && SameBits(p.z, q.z);
    };
    // The step count goes first because runs of different length differ nearly everywhere. Naming
    // the two counts says more than the first unequal number would.
    if (a.ModelStep != b.ModelStep) {
        return QString("ModelStep %1 / %2").arg(a.ModelStep).arg(b.ModelStep);
    }
    if (!SameBits(a.ModelTime, b.ModelTime)) {
        return "ModelTime";
    }
    // Sizes are compared before the elements, so the loop can index both arrays with the same i.
    if (a.Gammas.size() != b.Gammas.size()) {
        return "Gammas size";
    }
    for (std::size_t i = 0; i < a.Gammas.size(); ++i) {
        if (!SameBits(a.Gammas[i], b.Gammas[i])) {
            return QString("Gammas[%1]").arg(i);
        }
    }
    if (a.FreeFrames.size() != b.FreeFrames.size()) {
        return QString("FreeFrames size %1 / %2").arg(a.FreeFrames.size()).arg(b.FreeFrames.size());
    }
    for (std::size_t f = 0; f < a.FreeFrames.size(); ++f) {
        const TVortexFrame &fa = a.FreeFrames[f], &fb = b.FreeFrames[f];
        // Ribs.size() is part of this test because the inner loop indexes both frames with the
        // same k. A mismatch is reported with the frame's number.
        if (!SameBits(fa.Gamma, fb.Gamma) || fa.RibsCount != fb.RibsCount ||
            fa.Ribs.size() != fb.Ribs.size()) {
            return QString("FreeFrames[%1]").arg(f);
        }
        for (std::size_t k = 0; k < fa.Ribs.size(); ++k) {
            if (!same(fa.Ribs[k].a, fb.Ribs[k].a) || !same(fa.Ribs[k].b, fb.Ribs[k].b)) {
                return QString("FreeFrames[%1].Ribs[%2]").arg(f).arg(k);
            }
        }
    }
    // The means and the points each have to agree in size between the models. The loop below
    // indexes the points with the means' index, so it takes for granted a point for each mean.
    if (a.AvgSpeedEnabled != b.AvgSpeedEnabled || a.AvgSpeedSamples != b.AvgSpeedSamples ||
        a.AvgSpeedMeans.size() != b.AvgSpeedMeans.size() ||
        a.AvgSpeedPoints.size() != b.AvgSpeedPoints.size()) {
        return "average speed";
    }
    for (std::size_t i = 0; i < a.AvgSpeedMeans.size(); ++i) {
        const T3dVector &ma = a.AvgSpeedMeans[i], &mb = b.AvgSpeedMeans[i];
        if (!SameBits(ma.x, mb.x) || !SameBits(ma.y, mb.y) || !SameBits(ma.z, mb.z) ||
            !same(a.AvgSpeedPoints[i], b.AvgSpeedPoints[i])) {
            return QString("AvgSpeedMeans[%1]").arg(i);
        }
    }
    // The result is a null QString, which compares equal to the empty QString() in the tests. When
    // a comparison fails, QCOMPARE prints the name of the first field that differs.
    return {};
}

// The window's run and the headless run take their points from here, since averages taken at
// different points could not agree bit for bit. ChangeEverything types the same two points as
// text.
const T3dPointArray& ProbePoints() {
    static const T3dPointArray points{MakePoint(0.7L, 0.1L, 0), MakePoint(-0.8L, 0.3L, 0.05L)};
    return points;
}

// The copy of this program that a recovery test kills: the window shown, a run
// started with the average speed on, the recovery file written after every
// step (TARVELON_RECOVERY_INTERVAL=0 from the parent).
int RunRecoveryChild(int argc, char** argv) {
    // main returns through this function before it builds its own QApplication, so this is the one
    // instance in the child process.
    QApplication app(argc, argv);
    SetUpApplication();
    Windows w = CreateWindows();
    TForm1* f = w.Form1.get();
    f->show();
    // The averages are switched on before the run starts, so they are part of what the recovery
    // file holds. The parent checks avgEnabled in the file it finds.
    f->Model().SetAvgSpeedPoints(true, ProbePoints());
    // A zero timer delivers the click from inside exec(), so the run starts with the event loop
    // already going.
    QTimer::singleShot(0, Button(f, "btnStart"), &QPushButton::click);
    // Should the parent never kill it.
    QTimer::singleShot(120000, [] { std::_Exit(3); });
    return QApplication::exec();
}

}  // namespace

class CaseFilesTest : public QObject {
    Q_OBJECT

  private:
    // Owns the windows. The pointer f below is borrowed from w.Form1 and is valid between init and
    // cleanup.
    Windows w;
    TForm1* f = nullptr;
    QTemporaryDir files;

    QString File(const QString& name) const { return files.filePath(name); }

    // Everything a refused command must leave as it was: the model, every
    // edit box and check box, the title, the scene's content and the view.
    QString WindowFingerprint(TForm1* form) const {
        // All parts go into one string, so a single comparison covers them. It is meant for
        // comparing a window with itself before and after a command, not for comparing two
        // windows.
        QString out = Q(ModelJson(form->Model())) + form->windowTitle();
        // findChildren searches the whole tree below the form, so edit boxes nested in panels are
        // included without being listed here.
        for (const QLineEdit* e : form->findChildren<QLineEdit*>()) {
            out += e->objectName() + "=" + e->text() + ";";
        }
        for (const QCheckBox* c : form->findChildren<QCheckBox*>()) {
            out += c->objectName() + (c->isChecked() ? "+" : "-");
        }
        const scene::TubeScene& s = form->Scene();
        // The scene's revision number stands for its content, so the scene's objects are not
        // compared one by one.
        out += QString::number(s.Revision());
        const ViewState v = ViewOf(form);
        for (float x : v.rotation) {
            // Nine significant digits are enough to tell any two different floats apart, so even a
            // change in the last bit of the rotation shows.
            out += QString::number(x, 'g', 9) + ",";
        }
        out += QString::number(v.camera[0], 'g', 9) + QString::number(v.sceneScale, 'g', 9);
        return out;
    }

    static ViewState ViewOf(TForm1* form) {
        // If the inputs do not read, or the case has no view, the result is a default ViewState
        // and not a failure. CaseOf is the strict counterpart that stops the program.
        std::string message;
        const std::optional<CaseData> c = form->CurrentCase(message);
        return c && c->view ? *c->view : ViewState{};
    }

    static CaseData CaseOf(TForm1* form) {
        std::string message;
        const std::optional<CaseData> c = form->CurrentCase(message);
        if (!c) {
            // QVERIFY returns without a value, so it cannot be used in a function that returns a
            // CaseData. qFatal ends the program with the reason instead.
            qFatal("the window's case does not read: %s", message.c_str());
        }
        return *c;
    }

    // The window's own menu: "Сохранить как…" answered with this path.
    bool SaveAsThroughMenu(TForm1* form, const QString& path) {
        // The script has to be in place before trigger(), because the file dialog runs inside that
        // call and nothing after it executes until the dialog is answered. Once trigger() returns,
        // Finished() tells whether the dialog came up and was answered.
        ModalScript script(10000);
        AnswerFileDialog(script, path);
        Item(form, "miSaveAs")->trigger();
        return script.Finished() && !script.TimedOut();
    }
    // A menu item whose file dialog is answered with this path.
    bool ThroughDialog(QAction* item, const QString& path) {
        // Takes the action instead of a form and a name, so the same helper serves opening a case,
        // saving a state and opening a state, in either window.
        ModalScript script(10000);
        AnswerFileDialog(script, path);
        item->trigger();
        return script.Finished() && !script.TimedOut();
    }

    // Changes every part of the case away from the defaults, through the
    // window's controls.
    void ChangeEverything(TForm1* form) {
        // These four edits belong to the tube parameters, which the btnSaveParams click below
        // takes over. The edits after that click are run inputs and need no such step.
        Edit(form, "edTubeLength")->setText("1.2");
        Edit(form, "edCircleCount")->setText("8");
        Edit(form, "edH")->setText("0.015");
        Check(form, "cbHasInflow")->click();
        Button(form, "btnSaveParams")->click();
        Edit(form, "edStep")->setText("0.05");
        // The three components differ from one another, as do the flow line's below, so values
        // stored under the wrong axis would show when the case is opened again.
        Edit(form, "edSpeedX")->setText("0.3");
        Edit(form, "edSpeedY")->setText("0.1");
        Edit(form, "edSpeedZ")->setText("-0.2");
        Edit(form, "edFlowLineX")->setText("1.5");
        Edit(form, "edFlowLineY")->setText("0.25");
        Edit(form, "edFlowLineZ")->setText("0.125");
        Edit(form, "edFlowLineLength")->setText("0.75");
        Edit(form, "edFlowLineStep")->setText("0.01");
        // click() toggles and does not set a state. The round trip expects both boxes unchecked
        // afterwards, so it counts on them being checked in a new window.
        Check(form, "CheckBox1")->click();
        Check(form, "cbShowTube")->click();
        Tool(form, "btnViewLeft")->click();
        Tool(form, "btnViewUp")->click();
        Tool(form, "SpeedButton4")->click();
        // A left-button drag of 90 pixels to the right and 20 down. The round trip later compares
        // the nine elements of the rotation and the camera's position.
        QTest::mousePress(form->View(), Qt::LeftButton, {}, QPoint(100, 100));
        QTest::mouseMove(form->View(), QPoint(190, 120));
        QTest::mouseRelease(form->View(), Qt::LeftButton, {}, QPoint(190, 120));
        ModalScript script;
        // The step is queued before the menu item is triggered, since the dialog is filled and
        // closed while trigger() is still running.
        script.Then<forms::TfrmAvgSpeed>([](forms::TfrmAvgSpeed* d) {
            d->cbCalcAvgSpeed->click();
            // The grid needs a second point row before the cells of row 2 are filled below. The
            // round trip then expects two points.
            d->UpDown1->UpButton()->click();
            // The arguments are column, row and text, with x, y and z in columns 1 to 3.
            // SetCell(3, 2, "0.05") is thus the z of the second point, which the round trip finds
            // as AvgSpeedPoints[1].z.
            d->StringGrid1->SetCell(1, 1, "0.7");
            d->StringGrid1->SetCell(2, 1, "0.1");
            d->StringGrid1->SetCell(3, 1, "0");
            d->StringGrid1->SetCell(1, 2, "-0.8");
            d->StringGrid1->SetCell(2, 2, "0.3");
            d->StringGrid1->SetCell(3, 2, "0.05");
            d->btnSave->click();
        });
        Item(form, "miAvgSpeed")->trigger();
        QVERIFY(script.Finished());
    }

    // A new pair of windows, shown.
    static Windows NewWindows() {
        // The caller owns the returned pair and has to keep it alive for as long as it uses a
        // pointer taken from Form1.
        Windows n = CreateWindows();
        n.Form1->show();
        if (!QTest::qWaitForWindowExposed(n.Form1.get())) {
            qFatal("window not shown");
        }
        return n;
    }

  private slots:
    void initTestCase() { QVERIFY(files.isValid()); }

    void init() {
        // Qt Test calls init before each test function and each data row, so a row of
        // closeQuestion does not see the edits or the closed window of the row before.
        w = NewWindows();
        f = w.Form1.get();
    }

    void cleanup() {
        // Assigning an empty Windows destroys the pair, after which f would dangle, so it is reset
        // too.
        w = {};
        f = nullptr;
    }

    void fileMenu() {
        QMenu* menu = f->menuBar()->actions().front()->menu();
        QCOMPARE(menu->title(), QString("Файл"));
        QStringList texts;
        for (const QAction* a : menu->actions()) {
            // Separators and actions that carry data are left out, so the list compared below
            // holds just the fixed commands.
            if (!a->isSeparator() && !a->data().isValid()) {
                texts << a->text();
            }
        }
        QCOMPARE(texts, QStringList({"Открыть…", "Сохранить", "Сохранить как…",
                                     "Сохранить состояние расчёта…", "Открыть состояние расчёта…",
                                     "Экспорт для ParaView…", "Экспорт поля скоростей…",
                                     "Экспорт истории (CSV)…", "Сохранить изображение…", "Выход"}));
        QCOMPARE(Item(f, "miOpen")->shortcut(), QKeySequence("Ctrl+O"));
        QCOMPARE(Item(f, "miSave")->shortcut(), QKeySequence("Ctrl+S"));
        // Exit has to be the very last action, so whatever else is added to the menu must go in
        // before it.
        QCOMPARE(menu->actions().back(), Item(f, "miExit"));
        QCOMPARE(f->windowTitle(), Caption());
        QVERIFY(!f->Modified());
    }

    // Everything the window saves comes back in a new window; the texts are
    // the short ones.
    void saveAsThenOpenRoundTrips() {
        ChangeEverything(f);
        QCOMPARE(f->windowTitle(), Caption());  // no file yet: no mark
        const QString path = File("round.json");
        QVERIFY(SaveAsThroughMenu(f, path));
        QCOMPARE(f->windowTitle(), TitleWith("round.json", false));
        // The case is taken from the window after the save and compared with the file's text,
        // which shows that the file holds what the window holds before anything is read back.
        const CaseData saved = CaseOf(f);
        QCOMPARE(ReadAll(path), WriteCase(saved));

        // The second window lives beside the first, so the two can be compared directly. Nothing
        // is shared through the window object itself; the values have to come from the file.
        Windows other = NewWindows();
        TForm1* g = other.Form1.get();
        QVERIFY(ThroughDialog(Item(g, "miOpen"), path));
        QCOMPARE(g->windowTitle(), TitleWith("round.json", false));
        QCOMPARE(g->FilePath(), path);
        // Comparing the written texts covers every field that a case file stores. The checks that
        // follow show that the values also reached the controls, the model and the scene.
        QCOMPARE(WriteCase(CaseOf(g)), WriteCase(saved));
        QVERIFY(g->Model().Params() == f->Model().Params());
        QCOMPARE(Edit(g, "edTubeLength")->text(), QString("1.2"));
        QCOMPARE(Edit(g, "edCircleCount")->text(), QString("8"));
        QCOMPARE(Edit(g, "edH")->text(), QString("0.015"));
        // Clearing the inflow box by opening a file must disable its edit boxes as well, just as a
        // click would.
        QVERIFY(!Check(g, "cbHasInflow")->isChecked() && !Edit(g, "edInflowR1")->isEnabled());
        QCOMPARE(Edit(g, "edStep")->text(), QString("0.05"));
        QCOMPARE(Edit(g, "edSpeedZ")->text(), QString("-0.2"));
        QCOMPARE(Edit(g, "edFlowLineY")->text(), QString("0.25"));
        QCOMPARE(Edit(g, "edFlowLineLength")->text(), QString("0.75"));
        QCOMPARE(Edit(g, "edFlowLineStep")->text(), QString("0.01"));
        QVERIFY(!Check(g, "CheckBox1")->isChecked() && !Check(g, "cbShowTube")->isChecked());
        QVERIFY(!g->Scene().DiscreteRoot.Visible && !g->Scene().GLPipe1.Visible);
        // This switch was not touched by ChangeEverything, so it has to stay on while the two
        // others are off.
        QVERIFY(g->Scene().FreeVortexesRoot.Visible);
        QVERIFY(g->Scene().GLCamera1.Position == f->Scene().GLCamera1.Position);
        QVERIFY(g->Scene().GLDummyCube1.Position == f->Scene().GLDummyCube1.Position);
        QCOMPARE(g->Scene().GLCamera1.As<scene::CameraData>().SceneScale,
                 f->Scene().GLCamera1.As<scene::CameraData>().SceneScale);
        // i / 3 is the row and i % 3 the column, so i = 5 compares m[1][2].
        for (int i = 0; i < 9; ++i) {
            QCOMPARE(g->Scene().GLBaseControl1.Rotation.m[i / 3][i % 3],
                     f->Scene().GLBaseControl1.Rotation.m[i / 3][i % 3]);
        }
        QVERIFY(g->Model().AvgSpeedEnabled);
        QCOMPARE(g->Model().AvgSpeedPoints.size(), std::size_t{2});
        // The literal is a long double. Where that type is wider than double, a value that had
        // passed through a double on its way would fail here, since 0.05 has no exact binary form.
        QVERIFY(SameBits(g->Model().AvgSpeedPoints[1].z, 0.05L));
        QCOMPARE(g->Model().VortexFrames.size(), f->Model().VortexFrames.size());
        QCOMPARE(g->Scene().DiscreteRoot.Children.size(), f->Scene().DiscreteRoot.Children.size());
        // The window has to be on screen and get a little time to paint before it is grabbed.
        QVERIFY(QTest::qWaitForWindowExposed(g));
        QTest::qWait(100);
        // Without the environment variable the picture goes to the current directory. A folder
        // that does not exist makes save() return false and fails the test.
        QVERIFY(g->grab().save(qEnvironmentVariable("TARVELON_SCREENSHOT_DIR", ".") +
                               "/main-window-opened-case.png"));
    }

    // Each change of the case marks the title; saving ("Сохранить") clears
    // the mark and writes the change; taking a change back clears it too.
    void titleMarksUnsavedChanges() {
        const QString path = File("title.json");
        // Saving ties the window to a file. Without one the title carries no mark after an edit,
        // as saveAsThenOpenRoundTrips shows.
        QVERIFY(f->SaveCase(path));
        QCOMPARE(f->windowTitle(), TitleWith("title.json", false));
        const struct {
            const char* what;
            std::function<void()> change;
        } changes[] = {
            {"step", [this] { Edit(f, "edStep")->setText("0.03"); }},
            {"probe", [this] { Edit(f, "edSpeedY")->setText("0.5"); }},
            {"flow line", [this] { Edit(f, "edFlowLineLength")->setText("2"); }},
            {"switch", [this] { Check(f, "cbShowFlowLines")->click(); }},
            {"view button", [this] { Tool(f, "SpeedButton3")->click(); }},
            {"mouse",
             [this] {
                 QTest::mousePress(f->View(), Qt::LeftButton, {}, QPoint(50, 50));
                 QTest::mouseMove(f->View(), QPoint(90, 50));
                 QTest::mouseRelease(f->View(), Qt::LeftButton, {}, QPoint(90, 50));
             }},
            {"parameters",
             [this] {
                 Edit(f, "edCircleRibsCount")->setText("12");
                 Button(f, "btnSaveParams")->click();
             }},
            {"average speed",
             [this] {
                 ModalScript script;
                 script.Then<forms::TfrmAvgSpeed>([](forms::TfrmAvgSpeed* d) {
                     d->cbCalcAvgSpeed->click();
                     d->StringGrid1->SetCell(1, 1, "0.5");
                     d->StringGrid1->SetCell(2, 1, "0");
                     d->StringGrid1->SetCell(3, 1, "0");
                     d->btnSave->click();
                 });
                 Item(f, "miAvgSpeed")->trigger();
                 // This QVERIFY returns from the lambda alone. The failure is still recorded, and
                 // the title check in the loop runs next.
                 QVERIFY(script.Finished());
             }},
        };
        // The changes build on one another, but each starts from a title without a mark because
        // the previous pass ended with a save. The label c.what tells which entry failed.
        for (const auto& c : changes) {
            c.change();
            QVERIFY2(f->windowTitle() == TitleWith("title.json", true), c.what);
            // No dialog script is needed here: the window already has a path, so the command
            // writes straight to it.
            Item(f, "miSave")->trigger();
            QVERIFY2(f->windowTitle() == TitleWith("title.json", false), c.what);
            QVERIFY2(ReadAll(path) == WriteCase(CaseOf(f)), c.what);
        }
        // A text that does not read is a change; taking it back is none.
        Edit(f, "edStep")->setText("0,03");
        QCOMPARE(f->windowTitle(), TitleWith("title.json", true));
        // The saved step is 0.03, set by the first change in the list. "0.030" is a different text
        // but the same number, so the mark has to follow the value and not the characters.
        Edit(f, "edStep")->setText("0.030");
        QCOMPARE(f->windowTitle(), TitleWith("title.json", false));
        // Steps of a run change no case.
        QVERIFY(StepOnce(f));
        QCOMPARE(f->windowTitle(), TitleWith("title.json", false));
    }

    void closeQuestion_data() {
        // The two flags are independent: "Да" closes and writes, "Нет" closes without writing, and
        // "Отмена" does neither. No row keeps the window open after a write.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("written");
        QTest::newRow("Да") << "Да" << true << true;
        QTest::newRow("Нет") << "Нет" << true << false;
        QTest::newRow("Отмена") << "Отмена" << false << false;
    }
    void closeQuestion() {
        QFETCH(QString, answer);
        QFETCH(bool, closed);
        QFETCH(bool, written);
        const QString path = File("close.json");
        QVERIFY(f->SaveCase(path));
        // The whole file is kept as text, so a rewrite that changes anything in it is noticed
        // below.
        const std::string before = ReadAll(path);
        Edit(f, "edStep")->setText("0.02");
        QString question;
        {
            ModalScript script;
            AnswerQuestion(script, answer, &question);
            // The question runs inside close(), so by the next line it has been answered and the
            // window is either hidden or still visible.
            f->close();
            QVERIFY(script.Finished());
        }
        QCOMPARE(question, QString("Сохранить изменения?"));
        QCOMPARE(!f->isVisible(), closed);
        QCOMPARE(ReadAll(path) != before, written);
        if (written) {
            // Differing from the old text is not enough for "Да": the file must hold the step that
            // was typed. The L suffix keeps the comparison in long double.
            QVERIFY(ReadCase(ReadAll(path))->run.dt == 0.02L);
        }
    }

    // No file but a changed case: the question too. A file without changes:
    // no question. "Да" whose save fails keeps the window open.
    void closeWithoutQuestionOrFailedSave() {
        QVERIFY(f->FilePath().isEmpty());
        Edit(f, "edStep")->setText("0.02");
        {
            QString untitled;
            ModalScript script;
            AnswerQuestion(script, "Нет", &untitled);
            f->close();
            QVERIFY(script.Finished());
            QCOMPARE(untitled, QString("Сохранить изменения?"));
        }
        QVERIFY(!f->isVisible());

        f->show();
        QDir(files.path()).mkdir("gone");
        const QString path = File("gone/case.json");
        QVERIFY(f->SaveCase(path));
        {
            ModalScript guard(3000);
            f->close();
            QVERIFY(!guard.TimedOut());
        }
        QVERIFY(!f->isVisible());

        f->show();
        Edit(f, "edStep")->setText("0.03");
        QVERIFY(QDir(files.filePath("gone")).removeRecursively());
        QString question, message;
        {
            ModalScript script;
            AnswerQuestion(script, "Да", &question);
            AnswerMessage(script, &message);
            f->close();
            QVERIFY(script.Finished());
        }
        QCOMPARE(question, QString("Сохранить изменения?"));
        QVERIFY2(message.startsWith("Файл \"" + path + "\""), qPrintable(message));
        QVERIFY(f->isVisible());
        QCOMPARE(f->windowTitle(), TitleWith("case.json", true));
    }

    // The commands that would give up a run with steps ask first, once their
    // own checks have passed: "Отмена" changes nothing, "Сохранить…" writes
    // the state and goes on; a refused input gets its message alone, and a
    // run whose state was just written is given up without a question.
    void runGivenUpOnlyAfterTheQuestion() {
        const QString casePath = File("other.json");
        QVERIFY(f->SaveCase(casePath));
        const QString statePath = File("steps.json");
        Edit(f, "edStep")->setText("0.05");
        QVERIFY(StepOnce(f) && StepOnce(f));
        QVERIFY(f->SaveCheckpoint(statePath));
        QVERIFY(StepOnce(f));
        const auto answer = [](QMessageBox* box, QMessageBox::ButtonRole role) {
            for (QAbstractButton* b : box->buttons()) {
                if (box->buttonRole(b) == role) {
                    b->click();
                    return;
                }
            }
            box->reject();
        };
        const struct {
            const char* what;
            std::function<void()> act;
        } commands[] = {
            {"Старт", [this] { Button(f, "btnStart")->click(); }},
            {"Применить", [this] { Button(f, "btnSaveParams")->click(); }},
            {"Открыть…", [this, casePath] { f->OpenCase(casePath); }},
            {"Открыть состояние расчёта…", [this, statePath] { f->OpenCheckpoint(statePath); }},
        };
        const QString before = WindowFingerprint(f);
        for (const auto& c : commands) {
            QString question;
            {
                ModalScript script;
                script.ThenDiscardQuestion([&question, answer](QMessageBox* box) {
                    question = box->text();
                    if (const QString dir = qEnvironmentVariable("TARVELON_SCREENSHOT_DIR");
                        !dir.isEmpty()) {
                        box->grab().save(dir + "/discard-question.png");
                    }
                    answer(box, QMessageBox::RejectRole);
                });
                c.act();
                QVERIFY2(script.Finished() && !script.TimedOut(), c.what);
            }
            QVERIFY2(WaitIdle(f), c.what);
            QCOMPARE(question,
                     QString("Текущий расчёт будет потерян: шаг 3, время 0.15 с. Сохранить "
                             "состояние расчёта?"));
            QVERIFY2(WindowFingerprint(f) == before, c.what);
        }

        // Refused: the message alone, no question.
        const int asked = StandingAnswers::DiscardsAnswered();
        Edit(f, "edStep")->setText("abc");
        QCOMPARE(OneMessage([this] { Button(f, "btnStart")->click(); }),
                 QString::fromUtf8(kStepSizeMessage));
        Edit(f, "edStep")->setText("0.05");
        Edit(f, "edTubeLength")->setText("x");
        QVERIFY(!OneMessage([this] { Button(f, "btnSaveParams")->click(); }).startsWith('<'));
        Edit(f, "edTubeLength")->setText("1");
        const QString bad = File("bad.json");
        QFile(bad).open(QIODevice::WriteOnly);
        QVERIFY(OneMessage([this, bad] { f->OpenCase(bad); }).startsWith("Файл"));
        QCOMPARE(StandingAnswers::DiscardsAnswered(), asked);
        QCOMPARE(f->Model().ModelStep, 3);

        // "Сохранить…": the state written, then the command carried out.
        const QString kept = File("kept.json");
        {
            ModalScript script(10000);
            script.ThenDiscardQuestion(
                [answer](QMessageBox* box) { answer(box, QMessageBox::YesRole); });
            AnswerFileDialog(script, kept);
            Button(f, "btnSaveParams")->click();
            QVERIFY(script.Finished() && !script.TimedOut());
        }
        QCOMPARE(f->Model().ModelStep, 0);
        const Result<Checkpoint> written = ReadCheckpoint(ReadAll(kept));
        QVERIFY(written.ok());
        QCOMPARE(written->state.ModelStep, 3);

        // Just written or read: nothing to lose.
        QVERIFY(StepOnce(f));
        QVERIFY(f->SaveCheckpoint(kept));
        QVERIFY(f->OpenCheckpoint(statePath));
        QCOMPARE(f->Model().ModelStep, 2);
        QVERIFY(RunUntil(f, Button(f, "btnStart"), 1));
        QCOMPARE(StandingAnswers::DiscardsAnswered(), asked);
    }

    // A bad file gives one message naming it and changes nothing.
    void badFilesChangeNothing() {
        // A changed window tied to a file, so that any change would show.
        QVERIFY(f->SaveCase(File("bad-base.json")));
        // A step gives the model a state of its own, and the edit below puts the mark in the
        // title. A refused file that reset either of them would change the fingerprint.
        QVERIFY(StepOnce(f));
        Edit(f, "edStep")->setText("0.05");

        std::string message;
        // The faulty texts are made from this window's own good case, so most entries in the table
        // differ from a readable file in one place.
        const std::string good = WriteCase(*f->CurrentCase(message));
        const std::string goodCheckpoint =
            WriteCheckpoint(*f->CurrentCase(message), CaptureRunState(f->Model()));
        const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
            const std::size_t at = text.find(from);
            // If the text to replace is not there, the result would be an unchanged, good file.
            // Stopping at once keeps a change in the format from going unnoticed.
            if (at == std::string::npos) {
                qFatal("\"%s\" not in the file", from.c_str());
            }
            return text.replace(at, from.size(), to);
        };
        // The searched text, with its quotes, colon and space, is 13 characters long, so sumAt
        // points at the first character of the checksum itself.
        const std::size_t sumAt = goodCheckpoint.find("\"checksum\": \"") + 13;
        std::string badSum = goodCheckpoint;
        // Whatever the first character was, it changes: '0' becomes '1' and anything else becomes
        // '0'. The rest of the file stays as it was, so the checksum is the one thing wrong.
        badSum[sumAt] = badSum[sumAt] == '0' ? '1' : '0';
        const struct {
            const char* name;
            std::string text;
            // Chooses between OpenCheckpoint and OpenCase. The last entry sets it for a perfectly
            // good case, which must be refused because it is the wrong kind of file.
            bool checkpoint;
            std::string what;
        } cases[] = {
            {"not-json.json", "{ this is not json", false, "не JSON"},
            {"cut.json", good.substr(0, good.size() / 2), false, "не JSON"},
            {"version.json",
             replaced(good, "\"version\": " + std::to_string(CaseVersion()),
                      "\"version\": " + std::to_string(CaseVersion() + 1)),
             false, "неизвестная версия"},
            {"odd-count.json", replaced(good, "\"CircleCount\": 12", "\"CircleCount\": 11"), false,
             "Кол-во круговых рамок должно быть положительным четным числом!"},
            {"singular.json", replaced(good, "\"CircleRibsCount\": 16", "\"CircleRibsCount\": 4"),
             false, kSingularSystemMessage},
            {"checksum.json", badSum, true, "контрольная сумма не совпадает"},
            {"case-as-state.json", good, true, "неизвестный формат (ожидался tarvelon-checkpoint)"},
        };
        // Taken once, before the first file. Each refusal is compared with this same state, so a
        // small change left by one file would also fail the next ones.
        const QString before = WindowFingerprint(f);
        for (const auto& c : cases) {
            const QString path = File(c.name);
            WriteText(path, c.text);
            const QString shown = OneMessage([&] {
                if (c.checkpoint) {
                    QVERIFY(!f->OpenCheckpoint(path));
                } else {
                    QVERIFY(!f->OpenCase(path));
                }
            });
            QCOMPARE(shown, Q(FileMessage(path.toStdString(), c.what)));
            QVERIFY2(WindowFingerprint(f) == before, c.name);
        }
        // A file that is not there names itself too.
        const QString missing = File("missing.json");
        const QString shown = OneMessage([&] { QVERIFY(!f->OpenCase(missing)); });
        // Only the beginning is compared, since the rest of the message gives the reason for the
        // failed read.
        QVERIFY2(shown.startsWith("Файл \"" + missing + "\""), qPrintable(shown));
        QVERIFY(WindowFingerprint(f) == before);
        // A case file that does not read stays on disk. An unreadable recovery file is treated
        // differently and removed, as recoveryRefusedOrUnreadable checks.
        QVERIFY(QFileInfo(File("not-json.json")).exists());
    }

    // Saving reads the run inputs through their checks: a failed one gives
    // its message and writes nothing.
    void saveRefusesBadInput() {
        const struct {
            QLineEdit* edit;
            const char* text;
            const char* message;
        } cases[] = {
            {Edit(f, "edStep"), "0", kStepSizeMessage},
            {Edit(f, "edSpeedY"), "abc", kProbeInputMessage},
            {Edit(f, "edFlowLineStep"), "0", kFlowLineInputMessage},
        };
        for (const auto& c : cases) {
            // The text is put back at the end of the pass, so the next entry fails on its own
            // field and not on this one.
            const QString saved = c.edit->text();
            c.edit->setText(c.text);
            // Both kinds of save go through the same input checks. They can use the same path
            // because neither may create the file.
            for (bool checkpoint : {false, true}) {
                const QString path = File(QString("refused-%1.json").arg(c.edit->objectName()));
                const QString shown = OneMessage(
                    [&] { QVERIFY(!(checkpoint ? f->SaveCheckpoint(path) : f->SaveCase(path))); });
                QCOMPARE(shown, QString(c.message));
                QVERIFY(!QFileInfo::exists(path));
            }
            c.edit->setText(saved);
        }
        // The refused paths must not become the window's file, so the title is still the bare
        // caption.
        QCOMPARE(f->windowTitle(), Caption());
    }

    // A checkpoint after N steps, opened in a new window and taken K steps
    // further ("1 шаг", or "Продолжить"), has the bits of N + K steps that
    // never stopped.
    void checkpointResumesBitForBit() {
        constexpr int N = 4, K = 3;
        f->Model().SetAvgSpeedPoints(true, ProbePoints());
        Edit(f, "edStep")->setText("0.05");
        for (int i = 0; i < N; ++i) {
            QVERIFY(StepOnce(f));
        }
        const QString path = File("state.json");
        QVERIFY(ThroughDialog(Item(f, "miSaveState"), path));
        QCOMPARE(f->windowTitle(), TitleWith("state.json", false));
        QVERIFY(f->FileIsCheckpoint());

        // The headless run that never stopped, and the window's own run
        // going on after the save.
        std::optional<TubeModel> straight = TubeModel::Build(f->Model().Params());
        QVERIFY(straight);
        straight->SetAvgSpeedPoints(true, ProbePoints());
        for (int i = 0; i < N + K; ++i) {
            QVERIFY(straight->RunStep(0.05L) == StepStatus::Done);
        }
        for (int j = 0; j < K; ++j) {
            QVERIFY(StepOnce(f));
        }
        QCOMPARE(StateDifference(f->Model(), *straight), QString());

        Windows other = NewWindows();
        TForm1* g = other.Form1.get();
        QVERIFY(!Button(g, "btnContinue")->isEnabled());
        QVERIFY(ThroughDialog(Item(g, "miOpenState"), path));
        QCOMPARE(g->windowTitle(), TitleWith("state.json", false));
        QCOMPARE(g->Model().ModelStep, N);
        QCOMPARE(Label(g, "lbModelStep")->text(), QString("Шаг: %1").arg(N));
        QCOMPARE(Label(g, "lbModelTime")->text(), QString("Время: 0.2"));
        QVERIFY(Button(g, "btnContinue")->isEnabled() && Button(g, "btnStart")->isEnabled());
        QCOMPARE(g->Scene().FreeVortexesRoot.Children.size(), g->Model().FreeFrames.size());
        QVERIFY(!g->Model().FreeFrames.empty());
        QCOMPARE(Edit(g, "edStep")->text(), QString("0.05"));
        for (int j = 0; j < K; ++j) {
            QVERIFY(StepOnce(g));
        }
        QCOMPARE(StateDifference(g->Model(), *straight), QString());
        QCOMPARE(Label(g, "lbModelStep")->text(), QString("Шаг: %1").arg(N + K));

        // "Продолжить" from the opened state; the stop is handled at the top
        // of the next iteration, so one more step follows it.
        QVERIFY(g->OpenCheckpoint(path));
        const QMetaObject::Connection c = connect(g, &TForm1::stepDone, g, [g](int step) {
            if (step == N + K) {
                QTimer::singleShot(0, Button(g, "btnStop"), &QPushButton::click);
            }
        });
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, g, [g] { g->btnStopClick(); });
        watchdog.start(60000);
        Button(g, "btnContinue")->click();
        QVERIFY(WaitIdle(g));
        disconnect(c);
        QVERIFY(watchdog.isActive());
        QVERIFY(straight->RunStep(0.05L) == StepStatus::Done);
        QCOMPARE(StateDifference(g->Model(), *straight), QString());
        // "Сохранить" never writes over the state file: it asks where the
        // case goes ("Сохранить состояние расчёта…" writes states).
        const QString casePath = File("state-case.json");
        QVERIFY(ThroughDialog(Item(g, "miSave"), casePath));
        const Result<Checkpoint> again = ReadCheckpoint(ReadAll(path));
        QVERIFY(again.ok());
        QCOMPARE(again->state.ModelStep, N);
        QVERIFY(ReadCase(ReadAll(casePath)).ok());
        QCOMPARE(g->FilePath(), casePath);
        QVERIFY(!g->FileIsCheckpoint());
    }

    // The recent files: most recent first, at most eight, kept for the next
    // window; a file that is gone is dropped when chosen; a checkpoint's
    // entry opens it as a checkpoint.
    void recentFiles() {
        for (int i = 0; i < kMaxRecentFiles + 1; ++i) {
            QVERIFY(f->SaveCase(File(QString("recent-%1.json").arg(i))));
        }
        QVERIFY(StepOnce(f));
        QVERIFY(f->SaveCheckpoint(File("recent-state.json")));
        // With room for eight entries, the nine cases and the state make ten. The list keeps the
        // state and recent-8 down to recent-2, while recent-0 and recent-1 drop out.
        QStringList expected{File("recent-state.json")};
        for (int i = kMaxRecentFiles; i >= 2; --i) {
            expected << File(QString("recent-%1.json").arg(i));
        }
        QCOMPARE(RecentFiles().Paths(), expected);
        QCOMPARE(static_cast<int>(RecentItems(f).size()), kMaxRecentFiles);
        QVERIFY(RecentItems(f)[0]->text().startsWith("&1 " + File("recent-state.json")));
        // The menu with its recent files, for anyone to look at.
        Find<QMenu>(f, "mnuFile")->popup(f->mapToGlobal(QPoint(0, 0)));
        QVERIFY(QTest::qWaitForWindowExposed(Find<QMenu>(f, "mnuFile")));
        QVERIFY(Find<QMenu>(f, "mnuFile")
                    ->grab()
                    .save(qEnvironmentVariable("TARVELON_SCREENSHOT_DIR", ".") +
                          "/main-window-file-menu.png"));
        Find<QMenu>(f, "mnuFile")->hide();

        Windows other = NewWindows();
        TForm1* g = other.Form1.get();
        QCOMPARE(RecentFiles().Paths(), expected);
        QVERIFY(QFile::remove(File("recent-5.json")));
        // With eight entries this is index 4, after the state and recent-8, recent-7 and recent-6.
        const int gone = static_cast<int>(expected.indexOf(File("recent-5.json")));
        const QString before = WindowFingerprint(g);
        const QString shown = OneMessage([&] { RecentItems(g)[gone]->trigger(); });
        QVERIFY2(shown.startsWith("Файл \"" + File("recent-5.json") + "\""), qPrintable(shown));
        // Choosing a file that is gone shortens the list but must leave the window as it was.
        QVERIFY(WindowFingerprint(g) == before);
        expected.removeAt(gone);
        QCOMPARE(RecentFiles().Paths(), expected);
        QCOMPARE(static_cast<int>(RecentItems(g).size()), kMaxRecentFiles - 1);

        // RecentItems is asked again for each choice, since opening a file can change the menu.
        // The state is already first, so opening it keeps the order and entry 1 is still the
        // newest case.
        RecentItems(g)[0]->trigger();
        QVERIFY(g->FileIsCheckpoint());
        QCOMPARE(g->Model().ModelStep, 1);
        QCOMPARE(g->windowTitle(), TitleWith("recent-state.json", false));
        RecentItems(g)[1]->trigger();
        QVERIFY(!g->FileIsCheckpoint());
        QCOMPARE(g->FilePath(), File(QString("recent-%1.json").arg(kMaxRecentFiles)));
    }

    // A run writes the recovery file when it stops; closing removes it.
    void runWritesRecoveryAndExitRemovesIt() {
        const QString recovery = RecoveryFile::DefaultPath();
        // main has pointed XDG_STATE_HOME at a temporary folder, so this also confirms that the
        // test does not work on the user's own file.
        QCOMPARE(recovery, qEnvironmentVariable("XDG_STATE_HOME") + "/tarvelon/recovery.json");
        QFile::remove(recovery);
        // Starts as true so that the check below fails if the handler for step 1 does not run.
        bool openDuringRun = true;
        const QMetaObject::Connection c =
            connect(f, &TForm1::stepDone, f, [this, &openDuringRun](int step) {
                if (step == 1) {
                    openDuringRun =
                        Item(f, "miOpen")->isEnabled() || Item(f, "miOpenState")->isEnabled();
                }
                // The stop is queued at step 2 and takes effect after one more step, which is why
                // the file is expected to hold step 3.
                if (step == 2) {
                    QTimer::singleShot(0, Button(f, "btnStop"), &QPushButton::click);
                }
            });
        Button(f, "btnStart")->click();
        QVERIFY(WaitIdle(f));
        disconnect(c);
        // Opening is refused during a run, and allowed again after it.
        QVERIFY(!openDuringRun);
        QVERIFY(Item(f, "miOpen")->isEnabled() && Item(f, "miOpenState")->isEnabled());
        const Result<Checkpoint> read = ReadCheckpoint(ReadAll(recovery));
        QVERIFY(read.ok());
        QCOMPARE(read->state.ModelStep, 3);
        QCOMPARE(read->state.ModelStep, f->Model().ModelStep);
        f->close();
        QVERIFY(!f->isVisible());
        QVERIFY(!QFileInfo::exists(recovery));
    }

    // "Нет" keeps the default model and asks nothing more; a recovery file
    // that does not read is removed without a question.
    void recoveryRefusedOrUnreadable() {
        const QString recovery = RecoveryFile::DefaultPath();
        QVERIFY(QDir().mkpath(QFileInfo(recovery).absolutePath()));
        // A second window makes the recovery file, so that f keeps its default model and any
        // change to it would show.
        Windows source = NewWindows();
        QVERIFY(StepOnce(source.Form1.get()));
        std::string message;
        WriteText(recovery, WriteCheckpoint(*source.Form1->CurrentCase(message),
                                            CaptureRunState(source.Form1->Model())));
        const QString before = WindowFingerprint(f);
        QString question;
        {
            ModalScript script;
            AnswerQuestion(script, "Нет", &question);
            f->OfferRecovery();
            QVERIFY(script.Finished());
        }
        // The rest of the question is the date, which depends on when the file was written.
        QVERIFY(question.startsWith("Восстановить незавершённый расчёт от "));
        QVERIFY(WindowFingerprint(f) == before);

        // One text is JSON that breaks off, the other a complete case where a checkpoint is
        // expected. Both have to be treated as unreadable.
        for (const std::string& text : {std::string("{\"format\": \"tarvelon-checkpoint\""),
                                        WriteCase(*source.Form1->CurrentCase(message))}) {
            WriteText(recovery, text);
            ModalScript guard(3000);
            f->OfferRecovery();
            QVERIFY(!guard.TimedOut());
            QVERIFY(!QFileInfo::exists(recovery));
            QVERIFY(WindowFingerprint(f) == before);
        }
    }

    // A run killed with SIGKILL leaves a recovery file; the next window
    // restores it bit for bit and goes on as a headless run would.
    void recoveryAfterKill() {
        const QString recovery = RecoveryFile::DefaultPath();
        QFile::remove(recovery);
        QProcess child;
        // main changed this process's environment with qputenv, so the copy taken here carries the
        // temporary folders. Parent and child thus agree on the path of the recovery file.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TARVELON_RECOVERY_INTERVAL", "0");
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {kChildArgument});
        QVERIFY(child.waitForStarted(10000));
        bool reached = false;
        QDeadlineTimer deadline(60000);
        // The loop also ends when the child exits by itself, so a child that fails at the start
        // does not cost the full 60 seconds.
        while (!deadline.hasExpired() && child.state() == QProcess::Running) {
            const Result<Checkpoint> read = ReadCheckpoint(ReadAll(recovery));
            // The child goes on running while the file is read, so the step found can be past 3.
            // The checks below use the step in the file, not a fixed number.
            if (read.ok() && read->state.ModelStep >= 3) {
                reached = true;
                break;
            }
            QTest::qWait(20);
        }
        child.kill();
        // Waiting for the end of the process matters: after it nothing writes to the recovery
        // file, so what is read below is what the window will find.
        QVERIFY(child.waitForFinished(10000));
        // Checked after the kill and not in the loop, so that a failure does not leave the child
        // running.
        QVERIFY2(reached, "the recovery file never showed step 3");
        // A child that had ended through its own time limit would report a normal exit, so this
        // confirms that the kill ended it.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        // What the killed run left.
        const Result<Checkpoint> left = ReadCheckpoint(ReadAll(recovery));
        QVERIFY(left.ok());
        QVERIFY(left->state.ModelStep >= 3);
        QVERIFY(left->caseData.run.avgEnabled);
        // A headless model is restored from the same file as a reference. It takes the window's
        // evaluation mode so that both compute the further steps in the same way.
        Result<TubeModel> expected = RestoreModel(*left, f->Model().GetEvaluationMode());
        QVERIFY(expected.ok());
        // Read before the offer is made, because the question must quote the time at which the
        // killed run last wrote the file.
        const QString when = QFileInfo(recovery).lastModified().toString("dd.MM.yyyy hh:mm:ss");

        const QString shots = qEnvironmentVariable("TARVELON_SCREENSHOT_DIR", ".");
        QString question;
        {
            ModalScript script;
            script.Then<QMessageBox>(
                [shots](QMessageBox* box) { box->grab().save(shots + "/recovery-question.png"); });
            AnswerQuestion(script, "Да", &question);
            // The first step only looks: it hands the box on to the second.
            f->OfferRecovery();
            QVERIFY(script.Finished());
        }
        QCOMPARE(question, "Восстановить незавершённый расчёт от " + when + "?");
        QCOMPARE(StateDifference(f->Model(), *expected), QString());
        QVERIFY(f->Model().Params() == left->caseData.params);
        // A restored run counts as unsaved although it has no file, so the mark follows the bare
        // caption. Ordinary edits in a window without a file give no mark.
        QCOMPARE(f->windowTitle(), Caption() + "*");
        QVERIFY(f->Modified() && f->FilePath().isEmpty());
        QVERIFY(Button(f, "btnContinue")->isEnabled());
        QCOMPARE(Label(f, "lbModelStep")->text(), QString("Шаг: %1").arg(left->state.ModelStep));
        QCOMPARE(f->Scene().FreeVortexesRoot.Children.size(), f->Model().FreeFrames.size());
        QTest::qWait(100);
        QVERIFY(f->grab().save(shots + "/main-window-recovered.png"));

        constexpr int K = 3;
        for (int i = 0; i < K; ++i) {
            QVERIFY(StepOnce(f));
            // The step size comes from the recovery file, while the window uses its edit box.
            // Equal bits afterwards show that the box was restored to the same value.
            QVERIFY(expected->RunStep(left->caseData.run.dt) == StepStatus::Done);
        }
        QCOMPARE(StateDifference(f->Model(), *expected), QString());

        // Closing asks, and "Да" saves the restored run as a checkpoint.
        const QString path = File("recovered.json");
        QString closing;
        {
            ModalScript script(10000);
            AnswerQuestion(script, "Да", &closing);
            // The restored run has no path yet, so "Да" leads on to a file dialog, which needs a
            // second step in the script.
            AnswerFileDialog(script, path);
            f->close();
            QVERIFY(script.Finished());
        }
        QCOMPARE(closing, QString("Сохранить изменения?"));
        QVERIFY(!f->isVisible());
        // Reading the file as a checkpoint shows that the state was saved and not just the case. A
        // plain case is refused by this reader.
        const Result<Checkpoint> saved = ReadCheckpoint(ReadAll(path));
        QVERIFY(saved.ok());
        QCOMPARE(saved->state.ModelStep, f->Model().ModelStep);
        QVERIFY(!QFileInfo::exists(recovery));
    }
};

int main(int argc, char** argv) {
    // This has to come before the temporary home is made. With a home of its own the child would
    // write its recovery file where the parent does not look.
    if (argc > 1 && std::string_view(argv[1]) == kChildArgument) {
        return RunRecoveryChild(argc, argv);
    }
    // A home of its own: the settings (recent files) and the recovery file
    // go there; the copy started by a test inherits it.
    QTemporaryDir home;
    // Without the folder the tests would work on the user's settings, so the program ends here
    // with a code of its own.
    if (!home.isValid()) {
        return 2;
    }
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_STATE_HOME", (home.path() + "/state").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit());
    // Qt's own file dialogs, which the tests answer through their widgets.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    // home is declared before app, and app before test. They are destroyed in reverse, so the
    // widgets go before the application, and the folder is removed last.
    QApplication app(argc, argv);
    SetUpApplication();
    CaseFilesTest test;
    // qExec returns the number of failed tests, so the exit code is 0 when there are none.
    return QTest::qExec(&test, argc, argv);
}

#include "CaseFilesTest.moc"
