// A packed double-precision copy of the frames for the fast mode: every rib
// as a lane of structure-of-arrays columns (its two ends, its vector and
// squared length, the circulation of its frame), so that a vector unit works
// on many ribs per instruction. The sums follow the exact formulas in double
// precision with the same guards: a segment whose cross product vanishes adds
// nothing, and a frame with a vertex nearer than h to the point is left out.
// Each point's sum goes through its ribs in one fixed order, whatever the
// number of threads; instruction sets of different widths may differ in the
// last bits.
#pragma once

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "tarvelon/core/MathUtils.h"

namespace tarvelon {

// The columns of the ribs, padded past the end so that a full vector can be
// loaded at any rib.
struct DoubleRibColumns {
    const double *ax, *ay, *az, *bx, *by, *bz, *rx, *ry, *rz, *sq, *g;
};

// Adds to out the velocity at p of the ribs of each range [begin, end),
// each scaled by its frame's circulation, in a fixed order. Chosen at run
// time by the processor (see VectorPathName).
void SumRibVelocities(const DoubleRibColumns& ribs, const std::uint32_t* ranges,
                      std::size_t rangeCount, const double p[3], double out[3]);

// Rings summed with vector lanes over rings. Ring i lies at (x[i], r[i])
// with weight g[i] (its circulation over 4 pi); the columns are padded past
// the end so that a full vector can be loaded at any ring. A shape's ribs 0
// to ribs - 1 on the ring of radius 1 run from vertex k to k + 1, the
// vertices (vy[k], vz[k]) for k = 0 .. ribs, along (ey[k], ez[k]), of
// squared length sq[k]; cross[k] = ey[k] vz[k] - ez[k] vy[k] and dot[k] =
// ey[k] vy[k] + ez[k] vz[k]; big[k] is the larger of |ey[k]| and |ez[k]|,
// least the least of those.
struct RingColumns {
    const double *x, *r, *g;
};
struct RingShape {
    std::int32_t ribs = 0;
    const double *vy = nullptr, *vz = nullptr, *ey = nullptr, *ez = nullptr, *sq = nullptr,
                 *cross = nullptr, *dot = nullptr, *big = nullptr;
    double least = 0;
    // The ribs' common squared length where every rib's agrees with rib 0's
    // to 1e-14 (a regular polygon's), else 0.
    double sqAll = 0;
};
// The ribs 0 to ribs - 1 of a ring whose vertices on the ring of radius 1
// are (unitY[k], unitZ[k]) (vertex n the first again), their columns kept
// in out.
RingShape MakeRingShape(const std::vector<double>& unitY, const std::vector<double>& unitZ,
                        std::int32_t ribs, std::vector<double> (&out)[8]);
// Rings [begin, end) of one shape.
struct RingRun {
    std::uint32_t begin = 0, end = 0;
    std::int32_t shape = 0;
};
// How the ring sums take their reciprocal square roots and reciprocals on
// AVX-512 (elsewhere all are full): from the processor's 14-bit estimates,
// by two Newton steps (Full, 53 bits), one step of third order (Coarse,
// some 42 bits) or one Newton step (Rough, some 28 bits; its error, always
// low, is centred by a constant factor on the ring's weight). Coarse and
// Rough are for far rings, where the tree's tolerance allows.
enum class RingAccuracy { Full, Coarse, Rough };
// Adds to out the velocity at p of the rings of each run, in a fixed order,
// by the same formulas and guard as SumRibVelocities with the ring's radius
// taken out of them: each vertex's distance is worked out once for its two
// ribs, and a ring's circulation applied once. Its last bits differ from
// SumRibVelocities'.
void SumRingsAt(const RingColumns& rings, const RingShape* shapes, const RingRun* runs,
                std::size_t runCount, const double p[3], double out[3],
                RingAccuracy accuracy = RingAccuracy::Full);
// The same at p = (x, y, 0) for rings that are their own mirror image in
// the plane z = 0 (vertex 0 in that plane), by halves: ribs k and n - 1 - k
// give the same x and y there, so the shape's ribs are 0 to n/2 - 1 and the
// weights twice the circulation over 4 pi. Adds the x and y to out[0] and
// out[1]; p[2] is not read.
void SumHalfRingsInPlane(const RingColumns& rings, const RingShape* shapes, const RingRun* runs,
                         std::size_t runCount, const double p[2], double out[2],
                         RingAccuracy accuracy = RingAccuracy::Full);

// Rings by the closed form of their field's axisymmetric part. A regular
// polygon of n ribs about the axis, turned through every angle, is a spread
// of circular rings of radii from r cos(pi / n) to r: Gauss-Legendre over a
// rib's angle puts it on `nodes` circles of radii factor[j] r carrying
// weight[j] of the circulation (its sense included). What the average
// leaves out is the polygon's n-fold part, which falls off as e^(-n u) with
// cosh u = 1 + D^2 / (2 r rho) for a target at meridian distance D and
// distance rho from the axis (AxialFar). The circle's field comes from the
// complete elliptic integrals by the arithmetic-geometric mean, without the
// cancellations near the axis or at small modulus.
struct AxialShape {
    std::int32_t nodes = 0;  // 0: not summed this way
    double factor[2] = {1, 1}, weight[2] = {0, 0};
};
// For a regular polygon of n ribs whose vertices turn the way of sense (1
// from y to z, -1 the other way).
AxialShape MakeAxialShape(std::int32_t ribs, double sense);
// Adds to out the velocity at p of the rings of each run by their shapes'
// AxialShape (the weights over 4 pi in rings.g, as for SumRingsAt), lanes
// over rings, in a fixed order. Shapes of no nodes add nothing.
void SumAxialRings(const RingColumns& rings, const AxialShape* shapes, const RingRun* runs,
                   std::size_t runCount, const double p[3], double out[3]);

// Whether a point at squared distance sq is nearer than h (the root taken
// only where the squares alone cannot tell).
inline bool NearerThan(double sq, double h) {
    const double h2 = h * h;
    return sq < h2 * (1 - 1e-14) || (sq <= h2 * (1 + 1e-14) && std::sqrt(sq) < h);
}

class DoubleField {
  public:
    void Clear();
    // Appends count frames at once, frameAt(i) giving the i-th frame and its
    // circulation as a pair (const TVortexFrame*, Real); packed in parallel.
    template <class FrameAt>
    void AddFrames(std::size_t count, const FrameAt& frameAt);
    std::size_t FrameCount() const { return frames_.size(); }

