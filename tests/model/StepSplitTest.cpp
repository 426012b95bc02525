// A step split among processes gives the bits of one process: K models on K
// threads stepped in lockstep, their slices gathered through a shared buffer
// (what tarvelon-mpi does with MPI_Allgatherv).
#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <barrier>
#include <cstring>
#include <thread>
#include <vector>

#include "tarvelon/io/CaseFile.h"
#include "tarvelon/io/FileIO.h"
#include "tarvelon/model/StepSplit.h"
#include "tarvelon/model/TubeModel.h"

namespace tarvelon {
namespace {

// The processes' shared memory: every gather meets at the barrier.
struct Group {
    explicit Group(int ranks) : ranks(ranks), sync(ranks) {}
    int ranks;
    std::barrier<> sync;
    std::vector<unsigned char> buffer;
};

class ThreadSplit final : public StepSplit {
  public:
    ThreadSplit(Group& group, int rank) : group_(group), rank_(rank) {}
    int Rank() const override { return rank_; }
    int Ranks() const override { return group_.ranks; }
    void AllGather(void* data, std::size_t bytesPerItem, std::size_t items) const override {
        ++gathers;
        // Everyone has read the last gather before the buffer changes.
        group_.sync.arrive_and_wait();
        if (rank_ == 0) {
            group_.buffer.assign(bytesPerItem * items, 0);
        }
        group_.sync.arrive_and_wait();
        const SliceRange mine = Slice(items);
        std::memcpy(group_.buffer.data() + mine.begin * bytesPerItem,
                    static_cast<const unsigned char*>(data) + mine.begin * bytesPerItem,
                    (mine.end - mine.begin) * bytesPerItem);
        group_.sync.arrive_and_wait();
        std::memcpy(data, group_.buffer.data(), bytesPerItem * items);
    }
    mutable int gathers = 0;

