// The external stream (StreamSpeed): the conditions at the calculation points
// hold for the total velocity, every evaluation seen from outside carries the
// stream once, far away the flow is the stream, the steps keep their bits for
// any number of threads, and frames carried far downstream are dropped.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "RingFrame.h"
#include "tarvelon/core/Numbers.h"
#include "tarvelon/model/TubeModel.h"

namespace tarvelon {
namespace {

bool Same(const T3dVector& a, const T3dVector& b) {
    return SameBits(a.x, b.x) && SameBits(a.y, b.y) && SameBits(a.z, b.z);
}

TubeModel Streaming(Real stream, EvaluationMode mode, int steps) {
    TubeParams p;
    p.StreamSpeed = stream;
    std::optional<TubeModel> m = TubeModel::Build(p, mode);
    EXPECT_TRUE(m);
    for (int i = 0; i < steps; ++i) {
        EXPECT_EQ(m->RunStep(0.04L), StepStatus::Done);
    }
    return std::move(*m);
}

// The normal speed at each calculation point, summed as the rows of the
// system are (every frame, no cut-off) with the stream added once, is the
// prescribed one: at a run's start and with free frames, in the exact and
// the fast mode, for a stream either way.
TEST(StreamTest, TheConditionsHoldForTheTotalVelocity) {
    const struct {
        Real stream;
        EvaluationMode mode;
        int steps;
        Real tolerance;  // the solver's, and the fast mode's double sums
    } cases[] = {
        {1, EvaluationMode::Packed, 0, 1e-13L},    {-0.6L, EvaluationMode::Packed, 0, 1e-13L},
        {1, EvaluationMode::Double, 0, 1e-13L},    {1, EvaluationMode::Packed, 8, 1e-13L},
        {-0.6L, EvaluationMode::Plain, 8, 1e-13L}, {1, EvaluationMode::Double, 8, 1e-10L},
        {2.5L, EvaluationMode::Double, 8, 1e-10L},
    };
    for (const auto& c : cases) {
        const TubeModel m = Streaming(c.stream, c.mode, c.steps);
        ASSERT_EQ(m.FreeFrames.empty(), c.steps == 0);
        Real worst = 0;
        for (std::size_t i = 0; i < m.CalcPoints.size(); ++i) {
            const TCalcPoint& cp = m.CalcPoints[i];
            T3dVector v{};
            for (std::size_t j = 0; j < m.VortexFrames.size(); ++j) {
                v = AddVectors(v, ScaleVector(FrameVelocity(m.VortexFrames[j], cp.p), m.Gammas[j]));
            }
            for (const TVortexFrame& f : m.FreeFrames) {
                v = AddVectors(v, ScaleVector(FrameVelocity(f, cp.p), f.Gamma));
            }
            const Real normal = DotProduct(v, cp.n) + c.stream * cp.n.x;
            const std::int32_t row = static_cast<std::int32_t>(i);
            worst = std::max(worst, std::fabs(normal - m.PrescribedNormalSpeed(row)));
            // The row's own right-hand side says the same.
            EXPECT_TRUE(SameBits(m.FramesNormalSpeed(row),
                                 m.PrescribedNormalSpeed(row) - c.stream * cp.n.x))
                << i;
        }
        EXPECT_LT(worst, c.tolerance)
            << c.stream << " " << EvaluationModeName(c.mode) << " " << c.steps;
        // At a run's start no frame is cut off at a calculation point, so the
        // velocity as any output sees it meets the conditions too.
        if (c.steps == 0) {
            for (std::size_t i = 0; i < m.CalcPoints.size(); ++i) {
                const TCalcPoint& cp = m.CalcPoints[i];
                EXPECT_NEAR(static_cast<double>(DotProduct(m.VelocityAt(cp.p), cp.n)),
                            static_cast<double>(m.PrescribedNormalSpeed(static_cast<int>(i))),
                            1e-12)
                    << i;
            }
        }
    }
}

// Without a stream the right-hand side is the prescribed speed itself, to
// the bit (nothing added, not even a zero).
TEST(StreamTest, NoStreamLeavesTheRightHandSideAlone) {
    for (const Real still : {0.0L, -0.0L}) {
        TubeParams p;
        p.StreamSpeed = still;
        const TubeModel m = *TubeModel::Build(p);
        for (std::int32_t i = 0; i < static_cast<std::int32_t>(m.CalcPoints.size()); ++i) {
            ASSERT_TRUE(SameBits(m.FramesNormalSpeed(i), m.PrescribedNormalSpeed(i))) << i;
        }
        const T3dVector v = MakeVector(0.25L, -0.0L, 1e-30L);
        EXPECT_TRUE(Same(WithStream(v, still), v));
    }
}

// Far from the tube the flow is the stream, whichever way the field is
// asked for and in every mode: the stream is in each exactly once.
TEST(StreamTest, FarAwayTheFlowIsTheStream) {
    const T3dPoint far = MakePoint(300, 100, -200);
    const T3dPointArray points{far, MakePoint(0.9L, 0.1L, 0)};
    for (const EvaluationMode mode :
         {EvaluationMode::Plain, EvaluationMode::Packed, EvaluationMode::Double}) {
        const TubeModel still = Streaming(0, mode, 5);
        const TubeModel moving = Streaming(0.75L, mode, 5);
        std::vector<T3dVector> bulk(points.size());
        moving.VelocitiesAt(points, bulk);
        const T3dVector ways[] = {moving.VelocityAt(far), moving.Field().VelocityAt(far), bulk[0]};
        for (const T3dVector& v : ways) {
            EXPECT_NEAR(static_cast<double>(v.x), 0.75, 1e-6) << EvaluationModeName(mode);
            EXPECT_NEAR(static_cast<double>(v.y), 0, 1e-6);
            EXPECT_NEAR(static_cast<double>(v.z), 0, 1e-6);
            EXPECT_TRUE(Same(v, ways[0])) << EvaluationModeName(mode);
        }
        EXPECT_TRUE(Same(bulk[1], moving.VelocityAt(points[1])));
        EXPECT_LT(static_cast<double>(VectorLength(still.VelocityAt(far))), 1e-6);
    }
    // The exact modes give the same bits with a stream as without one.
    const TubeModel plain = Streaming(0.75L, EvaluationMode::Plain, 12);
    const TubeModel packed = Streaming(0.75L, EvaluationMode::Packed, 12);
    ASSERT_EQ(plain.FreeFrames.size(), packed.FreeFrames.size());
    for (std::size_t f = 0; f < plain.FreeFrames.size(); ++f) {
        const T3dPoint a = plain.FreeFrames[f].Ribs[0].a, b = packed.FreeFrames[f].Ribs[0].a;
        ASSERT_TRUE(SameBits(a.x, b.x) && SameBits(a.y, b.y) && SameBits(a.z, b.z)) << f;
    }
    for (std::size_t j = 0; j < plain.Gammas.size(); ++j) {
        ASSERT_TRUE(SameBits(plain.Gammas[j], packed.Gammas[j])) << j;
    }
}

// Steps with a stream give the same bits on one thread and on two, in the
// exact mode and the fast one.
TEST(StreamTest, OneAndTwoThreadsGiveTheSameBits) {
    const int saved = omp_get_max_threads();
    for (const EvaluationMode mode : {EvaluationMode::Packed, EvaluationMode::Double}) {
        const auto run = [mode](int threads) {
            omp_set_num_threads(threads);
            TubeParams p;
            p.StreamSpeed = 1;
            TubeModel m = *TubeModel::Build(p, mode);
            m.SetAvgSpeedPoints(true, {MakePoint(0.6L, 0.1L, 0), MakePoint(0.9L, 0, 0)});
            for (int i = 0; i < 25; ++i) {
                EXPECT_EQ(m.RunStep(0.04L), StepStatus::Done);
            }
            return m;
        };
        const TubeModel one = run(1);
        const TubeModel two = run(2);
        omp_set_num_threads(saved);
        ASSERT_EQ(one.FreeFrames.size(), two.FreeFrames.size());
        ASSERT_FALSE(one.FreeFrames.empty());
        for (std::size_t f = 0; f < one.FreeFrames.size(); ++f) {
            const TRib& a = one.FreeFrames[f].Ribs[1];
            const TRib& b = two.FreeFrames[f].Ribs[1];
            ASSERT_TRUE(SameBits(a.a.x, b.a.x) && SameBits(a.a.y, b.a.y) && SameBits(a.a.z, b.a.z))
                << f;
            ASSERT_TRUE(SameBits(one.FreeFrames[f].Gamma, two.FreeFrames[f].Gamma)) << f;
        }
        for (std::size_t j = 0; j < one.Gammas.size(); ++j) {
            ASSERT_TRUE(SameBits(one.Gammas[j], two.Gammas[j])) << j;
        }
        for (std::size_t i = 0; i < one.AvgSpeedMeans.size(); ++i) {
            EXPECT_TRUE(Same(one.AvgSpeedMeans[i], two.AvgSpeedMeans[i])) << i;
        }
    }
}

// In a still field (all circulations 0) hand-placed frames move with the
// stream alone (dt 0.04 s), so the drop rules alone decide: with a stream a
// frame ends farther than kStreamDropLengths tube lengths (5 m here)
// downstream of the end face (x = 0.5) or it stays; without one nothing far
// away goes.
TEST(StreamTest, FramesFarDownstreamAreDropped) {
    ASSERT_EQ(kStreamDropLengths, 5);
    const struct {
        Real stream;
        Real x, r;
        bool kept;
    } cases[] = {
        {1, 5.3L, 0.1L, true},      // ends 4.84 m downstream
        {1, 5.48L, 0.1L, false},    // ends 5.02 m downstream
        {1, 40, 0.1L, false},       // far beyond
        {1, -6, 0.8L, true},        // upstream, outside the tube: nothing drops it
        {-1, -4.3L, 0.8L, true},    // against x: ends 4.84 m downstream
        {-1, -4.48L, 0.8L, false},  // ends 5.02 m downstream
        {-1, 40, 0.1L, true},       // upstream
        {-1, -0.3L, 0.1L, false},   // past the middle of the bore, as without a stream
        {0, 40, 0.1L, true},        // no stream: no such rule
        {0, -40, 0.8L, true},
    };
    for (const auto& c : cases) {
        TubeParams p;
        p.StreamSpeed = c.stream;
        TubeModel m = *TubeModel::Build(p);
        std::fill(m.Gammas.begin(), m.Gammas.end(), 0);
        m.FreeFrames.push_back(RingFrame(c.x, c.r, 8));
        ASSERT_TRUE(m.MakeTimeStep(0.04L));
        // The new frames (with no circulation) follow the kept one.
        const std::size_t shed = m.SheddingFrames.size();
        ASSERT_EQ(m.FreeFrames.size(), (c.kept ? 1 : 0) + shed)
            << c.stream << " " << static_cast<double>(c.x);
        if (c.kept) {
            EXPECT_EQ(m.FreeFrames[0].Ribs[0].a.x, c.x + 0.04L * c.stream);
        }
    }
}

}  // namespace
}  // namespace tarvelon
