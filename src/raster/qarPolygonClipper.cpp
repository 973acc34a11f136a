// 2D clipping (Sutherland-Hodgman) against the viewport edges a polygon crosses: top (y = 0),
// left (x = 0), right (x = viewWidth), in that order. A new vertex lies exactly on the edge; its
// attributes come from the setup gradients at its position, not from interpolation along the
// edge. The bottom edge is left to the scan converter, which stops at the last line, except for
// polygons reaching absurdly far below (cut there too, to keep the fixed-point ranges).
#include "raster/qarRasterStages.h"

namespace {

enum Edge { Top, Left, Right, Bottom };

bool Inside(Edge e, const qarRasterVertex& p, double limit)
{
    switch (e) {
    case Top: return p.y >= 0;
    case Left: return p.x >= 0;
    case Right: return p.x <= limit;
    default: return p.y <= limit;
    }
}

qarRasterVertex Cut(Edge e, const qarRasterVertex& a, const qarRasterVertex& b, double limit, int attrCount)
{
    qarRasterVertex r;
    if (e == Top || e == Bottom) {
        r.y = e == Top ? 0.0 : limit;
        r.x = a.x + (b.x - a.x) * (r.y - a.y) / (b.y - a.y);
    } else {
        r.x = e == Left ? 0.0 : limit;
        r.y = a.y + (b.y - a.y) * (r.x - a.x) / (b.x - a.x);
    }
    const double dx = r.x - a.x, dy = r.y - a.y;
    for (int k = 0; k < QAR_SPAN_ATTRIBUTES; ++k)
        r.a[k] = k < attrCount ? qarWrapInt32(a.a[k] + qarGradients[k].dx * dx + qarGradients[k].dy * dy) : 0;
    return r;
}

// One stage; false when nothing remains or the output would not fit.
bool ClipStage(Edge e, double limit, qarRasterPoly& p, qarRasterVertex* out)
{
    int m = 0;
    const int n = p.count;
    for (int i = 0; i < n; ++i) {
        const qarRasterVertex& a = p.v[(i + n - 1) % n];
        const qarRasterVertex& b = p.v[i];
        const bool ina = Inside(e, a, limit), inb = Inside(e, b, limit);
        if (m + 2 > QAR_RASTER_MAX_VERTICES)
            return false;
        if (ina != inb)
            out[m++] = ina ? Cut(e, a, b, limit, p.attrCount) : Cut(e, b, a, limit, p.attrCount);
        if (inb)
            out[m++] = b;
    }
    if (m < 3)
        return false;
    for (int i = 0; i < m; ++i)
        p.v[i] = out[i];
    p.count = m;
    return true;
}

}  // namespace

bool qarClipPolygon(const qarRasterSurface& s, qarRasterPoly& p)
{
    bool top = false, left = false, right = false, far = false, allBelow = true;
    for (int i = 0; i < p.count; ++i) {
        const qarRasterVertex& v = p.v[i];
        top |= v.y < 0;
        left |= v.x < 0;
        right |= v.x > s.viewWidth;
        far |= v.y > QAR_RASTER_FAR_BOTTOM;
        allBelow &= v.y > s.viewHeight;
    }
    if (allBelow)
        return false;
    static qarRasterVertex out[QAR_RASTER_MAX_VERTICES];
    if (top && !ClipStage(Top, 0, p, out))
        return false;
    if (left && !ClipStage(Left, 0, p, out))
        return false;
    if (right && !ClipStage(Right, s.viewWidth, p, out))
        return false;
    if (far && !ClipStage(Bottom, s.viewHeight, p, out))
        return false;
    return true;
}
