/*
 * Shows a scene in a Qt OpenGL widget and turns mouse and button input into changes of the view.
 * Input goes to the control object, which exists only while a scene is set; a repaint is then
 * requested and viewChanged tells listeners. Painting works out the view from the scene, the
 * surface size in device pixels and the resolution, and hands it to the renderer. The renderer
 * lives from a successful initializeGL until releaseGL, and without it the widget paints just its
 * background.
 */
#include "tarvelon/scene/SceneView.h"

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QPalette>
#include <QScreen>
#include <cmath>

#include "SceneRenderer.h"

namespace tarvelon::scene {

SceneView::SceneView(QWidget* parent) : QOpenGLWidget(parent) {}

SceneView::~SceneView() {
    // The context goes with the base class; free what lives in it first, and
    // leave its last signal nothing of this object to call.
    releaseGL();
    if (QOpenGLContext* ctx = context()) {
        disconnect(ctx, nullptr, this, nullptr);
    }
}

// The scene is not owned: it has to outlive its use here or be replaced first, with null if need
// be. The old control goes before a new one is made for the new scene.
void SceneView::setScene(TubeScene* scene) {
    scene_ = scene;
    control_.reset();
    if (scene_ != nullptr) {
        control_.emplace(*scene_);
    }
    update();
}

void SceneView::setDotsPerInch(double dpi) {
    // NaN, infinity, zero and negative values are ignored, and the earlier setting stays.
    if (std::isfinite(dpi) && dpi > 0) {
        dpi_ = dpi;
        update();
    }
}

// An explicit setting wins, then a plausible physical value of the screen, then its logical value,
// and 96 without a screen. A screen reporting 5 physical dots per inch falls through to the
// logical value.
double SceneView::dotsPerInch() const {
    if (dpi_) {
        return *dpi_;
    }
    const QScreen* s = screen();
    if (s != nullptr) {
        const double physical = s->physicalDotsPerInch();
        // Some screens report no size or a nonsensical one.
        if (std::isfinite(physical) && physical >= 30 && physical <= 1200) {
            return physical;
        }
        return s->logicalDotsPerInch();
    }
    return 96;
}

double SceneView::deviceDotsPerInch() const {
    return dotsPerInch() * devicePixelRatioF();
}

// Rounds to whole device pixels: a width of 333 at ratio 1.5 is 499.5 and becomes 500.
QSize SceneView::surfaceSize() const {
    const double r = devicePixelRatioF();
    return {static_cast<int>(std::lround(width() * r)),
            static_cast<int>(std::lround(height() * r))};
}

// Uses the same inputs as paintGL, so callers get the view that is painted for the present state.
std::optional<ViewSetup> SceneView::currentView() const {
    if (scene_ == nullptr) {
        return std::nullopt;
    }
    const QSize s = surfaceSize();
    return SetUpView(*scene_, s.width(), s.height(), deviceDotsPerInch());
}

// A repaint is enough here, since the renderer finds changed groups by their revisions.
// groupChanged forces the rebuild of one group even if its revision has not moved.
void SceneView::sceneChanged() {
    update();
}

void SceneView::groupChanged(const SceneObject& group) {
    if (renderer_) {
        renderer_->Invalidate(group.Id);
    }
    update();
}

void SceneView::initializeGL() {
    // Qt calls initializeGL again when the widget gets a new context, so a renderer left from
    // before is dropped first.
    releaseGL();
    glError_.clear();
    QOpenGLContext* ctx = context();
    if (ctx == nullptr || !ctx->isValid()) {
        glError_ = QStringLiteral("no OpenGL context");
        return;
    }
    // The unique connection keeps a repeated call for the same context from connecting the slot
    // twice.
    connect(ctx, &QOpenGLContext::aboutToBeDestroyed, this, &SceneView::releaseGL,
            Qt::UniqueConnection);
    QOpenGLFunctions* f = ctx->functions();
    auto str = [f](GLenum name) {
        const auto* s = reinterpret_cast<const char*>(f->glGetString(name));
        return QString::fromLatin1(s != nullptr ? s : "?");
    };
    glInfo_ = str(GL_RENDERER) + QStringLiteral(" / ") + str(GL_VERSION);
    auto renderer = std::make_unique<SceneRenderer>();
    QString error;
    // A renderer that fails is dropped with this scope. renderer_ stays null, and glError_ keeps
    // the reason.
    if (!renderer->Initialize(error)) {
        glError_ = error;
        return;
    }
    renderer_ = std::move(renderer);
    glReady_ = true;
}

void SceneView::releaseGL() {
    if (!renderer_) {
        return;
    }
    // Called from the context's last signal or from the destructor; either
    // way the context still exists and can be made current.
    makeCurrent();
    // The renderer's destructor doesn't free its vertex buffers, so Release has to run first,
    // while the context is current.
    renderer_->Release();
    renderer_.reset();
    glReady_ = false;
    doneCurrent();
}

void SceneView::paintGL() {
    QElapsedTimer t;
    t.start();
    QOpenGLFunctions* f = context()->functions();
    const QColor bg = palette().color(QPalette::Button);
    f->glClearColor(static_cast<float>(bg.redF()), static_cast<float>(bg.greenF()),
                    static_cast<float>(bg.blueF()), 1.0f);
    f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    lastRebuildMs_ = 0;
    if (!renderer_ || scene_ == nullptr) {
        lastDrawMs_ = static_cast<double>(t.nsecsElapsed()) / 1e6;
        return;
    }
    const QSize s = surfaceSize();
    const std::optional<ViewSetup> view =
        SetUpView(*scene_, s.width(), s.height(), deviceDotsPerInch());
    if (view) {
        lastRebuildMs_ = renderer_->Render(*scene_, *view, s.width(), s.height());
    }
    // Rebuild time is taken out: 12 ms in all with 9 ms of rebuilding count as 3 ms of drawing.
    lastDrawMs_ = static_cast<double>(t.nsecsElapsed()) / 1e6 - lastRebuildMs_;
}

// Size and resolution grow by the same factor, so the view is set up for the same physical size
// with more pixels: 400 x 300 at 96 dpi and scale 2 becomes 800 x 600 at 192. The image is null if
// there is nothing to draw or the framebuffer can't be used.
QImage SceneView::renderImage(int scale) {
    if (!renderer_ || scene_ == nullptr || scale < 1 || context() == nullptr) {
        return {};
    }
    const QSize size = surfaceSize() * scale;
    const std::optional<ViewSetup> view =
        SetUpView(*scene_, size.width(), size.height(), deviceDotsPerInch() * scale);
    if (!view || size.isEmpty()) {
        return {};
    }
    makeCurrent();
    QOpenGLFramebufferObjectFormat format;
    format.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
    // A format without a set sample count reports -1, which becomes 0 here.
    format.setSamples(this->format().samples() > 0 ? this->format().samples() : 0);
    QImage image;
    {
        QOpenGLFramebufferObject fbo(size, format);
        if (fbo.isValid() && fbo.bind()) {
            QOpenGLFunctions* f = context()->functions();
            // The viewport still has the widget's size, so it must be set to that of the image.
            f->glViewport(0, 0, size.width(), size.height());
            const QColor bg = palette().color(QPalette::Button);
            f->glClearColor(static_cast<float>(bg.redF()), static_cast<float>(bg.greenF()),
                            static_cast<float>(bg.blueF()), 1.0f);
            f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            renderer_->Render(*scene_, *view, size.width(), size.height());
            image = fbo.toImage();
            fbo.release();
        }
    }
    doneCurrent();
    return image;
}

void SceneView::mousePressEvent(QMouseEvent* event) {
    if (control_) {
        const QPoint p = event->position().toPoint();
        control_->GLSceneViewer1MouseDown(p.x(), p.y());
    }
    event->accept();
}

void SceneView::mouseMoveEvent(QMouseEvent* event) {
    if (control_) {
        const QPoint p = event->position().toPoint();
        // Positions are in the widget's logical pixels. The control reports whether the move
        // changed the view; if not, there is neither a repaint nor a signal.
        if (control_->GLSceneViewer1MouseMove(p.x(), p.y())) {
            update();
            emit viewChanged();
        }
    }
    event->accept();
}

void SceneView::mouseReleaseEvent(QMouseEvent* event) {
    if (control_) {
        control_->GLSceneViewer1MouseUp();
    }
    event->accept();
}

// The view buttons share one pattern: the control acts, then repaint and signal follow without
// asking whether anything changed. Without a scene they do nothing.
void SceneView::btnViewLeftClick() {
    if (control_) {
        control_->btnViewLeftClick();
        update();
        emit viewChanged();
    }
}
void SceneView::btnViewRightClick() {
    if (control_) {
        control_->btnViewRightClick();
        update();
        emit viewChanged();
    }
}
void SceneView::btnViewUpClick() {
    if (control_) {
        control_->btnViewUpClick();
        update();
        emit viewChanged();
    }
}
void SceneView::SpeedButton1Click() {
    if (control_) {
        control_->SpeedButton1Click();
        update();
        emit viewChanged();
    }
}
void SceneView::SpeedButton4Click() {
    if (control_) {
        control_->SpeedButton4Click();
        update();
        emit viewChanged();
    }
}
void SceneView::SpeedButton3Click() {
    if (control_) {
        control_->SpeedButton3Click();
        update();
        emit viewChanged();
    }
}

}  // namespace tarvelon::scene
