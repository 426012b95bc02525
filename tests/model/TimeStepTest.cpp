#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>

#include "RingFrame.h"
#include "tarvelon/model/TubeModel.h"

namespace tarvelon {
namespace {

double D(Real v) {
    return static_cast<double>(v);
}

Real Radius(const T3dPoint& p) {
    return std::sqrt(p.y * p.y + p.z * p.z);
}

TEST(TimeStepTest, ConstantsOfAStep) {
    const TubeModel m;
    const StepConstants k = m.MakeStepConstants(0.04L);
    EXPECT_NEAR(D(m.HMargin), 0.02002, 1e-15);
    EXPECT_NEAR(D(k.xiEnd), 0.52002, 1e-15);
    EXPECT_NEAR(D(k.rhoIn), 0.17998, 1e-15);
    EXPECT_NEAR(D(k.rhoOut), 0.52002, 1e-15);
    EXPECT_NEAR(D(k.eps), 0.0002, 1e-15);
    EXPECT_EQ(k.halfLength, 0.5L);
}

TEST(TimeStepTest, FirstStepBreaksAwayOneFramePerEdge) {
    TubeModel m;
    const StepConstants k = m.MakeStepConstants(0.04L);
    ASSERT_TRUE(m.MakeTimeStep(0.04L));
    EXPECT_EQ(m.ModelStep, 1);
    EXPECT_EQ(m.ModelTime, 0.04L);
    ASSERT_EQ(m.FreeFrames.size(), 3u);
    for (std::size_t j = 0; j < 3; ++j) {
        const TSheddingFrame& s = m.SheddingFrames[j];
        const TVortexFrame& f = m.FreeFrames[j];
        EXPECT_EQ(f.Gamma, m.Gammas[s.VortexIndex]);
        EXPECT_EQ(f.RibsCount, m.VortexFrames[s.VortexIndex].RibsCount);
        EXPECT_EQ(f.Ribs.size(), static_cast<std::size_t>(f.RibsCount));
    }
    // The bore edge's frame is set just inside the bore or beyond the end,
    // the slot edges' frames just beyond the end of the wall zone.
    const T3dPoint bore = m.FreeFrames[0].Ribs[0].a;
    const bool intoBore = bore.y == 0.999L * k.rhoIn;
    const bool beyondEnd = bore.x == 1.001L * k.xiEnd;
    EXPECT_TRUE(intoBore || beyondEnd || bore.x >= k.xiEnd || bore.y <= k.rhoIn);
    for (int j : {1, 2}) {
        const T3dPoint p = m.FreeFrames[j].Ribs[0].a;
        EXPECT_GE(p.x, k.xiEnd);
    }
    EXPECT_NEAR(D(1.001L * k.xiEnd), 0.52054002, 1e-15);
    EXPECT_NEAR(D(0.999L * k.rhoIn), 0.17980002, 1e-15);
}

// The break-away rules applied by hand to the same velocities give the same
// bits as the step.
TEST(TimeStepTest, BreakAwayFollowsTheOffsetRules) {
    TubeModel m;
    const Real dt = 0.04L;
    const StepConstants k = m.MakeStepConstants(dt);
    std::vector<T3dPoint> expected;
    for (const TSheddingFrame& s : m.SheddingFrames) {
        const T3dPoint A = m.VortexFrames[s.VortexIndex].Ribs[0].a;
        const T3dVector V = m.VelocityAt(A);
        T3dPoint P = MakePoint(A.x + dt * V.x, A.y + dt * V.y, A.z + dt * V.z);
        if (s.atInnerTube) {
            if (P.x < k.xiEnd && P.y > k.rhoIn) {
                if (P.y > m.Params().TubeRadius) {
                    P.x = 1.001L * k.xiEnd;
                } else if (P.x < k.halfLength) {
                    P.y = 0.999L * k.rhoIn;
                } else {
                    const Real d = std::sqrt((P.x - A.x) * (P.x - A.x) + (P.y - A.y) * (P.y - A.y));
                    if (d <= m.HMargin) {
                        const Real tau = (m.HMargin / d) * 1.001L * dt;
                        P = MakePoint(A.x + tau * V.x, A.y + tau * V.y, A.z + tau * V.z);
                    }
                }
            }
        } else if (P.x < k.xiEnd) {
            P.x = 1.001L * k.xiEnd;
        }
        expected.push_back(P);
    }
    ASSERT_TRUE(m.MakeTimeStep(dt));
    for (std::size_t j = 0; j < expected.size(); ++j) {
        const TVortexFrame& f = m.FreeFrames[j];
        EXPECT_EQ(f.Ribs[0].a.x, expected[j].x) << j;
        EXPECT_EQ(f.Ribs[0].a.y, expected[j].y) << j;
        EXPECT_EQ(f.Ribs[0].a.z, expected[j].z) << j;
        // A ring about the axis: every point at the same abscissa and radius.
        const Real r = Radius(f.Ribs[0].a);
        for (const TRib& rib : f.Ribs) {
            EXPECT_EQ(rib.a.x, f.Ribs[0].a.x);
            EXPECT_NEAR(D(Radius(rib.a)), D(r), 1e-17);
        }
        EXPECT_EQ(f.Ribs.back().b.x, f.Ribs[0].a.x);
        EXPECT_EQ(f.Ribs.back().b.y, f.Ribs[0].a.y);
    }
}

TEST(TimeStepTest, RefusedStepSizesChangeNothing) {
    TubeModel m;
    ASSERT_EQ(m.RunStep(0.04L), StepStatus::Done);
    const TVortexFrameArray frames = m.FreeFrames;
    const TFloatArray gammas = m.Gammas;
    for (Real dt : {Real(0), Real(-0.04L), Real(NAN), Real(INFINITY), -Real(INFINITY)}) {
        EXPECT_FALSE(m.MakeTimeStep(dt)) << D(dt);
        EXPECT_EQ(m.RunStep(dt), StepStatus::StepSizeRefused) << D(dt);
        EXPECT_EQ(m.ModelStep, 1);
        EXPECT_EQ(m.ModelTime, 0.04L);
        EXPECT_EQ(m.FreeFrames.size(), frames.size());
        EXPECT_EQ(m.FreeFrames[0].Ribs[0].a.x, frames[0].Ribs[0].a.x);
        EXPECT_EQ(m.Gammas, gammas);
    }
}

TEST(TimeStepTest, TimeIsTheSumOfTheStepsUsed) {
    TubeModel m;
    ASSERT_EQ(m.RunStep(0.04L), StepStatus::Done);
    ASSERT_EQ(m.RunStep(0.01L), StepStatus::Done);
    ASSERT_EQ(m.RunStep(0.04L), StepStatus::Done);
    EXPECT_EQ(m.ModelStep, 3);
    EXPECT_EQ(m.ModelTime, 0.04L + 0.01L + 0.04L);
    EXPECT_EQ(m.FreeFrames.size(), 9u);
}

// A still field (all circulations 0) keeps hand-placed frames where they are,
// so the drop rule alone decides.
TEST(TimeStepTest, FramesPastTheMiddleOfTheBoreAreDropped) {
    TubeModel m;
    std::fill(m.Gammas.begin(), m.Gammas.end(), 0);
    const struct {
        Real x, r;
        bool kept;
    } cases[] = {
        {0.1L, 0.1L, true},  {0, 0.1L, false},     {-0.3L, 0.1L, false}, {-0.3L, 0.5L, false},
        {-0.3L, 0.6L, true}, {-2.0L, 0.3L, false}, {1e-12L, 0.1L, true},
    };
    for (const auto& c : cases) {
        m.FreeFrames.push_back(RingFrame(c.x, c.r, 8));
    }
    ASSERT_TRUE(m.MakeTimeStep(0.04L));
    std::size_t j = 0;
    for (const auto& c : cases) {
        if (c.kept) {
            ASSERT_LT(j, m.FreeFrames.size());
            EXPECT_EQ(m.FreeFrames[j].Ribs[0].a.x, c.x);
            ++j;
        }
    }
    // The three new frames follow the kept ones.
    EXPECT_EQ(m.FreeFrames.size(), j + 3);
}

// DropDistance moves the drop in front of the disk: a frame in the bore goes
// once it lies wholly at x <= DropDistance; outside the tube (r > Ro) nothing
// drops it, as at the default.
TEST(TimeStepTest, FramesGoDropDistanceInFrontOfTheDisk) {
    const struct {
        Real drop, x, r;
        bool kept;
    } cases[] = {
        {0.1L, 0.15L, 0.1L, true},  {0.1L, 0.1L, 0.1L, false},  {0.1L, 0.05L, 0.1L, false},
        {0.1L, 0.05L, 0.6L, true},  {0.1L, -0.3L, 0.1L, false}, {0.3L, 0.25L, 0.19L, false},
        {0.3L, 0.31L, 0.19L, true}, {0, 0.05L, 0.1L, true},
    };
    for (const auto& c : cases) {
        TubeParams p;
        p.DropDistance = c.drop;
        TubeModel m = *TubeModel::Build(p);
        std::fill(m.Gammas.begin(), m.Gammas.end(), 0);
        m.FreeFrames.push_back(RingFrame(c.x, c.r, 8));
        ASSERT_TRUE(m.MakeTimeStep(0.04L));
        EXPECT_EQ(m.FreeFrames.size(), (c.kept ? 1 : 0) + m.SheddingFrames.size())
            << D(c.drop) << " " << D(c.x) << " " << D(c.r);
    }
}

TEST(WallTest, PickFirstCrossingTable) {
    const TFoldedPoint o{0, 0}, n{1, 1};
    const struct {
        TFoldedPoint q1, q2;
        bool chosen;
        Real xi;
    } cases[] = {
        {{0.5L, 0.5L}, {0.25L, 0.25L}, true, 0.25L},
        {{0.25L, 0.25L}, {0.5L, 0.5L}, true, 0.25L},
        {{1.5L, 1.5L}, {2, 2}, false, 0},
        {{-0.5L, -0.5L}, {0.5L, 0.5L}, false, 0},
        {{1.0000005L, 1.0000005L}, {2, 2}, true, 1.0000005L},
        {{-0.000002L, -0.000002L}, {2, 2}, false, 0},
        {{0.5L, 0.5L}, {0.5L, 0.5L}, false, 0},
    };
    for (const auto& c : cases) {
        const auto r = PickFirstCrossing(c.q1, c.q2, n, o);
        ASSERT_EQ(r.has_value(), c.chosen) << D(c.q1.xi) << " " << D(c.q2.xi);
        if (c.chosen) {
            EXPECT_EQ(r->xi, c.xi);
        }
    }
    // Candidates that differ more in radius are measured along the radius.
    const auto r = PickFirstCrossing({0.3L, 0.9L}, {0.3L, 0.2L}, {0.3L, 1}, {0.3L, 0});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->rho, 0.2L);
}

TEST(WallTest, WorkedExampleOnTheInnerLine) {
    const TubeModel m;
    const StepConstants k = m.MakeStepConstants(0.04L);
    const T3dPoint A = MakePoint(0.3L, 0.17L, 0);
    T3dPoint P = MakePoint(0.25L, 0.19L, 0);
    m.AdjustForWall(A, P, k);
    // Pulled back to (0.27507495, 0.17997002), then 0.001 towards the axis
    // and 0.3 V.x dt along it.
    const Real px = 0.3L + 0.999L * (((k.rhoIn - 0.29L) / -0.4L) - 0.3L);
    EXPECT_NEAR(D(px), 0.27507495, 1e-12);
    const Real py = 0.17L + 0.999L * (k.rhoIn - 0.17L) - 0.001L;
    EXPECT_NEAR(D(py), 0.17897002, 1e-12);
    const T3dVector v = m.VelocityAt(MakePoint(0.27507495L, 0.17897002L, 0));
    EXPECT_NEAR(D(P.y), 0.17897002, 1e-12);
    EXPECT_NEAR(D(P.x), D(0.27507495L + 0.3L * v.x * 0.04L), 1e-9);
    EXPECT_NE(P.x, 0.27507495L);
    EXPECT_EQ(P.z, 0);
}

TEST(WallTest, FarFromTheWallNothingChanges) {
    const TubeModel m;
    const StepConstants k = m.MakeStepConstants(0.04L);
    const struct {
        T3dPoint a, p;
    } cases[] = {
        {MakePoint(0.2L, 0.05L, 0), MakePoint(0.1L, 0.06L, 0)},  // in the bore
        {MakePoint(0.2L, 0.8L, 0), MakePoint(0.1L, 0.7L, 0)},    // outside the tube
        {MakePoint(0.9L, 0.3L, 0), MakePoint(0.8L, 0.35L, 0)},   // beyond the end
        {MakePoint(0.3L, 0.17L, 0), MakePoint(0.3L, 0.17L, 0)},  // no move at all
    };
    for (const auto& c : cases) {
        T3dPoint p = c.p;
        m.AdjustForWall(c.a, p, k);
        EXPECT_EQ(p.x, c.p.x);
        EXPECT_EQ(p.y, c.p.y);
    }
}

TEST(WallTest, SlidesAlongEachBoundary) {
    const TubeModel m;
    const StepConstants k = m.MakeStepConstants(0.04L);
    // Outer line crossed inwards: stops short, 0.001 outwards.
    T3dPoint p = MakePoint(-0.1L, 0.51L, 0);
    m.AdjustForWall(MakePoint(-0.12L, 0.53L, 0), p, k);
    EXPECT_NEAR(D(p.y), D(k.rhoOut + 0.001L), 1e-4);
    EXPECT_GT(p.y, k.rhoOut);
    EXPECT_LT(p.x, 0);
    // End line crossed towards the wall between the radii: 0.001 away from the end.
    p = MakePoint(0.51L, 0.35L, 0);
    m.AdjustForWall(MakePoint(0.53L, 0.35L, 0), p, k);
    EXPECT_GT(p.x, k.xiEnd);
    EXPECT_NEAR(D(p.x), D(k.xiEnd + 0.001L), 1e-5);
    // The same at the other end of the tube keeps its side.
    p = MakePoint(-0.51L, 0.35L, 0);
    m.AdjustForWall(MakePoint(-0.53L, 0.35L, 0), p, k);
    EXPECT_LT(p.x, -k.xiEnd);
    // Starting 10 h or more from the line: stops at 99.9 % and does not slide.
    p = MakePoint(0.0L, 0.5L, 0);
    m.AdjustForWall(MakePoint(0.0L, k.rhoOut + 0.3L, 0), p, k);
    EXPECT_EQ(p.x, 0);
    EXPECT_NEAR(D(p.y), D(k.rhoOut + 0.0003L), 1e-15);
}

// A vertical line of motion meets the inner line where it stands, instead of
// dividing by zero and passing into the wall.
TEST(WallTest, VerticalMoveIsStopped) {
    const TubeModel m;
    const StepConstants k = m.MakeStepConstants(0.04L);
    T3dPoint p = MakePoint(0.3L, 0.19L, 0);
    m.AdjustForWall(MakePoint(0.3L, 0.17L, 0), p, k);
    ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    EXPECT_NEAR(D(p.y), D(0.17L + 0.999L * (k.rhoIn - 0.17L) - 0.001L), 1e-15);
    // Near the corner the circle is met instead: the point stays off the wall.
    p = MakePoint(0.51L, 0.21L, 0);
    m.AdjustForWall(MakePoint(0.51L, 0.1L, 0), p, k);
    ASSERT_TRUE(std::isfinite(p.y));
    EXPECT_LT(p.y, m.Params().TubeRadius);
    // Outer line, moving down at the middle of the tube.
    p = MakePoint(0.0L, 0.45L, 0);
    m.AdjustForWall(MakePoint(0.0L, 0.6L, 0), p, k);
    EXPECT_GT(p.y, k.rhoOut);
}

// A frame at negative abscissa that meets the wall stays at negative abscissa
// (the adjustment works on magnitudes), and its slide velocity is taken there.
TEST(WallTest, MirroredSideIsKept) {
    const TubeModel m;
    const StepConstants k = m.MakeStepConstants(0.04L);
    T3dPoint right = MakePoint(0.25L, 0.19L, 0);
    m.AdjustForWall(MakePoint(0.3L, 0.17L, 0), right, k);
    T3dPoint p = MakePoint(-0.25L, 0.19L, 0);
    m.AdjustForWall(MakePoint(-0.3L, 0.17L, 0), p, k);
    EXPECT_EQ(p.y, right.y);
    const Real px = 0.3L + 0.999L * (((k.rhoIn - 0.29L) / -0.4L) - 0.3L);
    const T3dVector v = m.VelocityAt(MakePoint(-px, p.y, 0));
    EXPECT_LT(p.x, 0);
    EXPECT_NEAR(D(p.x), D(-(px + 0.3L * (v.x * -1) * 0.04L)), 1e-15);
}

bool InWallZone(const T3dPoint& p, const TubeModel& m) {
    const Real r = Radius(p);
    return std::fabs(p.x) < m.Params().TubeLength / 2 && m.Params().TubeRadius < r &&
           r < m.Params().TubeRadiusOuter;
}

TEST(RunTest, FiftyStepsKeepEveryFrameOutOfTheWall) {
    TubeModel m;
    ASSERT_EQ(m.ResetRun(), SolveStatus::Solved);
    for (int step = 0; step < 50; ++step) {
        const std::size_t before = m.FreeFrames.size();
        ASSERT_EQ(m.RunStep(0.04L), StepStatus::Done);
        ASSERT_LE(m.FreeFrames.size(), before + 3);
        ASSERT_GE(m.FreeFrames.size(), 3u);
        for (const TVortexFrame& f : m.FreeFrames) {
            const T3dPoint& p = f.Ribs[0].a;
            ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(f.Gamma));
            ASSERT_FALSE(InWallZone(p, m))
                << "step " << step + 1 << " at " << D(p.x) << ", " << D(p.y);
        }
    }
    EXPECT_EQ(m.ModelStep, 50);
}

