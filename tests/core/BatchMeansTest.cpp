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

    // Too few batches: the message says how many more samples make eight.
    BatchMeans few;
    for (int k = 0; k < 5; ++k) {
        few.Add(u.Next());
    }
    EXPECT_EQ(few.Verdict().reason, ErrorWithheld::FewBatches);
    EXPECT_EQ(few.Verdict().moreSamples, 3);
    EXPECT_EQ(few.StandardError().message(), std::string(kTooFewDataMessage) + ": ещё 3 отсч.");
    few.Add(u.Next());
    few.Add(u.Next());
    EXPECT_EQ(few.Verdict().moreSamples, 1);
    few.Add(u.Next());
    EXPECT_TRUE(few.StandardError().ok());

    // Samples correlated over far more steps than a batch holds: the batch
    // means drift together, and the error is not given.
    const auto correlatedBy = [&u](Real phi, std::int64_t n) {
        BatchMeans b;
        Real x = 0;
        for (std::int64_t k = 0; k < n; ++k) {
            x = phi * x + (u.Next() - 0.5L);
            b.Add(x);
        }
        return b;
    };
    const auto correlated = [&](std::int64_t n) { return correlatedBy(0.999L, n); };
    const BatchMeans shortRun = correlated(500);
    const ErrorVerdict why = shortRun.Verdict();
    EXPECT_EQ(why.reason, ErrorWithheld::Correlated);
    EXPECT_GT(why.lag1, why.limit);
    EXPECT_GT(why.moreSamples, 0);
    EXPECT_EQ(shortRun.StandardError().message().rfind(kTooFewDataMessage, 0), 0u)
        << shortRun.StandardError().message();
    // The estimate of the samples still needed is a lower bound: batches
    // far shorter than the correlation time correlate more than 1 / length
    // says. Where they are not, it is about right: the run that long (give
    // or take a factor of four, the estimate's own scatter) gives an error.
    EXPECT_FALSE(correlated(500 + why.moreSamples / 2).StandardError().ok());
    std::int64_t n = 64;
    ErrorVerdict mild;
    for (; n < 4096; n += n / 4) {
        mild = correlatedBy(0.95L, n).Verdict();
        if (mild.reason == ErrorWithheld::Correlated) {
            break;
        }
    }
    ASSERT_EQ(mild.reason, ErrorWithheld::Correlated);
    const Result<Real> later = correlatedBy(0.95L, n + 4 * mild.moreSamples).StandardError();
    EXPECT_TRUE(later.ok()) << n << " " << mild.moreSamples << " " << later.message();
    // Long enough, it is given, and well above what independent samples
    // of the same scatter would claim.
    const BatchMeans longRun = correlated(2000000);
    const Result<Real> longSe = longRun.StandardError();
    ASSERT_TRUE(longSe.ok()) << longSe.message();
    EXPECT_GT(*longSe, 5 * std::sqrt(Real(1) / 12 / (1 - 0.999L * 0.999L) / 2000000));

    // No variation at all (a value whose sums round, so that sum / n is not
    // the value): no error, whatever the batches, and the reason says so.
    BatchMeans flat;
    for (int k = 0; k < 5000; ++k) {
        flat.Add(0.1L);
    }
    EXPECT_EQ(flat.StandardDeviation(), 0);
    EXPECT_EQ(flat.Verdict().reason, ErrorWithheld::NoVariation);
    EXPECT_EQ(flat.StandardError().message(), kNoVariationMessage);
    EXPECT_EQ(WithheldWord(flat.Verdict()), kNoVariationMessage);
}

// A small variation about a large mean keeps its deviation: a sum of
// squares less n mean^2 loses it to rounding.
TEST(BatchMeansTest, TheDeviationSurvivesALargeMean) {
    Uniform u;
    BatchMeans b;
    for (int k = 0; k < 100000; ++k) {
        b.Add(1e8L + 1e-3L * u.Next());
    }
    const double expected = 1e-3 / std::sqrt(12.0);
    EXPECT_NEAR(static_cast<double>(b.StandardDeviation()), expected, 0.02 * expected);
    const Result<Real> se = b.StandardError();
    ASSERT_TRUE(se.ok()) << se.message();
    EXPECT_NEAR(static_cast<double>(*se), expected / std::sqrt(100000.0),
                0.35 * expected / std::sqrt(100000.0));
}

