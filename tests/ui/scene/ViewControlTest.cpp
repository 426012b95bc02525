/*
 * Drives the view controls of a scene without a window and checks the camera, target, scale and
 * group rotation they leave behind. Button clicks and mouse events go in through the control, and
 * the results are read back from the scene both share. Arrow clicks move camera and target,
 * magnifier clicks change only the scale, and drags turn only the group. A drag needs a press,
 * then moves, then a release.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tarvelon/model/TubeModel.h"
#include "tarvelon/scene/ViewControl.h"
#include "tarvelon/scene/ViewMath.h"

namespace tarvelon::scene {
namespace {

// GoogleTest builds a new fixture for every test, so each starts from the default view: camera
// (0.7, 0.1, 2.5), target at the origin, scale 3.
class ViewControlTest : public ::testing::Test {
  protected:
    TubeScene scene;
    // Must stay declared after scene: members are initialised in declaration order, and this one
    // is constructed from it.
    ViewControl view{scene};

    Vec3f Camera() const { return scene.GLCamera1.Position; }
    Vec3f Target() const { return scene.GLDummyCube1.Position; }
    float Scale() const { return scene.GLCamera1.As<CameraData>().SceneScale; }
    // Applies the rotation alone, so a unit axis shows the turn without any offset or scale.
    Vec3f GroupAxis(Vec3f local) const { return scene.GLBaseControl1.Rotation.Apply(local); }
    void Drag(int x0, int y0, int x1, int y1) {
        view.GLSceneViewer1MouseDown(x0, y0);
        view.GLSceneViewer1MouseMove(x1, y1);
        view.GLSceneViewer1MouseUp();
    }
};

// A tol of 0 demands exact equality, used where a control must not touch the value at all.
void ExpectNear(Vec3f a, Vec3f b, float tol = 1e-6f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

TEST_F(ViewControlTest, ArrowsSlideCameraAndTargetTogether) {
    for (int i = 0; i < 5; ++i) {
        view.btnViewLeftClick();
    }
    // Five clicks of 0.1 take x from 0.7 to 1.2; repeated float additions round, hence the
    // tolerance.
    ExpectNear(Camera(), {1.2f, 0.1f, 2.5f});
    ExpectNear(Target(), {0.5f, 0, 0});
    for (int i = 0; i < 5; ++i) {
        view.btnViewRightClick();
    }
    ExpectNear(Camera(), {0.7f, 0.1f, 2.5f});
    ExpectNear(Target(), {0, 0, 0});

    view.btnViewUpClick();
    // The up button lowers y, and SpeedButton1 raises it by the same 0.1.
    ExpectNear(Camera(), {0.7f, 0.0f, 2.5f});
    ExpectNear(Target(), {0, -0.1f, 0});
    view.SpeedButton1Click();
    view.SpeedButton1Click();
    ExpectNear(Camera(), {0.7f, 0.2f, 2.5f});
    ExpectNear(Target(), {0, 0.1f, 0});
    // The scale and the turn are not touched by the arrows.
    EXPECT_EQ(Scale(), 3);
    ExpectNear(GroupAxis({1, 0, 0}), {1, 0, 0}, 0);
}

TEST_F(ViewControlTest, MagnifiersScaleTheScene) {
    view.SpeedButton4Click();
    EXPECT_FLOAT_EQ(Scale(), 3.3f);
    view.SpeedButton3Click();
    EXPECT_NEAR(Scale(), 3.0f, 1e-6f);
    for (int i = 0; i < 10; ++i) {
        view.SpeedButton4Click();
    }
    EXPECT_NEAR(Scale(), 3 * std::pow(1.1, 10), 1e-5);
    EXPECT_NEAR(Scale(), 7.78, 0.005);
    ExpectNear(Camera(), {0.7f, 0.1f, 2.5f}, 0);
    // No lower bound.
    for (int i = 0; i < 300; ++i) {
        view.SpeedButton3Click();
    }
    EXPECT_GT(Scale(), 0);
    // 310 steps down against 10 up leave about 3 / 1.1^290, near 3e-12, which a float still holds
    // above zero.
    EXPECT_LT(Scale(), 1e-10);
}

TEST_F(ViewControlTest, HorizontalDragTurnsAboutWorldY) {
    // A quarter degree per pixel: 40 pixels give 10 degrees.
    const float ten = static_cast<float>(10 * 3.14159265358979 / 180);
    Drag(100, 200, 140, 200);
    EXPECT_FALSE(view.RotateFlag);
    ExpectNear(GroupAxis({0, 0, 1}), {std::sin(ten), 0, std::cos(ten)});
    ExpectNear(GroupAxis({1, 0, 0}), {std::cos(ten), 0, -std::sin(ten)});
    ExpectNear(GroupAxis({0, 1, 0}), {0, 1, 0}, 0);
    Drag(140, 200, 100, 200);
    ExpectNear(GroupAxis({1, 0, 0}), {1, 0, 0});
    ExpectNear(GroupAxis({0, 0, 1}), {0, 0, 1});
}

TEST_F(ViewControlTest, DragStateFollowsPressMoveRelease) {
    // A move without a press does nothing.
    EXPECT_FALSE(view.GLSceneViewer1MouseMove(300, 10));
    EXPECT_EQ(view.RotatePrevX, 0);
    EXPECT_EQ(view.RotatePrevY, 0);

    view.GLSceneViewer1MouseDown(50, 60);
    EXPECT_TRUE(view.RotateFlag);
    EXPECT_EQ(view.RotatePrevX, 50);
    EXPECT_EQ(view.RotatePrevY, 60);
    // Vertical motion is recorded but turns nothing.
    EXPECT_FALSE(view.GLSceneViewer1MouseMove(50, 160));
    EXPECT_EQ(view.RotatePrevY, 160);
    ExpectNear(GroupAxis({1, 0, 0}), {1, 0, 0}, 0);
    // Several moves accumulate: 2 + 6 pixels give 2 degrees.
    EXPECT_TRUE(view.GLSceneViewer1MouseMove(52, 170));
    EXPECT_TRUE(view.GLSceneViewer1MouseMove(58, 170));
    EXPECT_EQ(view.RotatePrevX, 58);
    const float two = static_cast<float>(2 * 3.14159265358979 / 180);
    ExpectNear(GroupAxis({0, 0, 1}), {std::sin(two), 0, std::cos(two)});
    view.GLSceneViewer1MouseUp();
    EXPECT_FALSE(view.RotateFlag);
    EXPECT_FALSE(view.GLSceneViewer1MouseMove(500, 170));
    // The 442 pixels moved after the release would have added 110.5 degrees.
    ExpectNear(GroupAxis({0, 0, 1}), {std::sin(two), 0, std::cos(two)});
}

TEST_F(ViewControlTest, QuarterTurnLaysTubeAlongWorldZ) {
    Drag(0, 0, 360, 0);
    // The tube's axis now lies along world z, its +x end away from the camera.
    ExpectNear(GroupAxis({1, 0, 0}), {0, 0, -1});
    ExpectNear(GroupAxis({0, 0, 1}), {1, 0, 0});
    // The disk's origin, half a unit along the tube's +x, lands at z = -0.5 after the 90 degree
    // turn.
    const auto end = WorldMatrix(scene.GLDiskOutside).Transform({0, 0, 0});
    EXPECT_NEAR(end[0], 0, 1e-6);
    EXPECT_NEAR(end[2], -0.5, 1e-6);

    // The arrows still slide along the world axes.
    view.btnViewLeftClick();
    ExpectNear(Camera(), {0.8f, 0.1f, 2.5f});
    ExpectNear(Target(), {0.1f, 0, 0});
}

TEST_F(ViewControlTest, ViewStateSurvivesRebuilds) {
    view.btnViewLeftClick();
    view.SpeedButton4Click();
    Drag(0, 0, 40, 0);
    const Vec3f cam = Camera();
    const Vec3f target = Target();
    const float scale = Scale();
    // Held by value, so the later comparison is with the state before the rebuilds.
    const Mat3f turn = scene.GLBaseControl1.Rotation;

    TubeModel m;
    scene.RefreshScene(m);
    ASSERT_EQ(m.ApplyParams(TubeParams{}), SolveStatus::Solved);
    scene.RefreshScene(m);
    scene.RedrawFreeFrames(m);
    // Compared exactly, since redrawing must not write to the view even with rounding-sized
    // changes.
    EXPECT_EQ(Camera(), cam);
    EXPECT_EQ(Target(), target);
    EXPECT_EQ(Scale(), scale);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            EXPECT_EQ(scene.GLBaseControl1.Rotation.m[i][j], turn.m[i][j]);
        }
    }
}

}  // namespace
}  // namespace tarvelon::scene
