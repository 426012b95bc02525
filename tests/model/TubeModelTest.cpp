#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "tarvelon/analysis/Convergence.h"
#include "tarvelon/model/TubeModel.h"

namespace tarvelon {
namespace {

// EXPECT_NEAR works in double, so extended values are narrowed here first. That is why its
// tolerances stop near 1e-15 for values around 0.5, while checks of full precision use EXPECT_EQ
// or compare bytes.
double D(Real v) {
    return static_cast<double>(v);
}

TubeParams WithoutInflow() {
    TubeParams p;
    p.HasInflow = false;
    return p;
}

// Measures from the x axis using the first vertex alone, which is enough only for a ring centred
// on that axis.
Real FrameRadius(const TVortexFrame& f) {
    return std::hypot(f.Ribs[0].a.y, f.Ribs[0].a.z);
}

// Pins the index order other tests rely on: bore 0-11, face 12-16, outer wall 17-28, disk 29-68.
// That makes 12 + 5 + 12 = 29 wall points and 40 disk points, 69 unknowns in all.
TEST(DiscretizeTest, DefaultLayout) {
    const TubeModel m;
    ASSERT_EQ(m.VortexFrames.size(), 69u);
    ASSERT_EQ(m.CalcPoints.size(), 69u);
    EXPECT_EQ(m.WallCalcPointsCount, 29);
    EXPECT_EQ(m.InflowFirstPoint, 14);
    EXPECT_EQ(m.InflowLastPoint, 14);
    EXPECT_EQ(m.OuterRibsCount, 40);
    EXPECT_NEAR(D(m.MinCalcPointRibDistance), 0.0212132, 5e-8);
    ASSERT_EQ(m.SheddingFrames.size(), 3u);
    // Frame 11 is the bore ring at the face edge. Frames 13 and 14, at radii 0.32 and 0.38, bound
    // the inflow slot whose single point is number 14, at radius 0.35.
    EXPECT_EQ(m.SheddingFrames[0].VortexIndex, 11);
    EXPECT_TRUE(m.SheddingFrames[0].atInnerTube);
    EXPECT_EQ(m.SheddingFrames[1].VortexIndex, 13);
    EXPECT_FALSE(m.SheddingFrames[1].atInnerTube);
    EXPECT_EQ(m.SheddingFrames[2].VortexIndex, 14);
    EXPECT_FALSE(m.SheddingFrames[2].atInnerTube);

    const Real dx = 1.0L / 12;
    // Bore rings skip the middle abscissa; bore points lie between them.
    for (int i = 0; i < 12; ++i) {
        // Index 6 would fall at x = 0, the plane of the disk frames, so rings from i = 6 on move
        // one place along: i = 5 is at -1/12, i = 6 at +1/12, and i = 11 reaches 0.5.
        const int mIndex = i < 6 ? i : i + 1;
        EXPECT_NEAR(D(m.VortexFrames[i].Ribs[0].a.x), D(-0.5L + mIndex * dx), 1e-15) << i;
        EXPECT_EQ(m.VortexFrames[i].RibsCount, 16);
        EXPECT_NEAR(D(m.CalcPoints[i].p.x), D(-0.5L + dx / 2 + i * dx), 1e-15);
        EXPECT_EQ(m.CalcPoints[i].p.y, 0.2L);
        EXPECT_EQ(m.CalcPoints[i].n.y, 1);
    }
    EXPECT_NEAR(D(m.VortexFrames[11].Ribs[0].a.x), 0.5, 1e-15);
    // s = 2R sin(pi/N)
    const Real s = PointDistance(m.VortexFrames[0].Ribs[0].a, m.VortexFrames[0].Ribs[0].b);
    // With R = 0.2 and N = 16 this is 0.4 * sin(pi/16) = 0.4 * 0.19509 = 0.078036.
    EXPECT_NEAR(D(s), 0.0780361, 5e-8);

    const Real radii[] = {0.26L, 0.32L, 0.38L, 0.44L, 0.5L};
    // Each point lies midway between neighbouring rings, the first counting from the bore radius:
    // (0.2 + 0.26) / 2 = 0.23, then (0.26 + 0.32) / 2 = 0.29.
    const Real pointRadii[] = {0.23L, 0.29L, 0.35L, 0.41L, 0.47L};
    const int ribs[] = {20, 24, 28, 32, 40};
    for (int k = 0; k < 5; ++k) {
        const TVortexFrame& f = m.VortexFrames[12 + k];
        EXPECT_NEAR(D(FrameRadius(f)), D(radii[k]), 1e-15) << k;
        EXPECT_EQ(f.RibsCount, ribs[k]);
        EXPECT_EQ(f.Ribs.size(), static_cast<std::size_t>(ribs[k]));
        EXPECT_EQ(f.Ribs[0].a.x, 0.5L);
        EXPECT_NEAR(D(m.CalcPoints[12 + k].p.y), D(pointRadii[k]), 1e-15);
        EXPECT_EQ(m.CalcPoints[12 + k].n.x, -1);
    }
    // Outer rings from L/2 - dx down to -L/2, one of them at 0.
    bool atZero = false;
    for (int i = 0; i < 12; ++i) {
        const TVortexFrame& f = m.VortexFrames[17 + i];
        EXPECT_NEAR(D(f.Ribs[0].a.x), D(0.5L - (i + 1) * dx), 1e-15);
        EXPECT_EQ(f.RibsCount, 40);
        EXPECT_EQ(FrameRadius(f), 0.5L);
        EXPECT_EQ(m.CalcPoints[17 + i].n.y, -1);
        // Unlike the bore, the outer wall keeps its ring at x = 0; it is the one with i = 5, since
        // 0.5 - 6/12 = 0.
        atZero = atZero || std::fabs(f.Ribs[0].a.x) < 1e-15L;
    }
    EXPECT_TRUE(atZero);
    // Point 20 is the fourth outer one, halfway between the rings at 0.25 and 1/6.
    EXPECT_NEAR(D(m.CalcPoints[20].p.x), 0.208333, 1e-6);
    // Disk frames: triangles and quadrilaterals at x = 0, points at their centroids.
    for (int i = 29; i < 69; ++i) {
        const TVortexFrame& f = m.VortexFrames[i];
        // The 40 disk frames come in eight groups of five, each starting with its triangle.
        EXPECT_EQ(f.RibsCount, (i - 29) % 5 == 0 ? 3 : 4);
        EXPECT_EQ(m.CalcPoints[i].p.x, 0);
        EXPECT_EQ(m.CalcPoints[i].n.x, -1);
        for (std::size_t k = 0; k < f.Ribs.size(); ++k) {
            // Every frame is a closed chain.
            const TRib& next = f.Ribs[(k + 1) % f.Ribs.size()];
            // The tolerance is finer than the spacing of doubles near 0.1, about 1.4e-17, so away
            // from zero both ends must round to the same double.
            EXPECT_NEAR(D(f.Ribs[k].b.y), D(next.a.y), 1e-18);
            EXPECT_NEAR(D(f.Ribs[k].b.z), D(next.a.z), 1e-18);
        }
    }
}

// Without the slot the face is cut into four equal steps of (0.5 - 0.2) / 4 = 0.075, giving 12 + 4
// + 12 = 28 wall points and 68 frames. Only the bore edge is left to shed.
TEST(DiscretizeTest, WithoutInflowSlot) {
    TubeModel m;
    const std::int32_t first = m.InflowFirstPoint;
    ASSERT_EQ(m.ApplyParams(WithoutInflow()), SolveStatus::Solved);
    ASSERT_EQ(m.VortexFrames.size(), 68u);
    EXPECT_EQ(m.WallCalcPointsCount, 28);
    ASSERT_EQ(m.SheddingFrames.size(), 1u);
    EXPECT_EQ(m.SheddingFrames[0].VortexIndex, 11);
    // A layout without a slot leaves this index at its former value, so it means something only
    // while HasInflow is set.
    EXPECT_EQ(m.InflowFirstPoint, first);
    const Real radii[] = {0.275L, 0.35L, 0.425L, 0.5L};
    const int ribs[] = {20, 28, 32, 40};
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(D(FrameRadius(m.VortexFrames[12 + k])), D(radii[k]), 1e-15);
        EXPECT_EQ(m.VortexFrames[12 + k].RibsCount, ribs[k]);
    }
    // ApplyParams has already solved, and a solve leaves its own values in the matrix, so it is
    // filled afresh before the right-hand side is read. Row 27 is the last wall point and row 28
    // the first disk point; column 68 holds the right-hand side.
    m.BuildSystemMatrix();
    EXPECT_EQ(m.Matrix[27][68], 0);
    EXPECT_EQ(m.Matrix[28][68], 1.0L);
}

// The disk's bands cut into equal parts and its sectors set apart from the
// ribs: a triangle a sector at the axis, two quadrilaterals a sector in every
// further band, the bands' own edges where they were, and the size estimate
// counting what is built.
TEST(DiscretizeTest, TheDiskSplitsItsBandsAndKeepsItsSectorsApart) {
    const TubeModel plain;
    const std::size_t attachedOutsideDisk = plain.VortexFrames.size() - 8 * 5;
    struct Case {
        std::int32_t sectors, split, frameSectors;
    };
    for (const Case& c : {Case{0, 1, 8}, Case{0, 2, 8}, Case{3, 1, 3}, Case{6, 4, 6}}) {
        TubeParams p;
        p.DiskSectors = c.sectors;
        p.DiskBandSplit = c.split;
        TubeModel m;
        ASSERT_EQ(m.ApplyParams(p), SolveStatus::Solved) << c.sectors << " " << c.split;
        const std::size_t perSector = static_cast<std::size_t>(6 * c.split - 1);
        ASSERT_EQ(m.VortexFrames.size(),
                  attachedOutsideDisk + static_cast<std::size_t>(c.frameSectors) * perSector);
        const ModelSize size = EstimateModelSize(p);
        EXPECT_EQ(size.frames, static_cast<Real>(m.VortexFrames.size()));
        const std::size_t first = attachedOutsideDisk;
        std::size_t diskRibs = 0;
        for (std::size_t i = first; i < m.VortexFrames.size(); ++i) {
            diskRibs += m.VortexFrames[i].Ribs.size();
        }
        // The estimate bounds the end face and the outer surface by their
        // outermost rings; the disk it counts exactly.
        EXPECT_EQ(size.ribs - (EstimateModelSize(plain.Params()).ribs - 19 * 8),
                  static_cast<Real>(diskRibs));
        const TVortexFrame& triangle = m.VortexFrames[first];
        ASSERT_EQ(triangle.Ribs.size(), 3u);
        EXPECT_EQ(triangle.Ribs[0].a.y, 0);
        // The outer edge of the sector's innermost triangle lies at
        // 0.45 R / split, and its last quadrilateral reaches R.
        EXPECT_NEAR(D(std::hypot(triangle.Ribs[1].a.y, triangle.Ribs[1].a.z)),
                    D(0.45L * 0.2L / c.split), 1e-15);
        const TVortexFrame& last = m.VortexFrames[first + perSector - 1];
        ASSERT_EQ(last.Ribs.size(), 4u);
        EXPECT_NEAR(D(std::hypot(last.Ribs[1].a.y, last.Ribs[1].a.z)), 0.2, 1e-15);
        // Every calculation point of the disk is the centroid of its frame
        // and faces the end face's way.
        for (std::size_t i = first; i < m.CalcPoints.size(); ++i) {
            EXPECT_EQ(m.CalcPoints[i].n.x, -1);
            EXPECT_EQ(m.CalcPoints[i].p.x, 0);
        }
    }
}

// A slot only 0.01 wide still gets one ring and one point: the ring sits at InflowR2 = 0.34 and
// the point midway, at 0.335.
TEST(DiscretizeTest, NarrowSegmentGetsOneRingAtItsOuterRadius) {
    TubeParams p;
    p.InflowR1 = 0.33L;
    p.InflowR2 = 0.34L;
    TubeModel m;
    ASSERT_EQ(m.ApplyParams(p), SolveStatus::Solved);
    const TVortexFrame& slot = m.VortexFrames[m.SheddingFrames[2].VortexIndex];
    EXPECT_NEAR(D(FrameRadius(slot)), 0.34, 1e-15);
    EXPECT_EQ(m.InflowFirstPoint, m.InflowLastPoint);
    EXPECT_NEAR(D(m.CalcPoints[m.InflowFirstPoint].p.y), 0.335, 1e-15);
}

TEST(SystemTest, RightHandSideAndSolution) {
    TubeModel m;
    m.BuildSystemMatrix();
    ASSERT_EQ(m.Matrix.size(), 69u);
    for (int i = 0; i < 69; ++i) {
        ASSERT_EQ(m.Matrix[i].size(), 70u);
        // The right-hand side is the prescribed velocity along the point's normal. Disk and slot
        // normals both point to -x, so a speed of -1 on the disk gives +1 and 0.5 in the slot
        // gives -0.5; solid walls let nothing through and give 0.
        const Real expected = i >= 29 ? 1.0L : (i == 14 ? -0.5L : 0.0L);
        EXPECT_EQ(m.Matrix[i][69], expected) << i;
    }
    ASSERT_EQ(m.SolveSystem(), SolveStatus::Solved);
    ASSERT_EQ(m.Gammas.size(), 69u);
    EXPECT_NEAR(D(m.Gammas[0]), -0.136, 5e-4);
    EXPECT_NEAR(D(m.Gammas[11]), -0.109, 5e-4);
    EXPECT_NEAR(D(m.Gammas[14]), 0.032, 5e-4);
}

// With no free frames there is no free share to add, so an update must reproduce the full build
// exactly, not merely closely.
TEST(SystemTest, UpdateWithoutFreeFramesEqualsBuild) {
    TubeModel m;
    m.BuildSystemMatrix();
    const TFloatMatr built = m.Matrix;
    m.UpdateSystemMatrix();
    EXPECT_EQ(m.Matrix, built);
}

// The speeds enter only the right-hand side, so doubling both must double each circulation. With
// the disk at rest and no slot that side is all zeros, and the solution must then be exactly zero.
TEST(SystemTest, CirculationsAreLinearInTheSpeeds) {
    const TubeModel base;
    TubeParams doubled;
    doubled.TubeSpeed = -2;
    doubled.InflowSpeed = 1;
    TubeModel m;
    ASSERT_EQ(m.ApplyParams(doubled), SolveStatus::Solved);
    for (std::size_t j = 0; j < base.Gammas.size(); ++j) {
        EXPECT_NEAR(D(m.Gammas[j]), D(2 * base.Gammas[j]), 1e-15) << j;
    }
    TubeParams still = WithoutInflow();
    still.TubeSpeed = 0;
    ASSERT_EQ(m.ApplyParams(still), SolveStatus::Solved);
    for (Real g : m.Gammas) {
        EXPECT_EQ(g, 0);
    }
}

TEST(VelocityTest, PrescribedSpeedsAreMetAtTheCalculationPoints) {
    const TubeModel m;
    for (int i = 0; i < 69; ++i) {
        const TCalcPoint& cp = m.CalcPoints[i];
        // No frame is cut off at a calculation point.
        for (const TVortexFrame& f : m.VortexFrames) {
            // A skipped frame would drop out of the velocity sum though its coefficient took part
            // in the solve, and the prescribed speeds checked below would no longer be met.
            ASSERT_FALSE(FrameWithinCutoff(f, cp.p, m.HCutoff, m.HCutoff * m.HCutoff)) << i;
        }
        const T3dVector v = m.VelocityAt(cp.p);
        if (i >= 29) {
            EXPECT_NEAR(D(v.x), -1.0, 1e-12) << i;
        } else if (i == 14) {
            EXPECT_NEAR(D(v.x), 0.5, 1e-12);
        } else {
            EXPECT_NEAR(D(DotProduct(v, cp.n)), 0, 1e-12) << i;
        }
    }
    // This is bore point 0, at x = -0.5 + 1/24; the later one is outer point 20. Flow along a wall
    // is not prescribed, so these values pin the solution itself, while the component across the
    // wall stays zero.
    const T3dVector bore = m.VelocityAt(MakePoint(-0.458333333333333333L, 0.2L, 0));
    EXPECT_NEAR(D(bore.x), -0.308, 5e-4);
    EXPECT_NEAR(D(bore.y), 0, 1e-12);
    const T3dVector outer = m.VelocityAt(MakePoint(0.208333333333333333L, 0.5L, 0));
    EXPECT_NEAR(D(outer.x), 0.0488, 5e-5);
}

TEST(VelocityTest, CutoffAtAVertex) {
    TubeModel m;
    const TVortexFrame& ring = m.VortexFrames[3];
    const T3dPoint vertex = ring.Ribs[5].a;
    // The frame is skipped at its own vertex: the velocity equals the sum of
    // all the others.
    T3dVector others{};
    for (std::size_t j = 0; j < m.VortexFrames.size(); ++j) {
        const TVortexFrame& f = m.VortexFrames[j];
        // Frame 3 is left out by index rather than by the cutoff test, so the comparison fails if
        // VelocityAt does not skip it. The terms are added in index order because the sums must
        // agree exactly, and rounding depends on that order.
        if (j != 3 && !FrameWithinCutoff(f, vertex, m.HCutoff, m.HCutoff * m.HCutoff)) {
            others = AddVectors(others, ScaleVector(FrameVelocity(f, vertex), m.Gammas[j]));
        }
    }
    const T3dVector v = m.VelocityAt(vertex);
    EXPECT_EQ(v.x, others.x);
    EXPECT_EQ(v.y, others.y);
    EXPECT_EQ(v.z, others.z);

    // Exactly HCutoff from a vertex is not nearer than HCutoff.
    TVortexFrame single;
    single.Ribs = {TRib{MakePoint(0, 0, 0), MakePoint(0, 1, 0)},
                   TRib{MakePoint(0, 1, 0), MakePoint(0, 0, 0)}};
    EXPECT_FALSE(FrameWithinCutoff(single, MakePoint(0.02L, 0, 0), 0.02L, 0.02L * 0.02L));
    EXPECT_TRUE(FrameWithinCutoff(single, MakePoint(0.0199999999L, 0, 0), 0.02L, 0.02L * 0.02L));
    // The cutoff is measured to vertices, not to the rib between them: this point is 0.02 from the
    // middle of the rib but about 0.5004 from both ends, beyond 0.49.
    EXPECT_FALSE(
        FrameWithinCutoff(single, MakePoint(0, 0.5L, 0.0200000001L), 0.49L, 0.49L * 0.49L));
}

// The squared-distance shortcut of the cut-off must decide exactly as the
// distance itself does, also right at the boundary.
TEST(VelocityTest, CutoffShortcutMatchesTheDistanceTest) {
    TVortexFrame f;
    f.Ribs = {TRib{MakePoint(0, 0, 0), MakePoint(1, 0, 0)}};
    std::uint64_t state = 12345;
    // Gives repeatable numbers in [0, 1): unsigned overflow wraps by definition, the shift keeps
    // the top 53 bits, and the divisor is 2^53.
    auto next = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<Real>(state >> 11) / 9007199254740992.0L;
    };
    for (int i = 0; i < 20000; ++i) {
        const Real h = 0.001L + next();
        // Points at distances within a few ulps of h.
        const Real angle = next() * 6;
        // The factor differs from 1 by at most 2e-19, about two steps of a 64-bit significand, so
        // r falls just below, on or just above h.
        const Real r = h * (1 + (next() - 0.5L) * 4e-19L);
        const T3dPoint p = MakePoint(r * std::cos(angle), r * std::sin(angle), 0);
        // Only the rib's start counts. Many of these points are also nearer than h to its far end
        // at x = 1, so a cutoff that looked at b as well would fail here.
        const bool exact = PointDistance(p, f.Ribs[0].a) < h;
        ASSERT_EQ(FrameWithinCutoff(f, p, h, h * h), exact) << i;
    }
}

