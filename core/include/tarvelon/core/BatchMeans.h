// Time means and their standard errors by batch means, for a run whose
// length is not known in advance and which may be resumed.
//
// One object keeps `width` quantities sampled together (every quantity gets
// a sample at every Add), so the batches' bookkeeping is shared. The
// recurrence, for each quantity x, in the model's real type and in this
// order:
//   sum <- sum + x; squares <- squares + x * x; n <- n + 1;
//   the open batch: open <- open + x; when it holds `length` samples it is
//   filled: its sum is appended to the filled batches and it starts again;
//   when kBatches batches are filled, neighbours merge (batch 2i and 2i + 1
//   become batch i, sum = sum_2i + sum_2i+1), leaving kBatches / 2, and the
//   length doubles.
// The mean is sum / n; the standard deviation of the samples
// sqrt((squares - n mean^2) / (n - 1)) (0 below two samples or when the
// difference rounds below 0). The standard error uses the filled batches'
// means m_i = sum_i / length: s / sqrt(b), s the standard deviation of the b
// means (b - 1 in the denominator). It is given only when b >= kMinBatches
// and the lag-1 autocorrelation of the batch means is at most 2 / sqrt(b)
// (otherwise the batches are too short for the error to be trusted);
// otherwise the message kTooFewDataMessage.
//
// The whole state is plain numbers, so a checkpoint keeps it and a resumed
// run goes on to the same bits.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tarvelon/core/Language.h"
#include "tarvelon/core/MathUtils.h"
#include "tarvelon/core/Result.h"

namespace tarvelon {

inline constexpr const char* kTooFewDataMessage = MsgKey("мало данных");

class BatchMeans {
  public:
    static constexpr int kBatches = 32;
    static constexpr int kMinBatches = 8;

    explicit BatchMeans(std::size_t width = 1);

    // One sample of each quantity; xs.size() must equal Width().
    void Add(std::span<const Real> xs);
    // One sample of a single quantity (Width() 1).
    void Add(Real x) { Add(std::span<const Real>(&x, 1)); }

    std::size_t Width() const { return s_.sum.size(); }
    std::int64_t Count() const { return s_.count; }
    // The mean of every sample of quantity i; 0 before the first.
    Real Mean(std::size_t i = 0) const;
    // The standard deviation of the samples of quantity i.
    Real StandardDeviation(std::size_t i = 0) const;
    // The standard error of the mean of quantity i, or kTooFewDataMessage.
    Result<Real> StandardError(std::size_t i = 0) const;

    // The state, for a checkpoint: per quantity its sum, sum of squares and
    // open batch's sum; the count, the batch length, how many batches are
    // filled (their sums batch by batch, Width() each) and how many samples
    // the open batch holds.
    struct State {
        std::vector<Real> sum, squares, open;
        std::int64_t count = 0;
        std::int64_t length = 1;
        std::int64_t filled = 0;
        std::vector<Real> batches;
        std::int64_t inOpen = 0;
        bool operator==(const State&) const = default;
    };
    const State& Saved() const { return s_; }
    // A state as Saved() gave it, of any width; false (nothing changed) when
    // it cannot be one: sizes that do not match, counts that do not add up,
    // a length not a power of two, too many batches.
    bool Restore(const State& state);

  private:
    State s_;
};

}  // namespace tarvelon
