#pragma once
// Stages of the rasterizer and the polygon they pass along (internal to src/raster).

#include "raster/qarRasterizer.h"

#include <climits>

// A clipped polygon may have more corners than its input; beyond this it is dropped.
constexpr int QAR_RASTER_MAX_VERTICES = 128;

struct qarRasterVertex {
    double x, y;                     // viewport pixels
    int32_t a[QAR_SPAN_ATTRIBUTES];  // attribute values (units of the gradient table)
};

struct qarRasterPoly {
    int count = 0;
    int attrCount = 0;   // attributes in use
    int depthIndex = 0;  // which of them is depth
    bool perspective = false;
    bool inside = false;  // set by setup: every corner within the viewport's sides and top, and
                          // above QAR_RASTER_FAR_BOTTOM, so the scan converter takes it as it is
    qarRasterVertex v[QAR_RASTER_MAX_VERTICES];
};

// Setup: attribute values and gradients (into qarGradients, qarPerspective). False when the
// polygon has no area. *level: the chosen texture level.
bool qarSetupPolygon(const qarRasterSurface& surface, const qarRasterPolygon& input, bool mirror, qarRasterPoly& poly,
                     int* level);

// The setup of affine triangles and quadrilaterals with texture or depth only (no
// AttributesNotAffine, 3 or 4 corners, vertices given), by
// (corners - 3) * 4 + mirror * 2 + (attributes & AttributeTexture):
// what qarSetupPolygon does for them, without its checks (*level must be 0 on the way in).
// qarSetupAffine: the table of the path in use (the processor dispatch picks it).
using qarAffineSetup = bool (*)(const qarRasterSurface& surface, const qarRasterPolygon& input, qarRasterPoly& poly,
                                int* level);
extern const qarAffineSetup* qarSetupAffine;

// Clipping against the viewport edges the polygon crosses (top y = 0, left x = 0, right
// x = viewWidth; bottom only for polygons reaching beyond QAR_RASTER_FAR_BOTTOM). The result is
// written over poly. False when nothing remains.
bool qarClipPolygon(const qarRasterSurface& surface, qarRasterPoly& poly);

// Scan conversion into qarSpans[0 .. lines); returns the number of lines covered and the first
// covered line in *firstLine.
int qarScanPolygon(const qarRasterSurface& surface, const qarRasterPoly& poly, int* firstLine);

// Span-buffer insertion of spans [0, lines) (line firstLine + i for span i): rewrites the span
// array to hold the visible pieces; returns the new span count.
int qarInsertSpans(const qarRasterSurface& surface, const qarRasterPoly& poly, int lines, int firstLine);

// Saturating conversions used by setup. qarToInt32 truncates, gives 0 for NaN and clamps to the
// int32 range; inline, so that the setup paths that call it for rare values need no call (and no
// saved registers) on the way.
[[gnu::always_inline]] inline int32_t qarToInt32(double value)
{
    if (!(value == value))
        return 0;
    if (value >= 2147483647.0)
        return 2147483647;
    if (value <= -2147483648.0)
        return int32_t(-2147483647 - 1);
    return int32_t(value);
}
int32_t qarWrapInt32(double value);  // truncates modulo 2^32; NaN 0; beyond +-2^62 clamped first

// qarToInt32, fast: inside the int32 range (which NaN is not) the truncation is the answer.
[[gnu::always_inline]] inline int32_t qarToInt32Fast(double value)
{
    if (value > -2147483649.0 && value < 2147483648.0) [[likely]]
        return int32_t(value);
    return qarToInt32(value);
}
