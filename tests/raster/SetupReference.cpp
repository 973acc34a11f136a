// A frozen copy of the polygon setup as it was before its triangle and depth-only paths were
// tuned: the reference the tuned setup is compared with on random and degenerate polygons
// (same return value, level, polygon record, gradient table, perspective map and vertex writes).
// Its own integer conversions are kept here too, so that it depends on nothing being tuned. (Its
// corners and depth clamp, once written with SSE, are plain C++ of the same values.)
#include "SetupReference.h"

#include "raster/qarFace.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

namespace {

int32_t RefToInt32(double value)
{
    if (!(value == value))
        return 0;
    if (value >= 2147483647.0)
        return 2147483647;
    if (value <= -2147483648.0)
        return int32_t(-2147483647 - 1);
    return int32_t(value);
}

int32_t RefWrapInt32(double value)
{
    constexpr double limit = 4611686018427387904.0;  // 2^62
    if (!(value == value))
        return 0;
    if (value >= limit)
        value = limit;
    if (value <= -limit)
        value = -limit;
    return int32_t(uint32_t(uint64_t(int64_t(value))));
}

// The level for G >> 18 = x below 256: q = 256 / (x + 1) - 1, 7 - (highest bit of q, q = 0
// counting as bit 1, at most 7). From x = 256 on the quotient is 0: level 7.
struct LevelTable {
    uint8_t level[256];
    constexpr LevelTable() : level()
    {
        for (int x = 0; x < 256; ++x) {
            const unsigned q = 256u / unsigned(x + 1) - 1u;
            int b = q == 0 ? 1 : int(std::bit_width(q)) - 1;
            level[x] = uint8_t(7 - std::min(b, 7));
        }
    }
};
constexpr LevelTable kLevels;

inline int TextureLevel(int32_t shiftA, int32_t shiftB, int64_t dudx, int64_t dvdx, int64_t dudy, int64_t dvdy)
{
    const int32_t m = std::min(shiftA, shiftB);
    const int sa = std::min(shiftA - m, 16), sb = std::min(shiftB - m, 16);
    const uint64_t gx = uint64_t(std::llabs(dudx) + std::llabs(dvdx));
    const uint64_t gy = uint64_t(std::llabs(dudy) + std::llabs(dvdy));
    const uint64_t g = (gx << sa) + (gy << sb);
    const uint64_t x = g >> 18;
    return x < 256 ? kLevels.level[x] : 7;  // beyond: minified past every level, the smallest
}

constexpr double kDepthMax = 2147483647.0;
constexpr double k28 = 268435456.0;  // 2^28

inline int32_t ToInt32(double value) { return RefToInt32(value); }

// d clamped to [0, 2^31 - 1], NaN 0.
inline double ClampDepth(float d)
{
    const double x = double(d);
    const double positive = x > 0 ? x : 0.0;
    return positive < kDepthMax ? positive : kDepthMax;
}

// The reference triangle: its corners m, o, t, its doubled signed area D, and the corner
// differences every gradient uses. For values A: dA/dx = ((A_m - A_t) dyo - (A_o - A_t) dym) / D,
// dA/dy = ((A_o - A_t) dxm - (A_m - A_t) dxo) / D.
struct Reference {
    int m, o, t;
    double D;
    double dyo, dym, dxm, dxo;
};

// The triangle (k, k+1, k+2) of largest |D|, the first on ties; a triangle is its own.
typedef double Pair __attribute__((vector_size(16)));

template <int N>
Reference ChooseReference(const qarRasterPoly& p)
{
    const int n = N ? N : p.count;
    int best = 0;
    double bestD = 0;
    if constexpr (N == 4) {
        // The four triangles two at a time, each lane the arithmetic of the loop below:
        // lanes (k = 0, 1) have m, o, t = (0, 1), (1, 2), (2, 3); lanes (2, 3) have (2, 3), (3, 0), (0, 1).
        const Pair x01 = {p.v[0].x, p.v[1].x}, x12 = {p.v[1].x, p.v[2].x}, x23 = {p.v[2].x, p.v[3].x},
                   x30 = {p.v[3].x, p.v[0].x};
        const Pair y01 = {p.v[0].y, p.v[1].y}, y12 = {p.v[1].y, p.v[2].y}, y23 = {p.v[2].y, p.v[3].y},
                   y30 = {p.v[3].y, p.v[0].y};
        const Pair d01 = (x01 - x23) * (y12 - y23) - (x12 - x23) * (y01 - y23);
        const Pair d23 = (x23 - x01) * (y30 - y01) - (x30 - x01) * (y23 - y01);
        const double D[4] = {d01[0], d01[1], d23[0], d23[1]};
        bestD = D[0];
        for (int k = 1; k < 4; ++k)
            if (std::fabs(D[k]) > std::fabs(bestD))
                best = k, bestD = D[k];
    } else {
        const int tries = n == 3 ? 1 : n;
        for (int k = 0; k < tries; ++k) {
            const int ko = k + 1 < n ? k + 1 : k + 1 - n;
            const int kt = k + 2 < n ? k + 2 : k + 2 - n;
            const qarRasterVertex &m = p.v[k], &o = p.v[ko], &t = p.v[kt];
            const double D = (m.x - t.x) * (o.y - t.y) - (o.x - t.x) * (m.y - t.y);
            if (k == 0 || std::fabs(D) > std::fabs(bestD))
                best = k, bestD = D;
        }
    }
    Reference r;
    r.m = best;
    r.o = best + 1 < n ? best + 1 : best + 1 - n;
    r.t = best + 2 < n ? best + 2 : best + 2 - n;
    r.D = bestD;
    const qarRasterVertex &m = p.v[r.m], &o = p.v[r.o], &t = p.v[r.t];
    r.dyo = o.y - t.y;
    r.dym = m.y - t.y;
    r.dxm = m.x - t.x;
    r.dxo = o.x - t.x;
    return r;
}

// (dA/dx, dA/dy) from the reference corners' values; both quotients in one packed division.

inline Pair Gradient(const Reference& r, double am, double ao, double at)
{
    const double a = am - at, b = ao - at;
    const Pair num = {a * r.dyo - b * r.dym, b * r.dxm - a * r.dxo};
    const Pair den = {r.D, r.D};
    return num / den;
}

// The gradients of two attributes P and Q at once, each lane the arithmetic of Gradient:
// dx = (dP/dx, dQ/dx), dy = (dP/dy, dQ/dy); load(i) gives corner i's (P, Q).
template <typename F>
inline void GradientPair(const Reference& r, F load, Pair& dx, Pair& dy)
{
    const Pair at = load(r.t);
    const Pair a = load(r.m) - at, b = load(r.o) - at;
    const Pair D = {r.D, r.D};
    const Pair dyo = {r.dyo, r.dyo}, dym = {r.dym, r.dym}, dxm = {r.dxm, r.dxm}, dxo = {r.dxo, r.dxo};
    dx = (a * dyo - b * dym) / D;
    dy = (b * dxm - a * dxo) / D;
}

template <typename F>
inline Pair GradientOf(const Reference& r, F value)
{
    return Gradient(r, double(value(r.m)), double(value(r.o)), double(value(r.t)));
}

int32_t ShiftU(int32_t u, int shiftC)
{
    return shiftC >= 0 ? (u >> std::min(shiftC, 31)) : int32_t(uint32_t(u) << std::min(-shiftC, 31));
}

int32_t ShiftV(int32_t v, int shiftD)
{
    return shiftD >= 0 ? int32_t(uint32_t(v) << std::min(shiftD, 31)) : (v >> std::min(-shiftD, 31));
}

// The shifts of the texture's level.
void LevelShifts(const qarRasterPolygon& in, int level, int& c, int& d)
{
    c = in.texture->shiftC[level];
    d = in.texture->shiftD[level];
}

inline int ChooseLevel(const qarRasterPolygon& in, int64_t dudx, int64_t dvdx, int64_t dudy, int64_t dvdy)
{
    return TextureLevel(in.texture->shiftA, in.texture->shiftB, dudx, dvdx, dudy, dvdy);
}

// The setup of an N-corner polygon (N = 0: any count), so that the per-corner loops of
// triangles and quadrilaterals unroll.
template <int N>
bool Setup(const qarRasterSurface& surface, const qarRasterPolygon& in, bool mirror, qarRasterPoly& p, int* level)
{
    const int n = N ? N : in.count;
    if (n < 3 || n > QAR_RASTER_MAX_INPUT)  // checked by the caller; said again for the per-corner arrays
        return false;
    const uint32_t at = in.attributes;
    const bool textured = (at & 0x01) != 0;
    const bool environment = (at & 0x02) != 0 && (at & 0x20) == 0;
    const bool perspective = (at & 0x20) != 0;
    const bool projector = perspective && (at & 0x40) && (in.flags & 0x800);
    const bool hasLevels = textured && in.texture;

    // Corners in screen order (reversed in a mirror pass: the reflection reverses the winding).
    qarVertex* vx[QAR_RASTER_MAX_INPUT];
    int32_t tuv[QAR_RASTER_MAX_INPUT][2];  // texture coordinates u, v (0 without)
    double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    // Corner i of the screen order is input corner j: its vertex (null when missing) and its u, v.
    auto take = [&](int i, int j) {
        qarVertex* v = in.vertices[j];
        vx[i] = v;
        if (textured) {
            const qarTexCoord* t = in.texCoords ? in.texCoords[j] : nullptr;
            tuv[i][0] = t ? t->u : 0;
            tuv[i][1] = t ? t->v : 0;
        }
        return v;
    };
    {
        float finite = 0;  // x - x is 0 for every finite x, NaN for infinities and NaN: the sum stays 0
        for (int i = 0; i < n; ++i) {
            const int j = mirror ? n - 1 - i : i;
            qarVertex* v = take(i, j);
            if (!v)
                return false;
            const float fx = v->screenX, fy = v->screenY;
            finite += (fx - fx) + (fy - fy);
            const double x = fx, y = fy;
            p.v[i].x = x;
            p.v[i].y = y;
            if (i == 0) {
                xmin = xmax = x;
                ymin = ymax = y;
            } else {
                xmin = std::min(xmin, x), xmax = std::max(xmax, x);
                ymin = std::min(ymin, y), ymax = std::max(ymax, y);
            }
        }
        if (!(finite == 0))
            return false;
    }
    // A scan line y is covered when ceil(top) <= y < ceil(bottom) on the corners' 16.16 values:
    // with no line in [ymin - 2^-16, ymax + 2^-16) inside the viewport there is nothing to set up.
    {
        // first = max(ceil(top), 0); from top >= viewHeight on, ceil(top) is past the viewport, and
        // below it the truncation to an int is exact.
        const double top = ymin - 1.0 / 65536, height = double(surface.viewHeight);
        double first = 0;
        if (top > 0) {
            if (top >= height)
                return false;
            const double whole = double(int32_t(top));
            first = whole < top ? whole + 1 : whole;
        }
        if (!(first < ymax + 1.0 / 65536) || first >= height)
            return false;
    }
    p.count = n;
    p.perspective = perspective;
    p.inside = xmin >= 0 && xmax <= surface.viewWidth && ymin >= 0 && ymax <= QAR_RASTER_FAR_BOTTOM;

    const Reference ref = ChooseReference<N>(p);
    if (ref.D == 0 || !std::isfinite(ref.D))
        return false;

    auto put = [](int k, Pair g) {
        qarGradients[k].dx = ToInt32(g[0]);
        qarGradients[k].dy = ToInt32(g[1]);
    };
    auto U = [&](int i) { return tuv[i][0]; };
    auto V = [&](int i) { return tuv[i][1]; };
    int k = 0;

    if (!perspective) {
        if (textured) {
            Pair gx, gy;
            GradientPair(
                ref,
                [&](int i) {
                    return Pair{double(tuv[i][0]), double(tuv[i][1])};
                },
                gx, gy);
            const int32_t dudx = ToInt32(gx[0]), dudy = ToInt32(gy[0]);
            const int32_t dvdx = ToInt32(gx[1]), dvdy = ToInt32(gy[1]);
            int c = 0, d = 0;
            if (hasLevels) {
                *level = ChooseLevel(in, dudx, dvdx, dudy, dvdy);
                LevelShifts(in, *level, c, d);
            }
            qarGradients[0] = {ShiftU(dudx, c), ShiftU(dudy, c)};
            qarGradients[1] = {ShiftV(dvdx, d), ShiftV(dvdy, d)};
            if (c == 0 && d == 0) {
                for (int i = 0; i < n; ++i)
                    p.v[i].a[0] = tuv[i][0], p.v[i].a[1] = tuv[i][1];
            } else if (c >= 0 && d >= 0) {
                // u >> c, v << d (the usual level shifts)
                const int cs = std::min(c, 31), ds = std::min(d, 31);
                for (int i = 0; i < n; ++i)
                    p.v[i].a[0] = tuv[i][0] >> cs, p.v[i].a[1] = int32_t(uint32_t(tuv[i][1]) << ds);
            } else {
                for (int i = 0; i < n; ++i) {
                    p.v[i].a[0] = ShiftU(tuv[i][0], c);
                    p.v[i].a[1] = ShiftV(tuv[i][1], d);
                }
            }
            k = 2;
        }
        if (environment) {
            for (int i = 0; i < n; ++i) {
                p.v[i].a[k] = vx[i]->env0;
                p.v[i].a[k + 1] = int32_t(uint32_t(vx[i]->env1) << 8);
            }
            Pair gx, gy;
            GradientPair(
                ref,
                [&](int i) {
                    return Pair{double(vx[i]->env0), double(vx[i]->env1)};
                },
                gx, gy);
            qarGradients[k] = {ToInt32(gx[0]), ToInt32(gy[0])};
            qarGradients[k + 1] = {int32_t(uint32_t(ToInt32(gx[1])) << 8), int32_t(uint32_t(ToInt32(gy[1])) << 8)};
            k += 2;
        }
        // Depth: every vertex's integer depth is its depth clamped to [0, 2^31 - 1].
        for (int i = 0; i < n; ++i) {
            const int32_t di = int32_t(ClampDepth(vx[i]->depth));
            vx[i]->depthInt = di;
            p.v[i].a[k] = di;
        }
        put(k, GradientOf(ref, [&](int i) { return p.v[i].a[k]; }));
        p.depthIndex = k++;
        p.attrCount = k;
        return true;
    }

    // Perspective: depth, u/z and v/z each mapped onto 0 .. 2^28 with their own offset and scale.
    double depth[QAR_RASTER_MAX_INPUT];
    double dmin = kDepthMax, dmax = 0;
    int nearest = 0;
    for (int i = 0; i < n; ++i) {
        depth[i] = ClampDepth(vx[i]->depth);
        dmin = std::min(dmin, depth[i]);
        if (depth[i] > depth[nearest])
            nearest = i;
        dmax = std::max(dmax, depth[i]);
    }
    qarPerspectiveMap& pm = qarPerspective;
    auto map28 = [&](const double* values, double& offset, double& scale, double* out) {
        double lo = values[0], hi = values[0];
        for (int i = 1; i < n; ++i)
            lo = std::min(lo, values[i]), hi = std::max(hi, values[i]);
        offset = lo;
        scale = (hi - lo) / k28;
        // floor((v - lo) 2^28 / (hi - lo)): the quotient lies in [0, 2^28] (rounding is monotone),
        // where truncation to an int is the floor.
        for (int i = 0; i < n; ++i)
            out[i] = hi > lo ? double(int32_t((values[i] - lo) * k28 / (hi - lo))) : 0.0;
    };
    double uz[QAR_RASTER_MAX_INPUT], vz[QAR_RASTER_MAX_INPUT], d28[QAR_RASTER_MAX_INPUT];
    double u28[QAR_RASTER_MAX_INPUT], v28[QAR_RASTER_MAX_INPUT];
    Pair gu = {0, 0}, gv = {0, 0};
    map28(depth, pm.depthOffset, pm.depthScale, d28);
    pm.wOffset = pm.depthOffset * surface.depthUnit + surface.inverseFar;
    pm.wScale = pm.depthScale * surface.depthUnit;
    if (textured) {
        for (int i = 0; i < n; ++i) {
            const double w = depth[i] * surface.depthUnit + surface.inverseFar;
            uz[i] = U(i) * w;
            vz[i] = V(i) * w;
        }
        map28(uz, pm.uOffset, pm.uScale, u28);
        map28(vz, pm.vOffset, pm.vScale, v28);
        gu = Gradient(ref, u28[ref.m], u28[ref.o], u28[ref.t]);
        gv = Gradient(ref, v28[ref.m], v28[ref.o], v28[ref.t]);
        put(0, gu);
        put(1, gv);
        for (int i = 0; i < n; ++i) {
            vx[i]->uz = p.v[i].a[0] = int32_t(u28[i]);
            vx[i]->vz = p.v[i].a[1] = int32_t(v28[i]);
        }
        k = 2;
    } else {
        pm.uOffset = pm.uScale = pm.vOffset = pm.vScale = 0;
    }
    const Pair gd = Gradient(ref, d28[ref.m], d28[ref.o], d28[ref.t]);
    put(k, gd);
    for (int i = 0; i < n; ++i)
        vx[i]->depthInt = p.v[i].a[k] = int32_t(d28[i]);
    p.depthIndex = k++;

    if (hasLevels) {
        // Level from the true u, v gradients at the nearest vertex: du = (d(u/z) - u d(1/z)) / (1/z).
        const double w = depth[nearest] * surface.depthUnit + surface.inverseFar;
        const double u = U(nearest), v = V(nearest);
        const double dwx = gd[0] * pm.wScale, dwy = gd[1] * pm.wScale;
        const double dudx = (gu[0] * pm.uScale - u * dwx) / w, dudy = (gu[1] * pm.uScale - u * dwy) / w;
        const double dvdx = (gv[0] * pm.vScale - v * dwx) / w, dvdy = (gv[1] * pm.vScale - v * dwy) / w;
        *level = ChooseLevel(in, RefToInt32(dudx), RefToInt32(dvdx), RefToInt32(dudy), RefToInt32(dvdy));
        int c, d;
        LevelShifts(in, *level, c, d);
        const double fu = std::ldexp(1.0, -c), fv = std::ldexp(1.0, d);
        pm.uOffset *= fu, pm.uScale *= fu;
        pm.vOffset *= fv, pm.vScale *= fv;
    }

    if (projector) {
        put(k, GradientOf(ref, [&](int i) { return vx[i]->proj0; }));
        for (int i = 0; i < n; ++i)
            p.v[i].a[k] = RefWrapInt32(vx[i]->proj0);
        ++k;
        const Pair g1 = GradientOf(ref, [&](int i) { return vx[i]->proj1; });
        qarGradients[k].dx = RefWrapInt32(g1[0]);
        qarGradients[k].dy = RefWrapInt32(g1[1]);
        for (int i = 0; i < n; ++i)
            p.v[i].a[k] = RefWrapInt32(vx[i]->proj1);
        ++k;
    }
    p.attrCount = k;
    return true;
}

}  // namespace

bool ReferenceSetupPolygon(const qarRasterSurface& surface, const qarRasterPolygon& in, bool mirror, qarRasterPoly& p,
                           int* level)
{
    *level = 0;
    const int n = in.count;
    if (n < 3 || n > QAR_RASTER_MAX_INPUT || !in.vertices)
        return false;
    switch (n) {
    case 3: return Setup<3>(surface, in, mirror, p, level);
    case 4: return Setup<4>(surface, in, mirror, p, level);
    default: return Setup<0>(surface, in, mirror, p, level);
    }
}
