// Scene file: a write-then-read round trip of a scene with every record kind, truncated files,
// and the indices a file can get wrong.
#include "SceneTestSupport.h"

#include "assets/qarFileBitmap.h"
#include "assets/qarResampledBitmap.h"
#include "core/qarException.h"
#include "render/qarMaterial.h"
#include "scene/qarMesh.h"
#include "scene/qarCamera.h"
#include "scene/qarDummy.h"
#include "scene/qarProjectorCamera.h"
#include "scene/qarScene.h"
#include "scene/qarSceneReader.h"
#include "scene/qarSceneWriter.h"
#include "scene/qarSprite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

using namespace scenetest;

namespace {

// Checks that scenes survive being written and read, and that damaged files end in the expected
// error. Scenes come from two sources: BuildFullScene makes objects and lets the writer turn them
// into bytes, while SmallFile lays out a file word by word so that one field can be spoilt. Either
// way the bytes go into the pack under a name, next to the two images, and qarScene::Load finds
// them by that name. LoadError wraps those steps and turns the outcome into a string to compare.
// The tests share no scene, only the image cache, which is emptied after each of them.
class SceneFile : public ::testing::Test {
protected:
    void SetUp() override { pack.Write({{"tex.gif", TinyGif()}, {"env.gif", TinyGif()}}); }
    // Runs after the test body, so the scenes declared there are already destroyed when the cached
    // images go. Without it, a bitmap and the mip levels added to it would carry over into the
    // next test.
    void TearDown() override { qarEmptyImageCache(); }

    // Packs bytes as name beside the images and loads it; returns the message of the
    // qarFileException thrown, or "" when the load succeeds.
    std::string LoadError(const Bytes& file, const char* name = "s.qar")
    {
        // The images are listed again because the scene files under test refer to tex.gif and
        // env.gif by name.
        pack.Write({{"tex.gif", TinyGif()}, {"env.gif", TinyGif()}, {name, file}});
        try {
            // The scene lives inside the try block, so a half-loaded one is destroyed before the
            // handler runs. Only qarFileException becomes a string; another exception type leaves
            // this function and fails the test.
            qarScene s;
            s.Load(name, 1);
        } catch (const qarFileException& e) {
            return e.message.GetText();
        }
        return "";
    }

