// The tree mode's field built from a model: the free frames that are built
// rings grouped by shape into trees over (x, r), the clusters' proxy rings,
// the attached frames that are rings about the axis, and the columns the
// kernels over rings read.
#include "TreeField.h"

#include <omp.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <numeric>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "Rings.h"
#include "TreeParts.h"
#include "tarvelon/core/Numbers.h"

namespace tarvelon {

using tree::Chebyshev;
using tree::HalfWidth;
using tree::kPi;

namespace {

bool SamePoint(const T3dPoint& a, const T3dPoint& b) {
    return SameBits(a.x, b.x) && SameBits(a.y, b.y) && SameBits(a.z, b.z);
}

// The nearest distance from the origin to the segment a-b in a plane.
double DistanceToSegment(double ay, double az, double by, double bz) {
    const double dy = by - ay, dz = bz - az;
    const double sq = dy * dy + dz * dz;
    double t = sq > 0 ? -(ay * dy + az * dz) / sq : 0;
    t = std::clamp(t, 0.0, 1.0);
    const double y = ay + t * dy, z = az + t * dz;
    return std::sqrt(y * y + z * z);
}

// The clusters of rings hold at most this many.
constexpr std::uint32_t kRingLeaf = 8;

}  // namespace

void TreeField::Build(const TubeModel& model, bool withAttached, const TreeSettings& settings) {
    settings_ = settings;
    field_.Clear();
    direct_.clear();
    rings_.clear();
    ringPoints_.clear();
    shapes_.clear();
    nodes_.clear();
    proxyCount_ = 0;
    attachedRings_.clear();
    exactBegin_ = 0;
    ringX_.clear();
    ringR_.clear();
    wholeG_.clear();
    halfG_.clear();
    halfShapes_.clear();
    wholeShapes_.clear();
    axialShapes_.clear();
    proxyRings_.clear();
    clusters_.clear();

    const std::size_t attached = withAttached ? model.VortexFrames.size() : 0;
    attached_ = attached;
    const TVortexFrameArray& free = model.FreeFrames;

    // Which free frames are rings, and where.
    std::map<std::int32_t, RingVertices> tables;
    for (const TVortexFrame& frame : free) {
        const std::int32_t n = static_cast<std::int32_t>(frame.Ribs.size());
        if (n > 0 && tables.find(n) == tables.end()) {
            tables.emplace(n, RingVertices::Of(n));
        }
    }
    struct Placed {
        bool ring = false;
        double x = 0, r = 0, dirY = 0, dirZ = 0;
        Real radius = 0;
        T3dPoint p0{};
    };
    std::vector<Placed> placed(free.size());
    const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(free.size());
    std::size_t freeRibs = 0;
    for (const TVortexFrame& frame : free) {
        freeRibs += frame.Ribs.size();
    }
    // Threads only where the work outweighs waking them: some 30 000 ribs
    // (2000 frames of the default tube, 200 of a finer level's); a few
    // frames at a time, so that the threads finish together.
#pragma omp parallel for schedule(dynamic, 4) if (freeRibs > 30000)
    for (std::ptrdiff_t i = 0; i < count; ++i) {
        const TVortexFrame& frame = free[static_cast<std::size_t>(i)];
        Placed& out = placed[static_cast<std::size_t>(i)];
        const auto table = tables.find(static_cast<std::int32_t>(frame.Ribs.size()));
        if (table == tables.end() || !table->second.Made(frame)) {
            continue;
        }
        const T3dPoint p0 = frame.Ribs[0].a;
        const Real radius = RingVertices::Radius(p0);
        out.x = static_cast<double>(p0.x);
        out.r = static_cast<double>(radius);
        out.dirY = static_cast<double>(p0.y / radius);
        out.dirZ = static_cast<double>(p0.z / radius);
        out.p0 = p0;
        out.radius = radius;
        const double g = static_cast<double>(frame.Gamma);
        out.ring = radius > 0 && std::isfinite(out.x) && std::isfinite(out.r) &&
                   std::isfinite(out.dirY) && std::isfinite(out.dirZ) && std::isfinite(g);
    }

    // The rings by shape, in the order of the frames.
    std::map<std::tuple<std::int32_t, double, double>, std::int32_t> shapeOf;
    std::vector<std::vector<RingSource>> byShape;
    for (std::size_t i = 0; i < free.size(); ++i) {
        const std::uint32_t frame = static_cast<std::uint32_t>(i);
        const Placed& p = placed[i];
        if (!p.ring) {
            direct_.push_back(frame);
            continue;
        }
        const std::int32_t n = static_cast<std::int32_t>(free[i].Ribs.size());
        const auto key = std::tuple{n, p.dirY, p.dirZ};
        auto found = shapeOf.find(key);
        if (found == shapeOf.end()) {
            found = shapeOf.emplace(key, static_cast<std::int32_t>(shapes_.size())).first;
            Shape s;
            s.n = n;
            s.dirY = p.dirY;
            s.dirZ = p.dirZ;
            s.vertices = tables.at(n);
            for (std::int32_t k = 0; k < n; ++k) {
                const auto [c, sn] = s.vertices.Direction(k);
                s.unitY.push_back(k == 0 ? p.dirY : static_cast<double>(c));
                s.unitZ.push_back(k == 0 ? p.dirZ : static_cast<double>(sn));
            }
            for (std::int32_t k = 0; k < n; ++k) {
                const std::size_t a = static_cast<std::size_t>(k);
                const std::size_t b = k + 1 == n ? 0 : a + 1;
                s.inner = std::min(
                    s.inner, DistanceToSegment(s.unitY[a], s.unitZ[a], s.unitY[b], s.unitZ[b]));
            }
            // A rounding's worth nearer, so that the box always holds the ribs.
            s.inner *= 1 - 1e-12;
            s.mirrored = n % 2 == 0 && s.dirZ == 0;
            for (std::int32_t k = 1; k < n && s.mirrored; ++k) {
                const std::size_t a = static_cast<std::size_t>(k);
                const std::size_t b = static_cast<std::size_t>(n - k);
                s.mirrored = std::fabs(s.unitY[a] - s.unitY[b]) <= 1e-15 &&
                             std::fabs(s.unitZ[a] + s.unitZ[b]) <= 1e-15;
            }
            shapes_.push_back(std::move(s));
            byShape.emplace_back();
        }
        byShape[static_cast<std::size_t>(found->second)].push_back(
            RingSource{p.x, p.r, static_cast<double>(free[i].Gamma), frame, found->second});
    }
    for (std::size_t s = 0; s < shapes_.size(); ++s) {
        const std::uint32_t first = static_cast<std::uint32_t>(rings_.size());
        rings_.insert(rings_.end(), byShape[s].begin(), byShape[s].end());
        shapes_[s].root = Split(static_cast<std::int32_t>(s), first,
                                static_cast<std::uint32_t>(byShape[s].size()));
    }
    ringPoints_.resize(rings_.size());
    for (std::size_t j = 0; j < rings_.size(); ++j) {
        const Placed& p = placed[rings_[j].frame];
        ringPoints_[j] = RingPoint{p.p0, p.radius};
    }
    MakeProxies();
    // The frames packed: all of them in the fast mode's order when no
    // cluster is far enough to have proxies and no ring is summed by its
    // axisymmetric part (every sum is then the fast mode's own), else the
    // attached frames (the rings first) and the free frames that are not
    // rings (the free rings are summed from rings_ and the shapes).
    const std::size_t freeShapes = shapes_.size();
    std::vector<std::uint32_t> attachedOrder(attached);
    std::iota(attachedOrder.begin(), attachedOrder.end(), 0u);
    FindAttachedRings(model, attachedOrder);
    bool axial = false;
    for (Shape& shape : shapes_) {
        MakeAxial(shape);
        axial = axial || shape.axial.nodes > 0;
    }
    const bool inOrder = proxyCount_ == 0 && !axial;
    inOrder_ = inOrder;
    if (inOrder) {
        shapes_.resize(freeShapes);
        attachedRings_.clear();
        std::iota(attachedOrder.begin(), attachedOrder.end(), 0u);
    }
    MakeColumns();

    exactBegin_ = attachedRings_.size();
    directEnd_ = attached + (inOrder ? free.size() : direct_.size());
    field_.AddFrames(directEnd_, [&, inOrder](std::size_t i) {
        if (i < attached) {
            const std::uint32_t k = attachedOrder[i];
            return std::pair{&model.VortexFrames[k], model.Gammas[k]};
        }
        const std::size_t k = i - attached;
        const TVortexFrame& frame = inOrder ? free[k] : free[direct_[k]];
        return std::pair{&frame, frame.Gamma};
    });
    allRibs_ = directEnd_ == 0 ? 0 : field_.EndRib(directEnd_ - 1);
    if (!inOrder) {
        for (const RingSource& ring : rings_) {
            allRibs_ += static_cast<std::size_t>(shapes_[static_cast<std::size_t>(ring.shape)].n);
        }
    }
}

std::int32_t TreeField::Split(std::int32_t shape, std::uint32_t first, std::uint32_t count) {
    const std::int32_t index = static_cast<std::int32_t>(nodes_.size());
    nodes_.emplace_back();
    Node node;
    node.first = first;
    node.count = count;
    node.shape = shape;
    node.lo[0] = node.lo[1] = HUGE_VAL;
    node.hi[0] = node.hi[1] = -HUGE_VAL;
    for (std::uint32_t i = first; i < first + count; ++i) {
        const double c[2] = {rings_[i].x, rings_[i].r};
        for (int d = 0; d < 2; ++d) {
            node.lo[d] = std::min(node.lo[d], c[d]);
            node.hi[d] = std::max(node.hi[d], c[d]);
        }
    }
    const double inner = shapes_[static_cast<std::size_t>(shape)].inner;
    const double rlo = node.lo[1] * inner;
    node.cx = (node.lo[0] + node.hi[0]) / 2;
    node.cr = (rlo + node.hi[1]) / 2;
    const double wx = node.hi[0] - node.lo[0], wr = node.hi[1] - rlo;
    node.radius = std::sqrt(wx * wx + wr * wr) / 2 * (1 + 1e-12);
    // Split down to a few rings, so that a target's near rings are few; a
    // cluster of no more rings than it would have proxies has none.
    if (count > kRingLeaf) {
        const int d = (node.hi[0] - node.lo[0]) >= (node.hi[1] - node.lo[1]) ? 0 : 1;
        const double mid = (node.lo[d] + node.hi[d]) / 2;
        const auto begin = rings_.begin() + first;
        const auto end = begin + count;
        auto middle = std::stable_partition(
            begin, end, [d, mid](const RingSource& s) { return (d == 0 ? s.x : s.r) < mid; });
        std::uint32_t below = static_cast<std::uint32_t>(middle - begin);
        if (below == 0 || below == count) {
            below = count / 2;  // all at one point: halves
        }
        node.child[0] = Split(shape, first, below);
        node.child[1] = Split(shape, first + below, count - below);
    }
    nodes_[static_cast<std::size_t>(index)] = node;
    return index;
}

void TreeField::MakeAxial(Shape& shape) const {
    // Measured against the polygon's every rib (TreeModeTest), what the
    // axisymmetric sum leaves out is below a quarter of e^(-n u) of the
    // ring's velocity (cosh u = 1 + D^2 / (2 r rho)), and the rule over the
    // rib's angle errs by less than 0.02 a^6 + 0.05 (r a^2 / D)^3 of it
    // (a = pi / n). Each is kept below a quarter of the tolerance.
    const std::int32_t n = shape.n;
    const double tolerance = settings_.tolerance;
    const double a2 = (kPi / n) * (kPi / n);
    if (n < kAxialRibs || 0.02 * a2 * a2 * a2 > tolerance / 4 ||
        shape.unitY.size() != static_cast<std::size_t>(n)) {
        return;
    }
    // A regular polygon: vertex k at the angle of vertex 0 plus or minus
    // 2 pi k / n.
    const double start = std::atan2(shape.unitZ[0], shape.unitY[0]);
    for (const double sense : {1.0, -1.0}) {
        bool regular = true;
        for (std::int32_t k = 0; k < n && regular; ++k) {
            const double angle = start + sense * 2 * kPi * k / n;
            const std::size_t at = static_cast<std::size_t>(k);
            regular = std::fabs(shape.unitY[at] - std::cos(angle)) <= 1e-12 &&
                      std::fabs(shape.unitZ[at] - std::sin(angle)) <= 1e-12;
        }
        if (regular) {
            shape.axial = MakeAxialShape(n, sense);
            shape.axialReach = 2 * (std::cosh(std::log(1 / tolerance) / n) - 1);
            shape.axialNear = a2 * std::cbrt(0.2 / tolerance);
            return;
        }
    }
}

namespace {

// Whether frame is a ring about the axis that is its own mirror image in the
// plane z = 0 (as the tube's wall rings are): an even number of ribs, one
// after another, at one x, the vertices at one distance from the axis,
// vertex 0 on the half-plane y > 0, the last rib ending on vertex 0 and
// vertices k and n - k mirror images, each to a rounding's worth. Its
// vertices on the ring of radius 1 into unitY, unitZ.
bool IsMirroredRing(const TVortexFrame& frame, std::vector<double>& unitY,
                    std::vector<double>& unitZ, double& x, double& r) {
    const std::size_t n = frame.Ribs.size();
    if (n < 4 || n % 2 != 0 || frame.RibsCount != static_cast<std::int32_t>(n)) {
        return false;
    }
    const T3dPoint a0 = frame.Ribs[0].a;
    const Real radius = a0.y;
    if (a0.z != 0 || !(radius > 0) || !std::isfinite(a0.x) || !std::isfinite(radius)) {
        return false;
    }
    constexpr Real kRounding = 1e-15L;
    unitY.resize(n);
    unitZ.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        const TRib& rib = frame.Ribs[k];
        if (!SameBits(rib.a.x, a0.x) || !SameBits(rib.b.x, a0.x) ||
            (k > 0 && !SamePoint(rib.a, frame.Ribs[k - 1].b))) {
            return false;
        }
        const Real distance = std::sqrt(rib.a.y * rib.a.y + rib.a.z * rib.a.z);
        if (!(std::fabs(distance - radius) <= kRounding * radius)) {
            return false;
        }
        unitY[k] = static_cast<double>(rib.a.y / radius);
        unitZ[k] = static_cast<double>(rib.a.z / radius);
    }
    const T3dPoint end = frame.Ribs[n - 1].b;
    if (!(std::fabs(end.y - a0.y) <= kRounding * radius &&
          std::fabs(end.z - a0.z) <= kRounding * radius)) {
        return false;
    }
    for (std::size_t k = 1; k < n; ++k) {
        if (!(std::fabs(unitY[k] - unitY[n - k]) <= 1e-15 &&
              std::fabs(unitZ[k] + unitZ[n - k]) <= 1e-15)) {
            return false;
        }
    }
    x = static_cast<double>(a0.x);
    r = static_cast<double>(radius);
    return true;
}

// A hash of the values (minus zero as zero: the values compare equal), on
// from seed.
std::uint64_t ValuesHash(const std::vector<double>& values, std::uint64_t seed) {
    std::uint64_t h = 1469598103934665603ull ^ seed;
    for (const double v : values) {
        const double value = v == 0 ? 0.0 : v;
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        h = (h ^ bits) * 1099511628211ull;
    }
    return h;
}

}  // namespace

