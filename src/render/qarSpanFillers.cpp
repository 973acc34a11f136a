// The span fillers. Texture coordinates are stepped as one carry chain: u (32 bits) sits below
// v in one 64-bit word, so u is 16.16 in texels and its integer overflow carries into v's
// fraction, exactly as the add-with-carry chain of three 32-bit words would.
#include "render/qarSpanFillers.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

// The vector paths: x86-64 with GCC or Clang, each function compiled for its own instruction set
// and chosen at run time, so the program still runs on any x86-64. This file is built without
// floating-point contraction: the perspective mapper's sums and products round as written.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QAR_FILLERS_X86 1
#include <immintrin.h>
#else
#define QAR_FILLERS_X86 0
#endif

qarSpan qarSpans[QAR_DEVICE_SCAN_LINE_ARRAY_SIZE];
int qarSpanCount = 0;
int qarSpanDepthIndex = 0;
int qarSpanCarryCount = 0;
qarGradient qarGradients[QAR_SPAN_ATTRIBUTES];
qarPerspectiveMap qarPerspective;

const int32_t qarPerspectiveTail[16] = {
    0,
    (1 << 28) / 1, (1 << 28) / 2, (1 << 28) / 3, (1 << 28) / 4, (1 << 28) / 5,
    (1 << 28) / 6, (1 << 28) / 7, (1 << 28) / 8, (1 << 28) / 9, (1 << 28) / 10,
    (1 << 28) / 11, (1 << 28) / 12, (1 << 28) / 13, (1 << 28) / 14, (1 << 28) / 15,
};

namespace {

inline uint16_t Half(uint16_t a, uint16_t b)
{
    return uint16_t(((a & 0xF7DE) + (b & 0xF7DE)) >> 1);
}

template <qarTexelOp Op>
inline void Put(uint16_t* d, uint16_t t)
{
    if constexpr (Op == qarTexelOp::Copy)
        *d = t;
    else if constexpr (Op == qarTexelOp::Half)
        *d = Half(t, *d);
    else if constexpr (Op == qarTexelOp::Additive)
        *d = qarDoubleSat[Half(t, *d)];
    else if constexpr (Op == qarTexelOp::Keyed) {
        if (t)
            *d = t;
    } else {
        if (t)
            *d = Half(t, *d);
    }
}

// Four pixels at once, lane i (bits 16i .. 16i + 15) holding pixel i. The masked halves of the
// 565 channels never carry into the next lane: (a & 0xF7DE) >> 1 + (b & 0xF7DE) >> 1 <= 0xF7DE.
constexpr uint64_t kLanes = 0x0001000100010001u;
static_assert(std::endian::native == std::endian::little, "pixel i of a word is lane i");

inline uint64_t Half4(uint64_t a, uint64_t b)
{
    return ((a >> 1) & (0x7BEF * kLanes)) + ((b >> 1) & (0x7BEF * kLanes));
}

// qarDoubleSat of each lane: a channel whose top bit is set saturates, the others double (red
// and green lose their lowest bit, as the table has it).
inline uint64_t DoubleSat4(uint64_t v)
{
    const uint64_t red = ((v >> 15) & kLanes) * 0xF800, green = ((v >> 10) & kLanes) * 0x07E0,
                   blue = ((v >> 4) & kLanes) * 0x001F;
    return ((v << 1) & (0xF7DE * kLanes)) | red | green | blue;
}

// The blending operations on four pixels (the keyed ones stay per pixel: skipping the store of a
// key texel is cheaper than blending it away).
template <qarTexelOp Op>
inline void Put4(uint16_t* d, uint64_t t)
{
    uint64_t out = t;
    if constexpr (Op == qarTexelOp::Half || Op == qarTexelOp::Additive) {
        uint64_t old;
        std::memcpy(&old, d, 8);
        out = Op == qarTexelOp::Half ? Half4(t, old) : DoubleSat4(Half4(t, old));
    }
    std::memcpy(d, &out, 8);
}

// The carry chain of one span. The three words (A = ufrac << 16, B = vfrac << 16 | uint,
// C = v >> 16) form the 96-bit number (v << 32 | u) << 16, and the texel index reads only its
// bits 32..47 and 64..79: so the chain is exactly the 64-bit sum P = v << 32 | u, P += dv << 32 | du.
struct Chain {
    uint64_t p, s;

