// What a copy of a model costs (the window copies its model for every step
// and "Применить" for its rebuild): the time of one copy and the bytes it
// allocates, at about 1000, 2000 and 4000 attached frames and no free
// frames; a plain copy and a copy for a step; and the copy for a step of a
// model averaging the map's grid in time. The bytes are counted by
// replacing the global operator new of this executable.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <map>
#include <new>
#include <optional>
#include <vector>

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

// The time of one copy of model (its freeing not counted); the bytes it
// allocates go into the counter copy_MB.
template <class Copy>
void TimeCopies(benchmark::State& state, const TubeModel& model, Copy copyOf) {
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
    state.counters["copy_MB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
}

// A copy of the model with state.range(0) bore rings.
template <class Copy>
void CopyBenchmark(benchmark::State& state, Copy copyOf) {
    const TubeModel& model = ModelWithCircles(static_cast<int>(state.range(0)));
    TimeCopies(state, model, copyOf);
    state.counters["attached_frames"] = static_cast<double>(model.VortexFrames.size());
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

// The default model averaging the default map's grid (141 x 61 points) with
// its 32 batches filled. Its copy for a step shares the statistics; a step
// that samples the grid (one in K) takes them whole: `own_copy` times that.
const TubeModel& AveragingModel() {
    static const TubeModel model = [] {
        TubeModel m = ModelWithCircles(TubeParams{}.CircleCount).CopyForStep();
        AveragingSetup setup;
        setup.from = 0;
        for (int i = 0; i < 141 * 61; ++i) {
            setup.grid.push_back(MakePoint(i % 141, i / 141, 0));
        }
        m.SetAveraging(setup);
        std::vector<T3dVector> v(setup.grid.size());
        for (int s = 0; s < 2 * BatchMeans::kBatches; ++s) {
            for (std::size_t i = 0; i < v.size(); ++i) {
                v[i] = T3dVector{Real(s % 7), Real(i % 5), Real(1)};
            }
            m.GridAverages.Add(v);
        }
        return m;
    }();
    return model;
}

void BM_CopyForStepAveraging(benchmark::State& state) {
    const TubeModel& model = AveragingModel();
    const bool own = state.range(0) != 0;
    TimeCopies(state, model, [own](const TubeModel& m) {
        TubeModel copy = m.CopyForStep();
        if (own) {
            PointAverages whole(copy.GridAverages.Points());
            whole.Restore(copy.GridAverages.Means().Saved());
            copy.GridAverages = whole;
        }
        return copy;
    });
    state.counters["grid_points"] = static_cast<double>(model.GridAverages.Points());
}
BENCHMARK(BM_CopyForStepAveraging)
    ->ArgName("own_copy")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2);

}  // namespace
}  // namespace tarvelon
BENCHMARK_MAIN();
