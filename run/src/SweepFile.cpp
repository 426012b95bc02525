// The sweep file: read, checked and expanded into its cases.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "tarvelon/core/NamedRows.h"
#include "tarvelon/core/Numbers.h"
#include "tarvelon/io/FileIO.h"
#include "tarvelon/io/Json.h"
#include "tarvelon/run/Outputs.h"
#include "tarvelon/run/RunSchema.h"
#include "tarvelon/run/Sweep.h"

namespace tarvelon {

namespace {

using SweepJson = JsonValue;

// A fault of the sweep file: the entry ("\"vary\".\"H\"") and what is wrong.
[[noreturn]] void Fail(const std::string& entry, const std::string& what) {
    throw Failure{entry.empty() ? what : entry + ": " + what};
}

std::string Key(const std::string& name) {
    return "\"" + name + "\"";
}
std::string Index(const std::string& entry, std::size_t i) {
    return entry + "[" + std::to_string(i) + "]";
}

// A finite number.
Real ReadNumber(const SweepJson& j, const std::string& entry) {
    const std::optional<Real> v = j.is_number() ? ReadJsonReal(j, JsonNumbers::File) : std::nullopt;
    if (!v || !std::isfinite(*v)) {
        Fail(entry, "a number expected");
    }
    return *v;
}
// A whole number from lo to hi.
std::int64_t ReadWhole(const SweepJson& j, const std::string& entry, std::int64_t lo,
                       std::int64_t hi) {
    const std::string range = WholeRangeText(lo, hi);
    if (j.is_number_unsigned()) {
        // A JSON number without a sign reads as unsigned.
        const std::uint64_t v = j.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(hi) || static_cast<std::int64_t>(v) < lo) {
            Fail(entry, range);
        }
        return static_cast<std::int64_t>(j.get<std::uint64_t>());
    }
    if (!j.is_number_integer() || j.get<std::int64_t>() < lo || j.get<std::int64_t>() > hi) {
        Fail(entry, range);
    }
    return j.get<std::int64_t>();
}

T3dPoint ReadPoint(const SweepJson& j, const std::string& entry) {
    if (!j.is_array() || j.size() != 3) {
        Fail(entry, "[x, y, z] expected");
    }
    return MakePoint(ReadNumber(j[0], entry), ReadNumber(j[1], entry), ReadNumber(j[2], entry));
}
T3dPointArray ReadPoints(const SweepJson& j, const std::string& entry, std::size_t maxCount) {
    if (!j.is_array()) {
        Fail(entry, "a list of [x, y, z] expected");
    }
    if (j.size() > maxCount) {
        Fail(entry, "at most " + std::to_string(maxCount) + " points");
    }
    T3dPointArray points;
    for (std::size_t i = 0; i < j.size(); ++i) {
        points.push_back(ReadPoint(j[i], Index(entry, i)));
    }
    return points;
}

// The base case: an object in the case file's form, or the path of a case
// file (relative to the sweep file's folder); read by the case reader, with
// its checks and messages.
CaseData ReadBase(const SweepJson& j, const std::string& sweepPath) {
    const std::string entry = Key("base");
    if (j.is_object()) {
        Result<CaseData> read = ReadCaseObject(j);
        if (!read.ok()) {
            Fail(entry, read.message());
        }
        return *std::move(read);
    }
    if (!j.is_string()) {
        Fail(entry, "a case object or the path of a case file expected");
    }
    std::filesystem::path path = j.get<std::string>();
    if (path.is_relative()) {
        path = std::filesystem::path(sweepPath).parent_path() / path;
    }
    const Result<std::string> text = ReadTextFile(path.string());
    if (!text.ok()) {
        Fail(entry, text.message());
    }
    Result<CaseData> read = ReadCase(*text);
    if (!read.ok()) {
        Fail(entry, FileMessage(path.string(), read.message()));
    }
    return *std::move(read);
}

// One varied value, and the text the summary shows of it.
struct Value {
    ParamValueType value;
    std::string shown;
};

Value RealValue(Real v) {
    return {v, FormatShortest(v)};
}
Value WholeValue(std::int64_t v) {
    return {static_cast<std::int32_t>(v), std::to_string(v)};
}

Value ListValue(const ParamInfo& info, const SweepJson& j, const std::string& entry) {
    switch (info.kind()) {
        case ParamKind::Boolean:
            if (!j.is_boolean()) {
                Fail(entry, "true or false expected");
            }
            return {j.get<bool>(), j.get<bool>() ? "true" : "false"};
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
            Fail(entry + "." + Key(key), "unknown key; known: from, to, count");
        }
    }
    for (const char* key : {"from", "to", "count"}) {
        if (!j.contains(key)) {
            Fail(entry, std::string("\"") + key + "\" is missing");
        }
    }
    if (info.kind() == ParamKind::Boolean) {
        Fail(entry, "true or false takes a list, not from/to/count");
    }
    const Real a = ReadNumber(j["from"], entry + ".\"from\"");
    const Real b = ReadNumber(j["to"], entry + ".\"to\"");
    const std::int64_t n =
        ReadWhole(j["count"], entry + ".\"count\"", 1, static_cast<std::int64_t>(kMaxSweepCases));
    std::vector<Value> values;
    for (std::int64_t i = 0; i < n; ++i) {
        const Real v = n == 1       ? a
                       : i == n - 1 ? b
                                    : a + static_cast<Real>(i) * (b - a) / static_cast<Real>(n - 1);
        if (info.kind() == ParamKind::Integer) {
            if (v != std::nearbyint(v) || std::fabs(v) > std::numeric_limits<std::int32_t>::max()) {
                Fail(entry, "gives " + FormatShortest(v) + ", not a whole number");
            }
            values.push_back(WholeValue(static_cast<std::int64_t>(v)));
        } else {
            values.push_back(RealValue(v));
        }
    }
    return values;
}

