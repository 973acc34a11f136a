// The projector test's AVX2 path: the verdict map of the projector pixels the call's spans
// reach, one bit each (qarProjectorTestFiller.cpp tells the whole scheme), then eight pixels at a
// time take their bit: from one register holding the whole map when it has at most eight words,
// else from one gather of their map words. The same pixels as the portable path.
#include "raster/qarProjectorTestMap.h"

#include <immintrin.h>

namespace {

// Face words 0, 2, .. 14 of the 16 words from lo (words 0 .. 7) and hi (8 .. 15): the face ids
// of eight ID-buffer pixels, in order.
[[gnu::always_inline]] inline __m256i FaceWords8(__m256i lo, __m256i hi)
{
    const __m256 evens = _mm256_shuffle_ps(_mm256_castsi256_ps(lo), _mm256_castsi256_ps(hi), _MM_SHUFFLE(2, 0, 2, 0));
    // per 128-bit half: columns 0, 1, 4, 5 | 2, 3, 6, 7
    return _mm256_permute4x64_epi64(_mm256_castps_si256(evens), _MM_SHUFFLE(3, 1, 2, 0));
}

// The word masks of the ID-buffer pixels 0 .. 7 from p whose bits are set in `inside`: two words
// a pixel, lo for pixels 0 .. 3, hi for 4 .. 7.
[[gnu::always_inline]] inline void PixelMasks(uint32_t inside, __m256i& lo, __m256i& hi)
{
    const __m256i bit = _mm256_setr_epi32(1, 1, 2, 2, 4, 4, 8, 8);
    const __m256i set = _mm256_set1_epi32(int32_t(inside));
    lo = _mm256_cmpeq_epi32(_mm256_and_si256(set, bit), bit);
    hi = _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_srli_epi32(set, 4), bit), bit);
}

// Bit k of the 8 columns from address p: the face at column k (only the columns of `inside`
// are read).
inline uint32_t Face8(uintptr_t p, uint32_t inside, __m256i face)
{
    __m256i lo, hi;
    PixelMasks(inside, lo, hi);
    const __m256i words = FaceWords8(_mm256_maskload_epi32(reinterpret_cast<const int*>(p), lo),
                                     _mm256_maskload_epi32(reinterpret_cast<const int*>(p + 32), hi));
    return uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(words, face)))) & inside;
}

// Face bits of buffer row `row`, 8 columns at a time (FaceBits).
[[gnu::always_inline]] inline void FaceBits(const IdBuffer& b, int64_t row, int64_t first, int64_t count, uint32_t* out)
{
    const __m256i face = _mm256_set1_epi32(int32_t(b.faceId));
    FaceBits<8>(b, row, first, count, out, [&](uintptr_t p, uint32_t inside) { return Face8(p, inside, face); });
}

// Packs buffer row y into its plane row.
[[gnu::noinline]] void PackRow(FacePlane& p, int64_t y, uint32_t* row)
{
    const uint32_t* from = p.pixels + y * p.width * 2;
    // plane column c = face word of buffer pixel c (pixels of two words)
    int64_t c = 0;
    for (; c + 8 <= p.width; c += 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + c),
                            FaceWords8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 2 * c)),
                                       _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 2 * c + 8))));
    if (c < p.width) {
        // the last columns; the rest of the eight words are plane border, which stays zero
        __m256i lo, hi;
        PixelMasks((1u << (p.width - c)) - 1, lo, hi);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + c),
                            FaceWords8(_mm256_maskload_epi32(reinterpret_cast<const int*>(from + 2 * c), lo),
                                       _mm256_maskload_epi32(reinterpret_cast<const int*>(from + 2 * c + 8), hi)));
    }
}

// Face bits of the 32 plane words from r.
[[gnu::always_inline]] inline uint32_t Face32(const uint32_t* r, __m256i face)
{
    uint32_t bits = 0;
    for (int k = 0; k < 4; ++k) {
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + 8 * k));
        bits |= uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(w, face)))) << (8 * k);
    }
    return bits;
}

// FaceBits from a plane row: columns first .. first + count - 1 (first >= -3, first + count <=
// width + 4), 32 to a word of out, then one zero word.
inline void PlaneFaceBits(const uint32_t* row, int64_t first, int64_t count, uint32_t face, uint32_t* out)
{
    const __m256i f = _mm256_set1_epi32(int32_t(face));
    const int64_t words = (count + 31) >> 5;
    const uint32_t* p = row + first;
    for (int64_t w = 0; w < words; ++w, p += 32)
        out[w] = Face32(p, f);
    const int64_t lastBits = count - 32 * (words - 1);
    out[words - 1] &= lastBits >= 32 ? 0xFFFFFFFFu : (1u << lastBits) - 1;
    out[words] = 0;
}

