// A small scene graph held as plain data: groups, tube surfaces, annuli,
// spheres, polylines with node markers, axes, a light and a camera.
//
// Everything here is single precision: model values are rounded to float when
// they become scene coordinates, radii or sizes. Colours are red, green, blue,
// alpha, each 0 ... 1. Line widths are in pixels.
//
// The graph knows nothing of OpenGL or Qt. A renderer draws it group by group:
// the visible leaf children of one group (everything that is not a group
// itself) make up that group's geometry, built by BuildGroupGeometry
// (Geometry.h). Each group carries a revision that changes whenever that
// geometry would change, so a renderer rebuilds a group's buffers only then.
//
// Change objects through Scene's operations (AddChild, DeleteChildren,
// SetVisible), or edit an object's data in place and call Scene::Touch on it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace tarvelon::scene {

struct Vec3f {
    float x = 0, y = 0, z = 0;
    friend bool operator==(const Vec3f&, const Vec3f&) = default;
};

struct Color4f {
    float r = 0, g = 0, b = 0, a = 1;
    friend bool operator==(const Color4f&, const Color4f&) = default;
};

// A rotation, row-major: world = m * local.
struct Mat3f {
    float m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    Vec3f Apply(const Vec3f& v) const {
        return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z,
                m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
    }
};

// The material of a shaded solid. The defaults are the default material:
// ambient 0.2, diffuse 0.8, no emission.
struct Material {
    Color4f Ambient{0.2f, 0.2f, 0.2f, 1};
    Color4f Diffuse{0.8f, 0.8f, 0.8f, 1};
    Color4f Emission{0, 0, 0, 1};
};

// Kinds of objects, by what they are in the picture.
enum class ObjectKind {
    Light,        // a point light
    Camera,       // the eye
    Marker,       // an invisible marker (a camera target)
    Group,        // holds children, draws nothing of its own
    TubeSurface,  // an open cylinder between two nodes
    Annulus,      // a flat ring
    Sphere,
    Polyline,
    Axes,    // three dotted coordinate axes through the object's position
    Points,  // dots of one colour and size (the tracers)
};

struct LightData {
    float SpotCutOff = 180;  // degrees; 180 shines in all directions (the view draws no spots)
    float ConstAttenuation = 1;
    float LinearAttenuation = 0;
    float QuadraticAttenuation = 0;
    Color4f Ambient{0, 0, 0, 1};
    Color4f Diffuse{1, 1, 1, 1};
};

// The projection: a point seen at angle a off the view axis is drawn
// tan(a) * K pixels from the view's centre, K = 2 * SceneScale * FocalLength *
// dpi / 25.4, whatever the view's size (ViewMath.h).
struct CameraData {
    std::string TargetName;  // the object the camera aims at
    Vec3f Up{0, 1, 0};
    float FocalLength = 50;
    float SceneScale = 1;
    float DepthOfView = 100;  // from the near plane to the far plane
};

struct MarkerData {
    float CubeSize = 1;  // never drawn
};

struct GroupData {};

// An open cylinder whose axis runs from Node0 to Node1, made of Slices flat
// facets. The first facet edge lies in the direction of the axis-perpendicular
// helper (world +y for an axis along x), the next ones turning right-handed
// about the axis, so a tube along x has its edges at (0, r cos t, r sin t).
struct TubeSurfaceData {
    Vec3f Node0{-0.5f, 0, 0};
    Vec3f Node1{0.5f, 0, 0};
    float Radius = 0.5f;
    std::int32_t Slices = 16;
    bool OuterSide = true;  // drawn from outside
    bool InnerSide = true;  // drawn from inside
    Material Mat;
};

// A flat ring centred on the object's position, facing along Normal (seen
// only from that side), swept over SweepAngle degrees in Slices facets.
struct AnnulusData {
    Vec3f Normal{1, 0, 0};
    float InnerRadius = 0;
    float OuterRadius = 0.5f;
    std::int32_t Slices = 32;
    float SweepAngle = 360;
    Material Mat;
};

// A sphere centred on the object's position, poles on the local y axis.
struct SphereData {
    float Radius = 0.5f;
    std::int32_t Slices = 16;
    std::int32_t Stacks = 16;
    Material Mat;
};

