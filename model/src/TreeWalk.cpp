// The tree mode's walk for one target: the frames summed exactly, the near
// rings whole, the far clusters' proxy rings and the rings far enough for
// their axisymmetric part, then the sums.
#include "TreeField.h"

#include <algorithm>
#include <cmath>

#include "Rings.h"
#include "TreeParts.h"

namespace tarvelon {

using tree::Lists;
using tree::Rings;
using tree::ThreadLists;

std::size_t TreeField::Ribs(std::span<const RingRun> runs, const std::vector<RingShape>& shapes) {
    std::size_t ribs = 0;
    for (const RingRun& run : runs) {
        ribs += static_cast<std::size_t>(run.end - run.begin) *
                static_cast<std::size_t>(shapes[static_cast<std::size_t>(run.shape)].ribs);
    }
    return ribs;
}

void TreeField::AddExact(const double p[3], bool cut, double h, std::size_t first,
                         std::size_t last) const {
    std::vector<std::uint32_t>& ranges = ThreadLists().ranges;
    for (std::size_t f = first; f < last; ++f) {
        if (cut && field_.LeftOut(f, p, h)) {
            continue;
        }
        const std::uint32_t begin = field_.FirstRib(f), end = field_.EndRib(f);
        if (!ranges.empty() && ranges.back() == begin) {
            ranges.back() = end;
        } else {
            ranges.push_back(begin);
            ranges.push_back(end);
        }
    }
}

namespace {

// Ring at (a column of rings) of shape onto the last run, or a run of its own.
void Append(std::vector<RingRun>& runs, std::uint32_t at, std::int32_t shape) {
    if (!runs.empty() && runs.back().end == at && runs.back().shape == shape) {
        ++runs.back().end;
    } else {
        runs.push_back(RingRun{at, at + 1, shape});
    }
}

}  // namespace

bool TreeField::RingLeftOut(std::size_t j, const double p[3], double h) const {
    const RingSource& ring = rings_[j];
    const RingPoint& at = ringPoints_[j];
    const Shape& shape = shapes_[static_cast<std::size_t>(ring.shape)];
    const double dx = p[0] - ring.x;
    for (std::int32_t k = 0; k < shape.n; ++k) {
        const T3dPoint v = shape.vertices.Vertex(at.p0, at.radius, k);
        const double dy = p[1] - static_cast<double>(v.y), dz = p[2] - static_cast<double>(v.z);
        if (NearerThan(dx * dx + dy * dy + dz * dz, h)) {
            return true;
        }
    }
    return false;
}

void TreeField::AddRings(const double p[3], bool cut, double h, std::size_t first, std::size_t last,
                         std::vector<RingRun>& runs, std::vector<RingRun>& axial) const {
    // A ring's vertices lie on its circle, so none is nearer the target than
    // the distance in the meridian plane; the vertices are looked at only
    // when that leaves the cut-off in doubt (the rounding of the vertices
    // allowed for many times over).
    const double rho = std::sqrt(p[1] * p[1] + p[2] * p[2]);
    const double clear = h * (1 + 1e-9);
    for (std::size_t j = first; j < last; ++j) {
        const RingSource& ring = rings_[j];
        const double dx = p[0] - ring.x, dr = std::fabs(rho - ring.r) - 1e-12 * ring.r;
        const double distance = std::sqrt(dx * dx + std::max(dr, 0.0) * dr);
        const bool surelyOut = dr > 0 && distance > clear;
        if (cut && !surelyOut && RingLeftOut(j, p, h)) {
            continue;
        }
        if ((!cut || surelyOut) && AxialFar(ring.shape, distance, ring.r, rho)) {
            Append(axial, static_cast<std::uint32_t>(j), ring.shape);
        } else {
            Append(runs, static_cast<std::uint32_t>(j), ring.shape);
        }
    }
}

void TreeField::AddAttachedRings(const double p[3], bool cut, double h, std::vector<RingRun>& runs,
                                 std::vector<RingRun>& axial) const {
    const std::uint32_t first = static_cast<std::uint32_t>(rings_.size() + proxyRings_.size());
    const double rho = std::sqrt(p[1] * p[1] + p[2] * p[2]);
    const double clear = h * (1 + 1e-9);
    for (std::size_t k = 0; k < attachedRings_.size(); ++k) {
        const AttachedRing& ring = attachedRings_[k];
        const std::uint32_t at = first + static_cast<std::uint32_t>(k);
        // Its vertices lie on its circle to a rounding's worth (as for the
        // free rings): far in the meridian plane, none is within the cut-off.
        const double dx = p[0] - ring.x, dr = std::fabs(rho - ring.r) - 1e-12 * ring.r;
        const double distance = std::sqrt(dx * dx + std::max(dr, 0.0) * dr);
        if (dr > 0 && distance > clear && AxialFar(ring.shape, distance, ring.r, rho)) {
            Append(axial, at, ring.shape);
            continue;
        }
        if (cut && field_.LeftOut(k, p, h)) {
            continue;
        }
        Append(runs, at, ring.shape);
    }
}

void TreeField::Traverse(const double p[3], bool cut, double h) const {
    Lists& l = ThreadLists();
    const double rho = std::sqrt(p[1] * p[1] + p[2] * p[2]);
    // Far enough that the cut-off can leave out none of a cluster's rings.
    const double clear = cut ? h * (1 + 1e-9) + 1e-12 : -HUGE_VAL;
    const double theta = settings_.pointTheta;
    const std::uint32_t proxiesPerCluster =
        static_cast<std::uint32_t>((settings_.degree + 1) * (settings_.degree + 1));
    l.ranges.clear();
    l.wholes.clear();
    l.far.clear();
    l.axial.clear();
    // The frames summed exactly at every target, as ranges of ribs, then the
    // near clusters' rings, whole.
    AddExact(p, cut, h, exactBegin_, directEnd_);
    AddAttachedRings(p, cut, h, l.wholes, l.axial);
    for (const Shape& shape : shapes_) {
        if (shape.root < 0) {
            continue;
        }
        l.stack.clear();
        l.stack.push_back(shape.root);
        while (!l.stack.empty()) {
            const Node& node = nodes_[static_cast<std::size_t>(l.stack.back())];
            l.stack.pop_back();
            const double dx = p[0] - node.cx, dr = rho - node.cr;
            const double d = std::sqrt(dx * dx + dr * dr);
            const bool far = node.radius < theta * d && d - node.radius > clear;
            const bool axial =
                d - node.radius > clear && AxialFar(node.shape, d - node.radius, node.hi[1], rho);
            if (far && node.proxies) {
                (axial ? l.axial : l.far)
                    .push_back(
                        RingRun{node.proxyRing, node.proxyRing + proxiesPerCluster, node.shape});
            } else if (axial && !node.proxies) {
                // No more rings than it would have proxies.
                l.axial.push_back(RingRun{node.first, node.first + node.count, node.shape});
            } else if (far || node.child[0] < 0) {
                AddRings(p, cut, h, node.first, node.first + node.count, l.wholes, l.axial);
            } else {
                l.stack.push_back(node.child[1]);
                l.stack.push_back(node.child[0]);
            }
        }
    }
}

T3dVector TreeField::Evaluate(const T3dPoint& point, bool cut, double h) const {
    if (inOrder_) {
        // Every frame summed exactly, as the fast mode sums them.
        return cut ? field_.VelocityAt(point, h)
                   : field_.VelocityOfFrames(point, 0, field_.FrameCount());
    }
    const double p[3] = {static_cast<double>(point.x), static_cast<double>(point.y),
                         static_cast<double>(point.z)};
    Traverse(p, cut, h);
    const Lists& l = ThreadLists();
    double v[3] = {0, 0, 0};
    field_.AddRanges(p, l.ranges, v);
    double w[3] = {0, 0, 0};
    SumRingsAt(Wholes(), wholeShapes_.data(), l.wholes.data(), l.wholes.size(), p, w);
    SumRingsAt(Wholes(), wholeShapes_.data(), l.far.data(), l.far.size(), p, w, FarAccuracy());
    SumAxialRings(Wholes(), axialShapes_.data(), l.axial.data(), l.axial.size(), p, w);
    for (int c = 0; c < 3; ++c) {
        v[c] += w[c];
    }
    return T3dVector{v[0], v[1], v[2]};
}

TreeField::Work TreeField::WorkAt(const T3dPoint& point, Real h) const {
    const double p[3] = {static_cast<double>(point.x), static_cast<double>(point.y),
                         static_cast<double>(point.z)};
    Work w;
    if (inOrder_) {
        w.exactRibs = allRibs_;
        return w;
    }
    Traverse(p, true, static_cast<double>(h));
    const Lists& l = ThreadLists();
    for (std::size_t i = 0; i < l.ranges.size(); i += 2) {
        w.exactRibs += l.ranges[i + 1] - l.ranges[i];
    }
    w.exactRibs += Ribs(l.wholes, wholeShapes_);
    w.proxyRibs = Ribs(l.far, wholeShapes_);
    w.axialRings = Rings(l.axial);
    return w;
}

T3dVector TreeField::VelocityAt(const T3dPoint& p, Real h) const {
    return Evaluate(p, true, static_cast<double>(h));
}

}  // namespace tarvelon
