// The span fillers' AVX2 path: the affine fillers eight pixels per gather, and the perspective
// fillers with four points' divisions at once and each segment in whole gathers. The same pixels
// as the portable fillers.
#include "raster/qarSpanFillerKernels.h"

#include <immintrin.h>

namespace {

// The AVX2 path of the affine fillers: eight pixels per gather, lane i of lo (i < 4) or hi
// holding P + i S.
struct Sampler256 {
    const uint16_t* texels;
    uint32_t wm, hm;                // the level's masks cut to 16 bits
    __m256i widthMask, heightMask;  // the same in 64-bit lanes
    __m256i last, lastTexel;        // index of the last texel (its 32-bit read would reach past
                                    // the level) and its value
};

[[gnu::always_inline]] inline Sampler256 MakeSampler256(const qarTexels& t)
{
    const uint32_t wm = t.widthMaskLow & 0xFFFFu, hm = t.heightMaskTop & 0xFFFFu, last = wm | hm;
    return {t.texels,
            wm,
            hm,
            _mm256_set1_epi64x(wm),
            _mm256_set1_epi64x(hm),
            _mm256_set1_epi32(int32_t(last)),
            _mm256_set1_epi32(t.texels[last])};
}

[[gnu::always_inline]] inline __m128i Fetch8(__m256i lo, __m256i hi, const Sampler256& s)
{
    // ((P >> 48) & heightMask) | ((P >> 16) & widthMask) in each 64-bit lane
    const __m256i a = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi64(lo, 48), s.heightMask),
                                      _mm256_and_si256(_mm256_srli_epi64(lo, 16), s.widthMask));
    const __m256i b = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi64(hi, 48), s.heightMask),
                                      _mm256_and_si256(_mm256_srli_epi64(hi, 16), s.widthMask));
    // dwords a0 b0 a1 b1 a2 b2 a3 b3, put back in pixel order
    const __m256i mixed = _mm256_blend_epi32(a, _mm256_slli_epi64(b, 32), 0xAA);
    const __m256i index = _mm256_permutevar8x32_epi32(mixed, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
    const __m256i read = _mm256_xor_si256(_mm256_cmpeq_epi32(index, s.last), _mm256_set1_epi32(-1));
    const __m256i t = _mm256_mask_i32gather_epi32(s.lastTexel, reinterpret_cast<const int*>(s.texels), index, read, 2);
    const __m256i words = _mm256_packus_epi32(_mm256_and_si256(t, _mm256_set1_epi32(0xFFFF)), t);
    return _mm256_castsi256_si128(_mm256_permute4x64_epi64(words, 0x08));
}

// qarDoubleSat of each lane (see DoubleSat4).
[[gnu::always_inline]] inline __m128i DoubleSat8(__m128i v)
{
    const __m128i red = _mm_and_si128(_mm_srai_epi16(v, 15), _mm_set1_epi16(short(0xF800)));
    const __m128i green = _mm_and_si128(_mm_srai_epi16(_mm_slli_epi16(v, 5), 15), _mm_set1_epi16(0x07E0));
    const __m128i blue = _mm_and_si128(_mm_srai_epi16(_mm_slli_epi16(v, 11), 15), _mm_set1_epi16(0x001F));
    const __m128i doubled = _mm_and_si128(_mm_slli_epi16(v, 1), _mm_set1_epi16(short(0xF7DE)));
    return _mm_or_si128(_mm_or_si128(doubled, red), _mm_or_si128(green, blue));
}

template <qarTexelOp Op>
[[gnu::always_inline]] inline void Put8(uint16_t* d, __m128i t)
{
    __m128i out = t;
    if constexpr (Op != qarTexelOp::Copy) {
        const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
        if constexpr (Op != qarTexelOp::Keyed) {
            const __m128i m = _mm_set1_epi16(short(0xF7DE));
            out = _mm_avg_epu16(_mm_and_si128(t, m), _mm_and_si128(old, m));
            if constexpr (Op == qarTexelOp::Additive)
                out = DoubleSat8(out);
        }
        if constexpr (Op == qarTexelOp::Keyed || Op == qarTexelOp::KeyedHalf)
            out = _mm_blendv_epi8(out, old, _mm_cmpeq_epi16(t, _mm_setzero_si128()));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), out);
}

