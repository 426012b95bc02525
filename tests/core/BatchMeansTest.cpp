#include "tarvelon/core/BatchMeans.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "tarvelon/core/Numbers.h"

namespace tarvelon {
namespace {

// A reproducible stream of numbers uniform in [0, 1).
class Uniform {
  public:
    Real Next() {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<Real>(state_ >> 11) / static_cast<Real>(1ULL << 53);
    }

  private:
    std::uint64_t state_ = 12345;
};

// How the batches fill and merge: 32 batches of 1, then 16 of 2, ...
TEST(BatchMeansTest, BatchesDoubleWhenTheyFill) {
    const struct {
        std::int64_t n, length, batches, inOpen;
    } cases[] = {
        {0, 1, 0, 0},   {7, 1, 7, 0},   {31, 1, 31, 0},  {32, 2, 16, 0},    {33, 2, 16, 1},
        {63, 2, 31, 1}, {64, 4, 16, 0}, {100, 4, 25, 0}, {1000, 32, 31, 8},
    };
    for (const auto& c : cases) {
        BatchMeans b;
        // Whole numbers: every sum is exact, whatever its order.
        for (std::int64_t k = 0; k < c.n; ++k) {
            b.Add(static_cast<Real>(k % 7));
        }
        const BatchMeans::State& s = b.Saved();
        EXPECT_EQ(s.length, c.length) << c.n;
        EXPECT_EQ(s.filled, c.batches) << c.n;
        EXPECT_EQ(static_cast<std::int64_t>(s.batches.size()), c.batches) << c.n;
        EXPECT_EQ(s.inOpen, c.inOpen) << c.n;
        EXPECT_EQ(b.Count(), c.n);
        // Each filled batch holds the sum of its own samples.
        for (std::size_t i = 0; i < s.batches.size(); ++i) {  // width 1
            Real sum = 0;
            for (std::int64_t k = 0; k < s.length; ++k) {
                sum += static_cast<Real>((static_cast<std::int64_t>(i) * s.length + k) % 7);
            }
            EXPECT_EQ(s.batches[i], sum) << c.n << " batch " << i;
        }
    }
}

// The mean is the sum in the order the samples came, over their count.
TEST(BatchMeansTest, TheMeanIsTheSumInOrder) {
    Uniform u;
    BatchMeans b;
    Real sum = 0;
    for (int k = 0; k < 5000; ++k) {
        const Real x = u.Next() - 0.25L;
        sum = sum + x;
        b.Add(x);
    }
    EXPECT_TRUE(SameBits(b.Mean(), sum / 5000));
    EXPECT_EQ(BatchMeans{}.Mean(), 0);
}

TEST(BatchMeansTest, TheErrorNeedsEnoughUncorrelatedBatches) {
    // Independent samples: the error is close to sigma / sqrt(n).
    Uniform u;
    BatchMeans iid;
    for (int k = 0; k < 200000; ++k) {
        iid.Add(u.Next());
    }
    const Result<Real> se = iid.StandardError();
    ASSERT_TRUE(se.ok()) << se.message();
    const double expected = std::sqrt(1.0 / 12 / 200000);
    EXPECT_NEAR(static_cast<double>(*se), expected, 0.35 * expected);

    // Too few batches.
    BatchMeans few;
    for (int k = 0; k < 7; ++k) {
        few.Add(u.Next());
    }
    EXPECT_EQ(few.StandardError().message(), kTooFewDataMessage);

    // Samples correlated over far more steps than a batch holds: the batch
    // means drift together, and the error is not given.
    const auto correlated = [&u](int n) {
        BatchMeans b;
        Real x = 0;
        for (int k = 0; k < n; ++k) {
            x = 0.999L * x + (u.Next() - 0.5L);
            b.Add(x);
        }
        return b;
    };
    EXPECT_EQ(correlated(500).StandardError().message(), kTooFewDataMessage);
    // Long enough, it is given, and well above what independent samples
    // of the same scatter would claim.
    const BatchMeans longRun = correlated(2000000);
    const Result<Real> longSe = longRun.StandardError();
    ASSERT_TRUE(longSe.ok()) << longSe.message();
    EXPECT_GT(*longSe, 5 * std::sqrt(Real(1) / 12 / (1 - 0.999L * 0.999L) / 2000000));

    // No scatter at all.
    BatchMeans flat;
    for (int k = 0; k < 100; ++k) {
        flat.Add(1.5L);
    }
    ASSERT_TRUE(flat.StandardError().ok());
    EXPECT_EQ(*flat.StandardError(), 0);
}

// Saved in the middle and restored, it goes on to the bits of the unbroken
// run; a state that cannot be one is refused.
TEST(BatchMeansTest, ARestoredStateGoesOnToTheSameBits) {
    Uniform u;
    std::vector<Real> xs;
    for (int k = 0; k < 3000; ++k) {
        xs.push_back(u.Next());
    }
    BatchMeans unbroken, first;
    for (std::size_t k = 0; k < xs.size(); ++k) {
        unbroken.Add(xs[k]);
        if (k < 1537) {
            first.Add(xs[k]);
        }
    }
    BatchMeans resumed;
    ASSERT_TRUE(resumed.Restore(first.Saved()));
    for (std::size_t k = 1537; k < xs.size(); ++k) {
        resumed.Add(xs[k]);
    }
    EXPECT_EQ(resumed.Saved(), unbroken.Saved());
    EXPECT_TRUE(SameBits(*resumed.StandardError(), *unbroken.StandardError()));

    const BatchMeans::State good = first.Saved();
    const struct {
        const char* what;
        void (*spoil)(BatchMeans::State&);
    } bad[] = {
        {"count", [](BatchMeans::State& s) { s.count += 1; }},
        {"length not a power of two", [](BatchMeans::State& s) { s.length = 3; }},
        {"length 0", [](BatchMeans::State& s) { s.length = 0; }},
        {"open batch full", [](BatchMeans::State& s) { s.inOpen = s.length; }},
        {"too many batches",
         [](BatchMeans::State& s) {
             s.batches.resize(BatchMeans::kBatches);
             s.filled = BatchMeans::kBatches;
             s.count = BatchMeans::kBatches * s.length + s.inOpen;
         }},
        {"huge length", [](BatchMeans::State& s) { s.length = std::int64_t{1} << 62; }},
        {"batches not filled * width", [](BatchMeans::State& s) { s.batches.push_back(1); }},
        {"squares of another width", [](BatchMeans::State& s) { s.squares.push_back(0); }},
        {"open of another width", [](BatchMeans::State& s) { s.open.clear(); }},
    };
    for (const auto& b : bad) {
        BatchMeans::State s = good;
        b.spoil(s);
        BatchMeans target = unbroken;
        EXPECT_FALSE(target.Restore(s)) << b.what;
        EXPECT_EQ(target.Saved(), unbroken.Saved()) << b.what;
    }
}

// Quantities sampled together keep, each of them, the bits they would have
// alone; the standard deviation is the stated recurrence's.
TEST(BatchMeansTest, QuantitiesTogetherAsEachAlone) {
    Uniform u;
    constexpr std::size_t kWidth = 3;
    BatchMeans together(kWidth);
    std::vector<BatchMeans> alone(kWidth);
    std::vector<Real> sum(kWidth, 0), squares(kWidth, 0);
    constexpr int kSamples = 777;
    for (int k = 0; k < kSamples; ++k) {
        const std::vector<Real> xs{u.Next(), 10 * u.Next() - 5, Real(k % 3)};
        together.Add(xs);
        for (std::size_t i = 0; i < kWidth; ++i) {
            alone[i].Add(xs[i]);
            sum[i] = sum[i] + xs[i];
            squares[i] = squares[i] + xs[i] * xs[i];
        }
    }
    ASSERT_EQ(together.Width(), kWidth);
    for (std::size_t i = 0; i < kWidth; ++i) {
        EXPECT_TRUE(SameBits(together.Mean(i), alone[i].Mean())) << i;
        const Result<Real> a = together.StandardError(i), b = alone[i].StandardError();
        ASSERT_EQ(a.ok(), b.ok()) << i;
        if (a.ok()) {
            EXPECT_TRUE(SameBits(*a, *b)) << i;
        }
        const Real n = kSamples, mean = sum[i] / n;
        EXPECT_TRUE(SameBits(together.StandardDeviation(i),
                             std::sqrt((squares[i] - n * mean * mean) / (n - 1))))
            << i;
    }
    // Independent uniform samples on [0, 1): the deviation near 1/sqrt(12).
    EXPECT_NEAR(static_cast<double>(together.StandardDeviation(0)), std::sqrt(1.0 / 12), 0.02);
    // Fewer than two samples: no deviation. Constant samples: what the
    // squares' rounding leaves, far below the value, never a negative root
    // (exactly 0 where the sums are exact).
    BatchMeans flat;
    flat.Add(0.1L);
    EXPECT_EQ(flat.StandardDeviation(), 0);
    BatchMeans exact;
    for (int k = 0; k < 50; ++k) {
        flat.Add(0.1L);
        exact.Add(0.5L);
    }
    EXPECT_GE(flat.StandardDeviation(), 0);
    EXPECT_LT(flat.StandardDeviation(), 1e-8L * 0.1L);
    EXPECT_EQ(exact.StandardDeviation(), 0);
    // A state of another width restores whole, and goes on as saved.
    BatchMeans one;
    ASSERT_TRUE(one.Restore(together.Saved()));
    EXPECT_EQ(one.Width(), kWidth);
    EXPECT_EQ(one.Saved(), together.Saved());
}

}  // namespace
}  // namespace tarvelon
