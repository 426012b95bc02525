// The flux through the bore: the quadrature itself, and the figures of the
// default tube before any frame is shed.
#include "tarvelon/analysis/Flux.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tarvelon/core/Numbers.h"

namespace tarvelon {
namespace {

// n nodes integrate every polynomial of degree up to 2n - 1 exactly, and
// not one of degree 2n.
TEST(FluxTest, GaussLegendreIsExactToItsDegree) {
    for (const int n : {1, 2, 3, 5, 8, 32}) {
        std::vector<Real> x, w;
        GaussLegendre(n, 0.5L, 2, x, w);
        ASSERT_EQ(x.size(), static_cast<std::size_t>(n));
        for (int k = 0; k <= 2 * n; ++k) {
            Real sum = 0;
            for (int i = 0; i < n; ++i) {
                sum += w[static_cast<std::size_t>(i)] * std::pow(x[static_cast<std::size_t>(i)], k);
            }
            const Real exact = (std::pow(2.0L, k + 1) - std::pow(0.5L, k + 1)) / (k + 1);
            if (k < 2 * n) {
                EXPECT_NEAR(sum, exact, 1e-16L * exact) << n << " " << k;
            } else if (n <= 8) {
                // (Beyond, the error of degree 2n is below the reals' resolution.)
                EXPECT_GT(std::fabs(sum - exact), 1e-12L * exact) << n << " " << k;
            }
        }
    }
}

// Before shedding, the default tube carries about 0.82 of the nominal
// flux through its front half (the conditions hold at the calculation
// points only); every section's integral is converged far beyond that.
TEST(FluxTest, TheDefaultTubeCarriesLessThanTheNominalFlux) {
    for (const Real tubeSpeed : {-1.0L, 2.0L}) {
        TubeParams p;
        p.TubeSpeed = tubeSpeed;
        // The fast mode: the same figures to far below their tolerances, in
        // a fraction of the time.
        const std::optional<TubeModel> m = TubeModel::Build(p, EvaluationMode::Double);
        ASSERT_TRUE(m);
        const std::vector<Real> sections = BoreSections(*m);
        ASSERT_EQ(sections.size(), static_cast<std::size_t>(p.CircleCount));
        EXPECT_NEAR(sections.front(), -p.TubeLength / 2 + p.TubeLength / (2 * p.CircleCount),
                    1e-15L);
        Real lo = 1, hi = 0;
        for (const Real x : sections) {
            const FluxSection s = FluxThrough(*m, x);
            ASSERT_TRUE(s.ratio);
            EXPECT_LT(s.error, 1e-7L * std::fabs(s.flux)) << x;
            if (x > 0) {
                EXPECT_GT(*s.ratio, 0.8L) << x;
                EXPECT_LT(*s.ratio, 0.95L) << x;
                lo = std::min(lo, *s.ratio);
                hi = std::max(hi, *s.ratio);
            }
        }
        // Along the front half the sections agree to within 0.01 (0.8179
        // to 0.8217 for the default suction, 0.8366 to 0.8455 blowing at
        // 2 m/s): the deficit is the discretization's, not the section's.
        EXPECT_LT(hi - lo, 0.01L) << tubeSpeed;
    }
    TubeParams still;
    still.TubeSpeed = 0;
    still.HasInflow = false;
    const std::optional<TubeModel> m = TubeModel::Build(still);
    ASSERT_TRUE(m);
    const FluxSection s = FluxThrough(*m, BoreSections(*m).back());
    EXPECT_FALSE(s.ratio);
    EXPECT_LT(std::fabs(s.flux), 1e-12L);
}

// Far out on the axis the frames' field is their dipole's: v_x 2 pi |x -
// x_c|^3 / m tends to 1, in front of the tube and behind it alike (a dipole's
// axial velocity on its axis has one sign on both sides); the error falls
// like (D / (x - x_c))^2 (measured: 0.3 % at 40 D, 0.07 % at 80 D).
TEST(FluxTest, FarAwayTheFlowIsTheFramesDipole) {
    struct Case {
        const char* name;
        Real tubeSpeed;
        bool inflow;
    };
    for (const Case& c : {Case{"suction", -1, false}, Case{"suction and ring", -1, true},
                          Case{"blowing", 2, true}}) {
        TubeParams p;
        p.TubeSpeed = c.tubeSpeed;
        p.HasInflow = c.inflow;
        const std::optional<TubeModel> m = TubeModel::Build(p);
        ASSERT_TRUE(m);
        const FramesDipole dipole = DipoleOfFrames(*m);
        ASSERT_NE(dipole.moment, 0) << c.name;
        EXPECT_LT(std::fabs(dipole.centre), p.TubeLength) << c.name;
        const Real d = 2 * p.TubeRadius;
        for (const Real distance : {40 * d, 80 * d}) {
            for (const Real side : {1.0L, -1.0L}) {
                const Real x = dipole.centre + side * distance;
                const Real vx = m->VelocityAt(MakePoint(x, 0, 0)).x;
                const Real ratio =
                    vx * 2 * Pi * std::pow(std::fabs(x - dipole.centre), 3) / dipole.moment;
                EXPECT_NEAR(ratio, 1, distance == 40 * d ? 0.01L : 0.0025L)
                    << c.name << " at " << side * distance;
            }
        }
    }
}

}  // namespace
}  // namespace tarvelon
