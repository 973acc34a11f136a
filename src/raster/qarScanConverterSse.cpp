// The scan converter's x86 path: the corners of triangles and small polygons converted to 16.16
// two coordinates (or two corners) at a time in SSE lanes, and the triangles' inside test on
// their x lanes. The same spans as the portable path.
#include "raster/qarScanConverterKernels.h"

#include <immintrin.h>

namespace {

// A corner's x * 65536 and y * 65536 to the nearest integer, halves away from zero (as
// To1616), in 32-bit lanes 0 and 1 (2 and 3 are 0): a value out of their range (or NaN) comes
// out as INT32_MIN and fails the size test.
[[gnu::always_inline]] inline __m128i ConvertCorner(const qarRasterVertex& v)
{
    static_assert(offsetof(qarRasterVertex, y) == offsetof(qarRasterVertex, x) + sizeof(double));
    const __m128d t = _mm_mul_pd(_mm_loadu_pd(&v.x), _mm_set1_pd(65536.0));
    return _mm_cvttpd_epi32(_mm_add_pd(t, _mm_or_pd(_mm_and_pd(t, _mm_set1_pd(-0.0)), _mm_set1_pd(0.5))));
}
// Corners within +-2^29 (8192 pixels) keep every edge in the ordinary size: c + 2^29 < 2^30
// unsigned in every lane of the OR of the spreads.
[[gnu::always_inline]] inline __m128i CornerSpread(__m128i c) { return _mm_add_epi32(c, _mm_set1_epi32(1 << 29)); }
[[gnu::always_inline]] inline bool SmallCorners(__m128i spread)
{
    return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_srli_epi32(spread, 30), _mm_setzero_si128())) == 0xFFFF;
}

struct SseCorners {
    [[gnu::always_inline]] static bool Triangle(const qarRasterPoly& p, int32_t viewWidth, int32_t* corner,
                                                bool* inside)
    {
        const __m128i c01 = _mm_unpacklo_epi64(ConvertCorner(p.v[0]), ConvertCorner(p.v[1]));
        const __m128i c2 = ConvertCorner(p.v[2]);
        if (!SmallCorners(_mm_or_si128(CornerSpread(c01), CornerSpread(c2))))
            return false;
        _mm_store_si128(reinterpret_cast<__m128i*>(corner), c01);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(corner + 4), c2);
        // x >= 0 and ceil(x / 65536) <= viewWidth for all three, on their x lanes (|x| < 2^29,
        // so x + 65535 does not overflow)
        const __m128i xs = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(c01), _mm_castsi128_ps(c2), 0x08));
        const __m128i columns = _mm_srai_epi32(_mm_add_epi32(xs, _mm_set1_epi32(65535)), 16);
        const __m128i out =
            _mm_or_si128(_mm_cmpgt_epi32(_mm_setzero_si128(), xs), _mm_cmpgt_epi32(columns, _mm_set1_epi32(viewWidth)));
        *inside = _mm_movemask_ps(_mm_castsi128_ps(out)) == 0;
        return true;
    }
    [[gnu::always_inline]] static bool Polygon(const qarRasterPoly& p, int n, int32_t* corner)
    {
        __m128i spread = _mm_setzero_si128();
        for (int i = 0; i < n; ++i) {
            const __m128i c = ConvertCorner(p.v[i]);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(corner + 2 * i), c);
            spread = _mm_or_si128(spread, CornerSpread(c));
        }
        return SmallCorners(spread);
    }
};

}  // namespace

extern const qarScanTable qarScanSse2 = {
    {ScanTable<SseCorners>::table[0][0], ScanTable<SseCorners>::table[0][1], ScanTable<SseCorners>::table[0][2],
     ScanTable<SseCorners>::table[0][3], ScanTable<SseCorners>::table[0][4], ScanTable<SseCorners>::table[0][5],
     ScanTable<SseCorners>::table[0][6]},
    {ScanTable<SseCorners>::table[1][0], ScanTable<SseCorners>::table[1][1], ScanTable<SseCorners>::table[1][2],
     ScanTable<SseCorners>::table[1][3], ScanTable<SseCorners>::table[1][4], ScanTable<SseCorners>::table[1][5],
     ScanTable<SseCorners>::table[1][6]}};
