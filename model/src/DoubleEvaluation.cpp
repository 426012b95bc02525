/*
 * Supplies the velocity field and fills the linear system with the free frames summed in packed
 * double precision. The attached frames' coefficients come from the Packed evaluation and are
 * reused while their row count still fits the model. FillMatrix secures those coefficients first,
 * then packs the free frames, and then completes the rows in parallel.
 */
#include "DoubleEvaluation.h"

#include <algorithm>

#include "DoubleField.h"

namespace tarvelon {

const FieldView& DoubleEvaluation::Freeze(const TubeModel& model) const {
    return FreezeInto(ThreadBuffer<DoubleField>(), model);
}

void DoubleEvaluation::FillMatrix(const TubeModel& model, bool withFreeFrames, TFloatMatr& matrix,
                                  SharedCoefficients& attached) const {
    // The attached frames' coefficients are worked out exactly, once per
    // geometry; only the free frames' share is in double precision.
    const std::size_t n = model.CalcPoints.size();
    if (!withFreeFrames || attached == nullptr || attached->size() != n) {
        EvaluationFor(EvaluationMode::Packed).FillMatrix(model, false, matrix, attached);
    }
    if (!withFreeFrames) {
        return;
    }
    // The buffer is fetched before the parallel loop, so its threads read this one packed copy.
    DoubleField& field = ThreadBuffer<DoubleField>();
    field.Clear();
    PackFreeFrames(field, model);
    const std::size_t free = field.FrameCount();
    const TFloatMatr& coefficients = *attached;
    const StepSplit* split = model.GetStepSplit();
    const SliceRange mine = RowsHere(split, n);
    const std::int32_t first = static_cast<std::int32_t>(mine.begin);
    const std::int32_t last = static_cast<std::int32_t>(mine.end);
#pragma omp parallel for schedule(dynamic, 1)
    for (std::int32_t i = first; i < last; ++i) {
        TFloatArray& row = matrix[i];
        const TCalcPoint& cp = model.CalcPoints[i];
        std::copy(coefficients[i].begin(), coefficients[i].end(), row.begin());
        const T3dVector v = field.VelocityOfFrames(cp.p, 0, free);
        // Column n is the right-hand side: the frame's normal speed less the normal part of the
        // velocity induced by the free frames.
        row[n] = model.FramesNormalSpeed(i) - DotProduct(v, cp.n);
    }
    // With a split, only the rows in mine were computed above, so the remaining ones still have to
    // be brought in.
    if (split != nullptr) {
        CopyCoefficientsElsewhere(mine, coefficients, matrix);
        GatherColumns(*split, matrix, n);
    }
}

}  // namespace tarvelon
