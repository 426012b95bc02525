#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "tarvelon/analysis/PlaneStreamlines.h"

namespace tarvelon {
namespace {

// A sample of a made-up plane field v(x, r) on [0, 1] x [0, 1].
FieldSample Synthetic(const std::function<PlanePoint(double, double)>& v, int n = 41) {
    FieldSample f;
    f.grid = FieldGrid{0, 1, n, 0, 1, n};
    // Nodes are stored row by row with x running fastest, so node (i, j) is at index j * n + i;
    // the grid lookup relies on this order.
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            const double x = static_cast<double>(i) / (n - 1), r = static_cast<double>(j) / (n - 1);
            const PlanePoint w = v(x, r);
            f.points.push_back(MakePoint(x, r, 0));
            f.velocity.push_back(T3dVector{w.x, w.r, 0});
        }
    }
    return f;
}

TEST(PlaneStreamlinesTest, InterpolationIsExactForALinearField) {
    const FieldSample f = Synthetic([](double x, double r) {
        return PlanePoint{2 * x - r, 3 * r};
    });
    for (const PlanePoint p :
         {PlanePoint{0.31, 0.77}, PlanePoint{0, 0}, PlanePoint{1, 1}, PlanePoint{0.999, 0.0123}}) {
        const std::optional<PlanePoint> v = PlaneVelocityAt(f, p.x, p.r);
        ASSERT_TRUE(v);
        EXPECT_NEAR(v->x, 2 * p.x - p.r, 1e-12);
        EXPECT_NEAR(v->r, 3 * p.r, 1e-12);
    }
    // Left of the grid, above it, and not a number: each gives no value instead of one taken from
    // the nearest cell.
    for (const PlanePoint p :
         {PlanePoint{-0.01, 0.5}, PlanePoint{0.5, 1.01}, PlanePoint{NAN, 0.5}}) {
        EXPECT_FALSE(PlaneVelocityAt(f, p.x, p.r));
    }
    std::vector<double> values(f.velocity.size());
    for (std::size_t k = 0; k < values.size(); ++k) {
        values[k] = static_cast<double>(f.points[k].x + 10 * f.points[k].y);
    }
    // 0.25 + 10 * 0.5 = 5.25; with the axes swapped the result would be 0.5 + 10 * 0.25 = 3.
    EXPECT_NEAR(*InterpolateOnGrid(f.grid, values, 0.25, 0.5), 5.25, 1e-12);
    // One value short of the 41 * 41 nodes, the list no longer fits the grid and is refused.
    values.pop_back();
    EXPECT_FALSE(InterpolateOnGrid(f.grid, values, 0.25, 0.5));
}

TEST(PlaneStreamlinesTest, UniformFlowGivesAStraightLineAcrossTheGrid) {
    const FieldSample f = Synthetic([](double, double) { return PlanePoint{1, 0}; });
    const std::vector<PlanePoint> line = TraceStreamline(f, {0.5, 0.3});
    ASSERT_GT(line.size(), 10u);
    for (std::size_t k = 0; k < line.size(); ++k) {
        EXPECT_NEAR(line[k].r, 0.3, 1e-12);
        if (k > 0) {
            EXPECT_GT(line[k].x, line[k - 1].x);  // in the direction of the flow
        }
    }
    // Both ways to the border, within one step of it (a step is a third of a cell).
    const double step = 1.0 / 40 / 3;
    EXPECT_LT(line.front().x, step);
    EXPECT_GT(line.back().x, 1 - step);
    EXPECT_NE(std::find(line.begin(), line.end(), PlanePoint{0.5, 0.3}), line.end());
}

TEST(PlaneStreamlinesTest, RotationGivesAClosedCircle) {
    const FieldSample f = Synthetic([](double x, double r) {
        return PlanePoint{-(r - 0.5), x - 0.5};
    });
    const std::vector<PlanePoint> line = TraceStreamline(f, {0.8, 0.5});
    ASSERT_GT(line.size(), 20u);
    double turned = 0;
    for (std::size_t k = 0; k < line.size(); ++k) {
        EXPECT_NEAR(std::hypot(line[k].x - 0.5, line[k].r - 0.5), 0.3, 1e-4) << k;
        if (k > 0) {
            const double a = std::atan2(line[k - 1].r - 0.5, line[k - 1].x - 0.5);
            const double b = std::atan2(line[k].r - 0.5, line[k].x - 0.5);
            // The remainder folds each difference into -pi to pi, so the jump of atan2 is not
            // counted as a turn: from 3.1 to -3.1 the difference -6.2 becomes about 0.083.
            turned += std::remainder(b - a, 2 * M_PI);
        }
    }
    EXPECT_EQ(line.front(), (PlanePoint{0.8, 0.5}));
    EXPECT_EQ(line.back(), (PlanePoint{0.8, 0.5}));
    EXPECT_NEAR(turned, 2 * M_PI, 1e-9);  // once round, anticlockwise, then closed
}

TEST(PlaneStreamlinesTest, LinesEndAtStagnationAndAtTheLimits) {
    // A saddle at (0.5, 0.5): inflow along r, outflow along x.
    const FieldSample f = Synthetic([](double x, double r) {
        return PlanePoint{x - 0.5, 0.5 - r};
    });
    StreamlineLimits limits;
    // On x = 0.5 the field has no x part, so the line runs straight down and slows towards the
    // saddle, where it has to stop.
    const std::vector<PlanePoint> toSaddle = TraceStreamline(f, {0.5, 0.9}, limits);
    ASSERT_GT(toSaddle.size(), 5u);
    EXPECT_LT(toSaddle.size(), 1000u);  // no back and forth about the point
    EXPECT_NEAR(toSaddle.back().r, 0.5, 1.0 / 40);
    for (const PlanePoint& p : toSaddle) {
        EXPECT_NEAR(p.x, 0.5, 1e-12);
    }
    EXPECT_TRUE(TraceStreamline(f, {0.5, 0.5}).empty());  // the seed stands still
    EXPECT_TRUE(TraceStreamline(f, {1.5, 0.5}).empty());  // outside the grid
    const FieldSample still = Synthetic([](double, double) { return PlanePoint{0, 0}; });
    EXPECT_TRUE(TraceStreamline(still, {0.3, 0.3}).empty());

    // The step limit holds for each direction separately: 10 steps one way, 10 the other and the
    // seed make 21 points.
    limits.maxSteps = 10;
    EXPECT_EQ(TraceStreamline(f, {0.7, 0.7}, limits).size(), 21u);
    limits = {};
    limits.step = 0.01;
    // Five steps of 0.01 fit into 0.055 and a sixth would not, so there are 5 + 5 + 1 = 11 points.
    // The limits were reset above so that only the length stops the line.
    limits.maxLength = 0.055;
    EXPECT_EQ(TraceStreamline(f, {0.7, 0.7}, limits).size(), 11u);
}

TEST(PlaneStreamlinesTest, SeedsAlongASegment) {
    const std::vector<PlanePoint> three = SeedsAlong({0, 0}, {1, 2}, 3);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[0], (PlanePoint{0, 0}));
    EXPECT_EQ(three[1], (PlanePoint{0.5, 1}));
    EXPECT_EQ(three[2], (PlanePoint{1, 2}));
    // A single seed goes to the middle of the segment, not to its start.
    EXPECT_EQ(SeedsAlong({0, 0}, {1, 2}, 1), (std::vector<PlanePoint>{{0.5, 1}}));
    EXPECT_TRUE(SeedsAlong({0, 0}, {1, 2}, 0).empty());
}

}  // namespace
}  // namespace tarvelon
