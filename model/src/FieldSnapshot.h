// A packed copy of the frames for evaluating the velocity at many points:
// every frame's vertices stored once and contiguously, each rib's vector and
// squared length worked out once, and a flag for frames that lie in one plane
// x = const. The velocities come out with the same bits as the plain
// evaluation (VelocityAt, FrameVelocity), because every quantity is computed
// by the same expression from the same inputs; the shortcuts only avoid
// computing a number twice.
#pragma once

#include <cstdint>
#include <utility>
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
    // Appends count frames at once, frameAt(i) giving the i-th frame and its
    // circulation as a pair (const TVortexFrame*, Real); the frames are
    // packed in parallel.
    template <class FrameAt>
    void AddFrames(std::size_t count, const FrameAt& frameAt);
    std::size_t FrameCount() const { return frames_.size(); }
    // Whether frame i goes through the register-stack kernel.
    bool UsesKernel(std::size_t i) const { return frames_[i].split; }

    // A point the velocity is wanted at, with its coordinates as pairs of
    // doubles where they can be held so; made once, used for every frame.
    struct Target {
        explicit Target(const T3dPoint& point) : p(point), held(SplitOf(point, split)) {}
        T3dPoint p;
        SplitPoint split;
        bool held;
    };

    // Velocity of frame i at p with unit circulation: FrameVelocity's bits.
    T3dVector FrameVelocityAt(std::size_t i, const T3dPoint& p) const;
    T3dVector FrameVelocityAt(std::size_t i, const Target& t) const;
    // Sum over all frames of gamma times the frame's velocity, a frame left out
    // when one of its vertices lies nearer than h to p: VelocityAt's bits.
    T3dVector VelocityAt(const T3dPoint& p, Real h) const;
    // The same over frames [first, last) only.
    T3dVector VelocityAt(const T3dPoint& p, Real h, std::size_t first, std::size_t last,
                         T3dVector start) const;

  private:
    static Frame Describe(const TVortexFrame& frame, Real gamma);
    static std::size_t PointCount(const Frame& f) {
        return f.ribs == 0 ? 0 : static_cast<std::size_t>(f.chained ? f.ribs + 1 : 2 * f.ribs);
    }
    void Fill(Frame& f, const TVortexFrame& frame);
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

template <class FrameAt>
void FieldSnapshot::AddFrames(std::size_t count, const FrameAt& frameAt) {
    const std::size_t first = frames_.size();
    frames_.resize(first + count);
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(count);
#pragma omp parallel for schedule(static)
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        const auto [frame, gamma] = frameAt(static_cast<std::size_t>(i));
        frames_[first + static_cast<std::size_t>(i)] = Describe(*frame, gamma);
    }
    std::size_t points = points_.size(), ribs = ribVector_.size();
    for (std::size_t i = first; i < frames_.size(); ++i) {
        frames_[i].firstPoint = static_cast<std::uint32_t>(points);
        frames_[i].firstRib = static_cast<std::uint32_t>(ribs);
        points += PointCount(frames_[i]);
        ribs += static_cast<std::size_t>(frames_[i].ribs);
    }
    points_.resize(points);
    splitPoints_.resize(points);
    ribVector_.resize(ribs);
    ribSqr_.resize(ribs);
    splitRibs_.resize(ribs);
#pragma omp parallel for schedule(static)
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        Fill(frames_[first + static_cast<std::size_t>(i)],
             *frameAt(static_cast<std::size_t>(i)).first);
    }
}

}  // namespace tarvelon
