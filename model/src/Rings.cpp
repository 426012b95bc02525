#include "Rings.h"

#include <map>

#include "tarvelon/core/Numbers.h"

namespace tarvelon {

namespace {

// The tables a thread keeps: a run's rings come in a few rib counts.
constexpr std::size_t kKeptTables = 16;

bool SamePoint(const T3dPoint& a, const T3dPoint& b) {
    return SameBits(a.x, b.x) && SameBits(a.y, b.y) && SameBits(a.z, b.z);
}

}  // namespace

RingVertices::RingVertices(std::int32_t n) : n_(n < 0 ? 0 : n) {
    angles_.resize(static_cast<std::size_t>(n_));
    for (std::int32_t k = 0; k < n_; ++k) {
        const Real angle = (2 * Pi) * k / n_;
        angles_[static_cast<std::size_t>(k)] = {std::cos(angle), std::sin(angle)};
    }
}

const RingVertices& RingVertices::Of(std::int32_t n) {
    thread_local std::map<std::int32_t, RingVertices> kept;
    const auto found = kept.find(n);
    if (found != kept.end()) {
        return found->second;
    }
    if (kept.size() >= kKeptTables) {
        kept.clear();
    }
    return kept.emplace(n, RingVertices(n)).first->second;
}

void RingVertices::Build(TVortexFrame& frame, const T3dPoint& p0) const {
    frame.Ribs.resize(static_cast<std::size_t>(n_));
    frame.RibsCount = n_;
    const Real radius = Radius(p0);
    // Each vertex worked out once, for the rib it ends and the one it begins.
    T3dPoint current = p0;
    for (std::int32_t k = 0; k < n_; ++k) {
        const T3dPoint next = Vertex(p0, radius, k + 1);
        frame.Ribs[static_cast<std::size_t>(k)].a = current;
        frame.Ribs[static_cast<std::size_t>(k)].b = next;
        current = next;
    }
}

bool RingVertices::Made(const TVortexFrame& frame) const {
    const std::size_t n = frame.Ribs.size();
    if (n == 0 || n != static_cast<std::size_t>(n_) || frame.RibsCount != n_) {
        return false;
    }
    const T3dPoint p0 = frame.Ribs[0].a;
    const Real radius = Radius(p0);
    T3dPoint a = p0;
    for (std::int32_t k = 0; k < n_; ++k) {
        const T3dPoint b = Vertex(p0, radius, k + 1);
        const TRib& rib = frame.Ribs[static_cast<std::size_t>(k)];
        if (!SamePoint(rib.a, a) || !SamePoint(rib.b, b)) {
            return false;
        }
        a = b;
    }
    return true;
}

void BuildRing(TVortexFrame& frame, std::int32_t n, const T3dPoint& p0) {
    if (n <= 0) {
        frame.Ribs.clear();
        frame.RibsCount = 0;
        return;
    }
    RingVertices::Of(n).Build(frame, p0);
}

bool IsBuiltRing(const TVortexFrame& frame) {
    const std::size_t n = frame.Ribs.size();
    if (n == 0 || frame.RibsCount != static_cast<std::int32_t>(n)) {
        return false;
    }
    return RingVertices::Of(frame.RibsCount).Made(frame);
}

}  // namespace tarvelon
