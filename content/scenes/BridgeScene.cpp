// pont.qar, the bungee jump: a stone-and-timber bridge over a river gorge. The jumper ("bungy")
// stands at the rail, dives, falls on the stretching cord ("Cylinder01", a morphing tube) to the
// river, rebounds and hangs at the top of the bounce on a slack, swinging cord ("Loft01", frames
// 860-915, a ping-pong morph), then drops again. Camera03 looks straight down on the fall: the
// part shows the jumper and the cord alone over its ground picture from there.
#include "scenes/Scenes.h"

#include "Timeline.h"
#include "model/ModelAnimation.h"
#include "model/ModelMesh.h"
#include "scenes/Figures.h"
#include "scenes/SceneBuilder.h"

#include "core/qarMatrix.h"
#include "scene/qarMesh.h"
#include "scene/qarCamera.h"
#include "scene/qarDummy.h"

#include <algorithm>
#include <cmath>

using namespace pictures;

namespace {

const qarVector kAnchor{0, 196, -28};  // the cord's knot under the deck's edge

// The jumper's ankles at frame t: on the deck, the dive, the fall, the rebound, the hang, the
// second drop.
qarVector Jumper(float t)
{
    if (t < 470)
        return {0, 206, -20};
    if (t < 500) {  // the dive: up and out over the edge
        const float s = (t - 470) / 30.f;
        return {0, 206 + 55 * std::sin(s * 3.14159f), -20 - 40 * s};
    }
    if (t < 640) {  // falling, slowed by the cord at the bottom
        const float s = (t - 500) / 140.f;
        return {0, 206 - 520 * (1 - std::cos(s * 1.5708f)), -60 - 20 * s};
    }
    if (t < 860) {  // rebound up to the top of the bounce
        const float s = (t - 640) / 220.f;
        return {10 * std::sin(s * 6.f), -314 + 330 * std::sin(s * 1.5708f), -80};
    }
    if (t < 915)  // the hang: the cord goes slack
        return {10 * std::sin((t - 860) * 0.05f), 16 + 4 * std::sin((t - 860) * 0.057f), -80};
    const float s = std::min(1.f, (t - 915) / 90.f);
    return {0, 16 - 300 * s * s, -80};
}

// The jumper's turn at frame t: he pitches forward over the dive into a swan dive, his back to
// the sky (from the bridge above he is seen spread out, not end on), straightens as the cord
// takes him, swings while he rebounds and hangs, and flips before the last drop; the cord
// twists him a little about himself.
qarQuaternion JumperTurn(float t)
{
    constexpr float kPi = 3.14159f;
    float a = 0;
    if (t > 470)
        a = std::min(kPi - 0.8f, (t - 470) / 40.f * kPi);
    if (t > 540)
        a = kPi - 0.8f + 0.45f * std::min(1.f, (t - 540) / 100.f);
    if (t > 640 && t < 860)
        a = kPi - 0.35f - 0.3f * std::sin((t - 640) * 0.05f);
    if (t >= 860)
        a = kPi - 0.35f + std::min(2.8f, (t - 860) / 60.f * 2.8f);
    const float spin = t > 500 ? 0.5f * std::sin((t - 500) * 0.012f) : 0.f;
    return AxisAngle({1, 0, 0}, -a) * AxisAngle({0, 1, 0}, spin);
}

// Where the cameras look: his chest, 60 over the ankles along his body.
qarVector JumperChest(float t)
{
    qarMatrix m;
    m.SetFromQuaternion(JumperTurn(t));
    qarVector up;
    m.TransformDirection({0, 60, 0}, up);
    return Jumper(t) + up;
}

// A tube from the origin to tip, rings of `sides` around it, bending down by sag in the middle.
std::vector<qarVector> Cord(const qarVector& tip, int rings, int sides, float radius, float sag, float wave)
{
    std::vector<qarVector> centre;
    for (int r = 0; r <= rings; ++r) {
        const float s = float(r) / rings;
        qarVector c = tip * s;
        c.y -= sag * std::sin(s * 3.14159f);
        c.x += wave * std::sin(s * 12.f);
        centre.push_back(c);
    }
    // each ring square to the cord there, so that the tube keeps its round section wherever it
    // runs (rings kept level flatten into a ribbon where the cord swings out sideways)
    std::vector<qarVector> v;
    for (int r = 0; r <= rings; ++r) {
        qarVector t = centre[size_t(std::min(r + 1, rings))] - centre[size_t(std::max(r - 1, 0))];
        t.Normalize();
        qarVector n1 = qarVector{1, 0, 0} - t * t.x;
        n1.Normalize();
        const qarVector n2 = t.Cross(n1);
        for (int k = 0; k < sides; ++k) {
            const float a = 6.2831853f * k / sides;
            v.push_back(centre[size_t(r)] + (n1 * std::cos(a) + n2 * std::sin(a)) * radius);
        }
    }
    return v;
}

// The faces of such a tube (ring r, side k), their outside facing out.
ModelMesh CordMesh(const std::vector<qarVector>& v, int rings, int sides)
{
    ModelMesh m;
    m.vertices = v;
    for (int r = 0; r < rings; ++r)
        for (int k = 0; k < sides; ++k) {
            const int a = r * sides + k, b2 = r * sides + (k + 1) % sides;
            m.AddFace({a, a + sides, b2 + sides, b2});
        }
    return m;
}

// Appends the face with its corners in the order that makes its normal point along want.
void AddFacing(ModelMesh& m, std::vector<int> corners, std::vector<int> uvs, const qarVector& want)
{
    m.AddFace(corners, uvs);
    if (m.FaceNormal(int(m.faces.size()) - 1).Dot(want) < 0) {
        std::reverse(corners.begin(), corners.end());
        std::reverse(uvs.begin(), uvs.end());
        m.faces.back() = {corners, uvs, 0};
    }
}

// The arch's soffit: a half circle of radius kArchRadius round kArchCentre from pier to pier.
constexpr float kArchRadius = 200.f, kArchTop = 188.f, kArchDepth = 35.f;
const qarVector kArchCentre{0, -20, 0};
constexpr int kArchSegments = 24;

qarVector ArchPoint(int k, float z)
{
    const float a = 3.1415927f * float(k) / kArchSegments;
    return {kArchCentre.x + kArchRadius * std::cos(a), kArchCentre.y + kArchRadius * std::sin(a), z};
}

// Both faces: strips from the soffit up to the deck's underside, mapped flat over the face
// (u across the span, v from the deck down to the springing) as the arch's picture is drawn.
ModelMesh ArchFaces()
{
    ModelMesh m;
    for (float z : {-kArchDepth, kArchDepth}) {
        for (int k = 0; k < kArchSegments; ++k) {
            const qarVector a = ArchPoint(k, z), b = ArchPoint(k + 1, z);
            const qarVector ta{a.x, kArchTop, z}, tb{b.x, kArchTop, z};
            std::vector<int> c, t;
            for (const qarVector& p : {a, b, tb, ta}) {
                c.push_back(m.AddVertex(p));
                t.push_back(
                    m.AddUv((p.x + kArchRadius) / (2 * kArchRadius), (kArchTop - p.y) / (kArchTop - kArchCentre.y)));
            }
            AddFacing(m, c, t, {0, 0, z});
        }
    }
    return m;
}

// The vault's underside, facing down into the opening; its courses run along the span.
ModelMesh ArchVault()
{
    ModelMesh m;
    for (int k = 0; k < kArchSegments; ++k) {
        const float u0 = 3.1415927f * kArchRadius * float(k) / kArchSegments / 128.f,
                    u1 = 3.1415927f * kArchRadius * float(k + 1) / kArchSegments / 128.f;
        const qarVector p[4] = {ArchPoint(k, -kArchDepth), ArchPoint(k + 1, -kArchDepth), ArchPoint(k + 1, kArchDepth),
                                ArchPoint(k, kArchDepth)};
        const float uv[4][2] = {{u0, 0}, {u1, 0}, {u1, 1}, {u0, 1}};
        std::vector<int> c, t;
        for (int i = 0; i < 4; ++i) {
            c.push_back(m.AddVertex(p[i]));
            t.push_back(m.AddUv(uv[i][0], uv[i][1]));
        }
        const qarVector mid = (p[0] + p[2]) * 0.5f;
        AddFacing(m, c, t, kArchCentre - qarVector{mid.x, mid.y, 0});
    }
    return m;
}

}  // namespace

