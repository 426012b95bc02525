// The tree mode's settings: the tolerance into the opening and the degree of
// the proxy rings, by the table measured with tarvelon_bench_tree --sweep,
// and how coarse the far sums may be.
#include "TreeField.h"

#include <iterator>

namespace tarvelon {

namespace {

// From these tolerances on, the far rings and proxy rings are summed coarse
// (RingAccuracy: some 42 bits a reciprocal) and rough (28 bits, the errors
// centred). On the run's state of 10 002 frames, theta 0.6 with degrees 2
// to 12: coarse, the errors came out as at full accuracy to four digits;
// rough, to three up to degree 10 (1.5e-8 of the largest speed), and no
// lower than 1.2e-8 beyond, under a twentieth of a tolerance from which it
// is taken.
constexpr double kCoarseFrom = 1e-8;
constexpr double kRoughFrom = 2.5e-7;

}  // namespace

Result<TreeSettings> TreeSettingsFor(double tolerance) {
    if (!(tolerance >= kMinTreeTolerance && tolerance <= kMaxTreeTolerance)) {
        return Failure{std::string("the tree mode's tolerance is a number ") + kTreeToleranceRange};
    }
    // The largest error at the frames' points 0 over their largest speed,
    // measured (tarvelon_bench_tree --sweep) on the states of runs of 300,
    // 1020 and 418 free frames (tests/model/fixtures), of two runs with
    // TubeSpeed = 1 after 1000, 1500 and 3334 steps (3000, 4500 and 10 002
    // free frames; the second run made in the tree mode) and on 10 000
    // frames of the benchmarks' spread: the worst of the ten for each
    // setting, in the order of their cost (a higher degree can err more on
    // one state: the second run's 10 002 frames, theta 0.8, degrees 8 and
    // 9). The first whose error is at most half the tolerance is taken. A
    // target alone opens at pointTheta; the error of the same points
    // evaluated alone at that opening is counted in where it is the larger.
    // Below a tolerance of 1.3e-10 the last row is taken, though its error
    // is more than half of such a tolerance.
    struct Row {
        double theta;
        std::int32_t degree;
        double error;
        double pointTheta;
    };
    constexpr Row kRows[] = {
        {0.8, 4, 3.5e-3, 0.5},  {0.8, 5, 9.3e-4, 0.5},  {0.8, 7, 1.4e-4, 0.5},
        {0.8, 8, 1.4e-5, 0.5},  {0.8, 9, 2.1e-5, 0.5},  {0.8, 10, 2.1e-6, 0.5},
        {0.6, 8, 4.8e-7, 0.4},  {0.6, 9, 1.4e-7, 0.4},  {0.6, 10, 3.4e-8, 0.4},
        {0.6, 11, 1.7e-8, 0.4}, {0.6, 12, 1.2e-9, 0.4}, {0.5, 12, 6.5e-11, 0.3},
    };
    TreeSettings s;
    s.tolerance = tolerance;
    const Row* chosen = &kRows[std::size(kRows) - 1];
    for (const Row& row : kRows) {
        if (row.error <= tolerance / 2) {
            chosen = &row;
            break;
        }
    }
    s.theta = chosen->theta;
    s.degree = chosen->degree;
    s.pointTheta = chosen->pointTheta;
    return s;
}

RingAccuracy TreeField::FarAccuracy() const {
    return settings_.tolerance >= kRoughFrom    ? RingAccuracy::Rough
           : settings_.tolerance >= kCoarseFrom ? RingAccuracy::Coarse
                                                : RingAccuracy::Full;
}

}  // namespace tarvelon
