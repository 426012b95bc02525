#include "tarvelon/tools/CaseFile.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <vector>

#include "tarvelon/core/Language.h"
#include "tarvelon/core/Numbers.h"
#include "tarvelon/core/Version.h"
#include "tarvelon/tools/Json.h"
#include "tarvelon/tools/Reports.h"
#include "tarvelon/tools/RunSchema.h"

namespace tarvelon {

namespace {

using Json = JsonValue;

// --- writing ---

// A real of the case, in as few digits as read back the same.
std::string CaseReal(Real value) {
    return JsonReal(value, JsonNumbers::File, JsonDigits::Shortest);
}
// A real of the state: always 21 significant digits (one conversion each;
// a checkpoint holds hundreds of thousands of them).
std::string StateReal(Real value) {
    return JsonReal(value, JsonNumbers::File, JsonDigits::RoundTrip);
}

// "[a, b, ...]".
template <class Format>
std::string Row(std::initializer_list<Real> values, const Format& format) {
    // `format` turns one Real into text, so the same layout serves case values (CaseReal) and
    // state values (StateReal).
    std::string out = "[";
    for (const Real v : values) {
        // Only the opening bracket is in `out` before the first value, so size 1 means no comma is
        // due yet.
        if (out.size() > 1) {
            out += ", ";
        }
        out += format(v);
    }
    out += "]";
    return out;
}
template <class Format>
std::string Triple(Real x, Real y, Real z, const Format& format) {
    return Row({x, y, z}, format);
}
std::string CasePoint(const T3dPoint& p) {
    return Triple(p.x, p.y, p.z, CaseReal);
}

std::string Bool(bool b) {
    return b ? "true" : "false";
}

// The rows come from ParamTable, so a parameter added to the table reaches the file, ReadParams
// and StateChecksum without changes here.
std::string ParamsJson(const TubeParams& params) {
    std::string out = "{";
    bool first = true;
    for (const ParamInfo& info : ParamTable()) {
        // A file says its version: an older program reads it whole or not
        // at all, so every row goes in.
        out += first ? "\n    " : ",\n    ";
        first = false;
        out += JsonString(info.name) + ": ";
        const ParamValueType value = ParamValue(params, info);
        // The value is a Real, a 32-bit integer or a bool. The last branch takes it as a bool
        // without asking, so a fourth type in ParamValueType would need its own branch here and in
        // StateChecksum.
        if (const Real* r = std::get_if<Real>(&value)) {
            out += CaseReal(*r);
        } else if (const std::int32_t* i = std::get_if<std::int32_t>(&value)) {
            out += std::to_string(*i);
        } else {
            out += Bool(std::get<bool>(value));
        }
    }
    return out + "\n  }";
}

// ReadSourceKind compares against these same names, so the writer and the reader cannot drift
// apart. Changing a name makes checkpoints that hold the old one unreadable.
const char* SourceKindName(TracerSourceKind kind) {
    switch (kind) {
        case TracerSourceKind::Point:
            return "point";
        case TracerSourceKind::Disk:
            return "disk";
        case TracerSourceKind::Ring:
            // Ring leaves the switch and takes the return below it, which also gives the function
            // a value on its last path.
            break;
    }
    return "ring";
}

// What the tracers release, without the closing brace (a checkpoint's state
// goes on with the counts and those in flight): each source as [kind,
// distance, radius], then the release. A checkpoint writes its reals with
// StateReal, a case with CaseReal.
std::string TracerSetupJson(const TracerSetup& t, std::string (*real)(Real)) {
    std::string out = "{\"sources\": [";
    for (std::size_t i = 0; i < t.sources.size(); ++i) {
        const TracerSource& src = t.sources[i];
        out += std::string(i ? ", [\"" : "[\"") + SourceKindName(src.kind) + "\", " +
               real(src.distance) + ", " + real(src.radius) + "]";
    }
    const auto optional = [real](const char* key, const std::optional<Real>& value) {
        return value ? std::string(", \"") + key + "\": " + real(*value) : std::string();
    };
    return out + "],\n      \"count\": " + std::to_string(t.count) +
           ", \"at_once\": " + Bool(t.atOnce) + ", \"from\": " + real(t.from) +
           ", \"diffusivity\": " + real(t.diffusivity) + ", \"seed\": " + std::to_string(t.seed) +
           optional("capture_depth", t.captureDepth) + optional("escape_radius", t.escapeRadius) +
           optional("time_limit", t.timeLimit);
}

// The run section (below, with its reader).
std::string RunJson(const RunSettings& run);

// Widening a float to Real loses nothing, and the digits read back to the same Real, so the cast
// to float in ReadFloats gives the very float that was written.
template <std::size_t N>
std::string Floats(const std::array<float, N>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < N; ++i) {
        out += (i ? ", " : "") + CaseReal(values[i]);
    }
    return out + "]";
}

std::string ViewJson(const ViewState& v) {
    std::string out = "{\n    \"show\": {\"discretization\": " + Bool(v.showDiscretization) +
                      ", \"tube\": " + Bool(v.showTube) +
                      ", \"free_frames\": " + Bool(v.showFreeFrames) +
                      ", \"flow_lines\": " + Bool(v.showFlowLines) + "},\n";
    out += "    \"camera\": " + Floats(v.camera) + ",\n";
    out += "    \"target\": " + Floats(v.target) + ",\n";
    out += "    \"scene_scale\": " + CaseReal(v.sceneScale) + ",\n";
    out += "    \"rotation\": " + Floats(v.rotation) + "\n  }";
    return out;
}

// The version this program writes of a file of `format` (and the newest it
// reads).
int NewestVersion(const char* format) {
    return std::strcmp(format, kCheckpointFormat) == 0 ? CheckpointVersion() : CaseVersion();
}

std::string CaseBody(const char* format, const CaseData& data) {
    std::string out = "{\n  \"format\": " + JsonString(format) + ",\n";
    out += "  \"version\": " + std::to_string(NewestVersion(format)) + ",\n";
    // The program that wrote the file: for the reader's eyes only, outside
    // the checksum; the reader does not look at it.
    out += "  \"program_version\": " + JsonString(kProgramVersion) + ",\n";
    out += "  \"parameters\": " + ParamsJson(data.params) + ",\n";
    out += "  \"run\": " + RunJson(data.run);
    if (data.view) {
        out += ",\n  \"view\": " + ViewJson(*data.view);
    }
    return out;
}

// Uses the state's digits, not the case's, since these vectors belong to the averaging statistics
// of a checkpoint.
std::string Reals(const std::vector<Real>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        out += (i ? ", " : "") + StateReal(values[i]);
    }
    return out + "]";
}

std::string Points(const T3dPointArray& points) {
    std::string out = "[";
    for (std::size_t i = 0; i < points.size(); ++i) {
        out += (i ? ", " : "") + Triple(points[i].x, points[i].y, points[i].z, StateReal);
    }
    return out + "]";
}

std::string StatsJson(const BatchMeans::State& b) {
    return "{\"count\": " + std::to_string(b.count) + ", \"length\": " + std::to_string(b.length) +
           ", \"filled\": " + std::to_string(b.filled) +
           ", \"in_open\": " + std::to_string(b.inOpen) + ",\n        \"sum\": " + Reals(b.sum) +
           ",\n        \"running\": " + Reals(b.running) +
           ",\n        \"scatter\": " + Reals(b.scatter) + ",\n        \"open\": " + Reals(b.open) +
           ",\n        \"batches\": " + Reals(b.batches) + "}";
}

// Reads `*a.from` without a test, so it may be called only when averaging has a start; StateJson
// checks that first.
std::string AveragingJson(const RunState& s) {
    const AveragingSetup& a = s.Averaging;
    return "{\"from\": " + StateReal(*a.from) + ", \"every\": " + std::to_string(a.every) +
           ",\n      \"axis\": " + Points(a.axis) + ",\n      \"grid\": " + Points(a.grid) +
           ",\n      \"axis_stats\": " + StatsJson(s.AxisAverages) +
           ",\n      \"grid_stats\": " + StatsJson(s.GridAverages) +
           ",\n      \"point_stats\": " + StatsJson(s.PointTimeAverages) + "}";
}

