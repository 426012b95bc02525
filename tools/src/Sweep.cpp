/*
 * Runs a model over many parameter cases and tabulates the results. ReadSweep turns JSON text into
 * a Sweep: the readers below it throw a Fault naming the entry, which it catches and returns as a
 * message. RunSweepCase carries out one case and repeat and writes its folder, with result.json
 * last as the mark of a finished run. ReadRunRecord reads that file back, and SweepSummaryCsv
 * makes one row a case from the records. RunId ties these together: it hashes the run's settings,
 * and a result counts only if it carries the same id.
 */
#include "tarvelon/tools/Sweep.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>

#include "tarvelon/core/NamedRows.h"
#include "tarvelon/core/Numbers.h"
#include "tarvelon/tools/Export.h"
#include "tarvelon/tools/FileIO.h"
#include "tarvelon/tools/Json.h"

namespace tarvelon {

namespace {

// Keys in the file's order (the first-named parameter varies slowest);
// numbers read as extended reals, so a value reads with its exact bits.
using SweepJson = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool,
                                       std::int64_t, std::uint64_t, long double>;

// A fault of the sweep file: the entry ("\"vary\".\"H\"") and what is wrong.
struct Fault {
    // Empty when the fault concerns the file as a whole; ReadSweep then leaves the entry out of
    // its message.
    std::string entry;
    std::string what;
};

std::string Key(const std::string& name) {
    return "\"" + name + "\"";
}
// Extends an entry that is quoted already: "probes" and 2 give "probes"[2].
std::string Index(const std::string& entry, std::size_t i) {
    return entry + "[" + std::to_string(i) + "]";
}

bool IsNumber(const SweepJson& j) {
    return j.is_number();
}
// The parser stores a number as real, unsigned or signed, and each is read in its own type so that
// no digits are lost on the way. The last return takes the rest as signed, so j must have passed
// IsNumber.
Real NumberValue(const SweepJson& j) {
    if (j.is_number_float()) {
        return j.get<long double>();
    }
    if (j.is_number_unsigned()) {
        return static_cast<Real>(j.get<std::uint64_t>());
    }
    return static_cast<Real>(j.get<std::int64_t>());
}
// A finite number.
Real ReadNumber(const SweepJson& j, const std::string& entry) {
    // IsNumber stands first so that NumberValue is not asked to read a string or a null.
    if (!IsNumber(j) || !std::isfinite(NumberValue(j))) {
        throw Fault{entry, "a number expected"};
    }
    return NumberValue(j);
}
// A whole number from lo to hi.
std::int64_t ReadWhole(const SweepJson& j, const std::string& entry, std::int64_t lo,
                       std::int64_t hi) {
    const std::string range =
        "a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) + " expected";
    if (j.is_number_unsigned()) {
        // A JSON number without a sign reads as unsigned.
        const std::uint64_t v = j.get<std::uint64_t>();
        // The upper bound is tested while the value is still unsigned. Only values up to hi reach
        // the cast to signed, so a huge number cannot wrap into a negative one and slip past lo.
        if (v > static_cast<std::uint64_t>(hi) || static_cast<std::int64_t>(v) < lo) {
            throw Fault{entry, range};
        }
        return static_cast<std::int64_t>(j.get<std::uint64_t>());
    }
    // Signed numbers end up here. A real is refused even when it is whole: 3.0 does not pass for
    // 3.
    if (!j.is_number_integer() || j.get<std::int64_t>() < lo || j.get<std::int64_t>() > hi) {
        throw Fault{entry, range};
    }
    return j.get<std::int64_t>();
}

// A bad coordinate is reported under the entry of its point, without saying which of the three it
// was.
T3dPoint ReadPoint(const SweepJson& j, const std::string& entry) {
    if (!j.is_array() || j.size() != 3) {
        throw Fault{entry, "[x, y, z] expected"};
    }
    return MakePoint(ReadNumber(j[0], entry), ReadNumber(j[1], entry), ReadNumber(j[2], entry));
}
// An empty list is accepted and gives no points. The length is tested before any point is read, so
// an overlong list is refused without working through it.
T3dPointArray ReadPoints(const SweepJson& j, const std::string& entry, std::size_t maxCount) {
    if (!j.is_array()) {
        throw Fault{entry, "a list of [x, y, z] expected"};
    }
    if (j.size() > maxCount) {
        throw Fault{entry, "at most " + std::to_string(maxCount) + " points"};
    }
    T3dPointArray points;
    for (std::size_t i = 0; i < j.size(); ++i) {
        points.push_back(ReadPoint(j[i], Index(entry, i)));
    }
    return points;
}

// The JSON text of a value, reals with enough digits to read back the same.
void Dump(const SweepJson& j, std::string& out) {
    switch (j.type()) {
        case SweepJson::value_t::object: {
            out += "{";
            bool first = true;
            // Members come out in the order they were read, because SweepJson keeps its objects
            // ordered.
            for (const auto& [key, value] : j.items()) {
                out += first ? "" : ", ";
                first = false;
                out += JsonString(key);
                out += ": ";
                Dump(value, out);
            }
            out += "}";
            break;
        }
        case SweepJson::value_t::array: {
            out += "[";
            for (std::size_t i = 0; i < j.size(); ++i) {
                out += i ? ", " : "";
                Dump(j[i], out);
            }
            out += "]";
            break;
        }
        case SweepJson::value_t::string:
            out += JsonString(j.get_ref<const std::string&>());
            break;
        case SweepJson::value_t::boolean:
            out += j.get<bool>() ? "true" : "false";
            break;
        case SweepJson::value_t::number_integer:
            out += std::to_string(j.get<std::int64_t>());
            break;
        case SweepJson::value_t::number_unsigned:
            out += std::to_string(j.get<std::uint64_t>());
            break;
        case SweepJson::value_t::number_float: {
            const Real v = j.get<long double>();
            // A number token: "-0" alone would read back as the integer 0.
            const std::string text = FormatRoundTrip(v);
            // JSON has no token for infinity or NaN, so such a value becomes null.
            out += !std::isfinite(v) ? "null" : text == "-0" ? "-0.0" : text;
            break;
        }
        default:
            out += "null";
            break;
    }
}

// The base case: an object in the case file's form, or the path of a case
// file (relative to the sweep file's folder); read by the case reader, with
// its checks and messages.
CaseData ReadBase(const SweepJson& j, const std::string& sweepPath) {
    const std::string entry = Key("base");
    if (j.is_object()) {
        // The object goes back to text so that ReadCase handles it just as it does a file. Dump
        // must therefore lose nothing: a real that changed a digit here would change the case.
        std::string text;
        Dump(j, text);
        ReadResult<CaseData> read = ReadCase(text);
        if (!read.ok()) {
            throw Fault{entry, read.message};
        }
        return *read.data;
    }
    if (!j.is_string()) {
        throw Fault{entry, "a case object or the path of a case file expected"};
    }
    std::filesystem::path path = j.get<std::string>();
    // With the sweep at runs/sweep.json, a base of case.json is looked for at runs/case.json,
    // whatever the working directory is. An absolute path is used as it stands.
    if (path.is_relative()) {
        path = std::filesystem::path(sweepPath).parent_path() / path;
    }
    std::string message;
    const std::optional<std::string> text = ReadTextFile(path.string(), message);
    if (!text) {
        throw Fault{entry, message};
    }
    ReadResult<CaseData> read = ReadCase(*text);
    if (!read.ok()) {
        throw Fault{entry, FileMessage(path.string(), read.message)};
    }
    return *read.data;
}

// One varied value as the panel's text and as the summary shows it.
struct Value {
    // The panel text feeds the checks and the run, so it must read back to the same value; the
    // shown text goes only into the summary, where the shortest form will do.
    std::string panel, shown;
};

Value RealValue(Real v) {
    return {FormatRoundTrip(v), FormatShortest(v)};
}
Value WholeValue(std::int64_t v) {
    return {std::to_string(v), std::to_string(v)};
}

// Matches the JSON type to the parameter's kind. A Real takes 3 as well as 3.0, an Integer takes 3
// but not 3.0, and a Boolean takes true or false but not 0 or 1.
Value ListValue(const ParamInfo& info, const SweepJson& j, const std::string& entry) {
    switch (info.kind()) {
        case ParamKind::Boolean:
            if (!j.is_boolean()) {
                throw Fault{entry, "true or false expected"};
            }
            return {j.get<bool>() ? "true" : "false", j.get<bool>() ? "true" : "false"};
        case ParamKind::Integer:
            return WholeValue(ReadWhole(j, entry, std::numeric_limits<std::int32_t>::min(),
                                        std::numeric_limits<std::int32_t>::max()));
        case ParamKind::Real:
            break;
    }
    return RealValue(ReadNumber(j, entry));
}

// {"from": A, "to": B, "count": N}: N values evenly from A to B, both ends
// exactly; N = 1 gives A.
std::vector<Value> RangeValues(const ParamInfo& info, const SweepJson& j,
                               const std::string& entry) {
    for (const auto& [key, value] : j.items()) {
        if (key != "from" && key != "to" && key != "count") {
            throw Fault{entry + "." + Key(key), "unknown key; known: from, to, count"};
        }
    }
    // Presence is settled before the values are read: operator[] on a const JSON object must not
    // be given a key that is absent.
    for (const char* key : {"from", "to", "count"}) {
        if (!j.contains(key)) {
            throw Fault{entry, std::string("\"") + key + "\" is missing"};
        }
    }
    // A switch has no values between its two, so spacing it evenly has no meaning.
    if (info.kind() == ParamKind::Boolean) {
        throw Fault{entry, "true or false takes a list, not from/to/count"};
    }
    const Real a = ReadNumber(j["from"], entry + ".\"from\"");
    const Real b = ReadNumber(j["to"], entry + ".\"to\"");
    const std::int64_t n =
        ReadWhole(j["count"], entry + ".\"count\"", 1, static_cast<std::int64_t>(kMaxSweepCases));
    std::vector<Value> values;
    for (std::int64_t i = 0; i < n; ++i) {
        // From 0 to 1 with a count of 5, i = 1 gives 0 + 1 * 1 / 4 = 0.25. The ends are taken as
        // given, so rounding cannot move them, and n = 1 is picked out first because n - 1 would
        // be a zero divisor.
        const Real v = n == 1       ? a
                       : i == n - 1 ? b
                                    : a + static_cast<Real>(i) * (b - a) / static_cast<Real>(n - 1);
        if (info.kind() == ParamKind::Integer) {
            // Values are refused, not rounded: from 1 to 4 a count of 4 gives 1, 2, 3, 4, but a
            // count of 3 gives 2.5 in the middle. The bound on the size keeps the number within 32
            // bits.
            if (v != std::nearbyint(v) || std::fabs(v) > std::numeric_limits<std::int32_t>::max()) {
                throw Fault{entry, "gives " + FormatShortest(v) + ", not a whole number"};
            }
            values.push_back(WholeValue(static_cast<std::int64_t>(v)));
        } else {
            values.push_back(RealValue(v));
        }
    }
    return values;
}

struct Varied {
    // Points at the entry FindParam returned; this struct does not own it.
    const ParamInfo* info;
    std::vector<Value> values;
};

// Keeps the parameters in the file's order, which decides the order of the cases and of the
// summary's columns. An empty object is accepted and leads to a single case, the base itself; an
// empty list is refused, as it would leave no combination at all.
std::vector<Varied> ReadVary(const SweepJson& j) {
    const std::string entry = Key("vary");
    if (!j.is_object()) {
        throw Fault{entry, "an object of parameter names expected"};
    }
    std::vector<Varied> varied;
    for (const auto& [name, given] : j.items()) {
        const std::string e = entry + "." + Key(name);
        const ParamInfo* info = FindParam(name);
        if (info == nullptr) {
            throw Fault{e, "unknown parameter; known: " + JoinNames(ParamTable())};
        }
        Varied v{info, {}};
        if (given.is_array()) {
            if (given.empty()) {
                throw Fault{e, "the list is empty"};
            }
            // Bounds each list before its values are read; Expand bounds the combinations later.
            if (given.size() > kMaxSweepCases) {
                throw Fault{e, "more than " + std::to_string(kMaxSweepCases) + " values"};
            }
            for (std::size_t i = 0; i < given.size(); ++i) {
                v.values.push_back(ListValue(*info, given[i], Index(e, i)));
            }
        } else if (given.is_object()) {
            v.values = RangeValues(*info, given, e);
        } else {
            throw Fault{e, "a list of values or {\"from\": A, \"to\": B, \"count\": N} expected"};
        }
        varied.push_back(std::move(v));
    }
    return varied;
}

// Makes each case from a copy of the base panel and overwrites only the varied texts. With zip the
// lists are walked side by side, otherwise every combination is taken.
std::vector<SweepCase> Expand(const std::vector<Varied>& varied, bool zip, const CaseData& base) {
    const PanelInput basePanel = PanelFromParams(base.params);
    std::vector<SweepCase> cases;
    // pick holds one index for each varied parameter, in the same order. The shown values are
    // pushed in that order too, which the summary needs to put them under the right names.
    const auto add = [&](const std::vector<std::size_t>& pick) {
        SweepCase c{basePanel, {}};
        for (std::size_t k = 0; k < varied.size(); ++k) {
            const Value& value = varied[k].values[pick[k]];
            c.panel.text(varied[k].info->name) = value.panel;
            c.values.push_back(value.shown);
        }
        cases.push_back(std::move(c));
    };
    if (zip) {
        // With nothing varied there is still one case to run, the base, so n is 1 and not 0.
        const std::size_t n = varied.empty() ? 1 : varied.front().values.size();
        for (const Varied& v : varied) {
            if (v.values.size() != n) {
                throw Fault{Key("vary"), "\"zip\" takes lists of the same length: " +
                                             Key(varied.front().info->name) + " has " +
                                             std::to_string(n) + " values, " + Key(v.info->name) +
                                             " has " + std::to_string(v.values.size())};
            }
        }
        // Case i takes the i-th value of each list: 1, 2 beside 10, 20 gives the cases (1, 10) and
        // (2, 20).
        for (std::size_t i = 0; i < n; ++i) {
            add(std::vector<std::size_t>(varied.size(), i));
        }
        return cases;
    }
    std::size_t total = 1;
    for (const Varied& v : varied) {
        // The limit is tested after each factor, so the product stops growing as soon as it passes
        // the limit and no cases are built for an oversized sweep.
        total *= v.values.size();
        if (total > kMaxSweepCases) {
            throw Fault{Key("vary"),
                        "more than " + std::to_string(kMaxSweepCases) + " combinations"};
        }
    }
    // An odometer: the last-named parameter turns fastest.
    std::vector<std::size_t> pick(varied.size(), 0);
    // Lists of 2 and 3 values give the picks 00, 01, 02, 10, 11, 12. A wheel that runs past its
    // end returns to 0 and the loop goes on to the one before it; otherwise the break stops the
    // carry. After the last case the wheels are back at 0, so it is total that ends the loop.
    for (std::size_t i = 0; i < total; ++i) {
        add(pick);
        for (std::size_t k = varied.size(); k-- > 0;) {
            if (++pick[k] < varied[k].values.size()) {
                break;
            }
            pick[k] = 0;
        }
    }
    return cases;
}

SweepOutputs ReadOutputs(const SweepJson& j) {
    const std::string entry = Key("outputs");
    if (!j.is_object()) {
        throw Fault{entry, "an object expected, e.g. {\"checkpoint\": true}"};
    }
    SweepOutputs outputs;
    for (const auto& [key, value] : j.items()) {
        const std::string e = entry + "." + Key(key);
        // Points straight at the field to set, and a null pointer stands for an unknown name.
        // Outputs that are not named keep the defaults of SweepOutputs.
        bool* flag = key == "checkpoint" ? &outputs.checkpoint
                     : key == "vtk"      ? &outputs.vtk
                     : key == "history"  ? &outputs.history
                                         : nullptr;
        if (flag == nullptr) {
            throw Fault{e, "unknown output; known: checkpoint, vtk, history"};
        }
        if (!value.is_boolean()) {
            throw Fault{e, "true or false expected"};
        }
        *flag = value.get<bool>();
    }
    return outputs;
}

// Hands the three numbers on as text, so that ReadCentrelineRange applies its own checks to them.
// FormatRoundTrip keeps the ends exact through that detour.
std::optional<CentrelineRange> ReadAxis(const SweepJson& j) {
    const std::string entry = Key("centreline");
    if (!j.is_array() || j.size() != 3) {
        throw Fault{entry, "[x0, x1, n] expected"};
    }
    const Real x0 = ReadNumber(j[0], entry);
    const Real x1 = ReadNumber(j[1], entry);
    if (!j[2].is_number_integer()) {
        throw Fault{entry, "[x0, x1, n] expected, n a whole number"};
    }
    const CentrelineRangeCheck checked =
        ReadCentrelineRange(FormatRoundTrip(x0), FormatRoundTrip(x1),
                            j[2].is_number_unsigned() ? std::to_string(j[2].get<std::uint64_t>())
                                                      : std::to_string(j[2].get<std::int64_t>()));
    if (!checked.ok()) {
        throw Fault{entry, checked.message};
    }
    return checked.range;
}

// Shown to the user, while the array in ReadSweepObject does the testing. A key added to one must
// be added to the other.
constexpr const char* kKnownKeys =
    "base, vary, combine, steps, dt, avg_points, probes, centreline, outputs, repeat, precision";

// Checks the key names first, then that the required ones are there, and only then reads values.
// The reads of base, vary and steps with operator[] rely on that order.
Sweep ReadSweepObject(const SweepJson& root, const std::string& path) {
    if (!root.is_object()) {
        throw Fault{"", "a JSON object expected"};
    }
    for (const auto& [key, value] : root.items()) {
        const std::string_view known[] = {"base",    "vary",       "combine",  "steps",
                                          "dt",      "avg_points", "probes",   "centreline",
                                          "outputs", "repeat",     "precision"};
        if (std::find(std::begin(known), std::end(known), key) == std::end(known)) {
            throw Fault{Key(key), std::string("unknown key; known: ") + kKnownKeys};
        }
    }
    for (const char* key : {"base", "vary", "steps"}) {
        if (!root.contains(key)) {
            throw Fault{Key(key), "missing"};
        }
    }
    Sweep s;
    s.path = path;
    s.base = ReadBase(root["base"], path);
    const std::vector<Varied> varied = ReadVary(root["vary"]);
    bool zip = false;
    if (root.contains("combine")) {
        const SweepJson& c = root["combine"];
        if (!c.is_string() ||
            (c.get<std::string>() != "product" && c.get<std::string>() != "zip")) {
            throw Fault{Key("combine"), "\"product\" or \"zip\" expected"};
        }
        zip = c.get<std::string>() == "zip";
    }
    // Zero steps are allowed: the run then reports the model as it was built.
    s.steps = static_cast<std::int32_t>(
        ReadWhole(root["steps"], Key("steps"), 0, std::numeric_limits<std::int32_t>::max()));
    // The base case supplies the step size unless the sweep gives its own.
    s.dt = s.base.run.dt;
    if (root.contains("dt")) {
        s.dt = ReadNumber(root["dt"], Key("dt"));
        if (!(s.dt > 0)) {
            throw Fault{Key("dt"), kStepSizeMessage};
        }
    }
    // A list in the sweep replaces the points of the base, even when it is empty: "avg_points": []
    // turns them off, while leaving the key out keeps them.
    if (root.contains("avg_points")) {
        s.avgPoints = ReadPoints(root["avg_points"], Key("avg_points"),
                                 static_cast<std::size_t>(kMaxAvgSpeedPoints));
    } else if (s.base.run.avgEnabled) {
        s.avgPoints = s.base.run.avgPoints;
    }
    if (root.contains("probes")) {
        s.probes = ReadPoints(root["probes"], Key("probes"), kMaxSweepProbes);
    }
    if (root.contains("centreline")) {
        s.centreline = ReadAxis(root["centreline"]);
    }
    if (root.contains("outputs")) {
        s.outputs = ReadOutputs(root["outputs"]);
    }
    if (root.contains("repeat")) {
        s.repeats = static_cast<std::int32_t>(
            ReadWhole(root["repeat"], Key("repeat"), 1, kMaxSweepRepeats));
    }
    if (root.contains("precision")) {
        const SweepJson& p = root["precision"];
        if (!p.is_string() ||
            (p.get<std::string>() != "exact" && p.get<std::string>() != "double")) {
            throw Fault{Key("precision"), "\"exact\" or \"double\" expected"};
        }
        s.mode = p.get<std::string>() == "double" ? EvaluationMode::Double : EvaluationMode::Packed;
    }
    for (const Varied& v : varied) {
        s.varied.push_back(v.info->name);
    }
    s.cases = Expand(varied, zip, s.base);
    // Expand has bounded the cases alone; this bounds the runs, cases times repeats.
    if (s.cases.size() * static_cast<std::size_t>(s.repeats) > kMaxSweepCases) {
        throw Fault{Key("repeat"), "more than " + std::to_string(kMaxSweepCases) + " runs in all"};
    }
    return s;
}

// --- the run's key ---

std::string Bits(Real v) {
    // Only the ten bytes that carry the 80-bit value are copied. A long double takes more room
    // than that in memory, and its padding may differ between equal numbers, which would give one
    // run two keys.
    unsigned char bytes[10];
    std::memcpy(bytes, &v, sizeof bytes);
    std::string out;
    // Goes from the last byte to the first, so on a little-endian machine the sign and exponent
    // lead: 1 comes out as 3fff8000000000000000.
    for (int i = 9; i >= 0; --i) {
        out += Format("%02x", bytes[i]);
    }
    return out;
}
std::string PointBits(const T3dPoint& p) {
    return Bits(p.x) + " " + Bits(p.y) + " " + Bits(p.z);
}

// --- a run ---

bool WriteIn(const std::string& folder, const char* name, const std::string& text,
             std::string& message) {
    return WriteFileAtomically(folder + "/" + name, text, message);
}

// An empty message is the sign of a run that went through; ReadRunRecord reads figures only then.
// The axis list is empty when no centreline was asked for or the run was refused.
std::string SweepObject(const std::string& id, std::int32_t repeat, Real dt, std::int32_t steps,
                        EvaluationMode mode, const std::string& message,
                        const std::vector<Real>& axis) {
    std::string out = "{\"id\": " + JsonString(id) + ", \"repeat\": " + std::to_string(repeat) +
                      ", \"dt\": " + JsonReal(dt) + ", \"steps\": " + std::to_string(steps) +
                      ", \"precision\": " + JsonString(PrecisionName(mode)) +
                      ", \"message\": " + JsonString(message) + ", \"axis\": [";
    for (std::size_t i = 0; i < axis.size(); ++i) {
        out += i ? ", " : "";
        out += JsonReal(axis[i]);
    }
    return out + "]}";
}

// The batch tool's --json object with the "sweep" object as its last key.
std::string ResultJson(const std::string& modelJson, const std::string& sweep) {
    // modelJson must end in exactly this text, because its length is cut off unseen. The cut
    // reopens the outer object, the sweep goes in after a comma, and the same text closes it
    // again.
    const std::string tail = "\n}\n";
    std::string out = modelJson.substr(0, modelJson.size() - tail.size());
    out += ",\n  \"sweep\": ";
    out += sweep;
    out += tail;
    return out;
}

// A real of result.json: null is a value that was not finite.
Real ResultReal(const SweepJson& j) {
    if (j.is_null()) {
        return std::numeric_limits<Real>::quiet_NaN();
    }
    if (!j.is_number()) {
        // ReadRunRecord catches this and gives no record, so the text does not reach the user.
        throw Fault{"", "not a number"};
    }
    return NumberValue(j);
}
T3dVector ResultVector(const SweepJson& j) {
    if (!j.is_array() || j.size() != 3) {
        throw Fault{"", "not a vector"};
    }
    return T3dVector{ResultReal(j[0]), ResultReal(j[1]), ResultReal(j[2])};
}

// --- the summary ---

std::string Cell(const std::string& text) {
    // Quotes a cell only when it holds a comma, a quote or a line break, and doubles the quotes
    // inside it: say "no", then stop becomes "say ""no"", then stop".
    if (text.find_first_of(",\"\n\r") == std::string::npos) {
        return text;
    }
    std::string out = "\"";
    for (const char c : text) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    return out + "\"";
}

Real Speed(const T3dVector& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// The figures of a run in the summary's order.
std::vector<Real> FigureValues(const RunFigures& f) {
    // The order here must stay that of FigureNames, because the summary pairs the two by position:
    // free frames, four numbers for each mean, four for each probe, then the axis.
    std::vector<Real> out{static_cast<Real>(f.freeFrames)};
    for (const T3dVectorArray* vectors : {&f.means, &f.probes}) {
        for (const T3dVector& v : *vectors) {
            out.insert(out.end(), {v.x, v.y, v.z, Speed(v)});
        }
    }
    out.insert(out.end(), f.axis.begin(), f.axis.end());
    return out;
}

// Derives the columns from the sweep alone, so the header is known before any run has finished.
// Two averaging points, one probe and a centreline of 5 points give 1 + 4 * 2 + 4 * 1 + 5 = 18
// names.
std::vector<std::string> FigureNames(const Sweep& s) {
    std::vector<std::string> names{"free_frames"};
    const auto vectors = [&](const char* prefix, std::size_t count) {
        for (std::size_t k = 1; k <= count; ++k) {
            for (const char* c : {"_vx", "_vy", "_vz", "_speed"}) {
                names.push_back(prefix + std::to_string(k) + c);
            }
        }
    };
    vectors("avg", s.avgPoints.size());
    vectors("probe", s.probes.size());
    if (s.centreline) {
        for (std::int32_t k = 1; k <= s.centreline->n; ++k) {
            names.push_back("axis" + std::to_string(k) + "_v");
        }
    }
    return names;
}

}  // namespace

// The last argument of parse turns its exceptions off, so bad JSON shows as a discarded value.
// Faults of content and type errors of the JSON library are caught below, and both become messages
// that start with the path.
SweepCheck ReadSweep(std::string_view text, const std::string& path) {
    const SweepJson root = SweepJson::parse(text.begin(), text.end(), nullptr, false);
    if (root.is_discarded()) {
        return {std::nullopt, path + ": not JSON"};
    }
    try {
        return {ReadSweepObject(root, path), {}};
    } catch (const Fault& fault) {
        return {std::nullopt,
                path + ": " + (fault.entry.empty() ? "" : fault.entry + ": ") + fault.what};
    } catch (const SweepJson::exception& e) {
        return {std::nullopt, path + ": " + e.what()};
    }
}

SweepCheck ReadSweepFile(const std::string& path) {
    std::string message;
    const std::optional<std::string> text = ReadTextFile(path, message);
    if (!text) {
        return {std::nullopt, message};
    }
    return ReadSweep(*text, path);
}

Real RepeatStep(Real dt, std::int32_t repeat) {
    return dt * (1 + static_cast<Real>(repeat) * 1e-12L);
}

// The 64-bit FNV-1a hash: exclusive-or with the byte first, then multiply, wrapping modulo 2^64 as
// unsigned arithmetic does. The cast to unsigned char matters where char is signed, since a byte
// above 127 would otherwise flip the upper bits too.
std::uint64_t Fnv1a64(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : text) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    }
    return hash;
}

