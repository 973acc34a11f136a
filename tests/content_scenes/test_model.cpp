// The modelling library: every face of the primitives has a real plane facing out of the
// shape (the engine draws only front faces), extrusions with holes face away from their fill,
// wrapped mappings do not smear a face across the seam, and merging keeps indices right.
#include "model/ModelMesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace {

qarVector FaceCentre(const ModelMesh& m, const ModelFace& f)
{
    qarVector c;
    for (int v : f.corners)
        c += m.vertices[size_t(v)];
    return c / float(f.corners.size());
}

struct Closed {
    std::string name;
    std::function<ModelMesh()> make;
    // the point inside the shape nearest to p (its outside is away from it)
    std::function<qarVector(const qarVector& p)> inner;
};

TEST(ModelPrimitives, FacesHavePlanesAndFaceOut)
{
    const qarVector origin{0, 0, 0};
    auto centreAt = [](qarVector c) { return [c](const qarVector&) { return c; }; };
    const Closed cases[] = {
        {"box", [] { return Box(4, 2, 6); }, centreAt(origin)},
        {"sphere", [] { return Sphere(3, 12, 8); }, centreAt(origin)},
        {"cylinder", [] { return Cylinder(2, 5, 10); }, centreAt({0, 2.5f, 0})},
        {"cone", [] { return Cone(2, 0, 4, 10); }, centreAt({0, 1, 0})},
        {"truncated cone", [] { return Cone(3, 1, 4, 10); }, centreAt({0, 1.5f, 0})},
        {"lathe vase", [] { return Lathe({{0, 0}, {2, 0}, {2, 0}, {3, 2}, {1.5f, 5}, {1.5f, 5}, {0, 5}}, 12); }, centreAt({0, 2.5f, 0})},
        {"torus", [] { return Torus(5, 1, 16, 8); },
         [](const qarVector& p) {
             const float r = std::hypot(p.x, p.z);
             return qarVector{p.x / r * 5, 0, p.z / r * 5};
         }},
        {"rotated box", [] { ModelMesh m = Box(2, 2, 2); return RotateX(RotateY(m, 0.7f), 0.4f); }, centreAt(origin)},
        {"mirrored box", [] { ModelMesh m = Box(2, 3, 4); return Scale(m, {-1, 1, 2}); }, centreAt(origin)},
    };
    for (const Closed& c : cases) {
        SCOPED_TRACE(c.name);
        const ModelMesh m = c.make();
        ASSERT_FALSE(m.faces.empty());
        for (size_t f = 0; f < m.faces.size(); ++f) {
            const qarVector n = m.FaceNormal(int(f));
            ASSERT_GT(n.Length(), 0.5f) << "face " << f << " has no plane";
            const qarVector centre = FaceCentre(m, m.faces[f]);
            EXPECT_GT(n.Dot(centre - c.inner(centre)), 0.f) << "face " << f << " faces in";
        }
    }
}