    // Sum over all frames of gamma times the frame's velocity at p, a frame
    // left out when one of its vertices lies nearer than h to p.
    T3dVector VelocityAt(const T3dPoint& p, Real h) const;
    // The same over frames [first, last), none left out.
    T3dVector VelocityOfFrames(const T3dPoint& p, std::size_t first, std::size_t last) const;

    // For evaluations that pick their own frames (TreeField): frame i's ribs
    // [first, end) in the columns, whether VelocityAt would leave it out at p,
    // and the sum over ribs ranges ([begin, end) pairs) added to out, in the
    // order given.
    std::uint32_t FirstRib(std::size_t i) const { return frames_[i].firstRib; }
    std::uint32_t EndRib(std::size_t i) const {
        return frames_[i].firstRib + static_cast<std::uint32_t>(frames_[i].ribs);
    }
    bool LeftOut(std::size_t i, const double p[3], double h) const {
        return CutOff(frames_[i], p, h);
    }
    void AddRanges(const double p[3], const std::vector<std::uint32_t>& ranges,
                   double out[3]) const;

    // A ring of n ribs at (x, r) with circulation g, the vertices at
    // (x, r unitY[k], r unitZ[k]), worked out in double precision.
    struct Ring {
        double x = 0, r = 0, g = 0;
        const double* unitY = nullptr;
        const double* unitZ = nullptr;
        std::int32_t n = 0;
    };
    // Appends count such rings at once, ringAt(i) giving the i-th; packed in
    // parallel.
    template <class RingAt>
    void AddRings(std::size_t count, const RingAt& ringAt);

  private:
    struct Frame {
        std::uint32_t firstRib = 0;
        std::int32_t ribs = 0;
        // The box of the frame's vertices, widened by a rounding's worth: a
        // point farther than h outside it has no vertex nearer than h.
        double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    };
    void Describe(Frame& f, const TVortexFrame& frame, Real gamma);
    void DescribeRing(Frame& f, const Ring& ring);
    void Pad();
    DoubleRibColumns Columns() const;
    bool CutOff(const Frame& f, const double p[3], double h) const;
    T3dVector Sum(const double p[3], const std::vector<std::uint32_t>& ranges) const;

    std::vector<Frame> frames_;
    std::size_t ribs_ = 0;  // ribs in use; the columns hold padding beyond
    std::vector<double> ax_, ay_, az_, bx_, by_, bz_, rx_, ry_, rz_, sq_, g_;
};

template <class FrameAt>
void DoubleField::AddFrames(std::size_t count, const FrameAt& frameAt) {
    const std::size_t first = frames_.size();
    frames_.resize(first + count);
    std::size_t ribs = ribs_;
    const std::size_t ribsBefore = ribs_;
    for (std::size_t i = 0; i < count; ++i) {
        Frame& f = frames_[first + i];
        f.firstRib = static_cast<std::uint32_t>(ribs);
        f.ribs = static_cast<std::int32_t>(frameAt(i).first->Ribs.size());
        ribs += static_cast<std::size_t>(f.ribs);
    }
    ribs_ = ribs;
    Pad();
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(count);
    // Threads only where the work outweighs waking them (a few dozen frames
    // are packed in microseconds); the frames handed out a few at a time, as
    // their rib counts differ (the walls' rings and the disk's frames).
#pragma omp parallel for schedule(dynamic, 8) if (ribs - ribsBefore > 4096)
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        const auto [frame, gamma] = frameAt(static_cast<std::size_t>(i));
        Describe(frames_[first + static_cast<std::size_t>(i)], *frame, gamma);
    }
}

template <class RingAt>
void DoubleField::AddRings(std::size_t count, const RingAt& ringAt) {
    const std::size_t first = frames_.size();
    frames_.resize(first + count);
    std::size_t ribs = ribs_;
    for (std::size_t i = 0; i < count; ++i) {
        Frame& f = frames_[first + i];
        f.firstRib = static_cast<std::uint32_t>(ribs);
        const Ring ring = ringAt(i);
        f.ribs = ring.n;
        ribs += static_cast<std::size_t>(f.ribs);
    }
    ribs_ = ribs;
    Pad();
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(count);
#pragma omp parallel for schedule(static) if (n > 500)
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        DescribeRing(frames_[first + static_cast<std::size_t>(i)],
                     ringAt(static_cast<std::size_t>(i)));
    }
}

}  // namespace tarvelon
