// The fast mode: the velocity sums of a step (the moves of the frames, the
// wall's corrections, the break points, the free frames' share of the
// right-hand side, the probes) over a packed double-precision copy of the
// frames (DoubleField) on vector lanes. The attached frames' coefficients of
// the matrix, the model's state, the wall handling and the solver stay 80-bit.
#pragma once

#include "Evaluation.h"

namespace tarvelon {

class DoubleEvaluation final : public Evaluation {
  public:
    const FieldView& Freeze(const TubeModel& model) const override;
    void FillMatrix(const TubeModel& model, bool withFreeFrames, TFloatMatr& matrix,
                    SharedCoefficients& attached) const override;
};

}  // namespace tarvelon