    Chain(uint32_t u, uint32_t v, uint32_t du, uint32_t dv)
        : p((uint64_t(v) << 32) | u), s((uint64_t(dv) << 32) | du)
    {
    }
    void Step() { p += s; }
};

// General levels index with the masks cut to their low 16 bits (the same as cutting the index:
// (a & h) | (b & w) keeps only bits both sides allow); 256 x 256 levels take the two 8-bit
// coordinates directly.
template <bool Is256>
inline uint32_t Index(uint64_t p, uint32_t widthMask16, uint32_t heightMask16)
{
    if constexpr (Is256)
        return (uint32_t(p >> 48) & 0xFF00u) | (uint32_t(p >> 16) & 0xFFu);
    else
        return (uint32_t(p >> 48) & heightMask16) | (uint32_t(p >> 16) & widthMask16);
}

template <qarTexelOp Op, bool Is256>
inline void AffineRun(uint16_t* d, int n, Chain& k, const qarTexels& t)
{
    const uint16_t* tex = t.texels;
    const uint32_t wm = t.widthMaskLow & 0xFFFFu, hm = t.heightMaskTop & 0xFFFFu;
    const uint64_t s = k.s, s2 = 2 * s, s4 = 4 * s;
    uint64_t p0 = k.p, p1 = p0 + s;
    int quads = n >> 2;
    // d[i] = op(T(P + i S), d[i]), P = v << 32 | u: four pixels per iteration, then the rest
    while (quads--) {
        const uint64_t t0 = tex[Index<Is256>(p0, wm, hm)], t1 = tex[Index<Is256>(p1, wm, hm)];
        const uint64_t t2 = tex[Index<Is256>(p0 + s2, wm, hm)], t3 = tex[Index<Is256>(p1 + s2, wm, hm)];
        if constexpr (Op == qarTexelOp::Keyed || Op == qarTexelOp::KeyedHalf) {
            Put<Op>(d + 0, uint16_t(t0));
            Put<Op>(d + 1, uint16_t(t1));
            Put<Op>(d + 2, uint16_t(t2));
            Put<Op>(d + 3, uint16_t(t3));
        } else {
            Put4<Op>(d, t0 | t1 << 16 | t2 << 32 | t3 << 48);
        }
        p0 += s4, p1 += s4;
        d += 4;
    }
    for (int i = n & 3; i > 0; --i) {
        Put<Op>(d++, tex[Index<Is256>(p0, wm, hm)]);
        p0 += s;
    }
    k.p = p0;
}

inline bool Is256(const qarTexels& t)
{
    return t.widthMaskLow == 0xFFFF00FFu && t.heightMaskTop == 0xFF00u;
}

template <qarTexelOp Op, bool Big>
void AffineSpans(const qarTexels& t, int a)
{
    const uint32_t du = uint32_t(qarGradients[a].dx), dv = uint32_t(qarGradients[a + 1].dx);
    for (int s = 0; s < qarSpanCount; ++s) {
        const qarSpan& sp = qarSpans[s];
        if (sp.length <= 0)
            continue;
        Chain k(uint32_t(sp.attr[a]), uint32_t(sp.attr[a + 1]), du, dv);
        AffineRun<Op, Big>(reinterpret_cast<uint16_t*>(sp.dest), sp.length >> 1, k, t);
    }
}

#if QAR_FILLERS_X86
// GCC 12's intrinsics start many results from an "undefined" vector, which its flow analysis
// then reports as possibly uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#define QAR_AVX512 __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi")))
#define QAR_AVX512_INLINE QAR_AVX512 inline __attribute__((always_inline))

// Sixteen pixels at a time: lane i of lo (i < 8) or hi (i >= 8) holds P + i S of pixel i, and one
// permutation picks every pixel's u >> 16 and v >> 16 (or, for 256 x 256 levels, the two 8-bit
// coordinates) out of the sixteen P words.
struct Sampler512 {
    const uint16_t* texels;
    __m512i pick;                   // word (256 x 256: byte) positions in lo:hi of each index part
    __m512i widthMask, heightMask;  // the level's masks cut to 16 bits
    __m512i last;                   // index of the level's last texel: its 32-bit read would
    __m512i lastTexel;              // reach past the level, so it is taken from here
    int32_t windowEnd;              // last start of a 32-texel run inside the level (< 0: none)
    int64_t nearV;                  // v steps below this (1/4 row a pixel) may stay in a few runs
};

// Whether sixteen pixels of steps du, dv (16.16) may read only a few short runs of texels: under
// two texels and a quarter of a row a pixel. Steeper blocks go straight to the gather.
QAR_AVX512_INLINE bool Near(int64_t du, int64_t dv, const Sampler512& s)
{
    return s.windowEnd >= 0 && du < (2 << 16) && du > -(2 << 16) && dv < s.nearV && dv > -s.nearV;
}

template <bool Is256>
QAR_AVX512_INLINE Sampler512 MakeSampler512(const qarTexels& t)
{
    const uint32_t wm = t.widthMaskLow & 0xFFFFu, hm = t.heightMaskTop & 0xFFFFu, last = (wm | hm) & 0xFFFFu;
    alignas(64) uint8_t pick[64];
    for (int j = 0; j < 16; ++j) {
        if constexpr (Is256) {
            // index j = P_j byte 2 (u bits 16..23) | P_j byte 7 (v bits 24..31) << 8
            pick[4 * j] = uint8_t(8 * j + 2), pick[4 * j + 1] = uint8_t(8 * j + 7);
            pick[4 * j + 2] = pick[4 * j + 3] = 0;
        } else {
            // dword j = P_j word 1 (u >> 16) | P_j word 3 (v >> 16) << 16
            const uint16_t w[2] = {uint16_t(4 * j + 1), uint16_t(4 * j + 3)};
            std::memcpy(pick + 4 * j, w, 4);
        }
    }
    return {t.texels,
            _mm512_load_si512(pick),
            _mm512_set1_epi32(int32_t(wm)),
            _mm512_set1_epi32(int32_t(hm)),
            _mm512_set1_epi32(int32_t(last)),
            _mm512_set1_epi32(t.texels[last]),
            int32_t(last) + 1 - 32,
            int64_t(wm + 1) << 14};
}

template <bool Is256>
QAR_AVX512_INLINE __m512i Index16(__m512i lo, __m512i hi, const Sampler512& s)
{
    __m512i index;
    if constexpr (Is256) {
        index = _mm512_maskz_permutex2var_epi8(0x3333333333333333ull, lo, s.pick, hi);
    } else {
        const __m512i x = _mm512_permutex2var_epi16(lo, s.pick, hi);
        // (x >> 16 & heightMask) | (x & widthMask)
        const __m512i row = _mm512_srli_epi32(x, 16);
        index = _mm512_ternarylogic_epi32(row, s.heightMask, _mm512_and_si512(x, s.widthMask), 0xEA);
    }
    return index;
}

// The sixteen texels of lo:hi; lanes outside live are not read. Sixteen pixels usually read one
// or two short runs of texels (two when they cross a row or wrap): when every index lies in the
// 32 texels from a little before the first pixel's or in the 32 up to a little after the last
// pixel's, two plain loads and a permutation stand in for the gather (which takes about a cycle
// a texel); failing that, the same for each half of eight pixels (four loads, two permutations),
// or for each quarter of four (eight loads, four permutations).
template <bool Is256>
QAR_AVX512_INLINE __m256i Fetch16(__m512i lo, __m512i hi, __mmask16 live, bool near, const Sampler512& s)
{
    const __m512i index = Index16<Is256>(lo, hi, s);
    if (near) {
        const int32_t first = _mm_cvtsi128_si32(_mm512_castsi512_si128(index));
        const int32_t last = _mm_extract_epi32(_mm512_extracti32x4_epi32(index, 3), 3);
        const int32_t baseA = std::clamp(first - 8, 0, s.windowEnd), baseB = std::clamp(last - 24, 0, s.windowEnd);
        const __m512i inA = _mm512_sub_epi32(index, _mm512_set1_epi32(baseA));
        const __m512i inB = _mm512_sub_epi32(index, _mm512_set1_epi32(baseB - 32));
        const __m512i width = _mm512_set1_epi32(32);
        const __mmask16 a = _mm512_cmplt_epu32_mask(inA, width);
        if (((a | _mm512_cmplt_epu32_mask(_mm512_sub_epi32(inB, width), width)) & live) == live) {
            const __m512i at = _mm512_mask_mov_epi32(inB, a, inA);  // 0..31 in run A, 32..63 in run B
            const __m512i pick = _mm512_castsi256_si512(_mm512_cvtepi32_epi16(at));
            const __m512i runA = _mm512_loadu_si512(s.texels + baseA), runB = _mm512_loadu_si512(s.texels + baseB);
            return _mm512_castsi512_si256(_mm512_permutex2var_epi16(runA, pick, runB));
        }
        // Blocks that cross both a row and a wrap read up to four runs: the same two runs for
        // each half of eight pixels, one permutation per half.
        const int32_t mid0 = _mm_extract_epi32(_mm512_extracti32x4_epi32(index, 1), 3);
        const int32_t mid1 = _mm_cvtsi128_si32(_mm512_extracti32x4_epi32(index, 2));
        const int32_t baseA1 = std::clamp(mid1 - 8, 0, s.windowEnd), baseB0 = std::clamp(mid0 - 24, 0, s.windowEnd);
        const __mmask16 upper = 0xFF00;
        const __m512i halfA = _mm512_mask_set1_epi32(_mm512_set1_epi32(baseA), upper, baseA1);
        const __m512i halfB = _mm512_mask_set1_epi32(_mm512_set1_epi32(baseB0 - 32), upper, baseB - 32);
        const __m512i inA2 = _mm512_sub_epi32(index, halfA), inB2 = _mm512_sub_epi32(index, halfB);
        const __mmask16 a2 = _mm512_cmplt_epu32_mask(inA2, width);
        if (((a2 | _mm512_cmplt_epu32_mask(_mm512_sub_epi32(inB2, width), width)) & live) == live) {
            const __m512i at = _mm512_mask_mov_epi32(inB2, a2, inA2);  // per half: run A 0..31, run B 32..63
            const __m512i pick = _mm512_castsi256_si512(_mm512_cvtepi32_epi16(at));
            const __m512i low = _mm512_permutex2var_epi16(_mm512_loadu_si512(s.texels + baseA), pick,
                                                          _mm512_loadu_si512(s.texels + baseB0));
            const __m512i high = _mm512_permutex2var_epi16(_mm512_loadu_si512(s.texels + baseA1), pick,
                                                           _mm512_loadu_si512(s.texels + baseB));
            return _mm256_mask_mov_epi16(_mm512_castsi512_si256(low), upper, _mm512_castsi512_si256(high));
        }
        // Steeper blocks cross a row every few pixels: two runs for each quarter of four pixels
        // (run A from 8 before its first texel, run B up to 8 after its last).
        const __m512i firstOf = _mm512_setr_epi32(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12);
        const __m512i lastOf = _mm512_add_epi32(firstOf, _mm512_set1_epi32(3));
        const __m512i zero = _mm512_setzero_si512(), end = _mm512_set1_epi32(s.windowEnd);
        const __m512i quarterA = _mm512_min_epi32(
            _mm512_max_epi32(_mm512_sub_epi32(_mm512_permutexvar_epi32(firstOf, index), _mm512_set1_epi32(8)), zero),
            end);
        const __m512i quarterB = _mm512_min_epi32(
            _mm512_max_epi32(_mm512_sub_epi32(_mm512_permutexvar_epi32(lastOf, index), _mm512_set1_epi32(24)), zero),
            end);
        const __m512i inA4 = _mm512_sub_epi32(index, quarterA), inB4 = _mm512_sub_epi32(index, quarterB);
        const __mmask16 a4 = _mm512_cmplt_epu32_mask(inA4, width);
        if (((a4 | _mm512_cmplt_epu32_mask(inB4, width)) & live) == live) {
            const __m512i at = _mm512_mask_mov_epi32(_mm512_add_epi32(inB4, width), a4, inA4);
            const __m512i pick = _mm512_castsi256_si512(_mm512_cvtepi32_epi16(at));
            alignas(64) int32_t baseQA[16], baseQB[16];
            _mm512_store_si512(baseQA, quarterA);
            _mm512_store_si512(baseQB, quarterB);
            __m256i out = _mm256_setzero_si256();
            for (int q = 0; q < 4; ++q) {
                const __m512i texels = _mm512_permutex2var_epi16(_mm512_loadu_si512(s.texels + baseQA[4 * q]), pick,
                                                                 _mm512_loadu_si512(s.texels + baseQB[4 * q]));
                out = _mm256_mask_mov_epi16(out, __mmask16(0xF << (4 * q)), _mm512_castsi512_si256(texels));
            }
            return out;
        }
    }
    const __mmask16 read = live & _mm512_cmpneq_epi32_mask(index, s.last);
    return _mm512_cvtepi32_epi16(_mm512_mask_i32gather_epi32(s.lastTexel, read, index, s.texels, 2));
}

// qarDoubleSat of each lane (see DoubleSat4): the top bit of each channel, moved to bit 15 and
// spread by an arithmetic shift, fills the channel.
QAR_AVX512_INLINE __m256i DoubleSat16(__m256i v)
{
    __m256i out = _mm256_and_si256(_mm256_slli_epi16(v, 1), _mm256_set1_epi16(short(0xF7DE)));
    out = _mm256_ternarylogic_epi32(_mm256_srai_epi16(v, 15), _mm256_set1_epi16(short(0xF800)), out, 0xEA);
    out = _mm256_ternarylogic_epi32(_mm256_srai_epi16(_mm256_slli_epi16(v, 5), 15), _mm256_set1_epi16(0x07E0), out,
                                    0xEA);
    return _mm256_ternarylogic_epi32(_mm256_srai_epi16(_mm256_slli_epi16(v, 11), 15), _mm256_set1_epi16(0x001F), out,
                                     0xEA);
}

// op(t, d) on sixteen pixels; only the lanes in live are read and written (Full: all of them).
template <qarTexelOp Op, bool Full>
QAR_AVX512_INLINE void Put16(uint16_t* d, __m256i t, __mmask16 live)
{
    constexpr bool keyed = Op == qarTexelOp::Keyed || Op == qarTexelOp::KeyedHalf;
    __m256i old = _mm256_setzero_si256(), out = t;
    if constexpr (Op != qarTexelOp::Copy && (Op != qarTexelOp::Keyed || Full))
        old = Full ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d)) : _mm256_maskz_loadu_epi16(live, d);
    if constexpr (Op != qarTexelOp::Copy && Op != qarTexelOp::Keyed) {
        const __m256i m = _mm256_set1_epi16(short(0xF7DE));
        // the masked halves have bit 0 clear, so the rounding average is the plain one
        out = _mm256_avg_epu16(_mm256_and_si256(t, m), _mm256_and_si256(old, m));
        if constexpr (Op == qarTexelOp::Additive)
            out = DoubleSat16(out);
    }
    // whole blocks of the keyed operations blend with what is there (cheaper than a store
    // under a scattered mask)
    if constexpr (keyed && Full)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d),
                            _mm256_mask_mov_epi16(old, _mm256_test_epi16_mask(t, t), out));
    else if constexpr (keyed)
        _mm256_mask_storeu_epi16(d, live & _mm256_test_epi16_mask(t, t), out);
    else if constexpr (Full)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), out);
    else
        _mm256_mask_storeu_epi16(d, live, out);
}

