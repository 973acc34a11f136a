// The projector test's AVX-512 path (F, BW, DQ, VL, VBMI with BMI1 and BMI2): a verdict map of
// the projector pixels the call's spans reach, one bit each, then sixteen pixels at a time take
// their bit with one permute and one shift (qarProjectorTestFiller.cpp tells the whole scheme).
// The same pixels as the portable path.
#include "raster/qarProjectorTestMap.h"

#include <immintrin.h>

#include <cstring>

// g++ 12 takes the intrinsics' deliberately undefined source operands for uninitialised values.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

// Bit k of the 16 columns from address p: the face at column k (only the columns of `inside`
// are read).
inline uint32_t Face16(uintptr_t p, uint32_t inside, __m512i face)
{
    const __m512i faceWords = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const uint32_t words = uint32_t(_pdep_u32(inside, 0x55555555u) * 3);  // two words a column
    const __m512i low = _mm512_maskz_loadu_epi32(__mmask16(words), reinterpret_cast<const void*>(p));
    const __m512i high = _mm512_maskz_loadu_epi32(__mmask16(words >> 16), reinterpret_cast<const void*>(p + 64));
    return _mm512_mask_cmpeq_epi32_mask(__mmask16(inside), _mm512_permutex2var_epi32(low, faceWords, high), face);
}
inline uint32_t Face16Inside(const uint32_t* p, __m512i face)
{
    const __m512i faceWords = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    return _mm512_cmpeq_epi32_mask(
        _mm512_permutex2var_epi32(_mm512_loadu_si512(p), faceWords, _mm512_loadu_si512(p + 16)), face);
}

// Face bits of buffer row `row`, 16 columns at a time (FaceBits).
[[gnu::always_inline]] inline void FaceBits(const IdBuffer& b, int64_t row, int64_t first, int64_t count, uint32_t* out)
{
    const __m512i face = _mm512_set1_epi32(int32_t(b.faceId));
    FaceBits<16>(b, row, first, count, out, [&](uintptr_t p, uint32_t inside) {
        return inside == 0xFFFF ? Face16Inside(reinterpret_cast<const uint32_t*>(p), face) : Face16(p, inside, face);
    });
}

// Packs buffer row y into its plane row.
[[gnu::noinline]] void PackRow(FacePlane& p, int64_t y, uint32_t* row)
{
    const __m512i faceWords = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const uint32_t* from = p.pixels + y * p.width * 2;
    // plane column c = face word of buffer pixel c (pixels of two words)
    for (int64_t c = 0; c < p.width; c += 16) {
        const uint32_t n = uint32_t(qarMin<int64_t>(16, p.width - c));
        const __m512i low = _mm512_maskz_loadu_epi32(__mmask16(_bzhi_u32(0xFFFF, 2 * n)), from + 2 * c);
        const __m512i high =
            _mm512_maskz_loadu_epi32(__mmask16(_bzhi_u32(0xFFFF, 2 * n > 16 ? 2 * n - 16 : 0)), from + 2 * c + 16);
        _mm512_mask_storeu_epi32(row + c, __mmask16(_bzhi_u32(0xFFFF, n)),
                                 _mm512_permutex2var_epi32(low, faceWords, high));
    }
}

// The face bits of plane row y, columns first .. first + 31.
[[gnu::always_inline]] inline uint32_t PlaneFaceBits32(FacePlane& p, int64_t y, int64_t first, __m512i face)
{
    const uint32_t* r = PlaneRow(p, y, PackRow) + first;
    return _mm512_cmpeq_epi32_mask(_mm512_loadu_si512(r), face) |
           uint32_t(_mm512_cmpeq_epi32_mask(_mm512_loadu_si512(r + 16), face)) << 16;
}

// The map of one word a row from a plane (BuildNarrowVerdictMap).
void NarrowMapFromPlane(FacePlane& p, const VerdictMap& m, uint32_t faceId)
{
    const __m512i face = _mm512_set1_epi32(int32_t(faceId));
    BuildNarrowVerdictMap(m, [&](int64_t y, int64_t first) { return PlaneFaceBits32(p, y, first, face); });
}

// FaceBits from a plane row: columns first .. first + count - 1 (first >= -3, first + count <=
// width + 4), 32 to a word of out, then one zero word.
inline void PlaneFaceBits(const uint32_t* row, int64_t first, int64_t count, uint32_t face, uint32_t* out)
{
    const __m512i f = _mm512_set1_epi32(int32_t(face));
    const int64_t words = (count + 31) >> 5;
    const uint32_t* p = row + first;
    for (int64_t w = 0; w < words; ++w, p += 32)
        out[w] = _mm512_cmpeq_epi32_mask(_mm512_loadu_si512(p), f) |
                 uint32_t(_mm512_cmpeq_epi32_mask(_mm512_loadu_si512(p + 16), f)) << 16;
    out[words - 1] &= uint32_t(_bzhi_u64(0xFFFFFFFFu, uint32_t(count - 32 * (words - 1))));
    out[words] = 0;
}

