#pragma once
// The span fillers: they write the RGB565 pixels of the spans in qarSpans[0 .. qarSpanCount),
// reading the gradient table (and, for perspective spans, qarPerspective) directly. Spans of
// length <= 0 are skipped; a span's pixel count is length / 2. These are the pixel-writing half
// of the renderer: they know nothing of polygons, materials or bitmaps. The material fillers
// (qarMaterialFillers.cpp) fetch the texels and call them.

#include "raster/qarSpan.h"

#include <cstddef>
#include <cstdint>

// One RGB565 texture level as the fillers sample it. Invariants: texels holds at least
// (heightMaskTop | (widthMaskLow & 0xFFFF)) + 1 entries; the texel of (u, v) is
// texels[(((v >> 16) & heightMaskTop) | ((u >> 16) & widthMaskLow)) & 0xFFFF]. No filler reads
// past that last entry (the vector paths take the last texel apart from their 32-bit gathers),
// so levels need no padding.
struct qarTexels {
    const uint16_t* texels;
    uint32_t widthMaskLow;   // (width - 1) | 0xFFFF0000
    uint32_t heightMaskTop;  // (height - 1) * width
};

// Pixel operations of the textured fillers (T texel, d destination).
enum class qarTexelOp {
    Copy,       // d = T
    Half,       // d = ((T & 0xF7DE) + (d & 0xF7DE)) >> 1
    Additive,   // d = qarDoubleSat[((T & 0xF7DE) + (d & 0xF7DE)) >> 1]
    Keyed,      // T != 0: d = T
    KeyedHalf,  // T != 0: d = ((T & 0xF7DE) + (d & 0xF7DE)) >> 1
};

// d = c over every span.
void qarFillFlat(uint16_t colour);
// d = ((d >> 1) & 0x7BEF) + ((c >> 1) & 0x7BEF).
void qarFillFlatHalf(uint16_t colour);
// Affine texturing from attributes uAttr, uAttr + 1 (u 16.16 texels, v scaled to row x width),
// stepped by their dx gradients as one carry chain. The main fillers use uAttr 0; the second
// stage of the environment modes uses 2 (its op is Half).
void qarFillAffine(const qarTexels& level, qarTexelOp op, int uAttr);
// Perspective-correct texturing from the 28-bit u/z, v/z, 1/z of attributes 0..2 (Copy or Keyed):
// one single-precision division per 16 pixels, affine stepping between.
void qarFillPerspective(const qarTexels& level, qarTexelOp op);
// Projector test: a pixel goes black unless faceId is found at its projector pixel or one of the
// eight around it. The ID buffer holds width x height pixels of two words {face id, node id};
// the projector pixel is (r0 >> 16, r1 >> 16) from attributes 3, 4 (both signed 16.16, so every
// buffer size up to 32767 is addressed). Pixels outside the buffer never match.
void qarFillProjectorTest(const uint32_t* pixels, int32_t width, int32_t height, uint32_t faceId);
// Which drawing of which ID buffer the pixels show (qarIdBufferContext::Stamp): buffer 0 is no
// stamp. Between calls with one stamp the fast path keeps what it derives from the pixels.
struct qarIdBufferStamp {
    uint64_t buffer = 0, generation = 0;
};
// qarFillProjectorTest for pixels that stay as they are while the stamp does; the same results.
void qarFillProjectorTestStamped(const uint32_t* pixels, int32_t width, int32_t height, uint32_t faceId,
                                 qarIdBufferStamp stamp);
// Mirror copy: each span's bytes come from the same screen position in the reflection image
// (origin: draw-buffer address of the image's top-left pixel). Parts of a span that fall
// outside the image's rows x imagePitch bytes are left unwritten.
void qarFillMirrorCopy(const uint8_t* image, int32_t imagePitch, int32_t imageRows, const uint8_t* origin,
                       int32_t screenPitch);

// R[n] = floor(2^28 / n), R[0] = 0: the tail step of the perspective mapper.
extern const int32_t qarPerspectiveTail[16];
// Rounds a double to the nearest 64-bit integer, halves away from zero (as llround); NaN gives
// 0, values beyond +-2^62 are clamped.
[[gnu::always_inline]] inline int64_t qarRoundToInt64(double value)
{
    constexpr double limit = 4611686018427387904.0;  // 2^62
    if (!(value > -limit && value < limit))
        return value >= limit ? (int64_t(1) << 62) : value <= -limit ? -(int64_t(1) << 62) : 0;
    int64_t r = int64_t(value);
    const double fraction = value - double(r);  // exact below 2^62
    if (fraction >= 0.5)
        ++r;
    else if (fraction <= -0.5)
        --r;
    return r;
}
