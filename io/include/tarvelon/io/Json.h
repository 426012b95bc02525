// The program's one JSON module: numbers and strings as every file and
// output writes them, one reader, and the one hash of the files.
//
// Writing. Every real goes through JsonReal, with one of two rules for the
// values JSON has no number for:
//   JsonNumbers::Output — the --json object and a sweep's result.json: a
//     non-finite value is null, -0 is written "-0";
//   JsonNumbers::File — case files and checkpoints, which must read back to
//     the same bits: a non-finite value is the string "nan", "inf" or "-inf",
//     and -0 is written "-0.0" (a bare "-0" reads as the integer 0).
// and one of two lengths: RoundTrip (21 significant digits, one conversion;
// the state) or Shortest (the fewest digits that read back the same; what a
// person edits).
//
// Reading. ParseJson keeps the file's order of keys (the first parameter a
// sweep names varies slowest) and reads numbers as extended reals, so that a
// value written with enough digits reads back bit for bit.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarvelon/model/TubeModel.h"

namespace tarvelon {

using JsonValue = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool,
                                       std::int64_t, std::uint64_t, long double>;

enum class JsonNumbers { Output, File };
enum class JsonDigits { RoundTrip, Shortest };

std::string JsonReal(Real value, JsonNumbers rule = JsonNumbers::Output,
                     JsonDigits digits = JsonDigits::RoundTrip);
// A double (the fast modes' settings: the tree's tolerance and angles) in
// the 17 digits that read back the same.
std::string JsonDouble(double value);
std::string JsonString(const std::string& text);

// The text as JSON; nothing when it is not JSON.
std::optional<JsonValue> ParseJson(std::string_view text);
// A number of the file as an extended real; by the rule, also what it writes
// for a non-finite value (Output: null as NaN; File: "nan", "inf", "-inf").
// Nothing for anything else.
std::optional<Real> ReadJsonReal(const JsonValue& value, JsonNumbers rule);

// FNV-1a, 64 bits: the checkpoints' checksum and a sweep run's id.
class Fnv1a {
  public:
    void Add(const void* data, std::size_t size);
    void Add(std::string_view text) { Add(text.data(), text.size()); }
    std::uint64_t Value() const { return hash_; }
    // 16 lower-case hex digits.
    std::string Hex() const;

  private:
    std::uint64_t hash_ = 14695981039346656037ULL;
};
std::uint64_t Fnv1a64(std::string_view text);

// What a batch run measured besides the model's own state.
struct RunExtras {
    struct Probe {
        T3dPoint point;
        T3dVector velocity;
    };
    std::vector<Probe> probes;
    std::optional<T3dPointArray> flowLine;
    std::map<std::string, std::string> reports;  // report name -> its text
    // Planes of the flux report besides the bore's own sections.
    std::vector<Real> fluxSections;
    // The frozen-field capture figures, one a source (when asked for).
    std::optional<std::vector<CaptureFigures>> frozenCapture;
    // Members written last, after the reports: a key and its JSON text (a
    // sweep's result.json adds its "sweep" object here).
    std::vector<std::pair<std::string, std::string>> members;
};

// Keys: parameters, n, WallCalcPointsCount, InflowFirstPoint, InflowLastPoint,
// OuterRibsCount, MinCalcPointRibDistance, SheddingFrames, CalcPoints, Gammas,
// ModelStep, ModelTime, still_steps and flow_stopped once a step left the
// solution as it was (flow_stopped true once the flow has stopped changing,
// TubeModelState::FlowStopped; then also flow_stopped_since, its step),
// precision ("exact" or "double"; with "double" also
// vector_path, the instruction set the sums ran on), FreeFrames (point 0, ribs and gamma of each),
// avg, time_averages (when the run averages in time); with extras also probes, flow_line, reports
// and the extra members.
std::string ModelJson(const TubeModel& model, const RunExtras& extras = {});

}  // namespace tarvelon
