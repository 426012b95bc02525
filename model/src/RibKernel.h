// The ribs of a chained frame evaluated on the x87 register stack (see
// RibKernelX87.S): the inputs are kept as exact pairs of doubles, which load
// several times faster than 80-bit values, and the partial results stay in
// registers instead of going through memory. The arithmetic is the same
// operations on the same operands in the same order as the C++ formulas.
#pragma once

#include <cstdint>

#include "tarvelon/core/MathUtils.h"

namespace tarvelon {

// An 80-bit value held as hi + lo, two doubles whose sum in 80-bit arithmetic
// gives back the value exactly.
struct SplitReal {
    double hi = 0, lo = 0;
};
struct SplitPoint {
    SplitReal x, y, z;
};
// A rib's vector and its squared length.
struct SplitRib {
    SplitReal x, y, z, sqr;
};

// Whether the kernel is built for this machine.
bool RibKernelAvailable();

// Splits x; false when hi + lo would not give back x bit for bit (beyond the
// range of doubles, not a number, a signed zero that would change).
bool SplitOf(Real x, SplitReal& s);
bool SplitOf(const T3dPoint& p, SplitPoint& s);
bool SplitOf(const T3dVector& v, Real sqr, SplitRib& s);

// The velocity of ribs k = 0..count-1 at p with unit circulation, rib k going
// from vertices[k] to vertices[k + 1], summed in order. toP is the vector
// from vertices[0] to p, as VectorBetween gives it. Only when
// RibKernelAvailable().
T3dVector RibKernelVelocity(const SplitRib* ribs, const SplitPoint* vertices, std::int32_t count,
                            const SplitPoint& p, const T3dVector& toP);

}  // namespace tarvelon
