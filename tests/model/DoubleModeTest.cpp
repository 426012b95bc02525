// The fast mode against the exact one: the same formulas in double precision,
// so one step's velocities agree to 1e-13 relative and a short run's frames
// to 1e-10; the same bits for any number of threads on one instruction set.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "tarvelon/model/TubeModel.h"

namespace tarvelon {
namespace {

Real Distance(const T3dVector& a, const T3dVector& b) {
    return VectorLength(MakeVector(a.x - b.x, a.y - b.y, a.z - b.z));
}

// A model of the given tube speed after some exact steps, with free frames
// both near the end face and drifted away.
TubeModel RunExact(Real tubeSpeed, int steps) {
    TubeParams p;
    p.TubeSpeed = tubeSpeed;
    TubeModel m = *TubeModel::Build(p);
    for (int i = 0; i < steps; ++i) {
        EXPECT_EQ(m.RunStep(0.04L), StepStatus::Done);
    }
    return m;
}

// Points where a step evaluates the field: the frames' points 0, the
// collocation points, and a grid in front of and round the tube.
std::vector<T3dPoint> StepPoints(const TubeModel& m) {
    std::vector<T3dPoint> points;
    for (const TVortexFrame& f : m.FreeFrames) {
        points.push_back(f.Ribs[0].a);
    }
    for (const TCalcPoint& cp : m.CalcPoints) {
        points.push_back(cp.p);
    }
    for (int i = 0; i < 12; ++i) {
        for (int j = 0; j < 8; ++j) {
            points.push_back(MakePoint(0.2L + 0.1L * i, 0.013L + 0.07L * j, 0.004L * j));
        }
    }
    return points;
}

// The largest relative difference of the fast mode's velocities from the
// exact ones; a velocity far below the field's scale is measured against
// that scale instead.
Real WorstRelative(const TubeModel& exact, const TubeModel& fast,
                   const std::vector<T3dPoint>& points) {
    std::vector<T3dVector> e(points.size()), d(points.size());
    exact.VelocitiesAt(points, e);
    fast.VelocitiesAt(points, d);
    Real scale = 0;
    for (const T3dVector& v : e) {
        scale = std::max(scale, VectorLength(v));
    }
    Real worst = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Real size = std::max(VectorLength(e[i]), 1e-3L * scale);
        worst = std::max(worst, Distance(e[i], d[i]) / size);
    }
    return worst;
}

TEST(DoubleModeTest, OneStepsVelocitiesAgreeWithTheExactModeOnEveryVectorPath) {
    const std::vector<std::string> paths = VectorPaths();
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths.front(), std::string(VectorPathName()));
    for (const Real speed : {Real(-1), Real(1)}) {
        const TubeModel exact = RunExact(speed, 20);
        ASSERT_GT(exact.FreeFrames.size(), 20u);
        TubeModel fast = exact;
        fast.SetEvaluationMode(EvaluationMode::Double);
        const std::vector<T3dPoint> points = StepPoints(exact);
        for (const std::string& path : paths) {
            ASSERT_TRUE(UseVectorPath(path)) << path;
            EXPECT_EQ(std::string(VectorPathName()), path);
            const Real worst = WorstRelative(exact, fast, points);
            EXPECT_LT(worst, 1e-13L) << "speed " << static_cast<double>(speed) << " " << path;
            EXPECT_GT(worst, 0) << "the fast mode is not in use on " << path;
        }
        ASSERT_TRUE(UseVectorPath(""));
        EXPECT_EQ(std::string(VectorPathName()), paths.front());
    }
    EXPECT_FALSE(UseVectorPath("NO-SUCH-PATH"));
    EXPECT_EQ(std::string(VectorPathName()), paths.front());
}

// The cut-off leaves out a frame with a vertex nearer than h in both modes:
// right beside a vertex the velocity stays that of the other frames.
TEST(DoubleModeTest, TheCutOffLeavesOutTheSameFrames) {
    const TubeModel exact = RunExact(-1, 10);
    TubeModel fast = exact;
    fast.SetEvaluationMode(EvaluationMode::Double);
    std::vector<T3dPoint> points;
    for (std::size_t f = 0; f < exact.FreeFrames.size(); f += 3) {
        const T3dPoint a = exact.FreeFrames[f].Ribs[2].a;
        points.push_back(a);
        points.push_back(MakePoint(a.x + 0.5L * exact.HCutoff, a.y, a.z));
        points.push_back(MakePoint(a.x + 1.5L * exact.HCutoff, a.y, a.z));
    }
    EXPECT_LT(WorstRelative(exact, fast, points), 1e-13L);
}

