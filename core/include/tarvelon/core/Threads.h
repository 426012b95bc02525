// How many threads a piece of parallel work takes, and how waiting threads
// wait.
//
// The thread count never changes a result: every parallel loop of the model
// gives each element's sum to one thread in a fixed order.
#pragma once

#include <cstdint>

namespace tarvelon {

// The threads for `work` units when each thread should have at least
// `perThread` of them: from 1 to the present maximum (omp_get_max_threads).
std::int32_t ThreadsForWork(double work, double perThread);

// The calling thread's parallel regions take `threads` threads (never more
// than the maximum before) until the end of the scope.
class ScopedThreads {
  public:
    explicit ScopedThreads(std::int32_t threads);
    ~ScopedThreads();
    ScopedThreads(const ScopedThreads&) = delete;
    ScopedThreads& operator=(const ScopedThreads&) = delete;

  private:
    std::int32_t saved_;
};

// Waiting OpenMP threads sleep at once instead of spinning (a shared
// machine's cores stay free for others) unless the user chose how they wait
// (OMP_WAIT_POLICY or GOMP_SPINCOUNT set). The runtime reads its settings
// when the program starts, so the program starts itself again, with the same
// arguments, with OMP_WAIT_POLICY=passive; it goes on as it is when that
// fails. Called first thing in main.
void PreferPassiveWaits(char** argv);

}  // namespace tarvelon
