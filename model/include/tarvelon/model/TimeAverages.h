// The velocity averaged in time from a start time T0, at the points a run
// names: the axis in front of the end face (after every step), a grid of the
// meridional half-plane (after every K-th step) and the average-speed points
// (after every step, beside their running means, which keep their meaning).
//
// At each point four quantities are sampled together, vx, vy, vz and |V|, so
// that the mean speed, the speed of the mean velocity and the signed mean
// axial velocity can all be reported, each with its standard deviation over
// time and the standard error of its mean (BatchMeans: the recurrence and the
// batches are stated there). A sample is taken after a step whose solve
// succeeded and which ends at a ModelTime of at least T0; on the grid only
// when the step's number ModelStep is a multiple of K. The velocities are
// the model's own (VelocitiesAt's bits) and are folded in point by point in
// a fixed order, so the exact mode's averages are the same bits for any
// number of threads and processes, and a checkpoint keeps them whole.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "tarvelon/core/BatchMeans.h"
#include "tarvelon/core/Language.h"
#include "tarvelon/core/MathUtils.h"
#include "tarvelon/core/Result.h"

namespace tarvelon {

// The grid's samples by default after every 200th step (docs/performance.md,
// "Time averages": on the default 141 x 61 grid at 150 free frames an exact step
// costs some 16 ms and the grid 550 ms, so this keeps it near a fifth).
inline constexpr std::int32_t kDefaultAverageEvery = 200;
inline constexpr std::int32_t kMaxAverageEvery = 1000000;
// The most points a grid averaged in time may have: its statistics go into
// every checkpoint (some 140 numbers a point once the batches have filled).
inline constexpr std::size_t kMaxAveragedGridPoints = 12000;
// The axis: as many points as a table of the axis may have.
inline constexpr std::size_t kMaxAveragedAxisPoints = 100000;

inline constexpr const char* kAverageFromMessage =
    MsgKey("Время начала осреднения должно быть неотрицательным числом");
inline constexpr const char* kAverageEveryMessage =
    MsgKey("Осреднять поле через K шагов: K должно быть целым числом от 1 до 1000000");

// The quantities at each point, in this order.
enum class Averaged : std::size_t { Vx = 0, Vy = 1, Vz = 2, Speed = 3 };
inline constexpr std::size_t kAveragedPerPoint = 4;

// What a run averages: from when, how often on the grid, and where.
struct AveragingSetup {
    std::optional<Real> from;  // T0; none: no time averages
    std::int32_t every = kDefaultAverageEvery;
    T3dPointArray axis;  // sampled after every step
    T3dPointArray grid;  // after every `every`-th step
    // Every real with the same bits.
    bool operator==(const AveragingSetup& other) const;
};

// The same points, every coordinate with the same bits.
bool SamePoints(const T3dPointArray& a, const T3dPointArray& b);

// T0 finite and not negative; its message otherwise.
Result<Real> CheckAverageFrom(Real from);
// 1 <= K <= kMaxAverageEvery; its message otherwise.
Result<std::int32_t> CheckAverageEvery(std::int64_t every);
// A grid of this many points averaged in time: at most kMaxAveragedGridPoints;
// its message otherwise.
Result<std::size_t> CheckAveragedGrid(std::size_t points);
// T0 and K checked, and at most kMaxAveragedAxisPoints / kMaxAveragedGridPoints
// points.
Result<AveragingSetup> CheckAveragingSetup(const AveragingSetup& setup);

// The statistics at one set of points: a BatchMeans of four quantities a
// point (point p's quantity q at 4 p + q).
//
// Copies share the statistics until one of them changes (Add, Restore), so
// that the copy of the model each step of the window works on does not copy
// a grid's (some 19 MB on the default map's 141 x 61 points) unless that step
// samples the grid. The sharing is safe across threads as long as each copy
// is used by one thread: a change first takes a copy of its own whenever
// another object still refers to the statistics.
class PointAverages {
  public:
    explicit PointAverages(std::size_t points = 0)
        : means_(std::make_shared<BatchMeans>(points * kAveragedPerPoint)) {}
    // A copy shares; a move is a copy too, so no object is ever left without
    // statistics.
    PointAverages(const PointAverages&) = default;
    PointAverages& operator=(const PointAverages&) = default;
    ~PointAverages() = default;

    // One sample: the velocity at every point, in the points' order.
    void Add(std::span<const T3dVector> velocities);

    std::size_t Points() const { return means_->Width() / kAveragedPerPoint; }
    std::int64_t Samples() const { return means_->Count(); }
    Real Mean(std::size_t point, Averaged q) const { return means_->Mean(Index(point, q)); }
    Real Deviation(std::size_t point, Averaged q) const {
        return means_->StandardDeviation(Index(point, q));
    }
    // The standard error of a mean, or why there is none; with the step the
    // run's flow stopped changing at (see TubeModelState::FlowStopped, and
    // StillSince below), none for any mean.
    ErrorVerdict Verdict(std::size_t point, Averaged q,
                         std::optional<std::int32_t> stillSince = std::nullopt) const {
        return stillSince ? FlowStoppedVerdict(*stillSince) : means_->Verdict(Index(point, q));
    }
    // The same as a result (the Failure's message WithheldShort).
    Result<Real> Error(std::size_t point, Averaged q,
                       std::optional<std::int32_t> stillSince = std::nullopt) const {
        const ErrorVerdict v = Verdict(point, q, stillSince);
        if (v.reason != ErrorWithheld::No) {
            return Failure{WithheldShort(v)};
        }
        return v.error;
    }
    T3dVector MeanVelocity(std::size_t point) const;

    // For a checkpoint.
    const BatchMeans& Means() const { return *means_; }
    // A state of this many points; false (nothing changed) when it is not
    // one (see BatchMeans::Restore) or has another number of points.
    bool Restore(const BatchMeans::State& state);

  private:
    static std::size_t Index(std::size_t point, Averaged q) {
        return point * kAveragedPerPoint + static_cast<std::size_t>(q);
    }
    // The statistics, this object's own to change.
    BatchMeans& Own();

    std::shared_ptr<BatchMeans> means_;  // never null
};

}  // namespace tarvelon
