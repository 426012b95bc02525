// The time averages of a run: which steps they sample, that their figures
// are the stated recurrence over the steps' own velocities (bit for bit),
// that threads do not change a bit, when they restart, and their checks.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "tarvelon/core/Numbers.h"
#include "tarvelon/model/TubeModel.h"

namespace tarvelon {
namespace {

constexpr Real kDt = 0.04L;
// Between the second and the third step's time: no rounding decides it.
constexpr Real kFrom = 0.1L;
constexpr std::int32_t kEvery = 3;

bool SameReals(const std::vector<Real>& a, const std::vector<Real>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::memcmp(&a[i], &b[i], 10) != 0) {
            return false;
        }
    }
    return true;
}

// Every number of the statistics with the same bits.
bool SameStats(const PointAverages& a, const PointAverages& b) {
    const BatchMeans::State &x = a.Means().Saved(), &y = b.Means().Saved();
    return x.count == y.count && x.length == y.length && x.filled == y.filled &&
           x.inOpen == y.inOpen && SameReals(x.sum, y.sum) && SameReals(x.running, y.running) &&
           SameReals(x.scatter, y.scatter) && SameReals(x.open, y.open) &&
           SameReals(x.batches, y.batches);
}

AveragingSetup AxisAndGrid(const TubeModel& m) {
    AveragingSetup s;
    s.from = kFrom;
    s.every = kEvery;
    const Real face = m.Params().TubeLength / 2;
    for (const Real x : {0.0L, 0.05L, 0.1L, 0.2L, 0.4L}) {
        s.axis.push_back(MakePoint(face + x, 0, 0));
    }
    for (const Real x : {-0.05L, 0.1L}) {
        for (const Real r : {0.05L, 0.2L}) {
            s.grid.push_back(MakePoint(face + x, r, 0));
        }
    }
    return s;
}

TubeModel Averaging() {
    TubeModel m;
    m.SetAvgSpeedPoints(true, {MakePoint(0.7L, 0.1L, 0), MakePoint(0.6L, 0, 0.05L)});
    m.SetAveraging(AxisAndGrid(m));
    return m;
}

TEST(TimeAveragesTest, TheRecurrenceOverTheStepsOwnVelocities) {
    constexpr int kSteps = 15;
    TubeModel m = Averaging();
    const AveragingSetup setup = m.Averaging;
    PointAverages axis(setup.axis.size()), grid(setup.grid.size()), points(2);
    Real speedSum = 0;
    std::int64_t axisSamples = 0, gridSamples = 0;
    for (int s = 0; s < kSteps; ++s) {
        ASSERT_EQ(m.RunStep(kDt), StepStatus::Done);
        if (m.ModelTime < kFrom) {
            continue;
        }
        std::vector<T3dVector> v(setup.axis.size());
        m.VelocitiesAt(setup.axis, v);
        axis.Add(v);
        speedSum = speedSum + std::sqrt(v[1].x * v[1].x + v[1].y * v[1].y + v[1].z * v[1].z);
        ++axisSamples;
        if (m.ModelStep % kEvery == 0) {
            std::vector<T3dVector> g(setup.grid.size());
            m.VelocitiesAt(setup.grid, g);
            grid.Add(g);
            ++gridSamples;
        }
        std::vector<T3dVector> p(2);
        m.VelocitiesAt(m.AvgSpeedPoints, p);
        points.Add(p);
    }
    // Steps 3 to 15 on the axis; 3, 6, ..., 15 on the grid.
    EXPECT_EQ(axisSamples, 13);
    EXPECT_EQ(gridSamples, 5);
    EXPECT_EQ(m.AxisAverages.Samples(), axisSamples);
    EXPECT_EQ(m.GridAverages.Samples(), gridSamples);
    EXPECT_EQ(m.PointTimeAverages.Samples(), axisSamples);
    EXPECT_TRUE(SameStats(m.AxisAverages, axis));
    EXPECT_TRUE(SameStats(m.GridAverages, grid));
    EXPECT_TRUE(SameStats(m.PointTimeAverages, points));
    // The mean speed is the plain sum of |V| in order over the count.
    EXPECT_TRUE(SameBits(m.AxisAverages.Mean(1, Averaged::Speed), speedSum / 13));
    // The speed of the mean velocity is not the mean speed: the flow swings.
    const T3dVector mean = m.AxisAverages.MeanVelocity(1);
    EXPECT_LT(std::sqrt(mean.x * mean.x + mean.y * mean.y + mean.z * mean.z),
              m.AxisAverages.Mean(1, Averaged::Speed) + 1e-12L);
    // 13 samples fill 13 batches of one: an error is given or refused, and
    // it is never negative.
    const Result<Real> se = m.AxisAverages.Error(1, Averaged::Speed);
    if (se.ok()) {
        EXPECT_GE(*se, 0);
    } else {
        EXPECT_EQ(se.message().rfind(kTooFewDataMessage, 0), 0u) << se.message();
    }
    // The running means of the average speed keep their own meaning: every
    // step since the start, not only those after T0.
    EXPECT_EQ(m.AvgSpeedSamples, kSteps);
}

