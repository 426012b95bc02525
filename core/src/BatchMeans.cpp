/*
 * Keeps running sums over vectors of samples and estimates, for each component, the mean, the
 * scatter and the error of the mean when neighbouring samples may be correlated. Add feeds both
 * the overall sums and one open batch; a full batch joins the closed ones. When kBatches of them
 * are closed, neighbours are merged and the batch length doubles, so storage stays bounded however
 * long the run. Mean and StandardDeviation use the overall sums, StandardError only the closed
 * batches.
 */
#include "tarvelon/core/BatchMeans.h"
#include "tarvelon/core/Language.h"

#include <cassert>
#include <cmath>

namespace tarvelon {

BatchMeans::BatchMeans(std::size_t width) {
    s_.sum.assign(width, 0);
    s_.squares.assign(width, 0);
    s_.open.assign(width, 0);
}

void BatchMeans::Add(std::span<const Real> xs) {
    assert(xs.size() == Width());
    const std::size_t w = Width();
    for (std::size_t i = 0; i < w; ++i) {
        const Real x = xs[i];
        s_.sum[i] = s_.sum[i] + x;
        s_.squares[i] = s_.squares[i] + x * x;
        s_.open[i] = s_.open[i] + x;
    }
    s_.count = s_.count + 1;
    s_.inOpen = s_.inOpen + 1;
    if (s_.inOpen < s_.length) {
        return;
    }
    s_.batches.insert(s_.batches.end(), s_.open.begin(), s_.open.end());
    s_.open.assign(w, 0);
    s_.inOpen = 0;
    s_.filled = s_.filled + 1;
    if (s_.filled < kBatches) {
        return;
    }
    // Merged in place: batch b takes the sum of 2b and 2b + 1. Going upwards, a write never lands
    // on a batch still to be read: b = 1 reads 2 and 3 and writes 1.
    for (std::size_t b = 0; b < static_cast<std::size_t>(kBatches / 2); ++b) {
        for (std::size_t i = 0; i < w; ++i) {
            s_.batches[b * w + i] = s_.batches[2 * b * w + i] + s_.batches[(2 * b + 1) * w + i];
        }
    }
    s_.filled = kBatches / 2;
    s_.batches.resize(static_cast<std::size_t>(s_.filled) * w);
    // Batches hold sums, not means, so a merged pair is already the sum over the doubled length.
    // The open batch is empty here and simply fills to the new length.
    s_.length = 2 * s_.length;
}

Real BatchMeans::Mean(std::size_t i) const {
    return s_.count == 0 ? Real(0) : s_.sum[i] / static_cast<Real>(s_.count);
}

Real BatchMeans::StandardDeviation(std::size_t i) const {
    if (s_.count < 2) {
        return 0;
    }
    const Real n = static_cast<Real>(s_.count);
    const Real mean = s_.sum[i] / n;
    // Samples 1, 2, 3: squares 14, mean 2, so (14 - 3 * 4) / 2 = 1. Rounding can leave a tiny
    // negative for nearly constant data, which the next line turns into 0.
    const Real variance = (s_.squares[i] - n * mean * mean) / (n - 1);
    return variance > 0 ? std::sqrt(variance) : Real(0);
}

Result<Real> BatchMeans::StandardError(std::size_t i) const {
    const std::size_t b = static_cast<std::size_t>(s_.filled);
    if (b < static_cast<std::size_t>(kMinBatches)) {
        return Failure{Msg(kTooFewDataMessage)};
    }
    const std::size_t w = Width();
    const Real length = static_cast<Real>(s_.length);
    std::vector<Real> m(b);
    Real total = 0;
    for (std::size_t k = 0; k < b; ++k) {
        m[k] = s_.batches[k * w + i] / length;
        total = total + m[k];
    }
    const Real mean = total / static_cast<Real>(b);
    Real squares = 0, lagged = 0;
    for (std::size_t k = 0; k < b; ++k) {
        const Real d = m[k] - mean;
        squares = squares + d * d;
        if (k > 0) {
            lagged = lagged + (m[k - 1] - mean) * d;
        }
    }
    // Constant batch means: no scatter, and nothing to correlate.
    if (squares == 0) {
        return Real(0);
    }
    // The ratio is the correlation of neighbouring batch means. Above 2 / sqrt(b), for example 0.5
    // with 16 batches, the batches are too short to count as independent and the error would come
    // out too small.
    if (lagged / squares > 2 / std::sqrt(static_cast<Real>(b))) {
        return Failure{Msg(kTooFewDataMessage)};
    }
    return std::sqrt(squares / static_cast<Real>(b - 1)) / std::sqrt(static_cast<Real>(b));
}

bool BatchMeans::Restore(const State& state) {
    const std::size_t w = state.sum.size();
    // (Beyond 2^40 samples a batch, the counts could overflow.)
    const bool powerOfTwo = state.length >= 1 && state.length <= (std::int64_t{1} << 40) &&
                            (state.length & (state.length - 1)) == 0;
    // The counts must agree: length 4, filled 3 and inOpen 2 require count 14. The sign of filled
    // is tested before its cast to an unsigned size. A refused state leaves the current one
    // untouched.
    if (!powerOfTwo || state.squares.size() != w || state.open.size() != w || state.filled < 0 ||
        state.filled >= kBatches ||
        state.batches.size() != static_cast<std::size_t>(state.filled) * w || state.inOpen < 0 ||
        state.inOpen >= state.length || state.count != state.filled * state.length + state.inOpen) {
        return false;
    }
    s_ = state;
    return true;
}

}  // namespace tarvelon
