// One view of a scene: clearing, camera and world update, group drawing, and a mirror whose
// reflection is rendered into a frame-arena image and copied onto its faces.
#include "core/qarException.h"
#include "core/qarSystem.h"
#include "device/qarMemoryDevice.h"
#include "render/qarMaterial.h"
#include "scene/qarMesh.h"
#include "render/qarRenderContext.h"
#include "render/qarIdBufferContext.h"
#include "render/qarRenderIds.h"
#include "scene/qarCamera.h"
#include "scene/qarDummy.h"
#include "scene/qarMirrorRect.h"
#include "scene/qarProjectorCamera.h"
#include "scene/qarScene.h"
#include "scene/qarSprite.h"
#include "assets/qarBitmap.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

constexpr int W = 320, H = 240;

qarMesh* AddQuad(qarScene& scene, qarMaterial* m, float half, float z, bool facingAway, float x = 0, int optionWord = 0,
                 float y = 0)
{
    qarMeshData d;
    d.positions = {{x - half, y - half, z}, {x + half, y - half, z}, {x + half, y + half, z}, {x - half, y + half, z}};
    d.corners = facingAway ? std::vector<int32_t>{0, 3, 2, 1} : std::vector<int32_t>{0, 1, 2, 3};
    d.texCorners = facingAway ? std::vector<int32_t>{0, 3, 2, 1} : std::vector<int32_t>{0, 1, 2, 3};
    d.texCoords = {{0, 0, 0}, {0x1000000, 0, 0}, {0x1000000, 0x1000000, 0}, {0, 0x1000000, 0}};
    d.faces = {{0, 4, true, m}};
    auto* mesh = new qarMesh("quad", {}, {}, &scene, std::move(d), optionWord);
    scene.AddNode(mesh);
    return mesh;
}

class SceneView : public ::testing::Test {
protected:
    void SetUp() override
    {
        system = std::make_unique<qarSystem>(1 << 20);
        frame.assign(size_t(W) * H, 0x1234);
        context = std::make_unique<qarRenderContext>(frame.data(), W, H, W, H, W * 2);
        auto* look = new qarDummy("look", {0, 0, 0}, {}, &scene);
        scene.AddNode(look);
        camera = new qarCamera("Camera01", {0, 0, 50}, look, &scene, 1.0f, 0, 0);
        scene.AddNode(camera);
    }
    qarMaterial* Material(uint32_t type, uint8_t r, uint8_t g, uint8_t b)
    {
        auto* m = new qarMaterial(type, nullptr, nullptr, nullptr, 0, 0, 0, r, g, b);
        scene.materials.push_back(m);
        if (m->IsMirror())
            scene.mirrors.push_back(m);
        return m;
    }
    void Draw()
    {
        scene.AnimateAll(0);
        system->ResetArena();
        system->ResetNodes();
        scene.RenderView(camera, context.get(), 0);
    }
    uint16_t At(int x, int y) const { return frame[size_t(y) * W + x]; }

    std::unique_ptr<qarSystem> system;
    std::vector<uint16_t> frame;
    std::unique_ptr<qarRenderContext> context;
    qarScene scene;
    qarCamera* camera = nullptr;
};

TEST_F(SceneView, DrawsTheMeshesOverTheClearedTarget)
{
    AddQuad(scene, Material(0, 255, 0, 0), 10, 0, false);
    AddQuad(scene, Material(0, 0, 0, 255), 10, 0, true);  // turned away: not drawn
    Draw();
    EXPECT_EQ(At(W / 2, H / 2), 0xF800);
    EXPECT_EQ(At(5, 5), 0);                // cleared to the black background
    EXPECT_EQ(qarCurrentCamera, nullptr);  // restored
    EXPECT_EQ(qarCurrentRenderTarget, nullptr);
}

