// How the main window draws a run: its pace (RedrawPace) from the cost of a
// drawing, a run's drawings bounded whatever its length, the last step always
// drawn, and the status bar's steps a minute by the wall clock. The window's
// clock is the test's own, moved by the test, so nothing here depends on
// how fast the machine is.
#include <QAction>
#include <QLabel>
#include <QtTest>
#include <atomic>
#include <cstdint>

#include "WindowScripts.h"
#include "tarvelon/main/RedrawPace.h"
#include "tarvelon/main/Unit1.h"
#include "tarvelon/plots/uPlots.h"
#include "tarvelon/scene/SceneView.h"

using namespace tarvelon::forms::test;  // the window scripts
using namespace tarvelon;
using namespace tarvelon::ui;

namespace {

constexpr std::int64_t kMs = 1'000'000;

// Counts the paint events of a widget.
class PaintCounter : public QObject {
  public:
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    int paints = 0;

  protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) {
            ++paints;
        }
        return false;
    }
};

QString StatusText(const TForm1* f) {
    return Label(f, "lbStatus")->text();
}

}  // namespace

class RunPaceTest : public QObject {
    Q_OBJECT

  private:
    Windows w;
    TForm1* f = nullptr;
    // The window's clock: moved by the test only.
    std::atomic<std::int64_t> now{0};

