#include "tarvelon/scene/SceneView.h"

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLShaderProgram>
#include <QPalette>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <unordered_map>

#include "tarvelon/scene/Geometry.h"

namespace tarvelon::scene {

namespace {

// Attribute locations shared by the three programs.
enum Attr : GLuint {
    kPos = 0,       // every vertex's position
    kColour = 1,    // line colour; normal of a solid
    kEmission = 2,  // emission of a solid
    kAmbient = 3,   // ambient of a solid
    kDiffuse = 4,   // diffuse of a solid
};

const char* kLineVertex = R"(
uniform mat4 uMvp;
in vec3 aPos;
in vec4 aColour;
out vec4 vColour;
void main() {
    gl_Position = uMvp * vec4(aPos, 1.0);
    vColour = aColour;
}
)";

// Dotted lines: the pattern advances one bit per pixel along the line's major
// axis, counted from the anchor, through which every dotted line passes.
const char* kLineFragment = R"(
uniform int uPattern;
uniform vec2 uAnchor;
in vec4 vColour;
out vec4 fragColour;
void main() {
    if (uPattern != 0) {
        vec2 d = abs(gl_FragCoord.xy - uAnchor);
        int bit = int(floor(max(d.x, d.y))) & 15;
        if (((uPattern >> bit) & 1) == 0) {
            discard;
        }
    }
    fragColour = vColour;
}
)";

const char* kMarkerVertex = R"(
uniform mat4 uMvp;
in vec3 aPos;
void main() {
    gl_Position = uMvp * vec4(aPos, 1.0);
}
)";

const char* kMarkerFragment = R"(
uniform vec4 uColour;
out vec4 fragColour;
void main() {
    fragColour = uColour;
}
)";

const char* kLitVertex = R"(
uniform mat4 uMvp;
uniform mat4 uWorld;
in vec3 aPos;
in vec3 aNormal;
in vec4 aEmission;
in vec4 aAmbient;
in vec4 aDiffuse;
out vec3 vWorldPos;
out vec3 vNormal;
out vec4 vEmission;
out vec4 vAmbient;
out vec4 vDiffuse;
void main() {
    gl_Position = uMvp * vec4(aPos, 1.0);
    vWorldPos = (uWorld * vec4(aPos, 1.0)).xyz;
    vNormal = mat3(uWorld) * aNormal;
    vEmission = aEmission;
    vAmbient = aAmbient;
    vDiffuse = aDiffuse;
}
)";

// A point light shining in all directions: emission + ambient light * ambient
// + light diffuse * diffuse * max(N.L, 0) / (c + l d + q d^2) at distance d.
const char* kLitFragment = R"(
uniform vec3 uLightPos;
uniform vec4 uLightDiffuse;
uniform vec3 uAttenuation;
uniform vec4 uAmbientLight;
uniform int uTwoSided;
in vec3 vWorldPos;
in vec3 vNormal;
in vec4 vEmission;
in vec4 vAmbient;
in vec4 vDiffuse;
out vec4 fragColour;
void main() {
    vec3 n = normalize(vNormal);
    if (uTwoSided != 0 && !gl_FrontFacing) {
        n = -n;
    }
    vec3 toLight = uLightPos - vWorldPos;
    float d = length(toLight);
    float lambert = max(dot(n, toLight / d), 0.0)
                    / (uAttenuation.x + uAttenuation.y * d + uAttenuation.z * d * d);
    vec3 c = vEmission.rgb + uAmbientLight.rgb * vAmbient.rgb
             + uLightDiffuse.rgb * vDiffuse.rgb * lambert;
    fragColour = vec4(clamp(c, 0.0, 1.0), vDiffuse.a);
}
)";

// The light model's own ambient light, as OpenGL has it by default.
constexpr float kSceneAmbient = 0.2f;

struct GroupBuffers {
    std::uint64_t revision = 0;
    bool seen = false;
    // One buffer holds the group's line vertices, then the corners of its
    // node cubes, then its triangles; these are the byte offsets of the parts.
    GLuint vbo = 0;
    std::size_t linesAt = 0, markersAt = 0, trianglesAt = 0;
    std::vector<LineRun> lineRuns;
    std::vector<MarkerRun> markerRuns;
    std::vector<TriangleRun> triangleRuns;
};

}  // namespace

