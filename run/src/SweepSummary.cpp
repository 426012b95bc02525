// A sweep's summary: one CSV row a case, its repeats aggregated.
#include <cmath>

#include "tarvelon/analysis/Ensemble.h"
#include "tarvelon/core/Language.h"
#include "tarvelon/core/Numbers.h"
#include "tarvelon/model/TubeModel.h"
#include "tarvelon/run/Sweep.h"

namespace tarvelon {

namespace {

// The figures of an ensemble, a column each.
constexpr const char* kEnsembleColumns[] = {"_mean",      "_std", "_min",    "_max", "_ci95_low",
                                            "_ci95_high", "_q1",  "_median", "_q3"};

std::string Cell(const std::string& text) {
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

}  // namespace

std::vector<Real> SweepFigureValues(const RunFigures& f) {
    std::vector<Real> out{static_cast<Real>(f.freeFrames)};
    for (const T3dVectorArray* vectors : {&f.means, &f.probes}) {
        for (const T3dVector& v : *vectors) {
            out.insert(out.end(), {v.x, v.y, v.z, Speed(v)});
        }
    }
    out.insert(out.end(), f.axis.begin(), f.axis.end());
    out.insert(out.end(), f.axisMean.begin(), f.axisMean.end());
    out.insert(out.end(), f.capture.begin(), f.capture.end());
    for (const ConvergenceFigure& figure : f.convergence) {
        out.push_back(figure.value);
    }
    return out;
}

std::vector<std::string> SweepFigureNames(const Sweep& s) {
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
        if (s.averageFrom) {
            for (std::int32_t k = 1; k <= s.centreline->n; ++k) {
                names.push_back("axis" + std::to_string(k) + "_vmean");
            }
        }
    }
    if (s.tracers) {
        const std::size_t sources = s.tracers->sources.size();
        for (const std::string prefix : {"", "frozen_"}) {
            if (!prefix.empty() && !s.captureFrozen) {
                break;
            }
            for (std::size_t k = 1; k <= sources; ++k) {
                names.push_back(prefix + "eta" + std::to_string(k));
            }
            if (sources > 1) {
                names.push_back(prefix + "x50");
            }
        }
    }
    if (s.convergence) {
        for (const std::string& name : ConvergenceFigureNames(s.avgPoints.size())) {
            names.push_back(name);
        }
    }
    return names;
}

std::string SweepSummaryCsv(const Sweep& s,
                            const std::vector<std::vector<std::optional<RunRecord>>>& records) {
    const std::vector<std::string> figures = SweepFigureNames(s);
    const bool ensemble = s.repeats > 1;
    std::string out = "id";
    for (const std::string& name : s.varied) {
        out += ",";
        out += name;
    }
    out += ",dt,steps";
    bool fast = !IsExact(s.mode);
    for (const SweepCase& c : s.cases) {
        fast = fast || !IsExact(CaseMode(s, c));
    }
    if (fast) {
        out += ",precision";
    }
    if (s.level != 0) {
        out += ",level";
    }
    for (const std::string& name : figures) {
        if (ensemble) {
            for (const char* stat : kEnsembleColumns) {
                out += ",";
                out += name + stat;
            }
        } else {
            out += ",";
            out += name;
        }
    }
    out += ",message\n";
    for (std::size_t i = 0; i < s.cases.size() && i < records.size(); ++i) {
        const SweepCase& c = s.cases[i];
        std::string ids, message, stopped;
        std::vector<std::vector<Real>> values;  // one row of figures a repeat that went through
        for (std::int32_t r = 0; r < s.repeats; ++r) {
            if (r > 0) {
                ids += " ";
            }
            ids += RunId(s, c, r);
            const std::optional<RunRecord>& record =
                static_cast<std::size_t>(r) < records[i].size() ? records[i][r] : std::nullopt;
            if (!record) {
                message = Msg(kRunNotFinishedMessage);
            } else if (record->figures) {
                if (const std::optional<std::int32_t> since = record->figures->stillSince;
                    since && stopped.empty()) {
                    const std::string text = FlowStoppedText(*since);
                    stopped = ensemble ? Format(Msg("повтор %d: "), r) + text : text;
                }
                std::vector<Real> v = SweepFigureValues(*record->figures);
                if (v.size() == figures.size()) {
                    values.push_back(std::move(v));
                }
            } else if (message.empty()) {
                message =
                    ensemble ? Format(Msg("повтор %d: "), r) + record->message : record->message;
            }
        }
        out += ids;
        for (const std::string& value : c.values) {
            out += ",";
            out += value;
        }
        out += ",";
        out += FormatShortest(CaseStep(s, c)) + "," + std::to_string(CaseSteps(s, c));
        if (fast) {
            out += ",";
            out += PrecisionName(CaseMode(s, c));
        }
        if (s.level != 0) {
            out += "," + std::to_string(s.level);
        }
        // No figures unless every repeat went through.
        const bool complete = message.empty() && !values.empty();
        for (std::size_t f = 0; f < figures.size(); ++f) {
            if (!complete) {
                out += ensemble ? std::string(std::size(kEnsembleColumns), ',') : ",";
                continue;
            }
            // A figure a run may lack (NaN: no tracer decided, no X50)
            // is left empty; an ensemble's is that of the runs that have it.
            std::vector<Real> column;
            for (const std::vector<Real>& v : values) {
                if (!std::isnan(v[f])) {
                    column.push_back(v[f]);
                }
            }
            if (column.empty()) {
                out += ensemble ? std::string(std::size(kEnsembleColumns), ',') : ",";
                continue;
            }
            if (!ensemble) {
                out += ",";
                out += FormatShortest(column[0]);
                continue;
            }
            const EnsembleFigures e = *SummarizeEnsemble(column);
            Real lo = column[0], hi = column[0];
            for (const Real x : column) {
                lo = std::fmin(lo, x);
                hi = std::fmax(hi, x);
            }
            for (const Real x : {e.mean, e.stddev, lo, hi}) {
                out += ",";
                out += FormatShortest(x);
            }
            // The interval needs two runs that went through.
            for (const std::optional<Real>& x : {e.low, e.high}) {
                out += ",";
                if (x) {
                    out += FormatShortest(*x);
                }
            }
            for (const Real x : {e.q1, e.median, e.q3}) {
                out += ",";
                out += FormatShortest(x);
            }
        }
        // A run whose flow stopped keeps its figures, and the cell says so.
        out += ",";
        out += Cell(message.empty() ? stopped : message) + "\n";
    }
    return out;
}

}  // namespace tarvelon
