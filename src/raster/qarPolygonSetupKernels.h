#pragma once
// Polygon setup's shared pieces, for the portable setup (qarPolygonSetup.cpp) and its AVX2 build
// (qarPolygonSetupAvx2.cpp): the texture level, the reference triangle and the gradients, the
// level shifts, and the setup of affine triangles and quadrilaterals. Everything defined here
// has internal linkage: each file that includes it keeps its own build of it, compiled with that
// file's instruction set.
#include "core/qarKernelMath.h"
#include "raster/qarFace.h"
#include "raster/qarRasterStages.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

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
            level[x] = uint8_t(7 - qarMin(b, 7));
        }
    }
};
constexpr LevelTable kLevels;

inline int TextureLevel(int32_t shiftA, int32_t shiftB, int64_t dudx, int64_t dvdx, int64_t dudy, int64_t dvdy)
{
    const int32_t m = qarMin(shiftA, shiftB);
    const int sa = qarMin(shiftA - m, 16), sb = qarMin(shiftB - m, 16);
    const uint64_t gx = uint64_t(std::llabs(dudx) + std::llabs(dvdx));
    const uint64_t gy = uint64_t(std::llabs(dudy) + std::llabs(dvdy));
    const uint64_t g = (gx << sa) + (gy << sb);
    const uint64_t x = g >> 18;
    return x < 256 ? kLevels.level[x] : 7;  // beyond: minified past every level, the smallest
}

constexpr double kDepthMax = 2147483647.0;
constexpr double k28 = 268435456.0;  // 2^28

inline int32_t ToInt32(double value) { return qarToInt32Fast(value); }

// d clamped to [0, 2^31 - 1], NaN 0 (both comparisons are a maximum and a minimum instruction
// where the processor has them: no branch).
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

inline int32_t ShiftU(int32_t u, int shiftC)
{
    return shiftC >= 0 ? (u >> qarMin(shiftC, 31)) : int32_t(uint32_t(u) << qarMin(-shiftC, 31));
}

inline int32_t ShiftV(int32_t v, int shiftD)
{
    return shiftD >= 0 ? int32_t(uint32_t(v) << qarMin(shiftD, 31)) : (v >> qarMin(-shiftD, 31));
}

// The shifts of the texture's level.
// Level 0 (a texture seen at full size or more, the usual case) takes a branch the processor
// predicts, so that it reads the shifts without waiting for the level's long computation; an
// index alone would make it wait.
inline void LevelShifts(const qarRasterPolygon& in, int level, int& c, int& d)
{
    const qarTextureShifts& t = *in.texture;
    if (level == 0) [[likely]] {
        c = t.shiftC[0];
        d = t.shiftD[0];
    } else {
        c = t.shiftC[level];
        d = t.shiftD[level];
    }
}

inline int ChooseLevel(const qarRasterPolygon& in, int64_t dudx, int64_t dvdx, int64_t dudy, int64_t dvdy)
{
    return TextureLevel(in.texture->shiftA, in.texture->shiftB, dudx, dvdx, dudy, dvdy);
}

// Four floats, and four and two 32-bit integers, in one vector (the GCC and Clang vector
// extension: the compiler picks the instructions of the target).
typedef float Float4 __attribute__((vector_size(16)));
typedef int32_t Int4 __attribute__((vector_size(16)));
typedef int64_t Long2 __attribute__((vector_size(16)));

// True when any lane of a comparison's mask is set.
[[gnu::always_inline]] inline bool Any(Int4 mask)
{
    const Long2 halves = Long2(mask);
    return (uint64_t(halves[0]) | uint64_t(halves[1])) != 0;
}
[[gnu::always_inline]] inline bool Any(Long2 mask) { return (uint64_t(mask[0]) | uint64_t(mask[1])) != 0; }

// qarToInt32 of both lanes: inside the int32 range (which NaN is not) the truncation, else the
// long way for both.
[[gnu::always_inline]] inline void ToInt32Pair(Pair v, int32_t& a, int32_t& b)
{
    const Long2 outside = ~((v > Pair{-2147483649.0, -2147483649.0}) & (v < Pair{2147483648.0, 2147483648.0}));
    if (Any(outside)) [[unlikely]] {
        a = qarToInt32(v[0]), b = qarToInt32(v[1]);
        return;
    }
    a = int32_t(v[0]), b = int32_t(v[1]);
}

// x >> c for c in [-31, 31] (x << -c when negative), as (x << left) >> right, arithmetic, one of
// the counts 0: ShiftU's result without a branch per value.
struct Shift {
    int left, right;
    explicit Shift(int c) : left(qarMin(qarMax(-c, 0), 31)), right(qarMin(qarMax(c, 0), 31)) {}
    int32_t operator()(int32_t x) const { return int32_t(uint32_t(x) << left) >> right; }
};