template <qarTexelOp Op>
void AffineSpans256(const qarTexels& t, int a)
{
    const Sampler256 smp = MakeSampler256(t);
    const uint64_t s = PackVU(qarGradients[a].dx, qarGradients[a + 1].dx);
    const __m256i lanes = _mm256_setr_epi64x(0, int64_t(s), int64_t(2 * s), int64_t(3 * s));
    const __m256i s4 = _mm256_set1_epi64x(int64_t(4 * s)), s8 = _mm256_set1_epi64x(int64_t(8 * s));
    for (int i = 0; i < qarSpanCount; ++i) {
        const qarSpan& sp = qarSpans[i];
        if (sp.length <= 0)
            continue;
        uint16_t* d = reinterpret_cast<uint16_t*>(sp.dest);
        int n = sp.length >> 1;
        uint64_t p = PackVU(sp.attr[a], sp.attr[a + 1]);
        // d[i] = op(T(P + i S), d[i]): eight pixels per iteration, then the rest one at a time
        if (n >= 8) {
            __m256i lo = _mm256_add_epi64(_mm256_set1_epi64x(int64_t(p)), lanes), hi = _mm256_add_epi64(lo, s4);
            for (; n >= 8; n -= 8, d += 8, p += 8 * s) {
                Put8<Op>(d, Fetch8(lo, hi, smp));
                lo = _mm256_add_epi64(lo, s8), hi = _mm256_add_epi64(hi, s8);
            }
        }
        for (; n > 0; --n, p += s)
            Put<Op>(d++, smp.texels[Index<false>(p, smp.wm, smp.hm)]);
    }
}

// qarRoundToInt64 of four values, one at a time.
[[gnu::noinline]] __m256i Round4Each(__m256d x)
{
    alignas(32) double v[4];
    alignas(32) int64_t r[4];
    _mm256_store_pd(v, x);
    for (int i = 0; i < 4; ++i)
        r[i] = qarRoundToInt64(v[i]);
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(r));
}

// qarRoundToInt64 of four values: t = x truncated, t + 1 where x - t >= 1/2, t - 1 where
// x - t <= -1/2, as qarRoundToInt64 takes it; all exact while |x| < 2^51, where t + 1.5 * 2^52
// holds the integer t in the low bits of its word. Larger values (and NaN) take the scalar path.
[[gnu::always_inline]] inline __m256i Round4(__m256d x)
{
    const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), x);
    if (_mm256_movemask_pd(_mm256_cmp_pd(magnitude, _mm256_set1_pd(2251799813685248.0), _CMP_LT_OQ)) != 0xF)
        return Round4Each(x);  // 2^51
    const __m256d t = _mm256_round_pd(x, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m256d fraction = _mm256_sub_pd(x, t);
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d up = _mm256_and_pd(_mm256_cmp_pd(fraction, _mm256_set1_pd(0.5), _CMP_GE_OQ), one);
    const __m256d down = _mm256_and_pd(_mm256_cmp_pd(fraction, _mm256_set1_pd(-0.5), _CMP_LE_OQ), one);
    const __m256d magic = _mm256_set1_pd(6755399441055744.0);  // 1.5 * 2^52
    const __m256d r = _mm256_add_pd(_mm256_sub_pd(_mm256_add_pd(t, up), down), magic);
    return _mm256_sub_epi64(_mm256_castpd_si256(r), _mm256_castpd_si256(magic));
}

// The perspective mapper on four points at a time. The points are the ends of the segments in
// drawing order (16 pixels, or the n < 16 of a span's tail) and the starts of the spans; the
// running u/z, v/z, 1/z of each are summed one by one in the same order as the scalar mapper,
// then the divisions, roundings and steps of all four are done at once: lane j's segment runs
// from point j - 1 (lane 0: the previous batch's last point) to point j. A batch is computed
// one ahead of the drawing, so that its divisions run beside the previous batch's gathers.
struct PerspectiveBatch4 {
    alignas(32) int64_t p[4], s[4];  // lane j: P and S of its segment
    uint16_t* d[4];                  // its first pixel
    int m[4];                        // its pixels; 0: lane j is a span's start (or unused)
};

