#include "tarvelon/model/FlowLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tarvelon/core/Numbers.h"
#include "tarvelon/model/TubeModel.h"

namespace tarvelon {
namespace {

double D(Real v) {
    return static_cast<double>(v);
}

// The default tube (length 1, bore radius 0.2) whose velocity comes from one
// free ring only: a ring of radius r across the axis at abscissa x0.
TubeModel RingOnlyModel(Real x0, Real r, Real gamma) {
    TubeModel m;
    m.VortexFrames.clear();
    m.CalcPoints.clear();
    m.Gammas.clear();
    TVortexFrame f;
    const int n = 32;
    for (int k = 0; k < n; ++k) {
        const Real a0 = 2 * Pi * k / n;
        const Real a1 = 2 * Pi * (k + 1) / n;
        f.Ribs.push_back(TRib{MakePoint(x0, r * std::cos(a0), r * std::sin(a0)),
                              MakePoint(x0, r * std::cos(a1), r * std::sin(a1))});
    }
    f.RibsCount = n;
    f.Gamma = gamma;
    m.FreeFrames = {f};
    return m;
}

TEST(InsideTubeBoreTest, StrictBoundaries) {
    TubeModel m;
    const Real half = m.Params().TubeLength / 2;
    const Real r = m.Params().TubeRadius;
    struct Case {
        T3dPoint p;
        bool inside;
    };
    const Case cases[] = {
        {MakePoint(0, 0, 0), true},
        {MakePoint(half, 0, 0), false},
        {MakePoint(-half, 0, 0), false},
        {MakePoint(std::nextafter(half, Real(0)), 0, 0), true},
        {MakePoint(std::nextafter(-half, Real(0)), 0, 0), true},
        {MakePoint(0, r, 0), false},
        {MakePoint(0.3L, 0, -r), false},
        {MakePoint(0, std::nextafter(r, Real(0)), 0), true},
        {MakePoint(0.49L, 0.12L, 0.15L), true},     // radius 0.192
        {MakePoint(-0.49L, 0.15L, -0.15L), false},  // radius 0.212
        {MakePoint(0.7L, 0, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(FormatRoundTrip(c.p.x) + ", " + FormatRoundTrip(c.p.y) + ", " +
                     FormatRoundTrip(c.p.z));
        EXPECT_EQ(InsideTubeBore(m, c.p), c.inside);
    }

    TubeParams wide;
    wide.TubeLength = 2;
    wide.TubeRadius = 0.3L;
    wide.TubeRadiusOuter = 0.6L;
    ASSERT_EQ(m.ApplyParams(wide), SolveStatus::Solved);
    EXPECT_TRUE(InsideTubeBore(m, MakePoint(0.9L, 0.25L, 0)));
}

TEST(TraceFlowLineTest, StepsOfFixedLengthUntilTheLengthIsCovered) {
    const TubeModel m;
    // Far outside the tube on its axis: the line heads for the tube and meets
    // nothing within the length.
    const T3dPoint start = MakePoint(3, 0, 0);
    const T3dPointArray line = TraceFlowLine(m, start, 1.0L, 0.25L);
    ASSERT_EQ(line.size(), 5u);
    EXPECT_EQ(line[0].x, start.x);
    for (std::size_t i = 1; i < line.size(); ++i) {
        EXPECT_NEAR(D(PointDistance(line[i - 1], line[i])), 0.25, 1e-15) << i;
        EXPECT_LT(line[i].x, line[i - 1].x);  // downstream, into the tube
    }
    // The smallest k with k * step >= length: 4 steps of 0.3 cover 1.0.
    EXPECT_EQ(TraceFlowLine(m, start, 1.0L, 0.3L).size(), 5u);
    EXPECT_EQ(TraceFlowLine(m, start, 0.75L, 0.25L).size(), 4u);
}

TEST(TraceFlowLineTest, NoLengthGivesTheStartAlone) {
    const TubeModel m;
    const T3dPoint start = MakePoint(1, 0.6L, -0.1L);
    for (const Real length : {Real(0), Real(-1)}) {
        const T3dPointArray line = TraceFlowLine(m, start, length, 0.02L);
        ASSERT_EQ(line.size(), 1u);
        EXPECT_EQ(line[0].x, start.x);
        EXPECT_EQ(line[0].y, start.y);
        EXPECT_EQ(line[0].z, start.z);
    }
}

TEST(TraceFlowLineTest, StopsBeforeTheDiskInsideTheBore) {
    const TubeModel m;  // the flow goes towards -x in the bore
    const T3dPointArray line = TraceFlowLine(m, MakePoint(0.3L, 0, 0), 1.0L, 0.07L);
    // 0.30, 0.23, 0.16, 0.09, 0.02; the next step would pass x = 0.
    ASSERT_EQ(line.size(), 5u);
    EXPECT_NEAR(D(line.back().x), 0.02, 1e-9);

    // Starting behind the disk, the first step already stops.
    EXPECT_EQ(TraceFlowLine(m, MakePoint(-0.2L, 0, 0), 1.0L, 0.07L).size(), 1u);
}

TEST(TraceFlowLineTest, GoesOnThroughTheOpenEnd) {
    const TubeModel m;
    // 1.0 and 0.7 lie before the end plane x = 0.5, 0.4 and 0.1 in the bore;
    // the step to -0.2 would pass the disk.
    const T3dPointArray line = TraceFlowLine(m, MakePoint(1, 0, 0), 5.0L, 0.3L);
    ASSERT_EQ(line.size(), 4u);
    EXPECT_FALSE(InsideTubeBore(m, line[1]));
    EXPECT_TRUE(InsideTubeBore(m, line[2]));
    EXPECT_NEAR(D(line[3].x), 0.1, 1e-9);
}

TEST(TraceFlowLineTest, DiskTestLooksAtThePreviousPoint) {
    // Leaving the bore through the end at x = -0.5: the previous point is in
    // the bore and the new one has x < 0, so the line stops.
    const TubeModel m;
    EXPECT_EQ(TraceFlowLine(m, MakePoint(-0.45L, 0, 0), 1.0L, 0.1L).size(), 1u);

    // Through-flow towards +x: the line enters the bore at its end x = -0.5
    // (previous point outside, so it goes on to -0.4) and stops at the next
    // step, which stays in the bore at x < 0.
    TubeModel reversed;
    TubeParams p;
    p.TubeSpeed = 1;
    ASSERT_EQ(reversed.ApplyParams(p), SolveStatus::Solved);
    const T3dPointArray line = TraceFlowLine(reversed, MakePoint(-1, 0, 0), 3.0L, 0.3L);
    ASSERT_EQ(line.size(), 3u);
    EXPECT_FALSE(InsideTubeBore(reversed, line[1]));
    EXPECT_TRUE(InsideTubeBore(reversed, line[2]));
    EXPECT_NEAR(D(line[2].x), -0.4, 1e-9);
}

TEST(TraceFlowLineTest, StopsAtTheBoreWall) {
    // Beside the core of a ring the flow is radial: outward on one side,
    // inward on the other, depending on the sign of the circulation.
    struct Case {
        Real gamma;
        T3dPoint start;  // 0.06 from the ring's plane, beside its core
    };
    const Case cases[] = {
        {1, MakePoint(0.36L, 0.18L, 0)},   // in the bore, carried out into the wall
        {-1, MakePoint(0.36L, 0.22L, 0)},  // in the wall, carried into the bore
        {1, MakePoint(0.36L, 0, -0.18L)},  // the same about another axis
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(D(c.gamma));
        const TubeModel m = RingOnlyModel(0.3L, 0.18L, c.gamma);
        const T3dVector v = m.VelocityAt(c.start);
        const Real radial = c.start.y != 0 ? v.y / c.start.y : v.z / c.start.z;
        // The fixture's premise: the step crosses the radius 0.2.
        ASSERT_GT(std::fabs(radial) * 0.18L, std::fabs(v.x));
        const T3dPointArray line = TraceFlowLine(m, c.start, 1.0L, 0.05L);
        EXPECT_EQ(line.size(), 1u);
    }
}

TEST(TraceFlowLineTest, LeavesTheBoreThroughItsEndWithoutStopping) {
    // Round the core of a ring near the end plane: the line leaves the bore
    // radially beyond x = 0.5, which is not a crossing of the wall.
    const TubeModel m = RingOnlyModel(0.3L, 0.18L, 1);
    const T3dPointArray line = TraceFlowLine(m, MakePoint(0.24L, 0.18L, 0), 1.0L, 0.05L);
    ASSERT_EQ(line.size(), 21u);
    int exits = 0;
    for (std::size_t i = 1; i < line.size(); ++i) {
        if (InsideTubeBore(m, line[i - 1]) && !InsideTubeBore(m, line[i])) {
            ++exits;
            EXPECT_GE(std::fabs(line[i].x), 0.5L);
            EXPECT_LT(std::fabs(line[i - 1].x), 0.5L);
        }
    }
    EXPECT_EQ(exits, 1);
}

TEST(TraceFlowLineTest, ZeroVelocityEndsTheLine) {
    // No frames at all: no direction anywhere, the line is its start.
    TubeModel still = RingOnlyModel(0, 0.2L, 1);
    still.FreeFrames.clear();
    const T3dPointArray alone = TraceFlowLine(still, MakePoint(1, 0, 0), 1.0L, 0.1L);
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(alone[0].x, 1);

    // One ring at x = 0 and a cut-off of 0.9: the start at x = -1 (1.02 from
    // the vertices) sees the ring, the point one step of 0.25 nearer (0.78
    // from them) does not, so the velocity there is zero and the line ends.
    TubeModel m = RingOnlyModel(0, 0.2L, 1);
    m.HCutoff = 0.9L;
    ASSERT_GT(m.VelocityAt(MakePoint(-1, 0, 0)).x, 0);
    const T3dPointArray line = TraceFlowLine(m, MakePoint(-1, 0, 0), 2.0L, 0.25L);
    ASSERT_EQ(line.size(), 2u);
    EXPECT_NEAR(D(line[1].x), -0.75, 1e-15);
    EXPECT_TRUE(std::isfinite(line[1].y) && std::isfinite(line[1].z));
}

TEST(FlowLineInputTest, TextsAndStep) {
    const Result<FlowLineRequest> ok = CheckFlowLineInput(" 1.0", "0.0 ", "-2", "1e0", "0.02");
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok->start.x, 1);
    EXPECT_EQ(ok->start.y, 0);
    EXPECT_EQ(ok->start.z, -2);
    EXPECT_EQ(ok->length, 1);
    EXPECT_EQ(ok->step, 0.02L);
    EXPECT_EQ(ok.message(), "");

    // A length of zero or less is accepted: the line is the start alone.
    EXPECT_TRUE(CheckFlowLineInput("1", "0", "0", "0", "0.02").ok());
    EXPECT_TRUE(CheckFlowLineInput("1", "0", "0", "-1", "0.02").ok());

    const char* const bad[][5] = {
        {"1", "0", "0", "1", "0"},       {"1", "0", "0", "1", "-0.02"},
        {"1", "0", "0", "1", "0.0"},     {"1,0", "0", "0", "1", "0.02"},
        {"1", "", "0", "1", "0.02"},     {"1", "0", "z", "1", "0.02"},
        {"1", "0", "0", "1.0.", "0.02"}, {"1", "0", "0", "1", ""},
        {"1", "0", "0", "inf", "1"},
    };
    for (const auto& t : bad) {
        SCOPED_TRACE(std::string(t[0]) + "|" + t[1] + "|" + t[2] + "|" + t[3] + "|" + t[4]);
        const Result<FlowLineRequest> r = CheckFlowLineInput(t[0], t[1], t[2], t[3], t[4]);
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.message(), "Введите корректные параметры для построения линии тока!");
    }
}

}  // namespace
}  // namespace tarvelon