    TempPack pack;
};

// A scene with every record kind and every field set away from its default.
void BuildFullScene(qarScene& s)
{
    qarBitmap* tex = qarLoadImage("tex.gif", 3);
    qarBitmap* env = qarLoadImage("env.gif", 0);
    s.bitmaps = {tex, env};
    // tex is passed twice, so two map references of one material lead to the same entry of
    // s.bitmaps. The second material has no maps at all and a negative parameter, which covers
    // null references and signed values.
    auto* textured = new qarMaterial(0x21, tex, env, tex, 7, 3, 4, 10, 20, 30);
    auto* mirror = new qarMaterial(0x800, nullptr, nullptr, nullptr, -5, 1, 2, 255, 0, 0);
    s.materials = {textured, mirror};
    s.mirrors = {mirror};

    // Four components of 0.5 give a unit quaternion, since 4 * 0.25 = 1, and 0.5 is exact in a
    // float.
    auto* dummy = new qarDummy("Dummy01", {1, 2, 3}, qarQuaternion(0.5f, 0.5f, 0.5f, 0.5f), nullptr);
    dummy->positionTrack.InsertKey(0, {1, 2, 3});
    dummy->positionTrack.InsertKey(40, {4, 5, 6}, 0.1f, 0.2f, 0.3f);
    dummy->rotationTrack.InsertKey(30, qarQuaternion(0, 1, 0, 0));
    dummy->floatTrack.InsertKey(12, 0.25f);
    // The camera targets the dummy and the projector targets the camera, so the file has to carry
    // references from one object to another.
    auto* cam = new qarCamera("Camera01", {0, 0, 10}, dummy, nullptr, 0.8f, 0.1f, 3);
    cam->SetFar(500);
    cam->SetStored(0xDEADBEEF);
    cam->lensTrack.InsertKey(10, 1.2f);
    cam->rollTrack.InsertKey(20, 0.3f);
    cam->positionTrack.InsertKey(60, {0, 5, 10});
    auto* proj = new qarProjectorCamera("Proj01", {5, 5, 5}, cam, nullptr, 1.0f, 64, 77);
    proj->lensTrack.InsertKey(15, 0.7f);
    auto* sprite = new qarSprite("Sprite01", {0, 1, 0}, nullptr, 2.5f, tex, 1);

    qarMeshData d;
    d.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    // Coordinates are 16.16 fixed point: 256 << 16 is 256.0, stored as 16777216. The third
    // components 1, 2 and 3 differ so that a lost or swapped word shows.
    d.texCoords = {{0, 0, 1}, {256 << 16, 0, 2}, {256 << 16, 256 << 16, 3}};
    // The corners of all faces lie in one flat list, and each face below names its first corner
    // and its corner count: face 1 starts at 3 and uses vertices 0, 2, 3. texCorners runs parallel
    // to this list, with -1 at the corners of the face that has no texture coordinates.
    d.corners = {0, 1, 2, 0, 2, 3, 1, 3, 2};
    d.texCorners = {0, 1, 2, -1, -1, -1, 2, 1, 0};
    d.faces = {{0, 3, true, textured}, {3, 3, false, nullptr}, {6, 3, true, mirror}};
    auto* mesh = new qarMesh("Mesh01", {0, 0, -5}, qarQuaternion(0, 0, 0, 1), nullptr, std::move(d), 1);
    // A frame gives one position for each of the four vertices.
    mesh->AddMorphFrame(0, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    mesh->AddMorphFrame(30, {{0, 0, 1}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}});
    mesh->morphFlags = MorphLoop | MorphNormals;
    mesh->SetMorphRange(0, 30);
    // Each time holds two lists of face indices, valid from 0 to 2 here. The lists differ at both
    // times, and in length at time 20, so exchanging them cannot go unnoticed.
    mesh->faceEvents[10] = {{0}, {1}};
    mesh->faceEvents[20] = {{1}, {0, 2}};
    // Ties the mirror to the mesh and to the one face that uses it. The round trip expects the
    // loaded mirror to have the same owner and that single face again.
    mirror->AddFace(mesh->faces[2]);
    mirror->SetOwner(mesh);

    // This order fixes the node indices: dummy 0, camera 1, projector 2, sprite 3, mesh 4. The
    // round-trip test relies on it when it pairs nodes by index and takes node 1 as the camera.
    for (qarNode* n : std::initializer_list<qarNode*>{dummy, cam, proj, sprite, mesh})
        s.AddNode(n);
    // Membership and hierarchy are separate: all five nodes were added to the scene, but only
    // three become its direct children. The mesh hangs under the dummy and the sprite under the
    // projector.
    dummy->AttachChild(mesh);
    proj->AttachChild(sprite);
    s.AttachChild(dummy);
    s.AttachChild(cam);
    s.AttachChild(proj);
    s.SetCameraAt(0, cam);
    s.SetCameraAt(50, proj);
    s.startFrame = 5;
    s.endFrame = 300;
    s.frameRate = 25;
    s.name = "Level";
    s.positionTrack.InsertKey(7, {9, 9, 9});
}

// Compares keys exactly, without a tolerance, because values copied through a file must not
// change. A failed ASSERT here returns from this helper only; the calling test goes on.
template <class T>
void ExpectSameTrack(const qarTrack<T>& a, const qarTrack<T>& b, const char* what)
{
    SCOPED_TRACE(what);
    ASSERT_EQ(a.KeyCount(), b.KeyCount());
    // Walks both key lists in step but tests only ka for the end. The key counts asserted equal
    // above are what keep kb from becoming null first.
    for (const qarKey<T>*ka = a.First(), *kb = b.First(); ka; ka = ka->next, kb = kb->next) {
        EXPECT_EQ(ka->time, kb->time);
        EXPECT_TRUE(ka->value == kb->value);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(ka->params[i], kb->params[i]);
    }
}

// Covers what nodes of each kind have in common; fields of a particular kind are compared in the
// test itself. The trace adds the node's name to a failure, which would otherwise not tell which
// of the five differs.
void ExpectSameNode(qarNode* a, qarNode* b)
{
    SCOPED_TRACE(a->name.GetText());
    EXPECT_EQ(a->GetKind(), b->GetKind());
    EXPECT_STREQ(a->name.GetText(), b->name.GetText());
    EXPECT_TRUE(a->restPosition == b->restPosition);
    EXPECT_TRUE(a->restRotation == b->restRotation);
    ExpectSameTrack(a->positionTrack, b->positionTrack, "position");
    ExpectSameTrack(a->rotationTrack, b->rotationTrack, "rotation");
    ExpectSameTrack(a->floatTrack, b->floatTrack, "float");
}

}  // namespace

