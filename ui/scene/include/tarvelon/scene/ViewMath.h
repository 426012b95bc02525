// The camera's projection and the transforms of the scene, without OpenGL.
//
// Projection rule: with a view of W x H pixels, d dots per inch, the camera's
// focal length F, scene scale S and depth of view D, a point seen at angle a
// off the view axis (horizontally or vertically) is drawn tan(a) * K pixels
// from the view's centre, K = 2 * S * F * d / 25.4. The picture keeps its
// size when the view is resized; more or less of the scene comes into view.
// The near plane lies F * 2 * d / (25.4 * max(W, H)) in front of the camera,
// the far plane D beyond the near plane.
#pragma once

#include <array>
#include <optional>

#include "tarvelon/scene/SceneGraph.h"

namespace tarvelon::scene {

// A 4 x 4 matrix, column-major as OpenGL takes it: element (row r, column c)
// is m[c * 4 + r].
struct Mat4 {
    std::array<double, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    double& at(int r, int c) { return m[c * 4 + r]; }
    double at(int r, int c) const { return m[c * 4 + r]; }
    std::array<float, 16> ToFloat() const;
    friend Mat4 operator*(const Mat4& a, const Mat4& b);
    // (x, y, z, w) of the point with w = 1.
    std::array<double, 4> Transform(const Vec3f& p) const;
};

struct Projection {
    double K = 0;  // pixels per unit of tan(angle)
    double Near = 0;
    double Far = 0;
    Mat4 Matrix;  // eye coordinates to clip coordinates
};

// widthPx and heightPx at least 1 (smaller values count as 1).
Projection CameraProjection(const CameraData& camera, int widthPx, int heightPx, double dpi);

// Eye at eye looking at target with the given up direction (right-handed,
// the eye looks along -z of its coordinates).
Mat4 LookAt(const Vec3f& eye, const Vec3f& target, const Vec3f& up);

// Local coordinates of the object to world coordinates: its position and
// rotation composed up through its parents.
// The object's own placement (rotation about its position, then the
// position) in its parent's coordinates.
Mat4 LocalMatrix(const SceneObject& object);
Mat4 WorldMatrix(const SceneObject& object);

// What the scene's camera sees: the world-to-clip matrix and the projection.
struct ViewSetup {
    Projection Proj;
    Mat4 View;      // world to eye
    Mat4 ViewProj;  // world to clip
    Vec3f Eye;
};

// The camera is the first camera child of the root; its target the object
// named in it (the origin when there is none). Empty when the scene has no
// camera.
std::optional<ViewSetup> SetUpView(const Scene& scene, int widthPx, int heightPx, double dpi);

// Window position in pixels, from the top left corner (y downwards), of a
// world point; empty when the point lies behind the camera.
struct PixelPos {
    double x = 0, y = 0;
};
std::optional<PixelPos> ProjectToPixel(const ViewSetup& view, int widthPx, int heightPx,
                                       const Vec3f& world);

}  // namespace tarvelon::scene
