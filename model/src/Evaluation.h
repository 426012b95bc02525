// The bulk evaluations of the velocity field, one class per evaluation mode.
// The model asks EvaluationFor(mode) and never looks at the mode itself.
#pragma once

#include <utility>

#include "tarvelon/model/TubeModel.h"

namespace tarvelon {

class Evaluation {
  public:
    virtual ~Evaluation() = default;
    // The field of the model as it stands. Valid until the model's frames or
    // circulations change, or the next call of Freeze or FillMatrix on the
    // same thread.
    virtual const FieldView& Freeze(const TubeModel& model) const = 0;
    // Fills every row of matrix (n rows of n + 1, sized by the caller): the
    // coefficients of the attached frames, then the right-hand side (the
    // frames' share of the prescribed normal speed, FramesNormalSpeed, less
    // the free frames' share when withFreeFrames). The stream is in the
    // right-hand side once, never in the free frames' share. attached caches
    // the coefficients between fills of one geometry; null (or of another
    // size) means they are to be worked out, and then attached is pointed at
    // new ones: what it pointed at is never written, since copies of the
    // model may share it.
    virtual void FillMatrix(const TubeModel& model, bool withFreeFrames, TFloatMatr& matrix,
                            SharedCoefficients& attached) const = 0;
};

// The calling thread's packed copy of a kind (FieldSnapshot, DoubleField),
// kept from use to use: it is several megabytes at thousands of frames, and
// fresh pages cost.
template <class Field>
Field& ThreadBuffer() {
    thread_local Field buffer;
    return buffer;
}

// The free frames appended to a packed copy (FieldSnapshot, DoubleField),
// each with its own circulation.
template <class Field>
void PackFreeFrames(Field& field, const TubeModel& model) {
    field.AddFrames(model.FreeFrames.size(), [&model](std::size_t f) {
        return std::pair{&model.FreeFrames[f], model.FreeFrames[f].Gamma};
    });
}

// The field of a packed copy with the model's stream, as Freeze hands it out.
template <class Field>
class PackedFieldView final : public FieldView {
  public:
    const Field* field = nullptr;
    Real h = 0;
    Real stream = 0;
    T3dVector VelocityAt(const T3dPoint& p) const override {
        return WithStream(field->VelocityAt(p, h), stream);
    }
};

// Freeze of a packed mode: field (the calling thread's buffer, which worker
// threads then read) filled with the attached frames, with the circulations
// of the last solve, then the free frames.
template <class Field>
const FieldView& FreezeInto(Field& field, const TubeModel& model) {
    field.Clear();
    field.AddFrames(model.VortexFrames.size(), [&model](std::size_t j) {
        return std::pair{&model.VortexFrames[j], model.Gammas[j]};
    });
    PackFreeFrames(field, model);
    thread_local PackedFieldView<Field> view;
    view.field = &field;
    view.h = model.HCutoff;
    view.stream = model.Params().StreamSpeed;
    return view;
}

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