TEST_F(SceneView, MirrorShowsTheReflectedScene)
{
    qarMaterial* mirror = Material(0x800, 255, 255, 255);
    qarMesh* glass = AddQuad(scene, mirror, 30, -10, false);
    mirror->AddFace(glass->faces[0]);
    mirror->SetOwner(glass);
    // A red quad that shows its face to the mirror only: the camera sees it just in reflection.
    AddQuad(scene, Material(0, 255, 0, 0), 10, 0, true);
    Draw();
    EXPECT_EQ(At(W / 2, H / 2), 0xF800);
    EXPECT_NE(mirror->mirrorImage, nullptr);
    // Inside the mirror but outside the reflection: the reflected (cleared) background.
    EXPECT_EQ(At(W / 2 + 60, H / 2), 0);
    // Outside the mirror: the main view's background.
    EXPECT_EQ(At(3, 3), 0);
    EXPECT_EQ(system->IsMirrorPass(), 0);

    // Without frame memory the mirror gets no image: its faces still hide what is behind them.
    system.reset();
    system = std::make_unique<qarSystem>(0);
    std::fill(frame.begin(), frame.end(), 0x1234);
    Draw();
    EXPECT_EQ(mirror->mirrorImage, nullptr);
    EXPECT_EQ(At(W / 2, H / 2), 0);  // cleared, then nothing written by the mirror
}

class SolidBitmap : public qarBitmap {
public:
    SolidBitmap(uint32_t w, uint32_t h, uint16_t colour) : qarBitmap(w, h, 0, 1), colour(colour) {}
    void* GenerateBitmap(qarPixelFormat) override
    {
        auto* p = static_cast<uint16_t*>(std::malloc(size_t(width) * height * 2));
        for (uint32_t i = 0; i < width * height; ++i)
            p[i] = colour;
        return p;
    }
    uint16_t colour;
};

TEST_F(SceneView, SpritesFaceTheCameraAndAddTheirImage)
{
    SolidBitmap image(16, 16, 0x1082);
    scene.AddNode(new qarSprite("glow", {0, 0, 0}, &scene, 5, &image, 0));
    scene.AddNode(new qarSprite("behind", {0, 0, 60}, &scene, 5, &image, 1));  // behind the eye
    scene.AddNode(new qarSprite("spun", {30, 0, 0}, &scene, 5, &image, 1));
    Draw();
    EXPECT_EQ(At(W / 2, H / 2), 0x1082);  // added onto the black background
    EXPECT_EQ(At(5, 5), 0);
    int drawn = 0;
    for (uint16_t p : frame)
        drawn += p == 0x1082;
    EXPECT_GT(drawn, 0);
    EXPECT_EQ(image.Cache(QAR_PIXEL_RGB565).lockCount, 0);
}

// A spinning sprite turns by pi / 20 radians for every `size` units of depth: a = z pi / (20 s),
// z < 0 in front of the camera. Measured on the edge from its second corner to its third, with
// the screen's scales taken from the same sprite without spin.
TEST_F(SceneView, SpinningSpritesTurnWithTheirDepth)
{
    SolidBitmap image(16, 16, 0x1082);
    struct Case {
        float size, depth;
    } cases[] = {{5, 10}, {2, 30}, {10, 5}, {4, 45}, {1.5f, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " at " + std::to_string(c.depth));
        qarScene local;
        auto* look = new qarDummy("look", {0, 0, 0}, {}, &local);
        local.AddNode(look);
        auto* eye = new qarCamera("Camera01", {0, 0, 50}, look, &local, 1.0f, 0, 0);
        local.AddNode(eye);
        auto* still = new qarSprite("still", {1, 2, 50 - c.depth}, &local, c.size, &image, 0);
        auto* spun = new qarSprite("spun", {1, 2, 50 - c.depth}, &local, c.size, &image, 1);
        local.AddNode(still);
        local.AddNode(spun);
        local.AnimateAll(0);
        system->ResetArena();
        system->ResetNodes();
        local.RenderView(eye, context.get(), 0);
        // Screen pixels per unit across and up, from the still square's edges.
        const float kx = (still->corners[2].screenX - still->corners[1].screenX) / (2 * c.size);
        const float ky = (still->corners[1].screenY - still->corners[0].screenY) / (2 * c.size);
        const double angle = std::atan2(-(spun->corners[2].screenY - spun->corners[1].screenY) / ky,
                                        (spun->corners[2].screenX - spun->corners[1].screenX) / kx);
        const double want = std::remainder(-c.depth * 3.14159265358979 / (20 * c.size), 2 * 3.14159265358979);
        EXPECT_NEAR(std::remainder(angle - want, 2 * 3.14159265358979), 0, 1e-3) << angle << " " << want;
    }
}

