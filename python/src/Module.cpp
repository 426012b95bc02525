// tarvelon._tarvelon: the model and its outputs for Python, over the layers
// without Qt. A case is read and checked as "Применить" checks it, a model is
// built, stepped and resumed by the batch tool's own code (RunRequest,
// BuildRunModel, RunStep, checkpoints), and every real leaves as a
// numpy.longdouble, so that nothing is rounded on the way. The docstrings
// here are what help() shows; tarvelon/__init__.pyi repeats the signatures.
#include <omp.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tarvelon/analysis/Centreline.h"
#include "tarvelon/analysis/Convergence.h"
#include "tarvelon/analysis/Flux.h"
#include "tarvelon/batch/BatchMain.h"
#include "tarvelon/core/Language.h"
#include "tarvelon/core/Numbers.h"
#include "tarvelon/core/Version.h"
#include "tarvelon/io/Capture.h"
#include "tarvelon/io/CaseFile.h"
#include "tarvelon/io/Export.h"
#include "tarvelon/io/FileIO.h"
#include "tarvelon/io/Json.h"
#include "tarvelon/run/RunRecorder.h"
#include "tarvelon/run/RunRequest.h"

namespace py = pybind11;

namespace tarvelon {
namespace {

using namespace py::literals;
using LongArray = py::array_t<long double>;

// --- reals in and out, bit for bit -------------------------------------------

// A Python number as the model's real: a numpy.longdouble (scalar or 0-d
// array) keeps its 64 bits of mantissa, a float and an int convert exactly
// (an int beyond 2^64 rounds, as the number rule would round its text).
// Nothing for anything that is not a number (bool included).
std::optional<Real> RealOf(py::handle value) {
    if (py::isinstance<py::bool_>(value)) {
        return std::nullopt;
    }
    if (py::isinstance<py::int_>(value)) {
        try {
            return static_cast<Real>(value.cast<long long>());
        } catch (const py::cast_error&) {
            return static_cast<Real>(value.cast<double>());
        }
    }
    if (py::isinstance<py::float_>(value)) {
        return static_cast<Real>(value.cast<double>());
    }
    const py::module_ numpy = py::module_::import("numpy");
    if (py::isinstance(value, numpy.attr("number")) || py::isinstance<py::array>(value)) {
        const py::array a = numpy.attr("asarray")(value);
        const char kind = a.dtype().kind();
        if (a.size() != 1 || (kind != 'f' && kind != 'i' && kind != 'u')) {
            return std::nullopt;
        }
        const LongArray real = numpy.attr("asarray")(a, "dtype"_a = numpy.attr("longdouble"));
        return *real.data();
    }
    return std::nullopt;
}

py::object LongScalar(Real value) {
    LongArray a(std::vector<py::ssize_t>{});
    *a.mutable_data() = value;
    return a[py::tuple()];
}

py::object OptionalScalar(const std::optional<Real>& value) {
    return value ? LongScalar(*value) : py::none();
}

LongArray Reals(const std::vector<Real>& values) {
    LongArray a(static_cast<py::ssize_t>(values.size()));
    std::copy(values.begin(), values.end(), a.mutable_data());
    return a;
}

// (N, 3) from points or vectors (x, y, z each).
template <class P>
LongArray Triples(const std::vector<P>& points) {
    LongArray a({static_cast<py::ssize_t>(points.size()), py::ssize_t{3}});
    long double* d = a.mutable_data();
    for (const P& p : points) {
        *d++ = p.x;
        *d++ = p.y;
        *d++ = p.z;
    }
    return a;
}

// NaN where an optional value does not exist (an undefined ratio, an error
// with too few data).
LongArray RealsOrNan(const std::vector<std::optional<Real>>& values) {
    std::vector<Real> plain;
    for (const std::optional<Real>& v : values) {
        plain.push_back(v ? *v : std::numeric_limits<Real>::quiet_NaN());
    }
    return Reals(plain);
}

// An array of points given by the caller: (N, 3), or (3,) for one. Its
// values as longdouble (a float64 array converts exactly).
T3dPointArray PointsOf(py::handle points, const char* what) {
    const py::module_ numpy = py::module_::import("numpy");
    const LongArray a = numpy.attr("asarray")(points, "dtype"_a = numpy.attr("longdouble"));
    const bool one = a.ndim() == 1 && a.shape(0) == 3;
    if (!one && !(a.ndim() == 2 && a.shape(1) == 3)) {
        throw py::value_error(std::string(what) + " must be an (N, 3) array of points");
    }
    const py::ssize_t n = one ? 1 : a.shape(0);
    const LongArray c = numpy.attr("ascontiguousarray")(a);
    const long double* d = c.data();
    T3dPointArray out(static_cast<std::size_t>(n));
    for (T3dPoint& p : out) {
        p = MakePoint(d[0], d[1], d[2]);
        d += 3;
    }
    return out;
}

// --- the case ----------------------------------------------------------------

constexpr const char* kRunKeys[] = {"dt"};

bool IsParamOrRunKey(const std::string& name) {
    return FindParam(name) != nullptr || name == "dt";
}

[[noreturn]] void Refuse(const std::string& message) {
    throw py::value_error(message);
}

// The values given by name into the parameters of `start`, read as the
// batch tool's --set reads its texts: a text by the number rule (as the
// panel reads it), a number as the number it is. A value that is no number
// of the row's kind (a text that does not read, NaN, an infinity, a
// fraction for a whole number) leaves 0 in its field and makes the row the
// unreadable one, so that the checks run as "Применить" runs them and give
// its message.
PanelValues ReadValues(const TubeParams& start, const py::dict& values) {
    PanelValues read{start, std::nullopt};
    for (const auto& [key, value] : values) {
        const std::string name = py::str(key);
        const ParamInfo* info = FindParam(name);
        if (info == nullptr) {
            continue;  // the run's keys (dt), read by the caller
        }
        const std::size_t row = static_cast<std::size_t>(info - ParamTable().data());
        bool ok = true;
        if (py::isinstance<py::str>(value)) {
            if (info->kind() == ParamKind::Boolean) {
                const std::string text = value.cast<std::string>();
                if (text != "true" && text != "false") {
                    Refuse(name + " takes True or False, got \"" + text + "\"");
                }
            }
            ok = ReadParamText(*info, value.cast<std::string>(), read.params);
        } else if (info->kind() == ParamKind::Boolean) {
            if (!py::isinstance<py::bool_>(value) &&
                !py::isinstance(value, py::module_::import("numpy").attr("bool_"))) {
                Refuse(name + " takes True or False, got " + py::repr(value).cast<std::string>());
            }
            SetParamValue(read.params, *info, ParamValueType(value.cast<bool>()));
        } else {
            const std::optional<Real> v = RealOf(value);
            if (!v) {
                Refuse(name + " takes a number, got " + py::repr(value).cast<std::string>());
            }
            if (info->kind() == ParamKind::Integer) {
                ok = std::isfinite(*v) && std::trunc(*v) == *v &&
                     *v >= std::numeric_limits<std::int32_t>::min() &&
                     *v <= std::numeric_limits<std::int32_t>::max();
                SetParamValue(read.params, *info,
                              ParamValueType(ok ? static_cast<std::int32_t>(*v) : 0));
            } else {
                ok = std::isfinite(*v);
                SetParamValue(read.params, *info, ParamValueType(ok ? *v : Real(0)));
            }
        }
        if (!ok) {
            if (!read.unreadable || row < *read.unreadable) {
                read.unreadable = row;
            }
        } else if (read.unreadable == row) {
            read.unreadable.reset();
        }
    }
    return read;
}

// The case `start` with the values given by name in place of its own, every
// one checked (the parameters by CheckPanelValues, the step size by
// CheckStepSize); a ValueError with the first fault's message, the case
// untouched.
CaseData WithValues(const CaseData& start, const py::dict& values) {
    for (const auto& [key, value] : values) {
        const std::string name = py::str(key);
        if (!IsParamOrRunKey(name)) {
            std::string known;
            for (const ParamInfo& info : ParamTable()) {
                known += std::string(known.empty() ? "" : ", ") + info.name;
            }
            for (const char* run : kRunKeys) {
                known += std::string(", ") + run;
            }
            Refuse("unknown case key \"" + name + "\"; known: " + known);
        }
    }
    CaseData data = start;
    const Result<TubeParams> checked = CheckPanelValues(ReadValues(start.params, values));
    if (!checked.ok()) {
        Refuse(checked.message());
    }
    data.params = *checked;
    if (values.contains("dt")) {
        const py::handle dt = values["dt"];
        const Result<Real> step = py::isinstance<py::str>(dt) ? ReadStepSize(dt.cast<std::string>())
                                                              : [&]() -> Result<Real> {
            const std::optional<Real> v = RealOf(dt);
            return v ? CheckStepSize(*v) : Result<Real>(Failure{Msg(kStepSizeMessage)});
        }();
        if (!step.ok()) {
            Refuse(step.message());
        }
        data.run.dt = *step;
    }
    return data;
}

// A file that cannot be read or written: OSError with the message naming it.
[[noreturn]] void FileFault(const std::string& message) {
    PyErr_SetString(PyExc_OSError, message.c_str());
    throw py::error_already_set();
}

Result<std::string> ReadFileText(const std::string& path) {
    Result<std::string> text = ReadTextFile(path);
    if (!text.ok()) {
        FileFault(text.message());
    }
    return text;
}

CaseData CaseFromFile(const std::string& path) {
    const Result<std::string> text = ReadFileText(path);
    const Result<CaseData> data = ReadCase(*text);
    if (!data.ok()) {
        Refuse(FileMessage(path, data.message()));
    }
    return *data;
}

// A path given as str or os.PathLike.
std::optional<std::string> PathOf(py::handle value) {
    if (py::isinstance<py::str>(value)) {
        return value.cast<std::string>();
    }
    if (py::hasattr(value, "__fspath__")) {
        return py::module_::import("os").attr("fspath")(value).cast<std::string>();
    }
    return std::nullopt;
}

std::string PathArg(py::handle value) {
    const std::optional<std::string> path = PathOf(value);
    if (!path) {
        throw py::type_error("a path is a str or an os.PathLike");
    }
    return *path;
}

struct PyCase {
    CaseData data;
};

// A case from None (the defaults), a Case, a path of a case file, or a dict:
// either a case file's own object ("format": "tarvelon-case") or values by
// name, as keywords take them.
CaseData CaseOf(py::handle source) {
    if (source.is_none()) {
        return CaseData{};
    }
    if (py::isinstance<PyCase>(source)) {
        return source.cast<const PyCase&>().data;
    }
    if (const std::optional<std::string> path = PathOf(source)) {
        return CaseFromFile(*path);
    }
    if (py::isinstance<py::dict>(source)) {
        const py::dict d = source.cast<py::dict>();
        if (d.contains("format")) {
            const std::string text =
                py::module_::import("json").attr("dumps")(d).cast<std::string>();
            const Result<CaseData> data = ReadCase(text);
            if (!data.ok()) {
                Refuse(data.message());
            }
            return *data;
        }
        return WithValues(CaseData{}, d);
    }
    throw py::type_error("a case is None, a Case, a dict or the path of a case file");
}

py::object ParamObject(const TubeParams& p, const ParamInfo& info) {
    const ParamValueType v = ParamValue(p, info);
    if (const Real* r = std::get_if<Real>(&v)) {
        return LongScalar(*r);
    }
    if (const std::int32_t* i = std::get_if<std::int32_t>(&v)) {
        return py::int_(*i);
    }
    return py::bool_(std::get<bool>(v));
}

py::dict ParamsDict(const TubeParams& p) {
    py::dict d;
    for (const ParamInfo& info : ParamTable()) {
        d[info.name] = ParamObject(p, info);
    }
    return d;
}

void SaveText(const std::string& path, const std::string& text) {
    std::string message;
    if (!WriteFileAtomically(path, text, message)) {
        FileFault(message);
    }
}

// --- the model ---------------------------------------------------------------

EvaluationMode ModeOf(const std::string& precision, const std::string& evaluation) {
    const std::optional<EvaluationMode> exact = FindEvaluationMode(evaluation);
    if (!exact || !IsExact(*exact)) {
        Refuse("evaluation takes \"plain\" or \"packed\", got \"" + evaluation + "\"");
    }
    const std::optional<EvaluationMode> mode = FindPrecision(precision);
    if (mode && IsExact(*mode)) {
        return *exact;
    }
    if (evaluation != "packed") {
        Refuse("evaluation chooses between the exact modes: it takes no precision \"" + precision +
               "\"");
    }
    if (!mode) {
        Refuse("precision takes \"exact\", \"double\" or \"tree\", got \"" + precision + "\"");
    }
    return *mode;
}

// The mode with the tolerance given (a Python number).
RunMode WithTolerance(RunMode mode, py::handle value) {
    const std::optional<Real> t = RealOf(value);
    // What is no number is refused with the range, as a number outside it.
    mode.treeTolerance = t ? static_cast<double>(*t) : std::numeric_limits<double>::quiet_NaN();
    const Result<RunMode> checked = CheckRunMode(mode);
    if (!checked.ok()) {
        Refuse("tree_tolerance " + py::repr(value).cast<std::string>() + ": " + checked.message());
    }
    return *checked;
}

Real RealArg(py::handle value, const char* name) {
    const std::optional<Real> v = RealOf(value);
    if (!v) {
        Refuse(std::string(name) + " takes a number, got " + py::repr(value).cast<std::string>());
    }
    return *v;
}

// A Python int (not a bool) that fits 64 bits, else nothing.
std::optional<std::int64_t> WholeOf(py::handle value) {
    if (!py::isinstance<py::int_>(value) || py::isinstance<py::bool_>(value)) {
        return std::nullopt;
    }
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (overflow != 0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(v);
}

std::int64_t CountArg(py::handle value, const char* name) {
    if (!py::isinstance<py::int_>(value) || py::isinstance<py::bool_>(value)) {
        Refuse(std::string(name) + " takes a whole number, got " +
               py::repr(value).cast<std::string>());
    }
    return value.cast<std::int64_t>();
}

// A tracer setup from a dict: "source" ("point:X", "disk:X,R", "ring:X,R"),
// "rate" (a release a step) or "count" (one release), "from", "diffusivity",
// "seed", "capture_depth", "escape_radius", "time_limit", "distances"
// ((X0, X1, N): the source's shape at N distances). Checked against the
// parameters by CheckRunRequest.
TracerSetup TracersOf(const py::dict& d) {
    static const char* const kKeys[] = {"source",      "rate",     "count",         "from",
                                        "diffusivity", "seed",     "capture_depth", "escape_radius",
                                        "time_limit",  "distances"};
    for (const auto& [key, value] : d) {
        const std::string name = py::str(key);
        if (std::find_if(std::begin(kKeys), std::end(kKeys),
                         [&](const char* k) { return name == k; }) == std::end(kKeys)) {
            Refuse("unknown tracers key \"" + name + "\"");
        }
    }
    if (!d.contains("source")) {
        Refuse("tracers need \"source\": \"point:X\", \"disk:X,R\" or \"ring:X,R\"");
    }
    const Result<TracerSource> source = ReadTracerSource(py::str(d["source"]).cast<std::string>());
    if (!source.ok()) {
        Refuse("tracers source: " + source.message());
    }
    TracerSetup setup;
    setup.sources = {*source};
    setup.count = kDefaultTracerRate;
    if (d.contains("rate") && d.contains("count")) {
        Refuse("tracers take \"rate\" or \"count\", not both");
    }
    if (d.contains("rate")) {
        setup.count = CountArg(d["rate"], "rate");
    }
    if (d.contains("count")) {
        setup.count = CountArg(d["count"], "count");
        setup.atOnce = true;
    }
    if (d.contains("from")) {
        setup.from = RealArg(d["from"], "from");
    }
    if (d.contains("diffusivity")) {
        setup.diffusivity = RealArg(d["diffusivity"], "diffusivity");
    }
    if (d.contains("seed")) {
        const std::int64_t seed = CountArg(d["seed"], "seed");
        if (seed < 0 || seed > std::numeric_limits<std::int32_t>::max()) {
            Refuse("seed takes a whole number from 0 to 2147483647");
        }
        setup.seed = static_cast<std::uint64_t>(seed);
    }
    if (d.contains("capture_depth")) {
        setup.captureDepth = RealArg(d["capture_depth"], "capture_depth");
    }
    if (d.contains("escape_radius")) {
        setup.escapeRadius = RealArg(d["escape_radius"], "escape_radius");
    }
    if (d.contains("time_limit")) {
        setup.timeLimit = RealArg(d["time_limit"], "time_limit");
    }
    if (d.contains("distances")) {
        const py::tuple t = py::tuple(py::object(d["distances"]));
        if (t.size() != 3) {
            Refuse("distances take (X0, X1, N)");
        }
        const std::string text = FormatShortest(RealArg(t[0], "X0")) + "," +
                                 FormatShortest(RealArg(t[1], "X1")) + "," +
                                 std::to_string(CountArg(t[2], "N"));
        const Result<std::vector<TracerSource>> row = ReadCaptureDistances(text, *source);
        if (!row.ok()) {
            Refuse("distances: " + row.message());
        }
        setup.sources = *row;
    }
    return setup;
}

CentrelineRange RangeOf(py::handle value) {
    const py::tuple t = py::tuple(py::reinterpret_borrow<py::object>(value));
    if (t.size() != 3) {
        Refuse("centreline takes (X0, X1, N)");
    }
    const std::int64_t n = CountArg(t[2], "N");
    CentrelineRange range{
        RealArg(t[0], "X0"), RealArg(t[1], "X1"),
        static_cast<std::int32_t>(std::clamp<std::int64_t>(n, 0, kMaxCentrelinePoints + 1))};
    const Result<CentrelineRange> checked = CheckCentrelineRange(range);
    if (!checked.ok()) {
        Refuse(checked.message());
    }
    return *checked;
}

const char* kSingularStepPrefix = "step ";

class PyModel {
  public:
    PyModel(RunRequest request, TubeModel model)
        : request_(std::move(request)), model_(std::move(model)) {}

    // A new run of a case, as the batch tool builds one.
    static PyModel Start(py::handle caseSource, const std::optional<std::string>& precision,
                         const std::optional<std::string>& evaluation, py::handle treeTolerance,
                         py::handle avgPoints, py::handle averageFrom, py::handle averageEvery,
                         py::handle centreline, py::handle tracers, py::handle level,
                         py::handle stepOrder) {
        RunRequest r;
        r.caseData = CaseOf(caseSource);
        const std::int32_t k = ReadLevelArg(level);
        ReadStepOrderArg(r, stepOrder);
        // The case's mode and tolerance unless the call chooses others, as
        // the batch tool takes a case's over no --precision.
        r.mode = r.caseData.run.mode;
        ReadModeArgs(r, precision, evaluation, treeTolerance);
        if (!avgPoints.is_none()) {
            const T3dPointArray points = PointsOf(avgPoints, "avg_points");
            if (points.size() > static_cast<std::size_t>(kMaxAvgSpeedPoints)) {
                Refuse(Format("avg_points takes at most %d points", kMaxAvgSpeedPoints));
            }
            r.caseData.run.avgEnabled = !points.empty();
            r.caseData.run.avgPoints = points;
        }
        ReadAveraging(r, averageFrom, averageEvery, centreline);
        if (!tracers.is_none()) {
            r.tracers = TracersOf(tracers.cast<py::dict>());
        }
        // The case, its step size and the grid's every K at the level, by
        // the batch tool's rule (its step(n) takes the level's steps).
        if (k != 0) {
            Result<RunRequest> refined = RunAtLevel(std::move(r), k);
            if (!refined.ok()) {
                Refuse(Format("level %d: ", k) + refined.message());
            }
            r = *std::move(refined);
        }
        return Build(std::move(r));
    }

    // A run going on from a checkpoint: in its own precision unless one is
    // asked for, as tarvelon-batch --resume.
    static PyModel Resume(const std::string& path, const std::optional<std::string>& precision,
                          py::handle treeTolerance) {
        RunRequest r;
        const Result<std::string> text = ReadFileText(path);
        Result<Checkpoint> checkpoint = ReadCheckpoint(*text);
        if (!checkpoint.ok()) {
            Refuse(FileMessage(path, checkpoint.message()));
        }
        r.resume = *std::move(checkpoint);
        r.resumePath = path;
        r.level = r.resume->state.Level;
        r.caseData = r.resume->caseData;
        r.averagingGiven = false;
        ReadModeArgs(r, precision, std::nullopt, treeTolerance);
        return Build(std::move(r));
    }

    // --- stepping ---

    // n whole steps of the run, each the one RunStep, with the GIL released
    // while it computes; between steps the callback and Python's signals.
    std::int32_t Step(std::int64_t n, py::handle callback) {
        if (n < 0) {
            Refuse("step takes a number of steps, 0 or more");
        }
        std::int32_t done = 0;
        for (std::int64_t k = 0; k < n; ++k) {
            StepStatus status;
            {
                // Only while the GIL is released can another thread reach
                // the model: the callback may read it.
                const Busy busy(*this);
                py::gil_scoped_release release;
                status = model_.RunStep(request_.caseData.run.dt);
            }
            if (status != StepStatus::Done) {
                throw std::runtime_error(kSingularStepPrefix + std::to_string(model_.ModelStep) +
                                         ": " + Msg(kSingularSystemMessage));
            }
            ++done;
            if (!callback.is_none()) {
                callback(model_.ModelStep, done, n);
            }
            if (PyErr_CheckSignals() != 0) {
                throw py::error_already_set();
            }
        }
        return done;
    }

    // --- what the model holds ---

    LongArray Velocity(py::handle points) const {
        const Busy busy(*this);
        const T3dPointArray p = PointsOf(points, "points");
        T3dVectorArray v(p.size());
        {
            py::gil_scoped_release release;
            model_.VelocitiesAt(p, v);
        }
        LongArray out = Triples(v);
        if (py::module_::import("numpy").attr("ndim")(points).cast<int>() == 1) {
            out = out.attr("reshape")(3);
        }
        return out;
    }

    LongArray Gammas() const { return Reals(model_.Gammas); }

    static py::dict FrameArrays(const TVortexFrameArray& frames, const TFloatArray* gammas) {
        std::vector<Real> x, r, gamma;
        std::vector<std::int32_t> ribs;
        T3dPointArray points;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const TVortexFrame& f = frames[i];
            const T3dPoint p = f.Ribs.empty() ? T3dPoint{} : f.Ribs.front().a;
            points.push_back(p);
            x.push_back(p.x);
            r.push_back(std::sqrt(p.y * p.y + p.z * p.z));
            gamma.push_back(gammas != nullptr ? (*gammas)[i] : f.Gamma);
            ribs.push_back(f.RibsCount);
        }
        py::dict d;
        d["x"] = Reals(x);
        d["r"] = Reals(r);
        d["gamma"] = Reals(gamma);
        d["ribs"] = py::array_t<std::int32_t>(static_cast<py::ssize_t>(ribs.size()), ribs.data());
        d["point0"] = Triples(points);
        return d;
    }

    py::dict FreeFrames() const {
        py::dict d = FrameArrays(model_.FreeFrames, nullptr);
        std::vector<std::int32_t> birth, origin;
        for (const TFreeFrameOrigin& o : model_.FreeFrameOrigins) {
            birth.push_back(o.BirthStep);
            origin.push_back(o.Origin);
        }
        d["birth_step"] =
            py::array_t<std::int32_t>(static_cast<py::ssize_t>(birth.size()), birth.data());
        d["origin"] =
            py::array_t<std::int32_t>(static_cast<py::ssize_t>(origin.size()), origin.data());
        Label(d);
        return d;
    }

    py::dict AttachedFrames() const {
        py::dict d = FrameArrays(model_.VortexFrames, &model_.Gammas);
        T3dPointArray points;
        T3dVectorArray normals;
        for (const TCalcPoint& c : model_.CalcPoints) {
            points.push_back(c.p);
            normals.push_back(c.n);
        }
        d["calc_points"] = Triples(points);
        d["normals"] = Triples(normals);
        Label(d);
        return d;
    }

    // Every rib of every frame: an (R, 2, 3) array a frame, rib k from
    // [k, 0] to [k, 1].
    static py::list Ribs(const TVortexFrameArray& frames) {
        py::list out;
        for (const TVortexFrame& f : frames) {
            LongArray a({static_cast<py::ssize_t>(f.Ribs.size()), py::ssize_t{2}, py::ssize_t{3}});
            long double* d = a.mutable_data();
            for (const TRib& rib : f.Ribs) {
                for (const T3dPoint& p : {rib.a, rib.b}) {
                    *d++ = p.x;
                    *d++ = p.y;
                    *d++ = p.z;
                }
            }
            out.append(a);
        }
        return out;
    }

    py::list FreeRibs() const { return Ribs(model_.FreeFrames); }
    py::list AttachedRibs() const { return Ribs(model_.VortexFrames); }

    py::dict Flux(py::handle planes) const {
        const Busy busy(*this);
        std::vector<Real> xs = BoreSections(model_);
        if (!planes.is_none()) {
            for (const py::handle p : planes) {
                const Real x = RealArg(p, "sections");
                if (!(std::fabs(x) < model_.Params().TubeLength / 2)) {
                    Refuse(Format(Msg("Сечение x = %s не пересекает трубу: нужно |x| < %s м"),
                                  FormatShortest(x).c_str(),
                                  FormatShortest(model_.Params().TubeLength / 2).c_str()));
                }
                xs.push_back(x);
            }
        }
        std::vector<Real> x, flux, error;
        std::vector<std::optional<Real>> ratio;
        {
            std::vector<FluxSection> sections;
            {
                py::gil_scoped_release release;
                for (const Real at : xs) {
                    sections.push_back(FluxThrough(model_, at));
                }
            }
            for (const FluxSection& s : sections) {
                x.push_back(s.x);
                flux.push_back(s.flux);
                ratio.push_back(s.ratio);
                error.push_back(s.error);
            }
        }
        const FramesDipole dipole = DipoleOfFrames(model_);
        py::dict d;
        d["x"] = Reals(x);
        d["flux"] = Reals(flux);
        d["ratio"] = RealsOrNan(ratio);
        d["error"] = Reals(error);
        d["nominal"] = LongScalar(Pi * model_.Params().TubeRadius * model_.Params().TubeRadius *
                                  std::fabs(model_.Params().TubeSpeed));
        d["dipole_moment"] = LongScalar(dipole.moment);
        d["dipole_centre"] = LongScalar(dipole.centre);
        Label(d);
        return d;
    }

    static py::dict AverageArrays(const PointAverages& a) {
        const std::size_t n = a.Points();
        py::dict d;
        d["samples"] = py::int_(a.Samples());
        const std::pair<const char*, Averaged> quantities[] = {{"vx", Averaged::Vx},
                                                               {"vy", Averaged::Vy},
                                                               {"vz", Averaged::Vz},
                                                               {"speed", Averaged::Speed}};
        for (const auto& [name, q] : quantities) {
            std::vector<Real> mean, deviation;
            std::vector<std::optional<Real>> error;
            for (std::size_t p = 0; p < n; ++p) {
                mean.push_back(a.Mean(p, q));
                deviation.push_back(a.Deviation(p, q));
                const Result<Real> e = a.Error(p, q);
                error.push_back(e.ok() ? std::optional<Real>(*e) : std::nullopt);
            }
            d[py::str(std::string("mean_") + name)] = Reals(mean);
            d[py::str(std::string("std_") + name)] = Reals(deviation);
            d[py::str(std::string("se_") + name)] = RealsOrNan(error);
        }
        std::vector<Real> speedOfMean;
        for (std::size_t p = 0; p < n; ++p) {
            const T3dVector m = a.MeanVelocity(p);
            speedOfMean.push_back(std::sqrt(m.x * m.x + m.y * m.y + m.z * m.z));
        }
        d["speed_of_mean"] = Reals(speedOfMean);
        return d;
    }

    py::dict Centreline(py::handle x0, py::handle x1, py::handle n) const {
        const Busy busy(*this);
        const CentrelineRange range = RangeOf(py::make_tuple(x0, x1, n));
        CentrelineTable t;
        {
            py::gil_scoped_release release;
            t = MakeCentrelineTable(model_, range);
        }
        std::vector<Real> x, xOverD, vModel, vx, plain, flanged;
        std::vector<std::optional<Real>> ratio, sink;
        for (const CentrelineRow& row : t.rows) {
            x.push_back(row.x);
            xOverD.push_back(row.xOverD);
            vModel.push_back(row.vModel);
            vx.push_back(row.vx);
            ratio.push_back(row.vOverV0);
            plain.push_back(row.classic.plain);
            flanged.push_back(row.classic.flanged);
            sink.push_back(row.classic.sink);
        }
        py::dict d;
        d["x"] = Reals(x);
        d["x_over_d"] = Reals(xOverD);
        d["v_model"] = Reals(vModel);
        d["vx"] = Reals(vx);
        d["v_over_v0"] = RealsOrNan(ratio);
        d["dalla_valle_plain"] = Reals(plain);
        d["dalla_valle_flanged"] = Reals(flanged);
        d["point_sink"] = RealsOrNan(sink);
        d["v0"] = LongScalar(t.v0);
        d["d"] = LongScalar(t.d);
        d["area"] = LongScalar(t.area);
        d["q"] = LongScalar(t.q);
        d["averages"] = t.averages ? py::object(AverageArrays(*t.averages)) : py::none();
        d["average_from"] = t.averages ? LongScalar(t.averageFrom) : py::none();
        Label(d);
        return d;
    }

    py::object TimeAverages() const {
        const AveragingSetup& s = model_.Averaging;
        if (!s.from) {
            return py::none();
        }
        py::dict d;
        d["from"] = LongScalar(*s.from);
        d["every"] = py::int_(s.every);
        const auto set = [&](const char* name, const T3dPointArray& points,
                             const PointAverages& a) {
            if (points.empty()) {
                d[name] = py::none();
                return;
            }
            py::dict one = AverageArrays(a);
            one["points"] = Triples(points);
            d[name] = one;
        };
        set("axis", s.axis, model_.AxisAverages);
        set("grid", s.grid, model_.GridAverages);
        set("avg_points", model_.AvgSpeedEnabled ? model_.AvgSpeedPoints : T3dPointArray{},
            model_.PointTimeAverages);
        Label(d);
        return d;
    }

    static py::dict Figures(const CaptureFigures& f) {
        py::dict d;
        d["released"] = f.released;
        d["captured"] = f.captured;
        d["escaped"] = f.escaped;
        d["in_flight"] = f.inFlight;
        d["eta"] = OptionalScalar(f.eta);
        d["se"] = OptionalScalar(f.error);
        return d;
    }

    static py::object Fit(const std::optional<CaptureDistanceFit>& fit) {
        if (!fit) {
            return py::none();
        }
        py::dict d;
        d["x50"] = LongScalar(fit->x50);
        d["low"] = LongScalar(fit->low);
        d["high"] = LongScalar(fit->high);
        d["midpoint"] = fit->midpoint;
        return d;
    }

    py::object Capture(bool frozen) const {
        const Busy busy(*this);
        if (!model_.TracersSetup) {
            return py::none();
        }
        std::optional<std::vector<CaptureFigures>> frozenFigures;
        if (frozen) {
            py::gil_scoped_release release;
            frozenFigures = model_.FrozenCapture(*model_.TracersSetup, request_.caseData.run.dt,
                                                 kFrozenCaptureSteps);
        }
        const CaptureReport report = MakeCaptureReport(model_, frozenFigures);
        py::list sources;
        for (std::size_t i = 0; i < report.sources.size(); ++i) {
            py::dict s = Figures(report.figures[i]);
            s["source"] = TracerSourceText(report.sources[i]);
            s["x"] = LongScalar(report.sources[i].distance);
            if (report.frozen) {
                s["frozen"] = Figures((*report.frozen)[i]);
            }
            sources.append(s);
        }
        py::dict d;
        d["sources"] = sources;
        d["all"] = Figures(report.all);
        d["x50"] = Fit(report.fit);
        d["frozen_x50"] = Fit(report.frozenFit);
        Label(d);
        return d;
    }

    // --- files ---

    void Save(const std::string& path) const {
        const Busy busy(*this);
        SaveText(path, CheckpointText(request_.caseData, model_, request_.level));
    }

    std::string Json() const {
        const Busy busy(*this);
        // Labelled with its level as the batch tool's (0 is not written).
        RunExtras extras;
        if (request_.level != 0) {
            extras.members.emplace_back("level", std::to_string(request_.level));
        }
        return ModelJson(model_, extras);
    }

    // --- labels ---

    std::string Precision() const { return PrecisionName(model_.GetEvaluationMode()); }
    // What every result is labelled with, as the batch tool's JSON labels it.
    void Label(py::dict& d) const {
        d["precision"] = Precision();
        d["level"] = request_.level;
        d["step_order"] = model_.GetStepOrder();
    }
    std::string PrecisionLabelText() const { return PrecisionLabel(model_.GetEvaluationMode()); }
    py::object Tree() const {
        if (model_.GetEvaluationMode() != EvaluationMode::Tree) {
            return py::none();
        }
        const TreeSettings& t = model_.GetTreeSettings();
        py::dict d;
        d["tolerance"] = t.tolerance;
        d["degree"] = t.degree;
        d["theta"] = t.theta;
        d["point_theta"] = t.pointTheta;
        return d;
    }

    const TubeModel& model() const { return model_; }
    const RunRequest& request() const { return request_; }

  private:
    // One call at a time: a step leaves the GIL to other threads, which must
    // not read the model it is changing.
    class Busy {
      public:
        explicit Busy(const PyModel& m) : m_(m) {
            if (m_.busy_.exchange(true)) {
                throw std::runtime_error("the model is busy in another thread (step)");
            }
        }
        ~Busy() { m_.busy_ = false; }
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;

      private:
        const PyModel& m_;
    };

    // level=K as tarvelon-batch --level K, by its check.
    static std::int32_t ReadLevelArg(py::handle level) {
        const Result<std::int32_t> checked = CheckRunLevel(WholeOf(level));
        if (!checked.ok()) {
            Refuse("level " + py::repr(level).cast<std::string>() + ": " + checked.message());
        }
        return *checked;
    }

    // step_order=1|2 as tarvelon-batch --step-order, by its check; none:
    // the case's, as the batch tool takes a case's over no --step-order.
    static void ReadStepOrderArg(RunRequest& r, py::handle order) {
        if (order.is_none()) {
            r.stepOrder = r.caseData.run.stepOrder;
            return;
        }
        const std::optional<std::int64_t> k = WholeOf(order);
        const Result<std::int32_t> checked =
            k ? CheckStepOrder(*k) : Result<std::int32_t>(Failure{Msg(kStepOrderMessage)});
        if (!checked.ok()) {
            Refuse("step_order " + py::repr(order).cast<std::string>() + ": " + checked.message());
        }
        r.stepOrder = *checked;
        r.stepOrderGiven = true;
    }

    // precision=, evaluation= and tree_tolerance= as tarvelon-batch's
    // --precision, --evaluation and --tree-tolerance: each given one changes
    // the request's mode (a case's, or a checkpoint's, which goes on in its
    // own unless a precision is given); evaluation alone makes the run exact.
    static void ReadModeArgs(RunRequest& r, const std::optional<std::string>& precision,
                             const std::optional<std::string>& evaluation,
                             py::handle treeTolerance) {
        if (precision) {
            r.mode.evaluation = ModeOf(*precision, evaluation.value_or("packed"));
            r.precisionGiven = true;
        } else if (evaluation) {
            r.mode.evaluation = ModeOf("exact", *evaluation);
        }
        if (!treeTolerance.is_none()) {
            // A checkpoint's own mode is checked when its model is built.
            if (r.mode.evaluation != EvaluationMode::Tree && !(r.resume && !r.precisionGiven)) {
                Refuse("tree_tolerance goes with precision=\"tree\"");
            }
            r.mode = WithTolerance(r.mode, treeTolerance);
            r.treeToleranceGiven = true;
        }
    }

    static void ReadAveraging(RunRequest& r, py::handle averageFrom, py::handle averageEvery,
                              py::handle centreline) {
        if (!centreline.is_none()) {
            r.centreline = RangeOf(centreline);
        }
        if (averageFrom.is_none()) {
            if (!averageEvery.is_none()) {
                Refuse("average_every needs average_from");
            }
            return;
        }
        const std::optional<Real> from = RealOf(averageFrom);
        const Result<Real> t0 =
            from ? CheckAverageFrom(*from) : Result<Real>(Failure{Msg(kAverageFromMessage)});
        if (!t0.ok()) {
            Refuse(t0.message());
        }
        r.caseData.run.averageFrom = *t0;
        if (!averageEvery.is_none()) {
            const Result<std::int32_t> every = CheckAverageEvery(CountArg(averageEvery, "K"));
            if (!every.ok()) {
                Refuse(every.message());
            }
            r.caseData.run.averageEvery = *every;
        }
        if (!r.centreline && !r.caseData.run.avgEnabled) {
            Refuse(
                "average_from averages the centreline points and the avg_points: give at least "
                "one of them");
        }
    }

    // The request checked as CheckRunRequest checks the batch tool's (the
    // time averages by their own checks: a model has no end the average
    // start could be measured against), then its model built.
    static PyModel Build(RunRequest r) {
        // What runs is what a saved case or checkpoint says, as the batch
        // tool writes it.
        RecordRunSettings(r);
        RunRequest checking = r;
        checking.averagingGiven = false;
        Result<RunRequest> checked = CheckRunRequest(checking, false);
        if (!checked.ok()) {
            Refuse(checked.message());
        }
        if (r.caseData.run.averageFrom && r.averagingGiven) {
            AveragingSetup setup = r.Averaging();
            if (const Result<AveragingSetup> s = CheckAveragingSetup(setup); !s.ok()) {
                Refuse(s.message());
            }
        }
        checked->averagingGiven = r.averagingGiven;
        Result<TubeModel> built = [&] {
            py::gil_scoped_release release;
            return BuildRunModel(*checked);
        }();
        if (!built.ok()) {
            Refuse(built.message());
        }
        return PyModel(*std::move(checked), *std::move(built));
    }

    RunRequest request_;
    TubeModel model_;
    mutable std::atomic<bool> busy_{false};

  public:
    PyModel(PyModel&& other) noexcept
        : request_(std::move(other.request_)), model_(std::move(other.model_)) {}
};

// The batch tool in this process: its arguments as on its command line,
// what it printed and its exit status (2 bad input, 130 interrupted...).
py::tuple RunBatchHere(const std::vector<std::string>& args) {
    std::vector<const char*> argv{"tarvelon-batch"};
    for (const std::string& a : args) {
        argv.push_back(a.c_str());
    }
    std::ostringstream out, err;
    int status = 0;
    {
        py::gil_scoped_release release;
        status = RunBatch(static_cast<int>(argv.size()), argv.data(), out, err);
    }
    return py::make_tuple(status, out.str(), err.str());
}

}  // namespace
}  // namespace tarvelon

