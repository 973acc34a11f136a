// One view of a scene: clearing, camera and world update, group drawing, and a mirror whose
// reflection is rendered into a frame-arena image and copied onto its faces.
#include "core/qarException.h"
#include "core/qarSystem.h"
#include "device/qarMemoryDevice.h"
#include "render/qarMaterial.h"
#include "render/qarMesh.h"
#include "render/qarRenderContext.h"
#include "scene/qarCamera.h"
#include "scene/qarDummy.h"
#include "scene/qarProjectorCamera.h"
#include "scene/qarScene.h"
#include "scene/qarSprite.h"
#include "assets/qarBitmap.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

constexpr int W = 320, H = 240;

qarMesh* AddQuad(qarScene& scene, qarMaterial* m, float half, float z, bool facingAway, float x = 0,
                 int optionWord = 0)
{
    qarMeshData d;
    d.positions = {{x - half, -half, z}, {x + half, -half, z}, {x + half, half, z}, {x - half, half, z}};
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
    EXPECT_EQ(At(5, 5), 0);  // cleared to the black background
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

}  // namespace