void TreeField::FindAttachedRings(const TubeModel& model, std::vector<std::uint32_t>& order) {
    std::vector<std::uint32_t> rings, others;
    // Each frame looked at on its own (in parallel, the frames handed out a
    // few at a time: the walls' rings have many more ribs than the disk's
    // frames), then the shapes in the frames' order. Rings of one shape have
    // equal vertices on the ring of radius 1 (compared as values), found
    // among those of the same hash.
    struct Found {
        bool ring = false;
        AttachedRing at;
        std::vector<double> unitY, unitZ;
        std::uint64_t hash = 0;
    };
    std::vector<Found> found(order.size());
    const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(order.size());
#pragma omp parallel for schedule(dynamic, 8) if (count > 100)
    for (std::ptrdiff_t k = 0; k < count; ++k) {
        Found& f = found[static_cast<std::size_t>(k)];
        const std::uint32_t i = order[static_cast<std::size_t>(k)];
        const double g = static_cast<double>(model.Gammas[i]);
        f.ring = std::isfinite(g) &&
                 IsMirroredRing(model.VortexFrames[i], f.unitY, f.unitZ, f.at.x, f.at.r);
        f.at.g = g;
        if (f.ring) {
            f.hash = ValuesHash(f.unitY, ValuesHash(f.unitZ, f.unitY.size()));
        }
    }
    std::unordered_multimap<std::uint64_t, std::int32_t> shapeOf;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::uint32_t i = order[k];
        Found& f = found[k];
        if (!f.ring) {
            others.push_back(i);
            continue;
        }
        AttachedRing ring = f.at;
        ring.shape = -1;
        const auto [from, to] = shapeOf.equal_range(f.hash);
        for (auto at = from; at != to && ring.shape < 0; ++at) {
            const Shape& s = shapes_[static_cast<std::size_t>(at->second)];
            if (s.unitY == f.unitY && s.unitZ == f.unitZ) {
                ring.shape = at->second;
            }
        }
        if (ring.shape < 0) {
            ring.shape = static_cast<std::int32_t>(shapes_.size());
            shapeOf.emplace(f.hash, ring.shape);
            Shape s;
            s.n = static_cast<std::int32_t>(f.unitY.size());
            s.unitY = std::move(f.unitY);
            s.unitZ = std::move(f.unitZ);
            s.mirrored = true;
            shapes_.push_back(std::move(s));
        }
        attachedRings_.push_back(ring);
        rings.push_back(i);
    }
    order = std::move(rings);
    order.insert(order.end(), others.begin(), others.end());
}

