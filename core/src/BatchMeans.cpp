#include "tarvelon/core/BatchMeans.h"

#include <cmath>

namespace tarvelon {

void BatchMeans::Add(Real x) {
    s_.sum = s_.sum + x;
    s_.count = s_.count + 1;
    s_.open = s_.open + x;
    s_.inOpen = s_.inOpen + 1;
    if (s_.inOpen < s_.length) {
        return;
    }
    s_.batches.push_back(s_.open);
    s_.open = 0;
    s_.inOpen = 0;
    if (static_cast<int>(s_.batches.size()) < kBatches) {
        return;
    }
    for (int i = 0; i < kBatches / 2; ++i) {
        s_.batches[static_cast<std::size_t>(i)] = s_.batches[static_cast<std::size_t>(2 * i)] +
                                                  s_.batches[static_cast<std::size_t>(2 * i + 1)];
    }
    s_.batches.resize(kBatches / 2);
    s_.length = 2 * s_.length;
}

Real BatchMeans::Mean() const {
    return s_.count == 0 ? Real(0) : s_.sum / static_cast<Real>(s_.count);
}

Result<Real> BatchMeans::StandardError() const {
    const std::size_t b = s_.batches.size();
    if (b < static_cast<std::size_t>(kMinBatches)) {
        return Failure{kTooFewDataMessage};
    }
    const Real length = static_cast<Real>(s_.length);
    std::vector<Real> m(b);
    Real total = 0;
    for (std::size_t i = 0; i < b; ++i) {
        m[i] = s_.batches[i] / length;
        total = total + m[i];
    }
    const Real mean = total / static_cast<Real>(b);
    Real squares = 0, lagged = 0;
    for (std::size_t i = 0; i < b; ++i) {
        const Real d = m[i] - mean;
        squares = squares + d * d;
        if (i > 0) {
            lagged = lagged + (m[i - 1] - mean) * d;
        }
    }
    // Constant batch means: no scatter, and nothing to correlate.
    if (squares == 0) {
        return Real(0);
    }
    if (lagged / squares > 2 / std::sqrt(static_cast<Real>(b))) {
        return Failure{kTooFewDataMessage};
    }
    return std::sqrt(squares / static_cast<Real>(b - 1)) / std::sqrt(static_cast<Real>(b));
}

bool BatchMeans::Restore(const State& state) {
    // (Beyond 2^40 samples a batch, the counts could overflow.)
    const bool powerOfTwo = state.length >= 1 && state.length <= (std::int64_t{1} << 40) &&
                            (state.length & (state.length - 1)) == 0;
    if (!powerOfTwo || state.batches.size() >= static_cast<std::size_t>(kBatches) ||
        state.inOpen < 0 || state.inOpen >= state.length ||
        state.count !=
            static_cast<std::int64_t>(state.batches.size()) * state.length + state.inOpen) {
        return false;
    }
    s_ = state;
    return true;
}

}  // namespace tarvelon
