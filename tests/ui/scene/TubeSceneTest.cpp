/*
 * Checks the scene tree that TubeScene keeps for a TubeModel by reading its objects, without
 * drawing a picture. A new scene already holds fixed groups and surfaces; RefreshScene then fits
 * them to the model, while separate calls fill the free frames, flow lines and tracers. The tests
 * make those calls in turn and read kinds, positions and typed data back through As. They also
 * follow the visibility flags and the revision counters by which a change of content can be
 * noticed. The last test covers the underlying Scene on its own: names, parents and deletion.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SceneTestSupport.h"
#include "tarvelon/model/TubeModel.h"
#include "tarvelon/scene/Geometry.h"
#include "tarvelon/scene/TubeScene.h"

namespace tarvelon::scene {
namespace {

using testing::RingFrame;
using testing::ToFloat;

// Lists the direct children in their stored order, so a comparison fixes the order of siblings as
// well as their names. Deeper levels need a call of their own, as for TracersRoot.
std::vector<std::string> ChildNames(const SceneObject& o) {
    std::vector<std::string> names;
    for (const auto& c : o.Children) {
        names.push_back(c->Name);
    }
    return names;
}

// Built on the first call and then shared; it is const, so no test can change it for another.
// Tests that set parameters or free frames make their own TubeModel.
const TubeModel& DefaultModel() {
    static const TubeModel model;
    return model;
}

// Looks at a scene as constructed, before any RefreshScene. The radii 0.2 and 0.5 found here are
// the design values; a refresh with the default model turns them into 0.199 and 0.499.
TEST(TubeSceneTest, HierarchyAndDesignValues) {
    const TubeScene s;
    EXPECT_EQ(s.Root().Name, "GLScene1");
    EXPECT_EQ(ChildNames(s.Root()), (std::vector<std::string>{"GLLightSource1", "GLCamera1",
                                                              "GLDummyCube1", "GLBaseControl1"}));
    EXPECT_EQ(ChildNames(s.GLBaseControl1),
              (std::vector<std::string>{
                  "GLPipe1", "GLPipeOuter", "DiscreteRoot", "FreeVortexesRoot", "FlowLinesRoot",
                  "TracersRoot", "AxesRoot", "GLDiskOutside", "GLDiskInside", "GLDiskInflow"}));
    EXPECT_EQ(ChildNames(s.TracersRoot),
              (std::vector<std::string>{"TracersInFlight", "TracersCaptured", "TracersEscaped"}));
    EXPECT_EQ(ChildNames(s.AxesRoot), std::vector<std::string>{"AxesDummyCube"});

    // The table holds references, not copies, so that the address of each entry can be compared
    // with what Find returns.
    const struct {
        const SceneObject& o;
        ObjectKind kind;
    } kinds[] = {
        {s.GLLightSource1, ObjectKind::Light},   {s.GLCamera1, ObjectKind::Camera},
        {s.GLDummyCube1, ObjectKind::Marker},    {s.GLBaseControl1, ObjectKind::Group},
        {s.GLPipe1, ObjectKind::TubeSurface},    {s.GLPipeOuter, ObjectKind::TubeSurface},
        {s.DiscreteRoot, ObjectKind::Group},     {s.FreeVortexesRoot, ObjectKind::Group},
        {s.FlowLinesRoot, ObjectKind::Group},    {s.TracersRoot, ObjectKind::Group},
        {s.TracersInFlight, ObjectKind::Points}, {s.AxesRoot, ObjectKind::Group},
        {s.AxesDummyCube, ObjectKind::Axes},     {s.GLDiskOutside, ObjectKind::Annulus},
        {s.GLDiskInside, ObjectKind::Annulus},   {s.GLDiskInflow, ObjectKind::Annulus},
    };
    for (const auto& k : kinds) {
        EXPECT_EQ(k.o.Kind(), k.kind) << k.o.Name;
        EXPECT_TRUE(k.o.Visible) << k.o.Name;
        // Compares addresses: looking up a name must give the scene's own member object, not an
        // equal one elsewhere.
        EXPECT_EQ(s.Find(k.o.Name), &k.o);
    }

    // With a cut-off of 180 degrees and only the constant attenuation term, the light shines in
    // all directions without fall-off. The expected colours in the render tests are computed for
    // this light and this position.
    EXPECT_EQ(s.GLLightSource1.Position, (Vec3f{1, 3, 2}));
    const auto& light = s.GLLightSource1.As<LightData>();
    EXPECT_EQ(light.SpotCutOff, 180);
    EXPECT_EQ(light.ConstAttenuation, 1);
    EXPECT_EQ(light.LinearAttenuation, 0);
    EXPECT_EQ(light.QuadraticAttenuation, 0);
    EXPECT_EQ(light.Diffuse, (Color4f{1, 1, 1, 1}));

    EXPECT_EQ(s.GLCamera1.Position, (Vec3f{0.7f, 0.1f, 2.5f}));
    const auto& cam = s.GLCamera1.As<CameraData>();
    // The camera finds its target by name, so this text must stay equal to the name of the marker
    // at the origin.
    EXPECT_EQ(cam.TargetName, "GLDummyCube1");
    EXPECT_EQ(cam.Up, (Vec3f{0, 1, 0}));
    EXPECT_EQ(cam.FocalLength, 50);
    EXPECT_EQ(cam.SceneScale, 3);
    EXPECT_EQ(cam.DepthOfView, 100);
    EXPECT_EQ(s.GLDummyCube1.Position, (Vec3f{0, 0, 0}));

    // The two surfaces share everything checked in this loop and differ in radius. Both sides are
    // on because the inside can be seen too, through the open -x end.
    for (const SceneObject* pipe : {&s.GLPipe1, &s.GLPipeOuter}) {
        const auto& d = pipe->As<TubeSurfaceData>();
        EXPECT_EQ(d.Node0, (Vec3f{-0.5f, 0, 0}));
        EXPECT_EQ(d.Node1, (Vec3f{0.5f, 0, 0}));
        EXPECT_TRUE(d.OuterSide && d.InnerSide);
        EXPECT_EQ(d.Mat.Ambient, (Color4f{0.2f, 0.2f, 0.2f, 1}));
        EXPECT_EQ(d.Mat.Diffuse, (Color4f{0.8f, 0.8f, 0.8f, 1}));
    }
    EXPECT_EQ(s.GLPipe1.As<TubeSurfaceData>().Radius, 0.2f);
    EXPECT_EQ(s.GLPipeOuter.As<TubeSurfaceData>().Radius, 0.5f);

    const auto& out = s.GLDiskOutside.As<AnnulusData>();
    const auto& in = s.GLDiskInside.As<AnnulusData>();
    const auto& inflow = s.GLDiskInflow.As<AnnulusData>();
    // The two end-face rings lie in the same plane with opposite normals, one for each side of the
    // face. The inflow ring sits 0.001 further out, at 0.501, so that it does not share their
    // plane.
    EXPECT_EQ(s.GLDiskOutside.Position, (Vec3f{0.5f, 0, 0}));
    EXPECT_EQ(s.GLDiskInside.Position, (Vec3f{0.5f, 0, 0}));
    EXPECT_EQ(out.Normal, (Vec3f{1, 0, 0}));
    EXPECT_EQ(in.Normal, (Vec3f{-1, 0, 0}));
    EXPECT_EQ(s.GLDiskInflow.Position, (Vec3f{0.501f, 0, 0}));
    EXPECT_EQ(inflow.Normal, (Vec3f{1, 0, 0}));
    for (const AnnulusData* d : {&out, &in, &inflow}) {
        EXPECT_EQ(d->Slices, 32);
        EXPECT_EQ(d->SweepAngle, 360);
    }
    EXPECT_EQ(out.InnerRadius, 0.2f);
    EXPECT_EQ(out.OuterRadius, 0.5f);
    EXPECT_EQ(inflow.InnerRadius, 0.32f);
    EXPECT_EQ(inflow.OuterRadius, 0.38f);
    EXPECT_EQ(inflow.Mat.Diffuse, (Color4f{0.372549f, 0.623529f, 0.623529f, 1}));
    EXPECT_EQ(out.Mat.Diffuse, (Color4f{0.8f, 0.8f, 0.8f, 1}));

    const auto& axes = s.AxesDummyCube.As<AxesData>();
    EXPECT_EQ(s.AxesDummyCube.Position, (Vec3f{0, 0, 0}));
    EXPECT_EQ(axes.Pattern, 0xCCCC);
    EXPECT_EQ(axes.LineWidth, 1);
    EXPECT_EQ(axes.PositiveColor[0], (Color4f{1, 0, 0, 1}));
    EXPECT_EQ(axes.NegativeColor[0], (Color4f{0.5f, 0, 0, 1}));
    EXPECT_EQ(axes.PositiveColor[2], (Color4f{0, 0, 1, 1}));
    EXPECT_EQ(axes.NegativeColor[2], (Color4f{0, 0, 0.5f, 1}));
    // Fixes a relation instead of a length: an axis shorter than the depth of view could be seen
    // to end inside the picture.
    EXPECT_GT(axes.HalfLength, cam.DepthOfView);
}

TEST(TubeSceneTest, RefreshWithDefaults) {
    const TubeModel& m = DefaultModel();
    TubeScene s;
    s.RefreshScene(m);

    const std::size_t n = m.VortexFrames.size();
    ASSERT_EQ(n, 69u);
    ASSERT_EQ(m.CalcPoints.size(), n);
    // The group holds the n frames first and then the n calculation points, 138 children for n =
    // 69. Frame i is therefore child i and point i is child n + i, which both loops below rely on.
    ASSERT_EQ(s.DiscreteRoot.Children.size(), 2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        const SceneObject& o = *s.DiscreteRoot.Children[i];
        ASSERT_EQ(o.Kind(), ObjectKind::Polyline) << i;
        const auto& line = o.As<PolylineData>();
        EXPECT_EQ(line.LineColor, i == 11 ? kMaroon : kNavy) << i;
        const auto& ribs = m.VortexFrames[i].Ribs;
        // A frame becomes a closed line: node k is the end point b of rib k, and the first node is
        // repeated at the end. That makes one node more than there are ribs, and the line starts
        // at ribs[0].b, not at ribs[0].a.
        ASSERT_EQ(line.Nodes.size(), ribs.size() + 1) << i;
        EXPECT_EQ(line.Nodes[0], ToFloat(ribs[0].b)) << i;
        EXPECT_EQ(line.Nodes[ribs.size() - 1], ToFloat(ribs.back().b)) << i;
        EXPECT_EQ(line.Nodes.back(), line.Nodes.front()) << i;
    }
    // The maroon ring is the bore ring at the tube's end.
    EXPECT_FLOAT_EQ(s.DiscreteRoot.Children[11]->As<PolylineData>().Nodes[0].x, 0.5f);
    for (std::size_t i = 0; i < n; ++i) {
        const SceneObject& o = *s.DiscreteRoot.Children[n + i];
        ASSERT_EQ(o.Kind(), ObjectKind::Sphere) << i;
        const auto& sp = o.As<SphereData>();
        EXPECT_EQ(o.Position, ToFloat(m.CalcPoints[i].p)) << i;
        EXPECT_EQ(sp.Radius, 0.008f);
        EXPECT_EQ(sp.Slices, 4);
        EXPECT_EQ(sp.Stacks, 4);
        EXPECT_EQ(sp.Mat.Emission, kOrange);
        EXPECT_EQ(sp.Mat.Diffuse, kOrange);
    }

    const auto& bore = s.GLPipe1.As<TubeSurfaceData>();
    const auto& outer = s.GLPipeOuter.As<TubeSurfaceData>();
    EXPECT_EQ(bore.Node0, (Vec3f{-0.5f, 0, 0}));
    EXPECT_EQ(bore.Node1, (Vec3f{0.5f, 0, 0}));
    // The difference is taken in long double and rounded to float once, so an exact comparison
    // holds. Against the literal 0.199f the last bits might differ, hence the tolerant comparison
    // that follows.
    EXPECT_EQ(bore.Radius, static_cast<float>(0.2L - 0.001L));
    EXPECT_FLOAT_EQ(bore.Radius, 0.199f);
    EXPECT_EQ(bore.Slices, 16);
    EXPECT_FLOAT_EQ(outer.Radius, 0.499f);
    EXPECT_EQ(outer.Slices, 40);
    EXPECT_EQ(outer.Node0, (Vec3f{-0.5f, 0, 0}));
    EXPECT_EQ(outer.Node1, (Vec3f{0.5f, 0, 0}));
    // The end faces take their radii from the surfaces already reduced by 0.001. The comparison is
    // exact because the edges have to meet without a gap.
    for (const SceneObject* face : {&s.GLDiskOutside, &s.GLDiskInside}) {
        EXPECT_EQ(face->As<AnnulusData>().InnerRadius, bore.Radius);
        EXPECT_EQ(face->As<AnnulusData>().OuterRadius, outer.Radius);
        EXPECT_EQ(face->Position, (Vec3f{0.5f, 0, 0}));
    }
    EXPECT_TRUE(s.GLDiskInflow.Visible);
    EXPECT_EQ(s.GLDiskInflow.As<AnnulusData>().InnerRadius, 0.32f);
    EXPECT_EQ(s.GLDiskInflow.As<AnnulusData>().OuterRadius, 0.38f);
    EXPECT_EQ(s.GLDiskInflow.Position, (Vec3f{0.501f, 0, 0}));
}

TEST(TubeSceneTest, RefreshEmptiesFreeFramesKeepsFlowLinesAndRepeats) {
    TubeModel m;
    TubeScene s;
    s.RefreshScene(m);
    m.FreeFrames = {RingFrame(0.6L, 0.25L, 16), RingFrame(0.7L, 0.3L, 24)};
    s.RedrawFreeFrames(m);
    s.AddFlowLine({MakePoint(1, 0, 0), MakePoint(0.9L, 0.01L, 0)});
    // Makes sure there is something to remove; otherwise the check for an empty group after the
    // refresh would prove nothing.
    ASSERT_EQ(s.FreeVortexesRoot.Children.size(), 2u);

    // The model still holds its two free frames here. A refresh empties their group all the same,
    // and only RedrawFreeFrames fills it again; flow lines are not touched.
    s.RefreshScene(m);
    EXPECT_TRUE(s.FreeVortexesRoot.Children.empty());
    EXPECT_EQ(s.FlowLinesRoot.Children.size(), 1u);
    // A second refresh replaces the discretization rather than adding to it.
    EXPECT_EQ(s.DiscreteRoot.Children.size(), 138u);
}

TEST(TubeSceneTest, DrawFrameNodesAndMarkers) {
    TubeScene s;
    // A through-flow disk triangle; RibsCount is not read.
    TVortexFrame tri;
    // Deliberately wrong for three ribs: the four nodes expected below show that the length comes
    // from Ribs.
    tri.RibsCount = 99;
    const T3dPoint a = MakePoint(0, 0, 0), b = MakePoint(0, 0.09L, 0),
                   c = MakePoint(0, 0.07L, 0.05L);
    tri.Ribs = {TRib{a, b}, TRib{b, c}, TRib{c, a}};
    const SceneObject& o = s.DrawFrame(tri, s.DiscreteRoot, kNavy);
    ASSERT_EQ(s.DiscreteRoot.Children.size(), 1u);
    // DrawFrame returns the object that the group now owns, so the reference is valid only as long
    // as the group keeps that child.
    EXPECT_EQ(s.DiscreteRoot.Children[0].get(), &o);
    const auto& line = o.As<PolylineData>();
    // The ribs ab, bc and ca contribute their ends b, c and a; b is then added again to close the
    // triangle.
    EXPECT_EQ(line.Nodes, (std::vector<Vec3f>{ToFloat(b), ToFloat(c), ToFloat(a), ToFloat(b)}));
    EXPECT_EQ(line.LineColor, kNavy);
    EXPECT_EQ(line.LineWidth, 3);
    EXPECT_TRUE(line.ShowNodes);
    EXPECT_EQ(line.NodeSize, 0.008f);
    EXPECT_EQ(line.NodeColor, kBlue);
    EXPECT_EQ(line.NodeLineWidth, 1);

    // A frame without ribs cannot come from the model any more; it is still
    // drawn without harm, as a polyline without nodes.
    const SceneObject& empty = s.DrawFrame(TVortexFrame{}, s.FreeVortexesRoot, kMaroon);
    // With no first rib there is no node to repeat, so the closing step must be left out as well.
    EXPECT_TRUE(empty.As<PolylineData>().Nodes.empty());
    EXPECT_EQ(s.FreeVortexesRoot.Children.size(), 1u);
}

TEST(TubeSceneTest, WithoutInflowRingAndSwitchTube) {
    TubeModel m;
    TubeParams p;
    p.HasInflow = false;
    // An assertion, because the checks below mean nothing unless the model was solved with these
    // parameters.
    ASSERT_EQ(m.ApplyParams(p), SolveStatus::Solved);
    TubeScene s;
    s.RefreshScene(m);
    // The ring is hidden, not removed, so it can come back at a later refresh. The end faces keep
    // their full width from bore to outer surface.
    EXPECT_FALSE(s.GLDiskInflow.Visible);
    EXPECT_FLOAT_EQ(s.GLDiskOutside.As<AnnulusData>().InnerRadius, 0.199f);
    EXPECT_FLOAT_EQ(s.GLDiskOutside.As<AnnulusData>().OuterRadius, 0.499f);
    EXPECT_FLOAT_EQ(s.GLDiskInside.As<AnnulusData>().InnerRadius, 0.199f);
    EXPECT_FLOAT_EQ(s.GLDiskInside.As<AnnulusData>().OuterRadius, 0.499f);

    // "трубу" sets the inflow ring with the others, whatever HasInflow; the
    // next refresh hides it again.
    s.ShowTube(false);
    for (const SceneObject* o :
         {&s.GLPipe1, &s.GLPipeOuter, &s.GLDiskOutside, &s.GLDiskInside, &s.GLDiskInflow}) {
        EXPECT_FALSE(o->Visible) << o->Name;
    }
    s.ShowTube(true);
    EXPECT_TRUE(s.GLDiskInflow.Visible);
    // The refresh sets the inflow ring's visibility from the model again, overriding what ShowTube
    // did; the bore surface stays as the switch left it.
    s.RefreshScene(m);
    EXPECT_FALSE(s.GLDiskInflow.Visible);
    EXPECT_TRUE(s.GLPipe1.Visible);

    ASSERT_EQ(m.ApplyParams(TubeParams{}), SolveStatus::Solved);
    s.RefreshScene(m);
    EXPECT_TRUE(s.GLDiskInflow.Visible);
}

TEST(TubeSceneTest, SurfacesAndRingsFollowTubeLength) {
    TubeModel m;
    TubeParams p;
    p.TubeLength = 2.0L;
    ASSERT_EQ(m.ApplyParams(p), SolveStatus::Solved);
    TubeScene s;
    s.RefreshScene(m);
    // A tube of length 2 is centred on the origin, so its ends are at -1 and 1. The inflow ring's
    // offset stays 0.001 and does not grow with the length: 0.501 becomes 1.001.
    for (const SceneObject* pipe : {&s.GLPipe1, &s.GLPipeOuter}) {
        EXPECT_EQ(pipe->As<TubeSurfaceData>().Node0, (Vec3f{-1, 0, 0})) << pipe->Name;
        EXPECT_EQ(pipe->As<TubeSurfaceData>().Node1, (Vec3f{1, 0, 0})) << pipe->Name;
    }
    EXPECT_EQ(s.GLDiskOutside.Position, (Vec3f{1, 0, 0}));
    EXPECT_EQ(s.GLDiskInside.Position, (Vec3f{1, 0, 0}));
    EXPECT_EQ(s.GLDiskInflow.Position, (Vec3f{1.001f, 0, 0}));
    // The maroon ring sits at the new end.
    EXPECT_FLOAT_EQ(s.DiscreteRoot.Children[11]->As<PolylineData>().Nodes[0].x, 1.0f);
}

TEST(TubeSceneTest, FreeFramesAndFlowLines) {
    TubeModel m;
    TubeScene s;
    s.RefreshScene(m);
    m.FreeFrames = {RingFrame(0.52L, 0.2L, 16), RingFrame(0.55L, 0.33L, 28),
                    RingFrame(0.56L, 0.38L, 32)};
    s.RedrawFreeFrames(m);
    ASSERT_EQ(s.FreeVortexesRoot.Children.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& line = s.FreeVortexesRoot.Children[i]->As<PolylineData>();
        EXPECT_EQ(line.LineColor, kNavy);
        // Rings of 16, 28 and 32 ribs give 17, 29 and 33 nodes, closed in the same way as the
        // frames of the discretization.
        EXPECT_EQ(line.Nodes.size(), m.FreeFrames[i].Ribs.size() + 1);
        EXPECT_EQ(line.Nodes.front(), ToFloat(m.FreeFrames[i].Ribs[0].b));
        EXPECT_TRUE(line.ShowNodes);
    }
    // The next step's frames replace these.
    m.FreeFrames.resize(1);
    s.RedrawFreeFrames(m);
    EXPECT_EQ(s.FreeVortexesRoot.Children.size(), 1u);
    s.DeleteFreeFrames();
    EXPECT_TRUE(s.FreeVortexesRoot.Children.empty());

    const T3dPointArray pts = {MakePoint(1, 0, 0), MakePoint(0.98L, 0.001L, 0),
                               MakePoint(0.96L, 0.003L, 0.0001L)};
    const SceneObject& fl = s.AddFlowLine(pts);
    // A line of a single point is accepted too. Adding it leaves fl valid, since the group holds
    // its children through pointers and the objects themselves do not move.
    s.AddFlowLine({MakePoint(1, 0.1L, 0)});
    ASSERT_EQ(s.FlowLinesRoot.Children.size(), 2u);
    const auto& line = fl.As<PolylineData>();
    // Unlike a frame, a flow line stays open: three points give three nodes, in the given order.
    EXPECT_EQ(line.Nodes, (std::vector<Vec3f>{ToFloat(pts[0]), ToFloat(pts[1]), ToFloat(pts[2])}));
    EXPECT_EQ(line.LineColor, kGreen);
    EXPECT_EQ(line.LineWidth, 2);
    EXPECT_FALSE(line.ShowNodes);
    // This destroys the drawn lines, so fl and line must not be used after it.
    s.DeleteFlowLines();
    EXPECT_TRUE(s.FlowLinesRoot.Children.empty());
}

TEST(TubeSceneTest, DisplaySwitchesAndRevisions) {
    TubeScene s;
    s.RefreshScene(DefaultModel());
    // Pairs each switch, as a pointer to a member function, with the group it should act on, so
    // one loop can test the three alike.
    const struct {
        void (TubeScene::*show)(bool);
        const SceneObject& group;
    } switches[] = {{&TubeScene::ShowDiscretization, s.DiscreteRoot},
                    {&TubeScene::ShowFreeFrames, s.FreeVortexesRoot},
                    {&TubeScene::ShowFlowLines, s.FlowLinesRoot}};
    for (const auto& sw : switches) {
        const std::uint64_t before = s.Revision();
        (s.*sw.show)(false);
        EXPECT_FALSE(sw.group.Visible) << sw.group.Name;
        // The scene's revision has to grow, while the groups' own revisions further down are only
        // required to differ.
        EXPECT_GT(s.Revision(), before);
        (s.*sw.show)(true);
        EXPECT_TRUE(sw.group.Visible) << sw.group.Name;
    }

    // Children added to a hidden group keep the group hidden; the group's
    // revision marks its content as changed.
    s.ShowFreeFrames(false);
    const std::uint64_t rev = s.FreeVortexesRoot.Revision;
    s.DrawFrame(RingFrame(0.6L, 0.3L, 20), s.FreeVortexesRoot, kNavy);
    EXPECT_FALSE(s.FreeVortexesRoot.Visible);
    EXPECT_NE(s.FreeVortexesRoot.Revision, rev);

    // Hiding a tube surface changes the content of the group that holds it.
    const std::uint64_t baseRev = s.GLBaseControl1.Revision;
    s.ShowTube(false);
    EXPECT_NE(s.GLBaseControl1.Revision, baseRev);
    const std::uint64_t hiddenRev = s.GLBaseControl1.Revision;
    s.ShowTube(false);  // no change, no new revision
    // Repeating a switch must not count as a change, or whoever compares revisions would redo work
    // for nothing.
    EXPECT_EQ(s.GLBaseControl1.Revision, hiddenRev);
}

// The tracers in flight all drawn up to the cap and evenly thinned past it;
// the finished ones sorted by their state; the group's geometry then holds
// one dot a tracer in the three colours; DeleteTracers empties them.
TEST(TubeSceneTest, TracersAsDotsByState) {
    TubeScene s;
    const auto tracer = [](Real x, TracerState state) {
        Tracer t;
        // y and z are the same for all tracers, so x alone tells in the checks which tracer a dot
        // came from.
        t.p = MakePoint(x, 0.1L, -0.2L);
        t.state = state;
        return t;
    };
    // The states alternate on purpose: sorting must give 1 and 3 to the captured and 2 to the
    // escaped, with the order inside a state kept.
    std::vector<Tracer> finished = {tracer(1, TracerState::Captured),
                                    tracer(2, TracerState::Escaped),
                                    tracer(3, TracerState::Captured)};
    std::vector<Tracer> flying = {tracer(0.7L, TracerState::InFlight)};
    const std::uint64_t rev = s.TracersRoot.Revision;
    s.RedrawTracers(flying, finished);
    EXPECT_NE(s.TracersRoot.Revision, rev);
    // Returns a copy of the points, so a result held by the test does not change when the tracers
    // are redrawn.
    const auto points = [](const SceneObject& o) { return o.As<PointsData>().Points; };
    EXPECT_EQ(points(s.TracersInFlight), (std::vector<Vec3f>{{0.7f, 0.1f, -0.2f}}));
    EXPECT_EQ(points(s.TracersCaptured), (std::vector<Vec3f>{{1, 0.1f, -0.2f}, {3, 0.1f, -0.2f}}));
    EXPECT_EQ(points(s.TracersEscaped), (std::vector<Vec3f>{{2, 0.1f, -0.2f}}));

    GroupGeometry g;
    BuildGroupGeometry(s.TracersRoot, g);
    // The dots follow the order of the child groups: index 0 is in flight, 1 and 2 are captured, 3
    // has escaped.
    ASSERT_EQ(g.dots.size(), 4u);
    ASSERT_EQ(g.dotRuns.size(), 1u);  // one size: one run
    EXPECT_EQ(g.dotRuns[0].count, 4u);
    EXPECT_EQ(g.dotRuns[0].size, kTracerDotSize);
    EXPECT_EQ(g.dots[0].c, kTracerInFlight);
    EXPECT_EQ(g.dots[1].c, kTracerCaptured);
    EXPECT_EQ(g.dots[3].c, kTracerEscaped);

    // Past the cap every k-th, the first one included.
    flying.assign(kMaxTracerDots + 1, tracer(0.5L, TracerState::InFlight));
    // The marked tracers show which ones are taken: with a step of 2, index 1 (x = 8) is skipped
    // and index 2 (x = 9) becomes the second dot. If the cap were 10, 11 tracers would leave the 6
    // dots 0, 2, ... 10, between half the cap and the cap.
    flying[2].p.x = 9;
    flying[1].p.x = 8;
    s.RedrawTracers(flying, {});
    const auto& thinned = points(s.TracersInFlight);
    EXPECT_LE(thinned.size(), kMaxTracerDots);
    EXPECT_GE(thinned.size(), kMaxTracerDots / 2);
    EXPECT_EQ(thinned[1].x, 9.0f);  // every second: 0, 2, 4, ...
    // An empty finished list clears the captured dots of the earlier call: a redraw replaces, it
    // does not add.
    EXPECT_TRUE(points(s.TracersCaptured).empty());

    s.DeleteTracers();
    // g still holds the four dots built before, so this also shows that building starts afresh
    // instead of appending.
    BuildGroupGeometry(s.TracersRoot, g);
    EXPECT_TRUE(g.dots.empty());
    EXPECT_TRUE(g.dotRuns.empty());
}

TEST(SceneGraphTest, DeleteChildrenForgetsNamesAndAddChildAdoptsSubtrees) {
    Scene s("root");
    SceneObject group = MakeObject("outer", GroupData{});
    // The inner object is attached by hand before the scene knows either of them, so AddChild has
    // to register the whole subtree, not just its top.
    group.Children.push_back(std::make_unique<SceneObject>(MakeObject("inner", GroupData{})));
    SceneObject& added = s.AddChild(s.Root(), std::move(group));
    ASSERT_EQ(s.Find("inner"), added.Children[0].get());
    // The parent must be the object at its final place in the scene, not the local group it was
    // moved from.
    EXPECT_EQ(added.Children[0]->Parent, &added);
    EXPECT_NE(added.Children[0]->Id, added.Id);
    // From here on added refers to a destroyed object. The names must go with the objects at every
    // depth, or Find would return a dangling pointer for "inner"; the root itself stays.
    s.DeleteChildren(s.Root());
    EXPECT_EQ(s.Find("outer"), nullptr);
    EXPECT_EQ(s.Find("inner"), nullptr);
    EXPECT_EQ(s.Find("root"), &s.Root());
}

}  // namespace
}  // namespace tarvelon::scene
