/*
 * Holds the geometry of points and lines, the velocity that straight vortex segments induce, a
 * quadratic solver and a linear system solver. FrameVelocity adds up SegmentVelocity over the ribs
 * of a frame; the two solvers are independent of it and report through their return values.
 */
#include "tarvelon/core/MathUtils.h"

#include <cmath>
#include <utility>

namespace tarvelon {

Real VectorLength(const T3dVector& v) {
    return std::sqrt(SqrLength(v));
}

Real PointDistance(const T3dPoint& p, const T3dPoint& q) {
    return VectorLength(VectorBetween(p, q));
}

Real DistanceToLine(const T3dPoint& p, const T3dPoint& a, const T3dPoint& b) {
    const T3dVector u{b.x - a.x, b.y - a.y, b.z - a.z};
    const T3dVector w{p.x - a.x, p.y - a.y, p.z - a.z};
    // The cross product is the area of the parallelogram on u and w; divided by its base u it
    // gives the height. The points a and b must differ.
    return VectorLength(CrossProduct(u, w)) / VectorLength(u);
}

// Returns the number of roots and writes only that many outputs. For 1, -3, 2 the discriminant is
// 1, giving x1 = 2 and x2 = 1. The coefficient a must not be 0.
std::int32_t QuadraticRoots(Real a, Real b, Real c, Real& x1, Real& x2) {
    const Real d = b * b - (a * 4) * c;
    // Written so that a not-a-number discriminant takes the "no roots" path.
    if (!(d >= 0)) {
        return 0;
    }
    if (d < 1e-10L) {
        x1 = -b / (a * 2);
        return 1;
    }
    const Real s = std::sqrt(d);
    x1 = (-b + s) / (a * 2);
    x2 = (-b - s) / (a * 2);
    return 2;
}

T3dVector SegmentVelocity(const T3dPoint& a, const T3dPoint& b, const T3dPoint& p) {
    const T3dVector r0 = VectorBetween(a, b);
    const T3dVector r1 = VectorBetween(a, p);
    const T3dVector r2 = VectorBetween(b, p);
    const T3dVector c = CrossProduct(r0, r1);
    // On the segment's line, or for a segment of no length, the cross product vanishes and d below
    // would be 0.
    if (std::fabs(c.x) < 1e-10L && std::fabs(c.y) < 1e-10L && std::fabs(c.z) < 1e-10L) {
        return T3dVector{};
    }
    const Real t1 = -DotProduct(r0, r2) / VectorLength(r2);
    const Real t2 = DotProduct(r0, r1) / std::sqrt(SqrLength(r1));
    const Real k = (t2 + t1) / FourPi;
    const Real dot01 = DotProduct(r0, r1);
    // Equals the squared length of c (Lagrange's identity), so the result falls off with the
    // distance from the line.
    const Real d = SqrLength(r0) * SqrLength(r1) - dot01 * dot01;
    return ScaleVector(c, k / d);
}

T3dVector FrameVelocity(const TVortexFrame& frame, const T3dPoint& p) {
    T3dVector v{};
    for (const TRib& rib : frame.Ribs) {
        v = AddVectors(v, SegmentVelocity(rib.a, rib.b, p));
    }
    return v;
}

// M has n rows of n + 1 columns, the last being the right-hand side, and is overwritten. Returns
// -1 with X untouched when no pivot is large enough, otherwise 0.
std::int16_t GaussSolve(std::int32_t n, TFloatMatr& M, TFloatArray& X) {
    for (std::int32_t k = 0; k < n; ++k) {
        std::int32_t best = k;
        Real bestAbs = std::fabs(M[k][k]);
        for (std::int32_t i = k + 1; i < n; ++i) {
            const Real v = std::fabs(M[i][k]);
            if (v > bestAbs) {
                best = i;
                bestAbs = v;
            }
        }
        // A not-a-number pivot fails this test and is eliminated as it is; the
        // masked arithmetic then carries it into the solution.
        if (bestAbs < 1e-10L) {
            return -1;
        }
        if (best != k) {
            std::swap(M[best], M[k]);
        }
        const TFloatArray& pivotRow = M[k];
        for (std::int32_t i = k + 1; i < n; ++i) {
            TFloatArray& row = M[i];
            const Real f = -row[k] / pivotRow[k];
            // Runs to n inclusive so that the right-hand side is reduced with its row. For rows
            // (2, 1, 5) and (1, 3, 10), f = -0.5 and the second becomes (0, 2.5, 7.5).
            for (std::int32_t j = k; j <= n; ++j) {
                row[j] = pivotRow[j] * f + row[j];
            }
        }
    }
    // Last unknown first, since each row needs the ones after it: above, 7.5 / 2.5 = 3, then (5 -
    // 3) / 2 = 1.
    for (std::int32_t k = n - 1; k >= 0; --k) {
        const TFloatArray& row = M[k];
        Real s = 0;
        for (std::int32_t j = k + 1; j < n; ++j) {
            s = row[j] * X[j] + s;
        }
        X[k] = (row[n] - s) / row[k];
    }
    return 0;
}

}  // namespace tarvelon
