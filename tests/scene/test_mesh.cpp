// Mesh data: planes, bounds, normals, morph frames, face events, visibility; materials.
#include "SceneTestSupport.h"

#include "core/qarException.h"
#include "render/qarMaterial.h"
#include "scene/qarMesh.h"
#include "scene/qarCamera.h"
#include "scene/qarDummy.h"
#include "scene/qarSprite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace scenetest;

namespace {

// A unit square in z = 0 as two triangles (front faces toward +z), plus a collinear face.
qarMeshData Square(qarMaterial* m = nullptr)
{
    qarMeshData d;
    d.positions = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {4, 0, 0}};
    // Each face names its first entry in this table and a corner count. The third takes points 0,
    // 1 and 4, which all lie on y = 0, so it has no area and no direction.
    d.corners = {0, 1, 2, 0, 2, 3, 0, 1, 4};
    d.texCorners = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
    d.faces = {{0, 3, false, m}, {3, 3, false, m}, {6, 3, false, m}};
    return d;
}

bool Hidden(const qarMesh& m, int f) { return (m.faces[f]->flags & FaceHidden) != 0; }

}  // namespace

TEST(Mesh, ConstructionPlanesBoundsNormals)
{
    qarMesh m("m", {}, {}, nullptr, Square(), 0);
    EXPECT_EQ(m.faceCount, 3);
    EXPECT_EQ(m.RenderItemCount(), 3);
    // The centre is the mean of the five points: x = (0 + 2 + 2 + 0 + 4) / 5 = 1.6 and y = (0 + 0
    // + 2 + 2 + 0) / 5 = 0.8. The middle of the bounding box would be (2, 1).
    EXPECT_TRUE(m.center == qarVector(1.6f, 0.8f, 0));
    float far = 0;
    for (const qarVertex& v : m.vertices)
        far = std::max(far, (v.position - m.center).Length());
    // The radius is the largest distance from the centre plus a tenth. Vertex 4 is farthest, at
    // (2.4, -0.8) from the centre or about 2.53, which gives about 2.78.
    EXPECT_FLOAT_EQ(m.radius, 1.1f * far);
    // Anticlockwise seen from +z: normal +z; d = -n.v0.
    EXPECT_TRUE(m.faces[0]->normal == qarVector(0, 0, -1) || m.faces[0]->normal == qarVector(0, 0, 1));
    // The edges from vertex 1 are (0, 2, 0) and (-2, 0, 0); their cross product has z = 4, so the
    // sign expected below is +1.
    const qarVector n =
        (m.vertices[2].position - m.vertices[1].position).Cross(m.vertices[0].position - m.vertices[1].position);
    EXPECT_EQ(m.faces[0]->normal.z, n.z > 0 ? 1.0f : -1.0f);
    // Collinear corners: the zero plane.
    EXPECT_TRUE(m.faces[2]->normal == qarVector());
    EXPECT_EQ(m.faces[2]->distance, 0.0f);
    // Vertex normals: unit sums of the face normals (vertex 4 touches only the zero face).
    EXPECT_NEAR(m.vertices[0].normal.Length(), 1, 1e-6);
    // The sum here is zero, so normalizing it must leave the zero vector and not divide by its
    // length.
    EXPECT_TRUE(m.vertices[4].normal == qarVector());
    // Square was called without a material, and a face given null ends up with the shared default
    // one.
    EXPECT_EQ(m.faces[0]->material, &qarDefaultMaterial());
}

TEST(Mesh, BadDataIsRefused)
{
    // Each case breaks one rule just past its limit: index 5 with five vertices, 2 corners where 3
    // are needed, and corners 7 to 9 in a table that ends at 8. The spoilers capture nothing,
    // which lets them convert to plain function pointers.
    struct Case {
        const char* what;
        void (*spoil)(qarMeshData&);
    } cases[] = {
        {"vertex index", [](qarMeshData& d) { d.corners[1] = 5; }},
        {"two corners", [](qarMeshData& d) { d.faces[0].cornerCount = 2; }},
        {"corners past the table", [](qarMeshData& d) { d.faces[2].firstCorner = 7; }},
        {"mapping without coordinates",
         [](qarMeshData& d) {
             d.faces[0].mapped = true;
             d.texCorners[0] = 0;
         }},
    };
    for (const Case& c : cases) {
        // A fresh square for each case keeps one defect from hiding another.
        qarMeshData d = Square();
        c.spoil(d);
        EXPECT_THROW(qarMesh("m", {}, {}, nullptr, std::move(d), 0), qarLogic) << c.what;
    }
    qarMesh m("m", {}, {}, nullptr, Square(), 0);
    // A morph frame must bring one position for each vertex; here one is offered for five.
    EXPECT_THROW(m.AddMorphFrame(0, {{0, 0, 0}}), qarLogic);
}

