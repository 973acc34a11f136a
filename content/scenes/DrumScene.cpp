// batterie.qar: the drummer in his studio. The kit stands where the drummer's pose table puts
// the stick tips at contact (the pose table is shared with the drummer part), so every stroke
// lands on its drum or cymbal; the body is built in the rest pose, one mesh per node the part
// drives ("tronc", "epaule", "avbras", "main" and the cap), each modelled from its node towards
// the next link of the arm, so that the solver's turns swing the limbs where they belong. The
// room ("Shape05" walls, "plafond01" ceiling, "sol01" floor) can be switched off by the
// effects. Six cameras, cut by the drum module's camera commands.
#include "scenes/Scenes.h"

#include "Timeline.h"
#include "model/ModelAnimation.h"
#include "model/ModelMesh.h"
#include "parts/DrummerPoses.h"
#include "scenes/Figures.h"
#include "scenes/SceneBuilder.h"

#include "core/qarMath.h"
#include "scene/qarMesh.h"
#include "scene/qarCamera.h"
#include "scene/qarDummy.h"

#include <cmath>
#include <map>

using namespace pictures;

namespace {

qarVector V(const DrummerPoint& p) { return {p.x, p.y, p.z}; }
qarVector Contact(int side, int pose) { return V(kDrummerPoses[side][3 * pose]); }

// A tapered limb from `from` to `to` (relative to the node at origin): a lathe along y turned
// onto the direction.
ModelMesh Limb(const qarVector& origin, const qarVector& from, const qarVector& to, float r0, float r1,
               int segments = 8)
{
    const qarVector d = to - from;
    const float len = d.Length();
    ModelMesh m =
        Lathe({{0, 0}, {r0 * 0.7f, 0}, {r0, r0 * 0.4f}, {r1, len - r1 * 0.4f}, {r1 * 0.7f, len}, {0, len}}, segments);
    // y onto d: tilt from y by the angle to d, about the horizontal axis y x d
    const float tilt = qarAcos(std::clamp(d.y / len, -1.f, 1.f));
    const float heading = qarAtan2(d.x, d.z);
    RotateX(m, tilt);
    RotateY(m, heading);
    return Translate(m, from - origin);
}

// A drum: a shell hanging from its head at y 0, the head's top at y 0.
ModelMesh DrumShell(float r, float depth, int segments = 16)
{
    return Lathe({{r * 0.95f, -depth},
                  {r, -depth},
                  {r, -depth},
                  {r, -1},
                  {r, -1},
                  {r * 1.04f, -0.5f},
                  {r * 1.04f, 0.5f},
                  {r, 0.5f}},
                 segments);
}
ModelMesh DrumHead(float r, int segments = 16)
{
    return Lathe({{0, -0.5f}, {r, -0.5f}, {r, -0.5f}, {r, -0.0f}, {r, 0.f}, {0, 0.f}}, segments);
}

// A cymbal whose top surface falls from the bell at the centre to the rim at y 0.
ModelMesh Cymbal(float r, int segments = 16)
{
    return Lathe({{0, 3.5f}, {6, 2.5f}, {r, -0.6f}, {r, -0.6f}, {r, 0.f}, {r, 0.f}, {6, 4.f}, {0, 5.5f}}, segments);
}

// Where an instrument played by both sticks at pose goes: beyond the midpoint of the two
// contacts, away from the drummer, so that both tips land inside its rim.
qarVector Beyond(int pose, float push)
{
    const qarVector mid = (Contact(0, pose) + Contact(1, pose)) * 0.5f;
    qarVector away = mid - V(kDrummerRestTronc);
    away.y = 0;
    away.Normalize();
    return mid + away * push;
}

// The faces of m whose plane normal (unit) passes keep, with the vertices they use.
template <class Keep>
ModelMesh FacesAlong(const ModelMesh& m, Keep keep)
{
    ModelMesh out;
    std::map<int, int> vertex, uv;
    for (size_t f = 0; f < m.faces.size(); ++f) {
        qarVector n = m.FaceNormal(int(f));
        n.Normalize();
        if (!keep(n))
            continue;
        ModelFace face = m.faces[f];
        for (int& c : face.corners)
            c = vertex.count(c) ? vertex[c] : (vertex[c] = out.AddVertex(m.vertices[size_t(c)]));
        for (int& t : face.uvs)
            t = uv.count(t) ? uv[t] : (uv[t] = out.AddUv(m.uvs[size_t(t)].u, m.uvs[size_t(t)].v));
        out.faces.push_back(face);
    }
    return out;
}

}  // namespace