void TreeField::MakeProxies() {
    const std::int32_t degree = settings_.degree;
    const std::size_t side = static_cast<std::size_t>(degree + 1);
    const std::size_t perNode = side * side;
    std::vector<std::int32_t> clusters;
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        if (nodes_[i].count > perNode) {
            clusters.push_back(static_cast<std::int32_t>(i));
        }
    }
    const Chebyshev cheb(degree);
    std::vector<DoubleField::Ring> proxies(clusters.size() * perNode);
    const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(clusters.size());
#pragma omp parallel for schedule(dynamic, 1) if (count > 8)
    for (std::ptrdiff_t c = 0; c < count; ++c) {
        const Node& node = nodes_[static_cast<std::size_t>(clusters[static_cast<std::size_t>(c)])];
        const Shape& shape = shapes_[static_cast<std::size_t>(node.shape)];
        const double hx = HalfWidth(node.lo[0], node.hi[0]);
        const double hr = HalfWidth(node.lo[1], node.hi[1]);
        const double mx = (node.lo[0] + node.hi[0]) / 2, mr = (node.lo[1] + node.hi[1]) / 2;
        std::vector<double> q(perNode, 0.0), lx(side), lr(side);
        for (std::uint32_t i = node.first; i < node.first + node.count; ++i) {
            const RingSource& s = rings_[i];
            cheb.Basis((s.x - mx) / hx, lx.data());
            cheb.Basis((s.r - mr) / hr, lr.data());
            for (std::size_t a = 0; a < side; ++a) {
                const double ga = s.g * lx[a];
                for (std::size_t b = 0; b < side; ++b) {
                    q[a * side + b] += ga * lr[b];
                }
            }
        }
        DoubleField::Ring* out = &proxies[static_cast<std::size_t>(c) * perNode];
        for (std::size_t a = 0; a < side; ++a) {
            for (std::size_t b = 0; b < side; ++b) {
                DoubleField::Ring& ring = out[a * side + b];
                ring.x = mx + hx * cheb.t[a];
                ring.r = mr + hr * cheb.t[b];
                ring.g = q[a * side + b];
                ring.unitY = shape.unitY.data();
                ring.unitZ = shape.unitZ.data();
                ring.n = shape.n;
            }
        }
    }
    proxyCount_ = proxies.size();
    // Where each cluster's proxy rings lie in the columns of rings.
    std::uint32_t ring = static_cast<std::uint32_t>(rings_.size());
    for (const std::int32_t c : clusters) {
        Node& node = nodes_[static_cast<std::size_t>(c)];
        node.proxies = true;
        node.proxyRing = ring;
        ring += static_cast<std::uint32_t>(perNode);
    }
    proxyRings_ = std::move(proxies);
    clusters_ = std::move(clusters);
}