bool SameBits(Real a, Real b) {
    return std::memcmp(&a, &b, 10) == 0;
}

// At either order of the move.
TEST(RunTest, TwoThreadsGiveTheBitsOfOne) {
    const int saved = omp_get_max_threads();
    for (const std::int32_t order : {1, 2}) {
        auto run = [order](int threads) {
            omp_set_num_threads(threads);
            TubeModel m;
            m.SetStepOrder(order);
            m.SetAvgSpeedPoints(true, {MakePoint(0.6L, 0.1L, 0), MakePoint(0.2L, 0.0L, 0.05L)});
            for (int i = 0; i < 40 / order; ++i) {
                EXPECT_EQ(m.RunStep(0.04L), StepStatus::Done);
            }
            return m;
        };
        const TubeModel one = run(1);
        const TubeModel two = run(2);
        omp_set_num_threads(saved);
        ASSERT_GT(one.FreeFrames.size(), 20u);
        ASSERT_EQ(one.FreeFrames.size(), two.FreeFrames.size());
        for (std::size_t i = 0; i < one.FreeFrames.size(); ++i) {
            const TRib& a = one.FreeFrames[i].Ribs[1];
            const TRib& b = two.FreeFrames[i].Ribs[1];
            ASSERT_TRUE(SameBits(a.a.x, b.a.x) && SameBits(a.a.y, b.a.y) && SameBits(a.a.z, b.a.z))
                << i;
            ASSERT_TRUE(SameBits(one.FreeFrames[i].Gamma, two.FreeFrames[i].Gamma));
        }
        for (std::size_t j = 0; j < one.Gammas.size(); ++j) {
            ASSERT_TRUE(SameBits(one.Gammas[j], two.Gammas[j])) << j;
        }
        for (std::size_t j = 0; j < one.AvgSpeedMeans.size(); ++j) {
            ASSERT_TRUE(SameBits(one.AvgSpeedMeans[j].x, two.AvgSpeedMeans[j].x));
            ASSERT_TRUE(SameBits(one.AvgSpeedMeans[j].y, two.AvgSpeedMeans[j].y));
        }
    }
}

