// greats.qar: a club stage for the greetings. A spotlight (a projector camera) sweeps the
// chequered floor and the keyed trusses, which go dark where it does not reach; a chrome
// mirror ball turns under the trusses with sparkles around it, additive light beams fan from
// the lamps, a video wall shows a screen-fixed pattern, holographic rings turn over the stage,
// and a mirror panel at the back reflects it all. The camera circles the stage in three cuts.
#include "scenes/Scenes.h"

#include "Timeline.h"
#include "model/ModelAnimation.h"
#include "model/ModelMesh.h"
#include "scenes/SceneBuilder.h"

#include "scene/qarMesh.h"
#include "scene/qarCamera.h"
#include "scene/qarDummy.h"
#include "scene/qarProjectorCamera.h"
#include "scene/qarSprite.h"

#include <cmath>

using namespace pictures;

std::vector<uint8_t> MakeGreetingsScene()
{
    const int end = SceneEndFrame(0, MainTimeline().Find("greetings")->sceneMinMs);
    SceneBuilder b(0, end);
    constexpr float kTau = 6.2831853f;
    const qarVector light{0.3f, 1.f, 0.5f};

    // The spotlight (a projector camera) throws the shadows of what stands in its light onto
    // the floor: a face it sees whole goes black where something nearer hides it from the
    // light, so the floor is cut into tiles small enough to be seen whole.
    ModelMesh floor = Grid(800, 600, 16, 12);
    PlanarUv(floor, 1, 1.f / 100, 1.f / 100);
    b.Mesh("StageFloor", floor, {b.Material(0x009, {}, "t_floor.jpg")}, {0, 0, 0}, nullptr, 1);
    ModelMesh truss = Box(700, 30, 30);
    PlanarUv(truss, 2, 1.f / 60, 1.f / 30);
    for (int i = 0; i < 3; ++i)
        b.Mesh("Truss0" + std::to_string(i + 1), truss, {b.Material(0x209, {}, "t_fence.gif")},
               {0, 330, -200.f + 200.f * i}, nullptr, 1);
    qarDummy* spotAim = b.Dummy("SpotTarget", {0, 0, 0});
    KeyPathFn(*spotAim, 0, end, 20, [](float t) {
        return qarVector{60 * std::sin(t * 0.013f), 0, 40 * std::sin(t * 0.021f)};
    });
    qarNode* spot = b.Projector("Spot01", {0, 700, 120}, spotAim, 1.1f, 96);
    KeyPathFn(*spot, 0, end, 20, [](float t) { return qarVector{220 * std::sin(t * 0.007f), 700, 120}; });

    // the back: a video wall with a screen-fixed pattern, a mirror panel, a backdrop
    ModelMesh wall = Box(360, 200, 10);
    b.Mesh("VideoWall", wall, {b.Material(0x400, {}, "", "e_disco.jpg")}, {-200, 140, -300});
    ModelMesh panel = Box(300, 200, 4);
    b.Mesh("MirrorPanel", panel, {b.Material(0x800)}, {220, 140, -300});
    ModelMesh back = Box(900, 420, 10);
    FlipFaces(back);
    PlanarUv(back, 2, 1.f / 128, 1.f / 128);
    b.Mesh("Backdrop", back, {b.Material(0x001, {}, "t_foam.jpg")}, {0, 200, -320});
    // The hall around it all, closed on every side: wherever the cameras look past the stage
    // they see its dark walls and ceiling, and the keyed trusses and the additive beams always
    // have something drawn in the same frame behind them.
    b.Mesh("Hall", Room(2000, 760, 1340, 250), {b.Material(0x009, {}, "t_hall.jpg")}, {0, 378, 335});

    // The mirror ball and its glints: one sparkle at a time flashes just off the ball's surface
    // and goes back inside it (where the ball hides it), the next one a moment later somewhere
    // else. Sprites are drawn in no particular order, so two lit at once could cut each other.
    qarMesh* ball =
        b.Mesh("MirrorBall", Sphere(45, 14, 8), {b.Material(0x020, {}, "", "e_chrome.jpg")}, {0, 250, 0}, nullptr, 1);
    KeySpin(*ball, {0, 1, 0}, 0, end, float(end) / 240.f, 10);
    constexpr int kGlints = 6, kGlintFrames = 20;
    for (int i = 0; i < kGlints; ++i) {
        qarSprite* glint = b.Sprite("Sparkle0" + std::to_string(i + 1), {0, 0, 0}, 14, "s_spark.gif", 1, ball);
        for (int k = 0, at = 2 + i * kGlintFrames; at + kGlintFrames < end; ++k, at += kGlints * kGlintFrames) {
            // a direction on the ball, mostly round its middle and above it
            const float a = kTau * HashUnit(uint32_t(i), uint32_t(k), 201),
                        up = 0.9f * HashUnit(uint32_t(i), uint32_t(k), 202) - 0.3f;
            const qarVector spot =
                qarVector{std::cos(a) * std::cos(up), std::sin(up), std::sin(a) * std::cos(up)} * 56.f;
            KeyJump(*glint, at, {0, 0, 0}, spot);
            KeyJump(*glint, at + kGlintFrames - 2, spot, {0, 0, 0});
        }
    }
    // beams from four lamps, sweeping
    for (int i = 0; i < 4; ++i) {
        ModelMesh beam = Cone(2, 70, 380, 10);
        FlipFaces(beam);
        Merge(beam, Cone(2, 70, 380, 10));
        RotateX(beam, 3.14159f);
        CylindricalUv(beam, {0, 0, 0}, 1, 1.f / 380);
        qarMesh* m = b.Mesh("Beam0" + std::to_string(i + 1), beam, {b.Material(0x101, {}, "t_smoke.jpg")},
                            {-300.f + 200.f * i, 330, -200});
        KeyRotationFn(*m, 0, end, 15, [i](float t) {
            return AxisAngle({0, 0, 1}, 0.5f * std::sin(t * 0.03f + i * 1.7f));
        });
        b.LitMesh("Lamp0" + std::to_string(i + 1), Cylinder(14, 24, 8), Hex(0x404048), light,
                  {-300.f + 200.f * i, 330, -200});
    }
    // holographic rings turning over the stage
    for (int i = 0; i < 3; ++i) {
        ModelMesh ring = Torus(60.f + 25.f * i, 6, 20, 6);
        CylindricalUv(ring, {0, 0, 0}, 6, 1.f / 12);
        qarMesh* m = b.Mesh("Holo0" + std::to_string(i + 1), ring,
                            {b.Material(0x431, {}, "t_metal.jpg", "e_disco.jpg")}, {0, 120, 0});
        KeySpin(*m, i == 1 ? qarVector{1, 0, 0} : qarVector{0.f, 0.6f, 0.8f}, 0, end, float(end) / (300.f + 100.f * i),
                10);
    }

    qarDummy* look = b.Dummy("StageTarget", {0, 140, 0});
    qarCamera* orbit = b.Camera("Camera01", {0, 200, 600}, look, LensForFov(65));
    KeyPathFn(*orbit, 0, end, 15, [](float t) {
        const float a = 0.6f * std::sin(t * 0.004f);
        return qarVector{600 * std::sin(a), 180 + 60 * std::sin(t * 0.01f), 600 * std::cos(a)};
    });
    qarCamera* low = b.Camera("Camera02", {-380, 40, 300}, ball, LensForFov(80));
    KeyRoll(*low, {{0, 0.2f}, {end, -0.2f}});
    qarCamera* high = b.Camera("Camera03", {300, 420, 420}, look, LensForFov(55));
    KeyLens(*high, {{0, LensForFov(55)}, {end / 2, LensForFov(30)}, {end, LensForFov(55)}});
    Cuts(b.Scene(),
         {{0, orbit}, {end / 4, low}, {end * 3 / 8, orbit}, {end / 2, high}, {end * 5 / 8, orbit}, {end * 7 / 8, low}});
    return b.Bytes("greats.qar");
}
