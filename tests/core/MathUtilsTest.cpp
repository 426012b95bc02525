#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <random>

#include "tarvelon/core/MathUtils.h"

namespace tarvelon {
namespace {

// EXPECT_NEAR works in double, so differences finer than a double are lost; a tol of 0 asks for
// equality after that rounding.
void ExpectVector(const T3dVector& v, Real x, Real y, Real z, Real tol) {
    EXPECT_NEAR(static_cast<double>(v.x), static_cast<double>(x), static_cast<double>(tol));
    EXPECT_NEAR(static_cast<double>(v.y), static_cast<double>(y), static_cast<double>(tol));
    EXPECT_NEAR(static_cast<double>(v.z), static_cast<double>(z), static_cast<double>(tol));
}

// The inputs are whole numbers and halves, so the products are exact and the signs compare without
// a tolerance: ab is (2.5, -14, 8.5).
TEST(VectorOps, CrossProductIsAntisymmetricAndZeroForParallel) {
    const T3dVector a = MakeVector(1, 2, 3);
    const T3dVector b = MakeVector(-4, 0.5L, 2);
    const T3dVector ab = CrossProduct(a, b);
    const T3dVector ba = CrossProduct(b, a);
    EXPECT_EQ(ab.x, -ba.x);
    EXPECT_EQ(ab.y, -ba.y);
    EXPECT_EQ(ab.z, -ba.z);
    ExpectVector(CrossProduct(a, ScaleVector(a, 3)), 0, 0, 0, 0);
    ExpectVector(CrossProduct(MakeVector(1, 0, 0), MakeVector(0, 1, 0)), 0, 0, 1, 0);
}

TEST(VectorOps, PointAndVectorRecordsAgree) {
    const T3dPoint p = MakePoint(1.5L, -2, 3);
    const T3dVector v = MakeVector(1.5L, -2, 3);
    EXPECT_EQ(p.x, v.x);
    EXPECT_EQ(p.y, v.y);
    EXPECT_EQ(p.z, v.z);
    const TRib r{MakePoint(1, 2, 3), MakePoint(-1, 5, 0.25L)};
    const T3dVector rv = RibVector(r);
    const T3dVector vb = VectorBetween(r.a, r.b);
    EXPECT_EQ(rv.x, vb.x);
    EXPECT_EQ(rv.y, vb.y);
    EXPECT_EQ(rv.z, vb.z);
    EXPECT_EQ(DotProduct(MakeVector(1, 2, 3), MakeVector(4, -5, 6)), 12);
    EXPECT_EQ(SqrLength(MakeVector(2, 3, 6)), 49);
    EXPECT_EQ(VectorLength(MakeVector(2, 3, 6)), 7);
}

TEST(VectorOps, Distances) {
    const T3dPoint p = MakePoint(0.3L, -0.7L, 2);
    EXPECT_EQ(PointDistance(p, p), 0);
    EXPECT_EQ(PointDistance(MakePoint(0, 0, 0), MakePoint(3, 4, 0)), 5);
    EXPECT_EQ(DistanceToLine(MakePoint(0, 1, 0), MakePoint(0, 0, 0), MakePoint(2, 0, 0)), 1);
    // The point lies past the second end, x = 5 against 2, and still has distance 0: the line is
    // endless, not a segment.
    EXPECT_EQ(DistanceToLine(MakePoint(5, 0, 0), MakePoint(0, 0, 0), MakePoint(2, 0, 0)), 0);
}

TEST(QuadraticRootsTest, RootCountsAndUntouchedOutputs) {
    struct Case {
        Real a, b, c;
        int count;
        Real x1, x2;  // expected; 99 means "left as it was"
    };
    // With a = 1 the larger root comes first: coefficients 1, -3, 2 give 2, then 1. A double root
    // sets x1 only, and a NaN coefficient counts as no root.
    const Case cases[] = {
        {1, -3, 2, 2, 2, 1},
        {1, 2, 1, 1, -1, 99},
        {1, 0, 1, 0, 99, 99},
        // a discriminant of 5e-11 is a double root; exactly 1e-10 gives two
        {1, std::sqrt(5e-11L), 0, 1, -std::sqrt(5e-11L) / 2, 99},
        {1, 0, -0.25e-10L, 2, std::sqrt(1e-10L) / 2, -std::sqrt(1e-10L) / 2},
        {1, NAN, 1, 0, 99, 99},
    };
    for (const Case& c : cases) {
        Real x1 = 99, x2 = 99;
        EXPECT_EQ(QuadraticRoots(c.a, c.b, c.c, x1, x2), c.count)
            << c.a << " " << c.b << " " << c.c;
        EXPECT_EQ(x1, c.x1);
        EXPECT_EQ(x2, c.x2);
    }
}

TEST(SegmentVelocityTest, KnownValuesAndLineGuard) {
    const T3dPoint o = MakePoint(0, 0, 0);
    const T3dPoint e = MakePoint(1, 0, 0);
    ExpectVector(SegmentVelocity(o, e, MakePoint(0.5L, 1, 0)), 0, 0, 0.0711763L, 5e-8L);
    ExpectVector(SegmentVelocity(o, e, MakePoint(0, 1, 0)), 0, 0, 0.0562698L, 5e-8L);
    ExpectVector(SegmentVelocity(o, MakePoint(2, 0, 0), MakePoint(1, 0, 1)), 0, -0.1125395L, 0,
                 5e-8L);
    // Here the distance to the line, which the formula divides by, is 0. The result must be an
    // exact zero vector, not infinity or NaN, also beyond the end at x = 2.
    for (const T3dPoint& onLine : {MakePoint(2, 0, 0), MakePoint(0.5L, 0, 0), o, e}) {
        const T3dVector v = SegmentVelocity(o, e, onLine);
        EXPECT_EQ(v.x, 0);
        EXPECT_EQ(v.y, 0);
        EXPECT_EQ(v.z, 0);
    }
    const T3dVector zeroLength = SegmentVelocity(e, e, MakePoint(0, 1, 0));
    EXPECT_EQ(zeroLength.z, 0);
}

TEST(SegmentVelocityTest, ReversedSegmentNegates) {
    const T3dPoint a = MakePoint(0.1L, -0.3L, 0.2L);
    const T3dPoint b = MakePoint(0.7L, 0.4L, -0.1L);
    const T3dPoint p = MakePoint(0.3L, 0.9L, 0.5L);
    const T3dVector f = SegmentVelocity(a, b, p);
    const T3dVector r = SegmentVelocity(b, a, p);
    EXPECT_NEAR(static_cast<double>(f.x), static_cast<double>(-r.x), 1e-15);
    EXPECT_NEAR(static_cast<double>(f.y), static_cast<double>(-r.y), 1e-15);
    EXPECT_NEAR(static_cast<double>(f.z), static_cast<double>(-r.z), 1e-15);
    // Without this, a function that returned zero for both directions would pass.
    EXPECT_NE(f.x, 0);
}

// The modulo joins the last vertex to the first. RibsCount is a field of its own and must be set
// to match Ribs; Gamma stays as constructed.
TVortexFrame Polygon(const std::vector<T3dPoint>& v) {
    TVortexFrame f;
    for (std::size_t k = 0; k < v.size(); ++k) {
        f.Ribs.push_back(TRib{v[k], v[(k + 1) % v.size()]});
    }
    f.RibsCount = static_cast<std::int32_t>(v.size());
    return f;
}

TEST(FrameVelocityTest, SquareRingAndEmptyFrame) {
    const TVortexFrame square = Polygon(
        {MakePoint(0, -1, -1), MakePoint(0, 1, -1), MakePoint(0, 1, 1), MakePoint(0, -1, 1)});
    // Each side is 2 long and 1 away from the centre, so it gives 0.1125395 as in the third
    // segment case; the four add up to 0.4501582.
    ExpectVector(FrameVelocity(square, MakePoint(0, 0, 0)), 0.4501582L, 0, 0, 5e-8L);

    std::vector<T3dPoint> ring;
    const int m = 720;
    for (int k = 0; k < m; ++k) {
        ring.push_back(MakePoint(0, std::cos(k * 2 * Pi / m), std::sin(k * 2 * Pi / m)));
    }
    // The many-sided ring approximates a circle of radius 1, whose velocity at the centre is 1 /
    // (2R) = 0.5.
    ExpectVector(FrameVelocity(Polygon(ring), MakePoint(0, 0, 0)), 0.5L, 0, 0, 1e-4L);

    TVortexFrame empty;
    empty.Gamma = 5;
    ExpectVector(FrameVelocity(empty, MakePoint(1, 2, 3)), 0, 0, 0, 0);
}

// Each row is one equation with its right-hand side last: {2, 1, 3} means 2x + y = 3.
TFloatMatr Rows(std::initializer_list<std::initializer_list<Real>> rows) {
    TFloatMatr m;
    for (const auto& r : rows) {
        m.emplace_back(r);
    }
    return m;
}

TEST(GaussSolveTest, PivotingAndRowStorage) {
    TFloatMatr m = Rows({{2, 1, 3}, {4, 3, 7}});
    const Real* secondRow = m[1].data();
    TFloatArray x(2);
    ASSERT_EQ(GaussSolve(2, m, x), 0);
    EXPECT_EQ(x[0], 1);
    EXPECT_EQ(x[1], 1);
    // The matrix is reduced in place. The larger pivot 4 moves up, then half of its row is taken
    // from {2, 1, 3}, which leaves {0, -0.5, -0.5}.
    EXPECT_EQ(m[0], (TFloatArray{4, 3, 7}));
    EXPECT_EQ(m[1], (TFloatArray{0, -0.5L, -0.5L}));
    // The exchange swapped the row arrays, not their entries.
    EXPECT_EQ(m[0].data(), secondRow);

    m = Rows({{0, 1, 2}, {1, 0, 3}});
    ASSERT_EQ(GaussSolve(2, m, x), 0);
    EXPECT_EQ(x, (TFloatArray{3, 2}));

    // The zero pivot appears only in the second column, so the search for a pivot has to be
    // repeated at each step.
    m = Rows({{2, 0, 0, 2}, {0, 0, 3, 6}, {0, 4, 0, 8}});
    TFloatArray x3(3);
    ASSERT_EQ(GaussSolve(3, m, x3), 0);
    EXPECT_EQ(x3, (TFloatArray{1, 2, 2}));
    EXPECT_EQ(m[1][1], 4);

    // Equal magnitudes: the upper row stays the pivot.
    m = Rows({{1, 1, 2}, {-1, 1, 0}});
    ASSERT_EQ(GaussSolve(2, m, x), 0);
    EXPECT_EQ(m[0], (TFloatArray{1, 1, 2}));
    EXPECT_EQ(x, (TFloatArray{1, 1}));
}

TEST(GaussSolveTest, SmallPivotFailsAndLeavesSolution) {
    // Half of {2, 4, 6} cancels {1, 2, 3} entirely, so the second pivot is 0. The 7 and 8 show
    // whether a failed solve wrote to x.
    TFloatMatr m = Rows({{1, 2, 3}, {2, 4, 6}});
    TFloatArray x{7, 8};
    EXPECT_EQ(GaussSolve(2, m, x), -1);
    EXPECT_EQ(x, (TFloatArray{7, 8}));

    // The threshold is absolute: a well-posed but tiny system fails too.
    m = Rows({{1e-11L, 0, 1e-11L}, {0, 1e-11L, 1e-11L}});
    EXPECT_EQ(GaussSolve(2, m, x), -1);
    EXPECT_EQ(x, (TFloatArray{7, 8}));

    TFloatMatr none;
    // No equations count as solved, even with no rows and an x longer than needed.
    EXPECT_EQ(GaussSolve(0, none, x), 0);
}

// The factors with a substituted right-hand side give GaussSolve's bits on the
// whole matrix: the small cases above, and random orders past a panel and
// past the parallel factoring, where row exchanges move kept multipliers;
// the larger ones (blocks of rows shared out, the last one short) on 1 to 4
// threads.
TEST(GaussFactorTest, SubstitutionGivesTheBitsOfTheWholeElimination) {
    std::mt19937_64 random(39);
    std::uniform_real_distribution<double> entry(-1, 1);
    const auto randomSystem = [&](std::int32_t n) {
        TFloatMatr m(static_cast<std::size_t>(n), TFloatArray(static_cast<std::size_t>(n) + 1));
        for (TFloatArray& row : m) {
            for (Real& v : row) {
                v = static_cast<Real>(entry(random)) / 3;
            }
        }
        return m;
    };
    std::vector<TFloatMatr> systems = {Rows({{2, 1, 3}, {4, 3, 7}}), Rows({{0, 1, 2}, {1, 0, 3}}),
                                       Rows({{2, 0, 0, 2}, {0, 0, 3, 6}, {0, 4, 0, 8}}),
                                       Rows({{1, 1, 2}, {-1, 1, 0}})};
    for (const std::int32_t n : {1, 31, 33, 97, 263, 542}) {
        systems.push_back(randomSystem(n));
    }
    for (const TFloatMatr& system : systems) {
        const std::int32_t n = static_cast<std::int32_t>(system.size());
        SCOPED_TRACE(n);
        GaussFactors factors;
        // The largest factored on 2 threads: on a busy machine many spinning
        // threads take seconds over its steps.
        const int most = omp_get_max_threads();
        omp_set_num_threads(n > 300 ? 2 : most);
        ASSERT_EQ(GaussFactor(n, system, factors), 0);
        omp_set_num_threads(most);
        // Three right-hand sides for the one factoring.
        for (int r = 0; r < 3; ++r) {
            TFloatMatr whole = system;
            TFloatArray rhs(static_cast<std::size_t>(n));
            for (std::int32_t i = 0; i < n; ++i) {
                if (r > 0) {
                    whole[i][n] = static_cast<Real>(entry(random));
                }
                rhs[i] = whole[i][n];
            }
            TFloatArray expected(static_cast<std::size_t>(n)), x(static_cast<std::size_t>(n));
            ASSERT_EQ(GaussSolve(n, whole, expected), 0);
            for (const int threads : {1, 2, 3, 4}) {
                SCOPED_TRACE(threads);
                omp_set_num_threads(threads);
                GaussSubstitute(factors, rhs, x);
                omp_set_num_threads(most);
                for (std::int32_t i = 0; i < n; ++i) {
                    ASSERT_EQ(std::memcmp(&x[i], &expected[i], 10), 0) << "unknown " << i;
                }
            }
        }
    }
}

// Refused where GaussSolve is: a tiny pivot, also one met only after a panel
// of steps; the factors are left as they were.
TEST(GaussFactorTest, ASmallPivotIsRefusedAndLeavesTheFactors) {
    GaussFactors factors;
    ASSERT_EQ(GaussFactor(2, Rows({{2, 1, 3}, {4, 3, 7}}), factors), 0);
    const GaussFactors before = factors;
    EXPECT_EQ(GaussFactor(2, Rows({{1, 2, 3}, {2, 4, 6}}), factors), -1);
    EXPECT_EQ(GaussFactor(2, Rows({{1e-11L, 0, 1e-11L}, {0, 1e-11L, 1e-11L}}), factors), -1);
    // The last of 300 rows repeats row 3: the last step, after nine panels,
    // meets a pivot of rounding size.
    const std::int32_t n = 300;
    TFloatMatr m(n, TFloatArray(n + 1));
    for (std::int32_t i = 0; i < n; ++i) {
        for (std::int32_t j = 0; j <= n; ++j) {
            m[i][j] = i == j ? 4 : 1.0L / (i + 2 * j + 1);
        }
    }
    m[n - 1] = m[3];
    TFloatMatr whole = m;
    TFloatArray x(n);
    ASSERT_EQ(GaussSolve(n, whole, x), -1);
    EXPECT_EQ(GaussFactor(n, m, factors), -1);
    EXPECT_EQ(factors.rows, before.rows);
    EXPECT_EQ(factors.pivots, before.pivots);
}

}  // namespace
}  // namespace tarvelon