std::vector<uint8_t> MakeDrumScene()
{
    const int end = DrumSceneEndFrame();
    SceneBuilder b(0, end);
    const qarVector key{0.5f, 0.9f, 0.6f};

    // The room: one closed box seen from inside, its walls, ceiling and floor three meshes that
    // meet edge to edge, so every view from within is covered by them alone. All three are
    // opaque: what the effects draw over the room blends with this frame's room.
    ModelMesh room = Room(894, 417, 894, 150);
    Translate(room, {0, 208.5f, 0});
    ModelMesh walls = FacesAlong(room, [](const qarVector& n) { return std::fabs(n.y) < 0.5f; });
    CylindricalUv(walls, {0, 0, 0}, 8, 1.f / 110);
    b.Mesh("Shape05", walls, {b.Material(0x001, {}, "t_foam.jpg")}, {0, 0, 0});
    ModelMesh ceiling = FacesAlong(room, [](const qarVector& n) { return n.y < -0.5f; });
    PlanarUv(ceiling, 1, 1.f / 150, 1.f / 150);
    b.Mesh("plafond01", ceiling, {b.Material(0x001, {}, "t_ceiling.jpg")}, {0, 0, 0});
    ModelMesh floor = FacesAlong(room, [](const qarVector& n) { return n.y > 0.5f; });
    PlanarUv(floor, 1, 1.f / 120, 1.f / 120);
    b.Mesh("sol01", floor, {b.Material(0x009, {}, "t_wood.jpg")}, {0, 0, 0});
    b.Mesh("Rug", Cylinder(170, 1, 20), {b.Material(0x010, ToColour(Hex(0x802020)))}, {-40, 0.5f, -20});

    // drums: shells of wood with a chrome sheen, skins with the kit's ring
    qarMaterial* shell = b.Material(0x021, {}, "t_wood.jpg", "e_chrome.jpg");
    qarMaterial* skin = b.Material(0x001, {}, "t_drumhd.jpg");
    qarMaterial* chrome = b.Material(0x020, {}, "", "e_chrome.jpg");
    struct DrumSpec {
        const char* name;
        int pose;
        float radius, depth, push;
    };
    const DrumSpec drums[] = {
        {"Snare", 0, 26, 16, 10}, {"TomHigh", 1, 22, 22, 10}, {"TomMid", 2, 22, 24, 10}, {"FloorTom", 3, 27, 60, 10}};
    for (const DrumSpec& d : drums) {
        qarVector at = Beyond(d.pose, d.push);
        at.y = Contact(0, d.pose).y - 1.f;  // the stick's tip rests on the skin
        ModelMesh s = DrumShell(d.radius, d.depth);
        CylindricalUv(s, {0, 0, 0}, 3, 1.f / 40);
        qarMesh* drum = b.Mesh(d.name, s, {shell}, at);
        ModelMesh h = DrumHead(d.radius);
        PlanarUv(h, 1, 0.5f / d.radius, 0.5f / d.radius, 0.5f, 0.5f);
        b.Mesh(std::string(d.name) + "Head", h, {skin}, {0, 0, 0}, drum);
        // a stand down to the floor
        b.Mesh(std::string(d.name) + "Stand", Cylinder(1.5f, at.y - d.depth, 6, false), {chrome}, {0, -at.y, 0}, drum);
    }
    // the bass drum lies on its side in front of the drummer, its beater on a pivot at the pedal
    ModelMesh kick = DrumShell(44, 40, 20);
    RotateX(kick, 1.5707963f);
    CylindricalUv(kick, {0, 0, 0}, 3, 1.f / 40);
    b.Mesh("BassDrum", kick, {shell}, {-40, 46, -40});
    ModelMesh kickHead = DrumHead(44, 20);
    RotateX(kickHead, 1.5707963f);
    PlanarUv(kickHead, 2, 0.5f / 44, 0.5f / 44, 0.5f, 0.5f);
    b.Mesh("BassDrumHead", kickHead, {skin}, {-40, 46, -40});
    ModelMesh beater = Limb({0, 0, 0}, {0, 0, 0}, {0, 40, 10}, 1.2f, 1.2f, 6);
    ModelMesh felt = Sphere(5, 8, 5);
    Translate(felt, {0, 40, 10});
    Merge(beater, felt.Material(1));
    b.Mesh("batte", beater, {chrome, b.Material(0, ToColour(Hex(0xf0f0f0)))}, {-40, 8, -18});

    // cymbals on their origins, placed where the sticks meet them
    qarMaterial* brass = b.Material(0x020, {}, "", "e_gold.jpg");
    qarMaterial* brassLit = b.Material(0x421, {}, "t_metal.jpg", "e_gold.jpg");
    struct CymbalSpec {
        const char* name;
        qarVector centre;  // x, z from the swing axes' reference points
        int pose, side;
        float radius;
        qarMaterial* material;
    };
    const CymbalSpec cymbals[] = {
        {"Cone04", {-111.57f, 0, -78.83f}, 4, 0, 34, brass},
        {"Cone03", {75.585f, 0, -86.26f}, 4, 1, 34, brass},
        {"Cone01", {-147.8f, 0, -13.91f}, 5, 0, 20, brassLit},
    };
    for (const CymbalSpec& c : cymbals) {
        const qarVector tip = Contact(c.side, c.pose);
        const float r = std::hypot(tip.x - c.centre.x, tip.z - c.centre.z);
        const float surface = r < 6 ? 4.f : 4.f * (c.radius - r) / (c.radius - 6);  // the top's height at the tip
        const qarVector at{c.centre.x, tip.y - surface - 0.5f, c.centre.z};
        ModelMesh m = Cymbal(c.radius);
        PlanarUv(m, 1, 0.5f / c.radius, 0.5f / c.radius, 0.5f, 0.5f);
        b.Mesh(c.name, m, {c.material}, at);
        b.Mesh(std::string(c.name) + "Stand", Cylinder(1.5f, at.y - 3, 6, false), {chrome},
               {c.centre.x, 0, c.centre.z});
        if (std::string(c.name) == "Cone01") {  // the hi-hat's lower cymbal, face up under the top one
            ModelMesh low = Cymbal(c.radius);
            Scale(low, {1, -1, 1});
            b.Mesh("Cone02", low, {c.material}, at + qarVector{0, -4, 0});
        }
    }
    const struct {
        const char* name;
        int pose;
        float radius, push;
    } rides[] = {{"Ride", 6, 38, 24}, {"China", 7, 32, 22}};
    for (const auto& c : rides) {
        const qarVector centre = Beyond(c.pose, c.push);
        const qarVector tip = Contact(0, c.pose);
        const float r = std::hypot(tip.x - centre.x, tip.z - centre.z);
        const float surface = 4.f * (c.radius - r) / (c.radius - 6);
        const qarVector at{centre.x, tip.y - surface - 0.5f, centre.z};
        ModelMesh m = Cymbal(c.radius, 18);
        PlanarUv(m, 1, 0.5f / c.radius, 0.5f / c.radius, 0.5f, 0.5f);
        b.Mesh(c.name, m, {brassLit}, at);
        b.Mesh(std::string(c.name) + "Stand", Cylinder(1.5f, at.y - 3, 6, false), {chrome}, {centre.x, 0, centre.z});
    }
    // small percussion where the sticks click them
    const qarVector bell = (Contact(0, 9) + Contact(1, 9)) * 0.5f;
    b.LitMesh("Cowbell", Box(22, 10, 12), Hex(0xc0a060), key, bell - qarVector{0, 5.5f, 0});
    const qarVector block = (Contact(0, 10) + Contact(1, 10)) * 0.5f;
    b.LitMesh("WoodBlock", Box(24, 8, 10), Hex(0x9a5020), key, block - qarVector{0, 4.5f, 0});
    const qarVector tamb = (Contact(0, 11) + Contact(1, 11)) * 0.5f;
    const float tambR = (Contact(0, 11) - tamb).Length();
    b.Mesh("Tambourine", Torus(tambR, 2.5f, 16, 6), {brassLit}, tamb - qarVector{0, 2.5f, 0});

    // the drummer in the rest pose: the figure's parts on their nodes, one texture for all
    const DrummerFigureParts figure = DrummerFigure();
    qarMaterial* dressed = b.Material(0x001, {}, "t_drummer.jpg");
    b.Mesh("tronc", figure.torso, {dressed}, V(kDrummerRestTronc));
    // the head's mesh is modelled turned back by the drummer's rest turn of it, and the node
    // carries that turn, so that it looks at the sticks in the file as when the part plays
    b.Mesh("casquette01", figure.head, {dressed}, V(kDrummerRestHead), nullptr, 0,
           AxisAngle({0, 1, 0}, DrummerRestHeadYaw()));
    const char* shoulderName[2] = {"epauleg", "epauled"};
    const char* forearmName[2] = {"avbrasg", "avbrasd"};
    const char* handName[2] = {"maing", "maind"};
    const DrummerPoint shoulders[2] = {kDrummerRestShoulderLeft, kDrummerRestShoulderRight};
    const DrummerPoint elbows[2] = {kDrummerRestElbowLeft, kDrummerRestElbowRight};
    const DrummerPoint wrists[2] = {kDrummerRestWristLeft, kDrummerRestWristRight};
    for (int s = 0; s < 2; ++s) {
        b.Mesh(shoulderName[s], figure.upperArm[s], {dressed}, V(shoulders[s]));
        b.Mesh(forearmName[s], figure.forearm[s], {dressed}, V(elbows[s]));
        b.Mesh(handName[s], figure.hand[s], {dressed}, V(wrists[s]));
    }
    b.Mesh("Legs", figure.legs, {dressed}, {0, 0, 0});
    b.LitMesh("Stool", Cylinder(24, 96, 10), Hex(0x202020), key, {-36.19f, 0, 64});
    b.LitMesh("Pedal", Box(14, 3, 30), Hex(0x707078), key, {-38, 2, -6});

    // cameras
    qarDummy* body = b.Dummy("DrummerTarget", {-36, 170, 20});
    qarDummy* hands = b.Dummy("HandsTarget", {-70, 130, -10});
    qarDummy* kit = b.Dummy("KitTarget", {-40, 150, -40});
    std::map<int, qarCamera*> cams;
    cams[1] = b.Camera("Camera01", {-40, 230, -420}, body, LensForFov(60));
    KeyPathFn(*cams[1], 0, end, 40, [](float t) {
        return qarVector{-40 + 120 * std::sin(t * 0.004f), 230 + 30 * std::sin(t * 0.011f), -420};
    });
    cams[2] = b.Camera("Camera02", {-380, 180, -60}, hands, LensForFov(55));
    KeyLens(*cams[2], {{0, LensForFov(55)}, {end / 2, LensForFov(35)}, {end, LensForFov(55)}});
    cams[3] = b.Camera("Camera03", {60, 400, -200}, kit, LensForFov(70));
    KeyRoll(*cams[3], {{0, -0.3f}, {end, 0.3f}});
    cams[4] = b.Camera("Camera04", {-120, 170, -130}, hands, LensForFov(40));
    KeyPathFn(*cams[4], 0, end, 40, [](float t) {
        return qarVector{-120 + 60 * std::sin(t * 0.006f), 170, -130 + 30 * std::cos(t * 0.006f)};
    });
    cams[6] = b.Camera("Camera06", {-120, 85, -300}, body, LensForFov(85));
    KeyRoll(*cams[6], {{0, 0.15f}, {end / 2, -0.15f}, {end, 0.15f}});
    cams[7] = b.Camera("Camera07", {40, 290, 220}, kit, LensForFov(60));
    KeyPathFn(*cams[7], 0, end, 40, [](float t) { return qarVector{40 + 100 * std::sin(t * 0.003f), 290, 220}; });
    // the camera table follows the drum module's camera commands
    std::vector<std::pair<int, qarCamera*>> cuts = {{0, cams[1]}};
    for (const TimelineSync& s : DrumTimeline().Find("drummer")->syncs)
        if (s.value >= 1 && s.value <= 7 && cams.count(s.value))
            cuts.push_back({int(s.ms * kSceneFrameRate / 1000.0), cams[s.value]});
    Cuts(b.Scene(), cuts);
    return b.Bytes("batterie.qar");
}
