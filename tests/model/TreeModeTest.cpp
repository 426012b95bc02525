// The tree mode against the double mode: on states of real runs and of the
// benchmarks' spread, every target's velocity and the right-hand side agree
// within the tolerance times the largest speed among the frames' points 0;
// where every ring is near, the same bits; the same bits for any number of
// threads.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "SyntheticModel.h"
#include "TreeField.h"
#include "tarvelon/core/Numbers.h"
#include "tarvelon/io/CaseFile.h"
#include "tarvelon/io/FileIO.h"
#include "tarvelon/model/TubeModel.h"

namespace tarvelon {
namespace {

// A checkpoint of a run in the double mode: TubeSpeed = 1, 100 and 340 steps
// of 0.04 s (300 and 1020 free frames; the tree's settings were measured on
// these), InflowSpeed = 2, 250 steps (418 free frames), or the default case
// refined as the convergence study refines it after 10 s of flow: level 2
// (CircleCount 48, CircleRibsCount 64, H 0.005, 1000 steps of 0.01 s; 291
// free frames of 64 to 120 ribs) and level 3 (96, 128, 0.0025, 2000 steps
// of 0.005 s; 626 frames of 128 to 240 ribs).
TubeModel FromState(const char* name) {
    const Result<std::string> text =
        ReadTextFile(std::string(TARVELON_MODEL_FIXTURES) + "/" + name);
    EXPECT_TRUE(text.ok()) << text.message();
    const Result<Checkpoint> checkpoint = ReadCheckpoint(*text);
    EXPECT_TRUE(checkpoint.ok()) << checkpoint.message();
    Result<TubeModel> model = RestoreModel(*checkpoint, EvaluationMode::Double);
    EXPECT_TRUE(model.ok()) << model.message();
    return std::move(*model);
}

bool SameVector(const T3dVector& a, const T3dVector& b) {
    return SameBits(a.x, b.x) && SameBits(a.y, b.y) && SameBits(a.z, b.z);
}

bool SamePoint(const T3dPoint& a, const T3dPoint& b) {
    return SameBits(a.x, b.x) && SameBits(a.y, b.y) && SameBits(a.z, b.z);
}

bool SameReals(const TFloatArray& a, const TFloatArray& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), SameBits);
}

Real Distance(const T3dVector& a, const T3dVector& b) {
    return VectorLength(MakeVector(a.x - b.x, a.y - b.y, a.z - b.z));
}

// The frames' points 0, then points within the cut-off of some free and
// attached frames (half of h from a vertex), on their ribs (a rib's middle)
// and a grid in front of and round the tube at several azimuths.
std::vector<T3dPoint> Targets(const TubeModel& m) {
    std::vector<T3dPoint> points;
    for (const TVortexFrame& f : m.FreeFrames) {
        points.push_back(f.Ribs[0].a);
    }
    for (std::size_t i = 0; i < m.FreeFrames.size(); i += 37) {
        const TRib& rib = m.FreeFrames[i].Ribs[3];
        points.push_back(MakePoint(rib.a.x + m.HCutoff / 2, rib.a.y, rib.a.z));
        points.push_back(
            MakePoint((rib.a.x + rib.b.x) / 2, (rib.a.y + rib.b.y) / 2, (rib.a.z + rib.b.z) / 2));
    }
    // The same at the attached frames: their vertices 0 lie in the plane
    // z = 0, their vertices 1 off it.
    for (std::size_t i = 0; i < m.VortexFrames.size(); i += 3) {
        for (const TRib& rib : {m.VortexFrames[i].Ribs[0], m.VortexFrames[i].Ribs[1]}) {
            points.push_back(MakePoint(rib.a.x + m.HCutoff / 2, rib.a.y, rib.a.z));
            points.push_back(MakePoint((rib.a.x + rib.b.x) / 2, (rib.a.y + rib.b.y) / 2,
                                       (rib.a.z + rib.b.z) / 2));
        }
    }
    for (int i = 0; i < 16; ++i) {
        for (int j = 0; j < 8; ++j) {
            const Real r = 0.01L + 0.09L * j, angle = 0.37L * j + 0.1L * i;
            points.push_back(MakePoint(0.3L + 0.15L * i, r * std::cos(angle), r * std::sin(angle)));
        }
    }
    return points;
}

struct Comparison {
    Real scale = 0;         // the largest speed among the frames' points 0
    Real worst = 0;         // the largest difference at any target
    Real worstRhs = 0;      // the largest difference of a right-hand side
    bool sameCoefficients;  // the matrix apart from the right-hand side
};

// The velocities go through the trees at any size (a run sums fewer than
// 1000 free frames as the double mode does, which would compare that mode
// with itself); the right-hand side as a run fills it.
Comparison Compare(const TubeModel& state, double tolerance) {
    TubeModel fast = state, tree = state;
    fast.SetEvaluationMode(EvaluationMode::Double);
    tree.SetEvaluationMode(EvaluationMode::Tree);
    EXPECT_TRUE(tree.SetTreeTolerance(tolerance).ok());
    const std::vector<T3dPoint> points = Targets(state);
    std::vector<T3dVector> d(points.size()), t(points.size());
    fast.VelocitiesAt(points, d);
    TreeField field;
    field.Build(state, true, tree.GetTreeSettings());
    field.VelocitiesAt(points, state.HCutoff, t, SliceRange{0, points.size()});
    for (T3dVector& v : t) {
        v = WithStream(v, state.Params().StreamSpeed);
    }
    Comparison c;
    for (std::size_t i = 0; i < state.FreeFrames.size(); ++i) {
        c.scale = std::max(c.scale, VectorLength(d[i]));
    }
    for (std::size_t i = 0; i < points.size(); ++i) {
        c.worst = std::max(c.worst, Distance(d[i], t[i]));
    }
    fast.UpdateSystemMatrix();
    tree.UpdateSystemMatrix();
    const std::size_t n = state.CalcPoints.size();
    c.sameCoefficients = true;
    for (std::size_t i = 0; i < n; ++i) {
        c.worstRhs = std::max(c.worstRhs, std::fabs(fast.Matrix[i][n] - tree.Matrix[i][n]));
        c.sameCoefficients =
            c.sameCoefficients && std::equal(fast.Matrix[i].begin(), fast.Matrix[i].begin() + n,
                                             tree.Matrix[i].begin(), SameBits);
    }
    return c;
}