TEST(VelocityTest, ZeroCirculationsAndFarField) {
    TubeModel m;
    const T3dVector far = m.VelocityAt(MakePoint(300, 100, -200));
    EXPECT_LT(D(VectorLength(far)), 1e-6);
    std::fill(m.Gammas.begin(), m.Gammas.end(), 0);
    const T3dVector zero = m.VelocityAt(MakePoint(0.1L, 0.1L, 0.1L));
    EXPECT_EQ(zero.x, 0);
    EXPECT_EQ(zero.y, 0);
    EXPECT_EQ(zero.z, 0);
}

bool SameBits(const TFloatMatr& a, const TFloatMatr& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].size() != b[i].size()) {
            return false;
        }
        for (std::size_t j = 0; j < a[i].size(); ++j) {
            // Ten bytes are the value part of an 80-bit extended real; the padding behind them is
            // unspecified and must not be compared. Comparing bytes also tells +0 from -0 and lets
            // equal NaN patterns match, which == would not.
            if (std::memcmp(&a[i][j], &b[i][j], 10) != 0) {
                return false;
            }
        }
    }
    return true;
}

TEST(ParallelTest, BitIdenticalToOneThread) {
    const int saved = omp_get_max_threads();
    // Everything computed goes into one matrix for SameBits: the filled system, the velocities as
    // rows of three, then the circulations.
    auto run = [](int threads) {
        omp_set_num_threads(threads);
        TubeModel m;
        // Some free frames so that the free share enters the matrix.
        for (int k = 0; k < 5; ++k) {
            TVortexFrame f = m.VortexFrames[k];
            for (TRib& r : f.Ribs) {
                // Moves copies of the first five bore rings forward so that they do not coincide
                // with their originals; the first goes from x = -0.5 to 0.11.
                r.a.x += 0.61L + k * 0.013L;
                r.b.x += 0.61L + k * 0.013L;
            }
            f.Gamma = 0.1L * (k + 1);
            m.FreeFrames.push_back(f);
        }
        m.UpdateSystemMatrix();
        // Copied before the solve, so that the fill is compared by itself; the solve is covered by
        // the circulations added last.
        TFloatMatr matrix = m.Matrix;
        EXPECT_EQ(m.SolveSystem(), SolveStatus::Solved);
        std::vector<T3dPoint> points;
        for (int i = 0; i < 200; ++i) {
            points.push_back(MakePoint(-1 + i * 0.01L, 0.3L * std::sin(i * 0.1L), 0.01L * i));
        }
        std::vector<T3dVector> v(points.size());
        m.VelocitiesAt(points, v);
        for (const T3dVector& x : v) {
            matrix.push_back({x.x, x.y, x.z});
        }
        matrix.push_back(m.Gammas);
        return matrix;
    };
    const TFloatMatr one = run(1);
    const TFloatMatr two = run(2);
    // The thread count belongs to the whole process, so it is put back before other tests run.
    omp_set_num_threads(saved);
    EXPECT_TRUE(SameBits(one, two));
    // And the batched velocities are the single-point ones.
    TubeModel m;
    const T3dPoint p = MakePoint(0.7L, 0.1L, 0.05L);
    T3dVector batched;
    m.VelocitiesAt(std::span<const T3dPoint>(&p, 1), std::span<T3dVector>(&batched, 1));
    const T3dVector single = m.VelocityAt(p);
    EXPECT_EQ(std::memcmp(&batched.x, &single.x, 10), 0);
}

