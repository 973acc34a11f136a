// baby.qar: a nursery at night. A baby lies in a wooden cot under a turning mobile: its body
// breathes and kicks slowly (a looping morph with its normals recomputed), its eyes blink now
// and then (face events swap open eyes for lids). The mobile hangs from a crane on the cot's
// head end: a hub turning slowly, five toys on strings turning on their own. Moonlight comes in
// through a curtained window; a lamp glows on the chest of drawers; a teddy bear and letter
// blocks sit on the rug; the ceiling is painted as a night sky. Two cameras: a slow dolly with
// a zooming lens along the cot, and a view up at the mobile from beside it.
#include "scenes/Scenes.h"

#include "Timeline.h"
#include "model/ModelAnimation.h"
#include "model/ModelMesh.h"
#include "scenes/Figures.h"
#include "scenes/SceneBuilder.h"

#include "scene/qarMesh.h"
#include "scene/qarCamera.h"
#include "scene/qarDummy.h"

#include <algorithm>
#include <array>
#include <cmath>

using namespace pictures;

namespace {

constexpr float kTau = 6.2831853f;
constexpr float kRoom = 450, kHeight = 500;  // half the floor's side; the ceiling's height

// A quad through the four corners (anticlockwise seen from its front) mapped with the four
// texture coordinates.
ModelMesh Quad(const qarVector (&p)[4], const float (&uv)[4][2])
{
    ModelMesh m;
    std::vector<int> c, t;
    for (int i = 0; i < 4; ++i) {
        c.push_back(m.AddVertex(p[i]));
        t.push_back(m.AddUv(uv[i][0], uv[i][1]));
    }
    m.AddFace(c, t);
    return m;
}

// A curtain hanging from y top to y bottom at the wall, its folds along x from x0 to x1: a strip
// folding in and out, two folds to each repeat of its texture.
ModelMesh Curtain(float x0, float x1, float top, float bottom, float wallZ, int folds)
{
    ModelMesh m;
    const int n = folds * 2;
    std::vector<int> up, down, tu, td;
    for (int i = 0; i <= n; ++i) {
        const float x = x0 + (x1 - x0) * float(i) / float(n), z = wallZ + (i % 2 ? 4.f : 14.f);
        up.push_back(m.AddVertex({x, top, z}));
        down.push_back(m.AddVertex({x, bottom, z + (i % 2 ? 2.f : 4.f)}));
        const float u = float(i) / 4.f;
        tu.push_back(m.AddUv(u, 0));
        td.push_back(m.AddUv(u, 1));
    }
    for (int i = 0; i < n; ++i)
        m.AddFace({down[size_t(i)], down[size_t(i) + 1], up[size_t(i) + 1], up[size_t(i)]},
                  {td[size_t(i)], td[size_t(i) + 1], tu[size_t(i) + 1], tu[size_t(i)]});
    return m;
}

// A letter block: a cube whose sides show the letters of the blocks' texture in turn.
ModelMesh Block(float size, int first)
{
    ModelMesh m = Box(size, size, size);
    for (size_t f = 0; f < m.faces.size(); ++f) {
        const int cell = (first + int(f)) % 4;
        const float u0 = 0.5f * float(cell % 2), v0 = 0.5f * float(cell / 2);
        for (int& t : m.faces[f].uvs) {
            ModelUv& uv = m.uvs[size_t(t)];
            uv = {u0 + 0.01f + uv.u * 0.48f, v0 + 0.01f + uv.v * 0.48f};
        }
    }
    return m;
}

}  // namespace

