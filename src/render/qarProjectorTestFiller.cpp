// The projector test filler: pixels of a face that the projector camera did not see go black.
//
// A pixel's verdict depends only on its projector pixel (x, y) = (r0 >> 16, r1 >> 24): it is
// kept when one of the three columns x - 1, x, x + 1 holds the face in one of the rows
// y - 1, y, y + 1. Both paths below test whole columns of that 3 x 3 window: the portable one
// slides the window along the span and reuses the columns it already tested; the AVX-512 one
// takes 16 pixels at a time, and where they share one projector row and lie within 30 columns,
// tests 32 columns of the three rows with six to twelve vector compares.
#include "render/qarSpanFillers.h"

#include <algorithm>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define QAR_PROJECTOR_AVX512 1
#endif

namespace {

// The ID buffer and the face looked for in it. Invariant: pixels holds width x height pixels of
// two words {face id, node id}, width and height > 0.
struct IdBuffer {
    const uint32_t* pixels;
    int32_t width, height;
    uint32_t faceId;

    // The first word of row y, or null for a row outside the buffer.
    const uint32_t* Row(int64_t y) const { return y >= 0 && y < height ? pixels + y * width * 2 : nullptr; }
    // Does the face lie at column x of one of the three rows (null rows never match)?
    bool Column(const uint32_t* const rows[3], int32_t x) const
    {
        if (uint32_t(x) >= uint32_t(width))
            return false;
        const size_t w = size_t(x) * 2;
        return (rows[0] && rows[0][w] == faceId) || (rows[1] && rows[1][w] == faceId) ||
               (rows[2] && rows[2][w] == faceId);
    }
    // Is the face at projector pixel (x, y) or one of the eight around it?
    bool Seen(int32_t x, uint32_t y) const
    {
        const uint32_t* rows[3] = {Row(int64_t(y) - 1), Row(y), Row(int64_t(y) + 1)};
        return Column(rows, x - 1) || Column(rows, x) || Column(rows, x + 1);
    }
};

// One span on the portable path: r0 (16.16) and r1 (8.24) stepped by dr0, dr1, wrapping.
void SpanPortable(const IdBuffer& b, uint16_t* d, int n, uint32_t r0, uint32_t r1, uint32_t dr0, uint32_t dr1)
{
    const uint32_t* rows[3] = {};
    uint32_t lastY = 256;  // no row yet (r1 >> 24 < 256)
    int32_t lastX = 0;
    bool left = false, middle = false, right = false;  // the face in columns lastX - 1, lastX, lastX + 1
    // d = 0 unless one of the columns x - 1, x, x + 1 holds the face in rows y - 1 .. y + 1
    for (int i = 0; i < n; ++i, r0 += dr0, r1 += dr1) {
        const int32_t x = int32_t(r0) >> 16;
        const uint32_t y = r1 >> 24;
        if (y != lastY) {
            lastY = y;
            rows[0] = b.Row(int64_t(y) - 1), rows[1] = b.Row(y), rows[2] = b.Row(int64_t(y) + 1);
            left = b.Column(rows, x - 1), middle = b.Column(rows, x), right = b.Column(rows, x + 1);
        } else if (x == lastX + 1) {
            left = middle, middle = right, right = b.Column(rows, x + 1);
        } else if (x == lastX - 1) {
            right = middle, middle = left, left = b.Column(rows, x - 1);
        } else if (x != lastX) {
            left = b.Column(rows, x - 1), middle = b.Column(rows, x), right = b.Column(rows, x + 1);
        }
        lastX = x;
        if (!(left || middle || right))
            d[i] = 0;
    }
}

template <class SpanFiller>
void ForEachSpan(const IdBuffer& b, SpanFiller fill)
{
    const uint32_t dr0 = uint32_t(qarGradients[3].dx), dr1 = uint32_t(qarGradients[4].dx);
    for (int s = 0; s < qarSpanCount; ++s) {
        const qarSpan& sp = qarSpans[s];
        if (sp.length > 0)
            fill(b, reinterpret_cast<uint16_t*>(sp.dest), sp.length >> 1, uint32_t(sp.attr[3]), uint32_t(sp.attr[4]),
                 dr0, dr1);
    }
}

#ifdef QAR_PROJECTOR_AVX512

#define QAR_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,bmi,bmi2")))

bool HasAvx512()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
}

