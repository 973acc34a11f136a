// Writes hand-made seeds that the content kit's data lacks, into OUTDIR/scene, OUTDIR/gif and
// OUTDIR/jpeg. Scenes: one with every record kind and every field away from its default
// (cameras with targets, a projector camera, a sprite, a morphing mesh with mapped and unmapped
// polygons, a mirror, face events, a hierarchy, a camera table), one mesh under a dummy, and an
// empty scene. GIFs: interlaced, local colour table, GIF89a behind a graphic control extension,
// small code sizes, a full code table left without a clear. JPEGs: 1, 2, 3 and 4 components.
// Drum modules (OUTDIR/drummer): every instrument of the drummer's map on its channels, loud,
// soft and unset volumes, close and far apart notes, sync commands, and an order naming a
// pattern that does not exist.
// Usage: fuzz_seeds OUTDIR

#include "FuzzSupport.h"
#include "assets/ImageFixtures.h"
#include "sound/XmTestModule.h"

#include "assets/qarFileBitmap.h"
#include "assets/qarXmReader.h"
#include "core/qarException.h"
#include "render/qarMaterial.h"
#include "scene/qarMesh.h"
#include "scene/qarCamera.h"
#include "scene/qarDummy.h"
#include "scene/qarProjectorCamera.h"
#include "scene/qarScene.h"
#include "scene/qarSceneWriter.h"
#include "scene/qarSprite.h"

#include <cstdio>
#include <filesystem>
#include <initializer_list>

