// skysurf.qar: a sky-surfer riding a looping line through a cloud field high over the sea,
// under a sky dome, with the sun ("Dummy01", its glow a spinning sprite) low on the horizon.
// The surfer's ride repeats every 760 frames (the part restarts its members there, cameras
// included); the camera table runs on to the loop's frame 1290. Camera04 pans across the sun
// while the rider crosses before it, so the flare sweeps through the picture.
#include "scenes/Scenes.h"

#include "model/ModelAnimation.h"
#include "model/ModelMesh.h"
#include "scenes/Figures.h"
#include "scenes/SceneBuilder.h"

#include "scene/qarMesh.h"
#include "scene/qarCamera.h"
#include "scene/qarDummy.h"
#include "scene/qarSprite.h"

#include <algorithm>
#include <cmath>

using namespace pictures;

namespace {

constexpr float kLoop = 760.f;
constexpr float kTau = 6.2831853f;

// The ride at member time a: a tilted figure of eight.
qarVector Ride(float a)
{
    const float p = kTau * a / kLoop;
    return {700 * std::sin(p), 60 * std::sin(2 * p) + 40 * std::cos(p), 420 * std::sin(2 * p)};
}

}  // namespace

std::vector<uint8_t> MakeSkySurfScene()
{
    SceneBuilder b(0, kSkySurfEndFrame);
    const qarVector towardsSun{1.f, 0.12f, -0.2f};

    ModelMesh dome = Sphere(4000, 32, 16);
    FlipFaces(dome);
    SphericalUv(dome, {0, 0, 0}, 2.f, 1.f);
    b.Mesh("SkyDome", dome, {b.Material(0x001, {}, "t_skysurf.jpg")}, {0, 0, 0});
    ModelMesh sea = Box(7000, 10, 7000);
    PlanarUv(sea, 1, 1.f / 300, 1.f / 300);
    b.Mesh("Sea", sea, {b.Material(0x021, {}, "t_water.jpg", "e_sky.jpg")}, {0, -900, 0});

    // the sun, far out where the loop faces it
    qarDummy* sun = b.Dummy("Dummy01", towardsSun * 3000.f);
    b.Sprite("SunGlow", {0, 0, 0}, 260, "s_glow.gif", 1, sun);

    // Clouds: puffs on a deterministic scatter around the loop, each a few translucent lumps,
    // and translucent cloud banks below. The puffs are meshes, not sprites: translucent faces
    // are drawn nearest first over the sky, so a nearer puff covers a farther one along its own
    // outline (as a cloud would), where a sprite's whole square would cut it.
    PictureRandom rnd(5);
    qarMaterial* puff = b.Material(0x011, {}, "t_cloud.jpg");
    for (int i = 0; i < 28; ++i) {
        const float a = rnd.Range(0, kTau), r = rnd.Range(300, 1400);
        const qarVector at{r * std::cos(a), rnd.Range(-260, 140), r * std::sin(a)};
        const float size = rnd.Range(60, 160);
        ModelMesh cloud;
        for (int k = 0; k < 3; ++k) {
            ModelMesh lump = Sphere(1, 10, 6);
            const float s = size * (k == 0 ? 0.75f : rnd.Range(0.4f, 0.6f));
            Scale(lump, {s * 1.3f, s * 0.7f, s});
            Translate(lump, {k == 0 ? 0.f : (k == 1 ? -1.f : 1.f) * size * rnd.Range(0.45f, 0.7f),
                             size * rnd.Range(-0.1f, 0.15f), size * rnd.Range(-0.2f, 0.2f)});
            Merge(cloud, lump);
        }
        SphericalUv(cloud, {0, 0, 0}, 2, 1, UvAngles::SameBits);
        b.Mesh("Cloud" + std::to_string(i + 1), cloud, {puff}, at, nullptr, 0,
               AxisAngle({0, 1, 0}, rnd.Range(0, kTau)));
    }
    for (int i = 0; i < 4; ++i) {
        ModelMesh bank = Sphere(1, 10, 6);
        Scale(bank, {500, 60, 300});
        PlanarUv(bank, 1, 1.f / 400, 1.f / 400, 0.3f * i, 0.1f * i);
        // hazy banks: translucent smoke, or a shimmer of the sky fixed to the screen
        qarMaterial* haze = i % 2 ? b.Material(0x430, {}, "", "e_haze.jpg") : b.Material(0x011, {}, "t_smoke.jpg");
        qarMesh* m = b.Mesh("CloudBank" + std::to_string(i + 1), bank, {haze},
                            {-1500.f + 1000.f * i, -500.f - 40.f * i, -800.f + 550.f * (i % 2) * 2});
        KeyPath(*m, {{0, m->restPosition}, {int(kLoop), m->restPosition + qarVector{300, 0, 120}}});
    }

    // the surfer: a striped board with the rider standing on it
    ModelOutline board;
    for (int i = 0; i < 16; ++i) {
        const float a = kTau * i / 16.f;
        board.push_back({90 * std::cos(a), 22 * std::sin(a) * (1.f - 0.35f * std::cos(a))});
    }
    ModelMesh boardMesh = Extrude({board}, 5);
    RotateX(boardMesh, -1.5707963f);
    PlanarUv(boardMesh, 1, 1.f / 180, 1.f / 44, 0.5f, 0.5f);
    qarMesh* surfer = b.Mesh("Board", boardMesh, {b.Material(0x021, {}, "t_board.jpg", "e_chrome.jpg")}, Ride(0));
    // the rider stands across the board, his feet on its top, and sways to keep his balance:
    // a looping morph through one cycle of his sway
    FigurePerson rider = SurferFigure(0);
    qarMesh* riderMesh = b.Mesh("Surfer", rider.All(), {b.Material(0x001, {}, "t_surfer.jpg")}, {0, 5, 0}, surfer);
    constexpr int kSway = 96, kSwaySteps = 8;
    for (int i = 0; i <= kSwaySteps; ++i)
        riderMesh->AddMorphFrame(kSway * i / kSwaySteps, SurferFigure(float(i) / kSwaySteps).All().vertices);
    riderMesh->morphFlags = 1;  // looping
    riderMesh->SetMorphRange(0, kSway);
    KeyPathFn(*surfer, 0, int(kLoop), 10, [](float a) { return Ride(a); });
    // bank into the turns, nose along the line
    KeyRotationFn(*surfer, 0, int(kLoop), 10, [](float a) {
        const qarVector d = Ride(a + 2) - Ride(a - 2);
        // The C library's atan2: for the kit's own arguments its bits are the same on x86-64 and
        // aarch64 (the cross test compares the kit's whole data set); qarAtan2 would move the last
        // bit of some of them and with it the pictures drawn so far.
        const float heading = std::atan2(-d.z, d.x);
        const float bank = 0.6f * std::sin(kTau * a / kLoop);
        qarQuaternion h = AxisAngle({0, 1, 0}, heading), r = AxisAngle({1, 0, 0}, bank);
        return h * r;
    });

    // Cameras are members too: the part animates them with the ride (member time), only the
    // camera table is read at the loop's own time. A chase behind the rider, the centre of the
    // loop with a zooming lens, a low one with a rolling lens, and a pan across the sun.
    const int loop = int(kLoop);
    qarDummy* look = b.Dummy("RideTarget", Ride(0));
    KeyPathFn(*look, 0, loop, 10, [](float a) { return Ride(a); });
    qarCamera* chase = b.Camera("Camera01", Ride(-70) + qarVector{0, 170, 0}, look, LensForFov(75));
    KeyPathFn(*chase, 0, loop, 10, [](float a) { return Ride(a - 70) + qarVector{0, 170, 0}; });
    KeyRoll(*chase, {{0, 0.f}, {200, 0.2f}, {400, -0.25f}, {600, 0.1f}, {loop, 0.f}});
    qarCamera* centre = b.Camera("Camera02", {-200, 20, 0}, look, LensForFov(60));
    KeyLens(*centre, {{0, LensForFov(60)},
                      {190, LensForFov(35)},
                      {380, LensForFov(55)},
                      {570, LensForFov(30)},
                      {loop, LensForFov(60)}});
    qarCamera* low = b.Camera("Camera03", {0, -450, 500}, look, LensForFov(90));
    KeyPathFn(*low, 0, loop, 20, [](float a) {
        return qarVector{500 * std::sin(a * 0.008f), -450, 500 * std::cos(a * 0.008f)};
    });
    KeyRoll(*low, {{0, 0.3f}, {380, -0.3f}, {loop, 0.3f}});
    // the pan: from left of the sun to right of it over member frames 370-530
    qarDummy* pan = b.Dummy("PanTarget", {0, 0, 0});
    const qarVector eye{-600, -60, 300};
    KeyPathFn(*pan, 0, loop, 20, [&](float a) {
        const float turn = -0.6f + 1.2f * std::clamp((a - 370.f) / 160.f, 0.f, 1.f);
        qarVector d = sun->restPosition - eye;
        const float c = std::cos(turn), s2 = std::sin(turn);
        d = {c * d.x + s2 * d.z, d.y, -s2 * d.x + c * d.z};
        return eye + d * 0.3f;
    });
    qarCamera* panCam = b.Camera("Camera04", eye, pan, LensForFov(65));
    KeyRoll(*panCam, {{0, 0.f}, {370, 0.05f}, {530, -0.1f}, {loop, 0.f}});
    // cuts at loop time (529 shows member frame 529, 600 shows 600; past 760 members restart)
    Cuts(b.Scene(),
         {{0, chase}, {260, centre}, {400, panCam}, {530, low}, {780, centre}, {960, chase}, {1130, panCam}});
    return b.Bytes("skysurf.qar");
}