// The verdicts of 30 neighbouring projector pixels of one row: bit j is set when the face lies
// in one of the columns base + j - 1 .. base + j + 1 of the rows y - 1 .. y + 1. Those 32
// columns are tested at once; columns and rows outside the buffer never match and are never read.
struct Window {
    uint32_t y = 256;  // none yet (projector rows are below 256)
    int32_t base = 0;
    uint32_t bits = 0;
};
constexpr int32_t WindowPixels = 30;

// Bit 2k set: the face in the k-th of the 8 pixels at address p (only the words in `words` are read).
QAR_AVX512 inline __mmask16 FaceIn8Columns(uintptr_t p, uint64_t words, uint64_t faceWords, __m512i face)
{
    return _mm512_mask_cmpeq_epi32_mask(
        __mmask16(faceWords), _mm512_maskz_loadu_epi32(__mmask16(words), reinterpret_cast<const void*>(p)), face);
}

QAR_AVX512 inline uint32_t WindowBits(const IdBuffer& b, uint32_t y, int32_t base)
{
    const int64_t first = int64_t(base) - 1;  // the first of the 32 columns
    const int64_t from = std::max<int64_t>(first, 0), to = std::min<int64_t>(first + 32, b.width);
    if (to <= from)
        return 0;
    const int64_t columns = to - from;  // 1 .. 32, read from column `from` on
    // Two words per column; only the face-id words (the even ones) are compared.
    const uint64_t words = columns == 32 ? ~uint64_t(0) : (uint64_t(1) << (2 * columns)) - 1;
    const uint64_t faceWords = words & 0x5555555555555555u;
    const __m512i face = _mm512_set1_epi32(int32_t(b.faceId));
    __mmask16 seen0 = 0, seen1 = 0, seen2 = 0, seen3 = 0;  // 8 columns each, bit 2k: column k
    for (int64_t row = std::max<int64_t>(int64_t(y) - 1, 0); row <= int64_t(y) + 1 && row < b.height; ++row) {
        const uintptr_t p = uintptr_t(b.pixels + (row * b.width + from) * 2);
        seen0 |= FaceIn8Columns(p, words, faceWords, face);
        seen1 |= FaceIn8Columns(p + 64, words >> 16, faceWords >> 16, face);
        seen2 |= FaceIn8Columns(p + 128, words >> 32, faceWords >> 32, face);
        seen3 |= FaceIn8Columns(p + 192, words >> 48, faceWords >> 48, face);
    }
    const uint64_t seen = uint64_t(seen0) | uint64_t(seen1) << 16 | uint64_t(seen2) << 32 | uint64_t(seen3) << 48;
    const uint32_t c = uint32_t(_pext_u64(seen, 0x5555555555555555u)) << (from - first);  // bit j: column first + j
    return c | c >> 1 | c >> 2;
}

