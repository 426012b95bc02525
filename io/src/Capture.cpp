#include "tarvelon/io/Capture.h"

#include "tarvelon/core/Language.h"
#include "tarvelon/core/Numbers.h"
#include "tarvelon/io/Export.h"
#include "tarvelon/io/Json.h"

namespace tarvelon {
namespace {

std::vector<Real> Distances(const std::vector<TracerSource>& sources) {
    std::vector<Real> x;
    for (const TracerSource& s : sources) {
        x.push_back(s.distance);
    }
    return x;
}

std::string SourcesText(const std::vector<TracerSource>& sources) {
    if (sources.size() == 1) {
        return TracerSourceText(sources.front());
    }
    return TracerSourceText(sources.front()) + " .. " + FormatShortest(sources.back().distance) +
           Format(" (%zu)", sources.size());
}

std::string Counts(const CaptureFigures& f) {
    return Format("%lld,%lld,%lld,%lld", static_cast<long long>(f.released),
                  static_cast<long long>(f.captured), static_cast<long long>(f.escaped),
                  static_cast<long long>(f.inFlight));
}

std::string JsonOptional(const std::optional<Real>& v) {
    return v ? JsonReal(*v) : std::string("null");
}

std::string FiguresJson(const CaptureFigures& f) {
    return Format("\"released\": %lld, \"captured\": %lld, \"escaped\": %lld, \"in_flight\": %lld",
                  static_cast<long long>(f.released), static_cast<long long>(f.captured),
                  static_cast<long long>(f.escaped), static_cast<long long>(f.inFlight)) +
           ", \"eta\": " + JsonOptional(f.eta) + ", \"se\": " + JsonOptional(f.error);
}

std::string FitJson(const std::optional<CaptureDistanceFit>& fit) {
    if (!fit) {
        return "null";
    }
    std::string out = "{\"x50\": " + JsonReal(fit->x50) + ", \"low\": " + JsonReal(fit->low) +
                      ", \"high\": " + JsonReal(fit->high) +
                      ", \"method\": " + (fit->midpoint ? "\"midpoint\"" : "\"logistic\"");
    if (!fit->midpoint) {
        out += ", \"dof\": " + std::to_string(fit->dof) +
               ", \"dispersion\": " + JsonReal(fit->dispersion) +
               ", \"poor_fit\": " + (fit->poorFit ? "true" : "false");
    }
    return out + "}";
}

std::string EtaText(const CaptureFigures& f) {
    return f.eta ? "eta = " + FormatReadable(*f.eta, 4) + " ± " + FormatReadable(*f.error, 2)
                 : std::string(Msg("eta: нет данных"));
}

}  // namespace

std::vector<CaptureFigures> CaptureFiguresBySource(const TubeModel& model) {
    const std::size_t n = model.TracerCounts.size();
    std::vector<std::size_t> inFlight(n, 0);
    for (const Tracer& t : model.Tracers) {
        const auto i = static_cast<std::size_t>(t.source);
        if (i < n) {
            ++inFlight[i];
        }
    }
    std::vector<CaptureFigures> figures;
    figures.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        figures.push_back(MakeCaptureFigures(model.TracerCounts[i], inFlight[i]));
    }
    return figures;
}

CaptureReport MakeCaptureReport(const TubeModel& m,
                                const std::optional<std::vector<CaptureFigures>>& frozen) {
    CaptureReport r;
    r.sources = m.TracersSetup->sources;
    r.figures = CaptureFiguresBySource(m);
    r.all = m.CaptureFiguresNow();
    const std::vector<Real> x = Distances(r.sources);
    if (r.sources.size() > 1) {
        r.fit = FitCaptureDistance(x, r.figures);
    }
    if (frozen) {
        r.frozen = frozen;
        if (r.sources.size() > 1) {
            r.frozenFit = FitCaptureDistance(x, *frozen);
        }
    }
    return r;
}

std::string CaptureDistanceText(const std::optional<CaptureDistanceFit>& fit) {
    if (!fit) {
        return "X50: not within the distances";
    }
    if (fit->midpoint) {
        return "X50 = " + FormatReadable(fit->x50) + " (midpoint of the step " +
               FormatReadable(fit->low) + ".." + FormatReadable(fit->high) + ")";
    }
    std::string text = "X50 = " + FormatReadable(fit->x50) + " (95 % interval " +
                       FormatReadable(fit->low) + ".." + FormatReadable(fit->high) +
                       ", logistic fit";
    if (fit->poorFit) {
        text += "; a poor fit: chi2/dof = " + FormatReadable(fit->dispersion, 3) + " on " +
                std::to_string(fit->dof) + " dof, the interval widened " +
                FormatReadable(std::sqrt(fit->dispersion), 3) + " times";
    } else if (fit->dispersion > 1) {
        text += ", widened " + FormatReadable(std::sqrt(fit->dispersion), 3) + " times by chi2/dof";
    }
    return text + ")";
}