  private slots:
    void initTestCase() {
        QVERIFY(SetUpApplication());
        w = CreateWindows();
        f = w.Form1.get();
        f->SetClock([this] { return now.load(); });
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(f));
    }

    void init() { f->SetStepHook({}); }

    // The wait between drawings: a thirtieth of a second while drawing is
    // cheap, five times the cost when it is not, two seconds at the most.
    void paceFollowsTheCost() {
        const struct {
            std::int64_t cost, interval;
        } cases[] = {
            {0, 1'000'000'000 / 30}, {5 * kMs, 1'000'000'000 / 30},          {10 * kMs, 50 * kMs},
            {100 * kMs, 500 * kMs},  {1000 * kMs, RedrawPace::kLongestWait},
        };
        for (const auto& c : cases) {
            RedrawPace pace;
            QVERIFY(pace.Due(0));
            pace.Drew(1000 * kMs, c.cost);
            QCOMPARE(pace.Interval(), c.interval);
            QVERIFY(!pace.Due(1000 * kMs + c.interval - 1));
            QVERIFY(pace.Due(1000 * kMs + c.interval));
            pace.Restart();
            QVERIFY(pace.Due(1000 * kMs));
            QCOMPARE(pace.Interval(), c.interval);  // the cost is kept
        }
        // One slow drawing among cheap ones is followed, then forgotten.
        RedrawPace pace;
        pace.Drew(0, 0);
        pace.Drew(0, 200 * kMs);
        QCOMPARE(pace.Interval(), 500 * kMs);
        for (int i = 0; i < 8; ++i) {
            pace.Drew(0, 0);
        }
        QCOMPARE(pace.Interval(), 1'000'000'000 / 30);
        // A clock that went back draws no less often than the shortest wait.
        pace.Drew(0, -5 * kMs);
        QCOMPARE(pace.Interval(), 1'000'000'000 / 30);
    }

    // A run of many steps, each taking a millisecond of the window's clock,
    // with "Графики" open: the window and the charts are drawn about thirty
    // times a second of that clock, not once a step, and the last step is
    // drawn when the run ends.
    void runIsDrawnAtThePace() {
        constexpr int kSteps = 150;
        f->Model().SetAvgSpeedPoints(true, {T3dPoint{0.7L, 0.1L, 0}});
        Item(f, "miPlots")->trigger();
        forms::TfrmPlots* plots = w.forms.frmPlots;
        QVERIFY(QTest::qWaitForWindowExposed(plots));
        QVERIFY(f->View()->glReady());
        const QMetaObject::Connection tick =
            connect(f, &TForm1::stepDone, f, [this](int) { now += kMs; });
        PaintCounter viewPaints(f->View());
        const int redraws = f->Redraws(), plotRedraws = plots->Redraws();
        const int start = f->Model().ModelStep;
        QVERIFY(f->RunSteps(forms::RunTarget{kSteps, std::nullopt}));
        QVERIFY(WaitIdle(f));
        disconnect(tick);
        const TubeModel& m = f->Model();
        QCOMPARE(m.ModelStep, start + kSteps);

        // 150 ms of the clock: a drawing every 34 ms or so, and the last.
        const int drawn = f->Redraws() - redraws;
        QVERIFY2(drawn >= 2 && drawn <= 7, qPrintable(QString::number(drawn)));
        const int plotDrawn = plots->Redraws() - plotRedraws;
        QVERIFY2(plotDrawn >= 2 && plotDrawn <= drawn, qPrintable(QString::number(plotDrawn)));
        QVERIFY2(viewPaints.paints <= drawn + 3, qPrintable(QString::number(viewPaints.paints)));

        // The last step, everywhere.
        QCOMPARE(Label(f, "lbModelStep")->text(), QString("Шаг: %1").arg(m.ModelStep));
        QVERIFY2(StatusText(f).startsWith(QString("Шаг: %1 |").arg(m.ModelStep)),
                 qPrintable(StatusText(f)));
        QCOMPARE(f->Scene().FreeVortexesRoot.Children.size(), m.FreeFrames.size());
        QCOMPARE(plots->Record().Steps().size(), std::size_t{kSteps});
        QLineSeries* speed = plots->SpeedSeries(0);
        QCOMPARE(speed->count(), kSteps);
        QCOMPARE(speed->at(kSteps - 1),
                 QPointF(m.ModelStep, static_cast<double>(VectorLength(m.AvgSpeedLast[0]))));
        QCOMPARE(plots->FreeFramesSeries()->at(kSteps - 1).y(),
                 static_cast<double>(m.FreeFrames.size()));

        // Hidden, the charts are not drawn; shown again, they catch up.
        plots->hide();
        QVERIFY(f->RunSteps(forms::RunTarget{5, std::nullopt}));
        QVERIFY(WaitIdle(f));
        const int hiddenRedraws = plots->Redraws();
        QCOMPARE(speed->count(), kSteps);
        Item(f, "miPlots")->trigger();
        QCOMPARE(plots->Redraws(), hiddenRedraws + 1);
        QCOMPARE(speed->count(), kSteps + 5);
        QCOMPARE(speed->at(kSteps + 4).x(), double(f->Model().ModelStep));
        plots->hide();
        f->Model().SetAvgSpeedPoints(false, {});
    }

    // "Шагов в минуту": the steps of the run over its wall-clock time, the
    // window's part included, not the last step's computing time; "1 шаг"
    // counts as a run of one step.
    void statusRateIsByTheWallClock() {
        const QMetaObject::Connection tick =
            connect(f, &TForm1::stepDone, f, [this](int) { now += 600 * kMs; });
        QVERIFY(f->RunSteps(forms::RunTarget{10, std::nullopt}));
        QVERIFY(WaitIdle(f));
        disconnect(tick);
        // 10 steps in 6 s of the clock; the steps themselves took a few
        // milliseconds each.
        QVERIFY(f->LastStepSeconds() < 0.5);
        QVERIFY2(StatusText(f).contains(" | Шагов в минуту: 100 | "), qPrintable(StatusText(f)));
        // The figure stays after the run, while the clock moves on.
        now += 3600 * 1000 * kMs;
        ChooseMode(f, 1);
        ChooseMode(f, 0);
        QVERIFY2(StatusText(f).contains(" | Шагов в минуту: 100 | "), qPrintable(StatusText(f)));

        // One step that took 2 s of the clock, on the worker.
        f->SetStepHook([this] { now += 2000 * kMs; });
        QVERIFY(StepOnce(f));
        QVERIFY2(StatusText(f).contains(" | Шагов в минуту: 30 | "), qPrintable(StatusText(f)));
    }
};

QTEST_MAIN(RunPaceTest)
#include "RunPaceTest.moc"