// i S for i = 0..7.
QAR_AVX512_INLINE __m512i Lanes8(uint64_t s)
{
    return _mm512_mullo_epi64(_mm512_set1_epi64(int64_t(s)), _mm512_setr_epi64(0, 1, 2, 3, 4, 5, 6, 7));
}

template <qarTexelOp Op, bool Is256>
QAR_AVX512_INLINE void AffineRun512(uint16_t* d, int n, uint64_t p, __m512i lanes, __m512i s8, __m512i s16,
                                    bool near, const Sampler512& smp)
{
    __m512i lo = _mm512_add_epi64(_mm512_set1_epi64(int64_t(p)), lanes), hi = _mm512_add_epi64(lo, s8);
    // d[i] = op(T(P + i S), d[i]), P = v << 32 | u: sixteen pixels per iteration, then the rest
    for (; n >= 16; n -= 16, d += 16) {
        Put16<Op, true>(d, Fetch16<Is256>(lo, hi, 0xFFFF, near, smp), 0xFFFF);
        lo = _mm512_add_epi64(lo, s16), hi = _mm512_add_epi64(hi, s16);
    }
    if (n > 0) {
        const __mmask16 live = __mmask16((1u << n) - 1);
        Put16<Op, false>(d, Fetch16<Is256>(lo, hi, live, near, smp), live);
    }
}

