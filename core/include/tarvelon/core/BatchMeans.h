// Time means and their standard errors by batch means, for a run whose
// length is not known in advance and which may be resumed.
//
// One object keeps `width` quantities sampled together (every quantity gets
// a sample at every Add), so the batches' bookkeeping is shared. The
// recurrence, for each quantity x, in the model's real type and in this
// order:
//   sum <- sum + x; n <- n + 1;
//   d <- x - mean; mean <- mean + d / n; scatter <- scatter + d (x - mean)
//   (Welford's running mean and sum of squared deviations: a constant
//   series keeps a scatter of exactly 0, and a small variation about a
//   large mean is not lost to the rounding of a sum of squares);
//   the open batch: open <- open + x; when it holds `length` samples it is
//   filled: its sum is appended to the filled batches and it starts again;
//   when kBatches batches are filled, neighbours merge (batch 2i and 2i + 1
//   become batch i, sum = sum_2i + sum_2i+1), leaving kBatches / 2, and the
//   length doubles.
// The mean is sum / n (the running mean serves the scatter alone); the
// standard deviation of the samples sqrt(scatter / (n - 1)) (0 below two
// samples). The standard error uses the filled batches' means
// m_i = sum_i / length: s / sqrt(b), s the standard deviation of the b means
// (b - 1 in the denominator). It is withheld (ErrorVerdict says why, and
// what would give one):
//   - fewer than kMinBatches batches: too few data;
//   - the lag-1 autocorrelation of the batch means above 2 / sqrt(b): the
//     batches are too short for the error to be trusted (too few data too);
//   - a scatter of 0 over two samples or more: a series without variation,
//     whose error would claim a precision nothing measured.
//
// The whole state is plain numbers, so a checkpoint keeps it and a resumed
// run goes on to the same bits.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tarvelon/core/Language.h"
#include "tarvelon/core/MathUtils.h"
#include "tarvelon/core/Result.h"

namespace tarvelon {

inline constexpr const char* kTooFewDataMessage = MsgKey("мало данных");
inline constexpr const char* kNoVariationMessage = MsgKey("нет разброса");

// Why a standard error is withheld, if it is.
// FlowStopped is the run's verdict, not the statistics': the flow has stopped
// changing (see TubeModelState::FlowStopped), so whatever variation is left
// is rounding.
enum class ErrorWithheld { No, FewBatches, Correlated, NoVariation, FlowStopped };

struct ErrorVerdict {
    ErrorWithheld reason = ErrorWithheld::No;
    Real error = 0;  // the standard error, when given
    // FewBatches, Correlated: how many more samples would give one (for
    // Correlated a lower bound: the lag-1 correlation of batch means falls as
    // 1 / length once the batches are longer than the correlation time, and
    // slower before).
    std::int64_t moreSamples = 0;
    // Correlated: the batch means' lag-1 autocorrelation and its limit.
    Real lag1 = 0, limit = 0;
    std::int64_t batches = 0;     // the filled batches
    std::int64_t stillSince = 0;  // FlowStopped: the step it stopped at
};

// The verdict on every error of a run whose flow stopped changing at `step`.
ErrorVerdict FlowStoppedVerdict(std::int64_t step);

// The verdict's word for a table cell or a JSON value: kTooFewDataMessage or
// kNoVariationMessage (translated; the latter also for FlowStopped); "" when
// an error is given.
std::string WithheldWord(const ErrorVerdict& v);
// Short, for a table cell: the word and what would give an error
// ("мало данных: ещё 3 отсч."); the message of StandardError's Failure.
std::string WithheldShort(const ErrorVerdict& v);
// Whole, for a note: the reason with its figures and what would give an
// error, in samples (a sample every `stepsPerSample` steps turns them into
// steps).
std::string WithheldLong(const ErrorVerdict& v, std::int64_t stepsPerSample = 1);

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
    // The standard error of the mean of quantity i, or why there is none.
    ErrorVerdict Verdict(std::size_t i = 0) const;
    // The same as a result: the error, or a Failure whose message is
    // WithheldShort (it starts with kTooFewDataMessage or
    // kNoVariationMessage).
    Result<Real> StandardError(std::size_t i = 0) const;

    // The state, for a checkpoint: per quantity its sum, running mean,
    // scatter and open batch's sum; the count, the batch length, how many
    // batches are filled (their sums batch by batch, Width() each) and how
    // many samples the open batch holds.
    struct State {
        std::vector<Real> sum, running, scatter, open;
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
    // The running means and scatters of a state saved before they were kept,
    // from its sums and sums of squares (`scatter` holds the squares on the
    // way in): mean = sum / n, scatter = squares - n mean^2 (0 when that
    // rounds below 0) - the old figures, after which the recurrence goes on.
    static void FromSquares(State& state);

  private:
    State s_;
};

}  // namespace tarvelon
