/*
 * Builds a fixed tree of scene objects once and then keeps it in step with a TubeModel, which it
 * only reads. The tube surfaces, rings and tracer dots are edited in place, while frames,
 * calculation points and flow lines are children that get deleted and added again under their
 * group objects. RefreshScene also empties the free frames without drawing them again, so
 * RedrawFreeFrames has to follow it if they are to be seen. Flow lines and tracers are untouched
 * by a refresh and have their own delete methods.
 */
#include "tarvelon/scene/TubeScene.h"

#include <cstddef>

#include "tarvelon/model/TubeModel.h"

namespace tarvelon::scene {
namespace {

// Narrows model coordinates to float with no shift or swap of axes, so positions under
// GLBaseControl1 are plain model positions.
Vec3f ToScene(const T3dPoint& p) {
    return {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
}

SceneObject Light() {
    // Shines in all directions with no fall-off; diffuse white.
    return MakeObject("GLLightSource1", LightData{}, {1, 3, 2});
}

SceneObject Camera() {
    CameraData c;
    // SetUpView looks the target up by this name, so it must match the name given to the marker
    // object in the constructor; otherwise the camera aims at the origin.
    c.TargetName = "GLDummyCube1";
    c.Up = {0, 1, 0};
    c.FocalLength = 50;
    c.SceneScale = 3;
    c.DepthOfView = 100;
    return MakeObject("GLCamera1", c, {0.7f, 0.1f, 2.5f});
}

// The unit length, radius and slice count hold only until RefreshScene overwrites them; the two
// side flags are set here alone.
SceneObject Pipe(const char* name, float radius) {
    TubeSurfaceData d;
    d.Node0 = {-0.5f, 0, 0};
    d.Node1 = {0.5f, 0, 0};
    d.Radius = radius;
    d.Slices = 16;
    d.OuterSide = true;
    d.InnerSide = true;
    return MakeObject(name, d);
}

SceneObject Ring(const char* name, Vec3f centre, Vec3f normal, float inner, float outer) {
    AnnulusData d;
    d.Normal = normal;
    d.InnerRadius = inner;
    d.OuterRadius = outer;
    d.Slices = 32;
    d.SweepAngle = 360;
    return MakeObject(name, d, centre);
}

SceneObject InflowRing() {
    // The x of 0.501 puts this ring 0.001 beyond the end faces at 0.5, so it does not share their
    // plane. RefreshScene keeps the same gap.
    SceneObject o = Ring("GLDiskInflow", {0.501f, 0, 0}, {1, 0, 0}, 0.32f, 0.38f);
    o.As<AnnulusData>().Mat.Diffuse = kInflowTeal;
    return o;
}

SceneObject Group(const char* name) {
    return MakeObject(name, GroupData{});
}

// Colour and size belong to the whole point set, not to a single dot, which is why each tracer
// state needs its own object.
SceneObject Dots(const char* name, Color4f colour) {
    PointsData d;
    d.Colour = colour;
    d.Size = kTracerDotSize;
    return MakeObject(name, std::move(d));
}

}  // namespace

// Members are initialised in the order the class declares them, whatever the order of this list,
// so a parent such as GLBaseControl1 must be declared before the objects added to it. Whatever
// should turn with the tube hangs under GLBaseControl1; the light, camera and target marker hang
// under the root and stay still when it is rotated.
TubeScene::TubeScene()
    : Scene("GLScene1"),
      GLLightSource1(AddChild(Root(), Light())),
      GLCamera1(AddChild(Root(), Camera())),
      GLDummyCube1(AddChild(Root(), MakeObject("GLDummyCube1", MarkerData{1}))),
      GLBaseControl1(AddChild(Root(), Group("GLBaseControl1"))),
      GLPipe1(AddChild(GLBaseControl1, Pipe("GLPipe1", 0.2f))),
      GLPipeOuter(AddChild(GLBaseControl1, Pipe("GLPipeOuter", 0.5f))),
      DiscreteRoot(AddChild(GLBaseControl1, Group("DiscreteRoot"))),
      FreeVortexesRoot(AddChild(GLBaseControl1, Group("FreeVortexesRoot"))),
      FlowLinesRoot(AddChild(GLBaseControl1, Group("FlowLinesRoot"))),
      TracersRoot(AddChild(GLBaseControl1, Group("TracersRoot"))),
      TracersInFlight(AddChild(TracersRoot, Dots("TracersInFlight", kTracerInFlight))),
      TracersCaptured(AddChild(TracersRoot, Dots("TracersCaptured", kTracerCaptured))),
      TracersEscaped(AddChild(TracersRoot, Dots("TracersEscaped", kTracerEscaped))),
      AxesRoot(AddChild(GLBaseControl1, Group("AxesRoot"))),
      AxesDummyCube(AddChild(AxesRoot, MakeObject("AxesDummyCube", AxesData{}))),
      GLDiskOutside(
          AddChild(GLBaseControl1, Ring("GLDiskOutside", {0.5f, 0, 0}, {1, 0, 0}, 0.2f, 0.5f))),
      GLDiskInside(
          AddChild(GLBaseControl1, Ring("GLDiskInside", {0.5f, 0, 0}, {-1, 0, 0}, 0.2f, 0.5f))),
      GLDiskInflow(AddChild(GLBaseControl1, InflowRing())) {}

// Turns one frame into a polyline under parent, taking the b point of each rib as a corner. A
// frame without ribs still adds an object, with no nodes.
SceneObject& TubeScene::DrawFrame(const TVortexFrame& frame, SceneObject& parent, Color4f colour) {
    PolylineData line;
    // The rib list decides the node count; RibsCount is not read.
    if (!frame.Ribs.empty()) {
        line.Nodes.reserve(frame.Ribs.size() + 1);
        for (const TRib& rib : frame.Ribs) {
            line.Nodes.push_back(ToScene(rib.b));
        }
        // Repeating the first corner closes the outline: four ribs give five nodes.
        line.Nodes.push_back(ToScene(frame.Ribs.front().b));
    }
    line.ShowNodes = true;
    line.NodeSize = kFrameNodeSize;
    line.NodeColor = kBlue;
    line.NodeLineWidth = 1;
    line.LineColor = colour;
    line.LineWidth = kFrameLineWidth;
    return AddChild(parent, MakeObject({}, std::move(line)));
}

void TubeScene::RefreshScene(const TubeModel& model) {
    DeleteChildren(DiscreteRoot);
    DeleteChildren(FreeVortexesRoot);

    // With a CircleCount of 5, the frame at index 4 is maroon and the rest navy. A count of 0
    // wraps round to the largest size_t, which no index reaches, so no frame is maroon.
    const std::size_t maroonIndex = static_cast<std::size_t>(model.Params().CircleCount) - 1;
    for (std::size_t i = 0; i < model.VortexFrames.size(); ++i) {
        DrawFrame(model.VortexFrames[i], DiscreteRoot, i == maroonIndex ? kMaroon : kNavy);
    }

    // Both surfaces and the rings follow the tube's length, so a tube of any
    // length is drawn whole.
    const float xEnd = static_cast<float>(model.Params().TubeLength / 2);
    // The tube is centred on x = 0: a length of 3 runs from -1.5 to 1.5.
    const float xStart = static_cast<float>(-model.Params().TubeLength / 2);

    // Returns a reference to the pipe's own data, so that the ring code below can read the radius
    // as drawn. That radius is 0.001 under the model's, for example 0.499 for 0.5.
    const auto placeSurface = [&](SceneObject & pipe, Real radius, std::int32_t slices) -> auto& {
        auto& surface = pipe.As<TubeSurfaceData>();
        surface.Node0 = {xStart, 0, 0};
        surface.Node1 = {xEnd, 0, 0};
        surface.Radius = static_cast<float>(radius - 0.001L);
        surface.Slices = slices;
        Touch(pipe);
        return surface;
    };
    const auto& bore =
        placeSurface(GLPipe1, model.Params().TubeRadius, model.Params().CircleRibsCount);
    const auto& outer =
        placeSurface(GLPipeOuter, model.Params().TubeRadiusOuter, model.OuterRibsCount);

    // The two faces share plane and radii and differ only in their normals. Taking the drawn radii
    // of the pipes, not the model's, makes the ring edges meet both surfaces exactly.
    for (SceneObject* face : {&GLDiskOutside, &GLDiskInside}) {
        auto& ring = face->As<AnnulusData>();
        ring.InnerRadius = bore.Radius;
        ring.OuterRadius = outer.Radius;
        face->Position = {xEnd, 0, 0};
        Touch(*face);
    }

    auto& inflow = GLDiskInflow.As<AnnulusData>();
    inflow.InnerRadius = static_cast<float>(model.Params().InflowR1);
    inflow.OuterRadius = static_cast<float>(model.Params().InflowR2);
    GLDiskInflow.Position = {static_cast<float>(model.Params().TubeLength / 2 + 0.001L), 0, 0};
    Touch(GLDiskInflow);
    SetVisible(GLDiskInflow, model.Params().HasInflow);

    // The spheres go under DiscreteRoot beside the frames, so the next refresh deletes them and
    // ShowDiscretization switches them together with the frames.
    for (const TCalcPoint& cp : model.CalcPoints) {
        SphereData s;
        s.Radius = kCalcPointRadius;
        s.Slices = kCalcPointSlices;
        s.Stacks = kCalcPointStacks;
        s.Mat.Emission = kOrange;
        s.Mat.Diffuse = kOrange;
        AddChild(DiscreteRoot, MakeObject({}, s, ToScene(cp.p)));
    }
}

void TubeScene::RedrawFreeFrames(const TubeModel& model) {
    DeleteChildren(FreeVortexesRoot);
    FreeVortexesRoot.Children.reserve(model.FreeFrames.size());
    for (const TVortexFrame& frame : model.FreeFrames) {
        DrawFrame(frame, FreeVortexesRoot, kNavy);
    }
}

void TubeScene::DeleteFreeFrames() {
    DeleteChildren(FreeVortexesRoot);
}

void TubeScene::RedrawTracers(std::span<const Tracer> inFlight, std::span<const Tracer> finished) {
    auto& flying = TracersInFlight.As<PointsData>().Points;
    flying.clear();
    // Division rounded up, so at most kMaxTracerDots are drawn. If that limit were 1000, 2500
    // tracers would give a stride of 3 and 834 dots. With no tracers the stride is 0, hence the
    // check before dividing below; the loop then never starts.
    const std::size_t stride = (inFlight.size() + kMaxTracerDots - 1) / kMaxTracerDots;
    flying.reserve(stride > 0 ? inFlight.size() / stride + 1 : 0);
    for (std::size_t i = 0; i < inFlight.size(); i += stride) {
        flying.push_back(ToScene(inFlight[i].p));
    }
    auto& captured = TracersCaptured.As<PointsData>().Points;
    auto& escaped = TracersEscaped.As<PointsData>().Points;
    captured.clear();
    escaped.clear();
    // Finished tracers are not thinned out, so the caller bounds their number. Any state other
    // than Captured counts as escaped.
    for (const Tracer& t : finished) {
        (t.state == TracerState::Captured ? captured : escaped).push_back(ToScene(t.p));
    }
    for (SceneObject* o : {&TracersInFlight, &TracersCaptured, &TracersEscaped}) {
        Touch(*o);
    }
}

// Empty spans clear the three point lists but leave their objects in the tree, ready for the next
// RedrawTracers.
void TubeScene::DeleteTracers() {
    RedrawTracers({}, {});
}

// Adds to the lines already there, and the path stays open, unlike the closed outline from
// DrawFrame.
SceneObject& TubeScene::AddFlowLine(const T3dPointArray& points) {
    PolylineData line;
    line.Nodes.reserve(points.size());
    for (const T3dPoint& p : points) {
        line.Nodes.push_back(ToScene(p));
    }
    line.ShowNodes = false;
    line.LineColor = kGreen;
    line.LineWidth = kFlowLineWidth;
    return AddChild(FlowLinesRoot, MakeObject({}, std::move(line)));
}

void TubeScene::DeleteFlowLines() {
    DeleteChildren(FlowLinesRoot);
}

void TubeScene::ShowDiscretization(bool visible) {
    SetVisible(DiscreteRoot, visible);
}

void TubeScene::ShowTube(bool visible) {
    // These parts have no group of their own but sit directly under GLBaseControl1 next to the
    // frames and tracers, so each one is switched separately.
    for (SceneObject* o : {&GLPipe1, &GLPipeOuter, &GLDiskOutside, &GLDiskInside, &GLDiskInflow}) {
        SetVisible(*o, visible);
    }
}

void TubeScene::ShowFreeFrames(bool visible) {
    SetVisible(FreeVortexesRoot, visible);
}

void TubeScene::ShowFlowLines(bool visible) {
    SetVisible(FlowLinesRoot, visible);
}

}  // namespace tarvelon::scene