namespace tarvelon {
// The docstring stays English and names the window's button as it reads.
constexpr const char* kCaseDoc =  // msg: russian
    R"(A case: the twelve parameters of the flow region and the step size.

Case(source=None, /, **values)

source: None (the defaults), a Case, a dict, or the path of a case file
  (format "tarvelon-case", as the window and tarvelon-batch --save-case write
  it). A dict holds either a case file's own object or values by name (a
  case file read by json.load holds doubles: give its path to keep every
  bit).
values: parameters by their model names, overriding the source's:
  TubeLength, TubeRadius, TubeRadiusOuter (m), TubeSpeed (m/s, < 0 draws air
  in), CircleCount, CircleRibsCount (whole numbers), H (the discretization
  step, m), HasInflow (bool: the supply ring), InflowR1, InflowR2 (m),
  InflowSpeed (m/s), StreamSpeed (m/s, the external stream along +x);
  dt, the time step (s).
A value is a number (checked as a number: NaN and infinities are refused) or
a text read by the number rule as the panel reads it. The values are checked
as "Применить" checks them, in its order; a refusal raises ValueError with
the program's message in the language of tarvelon.set_language, and nothing
is made.)";
}  // namespace tarvelon

using namespace pybind11::literals;
using tarvelon::PyCase;
using tarvelon::PyModel;

