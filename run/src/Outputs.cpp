#include "tarvelon/run/Outputs.h"

#include <stdexcept>

#include "tarvelon/analysis/Flux.h"
#include "tarvelon/core/Language.h"
#include "tarvelon/core/NamedRows.h"
#include "tarvelon/core/Numbers.h"
#include "tarvelon/io/Capture.h"
#include "tarvelon/io/Reports.h"

namespace tarvelon {

namespace {

std::string SummaryText(const TubeModel& m, const RunExtras& extras) {
    std::string out;
    out += Format("n = %zu, WallCalcPointsCount = %d, OuterRibsCount = %d\n", m.CalcPoints.size(),
                  m.WallCalcPointsCount, m.OuterRibsCount);
    if (m.Params().HasInflow) {
        out += Format("InflowFirstPoint = %d, InflowLastPoint = %d\n", m.InflowFirstPoint,
                      m.InflowLastPoint);
    }
    out += "MinCalcPointRibDistance = " + FormatReadable(m.MinCalcPointRibDistance) + "\n";
    out += "SheddingFrames =";
    for (const TSheddingFrame& s : m.SheddingFrames) {
        out += Format(" (%d, %s)", s.VortexIndex, s.atInnerTube ? "true" : "false");
    }
    out += "\n";
    out += Format("ModelStep = %d, ModelTime = %s, free frames = %zu", m.ModelStep,
                  FormatGeneral(m.ModelTime).c_str(), m.FreeFrames.size());
    if (m.GetStepOrder() != 1) {
        out += Format(", step order %d", m.GetStepOrder());
    }
    if (m.TracersSetup) {
        out += '\n';
        out += CaptureSummary(m, MakeCaptureReport(m, extras.frozenCapture));
    }
    return out;
}

std::string ProbesText(const TubeModel&, const RunExtras& extras) {
    ReportLines lines;
    for (const RunExtras::Probe& p : extras.probes) {
        lines.push_back(ProbeMessage(p.velocity));
    }
    return JoinLines(lines);
}

std::string FlowLineText(const TubeModel&, const RunExtras& extras) {
    return extras.flowLine ? JoinLines(FlowLineCoordsLines(*extras.flowLine)) : std::string();
}

std::string DiscretizationText(const TubeModel& m, const RunExtras&) {
    const DiscrStepTexts d = DiscrStepInfo(m);
    return JoinLines({d.CircleRibLength, d.CircleDistance, d.MinCalcPointRibDistance});
}

std::string FluxText(const TubeModel& m, const RunExtras& extras) {
    return JoinLines(FluxReport(m, extras.fluxSections));
}

template <ReportLines (*report)(const TubeModel&)>
std::string ReportText(const TubeModel& m, const RunExtras&) {
    return JoinLines(report(m));
}

std::string JsonText(const TubeModel& m, const RunExtras& extras) {
    std::string json = ModelJson(m, extras);
    if (!json.empty() && json.back() == '\n') {
        json.pop_back();
    }
    return json;
}

}  // namespace

std::span<const OutputInfo> Outputs() {
    static const OutputInfo table[] = {
        {"summary", OutputKind::Summary, "sizes of the model, shedding frames, step and time",
         SummaryText},
        {"probes", OutputKind::Extra, "the velocity at each --probe point, as the window says it",
         ProbesText},
        {"flow-line", OutputKind::Extra, "the coordinates of the --flow-line", FlowLineText},
        {"calc-points", OutputKind::Report, "calculation points and attached frames",
         ReportText<CalcPointsReport>},
        {"free-frames", OutputKind::Report, "the free frames", ReportText<FreeFramesReport>},
        {"avg-speed", OutputKind::Report, "the average speed at the probe points",
         ReportText<AvgSpeedResultsReport>},
        {"discretization", OutputKind::Report, "the three lengths of the discretization step",
         DiscretizationText},
        {"flux", OutputKind::Report,
         "the volume flux through each cross-section of the bore midway between its rings, "
         "against the nominal pi R^2 |TubeSpeed|",
         FluxText},
        {"json", OutputKind::Json, "the whole state as one JSON object", JsonText},
        {"checkpoint", OutputKind::File,
         "Write a checkpoint at the end of the run (also after Ctrl-C), from which --resume goes "
         "on to the same bits",
         nullptr, "--save-state", "checkpoint", MsgKey("Сохранить состояние расчёта…")},
        {"vtk", OutputKind::File,
         "Write a ParaView time series into DIR (made if missing): frames_*.vtp, attached_*.vtp, "
         "tube.vtp, tarvelon.pvd; the first and the last step always",
         nullptr, "--vtk", "vtk", MsgKey("Экспорт для ParaView…")},
        {"history", OutputKind::File,
         "Write a CSV row after every step: step, time, free frames, the velocity at each "
         "--probe point and the running mean at each --avg-point",
         nullptr, "--history", "history", MsgKey("Экспорт истории (CSV)…")},
        {"field-csv", OutputKind::File,
         "Write the --field grid at the end of the run as CSV (x,y,z,vx,vy,vz,speed)", nullptr,
         "--field-csv", nullptr, MsgKey("Экспорт поля скоростей…")},
        {"field-png", OutputKind::File,
         "Draw the --field grid at the end of the run as a colour map (PNG) with its colour bar, "
         "the tube's wall, the supply ring and streamlines",
         nullptr, "--field-png", nullptr, nullptr},
        {"capture-report", OutputKind::File,
         "Write the capture efficiency of the --tracers at the end of the run as CSV: x, "
         "released, captured, escaped, in_flight, eta, se (eta = captured / (captured + "
         "escaped), se its binomial standard error; both empty while no tracer is captured or "
         "escaped)",
         nullptr, "--capture-report", nullptr, nullptr},
    };
    return table;
}

const OutputInfo* FindOutput(std::string_view name) {
    return FindByName(Outputs(), name);
}

std::string OutputNames(OutputKind kind) {
    return JoinNames(Outputs(), [kind](const OutputInfo& o) { return o.kind == kind; });
}

const OutputInfo& FileOutput(std::string_view name) {
    for (const OutputInfo& o : Outputs()) {
        if (o.kind == OutputKind::File && ((o.option != nullptr && name == o.option) ||
                                           (o.sweepKey != nullptr && name == o.sweepKey))) {
            return o;
        }
    }
    throw std::out_of_range("no file output " + std::string(name));
}

std::string SweepOutputKeys() {
    std::string keys;
    for (const OutputInfo& o : Outputs()) {
        if (o.kind == OutputKind::File && o.sweepKey != nullptr) {
            keys += keys.empty() ? "" : ", ";
            keys += o.sweepKey;
        }
    }
    return keys;
}

void AddReports(const TubeModel& model, std::span<const std::string> names, RunExtras& extras) {
    for (const std::string& name : names) {
        if (const OutputInfo* o = FindOutput(name); o && o->kind == OutputKind::Report) {
            extras.reports[name] = o->text(model, extras);
        }
    }
}

}  // namespace tarvelon
