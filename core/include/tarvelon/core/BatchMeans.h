// A time mean and its standard error by batch means, for a run whose length
// is not known in advance and which may be resumed.
//
// The recurrence, in the model's real type and in this order:
//   sum <- sum + x; n <- n + 1;
//   the open batch: open <- open + x; when it holds `length` samples it is
//   filled: its sum is appended to the filled batches and it starts again;
//   when kBatches batches are filled, neighbours merge (batch 2i and 2i + 1
//   become batch i, sum = sum_2i + sum_2i+1), leaving kBatches / 2, and the
//   length doubles.
// The mean is sum / n. The standard error uses the filled batches' means
// m_i = sum_i / length: s / sqrt(b), s the standard deviation of the b
// means (b - 1 in the denominator). It is given only when b >= kMinBatches
// and the lag-1 autocorrelation of the batch means is at most 2 / sqrt(b)
// (otherwise the batches are too short for the error to be trusted);
// otherwise the message kTooFewDataMessage.
//
// The whole state is plain numbers, so a checkpoint keeps it and a resumed
// run goes on to the same bits.
#pragma once

#include <cstdint>
#include <vector>

#include "tarvelon/core/MathUtils.h"
#include "tarvelon/core/Result.h"

namespace tarvelon {

inline constexpr const char* kTooFewDataMessage = "мало данных";

class BatchMeans {
  public:
    static constexpr int kBatches = 32;
    static constexpr int kMinBatches = 8;

    void Add(Real x);

    std::int64_t Count() const { return s_.count; }
    // The mean of every sample; 0 before the first.
    Real Mean() const;
    // The standard error of the mean, or kTooFewDataMessage.
    Result<Real> StandardError() const;

    // The state, for a checkpoint: the sum, the count, the batch length, the
    // filled batches' sums, the open batch's sum and how many it holds.
    struct State {
        Real sum = 0;
        std::int64_t count = 0;
        std::int64_t length = 1;
        std::vector<Real> batches;
        Real open = 0;
        std::int64_t inOpen = 0;
        bool operator==(const State&) const = default;
    };
    const State& Saved() const { return s_; }
    // A state as Saved() gave it; false (nothing changed) when it cannot be
    // one: counts that do not add up, a length not a power of two, too many
    // batches.
    bool Restore(const State& state);

  private:
    State s_;
};

}  // namespace tarvelon
