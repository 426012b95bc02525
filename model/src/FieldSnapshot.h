// A packed copy of the frames for evaluating the velocity at many points:
// every frame's vertices stored once and contiguously, each rib's vector and
// squared length worked out once, and a flag for frames that lie in one plane
// x = const. The velocities come out with the same bits as the plain
// evaluation (VelocityAt, FrameVelocity), because every quantity is computed
// by the same expression from the same inputs; the shortcuts only avoid
// computing a number twice.
#pragma once

#include <cstdint>
#include <vector>

#include "RibKernel.h"
#include "tarvelon/core/MathUtils.h"

namespace tarvelon {

class FieldSnapshot {
  public:
    struct Frame {
        std::uint32_t firstPoint = 0;  // into points_
        std::uint32_t firstRib = 0;    // into ribVector_ / ribSqr_
        std::int32_t ribs = 0;
        bool chained = false;  // rib k ends where rib k + 1 starts (points a_0..a_{n-1}, b_{n-1})
        bool planar = false;   // all vertices share the abscissa planeX
        bool split = false;    // chained, and every value held exactly as a pair of doubles
        Real planeX = 0;
        Real gamma = 0;
    };

    // Appends frames in order, with the circulation that scales each.
    void Clear();
    void AddFrame(const TVortexFrame& frame, Real gamma);
    std::size_t FrameCount() const { return frames_.size(); }
    // Whether frame i goes through the register-stack kernel.
    bool UsesKernel(std::size_t i) const { return frames_[i].split; }

    // Velocity of frame i at p with unit circulation: FrameVelocity's bits.
    T3dVector FrameVelocityAt(std::size_t i, const T3dPoint& p) const;
    // Sum over all frames of gamma times the frame's velocity, a frame left out
    // when one of its vertices lies nearer than h to p: VelocityAt's bits.
    T3dVector VelocityAt(const T3dPoint& p, Real h) const;
    // The same over frames [first, last) only.
    T3dVector VelocityAt(const T3dPoint& p, Real h, std::size_t first, std::size_t last,
                         T3dVector start) const;

  private:
    // split: p as a pair of doubles, or null where it cannot be held so.
    T3dVector FrameVelocity(const Frame& f, const T3dPoint& p, const SplitPoint* split) const;
    bool WithinCutoff(const Frame& f, const T3dPoint& p, Real h, Real hSquared) const;
    const T3dPoint& Vertex(const Frame& f, std::int32_t k) const {
        return points_[f.firstPoint + (f.chained ? k : 2 * k)];
    }

    std::vector<Frame> frames_;
    std::vector<T3dPoint> points_;
    std::vector<T3dVector> ribVector_;
    std::vector<Real> ribSqr_;
    // The same values as pairs of doubles for the register-stack kernel,
    // index for index.
    std::vector<SplitPoint> splitPoints_;
    std::vector<SplitRib> splitRibs_;
};

}  // namespace tarvelon