TEST(RebuildTest, ApplyingTheDefaultsAgainGivesTheSameModel) {
    TubeModel m;
    // The fields below are then set to values a fresh model does not have, so that each reset can
    // be seen.
    const TFloatArray gammas = m.Gammas;
    m.FreeFrames.push_back(m.VortexFrames[0]);
    m.ModelStep = 7;
    m.ModelTime = 0.28L;
    m.AvgSpeedSamples = 3;
    ASSERT_EQ(m.ApplyParams(TubeParams{}), SolveStatus::Solved);
    EXPECT_EQ(m.VortexFrames.size(), 69u);
    EXPECT_TRUE(m.FreeFrames.empty());
    EXPECT_EQ(m.ModelStep, 0);
    EXPECT_EQ(m.ModelTime, 0);
    EXPECT_EQ(m.AvgSpeedSamples, 0);
    EXPECT_EQ(m.HCutoff, 0.02L);
    EXPECT_EQ(m.HMargin, 0.02L * 1.001L);
    EXPECT_EQ(m.Gammas, gammas);
}

// Four ribs a ring pass the checks but put a calculation point on a rib: the
// elimination meets a tiny pivot. Such parameters never replace a model.
TEST(RebuildTest, ASingularSystemLeavesTheModelAsItWas) {
    TubeParams four;
    four.CircleRibsCount = 4;
    EXPECT_FALSE(TubeModel::Build(four).has_value());
    EXPECT_FALSE(TubeModel::Build(four, EvaluationMode::Plain).has_value());

    TubeModel m;
    m.SetEvaluationMode(EvaluationMode::Plain);
    // Gives the model a mode, probe points, free frames and averages of its own, so that anything
    // a failed rebuild touches would show.
    m.SetAvgSpeedPoints(true, {MakePoint(0.7L, 0.1L, 0)});
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(m.RunStep(0.04L), StepStatus::Done);
    }
    const TubeModel before = m;
    EXPECT_EQ(m.ApplyParams(four), SolveStatus::Singular);
    EXPECT_EQ(m.Params(), before.Params());
    EXPECT_EQ(m.GetEvaluationMode(), EvaluationMode::Plain);
    EXPECT_EQ(m.ModelStep, 3);
    EXPECT_EQ(m.VortexFrames.size(), before.VortexFrames.size());
    EXPECT_EQ(m.Matrix, before.Matrix);
    EXPECT_EQ(m.Gammas, before.Gammas);
    ASSERT_EQ(m.FreeFrames.size(), before.FreeFrames.size());
    for (std::size_t i = 0; i < m.FreeFrames.size(); ++i) {
        EXPECT_EQ(m.FreeFrames[i].Ribs[0].a.x, before.FreeFrames[i].Ribs[0].a.x);
        EXPECT_EQ(m.FreeFrames[i].Gamma, before.FreeFrames[i].Gamma);
    }
    EXPECT_EQ(m.AvgSpeedSamples, 3);
    EXPECT_EQ(m.AvgSpeedMeans[0].x, before.AvgSpeedMeans[0].x);
    // The same model goes on as before.
    TubeModel twin = before;
    ASSERT_EQ(m.RunStep(0.04L), StepStatus::Done);
    ASSERT_EQ(twin.RunStep(0.04L), StepStatus::Done);
    EXPECT_EQ(m.Gammas, twin.Gammas);
}

