// Counting rules of the discretization, shared by the builder and the size
// estimate that the checks use before anything is built.
#pragma once

#include <cstdint>

#include "tarvelon/core/MathUtils.h"

namespace tarvelon {

// Rings in a radial band [a, b] of the end face: ceil((b - a) / dx), at least 1.
Real SegmentRingCount(Real a, Real b, Real dx);
// Ribs of an end-face or outer ring of radius r: the largest multiple of 4 for
// which a rib is not shorter than s.
Real RingRibCount(Real s, Real r);
// The length of one rib of a bore ring.
Real ReferenceRibLength(Real tubeRadius, std::int32_t circleRibsCount);

}  // namespace tarvelon
