// One whole step of a run (MakeTimeStep, UpdateSystemMatrix, SolveSystem) at
// a fixed configuration of about 300, 1000 and 3000 free frames, with one
// and with two threads, packed and plain evaluation; and the cost of one
// segment evaluation both ways.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>

#include "FieldSnapshot.h"
#include "SyntheticModel.h"
#include "tarvelon/io/Export.h"
#include "tarvelon/model/TubeModel.h"

namespace tarvelon {
namespace {

using bench::ModelWithFreeFrames;

// The third argument of BM_Step: 0 plain, 1 packed, 2 double.
constexpr EvaluationMode kStepModes[] = {EvaluationMode::Plain, EvaluationMode::Packed,
                                         EvaluationMode::Double};

void BM_Step(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0));
    const int threads = static_cast<int>(state.range(1));
    const EvaluationMode mode = kStepModes[state.range(2)];
    omp_set_num_threads(threads);
    const TubeModel start = ModelWithFreeFrames(frames);
    for (auto _ : state) {
        state.PauseTiming();
        TubeModel m = start;
        m.SetEvaluationMode(mode);
        state.ResumeTiming();
        m.MakeTimeStep(0.04L);
        m.UpdateSystemMatrix();
        benchmark::DoNotOptimize(m.SolveSystem());
    }
    state.counters["free_frames"] = frames;
    // The process's peak so far: the largest model stepped up to here.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    omp_set_num_threads(omp_get_num_procs());
}
BENCHMARK(BM_Step)
    ->ArgNames({"frames", "threads", "mode"})
    ->Args({300, 1, 0})
    ->Args({300, 1, 1})
    ->Args({300, 2, 1})
    ->Args({300, 2, 2})
    ->Args({1000, 1, 0})
    ->Args({1000, 1, 1})
    ->Args({1000, 2, 1})
    ->Args({1000, 1, 2})
    ->Args({1000, 2, 2})
    ->Args({3000, 1, 1})
    ->Args({3000, 2, 1})
    ->Args({3000, 2, 2})
    ->Args({10000, 2, 2})
    ->Args({1200, 2, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2);

// What writing one step of the ParaView series costs (free frames, attached
// frames, the collection; no field), to set beside BM_Step at the same
// number of free frames.
void BM_WriteVtkStep(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0));
    TubeModel m = ModelWithFreeFrames(frames);
    const std::string folder = "/tmp/tarvelon-bench-vtk-" + std::to_string(::getpid());
    Result<VtkSeries> series = VtkSeries::Open(folder);
    if (!series.ok()) {
        state.SkipWithError(series.message().c_str());
        return;
    }
    std::string message;
    for (auto _ : state) {
        if (!series->WriteStep(m, {}, static_cast<const FieldGrid*>(nullptr), message)) {
            state.SkipWithError(message.c_str());
            break;
        }
        m.ModelStep += 1;  // a new file each time, as in a run
    }
    std::filesystem::remove_all(folder);
    state.counters["free_frames"] = frames;
}
BENCHMARK(BM_WriteVtkStep)->Arg(1200)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// Segment evaluations per second: a 16-rib ring seen from a point 0.3 away,
// plain (SegmentVelocity per rib) and packed (shared vertices, cached ribs,
// the register-stack kernel where it is built).
void BM_RingPlain(benchmark::State& state) {
    const TubeModel m = ModelWithFreeFrames(1);
    const TVortexFrame& ring = m.FreeFrames[0];
    T3dPoint p = MakePoint(0.9L, 0.2L, 0.1L);
    for (auto _ : state) {
        benchmark::DoNotOptimize(FrameVelocity(ring, p));
        p.x += 1e-12L;
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(ring.Ribs.size()));
}
BENCHMARK(BM_RingPlain);

void BM_RingPacked(benchmark::State& state) {
    const TubeModel m = ModelWithFreeFrames(1);
    FieldSnapshot field;
    field.AddFrame(m.FreeFrames[0], 1);
    T3dPoint p = MakePoint(0.9L, 0.2L, 0.1L);
    for (auto _ : state) {
        benchmark::DoNotOptimize(field.FrameVelocityAt(0, p));
        p.x += 1e-12L;
    }
    state.SetItemsProcessed(state.iterations() *
                            static_cast<std::int64_t>(m.FreeFrames[0].Ribs.size()));
}
BENCHMARK(BM_RingPacked);

// The fast mode's segments per second on each vector path this processor
// runs: 1000 rings seen from 256 points among them (the packing of the
// frames, once per call, is shared by the points, as in a step).
void BM_SegmentsDouble(benchmark::State& state) {
    const std::vector<std::string> paths = VectorPaths();
    const std::size_t index = static_cast<std::size_t>(state.range(0));
    if (index >= paths.size()) {
        state.SkipWithError("no such vector path here");
        return;
    }
    UseVectorPath(paths[index]);
    state.SetLabel(paths[index]);
    TubeModel m = ModelWithFreeFrames(1000);
    m.SetEvaluationMode(EvaluationMode::Double);
    std::size_t ribs = 0;
    for (const TVortexFrame& f : m.FreeFrames) {
        ribs += f.Ribs.size();
    }
    for (const TVortexFrame& f : m.VortexFrames) {
        ribs += f.Ribs.size();
    }
    omp_set_num_threads(1);
    std::vector<T3dPoint> p(256);
    for (std::size_t i = 0; i < p.size(); ++i) {
        p[i] = MakePoint(0.6L + 0.01L * static_cast<Real>(i), 0.3L, 0.01L);
    }
    std::vector<T3dVector> v(p.size());
    for (auto _ : state) {
        m.VelocitiesAt(p, v);
        benchmark::DoNotOptimize(v[0]);
    }
    UseVectorPath("");
    omp_set_num_threads(omp_get_num_procs());
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(ribs * p.size()));
}
BENCHMARK(BM_SegmentsDouble)->DenseRange(0, 3);

}  // namespace
}  // namespace tarvelon
BENCHMARK_MAIN();
