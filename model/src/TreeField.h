// The tree mode's field: the fast mode's packed double copy of the frames
// (DoubleField, the same order), and over the free frames that are built
// rings (BuildRing) a tree in the meridian plane (x, r), one for each shape
// of ring (its rib count and the direction of its point 0). For a target
// farther from a cluster's box than its radius over theta (in the meridian
// plane, and farther than the cut-off from every rib it holds), the
// cluster's rings are replaced by proxy rings of the same shape at the
// (degree + 1)^2 Chebyshev points of its box, carrying the circulations
// interpolated there (barycentric Lagrange, the rings' own polygon field as
// the kernel). Everything else (the attached frames, any free frame that is
// not a built ring, the near rings) is summed as the fast mode sums it: the
// same ribs, guards and cut-off. Where no cluster has proxies (few rings),
// the frames keep the fast mode's order and every sum is its own, to the
// bit; otherwise a cluster's rings are packed as one run. Each target's sum
// has one fixed order, whatever the number of threads.
#pragma once

#include <cstdint>
#include <vector>

#include "DoubleField.h"
#include "tarvelon/model/TubeModel.h"

namespace tarvelon {

class TreeField {
  public:
    // The frames of model (the attached frames first when withAttached, with
    // the circulations of the last solve, then the free frames) and the trees
    // over its rings.
    void Build(const TubeModel& model, bool withAttached, const TreeSettings& settings);

    // The sum over all frames of gamma times the frame's velocity at p, a
    // frame left out when one of its vertices lies nearer than h to p.
    T3dVector VelocityAt(const T3dPoint& p, Real h) const;
    // The same with no frame left out.
    T3dVector VelocityOfAll(const T3dPoint& p) const;

    // What the last Build made: the frames summed exactly at every target,
    // the rings in the trees, the clusters and the proxy rings of those.
    struct Counts {
        std::size_t direct = 0, rings = 0, clusters = 0, proxies = 0;
    };
    Counts GetCounts() const;
    // The ribs VelocityAt(p, h) sums: exactly, and of proxy rings.
    struct Work {
        std::size_t exactRibs = 0, proxyRibs = 0;
    };
    Work WorkAt(const T3dPoint& p, Real h) const;

  private:
    struct RingSource {
        double x = 0, r = 0, g = 0;
        std::uint32_t frame = 0;
    };
    struct Shape {
        std::int32_t n = 0;
        double dirY = 1, dirZ = 0;
        // The ring of radius 1: vertex k at (unitY[k], unitZ[k]); the ribs
        // keep at least inner times the radius from the axis.
        std::vector<double> unitY, unitZ;
        double inner = 1;
        std::int32_t root = -1;
    };
    struct Node {
        // The rings' box in (x, r) and the box of their ribs' distances from
        // the axis: its centre and half-diagonal.
        double lo[2] = {0, 0}, hi[2] = {0, 0};
        double cx = 0, cr = 0, radius = 0;
        std::uint32_t first = 0, count = 0;  // in rings_
        std::int32_t child[2] = {-1, -1};
        std::int32_t shape = 0;
        // Its proxy rings' ribs in proxies_ (none for a leaf).
        std::uint32_t proxyBegin = 0, proxyEnd = 0;
    };

    std::int32_t Split(std::int32_t shape, std::uint32_t first, std::uint32_t count);
    void MakeProxies();
    // The target's frames to sum exactly, as ranges of ribs, and its proxy
    // rings' ribs, into the thread's lists.
    void Traverse(const double p[3], bool cut, double h) const;
    // Frames [first, last) of field_ into the thread's ranges, those the
    // cut-off leaves out skipped.
    void AddExact(const double p[3], bool cut, double h, std::size_t first, std::size_t last) const;
    T3dVector Evaluate(const T3dPoint& p, bool cut, double h) const;

    TreeSettings settings_;
    DoubleField field_;
    // The free frames that are not rings (indices in the model's list).
    std::vector<std::uint32_t> direct_;
    // The rings, in the trees' order (frame: the index in the model's list).
    std::vector<RingSource> rings_;
    // In field_: the frames summed exactly at every target [0, directEnd_),
    // the rings from ringsBegin_ in rings_' order.
    std::size_t directEnd_ = 0, ringsBegin_ = 0, attached_ = 0;
    std::vector<Shape> shapes_;
    std::vector<Node> nodes_;
    DoubleField proxies_;
    std::size_t proxyCount_ = 0;
};

}  // namespace tarvelon
