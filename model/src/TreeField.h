// The tree mode's field: the fast mode's packed double copy of the frames
// (DoubleField, the same order), and over the free frames that are built
// rings (BuildRing) a tree in the meridian plane (x, r), one for each shape
// of ring (its rib count and the direction of its point 0). For a target
// farther from a cluster's box than its radius over theta (in the meridian
// plane, and farther than the cut-off from every rib it holds), the
// cluster's rings are replaced by proxy rings of the same shape at the
// (degree + 1)^2 Chebyshev points of its box, carrying the circulations
// interpolated there (barycentric Lagrange, the rings' own polygon field as
// the kernel). The attached frames that are not rings about the axis (the
// disk's) and any free frame that is not a built ring are summed as the
// fast mode sums them: the same ribs, guards and cut-off. The near rings and
// the attached rings (the walls') are summed by the kernel over rings, every
// rib (the same formulas, guard and cut-off, the last bits its own); the
// free rings' ribs are not packed, as their place, radius and shape tell
// them. Where no cluster has proxies (few rings), every frame is packed in
// the fast mode's order and every sum is its own, to the bit. Each target's
// sum has one fixed order, whatever the number of threads.
//
// Many targets at once (VelocitiesAt): those in the plane z = 0 off the axis
// (y > 0; the frames' points 0), where the field of every ring is a smooth
// function of (x, y) away from the ring, are grouped in a tree of their own
// over (x, y), and the two trees are walked together. A pair of a target
// cluster and a ring cluster that is far (the sum of their radii below theta
// times the distance of their centres, and no rib within the cut-off of any
// target) is summed the cheapest of four ways, by the counts: every ring at
// every target, the proxy rings at every target, every ring at the target
// cluster's (degree + 1)^2 Chebyshev points, or the proxy rings there; what
// lands on the Chebyshev points is interpolated to the cluster's targets
// (barycentric Lagrange). Pairs of leaves that are near are summed exactly.
// The other targets go one by one as VelocityAt. Rings and proxy rings are
// summed by the kernel over rings (SumHalfRingsInPlane for the mirrored ones
// in the plane, by halves; SumRingsAt for proxy rings off it), the far ones
// coarser where the tolerance allows (FarAccuracy).
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "DoubleField.h"
#include "Rings.h"
#include "tarvelon/model/TubeModel.h"

namespace tarvelon {

class TreeField {
  public:
    // Rings of fewer ribs are never summed by their axisymmetric part: their
    // ribs cost little more, and the part they leave out falls off slowly.
    static constexpr std::int32_t kAxialRibs = 48;

    // The frames of model (the attached frames first when withAttached, with
    // the circulations of the last solve, then the free frames) and the trees
    // over its rings.
    void Build(const TubeModel& model, bool withAttached, const TreeSettings& settings);

    // The sum over all frames of gamma times the frame's velocity at p, a
    // frame left out when one of its vertices lies nearer than h to p.
    T3dVector VelocityAt(const T3dPoint& p, Real h) const;
    // What VelocitiesAt did with its targets in the plane, when asked: their
    // number, the ribs summed at them exactly and of proxy rings, the ribs
    // summed at Chebyshev points of target clusters, and those points.
    struct PlaneWork {
        std::size_t targets = 0, exactRibs = 0, proxyRibs = 0, gridRibs = 0, gridPoints = 0,
                    axialRings = 0;
    };
    // VelocityAt(points[i], h) into out[i] for every point of `mine`, in
    // parallel, the targets in the plane z = 0 through the tree of all the
    // targets (so a point's bits do not depend on the slice it is in). With
    // work, what it did is counted there (the benchmark's and the tests'
    // figures; nothing is counted without it).
    void VelocitiesAt(std::span<const T3dPoint> points, Real h, std::span<T3dVector> out,
                      SliceRange mine, PlaneWork* work = nullptr) const;

