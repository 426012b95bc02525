// Counting rules of the discretization, shared by the builder and the size
// estimate that the checks use before anything is built.
#pragma once

#include <cstdint>
#include <vector>

#include "tarvelon/core/MathUtils.h"
#include "tarvelon/model/Params.h"

namespace tarvelon {

// Rings in a radial band [a, b] of the end face: ceil((b - a) / dx), at least 1.
Real SegmentRingCount(Real a, Real b, Real dx);
// Ribs of an end-face or outer ring of radius r: the largest multiple of 4 for
// which a rib is not shorter than s.
Real RingRibCount(Real s, Real r);
// The through-flow disk's sectors: DiskSectors, or half of CircleRibsCount
// when it is 0.
std::int32_t DiskSectorCount(const TubeParams& p);
// The outer radii of the disk's rings of frames, from the axis out: each of
// the bands (0, 0.45 R], (0.45 R, 0.77 R], (0.77 R, R] cut into `split`
// equal parts (the bands' own edges exactly as written).
std::vector<Real> DiskBandRadii(Real tubeRadius, std::int32_t split);
// The length of one rib of a bore ring.
Real ReferenceRibLength(Real tubeRadius, std::int32_t circleRibsCount);

}  // namespace tarvelon
