#include "raster/qarPixelRows.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

// Rows are compiled for the baseline instruction set and for AVX2, picked at run time.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__)
#define QAR_ROW_KERNEL __attribute__((target_clones("avx2", "default")))
#else
#define QAR_ROW_KERNEL
#endif

QAR_ROW_KERNEL void qarRowKeyed(uint16_t* __restrict d, const uint16_t* __restrict s, uint32_t n)
{
    // d = s unless s is the key 0
    for (uint32_t i = 0; i < n; ++i)
        d[i] = s[i] ? s[i] : d[i];
}

QAR_ROW_KERNEL void qarRowHalf(uint16_t* __restrict d, const uint16_t* __restrict s, uint32_t n)
{
    // d = ((s & 0xF7DF) + (d & 0xF7DF)) >> 1
    for (uint32_t i = 0; i < n; ++i)
        d[i] = qarHalfSumF7DF(s[i], d[i]);
}

QAR_ROW_KERNEL void qarRowAdditiveKeyed(uint16_t* __restrict d, const uint16_t* __restrict s,
                                        uint32_t n)
{
    // s = 0: d; d = 0: s; else qarDoubleSat[((s & 0xF7DF) + (d & 0xF7DF)) >> 1]
    for (uint32_t i = 0; i < n; ++i) {
        const uint16_t sp = s[i], dp = d[i];
        const uint16_t sum = qarDoubleSatOf(qarHalfSumF7DF(sp, dp));
        d[i] = sp == 0 ? dp : (dp == 0 ? sp : sum);
    }
}

QAR_ROW_KERNEL void qarRowAdditive(uint16_t* __restrict d, const uint16_t* __restrict s, uint32_t n)
{
    // d = qarDoubleSat[((s & 0xF7DF) + (d & 0xF7DF)) >> 1]
    for (uint32_t i = 0; i < n; ++i)
        d[i] = qarDoubleSatOf(qarHalfSumF7DF(s[i], d[i]));
}

QAR_ROW_KERNEL void qarRowInvert(uint16_t* d, uint32_t n)
{
    // d = NOT d
    for (uint32_t i = 0; i < n; ++i)
        d[i] = (uint16_t)~d[i];
}

QAR_ROW_KERNEL void qarRowDarken(uint16_t* d, uint32_t n)
{
    // d = (d >> 1) & 0x7BEF
    for (uint32_t i = 0; i < n; ++i)
        d[i] = (uint16_t)((d[i] >> 1) & 0x7BEF);
}

QAR_ROW_KERNEL void qarRowShade(uint16_t* d, uint32_t n, uint32_t level)
{
    // d = qarShadeHigh[level][d >> 8] + qarShadeLow[level][d & 255], computed: red and blue
    // times level / 64; green's top three and low three bits scaled apart and added
    // Every product stays below 31 x 63, so the 16-bit products are exact.
    const uint16_t i = (uint16_t)(level & 63);
    for (uint32_t x = 0; x < n; ++x) {
        const uint16_t p = d[x];
        const uint16_t red = (uint16_t)((uint16_t)((p >> 11) * i) >> 6);
        const uint16_t greenHigh = (uint16_t)((uint16_t)(((p >> 8) & 7) * i) >> 3);
        const uint16_t greenLow = (uint16_t)((uint16_t)(((p >> 5) & 7) * i) >> 6);
        const uint16_t blue = (uint16_t)((uint16_t)((p & 31) * i) >> 6);
        d[x] = (uint16_t)((red << 11) + ((greenHigh + greenLow) << 5) + blue);
    }
}

QAR_ROW_KERNEL void qarRowBrighten(uint16_t* d, uint32_t n, uint16_t grey)
{
    // d = qarDoubleSat[((d & 0xF7DE) + grey) >> 1]; both low bits clear, so halves add exactly
    const uint16_t half = (uint16_t)(grey >> 1);
    for (uint32_t i = 0; i < n; ++i)
        d[i] = qarDoubleSatOf((uint16_t)(((d[i] & 0xF7DEu) >> 1) + half));
}

QAR_ROW_KERNEL void qarRowTo555(uint16_t* __restrict d, const uint16_t* __restrict s, uint32_t n)
{
    // d = (s & 0x001F) | ((s >> 1) & 0x7FE0)
    for (uint32_t i = 0; i < n; ++i)
        d[i] = (uint16_t)((s[i] & 0x001F) | ((s[i] >> 1) & 0x7FE0));
}

QAR_ROW_KERNEL void qarRowBlend(uint16_t* __restrict p, const uint16_t* __restrict c, uint32_t n)
{
    // p = ((c >> 1) & 0x7BEF) + ((p >> 1) & 0x7BEF)
    for (uint32_t i = 0; i < n; ++i)
        p[i] = (uint16_t)(((c[i] >> 1) & 0x7BEF) + ((p[i] >> 1) & 0x7BEF));
}

