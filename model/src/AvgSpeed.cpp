// The running mean of the velocity at the probe points of the average speed.
#include <utility>

#include "tarvelon/model/TubeModel.h"

namespace tarvelon {

// Every call with averaging enabled folds one fresh sample per probe point into its mean, without
// keeping the earlier samples.
void TubeModel::AccumulateAvgSpeed() {
    if (AvgSpeedEnabled) {
        std::vector<T3dVector> v(AvgSpeedPoints.size());
        SampleVelocities(AvgSpeedPoints, v);
        const Real n = static_cast<Real>(AvgSpeedSamples);
        for (std::size_t i = 0; i < v.size(); ++i) {
            T3dVector& mean = AvgSpeedMeans[i];
            // The old mean is weighted by the n samples behind it: with n = 2, a mean of 3 and a
            // new value of 6, it becomes (2 * 3 + 6) / 3 = 4.
            mean.x = (n * mean.x + v[i].x) / (n + 1);
            mean.y = (n * mean.y + v[i].y) / (n + 1);
            mean.z = (n * mean.z + v[i].z) / (n + 1);
        }
        AvgSpeedLast = std::move(v);
    }
    AvgSpeedSamples = AvgSpeedSamples + 1;
}

void TubeModel::SetAvgSpeedPoints(bool enabled, const T3dPointArray& points) {
    AvgSpeedEnabled = enabled;
    if (enabled) {
        AvgSpeedPoints = points;
    } else {
        AvgSpeedPoints.clear();
    }
    AvgSpeedMeans.assign(AvgSpeedPoints.size(), T3dVector{});
    AvgSpeedLast.assign(AvgSpeedPoints.size(), T3dVector{});
    // With a count of 0 the next sample replaces the mean outright, (0 * mean + v) / 1.
    AvgSpeedSamples = 0;
    PointTimeAverages =
        PointAverages(Averaging.from && AvgSpeedEnabled ? AvgSpeedPoints.size() : std::size_t{0});
}

}  // namespace tarvelon