// All OpenGL state of one view; lives while its context does.
class SceneRenderer : protected QOpenGLExtraFunctions {
  public:
    bool Initialize(QString& error) {
        initializeOpenGLFunctions();
        QOpenGLContext* ctx = QOpenGLContext::currentContext();
        const QSurfaceFormat f = ctx->format();
        const bool desktop = !ctx->isOpenGLES();
        if (!desktop || f.majorVersion() < 3 || (f.majorVersion() == 3 && f.minorVersion() < 3)) {
            error = QStringLiteral("OpenGL 3.3 or newer (desktop) is needed, got %1.%2%3")
                        .arg(f.majorVersion())
                        .arg(f.minorVersion())
                        .arg(desktop ? "" : " ES");
            return false;
        }
        const QByteArray version = f.profile() == QSurfaceFormat::CoreProfile
                                       ? QByteArrayLiteral("#version 150\n")
                                       : QByteArrayLiteral("#version 130\n");
        auto build = [&](QOpenGLShaderProgram& p, const char* vs, const char* fs,
                         std::initializer_list<std::pair<GLuint, const char*>> attrs) {
            if (!p.addShaderFromSourceCode(QOpenGLShader::Vertex, version + vs) ||
                !p.addShaderFromSourceCode(QOpenGLShader::Fragment, version + fs)) {
                error = p.log();
                return false;
            }
            for (const auto& [loc, name] : attrs) {
                p.bindAttributeLocation(name, static_cast<int>(loc));
            }
            if (!p.link()) {
                error = p.log();
                return false;
            }
            return true;
        };
        if (!build(line_, kLineVertex, kLineFragment, {{kPos, "aPos"}, {kColour, "aColour"}}) ||
            !build(marker_, kMarkerVertex, kMarkerFragment, {{kPos, "aPos"}}) ||
            !build(lit_, kLitVertex, kLitFragment,
                   {{kPos, "aPos"},
                    {kColour, "aNormal"},
                    {kEmission, "aEmission"},
                    {kAmbient, "aAmbient"},
                    {kDiffuse, "aDiffuse"}})) {
            return false;
        }
        glGenVertexArrays(1, &vao_);
        return true;
    }

    void Release() {
        for (auto& [id, b] : cache_) {
            DeleteBuffers(b);
        }
        cache_.clear();
        if (cubeIndices_ != 0) {
            glDeleteBuffers(1, &cubeIndices_);
            cubeIndices_ = 0;
            cubeIndexCapacity_ = 0;
        }
        if (vao_ != 0) {
            glDeleteVertexArrays(1, &vao_);
            vao_ = 0;
        }
        line_.removeAllShaders();
        marker_.removeAllShaders();
        lit_.removeAllShaders();
    }

    void Invalidate(std::uint64_t id) {
        auto it = cache_.find(id);
        if (it != cache_.end()) {
            it->second.revision = 0;
        }
    }

    // Draws the scene; returns the milliseconds spent rebuilding buffers.
    double Render(const Scene& scene, const ViewSetup& view, int widthPx, int heightPx) {
        rebuildMs_ = 0;
        width_ = widthPx;
        height_ = heightPx;
        view_ = &view;
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDisable(GL_BLEND);
        glBindVertexArray(vao_);

        light_ = {};
        if (const SceneObject* l = scene.FirstRootChild(ObjectKind::Light); l && l->Visible) {
            const auto p = WorldMatrix(*l).Transform({0, 0, 0});
            const auto& d = l->As<LightData>();
            light_.on = true;
            light_.pos = {static_cast<float>(p[0]), static_cast<float>(p[1]),
                          static_cast<float>(p[2])};
            light_.diffuse = d.Diffuse;
            light_.ambient = d.Ambient;
            light_.attenuation = {d.ConstAttenuation, d.LinearAttenuation, d.QuadraticAttenuation};
        }

        for (auto& [id, b] : cache_) {
            b.seen = false;
        }
        const SceneObject& root = scene.Root();
        Mat4 none;
        if (root.Parent == nullptr) {
            DrawGroup(root, none);
        }
        for (auto it = cache_.begin(); it != cache_.end();) {
            if (!it->second.seen) {
                DeleteBuffers(it->second);
                it = cache_.erase(it);
            } else {
                ++it;
            }
        }
        glBindVertexArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glUseProgram(0);
        glDisable(GL_CULL_FACE);
        glLineWidth(1);
        return rebuildMs_;
    }