// Spells out the run's settings as text, one to a line. Any change to this text, even to its
// spacing or order, changes the ids, and folders written under the former ids are then no longer
// found.
std::string RunKey(const Sweep& s, const SweepCase& c, std::int32_t repeat) {
    std::string key = "tarvelon-sweep-run 1\n";
    for (const ParamInfo& info : ParamTable()) {
        const std::string& text = c.panel.text(info.name);
        key += info.name;
        key += " ";
        // A real by its bits; a whole number or a switch by its text (and a
        // text that is no number as it is: the checks refuse it).
        const std::optional<Real> v =
            info.kind() == ParamKind::Real ? ParseReal(text) : std::nullopt;
        // Going by bits makes different spellings of a number one run: 0.50 and 0.5 give the same
        // line.
        key += v ? Bits(*v) : text;
        key += "\n";
    }
    key += "steps " + std::to_string(s.steps) + "\n";
    // This is the sweep's own dt, not the shifted one; the repeat line at the end is what
    // separates the repeats.
    key += "dt " + Bits(s.dt) + "\n";
    for (const T3dPoint& p : s.avgPoints) {
        key += "avg " + PointBits(p) + "\n";
    }
    for (const T3dPoint& p : s.probes) {
        key += "probe " + PointBits(p) + "\n";
    }
    if (s.centreline) {
        key += "axis " + Bits(s.centreline->x0) + " " + Bits(s.centreline->x1) + " " +
               std::to_string(s.centreline->n) + "\n";
    }
    key += Format("outputs checkpoint %d vtk %d history %d\n", s.outputs.checkpoint ? 1 : 0,
                  s.outputs.vtk ? 1 : 0, s.outputs.history ? 1 : 0);
    // An exact run adds no line, so its key says nothing about precision.
    if (!IsExact(s.mode)) {
        key += "precision double\n";
    }
    key += "repeat " + std::to_string(repeat) + "\n";
    return key;
}