struct RunCase {
    const char* name;
    Real tubeSpeed;
};

class DoubleRunTest : public testing::TestWithParam<RunCase> {};

TEST_P(DoubleRunTest, TwentyStepsAgreeWithTheExactModeAndIgnoreTheThreadCount) {
    TubeParams p;
    p.TubeSpeed = GetParam().tubeSpeed;
    TubeModel exact = *TubeModel::Build(p);
    const T3dPointArray probes{MakePoint(0.6L, 0, 0), MakePoint(0.7L, 0.1L, 0)};
    exact.SetAvgSpeedPoints(true, probes);
    TubeModel one = exact, two = exact;
    one.SetEvaluationMode(EvaluationMode::Double);
    two.SetEvaluationMode(EvaluationMode::Double);
    const int threads = omp_get_max_threads();
    for (int step = 0; step < 20; ++step) {
        ASSERT_EQ(exact.RunStep(0.04L), StepStatus::Done);
        omp_set_num_threads(1);
        ASSERT_EQ(one.RunStep(0.04L), StepStatus::Done);
        omp_set_num_threads(2);
        ASSERT_EQ(two.RunStep(0.04L), StepStatus::Done);
    }
    omp_set_num_threads(threads);
    ASSERT_EQ(one.FreeFrames.size(), exact.FreeFrames.size());
    ASSERT_EQ(two.FreeFrames.size(), one.FreeFrames.size());
    Real worst = 0;
    for (std::size_t f = 0; f < exact.FreeFrames.size(); ++f) {
        ASSERT_EQ(one.FreeFrames[f].Ribs.size(), exact.FreeFrames[f].Ribs.size());
        for (std::size_t k = 0; k < exact.FreeFrames[f].Ribs.size(); ++k) {
            const T3dPoint e = exact.FreeFrames[f].Ribs[k].a;
            const T3dPoint d = one.FreeFrames[f].Ribs[k].a;
            const T3dPoint t = two.FreeFrames[f].Ribs[k].a;
            worst = std::max(worst, Distance(MakeVector(e.x, e.y, e.z), MakeVector(d.x, d.y, d.z)) /
                                        VectorLength(MakeVector(e.x, e.y, e.z)));
            ASSERT_EQ(std::memcmp(&d.x, &t.x, 10), 0) << f << " " << k;
            ASSERT_EQ(std::memcmp(&d.y, &t.y, 10), 0) << f << " " << k;
            ASSERT_EQ(std::memcmp(&d.z, &t.z, 10), 0) << f << " " << k;
        }
    }
    EXPECT_LT(worst, 1e-10L);
    EXPECT_GT(worst, 0);
    for (std::size_t j = 0; j < exact.Gammas.size(); ++j) {
        EXPECT_LE(std::fabs(one.Gammas[j] - exact.Gammas[j]), 1e-10L * std::fabs(exact.Gammas[j]))
            << j;
        EXPECT_EQ(std::memcmp(&one.Gammas[j], &two.Gammas[j], 10), 0) << j;
    }
    for (std::size_t i = 0; i < probes.size(); ++i) {
        EXPECT_LT(Distance(one.AvgSpeedMeans[i], exact.AvgSpeedMeans[i]),
                  1e-10L * VectorLength(exact.AvgSpeedMeans[i]));
        EXPECT_EQ(std::memcmp(&one.AvgSpeedMeans[i].x, &two.AvgSpeedMeans[i].x, 10), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Flows, DoubleRunTest,
                         testing::Values(RunCase{"drawn_in", -1}, RunCase{"blown_out", 1}),
                         [](const testing::TestParamInfo<RunCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(DoubleModeTest, NamesAndLabels) {
    EXPECT_EQ(FindEvaluationMode("double"), EvaluationMode::Double);
    EXPECT_FALSE(IsExact(EvaluationMode::Double));
    EXPECT_STREQ(PrecisionName(EvaluationMode::Double), "double");
    EXPECT_STREQ(PrecisionName(EvaluationMode::Packed), "exact");
    EXPECT_STREQ(PrecisionName(EvaluationMode::Plain), "exact");
}

}  // namespace
}  // namespace tarvelon
