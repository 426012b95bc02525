// The model's state as one JSON object, every real with enough digits to read
// back the same extended value (a non-finite real is written as null).
#pragma once

#include <string>

#include "tarvelon/model/TubeModel.h"

namespace tarvelon {

std::string JsonReal(Real value);

// Keys: parameters, n, WallCalcPointsCount, InflowFirstPoint, InflowLastPoint,
// OuterRibsCount, MinCalcPointRibDistance, SheddingFrames, CalcPoints, Gammas.
std::string ModelJson(const TubeModel& model);

}  // namespace tarvelon
