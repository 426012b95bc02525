// What the time averages cost beside the step: one step at 150 free frames
// with nothing averaged, with the axis averaged (41 points, every step) and
// with the axis and the default 101 x 61 grid both averaged at that step;
// in the exact and the fast mode. The grid's share of a step averaged every
// K steps is (grid - axis) / K: docs/performance.md's "Time averages" divides these.
#include <benchmark/benchmark.h>

#include "SyntheticModel.h"
#include "tarvelon/analysis/Centreline.h"
#include "tarvelon/io/Export.h"

namespace tarvelon {
namespace {

enum Averages { kNone = 0, kAxis = 1, kAxisAndGrid = 2 };

void BM_StepWithAverages(benchmark::State& state) {
    const EvaluationMode mode = state.range(0) ? EvaluationMode::Double : EvaluationMode::Packed;
    const Averages what = static_cast<Averages>(state.range(1));
    TubeModel base = bench::ModelWithFreeFrames(150);
    base.SetEvaluationMode(mode);
    AveragingSetup setup;
    if (what != kNone) {
        setup.from = 0;
        // Every step is a grid step when the grid is averaged.
        setup.every = 1;
        setup.axis = CentrelinePoints(base.Params(), CentrelineRange{0, 1, 41});
        if (what == kAxisAndGrid) {
            setup.grid = FieldPoints(DefaultFieldGrid(base.Params()));
        }
    }
    base.SetAveraging(setup);
    for (auto _ : state) {
        state.PauseTiming();
        TubeModel m = base.CopyForStep();
        state.ResumeTiming();
        if (m.RunStep(0.04L) != StepStatus::Done) {
            state.SkipWithError("singular");
        }
        benchmark::DoNotOptimize(m.AxisAverages.Samples());
    }
    state.counters["free_frames"] = static_cast<double>(base.FreeFrames.size());
}
BENCHMARK(BM_StepWithAverages)
    ->ArgNames({"double", "averages"})
    ->ArgsProduct({{0, 1}, {kNone, kAxis, kAxisAndGrid}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace tarvelon

BENCHMARK_MAIN();