  private:
    struct LightState {
        bool on = false;
        Vec3f pos;
        Color4f diffuse{0, 0, 0, 1};
        Color4f ambient{0, 0, 0, 1};
        Vec3f attenuation{1, 0, 0};
    };

    void DeleteBuffers(GroupBuffers& b) {
        if (b.vbo != 0) {
            glDeleteBuffers(1, &b.vbo);
            b.vbo = 0;
        }
    }

    template <class T>
    static std::size_t Bytes(const std::vector<T>& v) {
        return v.size() * sizeof(T);
    }

    template <class T>
    void Put(std::size_t at, const std::vector<T>& data) {
        if (!data.empty()) {
            glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(at),
                            static_cast<GLsizeiptr>(Bytes(data)), data.data());
        }
    }

    void Upload(GroupBuffers& b) {
        b.linesAt = 0;
        b.markersAt = b.linesAt + Bytes(scratch_.lines);
        b.trianglesAt = b.markersAt + Bytes(corners_);
        const std::size_t total = b.trianglesAt + Bytes(scratch_.triangles);
        if (total == 0) {
            return;
        }
        if (b.vbo == 0) {
            glGenBuffers(1, &b.vbo);
        }
        glBindBuffer(GL_ARRAY_BUFFER, b.vbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(total), nullptr, GL_DYNAMIC_DRAW);
        Put(b.linesAt, scratch_.lines);
        Put(b.markersAt, corners_);
        Put(b.trianglesAt, scratch_.triangles);
    }

    GroupBuffers& Buffers(const SceneObject& group) {
        GroupBuffers& b = cache_[group.Id];
        b.seen = true;
        if (b.revision != group.Revision || b.revision == 0) {
            QElapsedTimer t;
            t.start();
            BuildGroupGeometry(group, scratch_);
            ExpandMarkerCubes(scratch_, corners_);
            Upload(b);
            EnsureCubeIndices(scratch_.markers.size());
            b.lineRuns = scratch_.lineRuns;
            b.markerRuns = scratch_.markerRuns;
            b.triangleRuns = scratch_.triangleRuns;
            b.revision = group.Revision;
            rebuildMs_ += static_cast<double>(t.nsecsElapsed()) / 1e6;
        }
        return b;
    }

    void DrawGroup(const SceneObject& group, const Mat4& parentWorld) {
        if (!group.Visible) {
            return;
        }
        const Mat4 world = parentWorld * LocalMatrix(group);
        const Mat4 mvp = view_->ViewProj * world;
        const GroupBuffers& b = Buffers(group);
        DrawTriangles(b, world, mvp);
        DrawLines(b, mvp);
        DrawMarkers(b, mvp);
        for (const auto& c : group.Children) {
            if (c->IsGroup()) {
                DrawGroup(*c, world);
            }
        }
    }

    void DrawTriangles(const GroupBuffers& b, const Mat4& world, const Mat4& mvp) {
        if (b.triangleRuns.empty()) {
            return;
        }
        lit_.bind();
        const auto mvpF = mvp.ToFloat();
        const auto worldF = world.ToFloat();
        glUniformMatrix4fv(lit_.uniformLocation("uMvp"), 1, GL_FALSE, mvpF.data());
        glUniformMatrix4fv(lit_.uniformLocation("uWorld"), 1, GL_FALSE, worldF.data());
        const Color4f d = light_.on ? light_.diffuse : Color4f{0, 0, 0, 1};
        const Color4f a = light_.on ? light_.ambient : Color4f{0, 0, 0, 1};
        lit_.setUniformValue("uLightPos", light_.pos.x, light_.pos.y, light_.pos.z);
        lit_.setUniformValue("uLightDiffuse", d.r, d.g, d.b, d.a);
        lit_.setUniformValue("uAttenuation", light_.attenuation.x, light_.attenuation.y,
                             light_.attenuation.z);
        lit_.setUniformValue("uAmbientLight", kSceneAmbient + a.r, kSceneAmbient + a.g,
                             kSceneAmbient + a.b, 1.0f);
        glBindBuffer(GL_ARRAY_BUFFER, b.vbo);
        const GLsizei stride = sizeof(LitVertex);
        auto attr = [&](GLuint loc, int size, std::size_t offset) {
            glEnableVertexAttribArray(loc);
            glVertexAttribPointer(loc, size, GL_FLOAT, GL_FALSE, stride,
                                  reinterpret_cast<const void*>(b.trianglesAt + offset));
        };
        attr(kPos, 3, offsetof(LitVertex, p));
        attr(kColour, 3, offsetof(LitVertex, n));
        attr(kEmission, 4, offsetof(LitVertex, emission));
        attr(kAmbient, 4, offsetof(LitVertex, ambient));
        attr(kDiffuse, 4, offsetof(LitVertex, diffuse));
        const int twoSided = lit_.uniformLocation("uTwoSided");
        glCullFace(GL_BACK);
        glFrontFace(GL_CCW);
        // Frames lie on the surfaces they discretize (the end-face rings on the
        // end face): push the solids a hair back so those lines stay in view.
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(1.0f, 1.0f);
        for (const TriangleRun& r : b.triangleRuns) {
            if (r.twoSided) {
                glDisable(GL_CULL_FACE);
            } else {
                glEnable(GL_CULL_FACE);
            }
            glUniform1i(twoSided, r.twoSided ? 1 : 0);
            glDrawArrays(GL_TRIANGLES, static_cast<GLint>(r.first), static_cast<GLsizei>(r.count));
        }
        glDisable(GL_CULL_FACE);
        glDisable(GL_POLYGON_OFFSET_FILL);
        for (GLuint loc : {kPos, kColour, kEmission, kAmbient, kDiffuse}) {
            glDisableVertexAttribArray(loc);
        }
    }

    void DrawLines(const GroupBuffers& b, const Mat4& mvp) {
        if (b.lineRuns.empty()) {
            return;
        }
        line_.bind();
        const auto mvpF = mvp.ToFloat();
        glUniformMatrix4fv(line_.uniformLocation("uMvp"), 1, GL_FALSE, mvpF.data());
        glBindBuffer(GL_ARRAY_BUFFER, b.vbo);
        glEnableVertexAttribArray(kPos);
        glEnableVertexAttribArray(kColour);
        glVertexAttribPointer(kPos, 3, GL_FLOAT, GL_FALSE, sizeof(LineVertex),
                              reinterpret_cast<const void*>(b.linesAt + offsetof(LineVertex, p)));
        glVertexAttribPointer(kColour, 4, GL_FLOAT, GL_FALSE, sizeof(LineVertex),
                              reinterpret_cast<const void*>(b.linesAt + offsetof(LineVertex, c)));
        const int pattern = line_.uniformLocation("uPattern");
        const int anchor = line_.uniformLocation("uAnchor");
        for (const LineRun& r : b.lineRuns) {
            glLineWidth(r.width);
            glUniform1i(pattern, r.pattern);
            if (r.pattern != 0) {
                const auto c = mvp.Transform(r.patternAnchor);
                const double w = c[3] != 0 ? c[3] : 1;
                glUniform2f(anchor, static_cast<float>((c[0] / w + 1) / 2 * width_),
                            static_cast<float>((c[1] / w + 1) / 2 * height_));
            }
            glDrawArrays(GL_LINES, static_cast<GLint>(r.first), static_cast<GLsizei>(r.count));
        }
        glDisableVertexAttribArray(kPos);
        glDisableVertexAttribArray(kColour);
    }

    // One index list serves every group: cube i's edges join corners 8 i ...
    // 8 i + 7; a run starts its cubes at its own base vertex.
    void EnsureCubeIndices(std::size_t cubes) {
        if (cubes <= cubeIndexCapacity_) {
            return;
        }
        const std::size_t capacity = std::max<std::size_t>(cubes, 2 * cubeIndexCapacity_);
        std::vector<std::uint32_t> indices;
        indices.reserve(24 * capacity);
        const auto& edges = UnitCubeEdgeIndices();
        for (std::size_t i = 0; i < capacity; ++i) {
            for (std::uint32_t e : edges) {
                indices.push_back(static_cast<std::uint32_t>(8 * i) + e);
            }
        }
        if (cubeIndices_ == 0) {
            glGenBuffers(1, &cubeIndices_);
        }
        // The element buffer binding belongs to the vertex array object.
        glBindVertexArray(vao_);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, cubeIndices_);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                     static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)),
                     indices.data(), GL_STATIC_DRAW);
        cubeIndexCapacity_ = capacity;
    }

    void DrawMarkers(const GroupBuffers& b, const Mat4& mvp) {
        if (b.markerRuns.empty()) {
            return;
        }
        marker_.bind();
        const auto mvpF = mvp.ToFloat();
        glUniformMatrix4fv(marker_.uniformLocation("uMvp"), 1, GL_FALSE, mvpF.data());
        glBindBuffer(GL_ARRAY_BUFFER, b.vbo);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, cubeIndices_);
        glEnableVertexAttribArray(kPos);
        glVertexAttribPointer(kPos, 3, GL_FLOAT, GL_FALSE, sizeof(Vec3f),
                              reinterpret_cast<const void*>(b.markersAt));
        const int colour = marker_.uniformLocation("uColour");
        for (const MarkerRun& r : b.markerRuns) {
            glLineWidth(r.width);
            glUniform4f(colour, r.colour.r, r.colour.g, r.colour.b, r.colour.a);
            glDrawElementsBaseVertex(GL_LINES, static_cast<GLsizei>(24 * r.count), GL_UNSIGNED_INT,
                                     nullptr, static_cast<GLint>(8 * r.first));
        }
        glDisableVertexAttribArray(kPos);
    }

    QOpenGLShaderProgram line_, marker_, lit_;
    GLuint vao_ = 0;
    GLuint cubeIndices_ = 0;
    std::size_t cubeIndexCapacity_ = 0;
    std::vector<Vec3f> corners_;
    std::unordered_map<std::uint64_t, GroupBuffers> cache_;
    GroupGeometry scratch_;
    LightState light_;
    const ViewSetup* view_ = nullptr;
    int width_ = 1, height_ = 1;
    double rebuildMs_ = 0;
};

