// The view controls: the four arrow buttons, the two magnifier buttons and the
// mouse drag that turns the tube group. They change only the view state held
// in the scene (camera and target positions, the camera's scene scale and the
// orientation of GLBaseControl1), never the model, and nothing resets them:
// the view keeps its state across rebuilds and runs.
//
// Handlers are named after the buttons they serve:
//   btnViewLeftClick   (arrow left)   camera and target x += 0.1
//   btnViewRightClick  (arrow right)  camera and target x -= 0.1
//   btnViewUpClick     (arrow up)     camera and target y -= 0.1
//   SpeedButton1Click  (arrow down)   camera and target y += 0.1
//   SpeedButton4Click  (magnifier +)  scene scale *= 1.1
//   SpeedButton3Click  (magnifier -)  scene scale /= 1.1
// Each coordinate or scale is taken from its single-precision value, changed
// by the extended constant and rounded back to single; the camera moves first,
// then its target. The moves are along the world axes, whatever the turn of
// the tube group.
//
// The mouse: a press of any button starts a drag, a release of any button
// ends it; during a drag a horizontal move of dx pixels turns GLBaseControl1
// about the world +y axis through the origin by dx / 4 degrees (right-handed,
// so dragging to the right brings the side facing the viewer to the right).
// Vertical motion turns nothing.
#pragma once

#include <cstdint>

#include "tarvelon/scene/TubeScene.h"

namespace tarvelon::scene {

class ViewControl {
  public:
    explicit ViewControl(TubeScene& scene) : scene_(&scene) {}

    void btnViewLeftClick();
    void btnViewRightClick();
    void btnViewUpClick();
    void SpeedButton1Click();
    void SpeedButton4Click();
    void SpeedButton3Click();

    // Pointer positions in pixels of the view, from its top left corner.
    void GLSceneViewer1MouseDown(std::int32_t x, std::int32_t y);
    // Returns true when the tube group was turned (the picture must be redrawn).
    bool GLSceneViewer1MouseMove(std::int32_t x, std::int32_t y);
    void GLSceneViewer1MouseUp();

    // The drag state: under way, and the pointer at the last press or move.
    bool RotateFlag = false;
    std::int32_t RotatePrevX = 0;
    std::int32_t RotatePrevY = 0;

  private:
    void Slide(long double dx, long double dy);
    void Zoom(long double factor, bool divide);

    TubeScene* scene_;
};

// Turns an object about the world +y axis through its own position by angle
// degrees, right-handed: local +z goes to (sin a, 0, cos a) after a turn from
// rest. Turns accumulate in the object's rotation.
void TurnAboutWorldY(SceneObject& object, float degrees);

}  // namespace tarvelon::scene