struct PerspectiveCursor4 {
    __m256i u = _mm256_setzero_si256(), v = _mm256_setzero_si256();  // the last batch's u, v
    PerspectivePoints points;
};

// The next batch in drawing order; false after the last span.
[[gnu::always_inline]] inline bool NextBatch4(PerspectiveCursor4& c, PerspectiveBatch4& b)
{
    PerspectivePoints points = c.points;
    double U[4], V[4], W[4];
    int32_t tail[4] = {0, 0, 0, 0};  // R[n] of the tail lanes
    bool more = true;
    int j = 0;
#pragma GCC unroll 4
    for (int lane = 0; lane < 4; ++lane) {
        b.m[lane] = 0;
        if (more) {
            uint16_t* first = nullptr;
            const int n = points.Next(first);
            more = n >= 0;
            if (more) {
                if (n > 0 && n < 16)
                    tail[lane] = qarPerspectiveTail[n];
                b.m[lane] = n;
                b.d[lane] = first;
                ++j;
            }
        }
        // lanes past the last point repeat it
        U[lane] = points.uz, V[lane] = points.vz, W[lane] = points.w;
    }
    c.points = points;
    if (j == 0)
        return false;
    // z = 1 / (1/z) in single precision, u = (u/z) z, v = (v/z) z
    const __m256d z =
        _mm256_cvtps_pd(_mm_div_ps(_mm_set1_ps(1.0f), _mm256_cvtpd_ps(_mm256_setr_pd(W[0], W[1], W[2], W[3]))));
    const __m256i u = Round4(_mm256_mul_pd(_mm256_setr_pd(U[0], U[1], U[2], U[3]), z));
    const __m256i v = Round4(_mm256_mul_pd(_mm256_setr_pd(V[0], V[1], V[2], V[3]), z));
    // lane j: the segment from point j - 1 to point j
    const auto before = [](__m256i now, __m256i last) {
        return _mm256_blend_epi32(_mm256_permute4x64_epi64(now, _MM_SHUFFLE(2, 1, 0, 3)),
                                  _mm256_permute4x64_epi64(last, _MM_SHUFFLE(3, 3, 3, 3)), 0x03);
    };
    const __m256i u0 = before(u, c.u), v0 = before(v, c.v);
    c.u = u, c.v = v;
    const __m256i du = _mm256_sub_epi64(u, u0), dv = _mm256_sub_epi64(v, v0);
    // the steps' low 32 bits: (end - start) >> 4, or for the tails (end - start) R[n] >> 28
    // (R[n] < 2^32: the product's low 64 bits from two 32 x 32-bit products)
    __m256i su = _mm256_srli_epi64(du, 4), sv = _mm256_srli_epi64(dv, 4);
    const __m256i r = _mm256_cvtepi32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(tail)));
    if (!_mm256_testz_si256(r, r)) {
        const auto times = [](__m256i a, __m256i r) {
            return _mm256_add_epi64(_mm256_mul_epu32(a, r),
                                    _mm256_slli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(a, 32), r), 32));
        };
        const __m256i isTail = _mm256_cmpgt_epi64(r, _mm256_setzero_si256());
        su = _mm256_blendv_epi8(su, _mm256_srli_epi64(times(du, r), 28), isTail);
        sv = _mm256_blendv_epi8(sv, _mm256_srli_epi64(times(dv, r), 28), isTail);
    }
    const __m256i low32 = _mm256_set1_epi64x(0xFFFFFFFF);
    _mm256_store_si256(reinterpret_cast<__m256i*>(b.s),
                       _mm256_or_si256(_mm256_slli_epi64(sv, 32), _mm256_and_si256(su, low32)));
    _mm256_store_si256(reinterpret_cast<__m256i*>(b.p),
                       _mm256_or_si256(_mm256_slli_epi64(v0, 32), _mm256_and_si256(u0, low32)));
    return true;
}