namespace {

void FullScene(qarScene& s)
{
    qarBitmap* tex = qarLoadImage("tex.gif", 3);
    qarBitmap* env = qarLoadImage("data\\env.gif", 0);
    s.bitmaps = {tex, env};
    auto* textured = new qarMaterial(0x27, tex, env, tex, 7, 3, 4, 10, 20, 30);
    auto* mirror = new qarMaterial(0x800, nullptr, nullptr, nullptr, -5, 1, 2, 255, 0, 0);
    s.materials = {textured, mirror};
    s.mirrors = {mirror};

    auto* dummy = new qarDummy("Dummy01", {1, 2, 3}, qarQuaternion(0.5f, 0.5f, 0.5f, 0.5f), nullptr);
    dummy->positionTrack.InsertKey(0, {1, 2, 3});
    dummy->positionTrack.InsertKey(40, {4, 5, 6}, 0.1f, 0.2f, 0.3f);
    dummy->rotationTrack.InsertKey(30, qarQuaternion(0, 1, 0, 0));
    dummy->floatTrack.InsertKey(12, 0.25f);
    auto* cam = new qarCamera("Camera01", {0, 0, 10}, dummy, nullptr, 0.8f, 0.1f, 3);
    cam->SetFar(500);
    cam->lensTrack.InsertKey(10, 1.2f);
    cam->rollTrack.InsertKey(20, 0.3f);
    cam->positionTrack.InsertKey(60, {0, 5, 10});
    auto* proj = new qarProjectorCamera("Proj01", {5, 5, 5}, cam, nullptr, 1.0f, 64, 77);
    proj->lensTrack.InsertKey(15, 0.7f);
    auto* sprite = new qarSprite("Sprite01", {0, 1, 0}, nullptr, 2.5f, tex, 1);

    qarMeshData d;
    d.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    d.texCoords = {{0, 0, 1}, {256 << 16, 0, 2}, {256 << 16, 256 << 16, 3}};
    d.corners = {0, 1, 2, 0, 2, 3, 1, 3, 2, 0, 1, 2, 3};
    d.texCorners = {0, 1, 2, -1, -1, -1, 2, 1, 0, -1, -1, -1, -1};
    d.faces = {{0, 3, true, textured}, {3, 3, false, nullptr}, {6, 3, true, mirror}, {9, 4, false, textured}};
    auto* mesh = new qarMesh("Mesh01", {0, 0, -5}, qarQuaternion(0, 0, 0, 1), nullptr, std::move(d), 1);
    mesh->AddMorphFrame(0, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    mesh->AddMorphFrame(30, {{0, 0, 1}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}});
    mesh->morphFlags = MorphLoop | MorphNormals;
    mesh->SetMorphRange(0, 30);
    mesh->faceEvents[10] = {{0}, {1}};
    mesh->faceEvents[20] = {{1}, {0, 2}};
    mirror->AddFace(mesh->faces[2]);
    mirror->SetOwner(mesh);

    for (qarNode* n : std::initializer_list<qarNode*>{dummy, cam, proj, sprite, mesh})
        s.AddNode(n);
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

void MeshScene(qarScene& s)
{
    qarMeshData d;
    d.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    d.corners = {0, 1, 2};
    d.texCorners = {-1, -1, -1};
    d.faces = {{0, 3, false, nullptr}};
    auto* mesh = new qarMesh("Tri", {0, 0, 0}, qarQuaternion(1, 0, 0, 0), nullptr, std::move(d), 0);
    auto* dummy = new qarDummy("Root", {0, 0, 0}, qarQuaternion(1, 0, 0, 0), nullptr);
    auto* cam = new qarCamera("Camera01", {0, 0, 10}, mesh, nullptr, 1.0f, 0.0f, 0);
    for (qarNode* n : std::initializer_list<qarNode*>{dummy, mesh, cam})
        s.AddNode(n);
    dummy->AttachChild(mesh);
    s.AttachChild(dummy);
    s.AttachChild(cam);
    s.SetCameraAt(0, cam);
}

void WriteScene(const std::string& dir, const char* name, void (*build)(qarScene&))
{
    qarScene s;
    if (build)
        build(s);
    const std::vector<unsigned char> bytes = qarSceneBytes(s, name);
    fuzzsupport::WriteFile(dir + "/" + name, bytes.data(), bytes.size());
}

void WriteBytes(const std::string& dir, const char* name, const Bytes& bytes)
{
    fuzzsupport::WriteFile(dir + "/" + name, bytes.data(), bytes.size());
}

void WriteGifs(const std::string& dir)
{
    struct Case {
        const char* name;
        GifSpec spec;
    };
    const Case cases[] = {
        {"plain.gif", {.width = 12, .height = 9, .bits = 8}},
        {"interlaced.gif", {.width = 7, .height = 19, .bits = 4, .interlaced = true}},
        {"local.gif", {.width = 10, .height = 6, .bits = 3, .localTable = true}},
        {"control.gif", {.width = 9, .height = 9, .bits = 2, .gif89WithControl = true}},
        {"bands.gif", {.width = 40, .height = 30, .bits = 5, .noisy = false}},
        {"onebit.gif", {.width = 33, .height = 3, .bits = 1}},
    };
    for (const Case& c : cases)
        WriteBytes(dir, c.name, WriteGifWithGiflib(c.spec));
    // The table filled to 4096 codes and kept (a deferred clear), and the smallest code size.
    GifSpec wide{.width = 96, .height = 64, .bits = 8, .seed = 7};
    WriteBytes(dir, "deferred.gif", WrapGifCodes(96, 64, 8, EncodeLzw(GifIndices(wide), 8, true), 8));
    GifSpec two{.width = 16, .height = 16, .bits = 2, .seed = 3};
    WriteBytes(dir, "codes2.gif", WrapGifCodes(16, 16, 2, EncodeLzw(GifIndices(two), 2, false), 2));
}

void WriteJpegs(const std::string& dir)
{
    for (int components : {1, 2, 3, 4}) {
        const int w = 13, h = 11;
        Bytes pixels(size_t(w) * h * components);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = uint8_t(i * 37 + components);
        const std::string name = "c" + std::to_string(components) + ".jpg";
        WriteBytes(dir, name.c_str(), WriteJpeg(w, h, components, pixels, 75));
    }
}

}  // namespace

// Drum modules of 10 channels (the drummer reads 0-8 for the sticks, any for the beater).
void WriteDrumModules(const std::string& dir)
{
    const int instruments[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 20, 33, 34, 35, 36};
    const uint8_t volumes[] = {0, 0x30, 0x50, 0x10, 0x3C, 0x3D};
    XmTestPattern busy{64, {}};
    for (int r = 0; r < 64; ++r) {
        const int c = r % 10;
        busy.cells.push_back({r, c, 49, uint8_t(instruments[r % 20]), volumes[r % 6], 0, 0});
        if (r % 4 == 0)
            busy.cells.push_back({r, (c + 3) % 10, 37, 1, 0, 0, 0});  // the bass drum
        if (r % 16 == 0)
            busy.cells.push_back({r, 9, 0, 0, 0, QAR_XM_SYNC_EFFECT, uint8_t(r / 16 + 1)});
    }
    // Far apart notes: rest keys before each.
    XmTestPattern sparse{32,
                         {{0, 0, 49, 7, 0x50, 0, 0},
                          {20, 0, 49, 4, 0x20, 0, 0},
                          {31, 1, 49, 12, 0, 0, 0},
                          {8, 2, 0, 0, 0, QAR_XM_SYNC_EFFECT, 0x2C}}};
    WriteBytes(dir, "busy.xm", MakeXmTestModule(10, 6, 125, {0, 1, 0}, {busy, sparse}));
    WriteBytes(dir, "missing-pattern.xm", MakeXmTestModule(10, 3, 140, {1, 7, 0}, {busy, sparse}));
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds OUTDIR\n");
        return 2;
    }
    const std::string out = argv[1];
    try {
        for (const char* sub : {"scene", "gif", "jpeg", "drummer"})
            std::filesystem::create_directories(out + "/" + sub);
        fuzzsupport::UsePack({{"tex.gif", fuzzsupport::SmallGif()}, {"env.gif", fuzzsupport::SmallGif()}});
        WriteScene(out + "/scene", "full.qar", FullScene);
        WriteScene(out + "/scene", "mesh.qar", MeshScene);
        WriteScene(out + "/scene", "empty.qar", nullptr);
        qarEmptyImageCache();
        WriteBytes(out + "/gif", "small.gif", fuzzsupport::SmallGif());
        WriteGifs(out + "/gif");
        WriteJpegs(out + "/jpeg");
        WriteDrumModules(out + "/drummer");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fuzz_seeds: %s\n", e.what());
        return 1;
    } catch (const qarException& e) {
        std::fprintf(stderr, "fuzz_seeds: %s\n", e.message.GetText());
        return 1;
    }
    return 0;
}