    // What the last Build made: the frames summed exactly at every target
    // rib by rib, the attached frames summed as rings, the rings in the
    // trees, the clusters and the proxy rings of those.
    struct Counts {
        std::size_t direct = 0, attachedRings = 0, rings = 0, clusters = 0, proxies = 0;
    };
    Counts GetCounts() const;
    // The ribs VelocityAt(p, h) sums: exactly, and of proxy rings.
    struct Work {
        std::size_t exactRibs = 0, proxyRibs = 0, axialRings = 0;
    };
    Work WorkAt(const T3dPoint& p, Real h) const;

  private:
    struct RingSource {
        double x = 0, r = 0, g = 0;
        std::uint32_t frame = 0;
        std::int32_t shape = 0;
    };
    // A ring's point 0 and radius to full precision, from which its vertices
    // come (RingVertices, as BuildRing makes them: the cut-off's test).
    struct RingPoint {
        T3dPoint p0{};
        Real radius = 0;
    };
    struct Shape {
        std::int32_t n = 0;
        double dirY = 1, dirZ = 0;
        // The ring of radius 1: vertex k at (unitY[k], unitZ[k]); the ribs
        // keep at least inner times the radius from the axis.
        std::vector<double> unitY, unitZ;
        double inner = 1;
        std::int32_t root = -1;
        // Its own mirror image in the plane z = 0 (vertex 0 in that plane,
        // an even rib count): at a target in that plane its ribs k and
        // n - 1 - k give the same x and y and opposite z, so half of its ribs
        // at twice the circulation make its field there.
        bool mirrored = false;
        // Its vertices and ribs for RingShape: the half's and the whole's.
        std::vector<double> half[8], whole[8];
        // BuildRing's vertices of n ribs (none for the attached rings'
        // shapes, which have no tree: root -1).
        RingVertices vertices{0};
        // A regular polygon of enough ribs is summed far off by its field's
        // axisymmetric part (axial.nodes > 0): at a target at distance rho
        // from the axis, a ring of radius r whose meridian distance D has
        // D^2 >= axialReach r rho and D >= axialNear r.
        AxialShape axial;
        double axialReach = 0, axialNear = 0;
    };
    struct Node {
        // The rings' box in (x, r) and the box of their ribs' distances from
        // the axis: its centre and half-diagonal.
        double lo[2] = {0, 0}, hi[2] = {0, 0};
        double cx = 0, cr = 0, radius = 0;
        std::uint32_t first = 0, count = 0;  // in rings_
        std::int32_t child[2] = {-1, -1};
        std::int32_t shape = 0;
        // Whether it has proxy rings (a leaf has none), and the first of
        // them in the columns of rings.
        bool proxies = false;
        std::uint32_t proxyRing = 0;
    };

