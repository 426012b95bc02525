// Flow lines: tracing a line downstream through the current velocity field
// from a start point, in steps of fixed length, and reading the five texts of
// the trace command.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tarvelon/core/Language.h"
#include "tarvelon/core/MathUtils.h"
#include "tarvelon/model/TubeModel.h"

namespace tarvelon {

inline constexpr const char* kFlowLineInputMessage =
    MsgKey("Введите корректные параметры для построения линии тока!");

// True when p lies in the bore of the tube: |x| < TubeLength / 2 and
// sqrt(y² + z²) < TubeRadius, both strict. Points on the bore's surface or in
// its end planes are outside.
bool InsideTubeBore(const TubeModel& model, const T3dPoint& p);

// The points of a flow line, the start point first. Each step moves the
// current point by `step` along the normalised velocity there (explicit
// Euler). Tracing goes on while the covered length, a sum of `step` once per
// kept point, is below `length`, and stops early, without keeping the new
// point, when
//   - the previous point is in the bore and the new one has x < 0 (the line
//     has passed the through-flow disk), or
//   - exactly one of the two points is in the bore while both lie between the
//     tube's end planes (the step would cross the bore's wall); a step through
//     an open end goes on.
// The first test is made before the second. A point where the velocity is
// exactly zero has no direction: the line ends there.
//
// The number of points is not bounded beyond length / step + 1; the caller
// chooses the length and the step.
T3dPointArray TraceFlowLine(const TubeModel& model, const T3dPoint& start, Real length, Real step);

struct FlowLineRequest {
    T3dPoint start;
    Real length = 0;
    Real step = 0;
};

// The texts of the start point x, y, z, the length and the step, read by the
// number rule. Any text that is not a number, or a step not greater than zero,
// gives kFlowLineInputMessage. A length of zero or less is accepted (the line
// is the start point alone).
Result<FlowLineRequest> CheckFlowLineInput(std::string_view x, std::string_view y,
                                           std::string_view z, std::string_view length,
                                           std::string_view step);
// The same check of values: every one finite, the step above 0.
Result<FlowLineRequest> CheckFlowLine(const FlowLineRequest& request);

}  // namespace tarvelon
