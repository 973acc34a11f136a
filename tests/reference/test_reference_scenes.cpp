// Small scenes built in code, each drawn through its camera at 320 x 240 and compared pixel for
// pixel with its reference picture in images/: any change to what the engine draws shows here.
#include "ReferenceImage.h"

#include "assets/qarBitmap.h"
#include "core/qarSystem.h"
#include "model/ModelMesh.h"
#include "render/qarMaterial.h"
#include "scene/qarMesh.h"
#include "render/qarRenderContext.h"
#include "scene/qarCamera.h"
#include "scene/qarDummy.h"
#include "scene/qarProjectorCamera.h"
#include "scene/qarScene.h"
#include "scene/qarSprite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int W = 320, H = 240;

const std::string kImages = std::string(BRIXO_SOURCE_DIR) + "/tests/reference/images";

// A picture made by a function of the pixel position, in every format bitmaps generate.
class PatternBitmap : public qarBitmap {
public:
    using Pattern = std::function<void(int x, int y, uint8_t rgb[3])>;
    PatternBitmap(uint32_t w, uint32_t h, Pattern pattern) : qarBitmap(w, h, 0, 1), pattern(std::move(pattern)) {}
    void* GenerateBitmap(qarPixelFormat format) override
    {
        const int bytes = qarBytesPerPixel(format);
        auto* p = static_cast<uint8_t*>(std::malloc(size_t(width) * height * bytes));
        if (!p)
            return nullptr;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                uint8_t c[3];
                pattern(int(x), int(y), c);
                uint8_t* out = p + (size_t(y) * width + x) * bytes;
                switch (format) {
                case QAR_PIXEL_RGB555: *reinterpret_cast<uint16_t*>(out) = qarToRGB555(c[0], c[1], c[2]); break;
                case QAR_PIXEL_RGB565: *reinterpret_cast<uint16_t*>(out) = qarToRGB565(c[0], c[1], c[2]); break;
                case QAR_PIXEL_RGB24: qarToRGB24(c[0], c[1], c[2], out); break;
                default: *reinterpret_cast<uint32_t*>(out) = qarToRGB32(c[0], c[1], c[2]); break;
                }
            }
        return p;
    }
    Pattern pattern;
};

// 8 x 8 checks of orange and blue, with a white stripe along the top rows: the stripe shows
// which way the texture runs.
void Checker(int x, int y, uint8_t c[3])
{
    const bool odd = ((x >> 3) ^ (y >> 3)) & 1;
    c[0] = odd ? 240 : 30, c[1] = odd ? 140 : 60, c[2] = odd ? 20 : 200;
    if (y < 6)
        c[0] = c[1] = c[2] = 250;
}

// Sky above, ground below, a bright sun and stripes: what an environment map reflects.
void Environment(int x, int y, uint8_t c[3])
{
    const int dx = x - 90, dy = y - 70;
    if (dx * dx + dy * dy < 400) {
        c[0] = 255, c[1] = 250, c[2] = 180;
    } else if (y < 128) {
        c[0] = uint8_t(40 + y / 2), c[1] = uint8_t(90 + y / 2), c[2] = 230;
    } else {
        c[0] = uint8_t(90 + (y - 128) / 2), c[1] = uint8_t(60 + ((x >> 4) & 1) * 40), c[2] = 30;
    }
}

// A soft round glow with a cross, dark outside (sprites add their picture).
void Glow(int x, int y, uint8_t c[3])
{
    const int dx = x - 32, dy = y - 32;
    const int d = int(std::sqrt(double(dx * dx + dy * dy)));
    const int v = d >= 30 ? 0 : 255 - d * 8;
    const bool cross = (std::abs(dx) < 3 || std::abs(dy) < 3) && d < 30;
    c[0] = uint8_t(cross ? 255 : v), c[1] = uint8_t(cross ? 255 : v * 3 / 4), c[2] = uint8_t(cross ? 60 : v / 3);
}