// How much of the targets' sums went through proxy rings.
double ProxyShare(const TubeModel& state, double tolerance) {
    TreeField field;
    field.Build(state, true, *TreeSettingsFor(tolerance));
    double exact = 0, proxy = 0;
    for (const TVortexFrame& f : state.FreeFrames) {
        const TreeField::Work w = field.WorkAt(f.Ribs[0].a, state.HCutoff);
        exact += static_cast<double>(w.exactRibs);
        proxy += static_cast<double>(w.proxyRibs);
    }
    return proxy / (exact + proxy);
}

// How many of the rings at the frames' points 0, one by one, were summed by
// their axisymmetric part.
double AxialShare(const TubeModel& state, double tolerance) {
    TreeField field;
    field.Build(state, true, *TreeSettingsFor(tolerance));
    std::size_t axial = 0;
    for (const TVortexFrame& f : state.FreeFrames) {
        axial += field.WorkAt(f.Ribs[0].a, state.HCutoff).axialRings;
    }
    const TreeField::Counts counts = field.GetCounts();
    return static_cast<double>(axial) /
           static_cast<double>(state.FreeFrames.size() * (counts.rings + counts.attachedRings));
}

TEST(TreeModeTest, EveryTargetAgreesWithTheDoubleModeWithinTheTolerance) {
    struct State {
        const char* name;
        TubeModel model;
        // Below this tolerance no cluster is large enough for proxies (the
        // degree asks for more).
        double proxiesDownTo;
        // Whether rings of many ribs are there, far ones summed by their
        // axisymmetric part at every tolerance.
        bool axial;
    };
    State states[] = {
        {"run, 300 frames", FromState("state-300-frames.json"), 1e-6, false},
        {"run, 1020 frames", FromState("state-1020-frames.json"), 1e-8, false},
        {"run with InflowSpeed = 2, 418 frames", FromState("state-inflow-418-frames.json"), 1e-8,
         false},
        {"spread, 1000 frames", bench::ModelWithFreeFrames(1000, EvaluationMode::Double), 1e-6,
         false},
        {"level 2, 291 frames", FromState("state-level2-291-frames.json"), 1e-6, true},
        {"level 3, 626 frames", FromState("state-level3-626-frames.json"), 1e-6, true},
    };
    for (const State& s : states) {
        for (const double tolerance : {1e-4, 1e-6, 1e-8}) {
            SCOPED_TRACE(std::string(s.name) + ", tolerance " + std::to_string(tolerance));
            const Comparison c = Compare(s.model, tolerance);
            ASSERT_GT(c.scale, 0);
            EXPECT_LE(c.worst, tolerance * c.scale);
            EXPECT_LE(c.worstRhs, tolerance * c.scale);
            EXPECT_TRUE(c.sameCoefficients);
            // Not a tree that sums everything exactly: far rings go through
            // proxies.
            if (tolerance >= s.proxiesDownTo || s.axial) {
                EXPECT_GT(c.worst, 0) << "every sum exact: the tree was not in use";
                if (s.model.FreeFrames.size() >= 1000) {
                    EXPECT_GT(ProxyShare(s.model, tolerance), 0.01);
                }
            }
            if (s.axial) {
                EXPECT_GT(AxialShare(s.model, tolerance), 0.3);
            }
        }
    }
}