// The map of one call, from the plane when one is kept, else from the buffer.
void MakeMap(const IdBuffer& b, const VerdictMap& m, FacePlane* plane)
{
    if (plane && m.right - m.left < 30) {
        // shift 0: one word a row
        const __m256i face = _mm256_set1_epi32(int32_t(b.faceId));
        BuildNarrowVerdictMap(
            m, [&](int64_t y, int64_t first) { return Face32(PlaneRow(*plane, y, PackRow) + first, face); });
    } else if (plane) {
        BuildVerdictMap(m, [&](int64_t y, int64_t first, int64_t count, uint32_t* out) {
            PlaneFaceBits(PlaneRow(*plane, y, PackRow), first, count, b.faceId, out);
        });
    } else {
        BuildVerdictMap(
            m, [&](int64_t y, int64_t first, int64_t count, uint32_t* out) { FaceBits(b, y, first, count, out); });
    }
}

// Every span of the call through one verdict map of the projector pixels they reach, when it is
// small enough; false (nothing drawn) otherwise, for the portable path.
bool FillAvx2(const IdBuffer& b, qarIdBufferStamp stamp)
{
    VerdictMap m;
    const MapPlan plan = PlanVerdictMap(b, m);
    if (plan != MapPlan::Map)
        return plan == MapPlan::Nothing;
    MakeMap(b, m, PlaneFor(b, stamp));
    const uint32_t dr0 = uint32_t(qarGradients[3].dx), dr1 = uint32_t(qarGradients[4].dx);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    // A pixel's (x, y) clamped to the bounds that never see the face lies in the map (its span's
    // reach is in it); clamped to the map instead, it is the same, and so are the lanes past a
    // span's end, which then read the map too.
    const __m256i left = _mm256_set1_epi32(m.left), right = _mm256_set1_epi32(m.right);
    const __m256i top = _mm256_set1_epi32(m.top), bottom = _mm256_set1_epi32(m.bottom);
    const __m256i acrossR0 = _mm256_mullo_epi32(lane, _mm256_set1_epi32(int32_t(dr0)));
    const __m256i acrossR1 = _mm256_mullo_epi32(lane, _mm256_set1_epi32(int32_t(dr1)));
    const __m256i blockR0 = _mm256_set1_epi32(int32_t(dr0 * 8)), blockR1 = _mm256_set1_epi32(int32_t(dr1 * 8));
    const __m128i rowShift = _mm_cvtsi32_si128(m.shift);
    const __m256i low5 = _mm256_set1_epi32(31), one = _mm256_set1_epi32(1);
    // The whole map in one register (the usual case of a small face): a permute takes the words.
    const bool inRegister = ((int64_t(m.bottom) - m.top + 1) << m.shift) <= 8;
    const __m256i table = _mm256_load_si256(reinterpret_cast<const __m256i*>(verdictWords));
    for (int s = 0; s < qarSpanCount; ++s) {
        const qarSpan& sp = qarSpans[s];
        const int n = sp.length >> 1;
        uint16_t* d = reinterpret_cast<uint16_t*>(sp.dest);
        __m256i R0 = _mm256_add_epi32(_mm256_set1_epi32(sp.attr[3]), acrossR0);
        __m256i R1 = _mm256_add_epi32(_mm256_set1_epi32(sp.attr[4]), acrossR1);
        // d = 0 unless the map bit of (x, y), clamped to the map, is set
        for (int i = 0; i < n; i += 8) {
            const __m256i j =
                _mm256_sub_epi32(_mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(R0, 16), left), right), left);
            const __m256i y =
                _mm256_sub_epi32(_mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(R1, 16), top), bottom), top);
            R0 = _mm256_add_epi32(R0, blockR0), R1 = _mm256_add_epi32(R1, blockR1);
            const __m256i k = _mm256_add_epi32(_mm256_sll_epi32(y, rowShift), _mm256_srli_epi32(j, 5));
            const __m256i words = inRegister ? _mm256_permutevar8x32_epi32(table, k)
                                             : _mm256_i32gather_epi32(reinterpret_cast<const int*>(verdictWords), k, 4);
            const __m256i bit = _mm256_and_si256(_mm256_srlv_epi32(words, _mm256_and_si256(j, low5)), one);
            const __m256i black32 = _mm256_cmpeq_epi32(bit, _mm256_setzero_si256());
            if (n - i >= 8) {
                // pixel k of black32 as a 16-bit lane: its 128-bit halves packed, then put in order
                const __m128i black =
                    _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packs_epi32(black32, black32), 0x08));
                __m128i* const at = reinterpret_cast<__m128i*>(d + i);
                _mm_storeu_si128(at, _mm_andnot_si128(black, _mm_loadu_si128(at)));
            } else {
                // the last pixels of the span, one at a time
                for (uint32_t bits = uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(black32))) & ((1u << (n - i)) - 1);
                     bits; bits &= bits - 1)
                    d[i + __builtin_ctz(bits)] = 0;
            }
        }
    }
    return true;
}

}  // namespace

// The spans of the call through a verdict map; false (nothing drawn) when its map would be too
// large, for the portable path to take them.
bool qarProjectorTestAvx2(const uint32_t* pixels, int32_t width, int32_t height, uint32_t faceId,
                          qarIdBufferStamp stamp)
{
    return FillAvx2(IdBuffer{pixels, width, height, faceId}, stamp);
}
