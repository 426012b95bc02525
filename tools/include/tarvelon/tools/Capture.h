// The capture efficiency of a run's tracers as the outputs give it: the
// CSV (--capture-report), the JSON's "capture" object and the summary's line.
#pragma once

#include <string>

#include "tarvelon/model/TubeModel.h"

namespace tarvelon {

// "x,released,captured,escaped,in_flight,eta,se" and one row for the
// source's distance X (eta and se empty while no tracer has been captured or
// escaped), after the precision line of the fast mode. The model has tracers.
std::string CaptureCsv(const TubeModel& model);
// {"source": ..., "x": X, "released": ..., "eta": ... or null, "se": ...}.
std::string CaptureJson(const TubeModel& model);
// "tracers: released N, captured N, escaped N, in flight N, eta = E ± SE"
// ("eta: нет данных" while undefined).
std::string CaptureSummary(const TubeModel& model);

}  // namespace tarvelon
