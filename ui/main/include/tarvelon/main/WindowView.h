// The main window's view: the scene of the 3D view (the tube, the
// discretization, the free frames, the flow lines, the tracers) with its
// camera, as a case keeps it (ViewState) and as the presets of "Вид" set it.
// The window's display switches and its SceneView draw it; no widget of its
// own.
#pragma once

#include "tarvelon/io/CaseFile.h"
#include "tarvelon/scene/TubeScene.h"

namespace tarvelon::ui {

// The view presets of "Вид".
enum class ViewPreset { EndFace, Side, ThreeQuarter, StartUp };

class WindowView {
  public:
    scene::TubeScene& Scene() { return scene_; }
    const scene::TubeScene& Scene() const { return scene_; }

    // The camera (its position, target, scale and the tube group's turn) as
    // a case keeps it, with the display switches as given.
    ViewState Capture(bool showDiscretization, bool showTube, bool showFreeFrames,
                      bool showFlowLines) const;
    // The switches and the camera of a case into the scene.
    void Apply(const ViewState& view);
    // Every preset starts from the start-up view (camera, target, scale, the
    // tube group unturned) and moves the camera round the target at the
    // start-up distance; the display switches stay.
    void Preset(ViewPreset preset);

  private:
    scene::TubeScene scene_;
};

}  // namespace tarvelon::ui
