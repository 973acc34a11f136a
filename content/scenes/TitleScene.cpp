// generic.qar, the title: "BRIXO!" and "by Korvane" in 3D letters over a mirror floor in a
// court of brick pillars. The letters fall in and settle while the camera sweeps in with a
// rolling, zooming lens; at frame 800 the texts go and a second camera circles the pillars
// and the spinning chrome rings until the count-down.
#include "scenes/Scenes.h"

#include "Timeline.h"
#include "model/ModelAnimation.h"
#include "model/ModelMesh.h"
#include "scenes/SceneBuilder.h"

#include "scene/qarMesh.h"
#include "scene/qarCamera.h"
#include "scene/qarDummy.h"

#include <cmath>

using namespace pictures;

namespace {

// The title's sky: three repeats of its picture round the horizon; the sky above the horizon
// takes the picture's upper three quarters, the sea of cloud below it the last quarter, so that
// the sky that is seen gets the most texels. Each face's corners are unwrapped together, so
// that no face spans the picture's seam backwards, and the poles take their face's longitude.
void SkyUv(ModelMesh& m)
{
    constexpr float kPi = 3.14159265f, kRepeats = 3;
    m.uvs.clear();
    for (ModelFace& f : m.faces) {
        std::vector<float> u(f.corners.size()), v(f.corners.size());
        std::vector<bool> pole(f.corners.size());
        float ref = 0;
        bool haveRef = false;
        for (size_t i = 0; i < f.corners.size(); ++i) {
            const qarVector p = m.vertices[size_t(f.corners[i])];
            const float flat = std::sqrt(p.x * p.x + p.z * p.z);
            // The C library's atan2: for the kit's own arguments its bits are the same on x86-64 and
            // aarch64 (the cross test compares the kit's whole data set); qarAtan2 would move the last
            // bit of some of them and with it the pictures drawn so far.
            const float lat = std::atan2(p.y, flat);
            v[i] = lat > 0 ? 0.75f * (1 - lat / (kPi / 2)) : 0.75f - 0.25f * lat / (kPi / 2);
            pole[i] = flat < 1e-3f * p.Length();
            float a = std::atan2(-p.z, p.x) / (2 * kPi) * kRepeats;
            if (a < 0)
                a += kRepeats;
            if (!pole[i]) {
                if (!haveRef)
                    ref = a, haveRef = true;
                while (a - ref > kRepeats / 2)
                    a -= kRepeats;
                while (ref - a > kRepeats / 2)
                    a += kRepeats;
            }
            u[i] = a;
        }
        float mean = 0;
        int n = 0;
        for (size_t i = 0; i < u.size(); ++i)
            if (!pole[i])
                mean += u[i], ++n;
        mean = n ? mean / float(n) : 0;
        f.uvs.clear();
        for (size_t i = 0; i < u.size(); ++i)
            f.uvs.push_back(m.AddUv(pole[i] ? mean : u[i], v[i]));
    }
}

}  // namespace