template <qarTexelOp Op, bool Is256>
QAR_AVX512 void AffineSpans512(const qarTexels& t, int a)
{
    const Sampler512 smp = MakeSampler512<Is256>(t);
    const uint64_t s = (uint64_t(uint32_t(qarGradients[a + 1].dx)) << 32) | uint32_t(qarGradients[a].dx);
    const __m512i lanes = Lanes8(s), s8 = _mm512_set1_epi64(int64_t(s * 8)), s16 = _mm512_set1_epi64(int64_t(s * 16));
    const bool near = Near(qarGradients[a].dx, qarGradients[a + 1].dx, smp);
    for (int i = 0; i < qarSpanCount; ++i) {
        const qarSpan& sp = qarSpans[i];
        if (sp.length <= 0)
            continue;
        const uint64_t p = (uint64_t(uint32_t(sp.attr[a + 1])) << 32) | uint32_t(sp.attr[a]);
        AffineRun512<Op, Is256>(reinterpret_cast<uint16_t*>(sp.dest), sp.length >> 1, p, lanes, s8, s16, near, smp);
    }
}

// qarRoundToInt64 of eight values.
QAR_AVX512_INLINE __m512i Round8(__m512d x)
{
    constexpr double limit = 4611686018427387904.0;  // 2^62
    const __mmask8 inside = _mm512_cmp_pd_mask(x, _mm512_set1_pd(limit), _CMP_LT_OQ) &
                            _mm512_cmp_pd_mask(x, _mm512_set1_pd(-limit), _CMP_GT_OQ);
    if (inside != 0xFF) {
        alignas(64) double v[8];
        alignas(64) int64_t r[8];
        _mm512_store_pd(v, x);
        for (int i = 0; i < 8; ++i)
            r[i] = qarRoundToInt64(v[i]);
        return _mm512_load_si512(r);
    }
    __m512i r = _mm512_cvttpd_epi64(x);
    const __m512d fraction = _mm512_sub_pd(x, _mm512_cvtepi64_pd(r));  // exact below 2^62
    const __m512i one = _mm512_set1_epi64(1);
    r = _mm512_mask_add_epi64(r, _mm512_cmp_pd_mask(fraction, _mm512_set1_pd(0.5), _CMP_GE_OQ), r, one);
    return _mm512_mask_sub_epi64(r, _mm512_cmp_pd_mask(fraction, _mm512_set1_pd(-0.5), _CMP_LE_OQ), r, one);
}

