#include "TreeEvaluation.h"

#include <algorithm>

#include "TreeField.h"

namespace tarvelon {

namespace {

// Below this much work (TreeWork) the field is the fast mode's own: building
// the trees would cost more than they save. It is the work of 1000 free
// frames of the default tube (at 300 the tree took twice the fast mode's
// time).
constexpr double kTreeWork = 2.5e7;
// Frames of TreeField::kAxialRibs ribs or more are the rings that far off
// are summed by their axisymmetric part, which pays from fewer of them:
// their ribs count twice (a level-2 run's 291 frames of 64 to 120 ribs after
// 10 s of flow make 5e7 and took a quarter of the fast mode's time through
// the trees).
constexpr std::size_t kManyRibs = TreeField::kAxialRibs;

// What the fast mode's sums of a step cost, in ribs summed: every rib of the
// free and attached frames at every free frame's point 0 and every point of
// the system.
double TreeWork(const TubeModel& model) {
    std::size_t ribs = 0;
    const auto count = [&ribs](const TVortexFrameArray& frames) {
        for (const TVortexFrame& f : frames) {
            ribs += f.Ribs.size() * (f.Ribs.size() >= kManyRibs ? 2 : 1);
        }
    };
    count(model.FreeFrames);
    count(model.VortexFrames);
    return static_cast<double>(ribs) *
           static_cast<double>(model.FreeFrames.size() + model.CalcPoints.size());
}

bool FewFrames(const TubeModel& model) {
    return TreeWork(model) < kTreeWork;
}

// The tree's field with the model's stream; many targets at once through
// the tree of targets.
class TreeFieldView final : public FieldView {
  public:
    const TreeField* field = nullptr;
    Real h = 0;
    Real stream = 0;
    T3dVector VelocityAt(const T3dPoint& p) const override {
        return WithStream(field->VelocityAt(p, h), stream);
    }
    using FieldView::VelocitiesAt;
    void VelocitiesAt(std::span<const T3dPoint> points, std::span<T3dVector> out,
                      SliceRange mine) const override {
        field->VelocitiesAt(points, h, out, mine);
        for (T3dVector& v : out.subspan(mine.begin, mine.end - mine.begin)) {
            v = WithStream(v, stream);
        }
    }
};

}  // namespace

const FieldView& TreeEvaluation::Freeze(const TubeModel& model) const {
    if (FewFrames(model)) {
        return FreezeInto(ThreadBuffer<DoubleField>(), model);
    }
    TreeField& field = ThreadBuffer<TreeField>();
    field.Build(model, true, model.GetTreeSettings());
    thread_local TreeFieldView view;
    view.field = &field;
    view.h = model.HCutoff;
    view.stream = model.Params().StreamSpeed;
    return view;
}

void TreeEvaluation::FillMatrix(const TubeModel& model, bool withFreeFrames, TFloatMatr& matrix,
                                SharedCoefficients& attached) const {
    // As the fast mode: the attached frames' coefficients exactly, once per
    // geometry; the free frames' share through the tree, no frame left out
    // (the system's points lie in the plane z = 0: through the tree of
    // targets). With few free frames the system is filled as the fast mode
    // fills it, as their field is the fast mode's own.
    const std::size_t n = model.CalcPoints.size();
    if (withFreeFrames && FewFrames(model)) {
        EvaluationFor(EvaluationMode::Double).FillMatrix(model, withFreeFrames, matrix, attached);
        return;
    }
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
    std::vector<T3dPoint> points(n);
    for (std::size_t i = 0; i < n; ++i) {
        points[i] = model.CalcPoints[i].p;
    }
    // A cut-off of zero leaves no frame out.
    std::vector<T3dVector> v(n);
    field.VelocitiesAt(points, 0, v, mine);
    const std::int32_t first = static_cast<std::int32_t>(mine.begin);
    const std::int32_t last = static_cast<std::int32_t>(mine.end);
#pragma omp parallel for schedule(static)
    for (std::int32_t i = first; i < last; ++i) {
        TFloatArray& row = matrix[i];
        const TCalcPoint& cp = model.CalcPoints[i];
        std::copy(coefficients[i].begin(), coefficients[i].end(), row.begin());
        row[n] = model.FramesNormalSpeed(i) - DotProduct(v[static_cast<std::size_t>(i)], cp.n);
    }
    if (split != nullptr) {
        CopyCoefficientsElsewhere(mine, coefficients, matrix);
        GatherColumns(*split, matrix, n);
    }
}

}  // namespace tarvelon