std::vector<uint8_t> MakeTitleScene()
{
    const int start = kTitleStartFrame;
    const int end = SceneEndFrame(start, MainTimeline().Find("title")->sceneMinMs);
    SceneBuilder b(start, end);

    // the mirror floor, framed by a brick pavement
    // one quad: a mirror takes its plane from its first face
    b.Mesh("MirrorFloor", Plane(400, 400), {b.Material(0x800)}, {0, 0.5f, 0});
    ModelMesh dome = Sphere(3000, 24, 12);
    FlipFaces(dome);
    SkyUv(dome);
    b.Mesh("SkyDome", dome, {b.Material(0x009, {}, "t_titlesky.jpg", "", 0)}, {0, -200, 0});
    ModelMesh pave;
    for (int side = 0; side < 4; ++side) {
        ModelMesh strip = Box(520, 8, 60);
        Translate(strip, {0, -4, 230});
        RotateY(strip, side * 1.5707963f);
        Merge(pave, strip);
    }
    PlanarUv(pave, 1, 1.f / 64, 1.f / 64);
    b.Mesh("Pavement", pave, {b.Material(0x001, {}, "t_brick.jpg")}, {0, 0, 0});

    // pillars: turned columns with a chrome ring floating over each and a light above it
    ModelOutline column = {{0, 0},    {34, 0},   {34, 0},   {34, 14},  {26, 20},  {22, 30},
                           {20, 150}, {24, 160}, {32, 166}, {32, 176}, {32, 176}, {0, 176}};
    for (int i = 0; i < 6; ++i) {
        const float a = 6.2831853f * i / 6.f + 0.5236f;
        const qarVector at{260 * std::cos(a), 0, 260 * std::sin(a)};
        ModelMesh c = Lathe(column, 12);
        CylindricalUv(c, {0, 0, 0}, 2.f, 1.f / 64);
        b.Mesh("Pillar0" + std::to_string(i + 1), c, {b.Material(0x009, {}, "t_stone.jpg")}, at);
        qarMesh* ring = b.Mesh("Ring0" + std::to_string(i + 1), Torus(30, 5, 16, 8),
                               {b.Material(0x020, {}, "", "e_chrome.jpg")}, at + qarVector{0, 215, 0});
        KeySpin(*ring, {std::cos(a), 0.f, std::sin(a)}, start, end, 3.f + i % 3, 10);
        // the lights float at three heights: sprites are drawn in no particular order, and lights
        // at one height would line up from the cameras' paths, a nearer one's square cutting a
        // farther one's light
        b.Sprite("Glow0" + std::to_string(i + 1), at + qarVector{0, 195.f + 40.f * float(i % 3), 0}, 18, "s_glow.gif",
                 0);
    }

    // the title: bricky chrome letters and translucent gold ones
    ModelMesh t1 = Text3D("BRIXO!", 90, 24, 0);
    PlanarUv(t1, 2, 1.f / 40, 1.f / 40);
    qarMesh* text1 = b.Mesh(
        "Text01", t1, {b.Material(0x021, {}, "t_brick.jpg", "e_chrome.jpg"), b.Material(0x020, {}, "", "e_chrome.jpg")},
        {0, 70, 0});
    ModelMesh t2 = Text3D("by Korvane", 40, 10, 5);
    PlanarUv(t2, 2, 1.f / 60, 1.f / 60);
    qarMesh* text2 = b.Mesh(
        "Text02", t2, {b.Material(0x031, {}, "t_metal.jpg", "e_gold.jpg"), b.Material(0x030, {}, "", "e_gold.jpg")},
        {0, 22, 30});
    // BRIXO! drops from the sky with a wobble; the byline slides in from the right
    KeyPathFn(*text1, start, start + 120, 10, [&](float t) {
        const float s = (t - start) / 120.f;
        return qarVector{0, 70 + 400 * (1 - s) * (1 - s), 0};
    });
    KeyRotationFn(*text1, start, start + 160, 10, [&](float t) {
        const float s = std::min(1.f, (t - start) / 160.f);
        return AxisAngle({0, 1, 0}, 3.1415926f * 2 * (1 - s) * (1 - s) * (1 - s) + 0.25f * std::sin(s * 9.f) * (1 - s));
    });
    KeyPath(*text1, {{start + 400, {0, 70, 0}}, {start + 411, {0, 90, 0}}});
    KeyPathFn(*text2, start, start + 200, 10, [&](float t) {
        const float s = std::clamp((t - start - 80) / 120.f, 0.f, 1.f);
        return qarVector{600 * (1 - s) * (1 - s), 22, 30};
    });

    // camera 1: sweeps in from high and far, rolling level, zooming in on the letters
    qarDummy* look1 = b.Dummy("Target01", {0, 60, 0});
    qarCamera* cam1 = b.Camera("Camera01", {0, 300, 900}, look1, LensForFov(80));
    KeyPathFn(*cam1, start, 800, 15, [&](float t) {
        const float s = (t - start) / float(800 - start), a = 0.9f * (1 - s);
        const float r = 900 - 560 * s;
        return qarVector{r * std::sin(a), 300 - 210 * s, r * std::cos(a)};
    });
    KeyPath(*look1, {{start, {0, 160, 0}}, {start + 200, {0, 80, 0}}, {800, {0, 60, 0}}});
    KeyRoll(*cam1, {{start, 0.5f}, {start + 100, 0.3f}, {start + 200, 0.1f}, {start + 300, 0.f}, {800, -0.05f}});
    KeyLens(
        *cam1,
        {{start, LensForFov(90)}, {start + 200, LensForFov(70)}, {start + 350, LensForFov(50)}, {800, LensForFov(45)}});
    // camera 2: low orbit among the pillars once the texts are gone
    qarDummy* look2 = b.Dummy("Target02", {0, 120, 0});
    qarCamera* cam2 = b.Camera("Camera02", {0, 40, 380}, look2, LensForFov(70));
    KeyPathFn(*cam2, 800, end, 12, [&](float t) {
        const float a = (t - 800) * 0.012f;
        return qarVector{380 * std::sin(a), 40 + (t - 800) * 0.4f, 380 * std::cos(a)};
    });
    KeyRoll(*cam2, {{800, 0.f}, {900, 0.15f}, {end, -0.1f}});
    Cuts(b.Scene(), {{start, cam1}, {800, cam2}});
    return b.Bytes("generic.qar");
}