std::string TracersJson(const RunState& s) {
    std::string out = TracerSetupJson(*s.TracersSetup, StateReal) + ",\n      \"counts\": [";
    // Each source's [released, captured, escaped].
    for (std::size_t i = 0; i < s.TracerCounts.size(); ++i) {
        const TracerTotals& c = s.TracerCounts[i];
        out += (i ? ", [" : "[") + std::to_string(c.released) + ", " + std::to_string(c.captured) +
               ", " + std::to_string(c.escaped) + "]";
    }
    out += "],\n      \"in_flight\": [";
    // Each as [id, source, release step, release time, x, y, z].
    for (std::size_t i = 0; i < s.Tracers.size(); ++i) {
        const Tracer& tr = s.Tracers[i];
        out += (i ? ", [" : "[") + std::to_string(tr.id) + ", " + std::to_string(tr.source) + ", " +
               std::to_string(tr.releaseStep) + ", " + StateReal(tr.releaseTime) + ", " +
               StateReal(tr.p.x) + ", " + StateReal(tr.p.y) + ", " + StateReal(tr.p.z) + "]";
    }
    return out + "]}";
}

// --- reading ---

[[noreturn]] void Missing(const std::string& path) {
    // Does not return, so callers can use the value straight after their test. The Failure leaves
    // the nested readers and reaches the Catching call in Parse or ReadCaseObject.
    throw Failure{Format(Msg("нет поля %s"), path.c_str())};
}
[[noreturn]] void Wrong(const std::string& path) {
    throw Failure{Format(Msg("неверное поле %s"), path.c_str())};
}

// `path` names the object itself, and an empty one means the root. If "dt" is missing from "run",
// the message names "run.dt"; if "run" is not an object, it names "run". The returned reference
// points into the parsed tree and is valid only while that tree lives.
const Json& Field(const Json& object, const char* key, const std::string& path) {
    if (!object.is_object()) {
        Wrong(path);
    }
    const auto it = object.find(key);
    if (it == object.end()) {
        Missing(path.empty() ? key : path + "." + key);
    }
    return *it;
}

// Joins names as Field does: "parameters" and "x" give "parameters.x", while an empty path gives
// just "x".
std::string Child(const std::string& path, const char* key) {
    return path.empty() ? key : path + "." + key;
}

// A number, exactly as written; in the state also "nan", "inf", "-inf".
Real ReadReal(const Json& j, const std::string& path, bool nonFinite = false) {
    // A string is refused before ReadJsonReal sees it unless `nonFinite` allows it. So "inf" is a
    // wrong field for the step size, yet a valid value for a circulation in the state.
    const std::optional<Real> v =
        j.is_string() && !nonFinite ? std::nullopt : ReadJsonReal(j, JsonNumbers::File);
    if (!v) {
        Wrong(path);
    }
    return *v;
}

bool ReadBool(const Json& j, const std::string& path) {
    if (!j.is_boolean()) {
        Wrong(path);
    }
    return j.get<bool>();
}

std::int32_t ReadInt(const Json& j, const std::string& path) {
    // The range is tested on the 64-bit value, before the cast: 2147483647 passes and 2147483648
    // is refused, where casting first would have wrapped it to a negative number.
    if (!j.is_number_integer() || j.get<std::int64_t>() < 0 ||
        j.get<std::int64_t>() > std::numeric_limits<std::int32_t>::max()) {
        Wrong(path);
    }
    return static_cast<std::int32_t>(j.get<std::int64_t>());
}

// The size limit is tested before callers reserve memory or loop, so a huge array is refused
// instead of being copied. Rows of fixed length pass that length as the limit and then test for
// equality themselves.
const Json& Array(const Json& j, const std::string& path, std::size_t maxSize) {
    if (!j.is_array()) {
        Wrong(path);
    }
    if (j.size() > maxSize) {
        throw Failure{Format(Msg("слишком много элементов в поле %s"), path.c_str())};
    }
    return j;
}

T3dPoint ReadPoint(const Json& j, const std::string& path, bool nonFinite = false) {
    const Json& a = Array(j, path, 3);
    // Array has already refused more than three values with its own message, so this catches the
    // short rows: [1, 2] is a wrong field, [1, 2, 3, 4] has too many elements.
    if (a.size() != 3) {
        Wrong(path);
    }
    return MakePoint(ReadReal(a[0], path, nonFinite), ReadReal(a[1], path, nonFinite),
                     ReadReal(a[2], path, nonFinite));
}

// A finite point, or the probe's message.
T3dPoint ReadInputPoint(const Json& j, const std::string& path) {
    const T3dPoint p = ReadPoint(j, path);
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
        throw Failure{Msg(kProbeInputMessage)};
    }
    return p;
}

// N is the exact length expected: 3 for the camera and the target, 9 for the rotation.
template <std::size_t N>
std::array<float, N> ReadFloats(const Json& j, const std::string& path) {
    const Json& a = Array(j, path, N);
    if (a.size() != N) {
        Wrong(path);
    }
    std::array<float, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        const Real v = ReadReal(a[i], path);
        if (!std::isfinite(v)) {
            Wrong(path);
        }
        out[i] = static_cast<float>(v);
    }
    return out;
}

// The file's version, checked: from 1 to the one this program writes.
int CheckHeader(const Json& root, const char* format) {
    if (!root.is_object()) {
        throw Failure{Msg("не JSON-объект")};
    }
    const Json& f = Field(root, "format", "");
    if (!f.is_string() || f.get_ref<const std::string&>() != format) {
        throw Failure{Format(Msg("неизвестный формат (ожидался %s)"), format)};
    }
    const Json& v = Field(root, "version", "");
    if (!v.is_number_integer() || v.get<std::int64_t>() < 1 ||
        v.get<std::int64_t>() > NewestVersion(format)) {
        throw Failure{Msg("неизвестная версия")};
    }
    return static_cast<int>(v.get<std::int64_t>());
}

// A whole number of an integer row, or nothing when the value is not one
// (the row's message then, as for a text that does not read).
std::optional<std::int32_t> WholeValue(Real v) {
    // The finite and range tests must come before the cast, because converting a Real outside the
    // range of the integer is undefined. So 3.0 gives 3, while 3.5, 2147483648 and nan give
    // nothing.
    if (!std::isfinite(v) || v != std::nearbyint(v) ||
        v < static_cast<Real>(std::numeric_limits<std::int32_t>::min()) ||
        v > static_cast<Real>(std::numeric_limits<std::int32_t>::max())) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(v);
}

// The parameters, through the checks of "Применить": a number is taken as
// the value it is; a text is read by the number rule as the panel reads it
// (and gets the panel's message if it is not a number). A parameter newer
// than the file's version may be missing and then keeps its default.
TubeParams ReadParams(const Json& root, int version) {
    // The loop below walks the parameter table and not the file, so keys the table does not know
    // are ignored, and the order of the keys in the file does not matter.
    const Json& p = Field(root, "parameters", "");
    if (!p.is_object()) {
        Wrong("parameters");
    }
    const std::span<const ParamInfo> table = ParamTable();
    PanelValues values;
    for (std::size_t row = 0; row < table.size(); ++row) {
        const ParamInfo& info = table[row];
        const std::string path = Child("parameters", info.name);
        const auto it = p.find(info.name);
        if (it == p.end()) {
            // In a file of version 2 a parameter with `since` 3 may be absent, but one with
            // `since` 2 may not, as ParamsJson writes every row of its table.
            if (info.since > version) {
                continue;
            }
            Missing(path);
        }
        const Json& v = *it;
        bool read = true;
        if (info.kind() == ParamKind::Boolean) {
            // `info.field` holds a pointer to a member of TubeParams; std::get picks the pointer
            // of the type that matches the kind, and the value goes straight into that field.
            values.params.*std::get<bool TubeParams::*>(info.field) = ReadBool(v, path);
        } else if (v.is_string()) {
            read = ReadParamText(info, v.get_ref<const std::string&>(), values.params);
        } else if (info.kind() == ParamKind::Real) {
            const Real value = ReadReal(v, path);
            read = std::isfinite(value);
            // The 0 only fills the field of a value that did not read. The row is marked below,
            // and CheckPanelValues gets that mark along with the values.
            values.params.*std::get<Real TubeParams::*>(info.field) = read ? value : 0;
        } else {
            const std::optional<std::int32_t> value = WholeValue(ReadReal(v, path));
            read = value.has_value();
            values.params.*std::get<std::int32_t TubeParams::*>(info.field) = value.value_or(0);
        }
        // Only the first row that does not read is kept, first in the table's order and not the
        // file's. Reading goes on, so a missing field or one of a wrong type in a later row still
        // throws its own message.
        if (!read && !values.unreadable) {
            values.unreadable = row;
        }
    }
    // The limits on the parameters are not tested in this function; its result is what this check
    // returns, not the raw values.
    Result<TubeParams> checked = CheckPanelValues(values);
    if (!checked.ok()) {
        throw Failure{checked.message()};
    }
    return *checked;
}