// Eight texels: pixels a .. a + 3 and b .. b + 3 of the segment P, S (a, b in 0 .. 12).
[[gnu::always_inline]] inline __m128i FetchPixels(uint64_t p, uint64_t s, int a, int b, const Sampler256& smp)
{
    const __m256i steps = _mm256_setr_epi64x(0, int64_t(s), int64_t(2 * s), int64_t(3 * s));
    const __m256i lo = _mm256_add_epi64(_mm256_set1_epi64x(int64_t(p + uint64_t(a) * s)), steps);
    const __m256i hi = _mm256_add_epi64(_mm256_set1_epi64x(int64_t(p + uint64_t(b) * s)), steps);
    return Fetch8(lo, hi, smp);
}

// Copy and Keyed on pixels already loaded: t where it is not 0 (Keyed), else old.
template <qarTexelOp Op>
[[gnu::always_inline]] inline __m128i Keep(__m128i t, __m128i old)
{
    if constexpr (Op == qarTexelOp::Keyed)
        return _mm_blendv_epi8(t, old, _mm_cmpeq_epi16(t, _mm_setzero_si128()));
    else
        return t;
}

// One segment of m pixels (1 .. 16). From 4 pixels on, whole gathers: a segment's pixels in
// two runs of 8 (or of 4) from its two ends, which overlap where m is short of 16 (or of 8);
// both runs are taken from the pixels as they were, so the overlap gets the same values twice.
template <qarTexelOp Op>
[[gnu::always_inline]] inline void DrawSegment(uint16_t* d, int m, uint64_t p, uint64_t s, const Sampler256& smp)
{
    static_assert(Op == qarTexelOp::Copy || Op == qarTexelOp::Keyed, "the perspective fillers copy or key");
    // d[i] = op(T(P + i S), d[i]) over the segment's pixels
    if (m >= 8) {
        const int b = m - 8;
        const __m128i t0 = FetchPixels(p, s, 0, 4, smp), t1 = FetchPixels(p, s, b, b + 4, smp);
        __m128i* const first = reinterpret_cast<__m128i*>(d);
        __m128i* const last = reinterpret_cast<__m128i*>(d + b);
        if constexpr (Op == qarTexelOp::Keyed) {
            const __m128i old0 = _mm_loadu_si128(first), old1 = _mm_loadu_si128(last);
            _mm_storeu_si128(first, Keep<Op>(t0, old0));
            _mm_storeu_si128(last, Keep<Op>(t1, old1));
        } else {
            _mm_storeu_si128(first, t0);
            _mm_storeu_si128(last, t1);
        }
    } else if (m >= 4) {
        const int b = m - 4;
        const __m128i t = FetchPixels(p, s, 0, b, smp);
        __m128i old = _mm_setzero_si128();
        if constexpr (Op == qarTexelOp::Keyed)
            old = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d)),
                                     _mm_loadl_epi64(reinterpret_cast<const __m128i*>(d + b)));
        const __m128i out = Keep<Op>(t, old);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d), out);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + b), _mm_unpackhi_epi64(out, out));
    } else {
        for (int i = 0; i < m; ++i, p += s)
            Put<Op>(d + i, smp.texels[Index<false>(p, smp.wm, smp.hm)]);
    }
}

template <qarTexelOp Op>
void PerspectiveSpans256(const qarTexels& t)
{
    const Sampler256 smp = MakeSampler256(t);
    PerspectiveCursor4 c;
    // two batches in turn, never copied
    PerspectiveBatch4 batch[2];
    if (!NextBatch4(c, batch[0]))
        return;
    for (int now = 0;; now ^= 1) {
        const bool more = NextBatch4(c, batch[now ^ 1]);
        const PerspectiveBatch4& b = batch[now];
        for (int j = 0; j < 4; ++j)
            if (b.m[j] > 0)
                DrawSegment<Op>(b.d[j], b.m[j], uint64_t(b.p[j]), uint64_t(b.s[j]), smp);
        if (!more)
            break;
    }
}

}  // namespace

const qarAffineFill qarAffineFillsAvx2[5] = QAR_AFFINE_TABLE(AffineSpans256);
const qarPerspectiveFill qarPerspectiveFillsAvx2[2] = {PerspectiveSpans256<qarTexelOp::Copy>,
                                                       PerspectiveSpans256<qarTexelOp::Keyed>};