struct Varied {
    const ParamInfo* info;
    std::vector<Value> values;
};

std::vector<Varied> ReadVary(const SweepJson& j) {
    const std::string entry = Key("vary");
    if (!j.is_object()) {
        Fail(entry, "an object of parameter names expected");
    }
    std::vector<Varied> varied;
    for (const auto& [name, given] : j.items()) {
        const std::string e = entry + "." + Key(name);
        const ParamInfo* info = FindParam(name);
        if (info == nullptr) {
            Fail(e, "unknown parameter; known: " + JoinNames(ParamTable()));
        }
        Varied v{info, {}};
        if (given.is_array()) {
            if (given.empty()) {
                Fail(e, "the list is empty");
            }
            if (given.size() > kMaxSweepCases) {
                Fail(e, "more than " + std::to_string(kMaxSweepCases) + " values");
            }
            for (std::size_t i = 0; i < given.size(); ++i) {
                v.values.push_back(ListValue(*info, given[i], Index(e, i)));
            }
        } else if (given.is_object()) {
            v.values = RangeValues(*info, given, e);
        } else {
            Fail(e, "a list of values or {\"from\": A, \"to\": B, \"count\": N} expected");
        }
        varied.push_back(std::move(v));
    }
    return varied;
}

// A whole number within the row's range.
std::int64_t ReadRowWhole(const RunSettingInfo& row, const SweepJson& j, const std::string& entry) {
    return ReadWhole(j, entry, static_cast<std::int64_t>(row.range->lo),
                     static_cast<std::int64_t>(row.range->hi));
}

// The run setting of a key of "tracers" ("rate": --tracer-rate); null for
// an unknown key.
const RunSettingInfo* TracerRow(std::string_view key) {
    for (const RunSettingInfo& row : RunSettingTable()) {
        const std::string_view k = row.sweepKey ? row.sweepKey : "";
        if (k.starts_with("tracers.") && k.substr(8) == key) {
            return &row;
        }
    }
    return nullptr;
}

