#include "tarvelon/model/TubeModel.h"

#include <algorithm>
#include <cmath>

#include "Cutoff.h"
#include "FieldSnapshot.h"

namespace tarvelon {

TubeModel::TubeModel() : TubeModel(TubeParams{}) {}

TubeModel::TubeModel(const TubeParams& p) {
    StoreParams(p);
    RebuildModel();
    BuildSystemMatrix();
    SolveSystem();
}

void TubeModel::StoreParams(const TubeParams& p) {
    TubeLength = p.TubeLength;
    TubeRadius = p.TubeRadius;
    TubeRadiusOuter = p.TubeRadiusOuter;
    TubeSpeed = p.TubeSpeed;
    CircleCount = p.CircleCount;
    CircleRibsCount = p.CircleRibsCount;
    H = p.H;
    HasInflow = p.HasInflow;
    InflowR1 = p.InflowR1;
    InflowR2 = p.InflowR2;
    InflowSpeed = p.InflowSpeed;
}

TubeParams TubeModel::Params() const {
    TubeParams p;
    p.TubeLength = TubeLength;
    p.TubeRadius = TubeRadius;
    p.TubeRadiusOuter = TubeRadiusOuter;
    p.TubeSpeed = TubeSpeed;
    p.CircleCount = CircleCount;
    p.CircleRibsCount = CircleRibsCount;
    p.H = H;
    p.HasInflow = HasInflow;
    p.InflowR1 = InflowR1;
    p.InflowR2 = InflowR2;
    p.InflowSpeed = InflowSpeed;
    return p;
}

void TubeModel::ApplyParams(const TubeParams& p) {
    StoreParams(p);
    RebuildModel();
    BuildSystemMatrix();
    SolveSystem();
}

void TubeModel::RebuildModel() {
    FreeFrames.clear();
    attachedCoefficients_.clear();
    Discretize();
    HCutoff = H;
    HMargin = HCutoff * 1.001L;
    ModelStep = 0;
    ModelTime = 0;
    AvgSpeedSamples = 0;
}

Real TubeModel::PrescribedNormalSpeed(std::int32_t i) const {
    if (i >= WallCalcPointsCount) {
        return -TubeSpeed;
    }
    if (HasInflow && InflowFirstPoint <= i && i <= InflowLastPoint) {
        return -InflowSpeed;
    }
    return 0;
}

void TubeModel::FillMatrix(bool withFreeFrames) {
    const std::int32_t n = static_cast<std::int32_t>(CalcPoints.size());
    if (!fastEvaluation_) {
        // Rows are independent: each is filled in the stated order by one thread.
#pragma omp parallel for schedule(dynamic, 1)
        for (std::int32_t i = 0; i < n; ++i) {
            TFloatArray& row = Matrix[i];
            const TCalcPoint& cp = CalcPoints[i];
            for (std::int32_t j = 0; j < n; ++j) {
                row[j] = DotProduct(FrameVelocity(VortexFrames[j], cp.p), cp.n);
            }
            row[n] = PrescribedNormalSpeed(i);
            if (withFreeFrames) {
                for (const TVortexFrame& free : FreeFrames) {
                    row[n] = row[n] - DotProduct(FrameVelocity(free, cp.p), cp.n) * free.Gamma;
                }
            }
        }
        return;
    }

    thread_local FieldSnapshot buffer;
    // A reference, so that the worker threads read this thread's buffer.
    FieldSnapshot& field = buffer;
    field.Clear();
    const bool fresh = !withFreeFrames || attachedCoefficients_.size() != CalcPoints.size();
    if (fresh) {
        field.AddFrames(VortexFrames.size(), [this](std::size_t j) {
            return std::pair{&VortexFrames[j], Real(0)};
        });
        attachedCoefficients_.assign(static_cast<std::size_t>(n), TFloatArray{});
    }
    const std::size_t firstFree = field.FrameCount();
    if (withFreeFrames) {
        field.AddFrames(FreeFrames.size(), [this](std::size_t f) {
            return std::pair{&FreeFrames[f], FreeFrames[f].Gamma};
        });
    }
    const std::int32_t free = withFreeFrames ? static_cast<std::int32_t>(FreeFrames.size()) : 0;
#pragma omp parallel for schedule(dynamic, 1)
    for (std::int32_t i = 0; i < n; ++i) {
        TFloatArray& row = Matrix[i];
        const TCalcPoint& cp = CalcPoints[i];
        TFloatArray& coefficients = attachedCoefficients_[i];
        const FieldSnapshot::Target target(cp.p);
        if (fresh) {
            coefficients.resize(static_cast<std::size_t>(n));
            for (std::int32_t j = 0; j < n; ++j) {
                coefficients[j] = DotProduct(field.FrameVelocityAt(j, target), cp.n);
            }
        }
        std::copy(coefficients.begin(), coefficients.end(), row.begin());
        row[n] = PrescribedNormalSpeed(i);
        for (std::int32_t f = 0; f < free; ++f) {
            const Real gamma = FreeFrames[f].Gamma;
            row[n] =
                row[n] - DotProduct(field.FrameVelocityAt(firstFree + f, target), cp.n) * gamma;
        }
    }
}

void TubeModel::BuildSystemMatrix() {
    const std::size_t n = CalcPoints.size();
    Matrix.resize(n);
    for (TFloatArray& row : Matrix) {
        row.resize(n + 1);
    }
    attachedCoefficients_.clear();
    FillMatrix(false);
}

void TubeModel::UpdateSystemMatrix() {
    FillMatrix(true);
}

std::int16_t TubeModel::SolveSystem() {
    const std::int32_t n = static_cast<std::int32_t>(CalcPoints.size());
    Gammas.resize(static_cast<std::size_t>(n));
    return GaussSolve(n, Matrix, Gammas);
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
    return v;
}

void TubeModel::VelocitiesAt(std::span<const T3dPoint> points, std::span<T3dVector> out) const {
    const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(points.size());
    if (!fastEvaluation_) {
#pragma omp parallel for schedule(dynamic, 1)
        for (std::ptrdiff_t i = 0; i < count; ++i) {
            out[static_cast<std::size_t>(i)] = VelocityAt(points[static_cast<std::size_t>(i)]);
        }
        return;
    }
    // One buffer per calling thread, kept from call to call: the packed copy
    // is several megabytes at thousands of frames, and fresh pages cost.
    thread_local FieldSnapshot buffer;
    // A reference, so that the worker threads read this thread's buffer.
    FieldSnapshot& field = buffer;
    Snapshot(field);
#pragma omp parallel for schedule(dynamic, 1)
    for (std::ptrdiff_t i = 0; i < count; ++i) {
        out[static_cast<std::size_t>(i)] =
            field.VelocityAt(points[static_cast<std::size_t>(i)], HCutoff);
    }
}

void TubeModel::Snapshot(FieldSnapshot& field) const {
    field.Clear();
    field.AddFrames(VortexFrames.size(), [this](std::size_t j) {
        return std::pair{&VortexFrames[j], Gammas[j]};
    });
    field.AddFrames(FreeFrames.size(), [this](std::size_t f) {
        return std::pair{&FreeFrames[f], FreeFrames[f].Gamma};
    });
}

}  // namespace tarvelon