// K of the grid's averages, with its message.
std::int32_t ReadEvery(const Json& j, const std::string& path) {
    if (!j.is_number_integer()) {
        Wrong(path);
    }
    // The check gets the full 64-bit number, so a value too large for 32 bits is judged as written
    // and not after wrapping.
    const Result<std::int32_t> every = CheckAverageEvery(j.get<std::int64_t>());
    if (!every.ok()) {
        throw Failure{every.message()};
    }
    return *every;
}

// Like ReadInt but for 64-bit counts: zero and up, with no 32-bit limit.
std::int64_t ReadCount(const Json& j, const std::string& path) {
    if (!j.is_number_integer() || j.get<std::int64_t>() < 0) {
        Wrong(path);
    }
    return j.get<std::int64_t>();
}

std::optional<Real> ReadOptionalReal(const Json& j, const char* key, const std::string& path) {
    if (const auto it = j.find(key); it != j.end()) {
        return ReadReal(*it, Child(path, key));
    }
    return std::nullopt;
}

TracerSourceKind ReadSourceKind(const Json& kind, const std::string& path) {
    if (kind.is_string()) {
        const std::string& name = kind.get_ref<const std::string&>();
        // A new kind must be added to this list as well as to SourceKindName, or its name would be
        // written but refused when read.
        for (const TracerSourceKind k :
             {TracerSourceKind::Point, TracerSourceKind::Disk, TracerSourceKind::Ring}) {
            if (name == SourceKindName(k)) {
                return k;
            }
        }
    }
    Wrong(path);
}

TracerSetup ReadTracerSetup(const Json& j, const std::string& path) {
    TracerSetup t;
    const std::string sourcesPath = path + ".sources";
    for (const Json& row : Array(Field(j, "sources", path), sourcesPath, kMaxTracerSources)) {
        const Json& a = Array(row, sourcesPath, 3);
        if (a.size() != 3) {
            Wrong(sourcesPath);
        }
        TracerSource src;
        src.kind = ReadSourceKind(a[0], sourcesPath);
        src.distance = ReadReal(a[1], sourcesPath);
        src.radius = ReadReal(a[2], sourcesPath);
        t.sources.push_back(src);
    }
    t.count = ReadCount(Field(j, "count", path), path + ".count");
    t.atOnce = ReadBool(Field(j, "at_once", path), path + ".at_once");
    t.from = ReadReal(Field(j, "from", path), path + ".from");
    t.diffusivity = ReadReal(Field(j, "diffusivity", path), path + ".diffusivity");
    const Json& seed = Field(j, "seed", path);
    if (!seed.is_number_unsigned() &&
        !(seed.is_number_integer() && seed.get<std::int64_t>() >= 0)) {
        Wrong(path + ".seed");
    }
    t.seed = seed.get<std::uint64_t>();
    t.captureDepth = ReadOptionalReal(j, "capture_depth", path);
    t.escapeRadius = ReadOptionalReal(j, "escape_radius", path);
    t.timeLimit = ReadOptionalReal(j, "time_limit", path);
    return t;
}

// The evaluation mode of the object at `path` (ReadRunMode), with the
// message of a fault.
RunMode ReadMode(const Json& object, const std::string& path) {
    JsonFault fault;
    const std::optional<RunMode> mode = ReadRunMode(object, fault);
    if (!mode) {
        if (fault.key == nullptr) {
            Wrong(path);
        }
        if (fault.missing) {
            Missing(Child(path, fault.key));
        }
        Wrong(Child(path, fault.key));
    }
    return *mode;
}

// The members of a case's run section, in the file's order, each named by
// the run setting (RunSettingTable) whose case key it holds: the key is the
// first part of that case key after "run.", and a path in a message starts
// there. A member a fresh case may leave out is written only when it is not
// as a fresh case's, and a file without it reads as one.
struct RunMember {
    const char* setting;
    // The member's JSON value; nothing when the file leaves it out.
    std::optional<std::string> (*write)(const RunSettings&);
    // The member's value (at `path`) into the settings, with its checks.
    void (*read)(const Json& value, const std::string& path, RunSettings&);
    bool required;
};

std::optional<std::string> Written(std::string text) {
    return text;
}

void ReadStep(const Json& j, const std::string& path, RunSettings& run) {
    const Result<Real> dt = CheckStepSize(ReadReal(j, path));
    if (!dt.ok()) {
        throw Failure{dt.message()};
    }
    run.dt = *dt;
}

void ReadAverage(const Json& avg, const std::string& path, RunSettings& run) {
    run.avgEnabled = ReadBool(Field(avg, "enabled", path), Child(path, "enabled"));
    const Json& points = Array(Field(avg, "points", path), Child(path, "points"),
                               static_cast<std::size_t>(kMaxAvgSpeedPoints));
    for (const Json& point : points) {
        run.avgPoints.push_back(ReadInputPoint(point, Child(path, "points")));
    }
}

void ReadFlowLine(const Json& line, const std::string& path, RunSettings& run) {
    const T3dPoint start = ReadPoint(Field(line, "start", path), Child(path, "start"));
    const Real length = ReadReal(Field(line, "length", path), Child(path, "length"));
    const Real step = ReadReal(Field(line, "step", path), Child(path, "step"));
    const Result<FlowLineRequest> checked = CheckFlowLine(FlowLineRequest{start, length, step});
    if (!checked.ok()) {
        throw Failure{checked.message()};
    }
    run.flowLine = *checked;
}

void ReadAveraging(const Json& j, const std::string& path, RunSettings& run) {
    const Result<Real> from =
        CheckAverageFrom(ReadReal(Field(j, "from", path), Child(path, "from")));
    if (!from.ok()) {
        throw Failure{from.message()};
    }
    run.averageFrom = *from;
    run.averageEvery = ReadEvery(Field(j, "every", path), Child(path, "every"));
}

void ReadCaseStepOrder(const Json& j, const std::string& path, RunSettings& run) {
    const Result<std::int32_t> order = CheckStepOrder(ReadInt(j, path));
    if (!order.ok()) {
        Wrong(path);
    }
    run.stepOrder = *order;
}