// Every step's circulations are the bits of the whole elimination of the
// step's full system (a copy of Matrix through GaussSolve), so the run is the
// run of eliminating in place each step; the factors are made by the build
// and shared by a copy for a step, never made again by a step.
TEST(SystemFactorsTest, StepsGiveTheBitsOfTheWholeElimination) {
    const struct {
        const char* what;
        std::int32_t level;
        EvaluationMode mode;
        int steps;
    } cases[] = {
        {"defaults, exact", 0, EvaluationMode::Packed, 50},
        {"level 2, exact", 2, EvaluationMode::Packed, 5},
        {"level 2, double", 2, EvaluationMode::Double, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<TubeModel> built =
            TubeModel::Build(RefinedParams(TubeParams{}, c.level), c.mode);
        ASSERT_TRUE(built.has_value());
        const GaussFactors* factors = built->SystemFactors();
        ASSERT_NE(factors, nullptr);
        TubeModel m = built->CopyForStep();
        const Real dt = RefinedStep(0.04L, c.level);
        const std::int32_t n = static_cast<std::int32_t>(m.CalcPoints.size());
        for (int step = 0; step < c.steps; ++step) {
            SCOPED_TRACE(step);
            ASSERT_EQ(m.RunStep(dt), StepStatus::Done);
            TFloatMatr whole = m.Matrix;
            TFloatArray eliminated(static_cast<std::size_t>(n));
            ASSERT_EQ(GaussSolve(n, whole, eliminated), 0);
            ASSERT_TRUE(SameBits(TFloatMatr{m.Gammas}, TFloatMatr{eliminated}));
        }
        EXPECT_FALSE(m.FreeFrames.empty());
        EXPECT_EQ(m.SystemFactors(), factors);
    }
}

// A run's start and a rebuild factor anew; a singular system leaves no
// factors and is refused at the first solve, as the elimination refused it.
TEST(SystemFactorsTest, MadeAnewByARebuildAndNotForASingularSystem) {
    TubeModel m;
    const GaussFactors* first = m.SystemFactors();
    ASSERT_NE(first, nullptr);
    const TubeModel keep = m;  // holds the first factors
    ASSERT_EQ(m.ResetRun(), SolveStatus::Solved);
    EXPECT_NE(m.SystemFactors(), first);
    EXPECT_EQ(keep.SystemFactors(), first);
    EXPECT_TRUE(SameBits(TFloatMatr{m.Gammas}, TFloatMatr{keep.Gammas}));

    // Two equal rows: the factoring meets a pivot of rounding size.
    TubeModel singular = m;
    singular.CalcPoints[1] = singular.CalcPoints[0];
    singular.BuildSystemMatrix();
    EXPECT_EQ(singular.SystemFactors(), nullptr);
    EXPECT_EQ(singular.SolveSystem(), SolveStatus::Singular);
    EXPECT_EQ(singular.SystemFactors(), nullptr);
    EXPECT_TRUE(SameBits(TFloatMatr{singular.Gammas}, TFloatMatr{m.Gammas}));
}

// What a step leaves, as rows of reals for SameBits: the matrix as the
// solve left it, the circulations, each free frame's vertices and
// circulation, the average speed's means.
TFloatMatr StepResult(const TubeModel& m) {
    TFloatMatr rows = m.Matrix;
    rows.push_back(m.Gammas);
    for (const TVortexFrame& f : m.FreeFrames) {
        // One row per frame: its circulation, then six coordinates per rib, so 97 reals for a ring
        // of 16 ribs. SameBits compares row lengths too, so a changed rib count is noticed.
        TFloatArray row{f.Gamma};
        for (const TRib& r : f.Ribs) {
            row.insert(row.end(), {r.a.x, r.a.y, r.a.z, r.b.x, r.b.y, r.b.z});
        }
        rows.push_back(row);
    }
    for (const T3dVector& v : m.AvgSpeedMeans) {
        rows.push_back({v.x, v.y, v.z});
    }
    return rows;
}

// A model three steps into a run, with free frames and probe points.
TubeModel SteppedModel(EvaluationMode mode) {
    TubeModel m = *TubeModel::Build(TubeParams{}, mode);
    m.SetAvgSpeedPoints(true, {MakePoint(0.7L, 0.1L, 0), MakePoint(0.6L, 0, 0.05L)});
    for (int i = 0; i < 3; ++i) {
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot
        // be used in a function that returns one.
        EXPECT_EQ(m.RunStep(0.04L), StepStatus::Done);
    }
    return m;
}

TEST(CopyForStepTest, LeavesTheMatrixOutSharesTheCoefficientsAndStepsToTheSameBits) {
    // The plain mode keeps no coefficients between fills.
    const struct {
        EvaluationMode mode;
        bool keepsCoefficients;
    } cases[] = {{EvaluationMode::Plain, false},
                 {EvaluationMode::Packed, true},
                 {EvaluationMode::Double, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(EvaluationModeName(c.mode));
        TubeModel m = SteppedModel(c.mode);
        ASSERT_FALSE(m.FreeFrames.empty());
        // The address is what matters here: equal addresses later prove that the coefficients are
        // shared and were not rebuilt with the same values. In plain mode both sides are null.
        const TFloatMatr* coefficients = m.AttachedCoefficients();
        EXPECT_EQ(coefficients != nullptr, c.keepsCoefficients);

        TubeModel copy = m.CopyForStep();
        // Zero capacity, not just zero size, shows that no matrix storage was taken for the copy.
        EXPECT_EQ(copy.Matrix.capacity(), 0u);
        EXPECT_EQ(copy.AttachedCoefficients(), coefficients);
        EXPECT_EQ(copy.GetEvaluationMode(), c.mode);
        EXPECT_EQ(copy.ModelStep, 3);

        // The copy takes both its steps first. If they wrote into anything shared, the original's
        // steps afterwards would give different bits.
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(copy.RunStep(0.04L), StepStatus::Done);
        }
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(m.RunStep(0.04L), StepStatus::Done);
        }
        EXPECT_EQ(copy.ModelStep, 5);
        EXPECT_TRUE(SameBits(StepResult(copy), StepResult(m)));
        // The steps reused the coefficients; none were made anew.
        EXPECT_EQ(copy.AttachedCoefficients(), coefficients);
        EXPECT_EQ(m.AttachedCoefficients(), coefficients);
    }
}