std::vector<uint8_t> MakeBridgeScene()
{
    const int end = SceneEndFrame(0, MainTimeline().Find("bungee")->sceneMinMs);
    SceneBuilder b(0, end);

    // the gorge: two rock walls, grass on top, the river below
    for (float side : {-1.f, 1.f}) {
        ModelOutline wall;
        for (int i = 0; i <= 12; ++i) {
            const float y = -320 + 52 * i;
            wall.push_back({side * (260 + 70 * std::sin(i * 1.3f) + 25 * std::sin(i * 3.7f) + i * 8.f), y});
        }
        wall.push_back({side * 1400, 304});
        wall.push_back({side * 1400, -320});
        if (side > 0)
            std::reverse(wall.begin(), wall.end());
        ModelMesh rock = Extrude({wall}, 1600);
        Translate(rock, {0, 0, -800});
        PlanarUv(rock, 0, 1.f / 160, 1.f / 160);
        b.Mesh(side < 0 ? "GorgeWest" : "GorgeEast", rock, {b.Material(0x001, {}, "t_rock.jpg")}, {0, 0, 0});
        ModelMesh top = Box(1000, 6, 1600);
        PlanarUv(top, 1, 1.f / 128, 1.f / 128);
        b.Mesh(side < 0 ? "GrassWest" : "GrassEast", top, {b.Material(0x001, {}, "t_grass.jpg")}, {side * 900, 306, 0});
    }
    ModelMesh dome = Sphere(4000, 16, 8);
    FlipFaces(dome);
    SphericalUv(dome, {0, 0, 0}, 2, 1);
    b.Mesh("SkyDome", dome, {b.Material(0x009, {}, "t_sky.jpg", "", 0)}, {0, -300, 0});
    ModelMesh river = Box(900, 4, 1600);
    PlanarUv(river, 1, 1.f / 200, 1.f / 200);
    qarMesh* water = b.Mesh("River", river, {b.Material(0x031, {}, "t_water.jpg", "e_sky.jpg")}, {0, -318, 0});
    KeyPath(*water, {{0, {0, -318, 0}}, {end, {0, -318, 40}}});

    // the bridge: deck, two stone piers with an arch between them, railings
    ModelMesh deck = Box(1100, 16, 70);
    PlanarUv(deck, 1, 1.f / 64, 1.f / 64);
    b.Mesh("Deck", deck, {b.Material(0x009, {}, "t_wood.jpg")}, {0, 196, 0});
    for (float side : {-1.f, 1.f}) {
        ModelMesh pier = Box(60, 520, 80);
        PlanarUv(pier, 2, 1.f / 64, 1.f / 64);
        b.Mesh(side < 0 ? "PierWest" : "PierEast", pier, {b.Material(0x009, {}, "t_stone.jpg")}, {side * 230, -70, 0});
    }
    // railings: timber posts and a handrail, iron balusters on keyed panels between the posts
    for (float side : {-1.f, 1.f}) {
        ModelMesh posts, panels;
        for (int i = 0; i <= 11; ++i) {  // none in the middle, where the jumper stands
            ModelMesh post = Box(7, 46, 7);
            Translate(post, {-550.f + 100.f * float(i), 227, side * 34});
            Merge(posts, post);
        }
        for (int i = 0; i < 11; ++i) {
            ModelMesh panel = Box(93, 36, 1);
            Translate(panel, {-500.f + 100.f * float(i), 224, side * 34});
            Merge(panels, panel);
        }
        ModelMesh handrail = Box(1110, 5, 9);
        Translate(handrail, {0, 251.5f, side * 34});
        Merge(posts, handrail);
        PlanarUv(posts, 2, 1.f / 64, 1.f / 64);
        qarMaterial* timber = b.Material(0x001, {}, "t_wood.jpg");
        b.Mesh(side < 0 ? "RailPostsNorth" : "RailPostsSouth", posts, {timber}, {0, 0, 0});
        b.Mesh(side < 0 ? "RailNorth" : "RailSouth", panels, {b.Material(0x209, {}, "t_rail.gif")}, {0, 0, 0});
    }
    // the arch between the piers: a ring of voussoirs and the spandrel walls over it up to the
    // deck on both faces, and the barrel of the vault under it
    b.Mesh("Arch", ArchFaces(), {b.Material(0x009, {}, "t_arch.jpg")}, {0, 0, 0});
    b.Mesh("ArchVault", ArchVault(), {b.Material(0x009, {}, "t_vault.jpg")}, {0, 0, 0});

    // the jumper, his ankles where the cord is tied: he waits at the rail with his arms down,
    // spreads them as he dives (a morph through the dive's poses), falls head first turning
    // slowly on the cord, swings while he hangs and flips before the last drop
    qarMesh* jumper = b.Mesh("bungy", JumperFigure(0).All(), {b.Material(0x001, {}, "t_jumper.jpg")}, Jumper(0));
    jumper->AddMorphFrame(0, JumperFigure(0).All().vertices);
    for (int i = 0; i <= 5; ++i)
        jumper->AddMorphFrame(466 + 4 * i, JumperFigure(float(i) / 5.f).All().vertices);
    KeyPathFn(*jumper, 0, end, 6, [](float t) { return Jumper(t); });
    KeyRotationFn(*jumper, 440, end, 10, JumperTurn);

    // the cord: stretched while falling and rebounding, slack at the top of the bounce
    constexpr int kRings = 12, kSides = 5;
    qarMesh* cord =
        b.Mesh("Cylinder01", CordMesh(Cord(Jumper(0) - kAnchor, kRings, kSides, 2.5f, 0, 0), kRings, kSides),
               b.FlatShades(Hex(0x30e060), 1), kAnchor);
    for (int t = 0; t <= end; t += 5)
        cord->AddMorphFrame(t, Cord(Jumper(float(t)) - kAnchor, kRings, kSides, 2.5f, t < 470 ? 30.f : 0.f, 0));
    cord->morphFlags = 4;  // the scene's time, normals recomputed
    const qarVector hang = Jumper(887) - kAnchor;
    qarMesh* loft = b.Mesh("Loft01", CordMesh(Cord(hang, kRings, kSides, 2.5f, 60, 20), kRings, kSides),
                           b.FlatShades(Hex(0x30e060), 1), kAnchor);
    loft->AddMorphFrame(0, Cord(hang, kRings, kSides, 2.5f, 60, 20));
    loft->AddMorphFrame(14, Cord(hang, kRings, kSides, 2.5f, 90, -25));
    loft->morphFlags = 2 | 4;  // back and forth, normals recomputed
    loft->SetMorphRange(0, 14);

    // cameras
    qarDummy* look = b.Dummy("JumperTarget", Jumper(0));
    KeyPathFn(*look, 0, end, 6, [](float t) { return JumperChest(t); });
    qarDummy* bridge = b.Dummy("BridgeTarget", {0, 120, 0});
    qarCamera* wide = b.Camera("Camera01", {-900, 520, 1100}, bridge, LensForFov(70));
    KeyPath(*wide, {{0, {-900, 520, 1100}}, {150, {-600, 440, 950}}, {300, {-300, 400, 820}}});
    KeyRoll(*wide, {{0, -0.1f}, {300, 0.05f}});
    qarCamera* close = b.Camera("Camera02", {160, 260, -200}, look, LensForFov(60));
    KeyLens(*close, {{300, LensForFov(60)}, {400, LensForFov(35)}, {470, LensForFov(25)}});
    qarCamera* down = b.Camera("Camera03", {0, 720, -150}, look, LensForFov(55));
    KeyPathFn(*down, 470, 860, 15, [](float t) { return qarVector{0, 720, -150 + 10.f * std::sin(t * 0.02f)}; });
    KeyRoll(*down, {{470, 0.f}, {640, 1.2f}, {860, 2.4f}});
    // closing in on the jumper as he falls away, wider again for the rebound
    KeyLens(*down, {{470, LensForFov(55)},
                    {560, LensForFov(34)},
                    {640, LensForFov(24)},
                    {760, LensForFov(30)},
                    {860, LensForFov(45)}});
    qarCamera* up = b.Camera("Camera04", {200, -290, 300}, look, LensForFov(80));
    KeyRoll(*up, {{860, 0.2f}, {end, -0.3f}});
    Cuts(b.Scene(), {{0, wide}, {300, close}, {480, down}, {860, up}});
    return b.Bytes("pont.qar");
}