// The second-order move worked out by hand from its definition: a free frame
// in front of the end face and the frames breaking away at the slot's edges
// go from their start A to A + dt (V1 + V2) / 2, V1 the velocity at A now
// and V2 the one at the point a first-order step takes them to, in the
// configuration of that step with its circulations solved.
TEST(RunTest, TheSecondOrderMoveIsHeunsStep) {
    TubeModel m;
    TVortexFrame ring = RingFrame(0.9L, 0.1L, 16);
    ring.Gamma = 0.05L;
    m.FreeFrames.push_back(ring);
    m.UpdateSystemMatrix();
    ASSERT_EQ(m.SolveSystem(), SolveStatus::Solved);
    EXPECT_EQ(m.GetStepOrder(), 1);
    const Real dt = 0.01L;

    TubeModel trial = m.CopyForStep();
    ASSERT_TRUE(trial.MakeTimeStep(dt));
    trial.UpdateSystemMatrix();
    ASSERT_EQ(trial.SolveSystem(), SolveStatus::Solved);
    ASSERT_EQ(trial.FreeFrames.size(), 4u);
    const StepConstants k = m.MakeStepConstants(dt);
    // The free frame, then the two outer edges of the slot (the bore's edge
    // has its own offset rule, tested by the first-order step).
    struct Target {
        T3dPoint start;
        std::size_t after;
        bool shed;
    };
    const Target targets[] = {
        {ring.Ribs[0].a, 0, false},
        {m.VortexFrames[m.SheddingFrames[1].VortexIndex].Ribs[0].a, 2, true},
        {m.VortexFrames[m.SheddingFrames[2].VortexIndex].Ribs[0].a, 3, true},
    };
    std::vector<T3dPoint> expected;
    for (const Target& t : targets) {
        const T3dVector v1 = m.VelocityAt(t.start);
        const T3dVector v2 = trial.VelocityAt(trial.FreeFrames[t.after].Ribs[0].a);
        const T3dVector v = MakeVector((v1.x + v2.x) / 2, (v1.y + v2.y) / 2, (v1.z + v2.z) / 2);
        T3dPoint p = MakePoint(t.start.x + dt * v.x, t.start.y + dt * v.y, t.start.z + dt * v.z);
        if (t.shed && p.x < k.xiEnd) {
            p.x = 1.001L * k.xiEnd;
        }
        if (!t.shed) {
            p.z = 0;
        }
        expected.push_back(p);
        // The trial moved it elsewhere: the two orders differ.
        EXPECT_GT(std::fabs(trial.FreeFrames[t.after].Ribs[0].a.y - p.y), 1e-9L);
    }

    m.SetStepOrder(2);
    ASSERT_EQ(m.RunStep(dt), StepStatus::Done);
    ASSERT_EQ(m.FreeFrames.size(), 4u);
    EXPECT_EQ(m.ModelStep, 1);
    EXPECT_EQ(m.ModelTime, dt);
    for (std::size_t i = 0; i < std::size(targets); ++i) {
        const T3dPoint& got = m.FreeFrames[targets[i].after].Ribs[0].a;
        EXPECT_TRUE(SameBits(got.x, expected[i].x) && SameBits(got.y, expected[i].y) &&
                    SameBits(got.z, expected[i].z))
            << i << ": " << D(got.x) << " " << D(got.y) << " vs " << D(expected[i].x) << " "
            << D(expected[i].y);
    }
    // The circulations are those of the final configuration.
    TubeModel again = m.CopyForStep();
    again.UpdateSystemMatrix();
    ASSERT_EQ(again.SolveSystem(), SolveStatus::Solved);
    for (std::size_t j = 0; j < m.Gammas.size(); ++j) {
        ASSERT_TRUE(SameBits(again.Gammas[j], m.Gammas[j])) << j;
    }
    // A refused step size changes nothing at either order.
    const TubeModel before = m;
    EXPECT_EQ(m.RunStep(-1), StepStatus::StepSizeRefused);
    EXPECT_EQ(m.ModelStep, before.ModelStep);
    EXPECT_EQ(m.FreeFrames.size(), before.FreeFrames.size());
}

