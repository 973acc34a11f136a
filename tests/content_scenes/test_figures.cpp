// The figures: their swept parts are closed and face out (the engine draws front faces only, so
// a part turned inside out shows its far side or nothing), poses keep the bones' lengths and
// the soles on the ground, each part keeps to its own rectangle of the texture, every point a
// face samples has been lit by the bake, and a figure's poses share one topology (the morph
// frames of the surfer, the jumper and the baby are its poses).
#include "model/ModelFigure.h"
#include "scenes/Figures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <utility>

namespace {

// Twice the signed volume the faces enclose (positive when they face out).
float Volume(const ModelMesh& m)
{
    // Each face is cut into a fan of triangles around its first corner: a quad 0-1-2-3 gives 0-1-2
    // and 0-2-3. Every term is proportional to the signed volume of the tetrahedron from the
    // origin to that triangle. On a closed mesh the parts outside cancel, so the sign does not
    // depend on where the mesh stands.
    float v = 0;
    for (const ModelFace& f : m.faces)
        for (size_t i = 1; i + 1 < f.corners.size(); ++i) {
            const qarVector &a = m.vertices[size_t(f.corners[0])], &b = m.vertices[size_t(f.corners[i])],
                            &c = m.vertices[size_t(f.corners[i + 1])];
            // the engine's normal (v2 - v1) x (v0 - v1) is (b - a) x (c - a): the corners run
            // anticlockwise seen from outside
            v += a.Dot(b.Cross(c));
        }
    return v;
}

TEST(FigureParts, AreClosedAndFaceOut)
{
    // The figures look along negative z, and most cases below use this front.
    const qarVector up{0, 1, 0}, front{0, 0, -1};
    const struct {
        const char* name;
        std::function<ModelMesh()> make;
    } cases[] = {
        {"limb",
         [&] {
             return FigureLimb({0, 0, 0}, {10, 30, 5}, front, 5, 3, 8);
         }},
        {"limb along its front",
         [&] {
             // The limb's axis is parallel to the front vector here, so front alone cannot settle
             // how its cross-section is turned. The part must still come out closed and facing
             // out.
             return FigureLimb({0, 0, 0}, {0, 0, -20}, front, 4, 4, 6);
         }},
        {"head",
         [&] {
             return FigureHead({1, 2, 3}, 10, up, front, FigureHeadShape{});
         }},
        {"head looking aside and down",
         [&] {
             // These directions are not perpendicular: before scaling their dot product is 0.2 -
             // 0.4 - 0.3 = -0.5. The head has to stay closed for such a pair too.
             return FigureHead({0, 0, 0}, 10, Unit({0.2f, 1, 0.3f}), Unit({1, -0.4f, -1}), FigureHeadShape{});
         }},
        {"torso",
         [&] {
             return FigureTorso({0, 90, 0}, {0, 145, 0}, front, FigureTorsoShape{});
         }},
        {"bent torso",
         [&] {
             // The leaning axis (0, 50, -20) is not at right angles to the front, unlike that of
             // the upright torso.
             return FigureTorso({0, 90, 0}, {0, 140, -20}, front, FigureTorsoShape{});
         }},
        {"open hand",
         [&] {
             return FigureHand({0, 0, 0}, {0, -1, 0}, {1, 0, 0}, 17, 4.5f, 0);
         }},
        {"fist",
         [&] {
             return FigureHand({0, 0, 0}, {0, 0, -1}, {0, -1, 0}, 17, 4.5f, 1);
         }},
        {"foot",
         [&] {
             return FigureFoot({0, 6, 0}, front, 25, 5, 6);
         }},
        {"sweep",
         [&] {
             return Sweep({0, 0, 0}, {0, 0, 10}, up, {{0, 0, 0}, {2, 3, 1}, {8, 2, 2}, {10, 0, 0}}, 5);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ModelMesh m = c.make();
        ASSERT_FALSE(m.faces.empty());
        // every edge is met once each way: no holes, no face turned against its neighbours
        std::map<std::pair<int, int>, int> edges;
        for (size_t f = 0; f < m.faces.size(); ++f) {
            // A face whose corners fall together or lie on one line has no usable normal, and the
            // length check catches it. The edge counts below could miss it, since they look at
            // indices and not positions.
            EXPECT_GT(m.FaceNormal(int(f)).Length(), 0.5f) << "face " << f << " has no plane";
            // Counts directed edges, with the modulo closing the loop: a triangle 0-1-2 adds 0-1,
            // 1-2 and 2-0. A neighbour wound the same way round runs along the shared edge in the
            // opposite direction.
            const std::vector<int>& k = m.faces[f].corners;
            for (size_t i = 0; i < k.size(); ++i)
                ++edges[{k[i], k[(i + 1) % k.size()]}];
        }
        for (const auto& [e, n] : edges) {
            // A count of two means that two faces run along the edge in the same direction, so one
            // of them is turned over or the edge is shared by too many faces.
            EXPECT_EQ(n, 1) << "edge " << e.first << "-" << e.second << " runs the same way in " << n << " faces";
            EXPECT_EQ(edges.count({e.second, e.first}), 1u)
                << "edge " << e.first << "-" << e.second << " borders a hole";
        }
        // The edge checks also pass for a mesh turned inside out as a whole, because all its faces
        // still agree with each other. Only the sign of the volume tells the two apart.
        EXPECT_GT(Volume(m), 0.f) << "the part faces in";
    }
}

TEST(FigurePoses, KeepTheBonesAndStandOnTheGround)
{
    const FigureBody b;
    // The two sides get different arm and leg angles, so a mix-up between them cannot hide behind
    // symmetry, and one foot ends up higher than the other.
    FigureAngles bent;
    bent.bend = 0.4f, bent.twist = -0.3f, bent.lean = 0.1f, bent.turn = 0.8f, bent.nod = 0.3f;
    for (int s = 0; s < 2; ++s) {
        bent.armOut[s] = 1.2f, bent.armForward[s] = s ? 0.6f : -0.3f, bent.elbow[s] = 1.4f;
        bent.legForward[s] = s ? 0.9f : 0.1f, bent.legOut[s] = 0.4f, bent.knee[s] = s ? 1.3f : 0.2f,
        bent.ankle[s] = 0.3f;
    }
    // The default angles check the resting pose, and the bent ones turn every joint at once.
    for (const FigureAngles& a : {FigureAngles{}, bent}) {
        const FigureSkeleton k = PoseFigure(b, a);
        for (int s = 0; s < 2; ++s) {
            SCOPED_TRACE("side " + std::to_string(s));
            EXPECT_NEAR((k.elbow[s] - k.shoulder[s]).Length(), b.upperArm, 1e-3f);
            EXPECT_NEAR((k.wrist[s] - k.elbow[s]).Length(), b.forearm, 1e-3f);
            EXPECT_NEAR((k.knee[s] - k.hip[s]).Length(), b.thigh, 1e-3f);
            EXPECT_NEAR((k.ankle[s] - k.knee[s]).Length(), b.shin, 1e-3f);
            EXPECT_NEAR(k.handDir[s].Length(), 1.f, 1e-4f);
        }
        // The distance is taken straight from pelvis to neck, so bending must turn the spine as a
        // whole and not shorten it.
        EXPECT_NEAR((k.neck - k.pelvis).Length(), b.spine, 1e-3f);
        // Only the lower ankle has to be at standing height, as the other leg may be raised.
        EXPECT_NEAR(std::min(k.ankle[0].y, k.ankle[1].y), b.ankleHeight, 1e-3f);
        // Parts are built on these pairs of directions, so they must stay perpendicular however
        // far the body or head is turned.
        EXPECT_NEAR(k.front.Dot(k.up), 0.f, 1e-5f);
        EXPECT_NEAR(k.headFront.Dot(k.headUp), 0.f, 1e-5f);
    }
}

TEST(FigureTexture, EachPartKeepsToItsOwnRectangle)
{
    const struct {
        const char* name;
        FigurePerson person;
    } figures[] = {{"surfer", SurferFigure(0)}, {"jumper", JumperFigure(1)}};
    for (const auto& f : figures) {
        SCOPED_TRACE(f.name);
        float lo[kFigurePartCount][2], hi[kFigurePartCount][2];
        for (int p = 0; p < kFigurePartCount; ++p) {
            // The starting bounds lie outside the 0 to 1 range, so the first coordinate replaces
            // them. A part without coordinates keeps 2 and -1, which passes the range checks and
            // counts as apart from every other part.
            lo[p][0] = lo[p][1] = 2, hi[p][0] = hi[p][1] = -1;
            for (const ModelUv& t : f.person.part[p].uvs) {
                lo[p][0] = std::min(lo[p][0], t.u), lo[p][1] = std::min(lo[p][1], t.v);
                hi[p][0] = std::max(hi[p][0], t.u), hi[p][1] = std::max(hi[p][1], t.v);
            }
            EXPECT_GE(lo[p][0], 0.f) << p;
            EXPECT_GE(lo[p][1], 0.f) << p;
            EXPECT_LE(hi[p][0], 1.f) << p;
            EXPECT_LE(hi[p][1], 1.f) << p;
        }
        for (int p = 0; p < kFigurePartCount; ++p)
            for (int q = p + 1; q < kFigurePartCount; ++q) {
                // Two boxes are apart if a gap separates them along u or along v. The comparison
                // is strict, so boxes that merely touch, one ending at 0.5 where the other starts,
                // count as sharing texels.
                const bool apart =
                    hi[p][0] < lo[q][0] || hi[q][0] < lo[p][0] || hi[p][1] < lo[q][1] || hi[q][1] < lo[p][1];
                EXPECT_TRUE(apart) << "parts " << p << " and " << q << " share texels";
            }
    }
}

// Every corner and middle of every face lands on a texel the bake lit (the atlas is black
// where no part is), for each figure's meshes and its texture.
TEST(FigureTexture, EveryPointAFaceSamplesIsLit)
{
    // Gives the braced lists below a type: a lambda cannot deduce its return type from a bare list
    // in braces.
    auto meshes = [](std::vector<ModelMesh> m) { return m; };
    const struct {
        const char* name;
        std::function<std::vector<ModelMesh>()> meshes;
        std::function<pictures::PictureCanvas()> texture;
    } cases[] = {
        {"surfer", [&] { return meshes({SurferFigure(0).All()}); }, SurferTexture},
        {"jumper", [&] { return meshes({JumperFigure(0).All()}); }, JumperTexture},
        {"baby",
         [&] {
             // Head and body are separate meshes that share one texture, so both are checked
             // against it.
             const BabyFigureParts b = BabyFigure(0, 0);
             return meshes({b.head, b.body});
         },
         BabyTexture},
        {"drummer",
         [&] {
             const DrummerFigureParts d = DrummerFigure();
             return meshes({d.torso, d.head, d.upperArm[0], d.upperArm[1], d.forearm[0], d.forearm[1], d.hand[0],
                            d.hand[1], d.legs});
         },
         DrummerTexture},
        {"teddy", [&] { return meshes({TeddyFigure()}); }, TeddyTexture},
        {"toys",
         [&] {
             std::vector<ModelMesh> m;
             for (int i = 0; i < kMobileToyCount; ++i)
                 m.push_back(MobileToy(i));
             return m;
         },
         MobileToysTexture},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const pictures::PictureCanvas tex = c.texture();
        int dark = 0, samples = 0;
        for (const ModelMesh& m : c.meshes())
            for (const ModelFace& f : m.faces) {
                // The loop below walks the texture coordinates in place of the corners, so a face
                // with fewer of them would go partly unchecked.
                ASSERT_EQ(f.uvs.size(), f.corners.size());
                ModelUv mid;
                std::vector<ModelUv> points;
                for (int t : f.uvs) {
                    points.push_back(m.uvs[size_t(t)]);
                    // Adds each corner's share, a quarter for a quad, so after the loop this is
                    // the average of the corners.
                    mid = {mid.u + m.uvs[size_t(t)].u / float(f.uvs.size()),
                           mid.v + m.uvs[size_t(t)].v / float(f.uvs.size())};
                }
                points.push_back(mid);
                for (const ModelUv& t : points) {
                    // The clamp handles the far edge: with a width of 256, u = 1 gives 256, one
                    // past the last column, and is brought back to 255.
                    const int x = std::clamp(int(t.u * float(tex.Width())), 0, tex.Width() - 1),
                              y = std::clamp(int(t.v * float(tex.Height())), 0, tex.Height() - 1);
                    const pictures::Rgb p = tex.At(x, y);
                    // The comparison adds one when it holds. The channels are summed, so 2, 2 and
                    // 1 count as dark while 2, 2 and 2 do not; almost black is treated like the
                    // empty atlas.
                    dark += p.r + p.g + p.b < 6.f;
                    ++samples;
                }
            }
        // Makes sure that meshes were really sampled, since an empty list would also give no dark
        // points.
        EXPECT_GT(samples, 100);
        EXPECT_EQ(dark, 0) << "of " << samples << " points sampled";
    }
}

TEST(FigurePoses, ShareTheTopologyOfTheirMorphFrames)
{
    // Compares the number of vertices and the corner indices of each face in order, but not the
    // positions, which are meant to differ between frames. Morphing moves vertices by index, so a
    // pose that added, dropped or reordered any would tear the surface.
    auto same = [](const ModelMesh& a, const ModelMesh& b) {
        // This check comes first because the loop below indexes both face lists with the same
        // counter.
        if (a.vertices.size() != b.vertices.size() || a.faces.size() != b.faces.size())
            return false;
        for (size_t f = 0; f < a.faces.size(); ++f)
            if (a.faces[f].corners != b.faces[f].corners)
                return false;
        return true;
    };
    // An in-between pose is used here, so the face lists must hold inside the range as well as at
    // its ends.
    EXPECT_TRUE(same(SurferFigure(0).All(), SurferFigure(0.37f).All()));
    EXPECT_TRUE(same(JumperFigure(0).All(), JumperFigure(1).All()));
    // Only the body is compared for the baby; its head is a mesh of its own.
    EXPECT_TRUE(same(BabyFigure(0, 0).body, BabyFigure(1, 0.6f).body));
}

}  // namespace
