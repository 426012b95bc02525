#include "TreeField.h"

#include "tarvelon/core/Numbers.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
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
    const auto vertex = [&](std::size_t k) {
        if (k == 0 || k == n) {
            return p0;
        }
        return MakePoint(p0.x, radius * table[k].first, radius * table[k].second);
    };
    for (std::size_t k = 0; k < n; ++k) {
        if (!SamePoint(frame.Ribs[k].a, vertex(k)) || !SamePoint(frame.Ribs[k].b, vertex(k + 1))) {
            return false;
        }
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
        return Failure{"the tree mode's tolerance is a number from 1e-10 to 0.01"};
    }
    // The largest error at the frames' points 0 over their largest speed,
    // measured (tarvelon_bench_tree --sweep) on the states of runs of 300 and
    // 1020 free frames (tests/model/fixtures) and on 10 000 frames of the
    // benchmarks' spread: the worst of the three for each setting, cheapest
    // first. The first whose error is at most half the tolerance is taken.
    struct Row {
        double theta;
        std::int32_t degree;
        double error;
    };
    constexpr Row kRows[] = {
        {0.5, 3, 1.3e-3},   {0.5, 4, 1.7e-4},   {0.5, 5, 3.9e-5},   {0.5, 6, 8.0e-6},
        {0.5, 7, 1.0e-6},   {0.5, 8, 3.7e-7},   {0.5, 9, 5.5e-8},   {0.5, 10, 3.5e-9},
        {0.4, 10, 8.8e-10}, {0.4, 11, 1.6e-10}, {0.4, 12, 2.1e-11},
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
    return s;
}

void TreeField::Build(const TubeModel& model, bool withAttached, const TreeSettings& settings) {
    settings_ = settings;
    field_.Clear();
    direct_.clear();
    rings_.clear();
    shapes_.clear();
    nodes_.clear();
    proxies_.Clear();
    proxyCount_ = 0;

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
        double x = 0, r = 0, dirY = 0, dirZ = 0;
    };
    std::vector<Placed> placed(free.size());
    const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(free.size());
    // Threads only where the work outweighs waking them.
#pragma omp parallel for schedule(static) if (count > 2000)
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
            shapes_.push_back(std::move(s));
            byShape.emplace_back();
        }
        byShape[static_cast<std::size_t>(found->second)].push_back(
            RingSource{p.x, p.r, static_cast<double>(free[i].Gamma), frame});
    }
    for (std::size_t s = 0; s < shapes_.size(); ++s) {
        const std::uint32_t first = static_cast<std::uint32_t>(rings_.size());
        rings_.insert(rings_.end(), byShape[s].begin(), byShape[s].end());
        shapes_[s].root = Split(static_cast<std::int32_t>(s), first,
                                static_cast<std::uint32_t>(byShape[s].size()));
    }
    MakeProxies();

    // The frames packed: in the fast mode's order when no cluster is far
    // enough to have proxies (every sum is then the fast mode's own), else
    // the attached frames, the free frames that are not rings, then the
    // rings in the order of the trees, so that a cluster's rings are one run.
    const bool inOrder = proxyCount_ == 0;
    directEnd_ = attached + (inOrder ? free.size() : direct_.size());
    ringsBegin_ = directEnd_;
    field_.AddFrames(attached + free.size(), [&, inOrder](std::size_t i) {
        if (i < attached) {
            return std::pair{&model.VortexFrames[i], model.Gammas[i]};
        }
        const std::size_t k = i - attached;
        const TVortexFrame& frame = inOrder              ? free[k]
                                    : k < direct_.size() ? free[direct_[k]]
                                                         : free[rings_[k - direct_.size()].frame];
        return std::pair{&frame, frame.Gamma};
    });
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
    // A cluster of no more rings than it would have proxies is summed exactly,
    // far or near: it is split no further.
    const std::uint32_t leaf =
        static_cast<std::uint32_t>((settings_.degree + 1) * (settings_.degree + 1));
    if (count > leaf) {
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
    proxies_.AddRings(proxies.size(), [&proxies](std::size_t i) { return proxies[i]; });
    proxyCount_ = proxies.size();
    for (std::size_t c = 0; c < clusters.size(); ++c) {
        Node& node = nodes_[static_cast<std::size_t>(clusters[c])];
        node.proxyBegin = proxies_.FirstRib(c * perNode);
        node.proxyEnd = proxies_.EndRib((c + 1) * perNode - 1);
    }
}