const RunMember kRunMembers[] = {
    {"dt", [](const RunSettings& r) { return Written(CaseReal(r.dt)); }, ReadStep, true},
    {"avg-point",
     [](const RunSettings& r) {
         std::string out = "{\"enabled\": " + Bool(r.avgEnabled) + ", \"points\": [";
         for (std::size_t i = 0; i < r.avgPoints.size(); ++i) {
             out += (i ? ", " : "") + CasePoint(r.avgPoints[i]);
         }
         return Written(out + "]}");
     },
     ReadAverage, true},
    {"probe", [](const RunSettings& r) { return Written(CasePoint(r.probe)); },
     [](const Json& j, const std::string& path, RunSettings& r) {
         r.probe = ReadInputPoint(j, path);
     },
     true},
    {"flow-line",
     [](const RunSettings& r) {
         return Written("{\"start\": " + CasePoint(r.flowLine.start) +
                        ", \"length\": " + CaseReal(r.flowLine.length) +
                        ", \"step\": " + CaseReal(r.flowLine.step) + "}");
     },
     ReadFlowLine, true},
    {"average-from",
     [](const RunSettings& r) {
         return r.averageFrom ? Written("{\"from\": " + CaseReal(*r.averageFrom) +
                                        ", \"every\": " + std::to_string(r.averageEvery) + "}")
                              : std::nullopt;
     },
     ReadAveraging, false},
    {"tracers",
     [](const RunSettings& r) {
         return r.tracers ? Written(TracerSetupJson(*r.tracers, CaseReal) + "}") : std::nullopt;
     },
     [](const Json& j, const std::string& path, RunSettings& r) {
         r.tracers = ReadTracerSetup(j, path);
     },
     false},
    // An exact mode is what a file without the key means.
    {"precision",
     [](const RunSettings& r) {
         return IsExact(r.mode.evaluation) ? std::nullopt
                                           : Written("{" + RunModeJson(r.mode) + "}");
     },
     [](const Json& j, const std::string& path, RunSettings& r) { r.mode = ReadMode(j, path); },
     false},
    {"step-order",
     [](const RunSettings& r) {
         return r.stepOrder != 1 ? Written(std::to_string(r.stepOrder)) : std::nullopt;
     },
     ReadCaseStepOrder, false},
};

// "dt" of "run.dt", "average" of "run.average.points".
std::string RunMemberKey(const RunMember& m) {
    const char* caseKey = RunSetting(m.setting).caseKey;
    if (caseKey == nullptr || std::string_view(caseKey).substr(0, 4) != "run.") {
        throw std::logic_error(std::string("no case key of the run for ") + m.setting);
    }
    const std::string_view key = std::string_view(caseKey).substr(4);
    return std::string(key.substr(0, key.find('.')));
}

RunSettings ReadRun(const Json& root) {
    const Json& r = Field(root, "run", "");
    if (!r.is_object()) {
        Wrong("run");
    }
    RunSettings run;
    for (const RunMember& m : kRunMembers) {
        const std::string key = RunMemberKey(m);
        if (const auto it = r.find(key); it != r.end()) {
            m.read(*it, "run." + key, run);
        } else if (m.required) {
            Missing("run." + key);
        }
    }
    return run;
}

std::string RunJson(const RunSettings& run) {
    std::string out = "{";
    for (const RunMember& m : kRunMembers) {
        if (const std::optional<std::string> value = m.write(run)) {
            out += (out.size() > 1 ? ",\n    \"" : "\n    \"") + RunMemberKey(m) + "\": " + *value;
        }
    }
    return out + "\n  }";
}

// A file without "view" is fine and gives an empty optional, but a view that is present must be
// complete: a missing part fails the whole read.
std::optional<ViewState> ReadView(const Json& root) {
    const auto it = root.find("view");
    if (it == root.end()) {
        return std::nullopt;
    }
    const Json& v = *it;
    ViewState view;
    const Json& show = Field(v, "show", "view");
    view.showDiscretization =
        ReadBool(Field(show, "discretization", "view.show"), "view.show.discretization");
    view.showTube = ReadBool(Field(show, "tube", "view.show"), "view.show.tube");
    view.showFreeFrames =
        ReadBool(Field(show, "free_frames", "view.show"), "view.show.free_frames");
    view.showFlowLines = ReadBool(Field(show, "flow_lines", "view.show"), "view.show.flow_lines");
    view.camera = ReadFloats<3>(Field(v, "camera", "view"), "view.camera");
    view.target = ReadFloats<3>(Field(v, "target", "view"), "view.target");
    const Real scale = ReadReal(Field(v, "scene_scale", "view"), "view.scene_scale");
    // Written as !(scale > 0) so that nan is refused too; `scale <= 0` would be false for it.
    // Infinity is caught by the second test.
    if (!(scale > 0) || !std::isfinite(scale)) {
        Wrong("view.scene_scale");
    }
    view.sceneScale = static_cast<float>(scale);
    view.rotation = ReadFloats<9>(Field(v, "rotation", "view"), "view.rotation");
    return view;
}

CaseData ReadCaseData(const Json& root, const char* format, int& version) {
    version = CheckHeader(root, format);
    CaseData data;
    data.params = ReadParams(root, version);
    data.run = ReadRun(root);
    if (data.run.tracers) {
        const Result<TracerSetup> checked = CheckTracerSetup(*data.run.tracers, data.params);
        if (!checked.ok()) {
            throw Failure{checked.message()};
        }
    }
    data.view = ReadView(root);
    return data;
}

std::vector<Real> ReadReals(const Json& j, const std::string& path, std::size_t maxSize) {
    const Json& a = Array(j, path, maxSize);
    std::vector<Real> out;
    out.reserve(a.size());
    for (const Json& v : a) {
        // Sums in the state may be nan or infinite, so those are accepted here, while ReadPoints
        // demands finite points.
        out.push_back(ReadReal(v, path, true));
    }
    return out;
}

T3dPointArray ReadPoints(const Json& j, const std::string& path, std::size_t maxSize) {
    const Json& a = Array(j, path, maxSize);
    T3dPointArray out;
    out.reserve(a.size());
    for (const Json& p : a) {
        out.push_back(ReadInputPoint(p, path));
    }
    return out;
}

// The statistics of `points` points (their sizes are checked when the
// model takes them).
BatchMeans::State ReadStats(const Json& j, const std::string& path, std::size_t points,
                            int version) {
    const std::size_t width = points * kAveragedPerPoint;
    BatchMeans::State b;
    b.count = ReadCount(Field(j, "count", path), Child(path, "count"));
    b.length = ReadCount(Field(j, "length", path), Child(path, "length"));
    b.filled = ReadCount(Field(j, "filled", path), Child(path, "filled"));
    b.inOpen = ReadCount(Field(j, "in_open", path), Child(path, "in_open"));
    b.sum = ReadReals(Field(j, "sum", path), Child(path, "sum"), width);
    if (version < 5) {
        // Turned into running means and scatters once the checksum is checked.
        b.scatter = ReadReals(Field(j, "squares", path), Child(path, "squares"), width);
    } else {
        b.running = ReadReals(Field(j, "running", path), Child(path, "running"), width);
        b.scatter = ReadReals(Field(j, "scatter", path), Child(path, "scatter"), width);
    }
    b.open = ReadReals(Field(j, "open", path), Child(path, "open"), width);
    b.batches = ReadReals(Field(j, "batches", path), Child(path, "batches"),
                          width * (BatchMeans::kBatches - 1));
    return b;
}

void ReadAveraging(const Json& a, RunState& state, int version) {
    const std::string path = "state.averaging";
    AveragingSetup setup;
    const Result<Real> from = CheckAverageFrom(ReadReal(Field(a, "from", path), path + ".from"));
    if (!from.ok()) {
        throw Failure{from.message()};
    }
    setup.from = *from;
    setup.every = ReadEvery(Field(a, "every", path), path + ".every");
    setup.axis = ReadPoints(Field(a, "axis", path), path + ".axis", kMaxAveragedAxisPoints);
    setup.grid = ReadPoints(Field(a, "grid", path), path + ".grid", kMaxAveragedGridPoints);
    state.AxisAverages =
        ReadStats(Field(a, "axis_stats", path), path + ".axis_stats", setup.axis.size(), version);
    state.GridAverages =
        ReadStats(Field(a, "grid_stats", path), path + ".grid_stats", setup.grid.size(), version);
    state.PointTimeAverages = ReadStats(Field(a, "point_stats", path), path + ".point_stats",
                                        static_cast<std::size_t>(kMaxAvgSpeedPoints), version);
    state.Averaging = std::move(setup);
}

