// The frames packed once per use (FieldSnapshot): vertices contiguous, each
// rib's vector and squared length worked out once, chained frames through the
// register-stack kernel, the attached frames' coefficients kept from fill to
// fill of one geometry. Every number is the plain mode's, bit for bit.
#pragma once

#include "Evaluation.h"

namespace tarvelon {

class PackedEvaluation final : public Evaluation {
  public:
    const FieldView& Freeze(const TubeModel& model) const override;
    void FillMatrix(const TubeModel& model, bool withFreeFrames, TFloatMatr& matrix,
                    SharedCoefficients& attached) const override;
};

}  // namespace tarvelon
