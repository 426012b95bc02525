// The cut-off test of the velocity field, decided on squared distances.
#pragma once

#include <cmath>
#include <cstdint>

#include "tarvelon/core/MathUtils.h"

namespace tarvelon {

// Whether one of the vertices 0..count-1 lies strictly nearer than h to p,
// decided exactly as comparing the rounded distance (PointDistance) with h:
// the squared distance settles every case clearly away from h², and only near
// the boundary is the square root taken. hSquared is h * h.
template <class VertexAt>
bool AnyVertexWithin(const VertexAt& vertex, std::int32_t count, const T3dPoint& p, Real h,
                     Real hSquared) {
    // Where h² is not a normal number its relative rounding is unbounded:
    // compare every distance then.
    const bool normal = hSquared > 1e-4900L;
    const Real below = normal ? hSquared * (1 - 1e-15L) : 0;
    const Real above = normal ? hSquared * (1 + 1e-15L) : HUGE_VALL;
    for (std::int32_t k = 0; k < count; ++k) {
        const Real sq = SqrLength(VectorBetween(p, vertex(k)));
        if (sq < below) {
            return true;
        }
        if (sq <= above && std::sqrt(sq) < h) {
            return true;
        }
    }
    return false;
}

}  // namespace tarvelon
