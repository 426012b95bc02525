// One step at many free frames on the MPI ranks of the launch, its targets
// split among them (tarvelon-mpi's split): the median of three steps from the
// same state, with a checksum of the circulations so that runs on different
// numbers of ranks can be compared bit for bit.
// Usage: mpirun -np K tarvelon_bench_mpi_step [FRAMES] [REPEATS]
#include <mpi.h>
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../app/MpiSplit.h"
#include "tarvelon/model/TubeModel.h"

using namespace tarvelon;

namespace {

// Free frames spread in front of the end face and beyond (the model of
// bench_step's BM_Step).
TubeModel ModelWithFreeFrames(int count) {
    TubeParams p;
    p.TubeSpeed = 1;
    TubeModel m = *TubeModel::Build(p);
    const std::int32_t ribs[3] = {16, 24, 28};
    for (int i = 0; i < count; ++i) {
        const Real t = static_cast<Real>(i) / count;
        const Real x = 0.55L + 2.5L * t + 0.01L * std::sin(i * 1.7L);
        const Real r = 0.05L + 0.6L * std::fabs(std::sin(i * 0.37L));
        const std::int32_t n = ribs[i % 3];
        TVortexFrame f;
        f.RibsCount = n;
        f.Gamma = -0.02L + 0.001L * std::cos(i * 0.11L);
        f.Ribs.resize(static_cast<std::size_t>(n));
        for (std::int32_t k = 0; k < n; ++k) {
            const Real a0 = (2 * Pi) * k / n, a1 = (2 * Pi) * (k + 1) / n;
            f.Ribs[k].a = MakePoint(x, r * std::cos(a0), r * std::sin(a0));
            f.Ribs[k].b =
                k + 1 == n ? MakePoint(x, r, 0) : MakePoint(x, r * std::cos(a1), r * std::sin(a1));
        }
        f.Ribs[0].a = MakePoint(x, r, 0);
        m.FreeFrames.push_back(f);
    }
    m.UpdateSystemMatrix();
    if (m.SolveSystem() != SolveStatus::Solved) {
        std::abort();
    }
    return m;
}

// FNV-1a over the 10 bytes of each circulation and of each free frame's point 0.
unsigned long long Checksum(const TubeModel& m) {
    unsigned long long h = 14695981039346656037ULL;
    const auto add = [&h](const Real& v) {
        unsigned char bytes[10];
        std::memcpy(bytes, &v, sizeof bytes);
        for (const unsigned char b : bytes) {
            h = (h ^ b) * 1099511628211ULL;
        }
    };
    for (const Real g : m.Gammas) {
        add(g);
    }
    for (const TVortexFrame& f : m.FreeFrames) {
        add(f.Ribs[0].a.x);
        add(f.Ribs[0].a.y);
    }
    return h;
}

}  // namespace

int main(int argc, char** argv) {
    int provided = 0;
    MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
    const int frames = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
    const MpiSplit split(MPI_COMM_WORLD);
    const TubeModel start = ModelWithFreeFrames(frames);
    std::vector<double> seconds;
    unsigned long long sum = 0;
    std::size_t after = 0;
    for (int k = 0; k < repeats; ++k) {
        TubeModel m = start;
        m.SetAvgSpeedPoints(true, {MakePoint(0.7L, 0.1L, 0)});
        if (split.Ranks() > 1) {
            m.SetStepSplit(&split);
        }
        MPI_Barrier(MPI_COMM_WORLD);
        const auto t0 = std::chrono::steady_clock::now();
        if (m.RunStep(0.04L) != StepStatus::Done) {
            std::fprintf(stderr, "singular step\n");
            MPI_Abort(MPI_COMM_WORLD, 1);
        }
        MPI_Barrier(MPI_COMM_WORLD);
        seconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        sum = Checksum(m);
        after = m.FreeFrames.size();
    }
    std::sort(seconds.begin(), seconds.end());
    if (split.Rank() == 0) {
        std::printf(
            "ranks %d threads %d frames %d: step median %.4f s (of %d: %.4f .. %.4f), "
            "free frames after %zu, checksum %016llx\n",
            split.Ranks(), omp_get_max_threads(), frames, seconds[seconds.size() / 2], repeats,
            seconds.front(), seconds.back(), after, sum);
    }
    MPI_Finalize();
    return 0;
}
