// Every formula as plainly written: the velocity through TubeModel::VelocityAt
// and each matrix entry through FrameVelocity, nothing reused. The reference
// the faster modes are compared with bit for bit.
#pragma once

#include "Evaluation.h"

namespace tarvelon {

class PlainEvaluation final : public Evaluation {
  public:
    const FieldView& Freeze(const TubeModel& model) const override;
    void FillMatrix(const TubeModel& model, bool withFreeFrames, TFloatMatr& matrix,
                    SharedCoefficients& attached) const override;
};

}  // namespace tarvelon