QAR_ROW_KERNEL void qarRowAccumulate(uint16_t* __restrict p, const uint16_t* __restrict c,
                                     uint32_t n)
{
    // p = qarDoubleSat[((c >> 1) & 0x7BEF) + ((p >> 1) & 0x7BEF)]
    for (uint32_t i = 0; i < n; ++i)
        p[i] = qarDoubleSatOf((uint16_t)(((c[i] >> 1) & 0x7BEF) + ((p[i] >> 1) & 0x7BEF)));
}

QAR_ROW_KERNEL void qarRowAddChannels(uint16_t* __restrict red, uint16_t* __restrict green,
                                      uint16_t* __restrict blue, const uint16_t* __restrict s,
                                      uint32_t n)
{
    // sums += the pixel's channels
    for (uint32_t i = 0; i < n; ++i) {
        red[i] = (uint16_t)(red[i] + (s[i] >> 11));
        green[i] = (uint16_t)(green[i] + ((s[i] >> 5) & 63));
        blue[i] = (uint16_t)(blue[i] + (s[i] & 31));
    }
}

QAR_ROW_KERNEL void qarRowSubtractChannels(uint16_t* __restrict red, uint16_t* __restrict green,
                                           uint16_t* __restrict blue,
                                           const uint16_t* __restrict s, uint32_t n)
{
    // sums -= the pixel's channels
    for (uint32_t i = 0; i < n; ++i) {
        red[i] = (uint16_t)(red[i] - (s[i] >> 11));
        green[i] = (uint16_t)(green[i] - ((s[i] >> 5) & 63));
        blue[i] = (uint16_t)(blue[i] - (s[i] & 31));
    }
}

QAR_ROW_KERNEL void qarRowBlendShow(uint16_t* __restrict p, const uint16_t* __restrict c,
                                    uint16_t* __restrict show, uint32_t n)
{
    // show = p = ((c >> 1) & 0x7BEF) + ((p >> 1) & 0x7BEF)
    for (uint32_t i = 0; i < n; ++i)
        show[i] = p[i] = (uint16_t)(((c[i] >> 1) & 0x7BEF) + ((p[i] >> 1) & 0x7BEF));
}

QAR_ROW_KERNEL void qarRowAccumulateShow(uint16_t* __restrict p, const uint16_t* __restrict c,
                                         uint16_t* __restrict show, uint32_t n)
{
    // show = p = qarDoubleSat[((c >> 1) & 0x7BEF) + ((p >> 1) & 0x7BEF)]
    for (uint32_t i = 0; i < n; ++i)
        show[i] = p[i] = qarDoubleSatOf((uint16_t)(((c[i] >> 1) & 0x7BEF) + ((p[i] >> 1) & 0x7BEF)));
}

QAR_ROW_KERNEL void qarRowGlowAverages(const uint16_t* __restrict red,
                                       const uint16_t* __restrict green,
                                       const uint16_t* __restrict blue, uint16_t* __restrict out,
                                       uint32_t n, qarBoxDivisor divisor)
{
    // out = (red / B) << 11 | (green / B) << 5 | blue / B, each quotient as the tables give it
    for (uint32_t i = 0; i < n; ++i)
        out[i] = (uint16_t)(qarBoxQuotient(red[i], divisor) << 11 |
                            qarBoxQuotient(green[i], divisor) << 5 |
                            qarBoxQuotient(blue[i], divisor));
}

QAR_ROW_KERNEL void qarGlowRows16(const uint16_t* __restrict t, uint16_t* __restrict a, int64_t W,
                                  int64_t r, int64_t firstWindow, int64_t addEnd,
                                  int64_t subStart, qarBoxDivisor divisor)
{
    uint16_t red[16] = {}, green[16] = {}, blue[16] = {};
    auto add = [&](const uint16_t* p) {
        for (int k = 0; k < 16; ++k) {
            red[k] = (uint16_t)(red[k] + (p[k] >> 11));
            green[k] = (uint16_t)(green[k] + ((p[k] >> 5) & 63));
            blue[k] = (uint16_t)(blue[k] + (p[k] & 31));
        }
    };
    auto sub = [&](const uint16_t* p) {
        for (int k = 0; k < 16; ++k) {
            red[k] = (uint16_t)(red[k] - (p[k] >> 11));
            green[k] = (uint16_t)(green[k] - ((p[k] >> 5) & 63));
            blue[k] = (uint16_t)(blue[k] - (p[k] & 31));
        }
    };
    for (int64_t x = 0; x < firstWindow; ++x)
        add(t + x * 16);
    for (int64_t x = 0; x < W; ++x) {
        // a = box average of the row's pixels [x - r, x + r]
        uint16_t* out = a + x * 16;
        for (int k = 0; k < 16; ++k)
            out[k] = (uint16_t)(qarBoxQuotient(red[k], divisor) << 11 |
                                qarBoxQuotient(green[k], divisor) << 5 |
                                qarBoxQuotient(blue[k], divisor));
        if (x < addEnd)
            add(t + (x + r + 1) * 16);
        if (x >= subStart)
            sub(t + (x - r) * 16);
    }
}