TEST_F(SceneFile, RoundTripKeepsEveryField)
{
    qarScene original;
    BuildFullScene(original);
    const Bytes bytes = qarSceneBytes(original, "full.qar");
    pack.Write({{"tex.gif", TinyGif()}, {"env.gif", TinyGif()}, {"full.qar", bytes}});

    qarScene loaded;
    loaded.Load("full.qar", 1);

    // Writing the loaded scene again gives the same bytes.
    EXPECT_EQ(qarSceneBytes(loaded, "again.qar"), bytes);

    // Equal bytes alone would not reveal a field that both the writer and the reader leave out, so
    // the loaded objects are also compared with the originals or with the values set in
    // BuildFullScene.
    EXPECT_STREQ(loaded.name.GetText(), "Level");
    EXPECT_EQ(loaded.startFrame, 5);
    EXPECT_EQ(loaded.endFrame, 300);
    EXPECT_EQ(loaded.frameRate, 25);
    ExpectSameTrack(original.positionTrack, loaded.positionTrack, "scene position");
    ASSERT_EQ(loaded.bitmaps.size(), 2u);
    EXPECT_EQ(loaded.bitmaps[0], original.bitmaps[0]);  // shared through the image cache
    EXPECT_EQ(loaded.bitmaps[1], original.bitmaps[1]);
    // Preload locked the texture's power-of-two version and mip levels, and the other maps'
    // 256 x 256 versions.
    qarBitmap* tex = loaded.bitmaps[0];
    EXPECT_GT(tex->pow2Version->Cache(QAR_PIXEL_RGB565).lockCount, 0);
    for (qarBitmap* level : tex->mipLevels)
        EXPECT_GT(level->Cache(QAR_PIXEL_RGB565).lockCount, 0);
    if (loaded.bitmaps[1]->version256) {
        EXPECT_GT(loaded.bitmaps[1]->version256->Cache(QAR_PIXEL_RGB565).lockCount, 0);
    }

    ASSERT_EQ(loaded.materials.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const qarMaterial* a = original.materials[i];
        const qarMaterial* b = loaded.materials[i];
        EXPECT_EQ(a->type, b->type);
        // Comparing map pointers across two scenes works because the image cache hands both the
        // same bitmap objects; a null map must stay null.
        EXPECT_EQ(a->map1, b->map1);
        EXPECT_EQ(a->map2, b->map2);
        EXPECT_EQ(a->map3, b->map3);
        EXPECT_EQ(a->parameter, b->parameter);
        EXPECT_EQ(a->levelA, b->levelA);
        EXPECT_EQ(a->levelB, b->levelB);
        EXPECT_EQ(a->red, b->red);
        EXPECT_EQ(a->green, b->green);
        EXPECT_EQ(a->blue, b->blue);
        EXPECT_EQ(a->colour, b->colour);
    }
    ASSERT_EQ(loaded.mirrors.size(), 1u);
    // The mirror list must refer to the object in the material table, not to a second copy of it.
    EXPECT_EQ(loaded.mirrors[0], loaded.materials[1]);

    ASSERT_EQ(loaded.GetNodeCount(), 5);
    for (int i = 0; i < 5; ++i)
        ExpectSameNode(original.GetNode(i), loaded.GetNode(i));

    // Cast gives null when the object is not of the requested kind, so the assertion below stops
    // the test before fields of a wrongly built node are read.
    auto* cam = static_cast<qarCamera*>(loaded.FindNode("Camera01")->Cast(KindCamera));
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(cam->lens, 0.8f);
    EXPECT_EQ(cam->far, 500.0f);
    EXPECT_EQ(cam->stored, 0xDEADBEEFu);
    EXPECT_EQ(cam->roll, 0.1f);
    EXPECT_EQ(cam->flags, 3);
    EXPECT_EQ(cam->target, loaded.FindNode("Dummy01"));
    ExpectSameTrack(static_cast<qarCamera*>(original.GetNode(1))->lensTrack, cam->lensTrack, "lens");
    ExpectSameTrack(static_cast<qarCamera*>(original.GetNode(1))->rollTrack, cam->rollTrack, "roll");

    auto* proj = static_cast<qarProjectorCamera*>(loaded.FindNode("Proj01")->Cast(KindProjectorCamera));
    ASSERT_NE(proj, nullptr);
    EXPECT_EQ(proj->bufferSize, 64);
    EXPECT_EQ(proj->projectorStored, 77);
    EXPECT_EQ(proj->fieldOfView, 1.0f);
    // The lens is the tangent of half the field of view: 1.0 / 2 = 0.5, and tan(0.5) is about
    // 0.546. As a computed value it is compared with a few units of rounding allowed.
    EXPECT_FLOAT_EQ(proj->lens, std::tan(0.5f));
    // References must lead to nodes of the loaded scene, never back into the original.
    EXPECT_EQ(proj->target, cam);
    ASSERT_EQ(loaded.projectorCameras.size(), 1u);
    EXPECT_EQ(loaded.projectorCameras[0], proj);

    auto* sprite = static_cast<qarSprite*>(loaded.FindNode("Sprite01")->Cast(KindSprite));
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->size, 2.5f);
    EXPECT_EQ(sprite->bitmap, loaded.bitmaps[0]);
    EXPECT_EQ(sprite->spin, 1);
    EXPECT_EQ(sprite->parent, proj);

    auto* a = static_cast<qarMesh*>(original.FindNode("Mesh01"));
    auto* b = static_cast<qarMesh*>(loaded.FindNode("Mesh01")->Cast(KindMesh));
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->vertexCount, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(a->vertices[i].position == b->vertices[i].position);
    ASSERT_EQ(b->texCoordCount, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(a->texCoords[i].u, b->texCoords[i].u);
        EXPECT_EQ(a->texCoords[i].v, b->texCoords[i].v);
        EXPECT_EQ(a->texCoords[i].w, b->texCoords[i].w);
    }
    ASSERT_EQ(b->faceCount, 3);
    for (int f = 0; f < 3; ++f) {
        const qarFace* fa = a->faces[f];
        const qarFace* fb = b->faces[f];
        ASSERT_EQ(fa->vertexCount, fb->vertexCount);
        ASSERT_EQ(fa->texCoords == nullptr, fb->texCoords == nullptr);
        for (int k = 0; k < fa->vertexCount; ++k) {
            // Each mesh has its own vertex array, so the pointers differ and only their offsets
            // can be compared. Corner 1 of face 1, for example, is vertex 2 in both meshes.
            EXPECT_EQ(fa->vertices[k] - a->vertices.data(), fb->vertices[k] - b->vertices.data());
            if (fa->texCoords) {
                EXPECT_EQ(fa->texCoords[k] - a->texCoords.data(), fb->texCoords[k] - b->texCoords.data());
            }
        }
        // The face record, as SmallFile lays it out, holds no normal or distance. Both are worked
        // out from the same positions, so exact equality is expected.
        EXPECT_TRUE(fa->normal == fb->normal);
        EXPECT_EQ(fa->distance, fb->distance);
    }
    EXPECT_EQ(b->faces[0]->material, loaded.materials[0]);
    // A face given a null material comes back with the shared default material, not with a null
    // pointer.
    EXPECT_EQ(b->faces[1]->material, &qarDefaultMaterial());
    EXPECT_EQ(b->faces[2]->material, loaded.materials[1]);
    EXPECT_EQ(loaded.materials[1]->owner, b);
    ASSERT_EQ(loaded.materials[1]->faces.size(), 1u);
    EXPECT_EQ(loaded.materials[1]->faces[0], b->faces[2]);
    EXPECT_EQ(b->morphFrames, a->morphFrames);
    EXPECT_EQ(b->morphFlags, a->morphFlags);
    EXPECT_EQ(b->morphStart, 0u);
    EXPECT_EQ(b->morphEnd, 30u);
    EXPECT_EQ(b->optionWord, 1);
    EXPECT_EQ(b->radius, a->radius);
    ASSERT_EQ(b->faceEvents.size(), 2u);
    for (const auto& [time, e] : a->faceEvents) {
        // Asserted before the lookups below, because operator[] would add an empty entry for a
        // missing time.
        ASSERT_EQ(b->faceEvents.count(time), 1u);
        EXPECT_EQ(b->faceEvents[time].show, e.show);
        EXPECT_EQ(b->faceEvents[time].hide, e.hide);
    }
    EXPECT_EQ(b->parent, loaded.FindNode("Dummy01"));

    // Hierarchy, membership and camera table.
    EXPECT_EQ(loaded.children, (std::vector<qarNode*>{loaded.GetNode(0), loaded.GetNode(1), loaded.GetNode(2)}));
    EXPECT_EQ(loaded.members.size(), 5u);
    for (qarNode* n : loaded.nodes)
        EXPECT_EQ(n->container, &loaded);
    ASSERT_EQ(loaded.cameraTable.size(), 2u);
    EXPECT_EQ(loaded.cameraTable[0], cam);
    EXPECT_EQ(loaded.cameraTable[50], proj);
}