// FaceBits from the plane when one is kept, else from the buffer.
[[gnu::always_inline]] inline void RawFaceBits(const IdBuffer& b, FacePlane* plane, int64_t y, int64_t first,
                                               int64_t count, uint32_t* out)
{
    if (plane)
        PlaneFaceBits(PlaneRow(*plane, y, PackRow), first, count, b.faceId, out);
    else
        FaceBits(b, y, first, count, out);
}

// Fills the map rows top .. bottom from the face bits of the buffer rows around them.
void MapFromRows(const IdBuffer& b, const VerdictMap& m, FacePlane* plane)
{
    BuildVerdictMap(m, [&](int64_t y, int64_t first, int64_t count, uint32_t* out) {
        RawFaceBits(b, plane, y, first, count, out);
    });
}

// What the lookup of one call keeps in registers: the bounds that never see the face, the map's
// origin, and the steps of r0, r1 across lanes and blocks.
struct Lookup {
    __m512i lowX, highX, lowY, highY, left, top, acrossR0, acrossR1, blockR0, blockR1;
    int64_t lowest, highest, firstRow, lastRow;
};

inline Lookup MakeLookup(const IdBuffer& b, const VerdictMap& m, uint32_t dr0, uint32_t dr1)
{
    const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const int64_t highest = ClampX(b, INT32_MAX), lastRow = ClampY(b, INT32_MAX);
    Lookup l;
    l.lowX = _mm512_set1_epi32(-2), l.highX = _mm512_set1_epi32(int32_t(highest));
    l.lowY = _mm512_set1_epi32(-2), l.highY = _mm512_set1_epi32(int32_t(lastRow));
    l.left = _mm512_set1_epi32(m.left), l.top = _mm512_set1_epi32(m.top);
    l.acrossR0 = _mm512_mullo_epi32(lane, _mm512_set1_epi32(int32_t(dr0)));
    l.acrossR1 = _mm512_mullo_epi32(lane, _mm512_set1_epi32(int32_t(dr1)));
    l.blockR0 = _mm512_set1_epi32(int32_t(dr0 * 16)), l.blockR1 = _mm512_set1_epi32(int32_t(dr1 * 16));
    l.lowest = -2, l.highest = highest, l.firstRow = -2, l.lastRow = lastRow;
    return l;
}

void SpanInParts(const IdBuffer& b, const VerdictMap& m, const Lookup& l, uint16_t* d, int n, uint32_t r0, uint32_t r1,
                 uint32_t dr0, uint32_t dr1);