std::vector<uint8_t> MakeBabyScene()
{
    const int end = SceneEndFrame(0, MainTimeline().Find("baby")->sceneMinMs);
    SceneBuilder b(0, end);
    const qarVector lamp{-0.3f, 0.8f, 0.5f};  // towards the lamp, for the flat-lit pieces

    // The room: four walls of wallpaper over panelling, the night sky painted on the ceiling,
    // floorboards; each a little larger than the room so that their edges overlap.
    {
        const float r = kRoom + 8, h = kHeight + 8, reps = 2 * r / 225.f;
        const qarVector walls[4][2] = {{{-r, 0, -kRoom}, {r, 0, -kRoom}},
                                       {{r, 0, -r}, {r, 0, r}},
                                       {{r, 0, kRoom}, {-r, 0, kRoom}},
                                       {{-kRoom, 0, r}, {-kRoom, 0, -r}}};
        ModelMesh room;
        for (int i = 0; i < 4; ++i) {
            qarVector a = walls[i][0], c = walls[i][1];
            if (i == 1 || i == 3)
                a.x = c.x = i == 1 ? kRoom : -kRoom;
            const qarVector p[4] = {a + qarVector{0, -8, 0}, c + qarVector{0, -8, 0}, c + qarVector{0, h, 0},
                                    a + qarVector{0, h, 0}};
            Merge(room, Quad(p, {{0, 1}, {reps, 1}, {reps, 0}, {0, 0}}));
        }
        b.Mesh("Nursery", room, {b.Material(0x009, {}, "t_nursery.jpg")}, {0, 0, 0});
        const qarVector ceiling[4] = {{-r, kHeight, r}, {r, kHeight, r}, {r, kHeight, -r}, {-r, kHeight, -r}};
        ModelMesh top = Quad(ceiling, {{0, 1}, {1, 1}, {1, 0}, {0, 0}});
        FlipFaces(top);
        b.Mesh("NurseryCeiling", top, {b.Material(0x009, {}, "t_nightsky.jpg")}, {0, 0, 0});
        const qarVector floor[4] = {{-r, 0, r}, {r, 0, r}, {r, 0, -r}, {-r, 0, -r}};
        const float f = 2 * r / 128.f;
        b.Mesh("NurseryFloor", Quad(floor, {{0, f}, {f, f}, {f, 0}, {0, 0}}), {b.Material(0x009, {}, "t_boards.jpg")},
               {0, 0, 0});
    }
    ModelMesh rug = Cylinder(160, 1, 16);
    PlanarUv(rug, 1, 1.f / 320, 1.f / 320, 0.5f, 0.5f);
    b.Mesh("Rug", rug, {b.Material(0x001, {}, "t_rug.jpg")}, {60, 0.3f, 150});

    // the window in the back wall: the night outside, its frame and bars, curtains either
    // side, and the moonlight falling in (translucent)
    {
        const float x0 = -350, x1 = -150, y0 = 200, y1 = 390, z = -kRoom + 1;
        const qarVector pane[4] = {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}};
        b.Mesh("Window", Quad(pane, {{0, 1}, {1, 1}, {1, 0}, {0, 0}}), {b.Material(0x001, {}, "t_window.jpg")},
               {0, 0, 0});
        ModelMesh frame;
        for (const auto& [cx, cy, w, h] : {std::array<float, 4>{(x0 + x1) / 2, y0, x1 - x0 + 16, 10},
                                           {(x0 + x1) / 2, y1, x1 - x0 + 16, 10},
                                           {x0, (y0 + y1) / 2, 10, y1 - y0 + 16},
                                           {x1, (y0 + y1) / 2, 10, y1 - y0 + 16},
                                           {(x0 + x1) / 2, (y0 + y1) / 2, 6, y1 - y0},
                                           {(x0 + x1) / 2, (y0 + y1) / 2, x1 - x0, 6}}) {
            ModelMesh bar = Box(w, h, 8);
            Translate(bar, {cx, cy, z + 3});
            Merge(frame, bar);
        }
        b.LitMesh("WindowFrame", frame, Hex(0xf4f0e6), lamp, {0, 0, 0}, nullptr, 0.55f);
        // a net curtain over the panes, its lace half through
        const qarVector net[4] = {{x0, y0, z + 9}, {x1, y0, z + 9}, {x1, y1 + 20, z + 9}, {x0, y1 + 20, z + 9}};
        b.Mesh("NetCurtain", Quad(net, {{0, 1.7f}, {2, 1.7f}, {2, 0}, {0, 0}}), {b.Material(0x211, {}, "t_lace.gif")},
               {0, 0, 0});
        qarMaterial* cloth = b.Material(0x001, {}, "t_curtain.jpg");
        b.Mesh("CurtainLeft", Curtain(x0 - 70, x0 + 20, 430, 150, -kRoom, 3), {cloth}, {0, 0, 0});
        b.Mesh("CurtainRight", Curtain(x1 - 20, x1 + 70, 430, 150, -kRoom, 3), {cloth}, {0, 0, 0});
        b.LitMesh("CurtainRod", FigureLimb({x0 - 90, 436, z + 12}, {x1 + 90, 436, z + 12}, {0, 1, 0}, 3, 3, 6, 0, 0),
                  Hex(0xd0a060), lamp, {0, 0, 0});
        const qarVector beam[4] = {
            {x0 + 10, y0, z + 2}, {x1 - 10, y0, z + 2}, {x1 + 60, 1, z + 330}, {x0 + 40, 1, z + 330}};
        b.Mesh("Moonlight", Quad(beam, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}), {b.Material(0x010, ToColour(Hex(0x6878a8)))},
               {0, 0, 0});
    }

    // the chest of drawers by the back wall with a lamp, the teddy and the letter blocks
    {
        ModelMesh chest = Box(150, 130, 70);
        chest.faces[0].material = 1;  // the front (+z) shows the drawers
        b.Mesh("Drawers", chest, {b.Material(0, ToColour(Hex(0xe8e0cc))), b.Material(0x001, {}, "t_drawers.jpg")},
               {220, 65, -kRoom + 36});
        ModelMesh base = Lathe({{0, 0}, {16, 0}, {16, 0}, {14, 6}, {4, 10}, {3, 40}, {0, 40}}, 10);
        b.LitMesh("LampBase", base, Hex(0x70a8d0), lamp, {250, 130, -kRoom + 36});
        ModelMesh shade = Lathe({{30, 0}, {18, 34}}, 12), inside = shade;
        Merge(shade, FlipFaces(inside));
        b.Mesh("LampShade", shade, {b.Material(0, ToColour(Hex(0xffe0a0)))}, {250, 166, -kRoom + 36});
        b.Sprite("LampGlow", {250, 185, -kRoom + 36}, 70, "s_glow.gif", 0);
        b.Mesh("Teddy", TeddyFigure(), {b.Material(0x001, {}, "t_teddy.jpg")}, {190, 130, -kRoom + 40}, nullptr, 0,
               AxisAngle({0, 1, 0}, 3.1415927f + 0.3f));
        qarMaterial* blocks = b.Material(0x001, {}, "t_blocks.jpg");
        b.Mesh("BlockA", Block(24, 0), {blocks}, {150, 12, 230}, nullptr, 0, AxisAngle({0, 1, 0}, 0.3f));
        b.Mesh("BlockB", Block(24, 1), {blocks}, {180, 12, 250}, nullptr, 0, AxisAngle({0, 1, 0}, -0.5f));
        b.Mesh("BlockC", Block(24, 2), {blocks}, {162, 36, 238}, nullptr, 0, AxisAngle({0, 1, 0}, 0.1f));
    }

    // the cot: turned posts at the corners, rails, barred sides (keyed), a mattress in a fitted
    // sheet and a quilt folded at its foot
    {
        ModelOutline turned = {{6, 0}, {6, 150}, {8, 160}, {8, 190}, {6, 196}, {9, 204}, {6, 212}, {0, 214}};
        ModelMesh posts, rails;
        for (float x : {-135.f, 135.f})
            for (float z : {-80.f, 80.f}) {
                ModelMesh p = Lathe(turned, 6);
                Translate(p, {x, 0, z});
                Merge(posts, p);
            }
        // the side towards the room is let down, as it is while the baby is watched
        constexpr float kDropTop = 150;
        for (float y : {78.f, 194.f}) {
            for (float z : {-80.f, 80.f}) {
                ModelMesh r = Box(262, 8, 7);
                Translate(r, {0, z > 0 && y > 100 ? kDropTop : y, z});
                Merge(rails, r);
            }
            for (float x : {-135.f, 135.f}) {
                ModelMesh r = Box(7, 8, 152);
                Translate(r, {x, y, 0});
                Merge(rails, r);
            }
        }
        Merge(posts, rails);
        PlanarUv(posts, 0, 1.f / 60, 1.f / 60);
        b.Mesh("CotFrame", posts, {b.Material(0x001, {}, "t_wood.jpg")}, {0, 0, 0});
        qarMaterial* barsLook = b.Material(0x201, {}, "t_cotbars.gif");
        for (int i = 0; i < 4; ++i) {
            const bool longSide = i < 2;
            const float top = i == 0 ? kDropTop : 194.f, height = top - 82.f;
            ModelMesh bars = Box(longSide ? 262 : 152, height, 1);
            if (longSide)
                PlanarUv(bars, 2, 1.f / 131, 1.f / height, 0, 0);
            const qarQuaternion r = longSide ? qarQuaternion{} : AxisAngle({0, 1, 0}, 1.5707963f);
            const qarVector at = longSide ? qarVector{0, 82 + height / 2, i == 0 ? 80.f : -80.f}
                                          : qarVector{i == 2 ? 135.f : -135.f, 136, 0};
            b.Mesh("CotBars0" + std::to_string(i + 1), bars, {barsLook}, at, nullptr, 0, r);
        }
        ModelMesh mattress = Box(262, 16, 152);
        PlanarUv(mattress, 1, 1.f / 128, 1.f / 128);
        b.Mesh("Mattress", mattress, {b.Material(0x001, {}, "t_sheet.jpg")}, {0, 98, 0});
        ModelMesh quilt = Box(56, 10, 146);
        PlanarUv(quilt, 1, 1.f / 128, 1.f / 128);
        b.Mesh("Quilt", quilt, {b.Material(0x001, {}, "t_quilt.jpg")}, {100, 103, 0});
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
    const std::vector<int32_t> open(baby.openEyes.begin(), baby.openEyes.end()),
        lids(baby.lids.begin(), baby.lids.end());
    // Blinks. Passing an event hides its second list and shows the next event's first list at
    // once; so an event at t {open, open} closes the eyes at t, and the one at t + 6
    // {lids, lids} opens them again six frames later. The first event hides the lids.
    babyHead->faceEvents[0] = {open, lids};
    for (int t = 100; t + 6 < end; t += 137) {
        babyHead->faceEvents[t] = {open, open};
        babyHead->faceEvents[t + 6] = {lids, lids};
    }
    KeyRotationFn(*babyHead, 0, end, 30, [](float t) { return AxisAngle({0, 0, 1}, 0.08f * std::sin(t * 0.02f)); });

    // The mobile: a crane from the cot's head end, a hub turning under its tip with five arms,
    // a toy on a string from each, each toy turning on its own.
    const qarVector tip{-10, 350, 0};
    {
        ModelMesh crane = FigureLimb({-137, 190, 0}, {-137, 352, 0}, {1, 0, 0}, 2.5f, 2.5f, 6, 0, 0);
        Merge(crane, FigureLimb({-137, 352, 0}, tip, {0, 1, 0}, 2.5f, 2, 6, 0, 0));
        b.LitMesh("MobileCrane", crane, Hex(0xf4f0e6), lamp, {0, 0, 0}, nullptr, 0.5f);
    }
    qarDummy* hub = b.Dummy("MobileHub", tip - qarVector{0, 16, 0});
    KeySpin(*hub, {0, 1, 0}, 0, end, float(end) / 600.f, 10);
    {
        ModelMesh parts = Cone(9, 2, 12, 10);  // the hub, hanging from its thread
        Merge(parts, FigureLimb({0, 10, 0}, {0, 16, 0}, {1, 0, 0}, 0.6f, 0.6f, 3, 0, 0));
        for (int i = 0; i < kMobileToyCount; ++i) {
            const float a = kTau * float(i) / kMobileToyCount;
            const qarVector out{58 * std::cos(a), -4, 58 * std::sin(a)};
            Merge(parts, FigureLimb({0, 2, 0}, out, {0, 1, 0}, 1.1f, 0.9f, 4, 0, 0));
        }
        b.LitMesh("MobileArms", parts, Hex(0xe8d8b0), lamp, {0, 0, 0}, hub, 0.5f);
    }
    qarMaterial* toys = b.Material(0x001, {}, "t_toys.jpg");
    for (int i = 0; i < kMobileToyCount; ++i) {
        const float a = kTau * float(i) / kMobileToyCount;
        const float drop = 42.f + 14.f * float(i % 3);
        qarDummy* arm = b.Dummy("MobileArm0" + std::to_string(i + 1), {58 * std::cos(a), -4, 58 * std::sin(a)}, hub);
        b.LitMesh("String0" + std::to_string(i + 1),
                  FigureLimb({0, 0, 0}, {0, -drop + 12, 0}, {1, 0, 0}, 0.5f, 0.5f, 3, 0, 0), Hex(0xffffff), lamp,
                  {0, 0, 0}, arm, 0.8f);
        qarMesh* m = b.Mesh("Toy0" + std::to_string(i + 1), MobileToy(i), {toys}, {0, -drop, 0}, arm);
        KeySpin(*m, {0, 1, 0}, 0, end, (i % 2 ? -1.f : 1.f) * float(end) / (150.f + 40.f * float(i)), 8);
    }
    // a rattle beside the baby, rocking
    ModelMesh rattle = Sphere(9, 8, 5);
    ModelMesh handle = Cylinder(2, 24, 5);
    Translate(handle, {0, -30, 0});
    Merge(rattle, handle);
    SphericalUv(rattle, {0, 0, 0}, 2, 1);
    qarMesh* r = b.Mesh("Rattle", rattle, {b.Material(0x431, {}, "t_board.jpg", "e_disco.jpg")}, {60, 110, 55});
    KeyRotationFn(*r, 0, end, 12, [](float t) { return AxisAngle({1, 0, 0}, 1.5f + 0.12f * std::sin(t * 0.15f)); });

    // the dolly runs along the let-down side, looking down into the cot; the other camera lies
    // beside the baby and looks up at the mobile, turning
    qarDummy* look = b.Dummy("CotTarget", {-20, 118, 0});
    qarCamera* dolly = b.Camera("Camera01", {-380, 380, 420}, look, LensForFov(60));
    KeyPathFn(*dolly, 0, end, 20, [end](float t) {
        const float s = t / float(end);
        return qarVector{-380 + 600 * s, 380 - 70 * s, 420 - 90 * std::sin(s * 3.14159f)};
    });
    KeyLens(*dolly, {{0, LensForFov(60)}, {end / 2, LensForFov(38)}, {end, LensForFov(50)}});
    qarCamera* under = b.Camera("Camera02", {70, 128, -55}, hub, LensForFov(85));
    KeyRoll(*under, {{0, 0.f}, {end, 1.f}});
    Cuts(b.Scene(), {{0, dolly}, {end / 3, under}, {end / 2, dolly}, {end * 5 / 6, under}});
    return b.Bytes("baby.qar");
}