TEST(TreeModeTest, ThePointsZeroGoThroughTheTreeOfTargetsWithinTheTolerance) {
    // The frames' points 0 together (as a step takes them), and among them
    // a few off the plane z = 0 and a ring that is not its own mirror image
    // (point 0 off the plane): the targets in the plane go through the tree
    // of targets, the rest one by one, all within the tolerance.
    struct State {
        const char* name;
        TubeModel model;
    };
    TubeModel turned = FromState("state-1020-frames.json");
    TVortexFrame odd;
    BuildRing(odd, 16, MakePoint(0.9L, 0.2L * std::cos(0.2L), 0.2L * std::sin(0.2L)));
    odd.Gamma = 0.04L;
    turned.FreeFrames.push_back(odd);
    State states[] = {
        {"run, 1020 frames", FromState("state-1020-frames.json")},
        {"run, 1020 frames and a turned ring", std::move(turned)},
        {"spread, 3000 frames", bench::ModelWithFreeFrames(3000, EvaluationMode::Double)},
    };
    for (const State& s : states) {
        std::vector<T3dPoint> points;
        for (const TVortexFrame& f : s.model.FreeFrames) {
            points.push_back(f.Ribs[0].a);
        }
        for (std::size_t i = 0; i < points.size(); i += 97) {
            points.push_back(MakePoint(points[i].x, points[i].y, 0.01L));
        }
        std::vector<T3dVector> d(points.size()), t(points.size());
        TubeModel fast = s.model;
        fast.VelocitiesAt(points, d);
        for (const double tolerance : {1e-4, 1e-6, 1e-8}) {
            SCOPED_TRACE(std::string(s.name) + ", tolerance " + std::to_string(tolerance));
            TreeField field;
            field.Build(s.model, true, *TreeSettingsFor(tolerance));
            TreeField::PlaneWork w;
            field.VelocitiesAt(points, s.model.HCutoff, t, SliceRange{0, points.size()}, &w);
            Real scale = 0, worst = 0;
            for (std::size_t i = 0; i < points.size(); ++i) {
                const T3dVector v = WithStream(t[i], s.model.Params().StreamSpeed);
                scale = std::max(scale, VectorLength(d[i]));
                worst = std::max(worst, Distance(d[i], v));
            }
            EXPECT_LE(worst, tolerance * scale);
            // Every point in the plane (the points 0 of the frames just shed
            // may lie off it), none of the others.
            const std::size_t inPlane = static_cast<std::size_t>(
                std::count_if(points.begin(), points.end(),
                              [](const T3dPoint& q) { return q.z == 0 && q.y > 0; }));
            EXPECT_EQ(w.targets, inPlane);
            // Cheaper than every rib at every target, and some clusters of
            // targets have Chebyshev points.
            std::size_t ribs = 0;
            for (const TVortexFrame& f : s.model.FreeFrames) {
                ribs += f.Ribs.size();
            }
            EXPECT_LT(w.exactRibs + w.proxyRibs + w.gridRibs, w.targets * ribs / 2);
            EXPECT_GT(w.gridPoints, 0u);
            // In slices, as the processes of a split step take them, every
            // point has the bits of the whole call.
            const std::size_t cut[] = {0, points.size() / 3, points.size() / 2, points.size()};
            std::vector<T3dVector> u(points.size());
            for (std::size_t k = 0; k + 1 < std::size(cut); ++k) {
                field.VelocitiesAt(points, s.model.HCutoff, u, SliceRange{cut[k], cut[k + 1]});
            }
            for (std::size_t i = 0; i < points.size(); ++i) {
                ASSERT_TRUE(SameVector(u[i], t[i])) << "point " << i;
            }
        }
    }
}

// From 1000 free frames on, a system takes the free frames' share of its
// right-hand side through the trees (the points in the plane z = 0 together,
// the disk's one by one): within the tolerance of the double mode's, at
// every row, for the default tube and for one of more rows.
TEST(TreeModeTest, ASystemsRightHandSideAgreesWithTheDoubleMode) {
    const TubeModel state = FromState("state-1020-frames.json");
    ASSERT_GE(state.FreeFrames.size(), 1000u);
    for (const std::int32_t circles : {TubeParams{}.CircleCount, 100}) {
        TubeParams p;
        p.CircleCount = circles;
        TubeModel tree = *TubeModel::Build(p, EvaluationMode::Tree);
        TubeModel exact = *TubeModel::Build(p, EvaluationMode::Double);
        const std::size_t n = tree.CalcPoints.size();
        for (TubeModel* m : {&tree, &exact}) {
            m->FreeFrames = state.FreeFrames;
            m->FreeFrameOrigins = state.FreeFrameOrigins;
            m->UpdateSystemMatrix();
        }
        Real scale = 0, worst = 0;
        std::size_t differ = 0;
        for (std::size_t i = 0; i < n; ++i) {
            scale = std::max(scale, VectorLength(exact.VelocityAt(exact.CalcPoints[i].p)));
            worst = std::max(worst, std::fabs(tree.Matrix[i][n] - exact.Matrix[i][n]));
            differ += SameBits(tree.Matrix[i][n], exact.Matrix[i][n]) ? 0 : 1;
            // The attached frames' coefficients are the same in both.
            ASSERT_TRUE(std::equal(tree.Matrix[i].begin(), tree.Matrix[i].begin() + n,
                                   exact.Matrix[i].begin(), SameBits))
                << "row " << i << " of " << n;
        }
        EXPECT_LE(worst, kDefaultTreeTolerance * scale) << n << " rows";
        // Through the tree: not the double mode's sums.
        EXPECT_GT(differ, n / 2) << n << " rows";
    }
}