// The scene's own playback loop: frames until EndFrame sets stop, each one presented.
class CountingScene : public qarScene {
public:
    void EndFrame(float time) override
    {
        times.push_back(time);
        if (int(times.size()) >= stopAfter)
            stop = 1;
    }
    std::vector<float> times;
    int stopAfter = 3;
};

TEST(ScenePlay, PlaysUntilStoppedAndPresentsEveryFrame)
{
    qarSystem system(1 << 20);
    CountingScene scene;
    auto* look = new qarDummy("look", {0, 0, 0}, {}, &scene);
    scene.AddNode(look);
    auto* material = new qarMaterial(0, nullptr, nullptr, nullptr, 0, 0, 0, 255, 0, 0);
    scene.materials.push_back(material);
    AddQuad(scene, material, 10, 0, false);
    qarMemoryDevice device(W, H);
    device.Open();

    // Without a camera nothing is drawn.
    try {
        scene.Play(&device, 0);
        ADD_FAILURE() << "played without a camera";
    } catch (const qarException& e) {
        EXPECT_STREQ(e.message.GetText(), "No camera defined in the scene.");
    }
    EXPECT_EQ(device.GetFrameCount(), 0u);

    scene.AddNode(new qarCamera("Camera01", {0, 0, 50}, look, &scene, 1.0f, 0, 0));
    scene.endFrame = 1000000;
    scene.Play(&device, 0);
    EXPECT_EQ(scene.times.size(), 3u);
    EXPECT_EQ(scene.times[0], 0.0f);
    EXPECT_EQ(device.GetFrameCount(), 3u);
    const uint16_t* pixels = reinterpret_cast<const uint16_t*>(device.GetPixels());
    EXPECT_EQ(pixels[size_t(H / 2) * (device.GetPitch() / 2) + W / 2], 0xF800);
    EXPECT_EQ(qarCurrentCamera, nullptr);

    // An empty range: the camera is checked, nothing is drawn.
    scene.times.clear();
    scene.startFrame = 10;
    scene.endFrame = 10;
    scene.Play(&device, 1);
    EXPECT_TRUE(scene.times.empty());
    EXPECT_EQ(device.GetFrameCount(), 3u);
}

// Two mirrors facing each other reflect each other's reflections; the nesting of their passes
// is bounded, so the frame ends (and shows the first reflection).
TEST_F(SceneView, FacingMirrorsEndTheirNesting)
{
    qarMaterial* front = Material(0x800, 255, 255, 255);
    qarMaterial* back = Material(0x800, 255, 255, 255);
    qarMesh* a = AddQuad(scene, front, 40, -10, false);
    qarMesh* b = AddQuad(scene, back, 40, 70, true);  // behind the camera, facing the first
    front->AddFace(a->faces[0]);
    front->SetOwner(a);
    back->AddFace(b->faces[0]);
    back->SetOwner(b);
    AddQuad(scene, Material(0, 255, 0, 0), 5, 0, true);  // seen only in reflections
    system.reset();
    system = std::make_unique<qarSystem>(256u << 20);  // plenty of frame memory
    Draw();
    EXPECT_LT(system->arenaUsed, 8u << 20);
    EXPECT_NE(front->mirrorImage, nullptr);
    EXPECT_EQ(At(W / 2, H / 2), 0xF800);
    EXPECT_EQ(system->IsMirrorPass(), 0);
}

