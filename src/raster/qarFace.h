#pragma once
// The polygon records the pipeline fills and the rasterizer reads: vertices (object-space
// position and normal, and what the pipeline works out for them each frame), texture
// coordinates, and faces (corners in order, plane, flags, material).

#include "core/qarVector.h"

#include <cstdint>

class qarMaterial;

// The most corners a face may have: each of the four 3D clip stages adds at most one corner,
// so a clipped face stays within the 32-corner buffers of a stage.
constexpr int QAR_FACE_MAX_CORNERS = 24;

// Outcode bits of vertices and faces (a face's are the union over its vertices).
enum qarOutcode : uint32_t {
    OutcodeTop = 0x1,      // y < 0
    OutcodeBottom = 0x2,   // y > viewHeight
    OutcodeLeft = 0x4,     // x < 0
    OutcodeRight = 0x8,    // x > viewWidth
    OutcodeBehind = 0x10,  // behind the eye; no edge or guard-band bit with it
    OutcodeEdges = 0x0F,   // beyond any of the four screen edges
    OutcodeScreenMask = 0x1F,
};

// Face flag bits besides the outcode union.
enum qarFaceFlag : uint32_t {
    FaceHidden = 0x20,
    FaceProjectorOutcodes = 0x7C0,  // the screen outcodes in the projector camera's view (also of vertices)
    FaceProjected = 0x800,          // seen by a projector camera this frame; its outcodes in bits 6-10
};
// Where the projector camera's screen outcodes stand in vertex and face flags.
constexpr int FaceProjectorOutcodeShift = 6;
static_assert(FaceProjectorOutcodes == OutcodeScreenMask << FaceProjectorOutcodeShift);

struct qarVertex {
    qarVector position;  // object space
    float screenX = 0;   // viewport pixels this frame
    float screenY = 0;
    float viewZ = 0;               // camera depth this frame
    float depth = 0;               // (1/z - inverseFar) * depthScale
    int32_t depthInt = 0;          // integer depth for the rasterizer
    int32_t uz = 0, vz = 0;        // 28-bit u/z and v/z of perspective materials
    qarVector normal;              // unit vertex normal, object space
    int32_t env0 = 0, env1 = 0;    // environment-map coordinates, 16.16
    float proj0 = 0, proj1 = 0;    // position in the projector camera's view, 16.16: x * 65536, y * 65536
    float proj0b = 0, proj1b = 0;  // the same for a second projector camera
    uint32_t flags = 0;            // outcodes; projector outcodes in bits 6-10
    uint32_t frameStamp = 0;       // frame counter of the last transformation
};

// u and v are 16.16 with 256.0 the texture's full width or height; w is kept for the file.
struct qarTexCoord {
    int32_t u = 0, v = 0, w = 0;
};

struct qarFace {
    qarVector normal;                   // normalize((v2 - v1) x (v0 - v1)); zero for collinear corners
    float distance = 0;                 // -normal . v0; 0 with a zero normal
    int vertexCount = 0;                // 3 to QAR_FACE_MAX_CORNERS
    qarVertex** vertices = nullptr;     // corners in order (anticlockwise on screen when front-facing)
    qarTexCoord** texCoords = nullptr;  // one per corner, or null
    uint32_t flags = 0;                 // FaceHidden, outcode union, FaceProjected
    qarMaterial* material = nullptr;    // never null: the default material when the file gives none
    const qarFace* original = nullptr;  // a copy made for drawing (a 3D-clipped face): the face it stands for

    // Recomputes normal and distance from the first three corners.
    void ComputePlane();
};

// The face that a face being drawn stands for: itself, or for a copy made for drawing the face it
// was made from. Identifiers (the ID buffers, the projector test) are those of the original.
inline const qarFace* qarOriginalFace(const qarFace* face) { return face && face->original ? face->original : face; }