void ReadTracers(const Json& j, RunState& state) {
    const std::string path = "state.tracers";
    const TracerSetup t = ReadTracerSetup(j, path);
    const std::string countsPath = path + ".counts";
    const Json& counts = Array(Field(j, "counts", path), countsPath, kMaxTracerSources);
    if (counts.size() != t.sources.size()) {
        Wrong(countsPath);
    }
    state.TracerCounts.clear();
    for (const Json& row : counts) {
        const Json& a = Array(row, countsPath, 3);
        if (a.size() != 3) {
            Wrong(countsPath);
        }
        state.TracerCounts.push_back(TracerTotals{
            ReadCount(a[0], countsPath), ReadCount(a[1], countsPath), ReadCount(a[2], countsPath)});
    }
    const TracerTotals all = SumTracerTotals(state.TracerCounts);
    const std::string flyingPath = path + ".in_flight";
    const Json& flying = Array(Field(j, "in_flight", path), flyingPath, kMaxTracersInFile);
    state.Tracers.reserve(flying.size());
    std::vector<std::int64_t> inFlight(t.sources.size(), 0);
    std::int64_t lastId = -1;
    for (const Json& row : flying) {
        const Json& a = Array(row, flyingPath, 7);
        if (a.size() != 7) {
            Wrong(flyingPath);
        }
        Tracer tr;
        tr.id = ReadCount(a[0], flyingPath);
        const std::int64_t source = ReadCount(a[1], flyingPath);
        tr.releaseStep = ReadInt(a[2], flyingPath);
        tr.releaseTime = ReadReal(a[3], flyingPath);
        tr.p = MakePoint(ReadReal(a[4], flyingPath, true), ReadReal(a[5], flyingPath, true),
                         ReadReal(a[6], flyingPath, true));
        // In the order of their ids, each one released, from a source there is.
        if (tr.id <= lastId || tr.id >= all.released ||
            source >= static_cast<std::int64_t>(t.sources.size())) {
            Wrong(flyingPath);
        }
        tr.source = static_cast<std::int32_t>(source);
        ++inFlight[static_cast<std::size_t>(source)];
        lastId = tr.id;
        state.Tracers.push_back(tr);
    }
    for (std::size_t i = 0; i < t.sources.size(); ++i) {
        const TracerTotals& c = state.TracerCounts[i];
        if (c.captured > c.released || c.escaped > c.released - c.captured ||
            inFlight[i] != c.released - c.captured - c.escaped ||
            c.released != state.TracerCounts[0].released) {
            throw Failure{Msg("счётчики меченых частиц не сходятся")};
        }
    }
    state.TracersSetup = t;
}

// --- the state's fields: one list that the writer, the reader, the
// checksum, the capture and the restore all walk ---

// The checksum: FNV-1a over the values' bits, in a fixed order.
class Checksum {
  public:
    void Add(Real value) { hash_.Add(&value, 10); }  // the 80 bits, not the padding
    void Add(std::int64_t value) { hash_.Add(&value, sizeof value); }
    void Add(const std::optional<Real>& value) {
        Add(std::int64_t{value.has_value()});
        if (value) {
            Add(*value);
        }
    }
    void Add(const T3dPoint& p) {
        Add(p.x);
        Add(p.y);
        Add(p.z);
    }
    // A text, after its length.
    void Add(std::string_view text) {
        Add(static_cast<std::int64_t>(text.size()));
        hash_.Add(text);
    }
    template <class T, class Each>
    void AddAll(const std::vector<T>& values, const Each& each) {
        Add(static_cast<std::int64_t>(values.size()));
        for (const T& v : values) {
            each(*this, v);
        }
    }
    std::string Hex() const { return hash_.Hex(); }

  private:
    Fnv1a hash_;
};

// A restore's message, or nothing when the field went in.
using Refusal = std::optional<std::string>;

struct StateField {
    const char* key;
    // The field's JSON value; nothing when the state leaves the field out.
    std::optional<std::string> (*write)(const RunState&);
    // The field from the state's object (`state`), with its checks; the
    // fields before it in the list are read already.
    void (*read)(const Json& state, RunState&, int version);
    // Whether the field is other than a fresh run's; none: it always counts.
    bool (*set)(const RunState&);
    // In the sums of files before kEveryFieldSummed: the version from which
    // the field enters, and the tag before its values (0: none).
    int since;
    std::int64_t tag;
    // Its values in the checksum.
    void (*sum)(Checksum&, const RunState&, int version);
    // From the model, and into a model built with the checkpoint's
    // parameters, mode and average-speed points.
    void (*capture)(const TubeModel&, RunState&);
    Refusal (*restore)(const RunState&, TubeModel&);
};

// The file-version rule, the one place: from kEveryFieldSummed on, every
// field enters the sum, one that may be left as a fresh run's after whether
// it is; in the sums of older files a field entered from its `since`, and
// one that may be left only when it is not, after its tag, so that their
// sums stay as they were.
void SumField(Checksum& sum, const StateField& f, const RunState& s, int version) {
    const bool set = f.set == nullptr || f.set(s);
    if (version >= kEveryFieldSummed) {
        if (f.set != nullptr) {
            sum.Add(std::int64_t{set});
        }
    } else if (version < f.since || !set) {
        return;
    } else if (f.tag != 0) {
        sum.Add(f.tag);
    }
    if (set) {
        f.sum(sum, s, version);
    }
}

// The parts of the fields' rows that are more than a line.

std::string GammasJson(const RunState& s) {
    std::string out = "[";
    for (std::size_t i = 0; i < s.Gammas.size(); ++i) {
        out += (i ? ", " : "") + StateReal(s.Gammas[i]);
    }
    return out + "]";
}

std::string FreeFramesJson(const RunState& s) {
    std::string out = "[";
    for (std::size_t f = 0; f < s.FreeFrames.size(); ++f) {
        const TVortexFrame& frame = s.FreeFrames[f];
        out += f ? ",\n      " : "\n      ";
        out += "{\"gamma\": " + StateReal(frame.Gamma);
        // A ring as its point 0 and number of ribs, the rest rebuilt when read.
        if (IsBuiltRing(frame)) {
            const T3dPoint& p = frame.Ribs[0].a;
            out += ", \"ring\": [" + StateReal(p.x) + ", " + StateReal(p.y) + ", " +
                   StateReal(p.z) + ", " + std::to_string(frame.RibsCount) + "]}";
            continue;
        }
        out += ", \"ribs\": [";
        for (std::size_t k = 0; k < frame.Ribs.size(); ++k) {
            const TRib& rib = frame.Ribs[k];
            out += k ? ", " : "";
            // The two ends of the rib in one row of six.
            out += Row({rib.a.x, rib.a.y, rib.a.z, rib.b.x, rib.b.y, rib.b.z}, StateReal);
        }
        out += "]}";
    }
    return out + (s.FreeFrames.empty() ? "]" : "\n    ]");
}

std::string OriginsJson(const RunState& s) {
    std::string out = "[";
    for (std::size_t i = 0; i < s.FreeFrameOrigins.size(); ++i) {
        const TFreeFrameOrigin& o = s.FreeFrameOrigins[i];
        out +=
            (i ? ", [" : "[") + std::to_string(o.BirthStep) + ", " + std::to_string(o.Origin) + "]";
    }
    return out + "]";
}

std::string AvgJson(const RunState& s) {
    std::string out = "{\"samples\": " + std::to_string(s.AvgSpeedSamples) + ", \"means\": [";
    for (std::size_t i = 0; i < s.AvgSpeedMeans.size(); ++i) {
        const T3dVector& m = s.AvgSpeedMeans[i];
        out += (i ? ", " : "") + Triple(m.x, m.y, m.z, StateReal);
    }
    return out + "]}";
}

// The mode with its tolerance, which is only in, and always in, a
// checkpoint of the tree mode; no precision, in checkpoints from before the
// fast mode: exact.
void ReadPrecision(const Json& s, RunState& state, int) {
    if (s.contains("precision")) {
        state.Mode = ReadMode(s, "state");
    }
    if (state.Mode.evaluation != EvaluationMode::Tree && s.contains("tree_tolerance")) {
        Wrong("state.tree_tolerance");
    }
}

// Absent in checkpoints of the first order and from before the second.
void ReadStepOrder(const Json& s, RunState& state, int) {
    if (s.contains("step_order")) {
        const Result<std::int32_t> order =
            CheckStepOrder(ReadInt(s["step_order"], "state.step_order"));
        if (!order.ok()) {
            Wrong("state.step_order");
        }
        state.StepOrder = *order;
    }
}