// A projector camera off to the side; a small square between it and a large perspective-
// textured square shadows part of it: that part goes black, the rest keeps its texture.
TEST_F(SceneView, ProjectorShadowsWhatItCannotSee)
{
    SolidBitmap white(16, 16, 0xFFFF);
    auto* textured = new qarMaterial(0x009, &white, nullptr, nullptr, 0, 0, 0, 0, 0, 0);
    scene.materials.push_back(textured);
    qarMesh* screen = AddQuad(scene, textured, 10, 0, false, 0, 1);
    qarMesh* blocker = AddQuad(scene, Material(0, 0, 0, 255), 2, 20, false, 15, 1);
    auto* projector = new qarProjectorCamera("Projector01", {30, 0, 40}, screen, &scene, 1.5f, 128, 0);
    scene.AddNode(projector);
    Draw();
    ASSERT_NE(projector->idBuffer, nullptr);
    EXPECT_TRUE(screen->faces[0]->flags & FaceProjected);
    EXPECT_EQ(screen->faces[0]->flags & 0x7C0, 0u);  // seen whole by the projector
    // The projector looks at the origin past the blocker: the screen's centre is in shadow.
    EXPECT_EQ(At(W / 2, H / 2), 0);
    // Away from the shadow the texture shows.
    EXPECT_EQ(At(W / 2 - 30, H / 2 + 20), 0xFFFF);

    // Without the blocker the projector reaches the whole screen.
    blocker->visible = 0;
    Draw();
    EXPECT_EQ(At(W / 2, H / 2), 0xFFFF);
}

// Every buffer size a scene may give a projector lights the square it sees alike: all of it
// without the blocker, all but the blocker's shadow with it. The projector looks the way the
// camera does, from above and to the side, so that its coordinates are exact on the screen at
// every size, and sees the square low in its buffer (past row 256 of the larger ones).
TEST(ProjectorBuffers, EverySizeLightsTheSquareItSees)
{
    qarSystem system(1 << 20);
    SolidBitmap white(16, 16, 0xFFFF);
    int whole = -1;
    for (int n : {128, 255, 256, 257, 300, 511, 512, 700, 1000, 1024}) {
        SCOPED_TRACE(n);
        qarScene scene;
        auto* textured = new qarMaterial(0x009, &white, nullptr, nullptr, 0, 0, 0, 0, 0, 0);
        auto* blue = new qarMaterial(0, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 255);
        scene.materials = {textured, blue};
        qarMesh* square = AddQuad(scene, textured, 10, 0, false, 0, 1);
        qarMesh* blocker = AddQuad(scene, blue, 1, 30, false, 20, 1, 20);  // shadows the square's centre
        auto* look = new qarDummy("look", {0, 0, 0}, {}, &scene);
        auto* ahead = new qarDummy("ahead", {30, 30, 0}, {}, &scene);
        scene.AddNode(look);
        scene.AddNode(ahead);
        auto* camera = new qarCamera("Camera01", {0, 0, 50}, look, &scene, 1.0f, 0, 0);
        scene.AddNode(camera);
        // The square fills columns 0.17 N to 0.34 N and rows 0.72 N to 0.95 N of the buffer.
        auto* projector = new qarProjectorCamera("Projector01", {30, 30, 45}, ahead, &scene, 1.86f, n, 0);
        scene.AddNode(projector);
        std::vector<uint16_t> frame(size_t(W) * H);
        qarRenderContext context(frame.data(), W, H, W, H, W * 2);
        const auto lit = [&] {
            scene.AnimateAll(0);
            system.ResetArena();
            system.ResetNodes();
            scene.RenderView(camera, &context, 0);
            return int(std::count(frame.begin(), frame.end(), 0xFFFF));
        };
        const int withBlocker = lit();
        ASSERT_EQ(square->faces[0]->flags & (FaceProjected | 0x7C0), FaceProjected);  // seen whole
        EXPECT_EQ(frame[size_t(H / 2) * W + W / 2], 0);
        blocker->visible = 0;
        const int without = lit();
        if (whole < 0)
            whole = without;
        EXPECT_EQ(without, whole);
        // The shadow is 6 of the square's 20 units across (19 of its 64 pixels); the 3 x 3
        // window of the test lights its rim, the more the coarser the buffer.
        EXPECT_GT(whole - withBlocker, 200);
        EXPECT_LE(whole - withBlocker, 19 * 20);
    }
}

