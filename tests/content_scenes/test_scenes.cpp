// The seven scene files as the demo parts read them: loaded by the engine from a pack made by
// the kit, with every node a part looks up present as the kind it uses, frame ranges and camera
// tables that agree with the music's timeline, every material type in use somewhere, the drum
// kit where the drummer's poses put the sticks, and the same bytes on every run.
#include "ScenePack.h"
#include "Timeline.h"
#include "parts/DrummerPoses.h"
#include "scenes/Scenes.h"

#include "core/qarSystem.h"
#include "render/qarMaterial.h"
#include "scene/qarMesh.h"
#include "scene/qarCamera.h"
#include "scene/qarScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <set>

namespace {

// What each part looks up, and the kind it casts the node to (0: any node).
struct Lookup {
    const char* scene;
    std::vector<const char*> names;
    int kind;
};

const std::vector<Lookup>& Lookups()
{
    // Built once on the first call and handed out by reference. A row holds one kind for all its
    // names, which is why batterie.qar takes three rows: limbs accepted as any node, then meshes,
    // then cameras.
    static const std::vector<Lookup> l = {
        {"generic.qar", {"Text01", "Text02"}, KindMesh},
        {"skysurf.qar", {"Dummy01"}, 0},
        {"pont.qar", {"Cylinder01", "Loft01", "bungy"}, KindMesh},
        {"batterie.qar",
         {"maing", "maind", "avbrasg", "avbrasd", "epauleg", "epauled", "casquette01", "tronc", "batte"},
         0},
        {"batterie.qar", {"Cone01", "Cone02", "Cone03", "Cone04", "Shape05", "plafond01", "sol01"}, KindMesh},
        {"batterie.qar", {"Camera01", "Camera02", "Camera03", "Camera04", "Camera06", "Camera07"}, KindCamera},
    };
    return l;
}

TEST_F(ScenePack, EverySceneLoadsThroughTheEngine)
{
    for (const SceneFile& f : SceneFiles()) {
        SCOPED_TRACE(f.name);
        qarScene& s = Load(f.name);
        EXPECT_GT(s.GetNodeCount(), 5);
        EXPECT_FALSE(s.materials.empty());
        EXPECT_NE(s.CameraAt(float(s.startFrame)), nullptr) << "no camera at the start";
        for (const auto& [frame, camera] : s.cameraTable) {
            // Camera switches must lie in the half-open range from startFrame to endFrame, so an
            // entry exactly at endFrame fails. The target is needed because a view direction is
            // taken from camera to target, as the sky-surf test below does.
            EXPECT_GE(frame, s.startFrame);
            EXPECT_LT(frame, s.endFrame);
            EXPECT_NE(camera->target, nullptr);
        }
    }
}

TEST_F(ScenePack, EveryNameAPartLooksUpIsThereAsItsKind)
{
    for (const Lookup& l : Lookups()) {
        qarScene& s = Load(l.scene);
        for (const char* name : l.names) {
            SCOPED_TRACE(std::string(l.scene) + " " + name);
            qarNode* n = s.FindNode(name);
            // A fatal check, since the next step calls Cast through the pointer. It ends the whole
            // test, so names later in the table are not looked at after a miss.
            ASSERT_NE(n, nullptr);
            if (l.kind) {
                // Cast gives null when the node is of another kind, so a node with the right name
                // but the wrong kind fails here.
                EXPECT_NE(n->Cast(l.kind), nullptr);
            }
            // one node of that name: the part finds the one the scene means
            int count = 0;
            for (qarNode* m : s.nodes)
                count += m->name == qarString(name);
            EXPECT_EQ(count, 1);
        }
    }
}

TEST_F(ScenePack, FrameRangesFollowTheTimeline)
{
    struct Range {
        const char* scene;
        const char* part;
        double ms;  // the scene must last at least this long
    };
    const Timeline& main = MainTimeline();
    // The title is measured by its sceneMinMs, the other parts by their full length on the
    // timeline.
    const Range ranges[] = {
        {"generic.qar", "title", main.Find("title")->sceneMinMs},
        {"pont.qar", "bungee", main.Find("bungee")->LengthMs()},
        {"greats.qar", "greetings", main.Find("greetings")->LengthMs()},
        {"baby.qar", "baby", main.Find("baby")->LengthMs()},
        {"xplode.qar", "explosion", main.Find("explosion")->LengthMs()},
    };
    for (const Range& r : ranges) {
        SCOPED_TRACE(r.scene);
        qarScene& s = Load(r.scene);
        const double seconds = double(s.endFrame - s.startFrame) / s.frameRate;
        // One second of margin is asked on top of the part. A part of 20000 ms at 30 frames a
        // second needs a scene of at least 21 s, or 630 frames.
        EXPECT_GE(seconds * 1000.0, r.ms + 1000.0) << "the scene ends before its part's last command";
    }
    // the title's texts go at frame 800, inside the first stage
    qarScene& title = Load("generic.qar");
    const double textsGoMs = (800.0 - title.startFrame) * 1000.0 / title.frameRate;
    EXPECT_GT(textsGoMs, 5000.0);
    EXPECT_LT(textsGoMs, main.Find("title")->sceneMinMs);
    // sky-surf: the part's loop evaluates the cameras up to 1290
    qarScene& sky = Load("skysurf.qar");
    EXPECT_EQ(sky.startFrame, 0);
    EXPECT_GE(sky.endFrame, 1290);
    // the drummer: the module's length at its tempo, as the drummer's reader sums it
    qarScene& drums = Load("batterie.qar");
    const Timeline& d = DrumTimeline();
    // The sum is kept in float and built row by row on purpose: a single multiplication could
    // round differently, and the int(t) compared below drops the fraction, so a tiny difference
    // could move the end by a frame. With tempo 6 at 125 bpm a row lasts 6 * 2.5 / 125 = 0.12 s,
    // which is 3.6 frames at 30 frames a second.
    float t = 0;
    for (int row = 0; row < d.bars * 16; ++row)
        t += float(drums.frameRate) * float(d.tempo) * 2.5f / float(d.bpm);
    EXPECT_EQ(drums.startFrame, 0);
    EXPECT_EQ(drums.endFrame, int(t));
}

TEST_F(ScenePack, DrumCameraTableFollowsTheCameraCommands)
{
    qarScene& s = Load("batterie.qar");
    int current = 1;
    for (const TimelineSync& sync : DrumTimeline().Find("drummer")->syncs) {
        // Only values 1 to 4, 6 and 7 are taken as camera numbers, the same set the lookup table
        // lists for this scene. Other sync values leave the camera alone.
        if (sync.value < 1 || sync.value > 7 || sync.value == 5)
            continue;
        current = sync.value;
        // The table is asked one frame after the command, so rounding at the switch itself cannot
        // pick the camera before it. A command at 2000 ms and 30 frames a second is looked up at
        // frame 61.
        const float frame = float(sync.ms * s.frameRate / 1000.0) + 1.f;
        qarCamera* c = s.CameraAt(frame);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(std::string(c->name.GetText()), "Camera0" + std::to_string(current)) << "at " << sync.ms << " ms";
    }
}

TEST_F(ScenePack, EveryMaterialTypeIsUsed)
{
    // Whole type words are compared, not single bits: a face of type 0x031 does not count for
    // 0x030 or 0x001. The check goes one way, so a type used in a scene but absent from this table
    // passes.
    const std::set<uint32_t> table = {0x000, 0x001, 0x009, 0x010, 0x011, 0x020, 0x400, 0x021, 0x421,
                                      0x030, 0x430, 0x031, 0x431, 0x101, 0x201, 0x209, 0x211, 0x800};
    // Gathered over all the scenes together, so it is enough for a type to appear on one face of
    // one scene.
    std::set<uint32_t> used;
    for (const SceneFile& f : SceneFiles()) {
        qarScene& s = Load(f.name);
        for (qarNode* n : s.nodes)
            if (qarMesh* m = static_cast<qarMesh*>(n->Cast(KindMesh)))
                for (qarFace* face : m->faces)
                    used.insert(face->material->type);
    }
    for (uint32_t type : table)
        EXPECT_TRUE(used.count(type)) << "material type 0x" << std::hex << type << " is drawn by no face";
}

TEST_F(ScenePack, TheSunCrossesAViewOfSkySurf)
{
    qarScene& s = Load("skysurf.qar");
    qarNode* sun = s.FindNode("Dummy01");
    ASSERT_NE(sun, nullptr);
    int inView = 0;
    for (int f = 0; f < 1290; f += 5) {
        // Member time starts again after frame 760 while the camera table keeps running on f: at f
        // = 800 the camera is the one for frame 800, but the nodes are posed at 40.
        const float a = f > 760 ? float(f - 760) : float(f);
        qarCamera* c = s.CameraAt(float(f));
        qarMatrix identity;
        identity.SetIdentity();
        s.SetLocalTransform(identity);
        s.AnimateAll(a);  // cameras are members: animated at member time like the rest
        s.UpdateWorld();
        qarVector look = c->target->worldPosition - c->worldPosition, toSun = sun->worldPosition - c->worldPosition;
        look.Normalize();
        toSun.Normalize();
        // The sun counts as in view when its angle from the line of sight is under nine tenths of
        // atan(lens); a lens of 1 gives 45 degrees and a limit of 40.5. The clamp matters because
        // rounding can push the dot product of two unit vectors just past 1, where acos returns
        // NaN and the sample would be lost.
        inView += std::acos(std::clamp(look.Dot(toSun), -1.f, 1.f)) < std::atan(c->lens) * 0.9f;
    }
    EXPECT_GT(inView, 5);
}

// The top of an instrument's surface right under a point: the highest crossing of the
// vertical line through it with the mesh's front-facing faces, in world space.
bool SurfaceBelow(qarMesh& m, const qarVector& p, float& top)
{
    // World matrices must be up to date before the call. Only p.x and p.z are used, so a surface
    // above the point is found too and the caller has to compare heights. On a miss top is left
    // untouched.
    bool hit = false;
    for (qarFace* f : m.faces) {
        std::vector<qarVector> w;
        for (int i = 0; i < f->vertexCount; ++i) {
            qarVector o;
            m.world.TransformPoint(f->vertices[i]->position, o);
            w.push_back(o);
        }
        // The cross product at corner 1 points up for a face that runs anticlockwise seen from
        // above: (0,0,0), (0,0,1), (1,0,1) gives n = (0,1,0).
        const qarVector n = (w[2] - w[1]).Cross(w[0] - w[1]);
        // Drops faces that look down or stand upright, which also keeps the division by n.y below
        // away from zero.
        if (n.y <= 1e-6f)
            continue;
        bool inside = true;
        for (size_t i = 0; i < w.size() && inside; ++i) {  // convex faces, anticlockwise seen from above
            const qarVector &a = w[i], &b = w[(i + 1) % w.size()];
            // The sign tells the side of the edge in the xz plane. For the edge (0,0) to (0,1), a
            // point at x 0.5 gives -0.5 and is inside, one at x -0.5 gives 0.5 and is out. The
            // small tolerance keeps points lying on an edge shared by two faces.
            inside = (b.x - a.x) * (p.z - a.z) - (b.z - a.z) * (p.x - a.x) <= 1e-4f;
        }
        if (!inside)
            continue;
        // The face's plane solved for y at the point. With n = (1,2,0), a corner at (0,10,0) and
        // p.x = 4 the height is 10 - 4 / 2 = 8.
        const float y = w[0].y - (n.x * (p.x - w[0].x) + n.z * (p.z - w[0].z)) / n.y;
        if (!hit || y > top)
            top = y, hit = true;
    }
    return hit;
}

TEST_F(ScenePack, EveryStickLandsOnItsDrumOrCymbal)
{
    qarScene& s = Load("batterie.qar");
    // Poses the scene at frame 0 with no extra transform and fills the world matrices that
    // SurfaceBelow reads.
    qarMatrix identity;
    identity.SetIdentity();
    s.SetLocalTransform(identity);
    s.AnimateAll(0);
    s.UpdateWorld();
    struct Target {
        int pose;
        const char* mesh[2];  // left, right
    };
    // Pose 4 is the one where the two hands strike different meshes.
    const Target targets[] = {
        {0, {"SnareHead", "SnareHead"}},
        {1, {"TomHighHead", "TomHighHead"}},
        {2, {"TomMidHead", "TomMidHead"}},
        {3, {"FloorTomHead", "FloorTomHead"}},
        {4, {"Cone04", "Cone03"}},
        {5, {"Cone01", "Cone01"}},
        {6, {"Ride", "Ride"}},
        {7, {"China", "China"}},
    };
    for (const Target& t : targets)
        for (int side = 0; side < 2; ++side) {
            SCOPED_TRACE("pose " + std::to_string(t.pose) + " side " + std::to_string(side) + " " + t.mesh[side]);
            // A pose takes three consecutive entries and the first is tested here, so pose 4 reads
            // entry 12. The first index is the hand, 0 for left and 1 for right.
            const DrummerPoint& tip = kDrummerPoses[side][3 * t.pose];
            qarNode* n = s.FindNode(t.mesh[side]);
            ASSERT_NE(n, nullptr);
            float top = 0;
            // Fatal because top holds no height after a miss and the comparison below would mean
            // nothing.
            ASSERT_TRUE(SurfaceBelow(*static_cast<qarMesh*>(n->Cast(KindMesh)), {tip.x, tip.y, tip.z}, top))
                << "the stick misses";
            EXPECT_NEAR(tip.y, top, 2.0f) << "the stick stops above or inside the surface";
        }
}

float Distance(const DrummerPoint& a, const DrummerPoint& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

TEST_F(ScenePack, PosesAndTheRestPoseKeepTheArmsLinks)
{
    for (int side = 0; side < 2; ++side)
        for (int e = 0; e < 36; ++e) {
            if (side == 1 && e == 35)
                continue;  // the right hand's unused last entry
            SCOPED_TRACE("side " + std::to_string(side) + " entry " + std::to_string(e));
            // These three lines walk down the arm and show how the table is laid out: rows 4 and 5
            // hold the shoulders, 2 and 3 the elbows, 6 and 7 the wrists, 0 and 1 the stick tips,
            // left before right. An edit to one joint has to keep the lengths of both links that
            // meet there.
            EXPECT_NEAR(Distance(kDrummerPoses[4 + side][e], kDrummerPoses[2 + side][e]), kDrummerUpperArm, 0.05f);
            EXPECT_NEAR(Distance(kDrummerPoses[2 + side][e], kDrummerPoses[6 + side][e]), kDrummerForearm, 0.05f);
            EXPECT_NEAR(Distance(kDrummerPoses[6 + side][e], kDrummerPoses[side][e]), kDrummerStick, 0.05f);
        }
    // the file's rest pose is the header's, and the stick dummies the drummer makes sit at the
    // hands' stick length
    qarScene& s = Load("batterie.qar");
    const struct {
        const char* name;
        DrummerPoint rest;
    } nodes[] = {{"tronc", kDrummerRestTronc},          {"casquette01", kDrummerRestHead},
                 {"epauleg", kDrummerRestShoulderLeft}, {"epauled", kDrummerRestShoulderRight},
                 {"avbrasg", kDrummerRestElbowLeft},    {"avbrasd", kDrummerRestElbowRight},
                 {"maing", kDrummerRestWristLeft},      {"maind", kDrummerRestWristRight}};
    for (const auto& n : nodes) {
        qarNode* node = s.FindNode(n.name);
        ASSERT_NE(node, nullptr) << n.name;
        EXPECT_NEAR(node->restPosition.x, n.rest.x, 1e-3f) << n.name;
        EXPECT_NEAR(node->restPosition.y, n.rest.y, 1e-3f) << n.name;
        EXPECT_NEAR(node->restPosition.z, n.rest.z, 1e-3f) << n.name;
    }
    // Only the length is checked, not the direction: each point must lie one stick away from its
    // wrist.
    EXPECT_NEAR(Distance(kDrummerRestWristLeft, {-121.5f, 128.3f, -18.31f}), kDrummerStick, 0.05f);
    EXPECT_NEAR(Distance(kDrummerRestWristRight, {-66.16f, 128.3f, -55.65f}), kDrummerStick, 0.05f);
}

TEST_F(ScenePack, MorphsAndFaceEventsAreThere)
{
    qarScene& bridge = Load("pont.qar");
    qarMesh* loft = static_cast<qarMesh*>(bridge.FindNode("Loft01")->Cast(KindMesh));
    // An exact match, so an extra flag on this mesh fails, whereas the mask used for the baby
    // scene below accepts further bits beside 1 and 4.
    EXPECT_EQ(loft->morphFlags, 2u | 4u);
    EXPECT_GE(loft->morphFrames.size(), 2u);
    qarScene& baby = Load("baby.qar");
    bool loops = false, events = false;
    for (qarNode* n : baby.nodes)
        if (qarMesh* m = static_cast<qarMesh*>(n->Cast(KindMesh))) {
            // The looping morph and the face events are noted separately and may come from two
            // different meshes.
            loops |= (m->morphFlags & 5u) == 5u && m->morphFrames.size() >= 2;
            events |= m->optionWord != 0 && !m->faceEvents.empty();
        }
    EXPECT_TRUE(loops);
    EXPECT_TRUE(events);
    qarScene& greets = Load("greats.qar");
    EXPECT_FALSE(greets.projectorCameras.empty());
}

TEST_F(ScenePack, TwoRunsMakeTheSameBytes)
{
    // Builds each file again and compares it with the bytes kept for the pack. Anything that
    // varies between builds, such as uninitialised memory or an order that depends on addresses,
    // can show up here as a difference.
    for (const SceneFile& f : SceneFiles())
        EXPECT_EQ(f.make(), sceneBytes()[f.name]) << f.name;
}

}  // namespace
