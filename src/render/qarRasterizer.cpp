// The rasterizer's driver: setup, clipping when the polygon leaves the viewport, scan
// conversion, span-buffer insertion.
#include "render/qarRasterStages.h"

int qarRasterize(const qarRasterSurface& surface, const qarRasterPolygon& polygon, bool clip, bool mirror, int* level)
{
    static qarRasterPoly poly;
    int chosen = 0;
    qarSpanCount = 0;
    if (level)
        *level = 0;
    if (!surface.origin || !surface.lines || surface.viewWidth <= 0 || surface.viewHeight <= 0 ||
        surface.bytesPerPixel <= 0)
        return 0;
    if (!qarSetupPolygon(surface, polygon, mirror, poly, &chosen))
        return 0;
    if (level)
        *level = chosen;
    if ((clip || !poly.inside) && !qarClipPolygon(surface, poly))
        return 0;
    int first = 0;
    const int lines = qarScanPolygon(surface, poly, &first);
    if (lines <= 0)
        return 0;
    return qarInsertSpans(surface, poly, lines, first);
}
