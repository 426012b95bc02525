// What the plots window keeps of a run, step by step, without Qt: the step,
// the time, the free frames, the wall-clock seconds of the step and, at each
// average-speed point, the velocity of the last sample and the running mean.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tarvelon/model/TubeModel.h"

namespace tarvelon::forms {

struct PlotStep {
    std::int32_t step = 0;
    Real time = 0;
    std::size_t freeFrames = 0;
    double seconds = 0;
    T3dVectorArray last;                           // model.AvgSpeedLast, one a point
    T3dVectorArray means;                          // model.AvgSpeedMeans, one a point
    EvaluationMode mode = EvaluationMode::Packed;  // how the step was computed
    std::int32_t stepOrder = 1;                    // the order of its move
};

class PlotRecord {
  public:
    enum class Added { Appended, StartedOver };

    // Records the model after a completed step. The record starts over by
    // itself (and says so) when the model's step does not follow the last
    // recorded one (a new run, new parameters, an opened file) or when the
    // average-speed points are not those recorded so far.
    Added Add(const TubeModel& model, double seconds);
    void Clear();

    const std::vector<PlotStep>& Steps() const { return steps_; }
    const T3dPointArray& Points() const { return points_; }
    // Whether a recorded step was computed in a mode that is not exact.
    bool HasFastSteps() const { return !fastModes_.empty(); }
    // Those modes, in the order they first appear in the record.
    const std::vector<EvaluationMode>& FastModes() const { return fastModes_; }
    // Whether a recorded step was made by the second-order move.
    bool HasSecondOrderSteps() const { return secondOrder_; }

    // The history's CSV (HistoryHeader, HistoryRow): the points' last samples
    // as the probes and their running means as the means, one row a step;
    // first the line "# precision: ..." of each mode that is not exact
    // ("double (...)", "tree (...)"), then "# step order: 2" when a step
    // was made by the second-order move, as a run's history has them.
    std::string Csv() const;

  private:
    bool Follows(const TubeModel& model) const;

    T3dPointArray points_;
    std::vector<PlotStep> steps_;
    std::vector<EvaluationMode> fastModes_;
    bool secondOrder_ = false;
};

}  // namespace tarvelon::forms
