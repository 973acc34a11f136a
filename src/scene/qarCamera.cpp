/*
 * Turns a camera's position, target, roll and lens into the matrices and planes of one view, and
 * projects points with them. Animate samples the tracks into roll and lens, and UpdateCamera then
 * builds the view, folds the projection in through ApplyProjection and inverts the result to find
 * the frustum corners. ContainsPoint tests the side planes left by the last UpdateCamera, which
 * itself reads the world positions of camera and target, so those must be current first.
 */
#include "scene/qarCamera.h"

#include "scene/qarMesh.h"
#include "render/qarRasterTarget.h"
#include "scene/qarSceneWriter.h"

#include <cmath>

qarCamera* qarCurrentCamera = nullptr;
qarRasterTarget* qarCurrentRenderTarget = nullptr;

// Animate overwrites roll and lens from the tracks, so the tracks are seeded with the same initial
// values.
qarCamera::qarCamera(const qarString& name, const qarVector& position, qarNode* target, qarNode* parent, float lens,
                     float roll, int flags)
    : qarNode(name, position, qarQuaternion(), parent), target(target), lens(lens), roll(roll), flags(flags),
      rollTrack(roll), lensTrack(lens)
{
}

void qarCamera::Animate(float time)
{
    qarNode::Animate(time);
    roll = rollTrack.Evaluate(time);
    lens = lensTrack.Evaluate(time);
}

void qarCamera::UpdateCamera()
{
    const qarVector eye = worldPosition;
    const qarVector at = target ? target->worldPosition : eye - qarVector(0, 0, 1);
    direction = at - eye;

    // Built left to right, so a point meets the factors in reverse: moved by -eye, turned into the
    // camera axes, then rolled about the viewing axis.
    view.SetRotationZ(-roll);
    qarVector z = eye - at;
    if (z.Length() == 0)
        z = {0, 0, 1};  // target on the eye: look along -Z
    z.Normalize();
    qarVector x = qarVector(0, 1, 0).Cross(z);
    if (x.Length() < 1e-6f) {
        // Looking straight down or up: world -Z (looking down) or +Z (looking up) is screen up.
        x = qarVector(0, 0, z.y > 0 ? -1.0f : 1.0f).Cross(z);
    }
    x.Normalize();
    qarVector y = z.Cross(x);
    y.Normalize();
    qarMatrix basis;
    basis.SetRows(x, y, z, {}, MatrixLinear);
    view.PostMultiply(basis);
    qarMatrix back;
    back.SetTranslation(-eye);
    view.PostMultiply(back);

    const qarRasterTarget& r = *qarCurrentRenderTarget;
    viewProjection.CopyFrom(view);
    ApplyProjection(viewProjection, r, *this);

    qarMatrix d, e;
    d.CopyFrom(viewProjection);
    d.Invert();
    e.CopyFrom(view);
    e.Invert();
    e.TransformDirection({1, 0, 0}, facingAxis);

    const float w = static_cast<float>(r.viewWidth), h = static_cast<float>(r.viewHeight), f = far;
    // ProjectPoint divides x and y by depth, so the inverse needs them multiplied by it: corner
    // (W, H) goes in as (W * f, H * f, f).
    const qarVector screen[4] = {{0, 0, f}, {0, h * f, f}, {w * f, h * f, f}, {w * f, 0, f}};
    for (int i = 0; i < 4; ++i)
        d.TransformPoint(screen[i], frustumCorners[i]);
    // The index wraps, so the last plane joins corners 3 and 0. This corner order fixes which side
    // is negative, and ContainsPoint takes negative as inside.
    for (int i = 0; i < 4; ++i)
        sidePlanes[i].SetFromPoints(eye, frustumCorners[i], frustumCorners[(i + 1) & 3]);
}