// The perspective mapper on up to seven segments at a time. Lane j of U, V, W holds the running
// u/z, v/z, 1/z at the end of segment j (lane 0: its start), summed in the same order as the
// scalar mapper; the divisions, roundings and steps of all the segments are then done at once.
// Batches are computed one ahead of the drawing, so that the long chain of a batch's setup runs
// beside the previous batch's texel fetches.
struct PerspectiveBatch {
    __m512i p, s;  // lane j (1 <= j < ends): P and S of segment j
    uint16_t* d;   // its first pixel
    int ends;
    int m[8];       // pixels of segment j
    __mmask8 near;  // bit j: segment j's steps are Near
};

struct PerspectiveCursor {
    int span = -1, left = 0;  // the span being cut into batches, and its pixels not yet batched
    double uz = 0, vz = 0, w = 0;
    uint16_t* d = nullptr;
};

struct PerspectiveSteps {
    double duz, dvz, dw, duz16, dvz16, dw16;
};

// The next batch in drawing order; false after the last span.
QAR_AVX512_INLINE bool NextBatch(PerspectiveCursor& c, PerspectiveBatch& b, const PerspectiveSteps& k,
                                 const Sampler512& smp)
{
    const qarPerspectiveMap& p = qarPerspective;
    while (c.left <= 0) {
        if (++c.span >= qarSpanCount)
            return false;
        const qarSpan& sp = qarSpans[c.span];
        if (sp.length <= 0)
            continue;
        c.d = reinterpret_cast<uint16_t*>(sp.dest);
        c.left = sp.length >> 1;
        c.uz = p.uOffset + sp.attr[0] * p.uScale;
        c.vz = p.vOffset + sp.attr[1] * p.vScale;
        c.w = p.wOffset + sp.attr[2] * p.wScale;
    }
    __m512d U = _mm512_set1_pd(c.uz), V = _mm512_set1_pd(c.vz), W = _mm512_set1_pd(c.w);
    b.d = c.d;
    int ends = 1;
    for (; ends < 8 && c.left > 0; ++ends) {
        const int n = c.left >= 16 ? 16 : c.left;
        double au = k.duz16, av = k.dvz16, aw = k.dw16;
        if (n != 16)
            au = k.duz * n, av = k.dvz * n, aw = k.dw * n;
        c.uz += au, c.vz += av, c.w += aw;
        const __mmask8 later = __mmask8(0xFF << ends);
        U = _mm512_mask_add_pd(U, later, U, _mm512_set1_pd(au));
        V = _mm512_mask_add_pd(V, later, V, _mm512_set1_pd(av));
        W = _mm512_mask_add_pd(W, later, W, _mm512_set1_pd(aw));
        b.m[ends] = n;
        c.left -= n;
        c.d += n;
    }
    b.ends = ends;
    // z = 1 / (1/z) in single precision, u = (u/z) z, v = (v/z) z
    const __m256 wf = _mm512_cvtpd_ps(W);
    const __m512d z = _mm512_cvtps_pd(_mm256_div_ps(_mm256_set1_ps(1.0f), wf));
    const __m512i u = Round8(_mm512_mul_pd(U, z)), v = Round8(_mm512_mul_pd(V, z));
    // lane j: the segment from point j - 1 to point j
    const __m512i u0 = _mm512_alignr_epi64(u, u, 7), v0 = _mm512_alignr_epi64(v, v, 7);
    const __m512i du = _mm512_sub_epi64(u, u0), dv = _mm512_sub_epi64(v, v0);
    __m512i su = _mm512_srai_epi64(du, 4), sv = _mm512_srai_epi64(dv, 4);
    if (b.m[ends - 1] != 16) {
        // the tail: (end - start) R[n] >> 28
        const __mmask8 tail = __mmask8(1u << (ends - 1));
        const __m512i r = _mm512_set1_epi64(qarPerspectiveTail[b.m[ends - 1]]);
        su = _mm512_mask_srai_epi64(su, tail, _mm512_mullo_epi64(du, r), 28);
        sv = _mm512_mask_srai_epi64(sv, tail, _mm512_mullo_epi64(dv, r), 28);
    }
    const __m512i uNear = _mm512_set1_epi64(2 << 16), vNear = _mm512_set1_epi64(smp.nearV);
    b.near = smp.windowEnd < 0 ? 0
                               : _mm512_cmplt_epi64_mask(_mm512_abs_epi64(su), uNear) &
                                     _mm512_cmplt_epi64_mask(_mm512_abs_epi64(sv), vNear);
    const __m512i low32 = _mm512_set1_epi64(0xFFFFFFFF);
    b.s = _mm512_or_si512(_mm512_slli_epi64(sv, 32), _mm512_and_si512(su, low32));
    b.p = _mm512_or_si512(_mm512_slli_epi64(v0, 32), _mm512_and_si512(u0, low32));
    return true;
}

