// The drummer's body in a scene made of its named nodes at their rest places: the required
// nodes, the hierarchy and pins, and the arms played through the kit's whole drum module.
#include "music/Songs.h"
#include "music/XmWriter.h"
#include "parts/DrummerPoses.h"
#include "parts/DrummerRig.h"
#include "parts/DrummerScore.h"

#include "core/qarException.h"
#include "scene/qarConstraintSolver.h"
#include "scene/qarDummy.h"
#include "scene/qarScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

namespace {

struct Rig : ::testing::Test {
    void SetUp() override
    {
        tolerance = ConstraintTolerance;
        iterations = ConstraintMaxIterations;
    }
    void TearDown() override
    {
        ConstraintTolerance = tolerance;
        ConstraintMaxIterations = iterations;
    }
    float tolerance = 0;
    int iterations = 0;
};

// The body nodes (all but the part's own dummies) and the optional ones, unless left out.
void AddBody(qarScene& scene, const std::string& without = "")
{
    const qarQuaternion identity(1, 0, 0, 0);
    const struct {
        const char* node;
        DrummerPoint at;
    } rest[] = {{"tronc", kDrummerRestTronc},          {"casquette01", kDrummerRestHead},
                {"epauleg", kDrummerRestShoulderLeft}, {"epauled", kDrummerRestShoulderRight},
                {"avbrasg", kDrummerRestElbowLeft},    {"avbrasd", kDrummerRestElbowRight},
                {"maing", kDrummerRestWristLeft},      {"maind", kDrummerRestWristRight}};
    for (const auto& r : rest)
        if (without != r.node)
            scene.AddNode(new qarDummy(r.node, {r.at.x, r.at.y, r.at.z}, identity, nullptr));
    for (const char* name : {"batte", "Cone01", "Cone02", "Cone03", "Cone04"})
        scene.AddNode(new qarDummy(name, {-100, 150, -60}, identity, nullptr));
}

float Distance(const qarNode* a, const qarNode* b) { return (a->worldPosition - b->worldPosition).Length(); }
float RestDistance(const qarNode* a, const qarNode* b) { return (a->restPosition - b->restPosition).Length(); }

}  // namespace

TEST_F(Rig, MissingBodyNodesAreNamedInOrder)
{
    for (const char* name : {"maing", "maind", "avbrasg", "avbrasd", "epauleg", "epauled", "casquette01", "tronc"}) {
        qarScene scene;
        AddBody(scene, name);
        DrummerRig rig;
        try {
            rig.Build(scene);
            ADD_FAILURE() << name;
        } catch (const qarAbort& e) {
            EXPECT_EQ(std::string(e.message.GetText()), std::string("Can't found ") + name);
        }
    }
    // Two missing: the first in the checking order is named.
    qarScene scene;
    scene.AddNode(new qarDummy("tronc", {kDrummerRestTronc.x, kDrummerRestTronc.y, kDrummerRestTronc.z},
                               qarQuaternion(1, 0, 0, 0), nullptr));
    DrummerRig rig;
    try {
        rig.Build(scene);
        ADD_FAILURE();
    } catch (const qarAbort& e) {
        EXPECT_STREQ(e.message.GetText(), "Can't found maing");
    }
}

TEST_F(Rig, HierarchyPinsAndSettings)
{
    qarScene scene;
    AddBody(scene);
    DrummerRig rig;
    rig.Build(scene);
    EXPECT_EQ(scene.FindNode("BaguetteG"), rig.stick[0]);
    EXPECT_EQ(scene.FindNode("DessusTete"), rig.aboveHead);
    EXPECT_EQ(rig.aboveHead->mode, int(ModeConstraint));
    ASSERT_EQ(rig.torso->children.size(), 3u);
    EXPECT_EQ(rig.torso->children[0], rig.shoulder[0]);
    EXPECT_EQ(rig.torso->children[1], rig.shoulder[1]);
    EXPECT_EQ(rig.torso->children[2], rig.head);
    for (int s = 0; s < 2; ++s) {
        EXPECT_EQ(rig.forearm[s]->parent, rig.shoulder[s]);
        EXPECT_EQ(rig.hand[s]->parent, rig.forearm[s]);
        EXPECT_EQ(rig.stick[s]->parent, rig.hand[s]);
        EXPECT_EQ(rig.stick[s]->movable, 0);
        EXPECT_EQ(rig.hand[s]->movable, 1);
        EXPECT_EQ(rig.hand[s]->mode, int(ModeConstraint));
    }
    EXPECT_EQ(rig.torso->movable, 0);
    EXPECT_TRUE(rig.torso->IsConstraintRoot());
    EXPECT_EQ(ConstraintMaxIterations, 10);
    EXPECT_EQ(ConstraintTolerance, 1.0f);
    EXPECT_NEAR(rig.axis[0].Length(), 1.0f, 1e-6f);
    EXPECT_LT(rig.axis[3].x, -0.9f);  // the nod axis runs across the head, toward -x
}

