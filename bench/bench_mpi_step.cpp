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

#include "SyntheticModel.h"
#include "tarvelon/batch/MpiSplit.h"
#include "tarvelon/io/Json.h"
#include "tarvelon/model/TubeModel.h"

using namespace tarvelon;

namespace {

using bench::ModelWithFreeFrames;

// The files' hash (FNV-1a) over the 10 bytes of each circulation and of each
// free frame's point 0.
unsigned long long Checksum(const TubeModel& m) {
    Fnv1a h;
    const auto add = [&h](const Real& v) { h.Add(&v, 10); };
    for (const Real g : m.Gammas) {
        add(g);
    }
    for (const TVortexFrame& f : m.FreeFrames) {
        add(f.Ribs[0].a.x);
        add(f.Ribs[0].a.y);
    }
    return h.Value();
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
