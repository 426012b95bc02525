// The window's concerns on their own, without a window. The run
// (WindowRun): the target of a run by steps and by moment, how far the worker
// may go ahead, the progress, the pace by a clock the test moves, and the
// worker's steps. The exports (WindowExports): "now" against a kept series,
// and a failure that keeps the series. The view (WindowView): a case's view
// read back as applied, and the presets.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

#include "tarvelon/main/WindowExports.h"
#include "tarvelon/main/WindowRun.h"
#include "tarvelon/main/WindowView.h"

using namespace tarvelon;
using namespace tarvelon::ui;

class WindowConcernsTest : public QObject {
    Q_OBJECT

  private slots:
    // A run to a number of steps: the worker never goes past its last, the
    // target is the steps taken, the progress counts them.
    void targetBySteps() {
        WindowRun run;
        QCOMPARE(run.MostAhead(true), WindowRun::kMaxStepsAhead);  // no target
        QCOMPARE(run.MostAhead(false), 1);                         // "1 шаг"
        run.Begin(forms::RunTarget{3, std::nullopt}, 0);
        QCOMPARE(run.MostAhead(true), 3);
        QCOMPARE(run.MostAhead(false), 1);
        run.RunStepTaken();
        run.RunStepTaken();
        QVERIFY(!run.TargetReached(0));
        QCOMPARE(run.MostAhead(true), 1);
        QCOMPARE(run.Progress(0, 1000), 2);
        run.RunStepTaken();
        QVERIFY(run.TargetReached(0));
        run.RunStepTaken();
        QCOMPARE(run.Progress(0, 1000), 3);
        // A new run counts from none; an ended one has no target.
        run.Begin(forms::RunTarget{100, std::nullopt}, 0);
        QCOMPARE(run.StepsDone(), 0);
        QCOMPARE(run.MostAhead(true), WindowRun::kMaxStepsAhead);
        run.Ended();
        QVERIFY(!run.Target());
        QVERIFY(!run.TargetReached(1e9L));
    }

    // A run to a moment: reached within a hair of the step size (a sum of
    // equal steps that should land on it), the progress in parts of the span.
    void targetByMoment() {
        WindowRun run;
        run.SetDt(0.1L);
        run.Begin(forms::RunTarget{0, Real{1.5}}, Real{0.5});
        struct Row {
            Real time;
            bool reached;
            int progress;
        };
        const Row rows[] = {
            {0.5L, false, 0},
            {1.0L, false, 500},
            {1.5L - 0.1L * 1e-10L, true, 999},
            {1.5L - 0.1L * 1e-8L, false, 999},
            {1.5L, true, 1000},
            {2.0L, true, 1000},  // past the moment: the bar stays full
            {0.0L, false, 0},    // before the start: empty
        };
        for (const Row& r : rows) {
            QCOMPARE(run.TargetReached(r.time), r.reached);
            QCOMPARE(run.Progress(r.time, 1000), r.progress);
        }
        // A moment the run starts at: done at once.
        run.Begin(forms::RunTarget{0, Real{0.5}}, Real{0.5});
        QCOMPARE(run.Progress(0.5L, 1000), 1000);
    }

    // Steps a minute by the clock: of the run under way, then of the last
    // run, then of "1 шаг"; before any, from the last step's seconds.
    void paceByClock() {
        WindowRun run;
        std::int64_t now = 0;
        run.SetClock([&] { return now; });
        QCOMPARE(run.StepsPerMinute(false, 0.5), 120.0);
        run.Begin(forms::RunTarget{}, 0);
        QCOMPARE(run.StepsPerMinute(true, 0.5), 120.0);  // no step taken yet
        for (int i = 0; i < 10; ++i) {
            run.RunStepTaken();
        }
        now = 30'000'000'000;
        QCOMPARE(run.StepsPerMinute(true, 0.5), 20.0);
        run.Ended();
        now = 90'000'000'000;  // the window idle meanwhile
        QCOMPARE(run.StepsPerMinute(false, 0.5), 20.0);
        run.StepStarted();
        now += 2'000'000'000;
        run.SingleStepTaken();
        QCOMPARE(run.StepsPerMinute(false, 0.5), 30.0);
        // A run ended before its first step keeps the last pace.
        run.Begin(std::nullopt, 0);
        run.Ended();
        QCOMPARE(run.StepsPerMinute(false, 0.5), 30.0);
    }