SceneView::SceneView(QWidget* parent) : QOpenGLWidget(parent) {}

SceneView::~SceneView() {
    // The context goes with the base class; free what lives in it first, and
    // leave its last signal nothing of this object to call.
    releaseGL();
    if (QOpenGLContext* ctx = context()) {
        disconnect(ctx, nullptr, this, nullptr);
    }
}

void SceneView::setScene(TubeScene* scene) {
    scene_ = scene;
    control_.reset();
    if (scene_ != nullptr) {
        control_.emplace(*scene_);
    }
    update();
}

void SceneView::setDotsPerInch(double dpi) {
    if (std::isfinite(dpi) && dpi > 0) {
        dpi_ = dpi;
        update();
    }
}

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

QSize SceneView::surfaceSize() const {
    const double r = devicePixelRatioF();
    return {static_cast<int>(std::lround(width() * r)),
            static_cast<int>(std::lround(height() * r))};
}

std::optional<ViewSetup> SceneView::currentView() const {
    if (scene_ == nullptr) {
        return std::nullopt;
    }
    const QSize s = surfaceSize();
    return SetUpView(*scene_, s.width(), s.height(), deviceDotsPerInch());
}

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
    releaseGL();
    glError_.clear();
    QOpenGLContext* ctx = context();
    if (ctx == nullptr || !ctx->isValid()) {
        glError_ = QStringLiteral("no OpenGL context");
        return;
    }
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
    lastDrawMs_ = static_cast<double>(t.nsecsElapsed()) / 1e6 - lastRebuildMs_;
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
        if (control_->GLSceneViewer1MouseMove(p.x(), p.y())) {
            update();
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

void SceneView::btnViewLeftClick() {
    if (control_) {
        control_->btnViewLeftClick();
        update();
    }
}
void SceneView::btnViewRightClick() {
    if (control_) {
        control_->btnViewRightClick();
        update();
    }
}
void SceneView::btnViewUpClick() {
    if (control_) {
        control_->btnViewUpClick();
        update();
    }
}
void SceneView::SpeedButton1Click() {
    if (control_) {
        control_->SpeedButton1Click();
        update();
    }
}
void SceneView::SpeedButton4Click() {
    if (control_) {
        control_->SpeedButton4Click();
        update();
    }
}
void SceneView::SpeedButton3Click() {
    if (control_) {
        control_->SpeedButton3Click();
        update();
    }
}

}  // namespace tarvelon::scene
