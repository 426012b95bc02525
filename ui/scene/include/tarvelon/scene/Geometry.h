// The drawable geometry of one group, built from scene data alone: the
// vertex arrays a renderer uploads as they are. A group's geometry holds its
// visible leaf children (groups among its children are drawn on their own), in
// the group's local coordinates.
//
//  - lines: every polyline segment and every axis half as a pair of vertices
//    with their colour, drawn unlit; runs of equal width and dot pattern;
//  - markers: the centres of the polylines' node cubes; runs of equal cube
//    edge, colour and line width; a renderer draws one wire cube per centre
//    (ExpandMarkerCubes gives their corners);
//  - dots: the points of the point sets with their colour, unlit; runs of
//    equal size;
//  - triangles: the shaded solids (tube surfaces, rings, spheres) with their
//    normals and materials; runs drawn from one side or from both.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tarvelon/scene/SceneGraph.h"

namespace tarvelon::scene {

struct LineVertex {
    Vec3f p;
    Color4f c;
};

struct LineRun {
    std::uint32_t first = 0;  // first vertex
    std::uint32_t count = 0;  // vertices, two per segment
    float width = 1;
    std::uint16_t pattern = 0;  // 0: solid; else the dot pattern, bit 0 first
    Vec3f patternAnchor;        // where the dot pattern starts (all lines of a
                                // dotted run pass through it)
};

struct MarkerRun {
    std::uint32_t first = 0;  // first centre
    std::uint32_t count = 0;
    float edge = 0;
    Color4f colour;
    float width = 1;
};

struct DotRun {
    std::uint32_t first = 0;  // first dot
    std::uint32_t count = 0;
    float size = 1;  // pixels
};

struct LitVertex {
    Vec3f p;
    Vec3f n;  // unit normal, on the front side
    Color4f emission;
    Color4f ambient;
    Color4f diffuse;
};

struct TriangleRun {
    std::uint32_t first = 0;
    std::uint32_t count = 0;  // vertices, three per triangle, front counter-clockwise
    bool twoSided = false;    // lit and drawn from the back as well
};

struct GroupGeometry {
    std::vector<LineVertex> lines;
    std::vector<LineRun> lineRuns;
    std::vector<Vec3f> markers;
    std::vector<MarkerRun> markerRuns;
    std::vector<LineVertex> dots;
    std::vector<DotRun> dotRuns;
    std::vector<LitVertex> triangles;
    std::vector<TriangleRun> triangleRuns;

    void Clear();
};

// Fills out (cleared first) with the geometry of group's visible leaf children.
void BuildGroupGeometry(const SceneObject& group, GroupGeometry& out);

// A cube of edge 1 centred on the origin: its 8 corners, and its 12 edges as
// 24 indices into them (pairs of line ends).
const std::array<Vec3f, 8>& UnitCubeCorners();
const std::array<std::uint32_t, 24>& UnitCubeEdgeIndices();

// The node cubes ready to draw as indexed lines: 8 corners per marker, in the
// order of g.markers, each cube sized by its run's edge. Cube i's edges are
// UnitCubeEdgeIndices() + 8 i.
void ExpandMarkerCubes(const GroupGeometry& g, std::vector<Vec3f>& corners);

}  // namespace tarvelon::scene
