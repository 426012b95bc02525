#include "tarvelon/analysis/Ensemble.h"

#include <algorithm>
#include <cmath>

namespace tarvelon {

namespace {

// The regularized incomplete beta function I_x(a, b), by its continued
// fraction (modified Lentz), for 0 <= x <= 1.
double IncompleteBeta(double a, double b, double x) {
    if (x <= 0) {
        return 0;
    }
    if (x >= 1) {
        return 1;
    }
    // The fraction converges fast for x < (a + 1) / (a + b + 2); use the
    // symmetry I_x(a, b) = 1 - I_{1-x}(b, a) otherwise.
    if (x > (a + 1) / (a + b + 2)) {
        return 1 - IncompleteBeta(b, a, 1 - x);
    }
    const double front = std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) +
                                  a * std::log(x) + b * std::log1p(-x)) /
                         a;
    constexpr double tiny = 1e-300;
    double f = 1, c = 1, d = 0;
    for (int i = 0; i <= 400; ++i) {
        const int m = i / 2;
        double numerator;
        if (i == 0) {
            numerator = 1;
        } else if (i % 2 == 0) {
            numerator = (m * (b - m) * x) / ((a + 2 * m - 1) * (a + 2 * m));
        } else {
            numerator = -((a + m) * (a + b + m) * x) / ((a + 2 * m) * (a + 2 * m + 1));
        }
        d = 1 + numerator * d;
        d = std::fabs(d) < tiny ? tiny : d;
        c = 1 + numerator / c;
        c = std::fabs(c) < tiny ? tiny : c;
        d = 1 / d;
        f *= c * d;
        if (std::fabs(1 - c * d) < 1e-15) {
            break;
        }
    }
    return front * (f - 1);
}

// The distribution function of Student's t.
double StudentCdf(double t, int df) {
    const double tail = 0.5 * IncompleteBeta(df / 2.0, 0.5, df / (df + t * t));
    return t >= 0 ? 1 - tail : tail;
}

Real Quantile(const std::vector<Real>& sorted, Real p) {
    const Real h = static_cast<Real>(sorted.size() - 1) * p;
    const std::size_t lo = static_cast<std::size_t>(std::floor(h));
    if (lo + 1 >= sorted.size()) {
        return sorted.back();
    }
    return sorted[lo] + (h - static_cast<Real>(lo)) * (sorted[lo + 1] - sorted[lo]);
}

}  // namespace

Real StudentT(double p, int df) {
    if (p == 0.5) {
        return 0;
    }
    const bool upper = p > 0.5;
    const double q = upper ? p : 1 - p;
    double lo = 0, hi = 1;
    while (StudentCdf(hi, df) < q) {
        hi *= 2;
    }
    for (int i = 0; i < 200 && hi - lo > 1e-13 * hi; ++i) {
        const double mid = 0.5 * (lo + hi);
        (StudentCdf(mid, df) < q ? lo : hi) = mid;
    }
    const double t = 0.5 * (lo + hi);
    return static_cast<Real>(upper ? t : -t);
}

std::optional<EnsembleFigures> SummarizeEnsemble(const std::vector<Real>& values) {
    if (values.empty()) {
        return std::nullopt;
    }
    EnsembleFigures f;
    f.n = values.size();
    const Real n = static_cast<Real>(f.n);
    Real sum = 0;
    for (const Real v : values) {
        sum += v;
    }
    f.mean = sum / n;
    if (f.n > 1) {
        Real squares = 0;
        for (const Real v : values) {
            squares += (v - f.mean) * (v - f.mean);
        }
        f.stddev = std::sqrt(squares / (n - 1));
        const Real half = StudentT(0.975, static_cast<int>(f.n - 1)) * f.stddev / std::sqrt(n);
        f.low = f.mean - half;
        f.high = f.mean + half;
    }
    std::vector<Real> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    f.q1 = Quantile(sorted, 0.25L);
    f.median = Quantile(sorted, 0.5L);
    f.q3 = Quantile(sorted, 0.75L);
    return f;
}

RankTest MannWhitney(const std::vector<Real>& a, const std::vector<Real>& b) {
    RankTest r;
    const std::size_t n1 = a.size(), n2 = b.size(), n = n1 + n2;
    if (n1 == 0 || n2 == 0) {
        return r;
    }
    // Average ranks (1-based) of the pooled values; which sample each is.
    std::vector<std::pair<Real, bool>> pooled;
    for (const Real v : a) {
        pooled.emplace_back(v, true);
    }
    for (const Real v : b) {
        pooled.emplace_back(v, false);
    }
    std::sort(pooled.begin(), pooled.end(),
              [](const auto& x, const auto& y) { return x.first < y.first; });
    double rankSumA = 0, tieTerm = 0;
    for (std::size_t i = 0; i < n;) {
        std::size_t j = i;
        while (j + 1 < n && pooled[j + 1].first == pooled[i].first) {
            ++j;
        }
        const double rank = 0.5 * static_cast<double>(i + j) + 1;
        const double t = static_cast<double>(j - i + 1);
        tieTerm += t * t * t - t;
        for (std::size_t k = i; k <= j; ++k) {
            rankSumA += pooled[k].second ? rank : 0;
        }
        i = j + 1;
    }
    const double d1 = static_cast<double>(n1), d2 = static_cast<double>(n2);
    r.u = rankSumA - d1 * (d1 + 1) / 2;
    const double umax = d1 * d2;
    if (tieTerm == 0 && n <= 40) {
        // ways[i][j][u]: orderings of i and j values whose U of the first is u.
        const std::size_t w = n1 * n2 + 1;
        std::vector<double> ways((n1 + 1) * (n2 + 1) * w, 0);
        const auto at = [&](std::size_t i, std::size_t j, std::size_t u) -> double& {
            return ways[(i * (n2 + 1) + j) * w + u];
        };
        for (std::size_t i = 0; i <= n1; ++i) {
            for (std::size_t j = 0; j <= n2; ++j) {
                if (i == 0 || j == 0) {
                    at(i, j, 0) = 1;
                    continue;
                }
                for (std::size_t u = 0; u <= i * j; ++u) {
                    // The largest value is the first sample's (it beats j) or the second's.
                    at(i, j, u) = (u >= j ? at(i - 1, j, u - j) : 0) + at(i, j - 1, u);
                }
            }
        }
        double total = 0, below = 0, above = 0;
        for (std::size_t u = 0; u < w; ++u) {
            const double c = at(n1, n2, u);
            total += c;
            below += static_cast<double>(u) <= r.u ? c : 0;
            above += static_cast<double>(u) >= r.u ? c : 0;
        }
        r.p = std::min(1.0, 2 * std::min(below, above) / total);
        r.exact = true;
        return r;
    }
    const double dn = static_cast<double>(n);
    const double variance = d1 * d2 / 12 * ((dn + 1) - tieTerm / (dn * (dn - 1)));
    if (variance <= 0) {
        return r;
    }
    const double z = std::max(0.0, std::fabs(r.u - umax / 2) - 0.5) / std::sqrt(variance);
    r.p = std::min(1.0, std::erfc(z / std::sqrt(2.0)));
    return r;
}

}  // namespace tarvelon
