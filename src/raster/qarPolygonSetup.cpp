// Polygon setup: the reference triangle, the constant screen-space gradients of every
// attribute (in double precision, truncated to 32-bit integers), the perspective mapping onto
// 28-bit values and the texture level.
#include "core/qarProcessor.h"
#include "raster/qarFace.h"
#include "raster/qarRasterStages.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <immintrin.h>

int32_t qarToInt32(double value)
{
    if (!(value == value))
        return 0;
    if (value >= 2147483647.0)
        return 2147483647;
    if (value <= -2147483648.0)
        return int32_t(-2147483647 - 1);
    return int32_t(value);
}

int32_t qarWrapInt32(double value)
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

namespace {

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

}  // namespace

int qarChooseTextureLevel(const qarTextureShifts& t, int64_t dudx, int64_t dvdx, int64_t dudy, int64_t dvdy)
{
    return TextureLevel(t.shiftA, t.shiftB, dudx, dvdx, dudy, dvdy);
}

namespace {

constexpr double kDepthMax = 2147483647.0;
constexpr double k28 = 268435456.0;  // 2^28

inline int32_t ToInt32(double value)
{
    return qarToInt32Fast(value);
}

// d clamped to [0, 2^31 - 1], NaN 0: max(d, 0) gives its second operand when unordered, and
// neither comparison needs a branch.
inline double ClampDepth(float d)
{
    const __m128d positive = _mm_max_sd(_mm_set_sd(double(d)), _mm_setzero_pd());
    return _mm_cvtsd_f64(_mm_min_sd(positive, _mm_set_sd(kDepthMax)));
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
    if constexpr (N == 3 || N == 4) {
        for (int i = 0; i < N; ++i) {
            const int j = mirror ? N - 1 - i : i;
            qarVertex* v = take(i, j);
            if (!v)
                return false;
        }
        // The corners' (screenX, screenY) pairs side by side: ab = (x0, y0, x1, y1), cd = (x2, y2, x3, y3)
        // (a triangle repeats its last corner, which changes no extreme).
        auto pair = [&](int i) {
            return _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(&vx[i]->screenX));
        };
        const __m128 a = pair(0), b = pair(1), c = pair(2), d = N == 4 ? pair(3) : c;
        const __m128 ab = _mm_movelh_ps(a, b), cd = _mm_movelh_ps(c, d);
        // x - x is 0 for every finite x, NaN for infinities and NaN: the sums stay 0.
        const __m128 f = _mm_add_ps(_mm_sub_ps(ab, ab), _mm_sub_ps(cd, cd));
        if (_mm_movemask_ps(_mm_cmpneq_ps(f, _mm_setzero_ps())) != 0)
            return false;
        _mm_storeu_pd(&p.v[0].x, _mm_cvtps_pd(a));
        _mm_storeu_pd(&p.v[1].x, _mm_cvtps_pd(b));
        _mm_storeu_pd(&p.v[2].x, _mm_cvtps_pd(c));
        if constexpr (N == 4)
            _mm_storeu_pd(&p.v[3].x, _mm_cvtps_pd(d));
        // Extremes of finite floats (the sign of a zero extreme changes none of the tests below).
        const __m128 x = _mm_shuffle_ps(ab, cd, _MM_SHUFFLE(2, 0, 2, 0)), y = _mm_shuffle_ps(ab, cd, _MM_SHUFFLE(3, 1, 3, 1));
        auto fold = [](__m128 v, auto op) {
            v = op(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1)));
            return double(_mm_cvtss_f32(op(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 0, 3, 2)))));
        };
        auto lo = [](__m128 u, __m128 v) { return _mm_min_ps(u, v); };
        auto hi = [](__m128 u, __m128 v) { return _mm_max_ps(u, v); };
        xmin = fold(x, lo), xmax = fold(x, hi), ymin = fold(y, lo), ymax = fold(y, hi);
    } else {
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
            GradientPair(ref, [&](int i) { return Pair{double(tuv[i][0]), double(tuv[i][1])}; }, gx, gy);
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
            GradientPair(ref, [&](int i) { return Pair{double(vx[i]->env0), double(vx[i]->env1)}; }, gx, gy);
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
        *level = ChooseLevel(in, qarToInt32(dudx), qarToInt32(dvdx), qarToInt32(dudy), qarToInt32(dvdy));
        int c, d;
        LevelShifts(in, *level, c, d);
        const double fu = std::ldexp(1.0, -c), fv = std::ldexp(1.0, d);
        pm.uOffset *= fu, pm.uScale *= fu;
        pm.vOffset *= fv, pm.vScale *= fv;
    }

    if (projector) {
        put(k, GradientOf(ref, [&](int i) { return vx[i]->proj0; }));
        for (int i = 0; i < n; ++i)
            p.v[i].a[k] = qarWrapInt32(vx[i]->proj0);
        ++k;
        const Pair g1 = GradientOf(ref, [&](int i) { return vx[i]->proj1; });
        qarGradients[k].dx = qarWrapInt32(g1[0]);
        qarGradients[k].dy = qarWrapInt32(g1[1]);
        for (int i = 0; i < n; ++i)
            p.v[i].a[k] = qarWrapInt32(vx[i]->proj1);
        ++k;
    }
    p.attrCount = k;
    return true;
}

