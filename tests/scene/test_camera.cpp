// Cameras: view matrix, projection fold, frustum test, point projection, and the scene's camera
// table.
#include "SceneTestSupport.h"

#include "scene/qarMesh.h"
#include "scene/qarCamera.h"
#include "scene/qarDummy.h"
#include "scene/qarProjectorCamera.h"
#include "scene/qarScene.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace scenetest;

namespace {

struct CameraFixture : ::testing::Test {
    void SetUp() override { qarCurrentRenderTarget = &target; }
    void TearDown() override { qarCurrentRenderTarget = nullptr; }
    // Eye at eye looking at at, updated for the 320 x 240 target.
    void Look(const qarVector& eye, const qarVector& at, float roll = 0)
    {
        look.positionTrack.InsertKey(0, at);
        cam.positionTrack.InsertKey(0, eye);
        cam.roll = roll;
        look.Animate(0);
        cam.qarNode::Animate(0);
        look.UpdateWorld();
        cam.UpdateWorld();
        cam.UpdateCamera();
    }
    NullTarget target;
    qarDummy look{"look", {0, 0, 0}, {}, nullptr};
    qarCamera cam{"cam", {0, 0, 10}, &look, nullptr, 1.0f, 0.0f, 0};
};

void ExpectOrthonormal(const qarMatrix& m)
{
    for (int r = 0; r < 3; ++r) {
        EXPECT_NEAR(m.Row(r).Length(), 1, 1e-5) << "row " << r;
        for (int k = r + 1; k < 3; ++k)
            EXPECT_NEAR(m.Row(r).Dot(m.Row(k)), 0, 1e-5);
        for (int c = 0; c < 3; ++c)
            EXPECT_TRUE(std::isfinite(m.At(r, c)));
    }
}

}  // namespace

TEST_F(CameraFixture, TargetOnTheMinusZAxisGivesTheIdentityRotation)
{
    Look({1, 2, 10}, {1, 2, 0});
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(cam.view.At(r, c), r == c ? 1 : 0, 1e-6);
    const qarVector t = cam.view.Translation();
    EXPECT_NEAR(t.x, -1, 1e-6);
    EXPECT_NEAR(t.y, -2, 1e-6);
    EXPECT_NEAR(t.z, -10, 1e-6);
    EXPECT_TRUE(cam.direction == qarVector(0, 0, -10));
}

TEST_F(CameraFixture, ProjectionConstants)
{
    Look({0, 0, 10}, {0, 0, 0});
    // lens 1 on a 320-pixel window: sx = 160; sy = -(240 * 1.0 * 1.3617021 / 320) * sx.
    EXPECT_FLOAT_EQ(cam.viewProjection.At(0, 0), 160.0f);
    EXPECT_FLOAT_EQ(cam.viewProjection.At(1, 1), -0.75f * 1.3617021f * 160.0f);
    EXPECT_EQ(cam.viewProjection.flags & MatrixGeneral, MatrixGeneral);
    // Raising the lens narrows the scale.
    cam.lens = 2;
    qarMatrix m;
    qarCamera::ApplyProjection(m, target, cam);
    EXPECT_FLOAT_EQ(m.At(0, 0), 80.0f);
    EXPECT_FLOAT_EQ(m.At(2, 2), -1.0f);    // depth is -z
    EXPECT_FLOAT_EQ(m.At(0, 2), -160.0f);  // centre of the window folded through the depth row
}

