// The tree mode: the fast mode with the far free rings of a step through a
// treecode (TreeField) to the model's tolerance (TubeModel::SetTreeTolerance).
// The velocity sums of a step and the free frames' share of the right-hand
// side go through the tree; the attached frames' coefficients of the matrix,
// the model's state, the wall handling and the solver stay 80-bit.
#pragma once

#include "Evaluation.h"

namespace tarvelon {

class TreeEvaluation final : public Evaluation {
  public:
    const FieldView& Freeze(const TubeModel& model) const override;
    void FillMatrix(const TubeModel& model, bool withFreeFrames, TFloatMatr& matrix,
                    SharedCoefficients& attached) const override;
};

}  // namespace tarvelon
