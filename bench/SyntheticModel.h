// A model with many free frames for the step benchmarks: rings spread
// beyond the end face and round the tube, as after a long run with the flow
// blown out, with the rib counts of the shedding edges.
#pragma once

#include <cmath>
#include <cstdlib>

#include "tarvelon/model/TubeModel.h"

namespace tarvelon::bench {

inline TubeModel ModelWithFreeFrames(int count, EvaluationMode mode = EvaluationMode::Packed) {
    TubeParams p;
    p.TubeSpeed = 1;
    TubeModel m = *TubeModel::Build(p, mode);
    const std::int32_t ribs[3] = {16, 24, 28};
    for (int i = 0; i < count; ++i) {
        const Real t = static_cast<Real>(i) / count;
        const Real x = 0.55L + 2.5L * t + 0.01L * std::sin(i * 1.7L);
        const Real r = 0.05L + 0.6L * std::fabs(std::sin(i * 0.37L));
        const std::int32_t n = ribs[i % 3];
        TVortexFrame f;
        BuildRing(f, n, MakePoint(x, r, 0));
        f.Gamma = -0.02L + 0.001L * std::cos(i * 0.11L);
        m.FreeFrames.push_back(f);
    }
    m.UpdateSystemMatrix();
    if (m.SolveSystem() != SolveStatus::Solved) {
        std::abort();
    }
    return m;
}

}  // namespace tarvelon::bench