std::vector<SweepCase> Expand(const std::vector<Varied>& varied, bool zip, const CaseData& base) {
    std::vector<SweepCase> cases;
    const auto add = [&](const std::vector<std::size_t>& pick) {
        SweepCase c{base.params, {}, std::nullopt, std::nullopt};
        for (std::size_t k = 0; k < varied.size(); ++k) {
            const Value& value = varied[k].values[pick[k]];
            SetParamValue(c.params, *varied[k].info, value.value);
            c.values.push_back(value.shown);
        }
        cases.push_back(std::move(c));
    };
    if (zip) {
        const std::size_t n = varied.empty() ? 1 : varied.front().values.size();
        for (const Varied& v : varied) {
            if (v.values.size() != n) {
                Fail(Key("vary"),
                     "\"zip\" takes lists of the same length: " + Key(varied.front().info->name) +
                         " has " + std::to_string(n) + " values, " + Key(v.info->name) + " has " +
                         std::to_string(v.values.size()));
            }
        }
        for (std::size_t i = 0; i < n; ++i) {
            add(std::vector<std::size_t>(varied.size(), i));
        }
        return cases;
    }
    std::size_t total = 1;
    for (const Varied& v : varied) {
        total *= v.values.size();
        if (total > kMaxSweepCases) {
            Fail(Key("vary"), "more than " + std::to_string(kMaxSweepCases) + " combinations");
        }
    }
    // An odometer: the last-named parameter turns fastest.
    std::vector<std::size_t> pick(varied.size(), 0);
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
        Fail(entry, "an object expected, e.g. {\"checkpoint\": true}");
    }
    SweepOutputs outputs;
    for (const auto& [key, value] : j.items()) {
        const std::string e = entry + "." + Key(key);
        bool* flag = key == FileOutput("checkpoint").sweepKey ? &outputs.checkpoint
                     : key == FileOutput("vtk").sweepKey      ? &outputs.vtk
                     : key == FileOutput("history").sweepKey  ? &outputs.history
                                                              : nullptr;
        if (flag == nullptr) {
            Fail(e, "unknown output; known: " + SweepOutputKeys());
        }
        if (!value.is_boolean()) {
            Fail(e, "true or false expected");
        }
        *flag = value.get<bool>();
    }
    return outputs;
}

std::optional<CentrelineRange> ReadAxis(const SweepJson& j) {
    const std::string entry = Key("centreline");
    if (!j.is_array() || j.size() != 3) {
        Fail(entry, "[x0, x1, n] expected");
    }
    const Real x0 = ReadNumber(j[0], entry);
    const Real x1 = ReadNumber(j[1], entry);
    if (!j[2].is_number_integer()) {
        Fail(entry, "[x0, x1, n] expected, n a whole number");
    }
    // A count beyond the 32 bits is out of the range's bounds either way.
    const std::int64_t n =
        j[2].is_number_unsigned()
            ? static_cast<std::int64_t>(
                  std::min<std::uint64_t>(j[2].get<std::uint64_t>(), INT32_MAX))
            : std::clamp<std::int64_t>(j[2].get<std::int64_t>(), INT32_MIN, INT32_MAX);
    const Result<CentrelineRange> checked =
        CheckCentrelineRange(CentrelineRange{x0, x1, static_cast<std::int32_t>(n)});
    if (!checked.ok()) {
        Fail(entry, checked.message());
    }
    return *checked;
}

// The keys of a sweep file, the reader's and the help's.
constexpr SweepKeyInfo kSweepKeys[] = {
    {"base", "object or text", true,
     "the case the runs start from: a case file's object, or its path (relative to the sweep "
     "file's folder)"},
    {"vary", "object", true,
     "for each parameter by its --set name a list of values, or {\"from\": A, \"to\": B, "
     "\"count\": N} (N values from A to B, both ends exactly); {} for none"},
    {"combine", "text", false,
     "\"product\" (default: every combination) or \"zip\" (lists of one length taken together)"},
    {"steps", "whole number", true, "the time steps of every run (0 or more)"},
    {"dt", "number", false, "the step size (default: the base case's)"},
    {"avg_points", "[[x, y, z], ...]", false,
     "the average-speed points (default: the base case's, when its averaging is on)"},
    {"probes", "[[x, y, z], ...]", false, "the velocity at these points after the steps"},
    {"centreline", "[x0, x1, n]", false, "|V| on the axis, as --centreline"},
    {"outputs", "object", false,
     "the files each run writes besides case.json and result.json: {\"checkpoint\": true, "
     "\"history\": true, \"vtk\": true}"},
    {"repeat", "whole number", false,
     "the runs of each case, 1 to 1000 (default 1): repeat r takes a step perturbed in its last "
     "digits, and the summary gives the ensemble's figures"},
    {"precision", "text", false,
     "\"exact\", \"double\" or \"tree\", as --precision (default: the base case's mode)"},
    {"tree_tolerance", "number", false, "with \"precision\": \"tree\", as --tree-tolerance"},
    {"average_from", "number", false,
     "T0: every run averages in time from T0 seconds on (the centreline, field and avg_points)"},
    {"average_every", "whole number", false, "K of the field grid (default 200)"},
    {"field", "[x0, x1, nx, r0, r1, nr]", false, "the grid averaged in time (with average_from)"},
    {"tracers", "object", false,
     "{\"source\": \"point:X\" | \"disk:X,R\" | \"ring:X,R\"} and optionally \"distances\": "
     "[x0, x1, n], \"rate\" or \"count\", \"from\", \"diffusivity\", \"seed\", "
     "\"capture_depth\", \"escape_radius\", \"time_limit\", \"frozen\": as the --tracers options "
     "(default: the base case's tracers)"},
    {"convergence", "object", false,
     "{\"levels\": L} and optionally \"rtol\", \"atol\", \"every\", \"target\": a convergence "
     "study of the base case instead of \"vary\", as --convergence; \"max_level\": K, "
     "\"time_budget\": MINUTES and \"figures\": [names] refine it until answered, as "
     "--max-level, --time-budget and --convergence-figures"},
    {"level", "whole number", false,
     "every case at level K of the study's rule, 0 to 5 (default 0), as --level: the "
     "parameters, dt, steps and average_every refined"},
    {"step_order", "whole number", false,
     "1 (default) or 2: the free frames moved by the second-order (Heun) step, as --step-order"},
};

