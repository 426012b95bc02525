// A sweep's runs: the run's key and id, one run into its folder, and the
// record a finished run left there.
#include <filesystem>
#include <limits>

#include "tarvelon/core/Language.h"
#include "tarvelon/core/Numbers.h"
#include "tarvelon/core/Version.h"
#include "tarvelon/io/Capture.h"
#include "tarvelon/io/FileIO.h"
#include "tarvelon/io/Json.h"
#include "tarvelon/run/RunRequest.h"
#include "tarvelon/run/Sweep.h"

namespace tarvelon {

namespace {

// --- the run's key ---

std::string Bits(Real v) {
    unsigned char bytes[10];
    std::memcpy(bytes, &v, sizeof bytes);
    std::string out;
    for (int i = 9; i >= 0; --i) {
        out += Format("%02x", bytes[i]);
    }
    return out;
}
std::string PointBits(const T3dPoint& p) {
    return Bits(p.x) + " " + Bits(p.y) + " " + Bits(p.z);
}

// --- a run ---

std::string In(const std::string& folder, const char* name) {
    return folder + "/" + name;
}

std::string Reals(const std::vector<Real>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        out += i ? ", " : "";
        out += JsonReal(values[i]);
    }
    return out + "]";
}

// axisMean: the time means at the axis points, when the run averages them.
std::string SweepObject(const std::string& id, std::int32_t repeat, Real dt, std::int32_t steps,
                        EvaluationMode mode, std::int32_t level, const std::string& message,
                        const std::vector<Real>& axis,
                        const std::optional<std::vector<Real>>& axisMean = std::nullopt) {
    std::string out = "{\"id\": " + JsonString(id) + ", \"repeat\": " + std::to_string(repeat) +
                      ", \"dt\": " + JsonReal(dt) + ", \"steps\": " + std::to_string(steps) +
                      ", \"precision\": " + JsonString(PrecisionName(mode)) +
                      (level != 0 ? ", \"level\": " + std::to_string(level) : std::string()) +
                      ", \"message\": " + JsonString(message) + ", \"axis\": " + Reals(axis);
    if (axisMean) {
        out += ", \"axis_mean\": " + Reals(*axisMean);
    }
    return out + "}";
}

// A real of result.json: null is a value that was not finite.
Real ResultReal(const JsonValue& j) {
    const std::optional<Real> v = ReadJsonReal(j, JsonNumbers::Output);
    if (!v) {
        throw Failure{"not a number"};
    }
    return *v;
}
T3dVector ResultVector(const JsonValue& j) {
    if (!j.is_array() || j.size() != 3) {
        throw Failure{"not a vector"};
    }
    return T3dVector{ResultReal(j[0]), ResultReal(j[1]), ResultReal(j[2])};
}

// A real of result.json that may be null (none): NaN then.
Real ResultRealOrNaN(const JsonValue& j) {
    return j.is_null() ? std::numeric_limits<Real>::quiet_NaN() : ResultReal(j);
}

// The capture figures of a run in SweepFigureNames' order: each source's
// eta, X50 with more than one source, and the same of the frozen field.
void ReadCaptureFigures(const JsonValue& capture, std::vector<Real>& out) {
    const auto figures = [&](const JsonValue& part) {
        const JsonValue& sources = part.at("by_source");
        for (const JsonValue& s : sources) {
            out.push_back(ResultRealOrNaN(s.at("eta")));
        }
        if (sources.size() > 1) {
            const JsonValue& x50 = part.at("x50");
            out.push_back(x50.is_null() ? std::numeric_limits<Real>::quiet_NaN()
                                        : ResultReal(x50.at("x50")));
        }
    };
    figures(capture);
    if (capture.contains("frozen")) {
        figures(capture.at("frozen"));
    }
}

}  // namespace

Real RepeatStep(Real dt, std::int32_t repeat) {
    return dt * (1 + static_cast<Real>(repeat) * 1e-12L);
}