TEST(TreeModeTest, FramesThatAreNotBuiltRingsAreSummedExactly) {
    // Among the rings of a run: a frame with a vertex moved off its ring and
    // a ring whose point 0 lies off the plane z = 0 (as a new frame's may, a
    // shape of its own); then a frame of no ribs.
    TubeModel state = FromState("state-1020-frames.json");
    TVortexFrame& bent = state.FreeFrames[100];
    bent.Ribs[5].b.x += 0.003L;
    bent.Ribs[6].a = bent.Ribs[5].b;
    TVortexFrame turned;
    BuildRing(turned, 16, MakePoint(0.8L, 0.25L * std::cos(0.3L), 0.25L * std::sin(0.3L)));
    turned.Gamma = 0.05L;
    state.FreeFrames.push_back(turned);
    const double tolerance = 1e-6;
    const Comparison c = Compare(state, tolerance);
    EXPECT_LE(c.worst, tolerance * c.scale);
    EXPECT_LE(c.worstRhs, tolerance * c.scale);

    TVortexFrame empty;
    empty.Gamma = 1;
    state.FreeFrames.insert(state.FreeFrames.begin() + 7, empty);
    TreeField field;
    field.Build(state, true, *TreeSettingsFor(tolerance));
    const TreeField::Counts counts = field.GetCounts();
    // The walls' rings summed as rings; the disk's frames (five a sector),
    // the bent one and the empty one rib by rib.
    const std::size_t disk = 5 * static_cast<std::size_t>(state.Params().CircleRibsCount / 2);
    EXPECT_EQ(counts.attachedRings, state.VortexFrames.size() - disk);
    EXPECT_EQ(counts.direct, disk + 2);
    EXPECT_EQ(counts.rings, state.FreeFrames.size() - 2);
    EXPECT_GT(counts.proxies, 0u);
}
TEST(TreeModeTest, WhereEveryRingIsNearTheTreeIsTheDoubleModeBitForBit) {
    // A few rings, fewer than a cluster holds, and one frame that is not a
    // ring: the tree sums all of them exactly, so at a vertex (inside the
    // cut-off), on a rib, just outside the cut-off and elsewhere it gives the
    // double mode's bits, and so does the right-hand side.
    TubeParams p;
    p.TubeSpeed = 1;
    TubeModel m = *TubeModel::Build(p, EvaluationMode::Double);
    const std::int32_t ribs[] = {16, 24, 28, 16, 16};
    for (int i = 0; i < 5; ++i) {
        TVortexFrame f;
        BuildRing(f, ribs[i], MakePoint(0.6L + 0.05L * i, 0.1L + 0.04L * i, 0));
        f.Gamma = -0.02L + 0.003L * i;
        m.FreeFrames.push_back(f);
    }
    m.FreeFrames[2].Ribs[0].a.z += 0.001L;
    TubeModel tree = m;
    tree.SetEvaluationMode(EvaluationMode::Tree);
    const TVortexFrame& ring = m.FreeFrames[1];
    const T3dPoint v = ring.Ribs[4].a, w = ring.Ribs[4].b;
    const std::vector<T3dPoint> points = {
        v,
        MakePoint((v.x + w.x) / 2, (v.y + w.y) / 2, (v.z + w.z) / 2),
        MakePoint(v.x + 0.5L * m.HCutoff, v.y, v.z),
        MakePoint(v.x + 1.01L * m.HCutoff, v.y, v.z),
        MakePoint(0.75L, 0.05L, 0.02L),
        MakePoint(1.5L, 0.3L, -0.1L),
    };
    std::vector<T3dVector> d(points.size()), t(points.size());
    m.VelocitiesAt(points, d);
    tree.VelocitiesAt(points, t);
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_TRUE(SameVector(d[i], t[i])) << "point " << i;
    }
    m.UpdateSystemMatrix();
    tree.UpdateSystemMatrix();
    const std::size_t n = m.CalcPoints.size();
    for (std::size_t i = 0; i < n; ++i) {
        EXPECT_TRUE(SameReals(m.Matrix[i], tree.Matrix[i])) << "row " << i;
    }
}

// One BuildRing for the step, the checkpoint and the tree: the rings a step
// makes and those BuildRing makes for a table of rib counts and points 0
// (off the plane z = 0, below the axis, odd counts) are written to a
// checkpoint as rings, read back to the bit, and summed by the tree as
// rings; a frame with one vertex a rounding off its ring is none of these.
TEST(TreeModeTest, TheStepTheCheckpointAndTheTreeKnowARingAlike) {
    TubeModel m = FromState("state-300-frames.json");
    ASSERT_EQ(m.RunStep(0.04L), StepStatus::Done);
    const struct {
        std::int32_t ribs;
        Real x, y, z;
    } made[] = {
        {3, 0.7L, 0.2L, 0},    {16, 0.8L, -0.15L, 0.05L},  {17, 0.9L, 0.1L, -0.3L},
        {204, 1.1L, 0.33L, 0}, {240, 0.65L, 0.21L, 1e-3L},
    };
    for (const auto& c : made) {
        TVortexFrame f;
        BuildRing(f, c.ribs, MakePoint(c.x, c.y, c.z));
        f.Gamma = 0.01L;
        m.FreeFrames.push_back(f);
    }
    TVortexFrame off = m.FreeFrames[5];
    off.Ribs[3].b.y = std::nextafter(off.Ribs[3].b.y, Real(1));
    off.Ribs[4].a = off.Ribs[3].b;
    m.FreeFrames.push_back(off);
    const std::size_t rings = m.FreeFrames.size() - 1;
    for (std::size_t i = 0; i < m.FreeFrames.size(); ++i) {
        EXPECT_EQ(IsBuiltRing(m.FreeFrames[i]), i < rings) << "frame " << i;
    }

    TreeField field;
    field.Build(m, true, *TreeSettingsFor(1e-6));
    EXPECT_EQ(field.GetCounts().rings, rings);

    const std::string text = WriteCheckpoint(CaseData{m.Params(), {}, {}}, CaptureRunState(m));
    const auto count = [&text](const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos;
             at = text.find(what, at + 1)) {
            ++n;
        }
        return n;
    };
    EXPECT_EQ(count("\"ring\": ["), rings);
    EXPECT_EQ(count("\"ribs\": ["), 1u);
    const Result<Checkpoint> back = ReadCheckpoint(text);
    ASSERT_TRUE(back.ok()) << back.message();
    ASSERT_EQ(back->state.FreeFrames.size(), m.FreeFrames.size());
    for (std::size_t i = 0; i < m.FreeFrames.size(); ++i) {
        const TVortexFrame& a = m.FreeFrames[i];
        const TVortexFrame& b = back->state.FreeFrames[i];
        ASSERT_EQ(a.Ribs.size(), b.Ribs.size()) << "frame " << i;
        for (std::size_t k = 0; k < a.Ribs.size(); ++k) {
            ASSERT_TRUE(SamePoint(a.Ribs[k].a, b.Ribs[k].a) && SamePoint(a.Ribs[k].b, b.Ribs[k].b))
                << "frame " << i << ", rib " << k;
        }
    }
}

