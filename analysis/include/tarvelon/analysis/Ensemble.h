// Figures of an ensemble: the runs of one case that differ only in the last
// digits of their step size. The flow is chaotic and its figures are
// heavy-tailed, so beside the mean and its 95 % confidence interval (Student's
// t with R - 1 degrees of freedom) stand the median and the quartiles; and
// whether two cases differ by more than noise is told by a rank test
// (Mann-Whitney), which assumes no shape of the distributions.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "tarvelon/core/MathUtils.h"

namespace tarvelon {

struct EnsembleFigures {
    std::size_t n = 0;
    Real mean = 0;
    Real stddev = 0;  // n - 1 in the denominator; 0 with one run
    // mean -+ t(0.975, n - 1) stddev / sqrt(n); none with one run.
    std::optional<Real> low, high;
    // Quantiles by linear interpolation between order statistics (numpy's
    // and R's default): q(p) = x[h] + (h - floor h)(x[floor h + 1] - x[floor h]),
    // h = (n - 1) p, x sorted.
    Real q1 = 0, median = 0, q3 = 0;
};
// The figures of the values, in the order given for the sums; nothing for
// no values.
std::optional<EnsembleFigures> SummarizeEnsemble(const std::vector<Real>& values);

// The quantile of Student's t distribution with df degrees of freedom, for
// 0 < p < 1 (bisection on the distribution function, to about 1e-12).
Real StudentT(double p, int df);

// The Mann-Whitney rank test of two samples: U of the first, and the
// two-sided p-value; exact (every ordering counted) when the samples have no
// ties and n1 + n2 <= 40, else the normal approximation with the ties'
// correction and a continuity correction of 1/2.
struct RankTest {
    double u = 0;
    double p = 1;
    bool exact = false;
};
RankTest MannWhitney(const std::vector<Real>& a, const std::vector<Real>& b);

}  // namespace tarvelon
