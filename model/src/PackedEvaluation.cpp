#include "PackedEvaluation.h"

#include <algorithm>
#include <memory>

#include "FieldSnapshot.h"

namespace tarvelon {

const FieldView& PackedEvaluation::Freeze(const TubeModel& model) const {
    return FreezeInto(ThreadBuffer<FieldSnapshot>(), model);
}

void PackedEvaluation::FillMatrix(const TubeModel& model, bool withFreeFrames, TFloatMatr& matrix,
                                  SharedCoefficients& attached) const {
    const std::int32_t n = static_cast<std::int32_t>(model.CalcPoints.size());
    // A reference, so that worker threads read the caller's buffer.
    FieldSnapshot& field = ThreadBuffer<FieldSnapshot>();
    field.Clear();
    const bool fresh =
        !withFreeFrames || attached == nullptr || attached->size() != model.CalcPoints.size();
    // A fresh fill works the coefficients out into new rows, which replace
    // the cached ones only when complete.
    std::shared_ptr<TFloatMatr> made;
    if (fresh) {
        field.AddFrames(model.VortexFrames.size(), [&model](std::size_t j) {
            return std::pair{&model.VortexFrames[j], Real(0)};
        });
        made = std::make_shared<TFloatMatr>(static_cast<std::size_t>(n));
    }
    const TFloatMatr& coefficients = fresh ? *made : *attached;
    const std::size_t firstFree = field.FrameCount();
    if (withFreeFrames) {
        PackFreeFrames(field, model);
    }
    const std::int32_t free =
        withFreeFrames ? static_cast<std::int32_t>(model.FreeFrames.size()) : 0;
    // A fresh fill works out the attached frames' coefficients of every row,
    // which every process of a split step needs: it is not split.
    const StepSplit* split = fresh ? nullptr : model.GetStepSplit();
    const SliceRange mine = RowsHere(split, model.CalcPoints.size());
    const std::int32_t first = static_cast<std::int32_t>(mine.begin);
    const std::int32_t last = static_cast<std::int32_t>(mine.end);
#pragma omp parallel for schedule(dynamic, 1)
    for (std::int32_t i = first; i < last; ++i) {
        TFloatArray& row = matrix[i];
        const TCalcPoint& cp = model.CalcPoints[i];
        const FieldSnapshot::Target target(cp.p);
        if (fresh) {
            TFloatArray& worked = (*made)[i];
            worked.resize(static_cast<std::size_t>(n));
            for (std::int32_t j = 0; j < n; ++j) {
                worked[j] = DotProduct(field.FrameVelocityAt(j, target), cp.n);
            }
        }
        std::copy(coefficients[i].begin(), coefficients[i].end(), row.begin());
        row[n] = model.FramesNormalSpeed(i);
        for (std::int32_t f = 0; f < free; ++f) {
            const Real gamma = model.FreeFrames[f].Gamma;
            row[n] =
                row[n] - DotProduct(field.FrameVelocityAt(firstFree + f, target), cp.n) * gamma;
        }
    }
    if (split != nullptr) {
        CopyCoefficientsElsewhere(mine, coefficients, matrix);
        GatherColumns(*split, matrix, static_cast<std::size_t>(n));
    }
    if (fresh) {
        attached = std::move(made);
    }
}

}  // namespace tarvelon
