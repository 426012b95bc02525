// All OpenGL state of one SceneView: the three shader programs (lines, node
// markers, lit solids), one vertex array object, and per scene group one
// vertex buffer, rebuilt only when the group's revision changes.
//
// Every call needs the view's context current. Initialize once after the
// context is made; Release before it goes.
#pragma once

#include <QOpenGLExtraFunctions>
#include <QOpenGLShaderProgram>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "tarvelon/scene/Geometry.h"
#include "tarvelon/scene/SceneGraph.h"
#include "tarvelon/scene/ViewMath.h"

namespace tarvelon::scene {

class SceneRenderer : protected QOpenGLExtraFunctions {
  public:
    // Builds the shader programs from the resources; false with the reason in
    // error when the context is not desktop OpenGL 3.3 or a program fails.
    bool Initialize(QString& error);
    // Frees every buffer and program.
    void Release();
    // Makes the next Render rebuild the buffers of the group with this id.
    void Invalidate(std::uint64_t id);
    // Draws the scene; returns the milliseconds spent rebuilding buffers.
    double Render(const Scene& scene, const ViewSetup& view, int widthPx, int heightPx);

  private:
    struct GroupBuffers {
        std::uint64_t revision = 0;
        bool seen = false;
        // One buffer holds the group's line vertices, then the corners of its
        // node cubes, then its dots, then its triangles; these are the byte
        // offsets of the parts.
        GLuint vbo = 0;
        std::size_t linesAt = 0, markersAt = 0, dotsAt = 0, trianglesAt = 0;
        std::vector<LineRun> lineRuns;
        std::vector<MarkerRun> markerRuns;
        std::vector<DotRun> dotRuns;
        std::vector<TriangleRun> triangleRuns;
    };

    struct LightState {
        bool on = false;
        Vec3f pos;
        Color4f diffuse{0, 0, 0, 1};
        Color4f ambient{0, 0, 0, 1};
        Vec3f attenuation{1, 0, 0};
    };

    void DeleteBuffers(GroupBuffers& b);
    void Upload(GroupBuffers& b);
    GroupBuffers& Buffers(const SceneObject& group);
    void DrawGroup(const SceneObject& group, const Mat4& parentWorld);
    void DrawTriangles(const GroupBuffers& b, const Mat4& world, const Mat4& mvp);
    void DrawLines(const GroupBuffers& b, const Mat4& mvp);
    void EnsureCubeIndices(std::size_t cubes);
    void DrawMarkers(const GroupBuffers& b, const Mat4& mvp);
    void DrawDots(const GroupBuffers& b, const Mat4& mvp);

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

}  // namespace tarvelon::scene
