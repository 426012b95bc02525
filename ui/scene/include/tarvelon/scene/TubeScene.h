// The scene of the tube: the fixed objects in their order, the three groups
// that the rebuild, the time step and the flow lines fill, and the operations
// the main window calls on them.
//
// Hierarchy (children in this order):
//   GLScene1
//     GLLightSource1   light, point at (1, 3, 2), fixed when the tube turns
//     GLCamera1        camera at (0.7, 0.1, 2.5) aiming at GLDummyCube1
//     GLDummyCube1     invisible marker at the origin, the camera's target
//     GLBaseControl1   group; everything below turns with the mouse
//       GLPipe1          bore surface
//       GLPipeOuter      outer surface
//       DiscreteRoot     attached frames, then calculation points
//       FreeVortexesRoot free frames
//       FlowLinesRoot    flow lines
//       TracersRoot      the tracers: TracersInFlight, TracersCaptured,
//                        TracersEscaped (dots)
//       AxesRoot         group holding AxesDummyCube (the dotted axes)
//       GLDiskOutside    end-face ring facing +x
//       GLDiskInside     end-face ring facing -x
//       GLDiskInflow     inflow slot ring
//
// The design values hold from construction until the first RefreshScene.
// The view state (camera and target positions, scene scale, the turn of
// GLBaseControl1) lives here too and is changed only by ViewControl.
#pragma once

#include <cstddef>
#include <span>

#include "tarvelon/core/MathUtils.h"
#include "tarvelon/scene/SceneGraph.h"

namespace tarvelon {
class TubeModel;
struct Tracer;
}  // namespace tarvelon

namespace tarvelon::scene {

// Colours of the line objects.
inline constexpr Color4f kNavy{0.137255f, 0.137255f, 0.556863f, 1.0f};
inline constexpr Color4f kMaroon{0.556863f, 0.137255f, 0.419608f, 1.0f};
inline constexpr Color4f kOrange{1.0f, 0.25f, 0.0f, 1.0f};
inline constexpr Color4f kGreen{0.137255f, 0.556863f, 0.137255f, 1.0f};
inline constexpr Color4f kBlue{0.0f, 0.0f, 1.0f, 1.0f};
// Diffuse colour of the inflow ring.
inline constexpr Color4f kInflowTeal{0.372549f, 0.623529f, 0.623529f, 1.0f};

// The tracers' dots: in flight, captured, escaped (the map's dots too).
inline constexpr Color4f kTracerInFlight{0.85f, 0.0f, 0.85f, 1.0f};
inline constexpr Color4f kTracerCaptured{0.0f, 0.6f, 0.15f, 1.0f};
inline constexpr Color4f kTracerEscaped{0.9f, 0.1f, 0.1f, 1.0f};
inline constexpr float kTracerDotSize = 3;
// The most tracers in flight drawn; past it every k-th of them, evenly.
inline constexpr std::size_t kMaxTracerDots = 100000;

// Sizes of the run-time objects.
inline constexpr float kFrameLineWidth = 3;
inline constexpr float kFrameNodeSize = 0.008f;  // edge of a node's wire cube
inline constexpr float kFlowLineWidth = 2;
inline constexpr float kCalcPointRadius = 0.008f;
inline constexpr std::int32_t kCalcPointSlices = 4;
inline constexpr std::int32_t kCalcPointStacks = 4;

class TubeScene : public Scene {
  public:
    TubeScene();

    // The objects, never null, in the hierarchy's order.
    SceneObject& GLLightSource1;
    SceneObject& GLCamera1;
    SceneObject& GLDummyCube1;
    SceneObject& GLBaseControl1;
    SceneObject& GLPipe1;
    SceneObject& GLPipeOuter;
    SceneObject& DiscreteRoot;
    SceneObject& FreeVortexesRoot;
    SceneObject& FlowLinesRoot;
    SceneObject& TracersRoot;
    SceneObject& TracersInFlight;
    SceneObject& TracersCaptured;
    SceneObject& TracersEscaped;
    SceneObject& AxesRoot;
    SceneObject& AxesDummyCube;
    SceneObject& GLDiskOutside;
    SceneObject& GLDiskInside;
    SceneObject& GLDiskInflow;

    // One frame as a closed polyline added to parent: a node at the end point
    // b of every rib in order, then one more at b of the first rib; blue wire
    // cubes of edge 0.008 at the nodes; line width 3 in colour. A frame
    // without ribs gives a polyline without nodes (it draws nothing).
    SceneObject& DrawFrame(const TVortexFrame& frame, SceneObject& parent, Color4f colour);

    // The refresh after every rebuild of the model: DiscreteRoot and
    // FreeVortexesRoot emptied; the attached frames drawn (maroon for index
    // CircleCount - 1, navy otherwise); tube surfaces and rings sized from the
    // parameters; the inflow ring shown exactly when HasInflow; an orange
    // sphere at every calculation point. FlowLinesRoot and the view stay.
    void RefreshScene(const TubeModel& model);

    // After a time step: FreeVortexesRoot emptied and every free frame drawn
    // into it in navy, in order.
    void RedrawFreeFrames(const TubeModel& model);
    // At "Старт": the free frames leave the scene.
    void DeleteFreeFrames();

    // The tracers as dots: those in flight (at most kMaxTracerDots, evenly
    // chosen) and the finished ones, each by its state, captured or escaped.
    void RedrawTracers(std::span<const Tracer> inFlight, std::span<const Tracer> finished);
    // No tracers drawn (switched off, restarted).
    void DeleteTracers();

    // One traced flow line: a green polyline of width 2 without node markers,
    // added to FlowLinesRoot. An empty list gives a polyline without nodes.
    SceneObject& AddFlowLine(const T3dPointArray& points);
    // "Удалить": all flow lines deleted.
    void DeleteFlowLines();

    // The display switches of the main window, each copying its box's state.
    void ShowDiscretization(bool visible);  // "дискретизацию": DiscreteRoot
    // "трубу": GLPipe1, GLPipeOuter, GLDiskOutside, GLDiskInside and
    // GLDiskInflow, in this order (the inflow ring too, whatever HasInflow).
    void ShowTube(bool visible);
    void ShowFreeFrames(bool visible);  // "своб. рамки": FreeVortexesRoot
    void ShowFlowLines(bool visible);   // "линии тока": FlowLinesRoot
};

}  // namespace tarvelon::scene
