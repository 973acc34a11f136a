// The rasterizer's driver: setup, clipping when the polygon leaves the viewport, scan
// conversion, span-buffer insertion.
#include "raster/qarRasterStages.h"

namespace {

// The polygon between the stages (constant-initialized: no guard on the way in).
qarRasterPoly gPoly{};

// The stages after setup: clipping when needed, scan conversion, insertion.
inline int ScanAndInsert(const qarRasterSurface& surface, bool clip)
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
    // Setup sets *level when it sets up a textured polygon. Affine triangles and quadrilaterals
    // with texture or depth only go straight to their own paths.
    const unsigned n = unsigned(polygon.count);
    const bool affine = (polygon.attributes & AttributesNotAffine) == 0 && n - 3u < 2u && polygon.vertices;
    const bool set = affine ? qarSetupAffine[(n - 3) * 4 + mirror * 2 + (polygon.attributes & AttributeTexture)](
                                  surface, polygon, gPoly, level)
                            : qarSetupPolygon(surface, polygon, mirror, gPoly, level);
    if (!set)
        return 0;
    return ScanAndInsert(surface, clip);
}