template <qarTexelOp Op, bool Is256>
QAR_AVX512_INLINE void DrawBatch(const PerspectiveBatch& b, const Sampler512& smp)
{
    const __m512i iota = _mm512_setr_epi64(0, 1, 2, 3, 4, 5, 6, 7);
    uint16_t* d = b.d;
    for (int j = 1; j < b.ends; ++j) {
        const __m512i lane = _mm512_set1_epi64(j);
        const __m512i s = _mm512_permutexvar_epi64(lane, b.s);
        const __m512i lo = _mm512_add_epi64(_mm512_permutexvar_epi64(lane, b.p), _mm512_mullo_epi64(s, iota));
        const __m512i hi = _mm512_add_epi64(lo, _mm512_slli_epi64(s, 3));
        const bool near = (b.near >> j) & 1;
        // d[i] = op(T(P + i S), d[i]) over the segment's pixels
        if (b.m[j] == 16) {
            Put16<Op, true>(d, Fetch16<Is256>(lo, hi, 0xFFFF, near, smp), 0xFFFF);
        } else {
            const __mmask16 live = __mmask16((1u << b.m[j]) - 1);
            Put16<Op, false>(d, Fetch16<Is256>(lo, hi, live, near, smp), live);
        }
        d += b.m[j];
    }
}

template <qarTexelOp Op, bool Is256>
QAR_AVX512 void PerspectiveSpans512(const qarTexels& t)
{
    const Sampler512 smp = MakeSampler512<Is256>(t);
    const qarPerspectiveMap& p = qarPerspective;
    PerspectiveSteps k;
    k.duz = qarGradients[0].dx * p.uScale;
    k.dvz = qarGradients[1].dx * p.vScale;
    k.dw = qarGradients[2].dx * p.wScale;
    k.duz16 = k.duz * 16, k.dvz16 = k.dvz * 16, k.dw16 = k.dw * 16;
    PerspectiveCursor c;
    // two batches in turn, never copied (a copy would read back its just-written words as one
    // wide load, which the store buffer cannot forward)
    PerspectiveBatch batch[2];
    if (!NextBatch(c, batch[0], k, smp))
        return;
    for (int now = 0;; now ^= 1) {
        const bool more = NextBatch(c, batch[now ^ 1], k, smp);
        DrawBatch<Op, Is256>(batch[now], smp);
        if (!more)
            break;
    }
}

#define QAR_AVX2 __attribute__((target("avx2")))
#define QAR_AVX2_INLINE QAR_AVX2 inline __attribute__((always_inline))

// The AVX2 path of the affine fillers: eight pixels per gather, lane i of lo (i < 4) or hi
// holding P + i S.
struct Sampler256 {
    const uint16_t* texels;
    uint32_t wm, hm;                // the level's masks cut to 16 bits
    __m256i widthMask, heightMask;  // the same in 64-bit lanes
    __m256i last, lastTexel;        // index of the last texel (its 32-bit read would reach past
                                    // the level) and its value
};

QAR_AVX2_INLINE Sampler256 MakeSampler256(const qarTexels& t)
{
    const uint32_t wm = t.widthMaskLow & 0xFFFFu, hm = t.heightMaskTop & 0xFFFFu, last = wm | hm;
    return {t.texels, wm, hm, _mm256_set1_epi64x(wm), _mm256_set1_epi64x(hm), _mm256_set1_epi32(int32_t(last)),
            _mm256_set1_epi32(t.texels[last])};
}