// x >> c for c in [-31, 31] (x << -c when negative) as (x << left) >> right, arithmetic; each
// count in the low half of a 16-byte SSE shift operand.
struct alignas(16) ShiftCounts {
    int64_t left, leftHigh;
    int64_t right, rightHigh;
};
struct ShiftCountTable {
    ShiftCounts of[63];  // c + 31
    constexpr ShiftCountTable() : of()
    {
        for (int c = -31; c <= 31; ++c)
            of[c + 31] = {c < 0 ? -c : 0, 0, c > 0 ? c : 0, 0};
    }
};
constexpr ShiftCountTable kShiftCounts;

inline __m128i Count(const int64_t& c)
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(&c));
}

// The setup of an affine triangle or quadrilateral with texture or depth only, the common cases,
// with the corners held in SSE lanes: positions as (x, y) pairs, u and v as (u, v) pairs, the
// gradients of u and v two at a time. Every value is the one the general setup above computes, by
// the same operations.
template <int N, bool Mirror, bool Textured>
[[gnu::always_inline]] inline bool SetupAffine(const qarRasterSurface& surface, const qarRasterPolygon& in,
                                               qarRasterPoly& p, int* level)
{
    static_assert(N == 3 || N == 4);
    // Corners in screen order (reversed in a mirror pass: the reflection reverses the winding):
    // screen corner i is input corner J(i).
    constexpr auto J = [](int i) { return Mirror ? N - 1 - i : i; };
    qarVertex* vx[4];
    for (int i = 0; i < N; ++i)
        vx[i] = in.vertices[J(i)];
    if (!vx[0] || !vx[1] || !vx[2] || (N == 4 && !vx[3]))
        return false;

    // (screenX, screenY) of each corner; ab = (x0, y0, x1, y1), cd = (x2, y2, x3, y3) (a triangle
    // repeats its last corner, which changes no extreme).
    __m128 c[4];
    for (int i = 0; i < N; ++i)
        c[i] = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(&vx[i]->screenX));
    const __m128 ab = _mm_movelh_ps(c[0], c[1]), cd = _mm_movelh_ps(c[2], c[N - 1]);
    // x - x is 0 for every finite x, NaN for infinities and NaN: the sums stay 0.
    const __m128 f = _mm_add_ps(_mm_sub_ps(ab, ab), _mm_sub_ps(cd, cd));
    if (_mm_movemask_ps(_mm_cmpneq_ps(f, _mm_setzero_ps())) != 0)
        return false;
    Pair P[4];  // (x, y) of each corner
    for (int i = 0; i < N; ++i) {
        P[i] = Pair(_mm_cvtps_pd(c[i]));
        _mm_storeu_pd(&p.v[i].x, __m128d(P[i]));
    }
    // xs = (xmin, xmax), ys = (ymin, ymax) (the sign of a zero extreme changes none of the tests
    // below).
    __m128 lo = _mm_min_ps(ab, cd), hi = _mm_max_ps(ab, cd);
    lo = _mm_min_ps(lo, _mm_movehl_ps(lo, lo));
    hi = _mm_max_ps(hi, _mm_movehl_ps(hi, hi));
    const __m128 extremes = _mm_unpacklo_ps(lo, hi);  // (xmin, xmax, ymin, ymax)
    const __m128d xs = _mm_cvtps_pd(extremes), ys = _mm_cvtps_pd(_mm_movehl_ps(extremes, extremes));
    {
        // (top, bottom) = (ymin - 2^-16, ymax + 2^-16); first = max(ceil(top), 0), taken from top
        // put into [0, viewHeight] (where the truncation to an int is exact); the lines from
        // first on below bottom are covered, and there must be one in the viewport.
        const __m128d span = _mm_add_pd(ys, _mm_setr_pd(-1.0 / 65536, 1.0 / 65536));
        const __m128d height = _mm_set_sd(double(surface.viewHeight));
        const __m128d clamped = _mm_min_sd(_mm_max_sd(span, _mm_setzero_pd()), height);  // (t, bottom)
        const double t = _mm_cvtsd_f64(clamped), bottom = _mm_cvtsd_f64(_mm_unpackhi_pd(clamped, clamped));
        const int32_t whole = _mm_cvttsd_si32(clamped);
        const int32_t first = whole + (double(whole) < t);
        if (first >= surface.viewHeight || !(double(first) < bottom))
            return false;
    }
    // xmin >= 0, ymin >= 0, xmax <= viewWidth, ymax <= QAR_RASTER_FAR_BOTTOM, as (-min, max) <=
    // (0, limit) (the negation is exact, and -min <= 0 holds for min = -0 as min >= 0 does).
    const __m128d flipLow = _mm_setr_pd(-0.0, 0.0);
    const __m128d insideX = _mm_cmple_pd(_mm_xor_pd(xs, flipLow), _mm_setr_pd(0.0, double(surface.viewWidth)));
    const __m128d insideY = _mm_cmple_pd(_mm_xor_pd(ys, flipLow), _mm_setr_pd(0.0, QAR_RASTER_FAR_BOTTOM));
    const __m128d inside = _mm_and_pd(insideX, insideY);

    // The reference triangle m, o, t; A = (dxm, dym), B = (dxo, dyo); D = dxm dyo - dxo dym.
    int m = 0, o = 1, t = 2;
    Pair A = P[0] - P[2], B = P[1] - P[2];
    double D;
    if constexpr (N == 3) {
        const Pair prod = A * __builtin_shufflevector(B, B, 1, 0);
        D = prod[0] - prod[1];
    } else {
        const Reference r = ChooseReference<4>(p);
        m = r.m, o = r.o, t = r.t, D = r.D;
        A = Pair{r.dxm, r.dym}, B = Pair{r.dxo, r.dyo};
    }
    // D zero or not finite: doubled, its bits without the sign are 0, or from the infinity's on.
    if (uint64_t(std::bit_cast<uint64_t>(D) << 1) - 1 >= (uint64_t(0x7FF) << 53) - 1)
        return false;
    p.count = N;
    p.perspective = false;
    p.inside = _mm_movemask_pd(inside) == 3;
    const Pair dd = {D, D};
    constexpr int k = Textured ? 2 : 0;  // the depth attribute

    if constexpr (Textured) {
        // (u, v) of each corner, (0, 0) without texture coordinates.
        static const qarTexCoord none;
        const qarTexCoord* tc[4] = {&none, &none, &none, &none};
        if (in.texCoords)
            for (int i = 0; i < N; ++i)
                tc[i] = in.texCoords[J(i)] ? in.texCoords[J(i)] : &none;
        __m128i uv[4];
        for (int i = 0; i < N; ++i)
            uv[i] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&tc[i]->u));
        // (du/dx, dv/dx) and (du/dy, dv/dy), the arithmetic of GradientPair.
        const Pair uvt = Pair(_mm_cvtepi32_pd(uv[t]));
        const Pair a = Pair(_mm_cvtepi32_pd(uv[m])) - uvt, b = Pair(_mm_cvtepi32_pd(uv[o])) - uvt;
        const Pair dyo = {B[1], B[1]}, dym = {A[1], A[1]}, dxm = {A[0], A[0]}, dxo = {B[0], B[0]};
        const Pair gx = (a * dyo - b * dym) / dd, gy = (b * dxm - a * dxo) / dd;
        // g = (du/dx, du/dy, dv/dx, dv/dy) truncated; the processor's 0x80000000 (NaN, out of
        // range, or the true value) takes the long way.
        __m128i g = _mm_unpacklo_epi32(_mm_cvttpd_epi32(__m128d(gx)), _mm_cvttpd_epi32(__m128d(gy)));
        const __m128i g0 = _mm_cmpeq_epi32(g, _mm_set1_epi32(INT32_MIN));
        if (__builtin_expect(_mm_movemask_ps(_mm_castsi128_ps(g0)) != 0, 0))
            g = _mm_setr_epi32(qarToInt32(gx[0]), qarToInt32(gy[0]), qarToInt32(gx[1]), qarToInt32(gy[1]));
        int cs = 0, ds = 0;
        if (in.texture) {
            // G = ((|du/dx| + |dv/dx|) << sa) + ((|du/dy| + |dv/dy|) << sb), sums in 64 bits.
            const int32_t sA = in.texture->shiftA, sB = in.texture->shiftB;
            const int32_t sm = std::min(sA, sB);
            const int sa = std::min(sA - sm, 16), sb = std::min(sB - sm, 16);
            const __m128i sign = _mm_srai_epi32(g, 31), zero = _mm_setzero_si128();
            const __m128i mag = _mm_sub_epi32(_mm_xor_si128(g, sign), sign);  // |g| as unsigned
            const __m128i sum = _mm_add_epi64(_mm_unpacklo_epi32(mag, zero), _mm_unpackhi_epi32(mag, zero));
            const __m128i gxs = _mm_sll_epi64(sum, _mm_cvtsi32_si128(sa));
            const __m128i gys = _mm_sll_epi64(sum, _mm_cvtsi32_si128(sb));
            const uint64_t x =
                (uint64_t(_mm_cvtsi128_si64(gxs)) + uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(gys, gys)))) >> 18;
            *level = x < 256 ? kLevels.level[x] : 7;
            LevelShifts(in, *level, cs, ds);
        }
        // u >> c (<< -c when negative) and v << d (>> -d when negative) as a left shift then an
        // arithmetic right shift, one of them by 0. Shifts from 31 on act as 31, so c and d are
        // clamped to [-31, 31] first; v << d is u >> -d.
        unsigned iu = unsigned(cs) + 31u, iv = 31u - unsigned(ds);
        if (__builtin_expect(iu > 62 || iv > 62, 0))
            iu = unsigned(std::clamp(cs, -31, 31) + 31), iv = unsigned(31 - std::clamp(ds, -31, 31));
        const ShiftCounts &su = kShiftCounts.of[iu], &sv = kShiftCounts.of[iv];
        const __m128i ul = Count(su.left), ur = Count(su.right), vl = Count(sv.left), vr = Count(sv.right);
        auto shiftU = [&](__m128i x) { return _mm_sra_epi32(_mm_sll_epi32(x, ul), ur); };
        auto shiftV = [&](__m128i x) { return _mm_sra_epi32(_mm_sll_epi32(x, vl), vr); };
        // qarGradients[0] = (du/dx, du/dy) shifted as u, [1] = (dv/dx, dv/dy) as v.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&qarGradients[0]),
                         _mm_castpd_si128(_mm_move_sd(_mm_castsi128_pd(shiftV(g)), _mm_castsi128_pd(shiftU(g)))));
        // The corners' u and v in lanes of their own, shifted, then back in (u, v) pairs.
        const __m128 x01 = _mm_castsi128_ps(_mm_unpacklo_epi64(uv[0], uv[1]));
        const __m128 x23 = _mm_castsi128_ps(_mm_unpacklo_epi64(uv[2], uv[N - 1]));
        const __m128i us = shiftU(_mm_castps_si128(_mm_shuffle_ps(x01, x23, _MM_SHUFFLE(2, 0, 2, 0))));
        const __m128i vs = shiftV(_mm_castps_si128(_mm_shuffle_ps(x01, x23, _MM_SHUFFLE(3, 1, 3, 1))));
        const __m128i lo01 = _mm_unpacklo_epi32(us, vs), hi23 = _mm_unpackhi_epi32(us, vs);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(&p.v[0].a[0]), lo01);
        _mm_storeh_pd(reinterpret_cast<double*>(&p.v[1].a[0]), _mm_castsi128_pd(lo01));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(&p.v[2].a[0]), hi23);
        if constexpr (N == 4)
            _mm_storeh_pd(reinterpret_cast<double*>(&p.v[3].a[0]), _mm_castsi128_pd(hi23));
    }
    // Depth: every vertex's integer depth is its depth clamped to [0, 2^31 - 1].
    uint32_t di[4];
    for (int i = 0; i < N; ++i) {
        // max(d, 0) gives 0 for NaN (its second operand when unordered).
        const __m128d zero = _mm_setzero_pd(), d = _mm_cvtss_sd(zero, _mm_load_ss(&vx[i]->depth));
        di[i] = uint32_t(_mm_cvttsd_si32(_mm_min_sd(_mm_max_sd(d, zero), _mm_set_sd(kDepthMax))));
        vx[i]->depthInt = int32_t(di[i]);
        p.v[i].a[k] = int32_t(di[i]);
    }
    // ((d_m - d_t) dyo - (d_o - d_t) dym, (d_o - d_t) dxm - (d_m - d_t) dxo) / D: the integer
    // differences are exact in doubles, as the differences of the doubles are.
    const double da = double(int64_t(di[m]) - int64_t(di[t])), db = double(int64_t(di[o]) - int64_t(di[t]));
    const Pair q = (Pair{da, db} * Pair{B[1], A[0]} - Pair{db, da} * Pair{A[1], B[0]}) / dd;
    __m128i gd = _mm_cvttpd_epi32(__m128d(q));
    const __m128i gd0 = _mm_cmpeq_epi32(gd, _mm_set1_epi32(INT32_MIN));
    if (__builtin_expect((_mm_movemask_ps(_mm_castsi128_ps(gd0)) & 3) != 0, 0))
        gd = _mm_setr_epi32(qarToInt32(q[0]), qarToInt32(q[1]), 0, 0);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&qarGradients[k]), gd);
    p.depthIndex = k;
    p.attrCount = k + 1;
    return true;
}

