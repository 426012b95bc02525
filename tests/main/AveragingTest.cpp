// The window's time averages: the setting "Осреднение по времени…" refused
// when it does not read (nothing changes), a run that averages from T0 shown
// in "Скорость на оси" and "Поле скоростей", "Старт" restarting the
// averages, the setting kept in a saved case and a checkpoint, and the mark
// of a flow that has stopped changing.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "ModalScript.h"
#include "WindowScripts.h"
#include "tarvelon/analysis/Centreline.h"
#include "tarvelon/core/Numbers.h"
#include "tarvelon/fieldmap/uVelocityMap.h"
#include "tarvelon/forms/uAveraging.h"
#include "tarvelon/io/CaseFile.h"
#include "tarvelon/io/FileIO.h"
#include "tarvelon/main/Unit1.h"
#include "tarvelon/plots/uCentreline.h"

using namespace tarvelon::forms::test;  // the window scripts
using namespace tarvelon;
using namespace tarvelon::ui;

namespace {

// "Осреднение по времени…" answered with these texts and "ОК"; true when
// the window took them and closed.
bool SetAveraging(TForm1* f, const char* from, const char* every) {
    ModalScript script;
    script.Then<forms::TfrmAveraging>([from, every](forms::TfrmAveraging* d) {
        d->edFrom->setText(QString::fromUtf8(from));
        d->edEvery->setText(QString::fromUtf8(every));
        d->btnOk->click();
    });
    Item(f, "miAveraging")->trigger();
    return script.Finished() && !script.TimedOut();
}

// The same refused: the message box's text (the window then cancelled).
QString Refusal(TForm1* f, const char* from, const char* every) {
    QString message;
    ModalScript script;
    script.Then<forms::TfrmAveraging>([from, every](forms::TfrmAveraging* d) {
        d->edFrom->setText(QString::fromUtf8(from));
        d->edEvery->setText(QString::fromUtf8(every));
        d->btnOk->click();
    });
    AnswerMessage(script, &message);
    script.Then<forms::TfrmAveraging>([](forms::TfrmAveraging* d) {
        // The window stayed open with what was typed.
        if (d->isVisible()) {
            d->btnCancel->click();
        }
    });
    Item(f, "miAveraging")->trigger();
    if (!script.Finished()) {
        return QStringLiteral("<not finished>");
    }
    return message;
}

}  // namespace

class AveragingTest : public QObject {
    Q_OBJECT

  public:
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

    // What does not read gives its message, and the window's setting, the
    // model and the title stay as they were.
    void badSettingChangesNothing() {
        const struct {
            const char* from;
            const char* every;
            const char* message;
        } cases[] = {
            {"abc", "200", kAverageFromMessage},    {"-1", "200", kAverageFromMessage},
            {"1,5", "200", kAverageFromMessage},    {"inf", "200", kAverageFromMessage},
            {"1", "0", kAverageEveryMessage},       {"1", "-3", kAverageEveryMessage},
            {"1", "2.5", kAverageEveryMessage},     {"1", "", kAverageEveryMessage},
            {"1", "1000001", kAverageEveryMessage},
        };
        const std::string before = ModelJson(f->Model());
        const QString title = f->windowTitle();
        for (const auto& c : cases) {
            const Result<forms::AveragingInput> read = forms::CheckAveragingInput(c.from, c.every);
            QVERIFY(!read.ok());
            QCOMPARE(QString::fromStdString(read.message()), QString::fromUtf8(c.message));
            QCOMPARE(Refusal(f, c.from, c.every), QString::fromUtf8(c.message));
            QVERIFY(!f->AverageFrom());
            QCOMPARE(f->AverageEvery(), kDefaultAverageEvery);
            QVERIFY(!f->Model().Averaging.from);
            QCOMPARE(ModelJson(f->Model()), before);
            QCOMPARE(f->windowTitle(), title);
        }
        // Blank T0: no averaging; K at its bounds.
        const Result<forms::AveragingInput> blank = forms::CheckAveragingInput("  ", "1");
        QVERIFY(blank.ok() && !blank->from && blank->every == 1);
        const Result<forms::AveragingInput> zero = forms::CheckAveragingInput("0", "1000000");
        QVERIFY(zero.ok() && *zero->from == 0 && zero->every == kMaxAverageEvery);
    }