std::string RunKey(const Sweep& s, const SweepCase& c, std::int32_t repeat) {
    std::string key = "tarvelon-sweep-run 1\n";
    for (const ParamInfo& info : ParamTable()) {
        const ParamValueType value = ParamValue(c.params, info);
        // A parameter added after the first version names itself only when
        // it is not at its default, so that runs from before it keep their
        // ids.
        if (info.since > 1 && SameParamValue(value, ParamDefault(info))) {
            continue;
        }
        key += info.name;
        key += " ";
        // A real by its bits; a whole number or a switch by its text.
        if (const Real* r = std::get_if<Real>(&value)) {
            key += Bits(*r);
        } else if (const std::int32_t* i = std::get_if<std::int32_t>(&value)) {
            key += std::to_string(*i);
        } else {
            key += std::get<bool>(value) ? "true" : "false";
        }
        key += "\n";
    }
    key += "steps " + std::to_string(CaseSteps(s, c)) + "\n";
    key += "dt " + Bits(CaseStep(s, c)) + "\n";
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
    if (CaseMode(s, c) == EvaluationMode::Double) {
        key += "precision double\n";
    } else if (CaseMode(s, c) == EvaluationMode::Tree) {
        key += "precision tree " + Bits(static_cast<Real>(s.treeTolerance)) + "\n";
    }
    // Only at the second order, so that the ids of the first stay.
    if (s.stepOrder != 1) {
        key += Format("step order %d\n", s.stepOrder);
    }
    // Only with time averages, so that the ids of runs without them stay.
    if (s.averageFrom) {
        key +=
            "average " + Bits(*s.averageFrom) + " every " + std::to_string(s.averageEvery) + "\n";
        if (s.field) {
            key += "field " + Bits(s.field->x0) + " " + Bits(s.field->x1) + " " +
                   std::to_string(s.field->nx) + " " + Bits(s.field->r0) + " " + Bits(s.field->r1) +
                   " " + std::to_string(s.field->nr) + "\n";
        }
    }
    // Only with tracers, so that the ids of runs without them stay.
    if (s.tracers) {
        const TracerSetup& t = *s.tracers;
        key += "tracers";
        for (const TracerSource& src : t.sources) {
            key += " " + std::to_string(static_cast<int>(src.kind)) + ":" + Bits(src.distance) +
                   "," + Bits(src.radius);
        }
        key +=
            Format(" count %lld once %d from ", static_cast<long long>(t.count), t.atOnce ? 1 : 0) +
            Bits(t.from) + " D " + Bits(t.diffusivity) + " seed " + std::to_string(t.seed);
        for (const auto& [name, value] :
             {std::pair{" depth ", t.captureDepth}, std::pair{" escape ", t.escapeRadius},
              std::pair{" limit ", t.timeLimit}}) {
            key += value ? name + Bits(*value) : std::string();
        }
        key += s.captureFrozen ? " frozen\n" : "\n";
    }
    // Only in a convergence study, so that the ids of other runs stay.
    if (s.convergence) {
        key += "convergence level " + std::to_string(c.level.value_or(0)) + " from " +
               Bits(s.convergence->from) + " every " + std::to_string(s.convergence->every) + "\n";
    }
    key += "repeat " + std::to_string(repeat) + "\n";
    return key;
}

std::string RunId(const Sweep& s, const SweepCase& c, std::int32_t repeat) {
    Fnv1a hash;
    hash.Add(RunKey(s, c, repeat));
    return hash.Hex();
}

std::string RunFolder(const std::string& dir, const std::string& id) {
    return (std::filesystem::path(dir) / id).string();
}