// The order of the move: 1 or 2, as a number and as a text.
TEST(RunTest, StepOrdersOtherThanOneAndTwoAreRefused) {
    for (const std::int64_t order : {1, 2}) {
        EXPECT_EQ(*CheckStepOrder(order), order);
    }
    for (const std::int64_t order :
         {std::int64_t{0}, std::int64_t{3}, std::int64_t{-1}, std::int64_t{1} << 33}) {
        EXPECT_EQ(CheckStepOrder(order).message(), "Порядок шага по времени должен быть 1 или 2!");
    }
    EXPECT_EQ(*ReadStepOrder("2"), 2);
    for (const char* text : {"x", "", "1.5", "2a"}) {
        EXPECT_FALSE(ReadStepOrder(text).ok()) << text;
    }
}

TEST(AvgSpeedTest, RunningMeanAndResets) {
    TubeModel m;
    const std::vector<T3dPoint> points{MakePoint(0.7L, 0.1L, 0), MakePoint(-0.8L, 0.3L, 0.1L)};
    m.SetAvgSpeedPoints(true, points);
    ASSERT_EQ(m.AvgSpeedMeans.size(), 2u);
    std::vector<T3dVector> sum(2);
    for (int step = 1; step <= 4; ++step) {
        ASSERT_TRUE(m.MakeTimeStep(0.04L));
        m.UpdateSystemMatrix();
        ASSERT_EQ(m.SolveSystem(), SolveStatus::Solved);
        std::vector<T3dVector> v{m.VelocityAt(points[0]), m.VelocityAt(points[1])};
        std::vector<T3dVector> expected(2);
        for (int i = 0; i < 2; ++i) {
            const Real n = m.AvgSpeedSamples;
            expected[i].x = (n * m.AvgSpeedMeans[i].x + v[i].x) / (n + 1);
            sum[i] = AddVectors(sum[i], v[i]);
        }
        m.AccumulateAvgSpeed();
        EXPECT_EQ(m.AvgSpeedSamples, step);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(m.AvgSpeedMeans[i].x, expected[i].x);
            // The sample itself is kept for the plots.
            EXPECT_TRUE(SameBits(m.AvgSpeedLast[i].y, v[i].y));
            EXPECT_NEAR(D(m.AvgSpeedMeans[i].y), D(sum[i].y / step), 1e-15);
        }
    }
    // The start of a run and a rebuild restart the means.
    ASSERT_EQ(m.ResetRun(), SolveStatus::Solved);
    EXPECT_EQ(m.AvgSpeedSamples, 0);
    EXPECT_TRUE(m.FreeFrames.empty());
    EXPECT_EQ(m.ModelStep, 0);
    m.AccumulateAvgSpeed();
    EXPECT_EQ(m.AvgSpeedMeans[0].x, m.VelocityAt(points[0]).x);
    // Switched off: samples still count, means stay.
    m.SetAvgSpeedPoints(false, points);
    EXPECT_TRUE(m.AvgSpeedPoints.empty());
    EXPECT_TRUE(m.AvgSpeedMeans.empty());
    EXPECT_TRUE(m.AvgSpeedLast.empty());
    m.AccumulateAvgSpeed();
    EXPECT_EQ(m.AvgSpeedSamples, 1);
}

}  // namespace
}  // namespace tarvelon

