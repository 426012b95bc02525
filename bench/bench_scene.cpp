// The scene's cost with many free frames: the scene data rebuilt after a time
// step, the group's vertex buffers rebuilt and one frame drawn, set against the
// velocity evaluations the step itself makes at the same size. Needs a display
// with OpenGL (run under xvfb-run).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTest>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "tarvelon/model/TubeModel.h"
#include "tarvelon/scene/Geometry.h"
#include "tarvelon/scene/SceneView.h"

namespace tarvelon::scene {
namespace {

// n free frames of 24 to 40 ribs, rings round the axis in front of the end
// face and round the tube, as a long run leaves them.
void FillFreeFrames(TubeModel& m, int n) {
    m.FreeFrames.clear();
    m.FreeFrames.reserve(n);
    for (int i = 0; i < n; ++i) {
        const std::int32_t ribs = 24 + i % 17;
        const Real x = 0.52L + 0.6L * (i % 101) / 100 - 0.9L * (i % 7 == 0);
        const Real r = 0.18L + 0.4L * (i % 37) / 36;
        TVortexFrame f;
        f.RibsCount = ribs;
        f.Gamma = 0.01L * ((i % 5) - 2);
        auto point = [&](std::int32_t k) {
            const Real t = 2 * Pi * k / ribs;
            return k % ribs == 0 ? MakePoint(x, r, 0)
                                 : MakePoint(x, r * std::cos(t), r * std::sin(t));
        };
        for (std::int32_t k = 0; k < ribs; ++k) {
            f.Ribs.push_back(TRib{point(k), point(k + 1)});
        }
        m.FreeFrames.push_back(std::move(f));
    }
}

struct Fixture {
    TubeModel model;
    TubeScene scene;
    std::unique_ptr<SceneView> view;

    Fixture() {
        scene.RefreshScene(model);
        view = std::make_unique<SceneView>();
        view->setScene(&scene);
        view->setDotsPerInch(96);
        view->resize(729, 543);
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get())) {
            std::fprintf(stderr, "the view was not shown\n");
        }
        view->grabFramebuffer();
        if (!view->glReady()) {
            std::fprintf(stderr, "no OpenGL: %s\n", qPrintable(view->glError()));
            std::exit(1);
        }
    }
};

// Made on first use, destroyed before the application object.
std::unique_ptr<Fixture> gFixture;

Fixture& Shared() {
    if (!gFixture) {
        gFixture = std::make_unique<Fixture>();
    }
    return *gFixture;
}

std::size_t Nodes(const TubeModel& m) {
    std::size_t n = 0;
    for (const auto& f : m.FreeFrames) {
        n += f.Ribs.size() + 1;
    }
    return n;
}

// The scene data alone: FreeVortexesRoot emptied and refilled.
void BM_RedrawFreeFramesData(benchmark::State& state) {
    TubeModel m;
    TubeScene s;
    FillFreeFrames(m, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        s.RedrawFreeFrames(m);
        benchmark::DoNotOptimize(s.FreeVortexesRoot.Children.data());
    }
    state.counters["nodes"] = static_cast<double>(Nodes(m));
}
BENCHMARK(BM_RedrawFreeFramesData)->Arg(3000)->Unit(benchmark::kMillisecond);

// The group's vertex arrays built from the data (what the view uploads).
void BM_FreeFramesGeometry(benchmark::State& state) {
    TubeModel m;
    TubeScene s;
    FillFreeFrames(m, static_cast<int>(state.range(0)));
    s.RedrawFreeFrames(m);
    GroupGeometry g;
    for (auto _ : state) {
        BuildGroupGeometry(s.FreeVortexesRoot, g);
        benchmark::DoNotOptimize(g.lines.data());
    }
    state.counters["line_vertices"] = static_cast<double>(g.lines.size());
    state.counters["markers"] = static_cast<double>(g.markers.size());
}
BENCHMARK(BM_FreeFramesGeometry)->Arg(3000)->Unit(benchmark::kMillisecond);

// What the window does after a time step: the free frames redrawn into the
// scene, then one picture: buffers rebuilt, the whole scene drawn and read
// back (the read-back waits for the drawing to finish).
void BM_RedrawAfterStep(benchmark::State& state) {
    Fixture& f = Shared();
    FillFreeFrames(f.model, static_cast<int>(state.range(0)));
    double rebuild = 0, draw = 0;
    for (auto _ : state) {
        f.scene.RedrawFreeFrames(f.model);
        f.view->sceneChanged();
        const QImage img = f.view->grabFramebuffer();
        benchmark::DoNotOptimize(img.constBits());
        rebuild += f.view->lastRebuildMs();
        draw += f.view->lastDrawMs();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["buffer_rebuild_ms"] = rebuild / n;
    state.counters["draw_ms"] = draw / n;
}
BENCHMARK(BM_RedrawAfterStep)->Arg(3000)->Unit(benchmark::kMillisecond)->UseRealTime();

// One picture of an unchanged scene (a repaint, a turn of the view); the
// second argument 0 leaves the node markers out, to show their share.
void BM_RepaintUnchanged(benchmark::State& state) {
    Fixture& f = Shared();
    FillFreeFrames(f.model, static_cast<int>(state.range(0)));
    f.scene.RedrawFreeFrames(f.model);
    if (state.range(1) == 0) {
        for (auto& c : f.scene.FreeVortexesRoot.Children) {
            c->As<PolylineData>().ShowNodes = false;
        }
        f.scene.Touch(f.scene.FreeVortexesRoot);
    }
    f.view->grabFramebuffer();
    for (auto _ : state) {
        f.view->viewControl()->GLSceneViewer1MouseDown(0, 0);
        f.view->viewControl()->GLSceneViewer1MouseMove(1, 0);
        f.view->viewControl()->GLSceneViewer1MouseUp();
        const QImage img = f.view->grabFramebuffer();
        benchmark::DoNotOptimize(img.constBits());
    }
}
BENCHMARK(BM_RepaintUnchanged)
    ->Args({3000, 1})
    ->Args({3000, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// For comparison: the velocities the time step needs at the same size, one
// at the representative point of every free frame (the step's main cost).
void BM_StepVelocities(benchmark::State& state) {
    TubeModel m;
    FillFreeFrames(m, static_cast<int>(state.range(0)));
    std::vector<T3dPoint> points;
    for (const auto& f : m.FreeFrames) {
        points.push_back(f.Ribs[0].a);
    }
    std::vector<T3dVector> out(points.size());
    for (auto _ : state) {
        m.VelocitiesAt(points, out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_StepVelocities)
    ->Arg(3000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace tarvelon::scene

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    tarvelon::scene::gFixture.reset();
    return 0;
}
