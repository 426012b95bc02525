#include "tarvelon/tools/Capture.h"

#include "tarvelon/core/Numbers.h"
#include "tarvelon/tools/Export.h"
#include "tarvelon/tools/Json.h"

namespace tarvelon {

std::string CaptureCsv(const TubeModel& m) {
    const CaptureFigures f = m.CaptureFiguresNow();
    std::string out = CsvPrecisionLine(m.GetEvaluationMode());
    out += "x,released,captured,escaped,in_flight,eta,se\n";
    out += FormatShortest(m.TracersSetup->source.distance);
    out += Format(",%lld,%lld,%lld,%lld,", static_cast<long long>(f.released),
                  static_cast<long long>(f.captured), static_cast<long long>(f.escaped),
                  static_cast<long long>(f.inFlight));
    if (f.eta) {
        out += FormatRoundTrip(*f.eta) + "," + FormatRoundTrip(*f.error);
    } else {
        out += ",";
    }
    return out + "\n";
}

std::string CaptureJson(const TubeModel& m) {
    const TracerSetup& s = *m.TracersSetup;
    const CaptureFigures f = m.CaptureFiguresNow();
    const TubeParams& p = m.Params();
    std::string out = "{\"source\": " + JsonString(TracerSourceText(s.source)) +
                      ", \"x\": " + JsonReal(s.source.distance);
    out += ", \"count\": " + std::to_string(s.count) +
           ", \"at_once\": " + (s.atOnce ? "true" : "false") + ", \"from\": " + JsonReal(s.from);
    out +=
        ", \"diffusivity\": " + JsonReal(s.diffusivity) + ", \"seed\": " + std::to_string(s.seed);
    out += ", \"capture_depth\": " + JsonReal(s.CaptureDepth(p)) +
           ", \"escape_radius\": " + JsonReal(s.EscapeRadius(p)) +
           ", \"time_limit\": " + (s.timeLimit ? JsonReal(*s.timeLimit) : std::string("null"));
    out += Format(
        ",\n    \"released\": %lld, \"captured\": %lld, \"escaped\": %lld, "
        "\"in_flight\": %lld",
        static_cast<long long>(f.released), static_cast<long long>(f.captured),
        static_cast<long long>(f.escaped), static_cast<long long>(f.inFlight));
    out += ", \"eta\": " + (f.eta ? JsonReal(*f.eta) : std::string("null"));
    out += ", \"se\": " + (f.error ? JsonReal(*f.error) : std::string("null"));
    return out + "}";
}

std::string CaptureSummary(const TubeModel& m) {
    const CaptureFigures f = m.CaptureFiguresNow();
    std::string out =
        Format("tracers %s: released %lld, captured %lld, escaped %lld, in flight %lld, ",
               TracerSourceText(m.TracersSetup->source).c_str(), static_cast<long long>(f.released),
               static_cast<long long>(f.captured), static_cast<long long>(f.escaped),
               static_cast<long long>(f.inFlight));
    if (f.eta) {
        out += "eta = " + FormatGeneral(*f.eta) + " ± " + FormatGeneral(*f.error);
    } else {
        out += "eta: нет данных";
    }
    return out;
}

}  // namespace tarvelon
