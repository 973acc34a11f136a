// Constraint solver: no work within tolerance, pinned nodes stay, relaxation reaches the
// tolerance, orientation from the first two children.
#include "scene/qarConstraintSolver.h"
#include "scene/qarDummy.h"
#include "scene/qarScene.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Keeps the process-wide settings of each test to itself.
struct Solver : ::testing::Test {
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

qarVector Apply(const qarMatrix& m, const qarVector& v)
{
    qarVector out;
    m.TransformDirection(v, out);
    return out;
}

void ExpectNear(const qarVector& a, const qarVector& b, float eps = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// A chain root r (0,0,0) with children a (10,0,0) and b (0,10,0); a has a child c (20,0,0).
struct Chain {
    qarDummy r{"r", {0, 0, 0}, {}, nullptr};
    qarDummy a{"a", {10, 0, 0}, {}, &r};
    qarDummy b{"b", {0, 10, 0}, {}, &r};
    qarDummy c{"c", {20, 0, 0}, {}, &a};
    Chain()
    {
        for (qarNode* n : {(qarNode*)&r, (qarNode*)&a, (qarNode*)&b, (qarNode*)&c})
            n->SetMode(ModeConstraint);
    }
};

}  // namespace

TEST_F(Solver, WithinToleranceOnlyOrients)
{
    Chain ch;
    ch.a.positionTrack.InsertKey(0, {10.5f, 0, 0});  // within the tolerance of 1
    ch.r.Animate(0);
    EXPECT_EQ(qarCountViolations(&ch.r), 0);
    EXPECT_EQ(qarSolveConstraints(&ch.r), 0);
    EXPECT_TRUE(ch.a.worldPosition == qarVector(10.5f, 0, 0));
    // A node without children takes its rest rotation.
    EXPECT_EQ(ch.c.local.flags & MatrixLinear, 0);
    ExpectNear(ch.c.local.Translation(), {20, 0, 0});
}

TEST_F(Solver, PinnedNodesStayAndTheRestRelaxes)
{
    Chain ch;
    ch.r.movable = 0;
    ch.b.movable = 0;
    ch.b.worldPosition = {0, 10.5f, 0};
    ch.a.worldPosition = {16, 0, 0};  // stretched
    ch.c.worldPosition = {16, 12, 0};
    EXPECT_GT(qarCountViolations(&ch.r), 0);
    const int rounds = qarSolveConstraints(&ch.r);
    EXPECT_GT(rounds, 0);
    EXPECT_LE(rounds, ConstraintMaxIterations + 1);
    EXPECT_EQ(qarCountViolations(&ch.r), 0);
    EXPECT_TRUE(ch.r.worldPosition == qarVector(0, 0, 0));
    EXPECT_TRUE(ch.b.worldPosition == qarVector(0, 10.5f, 0));
    EXPECT_FALSE(ch.a.worldPosition == qarVector(16, 0, 0));
    for (const qarConstraintLink& l : ch.a.inLinks)
        EXPECT_LE(std::fabs(l.length - l.restLength), ConstraintTolerance);
    ExpectNear(ch.a.local.Translation(), ch.a.worldPosition);

    // Animating the root solves from the keyed positions.
    ch.a.positionTrack.InsertKey(0, {16, 0, 0});
    ch.r.Animate(0);
    EXPECT_EQ(qarCountViolations(&ch.r), 0);
    EXPECT_TRUE(ch.b.worldPosition == qarVector(0, 10, 0));
}

TEST_F(Solver, RoundsStopAtTheLimit)
{
    ConstraintMaxIterations = 3;
    Chain ch;
    for (qarNode* n : {(qarNode*)&ch.r, (qarNode*)&ch.a, (qarNode*)&ch.b, (qarNode*)&ch.c})
        n->movable = 0;  // nothing can move: the violation stays
    ch.a.positionTrack.InsertKey(0, {30, 0, 0});
    ch.r.Animate(0);
    EXPECT_EQ(qarSolveConstraints(&ch.r), 4);
}

TEST_F(Solver, OrientationFromTheFirstTwoChildren)
{
    struct Case {
        const char* what;
        qarVector a, b;  // current positions of the two children (rest: (10,0,0), (0,10,0))
    } cases[] = {
        {"quarter turn about z (swing only)", {0, 10, 0}, {-10, 0, 0}},
        {"quarter turn about x (parallel swing, twist only)", {10, 0, 0}, {0, 0, 10}},
        {"minus quarter turn about x (axis flipped)", {10, 0, 0}, {0, 0, -10}},
        {"swing and twist", {0, 0, 10}, {0, 10, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ConstraintMaxIterations = 0;
        Chain ch;
        for (qarNode* n : {(qarNode*)&ch.r, (qarNode*)&ch.a, (qarNode*)&ch.b, (qarNode*)&ch.c})
            n->movable = 0;
        ch.a.positionTrack.InsertKey(0, k.a);
        ch.b.positionTrack.InsertKey(0, k.b);
        ch.c.positionTrack.InsertKey(0, k.a * 2);
        ch.r.Animate(0);
        qarVector ua = k.a, ub = k.b;
        ua.Normalize();
        ub.Normalize();
        ExpectNear(Apply(ch.r.world, {1, 0, 0}), ua);
        ExpectNear(Apply(ch.r.world, {0, 1, 0}), ub);
        // One child: the swing from its rest direction to its current one.
        ExpectNear(Apply(ch.a.local, {1, 0, 0}), ua);
    }
}

TEST_F(Solver, SceneAnimatesOnlyChainRoots)
{
    qarScene s;
    auto* torso = new qarDummy("torso", {0, 0, 0}, {}, nullptr);
    auto* arm = new qarDummy("arm", {0, 10, 0}, {}, torso);
    auto* hand = new qarDummy("hand", {0, 20, 0}, {}, arm);
    arm->SetMode(ModeConstraint);
    hand->SetMode(ModeConstraint);
    for (qarNode* n : {(qarNode*)torso, (qarNode*)arm, (qarNode*)hand})
        s.AddNode(n);
    EXPECT_TRUE(arm->IsConstraintRoot());
    EXPECT_FALSE(hand->IsConstraintRoot());
    EXPECT_TRUE(hand->IsChained());
    hand->positionTrack.InsertKey(5, {0, 25, 0});
    s.AnimateAll(5);
    // The hand was moved back toward its rest distance by the arm's solve.
    EXPECT_LT((hand->worldPosition - arm->worldPosition).Length(), 11.0f);
}