  private:
    Group& group_;
    int rank_;
};

bool SameBits(Real a, Real b) {
    return std::memcmp(&a, &b, 10) == 0;
}
bool SameBits(const T3dPoint& a, const T3dPoint& b) {
    return SameBits(a.x, b.x) && SameBits(a.y, b.y) && SameBits(a.z, b.z);
}
bool SameBits(const T3dVector& a, const T3dVector& b) {
    return SameBits(a.x, b.x) && SameBits(a.y, b.y) && SameBits(a.z, b.z);
}

// Everything a step leaves that the next one or an output reads.
void ExpectSameState(const TubeModel& one, const TubeModel& other, const std::string& what) {
    ASSERT_EQ(one.ModelStep, other.ModelStep) << what;
    ASSERT_EQ(one.FreeFrames.size(), other.FreeFrames.size()) << what;
    for (std::size_t f = 0; f < one.FreeFrames.size(); ++f) {
        const TVortexFrame& a = one.FreeFrames[f];
        const TVortexFrame& b = other.FreeFrames[f];
        ASSERT_TRUE(SameBits(a.Gamma, b.Gamma)) << what << " frame " << f;
        ASSERT_EQ(a.Ribs.size(), b.Ribs.size()) << what << " frame " << f;
        for (std::size_t k = 0; k < a.Ribs.size(); ++k) {
            ASSERT_TRUE(SameBits(a.Ribs[k].a, b.Ribs[k].a) && SameBits(a.Ribs[k].b, b.Ribs[k].b))
                << what << " frame " << f << " rib " << k;
        }
        ASSERT_TRUE(SameBits(one.FreeFrameMoves[f], other.FreeFrameMoves[f])) << what << f;
    }
    EXPECT_EQ(one.FreeFrameOrigins, other.FreeFrameOrigins) << what;
    for (std::size_t j = 0; j < one.Gammas.size(); ++j) {
        ASSERT_TRUE(SameBits(one.Gammas[j], other.Gammas[j])) << what << " gamma " << j;
    }
    ASSERT_EQ(one.AvgSpeedMeans.size(), other.AvgSpeedMeans.size()) << what;
    for (std::size_t i = 0; i < one.AvgSpeedMeans.size(); ++i) {
        EXPECT_TRUE(SameBits(one.AvgSpeedMeans[i], other.AvgSpeedMeans[i])) << what << " avg " << i;
        EXPECT_TRUE(SameBits(one.AvgSpeedLast[i], other.AvgSpeedLast[i])) << what << " last " << i;
    }
    // The time averages, every number of their statistics.
    const auto sameStats = [](const PointAverages& a, const PointAverages& b) {
        const BatchMeans::State &x = a.Means().Saved(), &y = b.Means().Saved();
        const auto same = [](const std::vector<Real>& u, const std::vector<Real>& v) {
            return u.size() == v.size() &&
                   std::equal(u.begin(), u.end(), v.begin(),
                              [](Real p, Real q) { return SameBits(p, q); });
        };
        return x.count == y.count && x.length == y.length && x.filled == y.filled &&
               x.inOpen == y.inOpen && same(x.sum, y.sum) && same(x.running, y.running) &&
               same(x.scatter, y.scatter) && same(x.open, y.open) && same(x.batches, y.batches);
    };
    EXPECT_GT(one.AxisAverages.Samples(), 0) << what;
    EXPECT_TRUE(sameStats(one.AxisAverages, other.AxisAverages)) << what << " axis";
    EXPECT_TRUE(sameStats(one.GridAverages, other.GridAverages)) << what << " grid";
    EXPECT_TRUE(sameStats(one.PointTimeAverages, other.PointTimeAverages)) << what << " points";
    // The tracers, every one in flight and the counts.
    EXPECT_GT(SumTracerTotals(one.TracerCounts).released, 0) << what;
    EXPECT_EQ(one.TracerCounts, other.TracerCounts) << what;
    ASSERT_EQ(one.Tracers.size(), other.Tracers.size()) << what;
    for (std::size_t i = 0; i < one.Tracers.size(); ++i) {
        EXPECT_EQ(one.Tracers[i].id, other.Tracers[i].id) << what << " tracer " << i;
        EXPECT_TRUE(SameBits(one.Tracers[i].p, other.Tracers[i].p)) << what << " tracer " << i;
    }
}

// Time averages from between the second and the third step: the axis after
// every later step, the grid after every second.
constexpr Real kAverageFrom = 0.1L;
constexpr std::int32_t kAverageEvery = 2;

// The probes, time averages from `from` and tracers of every split case.
void Equip(TubeModel& m, Real from) {
    // Three points: with five processes some slices are empty.
    m.SetAvgSpeedPoints(
        true, {MakePoint(0.7L, 0.1L, 0), MakePoint(0.6L, 0, 0.05L), MakePoint(1.0L, 0.3L, 0)});
    AveragingSetup averaging;
    averaging.from = from;
    averaging.every = kAverageEvery;
    averaging.axis = {MakePoint(0.5L, 0, 0), MakePoint(0.6L, 0, 0), MakePoint(0.8L, 0, 0),
                      MakePoint(1.2L, 0, 0)};
    averaging.grid = {MakePoint(0.45L, 0.1L, 0), MakePoint(0.55L, 0.1L, 0),
                      MakePoint(0.45L, 0.3L, 0), MakePoint(0.55L, 0.3L, 0)};
    m.SetAveraging(averaging);
    // Three tracers a step on a ring near the face, walking: with five
    // processes the first steps' slices are partly empty.
    TracerSetup tracers;
    tracers.sources = {TracerSource{TracerSourceKind::Ring, 0.05L, 0.3L}};
    tracers.count = 3;
    tracers.diffusivity = 1e-3L;
    tracers.seed = 1;
    m.SetTracers(tracers);
}

TubeModel Start(EvaluationMode mode) {
    TubeParams p;
    p.TubeSpeed = 1;
    TubeModel m = *TubeModel::Build(p, mode);
    Equip(m, kAverageFrom);
    return m;
}

// `steps` steps of `whole`, and of `ranks` copies of `start` split among
// `ranks` threads as processes, their numbers of gathers in `gathers`.
std::vector<TubeModel> SplitRun(const TubeModel& start, int ranks, int steps,
                                std::vector<int>& gathers) {
    Group group(ranks);
    std::vector<ThreadSplit> splits;
    for (int r = 0; r < ranks; ++r) {
        splits.emplace_back(group, r);
    }
    std::vector<TubeModel> parts(static_cast<std::size_t>(ranks), start);
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int r = 0; r < ranks; ++r) {
        threads.emplace_back([&, r] {
            omp_set_num_threads(1 + r % 2);
            TubeModel& m = parts[static_cast<std::size_t>(r)];
            m.SetStepSplit(&splits[static_cast<std::size_t>(r)]);
            for (int s = 0; s < steps; ++s) {
                if (m.RunStep(0.04L) != StepStatus::Done) {
                    ++failed;
                }
            }
            m.SetStepSplit(nullptr);
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(failed.load(), 0);
    gathers.clear();
    for (const ThreadSplit& split : splits) {
        gathers.push_back(split.gathers);
    }
    return parts;
}

TEST(StepSplitTest, SlicesCoverTheListInOrder) {
    for (const std::size_t total : {0u, 1u, 2u, 7u, 69u}) {
        for (int ranks = 1; ranks <= 5; ++ranks) {
            std::size_t next = 0;
            for (int r = 0; r < ranks; ++r) {
                const SliceRange s = SliceOf(total, r, ranks);
                EXPECT_EQ(s.begin, next) << total << " " << r << "/" << ranks;
                EXPECT_LE(s.end - s.begin, total / ranks + 1);
                next = s.end;
            }
            EXPECT_EQ(next, total) << total << " " << ranks;
        }
    }
}

// Each case: the mode, the processes and the steps (few for the plain mode:
// it is slow).
TEST(StepSplitTest, SplitStepsGiveTheBitsOfOneProcess) {
    struct Case {
        EvaluationMode mode;
        int ranks;
        int steps;
    };
    const Case cases[] = {
        {EvaluationMode::Packed, 2, 12},
        {EvaluationMode::Packed, 5, 6},
        {EvaluationMode::Double, 3, 10},
        {EvaluationMode::Plain, 3, 3},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(EvaluationModeName(c.mode)) + " on " +
                                 std::to_string(c.ranks) + " processes";
        TubeModel whole = Start(c.mode);
        for (int s = 0; s < c.steps; ++s) {
            ASSERT_EQ(whole.RunStep(0.04L), StepStatus::Done) << what;
        }
        std::vector<int> gathers;
        const std::vector<TubeModel> parts = SplitRun(Start(c.mode), c.ranks, c.steps, gathers);
        ASSERT_GT(whole.FreeFrames.size(), 0u);
        for (int r = 0; r < c.ranks; ++r) {
            // move, tracers, right-hand side and average speed every step;
            // the axis from the third step on, the grid at its even steps
            int averaged = 0;
            for (int s = 3; s <= c.steps; ++s) {
                averaged += s % kAverageEvery == 0 ? 2 : 1;
            }
            EXPECT_EQ(gathers[static_cast<std::size_t>(r)], 4 * c.steps + averaged) << what;
            ExpectSameState(whole, parts[static_cast<std::size_t>(r)],
                            what + ", process " + std::to_string(r));
        }
    }
}

// The tree mode shares work among the targets of a step (a tree over all of
// them, past a thousand free frames): each process's slice still has the
// bits of one process.
TEST(StepSplitTest, TheTreeModeSplitGivesTheBitsOfOneProcess) {
    const Result<std::string> text =
        ReadTextFile(std::string(TARVELON_MODEL_FIXTURES) + "/state-1020-frames.json");
    ASSERT_TRUE(text.ok()) << text.message();
    const Result<Checkpoint> checkpoint = ReadCheckpoint(*text);
    ASSERT_TRUE(checkpoint.ok()) << checkpoint.message();
    Result<TubeModel> start = RestoreModel(*checkpoint, EvaluationMode::Tree, true);
    ASSERT_TRUE(start.ok()) << start.message();
    Equip(*start, start->ModelTime);
    constexpr int kSteps = 2;
    TubeModel whole = *start;
    for (int s = 0; s < kSteps; ++s) {
        ASSERT_EQ(whole.RunStep(0.04L), StepStatus::Done);
    }
    ASSERT_GT(whole.FreeFrames.size(), 1000u);
    for (const int ranks : {2, 3}) {
        std::vector<int> gathers;
        const std::vector<TubeModel> parts = SplitRun(*start, ranks, kSteps, gathers);
        for (int r = 0; r < ranks; ++r) {
            ExpectSameState(
                whole, parts[static_cast<std::size_t>(r)],
                "tree on " + std::to_string(ranks) + " processes, process " + std::to_string(r));
        }
    }
}

}  // namespace
}  // namespace tarvelon