TEST_F(SceneFile, EveryTruncationIsALoadError)
{
    qarScene original;
    BuildFullScene(original);
    const Bytes bytes = qarSceneBytes(original, "full.qar");
    // Lengths run from 0 to one byte short of the file, so cuts fall inside words and strings as
    // well as between records. Each must be reported as a load error, not as a bad index, and the
    // first length that fails ends the test.
    for (size_t len = 0; len < bytes.size(); ++len) {
        const Bytes cut(bytes.begin(), bytes.begin() + static_cast<long>(len));
        ASSERT_EQ(LoadError(cut, "cut.qar"), "Load error on file cut.qar") << "length " << len;
    }
    // The whole file loads, so the errors above come from the cut alone.
    EXPECT_EQ(LoadError(bytes, "cut.qar"), "");

    // An empty scene file followed by a whole one is still empty.
    pack.Write({{"tex.gif", TinyGif()}, {"env.gif", TinyGif()}, {"empty.qar", {}}, {"full.qar", bytes}});
    // The reader has to stop at the end of the entry it opened. If it read on through the pack, it
    // could reach the bytes of full.qar and load them.
    try {
        qarScene s;
        s.Load("empty.qar", 1);
        ADD_FAILURE() << "loaded an empty file";
    } catch (const qarFileException& e) {
        EXPECT_STREQ(e.message.GetText(), "Load error on file empty.qar");
    }
}

