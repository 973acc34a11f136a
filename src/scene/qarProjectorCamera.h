#pragma once
// qarProjectorCamera: a camera that renders an ID buffer of the scene every frame (which face
// of which node is nearest in each pixel), used for projected texturing.

#include "scene/qarCamera.h"

#include <cstdint>

class qarIdBufferContext;

// Largest ID-buffer side accepted (8 bytes per pixel: 8 MB at this size).
constexpr int QAR_PROJECTOR_MAX_SIZE = 1024;

class qarProjectorCamera : public qarCamera {
public:
    // The camera part gets lens tan(fieldOfView / 2), roll 0 and flags 0; then the N x N ID
    // buffer is made. N outside 1..QAR_PROJECTOR_MAX_SIZE is refused with a qarLogic.
    qarProjectorCamera(const qarString& name, const qarVector& position, qarNode* target, qarNode* parent,
                       float fieldOfView, int bufferSize, int32_t stored);
    ~qarProjectorCamera() override;

    void Save(qarSceneWriter& writer) override;
    int GetRecordId() override { return 0x1310; }
    int GetKind() override { return KindProjectorCamera; }
    qarNode* Cast(int kind) override { return (kind == KindProjectorCamera || kind == KindCamera) ? this : nullptr; }

    int bufferSize;                          // N, side of the ID buffer in pixels
    int32_t projectorStored;                 // kept for the file
    float fieldOfView;                       // horizontal, radians
    qarIdBufferContext* idBuffer = nullptr;  // N x N pixels of 8 bytes; owned

private:
    // Make and free the ID buffer; part of the ID-buffer rendering work.
    void CreateIdBuffer();
    void DestroyIdBuffer();
};