// The zero padding makes each id 16 hex digits long, whatever the value of the hash.
std::string RunId(const Sweep& s, const SweepCase& c, std::int32_t repeat) {
    return Format("%016llx", static_cast<unsigned long long>(Fnv1a64(RunKey(s, c, repeat))));
}

std::string RunFolder(const std::string& dir, const std::string& id) {
    return (std::filesystem::path(dir) / id).string();
}

// Finished means that result.json was written, which includes a case that was refused or broke
// off: its message is the result. Stopped and WriteFailed leave no new result.json, so the run
// still counts as not done.
RunOutcome RunSweepCase(const Sweep& s, const SweepCase& c, std::int32_t repeat,
                        const std::string& folder, const std::atomic<bool>* stop,
                        std::string& message) {
    const std::string id = RunId(s, c, repeat);
    const Real dt = RepeatStep(s.dt, repeat);
    std::error_code error;
    // The error code is not examined; a folder that could not be made shows up as a failed write
    // further on.
    std::filesystem::create_directories(folder, error);
    // A result left by an earlier try goes first: until this run's result is
    // written, the folder is not a finished run.
    std::filesystem::remove(std::filesystem::path(folder) / "result.json", error);
    const auto result = [&](const std::string& json) {
        return WriteIn(folder, "result.json", json, message) ? RunOutcome::Finished
                                                             : RunOutcome::WriteFailed;
    };
    // Records the reason in place of a model, so that the case counts as done and its reason
    // reaches the summary.
    const auto refused = [&](const std::string& why) {
        return result("{\n  \"sweep\": " + SweepObject(id, repeat, dt, s.steps, s.mode, why, {}) +
                      "\n}\n");
    };
    const CheckResult checked = CheckPanel(c.panel);
    if (!checked.ok()) {
        return refused(checked.message);
    }
    CaseData data = s.base;
    data.params = *checked.params;
    data.run.dt = dt;
    data.run.avgEnabled = !s.avgPoints.empty();
    data.run.avgPoints = s.avgPoints;
    // The case gets the first probe only; the full list is kept in the sweep and goes into the
    // history and the result.
    if (!s.probes.empty()) {
        data.run.probe = s.probes.front();
    }
    if (!WriteIn(folder, "case.json", WriteCase(data), message)) {
        return RunOutcome::WriteFailed;
    }
    std::optional<TubeModel> model = TubeModel::Build(data.params, s.mode);
    if (!model) {
        return refused(kSingularSystemMessage);
    }
    if (!s.avgPoints.empty()) {
        model->SetAvgSpeedPoints(true, s.avgPoints);
    }
    std::optional<VtkSeries> vtk;
    if (s.outputs.vtk) {
        // The state before the first step is written as well, so the series starts at the model as
        // built.
        vtk = VtkSeries::Open(folder + "/vtk", message);
        if (!vtk || !vtk->WriteStep(*model, {}, static_cast<const FieldGrid*>(nullptr), message)) {
            return RunOutcome::WriteFailed;
        }
    }
    // The header is laid out for the number of probes and means, and each row below must supply as
    // many. The text is gathered in memory and written after the loop, so a stopped run leaves no
    // new history.csv.
    std::string history = HistoryHeader(s.probes.size(), model->AvgSpeedMeans.size()) + "\n";
    std::string runMessage;
    for (std::int32_t step = 0; step < s.steps; ++step) {
        // A singular system ends the stepping but not the function: the outputs are still written
        // for the steps that were done, and the message keeps the figures out of the summary.
        if (model->RunStep(dt) != StepStatus::Done) {
            runMessage = kSingularSystemMessage;
            runMessage += Format(" (шаг %d)", model->ModelStep + 1);
            break;
        }
        if (s.outputs.history) {
            std::vector<T3dVector> v(s.probes.size());
            model->VelocitiesAt(s.probes, v);
            history += HistoryRow(model->ModelStep, model->ModelTime, model->FreeFrames.size(), v,
                                  model->AvgSpeedMeans);
            history += "\n";
        }
        if (vtk && !vtk->WriteStep(*model, {}, static_cast<const FieldGrid*>(nullptr), message)) {
            return RunOutcome::WriteFailed;
        }
        // Looked at once a step, after the step is complete, so a stop waits for the step in hand.
        // A stop seen after the very last step still returns Stopped.
        if (stop != nullptr && stop->load()) {
            return RunOutcome::Stopped;
        }
    }
    if (vtk && vtk->LastStep() != model->ModelStep &&
        !vtk->WriteStep(*model, {}, static_cast<const FieldGrid*>(nullptr), message)) {
        return RunOutcome::WriteFailed;
    }
    if (s.outputs.history && !WriteIn(folder, "history.csv", history, message)) {
        return RunOutcome::WriteFailed;
    }
    // data carries the dt of this repeat, so the saved state goes with the step size it was
    // computed with.
    if (s.outputs.checkpoint &&
        !WriteIn(folder, "state.json", WriteCheckpoint(data, CaptureRunState(*model)), message)) {
        return RunOutcome::WriteFailed;
    }
    RunExtras extras;
    for (const T3dPoint& p : s.probes) {
        extras.probes.push_back(RunExtras::Probe{p, model->VelocityAt(p)});
    }
    std::vector<Real> axis;
    if (s.centreline) {
        for (const CentrelineRow& row : MakeCentrelineTable(*model, *s.centreline).rows) {
            axis.push_back(row.vModel);
        }
    }
    // Must remain the last write: once result.json is there, the folder is taken for a finished
    // run with its other files in place.
    return result(ResultJson(ModelJson(*model, extras),
                             SweepObject(id, repeat, dt, s.steps, s.mode, runMessage, axis)));
}