// The window steps a copy of its model: the copy shares the statistics
// until a step of its own changes them, and the model it came from keeps
// its own, whichever of the two changes or goes first.
TEST(TimeAveragesTest, AStepsCopySharesTheStatisticsUntilItSamples) {
    TubeModel m = Averaging();
    for (int s = 0; s < 3; ++s) {  // to step 3: every sample has begun
        ASSERT_EQ(m.RunStep(kDt), StepStatus::Done);
    }
    const TubeModel before = m.CopyForStep();
    TubeModel copy = m.CopyForStep();
    EXPECT_EQ(&copy.GridAverages.Means(), &m.GridAverages.Means());
    // Step 4 samples the axis, not the grid (every 3rd step).
    ASSERT_EQ(copy.RunStep(kDt), StepStatus::Done);
    EXPECT_EQ(&copy.GridAverages.Means(), &m.GridAverages.Means());
    EXPECT_NE(&copy.AxisAverages.Means(), &m.AxisAverages.Means());
    EXPECT_EQ(copy.AxisAverages.Samples(), m.AxisAverages.Samples() + 1);
    ASSERT_EQ(copy.RunStep(kDt), StepStatus::Done);
    ASSERT_EQ(copy.RunStep(kDt), StepStatus::Done);  // step 6 samples the grid
    EXPECT_NE(&copy.GridAverages.Means(), &m.GridAverages.Means());
    EXPECT_EQ(copy.GridAverages.Samples(), m.GridAverages.Samples() + 1);
    EXPECT_TRUE(SameStats(m.GridAverages, before.GridAverages));
    EXPECT_TRUE(SameStats(m.AxisAverages, before.AxisAverages));
    // The same steps on the model itself give the copy's bits.
    for (int s = 0; s < 3; ++s) {
        ASSERT_EQ(m.RunStep(kDt), StepStatus::Done);
    }
    EXPECT_TRUE(SameStats(m.GridAverages, copy.GridAverages));
    EXPECT_TRUE(SameStats(m.AxisAverages, copy.AxisAverages));
    // A moved-from copy still has statistics, and a restore of one of two
    // sharers leaves the other as it was.
    PointAverages a = copy.GridAverages;
    const PointAverages b = std::move(a);
    EXPECT_EQ(a.Samples(), b.Samples());  // NOLINT(bugprone-use-after-move)
    PointAverages empty(b.Points());
    PointAverages sharer = empty;
    ASSERT_TRUE(sharer.Restore(b.Means().Saved()));
    EXPECT_EQ(empty.Samples(), 0);
    EXPECT_TRUE(SameStats(sharer, b));
}

TEST(TimeAveragesTest, OneAndTwoThreadsGiveTheSameBits) {
    const int threads = omp_get_max_threads();
    std::vector<TubeModel> runs;
    for (const int n : {1, 2}) {
        omp_set_num_threads(n);
        TubeModel m = Averaging();
        for (int s = 0; s < 12; ++s) {
            ASSERT_EQ(m.RunStep(kDt), StepStatus::Done);
        }
        runs.push_back(std::move(m));
    }
    omp_set_num_threads(threads);
    ASSERT_GT(runs[0].AxisAverages.Samples(), 0);
    EXPECT_TRUE(SameStats(runs[0].AxisAverages, runs[1].AxisAverages));
    EXPECT_TRUE(SameStats(runs[0].GridAverages, runs[1].GridAverages));
    EXPECT_TRUE(SameStats(runs[0].PointTimeAverages, runs[1].PointTimeAverages));
}