namespace tarvelon {
namespace {

bool SameFrames(const TVortexFrameArray& a, const TVortexFrameArray& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].Ribs.size() != b[i].Ribs.size() ||
            std::memcmp(&a[i].Gamma, &b[i].Gamma, 10) != 0) {
            return false;
        }
        for (std::size_t k = 0; k < a[i].Ribs.size(); ++k) {
            const TRib& p = a[i].Ribs[k];
            const TRib& q = b[i].Ribs[k];
            for (const auto& [x, y] :
                 {std::pair{p.a.x, q.a.x}, std::pair{p.a.y, q.a.y}, std::pair{p.a.z, q.a.z},
                  std::pair{p.b.x, q.b.x}, std::pair{p.b.y, q.b.y}, std::pair{p.b.z, q.b.z}}) {
                if (std::memcmp(&x, &y, 10) != 0) {
                    return false;
                }
            }
        }
    }
    return true;
}

// The packed evaluation (shared vertices, cached rib vectors and attached
// coefficients, the plane test of the cut-off) must give the bits of the
// plain formulas, step after step, with the flow drawn in and blown out.
TEST(FastEvaluationTest, SameBitsAsThePlainFormulasOverFiftySteps) {
    for (const Real speed : {Real(-1), Real(1)}) {
        TubeParams p;
        p.TubeSpeed = speed;
        TubeModel fast = *TubeModel::Build(p);
        TubeModel plain = *TubeModel::Build(p, EvaluationMode::Plain);
        const T3dPointArray probes{MakePoint(0.6L, 0.1L, 0), MakePoint(0.51L, 0.19L, 0.01L)};
        fast.SetAvgSpeedPoints(true, probes);
        plain.SetAvgSpeedPoints(true, probes);
        for (int step = 0; step < 50; ++step) {
            ASSERT_EQ(fast.RunStep(0.04L), StepStatus::Done);
            ASSERT_EQ(plain.RunStep(0.04L), StepStatus::Done);
            ASSERT_TRUE(SameFrames(fast.FreeFrames, plain.FreeFrames))
                << "speed " << D(speed) << " step " << step + 1;
            ASSERT_EQ(fast.Gammas.size(), plain.Gammas.size());
            for (std::size_t j = 0; j < fast.Gammas.size(); ++j) {
                ASSERT_TRUE(SameBits(fast.Gammas[j], plain.Gammas[j])) << j;
            }
        }
        for (std::size_t i = 0; i < probes.size(); ++i) {
            EXPECT_TRUE(SameBits(fast.AvgSpeedMeans[i].x, plain.AvgSpeedMeans[i].x));
            EXPECT_TRUE(SameBits(fast.AvgSpeedMeans[i].z, plain.AvgSpeedMeans[i].z));
        }
        // Points on the frames themselves: vertices, rib midpoints, planes.
        std::vector<T3dPoint> points;
        for (std::size_t f = 0; f < fast.FreeFrames.size(); f += 7) {
            const TRib& r = fast.FreeFrames[f].Ribs[1];
            points.push_back(r.a);
            points.push_back(MakePoint(r.a.x, (r.a.y + r.b.y) / 2, (r.a.z + r.b.z) / 2));
            points.push_back(MakePoint(r.a.x + fast.HCutoff, r.a.y, r.a.z));
            points.push_back(MakePoint(r.a.x - fast.HCutoff, 0, 0));
        }
        std::vector<T3dVector> v(points.size());
        fast.VelocitiesAt(points, v);
        for (std::size_t i = 0; i < points.size(); ++i) {
            const T3dVector ref = plain.VelocityAt(points[i]);
            ASSERT_TRUE(SameBits(v[i].x, ref.x) && SameBits(v[i].y, ref.y) &&
                        SameBits(v[i].z, ref.z))
                << i;
        }
    }
}