void ReadStillSteps(const Json& s, RunState& state, int) {
    if (const auto still = s.find("still_steps"); still != s.end()) {
        state.StillSteps = ReadInt(*still, "state.still_steps");
        if (state.StillSteps < 1 || state.StillSteps > state.ModelStep) {
            Wrong("state.still_steps");
        }
    }
}

void ReadGammas(const Json& s, RunState& state, int) {
    const Json& gammas =
        Array(Field(s, "Gammas", "state"), "state.Gammas", static_cast<std::size_t>(4000));
    state.Gammas.reserve(gammas.size());
    for (const Json& g : gammas) {
        state.Gammas.push_back(ReadReal(g, "state.Gammas", true));
    }
}

void ReadFreeFrames(const Json& s, RunState& state, int) {
    const Json& frames =
        Array(Field(s, "FreeFrames", "state"), "state.FreeFrames", kMaxFreeFramesInFile);
    state.FreeFrames.resize(frames.size());
    for (std::size_t f = 0; f < frames.size(); ++f) {
        const std::string path = "state.FreeFrames";
        TVortexFrame& frame = state.FreeFrames[f];
        frame.Gamma = ReadReal(Field(frames[f], "gamma", path), path + ".gamma", true);
        if (const auto ring = frames[f].find("ring"); ring != frames[f].end()) {
            const Json& r = Array(*ring, path + ".ring", 4);
            if (r.size() != 4 || !r[3].is_number_integer() || r[3].get<std::int64_t>() < 1 ||
                r[3].get<std::int64_t>() > static_cast<std::int64_t>(kMaxRibsPerFrameInFile)) {
                Wrong(path + ".ring");
            }
            BuildRing(frame, r[3].get<std::int32_t>(),
                      MakePoint(ReadReal(r[0], path + ".ring", true),
                                ReadReal(r[1], path + ".ring", true),
                                ReadReal(r[2], path + ".ring", true)));
            continue;
        }
        const Json& ribs =
            Array(Field(frames[f], "ribs", path), path + ".ribs", kMaxRibsPerFrameInFile);
        frame.Ribs.resize(ribs.size());
        frame.RibsCount = static_cast<std::int32_t>(ribs.size());
        for (std::size_t k = 0; k < ribs.size(); ++k) {
            const Json& rib = Array(ribs[k], path + ".ribs", 6);
            if (rib.size() != 6) {
                Wrong(path + ".ribs");
            }
            Real v[6];
            for (std::size_t c = 0; c < 6; ++c) {
                v[c] = ReadReal(rib[c], path + ".ribs", true);
            }
            frame.Ribs[k].a = MakePoint(v[0], v[1], v[2]);
            frame.Ribs[k].b = MakePoint(v[3], v[4], v[5]);
        }
    }
}

// No more than the free frames.
void ReadOrigins(const Json& s, RunState& state, int) {
    const Json& origins = Array(Field(s, "FreeFrameOrigins", "state"), "state.FreeFrameOrigins",
                                state.FreeFrames.size());
    for (const Json& o : origins) {
        const Json& pair = Array(o, "state.FreeFrameOrigins", 2);
        if (pair.size() != 2 || !pair[1].is_number_integer() || pair[1].get<std::int64_t>() < -1 ||
            pair[1].get<std::int64_t>() >= 4000) {
            Wrong("state.FreeFrameOrigins");
        }
        state.FreeFrameOrigins.push_back(
            TFreeFrameOrigin{ReadInt(pair[0], "state.FreeFrameOrigins"),
                             static_cast<std::int32_t>(pair[1].get<std::int64_t>())});
    }
}

void ReadAvg(const Json& s, RunState& state, int) {
    const Json& avg = Field(s, "avg", "state");
    state.AvgSpeedSamples = ReadInt(Field(avg, "samples", "state.avg"), "state.avg.samples");
    const Json& means = Array(Field(avg, "means", "state.avg"), "state.avg.means",
                              static_cast<std::size_t>(kMaxAvgSpeedPoints));
    for (const Json& m : means) {
        const T3dPoint p = ReadPoint(m, "state.avg.means", true);
        state.AvgSpeedMeans.push_back(T3dVector{p.x, p.y, p.z});
    }
}

void SumFreeFrames(Checksum& sum, const RunState& s, int) {
    sum.AddAll(s.FreeFrames, [](Checksum& c, const TVortexFrame& frame) {
        c.Add(frame.Gamma);
        c.AddAll(frame.Ribs, [](Checksum& r, const TRib& rib) {
            r.Add(rib.a);
            r.Add(rib.b);
        });
    });
}

// Before version 5, `scatter` holds the file's sums of squares and
// `running` is empty (and not summed).
void SumAveraging(Checksum& sum, const RunState& s, int version) {
    const AveragingSetup& a = s.Averaging;
    sum.Add(*a.from);
    sum.Add(std::int64_t{a.every});
    for (const T3dPointArray* points : {&a.axis, &a.grid}) {
        sum.AddAll(*points, [](Checksum& c, const T3dPoint& p) { c.Add(p); });
    }
    for (const BatchMeans::State* b : {&s.AxisAverages, &s.GridAverages, &s.PointTimeAverages}) {
        sum.Add(b->count);
        sum.Add(b->length);
        sum.Add(b->filled);
        sum.Add(b->inOpen);
        const std::vector<Real>* values[] = {&b->sum, &b->running, &b->scatter, &b->open,
                                             &b->batches};
        for (const std::vector<Real>* v : values) {
            if (v == &b->running && version < 5) {
                continue;
            }
            sum.AddAll(*v, [](Checksum& c, Real x) { c.Add(x); });
        }
    }
}

void SumTracers(Checksum& sum, const RunState& s, int) {
    const TracerSetup& t = *s.TracersSetup;
    sum.AddAll(t.sources, [](Checksum& c, const TracerSource& src) {
        c.Add(static_cast<std::int64_t>(src.kind));
        c.Add(src.distance);
        c.Add(src.radius);
    });
    sum.Add(t.count);
    sum.Add(std::int64_t{t.atOnce});
    sum.Add(t.from);
    sum.Add(t.diffusivity);
    sum.Add(static_cast<std::int64_t>(t.seed));
    sum.Add(t.captureDepth);
    sum.Add(t.escapeRadius);
    sum.Add(t.timeLimit);
    // As many as the sources (checked when read).
    for (const TracerTotals& c : s.TracerCounts) {
        sum.Add(c.released);
        sum.Add(c.captured);
        sum.Add(c.escaped);
    }
    sum.AddAll(s.Tracers, [](Checksum& c, const Tracer& tr) {
        c.Add(tr.id);
        c.Add(std::int64_t{tr.source});
        c.Add(std::int64_t{tr.releaseStep});
        c.Add(tr.releaseTime);
        c.Add(tr.p);
    });
}

std::optional<std::string> Text(std::string text) {
    return text;
}

bool IsTree(const RunState& s) {
    return s.Mode.evaluation == EvaluationMode::Tree;
}

