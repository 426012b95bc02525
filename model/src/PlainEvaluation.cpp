/*
 * Passes velocity queries on to the live model and works out every matrix coefficient anew at each
 * fill, leaving the coefficient cache untouched.
 */
#include "PlainEvaluation.h"

namespace tarvelon {

namespace {

class PlainView final : public FieldView {
  public:
    const TubeModel* model = nullptr;
    T3dVector VelocityAt(const T3dPoint& p) const override { return model->VelocityAt(p); }
};

}  // namespace

const FieldView& PlainEvaluation::Freeze(const TubeModel& model) const {
    // One view per thread, holding just a pointer: the model must outlive its use, and a second
    // Freeze redirects references handed out before.
    thread_local PlainView view;
    view.model = &model;
    return view;
}

void PlainEvaluation::FillMatrix(const TubeModel& model, bool withFreeFrames, TFloatMatr& matrix,
                                 SharedCoefficients& /*attached*/) const {
    const std::int32_t n = static_cast<std::int32_t>(model.CalcPoints.size());
    // Rows are independent: each is filled in the stated order by one thread
    // (and, in a split step, by the process whose slice holds it).
    const StepSplit* split = model.GetStepSplit();
    const SliceRange mine = RowsHere(split, model.CalcPoints.size());
    const std::int32_t first = static_cast<std::int32_t>(mine.begin);
    const std::int32_t last = static_cast<std::int32_t>(mine.end);
#pragma omp parallel for schedule(dynamic, 1)
    for (std::int32_t i = first; i < last; ++i) {
        TFloatArray& row = matrix[i];
        const TCalcPoint& cp = model.CalcPoints[i];
        for (std::int32_t j = 0; j < n; ++j) {
            row[j] = DotProduct(FrameVelocity(model.VortexFrames[j], cp.p), cp.n);
        }
        row[n] = model.FramesNormalSpeed(i);
        if (withFreeFrames) {
            for (const TVortexFrame& free : model.FreeFrames) {
                // Subtracted one frame at a time in list order; regrouping the terms could change
                // the rounding and so the last bits.
                row[n] = row[n] - DotProduct(FrameVelocity(free, cp.p), cp.n) * free.Gamma;
            }
        }
    }
    if (split != nullptr) {
        // From column 0, because rows outside this slice have had no coefficients written here,
        // unlike a fill that copies cached ones.
        GatherColumns(*split, matrix, 0);
    }
}

}  // namespace tarvelon