// The affine paths compiled twice: for any x86-64 processor, and with AVX2 encodings (three-operand
// forms, no fused multiply-add: the same roundings).
template <int N, bool Mirror, bool Textured>
[[gnu::noinline]] bool SetupAffinePortable(const qarRasterSurface& s, const qarRasterPolygon& in, qarRasterPoly& p,
                                           int* level)
{
    return SetupAffine<N, Mirror, Textured>(s, in, p, level);
}

template <int N, bool Mirror, bool Textured>
[[gnu::noinline, gnu::target("avx2")]] bool SetupAffineAvx2(const qarRasterSurface& s, const qarRasterPolygon& in,
                                                           qarRasterPoly& p, int* level)
{
    return SetupAffine<N, Mirror, Textured>(s, in, p, level);
}

const qarAffineSetup kSetupAffineAvx2[8] = {
    SetupAffineAvx2<3, false, false>, SetupAffineAvx2<3, false, true>, SetupAffineAvx2<3, true, false>,
    SetupAffineAvx2<3, true, true>,   SetupAffineAvx2<4, false, false>, SetupAffineAvx2<4, false, true>,
    SetupAffineAvx2<4, true, false>,  SetupAffineAvx2<4, true, true>};

const qarAffineSetup kSetupAffinePortable[8] = {
    SetupAffinePortable<3, false, false>, SetupAffinePortable<3, false, true>, SetupAffinePortable<3, true, false>,
    SetupAffinePortable<3, true, true>,   SetupAffinePortable<4, false, false>, SetupAffinePortable<4, false, true>,
    SetupAffinePortable<4, true, false>,  SetupAffinePortable<4, true, true>};

}  // namespace

