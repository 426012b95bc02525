#include "TreeEvaluation.h"

#include <algorithm>

#include "TreeField.h"

namespace tarvelon {

const FieldView& TreeEvaluation::Freeze(const TubeModel& model) const {
    TreeField& field = ThreadBuffer<TreeField>();
    field.Build(model, true, model.GetTreeSettings());
    thread_local PackedFieldView<TreeField> view;
    view.field = &field;
    view.h = model.HCutoff;
    view.stream = model.Params().StreamSpeed;
    return view;
}

void TreeEvaluation::FillMatrix(const TubeModel& model, bool withFreeFrames, TFloatMatr& matrix,
                                SharedCoefficients& attached) const {
    // As the fast mode: the attached frames' coefficients exactly, once per
    // geometry; the free frames' share through the tree, no frame left out.
    const std::size_t n = model.CalcPoints.size();
    if (!withFreeFrames || attached == nullptr || attached->size() != n) {
        EvaluationFor(EvaluationMode::Packed).FillMatrix(model, false, matrix, attached);
    }
    if (!withFreeFrames) {
        return;
    }
    TreeField& field = ThreadBuffer<TreeField>();
    field.Build(model, false, model.GetTreeSettings());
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
        const T3dVector v = field.VelocityOfAll(cp.p);
        row[n] = model.FramesNormalSpeed(i) - DotProduct(v, cp.n);
    }
    if (split != nullptr) {
        CopyCoefficientsElsewhere(mine, coefficients, matrix);
        GatherColumns(*split, matrix, n);
    }
}

}  // namespace tarvelon
