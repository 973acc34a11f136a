#pragma once
// The content kit's modelling library: polygon meshes built in code, with transforms, texture
// mapping and merging, before they become engine meshes in a scene.
//
// Winding: a face's corners run anticlockwise seen from its front, so that the engine's plane
// normal (v2 - v1) x (v0 - v1) points out of a closed shape. Texture coordinates are in texture
// widths (1.0 = the whole picture) and may run past 1: the engine's textures wrap.

#include "core/qarVector.h"

#include <string>
#include <vector>

struct ModelUv {
    float u = 0, v = 0;
};

struct ModelFace {
    std::vector<int> corners;  // vertex indices
    std::vector<int> uvs;      // one per corner, or empty: no mapping
    int material = 0;          // slot, resolved to a material when the mesh enters a scene
};

struct ModelMesh {
    std::vector<qarVector> vertices;
    std::vector<ModelUv> uvs;
    std::vector<ModelFace> faces;

    int AddVertex(const qarVector& p)
    {
        vertices.push_back(p);
        return int(vertices.size()) - 1;
    }
    int AddUv(float u, float v)
    {
        uvs.push_back({u, v});
        return int(uvs.size()) - 1;
    }
    void AddFace(std::vector<int> corners, std::vector<int> uvIndices = {}, int material = 0)
    {
        faces.push_back({std::move(corners), std::move(uvIndices), material});
    }
    // Every face gets material slot m.
    ModelMesh& Material(int m);
    // The centre of the vertices' bounding box.
    qarVector Centre() const;
    // The plane normal of face f as the engine computes it (zero for degenerate corners).
    qarVector FaceNormal(int f) const;
};

// 2D outline point (x, y) for lathes, extrusions and text.
struct ModelPoint {
    float x = 0, y = 0;
};
using ModelOutline = std::vector<ModelPoint>;

// --- Primitives, centred on the origin unless said otherwise; each is mapped (boxes and
// extrusions planar per side, round shapes cylindrical or spherical). ---
ModelMesh Box(float sx, float sy, float sz);
// One quad in the xz plane facing +y, mapped once over its area.
ModelMesh Plane(float sx, float sz);
// The same plane cut into nx x nz quads (mapped once over the whole).
ModelMesh Grid(float sx, float sz, int nx, int nz);
// A closed box seen from inside (every face turned inwards), for rooms, halls and skies that
// must leave no pixel of any view undrawn: each side is cut into cells of at most `cell` units,
// neighbouring sides share their edges' vertices (no cracks where they meet), and each cell is
// mapped once over the whole texture.
ModelMesh Room(float sx, float sy, float sz, float cell);
ModelMesh Sphere(float radius, int segments, int rings);
// Along y from 0 to height; caps on both ends when caps is set.
ModelMesh Cylinder(float radius, float height, int segments, bool caps = true);
// From radius r0 at y 0 to r1 at y height (r1 0: a point); a base cap when r0 > 0.
ModelMesh Cone(float r0, float r1, float height, int segments);
// Ring in the xz plane: major radius R, tube radius r.
ModelMesh Torus(float R, float r, int segments, int sides);
// Turns the profile (x = radius, y = height, from bottom to top) about the y axis. Ends with
// radius 0 close the shape; others leave it open.
ModelMesh Lathe(const ModelOutline& profile, int segments, float turn = 6.2831853f);
// The outlines (even-odd filled, holes allowed) in the xy plane, extruded from z 0 to z depth:
// front faces at z depth facing +z, back faces at z 0, and side walls.
ModelMesh Extrude(const std::vector<ModelOutline>& outlines, float depth);
// 3D letters from the DejaVu outlines: the text centred on x 0 with the baseline at y 0,
// height in scene units per em, depth along z (front at z depth / 2). Material slot 0 for the
// faces, 1 for the side walls.
ModelMesh Text3D(const std::string& text, float emHeight, float depth, int face = 0);

// --- Transforms ---
ModelMesh& Translate(ModelMesh& m, const qarVector& d);
ModelMesh& Scale(ModelMesh& m, const qarVector& s);
ModelMesh& RotateX(ModelMesh& m, float angle);
ModelMesh& RotateY(ModelMesh& m, float angle);
ModelMesh& RotateZ(ModelMesh& m, float angle);
// Reverses every face (inside-out: for domes and rooms seen from within).
ModelMesh& FlipFaces(ModelMesh& m);
// Applies f to every vertex.
template <class F>
ModelMesh& Deform(ModelMesh& m, F f)
{
    for (qarVector& v : m.vertices)
        v = f(v);
    return m;
}

// --- Mapping: replaces the texture coordinates of every face ---
// Planar along axis (0 x, 1 y, 2 z): the other two coordinates times scale, plus offset.
ModelMesh& PlanarUv(ModelMesh& m, int axis, float scaleU, float scaleV, float offsetU = 0, float offsetV = 0);
// Around the y axis through centre: u = angle / 2 pi times repeatU, v = y times scaleV.
ModelMesh& CylindricalUv(ModelMesh& m, const qarVector& centre, float repeatU, float scaleV);
// Where the angles of a mapping come from. Library: the C library's atan2 and asin, whose last
// bits can differ between processors (the cross test compares the kit's data made on each and
// names the meshes where they do). SameBits: qarAtan2 and qarAsin, the same on every processor,
// for those meshes.
enum class UvAngles { Library, SameBits };
// Around centre: u from the longitude, v from the latitude.
ModelMesh& SphericalUv(ModelMesh& m, const qarVector& centre, float repeatU = 1, float repeatV = 1,
                       UvAngles angles = UvAngles::Library);

// Appends b to a (vertices, uvs and faces, indices shifted); b's material slots are kept.
ModelMesh& Merge(ModelMesh& a, const ModelMesh& b);