TEST_F(SceneFile, HeaderErrors)
{
    // The version word 1 is accepted, then the file ends where the bitmap count should be. With
    // version 2 the next case is refused as obsolete instead, although another word follows.
    EXPECT_EQ(LoadError(FileBuilder().Int(1).b), "Load error on file s.qar");
    EXPECT_EQ(LoadError(FileBuilder().Int(2).Int(0).b), "Obsolete qar file");
    pack.Write({{"tex.gif", TinyGif()}});
    try {
        qarSceneReader r("missing.qar");
        FAIL() << "opened a missing file";
    } catch (const qarFileException& e) {
        EXPECT_STREQ(e.message.GetText(), "Can't open file missing.qar");
    }
}

namespace {

// Fields of the small hand-made file that a case may spoil.
struct Small {
    int32_t bitmapTag = 0x4010;
    // Index into a bitmap table with one entry: 0 is that bitmap and -1 means no map. A sprite,
    // unlike a material, must have a bitmap.
    int32_t materialMap = 0;
    int32_t spriteBitmap = 0;
    // The mesh has three vertices and three texture coordinates, so this index and the next may
    // run from 0 to 2.
    int32_t vertexIndex = 2;
    int32_t mappingIndex = 2;
    int32_t faceMaterial = 0;
    // Accepted from 3 to 24.
    int32_t cornerCount = 3;
    int32_t cameraTarget = 0;
    int32_t projectorSize = 32;
    int32_t recordId = 0x1400;  // object 0
    int32_t eventFace = 0;
    int32_t keyTime = 0;  // first position key of the dummy
    int32_t frameRate = 30;
    const char* tableName = "C";
    // -1 stands for no container. An index must name an object that can hold members, so 2, the
    // sprite, is refused.
    int32_t dummyContainer = -1;
    std::vector<int32_t> dummyChildren = {3};
    std::vector<int32_t> meshChildren = {};
    int32_t sceneChild = 0;
    // Changes only the count word; three positions are written whatever it says. A huge count
    // therefore asks for more data than the file has.
    int32_t vertexCount = 3;
};

// Objects: 0 dummy "D", 1 camera "C" -> target, 2 sprite "S", 3 mesh "M", 4 projector "P" -> 0.
Bytes SmallFile(const Small& o)
{
    // The order of the parts matters, as nothing marks where one ends: version, bitmaps,
    // materials, objects, scene record, camera table, then the hierarchy. Object indices follow
    // the order in which the five records are written.
    FileBuilder f;
    f.Int(1);
    f.Int(1).Int(o.bitmapTag).Str("tex.gif").Int(0);
    // One material: type, three map indices, parameter, two level bytes and the red, green and
    // blue bytes 1, 2, 3.
    f.Int(1).Int(0x201).Int(o.materialMap).Int(-1).Int(-1).Int(0).Byte(0).Byte(0).Byte(1).Byte(2).Byte(3);
    f.Int(5);
    f.Int(o.recordId).Common("D", o.keyTime);
    f.Int(0x1100)
        .Float(1)
        .Float(10000)
        .Int(0)
        .Float(0)
        .Int(0)
        .Int(o.cameraTarget)
        .Common("C")
        .FloatTrack(1)
        .FloatTrack(0);
    f.Int(0x1600).Float(1).Int(o.spriteBitmap).Int(0).Common("S");
    f.Int(0x1120).Int(o.vertexCount).Vec(0, 0, 0).Vec(1, 0, 0).Vec(0, 1, 0);
    f.Int(3).Int(0).Int(0).Int(0).Int(1 << 24).Int(0).Int(0).Int(0).Int(1 << 24).Int(0);
    // Corners 0, 1, then the third vertex for the rest of them.
    f.Int(1).Int(o.cornerCount).Int(0).Int(1);
    // Writes as many corners as the count promises: none for a count of 2, and 22 for 24. The
    // layout stays consistent, so a rejected count is rejected for its range and not for missing
    // data.
    for (int32_t i = 2; i < o.cornerCount; ++i)
        f.Int(o.vertexIndex);
    f.Byte(1).Int(0).Int(1);
    for (int32_t i = 2; i < o.cornerCount; ++i)
        f.Int(o.mappingIndex);
    f.Int(o.faceMaterial);
    f.Int(0).Int(0).Int(0).Int(0);  // morph mode, range, no frames
    f.Int(1).Common("M");           // face events on
    // One event at time 10, with one face in its first list and none in its second.
    f.Int(1).Int(10).Int(1).Int(o.eventFace).Int(0);
    f.Int(0x1310)
        .Int(o.projectorSize)
        .Int(0)
        .Float(1)
        .Float(1)
        .Float(10000)
        .Int(0)
        .Float(0)
        .Int(0)
        .Int(0)
        .Common("P")
        .FloatTrack(1)
        .FloatTrack(0);
    f.Int(0).Int(100).Int(o.frameRate).Common("scene");
    // The camera table names its camera by string, not by index, so the name must belong to a node
    // that is a camera.
    f.Int(1).Int(0).Str(o.tableName);
    // For each object in order come its container, its child count and its child indices.
    f.Int(o.dummyContainer).Int(int32_t(o.dummyChildren.size()));
    for (int32_t c : o.dummyChildren)
        f.Int(c);
    f.Int(-1).Int(0);  // camera
    f.Int(-1).Int(0);  // sprite
    f.Int(-1).Int(int32_t(o.meshChildren.size()));
    for (int32_t c : o.meshChildren)
        f.Int(c);
    f.Int(-1).Int(0);  // projector
    // The scene's own children come last, so they override a parent given to the same object
    // above.
    f.Int(3).Int(o.sceneChild).Int(1).Int(2);
    return f.b;
}

// One way to spoil the file, with the exact message it must lead to.
struct BadCase {
    const char* what;
    std::function<void(Small&)> spoil;
    const char* message;
};

}  // namespace

