// The model's state as one JSON object, every real with enough digits to read
// back the same extended value (a non-finite real is written as null).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tarvelon/model/TubeModel.h"

namespace tarvelon {

std::string JsonReal(Real value);
std::string JsonString(const std::string& text);

// What a batch run measured besides the model's own state.
struct RunExtras {
    struct Probe {
        T3dPoint point;
        T3dVector velocity;
    };
    std::vector<Probe> probes;
    std::optional<T3dPointArray> flowLine;
    std::map<std::string, std::string> reports;  // report name -> its text
};

// Keys: parameters, n, WallCalcPointsCount, InflowFirstPoint, InflowLastPoint,
// OuterRibsCount, MinCalcPointRibDistance, SheddingFrames, CalcPoints, Gammas,
// ModelStep, ModelTime, precision ("exact" or "double"; with "double" also
// vector_path, the instruction set the sums ran on), FreeFrames (point 0, ribs and gamma of each),
// avg; with extras also probes, flow_line and reports.
std::string ModelJson(const TubeModel& model, const RunExtras& extras = {});

}  // namespace tarvelon
