// Checks that hold after every step of a run; a long run with them on shows
// that nothing drifted into the wall, lost its shape or went non-finite.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "tarvelon/model/TubeModel.h"

namespace tarvelon {

// The first broken invariant after a step, or nothing:
// - every free frame's points and circulation are finite;
// - no free frame's point 0 lies inside the solid wall
//   (|x| < TubeLength/2 and TubeRadius < r < TubeRadiusOuter);
// - every free frame is a ring: all its points share x and radius to rounding
//   (a relative 1e-12), and it has as many ribs as RibsCount;
// - the count of free frames is at most the count before the step plus the
//   number of shedding edges, and at least that number.
std::optional<std::string> CheckStepInvariants(const TubeModel& model,
                                               std::size_t freeFramesBefore);

}  // namespace tarvelon
