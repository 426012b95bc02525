// The running mean of the velocity at the probe points of the average speed.
#include <utility>

#include "Evaluation.h"
#include "tarvelon/model/TubeModel.h"

namespace tarvelon {

void TubeModel::AccumulateAvgSpeed() {
    if (AvgSpeedEnabled) {
        std::vector<T3dVector> v(AvgSpeedPoints.size());
        if (split_ == nullptr) {
            VelocitiesAt(AvgSpeedPoints, v);
        } else {
            const FieldView& field = EvaluationFor(mode_).Freeze(*this);
            const SliceRange mine = split_->Slice(v.size());
            const std::ptrdiff_t first = static_cast<std::ptrdiff_t>(mine.begin);
            const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(mine.end);
#pragma omp parallel for schedule(dynamic, 1)
            for (std::ptrdiff_t i = first; i < last; ++i) {
                v[static_cast<std::size_t>(i)] =
                    field.VelocityAt(AvgSpeedPoints[static_cast<std::size_t>(i)]);
            }
            split_->AllGather(v.data(), sizeof(T3dVector), v.size());
        }
        const Real n = static_cast<Real>(AvgSpeedSamples);
        for (std::size_t i = 0; i < v.size(); ++i) {
            T3dVector& mean = AvgSpeedMeans[i];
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
    AvgSpeedSamples = 0;
}

}  // namespace tarvelon