// In the order of the file and of the sum.
const StateField kStateFields[] = {
    // The mode: its name, then the tree mode's tolerance (both read by the
    // first row).
    {"precision", [](const RunState& s) { return Text(JsonString(PrecisionName(s.Mode))); },
     ReadPrecision, [](const RunState& s) { return !IsExact(s.Mode.evaluation); }, 1, 2,
     // The fields' flags say it: the tolerance's tells the tree mode.
     [](Checksum&, const RunState&, int) {},
     [](const TubeModel& m, RunState& s) { s.Mode = m.GetRunMode(); },
     // The model is built in its mode (RestoreModel).
     [](const RunState&, TubeModel&) { return Refusal(); }},
    {"tree_tolerance",
     [](const RunState& s) {
         return IsTree(s) ? Text(JsonDouble(s.Mode.treeTolerance)) : std::nullopt;
     },
     [](const Json&, RunState&, int) {}, IsTree, 5, 5,
     [](Checksum& sum, const RunState& s, int) {
         sum.Add(static_cast<Real>(s.Mode.treeTolerance));
     },
     [](const TubeModel&, RunState&) {},
     [](const RunState& s, TubeModel& m) {
         if (m.GetEvaluationMode() == EvaluationMode::Tree && IsTree(s)) {
             // Checked when read.
             (void)m.SetTreeTolerance(s.Mode.treeTolerance);
         }
         return Refusal();
     }},
    {"step_order",
     [](const RunState& s) {
         return s.StepOrder != 1 ? Text(std::to_string(s.StepOrder)) : std::nullopt;
     },
     ReadStepOrder, [](const RunState& s) { return s.StepOrder != 1; }, 1, 0,
     [](Checksum& sum, const RunState& s, int) { sum.Add(std::int64_t{s.StepOrder} * 10); },
     [](const TubeModel& m, RunState& s) { s.StepOrder = m.GetStepOrder(); },
     [](const RunState& s, TubeModel& m) {
         m.SetStepOrder(s.StepOrder);
         return Refusal();
     }},
    {"ModelStep", [](const RunState& s) { return Text(std::to_string(s.ModelStep)); },
     [](const Json& j, RunState& s, int) {
         s.ModelStep = ReadInt(Field(j, "ModelStep", "state"), "state.ModelStep");
     },
     nullptr, 1, 0,
     [](Checksum& sum, const RunState& s, int) { sum.Add(std::int64_t{s.ModelStep}); },
     [](const TubeModel& m, RunState& s) { s.ModelStep = m.ModelStep; },
     [](const RunState& s, TubeModel& m) {
         m.ModelStep = s.ModelStep;
         return Refusal();
     }},
    {"ModelTime", [](const RunState& s) { return Text(StateReal(s.ModelTime)); },
     [](const Json& j, RunState& s, int) {
         s.ModelTime = ReadReal(Field(j, "ModelTime", "state"), "state.ModelTime", true);
     },
     nullptr, 1, 0, [](Checksum& sum, const RunState& s, int) { sum.Add(s.ModelTime); },
     [](const TubeModel& m, RunState& s) { s.ModelTime = m.ModelTime; },
     [](const RunState& s, TubeModel& m) {
         m.ModelTime = s.ModelTime;
         return Refusal();
     }},
    // Needs no version of its own: an older program refuses the sum.
    {"still_steps",
     [](const RunState& s) {
         return s.StillSteps > 0 ? Text(std::to_string(s.StillSteps)) : std::nullopt;
     },
     ReadStillSteps, [](const RunState& s) { return s.StillSteps > 0; }, 1, 4,
     [](Checksum& sum, const RunState& s, int) { sum.Add(std::int64_t{s.StillSteps}); },
     [](const TubeModel& m, RunState& s) { s.StillSteps = m.StillSteps; },
     [](const RunState& s, TubeModel& m) {
         m.StillSteps = s.StillSteps;
         return Refusal();
     }},
    {"Gammas", [](const RunState& s) { return Text(GammasJson(s)); }, ReadGammas, nullptr, 1, 0,
     [](Checksum& sum, const RunState& s, int) {
         sum.AddAll(s.Gammas, [](Checksum& c, Real g) { c.Add(g); });
     },
     [](const TubeModel& m, RunState& s) { s.Gammas = m.Gammas; },
     [](const RunState& s, TubeModel& m) {
         if (s.Gammas.size() != m.Gammas.size()) {
             return Refusal(Msg("циркуляции не соответствуют параметрам"));
         }
         m.Gammas = s.Gammas;
         return Refusal();
     }},
    {"FreeFrames", [](const RunState& s) { return Text(FreeFramesJson(s)); }, ReadFreeFrames,
     nullptr, 1, 0, SumFreeFrames,
     [](const TubeModel& m, RunState& s) { s.FreeFrames = m.FreeFrames; },
     [](const RunState& s, TubeModel& m) {
         m.FreeFrames = s.FreeFrames;
         return Refusal();
     }},
    {"FreeFrameOrigins", [](const RunState& s) { return Text(OriginsJson(s)); }, ReadOrigins,
     nullptr, 1, 0,
     [](Checksum& sum, const RunState& s, int) {
         sum.AddAll(s.FreeFrameOrigins, [](Checksum& c, const TFreeFrameOrigin& o) {
             c.Add(std::int64_t{o.BirthStep});
             c.Add(std::int64_t{o.Origin});
         });
     },
     [](const TubeModel& m, RunState& s) { s.FreeFrameOrigins = m.FreeFrameOrigins; },
     [](const RunState& s, TubeModel& m) {
         m.FreeFrameOrigins = s.FreeFrameOrigins;
         return Refusal();
     }},
    // As many means as the case's points (checked when read).
    {"avg", [](const RunState& s) { return Text(AvgJson(s)); }, ReadAvg, nullptr, 1, 0,
     [](Checksum& sum, const RunState& s, int) {
         sum.Add(std::int64_t{s.AvgSpeedSamples});
         sum.AddAll(s.AvgSpeedMeans, [](Checksum& c, const T3dVector& v) {
             c.Add(v.x);
             c.Add(v.y);
             c.Add(v.z);
         });
     },
     [](const TubeModel& m, RunState& s) {
         s.AvgSpeedMeans = m.AvgSpeedMeans;
         s.AvgSpeedSamples = m.AvgSpeedSamples;
     },
     [](const RunState& s, TubeModel& m) {
         m.AvgSpeedMeans = s.AvgSpeedMeans;
         m.AvgSpeedSamples = s.AvgSpeedSamples;
         return Refusal();
     }},
    {"averaging",
     [](const RunState& s) { return s.Averaging.from ? Text(AveragingJson(s)) : std::nullopt; },
     [](const Json& j, RunState& s, int version) {
         if (const auto it = j.find("averaging"); it != j.end()) {
             ReadAveraging(*it, s, version);
         }
     },
     [](const RunState& s) { return s.Averaging.from.has_value(); }, 1, 3, SumAveraging,
     [](const TubeModel& m, RunState& s) {
         if (m.Averaging.from) {
             s.Averaging = m.Averaging;
             s.AxisAverages = m.AxisAverages.Means().Saved();
             s.GridAverages = m.GridAverages.Means().Saved();
             s.PointTimeAverages = m.PointTimeAverages.Means().Saved();
         }
     },
     [](const RunState& s, TubeModel& m) {
         if (s.Averaging.from) {
             m.SetAveraging(s.Averaging);
             if (!m.AxisAverages.Restore(s.AxisAverages) ||
                 !m.GridAverages.Restore(s.GridAverages) ||
                 !m.PointTimeAverages.Restore(s.PointTimeAverages)) {
                 return Refusal(Msg("осреднения не соответствуют точкам"));
             }
         }
         return Refusal();
     }},
    {"tracers",
     [](const RunState& s) { return s.TracersSetup ? Text(TracersJson(s)) : std::nullopt; },
     [](const Json& j, RunState& s, int) {
         if (const auto it = j.find("tracers"); it != j.end()) {
             ReadTracers(*it, s);
         }
     },
     [](const RunState& s) { return s.TracersSetup.has_value(); }, 1, 4, SumTracers,
     [](const TubeModel& m, RunState& s) {
         if (m.TracersSetup) {
             s.TracersSetup = m.TracersSetup;
             s.Tracers = m.Tracers;
             s.TracerCounts = m.TracerCounts;
         }
     },
     [](const RunState& s, TubeModel& m) {
         if (s.TracersSetup) {
             m.SetTracers(s.TracersSetup);
             m.Tracers = s.Tracers;
             m.TracerCounts = s.TracerCounts;
         }
         return Refusal();
     }},
};

std::string StateJson(const RunState& s) {
    std::string out = "{";
    for (const StateField& f : kStateFields) {
        if (const std::optional<std::string> value = f.write(s)) {
            out += out.size() > 1 ? ",\n    \"" : "\n    \"";
            out += std::string(f.key) + "\": " + *value;
        }
    }
    return out + "\n  }";
}