// At 1020 free frames of the default tube (proxies), the level-3 state
// (rings summed by their axisymmetric part too) and 3000 frames of the
// benchmarks' spread, on 1, 2, 3 and 4 threads: the velocities at the
// targets and the right-hand side, and two whole steps from the level-3
// state (the trees, the moves, the wall rule, the solve).
TEST(TreeModeTest, AnyNumberOfThreadsGivesTheSameBits) {
    struct State {
        const char* name;
        TubeModel model;
    };
    State states[] = {
        {"state-1020-frames.json", FromState("state-1020-frames.json")},
        {"state-level3-626-frames.json", FromState("state-level3-626-frames.json")},
        {"spread, 3000 frames", bench::ModelWithFreeFrames(3000, EvaluationMode::Double)},
    };
    const int saved = omp_get_max_threads();
    for (const State& s : states) {
        SCOPED_TRACE(s.name);
        const TubeModel& state = s.model;
        const std::vector<T3dPoint> points = Targets(state);
        const auto evaluate = [&](int threads, std::vector<T3dVector>& v, TFloatArray& rhs) {
            omp_set_num_threads(threads);
            TubeModel tree = state;
            tree.SetEvaluationMode(EvaluationMode::Tree);
            v.resize(points.size());
            tree.VelocitiesAt(points, v);
            tree.UpdateSystemMatrix();
            for (const TFloatArray& row : tree.Matrix) {
                rhs.push_back(row.back());
            }
        };
        std::vector<T3dVector> one;
        TFloatArray rhsOne;
        evaluate(1, one, rhsOne);
        for (const int threads : {2, 3, 4}) {
            std::vector<T3dVector> more;
            TFloatArray rhsMore;
            evaluate(threads, more, rhsMore);
            ASSERT_EQ(one.size(), more.size());
            for (std::size_t i = 0; i < one.size(); ++i) {
                EXPECT_TRUE(SameVector(one[i], more[i])) << threads << " threads, target " << i;
            }
            EXPECT_TRUE(SameReals(rhsOne, rhsMore)) << threads << " threads";
        }
    }
    const auto run = [&states](int threads) {
        omp_set_num_threads(threads);
        TubeModel tree = states[1].model;
        tree.SetEvaluationMode(EvaluationMode::Tree);
        for (int step = 0; step < 2; ++step) {
            EXPECT_EQ(tree.RunStep(0.005L), StepStatus::Done);
        }
        return tree;
    };
    const TubeModel one = run(1);
    for (const int threads : {2, 4}) {
        const TubeModel more = run(threads);
        ASSERT_EQ(one.FreeFrames.size(), more.FreeFrames.size()) << threads << " threads";
        for (std::size_t i = 0; i < one.FreeFrames.size(); ++i) {
            const TVortexFrame& a = one.FreeFrames[i];
            const TVortexFrame& b = more.FreeFrames[i];
            ASSERT_TRUE(SameBits(a.Gamma, b.Gamma) && a.Ribs.size() == b.Ribs.size() &&
                        SamePoint(a.Ribs[0].a, b.Ribs[0].a))
                << threads << " threads, frame " << i;
        }
        EXPECT_TRUE(SameReals(one.Gammas, more.Gammas)) << threads << " threads";
    }
    omp_set_num_threads(saved);
}

// A whole step, at 1020 free frames of the default tube and at the level-2
// state's 291 (whose rings of many ribs make the work that takes the step
// through the trees).
TEST(TreeModeTest, AStepMovesTheFramesAsTheDoubleModeWithinTheTolerance) {
    struct State {
        const char* name;
        Real dt;
    };
    for (const auto& [name, dt] :
         {State{"state-1020-frames.json", 0.04L}, State{"state-level2-291-frames.json", 0.01L}}) {
        SCOPED_TRACE(name);
        const TubeModel state = FromState(name);
        const double tolerance = 1e-8;
        TubeModel fast = state, tree = state;
        tree.SetEvaluationMode(EvaluationMode::Tree);
        ASSERT_TRUE(tree.SetTreeTolerance(tolerance).ok());
        ASSERT_EQ(fast.RunStep(dt), StepStatus::Done);
        ASSERT_EQ(tree.RunStep(dt), StepStatus::Done);
        ASSERT_EQ(fast.FreeFrames.size(), tree.FreeFrames.size());
        Real scale = 0, worst = 0;
        for (std::size_t i = 0; i < fast.FreeFrameMoves.size(); ++i) {
            scale = std::max(scale, VectorLength(fast.FreeFrameMoves[i]));
        }
        for (std::size_t i = 0; i < fast.FreeFrames.size(); ++i) {
            const T3dPoint a = fast.FreeFrames[i].Ribs[0].a, b = tree.FreeFrames[i].Ribs[0].a;
            worst = std::max(worst, VectorLength(MakeVector(a.x - b.x, a.y - b.y, a.z - b.z)));
        }
        // A frame moves dt times its velocity; the new circulations follow the
        // right-hand side.
        EXPECT_LE(worst, dt * tolerance * scale);
        EXPECT_GT(worst, 0) << "the step did not go through the trees";
        Real worstGamma = 0, largestGamma = 0;
        for (std::size_t i = 0; i < fast.Gammas.size(); ++i) {
            worstGamma = std::max(worstGamma, std::fabs(fast.Gammas[i] - tree.Gammas[i]));
            largestGamma = std::max(largestGamma, std::fabs(fast.Gammas[i]));
        }
        EXPECT_LE(worstGamma, 1e3 * tolerance * largestGamma);
    }
}