// Gives no record for whatever cannot be used: a missing or unreadable file, broken JSON, another
// run's id, or a missing or ill-typed entry. The caller cannot tell these apart and sees a run
// that is not finished.
std::optional<RunRecord> ReadRunRecord(const std::string& folder, const std::string& id) {
    std::string message;
    const std::string path = folder + "/result.json";
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        return std::nullopt;
    }
    const std::optional<std::string> text = ReadTextFile(path, message);
    if (!text) {
        return std::nullopt;
    }
    const SweepJson root = SweepJson::parse(text->begin(), text->end(), nullptr, false);
    if (root.is_discarded() || !root.is_object()) {
        return std::nullopt;
    }
    try {
        const SweepJson& sweep = root.at("sweep");
        // Guards against a result that was made under other settings and lies in this folder.
        if (sweep.at("id").get<std::string>() != id) {
            return std::nullopt;
        }
        RunRecord record;
        record.id = id;
        record.repeat = sweep.at("repeat").get<std::int32_t>();
        record.dt = ResultReal(sweep.at("dt"));
        record.message = sweep.at("message").get<std::string>();
        // A run with a message returns a record without figures, and the entries of the model are
        // not looked for, since a refused case wrote none.
        if (record.message.empty()) {
            RunFigures f;
            f.freeFrames = static_cast<std::int64_t>(root.at("FreeFrames").size());
            for (const SweepJson& m : root.at("avg").at("means")) {
                f.means.push_back(ResultVector(m));
            }
            // The probes may be absent, unlike the means and the axis, whose absence throws and
            // discards the record.
            if (root.contains("probes")) {
                for (const SweepJson& p : root.at("probes")) {
                    f.probes.push_back(ResultVector(p.at("velocity")));
                }
            }
            for (const SweepJson& v : sweep.at("axis")) {
                f.axis.push_back(ResultReal(v));
            }
            record.figures = std::move(f);
        }
        return record;
    } catch (const SweepJson::exception&) {
        return std::nullopt;
    } catch (const Fault&) {
        return std::nullopt;
    }
}