RunRequest SweepRunRequest(const Sweep& s, const SweepCase& c, std::int32_t repeat,
                           const std::string& folder) {
    RunRequest r;
    r.caseData = s.base;
    r.caseData.params = c.params;
    r.caseData.run.dt = RepeatStep(CaseStep(s, c), repeat);
    r.caseData.run.avgEnabled = !s.avgPoints.empty();
    r.caseData.run.avgPoints = s.avgPoints;
    if (!s.probes.empty()) {
        r.caseData.run.probe = s.probes.front();
    }
    r.steps = CaseSteps(s, c);
    r.mode = CaseMode(s, c);
    r.treeTolerance = s.treeTolerance;
    r.level = s.level;
    // The run's case.json says what was run.
    r.caseData.run.mode = r.mode;
    r.caseData.run.treeTolerance = s.treeTolerance;
    r.stepOrder = s.stepOrder;
    r.probes = s.probes;
    r.centreline = s.centreline;
    r.caseData.run.averageFrom = s.averageFrom;
    r.caseData.run.averageEvery = s.averageEvery;
    r.field = s.field;
    if (s.tracers) {
        r.tracers = s.tracers;
        r.tracers->seed += static_cast<std::uint64_t>(repeat);
        r.captureFrozen = s.captureFrozen;
    }
    r.caseData.run.tracers = r.tracers;
    r.saveCase = In(folder, "case.json");
    if (s.outputs.checkpoint) {
        r.saveState = In(folder, "state.json");
    }
    if (s.outputs.vtk) {
        r.vtk = In(folder, "vtk");
    }
    if (s.outputs.history) {
        r.history = In(folder, "history.csv");
    }
    return r;
}

RunOutcome RunSweepCase(const Sweep& s, const SweepCase& c, std::int32_t repeat,
                        const std::string& folder, const std::atomic<bool>* stop,
                        std::string& message) {
    const std::string id = RunId(s, c, repeat);
    const Real dt = RepeatStep(CaseStep(s, c), repeat);
    const std::int32_t steps = CaseSteps(s, c);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // A result left by an earlier try goes first: until this run's result is
    // written, the folder is not a finished run.
    std::filesystem::remove(std::filesystem::path(folder) / "result.json", error);
    const auto result = [&](const std::string& json) {
        return WriteFileAtomically(In(folder, "result.json"), json, message)
                   ? RunOutcome::Finished
                   : RunOutcome::WriteFailed;
    };
    const auto refused = [&](const std::string& why) {
        return result(
            "{\n  \"program_version\": " + JsonString(kProgramVersion) + ",\n  \"sweep\": " +
            SweepObject(id, repeat, dt, steps, CaseMode(s, c), s.level, why, {}) + "\n}\n");
    };
    const Result<RunRequest> request =
        CheckRunRequest(SweepRunRequest(s, c, repeat, folder), false);
    if (!request.ok()) {
        return refused(request.message());
    }
    if (!WriteFileAtomically(request->saveCase, WriteCase(request->caseData), message)) {
        return RunOutcome::WriteFailed;
    }
    Result<TubeModel> built = BuildRunModel(*request);
    if (!built.ok()) {
        return refused(built.message());
    }
    TubeModel* model = &*built;
    RunRecorder recorder;
    const auto failed = [&](const std::optional<std::string>& failure) {
        if (failure) {
            message = *failure;
        }
        return failure.has_value();
    };
    if (failed(StartRecording(recorder, *model, *request))) {
        return RunOutcome::WriteFailed;
    }
    std::optional<ConvergenceSampler> sampler;
    if (s.convergence) {
        // The flux at the same times at every level: every 2^k K-th step.
        sampler.emplace(*model, s.convergence->from,
                        s.convergence->every * (std::int32_t{1} << c.level.value_or(0)));
    }
    std::string runMessage;
    for (std::int32_t step = 0; step < steps; ++step) {
        if (model->RunStep(dt) != StepStatus::Done) {
            runMessage = Msg(kSingularSystemMessage);
            runMessage += Format(Msg(" (шаг %d)"), model->ModelStep);
            break;
        }
        if (failed(recorder.AfterStep(*model))) {
            return RunOutcome::WriteFailed;
        }
        if (sampler) {
            sampler->AfterStep(*model);
        }
        if (stop != nullptr && stop->load()) {
            return RunOutcome::Stopped;
        }
    }
    if (failed(recorder.Finish(*model))) {
        return RunOutcome::WriteFailed;
    }
    RunExtras extras;
    for (const T3dPoint& p : s.probes) {
        extras.probes.push_back(RunExtras::Probe{p, model->VelocityAt(p)});
    }
    std::vector<Real> axis;
    std::optional<std::vector<Real>> axisMean;
    if (s.centreline) {
        CentrelineTable table = MakeCentrelineTable(*model, *s.centreline);
        table.level = s.level;
        for (const CentrelineRow& row : table.rows) {
            axis.push_back(row.vModel);
        }
        if (table.averages) {
            axisMean.emplace();
            for (std::size_t i = 0; i < table.rows.size(); ++i) {
                axisMean->push_back(table.averages->Mean(i, Averaged::Speed));
            }
            if (!WriteFileAtomically(In(folder, "centreline-mean.csv"), CentrelineCsv(table),
                                     message)) {
                return RunOutcome::WriteFailed;
            }
        }
    }
    if (s.averageFrom && s.field) {
        std::optional<FieldSample> field = SampleField(*model, *s.field);
        field->level = s.level;
        if (!WriteFieldCsv(In(folder, "field-mean.csv"), *field, message) ||
            !WriteFieldVti(In(folder, "field-mean.vti"), *field, message)) {
            return RunOutcome::WriteFailed;
        }
    }
    if (request->captureFrozen && model->TracersSetup) {
        extras.frozenCapture = model->FrozenCapture(*model->TracersSetup, dt, kFrozenCaptureSteps);
    }
    if (sampler) {
        extras.members.emplace_back("convergence", sampler->Json());
    }
    extras.members.emplace_back("sweep", SweepObject(id, repeat, dt, steps, CaseMode(s, c), s.level,
                                                     runMessage, axis, axisMean));
    return result(ModelJson(*model, extras));
}

