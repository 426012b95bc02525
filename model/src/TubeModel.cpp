#include "tarvelon/model/TubeModel.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "Cutoff.h"
#include "Evaluation.h"

namespace tarvelon {

TubeModel::TubeModel() {
    // The default parameters give a regular system.
    static_cast<void>(Rebuild());
}

TubeModel::TubeModel(const TubeParams& p, EvaluationMode mode) {
    params_ = p;
    mode_ = mode;
}

TubeModel TubeModel::CopyForStep() const {
    return TubeModel(static_cast<const TubeModelState&>(*this));
}

std::optional<TubeModel> TubeModel::Build(const TubeParams& p, EvaluationMode mode) {
    TubeModel model(p, mode);
    if (model.Rebuild() != SolveStatus::Solved) {
        return std::nullopt;
    }
    return model;
}

SolveStatus TubeModel::Rebuild() {
    RebuildModel();
    BuildSystemMatrix();
    return SolveSystem();
}

SolveStatus TubeModel::ApplyParams(const TubeParams& p) {
    // The new model is made on a copy, which keeps whatever a rebuild does
    // not set (the probe points, the mode, the inflow indices without an
    // inflow slot), so that a singular system leaves this one untouched. The
    // rebuild fills a matrix of the new size: the copy need not take this
    // one's.
    TubeModel next = CopyForStep();
    next.params_ = p;
    if (next.Rebuild() != SolveStatus::Solved) {
        return SolveStatus::Singular;
    }
    *this = std::move(next);
    return SolveStatus::Solved;
}

void TubeModel::RebuildModel() {
    FreeFrames.clear();
    FreeFrameOrigins.clear();
    FreeFrameMoves.clear();
    attachedCoefficients_.reset();
    factors_.reset();
    Discretize();
    HCutoff = params_.H;
    HMargin = HCutoff * 1.001L;
    ModelStep = 0;
    ModelTime = 0;
    AvgSpeedSamples = 0;
    RestartAverages();
    RestartTracers();
}

Real TubeModel::PrescribedNormalSpeed(std::int32_t i) const {
    if (i >= WallCalcPointsCount) {
        return -params_.TubeSpeed;
    }
    if (params_.HasInflow && InflowFirstPoint <= i && i <= InflowLastPoint) {
        return -params_.InflowSpeed;
    }
    return 0;
}

Real TubeModel::FramesNormalSpeed(std::int32_t i) const {
    const Real prescribed = PrescribedNormalSpeed(i);
    if (params_.StreamSpeed == 0) {
        return prescribed;
    }
    return prescribed - params_.StreamSpeed * CalcPoints[static_cast<std::size_t>(i)].n.x;
}

void TubeModel::FillMatrix(bool withFreeFrames) {
    // A copy for a step comes without the matrix, and a rebuild may change
    // its size. Every element is then written by the fill.
    const std::size_t n = CalcPoints.size();
    Matrix.resize(n);
    for (TFloatArray& row : Matrix) {
        row.resize(n + 1);
    }
    EvaluationFor(mode_).FillMatrix(*this, withFreeFrames, Matrix, attachedCoefficients_);
}

void TubeModel::BuildSystemMatrix() {
    attachedCoefficients_.reset();
    factors_.reset();
    FillMatrix(false);
}

void TubeModel::UpdateSystemMatrix() {
    FillMatrix(true);
}

SolveStatus TubeModel::SolveSystem() {
    const std::int32_t n = static_cast<std::int32_t>(CalcPoints.size());
    // Without a fill since the copy for a step was made (or since the
    // calculation points changed) there is no system to solve.
    const std::size_t rows = CalcPoints.size();
    if (Matrix.size() != rows ||
        std::any_of(Matrix.begin(), Matrix.end(),
                    [rows](const TFloatArray& row) { return row.size() != rows + 1; })) {
        return SolveStatus::Singular;
    }
    Gammas.resize(rows);
    // The free frames enter the right-hand side alone: the coefficients, and
    // so the factors, are those of the geometry.
    if (factors_ == nullptr || factors_->rows.size() != rows) {
        auto made = std::make_shared<GaussFactors>();
        if (GaussFactor(n, Matrix, *made) != 0) {
            return SolveStatus::Singular;
        }
        factors_ = std::move(made);
    }
    TFloatArray rhs(rows);
    for (std::size_t i = 0; i < rows; ++i) {
        rhs[i] = Matrix[i][rows];
    }
    GaussSubstitute(*factors_, std::move(rhs), Gammas);
    for (const Real gamma : Gammas) {
        if (!std::isfinite(gamma)) {
            return SolveStatus::Singular;
        }
    }
    return SolveStatus::Solved;
}

bool FrameWithinCutoff(const TVortexFrame& frame, const T3dPoint& p, Real h, Real hSquared) {
    const auto vertex = [&frame](std::int32_t k) -> const T3dPoint& { return frame.Ribs[k].a; };
    return AnyVertexWithin(vertex, static_cast<std::int32_t>(frame.Ribs.size()), p, h, hSquared);
}

namespace {

// The cut-off as plainly stated: the distance to each vertex against h.
bool FrameCutOff(const TVortexFrame& frame, const T3dPoint& p, Real h) {
    for (const TRib& rib : frame.Ribs) {
        if (PointDistance(p, rib.a) < h) {
            return true;
        }
    }
    return false;
}

}  // namespace

T3dVector TubeModel::VelocityAt(const T3dPoint& p) const {
    if (!IsExact(mode_)) {
        return Field().VelocityAt(p);
    }
    T3dVector v{};
    const std::size_t attached = VortexFrames.size();
    for (std::size_t j = 0; j < attached; ++j) {
        const TVortexFrame& frame = VortexFrames[j];
        if (!FrameCutOff(frame, p, HCutoff)) {
            v = AddVectors(v, ScaleVector(FrameVelocity(frame, p), Gammas[j]));
        }
    }
    for (const TVortexFrame& frame : FreeFrames) {
        if (!FrameCutOff(frame, p, HCutoff)) {
            v = AddVectors(v, ScaleVector(FrameVelocity(frame, p), frame.Gamma));
        }
    }
    return WithStream(v);
}

Result<TreeSettings> TubeModel::SetTreeTolerance(double tolerance) {
    Result<TreeSettings> settings = TreeSettingsFor(tolerance);
    if (settings.ok()) {
        tree_ = *settings;
    }
    return settings;
}

Result<TreeSettings> TubeModel::SetRunMode(const RunMode& mode) {
    Result<TreeSettings> settings = SetTreeTolerance(mode.treeTolerance);
    if (settings.ok()) {
        mode_ = mode.evaluation;
    }
    return settings;
}

const FieldView& TubeModel::Field() const {
    return EvaluationFor(mode_).Freeze(*this);
}

void TubeModel::VelocitiesAt(std::span<const T3dPoint> points, std::span<T3dVector> out) const {
    EvaluationFor(mode_).Freeze(*this).VelocitiesAt(points, out);
}

}  // namespace tarvelon