std::string KnownKeys() {
    std::string out;
    for (const SweepKeyInfo& k : kSweepKeys) {
        out += (out.empty() ? "" : ", ") + std::string(k.key);
    }
    return out;
}

// "tracers": {"source": "point:X" | "disk:X,R" | "ring:X,R", and optionally
// "distances": [x0, x1, n], "rate": N or "count": M, "from", "diffusivity",
// "seed", "capture_depth", "escape_radius", "time_limit", "frozen"}, checked
// with the base case's parameters.
void ReadTracers(const SweepJson& j, Sweep& s) {
    const std::string entry = Key("tracers");
    if (!j.is_object()) {
        Fail(entry, "an object expected");
    }
    for (const auto& [key, value] : j.items()) {
        if (TracerRow(key) == nullptr) {
            Fail(entry + "." + Key(key), "unknown key");
        }
    }
    if (!j.contains("source") || !j["source"].is_string()) {
        Fail(entry + "." + Key("source"), "\"point:X\", \"disk:X,R\" or \"ring:X,R\" expected");
    }
    const Result<TracerSource> source = ReadTracerSource(j["source"].get<std::string>());
    if (!source.ok()) {
        Fail(entry + "." + Key("source"), source.message());
    }
    TracerSetup t;
    t.sources = {*source};
    t.count = kDefaultTracerRate;
    if (j.contains("distances")) {
        const SweepJson& d = j["distances"];
        const std::string at = entry + "." + Key("distances");
        if (!d.is_array() || d.size() != 3 || !d[2].is_number_integer()) {
            Fail(at, "[x0, x1, n] expected, n a whole number");
        }
        const Result<std::vector<TracerSource>> row = ReadCaptureDistances(
            FormatShortest(ReadNumber(d[0], at)) + "," + FormatShortest(ReadNumber(d[1], at)) +
                "," + std::to_string(ReadWhole(d[2], at, 0, INT32_MAX)),
            *source);
        if (!row.ok()) {
            Fail(at, row.message());
        }
        t.sources = *row;
    }
    if (j.contains("rate") && j.contains("count")) {
        Fail(entry + "." + Key("count"), "rate and count exclude each other");
    }
    for (const char* key : {"rate", "count"}) {
        if (j.contains(key)) {
            t.count = ReadRowWhole(*TracerRow(key), j[key], entry + "." + Key(key));
            t.atOnce = std::string_view(key) == "count";
        }
    }
    const auto number = [&](const char* key) { return ReadNumber(j[key], entry + "." + Key(key)); };
    if (j.contains("from")) {
        t.from = number("from");
    }
    if (j.contains("diffusivity")) {
        t.diffusivity = number("diffusivity");
    }
    if (j.contains("seed")) {
        t.seed = static_cast<std::uint64_t>(
            ReadRowWhole(*TracerRow("seed"), j["seed"], entry + "." + Key("seed")));
    }
    if (j.contains("capture_depth")) {
        t.captureDepth = number("capture_depth");
    }
    if (j.contains("escape_radius")) {
        t.escapeRadius = number("escape_radius");
    }
    if (j.contains("time_limit")) {
        t.timeLimit = number("time_limit");
    }
    if (j.contains("frozen")) {
        if (!j["frozen"].is_boolean()) {
            Fail(entry + "." + Key("frozen"), "true or false expected");
        }
        s.captureFrozen = j["frozen"].get<bool>();
    }
    const Result<TracerSetup> checked = CheckTracerSetup(t, s.base.params);
    if (!checked.ok()) {
        Fail(entry, checked.message());
    }
    s.tracers = *checked;
}

