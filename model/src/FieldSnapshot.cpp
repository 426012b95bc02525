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
}

void FieldSnapshot::AddFrame(const TVortexFrame& frame, Real gamma) {
    Frame f;
    f.firstPoint = static_cast<std::uint32_t>(points_.size());
    f.firstRib = static_cast<std::uint32_t>(ribVector_.size());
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
    if (f.chained) {
        for (const TRib& rib : ribs) {
            points_.push_back(rib.a);
        }
        if (!ribs.empty()) {
            points_.push_back(ribs.back().b);
        }
    } else {
        for (const TRib& rib : ribs) {
            points_.push_back(rib.a);
            points_.push_back(rib.b);
        }
    }
    for (const TRib& rib : ribs) {
        const T3dVector r0 = VectorBetween(rib.a, rib.b);
        ribVector_.push_back(r0);
        ribSqr_.push_back(SqrLength(r0));
    }
    frames_.push_back(f);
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
    const Frame& f = frames_[i];
    T3dVector v{};
    if (f.ribs == 0) {
        return v;
    }
    const T3dVector* r0s = &ribVector_[f.firstRib];
    const Real* sq0s = &ribSqr_[f.firstRib];
    const T3dPoint* pts = &points_[f.firstPoint];
    const int stride = f.chained ? 1 : 2;

    // r1 = p - a and its length; for a chained frame the r2 = p - b of one rib
    // is the r1 of the next.
    T3dVector r1 = VectorBetween(pts[0], p);
    Real sq1 = SqrLength(r1);
    Real len1 = std::sqrt(sq1);
    for (std::int32_t k = 0; k < f.ribs; ++k) {
        const T3dPoint& b = f.chained ? pts[k + 1] : pts[2 * k + 1];
        const T3dVector r2 = VectorBetween(b, p);
        const Real sq2 = SqrLength(r2);
        const Real len2 = std::sqrt(sq2);
        const T3dVector& r0 = r0s[k];
        const T3dVector c = CrossProduct(r0, r1);
        T3dVector s{};
        if (!(std::fabs(c.x) < 1e-10L && std::fabs(c.y) < 1e-10L && std::fabs(c.z) < 1e-10L)) {
            const Real t1 = -DotProduct(r0, r2) / len2;
            const Real dot01 = DotProduct(r0, r1);
            const Real t2 = dot01 / len1;
            const Real kk = (t2 + t1) / FourPi;
            const Real d = sq0s[k] * sq1 - dot01 * dot01;
            s = ScaleVector(c, kk / d);
        }
        v = AddVectors(v, s);
        if (k + 1 < f.ribs) {
            if (f.chained) {
                r1 = r2;
                sq1 = sq2;
                len1 = len2;
            } else {
                r1 = VectorBetween(pts[stride * (k + 1)], p);
                sq1 = SqrLength(r1);
                len1 = std::sqrt(sq1);
            }
        }
    }
    return v;
}

T3dVector FieldSnapshot::VelocityAt(const T3dPoint& p, Real h, std::size_t first, std::size_t last,
                                    T3dVector start) const {
    const Real h2 = h * h;
    T3dVector v = start;
    for (std::size_t i = first; i < last; ++i) {
        const Frame& f = frames_[i];
        if (!WithinCutoff(f, p, h, h2)) {
            v = AddVectors(v, ScaleVector(FrameVelocityAt(i, p), f.gamma));
        }
    }
    return v;
}

T3dVector FieldSnapshot::VelocityAt(const T3dPoint& p, Real h) const {
    return VelocityAt(p, h, 0, frames_.size(), T3dVector{});
}

}  // namespace tarvelon
