// What a copy of a model costs (the window copies its model for every step
// and "Применить" for its rebuild): the time of one copy and the bytes it
// allocates, at about 1000, 2000 and 4000 attached frames and no free
// frames; a plain copy and a copy for a step. The bytes are counted by
// replacing the global operator new of this executable.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <map>
#include <new>
#include <optional>

#include "tarvelon/model/TubeModel.h"

namespace {

std::atomic<std::size_t> allocatedBytes{0};

}  // namespace

void* operator new(std::size_t size) {
    allocatedBytes.fetch_add(size, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

// g++ 12 takes the pointer a replaced operator delete receives for one from
// operator new and warns at the free() that is this replacement's whole point.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

namespace tarvelon {
namespace {

// The model of the default parameters with `circles` bore rings (400, 860
// and 1720 give 962, 2020 and 3998 attached frames), built once.
const TubeModel& ModelWithCircles(int circles) {
    static std::map<int, TubeModel> models;
    auto found = models.find(circles);
    if (found == models.end()) {
        TubeParams p;
        p.CircleCount = circles;
        std::optional<TubeModel> built = TubeModel::Build(p);
        if (!built) {
            std::abort();
        }
        found = models.emplace(circles, std::move(*built)).first;
    }
    return found->second;
}

// The time of one copy (its freeing not counted) and the bytes it allocates.
template <class Copy>
void CopyBenchmark(benchmark::State& state, Copy copyOf) {
    const TubeModel& model = ModelWithCircles(static_cast<int>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::size_t before = allocatedBytes.load(std::memory_order_relaxed);
        {
            TubeModel copy = copyOf(model);
            benchmark::DoNotOptimize(copy.Gammas.data());
            bytes = allocatedBytes.load(std::memory_order_relaxed) - before;
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.counters["attached_frames"] = static_cast<double>(model.VortexFrames.size());
    state.counters["copy_MB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
}

// A plain copy: everything, the matrix of the system included.
void BM_CopyModel(benchmark::State& state) {
    CopyBenchmark(state, [](const TubeModel& m) { return m; });
}

// The copy the window steps and "Применить" rebuilds: no matrix.
void BM_CopyForStep(benchmark::State& state) {
    CopyBenchmark(state, [](const TubeModel& m) { return m.CopyForStep(); });
}

// The same sizes for both: about 1000, 2000 and 4000 attached frames.
void Sizes(benchmark::internal::Benchmark* b) {
    b->ArgName("circles")->Arg(400)->Arg(860)->Arg(1720);
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
}
BENCHMARK(BM_CopyModel)->Apply(Sizes);
BENCHMARK(BM_CopyForStep)->Apply(Sizes);

}  // namespace
}  // namespace tarvelon
BENCHMARK_MAIN();