TEST(Mesh, MorphLoopPingPongAndHold)
{
    qarMesh m("m", {}, {}, nullptr, Square(), 0);
    // All five vertices share one x, so any of them shows the blend. With x 0 at frame 10 and 100
    // at frame 20, each frame adds 10.
    auto frame = [](float x) { return std::vector<qarVector>(5, qarVector(x, 0, 0)); };
    m.AddMorphFrame(10, frame(0));
    m.AddMorphFrame(20, frame(100));
    // The sphere has to cover the morph frames too, or a mesh could be culled while its moved
    // vertices are in view. The new points lie about 98.4 from the centre, so at least about 108.2
    // is needed.
    EXPECT_GE(m.radius, 1.1f * (qarVector(100, 0, 0) - m.center).Length() - 1e-3f);
    struct Case {
        uint32_t flags;
        float time;
        float x;
    } cases[] = {
        {0, 5, 0},                // before the first frame: copied
        {0, 15, 50},              // halfway
        {0, 15.9f, 50},           // the key time is a whole frame
        {0, 25, 100},             // after the last: copied
        {MorphLoop, 10, 0},       // loop over [10, 20): t = 10 -> 10 + fmod(10, 10) = 10
        {MorphLoop, 15, 50},      // 10 + 5
        {MorphLoop, 24, 40},      // 10 + 4
        {MorphPingPong, 4, 40},   // forward over the first period
        {MorphPingPong, 16, 40},  // backward over the second: 20 - 16 = 4
        {MorphPingPong, 10, 100},
    };
    for (const Case& c : cases) {
        m.morphFlags = c.flags;
        m.SetMorphRange(10, 20);
        m.Animate(c.time);
        EXPECT_NEAR(m.vertices[3].position.x, c.x, 1e-4) << "flags " << c.flags << " time " << c.time;
    }
    // An empty range has no period: the start frame holds instead of a division by zero.
    m.morphFlags = MorphLoop;
    m.SetMorphRange(15, 15);
    m.Animate(123);
    // Frame 15 is halfway between the keys, hence 50, whatever time is passed in.
    EXPECT_NEAR(m.vertices[0].position.x, 50, 1e-4);
}

TEST(Mesh, FaceEventsStepWithTime)
{
    qarMeshData d = Square();
    qarMesh m("m", {}, {}, nullptr, std::move(d), 1);
    // An event's first list holds faces to show and its second faces to hide. The shows take
    // effect once the event before it is crossed, the hides when the event itself is crossed.
    m.faceEvents[100] = {{0}, {1}};
    m.faceEvents[200] = {{2}, {0}};
    // Hidden by hand, so that the change at 150 can only come from the 200 event's first list.
    m.faces[2]->flags |= FaceHidden;
    m.Animate(50);  // nothing crossed yet
    EXPECT_FALSE(Hidden(m, 0));
    EXPECT_FALSE(Hidden(m, 1));
    EXPECT_TRUE(Hidden(m, 2));
    m.Animate(150);  // the 100 event hides face 1, the 200 event's first list shows face 2
    EXPECT_FALSE(Hidden(m, 0));
    EXPECT_TRUE(Hidden(m, 1));
    EXPECT_FALSE(Hidden(m, 2));
    m.Animate(250);  // the 200 event hides face 0
    EXPECT_TRUE(Hidden(m, 0));
    EXPECT_TRUE(Hidden(m, 1));
    // The mesh remembers the time of its last step, which is how the next call can tell that 20 is
    // a step back.
    EXPECT_EQ(m.lastEventTime, 250);
    m.Animate(20);  // going back shows every face
    EXPECT_FALSE(Hidden(m, 0) || Hidden(m, 1) || Hidden(m, 2));
    // With the option word 0 events are ignored.
    m.optionWord = 0;
    // The same jump from 20 to 250 would otherwise cross both events and hide faces 0 and 1.
    m.Animate(250);
    EXPECT_FALSE(Hidden(m, 0));
}

