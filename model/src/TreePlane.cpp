// The tree mode's many targets at once: the targets in the plane z = 0 in a
// tree of their own over (x, y), paired with the trees of rings, each far
// pair summed the cheapest way, the near ones exactly.
#include "TreeField.h"

#include <omp.h>
#include <algorithm>
#include <cmath>
#include <numeric>

#include "TreeParts.h"

namespace tarvelon {

using tree::Chebyshev;
using tree::HalfWidth;
using tree::Lists;
using tree::Rings;
using tree::ThreadLists;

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
        // What the pairs reckoned its targets' sums to cost, in ribs.
        double cost = 0;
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

// What a ring summed by its axisymmetric part costs, in ribs summed
// (BM_RingKernel: some 8 ns against 0.4 ns a rib, on AVX-512).
constexpr double kAxialCost = 20;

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
        t.cost += best;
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
        const double cost = static_cast<double>(t.count) * s.count *
                            (shapes_[static_cast<std::size_t>(s.shape)].n / 2);
        plane.cost += cost;
        t.cost += cost;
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

void TreeField::EvaluatePlane(Plane& plane, double h, std::span<T3dVector> out, SliceRange mine,
                              PlaneWork* work) const {
    const bool counting = work != nullptr;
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
    // The leaves, the dearest first (each target's share of what the pairs
    // of the clusters holding it cost), so that the threads finish together;
    // every target's sum is its own whatever the order.
    std::vector<std::int32_t> leaves;
    std::vector<double> leafCost;
    for (std::size_t i = 0; i < plane.nodes.size(); ++i) {
        const Plane::Node& leaf = plane.nodes[i];
        if (leaf.child[0] >= 0) {
            continue;
        }
        double share = 1;
        for (const Plane::Node* n = &leaf;; n = &plane.nodes[static_cast<std::size_t>(n->parent)]) {
            share += n->count > 0 ? n->cost / n->count : 0;
            if (n->parent < 0) {
                break;
            }
        }
        leaves.push_back(static_cast<std::int32_t>(i));
        leafCost.push_back(share * leaf.count);
    }
    std::vector<std::size_t> byCost(leaves.size());
    std::iota(byCost.begin(), byCost.end(), std::size_t{0});
    std::stable_sort(byCost.begin(), byCost.end(), [&leafCost](std::size_t a, std::size_t b) {
        return leafCost[a] > leafCost[b];
    });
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
        if (counting) {
            gridRibs += Ribs(node.gridRuns, halfShapes_);
            gridAxial += Rings(node.gridAxial);
        }
    }

    // Each target: the frames summed everywhere, then what the clusters
    // holding it sum (from the root down), then their Chebyshev points'
    // field interpolated.
    const std::ptrdiff_t leafCount = static_cast<std::ptrdiff_t>(leaves.size());
    std::size_t exactRibs = 0, proxyRibs = 0, axialRings = gridAxial;
#pragma omp parallel for schedule(dynamic, 1) reduction(+ : exactRibs, proxyRibs, axialRings)
    for (std::ptrdiff_t l = 0; l < leafCount; ++l) {
        const Plane::Node& leaf =
            plane.nodes[static_cast<std::size_t>(leaves[byCost[static_cast<std::size_t>(l)]])];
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
        // Counted: their ribs, far rings summed exactly, and proxy rings
        // (these after the rings in the columns).
        const std::size_t farAxial = counting ? Rings(lists.farAxial) : 0;
        std::size_t farRibs = 0, farProxyRibs = 0;
        for (const RingRun& run :
             counting ? std::span<const RingRun>(lists.far) : std::span<const RingRun>()) {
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
            if (!counting) {
                continue;
            }
            for (std::size_t k = 0; k < lists.ranges.size(); k += 2) {
                exactRibs += lists.ranges[k + 1] - lists.ranges[k];
            }
            exactRibs += Ribs(lists.wholes, wholeShapes_) + Ribs(lists.runs, halfShapes_) + farRibs;
            proxyRibs += farProxyRibs;
            axialRings += farAxial + Rings(lists.axial);
        }
    }
    if (counting) {
        work->targets = plane.index.size();
        work->exactRibs = exactRibs;
        work->proxyRibs = proxyRibs;
        work->gridRibs = gridRibs;
        work->gridPoints = static_cast<std::size_t>(gridPoints);
        work->axialRings = axialRings;
    }
}

void TreeField::VelocitiesAt(std::span<const T3dPoint> points, Real h, std::span<T3dVector> out,
                             SliceRange mine, PlaneWork* work) const {
    const auto isMine = [&](std::size_t at) { return at >= mine.begin && at < mine.end; };
    if (work != nullptr) {
        *work = PlaneWork{};
    }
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
        EvaluatePlane(plane, static_cast<double>(h), out, mine, work);
    }
    const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(others.size());
#pragma omp parallel for schedule(dynamic, 1) if (count > 1)
    for (std::ptrdiff_t i = 0; i < count; ++i) {
        const std::size_t at = others[static_cast<std::size_t>(i)];
        out[at] = VelocityAt(points[at], h);
    }
}

}  // namespace tarvelon
