/*
 * Works out how the scene's camera maps world points to window pixels. SetUpView takes the eye and
 * target from their world matrices, builds the view and projection matrices and stores their
 * product, which ProjectToPixel then applies to single points. Points are column vectors, so in a
 * product the right-hand matrix acts first. A ViewSetup is a snapshot and must be made again after
 * the camera, target or window size changes.
 */
#include "tarvelon/scene/ViewMath.h"

#include <algorithm>
#include <cmath>

namespace tarvelon::scene {

std::array<float, 16> Mat4::ToFloat() const {
    std::array<float, 16> f{};
    for (int i = 0; i < 16; ++i) {
        f[i] = static_cast<float>(m[i]);
    }
    return f;
}

Mat4 operator*(const Mat4& a, const Mat4& b) {
    Mat4 r;
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            double s = 0;
            for (int k = 0; k < 4; ++k) {
                s += a.at(row, k) * b.at(k, col);
            }
            r.at(row, col) = s;
        }
    }
    return r;
}

// Treats p as a point with w = 1 and leaves the division by the resulting w to the caller.
std::array<double, 4> Mat4::Transform(const Vec3f& p) const {
    std::array<double, 4> out{};
    for (int row = 0; row < 4; ++row) {
        out[row] = at(row, 0) * p.x + at(row, 1) * p.y + at(row, 2) * p.z + at(row, 3);
    }
    return out;
}

Projection CameraProjection(const CameraData& camera, int widthPx, int heightPx, double dpi) {
    // A window of zero size counts as one pixel, which keeps the divisions below finite.
    const double w = std::max(widthPx, 1);
    const double h = std::max(heightPx, 1);
    const double F = camera.FocalLength;
    const double S = camera.SceneScale;
    Projection p;
    // K does not depend on the window, so a larger window shows more of the scene at the same
    // size. Focal length 50, scale 3 and 96 dpi give K of about 1134 pixels.
    p.K = 2 * S * F * dpi / 25.4;
    p.Near = F * 2 * dpi / (25.4 * std::max(w, h));
    p.Far = p.Near + camera.DepthOfView;
    // x_ndc = (2K / W) * x / (-z): tan(a) * K pixels from the centre.
    Mat4& m = p.Matrix;
    m = Mat4{};
    m.at(0, 0) = 2 * p.K / w;
    m.at(1, 1) = 2 * p.K / h;
    // Depth -Near maps to -1 and -Far to +1, so DepthOfView must not be zero.
    m.at(2, 2) = -(p.Far + p.Near) / (p.Far - p.Near);
    m.at(2, 3) = -2 * p.Far * p.Near / (p.Far - p.Near);
    // Makes w equal to -z, which is positive in front of the eye; ProjectToPixel relies on that
    // sign.
    m.at(3, 2) = -1;
    m.at(3, 3) = 0;
    return p;
}

namespace {

struct V3 {
    double x, y, z;
};
V3 Sub(V3 a, V3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
V3 Cross(V3 a, V3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Dot(V3 a, V3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
V3 Normalized(V3 a) {
    const double l = std::sqrt(Dot(a, a));
    // A zero vector comes back unchanged instead of turning into NaN.
    return l > 0 ? V3{a.x / l, a.y / l, a.z / l} : a;
}
V3 D(const Vec3f& v) {
    return {v.x, v.y, v.z};
}

}  // namespace

// The up vector must not be parallel to the line of sight, or the cross product is zero and the
// first two rows vanish.
Mat4 LookAt(const Vec3f& eye, const Vec3f& target, const Vec3f& up) {
    const V3 e = D(eye);
    const V3 f = Normalized(Sub(D(target), e));
    const V3 s = Normalized(Cross(f, D(up)));
    const V3 u = Cross(s, f);
    Mat4 m;
    m.at(0, 0) = s.x;
    m.at(0, 1) = s.y;
    m.at(0, 2) = s.z;
    m.at(1, 0) = u.x;
    m.at(1, 1) = u.y;
    m.at(1, 2) = u.z;
    m.at(2, 0) = -f.x;
    m.at(2, 1) = -f.y;
    m.at(2, 2) = -f.z;
    m.at(0, 3) = -Dot(s, e);
    m.at(1, 3) = -Dot(u, e);
    // Positive, unlike the two above, because the third row holds -f: the eye lands at the origin
    // and looks along -z.
    m.at(2, 3) = Dot(f, e);
    return m;
}

Mat4 LocalMatrix(const SceneObject& object) {
    Mat4 local;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            local.at(r, c) = object.Rotation.m[r][c];
        }
    }
    local.at(0, 3) = object.Position.x;
    local.at(1, 3) = object.Position.y;
    local.at(2, 3) = object.Position.z;
    return local;
}

Mat4 WorldMatrix(const SceneObject& object) {
    const Mat4 local = LocalMatrix(object);
    // Position and Rotation are relative to the parent, so the chain is multiplied from the root
    // down.
    return object.Parent != nullptr ? WorldMatrix(*object.Parent) * local : local;
}

std::optional<ViewSetup> SetUpView(const Scene& scene, int widthPx, int heightPx, double dpi) {
    const SceneObject* camera = scene.FirstRootChild(ObjectKind::Camera);
    if (camera == nullptr) {
        return std::nullopt;
    }
    const auto& data = camera->As<CameraData>();
    const auto eyeW = WorldMatrix(*camera).Transform({0, 0, 0});
    // Stays at the origin if no object bears the target name.
    Vec3f target{0, 0, 0};
    if (const SceneObject* t = scene.Find(data.TargetName)) {
        const auto tw = WorldMatrix(*t).Transform({0, 0, 0});
        target = {static_cast<float>(tw[0]), static_cast<float>(tw[1]), static_cast<float>(tw[2])};
    }
    ViewSetup v;
    v.Eye = {static_cast<float>(eyeW[0]), static_cast<float>(eyeW[1]), static_cast<float>(eyeW[2])};
    v.Proj = CameraProjection(data, widthPx, heightPx, dpi);
    v.View = LookAt(v.Eye, target, data.Up);
    v.ViewProj = v.Proj.Matrix * v.View;
    return v;
}

std::optional<PixelPos> ProjectToPixel(const ViewSetup& view, int widthPx, int heightPx,
                                       const Vec3f& world) {
    const auto c = view.ViewProj.Transform(world);
    // Written as a negation so that a NaN is refused along with points beside or behind the eye.
    if (!(c[3] > 0)) {
        return std::nullopt;
    }
    const double w = std::max(widthPx, 1);
    const double h = std::max(heightPx, 1);
    // Pixel rows grow downwards, so y is flipped: in an 800 by 600 window, (0.5, 0.5) becomes
    // pixel (600, 150). Points outside the view still get a position, beyond the window edges.
    return PixelPos{(c[0] / c[3] + 1) / 2 * w, (1 - c[1] / c[3]) / 2 * h};
}

}  // namespace tarvelon::scene