FieldGrid ReadGrid(const SweepJson& j) {
    const std::string entry = Key("field");
    if (!j.is_array() || j.size() != 6 || !j[2].is_number_integer() || !j[5].is_number_integer()) {
        Fail(entry, "[x0, x1, nx, r0, r1, nr] expected, nx and nr whole numbers");
    }
    const auto whole = [&](const SweepJson& v) {
        return static_cast<std::int32_t>(ReadWhole(v, entry, 0, INT32_MAX));
    };
    const Result<FieldGrid> checked =
        CheckFieldGrid(FieldGrid{ReadNumber(j[0], entry), ReadNumber(j[1], entry), whole(j[2]),
                                 ReadNumber(j[3], entry), ReadNumber(j[4], entry), whole(j[5])});
    if (!checked.ok()) {
        Fail(entry, checked.message());
    }
    if (static_cast<std::size_t>(checked->nx) * static_cast<std::size_t>(checked->nr) >
        kMaxAveragedGridPoints) {
        Fail(entry, Format("at most %zu points are averaged", kMaxAveragedGridPoints));
    }
    return *checked;
}

// The time averages: T0 within the run, K, and something to average.
void ReadAveraging(const SweepJson& root, Sweep& s) {
    if (root.contains("average_every") && !root.contains("average_from")) {
        Fail(Key("average_every"), "needs average_from");
    }
    if (root.contains("field") && !root.contains("average_from")) {
        Fail(Key("field"), "the grid of the time averages: needs average_from");
    }
    if (!root.contains("average_from")) {
        return;
    }
    const Result<Real> from =
        CheckAverageFrom(ReadNumber(root["average_from"], Key("average_from")));
    if (!from.ok()) {
        Fail(Key("average_from"), from.message());
    }
    if (*from > static_cast<Real>(s.steps) * s.dt) {
        Fail(Key("average_from"), "after the runs' end (steps times dt)");
    }
    s.averageFrom = *from;
    if (root.contains("average_every")) {
        const Result<std::int32_t> every =
            CheckAverageEvery(ReadWhole(root["average_every"], Key("average_every"), 0, INT32_MAX));
        if (!every.ok()) {
            Fail(Key("average_every"), every.message());
        }
        s.averageEvery = *every;
    }
    if (root.contains("field")) {
        s.field = ReadGrid(root["field"]);
        // The first step at T0 or later, then the first grid step from it.
        const std::int64_t first =
            std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(*from / s.dt)));
        const std::int64_t grid = (first + s.averageEvery - 1) / s.averageEvery * s.averageEvery;
        if (grid > s.steps) {
            Fail(Key("field"), Format("averaged every %d steps (average_every): no sample before "
                                      "the runs' end",
                                      s.averageEvery));
        }
    }
    if (!s.centreline && !s.field && s.avgPoints.empty() && !root.contains("convergence")) {
        Fail(Key("average_from"), "nothing to average: give centreline, field or avg_points");
    }
}

