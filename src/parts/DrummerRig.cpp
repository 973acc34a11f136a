#include "parts/DrummerRig.h"

#include "core/qarException.h"
#include "core/qarMath.h"
#include "core/qarMatrix.h"
#include "core/qarQuaternion.h"
#include "parts/DrummerScore.h"
#include "scene/qarConstraintSolver.h"
#include "scene/qarDummy.h"
#include "scene/qarNode.h"
#include "scene/qarScene.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

qarVector Unit(const qarVector& from, const qarVector& to)
{
    qarVector v = to - from;
    v.Normalize();
    return v;
}

// T(p) R(q).
qarMatrix Placed(const qarVector& p, const qarQuaternion& q)
{
    qarMatrix m;
    m.SetFromQuaternion(q);
    m.t[0] = p.x, m.t[1] = p.y, m.t[2] = p.z;
    m.flags |= MatrixTranslation;
    return m;
}

// A cymbal struck at h rings about its own origin: amplitude x damping^s x sin(2 pi s), s in
// seconds since the hit.
void Swing(qarNode* node, float time, float h, const qarVector& axis, float amplitude, float damping, float frameRate)
{
    if (!node)
        return;
    const float s = (time - h) / frameRate;
    const float angle = amplitude * std::pow(damping, s) * std::sin(std::fmod(2 * kPi * s, 2 * kPi));
    node->SetLocalTransform(
        Placed(node->worldPosition, qarQuaternion::FromAxisAngle(axis, angle) * node->restRotation));
}

}  // namespace

void DrummerRig::Build(qarScene& scene)
{
    struct Named {
        qarNode** slot;
        const char* name;
    };
    // The order of the checks.
    const Named body[] = {{&hand[0], "maing"},      {&hand[1], "maind"},       {&forearm[0], "avbrasg"},
                          {&forearm[1], "avbrasd"}, {&shoulder[0], "epauleg"}, {&shoulder[1], "epauled"},
                          {&head, "casquette01"},   {&torso, "tronc"}};
    for (const Named& n : body) {
        *n.slot = scene.FindNode(n.name);
        if (*n.slot)
            (*n.slot)->SetMode(ModeConstraint);
    }
    const qarQuaternion identity(1, 0, 0, 0);
    auto dummy = [&](const char* name, const qarVector& at) {
        qarNode* d = new qarDummy(name, at, identity, nullptr);
        d->SetMode(ModeConstraint);
        try {
            scene.AddNode(d);
        } catch (...) {
            delete d;
            throw;
        }
        return d;
    };
    stick[0] = dummy("BaguetteG", {-121.5f, 128.3f, -18.31f});
    stick[1] = dummy("BaguetteD", {-66.16f, 128.3f, -55.65f});
    aboveHead = dummy("DessusTete", {-36.19f, 231.0f, 62.84f});

    beater = scene.FindNode("batte");
    cone[3] = scene.FindNode("Cone04");
    cone[2] = scene.FindNode("Cone03");
    cone[1] = scene.FindNode("Cone02");
    cone[0] = scene.FindNode("Cone01");

    for (const Named& n : body)
        if (!*n.slot)
            throw qarAbort(qarString("Can't found ") + n.name);

    torso->AttachChild(shoulder[0]);
    torso->AttachChild(shoulder[1]);
    torso->AttachChild(head);
    for (int s = 0; s < 2; ++s) {
        shoulder[s]->AttachChild(forearm[s]);
        forearm[s]->AttachChild(hand[s]);
        hand[s]->AttachChild(stick[s]);
    }
    torso->movable = 0;
    stick[0]->movable = 0;
    stick[1]->movable = 0;

    axis[0] = Unit({-131.4f, 221.8f, -67.11f}, {-91.74f, 221.8f, -90.55f});
    axis[1] = Unit({55.28f, 222.2f, -91.79f}, {95.89f, 222.2f, -80.73f});
    axis[2] = Unit({-148.3f, 146.2f, -1.819f}, {-147.3f, 146.1f, -25.99f});
    axis[3] = Unit({-9.061f, 184.3f, 50.85f}, {-36.19f, 184.3f, 62.84f});

    ConstraintTolerance = 1.0f;
    ConstraintMaxIterations = 10;
}

void DrummerRig::ConnectTracks(DrummerHits& hits) const
{
    for (int s = 0; s < 2; ++s) {
        const int* tables = kDrummerSideTables[s];
        hits.SetTrack(tables[0], &stick[s]->positionTrack);
        hits.SetTrack(tables[1], &hand[s]->positionTrack);
        hits.SetTrack(tables[2], &forearm[s]->positionTrack);
        hits.SetTrack(tables[3], &shoulder[s]->positionTrack);
    }
}

void DrummerRig::AnimateBody(float time, float frameRate, DrummerScore& score) const
{
    for (DrummerHitList& l : score.lists)
        l.Advance(time);

    constexpr float kCrash = kPi / 4, kHiHat = 0.15707964f, kDamping = 0.4f;
    Swing(cone[3], time, score.lists[DrummerListA].lastHit, axis[0], kCrash, kDamping, frameRate);
    Swing(cone[2], time, score.lists[DrummerListB].lastHit, axis[1], kCrash, kDamping, frameRate);
    Swing(cone[1], time, score.lists[DrummerListC].lastHit, axis[2], kHiHat, kDamping, frameRate);
    Swing(cone[0], time, score.lists[DrummerListC].lastHit, axis[2], kHiHat, kDamping, frameRate);

    // 1 at a bass-drum note, 0 an eighth of a second later.
    const float e = std::clamp(1.0f - (time - score.lists[DrummerListD].lastHit) / frameRate / 0.125f, 0.0f, 1.0f);
    if (beater)
        beater->SetLocalTransform(Placed(
            beater->restPosition, beater->restRotation * qarQuaternion::FromAxisAngle({1, 0, 0}, e * -0.87266463f)));

    // The head looks toward the middle of the two sticks and nods on the bass drum. The solver
    // keeps constraint-driven transforms in world coordinates, so the orientation is set as it
    // is seen in the world, at the place the solver gave the head. The yaw is measured from +x
    // towards -z, where the sticks are, so it turns the head about the downward axis: about +y
    // the head would turn away from the sticks as they move (when they go to the floor tom it
    // would look over the other shoulder).
    const qarVector m = (stick[0]->worldPosition + stick[1]->worldPosition) * 0.5f;
    const qarVector d = m - head->worldPosition;
    const float flat = std::sqrt(d.x * d.x + d.z * d.z);
    const float u = flat > 0 ? std::clamp(d.x / flat, -1.0f, 1.0f) : 1.0f;
    const float yaw = -(qarAcos(u) + 0.5235988f);
    const qarQuaternion q =
        qarQuaternion::FromAxisAngle({0, -1, 0}, yaw) * qarQuaternion::FromAxisAngle(axis[3], e * 0.20943952f);
    head->SetLocalTransform(Placed(head->worldPosition, q));
}