    // A run from "Старт" with T0 = 0.1 s and K = 5: the axis of "Скорость на
    // оси" and the map's grid averaged; the windows opened afterwards show
    // the means. "Старт" again restarts them.
    void runShowsTheAveragesAndStartRestartsThem() {
        QVERIFY(SetAveraging(f, "0.1", "5"));
        QCOMPARE(*f->AverageFrom(), 0.1L);
        QCOMPARE(f->AverageEvery(), 5);
        // The points of the windows' defaults (neither was opened yet).
        const TubeParams& params = f->Model().Params();
        const CentrelineRange range = forms::TfrmCentreline::DefaultRange(params);
        QVERIFY(SamePoints(f->Model().Averaging.axis, CentrelinePoints(params, range)));
        QVERIFY(SamePoints(f->Model().Averaging.grid, FieldPoints(DefaultFieldGrid(params))));

        QVERIFY(RunUntil(f, Button(f, "btnStart"), 12));
        const TubeModel& m = f->Model();
        const int steps = m.ModelStep;
        QVERIFY(steps >= 12);
        // From the step that reaches 0.12 s (the 3rd) on; the grid at 5, 10.
        QCOMPARE(m.AxisAverages.Samples(), steps - 2);
        QCOMPARE(m.GridAverages.Samples(), std::int64_t(steps / 5));
        QVERIFY(Label(f, "lbStatus")
                    ->text()
                    .contains(QString("Осреднение с t = 0.1 с: %1 отсчётов, поле: %2")
                                  .arg(steps - 2)
                                  .arg(steps / 5)));

        Item(f, "miCentreline")->trigger();
        forms::TfrmCentreline* axis = w.forms.frmCentreline;
        QVERIFY(axis->isVisible());
        QVERIFY(axis->MeanSeries->isVisible() && axis->BandSeries->isVisible());
        QCOMPARE(axis->MeanSeries->count(), range.n);
        QCOMPARE(axis->BandSeries->upperSeries()->count(), range.n);
        QVERIFY(axis->lbAverages->text().startsWith(
            QString("Среднее по времени с t = 0.1 с, %1 отсчётов").arg(steps - 2)));
        const Real v0 = axis->Table()->v0;
        QCOMPARE(axis->MeanSeries->at(5).y(), double(m.AxisAverages.Mean(5, Averaged::Speed) / v0));
        axis->close();

        Item(f, "miVelocityMap")->trigger();
        forms::TfrmVelocityMap* map = w.forms.frmVelocityMap;
        QVERIFY(QTest::qWaitFor([map] { return !map->Computing(); }, 60000));
        QVERIFY(map->cbStatistic->isEnabled());
        map->cbStatistic->setCurrentIndex(1);
        QVERIFY(map->PictureOptions().title.contains(
            QString("среднее по времени с t = 0.1 с, %1 отсчётов").arg(steps / 5)));
        map->close();

        // "Старт": the averages restart (the first steps are before T0).
        QVERIFY(RunUntil(f, Button(f, "btnStart"), 1));
        QVERIFY(f->Model().ModelStep <= 2);
        QCOMPARE(f->Model().AxisAverages.Samples(), std::int64_t(0));
        QCOMPARE(f->Model().GridAverages.Samples(), std::int64_t(0));
    }

    // A grid larger than the averaged grids may be is left out, and the
    // dialog and the status bar say so.
    void largeGridIsNotAveraged() {
        forms::TfrmVelocityMap* map = w.forms.frmVelocityMap;
        map->ShowFor(f->Model());
        QVERIFY(QTest::qWaitFor([map] { return !map->Computing(); }, 60000));
        map->edNX->setText("200");
        map->edNR->setText("100");
        map->btnBuild->click();
        QVERIFY(QTest::qWaitFor([map] { return !map->Computing(); }, 60000));
        QCOMPARE(map->Sample()->grid.nx, 200);
        map->close();
        QString note;
        {
            ModalScript script;
            script.Then<forms::TfrmAveraging>([&note](forms::TfrmAveraging* d) {
                note = d->lbNote->text();
                d->btnOk->click();
            });
            Item(f, "miAveraging")->trigger();
            QVERIFY(script.Finished());
        }
        QVERIFY2(note.contains("Поле не осредняется: в сетке 200 × 100 больше 12000 точек"),
                 qPrintable(note));
        QVERIFY(f->Model().Averaging.grid.empty());
        QVERIFY(!f->Model().Averaging.axis.empty());
        QVERIFY(Label(f, "lbStatus")->text().contains("поле не осредняется"));
        // Back to the default grid for what follows.
        map->ShowFor(f->Model());
        QVERIFY(QTest::qWaitFor([map] { return !map->Computing(); }, 60000));
        map->edNX->setText("141");
        map->edNR->setText("61");
        map->btnBuild->click();
        QVERIFY(QTest::qWaitFor([map] { return !map->Computing(); }, 60000));
        map->close();
    }