TEST(ModelPrimitives, ExtrusionWithAHoleFacesAwayFromItsFill)
{
    // a square ring: outer 0-10, hole 3-7 (the hole listed with the same winding: even-odd)
    const ModelOutline outer = {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, hole = {{3, 3}, {7, 3}, {7, 7}, {3, 7}};
    const ModelMesh m = Extrude({outer, hole}, 2);
    float capArea = 0;
    for (size_t f = 0; f < m.faces.size(); ++f) {
        const qarVector n = m.FaceNormal(int(f)), c = FaceCentre(m, m.faces[f]);
        ASSERT_GT(n.Length(), 0.5f);
        if (std::fabs(n.z) > 0.9f) {  // caps: front at z 2 facing +z, back at z 0 facing -z
            EXPECT_NEAR(c.z, n.z > 0 ? 2.f : 0.f, 1e-4f);
            EXPECT_FALSE(c.x > 3.01f && c.x < 6.99f && c.y > 3.01f && c.y < 6.99f) << "a cap covers the hole";
            if (n.z > 0) {
                const auto& k = m.faces[f].corners;
                for (size_t i = 0; i < k.size(); ++i) {  // shoelace
                    const qarVector &a = m.vertices[size_t(k[i])], &b = m.vertices[size_t(k[(i + 1) % k.size()])];
                    capArea += (a.x * b.y - b.x * a.y) / 2;
                }
            }
            continue;
        }
        // walls: stepping out along the normal leaves the fill (outside the square or in the hole)
        const float x = c.x + n.x * 0.1f, y = c.y + n.y * 0.1f;
        const bool inFill = x > 0 && x < 10 && y > 0 && y < 10 && !(x > 3 && x < 7 && y > 3 && y < 7);
        EXPECT_FALSE(inFill) << "wall " << f << " faces into the solid";
    }
    EXPECT_NEAR(capArea, 100 - 16, 1e-3f);
}

TEST(ModelPrimitives, TextLettersAreSolid)
{
    const ModelMesh m = Text3D("BRIXO!", 10, 2);
    ASSERT_GT(m.faces.size(), 40u);
    float minX = 1e9f, maxX = -1e9f;
    for (const qarVector& v : m.vertices)
        minX = std::min(minX, v.x), maxX = std::max(maxX, v.x);
    EXPECT_NEAR(minX, -maxX, 1e-3f) << "centred on x 0";
    for (size_t f = 0; f < m.faces.size(); ++f)
        EXPECT_GT(m.FaceNormal(int(f)).Length(), 0.5f) << "face " << f;
    // the hole of the O: at its centre no front face
    const ModelMesh o = Text3D("O", 10, 2);
    float cx = 0, cy = 0;
    for (const qarVector& v : o.vertices)
        cx += v.x, cy += v.y;
    cx /= float(o.vertices.size()), cy /= float(o.vertices.size());
    for (size_t f = 0; f < o.faces.size(); ++f) {
        const qarVector c = FaceCentre(o, o.faces[f]);
        if (std::fabs(o.FaceNormal(int(f)).z) > 0.9f)
            EXPECT_GT(std::hypot(c.x - cx, c.y - cy), 0.5f) << "a face fills the O's hole";
    }
}

TEST(ModelMapping, WrappedMappingsStayOnOneSideOfTheSeam)
{
    ModelMesh s = Sphere(2, 12, 8);
    SphericalUv(s, {0, 0, 0});
    ModelMesh c = Cylinder(1, 3, 10);
    CylindricalUv(c, {0, 0, 0}, 1, 1);
    for (const ModelMesh* m : {&s, &c})
        for (const ModelFace& f : m->faces) {
            ASSERT_EQ(f.uvs.size(), f.corners.size());
            float lo = 1e9f, hi = -1e9f;
            for (int t : f.uvs)
                lo = std::min(lo, m->uvs[size_t(t)].u), hi = std::max(hi, m->uvs[size_t(t)].u);
            EXPECT_LT(hi - lo, 0.5f);
        }
}

TEST(ModelMerge, IndicesFollowTheAppendedMesh)
{
    ModelMesh a = Box(1, 1, 1);
    ModelMesh b = Box(1, 1, 1);
    b.Material(3);
    Translate(b, {5, 0, 0});
    const size_t faces = a.faces.size(), vertices = a.vertices.size();
    Merge(a, b);
    ASSERT_EQ(a.faces.size(), 2 * faces);
    ASSERT_EQ(a.vertices.size(), 2 * vertices);
    for (size_t f = faces; f < a.faces.size(); ++f) {
        EXPECT_EQ(a.faces[f].material, 3);
        for (int v : a.faces[f].corners)
            EXPECT_NEAR(a.vertices[size_t(v)].x, 5.f, 0.51f);
        for (size_t i = 0; i < a.faces[f].uvs.size(); ++i)
            EXPECT_LT(size_t(a.faces[f].uvs[i]), a.uvs.size());
    }
}

}  // namespace