TEST_F(CameraFixture, ProjectPointAndOutcodes)
{
    Look({0, 0, 10}, {0, 0, 0});
    struct Case {
        qarVector p;
        uint32_t codes;
    } cases[] = {
        {{0, 0, 0}, 0},               // the target lands on the window centre
        {{0, 0, 20}, OutcodeBehind},  // behind the eye: no edge bits
        {{0, 0, 10}, OutcodeBehind},  // in the plane of the eye
        {{-50, 0, 0}, OutcodeLeft},
        {{50, 0, 0}, OutcodeRight},
        {{0, 50, 0}, OutcodeTop},  // world up is screen up (y grows downwards)
        {{0, -50, 0}, OutcodeBottom},
        {{-50, 50, 0}, OutcodeLeft | OutcodeTop},
    };
    for (const Case& c : cases) {
        qarVertex v;
        v.position = c.p;
        v.flags = 0x40000000;  // bits other than the five low ones are kept
        qarCamera::ProjectPoint(cam.viewProjection, v, target);
        EXPECT_EQ(v.flags, 0x40000000u | c.codes) << c.p.x << "," << c.p.y << "," << c.p.z;
    }
    // Just past the bottom edge, where the width would still hold it (screen y 283 of 240 rows,
    // 320 columns), and x at 283: below, and not right of the viewport.
    qarVertex unit;
    unit.position = {1, -1, 0};
    qarCamera::ProjectPoint(cam.viewProjection, unit, target);
    const float perX = unit.screenX - 160, perY = unit.screenY - 120;
    qarVertex v;
    v.position = {123 / perX, -163 / perY, 0};
    qarCamera::ProjectPoint(cam.viewProjection, v, target);
    EXPECT_NEAR(v.screenX, 283, 0.01);
    EXPECT_NEAR(v.screenY, 283, 0.01);
    EXPECT_EQ(v.flags, uint32_t(OutcodeBottom));
    v.position = {0, 0, 0};
    qarCamera::ProjectPoint(cam.viewProjection, v, target);
    EXPECT_NEAR(v.screenX, 160, 1e-3);
    EXPECT_NEAR(v.screenY, 120, 1e-3);
    EXPECT_NEAR(v.viewZ, 10, 1e-5);
    EXPECT_NEAR(v.depth, (0.1 - target.inverseFar) * target.depthScale, 1e3);
}

TEST_F(CameraFixture, FrustumTest)
{
    Look({0, 0, 10}, {0, 0, 0});
    EXPECT_EQ(cam.ContainsPoint({0, 0, 0}), 1);
    EXPECT_EQ(cam.ContainsPoint({0, 0, -9000}), 1);  // no far test
    EXPECT_EQ(cam.ContainsPoint({0, 0, 20}), 0);
    EXPECT_EQ(cam.ContainsPoint({100, 0, 0}), 0);
    // A point exactly on a side plane is outside.
    qarCamera onPlane = {"c", {}, nullptr, nullptr, 1, 0, 0};
    for (qarPlane& p : onPlane.sidePlanes)
        p = {0, 0, -1, -1};  // n.p + d < 0 for z > -1
    onPlane.sidePlanes[2] = {1, 0, 0, 0};
    EXPECT_EQ(onPlane.ContainsPoint({-1, 0, 0}), 1);
    EXPECT_EQ(onPlane.ContainsPoint({0, 0, 0}), 0);
}

TEST_F(CameraFixture, PositiveRollTurnsTheViewByMinusRoll)
{
    Look({0, 0, 10}, {0, 0, 0}, 0.5f);
    EXPECT_NEAR(cam.view.At(0, 0), std::cos(-0.5f), 1e-6);
    EXPECT_NEAR(cam.view.At(1, 0), std::sin(-0.5f), 1e-6);
}

TEST_F(CameraFixture, TargetStraightAboveOrBelowGivesASoundView)
{
    for (float dy : {10.0f, -10.0f}) {
        Look({0, 0, 0}, {0, dy, 0});
        ExpectOrthonormal(cam.view);
        // The target projects onto the window centre in front of the camera.
        qarVertex v;
        v.position = {0, dy, 0};
        qarCamera::ProjectPoint(cam.viewProjection, v, target);
        EXPECT_NEAR(v.screenX, 160, 1e-3) << dy;
        EXPECT_NEAR(v.screenY, 120, 1e-3) << dy;
        EXPECT_GT(v.viewZ, 0) << dy;
        for (const qarPlane& p : cam.sidePlanes)
            EXPECT_NEAR(p.Normal().Length(), 1, 1e-5);
    }
    // Target on the eye: still finite.
    Look({1, 1, 1}, {1, 1, 1});
    ExpectOrthonormal(cam.view);
}

TEST_F(CameraFixture, AnimateReadsLensAndRoll)
{
    cam.lensTrack.InsertKey(10, 3.0f);
    cam.rollTrack.InsertKey(10, -1.0f);
    cam.Animate(10);
    EXPECT_EQ(cam.lens, 3.0f);
    EXPECT_EQ(cam.roll, -1.0f);
    cam.Animate(0);
    EXPECT_EQ(cam.lens, 1.0f);
    EXPECT_EQ(cam.roll, 0.0f);
}