TEST(TimeAveragesTest, TheyRestartWithARunAndARebuild) {
    const auto stepped = [] {
        TubeModel m = Averaging();
        for (int s = 0; s < 5; ++s) {
            EXPECT_EQ(m.RunStep(kDt), StepStatus::Done);
        }
        EXPECT_GT(m.AxisAverages.Samples(), 0);
        return m;
    };
    const auto expectEmpty = [](const TubeModel& m, const char* what) {
        EXPECT_EQ(m.AxisAverages.Samples(), 0) << what;
        EXPECT_EQ(m.GridAverages.Samples(), 0) << what;
        EXPECT_EQ(m.PointTimeAverages.Samples(), 0) << what;
        // The setup stays: the next run averages the same points.
        EXPECT_EQ(m.AxisAverages.Points(), 5u) << what;
        EXPECT_EQ(m.GridAverages.Points(), 4u) << what;
    };
    TubeModel run = stepped();
    ASSERT_EQ(run.ResetRun(), SolveStatus::Solved);
    expectEmpty(run, "a run's start");

    TubeModel rebuilt = stepped();
    TubeParams p = rebuilt.Params();
    p.TubeSpeed = 1;
    ASSERT_EQ(rebuilt.ApplyParams(p), SolveStatus::Solved);
    expectEmpty(rebuilt, "a rebuild");
    EXPECT_EQ(rebuilt.PointTimeAverages.Points(), 2u);

    // A singular rebuild leaves the model, its averages with it, as it was.
    TubeModel kept = stepped();
    const std::int64_t before = kept.AxisAverages.Samples();
    TubeParams bad = kept.Params();
    bad.TubeRadiusOuter = bad.TubeRadius;  // no wall: checked values, singular or not
    if (kept.ApplyParams(bad) == SolveStatus::Singular) {
        EXPECT_EQ(kept.AxisAverages.Samples(), before);
    }

    // New average-speed points: their time averages restart with their
    // means; the axis goes on.
    TubeModel moved = stepped();
    const std::int64_t axis = moved.AxisAverages.Samples();
    moved.SetAvgSpeedPoints(true, {MakePoint(0.8L, 0, 0)});
    EXPECT_EQ(moved.PointTimeAverages.Points(), 1u);
    EXPECT_EQ(moved.PointTimeAverages.Samples(), 0);
    EXPECT_EQ(moved.AxisAverages.Samples(), axis);

    // Without T0 nothing is averaged.
    TubeModel off;
    AveragingSetup none = AxisAndGrid(off);
    none.from.reset();
    off.SetAveraging(none);
    for (int s = 0; s < 3; ++s) {
        ASSERT_EQ(off.RunStep(kDt), StepStatus::Done);
    }
    EXPECT_EQ(off.AxisAverages.Points(), 0u);
    EXPECT_EQ(off.AxisAverages.Samples(), 0);
}

TEST(TimeAveragesTest, ChecksRefuseWhatCannotBeAveraged) {
    const Real inf = std::numeric_limits<Real>::infinity();
    for (const Real from : {-1.0L, -0.0001L, inf, std::numeric_limits<Real>::quiet_NaN()}) {
        EXPECT_EQ(CheckAverageFrom(from).message(), kAverageFromMessage) << from;
    }
    for (const Real from : {0.0L, 2.5L}) {
        EXPECT_TRUE(CheckAverageFrom(from).ok()) << from;
    }
    for (const std::int64_t every : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{1000001}}) {
        EXPECT_EQ(CheckAverageEvery(every).message(), kAverageEveryMessage) << every;
    }
    for (const std::int64_t every : {std::int64_t{1}, std::int64_t{1000000}}) {
        EXPECT_TRUE(CheckAverageEvery(every).ok()) << every;
    }
    AveragingSetup big;
    big.from = 0;
    big.grid.assign(kMaxAveragedGridPoints + 1, MakePoint(1, 0, 0));
    EXPECT_FALSE(CheckAveragingSetup(big).ok());
    big.grid.pop_back();
    EXPECT_TRUE(CheckAveragingSetup(big).ok());
    // Statistics of another number of points are not taken.
    PointAverages two(2);
    EXPECT_FALSE(two.Restore(PointAverages(3).Means().Saved()));
    EXPECT_TRUE(two.Restore(PointAverages(2).Means().Saved()));
}

}  // namespace
}  // namespace tarvelon