// 8 words from each of a, b; 4 from each of a, b, c, e.
inline __m512i Join8(const uint32_t* a, const uint32_t* b)
{
    return _mm512_inserti64x4(_mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a))),
                              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b)), 1);
}
inline __m512i Join4(const uint32_t* a, const uint32_t* b, const uint32_t* c, const uint32_t* e)
{
    const auto load = [](const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    return _mm512_inserti32x4(
        _mm512_inserti32x4(_mm512_inserti32x4(_mm512_castsi128_si512(load(a)), load(b), 1), load(c), 2), load(e), 3);
}

// Pixels of a span looked up in the map. The map words of the rows and columns that the n
// pixels from (r0, r1) reach are read into a 32-word table when they fit (16 words of each of
// two rows, 8 of four rows or 4 of eight rows), else the pixels are taken in two parts; 16
// pixels that still do not fit gather each pixel's word.
[[gnu::noinline]] void SpanFromMap(const IdBuffer& b, const VerdictMap& m, const Lookup& l, uint16_t* d, int n,
                                   uint32_t r0, uint32_t r1, uint32_t dr0, uint32_t dr1)
{
    // Without wrapping, x and y move monotonically: the end pixels bound the others.
    const int64_t xa = int32_t(r0), xb = xa + int64_t(n - 1) * int32_t(dr0);
    const int64_t ya = int32_t(r1), yb = ya + int64_t(n - 1) * int32_t(dr1);
    int shift = -1;  // words per table row: 1 << shift (-1: no table)
    int64_t firstRow = 0, firstWord = 0, rows = 0;
    if (xb >= INT32_MIN && xb <= INT32_MAX && yb >= INT32_MIN && yb <= INT32_MAX) {
        firstWord = (qarClamp(qarMin(xa, xb) >> 16, l.lowest, l.highest) - m.left) >> 5;
        const int64_t words = ((qarClamp(qarMax(xa, xb) >> 16, l.lowest, l.highest) - m.left) >> 5) - firstWord + 1;
        firstRow = qarClamp(qarMin(ya, yb) >> 16, l.firstRow, l.lastRow) - m.top;
        rows = qarClamp(qarMax(ya, yb) >> 16, l.firstRow, l.lastRow) - m.top - firstRow + 1;
        shift = rows <= 2 ? 4 : rows <= 4 ? 3 : rows <= 8 ? 2 : -1;
        if (shift >= 0 && words > (int64_t(1) << shift))
            shift = -1;
    }
    if (shift < 0 && n > 16) {
        SpanInParts(b, m, l, d, n, r0, r1, dr0, dr1);
        return;
    }
    // Table row k: map row firstRow + k (the last one read again past the rows reached).
    const uint32_t* tableRow = verdictWords + (firstRow << m.shift) + firstWord;
    const auto row = [&](int64_t k) { return tableRow + (qarMin(k, rows - 1) << m.shift); };
    __m512i low = _mm512_setzero_si512(), high = low;
    if (shift == 4) {
        low = _mm512_loadu_si512(row(0)), high = _mm512_loadu_si512(row(1));
    } else if (shift == 3) {
        low = Join8(row(0), row(1)), high = Join8(row(2), row(3));
    } else if (shift == 2) {
        low = Join4(row(0), row(1), row(2), row(3)), high = Join4(row(4), row(5), row(6), row(7));
    }
    __m512i R0 = _mm512_add_epi32(_mm512_set1_epi32(int32_t(r0)), l.acrossR0);
    __m512i R1 = _mm512_add_epi32(_mm512_set1_epi32(int32_t(r1)), l.acrossR1);
    const __m512i tableOrigin = _mm512_set1_epi32(shift >= 0 ? int32_t((firstRow << shift) + firstWord) : 0);
    const __m512i one = _mm512_set1_epi32(1), low5 = _mm512_set1_epi32(31);
    // d = 0 unless the map bit of (x, y), clamped to the bounds that never see the face, is set
    for (int i = 0; i < n; i += 16) {
        const __m512i j =
            _mm512_sub_epi32(_mm512_min_epi32(_mm512_max_epi32(_mm512_srai_epi32(R0, 16), l.lowX), l.highX), l.left);
        const __m512i y =
            _mm512_sub_epi32(_mm512_min_epi32(_mm512_max_epi32(_mm512_srai_epi32(R1, 16), l.lowY), l.highY), l.top);
        R0 = _mm512_add_epi32(R0, l.blockR0), R1 = _mm512_add_epi32(R1, l.blockR1);
        const __mmask16 pixels = __mmask16(_bzhi_u32(0xFFFF, uint32_t(n - i)));
        __m512i words;
        if (shift >= 0) {
            const __m512i k = _mm512_sub_epi32(
                _mm512_add_epi32(_mm512_sllv_epi32(y, _mm512_set1_epi32(shift)), _mm512_srli_epi32(j, 5)), tableOrigin);
            words = _mm512_permutex2var_epi32(low, k, high);
        } else {
            const __m512i index =
                _mm512_add_epi32(_mm512_sllv_epi32(y, _mm512_set1_epi32(m.shift)), _mm512_srli_epi32(j, 5));
            words = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), pixels, index, verdictWords, 4);
        }
        const uint32_t black =
            _mm512_mask_testn_epi32_mask(pixels, _mm512_srlv_epi32(words, _mm512_and_si512(j, low5)), one);
        _mm256_mask_storeu_epi16(d + i, __mmask16(black), _mm256_setzero_si256());
    }
}

// A span too wide or too steep for one table, in two parts (the first a multiple of 16 pixels).
void SpanInParts(const IdBuffer& b, const VerdictMap& m, const Lookup& l, uint16_t* d, int n, uint32_t r0, uint32_t r1,
                 uint32_t dr0, uint32_t dr1)
{
    const int half = ((n >> 1) + 15) & ~15;
    SpanFromMap(b, m, l, d, half, r0, r1, dr0, dr1);
    SpanFromMap(b, m, l, d + half, n - half, r0 + uint32_t(half) * dr0, r1 + uint32_t(half) * dr1, dr0, dr1);
}