TEST(Mesh, BoundingSphereVisibility)
{
    NullTarget target;
    qarCurrentRenderTarget = &target;
    qarDummy look("look", {0, 0, 0}, {}, nullptr);
    qarCamera cam("cam", {0, 0, 50}, &look, nullptr, 1.0f, 0, 0);
    cam.Animate(0);
    look.Animate(0);
    cam.UpdateWorld();
    look.UpdateWorld();
    // This comes last because the view is built from the world positions of both the eye and its
    // target.
    cam.UpdateCamera();
    qarCurrentCamera = &cam;
    // The sphere is centred on the mesh's centre, not its origin. At x = 52 that centre is at
    // 53.6, 3.6 / sqrt(2) or about 2.55 outside the slanted plane, which is less than the radius
    // of 2.78, so the mesh is still visible. At scale 3 and x = 50 it is about 3.39 outside, so
    // the test passes only if the radius is scaled as well.
    struct Case {
        qarVector at;
        float scale;  // 1: rigid transform; otherwise the general path
        int visible;
        int needsClip;
    } cases[] = {
        {{0, 0, 0}, 1, 1, 0},  {{1000, 0, 0}, 1, 0, 0}, {{0, 0, 100}, 1, 0, 0},  // behind the eye
        {{52, 0, 0}, 1, 1, 1},  // crossing the right plane (x = 50 at depth 50)
        {{0, 0, 0}, 3, 1, 0},  {{1000, 0, 0}, 3, 0, 0}, {{50, 0, 0}, 3, 1, 1},
    };
    for (const Case& c : cases) {
        qarMesh m("m", {}, {}, nullptr, Square(), 0);
        qarMatrix w;
        w.SetRows({c.scale, 0, 0}, {0, c.scale, 0}, {0, 0, c.scale}, c.at,
                  MatrixTranslation | MatrixLinear | (c.scale != 1 ? MatrixGeneral : 0));
        m.SetLocalTransform(w);
        m.UpdateWorld();
        EXPECT_EQ(m.IsVisible(), c.visible) << c.at.x << " " << c.at.z << " scale " << c.scale;
        // For a rejected mesh the needsClip value in the table is only a filler.
        if (c.visible) {
            EXPECT_EQ(m.needsClip, c.needsClip) << c.at.x << " scale " << c.scale;
        }
    }
    qarMesh hidden("h", {}, {}, nullptr, Square(), 0);
    hidden.visible = 0;
    EXPECT_EQ(hidden.IsVisible(), 0);
    // Both globals point at locals of this test and must be cleared before those are destroyed, or
    // a later test could follow a dangling pointer.
    qarCurrentCamera = nullptr;
    qarCurrentRenderTarget = nullptr;
}

TEST(Material, ColourAndMirrorOwner)
{
    // The colour is packed as 5-6-5 bits by dropping low bits. For (8, 4, 8) each channel keeps a
    // 1: 0x0800 + 0x0020 + 0x0001 = 0x0821.
    struct Case {
        uint8_t r, g, b;
        uint16_t colour;
    } cases[] = {
        {255, 255, 255, 0xFFFF}, {255, 0, 0, 0xF800}, {0, 255, 0, 0x07E0}, {0, 0, 255, 0x001F}, {8, 4, 8, 0x0821}};
    for (const Case& c : cases)
        EXPECT_EQ(qarMaterial(0, nullptr, nullptr, nullptr, 0, 0, 0, c.r, c.g, c.b).colour, c.colour);
    EXPECT_EQ(qarDefaultMaterial().type, 0u);
    EXPECT_EQ(qarDefaultMaterial().colour, 0xFFFF);

    qarMaterial mirror(0x800, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0);
    EXPECT_TRUE(mirror.IsMirror());
    // Building two meshes on one mirror material is allowed; the clash comes only when the second
    // claims it through SetOwner.
    qarMesh a("a", {}, {}, nullptr, Square(&mirror), 0);
    qarMesh b("b", {}, {}, nullptr, Square(&mirror), 0);
    mirror.AddFace(a.faces[0]);
    mirror.SetOwner(&a);
    mirror.AddFace(a.faces[1]);
    EXPECT_NO_THROW(mirror.SetOwner(&a));  // the same mesh again is fine
    // Caught by hand because EXPECT_THROW would not give access to the message.
    try {
        mirror.SetOwner(&b);
        FAIL() << "a second mesh was accepted";
    } catch (const qarAbort& e) {
        EXPECT_STREQ(e.message.GetText(), "Mirror material must belong to only one object!");
    }
    // The refused claim must leave the first owner and both added faces in place.
    EXPECT_EQ(mirror.owner, &a);
    EXPECT_EQ(mirror.faces.size(), 2u);
}

TEST(Sprite, ConstructionAndItems)
{
    qarSprite s("s", {1, 2, 3}, nullptr, 4.0f, nullptr, 1);
    EXPECT_EQ(s.GetKind(), KindSprite);
    EXPECT_EQ(s.material.type, 0x101u);
    EXPECT_EQ(s.material.colour, 0xFFFF);
    EXPECT_EQ(s.polygon.vertexCount, 4);
    // The polygon points into the sprite itself, at its material here and its corners below, so
    // those pointers hold only while the sprite stays where it is.
    EXPECT_EQ(s.polygon.material, &s.material);
    EXPECT_EQ(s.polygon.texCoords[2]->u, 255 << 16);
    EXPECT_EQ(s.polygon.texCoords[1]->v, 255 << 16);
    EXPECT_EQ(s.polygon.vertices[3], &s.corners[3]);
    // The second item is spare room: the sprite must fill one and move the cursor by exactly one.
    qarRenderItem item[2] = {};
    qarRenderItem* cursor = item;
    EXPECT_EQ(s.CollectRenderItems(cursor), 1);
    EXPECT_EQ(cursor, item + 1);
    EXPECT_EQ(item[0].key, std::numeric_limits<float>::max());
    EXPECT_EQ(item[0].face, nullptr);
}
