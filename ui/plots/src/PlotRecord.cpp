#include "tarvelon/plots/PlotRecord.h"

#include <algorithm>

#include "tarvelon/core/Numbers.h"
#include "tarvelon/io/Export.h"

namespace tarvelon::forms {

namespace {

// n vectors of the model's array; zero where it holds fewer (as after a
// restore, before the first sample).
T3dVectorArray Take(const T3dVectorArray& from, std::size_t n) {
    T3dVectorArray out(n);
    for (std::size_t i = 0; i < n && i < from.size(); ++i) {
        out[i] = from[i];
    }
    return out;
}

}  // namespace

bool PlotRecord::Follows(const TubeModel& model) const {
    // The test for an empty record comes first because it guards back().
    return !steps_.empty() && model.ModelStep == steps_.back().step + 1 &&
           SamePoints(points_, model.AvgSpeedPoints);
}

PlotRecord::Added PlotRecord::Add(const TubeModel& model, double seconds) {
    Added added = Added::Appended;
    if (!Follows(model)) {
        steps_.clear();
        fastModes_.clear();
        secondOrder_ = false;
        points_ = model.AvgSpeedPoints;
        added = Added::StartedOver;
    }
    PlotStep s;
    s.step = model.ModelStep;
    s.time = model.ModelTime;
    s.freeFrames = model.FreeFrames.size();
    s.seconds = seconds;
    s.last = Take(model.AvgSpeedLast, points_.size());
    s.means = Take(model.AvgSpeedMeans, points_.size());
    s.mode = model.GetEvaluationMode();
    s.stepOrder = model.GetStepOrder();
    secondOrder_ = secondOrder_ || s.stepOrder == 2;
    if (!IsExact(s.mode) &&
        std::find(fastModes_.begin(), fastModes_.end(), s.mode) == fastModes_.end()) {
        fastModes_.push_back(s.mode);
    }
    steps_.push_back(std::move(s));
    return added;
}

void PlotRecord::Clear() {
    steps_.clear();
    points_.clear();
    fastModes_.clear();
    secondOrder_ = false;
}

std::string PlotRecord::Csv() const {
    std::string out;
    for (const EvaluationMode mode : fastModes_) {
        out += CsvPrecisionLine(mode);
    }
    if (secondOrder_) {
        out += CsvStepOrderLine(2);
    }
    out += HistoryHeader(points_.size(), points_.size());
    out += '\n';
    for (const PlotStep& s : steps_) {
        out += HistoryRow(s.step, s.time, s.freeFrames, s.last, s.means);
        out += '\n';
    }
    return out;
}

}  // namespace tarvelon::forms
