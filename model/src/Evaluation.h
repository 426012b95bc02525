// The bulk evaluations of the velocity field, one class per evaluation mode.
// The model asks EvaluationFor(mode) and never looks at the mode itself.
#pragma once

#include "tarvelon/model/TubeModel.h"

namespace tarvelon {

class Evaluation {
  public:
    virtual ~Evaluation() = default;
    // The field of the model as it stands. Valid until the model's frames or
    // circulations change, or the next call of Freeze or FillMatrix on the
    // same thread.
    virtual const FieldView& Freeze(const TubeModel& model) const = 0;
    // Fills every row of matrix: the coefficients of the attached frames,
    // then the right-hand side (the prescribed normal speed, less the free
    // frames' share when withFreeFrames). attached caches the coefficients
    // between fills of one geometry; empty means they are to be worked out.
    virtual void FillMatrix(const TubeModel& model, bool withFreeFrames, TFloatMatr& matrix,
                            TFloatMatr& attached) const = 0;
};

// The rows a fill of the matrix evaluates here: all of them, or this
// process's slice of a split step.
SliceRange RowsHere(const StepSplit* split, std::size_t rows);
// The cached coefficients copied into the rows outside `mine`.
void CopyCoefficientsElsewhere(SliceRange mine, const TFloatMatr& attached, TFloatMatr& matrix);
// After every process filled columns [firstColumn, n] of the rows of its
// slice: those columns of every row, gathered from their owners.
void GatherColumns(const StepSplit& split, TFloatMatr& matrix, std::size_t firstColumn);

// The one place where the mode is dispatched.
const Evaluation& EvaluationFor(EvaluationMode mode);

}  // namespace tarvelon
