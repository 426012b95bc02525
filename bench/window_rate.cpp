// The main window's pace in a run: the window (its 3D view shown) opens a
// checkpoint, opens the chart windows "Графики" and "Скорость на оси" through
// their menu items, runs STEPS steps through the code of "Выполнить шаги…"
// (TForm1::RunSteps) and prints the steps per minute by the wall clock from
// the run's start to its end. Run on a display (bench/window_rate.sh runs it
// under xvfb-run next to tarvelon-batch).
//
// Usage: tarvelon_window_rate CHECKPOINT STEPS [--no-charts]
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <cstdio>
#include <cstring>

#include "tarvelon/core/Threads.h"
#include "tarvelon/main/Unit1.h"

using namespace tarvelon;
using namespace tarvelon::ui;

int main(int argc, char** argv) {
    // The waits of the program itself (app/main.cpp).
    PreferPassiveWaits(argv);
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s CHECKPOINT STEPS [--no-charts]\n", argv[0]);
        return 2;
    }
    const QString checkpoint = QString::fromLocal8Bit(argv[1]);
    const int steps = std::atoi(argv[2]);
    const bool charts = !(argc > 3 && std::strcmp(argv[3], "--no-charts") == 0);
    if (steps < 1) {
        std::fprintf(stderr, "STEPS must be a positive number\n");
        return 2;
    }
    SetUpApplication();
    Windows w = CreateWindows();
    TForm1* f = w.Form1.get();
    f->show();
    if (!QTest::qWaitForWindowExposed(f)) {
        std::fprintf(stderr, "the window was not shown\n");
        return 1;
    }
    if (!f->OpenCheckpoint(checkpoint)) {
        return 1;
    }
    // "Режим:" shows the checkpoint's mode: its first item is the exact one.
    auto* mode = f->findChild<QComboBox*>(QStringLiteral("cbPrecision"));
    if (mode == nullptr || mode->currentIndex() == 0) {
        std::fprintf(stderr, "the checkpoint is not of the fast mode\n");
        return 1;
    }
    if (charts) {
        for (const char* item : {"miPlots", "miCentreline"}) {
            auto* action = f->findChild<QAction*>(QString::fromLatin1(item));
            if (action == nullptr) {
                std::fprintf(stderr, "no menu item %s\n", item);
                return 1;
            }
            action->trigger();
        }
        // The windows shown and drawn before the clock starts.
        QTest::qWait(1000);
    }
    const std::size_t framesBefore = f->Model().FreeFrames.size();
    const int stepBefore = f->Model().ModelStep;
    QEventLoop loop;
    QObject::connect(f, &TForm1::runEnded, &loop, &QEventLoop::quit);
    // The worker's seconds in the steps: the rest of the wall clock is the
    // window's own (the hand-overs, its part between two steps).
    double stepSeconds = 0;
    QObject::connect(f, &TForm1::stepDone, f,
                     [&stepSeconds, f](int) { stepSeconds += f->LastStepSeconds(); });
    QElapsedTimer clock;
    clock.start();
    if (!f->RunSteps(forms::RunTarget{steps, std::nullopt})) {
        std::fprintf(stderr, "the run was refused\n");
        return 1;
    }
    loop.exec();
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    const int done = f->Model().ModelStep - stepBefore;
    std::printf(
        "window: %d steps in %.3f s, %.0f steps a minute (free frames %zu -> %zu%s; "
        "steps %.3f s, the window's own %.3f ms a step, %d drawings)\n",
        done, seconds, 60.0 * done / seconds, framesBefore, f->Model().FreeFrames.size(),
        charts ? ", charts open" : "", stepSeconds,
        done > 0 ? 1e3 * (seconds - stepSeconds) / done : 0.0, f->Redraws());
    return done == steps ? 0 : 1;
}
