#pragma once
// Polygon setup of affine triangles and quadrilaterals with the corners held in SSE lanes, for the
// x86-64 paths: built for the baseline instruction set (qarPolygonSetupSse.cpp) and with AVX2
// encodings (qarPolygonSetupAvx2.cpp). The same values as the portable SetupAffine, by the same
// operations. Internal linkage, like the pieces it shares (qarPolygonSetupKernels.h).
#include "raster/qarPolygonSetupKernels.h"

#include <immintrin.h>

namespace {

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

inline __m128i Count(const int64_t& c) { return _mm_load_si128(reinterpret_cast<const __m128i*>(&c)); }

// The setup of an affine triangle or quadrilateral with texture or depth only, the common cases,
// with the corners held in SSE lanes: positions as (x, y) pairs, u and v as (u, v) pairs, the
// gradients of u and v two at a time. Every value is the one the general setup above computes, by
// the same operations.
template <int N, bool Mirror, bool Textured>
[[gnu::always_inline]] inline bool SetupAffineSse(const qarRasterSurface& surface, const qarRasterPolygon& in,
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
    uint64_t bits;
    std::memcpy(&bits, &D, sizeof bits);
    if ((bits << 1) - 1 >= (uint64_t(0x7FF) << 53) - 1)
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
            const int32_t sm = qarMin(sA, sB);
            const int sa = qarMin(sA - sm, 16), sb = qarMin(sB - sm, 16);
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
            iu = unsigned(qarClamp(cs, -31, 31) + 31), iv = unsigned(31 - qarClamp(ds, -31, 31));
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

}  // namespace