// The setup of an affine triangle or quadrilateral with texture or depth only, the common cases:
// the corners' positions in lanes as (x, y) pairs, u and v as (u, v) pairs, the gradients of u
// and v two at a time. Every value is the one the general setup computes, by the same
// operations.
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
    const Float4 ab = {vx[0]->screenX, vx[0]->screenY, vx[1]->screenX, vx[1]->screenY};
    const Float4 cd = {vx[2]->screenX, vx[2]->screenY, vx[N - 1]->screenX, vx[N - 1]->screenY};
    // x - x is 0 for every finite x, NaN for infinities and NaN: the sums stay 0.
    const Float4 f = (ab - ab) + (cd - cd);
    if (Any(f != Float4{0, 0, 0, 0}))
        return false;
    Pair P[4];  // (x, y) of each corner
    P[0] = Pair{double(ab[0]), double(ab[1])};
    P[1] = Pair{double(ab[2]), double(ab[3])};
    P[2] = Pair{double(cd[0]), double(cd[1])};
    if constexpr (N == 4)
        P[3] = Pair{double(cd[2]), double(cd[3])};
    for (int i = 0; i < N; ++i)
        std::memcpy(&p.v[i].x, &P[i], sizeof(Pair));
    // (xmin, ymin) and (xmax, ymax) (the sign of a zero extreme changes none of the tests below).
    Float4 lo = ab < cd ? ab : cd, hi = ab > cd ? ab : cd;
    const Float4 loHigh = {lo[2], lo[3], lo[2], lo[3]}, hiHigh = {hi[2], hi[3], hi[2], hi[3]};
    lo = lo < loHigh ? lo : loHigh;
    hi = hi > hiHigh ? hi : hiHigh;
    const double xmin = lo[0], ymin = lo[1], xmax = hi[0], ymax = hi[1];
    {
        // (top, bottom) = (ymin - 2^-16, ymax + 2^-16); first = max(ceil(top), 0), taken from top
        // put into [0, viewHeight] (where the truncation to an int is exact); the lines from
        // first on below bottom are covered, and there must be one in the viewport.
        const double top = ymin - 1.0 / 65536, bottom = ymax + 1.0 / 65536;
        const double height = double(surface.viewHeight);
        const double positive = top > 0 ? top : 0.0;
        const double t = positive < height ? positive : height;
        const int32_t whole = int32_t(t);
        const int32_t first = whole + (double(whole) < t);
        if (first >= surface.viewHeight || !(double(first) < bottom))
            return false;
    }
    const bool inside = xmin >= 0 && xmax <= double(surface.viewWidth) && ymin >= 0 && ymax <= QAR_RASTER_FAR_BOTTOM;

    // The reference triangle m, o, t; A = (dxm, dym), B = (dxo, dyo); D = dxm dyo - dxo dym.
    int m = 0, o = 1, t = 2;
    Pair A = P[0] - P[2], B = P[1] - P[2];
    double D;
    if constexpr (N == 3) {
        const Pair prod = A * Pair{B[1], B[0]};
        D = prod[0] - prod[1];
    } else {
        const Reference r = ChooseReference<4>(p);
        m = r.m, o = r.o, t = r.t, D = r.D;
        A = Pair{r.dxm, r.dym}, B = Pair{r.dxo, r.dyo};
    }
    // D zero or not finite: doubled, its bits without the sign are 0, or from the infinity's on.
    uint64_t bits;
    std::memcpy(&bits, &D, sizeof bits);
    if ((bits << 1) - 1 >= (uint64_t(0x7FF) << 53) - 1)
        return false;
    p.count = N;
    p.perspective = false;
    p.inside = inside;
    const Pair dd = {D, D};
    constexpr int k = Textured ? 2 : 0;  // the depth attribute

    if constexpr (Textured) {
        // (u, v) of each corner, (0, 0) without texture coordinates.
        static const qarTexCoord none;
        const qarTexCoord* tc[4] = {&none, &none, &none, &none};
        if (in.texCoords)
            for (int i = 0; i < N; ++i)
                tc[i] = in.texCoords[J(i)] ? in.texCoords[J(i)] : &none;
        // (du/dx, dv/dx) and (du/dy, dv/dy), the arithmetic of GradientPair.
        auto uv = [&](int i) { return Pair{double(tc[i]->u), double(tc[i]->v)}; };
        const Pair uvt = uv(t);
        const Pair a = uv(m) - uvt, b = uv(o) - uvt;
        const Pair dyo = {B[1], B[1]}, dym = {A[1], A[1]}, dxm = {A[0], A[0]}, dxo = {B[0], B[0]};
        const Pair gx = (a * dyo - b * dym) / dd, gy = (b * dxm - a * dxo) / dd;
        int32_t dudx, dvdx, dudy, dvdy;
        ToInt32Pair(gx, dudx, dvdx);
        ToInt32Pair(gy, dudy, dvdy);
        int cs = 0, ds = 0;
        if (in.texture) {
            *level = ChooseLevel(in, dudx, dvdx, dudy, dvdy);
            LevelShifts(in, *level, cs, ds);
        }
        // u >> c (<< -c when negative) and v << d (>> -d when negative); v << d is v >> -d.
        const Shift su(cs), sv(-ds);
        qarGradients[0] = {su(dudx), su(dudy)};
        qarGradients[1] = {sv(dvdx), sv(dvdy)};
        for (int i = 0; i < N; ++i) {
            p.v[i].a[0] = su(tc[i]->u);
            p.v[i].a[1] = sv(tc[i]->v);
        }
    }
    // Depth: every vertex's integer depth is its depth clamped to [0, 2^31 - 1].
    int32_t di[4];
    for (int i = 0; i < N; ++i) {
        di[i] = int32_t(ClampDepth(vx[i]->depth));
        vx[i]->depthInt = di[i];
        p.v[i].a[k] = di[i];
    }
    // ((d_m - d_t) dyo - (d_o - d_t) dym, (d_o - d_t) dxm - (d_m - d_t) dxo) / D: the integer
    // differences are exact in doubles, as the differences of the doubles are.
    const double da = double(int64_t(di[m]) - int64_t(di[t])), db = double(int64_t(di[o]) - int64_t(di[t]));
    const Pair q = (Pair{da, db} * Pair{B[1], A[0]} - Pair{db, da} * Pair{A[1], B[0]}) / dd;
    ToInt32Pair(q, qarGradients[k].dx, qarGradients[k].dy);
    p.depthIndex = k;
    p.attrCount = k + 1;
    return true;
}

}  // namespace
