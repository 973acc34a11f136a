#pragma once
// The 3D pipeline's shared pieces: the frame counter that stamps transformed vertices, vertex
// outcodes with the 20x guard band, and the clipping of a face against the four object-space
// side planes of the view (for faces reaching behind the eye or past the guard band).

#include "core/qarVector.h"

#include <cstdint>

struct qarFace;
struct qarVertex;
struct qarMatrix;
class qarRasterTarget;

// Outcode bits beyond the screen-edge ones of qarOutcode.
constexpr uint32_t QAR_OUT_BELOW_FAR = 0x800000;   // y > 20 x viewHeight
constexpr uint32_t QAR_OUT_ABOVE_FAR = 0x1000000;  // y < -20 x viewHeight
constexpr uint32_t QAR_OUT_RIGHT_FAR = 0x2000000;  // x > 20 x viewWidth
constexpr uint32_t QAR_OUT_LEFT_FAR = 0x4000000;   // x < -20 x viewWidth
constexpr uint32_t QAR_OUT_GUARD = 0x7800000;      // any guard-band bit
constexpr uint32_t QAR_OUT_MIRROR = 0x8000000;     // far side of the camera's extra clip plane
constexpr uint32_t QAR_OUT_ALL = 0x0F80001F;       // every outcode bit

// Incremented once per mesh per view; a vertex whose frameStamp equals it is already done.
extern uint32_t qarFrameCounter;

// Outcodes of a projected point (camera depth z, screen x, y). Behind the eye (z <= 0) gives
// 0x10 alone; a coordinate past the guard band gets only the guard-band bit.
uint32_t qarComputeOutcodes(float x, float y, float z, float viewWidth, float viewHeight);

// Projects an object-space position with a screen matrix into the vertex's screen fields
// (screen x = X/z, y = Y/z, viewZ, depth = (1/z - inverseFar) x depthScale).
void qarProjectVertex(qarMatrix& screenMatrix, const qarVector& position, qarVertex& v, const qarRasterTarget& target);

// Clips a face against planes[0..3] (left, bottom, right, top; inside: n.p + d <= 0), making
// new vertices in object space and projecting them. texCoords: interpolate texture
// coordinates too. Returns the clipped face (static storage, valid until the next call) or
// null when nothing remains.
qarFace* qarClipFace3D(const qarFace& face, const qarPlane planes[4], qarMatrix& screenMatrix,
                       const qarRasterTarget& target, bool texCoords);
