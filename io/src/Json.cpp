#include "tarvelon/io/Json.h"

#include <cmath>
#include <limits>
#include <variant>

#include "tarvelon/core/Language.h"
#include "tarvelon/core/Numbers.h"
#include "tarvelon/core/Version.h"
#include "tarvelon/io/Capture.h"

namespace tarvelon {

std::string JsonDouble(double value) {
    return Format("%.17g", value);
}

std::string JsonReal(Real value, JsonNumbers rule, JsonDigits digits) {
    if (!std::isfinite(value)) {
        if (rule == JsonNumbers::Output) {
            return "null";
        }
        return std::isnan(value) ? "\"nan\"" : value > 0 ? "\"inf\"" : "\"-inf\"";
    }
    std::string text =
        digits == JsonDigits::RoundTrip ? FormatRoundTrip(value) : FormatShortest(value);
    if (rule == JsonNumbers::File && text == "-0") {
        text = "-0.0";
    }
    return text;
}

std::optional<JsonValue> ParseJson(std::string_view text) {
    JsonValue value = JsonValue::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return value;
}

std::optional<Real> ReadJsonReal(const JsonValue& j, JsonNumbers rule) {
    if (j.is_number_float()) {
        return j.get<long double>();
    }
    if (j.is_number_unsigned()) {
        return static_cast<Real>(j.get<std::uint64_t>());
    }
    if (j.is_number_integer()) {
        return static_cast<Real>(j.get<std::int64_t>());
    }
    if (rule == JsonNumbers::Output && j.is_null()) {
        return std::numeric_limits<Real>::quiet_NaN();
    }
    if (rule == JsonNumbers::File && j.is_string()) {
        const std::string& s = j.get_ref<const std::string&>();
        if (s == "nan") {
            return std::numeric_limits<Real>::quiet_NaN();
        }
        if (s == "inf") {
            return std::numeric_limits<Real>::infinity();
        }
        if (s == "-inf") {
            return -std::numeric_limits<Real>::infinity();
        }
    }
    return std::nullopt;
}

void Fnv1a::Add(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        hash_ = (hash_ ^ bytes[i]) * 1099511628211ULL;
    }
}

std::string Fnv1a::Hex() const {
    return Format("%016llx", static_cast<unsigned long long>(hash_));
}