    // The worker: one step when the window is not drawing, up to `most`
    // while it is; each outcome is the model after one more step.
    void workerSteps() {
        WindowRun run;
        TubeModel model;
        int hooked = 0;
        run.SetStepHook([&] { ++hooked; });
        for (const auto& [drawing, most, expected] :
             {std::tuple{false, 5, 1}, std::tuple{true, 3, 3}, std::tuple{true, 1, 1}}) {
            hooked = 0;
            run.SetDrawing(drawing);
            run.StartWorker(model.CopyForStep(), 0.04L, most);
            QCOMPARE(run.WorkerDt(), 0.04L);
            run.Watcher().waitForFinished();
            const WindowRun::Outcomes outs = run.TakeOutcomes();
            QCOMPARE(static_cast<int>(outs.size()), expected);
            QCOMPARE(hooked, expected);
            for (std::size_t i = 0; i < outs.size(); ++i) {
                QCOMPARE(outs[i].status, StepStatus::Done);
                QCOMPARE(outs[i].model.ModelStep, static_cast<std::int32_t>(i) + 1);
            }
        }
        // A refused step size ends the worker's steps at once.
        run.SetDrawing(true);
        run.StartWorker(model.CopyForStep(), -1, 4);
        run.Watcher().waitForFinished();
        const WindowRun::Outcomes refused = run.TakeOutcomes();
        QCOMPARE(refused.size(), std::size_t{1});
        QCOMPARE(refused[0].status, StepStatus::StepSizeRefused);
    }
    // "now" writes the step and keeps no series (dropping a kept one); every
    // K keeps one; a folder that cannot be made leaves the kept series.
    void exportsSeries() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        WindowExports exports;
        const TubeModel model;
        const auto path = [&](const char* name) { return dir.filePath(name).toStdString(); };
        QVERIFY(!exports.StartSeries(model, path("kept"), 2));
        QCOMPARE(exports.Recorder().SeriesEvery(), 2);
        QVERIFY(!exports.StartSeries(model, path("now"), 0));
        QVERIFY(!QDir(dir.filePath("now")).isEmpty());
        QVERIFY(exports.Recorder().Series() == nullptr);

        QVERIFY(!exports.StartSeries(model, path("kept"), 3));
        QFile plain(dir.filePath("plain"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        for (const int every : {0, 5}) {
            const std::optional<std::string> failure =
                exports.StartSeries(model, path("plain/sub"), every);
            QVERIFY(failure);
            QVERIFY2(failure->find("plain") != std::string::npos, failure->c_str());
            QCOMPARE(exports.Recorder().SeriesEvery(), 3);
        }
        exports.AddFlowLine({T3dPoint{1, 0, 0}, T3dPoint{1.1L, 0, 0}});
        QCOMPARE(exports.FlowLines().size(), std::size_t{1});
        exports.ClearFlowLines();
        QVERIFY(exports.FlowLines().empty());
    }

    // A case's view reads back as it was applied; a preset keeps the
    // switches, puts the camera at the start-up distance from the start-up
    // target, unturned, and StartUp is the start-up view itself.
    void viewApplyAndPresets() {
        const WindowView fresh;
        const ViewState startUp = fresh.Capture(true, true, true, true);
        ViewState turned = startUp;
        turned.showTube = false;
        turned.showFlowLines = false;
        turned.camera = {3, -2, 1.5f};
        turned.target = {0.5f, 0.25f, 0};
        turned.sceneScale = 2.5f;
        turned.rotation = {0, 1, 0, -1, 0, 0, 0, 0, 1};
        WindowView view;
        view.Apply(turned);
        QVERIFY(view.Capture(true, false, true, false) == turned);

        const auto distance = [](const ViewState& v) {
            const float dx = v.camera[0] - v.target[0], dy = v.camera[1] - v.target[1],
                        dz = v.camera[2] - v.target[2];
            return std::sqrt(dx * dx + dy * dy + dz * dz);
        };
        for (const ViewPreset preset :
             {ViewPreset::EndFace, ViewPreset::Side, ViewPreset::ThreeQuarter}) {
            view.Apply(turned);
            view.Preset(preset);
            const ViewState v = view.Capture(true, false, true, false);
            QVERIFY(v.target == startUp.target);
            QCOMPARE(v.sceneScale, startUp.sceneScale);
            QVERIFY(v.rotation == startUp.rotation);
            QVERIFY(std::abs(distance(v) - distance(startUp)) < 1e-5f * distance(startUp));
        }
        view.Preset(ViewPreset::EndFace);
        const ViewState end = view.Capture(true, true, true, true);
        QVERIFY(end.camera[0] > end.target[0]);
        QCOMPARE(end.camera[1], end.target[1]);
        QCOMPARE(end.camera[2], end.target[2]);
        view.Apply(turned);
        view.Preset(ViewPreset::StartUp);
        QVERIFY(view.Capture(true, true, true, true) == startUp);
    }
};

QTEST_GUILESS_MAIN(WindowConcernsTest)
#include "WindowConcernsTest.moc"
