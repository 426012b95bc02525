// Hot paths of the calculator: segment induction, the velocity field and the
// system's fill and solve with the default parameters.
#include <benchmark/benchmark.h>
#include <omp.h>

#include "tarvelon/model/TubeModel.h"

namespace tarvelon {
namespace {

void BM_SegmentVelocity(benchmark::State& state) {
    const T3dPoint a = MakePoint(0.1L, 0.2L, 0.0L);
    const T3dPoint b = MakePoint(0.1L, 0.18L, 0.07L);
    T3dPoint p = MakePoint(0.4L, 0.1L, 0.05L);
    for (auto _ : state) {
        benchmark::DoNotOptimize(SegmentVelocity(a, b, p));
        // A shift of 1e-9 gives each call a new input, so one result cannot be reused for the
        // whole loop; a million iterations move the point by only 0.001.
        p.x += 1e-9L;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SegmentVelocity);

void BM_VelocityAtDefault(benchmark::State& state) {
    const TubeModel m;
    T3dPoint p = MakePoint(0.7L, 0.1L, 0.05L);
    for (auto _ : state) {
        benchmark::DoNotOptimize(m.VelocityAt(p));
        p.x += 1e-9L;
    }
}
BENCHMARK(BM_VelocityAtDefault);

void BM_BuildAndSolveDefault(benchmark::State& state) {
    omp_set_num_threads(static_cast<int>(state.range(0)));
    TubeModel m;
    for (auto _ : state) {
        // The fill is repeated before each solve, so the time covers both; constructing the model
        // stays outside the loop.
        m.BuildSystemMatrix();
        benchmark::DoNotOptimize(m.SolveSystem());
    }
    // The thread count outlives this function, so it is set back to the processor count for the
    // benchmarks that follow.
    omp_set_num_threads(omp_get_num_procs());
}
// Wall time is reported because the main thread's CPU time leaves out the work of the other OpenMP
// threads.
BENCHMARK(BM_BuildAndSolveDefault)->Arg(1)->Arg(2)->UseRealTime();

void BM_VelocitiesAt(benchmark::State& state) {
    omp_set_num_threads(static_cast<int>(state.range(0)));
    const TubeModel m;
    std::vector<T3dPoint> points;
    for (int i = 0; i < 256; ++i) {
        // The points lie on a slanted line: x runs from -1 to 1.04 and y from 0.05 to 0.305 at i =
        // 255.
        points.push_back(MakePoint(-1 + i * 0.008L, 0.05L + 0.001L * i, 0.0L));
    }
    std::vector<T3dVector> out(points.size());
    for (auto _ : state) {
        m.VelocitiesAt(points, out);
        benchmark::DoNotOptimize(out.data());
    }
    // An item is one point, 256 per iteration, so rates compare directly between thread counts.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(points.size()));
    omp_set_num_threads(omp_get_num_procs());
}
BENCHMARK(BM_VelocitiesAt)->Arg(1)->Arg(2)->UseRealTime();

}  // namespace
}  // namespace tarvelon

BENCHMARK_MAIN();
