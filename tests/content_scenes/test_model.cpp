// The modelling library: every face of the primitives has a real plane facing out of the
// shape (the engine draws only front faces), extrusions with holes face away from their fill,
// wrapped mappings do not smear a face across the seam, and merging keeps indices right.
// Extruded text: each letter's caps are cut on its own heights, corners are shared only where
// the faces meeting there lie in one plane, and the caps cover exactly the even-odd fill.
#include "model/ModelMesh.h"
#include "pictures/PictureFont.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <tuple>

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
        {"lathe vase",
         [] {
             return Lathe({{0, 0}, {2, 0}, {2, 0}, {3, 2}, {1.5f, 5}, {1.5f, 5}, {0, 5}}, 12);
         },
         centreAt({0, 2.5f, 0})},
        {"torus", [] { return Torus(5, 1, 16, 8); },
         [](const qarVector& p) {
             const float r = std::hypot(p.x, p.z);
             return qarVector{p.x / r * 5, 0, p.z / r * 5};
         }},
        {"rotated box",
         [] {
             ModelMesh m = Box(2, 2, 2);
             return RotateX(RotateY(m, 0.7f), 0.4f);
         },
         centreAt(origin)},
        {"mirrored box",
         [] {
             ModelMesh m = Box(2, 3, 4);
             return Scale(m, {-1, 1, 2});
         },
         centreAt(origin)},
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

// A room is seen from inside: every face looks into it, no cell is larger than asked, and the
// sides meet edge to edge (each edge of a cell is the edge of exactly one other cell, so no
// crack or T-junction lets a pixel through where walls, floor and ceiling meet).
TEST(ModelPrimitives, RoomsFaceInAndCloseWithoutCracks)
{
    struct Case {
        float sx, sy, sz, cell;
    };
    const Case cases[] = {{900, 420, 900, 150}, {2000, 760, 1330, 250}, {10, 10, 10, 100}, {7, 3, 5, 2.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sx) + " x " + std::to_string(c.sy) + " x " + std::to_string(c.sz) + " by " +
                     std::to_string(c.cell));
        const ModelMesh m = Room(c.sx, c.sy, c.sz, c.cell);
        ASSERT_FALSE(m.faces.empty());
        std::map<std::tuple<float, float, float, float, float, float>, int> edges;
        for (size_t f = 0; f < m.faces.size(); ++f) {
            const ModelFace& face = m.faces[f];
            ASSERT_EQ(face.corners.size(), 4u);
            ASSERT_EQ(face.uvs.size(), 4u);
            const qarVector n = m.FaceNormal(int(f));
            ASSERT_GT(n.Length(), 0.f) << "face " << f << " has no plane";
            const qarVector centre = FaceCentre(m, face);
            EXPECT_LT(n.Dot(centre), 0.f) << "face " << f << " faces out";
            for (size_t k = 0; k < 4; ++k) {
                const qarVector a = m.vertices[size_t(face.corners[k])],
                                b = m.vertices[size_t(face.corners[(k + 1) % 4])];
                EXPECT_LE((b - a).Length(), c.cell * 1.0001f) << "face " << f;
                auto key = a.x < b.x || (a.x == b.x && (a.y < b.y || (a.y == b.y && a.z < b.z)))
                               ? std::make_tuple(a.x, a.y, a.z, b.x, b.y, b.z)
                               : std::make_tuple(b.x, b.y, b.z, a.x, a.y, a.z);
                ++edges[key];
            }
        }
        for (const auto& [edge, count] : edges)
            EXPECT_EQ(count, 2) << "an edge at (" << std::get<0>(edge) << ", " << std::get<1>(edge) << ", "
                                << std::get<2>(edge) << ")";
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
        if (std::fabs(o.FaceNormal(int(f)).z) > 0.9f) {
            EXPECT_GT(std::hypot(c.x - cx, c.y - cy), 0.5f) << "a face fills the O's hole";
        }
    }
}

// Twice the signed area of a face's corners projected on z (anticlockwise positive).
float DoubleAreaZ(const ModelMesh& m, const ModelFace& f)
{
    float a = 0;
    for (size_t i = 0; i < f.corners.size(); ++i) {
        const qarVector &p = m.vertices[size_t(f.corners[i])],
                        &q = m.vertices[size_t(f.corners[(i + 1) % f.corners.size()])];
        a += p.x * q.y - q.x * p.y;
    }
    return a;
}