// The kit's drum module played frame by frame: the sticks sit exactly on their keys, and no link
// of an arm (stick, hand, forearm, shoulder) strays more than 10 % from its rest length.
TEST_F(Rig, ArmsHoldTogetherThroughTheDrumModule)
{
    qarScene scene;
    AddBody(scene);
    DrummerRig rig;
    rig.Build(scene);
    auto score = std::make_unique<DrummerScore>();
    DrummerHits hits(30.0f);
    rig.ConnectTracks(hits);
    const std::vector<uint8_t> bytes = WriteXm(ComposeDrumSong());
    DrummerReadPatterns(qarXmRead(bytes.data(), bytes.size(), "drums.xm"), 30.0f, *score, hits);
    ASSERT_GT(score->endTime, 0);
    ASSERT_GT(rig.stick[0]->positionTrack.KeyCount(), 50);

    float worst = 0;
    const char* worstLink = "";
    float worstTime = 0;
    float e = 0;
    for (float t = 0; t < float(score->endTime); t += 1.0f) {
        scene.AnimateAll(t);
        rig.AnimateBody(t, 30.0f, *score);
        for (int s = 0; s < 2; ++s) {
            const qarVector keyed = rig.stick[s]->positionTrack.Evaluate(t);
            ASSERT_EQ(rig.stick[s]->worldPosition, keyed) << t;
            const struct {
                const qarNode *a, *b;
                const char* what;
            } links[] = {{rig.stick[s], rig.hand[s], "stick-hand"},
                         {rig.hand[s], rig.forearm[s], "hand-forearm"},
                         {rig.forearm[s], rig.shoulder[s], "forearm-shoulder"}};
            for (const auto& l : links) {
                const float stray = std::fabs(Distance(l.a, l.b) / RestDistance(l.a, l.b) - 1);
                if (stray > worst)
                    worst = stray, worstLink = l.what, worstTime = t;
            }
        }
        e = std::max(e, std::fabs(rig.head->local.At(1, 0)) + std::fabs(rig.head->local.At(0, 1)));
    }
    std::printf("  largest arm link stray: %.2f %% (%s, frame %.0f)\n", worst * 100, worstLink, worstTime);
    EXPECT_LT(worst, 0.10f) << worstLink << " at frame " << worstTime;
    EXPECT_GT(e, 0.0f);  // the head turned or nodded at some time
}

TEST_F(Rig, CymbalsSwingAfterTheirHitsAndTheBeaterKicks)
{
    qarScene scene;
    AddBody(scene);
    DrummerRig rig;
    rig.Build(scene);
    auto score = std::make_unique<DrummerScore>();
    score->lists[DrummerListA].Append(30);
    score->lists[DrummerListD].Append(30);
    // The rotation angle of a node's transform (its rest rotation is the identity).
    auto angleOf = [](const qarNode* n) {
        const qarMatrix& m = n->local;
        return std::acos(std::clamp((m.At(0, 0) + m.At(1, 1) + m.At(2, 2) - 1) / 2, -1.0f, 1.0f));
    };

    scene.AnimateAll(29);
    rig.AnimateBody(29, 30.0f, *score);
    EXPECT_EQ(angleOf(rig.cone[3]), 0.0f);  // before the first hit nothing moves
    EXPECT_EQ(angleOf(rig.beater), 0.0f);

    scene.AnimateAll(30);
    rig.AnimateBody(30, 30.0f, *score);
    EXPECT_NEAR(angleOf(rig.beater), 0.87266463f, 1e-3f);  // fully kicked on the note
    scene.AnimateAll(37.5f);                               // a quarter second: sin(2 pi / 4) = 1, 0.4^0.25 of pi/4
    rig.AnimateBody(37.5f, 30.0f, *score);
    EXPECT_NEAR(angleOf(rig.cone[3]), 3.14159265f / 4 * std::pow(0.4f, 0.25f), 1e-3f);
    EXPECT_EQ(angleOf(rig.beater), 0.0f);   // an eighth of a second is over
    EXPECT_EQ(angleOf(rig.cone[2]), 0.0f);  // list B was never hit
}