// Every free frame keeps the step it broke away at and its attached frame,
// through the drops of frames past the middle of the bore.
TEST(RunTest, FreeFramesKeepTheirOrigin) {
    TubeModel m;  // drawn in: frames pass the middle of the bore and are dropped
    std::size_t dropped = 0;
    for (int step = 1; step <= 40; ++step) {
        const std::size_t before = m.FreeFrames.size();
        ASSERT_EQ(m.RunStep(0.04L), StepStatus::Done);
        dropped += before + m.SheddingFrames.size() - m.FreeFrames.size();
        ASSERT_EQ(m.FreeFrameOrigins.size(), m.FreeFrames.size());
        // The newest frames come last, one an edge, in the edges' order.
        const std::size_t first = m.FreeFrames.size() - m.SheddingFrames.size();
        for (std::size_t k = 0; k < m.SheddingFrames.size(); ++k) {
            const TFreeFrameOrigin& o = m.FreeFrameOrigins[first + k];
            EXPECT_EQ(o.BirthStep, step);
            EXPECT_EQ(o.Origin, m.SheddingFrames[k].VortexIndex);
        }
        for (std::size_t f = 1; f < m.FreeFrameOrigins.size(); ++f) {
            EXPECT_LE(m.FreeFrameOrigins[f - 1].BirthStep, m.FreeFrameOrigins[f].BirthStep);
        }
    }
    EXPECT_GT(dropped, 0u);  // the drops were exercised
    ASSERT_EQ(m.ResetRun(), SolveStatus::Solved);
    EXPECT_TRUE(m.FreeFrameOrigins.empty());
}

