#include <gtest/gtest.h>

#include <cmath>

#include "tarvelon/scene/TubeScene.h"
#include "tarvelon/scene/ViewMath.h"

namespace tarvelon::scene {
namespace {

TEST(ViewMathTest, ProjectionConstantsAtStart) {
    const TubeScene s;
    const auto& cam = s.GLCamera1.As<CameraData>();
    const Projection p = CameraProjection(cam, 729, 543, 96);
    EXPECT_NEAR(p.K, 1133.86, 0.005);
    EXPECT_NEAR(p.Near, 0.5185, 0.00005);
    EXPECT_NEAR(p.Far, p.Near + 100, 1e-9);
}

// A point seen at angle a off the view axis lands tan(a) * K pixels from the
// centre, whatever the size of the view.
TEST(ViewMathTest, PictureKeepsItsSizeOnResize) {
    TubeScene s;
    // Put the camera on the z axis so the angles are easy to state.
    s.GLCamera1.Position = {0, 0, 2};
    const double K = 2 * 3 * 50 * 96 / 25.4;
    const struct { int w, h; } sizes[] = {{729, 543}, {1200, 300}, {200, 900}};
    for (const auto& size : sizes) {
        const auto view = SetUpView(s, size.w, size.h, 96);
        ASSERT_TRUE(view);
        // 0.3 to the right and 0.1 down at distance 2 from the eye.
        const auto px = ProjectToPixel(*view, size.w, size.h, {0.3f, -0.1f, 0});
        ASSERT_TRUE(px);
        EXPECT_NEAR(px->x - size.w / 2.0, K * 0.3f / 2, 1e-3) << size.w;
        EXPECT_NEAR(px->y - size.h / 2.0, K * 0.1f / 2, 1e-3) << size.w;
        // The near plane moves with the larger side.
        EXPECT_NEAR(view->Proj.Near, 50 * 2 * 96 / (25.4 * std::max(size.w, size.h)), 1e-12);
    }
    // Behind the camera: no position.
    const auto view = SetUpView(s, 100, 100, 96);
    EXPECT_FALSE(ProjectToPixel(*view, 100, 100, {0, 0, 3}));
}

TEST(ViewMathTest, ScaleAndDpiEnlargeThePicture) {
    TubeScene s;
    const auto base = SetUpView(s, 729, 543, 96);
    const auto p0 = ProjectToPixel(*base, 729, 543, {0.5f, 0.2f, 0});
    s.GLCamera1.As<CameraData>().SceneScale = 3.3f;
    const auto zoomed = SetUpView(s, 729, 543, 96);
    const auto p1 = ProjectToPixel(*zoomed, 729, 543, {0.5f, 0.2f, 0});
    EXPECT_NEAR(p1->x - 364.5, (p0->x - 364.5) * 1.1, 1e-3);
    EXPECT_NEAR(p1->y - 271.5, (p0->y - 271.5) * 1.1, 1e-3);
    const auto dense = SetUpView(s, 729, 543, 192);
    const auto p2 = ProjectToPixel(*dense, 729, 543, {0.5f, 0.2f, 0});
    EXPECT_NEAR(p2->x - 364.5, (p1->x - 364.5) * 2, 1e-3);
}

TEST(ViewMathTest, CameraAimsAtTarget) {
    TubeScene s;
    s.GLCamera1.Position = {0.9f, 0.4f, 2.0f};
    s.GLDummyCube1.Position = {0.2f, 0.3f, 0};
    const auto view = SetUpView(s, 640, 480, 96);
    const auto px = ProjectToPixel(*view, 640, 480, s.GLDummyCube1.Position);
    EXPECT_NEAR(px->x, 320, 1e-3);
    EXPECT_NEAR(px->y, 240, 1e-3);
    // World up stays up on the screen.
    const auto above = ProjectToPixel(*view, 640, 480, {0.2f, 0.5f, 0});
    EXPECT_LT(above->y, 240);
}

}  // namespace
}  // namespace tarvelon::scene