// A floor that reaches behind the camera standing over it is clipped in 3D; a projector high
// above sees all of it, so every pixel of it keeps its texture (the clipped copy drawn on
// screen is the floor the projector recorded).
TEST_F(SceneView, ProjectorLightsAFloorClippedInThreeDimensions)
{
    SolidBitmap white(16, 16, 0xFFFF);
    auto* textured = new qarMaterial(0x009, &white, nullptr, nullptr, 0, 0, 0, 0, 0, 0);
    scene.materials.push_back(textured);
    qarMeshData d;
    d.positions = {{-50, 0, -60}, {-50, 0, 40}, {50, 0, 40}, {50, 0, -60}};  // facing up
    d.corners = d.texCorners = {0, 1, 2, 3};
    d.texCoords = {{0, 0, 0}, {0, 0x1000000, 0}, {0x1000000, 0x1000000, 0}, {0x1000000, 0, 0}};
    d.faces = {{0, 4, true, textured}};
    auto* floor = new qarMesh("floor", {}, {}, &scene, std::move(d), 1);
    scene.AddNode(floor);
    auto* below = new qarDummy("below", {0, 0, -10}, {}, &scene);
    scene.AddNode(below);
    auto* projector = new qarProjectorCamera("Projector01", {0, 200, -9}, below, &scene, 1.0f, 128, 0);
    scene.AddNode(projector);
    auto* ahead = new qarDummy("ahead", {0, 0, -20}, {}, &scene);
    scene.AddNode(ahead);
    camera = new qarCamera("Camera02", {0, 5, 0}, ahead, &scene, 1.0f, 0, 0);
    scene.AddNode(camera);
    // A second projector where the camera stands: in its buffer too the floor is clipped in 3D.
    auto* low = new qarProjectorCamera("Projector02", {0, 5, 0}, ahead, &scene, 1.0f, 64, 0);
    scene.AddNode(low);
    Draw();
    EXPECT_EQ(low->idBuffer->buffer[(63 * 64 + 32) * 2], qarRenderId(floor->faces[0]));
    EXPECT_EQ(projector->idBuffer->buffer[(64 * 128 + 64) * 2], qarRenderId(floor->faces[0]));
    ASSERT_TRUE(floor->faces[0]->flags & FaceProjected);
    ASSERT_EQ(floor->faces[0]->flags & 0x7C0, 0u);  // seen whole by the projector
    ASSERT_TRUE(floor->faces[0]->flags & 0x10);     // reaching behind the camera
    // The lower half of the screen is floor.
    int dark = 0;
    for (int y = H / 2 + 10; y < H; ++y)
        for (int x = 0; x < W; ++x)
            dark += At(x, y) != 0xFFFF;
    EXPECT_EQ(dark, 0);
}

// Screen position of world (x, y, 0) for the fixture's camera: x = 160 + kx X, y = 120 - ky Y.
struct ScreenScale {
    float kx, ky;
};

class MirrorLimits : public SceneView {
protected:
    // The camera's scale at the plane z = 0, from a projected point.
    ScreenScale Scale()
    {
        Draw();
        qarVertex v;
        v.position = {1, 1, 0};
        qarCamera::ProjectPoint(camera->viewProjection, v, *context);
        return {v.screenX - W / 2, H / 2 - v.screenY};
    }
    // A mirror over the screen rectangle [x0, x1] x [y0, y1] (fractional corners).
    qarMaterial* Mirror(const ScreenScale& k, float x0, float y0, float x1, float y1)
    {
        qarMaterial* m = Material(0x800, 255, 255, 255);
        const float X0 = (x0 - W / 2) / k.kx, X1 = (x1 - W / 2) / k.kx;
        const float Y0 = (H / 2 - y1) / k.ky, Y1 = (H / 2 - y0) / k.ky;
        qarMeshData d;
        d.positions = {{X0, Y0, 0}, {X1, Y0, 0}, {X1, Y1, 0}, {X0, Y1, 0}};
        d.corners = d.texCorners = {0, 1, 2, 3};
        d.texCoords = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
        d.faces = {{0, 4, true, m}};
        auto* mesh = new qarMesh("mirror", {}, {}, &scene, std::move(d), 0);
        scene.AddNode(mesh);
        m->AddFace(mesh->faces[0]);
        m->SetOwner(mesh);
        return m;
    }
};