std::uint64_t Fnv1a64(std::string_view text) {
    Fnv1a hash;
    hash.Add(text);
    return hash.Value();
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    out += Format("\\u%04x", static_cast<unsigned>(c));
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

namespace {

std::string JsonTriple(Real x, Real y, Real z) {
    std::string out = "[";
    out += JsonReal(x);
    out += ", ";
    out += JsonReal(y);
    out += ", ";
    out += JsonReal(z);
    out += "]";
    return out;
}
std::string JsonPoint(const T3dPoint& p) {
    return JsonTriple(p.x, p.y, p.z);
}
std::string JsonVector(const T3dVector& v) {
    return JsonTriple(v.x, v.y, v.z);
}

std::string ParamJson(const std::variant<Real, std::int32_t, bool>& v) {
    if (const Real* r = std::get_if<Real>(&v)) {
        return JsonReal(*r);
    }
    if (const std::int32_t* i = std::get_if<std::int32_t>(&v)) {
        return std::to_string(*i);
    }
    return std::get<bool>(v) ? "true" : "false";
}

// The time averages: their start, K, the samples at the axis and the grid,
// and at each average-speed point the figures with their errors (where one is
// withheld, its word, "мало данных" or "нет разброса", and beside it under
// se_..._reason why and what would give one).
std::string TimeAveragesJson(const TubeModel& m) {
    const PointAverages& a = m.PointTimeAverages;
    std::string out = "{\"from\": " + JsonReal(*m.Averaging.from) +
                      ", \"every\": " + std::to_string(m.Averaging.every) +
                      ", \"axis_samples\": " + std::to_string(m.AxisAverages.Samples()) +
                      ", \"grid_samples\": " + std::to_string(m.GridAverages.Samples()) +
                      ", \"point_samples\": " + std::to_string(a.Samples()) + ", \"points\": [";
    const std::optional<std::int32_t> still = StillSince(m);
    const auto error = [&](std::size_t i, Averaged q, const char* key) {
        const ErrorVerdict v = a.Verdict(i, q, still);
        std::string out = std::string(", \"") + key + "\": ";
        if (v.reason == ErrorWithheld::No) {
            return out + JsonReal(v.error);
        }
        return out + JsonString(WithheldWord(v)) + ", \"" + key +
               "_reason\": " + JsonString(WithheldLong(v));
    };
    for (std::size_t i = 0; i < a.Points() && a.Samples() > 0; ++i) {
        const T3dVector mean = a.MeanVelocity(i);
        out += i ? ",\n    " : "\n    ";
        out += "{\"mean\": " + JsonVector(mean) +
               ", \"mean_speed\": " + JsonReal(a.Mean(i, Averaged::Speed)) +
               ", \"std_vx\": " + JsonReal(a.Deviation(i, Averaged::Vx)) +
               ", \"std_speed\": " + JsonReal(a.Deviation(i, Averaged::Speed)) +
               error(i, Averaged::Vx, "se_vx") + error(i, Averaged::Speed, "se_speed") +
               ", \"speed_of_mean\": " + JsonReal(VectorLength(mean)) + "}";
    }
    return out + (a.Points() > 0 && a.Samples() > 0 ? "\n  ]}" : "]}");
}

}  // namespace

std::string ModelJson(const TubeModel& m, const RunExtras& extras) {
    // The program that wrote it; "version" would be read as the case file's.
    std::string out = "{\n  \"program_version\": " + JsonString(kProgramVersion) + ",\n";
    out += "  \"parameters\": {";
    const TubeParams& params = m.Params();
    bool first = true;
    for (const ParamInfo& info : ParamTable()) {
        out += first ? "\n    \"" : ",\n    \"";
        first = false;
        out += info.name;
        out += "\": ";
        out += ParamJson(ParamValue(params, info));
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
        out += i ? ",\n    " : "\n    ";
        out += JsonPoint(m.CalcPoints[i].p);
    }
    out += "\n  ],\n  \"Gammas\": [";
    for (std::size_t i = 0; i < m.Gammas.size(); ++i) {
        out += i ? ",\n    " : "\n    ";
        out += JsonReal(m.Gammas[i]);
    }
    out += "\n  ],\n";
    out += "  \"ModelStep\": " + std::to_string(m.ModelStep) + ",\n";
    out += "  \"ModelTime\": " + JsonReal(m.ModelTime) + ",\n";
    // Once a step left the solution as it was: how many steps have, whether
    // the flow has stopped changing, and since when (then no time mean has an
    // error). A changing flow's text stays as it was.
    if (m.StillSteps > 0) {
        out += "  \"still_steps\": " + std::to_string(m.StillSteps) + ",\n";
        out += "  \"flow_stopped\": " + std::string(m.FlowStopped() ? "true" : "false") + ",\n";
    }
    if (m.FlowStopped()) {
        out += "  \"flow_stopped_since\": " + std::to_string(m.StillSince()) + ",\n";
    }
    out += "  \"precision\": " + JsonString(PrecisionName(m.GetEvaluationMode())) + ",\n";
    if (m.GetStepOrder() != 1) {
        out += Format("  \"step_order\": %d,\n", m.GetStepOrder());
    }
    if (!IsExact(m.GetEvaluationMode())) {
        out += "  \"vector_path\": " + JsonString(VectorPathName()) + ",\n";
    }
    if (m.GetEvaluationMode() == EvaluationMode::Tree) {
        const TreeSettings& tree = m.GetTreeSettings();
        out += "  \"tree\": {\"tolerance\": " + JsonDouble(tree.tolerance) +
               ", \"degree\": " + std::to_string(tree.degree) +
               ", \"theta\": " + JsonDouble(tree.theta) +
               ", \"point_theta\": " + JsonDouble(tree.pointTheta) + "},\n";
    }
    out += "  \"FreeFrames\": [";
    for (std::size_t i = 0; i < m.FreeFrames.size(); ++i) {
        const TVortexFrame& f = m.FreeFrames[i];
        const T3dPoint p = f.Ribs.empty() ? T3dPoint{} : f.Ribs[0].a;
        out += i ? ",\n    " : "\n    ";
        out += "{\"x\": " + JsonReal(p.x) + ", \"y\": " + JsonReal(p.y) +
               ", \"z\": " + JsonReal(p.z) + ", \"ribs\": " + std::to_string(f.RibsCount) +
               ", \"gamma\": " + JsonReal(f.Gamma) + "}";
    }
    out += m.FreeFrames.empty() ? "],\n" : "\n  ],\n";
    out += "  \"avg\": {\"enabled\": ";
    out += m.AvgSpeedEnabled ? "true" : "false";
    out += ", \"samples\": " + std::to_string(m.AvgSpeedSamples) + ", \"points\": [";
    for (std::size_t i = 0; i < m.AvgSpeedPoints.size(); ++i) {
        out += i ? ", " : "";
        out += JsonPoint(m.AvgSpeedPoints[i]);
    }
    out += "], \"means\": [";
    for (std::size_t i = 0; i < m.AvgSpeedMeans.size(); ++i) {
        out += i ? ", " : "";
        out += JsonVector(m.AvgSpeedMeans[i]);
    }
    out += "]}";
    if (m.Averaging.from) {
        out += ",\n  \"time_averages\": " + TimeAveragesJson(m);
    }
    if (m.TracersSetup) {
        out += ",\n  \"capture\": " + CaptureJson(m, MakeCaptureReport(m, extras.frozenCapture));
    }
    if (!extras.probes.empty()) {
        out += ",\n  \"probes\": [";
        for (std::size_t i = 0; i < extras.probes.size(); ++i) {
            out += i ? ",\n    " : "\n    ";
            out += "{\"point\": " + JsonPoint(extras.probes[i].point) +
                   ", \"velocity\": " + JsonVector(extras.probes[i].velocity) + "}";
        }
        out += "\n  ]";
    }
    if (extras.flowLine) {
        out += ",\n  \"flow_line\": [";
        for (std::size_t i = 0; i < extras.flowLine->size(); ++i) {
            out += i ? ",\n    " : "\n    ";
            out += JsonPoint((*extras.flowLine)[i]);
        }
        out += "\n  ]";
    }
    if (!extras.reports.empty()) {
        out += ",\n  \"reports\": {";
        bool firstReport = true;
        for (const auto& [name, text] : extras.reports) {
            out += firstReport ? "\n    " : ",\n    ";
            firstReport = false;
            out += JsonString(name) + ": " + JsonString(text);
        }
        out += "\n  }";
    }
    for (const auto& [key, json] : extras.members) {
        out += ",\n  " + JsonString(key) + ": " + json;
    }
    out += "\n}\n";
    return out;
}

}  // namespace tarvelon