PYBIND11_MODULE(_tarvelon, m) {
    namespace t = tarvelon;
    m.doc() =
        "The Tarvelon model: unsteady quasi-axisymmetric air flow round a thick-walled suction "
        "tube with an optional supply-air ring, by discrete vortex frames. Lengths in metres, "
        "speeds in m/s, times in seconds, circulations in m^2/s; reals as numpy.longdouble "
        "(80-bit on x86-64).";
    m.attr("__version__") = t::kProgramVersion;

    m.def(
        "set_language",
        [](const std::string& name) {
            const std::optional<t::Language> language = t::ReadLanguage(name);
            if (!language) {
                throw py::value_error("the language is \"ru\" or \"en\", got \"" + name + "\"");
            }
            t::SetLanguage(*language);
        },
        "name"_a,
        "Sets the language of the messages (\"ru\", the default, or \"en\"): the ValueError "
        "texts of refused input and the reports.");
    m.def(
        "language", [] { return t::CurrentLanguage() == t::Language::English ? "en" : "ru"; },
        "The language of the messages: \"ru\" or \"en\".");
    m.def(
        "set_threads",
        [](int n) {
            if (n < 1 || n > 256) {
                throw py::value_error("threads: a number from 1 to 256");
            }
            omp_set_num_threads(n);
        },
        "n"_a,
        "The number of threads a step and a bulk evaluation use (OpenMP). The exact mode's "
        "results are the same bits for any number.");
    m.def(
        "parameters",
        [] {
            py::list rows;
            for (const t::ParamInfo& info : t::ParamTable()) {
                py::dict d;
                d["name"] = info.name;
                d["kind"] = info.kind() == t::ParamKind::Real      ? "real"
                            : info.kind() == t::ParamKind::Integer ? "integer"
                                                                   : "boolean";
                d["default"] = t::ParamObject(t::TubeParams{}, info);
                rows.append(d);
            }
            return rows;
        },
        "The parameters of a case in the order they are checked: name, kind (\"real\", "
        "\"integer\", \"boolean\") and default.");
    m.def("_run_batch", &t::RunBatchHere, "args"_a,
          "tarvelon-batch in this process: (status, stdout, stderr) of its command line.");

    py::class_<PyCase>(m, "Case", tarvelon::kCaseDoc)
        .def(py::init([](py::handle source, py::kwargs values) {
                 t::CaseData data = t::CaseOf(source);
                 if (values.size() > 0) {
                     data = t::WithValues(data, values);
                 }
                 return PyCase{data};
             }),
             "source"_a = py::none(), py::pos_only())
        .def_property_readonly(
            "params", [](const PyCase& c) { return t::ParamsDict(c.data.params); },
            "The parameters by name (reals as numpy.longdouble).")
        .def_property_readonly(
            "dt", [](const PyCase& c) { return t::LongScalar(c.data.run.dt); }, "The time step, s.")
        .def(
            "__getitem__",
            [](const PyCase& c, const std::string& name) -> py::object {
                if (name == "dt") {
                    return t::LongScalar(c.data.run.dt);
                }
                const t::ParamInfo* info = t::FindParam(name);
                if (info == nullptr) {
                    throw py::key_error(name);
                }
                return t::ParamObject(c.data.params, *info);
            },
            "name"_a)
        .def(
            "replace",
            [](const PyCase& c, py::kwargs values) {
                return PyCase{t::WithValues(c.data, values)};
            },
            "A new case with the values given by name in place of this one's, checked as the "
            "constructor checks them.")
        .def(
            "save",
            [](const PyCase& c, py::handle path) {
                t::SaveText(t::PathArg(path), t::WriteCase(c.data));
            },
            "path"_a,
            "Writes the case file (atomically; OSError naming the file when it cannot be "
            "written).")
        .def(
            "to_json", [](const PyCase& c) { return t::WriteCase(c.data); },
            "The case file's text.")
        .def("__eq__",
             [](const PyCase& a, py::handle b) {
                 return py::isinstance<PyCase>(b) && a.data == b.cast<const PyCase&>().data;
             })
        .def("__repr__", [](const PyCase& c) {
            std::string text = "tarvelon.Case(";
            for (const t::ParamInfo& info : t::ParamTable()) {
                const t::ParamValueType v = t::ParamValue(c.data.params, info);
                text += std::string(info.name) + "=" +
                        std::visit(
                            [](const auto& x) -> std::string {
                                using X = std::decay_t<decltype(x)>;
                                if constexpr (std::is_same_v<X, bool>) {
                                    return x ? "True" : "False";
                                } else if constexpr (std::is_same_v<X, std::int32_t>) {
                                    return std::to_string(x);
                                } else {
                                    return t::FormatShortest(x);
                                }
                            },
                            v) +
                        ", ";
            }
            return text + "dt=" + t::FormatShortest(c.data.run.dt) + ")";
        });

    py::class_<PyModel>(m, "Model",
                        R"(A run of the model: the tube's attached frames, the free frames shed from
its edges, their circulations, stepped in time.

Model(case=None, *, precision=None, evaluation=None,
      tree_tolerance=None, avg_points=None, average_from=None,
      average_every=None, centreline=None, tracers=None, level=0,
      step_order=None)

case: a Case, a dict of values, the path of a case file, or None (defaults).
precision: "exact" (80-bit reals in the stated order of evaluation, the
  same bits as tarvelon-batch and the window), "double" (the fast mode: the
  velocity sums in double precision) or "tree" (the fast mode with the far
  free rings through a treecode), as tarvelon-batch --precision over --case;
  None (default): the case's own (a case file saved in a fast mode runs in
  it, as tarvelon-batch --case runs it; exact where the case names none).
  Every result says which it came from.
evaluation: the exact mode's way, "packed" (default) or "plain": the same
  bits; given without precision, the run is exact (--evaluation).
tree_tolerance: the tree mode's relative tolerance, 1e-10 to 0.01, with
  precision="tree" or a tree case; None (default): the case's (1e-6 where
  the case names none).
