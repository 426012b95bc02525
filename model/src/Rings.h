// The free frames' rings about the axis: the one place their vertices are
// worked out. The step builds its moved frames by them (BuildRing), a
// checkpoint's rings are rebuilt by them, and the tree mode recognises its
// rings, and finds their vertices for the cut-off, by them.
#pragma once

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "tarvelon/model/TubeModel.h"

namespace tarvelon {

// The ring of n ribs: vertex k at the angle 2 pi k / n from vertex 0, at the
// point 0's distance from the axis and its x; vertex n is vertex 0 again.
class RingVertices {
  public:
    explicit RingVertices(std::int32_t n);
    // This thread's table for n ribs, kept for the next rings of as many
    // (valid until this thread asks for another n).
    static const RingVertices& Of(std::int32_t n);

    std::int32_t Ribs() const { return n_; }
    // The cosine and sine of vertex k's angle (0 <= k < n).
    std::pair<Real, Real> Direction(std::int32_t k) const {
        return angles_[static_cast<std::size_t>(k)];
    }
    // A ring's radius from its point 0.
    static Real Radius(const T3dPoint& p0) { return std::sqrt(p0.y * p0.y + p0.z * p0.z); }
    // Vertex k (0 <= k <= n) of the ring of point 0 p0 and radius
    // Radius(p0): p0 itself at k = 0 and k = n.
    T3dPoint Vertex(const T3dPoint& p0, Real radius, std::int32_t k) const {
        if (k == 0 || k == n_) {
            return p0;
        }
        const auto [c, s] = Direction(k);
        return MakePoint(p0.x, radius * c, radius * s);
    }
    // The frame made this ring from p0 (its ribs and RibsCount).
    void Build(TVortexFrame& frame, const T3dPoint& p0) const;
    // Whether the frame is, bit for bit, the ring Build makes from its
    // point 0.
    bool Made(const TVortexFrame& frame) const;

  private:
    std::int32_t n_ = 0;
    std::vector<std::pair<Real, Real>> angles_;
};

}  // namespace tarvelon
