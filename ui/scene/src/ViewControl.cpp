/*
 * Turns button clicks and mouse drags into changes to the scene's camera and tube. Buttons slide
 * the view or scale it, while a drag between mouse down and mouse up rotates GLBaseControl1 and so
 * everything below it.
 */
#include "tarvelon/scene/ViewControl.h"

#include <cmath>

namespace tarvelon::scene {
namespace {

float Shift(float v, long double by) {
    return static_cast<float>(static_cast<long double>(v) + by);
}

}  // namespace

// The camera aims at GLDummyCube1, so both must move by the same amount; moving the camera alone
// would swing the view instead of sliding it.
void ViewControl::Slide(long double dx, long double dy) {
    for (SceneObject* o : {&scene_->GLCamera1, &scene_->GLDummyCube1}) {
        o->Position.x = Shift(o->Position.x, dx);
        o->Position.y = Shift(o->Position.y, dy);
    }
}

// Dividing by the same factor undoes a multiplication, apart from rounding: 3 becomes 3.3 and then
// 3 again. The factor must not be zero.
void ViewControl::Zoom(long double factor, bool divide) {
    float& s = scene_->GLCamera1.As<CameraData>().SceneScale;
    const long double v = s;
    s = static_cast<float>(divide ? v / factor : v * factor);
}

void ViewControl::btnViewLeftClick() {
    Slide(0.1L, 0);
}
void ViewControl::btnViewRightClick() {
    Slide(-0.1L, 0);
}
void ViewControl::btnViewUpClick() {
    Slide(0, -0.1L);
}
void ViewControl::SpeedButton1Click() {
    Slide(0, 0.1L);
}
void ViewControl::SpeedButton4Click() {
    Zoom(1.1L, false);
}
void ViewControl::SpeedButton3Click() {
    Zoom(1.1L, true);
}

void ViewControl::GLSceneViewer1MouseDown(std::int32_t x, std::int32_t y) {
    RotateFlag = true;
    RotatePrevX = x;
    RotatePrevY = y;
}

// Returns true only if the tube was turned. Four pixels sideways make one degree, and vertical
// movement turns nothing.
bool ViewControl::GLSceneViewer1MouseMove(std::int32_t x, std::int32_t y) {
    if (!RotateFlag) {
        return false;
    }
    bool turned = false;
    if (x != RotatePrevX) {
        const long double dx = static_cast<long double>(x) - RotatePrevX;
        TurnAboutWorldY(scene_->GLBaseControl1, static_cast<float>(dx / 4.0L));
        // Moving the reference point makes each turn cover only the pixels since the last event.
        RotatePrevX = x;
        turned = true;
    }
    RotatePrevY = y;
    return turned;
}

void ViewControl::GLSceneViewer1MouseUp() {
    RotateFlag = false;
}

void TurnAboutWorldY(SceneObject& object, float degrees) {
    const double a = static_cast<double>(degrees) * (3.14159265358979323846 / 180.0);
    const double c = std::cos(a);
    const double s = std::sin(a);
    // Right-handed about +y: (x, y, z) -> (c x + s z, y, -s x + c z).
    const double turn[3][3] = {{c, 0, s}, {0, 1, 0}, {-s, 0, c}};
    Mat3f& r = object.Rotation;
    // Each result needs a whole column of the old rotation, so the product is finished here before
    // r is overwritten. Multiplying from the left keeps the axis fixed however the object is
    // already turned.
    double out[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            out[i][j] = turn[i][0] * r.m[0][j] + turn[i][1] * r.m[1][j] + turn[i][2] * r.m[2][j];
        }
    }
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r.m[i][j] = static_cast<float>(out[i][j]);
        }
    }
}

}  // namespace tarvelon::scene