// An engine mesh from a modelled one; face material slots index materials.
qarMesh* AddMesh(qarScene& scene, const char* name, const ModelMesh& model, const std::vector<qarMaterial*>& materials,
                 int optionWord = 0)
{
    qarMeshData d;
    d.positions = model.vertices;
    for (const ModelUv& uv : model.uvs)
        d.texCoords.push_back({int32_t(std::lround(uv.u * 0x1000000)), int32_t(std::lround(uv.v * 0x1000000)), 0});
    for (const ModelFace& f : model.faces) {
        const bool mapped = !f.uvs.empty();
        d.faces.push_back({int(d.corners.size()), int(f.corners.size()), mapped, materials.at(size_t(f.material))});
        for (size_t i = 0; i < f.corners.size(); ++i) {
            d.corners.push_back(f.corners[i]);
            d.texCorners.push_back(mapped ? f.uvs[i] : -1);
        }
    }
    auto* mesh = new qarMesh(name, {}, {}, &scene, std::move(d), optionWord);
    scene.AddNode(mesh);
    return mesh;
}

class ReferenceScene : public ::testing::Test {
protected:
    void SetUp() override
    {
        system = std::make_unique<qarSystem>(8 << 20);
        frame.assign(size_t(W) * H, 0);
        context = std::make_unique<qarRenderContext>(frame.data(), W, H, W, H, W * 2);
    }
    // A camera at eye looking at aim; frames are drawn through the last one made.
    void Camera(const qarVector& eye, const qarVector& aim = {0, 0, 0})
    {
        auto* look = new qarDummy("look", aim, {}, &scene);
        scene.AddNode(look);
        camera = new qarCamera("Camera01", eye, look, &scene, 1.0f, 0, 0);
        scene.AddNode(camera);
    }
    qarMaterial* Material(uint32_t type, qarBitmap* map1, qarBitmap* map2, uint8_t r = 255, uint8_t g = 255,
                          uint8_t b = 255)
    {
        auto* m = new qarMaterial(type, map1, map2, nullptr, 0, 0, 0, r, g, b);
        scene.materials.push_back(m);
        if (m->IsMirror())
            scene.mirrors.push_back(m);
        return m;
    }
    // Draws the frame at time and compares it with the reference name.
    ::testing::AssertionResult Frame(float time, const std::string& name)
    {
        scene.AnimateAll(time);
        system->ResetArena();
        system->ResetNodes();
        scene.RenderView(camera, context.get(), time);
        return MatchesReference(kImages, name, frame.data(), W, H, W * 2);
    }
    // Pixels that are not the black background.
    int Lit() const
    {
        int n = 0;
        for (uint16_t p : frame)
            n += p != 0;
        return n;
    }

    PatternBitmap checker{64, 64, Checker};
    PatternBitmap environment{256, 256, Environment};
    PatternBitmap glow{64, 64, Glow};
    std::unique_ptr<qarSystem> system;
    std::vector<uint16_t> frame;
    std::unique_ptr<qarRenderContext> context;
    qarScene scene;
    qarCamera* camera = nullptr;
};

TEST_F(ReferenceScene, TexturedCube)
{
    ModelMesh box = Box(20, 20, 20);
    RotateX(RotateY(box, 0.6f), 0.45f);
    AddMesh(scene, "cube", box, {Material(MaterialTextured, &checker, nullptr)});
    Camera({0, 0, 60});
    EXPECT_TRUE(Frame(0, "textured_cube"));
    EXPECT_GT(Lit(), 4000);
}

TEST_F(ReferenceScene, EnvironmentMappedTorus)
{
    ModelMesh torus = Torus(14, 6, 24, 12);
    RotateX(torus, 1.0f);
    AddMesh(scene, "torus", torus, {Material(MaterialEnvironment, nullptr, &environment)});
    Camera({0, 8, 55});
    EXPECT_TRUE(Frame(0, "environment_torus"));
    EXPECT_GT(Lit(), 4000);
    // The reflection follows the viewer: from another eye the torus shows another picture.
    Camera({30, 20, 40});
    EXPECT_TRUE(Frame(0, "environment_torus_side"));
}