    std::int32_t Split(std::int32_t shape, std::uint32_t first, std::uint32_t count);
    // Whether a shape is summed by its axisymmetric part, and how far off.
    void MakeAxial(Shape& shape) const;
    // Whether rings of shape whose radii are at most r and whose meridian
    // distance from a target at distance rho from the axis is at least
    // distance are summed by their axisymmetric part.
    bool AxialFar(std::int32_t shape, double distance, double r, double rho) const {
        const Shape& s = shapes_[static_cast<std::size_t>(shape)];
        return s.axial.nodes > 0 && distance > 0 && distance >= s.axialNear * r &&
               distance * distance >= s.axialReach * r * rho;
    }
    void MakeProxies();
    // The columns of the rings and proxy rings, and the shapes' ribs, for
    // SumRingsAt and SumHalfRingsInPlane.
    void MakeColumns();
    RingColumns Halves() const { return {ringX_.data(), ringR_.data(), halfG_.data()}; }
    RingColumns Wholes() const { return {ringX_.data(), ringR_.data(), wholeG_.data()}; }
    // How the far rings and proxy rings are summed, by the tolerance.
    RingAccuracy FarAccuracy() const;
    // The ribs the runs of those shapes sum.
    static std::size_t Ribs(std::span<const RingRun> runs, const std::vector<RingShape>& shapes);
    // The target's frames to sum exactly, as ranges of ribs, and its proxy
    // rings' ribs, into the thread's lists.
    void Traverse(const double p[3], bool cut, double h) const;
    // Frames [first, last) of field_ into the thread's ranges, those the
    // cut-off leaves out skipped.
    void AddExact(const double p[3], bool cut, double h, std::size_t first, std::size_t last) const;
    T3dVector Evaluate(const T3dPoint& p, bool cut, double h) const;
    // Rings [first, last) of rings_ into runs, those the cut-off leaves out
    // skipped when cut; those far enough for their axisymmetric part into
    // axial instead.
    void AddRings(const double p[3], bool cut, double h, std::size_t first, std::size_t last,
                  std::vector<RingRun>& runs, std::vector<RingRun>& axial) const;
    // Whether a vertex of ring j lies nearer than h to p, as the fast mode
    // tells it from the vertices' double values.
    bool RingLeftOut(std::size_t j, const double p[3], double h) const;
    // The attached frames that are rings about the axis, their own mirror
    // images in the plane z = 0, with their shapes; the order of the attached
    // frames in field_ (those rings first).
    void FindAttachedRings(const TubeModel& model, std::vector<std::uint32_t>& order);
    // The attached rings into runs, those the cut-off leaves out skipped
    // when cut (summed by halves at a target in the plane z = 0, else
    // whole), those far enough into axial.
    void AddAttachedRings(const double p[3], bool cut, double h, std::vector<RingRun>& runs,
                          std::vector<RingRun>& axial) const;

    // The tree of the targets in the plane and what each of its clusters
    // sums (TreePlane.cpp).
    struct Plane;
    void BuildPlane(Plane& plane, std::span<const T3dPoint> points) const;
    std::int32_t SplitTargets(Plane& plane, std::uint32_t first, std::uint32_t count) const;
    void Pair(Plane& plane, std::int32_t target, std::int32_t source, double clear) const;
    // The pairs of the two trees; whether they pay.
    bool PairPlane(Plane& plane, double h) const;
    void EvaluatePlane(Plane& plane, double h, std::span<T3dVector> out, SliceRange mine,
                       PlaneWork* work) const;

    TreeSettings settings_;
    DoubleField field_;
    // The free frames that are not rings (indices in the model's list).
    std::vector<std::uint32_t> direct_;
    // The rings, in the trees' order (frame: the index in the model's list).
    std::vector<RingSource> rings_;
    std::vector<RingPoint> ringPoints_;  // in rings_' order
    // In field_: the attached rings [0, exactBegin_), then the frames summed
    // exactly at every target up to directEnd_ (all the frames in the fast
    // mode's order when no cluster has proxies).
    std::size_t exactBegin_ = 0, directEnd_ = 0, attached_ = 0;
    // Whether field_ holds every frame in the fast mode's order, and every
    // sum is its own.
    bool inOrder_ = true;
    // The attached rings: their place, circulation and shape.
    struct AttachedRing {
        double x = 0, r = 0, g = 0;
        std::int32_t shape = 0;
    };
    std::vector<AttachedRing> attachedRings_;
    // The ribs of all the frames.
    std::size_t allRibs_ = 0;
    std::vector<Shape> shapes_;
    std::vector<Node> nodes_;
    // The proxy rings of the clusters (clusters_, (degree + 1)^2 each).
    std::vector<DoubleField::Ring> proxyRings_;
    std::vector<std::int32_t> clusters_;
    std::size_t proxyCount_ = 0;
    // The rings in rings_' order, the proxy rings, then the attached rings:
    // their places, their weights whole (the circulation over 4 pi) and by
    // halves (twice that for a mirrored shape, else zero), and each shape's
    // ribs by halves and whole.
    std::vector<double> ringX_, ringR_, wholeG_, halfG_;
    std::vector<RingShape> halfShapes_, wholeShapes_;
    std::vector<AxialShape> axialShapes_;
};

}  // namespace tarvelon