std::optional<RunRecord> ReadRunRecord(const std::string& folder, const std::string& id) {
    const std::string path = folder + "/result.json";
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        return std::nullopt;
    }
    const Result<std::string> text = ReadTextFile(path);
    if (!text.ok()) {
        return std::nullopt;
    }
    const std::optional<JsonValue> parsed = ParseJson(*text);
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    const JsonValue& root = *parsed;
    try {
        const JsonValue& sweep = root.at("sweep");
        if (sweep.at("id").get<std::string>() != id) {
            return std::nullopt;
        }
        RunRecord record;
        record.id = id;
        record.repeat = sweep.at("repeat").get<std::int32_t>();
        record.dt = ResultReal(sweep.at("dt"));
        record.message = sweep.at("message").get<std::string>();
        if (record.message.empty()) {
            RunFigures f;
            f.freeFrames = static_cast<std::int64_t>(root.at("FreeFrames").size());
            for (const JsonValue& m : root.at("avg").at("means")) {
                f.means.push_back(ResultVector(m));
            }
            if (root.contains("probes")) {
                for (const JsonValue& p : root.at("probes")) {
                    f.probes.push_back(ResultVector(p.at("velocity")));
                }
            }
            for (const JsonValue& v : sweep.at("axis")) {
                f.axis.push_back(ResultReal(v));
            }
            if (sweep.contains("axis_mean")) {
                for (const JsonValue& v : sweep.at("axis_mean")) {
                    f.axisMean.push_back(ResultReal(v));
                }
            }
            if (root.contains("capture")) {
                ReadCaptureFigures(root.at("capture"), f.capture);
            }
            if (root.contains("convergence")) {
                std::optional<std::vector<ConvergenceFigure>> figures =
                    ConvergenceSampler::ReadJson(root.at("convergence"));
                if (!figures) {
                    return std::nullopt;
                }
                f.convergence = std::move(*figures);
            }
            if (const auto still = root.find("flow_stopped_since"); still != root.end()) {
                f.stillSince = still->get<std::int32_t>();
            }
            record.figures = std::move(f);
        }
        return record;
    } catch (const JsonValue::exception&) {
        return std::nullopt;
    } catch (const Failure&) {
        return std::nullopt;
    }
}

}  // namespace tarvelon
