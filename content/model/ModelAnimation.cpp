#include "model/ModelAnimation.h"

#include "scene/qarCamera.h"
#include "scene/qarScene.h"

#include <cmath>

void KeyPath(qarNode& node, const std::vector<std::pair<int, qarVector>>& keys)
{
    for (const auto& [frame, p] : keys)
        node.positionTrack.InsertKey(frame, p);
}

void KeyPathFn(qarNode& node, int first, int last, int step, const std::function<qarVector(float)>& f)
{
    // the inline key at 0 joins the path where it starts, so that the spline's first tangent
    // does not reach back to the construction position
    if (first > 0 && node.positionTrack.KeyCount() == 1)
        node.positionTrack.InsertKey(0, f(float(first)));
    // With first 0, last 20 and step 8 the keys fall at 0, 8, 16 and 20. Spacing stays even only
    // if step divides last - first; step must be positive for the loop to end.
    for (int t = first;; t += step) {
        const int k = t > last ? last : t;
        node.positionTrack.InsertKey(k, f(float(k)));
        if (k == last)
            break;
    }
}

void KeyRotationFn(qarNode& node, int first, int last, int step, const std::function<qarQuaternion(float)>& f)
{
    // A track that already holds more than its one initial key is left alone at frame 0.
    if (first > 0 && node.rotationTrack.KeyCount() == 1)
        node.rotationTrack.InsertKey(0, f(float(first)));
    for (int t = first;; t += step) {
        const int k = t > last ? last : t;
        node.rotationTrack.InsertKey(k, f(float(k)));
        if (k == last)
            break;
    }
}

qarQuaternion AxisAngle(const qarVector& axis, float angle)
{
    // Half angles give a unit quaternion only for a unit axis.
    const float s = std::sin(angle / 2);
    return qarQuaternion(std::cos(angle / 2), axis.x * s, axis.y * s, axis.z * s);
}

void KeySpin(qarNode& node, const qarVector& axis, int first, int last, float turns, int step)
{
    const float span = float(last - first);
    KeyRotationFn(node, first, last, step,
                  [&](float t) { return AxisAngle(axis, 6.2831853f * turns * (t - first) / span); });
}

void KeyLens(qarCamera& camera, const std::vector<std::pair<int, float>>& keys)
{
    for (const auto& [frame, v] : keys)
        camera.lensTrack.InsertKey(frame, v);
}

void KeyRoll(qarCamera& camera, const std::vector<std::pair<int, float>>& keys)
{
    for (const auto& [frame, v] : keys)
        camera.rollTrack.InsertKey(frame, v);
}

// The C library's tan: for the kit's own arguments its bits are the same on x86-64 and
// aarch64 (the cross test compares the kit's whole data set); qarTan would move the last
// bit of some of them and with it the pictures drawn so far.
float LensForFov(float degrees) { return std::tan(degrees * 3.14159265f / 360.f); }

void Cuts(qarScene& scene, const std::vector<std::pair<int, qarCamera*>>& cuts)
{
    for (const auto& [frame, camera] : cuts)
        scene.SetCameraAt(frame, camera);
}

void KeyJump(qarNode& node, int frame, const qarVector& from, const qarVector& to)
{
    // A jump at frame 10 keys 8 and 9 with from, 10 and 11 with to; at frame 0 or 1 from is not
    // keyed.
    if (frame >= 2) {
        node.positionTrack.InsertKey(frame - 2, from);
        node.positionTrack.InsertKey(frame - 1, from);
    }
    node.positionTrack.InsertKey(frame, to);
    node.positionTrack.InsertKey(frame + 1, to);
}

void KeyLookAt(qarCamera& camera, int first, int last, int step, const std::function<qarVector(float)>& eye,
               const std::function<qarVector(float)>& target)
{
    KeyPathFn(camera, first, last, step, eye);
    if (camera.target)
        KeyPathFn(*camera.target, first, last, step, target);
}