void TreeField::MakeColumns() {
    for (Shape& shape : shapes_) {
        halfShapes_.push_back(
            MakeRingShape(shape.unitY, shape.unitZ, shape.mirrored ? shape.n / 2 : 0, shape.half));
        wholeShapes_.push_back(MakeRingShape(shape.unitY, shape.unitZ, shape.n, shape.whole));
        axialShapes_.push_back(shape.axial);
    }
    const std::size_t count = rings_.size() + proxyRings_.size() + attachedRings_.size();
    // Padded past the end for the widest vector.
    const std::size_t padded = count + 16;
    ringX_.assign(padded, 0.0);
    ringR_.assign(padded, 0.0);
    wholeG_.assign(padded, 0.0);
    halfG_.assign(padded, 0.0);
    const std::size_t side = static_cast<std::size_t>(settings_.degree + 1);
    const std::size_t perNode = side * side;
    const auto put = [&](std::size_t at, double x, double r, double g, std::int32_t shape) {
        ringX_[at] = x;
        ringR_[at] = r;
        wholeG_[at] = g / (4 * kPi);
        halfG_[at] = shapes_[static_cast<std::size_t>(shape)].mirrored ? 2 * g / (4 * kPi) : 0;
    };
    for (std::size_t j = 0; j < rings_.size(); ++j) {
        put(j, rings_[j].x, rings_[j].r, rings_[j].g, rings_[j].shape);
    }
    for (std::size_t i = 0; i < proxyRings_.size(); ++i) {
        const DoubleField::Ring& proxy = proxyRings_[i];
        put(rings_.size() + i, proxy.x, proxy.r, proxy.g,
            nodes_[static_cast<std::size_t>(clusters_[i / perNode])].shape);
    }
    for (std::size_t k = 0; k < attachedRings_.size(); ++k) {
        const AttachedRing& ring = attachedRings_[k];
        put(rings_.size() + proxyRings_.size() + k, ring.x, ring.r, ring.g, ring.shape);
    }
}

TreeField::Counts TreeField::GetCounts() const {
    Counts c;
    c.direct = attached_ - attachedRings_.size() + direct_.size();
    c.attachedRings = attachedRings_.size();
    c.rings = rings_.size();
    c.proxies = proxyCount_;
    for (const Node& node : nodes_) {
        c.clusters += node.proxies ? 1 : 0;
    }
    return c;
}

}  // namespace tarvelon
