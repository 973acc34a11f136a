#pragma once
// Keyframe helpers for the kit's scenes: paths, turns and orbits written as keys into a node's
// tracks, look-at cameras that follow a moving target, and cuts through a scene's camera table.
// Keys are whole frames; the engine's curve through them is a Catmull-Rom spline whose tangents
// ignore the key spacing, so paths are keyed at even steps.

#include "core/qarQuaternion.h"
#include "core/qarVector.h"

#include <functional>
#include <utility>
#include <vector>

class qarCamera;
class qarNode;
class qarScene;

// Position keys at the given frames (a key at frame 0 replaces the construction position).
void KeyPath(qarNode& node, const std::vector<std::pair<int, qarVector>>& keys);
// Position keys every step frames from first to last, from f(frame).
void KeyPathFn(qarNode& node, int first, int last, int step, const std::function<qarVector(float frame)>& f);
// Rotation keys every step frames from first to last, from f(frame). Steps must stay below half
// a turn: the engine blends neighbouring keys along the shorter arc.
void KeyRotationFn(qarNode& node, int first, int last, int step, const std::function<qarQuaternion(float frame)>& f);
// A turn of `turns` whole turns about axis between first and last (keys every step frames).
void KeySpin(qarNode& node, const qarVector& axis, int first, int last, float turns, int step = 8);
// Lens keys (tan of half the horizontal field of view) and roll keys (radians) of a camera.
void KeyLens(qarCamera& camera, const std::vector<std::pair<int, float>>& keys);
void KeyRoll(qarCamera& camera, const std::vector<std::pair<int, float>>& keys);
// The lens value of a horizontal field of view in degrees.
float LensForFov(float degrees);
// The rotation by angle (radians) about a unit axis.
qarQuaternion AxisAngle(const qarVector& axis, float angle);
// Camera cuts: from each frame on, that camera is the scene's active one.
void Cuts(qarScene& scene, const std::vector<std::pair<int, qarCamera*>>& cuts);
// A jump from `from` to `to` at frame: two keys at each side, so that the spline overshoots
// only within the frame before and the frame after the jump (for things that appear or go).
void KeyJump(qarNode& node, int frame, const qarVector& from, const qarVector& to);
// A look-at camera move: the eye along eye(frame) and the camera's target node along
// target(frame), keyed together every step frames from first to last.
void KeyLookAt(qarCamera& camera, int first, int last, int step, const std::function<qarVector(float frame)>& eye,
               const std::function<qarVector(float frame)>& target);