// The velocity each frame moved with is kept beside it: the velocity at its
// point 0 in the configuration at the start of the step.
TEST(RunTest, FreeFramesKeepTheVelocityTheyMovedWith) {
    TubeModel m;
    for (int step = 0; step < 3; ++step) {
        const TubeModel before = m;
        ASSERT_EQ(m.RunStep(0.04L), StepStatus::Done);
        // No frame is dropped in the first steps: indices carry over.
        ASSERT_EQ(m.FreeFrames.size(), before.FreeFrames.size() + m.SheddingFrames.size());
        ASSERT_EQ(m.FreeFrameMoves.size(), m.FreeFrames.size());
        for (std::size_t f = 0; f < m.FreeFrames.size(); ++f) {
            const T3dPoint a =
                f < before.FreeFrames.size()
                    ? before.FreeFrames[f].Ribs[0].a
                    : before
                          .VortexFrames[m.SheddingFrames[f - before.FreeFrames.size()].VortexIndex]
                          .Ribs[0]
                          .a;
            const T3dVector v = before.VelocityAt(a);
            EXPECT_EQ(m.FreeFrameMoves[f].x, v.x) << f;
            EXPECT_EQ(m.FreeFrameMoves[f].y, v.y) << f;
            EXPECT_EQ(m.FreeFrameMoves[f].z, v.z) << f;
        }
    }
}

}  // namespace
}  // namespace tarvelon
