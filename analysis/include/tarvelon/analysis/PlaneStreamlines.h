// Streamlines of the plane velocity (vx, vr) of a field already sampled on a
// grid of the half-plane z = 0, y >= 0 (SampleField: x fastest, then r; the
// radial component is vy there). The velocity between the grid's points is
// interpolated bilinearly, so tracing costs no evaluation of the model: a
// drawing aid for the velocity map, not a flow line of the model itself
// (that is TraceFlowLine).
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "tarvelon/io/Export.h"

namespace tarvelon {

struct PlanePoint {
    double x = 0;
    double r = 0;
    bool operator==(const PlanePoint&) const = default;
};

// The cell of the grid holding (x, r): the lower-left point's indices and the
// fractions across the cell (0..1). Nothing outside the grid (its border
// belongs to it).
struct GridCell {
    std::size_t i = 0, j = 0;
    double fx = 0, fr = 0;
};
std::optional<GridCell> LocateInGrid(const FieldGrid& grid, double x, double r);

// values[j * nx + i] at (x, r), interpolated bilinearly; nothing outside.
std::optional<double> InterpolateOnGrid(const FieldGrid& grid, const std::vector<double>& values,
                                        double x, double r);

// (vx, vr) at (x, r), interpolated bilinearly; nothing outside the grid.
std::optional<PlanePoint> PlaneVelocityAt(const FieldSample& field, double x, double r);

struct StreamlineLimits {
    // Arc length of one step, m; 0 takes a third of the smaller cell side.
    double step = 0;
    // Steps in each direction from the seed.
    int maxSteps = 4000;
    // Arc length in each direction, m; 0 takes four times the grid's diagonal.
    double maxLength = 0;
    // A speed below this fraction of the largest plane speed of the sample
    // is a stagnation point: the line ends there.
    double stagnation = 1e-6;
};

// The streamline through the seed, traced both ways (classic Runge-Kutta on
// the direction of the velocity, a fixed arc length a step) and returned in
// the direction of the flow, the seed among its points. Each direction ends
// at the grid's border, at a stagnation point, or at the limits; a line that
// comes back to its seed is closed there (its last point is the seed). A
// seed outside the grid or at a stagnation point gives no line.
std::vector<PlanePoint> TraceStreamline(const FieldSample& field, PlanePoint seed,
                                        const StreamlineLimits& limits = {});

// count seeds evenly spaced from a to b, both ends included (one: the middle).
std::vector<PlanePoint> SeedsAlong(PlanePoint a, PlanePoint b, int count);

// The seeds the velocity map starts with: five across the tube's mouth, a
// quarter of the bore's radius in front of the end face, from 0.1 to 0.9 of
// the radius, where the air enters the bore (on DefaultFieldGrid for a bore
// radius below 4 m).
std::vector<PlanePoint> DefaultFieldSeeds(const TubeParams& params);

}  // namespace tarvelon
