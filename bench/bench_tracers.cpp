// What 10 000 passive tracers in flight add to a step: one step at 300 and
// at 1000 free frames, without tracers and with 10 000 spread in front of
// the end face (x from 0.52 to 1.5 m, r up to 0.6 m: every speed of the
// near field, so the sub-steps vary), in the exact and the fast mode. The
// docs/performance.md's "Tracers" divides the two.
#include <benchmark/benchmark.h>

#include <cmath>

#include "SyntheticModel.h"

namespace tarvelon {
namespace {

constexpr int kTracers = 10000;

void BM_StepWithTracers(benchmark::State& state) {
    const EvaluationMode mode = state.range(0) ? EvaluationMode::Double : EvaluationMode::Packed;
    const int frames = static_cast<int>(state.range(1));
    const bool tracers = state.range(2) != 0;
    TubeModel base = bench::ModelWithFreeFrames(frames);
    base.SetEvaluationMode(mode);
    if (tracers) {
        TracerSetup setup;
        setup.sources = {TracerSource{TracerSourceKind::Disk, 0.1L, 0.3L}};
        setup.count = kTracers;
        setup.atOnce = true;
        base.SetTracers(setup);
        // Already released: the step only moves them.
        for (int i = 0; i < kTracers; ++i) {
            const Real u = (i + 0.5L) / kTracers;
            const Real x = 0.52L + 0.98L * std::fmod(u * 37, Real(1));
            const Real r = 0.6L * std::sqrt(u);
            const Real a = 2.39996322972865332L * i;
            Tracer t;
            t.p = MakePoint(x, r * std::cos(a), r * std::sin(a));
            t.id = i;
            base.Tracers.push_back(t);
        }
        base.TracerCounts[0].released = kTracers;
    }
    for (auto _ : state) {
        state.PauseTiming();
        TubeModel m = base.CopyForStep();
        state.ResumeTiming();
        if (m.RunStep(0.04L) != StepStatus::Done) {
            state.SkipWithError("singular");
        }
        benchmark::DoNotOptimize(m.TracerCounts[0].captured);
    }
    state.counters["free_frames"] = static_cast<double>(base.FreeFrames.size());
    state.counters["tracers"] = static_cast<double>(base.Tracers.size());
}
BENCHMARK(BM_StepWithTracers)
    ->ArgNames({"double", "frames", "tracers"})
    ->ArgsProduct({{1, 0}, {300, 1000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace tarvelon

BENCHMARK_MAIN();