// Every span of the call: through one verdict map of the projector pixels they reach when it
// is small enough (reading the buffer region costs far less per pixel than a pixel's own nine
// tests), otherwise on the portable path.
bool FillAvx512(const IdBuffer& b, qarIdBufferStamp stamp)
{
    VerdictMap m;
    const MapPlan plan = PlanVerdictMap(b, m);
    if (plan != MapPlan::Map)
        return plan == MapPlan::Nothing;  // MapPlan::Portable: for the portable path
    const uint32_t dr0 = uint32_t(qarGradients[3].dx), dr1 = uint32_t(qarGradients[4].dx);
    FacePlane* plane = PlaneFor(b, stamp);
    if (plane && m.right - m.left < 30)
        NarrowMapFromPlane(*plane, m, b.faceId);  // shift 0: one word a row
    else
        MapFromRows(b, m, plane);
    const Lookup l = MakeLookup(b, m, dr0, dr1);
    const __m512i low5 = _mm512_set1_epi32(31), one = _mm512_set1_epi32(1);
    if (((int64_t(m.bottom) - m.top + 1) << m.shift) <= 32) {
        // The whole map fits two registers (the usual case of a small face): no table per span.
        const __m512i low = _mm512_load_si512(verdictWords), high = _mm512_load_si512(verdictWords + 16);
        const __m512i rowShift = _mm512_set1_epi32(m.shift);
        for (int s = 0; s < qarSpanCount; ++s) {
            const qarSpan& sp = qarSpans[s];
            const int n = sp.length >> 1;
            uint16_t* d = reinterpret_cast<uint16_t*>(sp.dest);
            __m512i R0 = _mm512_add_epi32(_mm512_set1_epi32(sp.attr[3]), l.acrossR0);
            __m512i R1 = _mm512_add_epi32(_mm512_set1_epi32(sp.attr[4]), l.acrossR1);
            // d = 0 unless the map bit of (x, y), clamped to the bounds that never see the face, is set
            for (int i = 0; i < n; i += 16) {
                const __m512i j = _mm512_sub_epi32(
                    _mm512_min_epi32(_mm512_max_epi32(_mm512_srai_epi32(R0, 16), l.lowX), l.highX), l.left);
                const __m512i y = _mm512_sub_epi32(
                    _mm512_min_epi32(_mm512_max_epi32(_mm512_srai_epi32(R1, 16), l.lowY), l.highY), l.top);
                R0 = _mm512_add_epi32(R0, l.blockR0), R1 = _mm512_add_epi32(R1, l.blockR1);
                const __m512i k = _mm512_add_epi32(_mm512_sllv_epi32(y, rowShift), _mm512_srli_epi32(j, 5));
                const __m512i words = _mm512_permutex2var_epi32(low, k, high);
                const uint32_t black =
                    _mm512_mask_testn_epi32_mask(__mmask16(_bzhi_u32(0xFFFF, uint32_t(n - i))),
                                                 _mm512_srlv_epi32(words, _mm512_and_si512(j, low5)), one);
                _mm256_mask_storeu_epi16(d + i, __mmask16(black), _mm256_setzero_si256());
            }
        }
        return true;
    }
    for (int s = 0; s < qarSpanCount; ++s) {
        const qarSpan& sp = qarSpans[s];
        if (sp.length <= 0)
            continue;
        const int n = sp.length >> 1;
        uint16_t* d = reinterpret_cast<uint16_t*>(sp.dest);
        const SpanReach& r = spanReach[s];
        const int32_t firstWord = (r.left - m.left) >> 5;
        if (r.top != r.bottom || ((r.right - m.left) >> 5) - firstWord >= 16) {
            SpanFromMap(b, m, l, d, n, uint32_t(sp.attr[3]), uint32_t(sp.attr[4]), dr0, dr1);
            continue;
        }
        // One map row: its 16 words from the span's first are the table.
        const __m512i table = _mm512_loadu_si512(verdictWords + (int64_t(r.top - m.top) << m.shift) + firstWord);
        const __m512i origin = _mm512_set1_epi32(m.left + 32 * firstWord);
        __m512i R0 = _mm512_add_epi32(_mm512_set1_epi32(sp.attr[3]), l.acrossR0);
        // d = 0 unless bit x - left of the row's map words is set (x clamped to the bounds that never see the face)
        for (int i = 0; i < n; i += 16) {
            const __m512i j = _mm512_sub_epi32(
                _mm512_min_epi32(_mm512_max_epi32(_mm512_srai_epi32(R0, 16), l.lowX), l.highX), origin);
            R0 = _mm512_add_epi32(R0, l.blockR0);
            const __m512i words = _mm512_permutexvar_epi32(_mm512_srli_epi32(j, 5), table);
            const uint32_t black =
                _mm512_mask_testn_epi32_mask(__mmask16(_bzhi_u32(0xFFFF, uint32_t(n - i))),
                                             _mm512_srlv_epi32(words, _mm512_and_si512(j, low5)), one);
            _mm256_mask_storeu_epi16(d + i, __mmask16(black), _mm256_setzero_si256());
        }
    }
    return true;
}

}  // namespace

// The spans of the call through a verdict map; false (nothing drawn) when its map would be too
// large, for the portable path to take them.
bool qarProjectorTestAvx512(const uint32_t* pixels, int32_t width, int32_t height, uint32_t faceId,
                            qarIdBufferStamp stamp)
{
    return FillAvx512(IdBuffer{pixels, width, height, faceId}, stamp);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