// "convergence": {"levels": L, and optionally "rtol", "atol", "every",
// "target", "max_level", "time_budget", "figures"}: the cases become the
// levels of the base case; the averages start at average_from, or halfway
// through the runs without it.
void ReadConvergence(const SweepJson& j, Sweep& s) {
    const std::string entry = Key("convergence");
    if (!j.is_object() || !j.contains("levels")) {
        Fail(entry, "{\"levels\": L, \"rtol\": R, \"atol\": A, \"every\": K} expected");
    }
    ConvergenceSettings settings;
    // The levels first: the finest level's bound is theirs.
    const Result<std::int32_t> levels =
        CheckConvergenceLevels(ReadWhole(j["levels"], entry + "." + Key("levels"), 0, INT32_MAX));
    if (!levels.ok()) {
        Fail(entry + "." + Key("levels"), levels.message());
    }
    settings.levels = *levels;
    const auto refine = [&]() -> ConvergenceRefinement& {
        if (!settings.refine) {
            settings.refine = ConvergenceRefinement{kMaxConvergenceLevels - 1, {}, {}};
        }
        return *settings.refine;
    };
    for (const auto& [key, value] : j.items()) {
        const std::string e = entry + "." + Key(key);
        if (key == "levels") {
            continue;
        } else if (key == "target") {
            const Result<Real> target = CheckConvergenceTolerance(ReadNumber(value, e), "target");
            if (!target.ok()) {
                Fail(e, target.message());
            }
            settings.target = *target;
        } else if (key == "max_level") {
            const Result<std::int32_t> max =
                CheckMaxLevel(ReadWhole(value, e, INT32_MIN, INT32_MAX), settings.levels);
            if (!max.ok()) {
                Fail(e, max.message());
            }
            refine().maxLevel = *max;
        } else if (key == "time_budget") {
            const Result<Real> minutes = CheckTimeBudget(ReadNumber(value, e));
            if (!minutes.ok()) {
                Fail(e, minutes.message());
            }
            refine().minutes = *minutes;
        } else if (key == "figures") {
            if (!value.is_array() || value.empty()) {
                Fail(e, "a list of the study's figures by name expected");
            }
            for (const SweepJson& name : value) {
                if (!name.is_string()) {
                    Fail(e, "a list of the study's figures by name expected");
                }
                refine().figures.push_back(name.get<std::string>());
            }
        } else if (key == "rtol" || key == "atol") {
            const Result<Real> tol = CheckConvergenceTolerance(ReadNumber(value, e), key.c_str());
            if (!tol.ok()) {
                Fail(e, tol.message());
            }
            (key == "rtol" ? settings.rtol : settings.atol.emplace()) = *tol;
        } else if (key == "every") {
            settings.every = static_cast<std::int32_t>(ReadWhole(value, e, 1, INT32_MAX));
        } else {
            Fail(e,
                 "unknown key; known: levels, rtol, atol, every, target, max_level, time_budget, "
                 "figures");
        }
    }
    settings.from = s.averageFrom.value_or(static_cast<Real>(s.steps) * s.dt / 2);
    if (const std::optional<std::string> fault = MakeConvergenceCases(s, settings)) {
        Fail(entry, *fault);
    }
}

