// baby.qar: a nursery at night-light. A baby sleeps in a cot with translucent bars, breathing
// (a looping morph of the body with its normals recomputed) and blinking now and then (face
// events swap open eyes for lids); over the cot a mobile turns, its arms carrying stars, moons
// and a rattle that spin on their own; moonlight falls through a half-transparent window.
// Two cameras: a slow dolly with a zooming lens, and a view from under the mobile.
#include "scenes/Scenes.h"

#include "Timeline.h"
#include "model/ModelAnimation.h"
#include "model/ModelMesh.h"
#include "scenes/Figures.h"
#include "scenes/SceneBuilder.h"

#include "render/qarMesh.h"
#include "scene/qarCamera.h"
#include "scene/qarDummy.h"

#include <cmath>

using namespace pictures;

namespace {

constexpr float kTau = 6.2831853f;

ModelMesh Star(float r, float depth)
{
    ModelOutline o;
    for (int k = 0; k < 10; ++k) {
        const float a = kTau * k / 10.f + kTau / 4, rr = k % 2 ? r * 0.45f : r;
        o.push_back({rr * std::cos(a), rr * std::sin(a)});
    }
    ModelMesh m = Extrude({o}, depth);
    return Translate(m, {0, 0, -depth / 2});
}

ModelMesh Moon(float r, float depth)
{
    ModelOutline o;
    for (int k = 0; k <= 12; ++k) {  // outer arc, then the inner arc back
        const float a = -2.2f + 4.4f * k / 12.f;
        o.push_back({r * std::cos(a), r * std::sin(a)});
    }
    for (int k = 12; k >= 0; --k) {
        const float a = -1.7f + 3.4f * k / 12.f;
        o.push_back({r * 0.35f + r * 0.75f * std::cos(a), r * 0.8f * std::sin(a)});
    }
    ModelMesh m = Extrude({o}, depth);
    return Translate(m, {0, 0, -depth / 2});
}

}  // namespace