// A copy for a step has no system until its first fill: a solve before it
// is refused and changes nothing; the fill sizes the matrix.
TEST(CopyForStepTest, ASolveBeforeTheFirstFillIsRefused) {
    const TubeModel m = SteppedModel(EvaluationMode::Packed);
    TubeModel copy = m.CopyForStep();
    EXPECT_EQ(copy.SolveSystem(), SolveStatus::Singular);
    EXPECT_TRUE(copy.Matrix.empty());
    EXPECT_EQ(copy.Gammas, m.Gammas);
    copy.UpdateSystemMatrix();
    ASSERT_EQ(copy.SolveSystem(), SolveStatus::Solved);
    // The copy holds the state that the original's last solve started from, so filling and solving
    // again must give the same bits. The braces wrap each array as a one-row matrix for SameBits.
    EXPECT_TRUE(SameBits(TFloatMatr{copy.Gammas}, TFloatMatr{m.Gammas}));
}

// Coefficients shared by copies are replaced, never written: a rebuild or a
// run's start on a copy (either kind) leaves the original's as they were.
bool ApplyFinerRings(TubeModel& m) {
    TubeParams p;
    p.CircleCount = 14;
    return m.ApplyParams(p) == SolveStatus::Solved;
}

TEST(CopyForStepTest, ARebuildOfACopyLeavesTheOriginalsCoefficients) {
    const TubeModel m = SteppedModel(EvaluationMode::Packed);
    const TFloatMatr* shared = m.AttachedCoefficients();
    ASSERT_NE(shared, nullptr);
    // A full copy of the values, since comparing addresses alone would miss a write in place.
    const TFloatMatr values = *shared;
    const auto forStep = [](const TubeModel& o) { return o.CopyForStep(); };
    const struct {
        const char* what;
        // Plain function pointers are enough because none of the lambdas captures anything.
        TubeModel (*copy)(const TubeModel&);
        bool (*rebuild)(TubeModel&);
    } cases[] = {
        {"ApplyParams on a copy for a step", forStep, ApplyFinerRings},
        {"ApplyParams on a plain copy", [](const TubeModel& o) { return TubeModel(o); },
         ApplyFinerRings},
        {"ResetRun on a copy for a step", forStep,
         [](TubeModel& c) { return c.ResetRun() == SolveStatus::Solved; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TubeModel copy = c.copy(m);
        ASSERT_EQ(copy.AttachedCoefficients(), shared);
        ASSERT_TRUE(c.rebuild(copy));
        // Without this check a null pointer would pass the inequality that follows.
        ASSERT_NE(copy.AttachedCoefficients(), nullptr);
        EXPECT_NE(copy.AttachedCoefficients(), shared);
        EXPECT_EQ(m.AttachedCoefficients(), shared);
        EXPECT_TRUE(SameBits(*m.AttachedCoefficients(), values));
    }
}

// A solution that is not finite counts as singular too: a free frame whose
// circulation is not a number spoils every right-hand side.
TEST(SystemTest, ANonFiniteSolutionIsSingular) {
    for (const EvaluationMode mode : {EvaluationMode::Plain, EvaluationMode::Packed}) {
        TubeModel m;
        m.SetEvaluationMode(mode);
        ASSERT_EQ(m.RunStep(0.04L), StepStatus::Done);
        // The step before this is needed to shed the free frame that is spoiled here.
        m.FreeFrames[0].Gamma = std::numeric_limits<Real>::quiet_NaN();
        m.UpdateSystemMatrix();
        EXPECT_EQ(m.SolveSystem(), SolveStatus::Singular) << EvaluationModeName(mode);
        m.FreeFrames[0].Gamma = std::numeric_limits<Real>::infinity();
        EXPECT_EQ(m.RunStep(0.04L), StepStatus::Singular) << EvaluationModeName(mode);
        // The step itself was taken; only the new circulations are unusable.
        EXPECT_EQ(m.ModelStep, 2);
        // Only the first step was averaged; one that ends as singular advances ModelStep but adds
        // no sample.
        EXPECT_EQ(m.AvgSpeedSamples, 1);
    }
}

TEST(EvaluationModeTest, NamesReadBack) {
    for (const EvaluationMode mode : {EvaluationMode::Plain, EvaluationMode::Packed}) {
        EXPECT_EQ(FindEvaluationMode(EvaluationModeName(mode)), mode);
        EXPECT_TRUE(IsExact(mode));
    }
    // Names are matched with their case, so a capital letter is enough to find nothing.
    EXPECT_EQ(FindEvaluationMode("Plain"), std::nullopt);
    EXPECT_EQ(FindEvaluationMode(""), std::nullopt);
}

}  // namespace
}  // namespace tarvelon