// The portable paths until the dispatch has chosen.
const qarAffineSetup* qarSetupAffine = kSetupAffinePortable;

namespace {

void Select(qarPath path)
{
    qarSetupAffine = path == qarPath::Avx2 ? kSetupAffineAvx2 : kSetupAffinePortable;
}

[[maybe_unused]] const bool kRegistered = qarRegisterKernel(qarKernel::PolygonSetup, Select);

}  // namespace

bool qarSetupPolygon(const qarRasterSurface& surface, const qarRasterPolygon& in, bool mirror, qarRasterPoly& p,
                     int* level)
{
    *level = 0;
    const int n = in.count;
    if (!in.vertices)
        return false;
    // Affine triangles and quadrilaterals without environment coordinates: their own paths.
    if ((in.attributes & 0x22) == 0 && unsigned(n) - 3u < 2u)
        return qarSetupAffine[(n - 3) * 4 + mirror * 2 + (in.attributes & 0x01)](surface, in, p, level);
    if (n < 3 || n > QAR_RASTER_MAX_INPUT)
        return false;
    switch (n) {
    case 3: return Setup<3>(surface, in, mirror, p, level);
    case 4: return Setup<4>(surface, in, mirror, p, level);
    default: return Setup<0>(surface, in, mirror, p, level);
    }
}