namespace {

// A target's lists, kept from target to target on each thread.
struct Lists {
    std::vector<std::uint32_t> ranges, far;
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

void TreeField::Traverse(const double p[3], bool cut, double h) const {
    Lists& l = ThreadLists();
    const double rho = std::sqrt(p[1] * p[1] + p[2] * p[2]);
    // Far enough that the cut-off can leave out none of a cluster's rings.
    const double clear = cut ? h * (1 + 1e-9) + 1e-12 : -HUGE_VAL;
    const double theta = settings_.theta;
    l.ranges.clear();
    l.far.clear();
    // The frames summed exactly at every target, then the near clusters'
    // rings, as runs of consecutive ribs.
    AddExact(p, cut, h, 0, directEnd_);
    for (const Shape& shape : shapes_) {
        l.stack.clear();
        l.stack.push_back(shape.root);
        while (!l.stack.empty()) {
            const Node& node = nodes_[static_cast<std::size_t>(l.stack.back())];
            l.stack.pop_back();
            const double dx = p[0] - node.cx, dr = rho - node.cr;
            const double d = std::sqrt(dx * dx + dr * dr);
            const bool far = node.radius < theta * d && d - node.radius > clear;
            if (far && node.proxyEnd > node.proxyBegin) {
                l.far.push_back(node.proxyBegin);
                l.far.push_back(node.proxyEnd);
            } else if (far || node.child[0] < 0) {
                AddExact(p, cut, h, ringsBegin_ + node.first,
                         ringsBegin_ + node.first + node.count);
            } else {
                l.stack.push_back(node.child[1]);
                l.stack.push_back(node.child[0]);
            }
        }
    }
}

T3dVector TreeField::Evaluate(const T3dPoint& point, bool cut, double h) const {
    if (proxyCount_ == 0) {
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
    if (!l.far.empty()) {
        double w[3] = {0, 0, 0};
        proxies_.AddRanges(p, l.far, w);
        for (int c = 0; c < 3; ++c) {
            v[c] += w[c];
        }
    }
    return T3dVector{v[0], v[1], v[2]};
}

TreeField::Work TreeField::WorkAt(const T3dPoint& point, Real h) const {
    const double p[3] = {static_cast<double>(point.x), static_cast<double>(point.y),
                         static_cast<double>(point.z)};
    Work w;
    if (proxyCount_ == 0) {
        w.exactRibs = field_.FrameCount() == 0 ? 0 : field_.EndRib(field_.FrameCount() - 1);
        return w;
    }
    Traverse(p, true, static_cast<double>(h));
    const Lists& l = ThreadLists();
    for (std::size_t i = 0; i < l.ranges.size(); i += 2) {
        w.exactRibs += l.ranges[i + 1] - l.ranges[i];
    }
    for (std::size_t i = 0; i < l.far.size(); i += 2) {
        w.proxyRibs += l.far[i + 1] - l.far[i];
    }
    return w;
}

T3dVector TreeField::VelocityAt(const T3dPoint& p, Real h) const {
    return Evaluate(p, true, static_cast<double>(h));
}

T3dVector TreeField::VelocityOfAll(const T3dPoint& p) const {
    return Evaluate(p, false, 0);
}

TreeField::Counts TreeField::GetCounts() const {
    Counts c;
    c.direct = attached_ + direct_.size();
    c.rings = rings_.size();
    c.proxies = proxyCount_;
    for (const Node& node : nodes_) {
        c.clusters += node.proxyEnd > node.proxyBegin ? 1 : 0;
    }
    return c;
}

}  // namespace tarvelon