Sweep ReadSweepObject(const SweepJson& root, const std::string& path) {
    if (!root.is_object()) {
        Fail("", "a JSON object expected");
    }
    for (const auto& item : root.items()) {
        const std::string& key = item.key();
        const auto known = std::find_if(std::begin(kSweepKeys), std::end(kSweepKeys),
                                        [&key](const SweepKeyInfo& k) { return key == k.key; });
        if (known == std::end(kSweepKeys)) {
            Fail(Key(key), "unknown key; known: " + KnownKeys());
        }
    }
    const bool convergence = root.contains("convergence");
    for (const char* key : {"base", "vary", "steps"}) {
        if (!root.contains(key) && !(convergence && std::string_view(key) == "vary")) {
            Fail(Key(key), "missing");
        }
    }
    if (convergence && root.contains("vary")) {
        Fail(Key("vary"), "a convergence study varies the discretization itself: no vary with it");
    }
    Sweep s;
    s.path = path;
    s.base = ReadBase(root["base"], path);
    const std::vector<Varied> varied = convergence ? std::vector<Varied>{} : ReadVary(root["vary"]);
    bool zip = false;
    if (root.contains("combine")) {
        const SweepJson& c = root["combine"];
        if (!c.is_string() ||
            (c.get<std::string>() != "product" && c.get<std::string>() != "zip")) {
            Fail(Key("combine"), "\"product\" or \"zip\" expected");
        }
        zip = c.get<std::string>() == "zip";
    }
    s.steps =
        static_cast<std::int32_t>(ReadRowWhole(RunSetting("steps"), root["steps"], Key("steps")));
    s.dt = s.base.run.dt;
    if (root.contains("dt")) {
        const Result<Real> dt = CheckStepSize(ReadNumber(root["dt"], Key("dt")));
        if (!dt.ok()) {
            Fail(Key("dt"), dt.message());
        }
        s.dt = *dt;
    }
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
    // The base case's mode and tracers, unless the sweep names its own.
    s.mode = s.base.run.mode;
    s.treeTolerance = s.base.run.treeTolerance;
    s.tracers = s.base.run.tracers;
    if (root.contains("precision")) {
        s.treeTolerance = kDefaultTreeTolerance;
        const SweepJson& p = root["precision"];
        const std::string name = p.is_string() ? p.get<std::string>() : std::string();
        if (name != "exact" && name != "double" && name != "tree") {
            Fail(Key("precision"), "\"exact\", \"double\" or \"tree\" expected");
        }
        s.mode = name == "double" ? EvaluationMode::Double
                 : name == "tree" ? EvaluationMode::Tree
                                  : EvaluationMode::Packed;
    }
    if (root.contains("tree_tolerance")) {
        if (s.mode != EvaluationMode::Tree) {
            Fail(Key("tree_tolerance"), "goes with \"precision\": \"tree\"");
        }
        const Real tolerance = ReadNumber(root["tree_tolerance"], Key("tree_tolerance"));
        const Result<TreeSettings> tree = TreeSettingsFor(static_cast<double>(tolerance));
        if (!tree.ok()) {
            Fail(Key("tree_tolerance"), tree.message());
        }
        s.treeTolerance = static_cast<double>(tolerance);
    }
    if (root.contains("step_order")) {
        const Result<std::int32_t> order = CheckStepOrder(
            ReadRowWhole(RunSetting("step-order"), root["step_order"], Key("step_order")));
        if (!order.ok()) {
            Fail(Key("step_order"), order.message());
        }
        s.stepOrder = *order;
    }
    ReadAveraging(root, s);
    std::int32_t level = 0;
    if (root.contains("level")) {
        if (convergence) {
            Fail(Key("level"), "a convergence study makes its own levels: no level with it");
        }
        level = static_cast<std::int32_t>(
            ReadWhole(root["level"], Key("level"), 0, kMaxConvergenceLevels - 1));
    }
    if (root.contains("tracers")) {
        ReadTracers(root["tracers"], s);
    }
    if (convergence) {
        ReadConvergence(root["convergence"], s);
    } else {
        for (const Varied& v : varied) {
            s.varied.push_back(v.info->name);
        }
        s.cases = Expand(varied, zip, s.base);
    }
    if (level != 0) {
        if (const std::optional<std::string> fault = ApplySweepLevel(s, level)) {
            Fail(Key("level"), *fault);
        }
    }
    if (s.cases.size() * static_cast<std::size_t>(s.repeats) > kMaxSweepCases) {
        Fail(Key("repeat"), "more than " + std::to_string(kMaxSweepCases) + " runs in all");
    }
    return s;
}

}  // namespace

std::span<const SweepKeyInfo> SweepFileKeys() {
    return kSweepKeys;
}

std::string SweepFileHelp() {
    std::string out =
        "The sweep file: a JSON object with the keys below (those marked * required). Every entry "
        "is checked before any run starts; a fault names the entry and nothing runs.\n";
    for (const SweepKeyInfo& k : kSweepKeys) {
        out += std::string("  ") + k.key + (k.required ? " *" : "") + " (" + k.type +
               "): " + k.what + "\n";
    }
    out +=
        "Example (three inflow speeds, each run three times, the speed on the axis averaged "
        "from 20 s):\n"
        "  {\"base\": \"base.json\", \"vary\": {\"InflowSpeed\": [0.5, 1, 1.5]},\n"
        "   \"steps\": 1000, \"repeat\": 3, \"centreline\": [0, 1, 11], \"average_from\": 20,\n"
        "   \"outputs\": {\"checkpoint\": true}}";
    return out;
}

Result<Sweep> ReadSweep(std::string_view text, const std::string& path) {
    const std::optional<SweepJson> root = ParseJson(text);
    if (!root) {
        return Failure{path + ": not JSON"};
    }
    try {
        Result<Sweep> sweep = Catching([&] { return ReadSweepObject(*root, path); });
        if (!sweep.ok()) {
            return Failure{path + ": " + sweep.message()};
        }
        return sweep;
    } catch (const SweepJson::exception& e) {
        return Failure{path + ": " + e.what()};
    }
}

Result<Sweep> ReadSweepFile(const std::string& path) {
    const Result<std::string> text = ReadTextFile(path);
    if (!text.ok()) {
        return Failure{text.message()};
    }
    return ReadSweep(*text, path);
}

}  // namespace tarvelon
