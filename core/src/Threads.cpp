#include "tarvelon/core/Threads.h"

#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tarvelon {

std::int32_t ThreadsForWork(double work, double perThread) {
    const std::int32_t most = omp_get_max_threads();
    if (!(work > 0) || !(perThread > 0)) {
        return 1;
    }
    const double wanted = std::ceil(work / perThread);
    return wanted >= most ? most : std::max<std::int32_t>(1, static_cast<std::int32_t>(wanted));
}

ScopedThreads::ScopedThreads(std::int32_t threads) : saved_(omp_get_max_threads()) {
    omp_set_num_threads(std::clamp(threads, 1, saved_));
}

ScopedThreads::~ScopedThreads() {
    omp_set_num_threads(saved_);
}

void PreferPassiveWaits(char** argv) {
    if (std::getenv("OMP_WAIT_POLICY") != nullptr || std::getenv("GOMP_SPINCOUNT") != nullptr) {
        return;
    }
    if (setenv("OMP_WAIT_POLICY", "passive", 0) != 0) {
        return;
    }
    execv("/proc/self/exe", argv);
    // Not started again: this process waits as the runtime chose.
}

}  // namespace tarvelon
