#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "SceneTestSupport.h"
#include "tarvelon/model/TubeModel.h"
#include "tarvelon/scene/Geometry.h"
#include "tarvelon/scene/TubeScene.h"

namespace tarvelon::scene {
namespace {

using testing::RingFrame;

Vec3f Sub(Vec3f a, Vec3f b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3f Cross(Vec3f a, Vec3f b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(Vec3f a, Vec3f b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Every triangle winds counter-clockwise seen from the side its normals face.
void ExpectFrontFacesAlongNormals(const GroupGeometry& g) {
    ASSERT_EQ(g.triangles.size() % 3, 0u);
    for (std::size_t i = 0; i < g.triangles.size(); i += 3) {
        const LitVertex* t = &g.triangles[i];
        const Vec3f face = Cross(Sub(t[1].p, t[0].p), Sub(t[2].p, t[0].p));
        EXPECT_GT(Dot(face, t[0].n), 0) << i;
        EXPECT_NEAR(Dot(t[0].n, t[0].n), 1, 1e-5) << i;
    }
}

TEST(GeometryTest, DiscretizationGroupAfterRefresh) {
    const TubeModel m;
    TubeScene s;
    s.RefreshScene(m);
    GroupGeometry g;
    BuildGroupGeometry(s.DiscreteRoot, g);

    std::size_t ribs = 0;
    for (const auto& f : m.VortexFrames) {
        ribs += f.Ribs.size();
    }
    // Each frame of r ribs: r + 1 nodes, r segments, r + 1 node cubes.
    EXPECT_EQ(g.lines.size(), 2 * ribs);
    EXPECT_EQ(g.markers.size(), ribs + m.VortexFrames.size());
    ASSERT_EQ(g.lineRuns.size(), 1u);
    EXPECT_EQ(g.lineRuns[0].width, 3);
    EXPECT_EQ(g.lineRuns[0].pattern, 0);
    ASSERT_EQ(g.markerRuns.size(), 1u);
    EXPECT_EQ(g.markerRuns[0].edge, 0.008f);
    EXPECT_EQ(g.markerRuns[0].colour, kBlue);
    EXPECT_EQ(g.markerRuns[0].width, 1);

    // The maroon ring's segments carry its colour, the others navy.
    std::size_t maroon = 0;
    for (const LineVertex& v : g.lines) {
        maroon += v.c == kMaroon;
        EXPECT_TRUE(v.c == kMaroon || v.c == kNavy);
    }
    EXPECT_EQ(maroon, 2 * m.VortexFrames[11].Ribs.size());

    // 69 spheres of 4 slices and 4 stacks: 4 + 8 + 8 + 4 triangles each,
    // orange, drawn from outside, centred on the calculation points.
    EXPECT_EQ(g.triangles.size(), 69u * 24 * 3);
    ASSERT_EQ(g.triangleRuns.size(), 1u);
    EXPECT_FALSE(g.triangleRuns[0].twoSided);
    for (std::size_t i = 0; i < g.triangles.size(); ++i) {
        const LitVertex& v = g.triangles[i];
        EXPECT_EQ(v.emission, kOrange);
        EXPECT_EQ(v.diffuse, kOrange);
        const Vec3f c = testing::ToFloat(m.CalcPoints[i / 72].p);
        EXPECT_NEAR(std::sqrt(Dot(Sub(v.p, c), Sub(v.p, c))), 0.008, 1e-6);
    }
    ExpectFrontFacesAlongNormals(g);
}

TEST(GeometryTest, TubeSurfacesAndRings) {
    const TubeModel m;
    TubeScene s;
    s.RefreshScene(m);
    GroupGeometry g;
    BuildGroupGeometry(s.GLBaseControl1, g);
    // Bore 16 and outer 40 facets (two triangles each, seen from both sides),
    // then three rings of 32 slices (two triangles each, one side).
    ASSERT_EQ(g.triangleRuns.size(), 2u);
    EXPECT_TRUE(g.triangleRuns[0].twoSided);
    EXPECT_EQ(g.triangleRuns[0].count, (16 + 40) * 2 * 3u);
    EXPECT_FALSE(g.triangleRuns[1].twoSided);
    EXPECT_EQ(g.triangleRuns[1].count, 3 * 32 * 2 * 3u);
    EXPECT_TRUE(g.lines.empty());  // the axes belong to AxesRoot
    ExpectFrontFacesAlongNormals(g);

    // Bore facets: corners on radius 0.199 from x = -0.5 to 0.5, the first
    // edge at (0, r, 0) like the frames' first points.
    float minX = 1, maxX = -1;
    for (std::uint32_t i = 0; i < 16 * 6; ++i) {
        const LitVertex& v = g.triangles[i];
        EXPECT_NEAR(std::hypot(v.p.y, v.p.z), 0.199f, 1e-6);
        minX = std::min(minX, v.p.x);
        maxX = std::max(maxX, v.p.x);
    }
    EXPECT_EQ(minX, -0.5f);
    EXPECT_EQ(maxX, 0.5f);
    EXPECT_NEAR(g.triangles[0].p.y, 0.199f, 1e-7);
    EXPECT_NEAR(g.triangles[0].p.z, 0, 1e-7);

    // The end-face rings: the first faces +x, the second -x, the inflow ring
    // +x at 0.501 in its own colour.
    const std::uint32_t ring = 32 * 2 * 3;
    const std::uint32_t first = g.triangleRuns[1].first;
    EXPECT_EQ(g.triangles[first].n.x, 1);
    EXPECT_EQ(g.triangles[first + ring].n.x, -1);
    EXPECT_EQ(g.triangles[first + 2 * ring].n.x, 1);
    EXPECT_EQ(g.triangles[first + 2 * ring].p.x, 0.501f);
    EXPECT_EQ(g.triangles[first + 2 * ring].diffuse, kInflowTeal);
    for (std::uint32_t i = first; i < first + ring; ++i) {
        const float r = std::hypot(g.triangles[i].p.y, g.triangles[i].p.z);
        EXPECT_TRUE(std::abs(r - 0.199f) < 1e-6 || std::abs(r - 0.499f) < 1e-6) << r;
    }

    // Hidden objects leave the group's geometry.
    s.ShowTube(false);
    BuildGroupGeometry(s.GLBaseControl1, g);
    EXPECT_TRUE(g.triangles.empty());
    EXPECT_TRUE(g.triangleRuns.empty());
}

TEST(GeometryTest, DottedAxes) {
    const TubeScene s;
    GroupGeometry g;
    BuildGroupGeometry(s.AxesRoot, g);
    ASSERT_EQ(g.lines.size(), 12u);
    ASSERT_EQ(g.lineRuns.size(), 1u);
    EXPECT_EQ(g.lineRuns[0].pattern, 0xCCCC);
    EXPECT_EQ(g.lineRuns[0].width, 1);
    EXPECT_EQ(g.lineRuns[0].patternAnchor, (Vec3f{0, 0, 0}));
    // x: bright red towards +x, dark red towards -x.
    EXPECT_EQ(g.lines[1].p, (Vec3f{1000, 0, 0}));
    EXPECT_EQ(g.lines[1].c, (Color4f{1, 0, 0, 1}));
    EXPECT_EQ(g.lines[3].p, (Vec3f{-1000, 0, 0}));
    EXPECT_EQ(g.lines[3].c, (Color4f{0.5f, 0, 0, 1}));
    EXPECT_EQ(g.lines[9].p, (Vec3f{0, 0, 1000}));
    EXPECT_EQ(g.lines[9].c, (Color4f{0, 0, 1, 1}));
    for (std::size_t i = 0; i < 12; i += 2) {
        EXPECT_EQ(g.lines[i].p, (Vec3f{0, 0, 0}));
    }
}

TEST(GeometryTest, FlowLinesAndFreeFramesShareOneBufferEach) {
    TubeScene s;
    TubeModel m;
    for (int i = 0; i < 50; ++i) {
        m.FreeFrames.push_back(RingFrame(0.6L + 0.01L * i, 0.25L, 24 + i % 17));
    }
    s.RedrawFreeFrames(m);
    s.AddFlowLine({MakePoint(1, 0, 0), MakePoint(0.9L, 0, 0), MakePoint(0.8L, 0.01L, 0)});
    s.AddFlowLine({MakePoint(1, 0.1L, 0)});  // a lone start point draws nothing
    s.AddFlowLine({MakePoint(1, 0.2L, 0), MakePoint(0.9L, 0.2L, 0)});

    GroupGeometry g;
    BuildGroupGeometry(s.FreeVortexesRoot, g);
    std::size_t ribs = 0;
    for (const auto& f : m.FreeFrames) {
        ribs += f.Ribs.size();
    }
    EXPECT_EQ(g.lines.size(), 2 * ribs);
    EXPECT_EQ(g.markers.size(), ribs + 50);
    EXPECT_EQ(g.lineRuns.size(), 1u);
    EXPECT_EQ(g.markerRuns.size(), 1u);

    BuildGroupGeometry(s.FlowLinesRoot, g);
    EXPECT_EQ(g.lines.size(), 2 * 2 + 2 * 1u);
    ASSERT_EQ(g.lineRuns.size(), 1u);
    EXPECT_EQ(g.lineRuns[0].width, 2);
    EXPECT_TRUE(g.markers.empty());
    for (const LineVertex& v : g.lines) {
        EXPECT_EQ(v.c, kGreen);
    }
}

TEST(GeometryTest, OddSizesDoNotBreakTheBuild) {
    Scene s;
    SceneObject& group = s.AddChild(s.Root(), MakeObject("g", GroupData{}));
    TubeSurfaceData pipe;
    pipe.Slices = 0;  // drawn with the fewest facets that make a tube
    s.AddChild(group, MakeObject("p", pipe));
    TubeSurfaceData point;
    point.Node1 = point.Node0;  // no axis: nothing to draw
    s.AddChild(group, MakeObject("q", point));
    TubeSurfaceData inside;
    inside.OuterSide = false;
    s.AddChild(group, MakeObject("r", inside));
    SphereData ball;
    ball.Slices = -5;
    ball.Stacks = 1;
    s.AddChild(group, MakeObject("s", ball));
    AnnulusData flat;
    flat.InnerRadius = flat.OuterRadius = 0.3f;  // no area
    s.AddChild(group, MakeObject("t", flat));

    GroupGeometry g;
    BuildGroupGeometry(group, g);
    // Pipe: 3 facets both sides; inside-only pipe: 16 facets one side;
    // sphere: 3 slices, 2 stacks = 6 triangles; the flat ring nothing.
    ASSERT_EQ(g.triangleRuns.size(), 2u);
    EXPECT_EQ(g.triangleRuns[0].count, 3 * 2 * 3u);
    EXPECT_TRUE(g.triangleRuns[0].twoSided);
    EXPECT_EQ(g.triangleRuns[1].count, (16 * 2 + 6) * 3u);
    ExpectFrontFacesAlongNormals(g);
    // The inside-only pipe faces the axis.
    const LitVertex& v = g.triangles[g.triangleRuns[1].first];
    EXPECT_LT(Dot(v.n, {0, v.p.y, v.p.z}), 0);
}

TEST(GeometryTest, NodeCubes) {
    // Twelve edges, each of length 1 along one axis, joining all 8 corners.
    const auto& corners = UnitCubeCorners();
    const auto& edges = UnitCubeEdgeIndices();
    std::set<std::uint32_t> used;
    std::set<std::pair<std::uint32_t, std::uint32_t>> distinct;
    for (std::size_t i = 0; i < edges.size(); i += 2) {
        const Vec3f d = Sub(corners[edges[i + 1]], corners[edges[i]]);
        EXPECT_FLOAT_EQ(std::abs(d.x) + std::abs(d.y) + std::abs(d.z), 1);
        EXPECT_FLOAT_EQ(Dot(d, d), 1);
        used.insert(edges[i]);
        used.insert(edges[i + 1]);
        distinct.insert({edges[i], edges[i + 1]});
    }
    EXPECT_EQ(used.size(), 8u);
    EXPECT_EQ(distinct.size(), 12u);

    // The corners of a frame's node cubes: edge 0.008 about each node.
    TubeScene s;
    s.DrawFrame(RingFrame(0.6L, 0.3L, 5), s.FreeVortexesRoot, kNavy);
    GroupGeometry g;
    BuildGroupGeometry(s.FreeVortexesRoot, g);
    std::vector<Vec3f> out;
    ExpandMarkerCubes(g, out);
    ASSERT_EQ(out.size(), 8 * g.markers.size());
    ASSERT_EQ(g.markers.size(), 6u);
    for (std::size_t i = 0; i < g.markers.size(); ++i) {
        for (int k = 0; k < 8; ++k) {
            const Vec3f d = Sub(out[8 * i + k], g.markers[i]);
            EXPECT_NEAR(std::abs(d.x), 0.004, 1e-7);
            EXPECT_NEAR(std::abs(d.y), 0.004, 1e-7);
            EXPECT_NEAR(std::abs(d.z), 0.004, 1e-7);
        }
    }
}

}  // namespace
}  // namespace tarvelon::scene
