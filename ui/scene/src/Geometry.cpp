/*
 * Turns the visible children of one group into flat vertex arrays in the group's coordinates, plus
 * runs that say which stretch of an array shares one drawing state. BuildGroupGeometry empties the
 * output, reserves room from a first pass over the children, then hands them in order to a
 * Builder, whose methods append vertices and then record a run. A run that directly follows one of
 * equal state is merged into it, so many small objects cost few runs. Lines, dots and triangles
 * carry their colours in the vertices, while node markers stay bare centres until
 * ExpandMarkerCubes makes their cube corners.
 */
#include "tarvelon/scene/Geometry.h"

#include <algorithm>
#include <cmath>

namespace tarvelon::scene {
namespace {

constexpr double kTwoPi = 6.28318530717958647692;

Vec3f Add(Vec3f a, Vec3f b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec3f Sub(Vec3f a, Vec3f b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3f Scale(Vec3f a, float k) {
    return {a.x * k, a.y * k, a.z * k};
}
Vec3f Cross(Vec3f a, Vec3f b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(Vec3f a, Vec3f b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// A zero vector comes back unchanged instead of dividing by zero; Tube and Ring rely on this to
// detect a missing direction.
Vec3f Normalized(Vec3f a) {
    const float l = std::sqrt(Dot(a, a));
    return l > 0 ? Scale(a, 1 / l) : a;
}

// Two unit vectors u, v across the direction d, with u x v = d: u follows the
// world +y axis where it can (the world +z axis for a direction along y).
void Basis(Vec3f d, Vec3f& u, Vec3f& v) {
    // d must have unit length. The switch at 0.9 keeps the helper well away from parallel to d, so
    // what remains of it after removing the part along d has a length of at least about 0.43. For
    // d = (1, 0, 0) this gives u = +y and v = +z.
    const Vec3f helper = std::abs(d.y) > 0.9f ? Vec3f{0, 0, 1} : Vec3f{0, 1, 0};
    u = Normalized(Sub(helper, Scale(d, Dot(helper, d))));
    v = Cross(d, u);
}

// The comparison is exact: a rotation that is off by rounding merely takes the full matrix
// product.
bool IsIdentity(const Mat3f& r) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            if (r.m[i][j] != (i == j ? 1.0f : 0.0f)) {
                return false;
            }
        }
    }
    return true;
}

// The object's own placement within its group.
struct Placement {
    // Must stay declared before plain, whose initialiser reads it. It is a reference, so a
    // Placement may not outlive its object.
    const SceneObject& o;
    bool plain = IsIdentity(o.Rotation);
    Vec3f Point(Vec3f v) const { return Add(plain ? v : o.Rotation.Apply(v), o.Position); }
    // Leaves Position out, because normals turn with the object but do not move with it.
    Vec3f Direction(Vec3f v) const { return plain ? v : o.Rotation.Apply(v); }
};

// The lower bound depends on the shape and comes from the caller; the upper one limits the vertex
// count whatever the data says.
std::int32_t ClampSlices(std::int32_t n, std::int32_t low) {
    return std::clamp(n, low, kMaxSlices);
}

class Builder {
  public:
    explicit Builder(GroupGeometry& g) : g_(g) {}

    // Segments are written as separate vertex pairs, so inner nodes appear twice: 4 nodes give 3
    // segments and 6 vertices. That lets unconnected polylines share one run. A single node draws
    // no line but can still carry a marker.
    void Polyline(const SceneObject& o, const PolylineData& d) {
        const Placement at{o};
        const std::size_t n = d.Nodes.size();
        if (n >= 2) {
            const std::uint32_t first = static_cast<std::uint32_t>(g_.lines.size());
            Vec3f prev = at.Point(d.Nodes[0]);
            for (std::size_t i = 1; i < n; ++i) {
                const Vec3f cur = at.Point(d.Nodes[i]);
                g_.lines.push_back({prev, d.LineColor});
                g_.lines.push_back({cur, d.LineColor});
                prev = cur;
            }
            AddLineRun(first, d.LineWidth, 0, {});
        }
        if (d.ShowNodes && n > 0) {
            const std::uint32_t first = static_cast<std::uint32_t>(g_.markers.size());
            for (const Vec3f& p : d.Nodes) {
                g_.markers.push_back(at.Point(p));
            }
            const std::uint32_t count = static_cast<std::uint32_t>(n);
            if (!g_.markerRuns.empty()) {
                MarkerRun& last = g_.markerRuns.back();
                // Colour belongs to the run here, as the marker array holds positions only;
                // markers of another colour therefore start a new run.
                if (last.first + last.count == first && last.edge == d.NodeSize &&
                    last.colour == d.NodeColor && last.width == d.NodeLineWidth) {
                    last.count += count;
                    // Leaves the whole method, so anything added after the marker block would be
                    // skipped whenever runs merge.
                    return;
                }
            }
            g_.markerRuns.push_back({first, count, d.NodeSize, d.NodeColor, d.NodeLineWidth});
        }
    }

    void Axes(const SceneObject& o, const AxesData& d) {
        const Placement at{o};
        const std::uint32_t first = static_cast<std::uint32_t>(g_.lines.size());
        const Vec3f origin = at.Point({0, 0, 0});
        for (int axis = 0; axis < 3; ++axis) {
            // The conditional yields a reference to one component, so exactly one of x, y, z
            // becomes HalfLength. The tip is then turned by the object's rotation.
            Vec3f dir{0, 0, 0};
            (axis == 0 ? dir.x : axis == 1 ? dir.y : dir.z) = d.HalfLength;
            g_.lines.push_back({origin, d.PositiveColor[axis]});
            g_.lines.push_back({at.Point(dir), d.PositiveColor[axis]});
            g_.lines.push_back({origin, d.NegativeColor[axis]});
            g_.lines.push_back({at.Point(Scale(dir, -1)), d.NegativeColor[axis]});
        }
        // The origin goes along as the pattern's anchor, which keeps dotted axes at different
        // positions in separate runs.
        AddLineRun(first, d.LineWidth, d.Pattern, origin);
    }

    void Dots(const SceneObject& o, const PointsData& d) {
        // Without this an empty list would record a run of no dots.
        if (d.Points.empty()) {
            return;
        }
        const Placement at{o};
        const std::uint32_t first = static_cast<std::uint32_t>(g_.dots.size());
        for (const Vec3f& p : d.Points) {
            g_.dots.push_back({at.Point(p), d.Colour});
        }
        const std::uint32_t count = static_cast<std::uint32_t>(d.Points.size());
        if (!g_.dotRuns.empty()) {
            DotRun& last = g_.dotRuns.back();
            // Only the size has to match; dots of different colours share a run.
            if (last.first + last.count == first && last.size == d.Size) {
                last.count += count;
                return;
            }
        }
        g_.dotRuns.push_back({first, count, d.Size});
    }

    void Tube(const SceneObject& o, const TubeSurfaceData& d) {
        if (!d.OuterSide && !d.InnerSide) {
            return;
        }
        const Placement at{o};
        const Vec3f a = at.Point(d.Node0);
        const Vec3f b = at.Point(d.Node1);
        const Vec3f axis = Normalized(Sub(b, a));
        // Coincident end nodes give no axis, hence no surface.
        if (Dot(axis, axis) == 0) {
            return;
        }
        Vec3f u, v;
        // The axis is already in group coordinates, so the first facet edge follows the group's y
        // or z axis, not the object's own turned one.
        Basis(axis, u, v);
        const std::int32_t n = ClampSlices(d.Slices, kMinSlices);
        // Front faces outwards, or inwards for a tube seen from inside only.
        const float side = d.OuterSide ? 1.0f : -1.0f;
        const std::uint32_t first = Size();
        auto radial = [&](std::int32_t k) {
            // The angle is computed in double from k itself rather than by adding steps, so
            // rounding does not build up round the tube. With n = 4 the edges lie at 0, 90, 180
            // and 270 degrees.
            const double t = kTwoPi * k / n;
            return Add(Scale(u, static_cast<float>(std::cos(t))),
                       Scale(v, static_cast<float>(std::sin(t))));
        };
        Vec3f r0 = radial(0);
        for (std::int32_t k = 0; k < n; ++k) {
            // The far edge of this facet is reused as the near edge of the next, so neighbours
            // share identical coordinates and no crack opens between them.
            const Vec3f r1 = radial(k + 1);
            const Vec3f a0 = Add(a, Scale(r0, d.Radius)), a1 = Add(a, Scale(r1, d.Radius));
            const Vec3f b0 = Add(b, Scale(r0, d.Radius)), b1 = Add(b, Scale(r1, d.Radius));
            const Vec3f n0 = Scale(r0, side), n1 = Scale(r1, side);
            // The facet is split along the diagonal a0 to b1. Normals belong to the edges, not the
            // facet, so shading runs smoothly round the tube. Triangle settles the winding from
            // them, which is how a reversed side also reverses the front face.
            Triangle(a0, a1, b1, n0, n1, n1, d.Mat);
            Triangle(a0, b1, b0, n0, n1, n0, d.Mat);
            r0 = r1;
        }
        AddTriangleRun(first, d.OuterSide && d.InnerSide);
    }

    void Ring(const SceneObject& o, const AnnulusData& d) {
        const Placement at{o};
        const Vec3f normal = Normalized(at.Direction(d.Normal));
        if (Dot(normal, normal) == 0) {
            return;
        }
        const Vec3f c = at.Point({0, 0, 0});
        Vec3f u, v;
        Basis(normal, u, v);
        const std::int32_t n = ClampSlices(d.Slices, 1);
        // The sweep becomes a fraction of a full turn: 90 degrees gives 0.25, and with 2 slices
        // the edges lie at 0, 45 and 90 degrees. A sweep of zero or less leaves triangles without
        // area, so nothing is drawn.
        const double sweep = std::clamp(static_cast<double>(d.SweepAngle), 0.0, 360.0) / 360.0;
        const std::uint32_t first = Size();
        auto radial = [&](std::int32_t k) {
            const double t = kTwoPi * sweep * k / n;
            return Add(Scale(u, static_cast<float>(std::cos(t))),
                       Scale(v, static_cast<float>(std::sin(t))));
        };
        Vec3f r0 = radial(0);
        for (std::int32_t k = 0; k < n; ++k) {
            const Vec3f r1 = radial(k + 1);
            const Vec3f i0 = Add(c, Scale(r0, d.InnerRadius)),
                        i1 = Add(c, Scale(r1, d.InnerRadius));
            const Vec3f o0 = Add(c, Scale(r0, d.OuterRadius)),
                        o1 = Add(c, Scale(r1, d.OuterRadius));
            Triangle(i0, o0, o1, normal, normal, normal, d.Mat);
            // With an inner radius of 0, i0 and i1 are both the centre; Triangle drops this one
            // and the ring becomes a plain disc.
            Triangle(i0, o1, i1, normal, normal, normal, d.Mat);
            r0 = r1;
        }
        AddTriangleRun(first, false);
    }

    void Ball(const SceneObject& o, const SphereData& d) {
        const Placement at{o};
        const Vec3f c = at.Point({0, 0, 0});
        const std::int32_t slices = ClampSlices(d.Slices, 3);
        const std::int32_t stacks = ClampSlices(d.Stacks, 2);
        const std::uint32_t first = Size();
        // The unit direction from the centre serves as both the vertex normal and, scaled by the
        // radius, the vertex offset.
        auto dir = [&](std::int32_t i, std::int32_t j) {
            // Latitude from the south pole (i = 0) to the north pole.
            const double phi = -kTwoPi / 4 + kTwoPi / 2 * i / stacks;
            const double theta = kTwoPi * j / slices;
            // The poles are set exactly, since the cosine of a rounded quarter turn is not quite
            // 0. All slices thus meet in one point there.
            const double ring = (i == 0 || i == stacks) ? 0.0 : std::cos(phi);
            const double y = i == 0 ? -1.0 : i == stacks ? 1.0 : std::sin(phi);
            return at.Direction({static_cast<float>(ring * std::cos(theta)), static_cast<float>(y),
                                 static_cast<float>(-ring * std::sin(theta))});
        };
        for (std::int32_t i = 0; i < stacks; ++i) {
            for (std::int32_t j = 0; j < slices; ++j) {
                const Vec3f n00 = dir(i, j), n01 = dir(i, j + 1);
                const Vec3f n10 = dir(i + 1, j), n11 = dir(i + 1, j + 1);
                auto P = [&](Vec3f n) { return Add(c, Scale(n, d.Radius)); };
                // In the bottom row n00 and n01 are both the south pole, and in the top row n10
                // and n11 are both the north pole, so one triangle of each quad is left out. 4
                // slices and 4 stacks give 24 triangles, or 72 vertices.
                if (i != 0) {
                    Triangle(P(n00), P(n01), P(n11), n00, n01, n11, d.Mat);
                }
                if (i != stacks - 1) {
                    Triangle(P(n00), P(n11), P(n10), n00, n11, n10, d.Mat);
                }
            }
        }
        AddTriangleRun(first, false);
    }

  private:
    std::uint32_t Size() const { return static_cast<std::uint32_t>(g_.triangles.size()); }

    // Keeps the winding counter-clockwise seen from the side the normals
    // point to; drops triangles without area.
    void Triangle(Vec3f p0, Vec3f p1, Vec3f p2, Vec3f n0, Vec3f n1, Vec3f n2, const Material& m) {
        const Vec3f g = Cross(Sub(p1, p0), Sub(p2, p0));
        if (Dot(g, g) == 0) {
            return;
        }
        // The sum of the three normals decides the facing, as they differ on curved surfaces.
        // Swapping the normals together with the points keeps every normal at its own vertex.
        if (Dot(g, Add(Add(n0, n1), n2)) < 0) {
            std::swap(p1, p2);
            std::swap(n1, n2);
        }
        g_.triangles.push_back({p0, n0, m.Emission, m.Ambient, m.Diffuse});
        g_.triangles.push_back({p1, n1, m.Emission, m.Ambient, m.Diffuse});
        g_.triangles.push_back({p2, n2, m.Emission, m.Ambient, m.Diffuse});
    }

    // Call it after the vertices are appended, with first being the array's size before them. Two
    // polylines of 8 vertices and equal width become one run of 16. The anchor matters only for a
    // dotted line, so solid lines merge wherever they lie.
    void AddLineRun(std::uint32_t first, float width, std::uint16_t pattern, Vec3f anchor) {
        const std::uint32_t count = static_cast<std::uint32_t>(g_.lines.size()) - first;
        if (count == 0) {
            return;
        }
        if (!g_.lineRuns.empty()) {
            LineRun& last = g_.lineRuns.back();
            if (last.first + last.count == first && last.width == width &&
                last.pattern == pattern && (pattern == 0 || last.patternAnchor == anchor)) {
                last.count += count;
                return;
            }
        }
        g_.lineRuns.push_back({first, count, width, pattern, anchor});
    }

    // Materials are stored in the vertices, so only two-sidedness splits triangle runs; a row of
    // spheres becomes a single run.
    void AddTriangleRun(std::uint32_t first, bool twoSided) {
        const std::uint32_t count = Size() - first;
        if (count == 0) {
            return;
        }
        if (!g_.triangleRuns.empty()) {
            TriangleRun& last = g_.triangleRuns.back();
            if (last.first + last.count == first && last.twoSided == twoSided) {
                last.count += count;
                return;
            }
        }
        g_.triangleRuns.push_back({first, count, twoSided});
    }

    GroupGeometry& g_;
};

}  // namespace

// Clearing a vector keeps its memory, so refilling the same object seldom has to allocate.
void GroupGeometry::Clear() {
    lines.clear();
    lineRuns.clear();
    markers.clear();
    markerRuns.clear();
    dots.clear();
    dotRuns.clear();
    triangles.clear();
    triangleRuns.clear();
}

void BuildGroupGeometry(const SceneObject& group, GroupGeometry& out) {
    out.Clear();
    // Size the arrays once: thousands of frames are common.
    std::size_t segments = 0, markers = 0, dots = 0;
    for (const auto& child : group.Children) {
        if (child->Visible && child->Kind() == ObjectKind::Polyline) {
            const auto& d = child->As<PolylineData>();
            // The size is unsigned, so subtracting 1 from an empty list would wrap to a huge
            // count.
            segments += d.Nodes.empty() ? 0 : d.Nodes.size() - 1;
            markers += d.ShowNodes ? d.Nodes.size() : 0;
        } else if (child->Visible && child->Kind() == ObjectKind::Points) {
            dots += child->As<PointsData>().Points.size();
        }
    }
    // Axes and solids are not counted; their arrays simply grow. Runs hold indices, not pointers,
    // so growth does not upset them.
    out.lines.reserve(2 * segments);
    out.markers.reserve(markers);
    out.dots.reserve(dots);

    Builder b(out);
    for (const auto& child : group.Children) {
        if (!child->Visible) {
            continue;
        }
        const SceneObject& o = *child;
        // Kind comes from the index of the data held, so the As calls match as long as ObjectKind
        // and ObjectData list their entries in the same order. Child groups are not entered: their
        // geometry is built by a call of its own.
        switch (o.Kind()) {
            case ObjectKind::Polyline:
                b.Polyline(o, o.As<PolylineData>());
                break;
            case ObjectKind::Axes:
                b.Axes(o, o.As<AxesData>());
                break;
            case ObjectKind::TubeSurface:
                b.Tube(o, o.As<TubeSurfaceData>());
                break;
            case ObjectKind::Annulus:
                b.Ring(o, o.As<AnnulusData>());
                break;
            case ObjectKind::Sphere:
                b.Ball(o, o.As<SphereData>());
                break;
            case ObjectKind::Points:
                b.Dots(o, o.As<PointsData>());
                break;
            case ObjectKind::Light:
            case ObjectKind::Camera:
            case ObjectKind::Marker:
            case ObjectKind::Group:
                break;
        }
    }
}

// The corner numbering is shared with UnitCubeEdgeIndices and ExpandMarkerCubes; changing it here
// alone would join the wrong corners. Corner 5 is (0.5, -0.5, 0.5).
const std::array<Vec3f, 8>& UnitCubeCorners() {
    // Corner k has x = +0.5 when bit 0 of k is set, y with bit 1, z with bit 2.
    static const std::array<Vec3f, 8> corners = [] {
        std::array<Vec3f, 8> c{};
        for (int k = 0; k < 8; ++k) {
            c[k] = {(k & 1) ? 0.5f : -0.5f, (k & 2) ? 0.5f : -0.5f, (k & 4) ? 0.5f : -0.5f};
        }
        return c;
    }();
    return corners;
}

const std::array<std::uint32_t, 24>& UnitCubeEdgeIndices() {
    // Two corners share an edge when their indices differ in one bit.
    static const std::array<std::uint32_t, 24> edges = [] {
        std::array<std::uint32_t, 24> e{};
        int n = 0;
        for (std::uint32_t k = 0; k < 8; ++k) {
            for (std::uint32_t bit : {1u, 2u, 4u}) {
                // Starting only from the corner whose bit is clear lists an edge once: 12 edges,
                // 24 indices. Corner 5 gives just the edge 5 to 7, and corner 7 gives none.
                if ((k & bit) == 0) {
                    e[n++] = k;
                    e[n++] = k | bit;
                }
            }
        }
        return e;
    }();
    return edges;
}

// Corner k of marker i lands at index 8 * i + k. The cubes stay parallel to the group's axes even
// if the polyline is rotated, since only their centres were placed.
void ExpandMarkerCubes(const GroupGeometry& g, std::vector<Vec3f>& corners) {
    corners.resize(8 * g.markers.size());
    const auto& unit = UnitCubeCorners();
    for (const MarkerRun& r : g.markerRuns) {
        std::array<Vec3f, 8> offsets;
        for (int k = 0; k < 8; ++k) {
            // Computed once per run, because all its markers share one edge length; an edge of
            // 0.008 gives offsets of 0.004 either way.
            offsets[k] = Scale(unit[k], r.edge);
        }
        for (std::uint32_t i = r.first; i < r.first + r.count; ++i) {
            const Vec3f c = g.markers[i];
            // Widened before multiplying, as 8 * i would overflow 32 bits from marker 536870912
            // on.
            Vec3f* out = &corners[8 * static_cast<std::size_t>(i)];
            for (int k = 0; k < 8; ++k) {
                out[k] = Add(c, offsets[k]);
            }
        }
    }
}

}  // namespace tarvelon::scene
