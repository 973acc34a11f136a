// The pixel rows' AVX2 path: the same loops built with AVX2, and the glow's row transposes in
// 16 x 16 blocks in registers.
#include "raster/qarPixelRowLoops.h"
#include "raster/qarPixelRows.h"

#include <immintrin.h>

namespace {

// r[j] = column j of the 16 x 16 block of rows r[0 .. 15] (16-bit elements): unpacks of 16,
// 32 and 64 bits within each 128-bit lane, then the lanes of the two row halves joined.
inline void Transpose16x16(__m256i r[16])
{
    __m256i t[16], u[16];
    for (int k = 0; k < 16; k += 2) {
        t[k] = _mm256_unpacklo_epi16(r[k], r[k + 1]);
        t[k + 1] = _mm256_unpackhi_epi16(r[k], r[k + 1]);
    }
    for (int k = 0; k < 16; k += 4) {
        u[k] = _mm256_unpacklo_epi32(t[k], t[k + 2]);          // columns 0, 1 of rows k .. k + 3
        u[k + 1] = _mm256_unpackhi_epi32(t[k], t[k + 2]);      // 2, 3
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

void InterleaveAvx2(const uint16_t* const rows[16], int64_t n, uint16_t* t)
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

void SplitAvx2(const uint16_t* t, int64_t n, uint16_t* const rows[16])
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

}  // namespace

extern const qarRowLoops qarRowLoopsAvx2 = RowLoops(InterleaveAvx2, SplitAvx2);