// Expects records[i][r] to belong to case i and repeat r. One row a case: ids, varied values, dt,
// steps, precision if it is not exact, figures and message. The header and the rows are built
// apart, so a column added to one needs its twin in the other.
std::string SweepSummaryCsv(const Sweep& s,
                            const std::vector<std::vector<std::optional<RunRecord>>>& records) {
    const std::vector<std::string> figures = FigureNames(s);
    const bool ensemble = s.repeats > 1;
    std::string out = "id";
    for (const std::string& name : s.varied) {
        out += ",";
        out += name;
    }
    out += ",dt,steps";
    const bool fast = !IsExact(s.mode);
    // The column appears only for a sweep that is not exact; the rows below test the same flag.
    if (fast) {
        out += ",precision";
    }
    for (const std::string& name : figures) {
        if (ensemble) {
            for (const char* stat : {"_mean", "_std", "_min", "_max"}) {
                out += ",";
                out += name + stat;
            }
        } else {
            out += ",";
            out += name;
        }
    }
    out += ",message\n";
    // Stops at the shorter of the two lists, so cases beyond the end of records get no row.
    for (std::size_t i = 0; i < s.cases.size() && i < records.size(); ++i) {
        const SweepCase& c = s.cases[i];
        std::string ids, message;
        std::vector<std::vector<Real>> values;  // one row of figures a repeat that went through
        for (std::int32_t r = 0; r < s.repeats; ++r) {
            if (r > 0) {
                ids += " ";
            }
            // The ids of the repeats share one cell with spaces between them, which needs no
            // quoting.
            ids += RunId(s, c, r);
            // The conditional yields a temporary optional, and binding it to a const reference
            // keeps it alive to the end of the loop body. A repeat beyond the end of the list
            // counts as not finished.
            const std::optional<RunRecord>& record =
                static_cast<std::size_t>(r) < records[i].size() ? records[i][r] : std::nullopt;
            if (!record) {
                // Overrides the message of an earlier repeat, while a failure found later does not
                // override this one. Among failures the first repeat's message is kept.
                message = kRunNotFinishedMessage;
            } else if (record->figures) {
                std::vector<Real> v = FigureValues(*record->figures);
                // A record with another number of figures than the header has names cannot be
                // matched to the columns, so it is left out.
                if (v.size() == figures.size()) {
                    values.push_back(std::move(v));
                }
            } else if (message.empty()) {
                message = ensemble ? Format("повтор %d: ", r) + record->message : record->message;
            }
        }
        out += ids;
        for (const std::string& value : c.values) {
            out += ",";
            out += value;
        }
        out += ",";
        out += FormatShortest(s.dt) + "," + std::to_string(s.steps);
        if (fast) {
            out += ",";
            out += PrecisionName(s.mode);
        }
        // No figures unless every repeat went through.
        const bool complete = message.empty() && !values.empty();
        for (std::size_t f = 0; f < figures.size(); ++f) {
            if (!complete) {
                // Empty cells keep the row as wide as the header: four for the four statistics of
                // an ensemble, one otherwise.
                out += ensemble ? ",,,," : ",";
                continue;
            }
            if (!ensemble) {
                out += ",";
                out += FormatShortest(values[0][f]);
                continue;
            }
            // For three repeats giving 1, 2 and 3 the mean is 2, the squares add up to 2, the
            // deviation is sqrt(2 / 2) = 1, and the ends are 1 and 3. A NaN among the values
            // carries into the mean and the deviation, while fmin and fmax pass over it if they
            // have another number to take.
            Real sum = 0, lo = values[0][f], hi = values[0][f];
            for (const std::vector<Real>& v : values) {
                sum += v[f];
                lo = std::fmin(lo, v[f]);
                hi = std::fmax(hi, v[f]);
            }
            const Real n = static_cast<Real>(values.size());
            const Real mean = sum / n;
            Real squares = 0;
            for (const std::vector<Real>& v : values) {
                squares += (v[f] - mean) * (v[f] - mean);
            }
            // Divides by n - 1, the sample form, which needs at least two values.
            const Real stddev = std::sqrt(squares / (n - 1));
            for (const Real x : {mean, stddev, lo, hi}) {
                out += ",";
                out += FormatShortest(x);
            }
        }
        out += ",";
        // Of the cells in a row only the message is free text, so it alone goes through Cell.
        out += Cell(message) + "\n";
    }
    return out;
}

}  // namespace tarvelon
