// xplode.qar, drawn over the endless zoom without clearing: three blasts one after the other,
// each a pulsing molten core, fragments of a shell flying out and tumbling, a shock ring
// spreading, spinning fireballs, sparks and smoke. The fragments carry a glow fixed to the
// screen (their second map), so fire seems to run over them as they fly. A camera circles
// slowly with a breathing lens.
#include "scenes/Scenes.h"

#include "Timeline.h"
#include "model/ModelAnimation.h"
#include "model/ModelMesh.h"
#include "scenes/SceneBuilder.h"

#include "scene/qarMesh.h"
#include "scene/qarCamera.h"
#include "scene/qarDummy.h"
#include "scene/qarSprite.h"

#include <algorithm>
#include <cmath>

using namespace pictures;

namespace {

constexpr float kTau = 6.2831853f;

// Outward speed curve: fast at first, slowing as the air stops it (0 before the blast).
float Burst(float t, float t0, float duration)
{
    const float s = std::clamp((t - t0) / duration, 0.f, 1.f);
    return 1.f - (1.f - s) * (1.f - s) * (1.f - s);
}

}  // namespace

std::vector<uint8_t> MakeExplosionScene()
{
    const TimelinePart& part = *MainTimeline().Find("explosion");
    const int end = SceneEndFrame(0, part.LengthMs());
    SceneBuilder b(0, end);
    PictureRandom rnd(77);
    const qarVector centres[3] = {{0, 0, 0}, {-140, 60, -80}, {150, -40, 60}};
    const int blastAt[3] = {6, 6 + end / 3, 6 + 2 * end / 3};
    // the camera's eye, circling the blasts
    auto eye = [&](float t) {
        const float a = t / float(end) * kTau * 0.35f;
        return qarVector{520 * std::sin(a), 80 + 60 * std::sin(a * 2), 520 * std::cos(a)};
    };

    for (int k = 0; k < 3; ++k) {
        const qarVector c = centres[k];
        const int t0 = blastAt[k];
        const std::string n = std::to_string(k + 1);
        // Out of view before and after the blast, below the cameras' field and near enough that
        // the curve through a jump overshoots little.
        const qarVector away = c + qarVector{0, -800, 0};
        // the molten core: swells, then pulses (a looping morph) until it is spent
        ModelMesh core = Sphere(36, 12, 8);
        SphericalUv(core, {0, 0, 0}, 2, 1);
        qarMesh* coreMesh = b.Mesh("Core" + n, core, {b.Material(0x101, {}, "t_lava.jpg")}, away);
        std::vector<qarVector> big = core.vertices, lumpy = core.vertices;
        for (size_t i = 0; i < big.size(); ++i) {
            big[i] = big[i] * 1.5f;
            lumpy[i] = lumpy[i] * (1.3f + 0.35f * HashUnit(uint32_t(i), 0, 9));
        }
        coreMesh->AddMorphFrame(0, big);
        coreMesh->AddMorphFrame(6, lumpy);
        coreMesh->AddMorphFrame(12, big);
        coreMesh->morphFlags = 1 | 4;  // loop, normals recomputed
        coreMesh->SetMorphRange(0, 12);
        KeyPath(*coreMesh, {{0, away}});
        KeyJump(*coreMesh, t0, away, c);
        KeyJump(*coreMesh, t0 + 90, c, away);

        // the shell breaks into fragments that fly out tumbling
        for (int f = 0; f < 10; ++f) {
            // one draw a statement: the order of a call's arguments is the compiler's choice
            const float depth = rnd.Range(4, 10), height = rnd.Range(8, 18), width = rnd.Range(10, 22);
            ModelMesh chunk = Box(width, height, depth);
            Deform(chunk, [&](qarVector v) { return v * (0.8f + 0.4f * rnd.Unit()); });
            const float v0 = rnd.Unit(), u0 = rnd.Unit();
            PlanarUv(chunk, 2, 1.f / 24, 1.f / 24, u0, v0);
            qarVector dir{rnd.Range(-1, 1), rnd.Range(-0.6f, 1), rnd.Range(-1, 1)};
            dir.Normalize();
            const float reach = rnd.Range(180, 320);
            qarMesh* m = b.Mesh("Shard" + n + "_" + std::to_string(f + 1), chunk,
                                {b.Material(0x421, {}, "t_lava.jpg", "t_lava.jpg")}, away);
            KeyPath(*m, {{0, away}});
            KeyJump(*m, t0, away, c);
            KeyPathFn(*m, t0 + 10, t0 + 120, 10, [=](float t) {
                const float s = (t - t0) / 120.f;
                return c + dir * (reach * Burst(t, float(t0), 120)) + qarVector{0, -140 * s * s, 0};
            });
            KeyJump(*m, t0 + 122, c + dir * reach + qarVector{0, -140, 0}, away);
            const qarVector axis =
                qarVector{dir.z, 0.3f, -dir.x} / std::max(0.1f, qarVector{dir.z, 0.3f, -dir.x}.Length());
            KeySpin(*m, axis, t0, t0 + 120, rnd.Range(1, 3), 10);
        }
        // the shock ring spreads flat from the centre
        ModelMesh ring = Torus(20, 1.5f, 24, 6);
        CylindricalUv(ring, {0, 0, 0}, 4, 1.f / 8);
        qarMesh* ringMesh = b.Mesh("Shock" + n, ring, {b.Material(0x101, {}, "t_lava.jpg")}, away);
        for (int t = 0; t <= 60; t += 10) {
            std::vector<qarVector> v = ring.vertices;
            const float s = 1.f + 14.f * Burst(float(t), 0, 60);
            for (qarVector& p : v)
                p = {p.x * s, p.y * (1.f - 0.012f * t), p.z * s};
            ringMesh->AddMorphFrame(t0 + t, v);
        }
        KeyPath(*ringMesh, {{0, away}});
        KeyJump(*ringMesh, t0, away, c);
        KeyJump(*ringMesh, t0 + 62, c, away);
        // Fireballs that turn as they come nearer, and sparks that do not, thrown out in a ring
        // that faces the camera from a little in front of the core. Sprites are drawn in no
        // particular order, so a nearer one's square would cut a farther one's light: each
        // flies along a ray of its own, the sparks between the fireballs' rays and farther out,
        // the ring turns with the camera little enough that no two ever meet on screen, and they
        // leave it by flying on out of the picture, going back under it one at a time.
        qarVector view = c - eye(float(t0 + 40));
        view.Normalize();
        qarVector right = view.Cross({0, 1, 0});
        right.Normalize();
        const qarVector up = right.Cross(view);
        const qarVector front = c - view * 70.f;
        const float turn = rnd.Range(0, kTau);
        auto ray = [&](float angle) { return right * std::cos(angle) + up * std::sin(angle); };
        const qarVector rise{0, 30, 0};
        for (int f = 0; f < 5; ++f) {
            // uneven rays and reaches, so the burst is not a regular star
            const qarVector dir = ray(turn + kTau * (f + rnd.Range(-0.1f, 0.1f)) / 5.f);
            const float reach = rnd.Range(1.f, 1.25f);
            qarSprite* s = b.Sprite("Fire" + n + "_" + std::to_string(f + 1), away, rnd.Range(30, 36), "s_fire.gif", 1);
            KeyPath(*s, {{0, away}});
            KeyJump(*s, t0, away, front + dir * (90.f * reach));
            KeyPath(*s, {{t0 + 40, front + dir * (140.f * reach)},
                         {t0 + 78, front + dir * (190.f * reach) + rise},
                         {t0 + 105, front + dir * 1200.f + rise}});
            KeyJump(*s, t0 + 124 + 2 * f, front + dir * 1200.f + rise, away);
        }
        for (int f = 0; f < 5; ++f) {
            const qarVector dir = ray(turn + kTau * (f + 0.5f) / 5.f);
            qarSprite* s = b.Sprite("Spark" + n + "_" + std::to_string(f + 1), away, 10, "s_spark.gif", 0);
            KeyPath(*s, {{0, away}});
            KeyJump(*s, t0, away, front + dir * 150.f);
            KeyPath(*s,
                    {{t0 + 30, front + dir * 270.f}, {t0 + 58, front + dir * 380.f}, {t0 + 80, front + dir * 1200.f}});
            KeyJump(*s, t0 + 135 + 2 * f, front + dir * 1200.f, away);
        }
        // smoke that rises and stays
        ModelMesh smoke = Sphere(40, 10, 6);
        Scale(smoke, {1.4f, 0.8f, 1.4f});
        SphericalUv(smoke, {0, 0, 0}, 2, 1);
        qarMesh* sm = b.Mesh("Smoke" + n, smoke, {b.Material(0x011, {}, "t_smoke.jpg")}, away);
        KeyPath(*sm, {{0, away}});
        KeyJump(*sm, t0 + 20, away, c);
        KeyPath(*sm, {{t0 + 120, c + qarVector{20, 120, 0}}, {std::min(end, t0 + 220), c + qarVector{40, 200, 0}}});
        KeySpin(*sm, {0, 1, 0}, t0 + 20, std::min(end, t0 + 220), 0.5f, 20);
    }

    // the camera circles the blasts, its aim drifting to each blast in turn
    qarDummy* look = b.Dummy("BlastTarget", {0, 20, 0});
    qarCamera* cam = b.Camera("Camera01", {0, 80, 520}, look, LensForFov(70));
    KeyLookAt(*cam, 0, end, 15, eye, [&](float t) {
        const float k = std::clamp(t / float(end) * 3.f - 0.5f, 0.f, 2.f);
        const int i = std::min(int(k), 1);
        const float f = k - float(i);
        return centres[i] * (1 - f) + centres[i + 1] * f + qarVector{0, 20, 0};
    });
    KeyLens(*cam,
            {{0, LensForFov(70)}, {end / 3, LensForFov(55)}, {2 * end / 3, LensForFov(75)}, {end, LensForFov(60)}});
    KeyRoll(*cam, {{0, 0.f}, {end / 2, 0.25f}, {end, -0.1f}});
    Cuts(b.Scene(), {{0, cam}});
    return b.Bytes("xplode.qar");
}