TEST_F(SceneFile, BadIndicesRejectTheFile)
{
    // Shows that the file is accepted as it stands, so each rejection below is due to the one
    // field changed.
    ASSERT_EQ(LoadError(SmallFile({})), "");  // the unspoilt file loads
    Small most;
    most.cornerCount = 24;  // the most corners a face may have
    ASSERT_EQ(LoadError(SmallFile(most)), "");

    // The bitmap tag is reported with a different spelling from the other checks. Messages are
    // compared whole, so the two strings are not interchangeable.
    const char* invalid = "Invalide qar file.";
    const BadCase cases[] = {
        {"bitmap tag", [](Small& s) { s.bitmapTag = 0x4011; }, "Invalid qar file."},
        {"record id of a group", [](Small& s) { s.recordId = 0x1500; }, invalid},
        {"record id of a scene", [](Small& s) { s.recordId = 0x1200; }, invalid},
        {"material map past the table", [](Small& s) { s.materialMap = 1; }, invalid},
        {"material map below -1", [](Small& s) { s.materialMap = -2; }, invalid},
        {"sprite without bitmap", [](Small& s) { s.spriteBitmap = -1; }, invalid},
        {"sprite bitmap past the table", [](Small& s) { s.spriteBitmap = 1; }, invalid},
        {"vertex index past the mesh", [](Small& s) { s.vertexIndex = 3; }, invalid},
        {"negative vertex index", [](Small& s) { s.vertexIndex = -1; }, invalid},
        {"mapping index past the mesh", [](Small& s) { s.mappingIndex = 3; }, invalid},
        {"face material past the table", [](Small& s) { s.faceMaterial = 1; }, invalid},
        {"face with two corners", [](Small& s) { s.cornerCount = 2; }, invalid},
        {"face with 25 corners", [](Small& s) { s.cornerCount = 25; }, invalid},
        {"camera without target", [](Small& s) { s.cameraTarget = -1; }, invalid},
        {"camera target past the table", [](Small& s) { s.cameraTarget = 5; }, invalid},
        {"projector buffer of size 0", [](Small& s) { s.projectorSize = 0; }, invalid},
        {"projector buffer too large", [](Small& s) { s.projectorSize = 100000; }, invalid},
        {"face event past the mesh", [](Small& s) { s.eventFace = 1; }, invalid},
        {"key before time 0", [](Small& s) { s.keyTime = -1; }, invalid},
        {"frame rate 0", [](Small& s) { s.frameRate = 0; }, invalid},
        {"camera table names no node", [](Small& s) { s.tableName = "X"; }, invalid},
        {"camera table names a dummy", [](Small& s) { s.tableName = "D"; }, invalid},
        {"container that is a dummy", [](Small& s) { s.dummyContainer = 2; }, invalid},
        {"container past the table", [](Small& s) { s.dummyContainer = 5; }, invalid},
        {"child past the table", [](Small& s) { s.dummyChildren = {5}; }, invalid},
        {"node its own child", [](Small& s) { s.dummyChildren = {0}; }, invalid},
        {"child of its own child", [](Small& s) { s.meshChildren = {0}; }, invalid},
        {"scene child past the table", [](Small& s) { s.sceneChild = 9; }, invalid},
        {"vertex count beyond the file", [](Small& s) { s.vertexCount = 0x7FFFFFFF; }, "Load error on file s.qar"},
        {"negative vertex count", [](Small& s) { s.vertexCount = -3; }, "Load error on file s.qar"},
    };
    for (const BadCase& c : cases) {
        // Each case starts from fresh defaults, so changes do not add up.
        Small s;
        c.spoil(s);
        EXPECT_EQ(LoadError(SmallFile(s)), c.message) << c.what;
    }
}