    // The setting goes into the saved case and comes back when it is opened;
    // a checkpoint keeps the averages themselves.
    void settingRoundTripsThroughFiles() {
        QVERIFY(SetAveraging(f, "1.5", "7"));
        const QString casePath = dir.filePath("averaged.json");
        QVERIFY(f->SaveCase(casePath));
        const Result<std::string> text = ReadTextFile(casePath.toStdString());
        QVERIFY(text.ok());
        const Result<CaseData> saved = ReadCase(*text);
        QVERIFY(saved.ok());
        QCOMPARE(*saved->run.averageFrom, 1.5L);
        QCOMPARE(saved->run.averageEvery, 7);
        QVERIFY(!f->Modified());

        QVERIFY(SetAveraging(f, "", "200"));
        QVERIFY(!f->AverageFrom() && !f->Model().Averaging.from);
        QVERIFY(f->Modified());
        QVERIFY(f->OpenCase(casePath));
        QCOMPARE(*f->AverageFrom(), 1.5L);
        QCOMPARE(f->AverageEvery(), 7);
        QCOMPARE(*f->Model().Averaging.from, 1.5L);
        QCOMPARE(f->Model().Averaging.every, 7);
        QVERIFY(!f->Model().Averaging.axis.empty());
        QVERIFY(!f->Modified());

        // A checkpoint past T0: its averages come back as they were.
        QVERIFY(SetAveraging(f, "0", "2"));
        QVERIFY(RunUntil(f, Button(f, "btnStart"), 4));
        const std::int64_t samples = f->Model().AxisAverages.Samples();
        const Real mean = f->Model().AxisAverages.Mean(3, Averaged::Speed);
        QVERIFY(samples >= 4 && mean > 0);
        const QString statePath = dir.filePath("averaged-state.json");
        QVERIFY(f->SaveCheckpoint(statePath));
        QVERIFY(f->OpenCase(casePath));
        QCOMPARE(f->Model().AxisAverages.Samples(), std::int64_t(0));
        QVERIFY(f->OpenCheckpoint(statePath));
        QCOMPARE(*f->AverageFrom(), 0.0L);
        QCOMPARE(f->AverageEvery(), 2);
        QCOMPARE(f->Model().AxisAverages.Samples(), samples);
        QVERIFY(SameBits(f->Model().AxisAverages.Mean(3, Averaged::Speed), mean));
        QVERIFY(!f->Modified());
    }

    // A run whose flow has stopped changing says so on the status bar, and
    // its axis chart gives no band but the reason.
    void stoppedFlowIsMarked() {
        QVERIFY(f->OpenCheckpoint(QStringLiteral(TARVELON_FIXTURES "/checkpoint-locked.json")));
        const std::optional<std::int32_t> since = StillSince(f->Model());
        QVERIFY(since.has_value());
        const QString mark = QString::fromStdString(FlowStoppedText(*since));
        QVERIFY2(Label(f, "lbStatus")->text().contains(mark),
                 qPrintable(Label(f, "lbStatus")->text()));
        QVERIFY(StepOnce(f));
        QVERIFY(Label(f, "lbStatus")->text().contains(mark));
        // A flow that still changes carries no mark.
        QVERIFY(f->OpenCase(dir.filePath("averaged.json")));
        QVERIFY(!Label(f, "lbStatus")->text().contains(mark));
    }

    void cleanupTestCase() {
        // Nothing to ask on closing.
        f->OpenCase(dir.filePath("averaged.json"));
        f->close();
    }
};

QTEST_MAIN(AveragingTest)
#include "AveragingTest.moc"