QAR_AVX2_INLINE __m128i Fetch8(__m256i lo, __m256i hi, const Sampler256& s)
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
QAR_AVX2_INLINE __m128i DoubleSat8(__m128i v)
{
    const __m128i red = _mm_and_si128(_mm_srai_epi16(v, 15), _mm_set1_epi16(short(0xF800)));
    const __m128i green = _mm_and_si128(_mm_srai_epi16(_mm_slli_epi16(v, 5), 15), _mm_set1_epi16(0x07E0));
    const __m128i blue = _mm_and_si128(_mm_srai_epi16(_mm_slli_epi16(v, 11), 15), _mm_set1_epi16(0x001F));
    const __m128i doubled = _mm_and_si128(_mm_slli_epi16(v, 1), _mm_set1_epi16(short(0xF7DE)));
    return _mm_or_si128(_mm_or_si128(doubled, red), _mm_or_si128(green, blue));
}

template <qarTexelOp Op>
QAR_AVX2_INLINE void Put8(uint16_t* d, __m128i t)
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
QAR_AVX2 void AffineSpans256(const qarTexels& t, int a)
{
    const Sampler256 smp = MakeSampler256(t);
    const uint64_t s = (uint64_t(uint32_t(qarGradients[a + 1].dx)) << 32) | uint32_t(qarGradients[a].dx);
    const __m256i lanes = _mm256_setr_epi64x(0, int64_t(s), int64_t(2 * s), int64_t(3 * s));
    const __m256i s4 = _mm256_set1_epi64x(int64_t(4 * s)), s8 = _mm256_set1_epi64x(int64_t(8 * s));
    for (int i = 0; i < qarSpanCount; ++i) {
        const qarSpan& sp = qarSpans[i];
        if (sp.length <= 0)
            continue;
        uint16_t* d = reinterpret_cast<uint16_t*>(sp.dest);
        int n = sp.length >> 1;
        uint64_t p = (uint64_t(uint32_t(sp.attr[a + 1])) << 32) | uint32_t(sp.attr[a]);
        __m256i lo = _mm256_add_epi64(_mm256_set1_epi64x(int64_t(p)), lanes), hi = _mm256_add_epi64(lo, s4);
        // d[i] = op(T(P + i S), d[i]): eight pixels per iteration, then the rest one at a time
        for (; n >= 8; n -= 8, d += 8, p += 8 * s) {
            Put8<Op>(d, Fetch8(lo, hi, smp));
            lo = _mm256_add_epi64(lo, s8), hi = _mm256_add_epi64(hi, s8);
        }
        for (; n > 0; --n, p += s)
            Put<Op>(d++, smp.texels[Index<false>(p, smp.wm, smp.hm)]);
    }
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif  // QAR_FILLERS_X86

qarFillerPath DetectPath()
{
#if QAR_FILLERS_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx512vbmi"))
        return qarFillerPath::Avx512;
    if (__builtin_cpu_supports("avx2"))
        return qarFillerPath::Avx2;
#endif
    return qarFillerPath::Scalar;
}

qarFillerPath& CurrentPath()
{
    static qarFillerPath path = DetectPath();
    return path;
}

bool UseAvx512()
{
    return QAR_FILLERS_X86 && CurrentPath() == qarFillerPath::Avx512;
}

template <qarTexelOp Op>
void AffineDispatch(const qarTexels& t, int a)
{
#if QAR_FILLERS_X86
    if (UseAvx512()) {
        Is256(t) ? AffineSpans512<Op, true>(t, a) : AffineSpans512<Op, false>(t, a);
        return;
    }
    if (CurrentPath() == qarFillerPath::Avx2) {
        AffineSpans256<Op>(t, a);
        return;
    }
#endif
    if (Is256(t))
        AffineSpans<Op, true>(t, a);
    else
        AffineSpans<Op, false>(t, a);
}

template <qarTexelOp Op, bool Big>
void PerspectiveSpans(const qarTexels& t)
{
    const qarPerspectiveMap& p = qarPerspective;
    const double duz = qarGradients[0].dx * p.uScale;
    const double dvz = qarGradients[1].dx * p.vScale;
    const double dw = qarGradients[2].dx * p.wScale;
    const double duz16 = duz * 16, dvz16 = dvz * 16, dw16 = dw * 16;
    for (int s = 0; s < qarSpanCount; ++s) {
        const qarSpan& sp = qarSpans[s];
        if (sp.length <= 0)
            continue;
        uint16_t* d = reinterpret_cast<uint16_t*>(sp.dest);
        int n = sp.length >> 1;
        double uz = p.uOffset + sp.attr[0] * p.uScale;
        double vz = p.vOffset + sp.attr[1] * p.vScale;
        double w = p.wOffset + sp.attr[2] * p.wScale;
        // z = 1 / (1/z) in single precision, u = (u/z) z, v = (v/z) z
        auto exact = [&](int64_t& u, int64_t& v) {
            const float z = 1.0f / float(w);
            u = qarRoundToInt64(uz * double(z));
            v = qarRoundToInt64(vz * double(z));
        };
        // Moves to the end of the next segment (16 pixels, or the n < 16 of the tail).
        auto advance = [&](int m) {
            if (m == 16)
                uz += duz16, vz += dvz16, w += dw16;
            else
                uz += duz * m, vz += dvz * m, w += dw * m;
        };
        int64_t u0, v0, u1 = 0, v1 = 0;
        exact(u0, v0);
        if (n > 0) {
            advance(n >= 16 ? 16 : n);
            exact(u1, v1);
        }
        while (n >= 16) {
            // The next segment's division starts before this segment is drawn.
            int64_t u2 = 0, v2 = 0;
            const int rest = n - 16;
            if (rest > 0) {
                advance(rest >= 16 ? 16 : rest);
                exact(u2, v2);
            }
            Chain k(uint32_t(u0), uint32_t(v0), uint32_t((u1 - u0) >> 4), uint32_t((v1 - v0) >> 4));
            AffineRun<Op, Big>(d, 16, k, t);
            d += 16, n -= 16;
            u0 = u1, v0 = v1, u1 = u2, v1 = v2;
        }
        if (n > 0) {
            const int64_t r = qarPerspectiveTail[n];
            Chain k(uint32_t(u0), uint32_t(v0), uint32_t(((u1 - u0) * r) >> 28), uint32_t(((v1 - v0) * r) >> 28));
            AffineRun<Op, Big>(d, n, k, t);
        }
    }
}

template <qarTexelOp Op>
void PerspectiveDispatch(const qarTexels& t)
{
    const bool big = Is256(t);
#if QAR_FILLERS_X86
    if (UseAvx512()) {
        big ? PerspectiveSpans512<Op, true>(t) : PerspectiveSpans512<Op, false>(t);
        return;
    }
#endif
    big ? PerspectiveSpans<Op, true>(t) : PerspectiveSpans<Op, false>(t);
}

}  // namespace

