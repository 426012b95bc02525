#include "tarvelon/analysis/Invariants.h"

#include <cmath>

#include "tarvelon/core/Numbers.h"

namespace tarvelon {

std::optional<std::string> CheckStepInvariants(const TubeModel& m, std::size_t freeFramesBefore) {
    const std::size_t shed = m.SheddingFrames.size();
    const std::size_t count = m.FreeFrames.size();
    if (count > freeFramesBefore + shed || count < shed) {
        return Format("step %d: %zu free frames after %zu before (%zu edges shed)", m.ModelStep,
                      count, freeFramesBefore, shed);
    }
    for (std::size_t i = 0; i < count; ++i) {
        const TVortexFrame& f = m.FreeFrames[i];
        const auto where = [&](const char* what) {
            return Format("step %d, free frame %zu: %s", m.ModelStep, i + 1, what);
        };
        if (f.Ribs.empty() || static_cast<std::size_t>(f.RibsCount) != f.Ribs.size()) {
            return where("rib count does not match its ribs");
        }
        if (!std::isfinite(f.Gamma)) {
            return where("circulation is not finite");
        }
        const T3dPoint& p0 = f.Ribs[0].a;
        const Real r0 = std::sqrt(p0.y * p0.y + p0.z * p0.z);
        for (const TRib& rib : f.Ribs) {
            for (const T3dPoint& p : {rib.a, rib.b}) {
                if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
                    return where("a coordinate is not finite");
                }
                const Real r = std::sqrt(p.y * p.y + p.z * p.z);
                if (p.x != p0.x || std::fabs(r - r0) > 1e-12L * (r0 + 1e-300L)) {
                    return where("lost its ring shape");
                }
            }
        }
        if (std::fabs(p0.x) < m.Params().TubeLength / 2 && m.Params().TubeRadius < r0 &&
            r0 < m.Params().TubeRadiusOuter) {
            return Format("step %d, free frame %zu: inside the wall at x = %.9Lg, r = %.9Lg",
                          m.ModelStep, i + 1, p0.x, r0);
        }
    }
    return std::nullopt;
}

}  // namespace tarvelon
