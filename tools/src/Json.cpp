#include "tarvelon/tools/Json.h"

#include <cmath>
#include <variant>

#include "tarvelon/core/Numbers.h"

namespace tarvelon {

std::string JsonReal(Real value) {
    if (!std::isfinite(value)) {
        return "null";
    }
    return FormatRoundTrip(value);
}

namespace {

std::string JsonValue(const std::variant<Real, std::int32_t, bool>& v) {
    if (const Real* r = std::get_if<Real>(&v)) {
        return JsonReal(*r);
    }
    if (const std::int32_t* i = std::get_if<std::int32_t>(&v)) {
        return std::to_string(*i);
    }
    return std::get<bool>(v) ? "true" : "false";
}

}  // namespace

std::string ModelJson(const TubeModel& m) {
    std::string out = "{\n  \"parameters\": {";
    const TubeParams params = m.Params();
    bool first = true;
    for (const ParamInfo& info : ParamTable()) {
        out += first ? "\n    \"" : ",\n    \"";
        first = false;
        out += info.name;
        out += "\": ";
        out += JsonValue(ParamValue(params, info.id));
    }
    out += "\n  },\n";
    out += "  \"n\": " + std::to_string(m.CalcPoints.size()) + ",\n";
    out += "  \"WallCalcPointsCount\": " + std::to_string(m.WallCalcPointsCount) + ",\n";
    out += "  \"InflowFirstPoint\": " + std::to_string(m.InflowFirstPoint) + ",\n";
    out += "  \"InflowLastPoint\": " + std::to_string(m.InflowLastPoint) + ",\n";
    out += "  \"OuterRibsCount\": " + std::to_string(m.OuterRibsCount) + ",\n";
    out += "  \"MinCalcPointRibDistance\": " + JsonReal(m.MinCalcPointRibDistance) + ",\n";
    out += "  \"SheddingFrames\": [";
    for (std::size_t i = 0; i < m.SheddingFrames.size(); ++i) {
        const TSheddingFrame& s = m.SheddingFrames[i];
        out += i ? ", [" : "[";
        out += std::to_string(s.VortexIndex);
        out += s.atInnerTube ? ", true]" : ", false]";
    }
    out += "],\n  \"CalcPoints\": [";
    for (std::size_t i = 0; i < m.CalcPoints.size(); ++i) {
        const T3dPoint& p = m.CalcPoints[i].p;
        out += i ? ",\n    [" : "\n    [";
        out += JsonReal(p.x) + ", " + JsonReal(p.y) + ", " + JsonReal(p.z) + "]";
    }
    out += "\n  ],\n  \"Gammas\": [";
    for (std::size_t i = 0; i < m.Gammas.size(); ++i) {
        out += i ? ",\n    " : "\n    ";
        out += JsonReal(m.Gammas[i]);
    }
    out += "\n  ]\n}\n";
    return out;
}

}  // namespace tarvelon
