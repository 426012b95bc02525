// The capture efficiency of a run's tracers as the outputs give it: the
// CSV (--capture-report), the JSON's "capture" object and the summary's line.
// With more than one source (a row of release distances) they also give the
// 50 % capture distance X50 (FitCaptureDistance); with the frozen-field
// figures (TubeModel::FrozenCapture, one a source) those and their X50 too.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tarvelon/model/TubeModel.h"

namespace tarvelon {

// How many steps the frozen-field estimate follows a point at most.
inline constexpr std::int32_t kFrozenCaptureSteps = 2000;

// What the outputs say of the tracers: each source's figures and
// distance, X50 when there are several sources, and the same of the
// frozen-field estimate when it was made.
struct CaptureReport {
    std::vector<TracerSource> sources;
    std::vector<CaptureFigures> figures;  // one a source
    CaptureFigures all;
    std::optional<CaptureDistanceFit> fit;
    std::optional<std::vector<CaptureFigures>> frozen;
    std::optional<CaptureDistanceFit> frozenFit;
};
// The figures of each source, their in-flight counts taken in one pass over
// the tracers.
std::vector<CaptureFigures> CaptureFiguresBySource(const TubeModel& model);
// The model has tracers; frozen, when given, has one figure a source.
CaptureReport MakeCaptureReport(const TubeModel& model,
                                const std::optional<std::vector<CaptureFigures>>& frozen);

// "x,released,captured,escaped,in_flight,eta,se" (with the frozen figures
// also ",frozen_eta,frozen_in_flight") and one row a source (eta and se
// empty while no tracer of it has been captured or escaped), after the
// precision line of the fast mode; with several sources the last lines are
// "# X50 = ..." comments.
std::string CaptureCsv(const TubeModel& model, const CaptureReport& report);
// {"sources": [...], "x": ..., "released": ..., "eta": ... or null, "se": ...,
//  "by_source": [...], "x50": {...} or null, "frozen": {...}}.
std::string CaptureJson(const TubeModel& model, const CaptureReport& report);
// "tracers ...: released N, captured N, escaped N, in flight N, eta = E ± SE"
// ("eta: нет данных" while undefined), then a line for X50 when there are
// several sources and one for the frozen field when it was made.
std::string CaptureSummary(const TubeModel& model, const CaptureReport& report);
// "X50 = V (95 % interval L..H, logistic fit)", "(midpoint of the step)",
// or "X50: not within the distances".
std::string CaptureDistanceText(const std::optional<CaptureDistanceFit>& fit);

}  // namespace tarvelon