TEST(ModelExtrusion, EachLetterIsCutOnItsOwnHeights)
{
    // an L with a square in its notch: the boxes overlap, the fills do not
    const ModelOutline ell = {{0, 0}, {10, 0}, {10, 2}, {2, 2}, {2, 10}, {0, 10}};
    auto square = [](float x, float y) {
        return ModelOutline{{x, y}, {x + 3, y + 0.5f}, {x + 3.5f, y + 4}, {x, y + 3.3f}};
    };
    const size_t apart = Extrude({ell}, 1).faces.size() + Extrude({square(40, 40)}, 1).faces.size();
    EXPECT_EQ(Extrude({ell, square(4, 4)}, 1).faces.size(), apart);
    EXPECT_EQ(Extrude({square(4, 4), ell}, 1).faces.size(), apart);
    // a U whose left arm has a bump: only the left arm is cut at the bump's heights (front cap:
    // the base, four pieces of the left arm, the right arm in one)
    const ModelOutline u = {{0, 0}, {10, 0}, {10, 10}, {8, 10}, {8, 2}, {2, 2},
                            {2, 5}, {3, 6},  {2, 7},   {2, 10}, {0, 10}};
    const ModelMesh um = Extrude({u}, 1);
    int front = 0;
    for (size_t f = 0; f < um.faces.size(); ++f)
        front += um.FaceNormal(int(f)).z > 0.9f;
    EXPECT_EQ(front, 6);
    // letters side by side, with and without holes, cost what they cost alone
    const char* pairs[][3] = {{"BR", "B", "R"}, {"oe", "o", "e"}, {"a!", "a", "!"}, {"Ko", "K", "o"}};
    for (const auto& p : pairs) {
        SCOPED_TRACE(p[0]);
        EXPECT_EQ(Text3D(p[0], 40, 4).faces.size(),
                  Text3D(p[1], 40, 4).faces.size() + Text3D(p[2], 40, 4).faces.size());
    }
}

TEST(ModelExtrusion, CornersAreSharedWithinAPlaneAndFacesAreSound)
{
    for (const char* text : {"BRIXO!", "by Korvane"}) {
        SCOPED_TRACE(text);
        const ModelMesh m = Text3D(text, 40, 10, 5);
        // the normals of the faces at each vertex: one plane each, so the engine's vertex normal
        // (the sum of its faces' normals) is the faces' own
        std::vector<qarVector> normalAt(m.vertices.size());
        for (size_t f = 0; f < m.faces.size(); ++f) {
            const ModelFace& face = m.faces[f];
            const qarVector n = m.FaceNormal(int(f));
            ASSERT_GT(std::fabs(DoubleAreaZ(m, face)) + (std::fabs(n.z) < 0.9f ? 1.f : 0.f), 1e-6f)
                << "cap face " << f << " has no area";
            ASSERT_EQ(face.uvs.size(), face.corners.size());
            for (size_t i = 0; i < face.corners.size(); ++i) {
                for (size_t j = i + 1; j < face.corners.size(); ++j)
                    ASSERT_NE(face.corners[i], face.corners[j]) << "face " << f << " repeats a corner";
                qarVector& seen = normalAt[size_t(face.corners[i])];
                if (seen.Length() > 0) {
                    ASSERT_GT(seen.Dot(n), 0.9999f)
                        << "vertex " << face.corners[i] << " joins faces of different planes";
                }
                seen = n;
            }
        }
        // and no position is repeated among the vertices of one plane
        std::map<std::tuple<float, float, float, int, int, int>, int> at;
        for (size_t v = 0; v < m.vertices.size(); ++v) {
            const qarVector &p = m.vertices[v], &n = normalAt[v];
            const auto key = std::make_tuple(p.x, p.y, p.z, int(std::lround(n.x * 1e4f)), int(std::lround(n.y * 1e4f)),
                                             int(std::lround(n.z * 1e4f)));
            EXPECT_TRUE(at.emplace(key, int(v)).second)
                << "vertices " << at[key] << " and " << v << " repeat a position";
        }
    }
}

TEST(ModelExtrusion, CapsCoverTheEvenOddFillOfLettersWithHoles)
{
    pictures::TextStyle style;
    style.size = 64;
    std::vector<ModelOutline> outlines;
    for (const pictures::TextContour& c : pictures::TextOutlines("oBRae!", style, 3)) {
        ModelOutline o;
        for (const auto& [x, y] : c)
            o.push_back({x, y});
        outlines.push_back(o);
    }
    auto inside = [](const ModelOutline& o, const ModelPoint& p) {
        bool in = false;
        for (size_t i = 0, j = o.size() - 1; i < o.size(); j = i++)
            if ((o[i].y > p.y) != (o[j].y > p.y) &&
                p.x < o[i].x + (p.y - o[i].y) * (o[j].x - o[i].x) / (o[j].y - o[i].y))
                in = !in;
        return in;
    };
    // even-odd: each contour's area counts positive at an even nesting depth, negative at an odd
    double expected = 0;
    for (size_t i = 0; i < outlines.size(); ++i) {
        double a = 0;
        for (size_t k = 0; k < outlines[i].size(); ++k) {
            const ModelPoint &p = outlines[i][k], &q = outlines[i][(k + 1) % outlines[i].size()];
            a += (double(p.x) * q.y - double(q.x) * p.y) / 2;
        }
        int depth = 0;
        for (size_t j = 0; j < outlines.size(); ++j)
            depth += j != i && inside(outlines[j], outlines[i][0]);
        expected += (depth % 2 ? -1 : 1) * std::fabs(a);
    }
    ASSERT_GT(expected, 1000);
    const ModelMesh m = Extrude(outlines, 5);
    double front = 0, back = 0;
    for (size_t f = 0; f < m.faces.size(); ++f) {
        const float nz = m.FaceNormal(int(f)).z;
        if (nz > 0.9f)
            front += DoubleAreaZ(m, m.faces[f]) / 2;
        else if (nz < -0.9f)
            back -= DoubleAreaZ(m, m.faces[f]) / 2;
    }
    EXPECT_NEAR(front, expected, expected * 1e-4);
    EXPECT_NEAR(back, expected, expected * 1e-4);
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
