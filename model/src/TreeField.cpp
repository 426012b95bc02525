#include "TreeField.h"

#include "tarvelon/core/Numbers.h"

#include <omp.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <numeric>
#include <tuple>
#include <utility>

namespace tarvelon {

namespace {

// The cosines and sines of BuildRing's angles for n ribs, as it works them
// out.
using RingTable = std::vector<std::pair<Real, Real>>;

RingTable MakeRingTable(std::int32_t n) {
    RingTable table(static_cast<std::size_t>(n));
    for (std::int32_t k = 0; k < n; ++k) {
        const Real angle = (2 * Pi) * k / n;
        table[static_cast<std::size_t>(k)] = {std::cos(angle), std::sin(angle)};
    }
    return table;
}

bool SamePoint(const T3dPoint& a, const T3dPoint& b) {
    return SameBits(a.x, b.x) && SameBits(a.y, b.y) && SameBits(a.z, b.z);
}

// Whether frame is, bit for bit, the ring BuildRing makes from its point 0
// (IsBuiltRing with the angles' table at hand).
bool IsRingOf(const TVortexFrame& frame, const RingTable& table) {
    const std::size_t n = frame.Ribs.size();
    if (n == 0 || n != table.size() || frame.RibsCount != static_cast<std::int32_t>(n)) {
        return false;
    }
    const T3dPoint p0 = frame.Ribs[0].a;
    const Real radius = std::sqrt(p0.y * p0.y + p0.z * p0.z);
    // Each vertex worked out once, for the rib it ends and the one it begins.
    T3dPoint a = p0;
    for (std::size_t k = 0; k < n; ++k) {
        const T3dPoint b =
            k + 1 == n ? p0
                       : MakePoint(p0.x, radius * table[k + 1].first, radius * table[k + 1].second);
        if (!SamePoint(frame.Ribs[k].a, a) || !SamePoint(frame.Ribs[k].b, b)) {
            return false;
        }
        a = b;
    }
    return true;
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

constexpr double kPi = 3.14159265358979323846;

// From these tolerances on, the far rings and proxy rings are summed coarse
// (RingAccuracy: some 42 bits a reciprocal) and rough (28 bits, the errors
// centred). On the run's state of 10 002 frames, theta 0.6 with degrees 2
// to 12: coarse, the errors came out as at full accuracy to four digits;
// rough, to three up to degree 10 (1.5e-8 of the largest speed), and no
// lower than 1.2e-8 beyond, under a twentieth of a tolerance from which it
// is taken.
constexpr double kCoarseFrom = 1e-8;
constexpr double kRoughFrom = 2.5e-7;

// The clusters of rings hold at most this many.
constexpr std::uint32_t kRingLeaf = 8;

// What a ring summed by its axisymmetric part costs, in ribs summed
// (BM_RingKernel: some 8 ns against 0.4 ns a rib, on AVX-512).
constexpr double kAxialCost = 20;

// Chebyshev points of the second kind on [-1, 1] and their barycentric
// weights.
struct Chebyshev {
    std::vector<double> t, w;
    explicit Chebyshev(std::int32_t degree) {
        for (std::int32_t a = 0; a <= degree; ++a) {
            t.push_back(std::cos(kPi * a / degree));
            const double sign = (a % 2 == 0) ? 1.0 : -1.0;
            w.push_back((a == 0 || a == degree) ? sign / 2 : sign);
        }
    }
    // The Lagrange polynomials of the points at s.
    void Basis(double s, double* out) const {
        const std::size_t count = t.size();
        for (std::size_t a = 0; a < count; ++a) {
            if (s == t[a]) {
                std::fill(out, out + count, 0.0);
                out[a] = 1;
                return;
            }
        }
        double sum = 0;
        for (std::size_t a = 0; a < count; ++a) {
            out[a] = w[a] / (s - t[a]);
            sum += out[a];
        }
        for (std::size_t a = 0; a < count; ++a) {
            out[a] /= sum;
        }
    }
};

// Half the width of an interpolation box: never zero, so that rings at one
// x or one r still interpolate.
double HalfWidth(double lo, double hi) {
    return std::max((hi - lo) / 2, 1e-9 * (1 + std::fabs(lo) + std::fabs(hi)));
}

}  // namespace

Result<TreeSettings> TreeSettingsFor(double tolerance) {
    if (!(tolerance >= kMinTreeTolerance && tolerance <= kMaxTreeTolerance)) {
        return Failure{std::string("the tree mode's tolerance is a number ") +
                       kTreeToleranceRange};
    }
    // The largest error at the frames' points 0 over their largest speed,
    // measured (tarvelon_bench_tree --sweep) on the states of runs of 300,
    // 1020 and 418 free frames (tests/model/fixtures), of two runs with
    // TubeSpeed = 1 after 1000, 1500 and 3334 steps (3000, 4500 and 10 002
    // free frames; the second run made in the tree mode) and on 10 000
    // frames of the benchmarks' spread: the worst of the ten for each
    // setting, in the order of their cost (a higher degree can err more on
    // one state: the second run's 10 002 frames, theta 0.8, degrees 8 and
    // 9). The first whose error is at most half the tolerance is taken. A
    // target alone opens at pointTheta; the error of the same points
    // evaluated alone at that opening is counted in where it is the larger.
    // Below a tolerance of 1.3e-10 the last row is taken, though its error
    // is more than half of such a tolerance.
    struct Row {
        double theta;
        std::int32_t degree;
        double error;
        double pointTheta;
    };
    constexpr Row kRows[] = {
        {0.8, 4, 3.5e-3, 0.5},  {0.8, 5, 9.3e-4, 0.5},  {0.8, 7, 1.4e-4, 0.5},
        {0.8, 8, 1.4e-5, 0.5},  {0.8, 9, 2.1e-5, 0.5},  {0.8, 10, 2.1e-6, 0.5},
        {0.6, 8, 4.8e-7, 0.4},  {0.6, 9, 1.4e-7, 0.4},  {0.6, 10, 3.4e-8, 0.4},
        {0.6, 11, 1.7e-8, 0.4}, {0.6, 12, 1.2e-9, 0.4}, {0.5, 12, 6.5e-11, 0.3},
    };
    TreeSettings s;
    s.tolerance = tolerance;
    const Row* chosen = &kRows[std::size(kRows) - 1];
    for (const Row& row : kRows) {
        if (row.error <= tolerance / 2) {
            chosen = &row;
            break;
        }
    }
    s.theta = chosen->theta;
    s.degree = chosen->degree;
    s.pointTheta = chosen->pointTheta;
    return s;
}

void TreeField::Build(const TubeModel& model, bool withAttached, const TreeSettings& settings) {
    settings_ = settings;
    field_.Clear();
    direct_.clear();
    rings_.clear();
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
    std::map<std::int32_t, RingTable> tables;
    for (const TVortexFrame& frame : free) {
        const std::int32_t n = static_cast<std::int32_t>(frame.Ribs.size());
        if (n > 0 && tables.find(n) == tables.end()) {
            tables.emplace(n, MakeRingTable(n));
        }
    }
    struct Placed {
        bool ring = false;
        double x = 0, r = 0, dirY = 0, dirZ = 0, y0 = 0, z0 = 0;
        Real radius = 0;
    };
    std::vector<Placed> placed(free.size());
    const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(free.size());
    std::size_t freeRibs = 0;
    for (const TVortexFrame& frame : free) {
        freeRibs += frame.Ribs.size();
    }
    // Threads only where the work outweighs waking them: some 30 000 ribs
    // (2000 frames of the default tube, 200 of a finer level's).
#pragma omp parallel for schedule(static) if (freeRibs > 30000)
    for (std::ptrdiff_t i = 0; i < count; ++i) {
        const TVortexFrame& frame = free[static_cast<std::size_t>(i)];
        Placed& out = placed[static_cast<std::size_t>(i)];
        const auto table = tables.find(static_cast<std::int32_t>(frame.Ribs.size()));
        if (table == tables.end() || !IsRingOf(frame, table->second)) {
            continue;
        }
        const T3dPoint p0 = frame.Ribs[0].a;
        const Real radius = std::sqrt(p0.y * p0.y + p0.z * p0.z);
        out.x = static_cast<double>(p0.x);
        out.r = static_cast<double>(radius);
        out.dirY = static_cast<double>(p0.y / radius);
        out.dirZ = static_cast<double>(p0.z / radius);
        out.y0 = static_cast<double>(p0.y);
        out.z0 = static_cast<double>(p0.z);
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
            const RingTable& table = tables.at(n);
            s.angles = table;
            for (std::int32_t k = 0; k < n; ++k) {
                const auto [c, sn] = table[static_cast<std::size_t>(k)];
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
            RingSource{p.x, p.r, static_cast<double>(free[i].Gamma), frame, found->second, p.radius,
                       p.y0, p.z0});
    }
    for (std::size_t s = 0; s < shapes_.size(); ++s) {
        const std::uint32_t first = static_cast<std::uint32_t>(rings_.size());
        rings_.insert(rings_.end(), byShape[s].begin(), byShape[s].end());
        shapes_[s].root = Split(static_cast<std::int32_t>(s), first,
                                static_cast<std::uint32_t>(byShape[s].size()));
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

}  // namespace

void TreeField::FindAttachedRings(const TubeModel& model, std::vector<std::uint32_t>& order) {
    std::map<std::vector<double>, std::int32_t> shapeOf;
    std::vector<std::uint32_t> rings, others;
    // Each frame looked at on its own (in parallel), then the shapes in the
    // frames' order.
    struct Found {
        bool ring = false;
        AttachedRing at;
        std::vector<double> unitY, unitZ;
    };
    std::vector<Found> found(order.size());
    const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(order.size());
#pragma omp parallel for schedule(static) if (count > 100)
    for (std::ptrdiff_t k = 0; k < count; ++k) {
        Found& f = found[static_cast<std::size_t>(k)];
        const std::uint32_t i = order[static_cast<std::size_t>(k)];
        const double g = static_cast<double>(model.Gammas[i]);
        f.ring = std::isfinite(g) &&
                 IsMirroredRing(model.VortexFrames[i], f.unitY, f.unitZ, f.at.x, f.at.r);
        f.at.g = g;
    }
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::uint32_t i = order[k];
        if (!found[k].ring) {
            others.push_back(i);
            continue;
        }
        AttachedRing ring = found[k].at;
        const std::vector<double>& unitY = found[k].unitY;
        const std::vector<double>& unitZ = found[k].unitZ;
        std::vector<double> key = unitY;
        key.insert(key.end(), unitZ.begin(), unitZ.end());
        auto shape = shapeOf.find(key);
        if (shape == shapeOf.end()) {
            shape =
                shapeOf.emplace(std::move(key), static_cast<std::int32_t>(shapes_.size())).first;
            Shape s;
            s.n = static_cast<std::int32_t>(unitY.size());
            s.unitY = unitY;
            s.unitZ = unitZ;
            s.mirrored = true;
            shapes_.push_back(std::move(s));
        }
        ring.shape = shape->second;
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

RingAccuracy TreeField::FarAccuracy() const {
    return settings_.tolerance >= kRoughFrom    ? RingAccuracy::Rough
           : settings_.tolerance >= kCoarseFrom ? RingAccuracy::Coarse
                                                : RingAccuracy::Full;
}

std::size_t TreeField::Ribs(std::span<const RingRun> runs, const std::vector<RingShape>& shapes) {
    std::size_t ribs = 0;
    for (const RingRun& run : runs) {
        ribs += static_cast<std::size_t>(run.end - run.begin) *
                static_cast<std::size_t>(shapes[static_cast<std::size_t>(run.shape)].ribs);
    }
    return ribs;
}

namespace {

std::size_t Rings(std::span<const RingRun> runs) {
    std::size_t rings = 0;
    for (const RingRun& run : runs) {
        rings += run.end - run.begin;
    }
    return rings;
}

// A target's lists, kept from target to target on each thread.
struct Lists {
    std::vector<std::uint32_t> ranges;
    // Near rings by halves and whole, far rings and proxy rings, and rings
    // and proxy rings summed by their axisymmetric part (of the target, and
    // of its cluster of targets).
    std::vector<RingRun> runs, wholes, far, axial, farAxial;
    std::vector<std::int32_t> stack;
};

Lists& ThreadLists() {
    thread_local Lists lists;
    return lists;
}

}  // namespace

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
    const Shape& shape = shapes_[static_cast<std::size_t>(ring.shape)];
    const double dx = p[0] - ring.x;
    for (std::int32_t k = 0; k < shape.n; ++k) {
        const auto [c, sn] = shape.angles[static_cast<std::size_t>(k)];
        const double y = k == 0 ? ring.y0 : static_cast<double>(ring.radius * c);
        const double z = k == 0 ? ring.z0 : static_cast<double>(ring.radius * sn);
        const double dy = p[1] - y, dz = p[2] - z;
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

// The targets in the plane z = 0 and their tree. Each cluster keeps what
// its targets sum besides the frames summed everywhere: rings to sum whole
// and mirrored rings to sum by halves (ranges in rings_, both with the
// cut-off), far rings and proxy rings (runs in the columns of halves), and,
// when it has Chebyshev points, the rings and proxy rings summed there (runs
// in the columns of halves).
struct TreeField::Plane {
    struct Node {
        double lo[2] = {0, 0}, hi[2] = {0, 0};
        double cx = 0, cr = 0, radius = 0;
        std::uint32_t first = 0, count = 0;  // in order
        std::int32_t child[2] = {-1, -1};
        std::int32_t parent = -1;
        std::int32_t grid = -1;  // its Chebyshev points' place in values, if any
        std::vector<std::uint32_t> full, exact;
        std::vector<RingRun> far, gridRuns;
        // The same summed by their axisymmetric part.
        std::vector<RingRun> axial, gridAxial;
    };
    // The targets' places in the caller's list and their (x, y).
    std::vector<std::uint32_t> index;
    std::vector<double> x, y;
    std::vector<std::uint32_t> order;  // the targets in the tree's order
    std::vector<Node> nodes;
    std::vector<std::int32_t> grids;  // the clusters with Chebyshev points
    std::vector<double> values;       // 3 for each of their points
    // The ribs the pairs were reckoned to cost.
    double cost = 0;
};

namespace {

// The clusters of targets hold at most this many.
constexpr std::uint32_t kTargetLeaf = 16;
// The cost of interpolating to one target from one Chebyshev point, in
// ribs summed.
constexpr double kInterpolationCost = 0.1;
// The share of the cost of summing every rib at every target below which
// the tree of targets is used.
constexpr double kWorth = 0.5;

}  // namespace

std::int32_t TreeField::SplitTargets(Plane& plane, std::uint32_t first, std::uint32_t count) const {
    const std::int32_t index = static_cast<std::int32_t>(plane.nodes.size());
    plane.nodes.emplace_back();
    Plane::Node node;
    node.first = first;
    node.count = count;
    node.lo[0] = node.lo[1] = HUGE_VAL;
    node.hi[0] = node.hi[1] = -HUGE_VAL;
    for (std::uint32_t i = first; i < first + count; ++i) {
        const std::uint32_t t = plane.order[i];
        const double c[2] = {plane.x[t], plane.y[t]};
        for (int d = 0; d < 2; ++d) {
            node.lo[d] = std::min(node.lo[d], c[d]);
            node.hi[d] = std::max(node.hi[d], c[d]);
        }
    }
    node.cx = (node.lo[0] + node.hi[0]) / 2;
    node.cr = (node.lo[1] + node.hi[1]) / 2;
    const double wx = node.hi[0] - node.lo[0], wr = node.hi[1] - node.lo[1];
    node.radius = std::sqrt(wx * wx + wr * wr) / 2 * (1 + 1e-12);
    if (count > kTargetLeaf) {
        const int d = wx >= wr ? 0 : 1;
        const double mid = (node.lo[d] + node.hi[d]) / 2;
        const auto begin = plane.order.begin() + first;
        const auto end = begin + count;
        const std::vector<double>& c = d == 0 ? plane.x : plane.y;
        auto middle =
            std::stable_partition(begin, end, [&c, mid](std::uint32_t t) { return c[t] < mid; });
        std::uint32_t below = static_cast<std::uint32_t>(middle - begin);
        if (below == 0 || below == count) {
            below = count / 2;
        }
        node.child[0] = SplitTargets(plane, first, below);
        node.child[1] = SplitTargets(plane, first + below, count - below);
    }
    for (const std::int32_t child : node.child) {
        if (child >= 0) {
            plane.nodes[static_cast<std::size_t>(child)].parent = index;
        }
    }
    Plane::Node& slot = plane.nodes[static_cast<std::size_t>(index)];
    node.parent = slot.parent;
    slot = std::move(node);
    return index;
}

void TreeField::Pair(Plane& plane, std::int32_t target, std::int32_t source, double clear) const {
    Plane::Node& t = plane.nodes[static_cast<std::size_t>(target)];
    const Node& s = nodes_[static_cast<std::size_t>(source)];
    const double dx = t.cx - s.cx, dr = t.cr - s.cr;
    const double d = std::sqrt(dx * dx + dr * dr);
    const double reach = t.radius + s.radius;
    const bool tLeaf = t.child[0] < 0, sLeaf = s.child[0] < 0;
    if (reach < settings_.theta * d && d - reach > clear) {
        // Far: the cheapest of the four sums, in ribs.
        const double side = settings_.degree + 1;
        const double points = side * side;
        // The targets and Chebyshev points lie within the target cluster's
        // box, the rings and proxy rings within the ring cluster's.
        const bool axial = AxialFar(s.shape, d - reach, s.hi[1], t.hi[1]);
        const double ribs = axial ? kAxialCost : shapes_[static_cast<std::size_t>(s.shape)].n / 2;
        const double targets = t.count, rings = s.count;
        const bool proxies = s.proxies;
        const double grid = t.grid >= 0 ? 0 : targets * points * kInterpolationCost;
        enum { Direct, SourceProxies, TargetPoints, Both } way = Direct;
        double best = targets * rings * ribs;
        const auto consider = [&](double cost, decltype(way) w) {
            if (cost < best) {
                best = cost;
                way = w;
            }
        };
        if (proxies) {
            consider(targets * points * ribs, SourceProxies);
        }
        consider(points * rings * ribs + grid, TargetPoints);
        if (proxies) {
            consider(points * points * ribs + grid, Both);
        }
        plane.cost += best;
        std::vector<RingRun>& far = axial ? t.axial : t.far;
        std::vector<RingRun>& gridRuns = axial ? t.gridAxial : t.gridRuns;
        switch (way) {
            case Direct:
                // Far: the cut-off leaves none out.
                far.push_back(RingRun{s.first, s.first + s.count, s.shape});
                break;
            case SourceProxies:
                far.push_back(RingRun{s.proxyRing, s.proxyRing + static_cast<std::uint32_t>(points),
                                      s.shape});
                break;
            case TargetPoints:
            case Both:
                if (t.grid < 0) {
                    t.grid = static_cast<std::int32_t>(plane.grids.size());
                    plane.grids.push_back(target);
                }
                if (way == Both) {
                    gridRuns.push_back(RingRun{
                        s.proxyRing, s.proxyRing + static_cast<std::uint32_t>(points), s.shape});
                } else {
                    gridRuns.push_back(RingRun{s.first, s.first + s.count, s.shape});
                }
                break;
        }
        return;
    }
    if (tLeaf && sLeaf) {
        plane.cost += static_cast<double>(t.count) * s.count *
                      (shapes_[static_cast<std::size_t>(s.shape)].n / 2);
        t.exact.push_back(s.first);
        t.exact.push_back(s.first + s.count);
        return;
    }
    if (sLeaf || (!tLeaf && t.radius >= s.radius)) {
        const std::int32_t a = t.child[0], b = t.child[1];
        Pair(plane, a, source, clear);
        Pair(plane, b, source, clear);
    } else {
        Pair(plane, target, s.child[0], clear);
        Pair(plane, target, s.child[1], clear);
    }
}

void TreeField::BuildPlane(Plane& plane, std::span<const T3dPoint> points) const {
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double x = static_cast<double>(points[i].x), y = static_cast<double>(points[i].y);
        if (points[i].z == 0 && y > 0 && std::isfinite(x) && std::isfinite(y)) {
            plane.index.push_back(static_cast<std::uint32_t>(i));
            plane.x.push_back(x);
            plane.y.push_back(y);
        }
    }
    plane.order.resize(plane.index.size());
    for (std::size_t i = 0; i < plane.order.size(); ++i) {
        plane.order[i] = static_cast<std::uint32_t>(i);
    }
}

bool TreeField::PairPlane(Plane& plane, double h) const {
    const double clear = h * (1 + 1e-9) + 1e-12;
    SplitTargets(plane, 0, static_cast<std::uint32_t>(plane.order.size()));
    for (const Shape& shape : shapes_) {
        if (shape.root < 0) {
            continue;
        }
        if (shape.mirrored) {
            Pair(plane, 0, shape.root, clear);
        } else {
            // Summed whole at every target.
            const Node& root = nodes_[static_cast<std::size_t>(shape.root)];
            plane.nodes[0].full.push_back(root.first);
            plane.nodes[0].full.push_back(root.first + root.count);
        }
    }
    // Worth it only well below the cost of summing every rib at every target.
    const double targets = static_cast<double>(plane.index.size());
    const double directRibs = directEnd_ == 0 ? 0 : field_.EndRib(directEnd_ - 1);
    plane.cost += targets * directRibs;
    return plane.cost < kWorth * targets * static_cast<double>(allRibs_);
}

void TreeField::EvaluatePlane(Plane& plane, double h, std::span<T3dVector> out,
                              SliceRange mine) const {
    const std::int32_t degree = settings_.degree;
    const std::size_t side = static_cast<std::size_t>(degree + 1);
    const std::size_t perNode = side * side;
    const Chebyshev cheb(degree);
    const RingAccuracy far = FarAccuracy();
    const auto box = [](const Plane::Node& node, double c[4]) {
        c[0] = (node.lo[0] + node.hi[0]) / 2;
        c[1] = HalfWidth(node.lo[0], node.hi[0]);
        c[2] = (node.lo[1] + node.hi[1]) / 2;
        c[3] = HalfWidth(node.lo[1], node.hi[1]);
    };

    const auto isMine = [&](std::size_t at) { return at >= mine.begin && at < mine.end; };
    std::vector<std::int32_t> leaves;
    for (std::size_t i = 0; i < plane.nodes.size(); ++i) {
        if (plane.nodes[i].child[0] < 0) {
            leaves.push_back(static_cast<std::int32_t>(i));
        }
    }
    // The clusters that hold a target of the slice, the only ones whose
    // Chebyshev points are needed.
    std::vector<char> needed(plane.nodes.size(), 0);
    for (const std::int32_t l : leaves) {
        const Plane::Node& leaf = plane.nodes[static_cast<std::size_t>(l)];
        bool any = false;
        for (std::uint32_t i = leaf.first; i < leaf.first + leaf.count && !any; ++i) {
            any = isMine(plane.index[plane.order[i]]);
        }
        for (std::int32_t n = l; any && n >= 0 && !needed[static_cast<std::size_t>(n)];
             n = plane.nodes[static_cast<std::size_t>(n)].parent) {
            needed[static_cast<std::size_t>(n)] = 1;
        }
    }

    // The far field of the clusters with Chebyshev points, at those points.
    plane.values.assign(plane.grids.size() * perNode * 3, 0.0);
    const std::ptrdiff_t gridPoints = static_cast<std::ptrdiff_t>(plane.grids.size() * perNode);
    std::size_t gridRibs = 0, gridAxial = 0;
    // Threads woken only for work: on a busy machine each wake-up may wait
    // for a core.
#pragma omp parallel for schedule(dynamic, 16) reduction(+ : gridRibs, gridAxial) if (gridPoints > 0)
    for (std::ptrdiff_t k = 0; k < gridPoints; ++k) {
        const std::size_t g = static_cast<std::size_t>(k) / perNode;
        const std::size_t a = static_cast<std::size_t>(k) % perNode;
        if (!needed[static_cast<std::size_t>(plane.grids[g])]) {
            continue;
        }
        const Plane::Node& node = plane.nodes[static_cast<std::size_t>(plane.grids[g])];
        double c[4];
        box(node, c);
        const double p[3] = {c[0] + c[1] * cheb.t[a / side], c[2] + c[3] * cheb.t[a % side], 0};
        double v[2] = {0, 0};
        SumHalfRingsInPlane(Halves(), halfShapes_.data(), node.gridRuns.data(),
                            node.gridRuns.size(), p, v, far);
        double u[3] = {0, 0, 0};
        SumAxialRings(Wholes(), axialShapes_.data(), node.gridAxial.data(), node.gridAxial.size(),
                      p, u);
        double* value = &plane.values[static_cast<std::size_t>(k) * 3];
        // The mirror images' z cancel.
        value[0] = v[0] + u[0];
        value[1] = v[1] + u[1];
        value[2] = 0;
        gridRibs += Ribs(node.gridRuns, halfShapes_);
        gridAxial += Rings(node.gridAxial);
    }

    // Each target: the frames summed everywhere, then what the clusters
    // holding it sum (from the root down), then their Chebyshev points'
    // field interpolated.
    const std::ptrdiff_t leafCount = static_cast<std::ptrdiff_t>(leaves.size());
    std::size_t exactRibs = 0, proxyRibs = 0, axialRings = gridAxial;
#pragma omp parallel for schedule(dynamic, 1) reduction(+ : exactRibs, proxyRibs, axialRings)
    for (std::ptrdiff_t l = 0; l < leafCount; ++l) {
        const Plane::Node& leaf =
            plane.nodes[static_cast<std::size_t>(leaves[static_cast<std::size_t>(l)])];
        std::vector<const Plane::Node*> chain;
        for (const Plane::Node* n = &leaf;; n = &plane.nodes[static_cast<std::size_t>(n->parent)]) {
            chain.push_back(n);
            if (n->parent < 0) {
                break;
            }
        }
        std::reverse(chain.begin(), chain.end());
        Lists& lists = ThreadLists();
        // The far rings and proxy rings of the clusters holding the leaf,
        // the same for each of its targets.
        lists.far.clear();
        lists.farAxial.clear();
        for (const Plane::Node* n : chain) {
            lists.far.insert(lists.far.end(), n->far.begin(), n->far.end());
            lists.farAxial.insert(lists.farAxial.end(), n->axial.begin(), n->axial.end());
        }
        const std::size_t farAxial = Rings(lists.farAxial);
        // Their ribs: far rings summed exactly, and proxy rings (these after
        // the rings in the columns).
        std::size_t farRibs = 0, farProxyRibs = 0;
        for (const RingRun& run : lists.far) {
            const bool proxies =
                run.begin >= rings_.size() && run.begin < rings_.size() + proxyRings_.size();
            (proxies ? farProxyRibs : farRibs) += Ribs({&run, 1}, halfShapes_);
        }
        std::vector<double> lx(side), lr(side);
        for (std::uint32_t i = leaf.first; i < leaf.first + leaf.count; ++i) {
            const std::uint32_t t = plane.order[i];
            const std::size_t at = plane.index[t];
            if (!isMine(at)) {
                continue;
            }
            const double p[3] = {plane.x[t], plane.y[t], 0};
            lists.ranges.clear();
            lists.runs.clear();
            lists.wholes.clear();
            lists.axial.clear();
            AddExact(p, true, h, exactBegin_, directEnd_);
            AddAttachedRings(p, true, h, lists.runs, lists.axial);
            for (const Plane::Node* n : chain) {
                for (std::size_t k = 0; k < n->full.size(); k += 2) {
                    AddRings(p, true, h, n->full[k], n->full[k + 1], lists.wholes, lists.axial);
                }
                for (std::size_t k = 0; k < n->exact.size(); k += 2) {
                    AddRings(p, true, h, n->exact[k], n->exact[k + 1], lists.runs, lists.axial);
                }
            }
            // The near rings to full accuracy, the far ones coarser where the
            // tolerance allows.
            double v[3] = {0, 0, 0};
            field_.AddRanges(p, lists.ranges, v);
            SumRingsAt(Wholes(), wholeShapes_.data(), lists.wholes.data(), lists.wholes.size(), p,
                       v);
            double w[2] = {0, 0};
            SumHalfRingsInPlane(Halves(), halfShapes_.data(), lists.runs.data(), lists.runs.size(),
                                p, w);
            SumHalfRingsInPlane(Halves(), halfShapes_.data(), lists.far.data(), lists.far.size(), p,
                                w, far);
            double u[3] = {0, 0, 0};
            SumAxialRings(Wholes(), axialShapes_.data(), lists.farAxial.data(),
                          lists.farAxial.size(), p, u);
            SumAxialRings(Wholes(), axialShapes_.data(), lists.axial.data(), lists.axial.size(), p,
                          u);
            w[0] += u[0];
            w[1] += u[1];
            // The mirror images' z cancel.
            v[0] += w[0];
            v[1] += w[1];
            for (const Plane::Node* n : chain) {
                if (n->grid < 0) {
                    continue;
                }
                double c[4];
                box(*n, c);
                cheb.Basis((p[0] - c[0]) / c[1], lx.data());
                cheb.Basis((p[1] - c[2]) / c[3], lr.data());
                const double* value =
                    &plane.values[static_cast<std::size_t>(n->grid) * perNode * 3];
                double w[3] = {0, 0, 0};
                for (std::size_t a = 0; a < side; ++a) {
                    double u[3] = {0, 0, 0};
                    for (std::size_t b = 0; b < side; ++b) {
                        const double* q = value + (a * side + b) * 3;
                        for (int k = 0; k < 3; ++k) {
                            u[k] += lr[b] * q[k];
                        }
                    }
                    for (int k = 0; k < 3; ++k) {
                        w[k] += lx[a] * u[k];
                    }
                }
                for (int k = 0; k < 3; ++k) {
                    v[k] += w[k];
                }
            }
            out[at] = T3dVector{v[0], v[1], v[2]};
            for (std::size_t k = 0; k < lists.ranges.size(); k += 2) {
                exactRibs += lists.ranges[k + 1] - lists.ranges[k];
            }
            exactRibs += Ribs(lists.wholes, wholeShapes_) + Ribs(lists.runs, halfShapes_) + farRibs;
            proxyRibs += farProxyRibs;
            axialRings += farAxial + Rings(lists.axial);
        }
    }
    planeWork_.targets = plane.index.size();
    planeWork_.exactRibs = exactRibs;
    planeWork_.proxyRibs = proxyRibs;
    planeWork_.gridRibs = gridRibs;
    planeWork_.gridPoints = static_cast<std::size_t>(gridPoints);
    planeWork_.axialRings = axialRings;
}

void TreeField::VelocitiesAt(std::span<const T3dPoint> points, Real h, std::span<T3dVector> out,
                             SliceRange mine) const {
    const auto isMine = [&](std::size_t at) { return at >= mine.begin && at < mine.end; };
    planeWork_ = PlaneWork{};
    Plane plane;
    // Where no cluster has proxies and no ring is summed by its axisymmetric
    // part every target is summed exactly, as the fast mode sums it.
    if (!inOrder_) {
        BuildPlane(plane, points);
    }
    // Where the tree of targets would not pay, the targets in the plane go
    // one by one.
    const bool paired = !plane.index.empty() && PairPlane(plane, static_cast<double>(h));
    if (!paired && !plane.index.empty()) {
        const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(plane.index.size());
#pragma omp parallel for schedule(dynamic, 1)
        for (std::ptrdiff_t i = 0; i < count; ++i) {
            const std::size_t at = plane.index[static_cast<std::size_t>(i)];
            if (isMine(at)) {
                out[at] = VelocityAt(points[at], h);
            }
        }
    }
    std::vector<std::uint32_t> others;
    std::size_t next = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (next < plane.index.size() && plane.index[next] == i) {
            ++next;
        } else if (isMine(i)) {
            others.push_back(static_cast<std::uint32_t>(i));
        }
    }
    if (paired) {
        EvaluatePlane(plane, static_cast<double>(h), out, mine);
    }
    const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(others.size());
#pragma omp parallel for schedule(dynamic, 1) if (count > 1)
    for (std::ptrdiff_t i = 0; i < count; ++i) {
        const std::size_t at = others[static_cast<std::size_t>(i)];
        out[at] = VelocityAt(points[at], h);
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
