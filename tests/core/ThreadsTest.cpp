#include "tarvelon/core/Threads.h"

#include <gtest/gtest.h>
#include <omp.h>

namespace tarvelon {
namespace {

TEST(ThreadsTest, TheWorkChoosesFromOneToTheMaximum) {
    const int saved = omp_get_max_threads();
    omp_set_num_threads(6);
    const struct {
        double work, perThread;
        std::int32_t threads;
    } cases[] = {
        {0, 100, 1},   {-5, 100, 1},  {50, 100, 1}, {100, 100, 1}, {101, 100, 2},
        {450, 100, 5}, {600, 100, 6}, {1e30, 1, 6}, {1, 0, 1},     {1e300 * 1e300, 1, 6},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ThreadsForWork(c.work, c.perThread), c.threads) << c.work << " / " << c.perThread;
    }
    {
        const ScopedThreads scoped(3);
        EXPECT_EQ(omp_get_max_threads(), 3);
        {
            // Never more than the maximum it found.
            const ScopedThreads more(10);
            EXPECT_EQ(omp_get_max_threads(), 3);
        }
        EXPECT_EQ(omp_get_max_threads(), 3);
    }
    EXPECT_EQ(omp_get_max_threads(), 6);
    omp_set_num_threads(saved);
}

}  // namespace
}  // namespace tarvelon