// The texts of a withheld error: the short one for a cell, the whole one for
// a note, in samples turned into steps.
TEST(BatchMeansTest, TheReasonsSayWhatWouldGiveAnError) {
    ErrorVerdict few;
    few.reason = ErrorWithheld::FewBatches;
    few.moreSamples = 3;
    few.batches = 5;
    ErrorVerdict correlated;
    correlated.reason = ErrorWithheld::Correlated;
    correlated.moreSamples = 3400;
    correlated.lag1 = 0.6234L;
    correlated.limit = 0.5L;
    ErrorVerdict flat;
    flat.reason = ErrorWithheld::NoVariation;
    const struct {
        const ErrorVerdict& v;
        const char *shortText, *longText;
    } cases[] = {
        {few, "мало данных: ещё 3 отсч.",
         "мало данных: батчей 5 из 8 нужных; ошибку даст ещё 600 шагов"},
        {correlated, "мало данных: корреляция, ещё ≥3400 отсч.",
         "мало данных: средние батчей коррелированы (r = 0.62, предел 0.5); ошибку даст не меньше "
         "680000 шагов ещё или более поздний T0"},
        {flat, "нет разброса",
         "нет разброса: все отсчёты одинаковы, ошибка среднего ничего не значит"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WithheldShort(c.v), c.shortText);
        EXPECT_EQ(WithheldLong(c.v, 200), c.longText);
    }
    EXPECT_EQ(WithheldShort(ErrorVerdict{}), "");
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
        {"scatter of another width", [](BatchMeans::State& s) { s.scatter.push_back(0); }},
        {"running means of another width", [](BatchMeans::State& s) { s.running.clear(); }},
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
    std::vector<Real> sum(kWidth, 0), running(kWidth, 0), scatter(kWidth, 0);
    constexpr int kSamples = 777;
    for (int k = 0; k < kSamples; ++k) {
        const std::vector<Real> xs{u.Next(), 10 * u.Next() - 5, Real(k % 3)};
        together.Add(xs);
        for (std::size_t i = 0; i < kWidth; ++i) {
            alone[i].Add(xs[i]);
            sum[i] = sum[i] + xs[i];
            const Real d = xs[i] - running[i];
            running[i] = running[i] + d / static_cast<Real>(k + 1);
            scatter[i] = scatter[i] + d * (xs[i] - running[i]);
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
        EXPECT_TRUE(SameBits(together.StandardDeviation(i), std::sqrt(scatter[i] / (kSamples - 1))))
            << i;
    }
    // Independent uniform samples on [0, 1): the deviation near 1/sqrt(12).
    EXPECT_NEAR(static_cast<double>(together.StandardDeviation(0)), std::sqrt(1.0 / 12), 0.02);
    // Fewer than two samples: no deviation. Constant samples: exactly 0,
    // whether or not their sums are exact.
    BatchMeans flat;
    flat.Add(0.1L);
    EXPECT_EQ(flat.StandardDeviation(), 0);
    BatchMeans exact;
    for (int k = 0; k < 50; ++k) {
        flat.Add(0.1L);
        exact.Add(0.5L);
    }
    EXPECT_EQ(flat.StandardDeviation(), 0);
    EXPECT_EQ(exact.StandardDeviation(), 0);
    // A state of another width restores whole, and goes on as saved.
    BatchMeans one;
    ASSERT_TRUE(one.Restore(together.Saved()));
    EXPECT_EQ(one.Width(), kWidth);
    EXPECT_EQ(one.Saved(), together.Saved());
}

}  // namespace
}  // namespace tarvelon
