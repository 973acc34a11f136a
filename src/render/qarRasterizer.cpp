// The rasterizer's driver: setup, clipping when the polygon leaves the viewport, scan
// conversion, span-buffer insertion.
#include "render/qarRasterStages.h"

namespace {

// The polygon between the stages (constant-initialized: no guard on the way in).
qarRasterPoly gPoly{};

// The stages after setup, in a function of their own so that the way through setup keeps
// little in registers.
[[gnu::noinline]] int ScanAndInsert(const qarRasterSurface& surface, bool clip)
{
    if ((clip || !gPoly.inside) && !qarClipPolygon(surface, gPoly))
        return 0;
    int first = 0;
    const int lines = qarScanPolygon(surface, gPoly, &first);
    if (lines <= 0)
        return 0;
    return qarInsertSpans(surface, gPoly, lines, first);
}

}  // namespace

int qarRasterize(const qarRasterSurface& surface, const qarRasterPolygon& polygon, bool clip, bool mirror, int* level)
{
    int unused;
    if (!level)
        level = &unused;
    *level = 0;
    qarSpanCount = 0;
    if (!surface.origin || !surface.lines || surface.viewWidth <= 0 || surface.viewHeight <= 0 ||
        surface.bytesPerPixel <= 0)
        return 0;
    // Setup sets *level: 0 unless a textured polygon is set up.
    if (!qarSetupPolygon(surface, polygon, mirror, gPoly, level))
        return 0;
    return ScanAndInsert(surface, clip);
}
