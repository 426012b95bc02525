/*
 * Draws a scene with OpenGL by walking its groups from the root and keeping the geometry of each
 * drawn group in a vertex buffer between frames. A frame sets the common state and the light, then
 * for each visible group combines the matrices, refreshes the buffer if the revision has moved,
 * and draws solids, lines, markers and dots in that order. Buffers of groups not reached in a
 * frame are freed at its end. The programs, the vertex array object and the cube index list serve
 * all groups, so each draw step switches its attributes off again when done.
 */
#include "SceneRenderer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QOpenGLContext>
#include <algorithm>
#include <initializer_list>
#include <utility>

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

// The light model's own ambient light, as OpenGL has it by default.
constexpr float kSceneAmbient = 0.2f;

// Reads a shader compiled into the library (ui/scene/shaders); false with
// the reason in error when the resource is missing.
bool ReadShader(const QString& name, QByteArray& text, QString& error) {
    QFile file(QStringLiteral(":/tarvelon/scene/shaders/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("shader %1: %2").arg(file.fileName(), file.errorString());
        return false;
    }
    text = file.readAll();
    return true;
}

}  // namespace

bool SceneRenderer::Initialize(QString& error) {
    // Loads the function pointers from the current context; the gl calls of this class work only
    // after it.
    initializeOpenGLFunctions();
    QOpenGLContext* ctx = QOpenGLContext::currentContext();
    const QSurfaceFormat f = ctx->format();
    const bool desktop = !ctx->isOpenGLES();
    // Version 3.2 is refused, 3.3 and 4.0 pass, and OpenGL ES is refused whatever its version.
    if (!desktop || f.majorVersion() < 3 || (f.majorVersion() == 3 && f.minorVersion() < 3)) {
        error = QStringLiteral("OpenGL 3.3 or newer (desktop) is needed, got %1.%2%3")
                    .arg(f.majorVersion())
                    .arg(f.minorVersion())
                    .arg(desktop ? "" : " ES");
        return false;
    }
    // The shader files carry no #version line: it depends on the profile.
    const QByteArray version = f.profile() == QSurfaceFormat::CoreProfile
                                   ? QByteArrayLiteral("#version 150\n")
                                   : QByteArrayLiteral("#version 130\n");
    // Compiles and links one program. It stops at the first failure and leaves the reason in
    // error, so the chain of calls below reports the program that failed.
    auto build = [&](QOpenGLShaderProgram& p, const char* name,
                     std::initializer_list<std::pair<GLuint, const char*>> attrs) {
        QByteArray vs, fs;
        const QString base = QString::fromLatin1(name);
        if (!ReadShader(base + QStringLiteral(".vert"), vs, error) ||
            !ReadShader(base + QStringLiteral(".frag"), fs, error)) {
            return false;
        }
        if (!p.addShaderFromSourceCode(QOpenGLShader::Vertex, version + vs) ||
            !p.addShaderFromSourceCode(QOpenGLShader::Fragment, version + fs)) {
            error = p.log();
            return false;
        }
        // These GLSL versions have no layout locations for attributes without an extension, so the
        // numbers of Attr are bound by name. The binding takes effect at link time and must come
        // before it.
        for (const auto& [loc, attr] : attrs) {
            p.bindAttributeLocation(attr, static_cast<int>(loc));
        }
        if (!p.link()) {
            error = p.log();
            return false;
        }
        return true;
    };
    if (!build(line_, "line", {{kPos, "aPos"}, {kColour, "aColour"}}) ||
        !build(marker_, "marker", {{kPos, "aPos"}}) ||
        !build(lit_, "lit",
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

void SceneRenderer::Release() {
    for (auto& [id, b] : cache_) {
        DeleteBuffers(b);
    }
    cache_.clear();
    if (cubeIndices_ != 0) {
        glDeleteBuffers(1, &cubeIndices_);
        cubeIndices_ = 0;
        // Capacity goes back to zero with the buffer; otherwise EnsureCubeIndices would take the
        // deleted list for one that is still large enough.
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

void SceneRenderer::Invalidate(std::uint64_t id) {
    auto it = cache_.find(id);
    if (it != cache_.end()) {
        // Scenes hand out revisions from 1 upwards, so 0 marks the buffer as stale. The entry and
        // its vertex buffer stay and are filled again on the next draw.
        it->second.revision = 0;
    }
}

double SceneRenderer::Render(const Scene& scene, const ViewSetup& view, int widthPx, int heightPx) {
    rebuildMs_ = 0;
    width_ = widthPx;
    height_ = heightPx;
    // Kept as a pointer for the draw steps below, so it is meaningful only while this call runs.
    view_ = &view;
    glEnable(GL_DEPTH_TEST);
    // With LEQUAL a fragment at the same depth as an earlier one still passes, so what is drawn
    // later in a group can show on top.
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_BLEND);
    glBindVertexArray(vao_);

    light_ = {};
    // The first light under the root is the one that counts: if it is hidden, the frame has no
    // light, even if another light follows. Its position is the local origin carried into world
    // space.
    if (const SceneObject* l = scene.FirstRootChild(ObjectKind::Light); l && l->Visible) {
        const auto p = WorldMatrix(*l).Transform({0, 0, 0});
        const auto& d = l->As<LightData>();
        light_.on = true;
        light_.pos = {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
        light_.diffuse = d.Diffuse;
        light_.ambient = d.Ambient;
        light_.attenuation = {d.ConstAttenuation, d.LinearAttenuation, d.QuadraticAttenuation};
    }

    // Marks every entry as unused; Buffers sets the mark again for the groups it is asked for, and
    // the sweep after the walk frees the rest. A hidden group and all groups below it are not
    // reached, so they lose their buffers and are rebuilt when shown again.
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

void SceneRenderer::DeleteBuffers(GroupBuffers& b) {
    if (b.vbo != 0) {
        glDeleteBuffers(1, &b.vbo);
        b.vbo = 0;
    }
}

// Lays the four parts end to end in one buffer. Parts of 280, 96, 0 and 720 bytes start at 0, 280,
// 376 and 376, for a total of 1096; an empty part shares the offset of the next one and Put skips
// it.
void SceneRenderer::Upload(GroupBuffers& b) {
    b.linesAt = 0;
    b.markersAt = b.linesAt + Bytes(scratch_.lines);
    b.dotsAt = b.markersAt + Bytes(corners_);
    b.trianglesAt = b.dotsAt + Bytes(scratch_.dots);
    const std::size_t total = b.trianglesAt + Bytes(scratch_.triangles);
    // An existing buffer keeps its old contents here. Nothing draws from them, because the run
    // lists of an empty group are empty too.
    if (total == 0) {
        return;
    }
    if (b.vbo == 0) {
        glGenBuffers(1, &b.vbo);
    }
    glBindBuffer(GL_ARRAY_BUFFER, b.vbo);
    // Allocates fresh storage of the full size without data; the Put calls then fill in the parts,
    // each at its own offset.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(total), nullptr, GL_DYNAMIC_DRAW);
    Put(b.linesAt, scratch_.lines);
    Put(b.markersAt, corners_);
    Put(b.dotsAt, scratch_.dots);
    Put(b.trianglesAt, scratch_.triangles);
}

// Returns the group's buffers, up to date for its revision. A new entry starts at revision 0 and
// is therefore built on first use. The geometry passes through scratch_ and corners_, which all
// groups share, so the run lists are copied into the entry before another group overwrites them.
SceneRenderer::GroupBuffers& SceneRenderer::Buffers(const SceneObject& group) {
    GroupBuffers& b = cache_[group.Id];
    b.seen = true;
    if (b.revision != group.Revision || b.revision == 0) {
        QElapsedTimer t;
        t.start();
        BuildGroupGeometry(group, scratch_);
        ExpandMarkerCubes(scratch_, corners_);
        Upload(b);
        // The index list has to cover this group's cubes before DrawMarkers uses it; sizing it by
        // all markers of the group also covers its longest run.
        EnsureCubeIndices(scratch_.markers.size());
        b.lineRuns = scratch_.lineRuns;
        b.markerRuns = scratch_.markerRuns;
        b.dotRuns = scratch_.dotRuns;
        b.triangleRuns = scratch_.triangleRuns;
        b.revision = group.Revision;
        rebuildMs_ += static_cast<double>(t.nsecsElapsed()) / 1e6;
    }
    return b;
}

void SceneRenderer::DrawGroup(const SceneObject& group, const Mat4& parentWorld) {
    if (!group.Visible) {
        return;
    }
    // The local transform applies first, then those of the parents, then view and projection.
    // Children receive world, not mvp, since the lit program needs the world matrix by itself.
    const Mat4 world = parentWorld * LocalMatrix(group);
    const Mat4 mvp = view_->ViewProj * world;
    const GroupBuffers& b = Buffers(group);
    DrawTriangles(b, world, mvp);
    DrawLines(b, mvp);
    DrawMarkers(b, mvp);
    DrawDots(b, mvp);
    // Leaves have no draw call of their own here: their geometry belongs to the group's buffer.
    // The walk goes on into child groups alone.
    for (const auto& c : group.Children) {
        if (c->IsGroup()) {
            DrawGroup(*c, world);
        }
    }
}

void SceneRenderer::DrawTriangles(const GroupBuffers& b, const Mat4& world, const Mat4& mvp) {
    if (b.triangleRuns.empty()) {
        return;
    }
    lit_.bind();
    const auto mvpF = mvp.ToFloat();
    const auto worldF = world.ToFloat();
    glUniformMatrix4fv(lit_.uniformLocation("uMvp"), 1, GL_FALSE, mvpF.data());
    glUniformMatrix4fv(lit_.uniformLocation("uWorld"), 1, GL_FALSE, worldF.data());
    // Without a light the diffuse part is black, and the ambient sum below falls back to
    // kSceneAmbient, so solids stay faintly visible. A light with ambient 0.1 gives 0.3 per
    // channel.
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
        // The pointer argument is a byte offset into the bound buffer: start of the triangle part
        // plus the field's place in the vertex.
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
        // A two-sided run shows its back faces, so culling is off for it; the shader is told as
        // well.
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
    // The vertex array object is shared, so arrays left enabled would stay active for the next
    // program and its vertex layout.
    for (GLuint loc : {kPos, kColour, kEmission, kAmbient, kDiffuse}) {
        glDisableVertexAttribArray(loc);
    }
}

void SceneRenderer::DrawLines(const GroupBuffers& b, const Mat4& mvp) {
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
            // The anchor goes from clip space to pixels counted from the lower left corner of the
            // viewport. For c[0] / w = 0.5 and a width of 800 it lies at (0.5 + 1) / 2 * 800 =
            // 600. A w of 0 is replaced by 1 to avoid the division by zero.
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
void SceneRenderer::EnsureCubeIndices(std::size_t cubes) {
    if (cubes <= cubeIndexCapacity_) {
        return;
    }
    // Grows at least twofold, so that slowly rising counts don't rebuild the list each time: from
    // 10 cubes, a need of 11 gives 20 and a need of 50 gives 50.
    const std::size_t capacity = std::max<std::size_t>(cubes, 2 * cubeIndexCapacity_);
    std::vector<std::uint32_t> indices;
    indices.reserve(24 * capacity);
    const auto& edges = UnitCubeEdgeIndices();
    for (std::size_t i = 0; i < capacity; ++i) {
        for (std::uint32_t e : edges) {
            // Each cube takes 24 indices, two for each of its 12 edges. Those of cube 3 lie
            // between 24 and 31.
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
                 static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)), indices.data(),
                 GL_STATIC_DRAW);
    cubeIndexCapacity_ = capacity;
}

void SceneRenderer::DrawMarkers(const GroupBuffers& b, const Mat4& mvp) {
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
        // Every run reads the index list from its start and shifts it by the base vertex. A run
        // with first 5 and count 2 draws 48 indices over corners 40 to 55.
        glDrawElementsBaseVertex(GL_LINES, static_cast<GLsizei>(24 * r.count), GL_UNSIGNED_INT,
                                 nullptr, static_cast<GLint>(8 * r.first));
    }
    glDisableVertexAttribArray(kPos);
}

// The dots go through the lines' program (position and colour, unlit, no
// dot pattern) as points of the run's size.
void SceneRenderer::DrawDots(const GroupBuffers& b, const Mat4& mvp) {
    if (b.dotRuns.empty()) {
        return;
    }
    line_.bind();
    const auto mvpF = mvp.ToFloat();
    glUniformMatrix4fv(line_.uniformLocation("uMvp"), 1, GL_FALSE, mvpF.data());
    // Uniforms keep their value in the program, so a pattern set by the last line run would
    // otherwise carry over to the dots.
    glUniform1i(line_.uniformLocation("uPattern"), 0);
    glBindBuffer(GL_ARRAY_BUFFER, b.vbo);
    glEnableVertexAttribArray(kPos);
    glEnableVertexAttribArray(kColour);
    glVertexAttribPointer(kPos, 3, GL_FLOAT, GL_FALSE, sizeof(LineVertex),
                          reinterpret_cast<const void*>(b.dotsAt + offsetof(LineVertex, p)));
    glVertexAttribPointer(kColour, 4, GL_FLOAT, GL_FALSE, sizeof(LineVertex),
                          reinterpret_cast<const void*>(b.dotsAt + offsetof(LineVertex, c)));
    for (const DotRun& r : b.dotRuns) {
        glPointSize(r.size);
        glDrawArrays(GL_POINTS, static_cast<GLint>(r.first), static_cast<GLsizei>(r.count));
    }
    glPointSize(1);
    glDisableVertexAttribArray(kPos);
    glDisableVertexAttribArray(kColour);
}

}  // namespace tarvelon::scene