// The parameters a file of `version` holds, from kEveryFieldSummed on the
// case's run settings and view, then the state's fields.
std::string StateChecksum(const CaseData& data, const RunState& s, int version) {
    Checksum sum;
    for (const ParamInfo& info : ParamTable()) {
        if (info.since > version) {
            continue;
        }
        const ParamValueType value = ParamValue(data.params, info);
        if (const Real* r = std::get_if<Real>(&value)) {
            sum.Add(*r);
        } else if (const std::int32_t* i = std::get_if<std::int32_t>(&value)) {
            sum.Add(std::int64_t{*i});
        } else {
            sum.Add(std::int64_t{std::get<bool>(value)});
        }
    }
    if (version >= kEveryFieldSummed) {
        // As this program writes them: a text that reads back to the same
        // values, every setting in it.
        sum.Add(RunJson(data.run));
        sum.Add(std::int64_t{data.view.has_value()});
        if (data.view) {
            sum.Add(ViewJson(*data.view));
        }
    }
    for (const StateField& f : kStateFields) {
        SumField(sum, f, s, version);
    }
    return sum.Hex();
}

RunState ReadState(const Json& root, int version) {
    const Json& s = Field(root, "state", "");
    if (!s.is_object()) {
        Wrong("state");
    }
    RunState state;
    for (const StateField& f : kStateFields) {
        f.read(s, state, version);
    }
    return state;
}

template <class T, class Read>
Result<T> Parse(std::string_view text, const Read& read) {
    // Text that is not JSON at all gets its own message; the handler below is for JSON whose
    // structure made the library throw.
    const std::optional<Json> root = ParseJson(text);
    if (!root) {
        return Failure{Msg("не JSON")};
    }
    try {
        return Catching([&] { return read(*root); });
    } catch (const Json::exception&) {
        return Failure{Msg("неверная структура")};
    }
}

}  // namespace

bool RunSettings::operator==(const RunSettings& o) const {
    const auto same = [](const T3dPoint& a, const T3dPoint& b) {
        return SameBits(a.x, b.x) && SameBits(a.y, b.y) && SameBits(a.z, b.z);
    };
    if (!SameBits(dt, o.dt) || avgEnabled != o.avgEnabled ||
        avgPoints.size() != o.avgPoints.size() || !same(probe, o.probe) ||
        !same(flowLine.start, o.flowLine.start) || !SameBits(flowLine.length, o.flowLine.length) ||
        !SameBits(flowLine.step, o.flowLine.step) ||
        averageFrom.has_value() != o.averageFrom.has_value() ||
        (averageFrom && !SameBits(*averageFrom, *o.averageFrom)) ||
        averageEvery != o.averageEvery || tracers != o.tracers || !SameResults(mode, o.mode) ||
        stepOrder != o.stepOrder) {
        return false;
    }
    for (std::size_t i = 0; i < avgPoints.size(); ++i) {
        if (!same(avgPoints[i], o.avgPoints[i])) {
            return false;
        }
    }
    return true;
}

bool ViewState::operator==(const ViewState& o) const {
    const auto same = [](const auto& a, const auto& b) {
        // Compares bytes, so 0 and -0 differ, and a nan equals a nan with the same bits. It suits
        // floats and arrays of floats, which have no padding; it must not be used for Real, whose
        // padding bytes may differ between equal values.
        return std::memcmp(&a, &b, sizeof a) == 0;
    };
    return showDiscretization == o.showDiscretization && showTube == o.showTube &&
           showFreeFrames == o.showFreeFrames && showFlowLines == o.showFlowLines &&
           same(camera, o.camera) && same(target, o.target) && same(sceneScale, o.sceneScale) &&
           same(rotation, o.rotation);
}

bool CaseData::operator==(const CaseData& o) const {
    return SameParams(params, o.params) && run == o.run && view == o.view;
}

std::vector<std::string_view> RunStateKeys() {
    std::vector<std::string_view> keys;
    for (const StateField& f : kStateFields) {
        keys.emplace_back(f.key);
    }
    return keys;
}

RunState CaptureRunState(const TubeModel& m) {
    RunState s;
    for (const StateField& f : kStateFields) {
        f.capture(m, s);
    }
    return s;
}

std::string WriteCase(const CaseData& data) {
    return CaseBody(kCaseFormat, data) + "\n}\n";
}

std::string WriteCheckpoint(const CaseData& data, const RunState& state) {
    return CaseBody(kCheckpointFormat, data) + ",\n  \"state\": " + StateJson(state) +
           ",\n  \"checksum\": " + JsonString(StateChecksum(data, state, CheckpointVersion())) +
           "\n}\n";
}

int CaseVersion() {
    // The larger of the two numbers, so either can raise the version: with a format version of 3
    // and a newest parameter version of 5, files say 5.
    return std::max(kCaseFormatVersion, NewestParamVersion());
}

int CheckpointVersion() {
    return std::max(kEveryFieldSummed, CaseVersion());
}

Result<CaseData> ReadCase(std::string_view text) {
    const std::optional<Json> root = ParseJson(text);
    if (!root) {
        return Failure{Msg("не JSON")};
    }
    return ReadCaseObject(*root);
}

// For callers that have parsed the text already; ReadCase ends here too. The version is dropped
// because a case has no checksum.
Result<CaseData> ReadCaseObject(const JsonValue& root) {
    try {
        return Catching([&] {
            int version = 0;
            return ReadCaseData(root, kCaseFormat, version);
        });
    } catch (const Json::exception&) {
        return Failure{Msg("неверная структура")};
    }
}

// Looks at the format name only, so true does not mean that ReadCheckpoint will accept the text.
// Text that does not parse gives false and no message.
bool IsCheckpointText(std::string_view text) {
    const std::optional<Json> root = ParseJson(text);
    if (!root || !root->is_object() || !root->contains("format")) {
        return false;
    }
    const Json& format = (*root)["format"];
    return format.is_string() && format.get_ref<const std::string&>() == kCheckpointFormat;
}

Result<Checkpoint> ReadCheckpoint(std::string_view text) {
    return Parse<Checkpoint>(text, [](const Json& root) {
        Checkpoint c;
        int version = 0;
        c.caseData = ReadCaseData(root, kCheckpointFormat, version);
        c.state = ReadState(root, version);
        const Json& sum = Field(root, "checksum", "");
        if (!sum.is_string() ||
            sum.get_ref<const std::string&>() != StateChecksum(c.caseData, c.state, version)) {
            throw Failure{Msg("контрольная сумма не совпадает")};
        }
        if (version < 5 && c.state.Averaging.from) {
            for (BatchMeans::State* b :
                 {&c.state.AxisAverages, &c.state.GridAverages, &c.state.PointTimeAverages}) {
                BatchMeans::FromSquares(*b);
            }
        }
        if (c.state.AvgSpeedMeans.size() !=
            (c.caseData.run.avgEnabled ? c.caseData.run.avgPoints.size() : std::size_t{0})) {
            throw Failure{Msg("средние скорости не соответствуют точкам")};
        }
        if (c.state.TracersSetup) {
            const Result<TracerSetup> checked =
                CheckTracerSetup(*c.state.TracersSetup, c.caseData.params);
            if (!checked.ok()) {
                throw Failure{checked.message()};
            }
        }
        return c;
    });
}

Result<TubeModel> RestoreModel(const Checkpoint& c, EvaluationMode mode, bool asked) {
    if (!asked && !(IsExact(c.state.Mode.evaluation) && IsExact(mode))) {
        mode = c.state.Mode.evaluation;
    }
    std::optional<TubeModel> model = TubeModel::Build(c.caseData.params, mode);
    if (!model) {
        return Failure{Msg(kSingularSystemMessage)};
    }
    // The average-speed points are the case's; the state's means go in after.
    model->SetAvgSpeedPoints(c.caseData.run.avgEnabled, c.caseData.run.avgPoints);
    for (const StateField& f : kStateFields) {
        if (const Refusal refused = f.restore(c.state, *model)) {
            return Failure{*refused};
        }
    }
    return std::move(*model);
}

}  // namespace tarvelon