avg_points: an (N, 3) array of probe points (m) whose running mean speed
  the run keeps (at most 100).
average_from: T0, s: time averages with their standard errors from the
  first step ending at or after T0, at the centreline points and the
  avg_points. average_every: the grid's K (whole number of steps).
centreline: (X0, X1, N): the axis points in front of the end face, x from
  X0 to X1 m, that average_from averages.
tracers: a dict of passive tracers: "source" ("point:X", "disk:X,R",
  "ring:X,R"; X m in front of the end face), "rate" (a release a step) or
  "count" (one release), "from" (s), "diffusivity" (m^2/s), "seed",
  "capture_depth" (m), "escape_radius" (m), "time_limit" (s), "distances"
  ((X0, X1, N): the source at N distances, for X50).
level: the convergence study's level K, 0 to 5 (tarvelon-batch --level K):
  the case's frames and step size refined by the study's rule (0: as given),
  and the grid's average_every 2^K times the one given (or the case's), as
  the batch tool refines its counts of steps; the parameters are checked at
  the level. The model's dt is the level's, and step(n) takes n of its steps:
  tarvelon-batch --level K --steps N is step(N * 2**K).
step_order: the time step's order, 1 (the default step) or 2 (Heun's scheme:
  the frames moved by the mean of the velocities at both ends of the step),
  as tarvelon-batch --step-order; None (default): the case's. Every result is labelled with its
  precision, level and step_order.
