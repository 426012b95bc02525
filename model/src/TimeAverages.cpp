// The time averages of a run: their checks, their statistics, and the
// model's sampling after a step.
#include "tarvelon/model/TimeAverages.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

#include "Evaluation.h"
#include "tarvelon/core/Language.h"
#include "tarvelon/core/Numbers.h"
#include "tarvelon/model/TubeModel.h"

namespace tarvelon {

// Order counts: the same points listed differently compare as different. The size test comes first
// so that b[i] stays in range.
bool SamePoints(const T3dPointArray& a, const T3dPointArray& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!SameBits(a[i].x, b[i].x) || !SameBits(a[i].y, b[i].y) || !SameBits(a[i].z, b[i].z)) {
            return false;
        }
    }
    return true;
}

bool AveragingSetup::operator==(const AveragingSetup& o) const {
    // Both are set or both are empty by the time *o.from is read, so an empty optional is never
    // dereferenced.
    return from.has_value() == o.from.has_value() && (!from || SameBits(*from, *o.from)) &&
           every == o.every && SamePoints(axis, o.axis) && SamePoints(grid, o.grid);
}

Result<Real> CheckAverageFrom(Real from) {
    // A NaN passes the test from < 0 as false, so isfinite is what refuses it. Zero is accepted.
    if (!std::isfinite(from) || from < 0) {
        return Failure{Msg(kAverageFromMessage)};
    }
    return from;
}

// Takes 64 bits so the range is checked before narrowing: 4294967297 narrowed first would become 1
// and pass.
Result<std::int32_t> CheckAverageEvery(std::int64_t every) {
    if (every < 1 || every > kMaxAverageEvery) {
        return Failure{Msg(kAverageEveryMessage)};
    }
    return static_cast<std::int32_t>(every);
}

// The first failing check gives the message. Without a start time the other limits still apply.
Result<AveragingSetup> CheckAveragingSetup(const AveragingSetup& setup) {
    if (setup.from) {
        if (Result<Real> from = CheckAverageFrom(*setup.from); !from.ok()) {
            return Failure{from.message()};
        }
    }
    if (Result<std::int32_t> every = CheckAverageEvery(setup.every); !every.ok()) {
        return Failure{every.message()};
    }
    if (setup.axis.size() > kMaxAveragedAxisPoints) {
        return Failure{
            Format(Msg("Осреднение на оси: не больше %zu точек"), kMaxAveragedAxisPoints)};
    }
    if (Result<std::size_t> grid = CheckAveragedGrid(setup.grid.size()); !grid.ok()) {
        return Failure{grid.message()};
    }
    return setup;
}

Result<std::size_t> CheckAveragedGrid(std::size_t points) {
    if (points > kMaxAveragedGridPoints) {
        return Failure{
            Format(Msg("Осреднение поля: не больше %zu точек сетки"), kMaxAveragedGridPoints)};
    }
    return points;
}

void PointAverages::Add(std::span<const T3dVector> v) {
    std::vector<Real> xs(v.size() * kAveragedPerPoint);
    for (std::size_t i = 0; i < v.size(); ++i) {
        xs[Index(i, Averaged::Vx)] = v[i].x;
        xs[Index(i, Averaged::Vy)] = v[i].y;
        xs[Index(i, Averaged::Vz)] = v[i].z;
        // The length is taken per sample, so the mean speed is not the length of MeanVelocity:
        // samples with Vx of 1 and -1 average to speed 1 but velocity 0.
        xs[Index(i, Averaged::Speed)] = VectorLength(v[i]);
    }
    Own().Add(xs);
}

// Copy on write: copies of this object share one BatchMeans until one of them adds a sample, and
// that one then gets its own, leaving the others' figures unchanged.
BatchMeans& PointAverages::Own() {
    if (means_.use_count() > 1) {
        means_ = std::make_shared<BatchMeans>(*means_);
    } else {
        // This object alone refers to them; whoever let go of them last did
        // so with a release, which this fence pairs with, so their reads are
        // over. A new reference could only be taken from this object.
        std::atomic_thread_fence(std::memory_order_acquire);
    }
    return *means_;
}

T3dVector PointAverages::MeanVelocity(std::size_t point) const {
    return T3dVector{Mean(point, Averaged::Vx), Mean(point, Averaged::Vy),
                     Mean(point, Averaged::Vz)};
}

bool PointAverages::Restore(const BatchMeans::State& state) {
    if (state.sum.size() != means_->Width()) {
        return false;
    }
    // Restored aside and swapped in only on success, so a refused state leaves the present
    // averages as they were. The new pointer also leaves objects sharing the old means untouched.
    BatchMeans restored(means_->Width());
    if (!restored.Restore(state)) {
        return false;
    }
    means_ = std::make_shared<BatchMeans>(std::move(restored));
    return true;
}

// --- the model's part ---

void TubeModel::SetAveraging(const AveragingSetup& setup) {
    Averaging = setup;
    RestartAverages();
}

// Discards the samples gathered so far. With averaging off the sets are sized for zero points.
void TubeModel::RestartAverages() {
    const bool on = Averaging.from.has_value();
    AxisAverages = PointAverages(on ? Averaging.axis.size() : 0);
    GridAverages = PointAverages(on ? Averaging.grid.size() : 0);
    PointTimeAverages = PointAverages(on && AvgSpeedEnabled ? AvgSpeedPoints.size() : 0);
}

void TubeModel::SampleVelocities(std::span<const T3dPoint> points, std::span<T3dVector> out) const {
    if (split_ == nullptr) {
        VelocitiesAt(points, out);
        return;
    }
    // Each process its slice, with the bits the whole call gives there.
    EvaluationFor(mode_).Freeze(*this).VelocitiesAt(points, out, split_->Slice(out.size()));
    // Each process has filled only its own slice of out. All of them must get here with the same
    // number of points for the gather to complete.
    split_->AllGather(out.data(), sizeof(T3dVector), out.size());
}

void TubeModel::AccumulateAverages() {
    // ModelTime has already been advanced by the step: with dt 0.5 and a start of 1, the first
    // sample follows step 2.
    if (!Averaging.from || ModelTime < *Averaging.from) {
        return;
    }
    const auto sample = [this](const T3dPointArray& points, PointAverages& averages) {
        if (points.empty()) {
            return;
        }
        std::vector<T3dVector> v(points.size());
        SampleVelocities(points, v);
        averages.Add(v);
    };
    sample(Averaging.axis, AxisAverages);
    // Counted from the run's start, not from the averaging start: with every = 10 and averaging
    // begun at step 13, the grid is first sampled at step 20. CheckAveragingSetup refuses an
    // interval below 1, which would make this divide by zero.
    if (ModelStep % Averaging.every == 0) {
        sample(Averaging.grid, GridAverages);
    }
    // Reuses velocities already held instead of evaluating the field again, and skips the sample
    // when their number does not match the points being averaged.
    if (PointTimeAverages.Points() > 0 && AvgSpeedLast.size() == PointTimeAverages.Points()) {
        PointTimeAverages.Add(AvgSpeedLast);
    }
}

}  // namespace tarvelon
