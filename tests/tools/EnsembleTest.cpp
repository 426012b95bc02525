#include "tarvelon/analysis/Ensemble.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarvelon {
namespace {

// Student's quantiles against the published tables.
TEST(EnsembleTest, StudentQuantiles) {
    const struct {
        double p;
        int df;
        double t;
    } cases[] = {
        {0.975, 1, 12.706204736}, {0.975, 2, 4.302652730},  {0.975, 4, 2.776445105},
        {0.975, 10, 2.228138852}, {0.975, 30, 2.042272456}, {0.975, 1000, 1.962339},
        {0.025, 4, -2.776445105}, {0.95, 5, 2.015048373},   {0.5, 7, 0},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(static_cast<double>(StudentT(c.p, c.df)), c.t, 2e-6) << c.p << " " << c.df;
    }
}

TEST(EnsembleTest, MeanIntervalMedianAndQuartiles) {
    // A heavy tail: the mean follows it, the median does not.
    const std::optional<EnsembleFigures> f = SummarizeEnsemble({4, 1, 100, 3, 2});
    ASSERT_TRUE(f);
    EXPECT_EQ(f->n, 5u);
    EXPECT_EQ(f->mean, 22);
    // The squared deviations from 22 are 324, 441, 6084, 361 and 400, in all 7610, divided by n -
    // 1 = 4.
    EXPECT_NEAR(static_cast<double>(f->stddev), std::sqrt(7610.0 / 4), 1e-12);
    const double half = 2.776445105 * std::sqrt(7610.0 / 4) / std::sqrt(5.0);
    ASSERT_TRUE(f->low && f->high);
    EXPECT_NEAR(static_cast<double>(*f->low), 22 - half, 1e-5);
    EXPECT_NEAR(static_cast<double>(*f->high), 22 + half, 1e-5);
    EXPECT_EQ(f->median, 3);
    EXPECT_EQ(f->q1, 2);
    EXPECT_EQ(f->q3, 4);
    // Between order statistics, linearly.
    const std::optional<EnsembleFigures> four = SummarizeEnsemble({1, 2, 3, 4});
    // The quartile sits at position 0.25 * (4 - 1) = 0.75, so it is 1 + 0.75 * (2 - 1).
    EXPECT_EQ(four->q1, 1.75L);
    EXPECT_EQ(four->median, 2.5L);
    EXPECT_EQ(four->q3, 3.25L);
    // One run: no scatter and no interval.
    const std::optional<EnsembleFigures> one = SummarizeEnsemble({0.7L});
    EXPECT_EQ(one->stddev, 0);
    EXPECT_FALSE(one->low || one->high);
    EXPECT_EQ(one->median, 0.7L);
    EXPECT_FALSE(SummarizeEnsemble({}));
}

TEST(EnsembleTest, RankTest) {
    // Exact: every one of the 252 orderings counted.
    const RankTest apart = MannWhitney({1, 2, 3, 4, 5}, {6, 7, 8, 9, 10});
    EXPECT_TRUE(apart.exact);
    EXPECT_EQ(apart.u, 0);
    // Two-sided: only the two fully separated orderings are this extreme.
    EXPECT_NEAR(apart.p, 2.0 / 252, 1e-12);
    EXPECT_NEAR(MannWhitney({6, 7, 8, 9, 10}, {1, 2, 3, 4, 5}).p, 2.0 / 252, 1e-12);
    const RankTest mixed = MannWhitney({1, 3, 5, 7, 9}, {2, 4, 6, 8, 10});
    // Of the 25 pairs the first sample wins 0 + 1 + 2 + 3 + 4 = 10.
    EXPECT_EQ(mixed.u, 10);
    EXPECT_NEAR(mixed.p, 0.6904761904761905, 1e-12);
    // Ties or large samples: the normal approximation.
    const RankTest same = MannWhitney({1, 2, 2, 3}, {1, 2, 2, 3});
    EXPECT_FALSE(same.exact);
    // A tied pair counts one half, so identical samples share the 16 pairs equally.
    EXPECT_EQ(same.u, 8);
    EXPECT_EQ(same.p, 1);
    std::vector<Real> low, high;
    for (int i = 0; i < 25; ++i) {
        low.push_back(i);
        // The half keeps the samples free of ties, so their size alone rules out the exact count.
        high.push_back(i + 20.5L);
    }
    const RankTest shifted = MannWhitney(low, high);
    EXPECT_FALSE(shifted.exact);
    EXPECT_LT(shifted.p, 1e-4);
    EXPECT_GT(shifted.p, 0);
    EXPECT_EQ(MannWhitney({}, {1}).p, 1);
}

}  // namespace
}  // namespace tarvelon