TEST_F(ReferenceScene, MirrorFloor)
{
    qarMaterial* mirror = Material(MaterialMirror, nullptr, nullptr);
    ModelMesh floor = Plane(80, 80);
    Translate(floor, {0, -10, 0});
    qarMesh* glass = AddMesh(scene, "floor", floor, {mirror});
    for (qarFace* f : glass->faces)
        mirror->AddFace(f);
    mirror->SetOwner(glass);
    ModelMesh box = Box(12, 12, 12);
    RotateY(box, 0.5f);
    Translate(box, {0, 0, 0});
    AddMesh(scene, "cube", box, {Material(MaterialTextured, &checker, nullptr)});
    ModelMesh pillar = Box(4, 24, 4);
    Translate(pillar, {-18, 8, -10});
    AddMesh(scene, "pillar", pillar, {Material(0, nullptr, nullptr, 60, 220, 90)});
    Camera({0, 14, 55}, {0, -4, 0});
    EXPECT_TRUE(Frame(0, "mirror_floor"));
    EXPECT_NE(mirror->mirrorImage, nullptr);
}

TEST_F(ReferenceScene, SpritesWithAndWithoutSpin)
{
    // A row of sprites receding from the viewer: those that spin turn with their depth.
    for (int i = 0; i < 3; ++i) {
        const float z = -20.0f * float(i);
        const std::string n = std::to_string(i);
        scene.AddNode(new qarSprite(("still" + n).c_str(), {-10.0f - 25 * i, 8, z}, &scene, 7, &glow, 0));
        scene.AddNode(new qarSprite(("spun" + n).c_str(), {10.0f + 25 * i, -8, z}, &scene, 7, &glow, 1));
    }
    // An overlapping pair adds up where the two cross.
    scene.AddNode(new qarSprite("pairA", {-3, -14, 5}, &scene, 6, &glow, 0));
    scene.AddNode(new qarSprite("pairB", {3, -14, 5}, &scene, 6, &glow, 1));
    Camera({0, 0, 60});
    EXPECT_TRUE(Frame(0, "sprites"));
    EXPECT_GT(Lit(), 2000);
}

TEST_F(ReferenceScene, ProjectorCameraShadowsTheProjectedTexture)
{
    auto* projected = Material(MaterialTextured | MaterialPerspective, &checker, nullptr);
    ModelMesh screenModel = Grid(40, 40, 4, 4);
    RotateX(screenModel, 1.5707963f);  // stands in the xy plane, facing +z
    qarMesh* screen = AddMesh(scene, "screen", screenModel, {projected}, 1);
    ModelMesh blockerModel = Box(6, 6, 6);
    Translate(blockerModel, {6, 4, 14});
    AddMesh(scene, "blocker", blockerModel, {Material(0, nullptr, nullptr, 200, 40, 40)}, 1);
    auto* projector = new qarProjectorCamera("Projector01", {25, 15, 45}, screen, &scene, 1.2f, 128, 0);
    scene.AddNode(projector);
    Camera({-15, 5, 60});
    EXPECT_TRUE(Frame(0, "projector"));
    ASSERT_NE(projector->idBuffer, nullptr);
}

TEST_F(ReferenceScene, MorphingMesh)
{
    // A flat textured sheet that bulges into a dome and twists between its two frames.
    ModelMesh sheet = Grid(36, 36, 6, 6);
    RotateX(sheet, 1.5707963f);
    qarMesh* mesh = AddMesh(scene, "morph", sheet, {Material(MaterialTextured, &checker, nullptr)});
    std::vector<qarVector> dome = sheet.vertices;
    for (qarVector& v : dome) {
        const float r2 = (v.x * v.x + v.y * v.y) / (18.0f * 18.0f);
        const float a = 0.5f * (1 - r2);
        v = {v.x * std::cos(a) - v.y * std::sin(a), v.x * std::sin(a) + v.y * std::cos(a), 14 * (1 - r2)};
    }
    mesh->AddMorphFrame(0, sheet.vertices);
    mesh->AddMorphFrame(100, dome);
    mesh->SetMorphRange(0, 100);
    mesh->morphFlags = MorphLoop;
    Camera({20, 25, 50});
    EXPECT_TRUE(Frame(0, "morph_start"));
    EXPECT_TRUE(Frame(60, "morph_middle"));
}

}  // namespace