// One span, 16 pixels at a time; same results as SpanPortable. The window is kept from span to
// span: neighbouring spans mostly look at the same projector pixels.
QAR_AVX512 void SpanAvx512(const IdBuffer& b, Window& w, uint16_t* d, int n, uint32_t r0, uint32_t r1,
                           uint32_t dr0, uint32_t dr1)
{
    const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i one = _mm512_set1_epi32(1), last = _mm512_set1_epi32(WindowPixels - 1);
    const __m512i step0 = _mm512_set1_epi32(int32_t(dr0 * 16)), step1 = _mm512_set1_epi32(int32_t(dr1 * 16));
    __m512i R0 = _mm512_add_epi32(_mm512_set1_epi32(int32_t(r0)), _mm512_mullo_epi32(lane, _mm512_set1_epi32(int32_t(dr0))));
    __m512i R1 = _mm512_add_epi32(_mm512_set1_epi32(int32_t(r1)), _mm512_mullo_epi32(lane, _mm512_set1_epi32(int32_t(dr1))));
    // d = 0 unless one of the columns x - 1, x, x + 1 holds the face in rows y - 1 .. y + 1
    for (int i = 0; i < n; i += 16, r0 += dr0 * 16, r1 += dr1 * 16) {
        const __m512i X = _mm512_srai_epi32(R0, 16), Y = _mm512_srli_epi32(R1, 24);
        R0 = _mm512_add_epi32(R0, step0), R1 = _mm512_add_epi32(R1, step1);
        const uint32_t block = n - i >= 16 ? 0xFFFFu : (1u << (n - i)) - 1;
        __m512i at = _mm512_sub_epi32(X, _mm512_set1_epi32(w.base));  // bit of each pixel in the window
        uint32_t black;
        if (_mm512_mask_cmpeq_epi32_mask(_mm512_mask_cmple_epu32_mask(__mmask16(block), at, last), Y,
                                         _mm512_set1_epi32(int32_t(w.y))) == block) {
            black = block & ~uint32_t(_mm512_mask_test_epi32_mask(
                                __mmask16(block), _mm512_srlv_epi32(_mm512_set1_epi32(int32_t(w.bits)), at), one));
        } else {
            black = 0;
            for (uint32_t left = block; left;) {
                // The pixels on the projector row of the first one left, and the columns they span.
                const uint32_t k = uint32_t(__builtin_ctz(left));
                const uint32_t y = (r1 + k * dr1) >> 24;
                const uint32_t row = _mm512_mask_cmpeq_epi32_mask(__mmask16(left), Y, _mm512_set1_epi32(int32_t(y)));
                left &= ~row;
                const uint32_t end = 31 - uint32_t(__builtin_clz(row));
                const int32_t xa = int32_t(r0 + k * dr0) >> 16, xb = int32_t(r0 + end * dr0) >> 16;
                // The window reaches ahead in the direction the pixels move.
                const int32_t base = xb >= xa ? xa : xa - (WindowPixels - 1);
                at = _mm512_sub_epi32(X, _mm512_set1_epi32(base));
                if (_mm512_mask_cmpgt_epu32_mask(__mmask16(row), at, last)) {
                    // Spread over more than the window: pixel by pixel.
                    for (uint32_t m = row; m; m &= m - 1) {
                        const uint32_t j = uint32_t(__builtin_ctz(m));
                        if (!b.Seen(int32_t(r0 + j * dr0) >> 16, (r1 + j * dr1) >> 24))
                            black |= 1u << j;
                    }
                    continue;
                }
                w = {y, base, WindowBits(b, y, base)};
                black |= row & ~uint32_t(_mm512_mask_test_epi32_mask(
                                   __mmask16(row), _mm512_srlv_epi32(_mm512_set1_epi32(int32_t(w.bits)), at), one));
            }
        }
        _mm256_mask_storeu_epi16(d + i, __mmask16(black), _mm256_setzero_si256());
    }
}

#endif

}  // namespace

void qarFillProjectorTestPortable(const uint32_t* pixels, int32_t width, int32_t height, uint32_t faceId)
{
    if (!pixels || width <= 0 || height <= 0)
        return;
    ForEachSpan(IdBuffer{pixels, width, height, faceId}, SpanPortable);
}

void qarFillProjectorTest(const uint32_t* pixels, int32_t width, int32_t height, uint32_t faceId)
{
    if (!pixels || width <= 0 || height <= 0)
        return;
#ifdef QAR_PROJECTOR_AVX512
    static const bool avx512 = HasAvx512();
    if (avx512) {
        Window window;
        ForEachSpan(IdBuffer{pixels, width, height, faceId},
                    [&window](const IdBuffer& b, uint16_t* d, int n, uint32_t r0, uint32_t r1, uint32_t dr0,
                              uint32_t dr1) { SpanAvx512(b, window, d, n, r0, r1, dr0, dr1); });
        return;
    }
#endif
    ForEachSpan(IdBuffer{pixels, width, height, faceId}, SpanPortable);
}
