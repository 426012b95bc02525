// A free frame for the tests: a ring of n ribs at abscissa x and radius r,
// its first vertex at (x, r, 0), each rib ending where the next begins.
#pragma once

#include <cmath>
#include <cstdint>

#include "tarvelon/model/TubeModel.h"

namespace tarvelon {

inline TVortexFrame RingFrame(Real x, Real r, std::int32_t n) {
    TVortexFrame f;
    f.RibsCount = n;
    f.Ribs.resize(static_cast<std::size_t>(n));
    for (std::int32_t k = 0; k < n; ++k) {
        const Real a = (2 * Pi) * k / n;
        f.Ribs[k].a = MakePoint(x, r * std::cos(a), r * std::sin(a));
    }
    for (std::int32_t k = 0; k < n; ++k) {
        f.Ribs[k].b = f.Ribs[(k + 1) % n].a;
    }
    return f;
}

}  // namespace tarvelon
