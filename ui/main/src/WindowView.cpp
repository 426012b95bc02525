#include "tarvelon/main/WindowView.h"

#include <cmath>

namespace tarvelon::ui {

ViewState WindowView::Capture(bool showDiscretization, bool showTube, bool showFreeFrames,
                              bool showFlowLines) const {
    ViewState v;
    v.showDiscretization = showDiscretization;
    v.showTube = showTube;
    v.showFreeFrames = showFreeFrames;
    v.showFlowLines = showFlowLines;
    const scene::Vec3f& c = scene_.GLCamera1.Position;
    const scene::Vec3f& t = scene_.GLDummyCube1.Position;
    v.camera = {c.x, c.y, c.z};
    v.target = {t.x, t.y, t.z};
    v.sceneScale = scene_.GLCamera1.As<scene::CameraData>().SceneScale;
    const scene::Mat3f& r = scene_.GLBaseControl1.Rotation;
    for (int i = 0; i < 9; ++i) {
        v.rotation[static_cast<std::size_t>(i)] = r.m[i / 3][i % 3];
    }
    return v;
}

void WindowView::Apply(const ViewState& v) {
    scene_.ShowDiscretization(v.showDiscretization);
    scene_.ShowTube(v.showTube);
    scene_.ShowFreeFrames(v.showFreeFrames);
    scene_.ShowFlowLines(v.showFlowLines);
    scene_.GLCamera1.Position = {v.camera[0], v.camera[1], v.camera[2]};
    scene_.GLDummyCube1.Position = {v.target[0], v.target[1], v.target[2]};
    scene_.GLCamera1.As<scene::CameraData>().SceneScale = v.sceneScale;
    for (int i = 0; i < 9; ++i) {
        scene_.GLBaseControl1.Rotation.m[i / 3][i % 3] = v.rotation[static_cast<std::size_t>(i)];
    }
}

void WindowView::Preset(ViewPreset preset) {
    const scene::TubeScene startUp;
    scene_.GLCamera1.Position = startUp.GLCamera1.Position;
    scene_.GLDummyCube1.Position = startUp.GLDummyCube1.Position;
    scene_.GLCamera1.As<scene::CameraData>().SceneScale =
        startUp.GLCamera1.As<scene::CameraData>().SceneScale;
    scene_.GLBaseControl1.Rotation = startUp.GLBaseControl1.Rotation;
    const scene::Vec3f t = startUp.GLDummyCube1.Position;
    const scene::Vec3f c = startUp.GLCamera1.Position;
    const float d = std::sqrt((c.x - t.x) * (c.x - t.x) + (c.y - t.y) * (c.y - t.y) +
                              (c.z - t.z) * (c.z - t.z));
    // The direction from the target to the camera.
    scene::Vec3f dir{0, 0, 0};
    switch (preset) {
        case ViewPreset::EndFace:  // along the axis, facing the end face
            dir = {1, 0, 0};
            break;
        case ViewPreset::Side:  // square to the axis
            dir = {0, 0, 1};
            break;
        case ViewPreset::ThreeQuarter:  // the end face and the tube's side
            dir = {0.62f, 0.34f, 0.71f};
            break;
        case ViewPreset::StartUp:
            break;
    }
    if (preset != ViewPreset::StartUp) {
        const float n = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
        scene_.GLCamera1.Position = {t.x + d * dir.x / n, t.y + d * dir.y / n, t.z + d * dir.z / n};
    }
}

}  // namespace tarvelon::ui