void qarCamera::ApplyProjection(qarMatrix& m, const qarRasterTarget& r, const qarCamera& c)
{
    // A part whose flag is clear may hold stale numbers, so it is filled with identity values
    // before the entries are scaled below.
    if (!(m.flags & MatrixLinear)) {
        for (int i = 0; i < 9; ++i)
            m.m[i] = (i % 4 == 0) ? 1.0f : 0.0f;
        m.flags |= MatrixLinear;
    }
    if (!(m.flags & MatrixTranslation)) {
        m.t[0] = m.t[1] = m.t[2] = 0;
        m.flags |= MatrixTranslation;
    }
    // 1.3617021 is the single-precision value nearest 64/47.
    const float sx = static_cast<float>(r.clipX1) / (2 * c.lens);
    // Negative because screen y grows downward while camera y points up.
    const float sy =
        -(static_cast<float>(r.screenHeight) * r.aspect * 1.3617021f / static_cast<float>(r.screenWidth)) * sx;
    const float cx = static_cast<float>(r.clipX0) + static_cast<float>(r.clipX1) / 2 - static_cast<float>(r.viewX);
    const float cy = static_cast<float>(r.clipY0) + static_cast<float>(r.clipY1) / 2 - static_cast<float>(r.viewY);
    // Depth d = -z: positive in front of the camera.
    for (int k = 6; k < 9; ++k)
        m.m[k] = -m.m[k];
    m.t[2] = -m.t[2];
    // Adding the center times the depth row makes the later divide by depth leave a plain offset,
    // so that row must be negated first. With clipX0 and viewX 0, clipX1 640 and lens 1, a point
    // at x = 1, depth 1 gives 320 + 320 = 640.
    for (int k = 0; k < 3; ++k) {
        m.m[k] = sx * m.m[k] + cx * m.m[6 + k];
        m.m[3 + k] = sy * m.m[3 + k] + cy * m.m[6 + k];
    }
    m.t[0] = sx * m.t[0] + cx * m.t[2];
    m.t[1] = sy * m.t[1] + cy * m.t[2];
    m.flags = (m.flags | MatrixGeneral) & ~MatrixCached;
}

int qarCamera::ContainsPoint(const qarVector& p) const
{
    // The negated test also rejects points lying on a plane and NaN distances.
    for (const qarPlane& s : sidePlanes)
        if (!(s.Distance(p) < 0))
            return 0;
    return 1;
}

void qarCamera::ProjectPoint(qarMatrix& m, qarVertex& v, const qarRasterTarget& r)
{
    qarVector p;
    m.TransformPoint(v.position, p);
    const float d = p.z;
    v.screenX = p.x / d;
    v.screenY = p.y / d;
    v.viewZ = d;
    v.depth = static_cast<float>((1.0 / d - r.inverseFar) * r.depthScale);
    uint32_t codes = 0;
    // At or behind the eye the divided position means nothing, so the edge tests are skipped.
    if (d <= 0) {
        codes = OutcodeBehind;
    } else {
        if (v.screenX < 0)
            codes |= OutcodeLeft;
        else if (v.screenX > static_cast<float>(r.viewWidth))
            codes |= OutcodeRight;
        if (v.screenY < 0)
            codes |= OutcodeTop;
        else if (v.screenY > static_cast<float>(r.viewHeight))
            codes |= OutcodeBottom;
    }
    v.flags = (v.flags & ~uint32_t(OutcodeScreenMask)) | codes;
}

void qarCamera::SaveCameraBody(qarSceneWriter& w, float lensValue, float rollValue, int flagsValue,
                               uint32_t storedValue)
{
    w.WriteFloat(lensValue);
    w.WriteFloat(far);
    w.WriteInt(static_cast<int32_t>(storedValue));
    w.WriteFloat(rollValue);
    w.WriteInt(flagsValue);
    w.WriteInt(w.NodeIndex(target));
    SaveNodeRecord(w, restRotation);
    w.WriteTrack(lensTrack);
    w.WriteTrack(rollTrack);
}

void qarCamera::Save(qarSceneWriter& w) { SaveCameraBody(w, lens, roll, flags, stored); }