TEST_F(SceneFile, SmallFileBuildsWhatItSays)
{
    Small o;
    // Object 2, the sprite, is listed here and also among the scene's children, which are read
    // later.
    o.dummyChildren = {3, 2};
    o.meshChildren = {};
    pack.Write({{"tex.gif", TinyGif()}, {"s.qar", SmallFile(o)}});
    qarScene s;
    s.Load("s.qar", 0);
    qarNode* d = s.FindNode("D");
    qarNode* m = s.FindNode("M");
    qarNode* sprite = s.FindNode("S");
    ASSERT_TRUE(d && m && sprite);
    // The sprite was listed under the dummy, then again under the scene: the last attachment wins.
    EXPECT_EQ(m->parent, d);
    EXPECT_EQ(sprite->parent, &s);
    EXPECT_EQ(d->children, std::vector<qarNode*>{m});
    EXPECT_EQ(static_cast<qarCamera*>(s.FindNode("C"))->target, d);
    EXPECT_EQ(s.CameraAt(0), s.FindNode("C"));
    EXPECT_EQ(s.FindNode("d"), nullptr);  // names are case-sensitive
    auto* mesh = static_cast<qarMesh*>(m);
    ASSERT_EQ(mesh->faceCount, 1);
    EXPECT_EQ(mesh->texCoords[1].u, 1 << 24);  // 16.16 words kept bit for bit
    EXPECT_EQ(mesh->faces[0]->material, s.materials[0]);
    EXPECT_EQ(s.materials[0]->colour, qarRgb565(1, 2, 3));
}

