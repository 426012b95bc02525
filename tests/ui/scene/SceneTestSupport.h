// Helpers shared by the scene tests.
#pragma once

#include <cmath>
#include <cstdint>

#include "tarvelon/core/MathUtils.h"
#include "tarvelon/scene/SceneGraph.h"

namespace tarvelon::scene::testing {

// A free frame as the time step leaves it: a regular n-gon in the plane x,
// centred on the axis, point 0 at (x, r, 0).
inline TVortexFrame RingFrame(Real x, Real r, std::int32_t n, Real gamma = 0.1L) {
    TVortexFrame f;
    f.RibsCount = n;
    f.Gamma = gamma;
    auto point = [&](std::int32_t k) {
        const Real t = 2 * Pi * k / n;
        return k % n == 0 ? MakePoint(x, r, 0) : MakePoint(x, r * std::cos(t), r * std::sin(t));
    };
    for (std::int32_t k = 0; k < n; ++k) {
        f.Ribs.push_back(TRib{point(k), point(k + 1)});
    }
    return f;
}

inline Vec3f ToFloat(const T3dPoint& p) {
    return {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
}

}  // namespace tarvelon::scene::testing
