#include "FieldSnapshot.h"

#include "Cutoff.h"

#include <cmath>

namespace tarvelon {
namespace {

bool SamePoint(const T3dPoint& a, const T3dPoint& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

}  // namespace

void FieldSnapshot::Clear() {
    frames_.clear();
    points_.clear();
    ribVector_.clear();
    ribSqr_.clear();
    splitPoints_.clear();
    splitRibs_.clear();
}

void FieldSnapshot::AddFrame(const TVortexFrame& frame, Real gamma) {
    AddFrames(1, [&frame, gamma](std::size_t) { return std::pair{&frame, gamma}; });
}

FieldSnapshot::Frame FieldSnapshot::Describe(const TVortexFrame& frame, Real gamma) {
    Frame f;
    f.ribs = static_cast<std::int32_t>(frame.Ribs.size());
    f.gamma = gamma;
    const std::vector<TRib>& ribs = frame.Ribs;
    // Bitwise equality (not merely numeric) of the shared vertices, so that the
    // vector to the point worked out once serves both ribs exactly; a signed
    // zero counts as different.
    f.chained = true;
    for (std::size_t k = 0; k + 1 < ribs.size(); ++k) {
        const T3dPoint& b = ribs[k].b;
        const T3dPoint& a = ribs[k + 1].a;
        f.chained = f.chained && SamePoint(a, b) && std::signbit(a.x) == std::signbit(b.x) &&
                    std::signbit(a.y) == std::signbit(b.y) &&
                    std::signbit(a.z) == std::signbit(b.z);
    }
    f.planar = !ribs.empty();
    f.planeX = ribs.empty() ? 0 : ribs[0].a.x;
    for (const TRib& rib : ribs) {
        f.planar = f.planar && rib.a.x == f.planeX && std::isfinite(rib.a.x);
    }
    return f;
}

void FieldSnapshot::Fill(Frame& f, const TVortexFrame& frame) {
    const std::vector<TRib>& ribs = frame.Ribs;
    T3dPoint* points = &points_[f.firstPoint];
    if (f.chained) {
        for (std::size_t k = 0; k < ribs.size(); ++k) {
            points[k] = ribs[k].a;
        }
        if (!ribs.empty()) {
            points[ribs.size()] = ribs.back().b;
        }
    } else {
        for (std::size_t k = 0; k < ribs.size(); ++k) {
            points[2 * k] = ribs[k].a;
            points[2 * k + 1] = ribs[k].b;
        }
    }
    for (std::size_t k = 0; k < ribs.size(); ++k) {
        const T3dVector r0 = VectorBetween(ribs[k].a, ribs[k].b);
        ribVector_[f.firstRib + k] = r0;
        ribSqr_[f.firstRib + k] = SqrLength(r0);
    }
    f.split = f.chained && !ribs.empty() && RibKernelAvailable();
    for (std::size_t i = 0; i < PointCount(f); ++i) {
        f.split = SplitOf(points[i], splitPoints_[f.firstPoint + i]) && f.split;
    }
    for (std::size_t k = f.firstRib; k < f.firstRib + ribs.size(); ++k) {
        f.split = SplitOf(ribVector_[k], ribSqr_[k], splitRibs_[k]) && f.split;
    }
}

bool FieldSnapshot::WithinCutoff(const Frame& f, const T3dPoint& p, Real h, Real hSquared) const {
    // A vertex at abscissa distance |dx| >= h lies at a computed distance of
    // at least h (the rounded root of the rounded square of dx is |dx|, and the
    // other squares only add), so a frame in a plane that far away is counted
    // without looking at its vertices.
    if (f.planar && std::fabs(f.planeX - p.x) > h * (1 + 1e-15L)) {
        return false;
    }
    const auto vertex = [this, &f](std::int32_t k) -> const T3dPoint& { return Vertex(f, k); };
    return AnyVertexWithin(vertex, f.ribs, p, h, hSquared);
}

T3dVector FieldSnapshot::FrameVelocityAt(std::size_t i, const T3dPoint& p) const {
    return FrameVelocityAt(i, Target(p));
}

T3dVector FieldSnapshot::FrameVelocityAt(std::size_t i, const Target& t) const {
    return FrameVelocity(frames_[i], t.p, t.held ? &t.split : nullptr);
}

T3dVector FieldSnapshot::FrameVelocity(const Frame& f, const T3dPoint& p,
                                       const SplitPoint* split) const {
    Real vx = 0, vy = 0, vz = 0;
    if (f.ribs == 0) {
        return T3dVector{};
    }
    if (f.split && split != nullptr) {
        return RibKernelVelocity(&splitRibs_[f.firstRib], &splitPoints_[f.firstPoint], f.ribs,
                                 *split, VectorBetween(points_[f.firstPoint], p));
    }
    const T3dVector* r0s = &ribVector_[f.firstRib];
    const Real* sq0s = &ribSqr_[f.firstRib];
    const T3dPoint* pts = &points_[f.firstPoint];
    const std::ptrdiff_t stride = f.chained ? 1 : 2;

    // The length of p - a, worked out once per vertex: for a chained frame the
    // |p - b| of one rib is the |p - a| of the next. The vectors themselves
    // are recomputed from the vertices (the same bits), which is cheaper here
    // than keeping them.
    Real len1 = std::sqrt(SqrLength(VectorBetween(pts[0], p)));
    for (std::int32_t k = 0; k < f.ribs; ++k) {
        const T3dPoint& a = pts[stride * k];
        const T3dPoint& b = pts[stride * k + 1];
        const T3dVector& r0 = r0s[k];
        const T3dVector r2 = VectorBetween(b, p);
        const Real len2 = std::sqrt(SqrLength(r2));
        const Real t1 = -DotProduct(r0, r2) / len2;
        const T3dVector r1 = VectorBetween(a, p);
        const T3dVector c = CrossProduct(r0, r1);
        if (!(std::fabs(c.x) < 1e-10L && std::fabs(c.y) < 1e-10L && std::fabs(c.z) < 1e-10L)) {
            const Real dot01 = DotProduct(r0, r1);
            const Real t2 = dot01 / len1;
            const Real kk = (t2 + t1) / FourPi;
            const Real d = sq0s[k] * SqrLength(r1) - dot01 * dot01;
            const Real scale = kk / d;
            vx = vx + c.x * scale;
            vy = vy + c.y * scale;
            vz = vz + c.z * scale;
        } else {
            vx = vx + 0;
            vy = vy + 0;
            vz = vz + 0;
        }
        if (f.chained) {
            len1 = len2;
        } else if (k + 1 < f.ribs) {
            len1 = std::sqrt(SqrLength(VectorBetween(pts[stride * (k + 1)], p)));
        }
    }
    return T3dVector{vx, vy, vz};
}

T3dVector FieldSnapshot::VelocityAt(const T3dPoint& p, Real h, std::size_t first, std::size_t last,
                                    T3dVector start) const {
    const Real h2 = h * h;
    const Target t(p);
    const SplitPoint* splitP = t.held ? &t.split : nullptr;
    T3dVector v = start;
    for (std::size_t i = first; i < last; ++i) {
        const Frame& f = frames_[i];
        if (!WithinCutoff(f, p, h, h2)) {
            v = AddVectors(v, ScaleVector(FrameVelocity(f, p, splitP), f.gamma));
        }
    }
    return v;
}

T3dVector FieldSnapshot::VelocityAt(const T3dPoint& p, Real h) const {
    return VelocityAt(p, h, 0, frames_.size(), T3dVector{});
}

}  // namespace tarvelon
