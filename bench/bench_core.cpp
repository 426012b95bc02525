// Hot paths of the calculator: segment induction, the velocity field, the
// system's fill and solve with the default parameters, and the factoring of a
// system of the finest level.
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

// The elimination of a system of the order of level 5 (n = 2166): the whole
// elimination (GaussSolve, one thread) against the factoring on 1, 2 and 4
// threads, and one substitution. A diagonally heavy random system, so that
// the pivots exchange some rows.
TFloatMatr LargeSystem(std::int32_t n) {
    TFloatMatr m(static_cast<std::size_t>(n), TFloatArray(static_cast<std::size_t>(n) + 1));
    std::uint64_t x = 39;
    for (std::int32_t i = 0; i < n; ++i) {
        for (std::int32_t j = 0; j <= n; ++j) {
            x = x * 6364136223846793005ULL + 1442695040888963407ULL;
            m[i][j] = static_cast<Real>(static_cast<double>(x >> 11) / 9007199254740992.0 - 0.5) +
                      (i == j ? 2 : 0);
        }
    }
    return m;
}
constexpr std::int32_t kLevel5 = 2166;

void BM_GaussSolveLevel5(benchmark::State& state) {
    const TFloatMatr system = LargeSystem(kLevel5);
    TFloatArray x(kLevel5);
    for (auto _ : state) {
        TFloatMatr m = system;
        benchmark::DoNotOptimize(GaussSolve(kLevel5, m, x));
    }
}
BENCHMARK(BM_GaussSolveLevel5)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_GaussFactorLevel5(benchmark::State& state) {
    omp_set_num_threads(static_cast<int>(state.range(0)));
    const TFloatMatr system = LargeSystem(kLevel5);
    GaussFactors factors;
    for (auto _ : state) {
        benchmark::DoNotOptimize(GaussFactor(kLevel5, system, factors));
    }
    omp_set_num_threads(omp_get_num_procs());
}
BENCHMARK(BM_GaussFactorLevel5)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// One substitution at the orders of levels 3 and 5 (n = 542, 2166).
void BM_GaussSubstitute(benchmark::State& state) {
    const std::int32_t n = static_cast<std::int32_t>(state.range(0));
    const TFloatMatr system = LargeSystem(n);
    GaussFactors factors;
    GaussFactor(n, system, factors);
    TFloatArray rhs(static_cast<std::size_t>(n), 1), x(static_cast<std::size_t>(n));
    for (auto _ : state) {
        GaussSubstitute(factors, rhs, x);
        benchmark::DoNotOptimize(x.data());
    }
}
BENCHMARK(BM_GaussSubstitute)->Arg(542)->Arg(kLevel5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tarvelon

BENCHMARK_MAIN();