namespace {

#if defined(__x86_64__) && defined(__GNUC__)
#define QAR_TRANSPOSE_AVX2 1
// r[j] = column j of the 16 x 16 block of rows r[0 .. 15] (16-bit elements): unpacks of 16,
// 32 and 64 bits within each 128-bit lane, then the lanes of the two row halves joined.
__attribute__((target("avx2"))) inline void Transpose16x16(__m256i r[16])
{
    __m256i t[16], u[16];
    for (int k = 0; k < 16; k += 2) {
        t[k] = _mm256_unpacklo_epi16(r[k], r[k + 1]);
        t[k + 1] = _mm256_unpackhi_epi16(r[k], r[k + 1]);
    }
    for (int k = 0; k < 16; k += 4) {
        u[k] = _mm256_unpacklo_epi32(t[k], t[k + 2]);      // columns 0, 1 of rows k .. k + 3
        u[k + 1] = _mm256_unpackhi_epi32(t[k], t[k + 2]);  // 2, 3
        u[k + 2] = _mm256_unpacklo_epi32(t[k + 1], t[k + 3]);  // 4, 5
        u[k + 3] = _mm256_unpackhi_epi32(t[k + 1], t[k + 3]);  // 6, 7
    }
    for (int h = 0; h < 16; h += 8) {  // rows h .. h + 7: t[h + j] = column j (lane 0), j + 8 (lane 1)
        for (int j = 0; j < 4; ++j) {
            t[h + 2 * j] = _mm256_unpacklo_epi64(u[h + j], u[h + 4 + j]);
            t[h + 2 * j + 1] = _mm256_unpackhi_epi64(u[h + j], u[h + 4 + j]);
        }
    }
    for (int j = 0; j < 8; ++j) {
        r[j] = _mm256_permute2x128_si256(t[j], t[8 + j], 0x20);
        r[j + 8] = _mm256_permute2x128_si256(t[j], t[8 + j], 0x31);
    }
}

__attribute__((target("avx2"))) void InterleaveAvx2(const uint16_t* const rows[16], int64_t n, uint16_t* t)
{
    int64_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m256i r[16];
        for (int k = 0; k < 16; ++k)
            r[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + i));
        Transpose16x16(r);
        for (int j = 0; j < 16; ++j)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(t + (i + j) * 16), r[j]);
    }
    for (; i < n; ++i)
        for (int k = 0; k < 16; ++k)
            t[i * 16 + k] = rows[k][i];
}

__attribute__((target("avx2"))) void SplitAvx2(const uint16_t* t, int64_t n, uint16_t* const rows[16])
{
    int64_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m256i r[16];
        for (int j = 0; j < 16; ++j)
            r[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + (i + j) * 16));
        Transpose16x16(r);
        for (int k = 0; k < 16; ++k)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows[k] + i), r[k]);
    }
    for (; i < n; ++i)
        for (int k = 0; k < 16; ++k)
            rows[k][i] = t[i * 16 + k];
}

bool HasAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
#endif

}  // namespace

void qarInterleaveRows16(const uint16_t* const rows[16], int64_t n, uint16_t* t)
{
#ifdef QAR_TRANSPOSE_AVX2
    static const bool avx2 = HasAvx2();
    if (avx2) {
        InterleaveAvx2(rows, n, t);
        return;
    }
#endif
    // t[i * 16 + k] = rows[k][i]
    for (int64_t i = 0; i < n; ++i)
        for (int k = 0; k < 16; ++k)
            t[i * 16 + k] = rows[k][i];
}

void qarSplitRows16(const uint16_t* t, int64_t n, uint16_t* const rows[16])
{
#ifdef QAR_TRANSPOSE_AVX2
    static const bool avx2 = HasAvx2();
    if (avx2) {
        SplitAvx2(t, n, rows);
        return;
    }
#endif
    // rows[k][i] = t[i * 16 + k]
    for (int64_t i = 0; i < n; ++i)
        for (int k = 0; k < 16; ++k)
            rows[k][i] = t[i * 16 + k];
}
