#include "tarvelon/core/BatchMeans.h"
#include "tarvelon/core/Language.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "tarvelon/core/Numbers.h"

namespace tarvelon {

BatchMeans::BatchMeans(std::size_t width) {
    s_.sum.assign(width, 0);
    s_.running.assign(width, 0);
    s_.scatter.assign(width, 0);
    s_.open.assign(width, 0);
}

void BatchMeans::Add(std::span<const Real> xs) {
    assert(xs.size() == Width());
    const std::size_t w = Width();
    s_.count = s_.count + 1;
    const Real n = static_cast<Real>(s_.count);
    for (std::size_t i = 0; i < w; ++i) {
        const Real x = xs[i];
        s_.sum[i] = s_.sum[i] + x;
        const Real d = x - s_.running[i];
        s_.running[i] = s_.running[i] + d / n;
        s_.scatter[i] = s_.scatter[i] + d * (x - s_.running[i]);
        s_.open[i] = s_.open[i] + x;
    }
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
    for (std::size_t b = 0; b < static_cast<std::size_t>(kBatches / 2); ++b) {
        for (std::size_t i = 0; i < w; ++i) {
            s_.batches[b * w + i] = s_.batches[2 * b * w + i] + s_.batches[(2 * b + 1) * w + i];
        }
    }
    s_.filled = kBatches / 2;
    s_.batches.resize(static_cast<std::size_t>(s_.filled) * w);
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
    const Real variance = s_.scatter[i] / (n - 1);
    return variance > 0 ? std::sqrt(variance) : Real(0);
}

ErrorVerdict BatchMeans::Verdict(std::size_t i) const {
    ErrorVerdict v;
    const std::size_t b = static_cast<std::size_t>(s_.filled);
    v.batches = s_.filled;
    if (s_.count >= 2 && !(s_.scatter[i] > 0)) {
        v.reason = ErrorWithheld::NoVariation;
        return v;
    }
    if (b < static_cast<std::size_t>(kMinBatches)) {
        v.reason = ErrorWithheld::FewBatches;
        v.moreSamples = (kMinBatches - s_.filled) * s_.length - s_.inOpen;
        return v;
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
    // Batch means all the same although the samples vary (a periodic series
    // whose period divides the batch length): nothing to correlate, and an
    // error of 0 is what the batches say.
    if (squares == 0) {
        return v;
    }
    const Real limit = 2 / std::sqrt(static_cast<Real>(b));
    if (lagged / squares > limit) {
        v.reason = ErrorWithheld::Correlated;
        v.lag1 = lagged / squares;
        v.limit = limit;
        // Batches k times as long correlate about k times less.
        const Real more = static_cast<Real>(s_.count) * (v.lag1 / limit - 1);
        v.moreSamples = std::max(s_.length, static_cast<std::int64_t>(std::ceil(more)));
        return v;
    }
    v.error = std::sqrt(squares / static_cast<Real>(b - 1)) / std::sqrt(static_cast<Real>(b));
    return v;
}

Result<Real> BatchMeans::StandardError(std::size_t i) const {
    const ErrorVerdict v = Verdict(i);
    if (v.reason != ErrorWithheld::No) {
        return Failure{WithheldShort(v)};
    }
    return v.error;
}

ErrorVerdict FlowStoppedVerdict(std::int64_t step) {
    ErrorVerdict v;
    v.reason = ErrorWithheld::FlowStopped;
    v.stillSince = step;
    return v;
}

std::string WithheldWord(const ErrorVerdict& v) {
    switch (v.reason) {
        case ErrorWithheld::No:
            return {};
        case ErrorWithheld::NoVariation:
        case ErrorWithheld::FlowStopped:
            return Msg(kNoVariationMessage);
        case ErrorWithheld::FewBatches:
        case ErrorWithheld::Correlated:
            break;
    }
    return Msg(kTooFewDataMessage);
}

std::string WithheldShort(const ErrorVerdict& v) {
    const long long more = static_cast<long long>(v.moreSamples);
    switch (v.reason) {
        case ErrorWithheld::No:
            return {};
        case ErrorWithheld::NoVariation:
            return Msg(kNoVariationMessage);
        case ErrorWithheld::FlowStopped:
            return Msg("нет разброса: поток застыл");
        case ErrorWithheld::FewBatches:
            return Format(Msg("мало данных: ещё %lld отсч."), more);
        case ErrorWithheld::Correlated:
            break;
    }
    return Format(Msg("мало данных: корреляция, ещё ≥%lld отсч."), more);
}

std::string WithheldLong(const ErrorVerdict& v, std::int64_t stepsPerSample) {
    const long long steps = static_cast<long long>(v.moreSamples * stepsPerSample);
    switch (v.reason) {
        case ErrorWithheld::No:
            return {};
        case ErrorWithheld::NoVariation:
            return Msg("нет разброса: все отсчёты одинаковы, ошибка среднего ничего не значит");
        case ErrorWithheld::FlowStopped:
            return Format(Msg("нет разброса: поток застыл с шага %lld, ошибка среднего ничего "
                              "не значит"),
                          static_cast<long long>(v.stillSince));
        case ErrorWithheld::FewBatches:
            return Format(Msg("мало данных: батчей %lld из %d нужных; ошибку даст ещё %lld шагов"),
                          static_cast<long long>(v.batches), BatchMeans::kMinBatches, steps);
        case ErrorWithheld::Correlated:
            break;
    }
    return Format(Msg("мало данных: средние батчей коррелированы (r = %s, предел %s); ошибку "
                      "даст не меньше %lld шагов ещё или более поздний T0"),
                  FormatReadable(v.lag1, 2).c_str(), FormatReadable(v.limit, 2).c_str(), steps);
}

bool BatchMeans::Restore(const State& state) {
    const std::size_t w = state.sum.size();
    // (Beyond 2^40 samples a batch, the counts could overflow.)
    const bool powerOfTwo = state.length >= 1 && state.length <= (std::int64_t{1} << 40) &&
                            (state.length & (state.length - 1)) == 0;
    if (!powerOfTwo || state.running.size() != w || state.scatter.size() != w ||
        state.open.size() != w || state.filled < 0 || state.filled >= kBatches ||
        state.batches.size() != static_cast<std::size_t>(state.filled) * w || state.inOpen < 0 ||
        state.inOpen >= state.length || state.count != state.filled * state.length + state.inOpen) {
        return false;
    }
    s_ = state;
    return true;
}

void BatchMeans::FromSquares(State& state) {
    const std::size_t w = state.sum.size();
    state.running.assign(w, 0);
    state.scatter.resize(w, 0);
    if (state.count == 0) {
        return;
    }
    const Real n = static_cast<Real>(state.count);
    for (std::size_t i = 0; i < w; ++i) {
        const Real mean = state.sum[i] / n;
        const Real scatter = state.scatter[i] - n * mean * mean;
        state.running[i] = mean;
        state.scatter[i] = scatter > 0 ? scatter : Real(0);
    }
}

}  // namespace tarvelon