TEST(TreeModeTest, TheToleranceIsCheckedAndChoosesTheSettings) {
    TubeModel m = *TubeModel::Build(TubeParams{}, EvaluationMode::Tree);
    EXPECT_EQ(m.GetTreeSettings().tolerance, kDefaultTreeTolerance);
    const TreeSettings before = m.GetTreeSettings();
    for (const double bad : {0.0, -1e-6, 1e-11, 0.011, 1.0, std::nan(""), HUGE_VAL}) {
        const Result<TreeSettings> refused = m.SetTreeTolerance(bad);
        EXPECT_FALSE(refused.ok()) << bad;
        EXPECT_NE(refused.message().find("from 1e-10 to 0.01"), std::string::npos);
        EXPECT_EQ(m.GetTreeSettings().tolerance, before.tolerance);
        EXPECT_EQ(m.GetTreeSettings().degree, before.degree);
    }
    // A smaller tolerance never asks for a lower degree or a wider opening.
    TreeSettings last{};
    for (const double tolerance : {1e-2, 1e-4, 1e-6, 1e-8, 1e-10}) {
        const Result<TreeSettings> s = m.SetTreeTolerance(tolerance);
        ASSERT_TRUE(s.ok());
        EXPECT_EQ(m.GetTreeSettings().tolerance, tolerance);
        EXPECT_GE(s->degree, 2);
        EXPECT_GT(s->theta, 0);
        EXPECT_LT(s->theta, 1);
        if (last.degree > 0) {
            EXPECT_GE(s->degree, last.degree);
            EXPECT_LE(s->theta, last.theta);
        }
        last = *s;
    }
    // A copy keeps it.
    const TubeModel copy = m;
    EXPECT_EQ(copy.GetTreeSettings().tolerance, 1e-10);
    EXPECT_STREQ(PrecisionName(EvaluationMode::Tree), "tree");
    EXPECT_FALSE(IsExact(EvaluationMode::Tree));
    EXPECT_EQ(FindEvaluationMode("tree"), EvaluationMode::Tree);
}