// A chain of straight segments through Nodes, in order, unlit in LineColor.
// With ShowNodes each node carries a wire cube of edge NodeSize.
struct PolylineData {
    std::vector<Vec3f> Nodes;
    Color4f LineColor{1, 1, 1, 1};
    float LineWidth = 1;
    bool ShowNodes = false;
    float NodeSize = 0.008f;
    Color4f NodeColor{0, 0, 1, 1};
    float NodeLineWidth = 1;
};

// Three axes through the object's position, each half a dotted line of
// HalfLength (long enough to cross the whole visible depth), unlit.
struct AxesData {
    float CubeSize = 1;  // the cube itself is not drawn
    float HalfLength = 1000;
    float LineWidth = 1;
    std::uint16_t Pattern = 0xCCCC;  // bit 0 first, one bit per pixel
    Color4f PositiveColor[3] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    Color4f NegativeColor[3] = {{0.5f, 0, 0, 1}, {0, 0.5f, 0, 1}, {0, 0, 0.5f, 1}};
};

// Square dots of Size pixels at the points, unlit in Colour, whatever their
// distance: many of them cost one vertex each.
struct PointsData {
    std::vector<Vec3f> Points;
    Color4f Colour{1, 1, 1, 1};
    float Size = 1;
};

using ObjectData = std::variant<LightData, CameraData, MarkerData, GroupData, TubeSurfaceData,
                                AnnulusData, SphereData, PolylineData, AxesData, PointsData>;

struct SceneObject {
    SceneObject() = default;
    SceneObject(SceneObject&&) = default;
    SceneObject& operator=(SceneObject&&) = default;
    SceneObject(const SceneObject&) = delete;  // owns its children
    SceneObject& operator=(const SceneObject&) = delete;

    std::string Name;  // empty for objects created at run time
    bool Visible = true;
    Vec3f Position;  // in the parent's coordinates
    Mat3f Rotation;  // about Position, in the parent's coordinates
    ObjectData Data;

    SceneObject* Parent = nullptr;
    std::vector<std::unique_ptr<SceneObject>> Children;

    // Set by the scene: an id unique in the process, and for a group the
    // revision of its geometry (changes whenever a visible leaf child would
    // draw differently; never repeats, also across scenes).
    std::uint64_t Id = 0;
    std::uint64_t Revision = 0;

    ObjectKind Kind() const { return static_cast<ObjectKind>(Data.index()); }
    bool IsGroup() const { return Kind() == ObjectKind::Group; }

    template <class T>
    T& As() {
        return std::get<T>(Data);
    }
    template <class T>
    const T& As() const {
        return std::get<T>(Data);
    }
};

// Object makers: the object's data with its defaults, nothing attached.
SceneObject MakeObject(std::string name, ObjectData data, Vec3f position = {});

// The scene: a root group and its tree. Owns every object; deleting a group's
// children frees them. Not copyable (the tree holds parent pointers).
class Scene {
  public:
    explicit Scene(std::string rootName = "GLScene1");
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
    virtual ~Scene() = default;

    SceneObject& Root() { return *root_; }
    const SceneObject& Root() const { return *root_; }

    // Appends child as the last child of parent; returns the added object.
    SceneObject& AddChild(SceneObject& parent, SceneObject child);
    // Deletes (and frees) all children of group, with their subtrees.
    void DeleteChildren(SceneObject& group);
    void SetVisible(SceneObject& object, bool visible);
    // Call after editing an object's data or nodes in place.
    void Touch(SceneObject& object);

    // A named object, or null.
    SceneObject* Find(std::string_view name);
    const SceneObject* Find(std::string_view name) const;

    // The first child of the root of that kind, or null (the scene's light
    // and camera).
    const SceneObject* FirstRootChild(ObjectKind kind) const;

    // Changes with every change of the scene's content (not of positions,
    // rotations or camera settings, which are read afresh on every draw).
    std::uint64_t Revision() const { return revision_; }

  private:
    void Bump(SceneObject& group);
    void Forget(SceneObject& object);

    std::unique_ptr<SceneObject> root_;
    std::unordered_map<std::string, SceneObject*> named_;
    std::uint64_t revision_ = 0;
};

// Bounds of the segment counts the geometry accepts, so that a typo in a
// count cannot ask for billions of vertices.
inline constexpr std::int32_t kMinSlices = 3;
inline constexpr std::int32_t kMaxSlices = 65536;

}  // namespace tarvelon::scene