std::vector<uint8_t> MakeBabyScene()
{
    const int end = SceneEndFrame(0, MainTimeline().Find("baby")->sceneMinMs);
    SceneBuilder b(0, end);
    const qarVector moonlight{-0.6f, 0.7f, 0.4f};

    // the room
    ModelMesh room = Box(900, 500, 900);
    FlipFaces(room);
    PlanarUv(room, 2, 1.f / 150, 1.f / 150);
    b.Mesh("Nursery", room, {b.Material(0x001, {}, "t_paper.jpg")}, {0, 250, 0});
    ModelMesh floor = Box(880, 4, 880);
    PlanarUv(floor, 1, 1.f / 120, 1.f / 120);
    b.Mesh("NurseryFloor", floor, {b.Material(0x001, {}, "t_wood.jpg")}, {0, 2, 0});
    ModelMesh window = Box(220, 180, 2);
    b.Mesh("Window", window, {b.Material(0x010, ToColour(Hex(0xd0e0ff)))}, {-300, 280, -445});

    // the cot: frame, mattress, barred sides
    b.LitMesh("CotFrame", Box(260, 20, 150), Hex(0xf0e0c0), moonlight, {0, 80, 0});
    b.LitMesh("Mattress", Box(240, 16, 130), Hex(0xffffff), moonlight, {0, 98, 0});
    for (int i = 0; i < 4; ++i) {
        const bool longSide = i < 2;
        ModelMesh bars = Box(longSide ? 260 : 150, 90, 2);
        PlanarUv(bars, 2, 1.f / 64, 1.f / 90);
        qarQuaternion r = longSide ? qarQuaternion{} : AxisAngle({0, 1, 0}, 1.5707963f);
        const qarVector at = longSide ? qarVector{0, 135, i == 0 ? 75.f : -75.f} : qarVector{i == 2 ? 130.f : -130.f, 135, 0};
        b.Mesh("CotBars0" + std::to_string(i + 1), bars, {b.Material(0x211, {}, "t_bars.gif")}, at, nullptr, 0, r);
    }

    // the baby on its back: the body breathing and kicking slowly (a looping morph), the head
    // with eyes that blink now and then (face events swap open eyes for lids)
    constexpr int kBreath = 90;  // one breath; the kick takes two
    const BabyFigureParts baby = BabyFigure(0, 0);
    qarMaterial* babyLook = b.Material(0x001, {}, "t_baby.jpg");
    const qarVector onMattress{-10, 106, 0};
    qarMesh* babyBody = b.Mesh("BabyBody", baby.body, {babyLook}, onMattress);
    for (int i = 0; i <= 6; ++i) {
        const float t = float(i) / 6.f;
        babyBody->AddMorphFrame(2 * kBreath * i / 6, BabyFigure(0.5f - 0.5f * std::cos(t * 2 * kTau), t).body.vertices);
    }
    babyBody->morphFlags = 1 | 4;  // loop, normals recomputed
    babyBody->SetMorphRange(0, 2 * kBreath);
    qarMesh* babyHead = b.Mesh("BabyHead", baby.head, {babyLook}, onMattress + baby.headCentre, nullptr, 1);
    const std::vector<int32_t> open(baby.openEyes.begin(), baby.openEyes.end()), lids(baby.lids.begin(), baby.lids.end());
    // Blinks. Passing an event hides its second list and shows the next event's first list at
    // once; so an event at t {open, open} closes the eyes at t, and the one at t + 6
    // {lids, lids} opens them again six frames later. The first event hides the lids.
    babyHead->faceEvents[0] = {open, lids};
    for (int t = 100; t + 6 < end; t += 137) {
        babyHead->faceEvents[t] = {open, open};
        babyHead->faceEvents[t + 6] = {lids, lids};
    }
    KeyRotationFn(*babyHead, 0, end, 30, [](float t) { return AxisAngle({0, 0, 1}, 0.08f * std::sin(t * 0.02f)); });

    // the mobile: a turning hub, four arms, a toy on each turning on its own
    qarDummy* hub = b.Dummy("MobileHub", {0, 300, 0});
    KeySpin(*hub, {0, 1, 0}, 0, end, float(end) / 600.f, 10);
    b.LitMesh("MobileRod", Cylinder(2, 80, 6), Hex(0xc0c0c0), moonlight, {0, 0, 0}, hub);
    for (int i = 0; i < 4; ++i) {
        const float a = kTau * i / 4.f;
        qarDummy* arm = b.Dummy("MobileArm0" + std::to_string(i + 1), {70 * std::cos(a), -20, 70 * std::sin(a)}, hub);
        ModelMesh toy = i % 2 ? Moon(24, 8) : Star(26, 8);
        PlanarUv(toy, 2, 1.f / 50, 1.f / 50, 0.5f, 0.5f);
        qarMesh* m = b.Mesh("Toy0" + std::to_string(i + 1), toy, {b.Material(i % 2 ? 0x021 : 0x421, {}, "t_board.jpg", i % 2 ? "e_gold.jpg" : "e_disco.jpg")},
                            {0, -30, 0}, arm);
        KeySpin(*m, {0, 1, 0}, 0, end, float(end) / (150.f + 40.f * i), 8);
        b.LitMesh("String0" + std::to_string(i + 1), Cylinder(0.6f, 30, 4), Hex(0xffffff), moonlight, {0, -30, 0}, arm);
    }
    ModelMesh rattle = Sphere(14, 10, 6);
    ModelMesh handle = Cylinder(3, 34, 6);
    Translate(handle, {0, -44, 0});
    Merge(rattle, handle);
    SphericalUv(rattle, {0, 0, 0}, 2, 1);
    qarMesh* r = b.Mesh("Rattle", rattle, {b.Material(0x431, {}, "t_board.jpg", "e_disco.jpg")}, {90, 122, 50});
    KeyRotationFn(*r, 0, end, 12, [](float t) { return AxisAngle({0, 0, 1}, 1.4f + 0.3f * std::sin(t * 0.15f)); });

    qarDummy* look = b.Dummy("CotTarget", {-20, 120, 0});
    qarCamera* dolly = b.Camera("Camera01", {-380, 320, 420}, look, LensForFov(60));
    KeyPathFn(*dolly, 0, end, 20, [end](float t) {
        const float s = t / float(end);
        return qarVector{-380 + 600 * s, 320 - 80 * s, 420 - 80 * std::sin(s * 3.14159f)};
    });
    KeyLens(*dolly, {{0, LensForFov(60)}, {end / 2, LensForFov(38)}, {end, LensForFov(50)}});
    qarCamera* under = b.Camera("Camera02", {60, 130, 110}, hub, LensForFov(85));
    KeyRoll(*under, {{0, 0.f}, {end, 1.f}});
    Cuts(b.Scene(), {{0, dolly}, {end / 3, under}, {end / 2, dolly}, {end * 5 / 6, under}});
    return b.Bytes("baby.qar");
}