// The kernel over rings, with the ring's radius taken out of the formulas,
// must give the general sum of all the rings' ribs on every vector path, to
// full accuracy and coarse: whole rings at any target (one shape turned off
// the plane z = 0), and mirrored rings by halves in that plane; for runs of
// rings of several shapes that end inside a vector, with gaps, at a vertex
// and at a point on a rib's line (both sums skip those ribs).
TEST(TreeModeTest, TheSumOverRingsIsTheGeneralSum) {
    const double pi = 3.14159265358979323846;
    // 16, 24 and 28 ribs from the plane, 16 turned by 0.3; the 28 ribs of
    // unequal lengths (the angles warped, symmetrically about the plane).
    struct Kind {
        int n;
        double turn, warp;
    };
    const std::vector<Kind> kinds = {{16, 0, 0}, {24, 0, 0}, {28, 0, 0.1}, {16, 0.3, 0}};
    std::vector<std::vector<double>> unitY, unitZ;
    // The shapes' columns, made once (the shapes point into them).
    struct Columns {
        std::vector<double> of[8];
    };
    std::vector<Columns> storage(2 * kinds.size());
    std::vector<RingShape> halves, wholes;
    for (std::size_t s = 0; s < kinds.size(); ++s) {
        const auto [n, turn, warp] = kinds[s];
        unitY.emplace_back();
        unitZ.emplace_back();
        for (int k = 0; k < n; ++k) {
            const double angle = 2 * pi * k / n;
            unitY.back().push_back(std::cos(angle + warp * std::sin(angle) + turn));
            unitZ.back().push_back(std::sin(angle + warp * std::sin(angle) + turn));
        }
        halves.push_back(
            MakeRingShape(unitY.back(), unitZ.back(), turn == 0 ? n / 2 : 0, storage[2 * s].of));
        wholes.push_back(MakeRingShape(unitY.back(), unitZ.back(), n, storage[2 * s + 1].of));
    }
    // Ribs of one length, and not (each sum has its own way of working out
    // |e x r1|^2 for those).
    EXPECT_GT(halves[0].sqAll, 0);
    EXPECT_GT(wholes[3].sqAll, 0);
    EXPECT_EQ(halves[2].sqAll, 0);
    EXPECT_EQ(wholes[2].sqAll, 0);
    // Rings 0-4 of the first shape, 5-7 of the second, 8-10 of the third,
    // 11-13 of the fourth.
    const int rings = 14;
    const auto shapeOf = [](int i) { return i < 5 ? 0 : i < 8 ? 1 : i < 11 ? 2 : 3; };
    std::vector<double> x(rings + 16, 0.0), r(rings + 16, 0.0), g(rings + 16, 0.0);
    std::vector<double> halfG(rings + 16, 0.0);
    DoubleField field;
    field.AddRings(rings, [&](std::size_t i) {
        DoubleField::Ring ring;
        const std::size_t s = static_cast<std::size_t>(shapeOf(static_cast<int>(i)));
        ring.x = x[i] = 0.1 * static_cast<double>(i);
        ring.r = r[i] = 0.05 + 0.03 * static_cast<double>(i);
        ring.g = i % 2 == 0 ? 0.7 : -0.4;
        g[i] = ring.g / (4 * pi);
        halfG[i] = 2 * ring.g / (4 * pi);
        ring.unitY = unitY[s].data();
        ring.unitZ = unitZ[s].data();
        ring.n = static_cast<std::int32_t>(unitY[s].size());
        return ring;
    });
    // Every ring, runs with gaps, and runs of one shape in a row whose last
    // rings fill more than a vector between them (the mirrored shapes only,
    // by halves, from list 3 on).
    const std::vector<std::vector<RingRun>> runs = {
        {{0, 5, 0}, {5, 8, 1}, {8, 11, 2}, {11, 14, 3}},
        {{1, 4, 0}, {6, 8, 1}, {10, 11, 2}, {12, 14, 3}},
        {{0, 5, 0}, {1, 5, 0}, {0, 3, 0}, {2, 5, 0}, {11, 14, 3}, {12, 13, 3}, {5, 8, 1}},
        {{0, 5, 0}, {5, 8, 1}, {8, 11, 2}},
        {{1, 4, 0}, {6, 8, 1}, {10, 11, 2}},
        {{0, 5, 0}, {1, 5, 0}, {0, 3, 0}, {2, 5, 0}, {5, 8, 1}, {6, 8, 1}, {0, 2, 0}}};
    std::vector<std::array<double, 3>> targets = {
        {0.35, 0.2, 0}, {-0.4, 0.01, 0}, {1.2, 0.9, 0}, {0.5, 0.1, 0.2}, {0.9, -0.3, 0.05}};
    targets.push_back({0.1 * 3, 0.05 + 0.03 * 3, 0});  // vertex 0 of ring 3
    // Where the line of ring 6's rib 1 crosses the plane.
    const double y1 = unitY[1][1], z1 = unitZ[1][1], y2 = unitY[1][2], z2 = unitZ[1][2];
    targets.push_back({0.6, (0.05 + 0.03 * 6) * (y1 - z1 * (y2 - y1) / (z2 - z1)), 0});
    for (const std::string& path : VectorPaths()) {
        ASSERT_TRUE(UseVectorPath(path)) << path;
        for (std::size_t list = 0; list < runs.size(); ++list) {
            const std::vector<RingRun>& these = runs[list];
            const bool byHalves = list >= 3;
            std::vector<std::uint32_t> ranges;
            for (const RingRun& run : these) {
                ranges.push_back(field.FirstRib(run.begin));
                ranges.push_back(field.EndRib(run.end - 1));
            }
            for (const auto& target : targets) {
                if (byHalves && target[2] != 0) {
                    continue;
                }
                double general[3] = {0, 0, 0};
                field.AddRanges(target.data(), ranges, general);
                const double size = std::hypot(general[0], general[1], general[2]);
                ASSERT_GT(size, 0) << path;
                // Coarse: some 42 bits a reciprocal; rough: 28, and far from
                // the rings their ribs' terms cancel to a thousandth of
                // themselves.
                for (const auto& [accuracy, tolerance] : {std::pair{RingAccuracy::Full, 1e-12},
                                                          {RingAccuracy::Coarse, 1e-10},
                                                          {RingAccuracy::Rough, 1e-6}}) {
                    double sum[3] = {0, 0, 0};
                    if (byHalves) {
                        const double p[3] = {target[0], target[1], std::nan("")};
                        SumHalfRingsInPlane(RingColumns{x.data(), r.data(), halfG.data()},
                                            halves.data(), these.data(), these.size(), p, sum,
                                            accuracy);
                    } else {
                        SumRingsAt(RingColumns{x.data(), r.data(), g.data()}, wholes.data(),
                                   these.data(), these.size(), target.data(), sum, accuracy);
                    }
                    for (int c = 0; c < 3; ++c) {
                        EXPECT_LT(std::fabs(sum[c] - general[c]), tolerance * size)
                            << path << " list " << list << " x " << target[0] << " accuracy "
                            << static_cast<int>(accuracy) << " component " << c;
                    }
                }
            }
        }
    }
    ASSERT_TRUE(UseVectorPath(""));
}

