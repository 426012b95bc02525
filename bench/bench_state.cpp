// Saving and resuming a large state: a checkpoint of 10 000 and 100 000
// free frames (rings spread as after a long run) written to a file, and read
// back into a model of the fast mode, with the file's size. Save: the state
// taken from the model, its text and the atomic write. Resume: the file read,
// the checkpoint checked whole (its sum included) and the model restored
// (the system built and solved with the free frames).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "SyntheticModel.h"
#include "tarvelon/io/CaseFile.h"
#include "tarvelon/io/FileIO.h"

namespace {

using tarvelon::TubeModel;

const TubeModel& Model(int frames) {
    static std::map<int, TubeModel> models;
    auto it = models.find(frames);
    if (it == models.end()) {
        it = models
                 .emplace(frames, tarvelon::bench::ModelWithFreeFrames(
                                      frames, tarvelon::EvaluationMode::Double))
                 .first;
    }
    return it->second;
}

std::string Path(int frames) {
    return "/tmp/tarvelon-bench-state-" + std::to_string(::getpid()) + "-" +
           std::to_string(frames) + ".json";
}

tarvelon::CaseData CaseOf(const TubeModel& m) {
    tarvelon::CaseData c;
    c.params = m.Params();
    return c;
}

void BM_SaveState(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0));
    const TubeModel& m = Model(frames);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = tarvelon::WriteCheckpoint(CaseOf(m), tarvelon::CaptureRunState(m));
        std::string message;
        if (!tarvelon::WriteFileAtomically(Path(frames), text, message)) {
            state.SkipWithError(message.c_str());
            return;
        }
        bytes = text.size();
    }
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["bytes_per_frame"] = static_cast<double>(bytes) / frames;
}

void BM_ResumeState(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0));
    const TubeModel& m = Model(frames);
    std::string message;
    if (!tarvelon::WriteFileAtomically(
            Path(frames), tarvelon::WriteCheckpoint(CaseOf(m), tarvelon::CaptureRunState(m)),
            message)) {
        state.SkipWithError(message.c_str());
        return;
    }
    for (auto _ : state) {
        const tarvelon::Result<std::string> text = tarvelon::ReadTextFile(Path(frames));
        if (!text.ok()) {
            state.SkipWithError(text.message().c_str());
            return;
        }
        const tarvelon::Result<tarvelon::Checkpoint> read = tarvelon::ReadCheckpoint(*text);
        if (!read.ok()) {
            state.SkipWithError(read.message().c_str());
            return;
        }
        tarvelon::Result<TubeModel> resumed =
            tarvelon::RestoreModel(*read, tarvelon::EvaluationMode::Double);
        if (!resumed.ok() || resumed->FreeFrames.size() != m.FreeFrames.size()) {
            state.SkipWithError("not resumed");
            return;
        }
        benchmark::DoNotOptimize(resumed->Gammas.data());
    }
    std::remove(Path(frames).c_str());
}

}  // namespace

BENCHMARK(BM_SaveState)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ResumeState)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
