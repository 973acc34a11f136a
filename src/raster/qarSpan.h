#pragma once
// The span array the rasterizer writes and the span fillers read, the per-scan-line span-list
// nodes of the span buffer, and the gradient table of the polygon being drawn. All of it is
// process-wide: one polygon is drawn at a time, on the main thread.

#include "core/qarSystem.h"

#include <cstdint>

// The largest surface height, and the size of the span array.
#ifndef QAR_DEVICE_SCAN_LINE_ARRAY_SIZE
#define QAR_DEVICE_SCAN_LINE_ARRAY_SIZE 4000
#endif

// Attributes a span can carry: texture u, v, environment e0, e1, depth, with room for the
// projector coordinates of perspective materials (u/z, v/z, 1/z, r0, r1).
constexpr int QAR_SPAN_ATTRIBUTES = 6;

// One horizontal run of pixels of the polygon being drawn.
struct qarSpan {
    uint8_t* dest;                      // draw-buffer address of the first pixel
    int32_t length;                     // bytes (pixels x bytesPerPixel); <= 0: nothing to draw
    int32_t attr[QAR_SPAN_ATTRIBUTES];  // attribute values at the first pixel
};

// The spans of the polygon being drawn: qarSpans[0 .. qarSpanCount). Invariant:
// 0 <= qarSpanCount <= QAR_DEVICE_SCAN_LINE_ARRAY_SIZE; nothing is ever written past the array
// (insertion stops emitting pieces of a polygon when it is full).
extern qarSpan qarSpans[QAR_DEVICE_SCAN_LINE_ARRAY_SIZE];
extern int qarSpanCount;
// Index of the depth attribute in qarSpan::attr, and how many attributes (from index 0) are
// advanced when a span is split into visible pieces.
extern int qarSpanDepthIndex;
extern int qarSpanCarryCount;

// A drawn segment of one scan line, in the line's list (ascending addresses). Invariants: the
// segments of a line never overlap, start < end, length == end - start. Depth is larger for
// nearer surfaces: depth(x) = depthAtStart + (x - start) * depthSlope, x a byte address.
struct qarSpanNode {
    qarSpanNode* next;
    uint8_t* start;
    uint8_t* end;
    int32_t depthAtStart;
    int32_t depthSlope;  // per byte
    int32_t length;
};
static_assert(sizeof(qarSpanNode) <= QAR_NODE_SIZE, "a span-list node must fit a pool node");
static_assert(alignof(qarSpanNode) <= alignof(void*), "pool nodes are pointer-aligned");

// Gradients of the polygon being drawn, per attribute k (same order as qarSpan::attr): d/dx
// and d/dy in the attribute's own units per pixel.
struct qarGradient {
    int32_t dx;
    int32_t dy;
};
extern qarGradient qarGradients[QAR_SPAN_ATTRIBUTES];

// Perspective materials: the 28-bit span values map back as offset + value * scale to u/z and
// v/z (in the chosen level's texel units) and to 1/z; depth is the span-buffer depth.
struct qarPerspectiveMap {
    double uOffset, uScale;
    double vOffset, vScale;
    double wOffset, wScale;          // 1/z
    double depthOffset, depthScale;  // global depth
};
extern qarPerspectiveMap qarPerspective;