TEST(Cameras, KindsAndCasts)
{
    qarDummy d("d", {}, {}, nullptr);
    qarProjectorCamera p("p", {}, &d, nullptr, 1.0f, 16, 0);
    EXPECT_EQ(p.GetKind(), KindProjectorCamera);
    EXPECT_EQ(p.Cast(KindCamera), &p);
    EXPECT_EQ(p.Cast(KindProjectorCamera), &p);
    EXPECT_EQ(p.Cast(KindDummy), nullptr);
    EXPECT_FLOAT_EQ(p.lens, std::tan(0.5f));
    EXPECT_EQ(d.Cast(KindCamera), nullptr);
    EXPECT_THROW(qarProjectorCamera("big", {}, &d, nullptr, 1.0f, QAR_PROJECTOR_MAX_SIZE + 1, 0), qarLogic);
}

TEST(SceneCameras, CameraTable)
{
    qarScene s;
    auto* look = new qarDummy("look", {}, {}, nullptr);
    auto* proj = new qarProjectorCamera("proj", {}, look, nullptr, 1.0f, 8, 0);
    auto* a = new qarCamera("a", {}, look, nullptr, 1, 0, 0);
    auto* b = new qarCamera("b", {}, look, nullptr, 1, 0, 0);
    s.AddNode(look);
    EXPECT_EQ(s.CameraAt(0), nullptr);
    s.AddNode(proj);
    EXPECT_EQ(s.CameraAt(0), nullptr);  // a projector camera does not count as the fallback
    s.AddNode(a);
    s.AddNode(b);
    EXPECT_EQ(s.CameraAt(0), a);  // first camera node in file order
    EXPECT_EQ(s.CameraAt(500), a);
    s.SetCameraAt(100, b);
    s.SetCameraAt(0, a);
    struct Case {
        float time;
        qarCamera* camera;
    } cases[] = {{-3, a}, {0, a}, {99.9f, a}, {100.0f, b}, {1e9f, b}, {NAN, a}};
    for (const Case& c : cases)
        EXPECT_EQ(s.CameraAt(c.time), c.camera) << c.time;
    s.cameraTable.erase(0);
    s.SetCameraAt(50, a);
    EXPECT_EQ(s.CameraAt(10), a);  // before the first entry: the first entry
    s.SetCameraAt(50, b);          // replaces
    EXPECT_EQ(s.CameraAt(60), b);
    EXPECT_EQ(s.GetNode(4), nullptr);
    EXPECT_EQ(s.GetNode(-1), nullptr);
    EXPECT_EQ(s.projectorCameras.size(), 1u);
}

TEST_F(CameraFixture, NodeRenderAndPointVisibility)
{
    Look({0, 0, 10}, {0, 0, 0});
    qarCurrentCamera = &cam;
    qarDummy d("d", {2, 0, 0}, {}, nullptr);
    d.Animate(0);
    d.UpdateWorld();
    d.Render();
    EXPECT_NEAR(d.viewCenter.x, 2, 1e-5);
    EXPECT_NEAR(d.viewCenter.z, -10, 1e-5);
    EXPECT_NEAR(d.GetDepth(), 10, 1e-5);
    qarVertex v;  // the node's origin through its screen matrix
    qarCamera::ProjectPoint(d.screenMatrix, v, target);
    EXPECT_NEAR(v.screenX, 160 + 2 * 160 / 10.0f, 1e-3);
    EXPECT_NEAR(v.screenY, 120, 1e-3);

    struct Case {
        qarVector at;
        int visible;
        int clip;  // the mirror clip plane z = 1 is active
        int expected;
    } cases[] = {
        {{0, 0, 0}, 1, 0, 1},  {{0, 0, 0}, 0, 0, 0},  // hidden
        {{0, 0, 20}, 1, 0, 0},                        // behind the eye
        {{0, 0, 0}, 1, 1, 1},                         // on the negative side of the clip plane
        {{0, 0, 2}, 1, 1, 0},                         // on its positive side
    };
    for (const Case& c : cases) {
        d.worldPosition = c.at;
        d.visible = c.visible;
        cam.flags = c.clip ? QAR_CAMERA_CLIP_PLANE : 0;
        cam.clipPlane = {0, 0, 1, -1};
        EXPECT_EQ(d.IsVisible(), c.expected) << c.at.z << " visible " << c.visible << " clip " << c.clip;
    }
    cam.flags = 0;
    qarCurrentCamera = nullptr;
}
