#pragma once
// qarCamera: a target camera. It always looks at another node, with an animated lens value
// (tan of half the horizontal field of view) and an animated roll angle. Once per view the scene
// updates it; it then holds its view matrix, the view with the projection folded in, the four
// side planes of its view volume and the vectors the mesh renderer reads.

#include "core/qarMatrix.h"
#include "scene/qarNode.h"

#include <cstdint>

class qarRasterTarget;
struct qarVertex;

// Camera flag: the clip plane is active (mirror passes only).
constexpr int QAR_CAMERA_CLIP_PLANE = 4;

class qarCamera : public qarNode {
public:
    // The node part gets the identity rotation: the orientation comes from eye, target and roll.
    qarCamera(const qarString& name, const qarVector& position, qarNode* target, qarNode* parent, float lens,
              float roll, int flags);

    void Animate(float time) override;  // node tracks, then roll and lens
    void Save(qarSceneWriter& writer) override;
    int GetRecordId() override { return 0x1100; }
    int GetKind() override { return KindCamera; }
    qarNode* Cast(int kind) override { return kind == KindCamera ? this : nullptr; }

    // Recomputes direction, view, viewProjection, facingAxis, frustumCorners and sidePlanes for
    // the current render context (qarCurrentRenderTarget, which must be set).
    void UpdateCamera();
    // Folds the projection of camera C on target R into m, a transform into C's space.
    static void ApplyProjection(qarMatrix& m, const qarRasterTarget& r, const qarCamera& c);
    // 1 when p is strictly inside all four side planes (no near or far test).
    int ContainsPoint(const qarVector& p) const;
    // Projects v.position through m (made by ApplyProjection): screen position, camera depth,
    // depth, and the five low outcode bits; the other flag bits are kept.
    static void ProjectPoint(qarMatrix& m, qarVertex& v, const qarRasterTarget& r);

    void SetFar(float f) { far = f; }
    void SetStored(uint32_t s) { stored = s; }

    qarNode* target;
    qarVector frustumCorners[4];  // screen (0,0), (0,H), (W,H), (W,0) at depth far, world space
    qarPlane sidePlanes[4];       // through the eye and corners i, i+1
    qarVector direction;          // target - eye, not normalized
    float lens;
    float far = 10000.0f;
    uint32_t stored = 0;  // kept for the file
    float roll;
    qarMatrix view;            // world -> camera
    qarMatrix viewProjection;  // view with the projection folded in
    int flags;
    qarVector facingAxis;     // camera X axis in world space
    qarPlane clipPlane;       // mirror plane while flags has QAR_CAMERA_CLIP_PLANE
    qarVector clipPoints[3];  // three points of that plane
    qarFloatTrack rollTrack;  // first key: time 0, initial roll
    qarFloatTrack lensTrack;  // first key: time 0, initial lens

protected:
    void SaveCameraBody(qarSceneWriter& writer, float lensValue, float rollValue, int flagsValue, uint32_t storedValue);
};

// The camera and render target that nodes draw for; set (and restored) by the scene.
extern qarCamera* qarCurrentCamera;
extern qarRasterTarget* qarCurrentRenderTarget;
