// The 3D view: a QOpenGLWidget that draws a TubeScene through its camera.
//
// What it draws: every visible group of the scene (a hidden group hides its
// whole subtree), each from vertex buffers built by BuildGroupGeometry and
// rebuilt only when the group's revision changes; the solids shaded by the
// scene's point light (two-sided where the solid is seen from both sides),
// lines and node markers unlit in their own colours, dotted lines by their
// pattern; the background in the palette's button-face colour.
//
// Use from the main window:
//   view->setScene(&scene);          // the scene stays owned by the caller
//   scene.RedrawFreeFrames(model);   // any change through the scene's API,
//   view->sceneChanged();            // then ask for a repaint
// groupChanged(group) forces that group's buffers to be rebuilt (after an
// edit made without Scene::Touch) and repaints.
//
// The six view buttons call the handlers of the same name; the mouse drag on
// the view turns the tube group (ViewControl.h); either emits viewChanged.
// grabFramebuffer() gives the picture as shown; renderImage(scale) draws it
// offscreen at a multiple of the view's size.
#pragma once

#include <QImage>
#include <QOpenGLWidget>
#include <QString>
#include <memory>
#include <optional>

#include "tarvelon/scene/TubeScene.h"
#include "tarvelon/scene/ViewControl.h"
#include "tarvelon/scene/ViewMath.h"

namespace tarvelon::scene {

class SceneRenderer;

class SceneView : public QOpenGLWidget {
    Q_OBJECT

  public:
    explicit SceneView(QWidget* parent = nullptr);
    ~SceneView() override;

    // The scene to draw (not owned; null draws the background alone).
    void setScene(TubeScene* scene);
    TubeScene* scene() const { return scene_; }

    // The view controls acting on the scene shown (absent without a scene).
    ViewControl* viewControl() { return control_ ? &*control_ : nullptr; }

    // Dots per inch of the projection rule. By default the screen's physical
    // resolution; a fixed value makes pictures repeatable.
    void setDotsPerInch(double dpi);
    double dotsPerInch() const;

    // The camera setup for the present size of the view, in device pixels.
    std::optional<ViewSetup> currentView() const;
    // Size of the drawing surface in device pixels.
    QSize surfaceSize() const;

    // True once OpenGL is up and the shaders are built; otherwise glError()
    // says what failed.
    bool glReady() const { return glReady_; }
    QString glError() const { return glError_; }
    // The OpenGL renderer and version strings, once initialised.
    QString glInfo() const { return glInfo_; }

    // Time of the last paint in milliseconds, split into the rebuild of
    // group buffers and the drawing.
    double lastRebuildMs() const { return lastRebuildMs_; }
    double lastDrawMs() const { return lastDrawMs_; }

    // The picture of the view drawn offscreen at scale times its size in
    // device pixels (scale 1 or more): the same camera, switches and framing,
    // the dots per inch scaled with it. Null when OpenGL is not up or the
    // picture cannot be made (too large for the driver).
    QImage renderImage(int scale);
    // Forces the group's buffers to be rebuilt, then repaints.
    void groupChanged(const SceneObject& group);

  public slots:
    // Repaints; groups whose content changed are rebuilt on the way.
    void sceneChanged();

    void btnViewLeftClick();
    void btnViewRightClick();
    void btnViewUpClick();
    void SpeedButton1Click();
    void SpeedButton4Click();
    void SpeedButton3Click();

  signals:
    // After a view button or a mouse drag changed the view state held in the
    // scene (camera, target, scene scale, the turn of the tube group).
    void viewChanged();

  protected:
    void initializeGL() override;
    void paintGL() override;

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void releaseGL();
    double deviceDotsPerInch() const;

    TubeScene* scene_ = nullptr;
    std::optional<ViewControl> control_;
    std::optional<double> dpi_;
    std::unique_ptr<SceneRenderer> renderer_;
    bool glReady_ = false;
    QString glError_;
    QString glInfo_;
    double lastRebuildMs_ = 0;
    double lastDrawMs_ = 0;
};

}  // namespace tarvelon::scene
