// The drum scene rigged as the drummer part rigs it (the body chain under the torso, the stick
// dummies pinned at their keys, 10 relaxation rounds): between poses the solver keeps the arm
// close to its link lengths, and at the poses the sticks sit exactly on their table values.
#include "ContentKit.h"
#include "parts/DrummerPoses.h"
#include "scenes/Scenes.h"

#include "assets/qarFileBitmap.h"
#include "assets/qarPack.h"
#include "core/qarSystem.h"
#include "scene/qarConstraintSolver.h"
#include "scene/qarDummy.h"
#include "scene/qarScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <algorithm>
#include <unistd.h>

namespace {

// Turns a point of the pose tables into the engine's vector type, so that table entries can be
// used as track keys and compared with world positions.
qarVector V(const DrummerPoint& p) { return {p.x, p.y, p.z}; }

TEST(DrummerRig, ArmsFollowTheSticksBetweenPoses)
{
    // the drum scene alone in a pack (its textures are not needed to animate it)
    qarPackWriter writer;
    std::string error;
    std::vector<uint8_t> bytes = MakeDrumScene();
    ASSERT_TRUE(writer.Add("batterie.qar", {bytes.begin(), bytes.end()}, error)) << error;
    ContentKit kit;
    AddScenes(kit);
    // Adds the kit's other files, leaving out the scenes; the drum scene itself was added above
    // under the name it is loaded by.
    for (const ContentFile& f : kit.Files())
        if (f.name.find(".qar") == std::string::npos) {
            ASSERT_TRUE(writer.Add(
                f.name,
                [&] {
                    auto b = f.make();
                    return std::vector<unsigned char>(b.begin(), b.end());
                }(),
                error))
                << error;
        }
    // The process id in the name keeps test programs running at the same time from overwriting
    // each other's pack.
    const std::string pack =
        (std::filesystem::temp_directory_path() / ("brixo_rig_" + std::to_string(getpid()) + ".dat")).string();
    ASSERT_TRUE(writer.Write(pack, error)) << error;
    // The pack name and the two solver settings are globals, so their values are kept here and put
    // back at the end for the tests that follow.
    const qarString savedPack = qarPackName;
    qarPackName = qarString(pack.c_str());
    const float savedTolerance = ConstraintTolerance;
    const int savedIterations = ConstraintMaxIterations;
    {
        // The system is declared before the scene and so outlives it. The enclosing block destroys
        // both before the globals are restored and the pack is deleted.
        qarSystem system(4u << 20);
        qarScene s;
        s.Load("batterie.qar", 0);
        const char* bodyNames[8] = {"maing",   "maind",   "avbrasg",     "avbrasd",
                                    "epauleg", "epauled", "casquette01", "tronc"};
        std::map<std::string, qarNode*> n;
        for (const char* name : bodyNames) {
            n[name] = s.FindNode(name);
            ASSERT_NE(n[name], nullptr) << name;
            n[name]->SetMode(ModeConstraint);
        }
        const struct {
            const char* name;
            qarVector at;
        } dummies[] = {{"BaguetteG", {-121.5f, 128.3f, -18.31f}},
                       {"BaguetteD", {-66.16f, 128.3f, -55.65f}},
                       {"DessusTete", {-36.19f, 231.0f, 62.84f}}};
        for (const auto& d : dummies) {
            auto* node = new qarDummy(d.name, d.at, qarQuaternion{}, nullptr);
            node->SetMode(ModeConstraint);
            s.AddNode(node);
            n[d.name] = node;
        }
        // Builds two chains from the torso outwards: tronc, epaule, avbras, main, Baguette, with
        // the ending g or G for one side and d or D for the other.
        n["tronc"]->AttachChild(n["epauleg"]);
        n["tronc"]->AttachChild(n["epauled"]);
        n["tronc"]->AttachChild(n["casquette01"]);
        n["epauleg"]->AttachChild(n["avbrasg"]);
        n["epauled"]->AttachChild(n["avbrasd"]);
        n["avbrasg"]->AttachChild(n["maing"]);
        n["avbrasd"]->AttachChild(n["maind"]);
        n["maing"]->AttachChild(n["BaguetteG"]);
        n["maind"]->AttachChild(n["BaguetteD"]);
        // Both ends of each arm are fixed, so the solver can move only the joints between them to
        // satisfy the link lengths.
        for (const char* pinned : {"tronc", "BaguetteG", "BaguetteD"})
            n[pinned]->movable = 0;
        ConstraintTolerance = 1.0f;
        ConstraintMaxIterations = 10;

        // a loud snare stroke, then a soft high tom, then the floor tom and the ride
        const int tables[2][4] = {{0, 6, 2, 4}, {1, 7, 3, 5}};
        // The columns match those of the tables above: stick, hand, elbow, shoulder. For side 1
        // the hand is node maind and its positions come from table 7.
        const char* chain[2][4] = {{"BaguetteG", "maing", "avbrasg", "epauleg"},
                                   {"BaguetteD", "maind", "avbrasd", "epauled"}};
        // Each key gives a time, a pose for each side and a stroke that picks one of the three
        // entries of that pose.
        const struct {
            int time, pose[2], stroke;
        } keys[] = {{20, {0, 0}, 1}, {30, {0, 0}, 0}, {40, {1, 2}, 2}, {48, {1, 2}, 0}, {64, {3, 6}, 0}};
        // The entry is three times the pose plus the stroke. At time 40 side 1 has pose 2 and
        // stroke 2, so entry 8 of table 1 becomes the key of BaguetteD.
        for (const auto& k : keys)
            for (int side = 0; side < 2; ++side)
                for (int j = 0; j < 4; ++j)
                    n[chain[side][j]]->positionTrack.InsertKey(
                        k.time, V(kDrummerPoses[tables[side][j]][3 * k.pose[side] + k.stroke]));

        qarMatrix identity;
        identity.SetIdentity();
        float worst = 0;
        // Steps of 2 from 20 to 64 give 23 samples, which include the key times as well as the
        // frames between them.
        for (float t = 20; t <= 64; t += 2) {
            // The world positions read below are valid only after all three calls in this order:
            // reset the root transform, animate, then update the world.
            s.SetLocalTransform(identity);
            s.AnimateAll(t);
            s.UpdateWorld();
            for (int side = 0; side < 2; ++side) {
                const qarVector tip = n[chain[side][0]]->worldPosition, hand = n[chain[side][1]]->worldPosition;
                const qarVector elbow = n[chain[side][2]]->worldPosition, shoulder = n[chain[side][3]]->worldPosition;
                // Keeps the largest absolute error, so a link that is too short counts as much as
                // one that is too long. With three links on two sides over 23 samples, one bad
                // link in 138 is enough to fail.
                worst = std::max({worst, std::fabs((tip - hand).Length() - kDrummerStick),
                                  std::fabs((hand - elbow).Length() - kDrummerForearm),
                                  std::fabs((elbow - shoulder).Length() - kDrummerUpperArm)});
            }
        }
        EXPECT_LT(worst, 6.f) << "an arm stretches or shrinks between poses";
        // at a key the pinned sticks are exactly where the table puts them
        s.SetLocalTransform(identity);
        // At time 30 both sides have pose 0 and stroke 0, which is entry 0. The stick tables are
        // numbered like the sides, so the side can index the table directly below.
        s.AnimateAll(30);
        s.UpdateWorld();
        for (int side = 0; side < 2; ++side) {
            const qarVector tip = n[chain[side][0]]->worldPosition, want = V(kDrummerPoses[side][0]);
            EXPECT_NEAR((tip - want).Length(), 0.f, 1e-3f);
        }
        std::printf("worst link error between poses: %.2f\n", double(worst));
    }
    ConstraintTolerance = savedTolerance;
    ConstraintMaxIterations = savedIterations;
    // The cache is emptied while the pack name still points at the temporary pack, so no picture
    // loaded from it is left for a later test.
    qarEmptyImageCache();
    qarPackName = savedPack;
    std::remove(pack.c_str());
}

}  // namespace