// The head looks toward the middle of the two sticks: a turn of -(the angle of that direction
// from +x on the floor, 0 to 180 degrees, + 30 degrees) about the downward vertical, so that it
// follows the sticks (about +y it would turn away from them as they move), and nods by 12
// degrees about its own axis on a bass-drum note, back to nothing an eighth of a second later.
// Its place is the one it had.
TEST_F(Rig, HeadTurnsTowardTheSticksAndNodsOnTheBassDrum)
{
    qarScene scene;
    AddBody(scene);
    DrummerRig rig;
    rig.Build(scene);
    auto score = std::make_unique<DrummerScore>();
    score->lists[DrummerListD].Append(30);
    constexpr float kDegree = 3.14159265f / 180;
    const qarVector head(-36.0f, 190.0f, 60.0f);
    struct Case {
        const char* what;
        qarVector towards;  // the sticks' middle, from the head
        float turn;         // degrees about +y
        float time;         // the bass drum is hit at frame 30
        float nod;          // degrees
    } cases[] = {
        {"along +x", {100, -60, 0}, 30, 0, 0},
        {"between +x and +z", {70, -60, 70}, 75, 0, 0},
        {"along +z", {0, -60, 100}, 120, 0, 0},
        {"along -x", {-100, -60, 0}, 210, 0, 0},
        {"straight below: no direction on the floor", {0, -60, 0}, 30, 0, 0},
        {"on the bass drum", {100, -60, 0}, 30, 30, 12},
        {"a sixteenth of a second on", {100, -60, 0}, 30, 31.875f, 6},
        {"an eighth of a second on", {100, -60, 0}, 30, 33.75f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rig.head->worldPosition = head;
        // The two sticks 40 apart across the middle.
        rig.stick[0]->worldPosition = head + c.towards + qarVector(0, 0, 20);
        rig.stick[1]->worldPosition = head + c.towards - qarVector(0, 0, 20);
        rig.AnimateBody(c.time, 30.0f, *score);
        const qarMatrix& m = rig.head->local;
        EXPECT_EQ(m.Translation(), head);
        // The nod first, about the nod axis (across the head, on the floor), then the turn:
        // where the head's x axis and its up go.
        const float n = c.nod * kDegree, t = c.turn * kDegree;
        const qarVector a = rig.axis[3];
        ASSERT_NEAR(a.y, 0.0f, 1e-6f);
        const qarVector x(a.x * a.x * (1 - std::cos(n)) + std::cos(n), a.z * std::sin(n),
                          a.z * a.x * (1 - std::cos(n)));
        const qarVector up(-a.z * std::sin(n), std::cos(n), a.x * std::sin(n));
        auto turned = [&](const qarVector& v) {
            return qarVector(std::cos(t) * v.x + std::sin(t) * v.z, v.y, -std::sin(t) * v.x + std::cos(t) * v.z);
        };
        const qarVector wantX = turned(x), wantUp = turned(up);
        for (int r = 0; r < 3; ++r) {
            EXPECT_NEAR(m.At(r, 0), (&wantX.x)[r], 1e-4f) << "x axis, row " << r;
            EXPECT_NEAR(m.At(r, 1), (&wantUp.x)[r], 1e-4f) << "up, row " << r;
        }
    }
}