void qarFillFlat(uint16_t colour)
{
    for (int s = 0; s < qarSpanCount; ++s) {
        const qarSpan& sp = qarSpans[s];
        if (sp.length <= 0)
            continue;
        // d = c
        std::fill_n(reinterpret_cast<uint16_t*>(sp.dest), sp.length >> 1, colour);
    }
}

void qarFillFlatHalf(uint16_t colour)
{
    const uint16_t c = uint16_t((colour >> 1) & 0x7BEF);
    for (int s = 0; s < qarSpanCount; ++s) {
        const qarSpan& sp = qarSpans[s];
        if (sp.length <= 0)
            continue;
        uint16_t* d = reinterpret_cast<uint16_t*>(sp.dest);
        const int n = sp.length >> 1;
        // d = ((d >> 1) & 0x7BEF) + ((c >> 1) & 0x7BEF)
        for (int i = 0; i < n; ++i)
            d[i] = uint16_t(((d[i] >> 1) & 0x7BEF) + c);
    }
}

void qarFillAffine(const qarTexels& level, qarTexelOp op, int uAttr)
{
    if (uAttr < 0 || uAttr + 1 >= QAR_SPAN_ATTRIBUTES)
        return;
    switch (op) {
    case qarTexelOp::Copy: AffineDispatch<qarTexelOp::Copy>(level, uAttr); break;
    case qarTexelOp::Half: AffineDispatch<qarTexelOp::Half>(level, uAttr); break;
    case qarTexelOp::Additive: AffineDispatch<qarTexelOp::Additive>(level, uAttr); break;
    case qarTexelOp::Keyed: AffineDispatch<qarTexelOp::Keyed>(level, uAttr); break;
    case qarTexelOp::KeyedHalf: AffineDispatch<qarTexelOp::KeyedHalf>(level, uAttr); break;
    }
}

void qarFillPerspective(const qarTexels& level, qarTexelOp op)
{
    if (op == qarTexelOp::Keyed)
        PerspectiveDispatch<qarTexelOp::Keyed>(level);
    else
        PerspectiveDispatch<qarTexelOp::Copy>(level);
}

void qarFillMirrorCopy(const uint8_t* image, int32_t imagePitch, int32_t imageRows, const uint8_t* origin,
                       int32_t screenPitch)
{
    if (!image || imagePitch <= 0 || imageRows <= 0 || screenPitch <= 0)
        return;
    for (int s = 0; s < qarSpanCount; ++s) {
        const qarSpan& sp = qarSpans[s];
        if (sp.length <= 0)
            continue;
        const int64_t offset = int64_t(reinterpret_cast<uintptr_t>(sp.dest)) - int64_t(reinterpret_cast<uintptr_t>(origin));
        int64_t row = offset / screenPitch;
        int64_t column = offset - row * screenPitch;
        if (column < 0)
            column += screenPitch, --row;
        if (row < 0 || row >= imageRows || column >= imagePitch)
            continue;
        const int64_t bytes = std::min<int64_t>(sp.length, imagePitch - column);
        // d = image[row * imagePitch + column + i]
        std::memcpy(sp.dest, image + row * imagePitch + column, size_t(bytes));
    }
}

qarFillerPath qarFillerPathAvailable()
{
    static const qarFillerPath best = DetectPath();
    return best;
}

qarFillerPath qarGetFillerPath()
{
    return CurrentPath();
}

qarFillerPath qarSetFillerPath(qarFillerPath path)
{
    CurrentPath() = std::min(path, qarFillerPathAvailable());
    return CurrentPath();
}
