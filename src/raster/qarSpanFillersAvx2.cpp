// The span fillers' AVX2 path: the affine fillers eight pixels per gather. The same pixels as
// the portable fillers.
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
    return {t.texels, wm, hm, _mm256_set1_epi64x(wm), _mm256_set1_epi64x(hm), _mm256_set1_epi32(int32_t(last)),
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

}  // namespace

const qarAffineFill qarAffineFillsAvx2[5] = QAR_AFFINE_TABLE(AffineSpans256);