// A mirror gets an image only when its screen rectangle is more than 10 pixels both ways.
TEST_F(MirrorLimits, TenPixelsOrLessGetNoImage)
{
    const ScreenScale k = Scale();
    struct Case {
        int w, h;
        bool image;
    } cases[] = {{10, 40, false}, {11, 40, true}, {40, 10, false}, {40, 11, true}, {11, 11, true}, {10, 10, false}};
    std::vector<qarMaterial*> mirrors;
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Corners half a pixel in: columns left .. left + w - 1, rows top .. top + h - 1.
        const float left = 5.0f + 52.0f * float(i), top = 100;
        mirrors.push_back(Mirror(k, left + 0.5f, top + 0.5f, left + 0.5f + float(cases[i].w - 1),
                                 top + 0.5f + float(cases[i].h - 1)));
    }
    Draw();
    qarCurrentCamera = camera;  // the rectangles for the view just drawn
    qarCurrentRenderTarget = context.get();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(std::to_string(cases[i].w) + " x " + std::to_string(cases[i].h));
        int x0, y0, x1, y1;
        qarVector points[3];
        qarPlane plane;
        ASSERT_TRUE(qarMirrorRect(*mirrors[i], x0, y0, x1, y1, points, plane));
        EXPECT_EQ(x1 + 1 - x0, cases[i].w);
        EXPECT_EQ(y1 + 1 - y0, cases[i].h);
        EXPECT_EQ(mirrors[i]->mirrorImage != nullptr, cases[i].image);
    }
    qarCurrentCamera = nullptr;
    qarCurrentRenderTarget = nullptr;
}

// One view makes the reflections of its first 32 mirrors; the 33rd gets none.
TEST_F(MirrorLimits, ThirtyTwoMirrorsAView)
{
    const ScreenScale k = Scale();
    system.reset();
    system = std::make_unique<qarSystem>(4 << 20);
    std::vector<qarMaterial*> mirrors;
    for (int i = 0; i < 33; ++i) {
        const float left = 4.0f + 38.0f * float(i % 8), top = 4.0f + 46.0f * float(i / 8);
        mirrors.push_back(Mirror(k, left + 0.5f, top + 0.5f, left + 20.5f, top + 20.5f));
    }
    Draw();
    for (int i = 0; i < 33; ++i)
        EXPECT_EQ(mirrors[size_t(i)]->mirrorImage != nullptr, i < 32) << "mirror " << i;
}

// A scene that counts the views it draws: the main one and every mirror pass.
class ViewCountingScene : public qarScene {
public:
    void ClearTarget(qarRenderContext* context) override
    {
        ++views;
        qarScene::ClearTarget(context);
    }
    int views = 0;
};

// Two mirrors facing each other, large enough to see each other at every depth: the camera
// sees the first (the second is behind it), whose pass sees the second, and so on: a chain of
// passes nested six deep.
TEST(MirrorPasses, NestSixDeep)
{
    qarSystem system(64 << 20);
    std::vector<uint16_t> frame(size_t(W) * H);
    qarRenderContext context(frame.data(), W, H, W, H, W * 2);
    ViewCountingScene scene;
    auto* look = new qarDummy("look", {0, 0, 0}, {}, &scene);
    scene.AddNode(look);
    auto* camera = new qarCamera("Camera01", {0, 0, 50}, look, &scene, 1.0f, 0, 0);
    scene.AddNode(camera);
    auto* front = new qarMaterial(0x800, nullptr, nullptr, nullptr, 0, 0, 0, 255, 255, 255);
    auto* back = new qarMaterial(0x800, nullptr, nullptr, nullptr, 0, 0, 0, 255, 255, 255);
    scene.materials = {front, back};
    scene.mirrors = {front, back};
    qarMesh* a = AddQuad(scene, front, 40, -10, false);
    qarMesh* b = AddQuad(scene, back, 40, 70, true);  // behind the camera, facing the first
    front->AddFace(a->faces[0]);
    front->SetOwner(a);
    back->AddFace(b->faces[0]);
    back->SetOwner(b);
    scene.AnimateAll(0);
    system.ResetArena();
    system.ResetNodes();
    scene.RenderView(camera, &context, 0);
    EXPECT_EQ(scene.views, 1 + 6);
    EXPECT_NE(front->mirrorImage, nullptr);
}

}  // namespace