TEST_F(SceneFile, DamagedWordsGiveMessagesNeverCrashes)
{
    // Every 32-bit word of a valid file replaced in turn by values that break counts, indices
    // and times: the load succeeds or stops with a file error.
    qarScene original;
    BuildFullScene(original);
    const Bytes full = qarSceneBytes(original, "full.qar");
    // Apart from extremes of sign and size, the list has two numbers that are valid tags elsewhere
    // in the format: 0x4010 starts a bitmap record and 0x1120 a mesh.
    const int32_t values[] = {0, -1, 1, 3, 0x7FFFFFFF, int32_t(0x80000000), 0x4010, 0x1120};
    int failures = 0;
    // Steps through the file in fours from its start. Materials contain single bytes, so later
    // patches may straddle two fields, and one to three bytes at the very end may stay untouched.
    for (size_t at = 0; at + 4 <= full.size(); at += 4) {
        for (int32_t v : values) {
            Bytes damaged = full;
            // Stores the value low byte first, as the format does: 0x1120 becomes 20 11 00 00.
            for (int i = 0; i < 4; ++i)
                damaged[at + i] = uint8_t(uint32_t(v) >> (8 * i));
            pack.Write({{"tex.gif", TinyGif()}, {"env.gif", TinyGif()}, {"d.qar", damaged}});
            try {
                qarScene s;
                s.Load("d.qar", 1);
            } catch (const qarFileException&) {
                ++failures;
            } catch (const qarAbort& e) {
                // Only the mirror rule may stop a damaged file outside the file errors.
                EXPECT_STREQ(e.message.GetText(), "Mirror material must belong to only one object!") << "at " << at;
            }
        }
    }
    // Damage that still loads is allowed, so this makes sure that at least some of it was
    // detected.
    EXPECT_GT(failures, 0);
}

TEST_F(SceneFile, OneImageForTwoRecordsOfTheSameName)
{
    FileBuilder f;
    f.Int(1);
    // Both records name tex.gif, with level masks 0 and 2. The table must keep two entries, so
    // that bitmap indices in a file still fit, though both point to one image.
    f.Int(2).Int(0x4010).Str("tex.gif").Int(0).Int(0x4010).Str("tex.gif").Int(2);
    f.Int(0).Int(0);                                   // no materials, no objects
    f.Int(0).Int(100).Int(30).Common("scene").Int(0);  // scene record, empty camera table
    f.Int(0);                                          // no scene children
    pack.Write({{"tex.gif", TinyGif()}, {"s.qar", f.b}});
    qarScene s;
    s.Load("s.qar", 0);
    ASSERT_EQ(s.bitmaps.size(), 2u);
    EXPECT_EQ(s.bitmaps[0], s.bitmaps[1]);
    EXPECT_EQ(s.bitmaps[0]->mipMask & 2, 2);  // the second record's levels were added
    EXPECT_EQ(s.CameraAt(0), nullptr);
}

TEST_F(SceneFile, OnlyFileImagesAreWritten)
{
    qarScene s;
    qarBitmap* tex = qarLoadImage("tex.gif", 0);
    qarResampledBitmap made(tex, 4, 4);
    s.bitmaps = {tex, &made};
    // The resampled bitmap was made in memory and has no file name of its own to write, so the
    // writer refuses the scene.
    EXPECT_THROW(qarSceneBytes(s, "x.qar"), qarLogic);
    // Writing the same scene without it succeeds, which pins the refusal on that bitmap. It also
    // drops the pointer before made is destroyed, which happens ahead of the scene.
    s.bitmaps = {tex};
    EXPECT_NO_THROW(qarSceneBytes(s, "x.qar"));
}

TEST_F(SceneFile, WriteToFileAndBack)
{
    qarScene original;
    BuildFullScene(original);
    const std::string path = pack.Dir() + "/out.qar";
    qarSaveScene(original, path.c_str());
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    Bytes onDisk;
    // c is an int so that EOF stays distinct from a data byte of 0xFF.
    for (int c; (c = std::fgetc(f)) != EOF;)
        onDisk.push_back(uint8_t(c));
    std::fclose(f);
    // The names given to the two writers differ, so equality also shows that the name is not part
    // of the data.
    EXPECT_EQ(onDisk, qarSceneBytes(original, "x"));
    ASSERT_GE(onDisk.size(), 4u);
    EXPECT_EQ(onDisk[0], 1);  // version word first

    try {
        qarSaveScene(original, (pack.Dir() + "/no/such/dir/x.qar").c_str());
        FAIL() << "wrote into a missing directory";
    } catch (const qarFileException& e) {
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix and ignores the path, which depends on the pack's directory.
        EXPECT_EQ(std::string(e.message.GetText()).rfind("Write error on file ", 0), 0u);
    }
}