// A far ring summed by its field's axisymmetric part (SumAxialRings) against
// every rib of the polygon, on every vector path: within a quarter of
// e^(-n u) of the ring's velocity (cosh u = 1 + D^2 / (2 r rho)) and the
// rule's 0.02 a^6 + 0.05 (r a^2 / D)^3 (a = pi / n), the bound the tree
// takes it within (near the ring, where that bound is large, it does err
// that much). Rings of either sense,
// of several shapes in one list, runs that end inside a vector; targets at
// any azimuth, on the axis and a hair off it (where the radial part would
// lose its digits to cancellation if taken naively).
TEST(TreeModeTest, AFarRingsAxisymmetricPartIsItsRibsSum) {
    const double pi = 3.14159265358979323846;
    struct Kind {
        int n;
        double sense;
    };
    const std::vector<Kind> kinds = {{64, 1}, {128, 1}, {204, -1}, {240, 1}};
    std::vector<std::vector<double>> unitY(kinds.size()), unitZ(kinds.size());
    struct Columns {
        std::vector<double> of[8];
    };
    std::vector<Columns> storage(kinds.size());
    std::vector<RingShape> wholes;
    std::vector<AxialShape> axial;
    for (std::size_t s = 0; s < kinds.size(); ++s) {
        for (int k = 0; k < kinds[s].n; ++k) {
            unitY[s].push_back(std::cos(kinds[s].sense * 2 * pi * k / kinds[s].n));
            unitZ[s].push_back(std::sin(kinds[s].sense * 2 * pi * k / kinds[s].n));
        }
        wholes.push_back(MakeRingShape(unitY[s], unitZ[s], kinds[s].n, storage[s].of));
        axial.push_back(MakeAxialShape(kinds[s].n, kinds[s].sense));
    }
    // Eleven rings at x = 0.1 + 0.003 i, r = 0.2 + 0.001 i: 0-4 of shape 0,
    // 5-6 of 1, 7-9 of 2, 10 of 3.
    const auto shapeOf = [](std::size_t i) -> std::int32_t {
        return i < 5 ? 0 : i < 7 ? 1 : i < 10 ? 2 : 3;
    };
    std::vector<double> x(11 + 16, 0.0), r(11 + 16, 0.0), g(11 + 16, 0.0);
    for (std::size_t i = 0; i < 11; ++i) {
        x[i] = 0.1 + 0.003 * static_cast<double>(i);
        r[i] = 0.2 + 0.001 * static_cast<double>(i);
        g[i] = (i % 3 == 0 ? -0.02 : 0.03) / (4 * pi);
    }
    const RingColumns columns{x.data(), r.data(), g.data()};
    for (const std::string& path : VectorPaths()) {
        ASSERT_TRUE(UseVectorPath(path)) << path;
        bool nearErrs = false;
        for (std::size_t i = 0; i < 11; ++i) {
            const RingRun one{static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i + 1),
                              shapeOf(i)};
            const int n = kinds[static_cast<std::size_t>(one.shape)].n;
            for (const double distance : {0.005, 0.01, 0.02, 0.05, 0.2, 1.0}) {
                for (const double turn : {0.0, 1.1, 2.6, 4.0}) {
                    for (const double azimuth : {0.0, 0.013, 2.0}) {
                        const double rho = std::fabs(r[i] + distance * std::sin(turn));
                        const double p[3] = {x[i] + distance * std::cos(turn),
                                             rho * std::cos(azimuth), rho * std::sin(azimuth)};
                        double ribs[3] = {0, 0, 0}, part[3] = {0, 0, 0};
                        SumRingsAt(columns, wholes.data(), &one, 1, p, ribs);
                        SumAxialRings(columns, axial.data(), &one, 1, p, part);
                        const double size = std::hypot(ribs[0], ribs[1], ribs[2]);
                        const double error =
                            std::hypot(part[0] - ribs[0], part[1] - ribs[1], part[2] - ribs[2]);
                        const double u = std::acosh(1 + distance * distance / (2 * r[i] * rho));
                        const double a2 = (pi / n) * (pi / n), q = r[i] * a2 / distance;
                        // And the arithmetic's own 1e-12.
                        const double bound = (0.25 * std::exp(-n * u) + 0.02 * a2 * a2 * a2 +
                                              0.05 * q * q * q + 1e-12) *
                                             size;
                        EXPECT_LE(error, bound) << path << " ring " << i << " distance " << distance
                                                << " turn " << turn;
                        nearErrs = nearErrs || error > 1e-4 * size;
                    }
                }
            }
        }
        EXPECT_TRUE(nearErrs) << path << ": near a ring its ribs must differ from the average";
        // All the rings at once, and runs that end inside a vector, at
        // targets far from all of them, on the axis and near it.
        const std::vector<RingRun> runs = {{0, 5, 0}, {5, 7, 1}, {7, 10, 2}, {10, 11, 3}};
        const std::vector<RingRun> parts = {{1, 4, 0},  {0, 1, 0}, {4, 5, 0},  {5, 7, 1},
                                            {9, 10, 2}, {7, 9, 2}, {10, 11, 3}};
        for (const auto& p : std::vector<std::array<double, 3>>{
                 {0.6, 0, 0}, {-0.3, 1e-9, 0}, {0.5, 0.1, 0.05}, {0.12, 0.02, -0.03}}) {
            double ribs[3] = {0, 0, 0}, whole[3] = {0, 0, 0}, split[3] = {0, 0, 0};
            SumRingsAt(columns, wholes.data(), runs.data(), runs.size(), p.data(), ribs);
            SumAxialRings(columns, axial.data(), runs.data(), runs.size(), p.data(), whole);
            SumAxialRings(columns, axial.data(), parts.data(), parts.size(), p.data(), split);
            const double size = std::hypot(ribs[0], ribs[1], ribs[2]);
            ASSERT_GT(size, 0);
            for (int c = 0; c < 3; ++c) {
                // Some tenths of a ring radius off: the rule's error.
                EXPECT_LE(std::fabs(whole[c] - ribs[c]), 1e-9 * size) << path << " " << c;
                // The runs split otherwise: the lanes' roundings alone.
                EXPECT_LE(std::fabs(split[c] - whole[c]), 1e-14 * size) << path << " " << c;
            }
            if (p[1] == 0) {
                EXPECT_EQ(whole[1], 0);
                EXPECT_EQ(whole[2], 0);
            }
        }
    }
    ASSERT_TRUE(UseVectorPath(""));
}

}  // namespace
}  // namespace tarvelon