Units: lengths in m, speeds in m/s, times in s, circulations in m^2/s.
Bad input raises ValueError with the program's message; nothing is built.
The run starts at step 0 with the system solved for the attached frames.)")
        .def(py::init(&PyModel::Start), "case"_a = py::none(), py::kw_only(),
             "precision"_a = py::none(), "evaluation"_a = py::none(),
             "tree_tolerance"_a = py::none(), "avg_points"_a = py::none(),
             "average_from"_a = py::none(), "average_every"_a = py::none(),
             "centreline"_a = py::none(), "tracers"_a = py::none(), "level"_a = 0,
             "step_order"_a = py::none())
        .def_static(
            "resume",
            [](py::handle path, const std::optional<std::string>& precision, py::handle tolerance) {
                const std::optional<std::string> p = t::PathOf(path);
                if (!p) {
                    throw py::type_error("resume takes the path of a checkpoint");
                }
                return PyModel::Resume(*p, precision, tolerance);
            },
            "path"_a, py::kw_only(), "precision"_a = py::none(), "tree_tolerance"_a = py::none(),
            R"(The run of a checkpoint (tarvelon-batch --save-state, Model.save, the window),
going on to the same bits as a run that never stopped. It goes on in the
precision it was written in unless `precision` is given ("exact", "double",
"tree"); `tree_tolerance` changes a tree run's tolerance. It keeps the
checkpoint's step order and level (results say it). OSError naming the
file when it cannot be read, ValueError naming it when it does not check.)")
        .def("step", &PyModel::Step, "n"_a = 1, "callback"_a = py::none(),
             R"(Takes n whole time steps of size case.dt (s), each as the batch tool and the
window take it; returns how many were taken. The GIL is released while a step
computes. callback(step_number, done, n), when given, is called after every
step. Ctrl-C stops after the step under way: the model stays at that whole
step and KeyboardInterrupt is raised. A step whose system turns out singular
raises RuntimeError (the batch tool stops there too).)")
        .def("velocity", &PyModel::Velocity, "points"_a,
             R"(The velocity (m/s) at an (N, 3) array of points (m), as an (N, 3)
numpy.longdouble array ((3,) for one point), through the mode's bulk
evaluation (in the exact mode each point has VelocityAt's bits). The stream
is included; a frame with a vertex nearer than the cut-off to a point is
left out there.)")
        .def_property_readonly(
            "gammas", &PyModel::Gammas,
            "The circulations of the attached frames (m^2/s), solved at this step.")
        .def_property_readonly("free_frames", &PyModel::FreeFrames,
                               R"(The free frames as arrays: x, r (m) and point0 (N, 3) of each
frame's point 0, gamma (m^2/s), ribs (count), birth_step, origin (the attached
frame it broke away from), precision.)")
        .def_property_readonly(
            "attached_frames", &PyModel::AttachedFrames,
            R"(The attached frames as arrays: x, r, point0 (m) of point 0, gamma (the
solved circulations, m^2/s), ribs; calc_points and normals (N, 3); precision.)")
        .def("free_frame_ribs", &PyModel::FreeRibs,
             "Every rib of every free frame: a list of (R, 2, 3) arrays (m), rib k from [k, 0] "
             "to [k, 1].")
        .def("attached_frame_ribs", &PyModel::AttachedRibs,
             "Every rib of every attached frame, as free_frame_ribs.")
        .def("flux", &PyModel::Flux, "sections"_a = py::none(),
             R"(The volume flux through the bore (m^3/s): at each calculation-point plane of
the bore and at the planes x (m) given in `sections` (|x| < L/2): x, flux,
ratio (to the nominal pi R^2 |TubeSpeed|; NaN without suction), error (the
estimate from twice the nodes); nominal; the frames' dipole moment and
centre; precision.)")
        .def("centreline", &PyModel::Centreline, "x0"_a = 0, "x1"_a = 1, "n"_a = 41,
             R"(The speed on the axis at n points x from x0 to x1 (m) in front of the end
face, and the classic estimates: x, x_over_d, v_model (|V|, m/s), vx (signed),
v_over_v0, dalla_valle_plain, dalla_valle_flanged, point_sink (m/s); v0, d,
area, q; the time averages at exactly these points when the run averages
them (averages: mean_/std_/se_ of vx, vy, vz, speed; se NaN with too few
data), else None; precision. The table of tarvelon-batch --centreline.)")
        .def_property_readonly(
            "time_averages", &PyModel::TimeAverages,
            R"(The time averages from T0, or None: from (s), every; at the axis, the
grid and the avg_points: samples, points, mean_/std_/se_ of vx, vy, vz and
speed (m/s; se by batch means, NaN with too few data), speed_of_mean;
precision.)")
        .def("capture", &PyModel::Capture, "frozen"_a = false,
             R"(The tracers' capture figures, or None without tracers: for each source
released, captured, escaped, in_flight, eta with its standard error se
(None while undefined), x (m); all sources together; x50 (m, with its 95 %
interval low..high) when there are several distances; with frozen=True
also the frozen-field estimate of each source and its X50; precision.)")
        .def(
            "save", [](const PyModel& model, py::handle path) { model.Save(t::PathArg(path)); },
            "path"_a,
            "Writes a checkpoint (atomically), the batch tool's --save-state: Model.resume goes "
            "on from it to the same bits.")
        .def("to_json", &PyModel::Json,
             "The model's state as tarvelon-batch --json prints it (reals in 21 digits; its "
             "level and step order written as there, when not 0 and 1).")
        .def_property_readonly(
            "case", [](const PyModel& model) { return PyCase{model.request().caseData}; },
            "The run's case (its parameters checked and its step size).")
        .def_property_readonly(
            "step_number", [](const PyModel& model) { return model.model().ModelStep; },
            "The number of whole steps taken (ModelStep).")
        .def_property_readonly(
            "time", [](const PyModel& model) { return t::LongScalar(model.model().ModelTime); },
            "The model time, s.")
        .def_property_readonly(
            "dt",
            [](const PyModel& model) { return t::LongScalar(model.request().caseData.run.dt); },
            "The time step, s.")
        .def_property_readonly("precision", &PyModel::Precision,
                               "\"exact\", \"double\" or \"tree\": what every result is labelled.")
        .def_property_readonly(
            "level", [](const PyModel& model) { return model.request().level; },
            "The convergence study's level the case runs at (0: as given).")
        .def_property_readonly(
            "step_order", [](const PyModel& model) { return model.model().GetStepOrder(); },
            "The time step's order, 1 or 2.")
        .def_property_readonly("precision_label", &PyModel::PrecisionLabelText,
                               "The precision with the fast modes' vector path: \"double (AVX3)\".")
        .def_property_readonly("tree", &PyModel::Tree,
                               "The tree mode's tolerance, degree, theta and point_theta, or None.")
        .def("__repr__", [](const PyModel& model) {
            return "<tarvelon.Model step " + std::to_string(model.model().ModelStep) + ", " +
                   std::to_string(model.model().FreeFrames.size()) + " free frames, " +
                   model.Precision() + ">";
        });
}
