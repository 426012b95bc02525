// Vector records, vortex segment induction and the dense linear solver.
//
// Every real here is an 80-bit extended value (`Real`). The operations evaluate
// their formulas in the order written below; the build disables contraction of
// multiply-add pairs so that the compiler keeps that order.
#pragma once

#include <cstdint>
#include <vector>

namespace tarvelon {

using Real = long double;

struct T3dPoint {
    Real x = 0, y = 0, z = 0;
};

struct T3dVector {
    Real x = 0, y = 0, z = 0;
};

// One straight vortex segment, directed from a to b.
struct TRib {
    T3dPoint a, b;
};

// A closed polygonal vortex frame: rib k ends where rib k + 1 begins and the
// last rib returns to the start of the first. The start points `a` are the
// frame's vertices.
struct TVortexFrame {
    std::vector<TRib> Ribs;
    std::int32_t RibsCount = 0;
    Real Gamma = 0;
};

// A calculation (collocation) point and the unit normal of its surface.
struct TCalcPoint {
    T3dPoint p;
    T3dVector n;
};

using T3dPointArray = std::vector<T3dPoint>;
using T3dVectorArray = std::vector<T3dVector>;
using TVortexFrameArray = std::vector<TVortexFrame>;
using TCalcPointArray = std::vector<TCalcPoint>;
using TFloatArray = std::vector<Real>;
// Rows are separate arrays, so exchanging two rows is a constant-time swap.
using TFloatMatr = std::vector<TFloatArray>;

inline constexpr Real Pi = 3.14159265358979323846264338327950288L;
inline constexpr Real FourPi = 12.566370614359172954L;

inline T3dPoint MakePoint(Real x, Real y, Real z) {
    return T3dPoint{x, y, z};
}
inline T3dVector MakeVector(Real x, Real y, Real z) {
    return T3dVector{x, y, z};
}

inline T3dVector AddVectors(const T3dVector& a, const T3dVector& b) {
    return T3dVector{a.x + b.x, a.y + b.y, a.z + b.z};
}

inline T3dVector ScaleVector(const T3dVector& v, Real k) {
    return T3dVector{v.x * k, v.y * k, v.z * k};
}

inline Real DotProduct(const T3dVector& a, const T3dVector& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

inline T3dVector CrossProduct(const T3dVector& a, const T3dVector& b) {
    return T3dVector{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline Real SqrLength(const T3dVector& v) {
    return v.x * v.x + v.y * v.y + v.z * v.z;
}

Real VectorLength(const T3dVector& v);

inline T3dVector VectorBetween(const T3dPoint& p, const T3dPoint& q) {
    return T3dVector{q.x - p.x, q.y - p.y, q.z - p.z};
}

inline T3dVector RibVector(const TRib& r) {
    return T3dVector{r.b.x - r.a.x, r.b.y - r.a.y, r.b.z - r.a.z};
}

Real PointDistance(const T3dPoint& p, const T3dPoint& q);

// Distance from p to the infinite line through a and b (a != b).
Real DistanceToLine(const T3dPoint& p, const T3dPoint& a, const T3dPoint& b);

// Real roots of a*t^2 + b*t + c = 0 (a != 0). Returns 0, 1 or 2; outputs that
// are not roots are left as they were. A discriminant below 1e-10 counts as a
// double root; a not-a-number discriminant counts as negative.
std::int32_t QuadraticRoots(Real a, Real b, Real c, Real& x1, Real& x2);

// Velocity induced at p by the segment a -> b with unit circulation. Zero when
// p lies (within 1e-10 per cross-product component) on the segment's line.
T3dVector SegmentVelocity(const T3dPoint& a, const T3dPoint& b, const T3dPoint& p);

// Sum of SegmentVelocity over the frame's ribs in index order; Gamma unused.
T3dVector FrameVelocity(const TVortexFrame& frame, const T3dPoint& p);

// Gaussian elimination with partial pivoting on the augmented matrix M
// (n rows of n + 1 entries), in place. Returns 0 and writes X[0..n-1] on
// success; -1 when a pivot is below 1e-10 in magnitude, X untouched.
std::int16_t GaussSolve(std::int32_t n, TFloatMatr& M, TFloatArray& X);

// GaussSolve's elimination of the coefficients alone, kept for any number of
// right-hand sides: the pivots and the multipliers depend on the coefficients
// only, and the right-hand side follows them.
struct GaussFactors {
    // n rows of n: on and above the diagonal the eliminated rows, below it
    // the multipliers (-row[k] / pivot[k]) of each step, in the rows' final
    // order.
    TFloatMatr rows;
    // The row exchanged with row k at step k.
    std::vector<std::int32_t> pivots;
};
// Factors the first n columns of M's n rows, on every core for a large n.
// Returns 0 and sets F; -1 where GaussSolve fails (a pivot below 1e-10), F
// untouched.
std::int16_t GaussFactor(std::int32_t n, const TFloatMatr& M, GaussFactors& F);
// X[0..n-1] := the solution for the right-hand side b (n entries): the bits
// GaussSolve gives for the same coefficients with b as column n.
void GaussSubstitute(const GaussFactors& F, TFloatArray b, TFloatArray& X);

}  // namespace tarvelon