std::string CaptureCsv(const TubeModel& m, const CaptureReport& r) {
    std::string out = CsvPrecisionLine(m.GetEvaluationMode());
    out += "x,released,captured,escaped,in_flight,eta,se";
    out += r.frozen ? ",frozen_eta,frozen_in_flight\n" : "\n";
    for (std::size_t s = 0; s < r.sources.size(); ++s) {
        const CaptureFigures& f = r.figures[s];
        out += FormatShortest(r.sources[s].distance) + "," + Counts(f) + ",";
        out += f.eta ? FormatRoundTrip(*f.eta) + "," + FormatRoundTrip(*f.error) : ",";
        if (r.frozen) {
            const CaptureFigures& z = (*r.frozen)[s];
            out += ',';
            if (z.eta) {
                out += FormatRoundTrip(*z.eta);
            }
            out += Format(",%lld", static_cast<long long>(z.inFlight));
        }
        out += "\n";
    }
    if (r.sources.size() > 1) {
        out += "# " + CaptureDistanceText(r.fit) + "\n";
        if (r.frozen) {
            out += "# frozen field: " + CaptureDistanceText(r.frozenFit) + "\n";
        }
    }
    return out;
}

std::string CaptureJson(const TubeModel& m, const CaptureReport& r) {
    const TracerSetup& s = *m.TracersSetup;
    const TubeParams& p = m.Params();
    std::string out = "{\"sources\": [";
    for (std::size_t i = 0; i < r.sources.size(); ++i) {
        out += (i ? ", " : "") + JsonString(TracerSourceText(r.sources[i]));
    }
    out += "], \"x\": " + JsonReal(r.sources.front().distance);
    out += ", \"count\": " + std::to_string(s.count) +
           ", \"at_once\": " + (s.atOnce ? "true" : "false") + ", \"from\": " + JsonReal(s.from);
    out +=
        ", \"diffusivity\": " + JsonReal(s.diffusivity) + ", \"seed\": " + std::to_string(s.seed);
    out += ", \"capture_depth\": " + JsonReal(s.CaptureDepth(p)) +
           ", \"escape_radius\": " + JsonReal(s.EscapeRadius(p)) +
           ", \"time_limit\": " + (s.timeLimit ? JsonReal(*s.timeLimit) : std::string("null"));
    out += ",\n    " + FiguresJson(r.all);
    out += ",\n    \"by_source\": [";
    for (std::size_t i = 0; i < r.sources.size(); ++i) {
        out += (i ? ",\n      {" : "\n      {") + std::string("\"x\": ") +
               JsonReal(r.sources[i].distance) + ", " + FiguresJson(r.figures[i]) + "}";
    }
    out += "],\n    \"x50\": " + FitJson(r.fit);
    if (r.frozen) {
        out += ",\n    \"frozen\": {\"by_source\": [";
        for (std::size_t i = 0; i < r.sources.size(); ++i) {
            out += (i ? ", {" : "{") + std::string("\"x\": ") + JsonReal(r.sources[i].distance) +
                   ", " + FiguresJson((*r.frozen)[i]) + "}";
        }
        out += "], \"x50\": " + FitJson(r.frozenFit) + "}";
    }
    return out + "}";
}

std::string CaptureSummary(const TubeModel&, const CaptureReport& r) {
    const CaptureFigures& f = r.all;
    std::string out =
        Format("tracers %s: released %lld, captured %lld, escaped %lld, in flight %lld, ",
               SourcesText(r.sources).c_str(), static_cast<long long>(f.released),
               static_cast<long long>(f.captured), static_cast<long long>(f.escaped),
               static_cast<long long>(f.inFlight)) +
        EtaText(f);
    if (r.sources.size() > 1) {
        out += "\ntracers: " + CaptureDistanceText(r.fit);
    }
    if (r.frozen) {
        std::string etas;
        for (std::size_t i = 0; i < r.frozen->size(); ++i) {
            const CaptureFigures& z = (*r.frozen)[i];
            etas += (i ? ", " : "") + (z.eta ? FormatReadable(*z.eta, 4) : std::string("-"));
        }
        out += "\nfrozen field: eta = " + etas;
        if (r.sources.size() > 1) {
            out += ", " + CaptureDistanceText(r.frozenFit);
        }
    }
    return out;
}

}  // namespace tarvelon
