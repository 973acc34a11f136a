// The projector test's AVX-512 path (F, BW, DQ, VL, VBMI with BMI1 and BMI2): a verdict map of
// the projector pixels the call's spans reach, one bit each, then sixteen pixels at a time take
// their bit with one permute and one shift (qarProjectorTestFiller.cpp tells the whole scheme).
// The same pixels as the portable path.
#include "raster/qarSpanFillers.h"

#include "core/qarKernelMath.h"

#include <immintrin.h>

#include <cstdlib>
#include <cstring>

// g++ 12 takes the intrinsics' deliberately undefined source operands for uninitialised values.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

// The ID buffer and the face looked for in it. Invariant: pixels holds width x height pixels of
// two words {face id, node id}, width and height > 0.
struct IdBuffer {
    const uint32_t* pixels;
    int32_t width, height;
    uint32_t faceId;
};

// An array that grows to the largest size asked for and then stays, for the process: no
// allocation from frame to frame. Zeroed: size words of zeros, or false when there is no memory
// for them (the array is then as it was).
template <class T>
struct Grown {
    T* data = nullptr;
    size_t size = 0;

    bool Zeroed(size_t n)
    {
        if (n > size) {
            T* grown = static_cast<T*>(std::realloc(data, n * sizeof(T)));
            if (!grown)
                return false;
            data = grown, size = n;
        }
        std::memset(data, 0, size * sizeof(T));
        return true;
    }
};

// The verdict map of one filler call: bit (x - left) & 31 of word ((y - top) << shift) +
// ((x - left) >> 5) is set when the face lies at one of the nine buffer pixels around projector
// pixel (x, y), for left <= x <= right and top <= y <= bottom; rows are 2^shift words apart.
struct VerdictMap {
    int32_t left, right, top, bottom, shift;
};
constexpr int VerdictMapWords = 1 << 14, VerdictRowWords = 64;
// Filled on the main thread, like the span array; 16 spare words let a table read past the last row.
alignas(64) uint32_t verdictWords[VerdictMapWords + 16];

// Projector pixels outside these never see the face, like these bounds themselves.
inline int64_t ClampX(const IdBuffer& b, int64_t x) { return qarClamp<int64_t>(x, -2, int64_t(b.width) + 1); }
inline int64_t ClampY(const IdBuffer& b, int64_t y) { return qarClamp<int64_t>(y, -2, int64_t(b.height) + 1); }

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

// Face bits of buffer row `row`, columns first .. first + count - 1, 32 to a word of out (then
// one zero word); columns and rows outside the buffer are zero and never read.
[[gnu::always_inline]] inline void FaceBits(const IdBuffer& b, int64_t row, int64_t first,
                                                               int64_t count, uint32_t* out)
{
    const int64_t words = (count + 31) >> 5;
    if (row < 0 || row >= b.height) {
        std::memset(out, 0, size_t(words + 1) * sizeof(uint32_t));
        return;
    }
    const __m512i face = _mm512_set1_epi32(int32_t(b.faceId));
    const int64_t from = qarMax<int64_t>(first, 0), to = qarMin<int64_t>(first + count, b.width);
    const uint32_t* rowStart = b.pixels + row * b.width * 2;
    for (int64_t w = 0; w < words; ++w) {
        uint32_t bits[2];
        for (int h = 0; h < 2; ++h) {
            // Columns c .. c + 15; those inside the buffer (and the requested range) are read.
            const int64_t c = first + 32 * w + 16 * h;
            if (c >= from && c + 16 <= to) {
                bits[h] = Face16Inside(rowStart + c * 2, face);
            } else {
                const int64_t lo = qarClamp<int64_t>(from - c, 0, 16), hi = qarClamp<int64_t>(to - c, lo, 16);
                bits[h] =
                    hi > lo ? Face16(uintptr_t(rowStart) + uintptr_t(c * 8), ((1u << hi) - 1) & ~((1u << lo) - 1), face)
                            : 0;
            }
        }
        out[w] = bits[0] | bits[1] << 16;
    }
    out[words] = 0;
}

// The face words of one drawing of an ID buffer, one to a column: plane row y (-3 <= y <=
// height + 2) starts at words + (y + PadTop) * stride + PadLeft and holds columns -PadLeft ..
// width + PadRight - 1, zero outside the buffer (a face id is never 0). Rows of the buffer are
// packed on first use under the current stamp (bit y of `packed`); a new stamp, other pixels or
// another size start again. Kept on the main thread, like the span array.
struct FacePlane {
    static constexpr int64_t PadLeft = 16, PadRight = 48, PadTop = 3, PadBottom = 3;
    static constexpr int64_t MaxWords = int64_t(1) << 22;  // larger buffers are read directly
    qarIdBufferStamp stamp;
    const uint32_t* pixels = nullptr;
    int32_t width = 0, height = 0;
    int64_t stride = 0;
    Grown<uint32_t> words;
    Grown<uint64_t> packed;
    uint64_t lastUse = 0;
};
// One plane for each of the last few buffers read: the faces of a scene with several projectors
// take turns without packing their buffers again at every turn.
constexpr int FacePlaneCount = 4;
FacePlane facePlanes[FacePlaneCount];
uint64_t facePlaneUses = 0;

// The plane for b's pixels under stamp, ready for rows to be packed; null when none is kept
// (no stamp, face id 0, or a buffer too large).
FacePlane* PlaneFor(const IdBuffer& b, qarIdBufferStamp stamp)
{
    if (stamp.buffer == 0 || b.faceId == 0 || b.width > 32 * VerdictRowWords)
        return nullptr;
    FacePlane* slot = &facePlanes[0];
    for (FacePlane& q : facePlanes) {
        if (q.stamp.buffer == stamp.buffer) {
            slot = &q;
            break;
        }
        if (q.lastUse < slot->lastUse)
            slot = &q;
    }
    FacePlane& p = *slot;
    p.lastUse = ++facePlaneUses;
    const int64_t stride = (FacePlane::PadLeft + b.width + FacePlane::PadRight + 15) & ~int64_t(15);
    const int64_t size = (b.height + FacePlane::PadTop + FacePlane::PadBottom) * stride;
    if (size > FacePlane::MaxWords)
        return nullptr;
    if (p.width != b.width || p.height != b.height) {
        // Grows to the largest buffer seen, then stays: no allocation from frame to frame.
        p.width = p.height = 0;
        if (!p.words.Zeroed(size_t(size)) || !p.packed.Zeroed(size_t(b.height + 63) / 64))
            return nullptr;  // no memory for a plane: the buffer is read directly
        p.width = b.width, p.height = b.height, p.stride = stride;
        p.pixels = nullptr;
    }
    if (p.stamp.buffer != stamp.buffer || p.stamp.generation != stamp.generation || p.pixels != b.pixels) {
        p.packed.Zeroed(size_t(b.height + 63) / 64);
        p.stamp = stamp, p.pixels = b.pixels;
    }
    return &p;
}

// Packs buffer row y into its plane row.
[[gnu::noinline]] void PackRow(FacePlane& p, int64_t y, uint32_t* row)
{
    p.packed.data[size_t(y) >> 6] |= uint64_t(1) << (y & 63);
    const __m512i faceWords = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const uint32_t* from = p.pixels + y * p.width * 2;
    // plane column c = face word of buffer pixel c (pixels of two words)
    for (int64_t c = 0; c < p.width; c += 16) {
        const uint32_t n = uint32_t(qarMin<int64_t>(16, p.width - c));
        const __m512i low = _mm512_maskz_loadu_epi32(__mmask16(_bzhi_u32(0xFFFF, 2 * n)), from + 2 * c);
        const __m512i high =
            _mm512_maskz_loadu_epi32(__mmask16(_bzhi_u32(0xFFFF, 2 * n > 16 ? 2 * n - 16 : 0)), from + 2 * c + 16);
        _mm512_mask_storeu_epi32(row + c, __mmask16(_bzhi_u32(0xFFFF, n)), _mm512_permutex2var_epi32(low, faceWords, high));
    }
}

// Plane row y, packed from the buffer if it is one of its rows and not packed yet.
inline const uint32_t* PlaneRow(FacePlane& p, int64_t y)
{
    uint32_t* row = p.words.data + (y + FacePlane::PadTop) * p.stride + FacePlane::PadLeft;
    if (uint64_t(y) < uint64_t(p.height) && !(p.packed.data[size_t(y) >> 6] >> (y & 63) & 1))
        PackRow(p, y, row);
    return row;
}

// The face bits of plane row y, columns first .. first + 31.
[[gnu::always_inline]] inline uint32_t PlaneFaceBits32(FacePlane& p, int64_t y, int64_t first,
                                                                          __m512i face)
{
    const uint32_t* r = PlaneRow(p, y) + first;
    return _mm512_cmpeq_epi32_mask(_mm512_loadu_si512(r), face) |
           uint32_t(_mm512_cmpeq_epi32_mask(_mm512_loadu_si512(r + 16), face)) << 16;
}

// BuildVerdictMap for a map of one word a row (right - left < 30) from a plane: raw rows of
// one word each, three of them at a time. Raw bits past column right + 1 (plane columns up to
// left + 30, within its border) only reach map bits past right, which no pixel looks up.
void BuildNarrowVerdictMap(FacePlane& p, const VerdictMap& m, uint32_t faceId)
{
    const __m512i face = _mm512_set1_epi32(int32_t(faceId));
    const int64_t first = int64_t(m.left) - 1;
    uint32_t above = PlaneFaceBits32(p, int64_t(m.top) - 1, first, face);
    uint32_t here = PlaneFaceBits32(p, m.top, first, face);
    uint32_t* out = verdictWords;
    // map bit j of row y: raw bits j .. j + 2 of rows y - 1 .. y + 1
    for (int64_t y = m.top; y <= m.bottom; ++y) {
        const uint32_t below = PlaneFaceBits32(p, y + 1, first, face);
        const uint32_t v = above | here | below;
        *out++ = v | v >> 1 | v >> 2;
        above = here, here = below;
    }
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
[[gnu::always_inline]] inline void RawFaceBits(const IdBuffer& b, FacePlane* plane, int64_t y,
                                                               int64_t first, int64_t count, uint32_t* out)
{
    if (plane)
        PlaneFaceBits(PlaneRow(*plane, y), first, count, b.faceId, out);
    else
        FaceBits(b, y, first, count, out);
}

// Fills the map rows top .. bottom from the face bits of the buffer rows around them.
void BuildVerdictMap(const IdBuffer& b, const VerdictMap& m, FacePlane* plane)
{
    // Raw face bits of the columns left - 1 .. right + 1, bit k: column left - 1 + k, for three rows.
    const int64_t columns = int64_t(m.right) - m.left + 3;
    uint32_t raw[3][VerdictRowWords + 2];  // each with one zero word after its bits
    auto rawRow = [&](int64_t y) -> uint32_t* { return raw[(y + 3) % 3]; };
    RawFaceBits(b, plane, int64_t(m.top) - 1, int64_t(m.left) - 1, columns, rawRow(int64_t(m.top) - 1));
    RawFaceBits(b, plane, m.top, int64_t(m.left) - 1, columns, rawRow(m.top));
    const int64_t mapWords = (int64_t(m.right) - m.left + 32) >> 5;
    for (int64_t y = m.top; y <= m.bottom; ++y) {
        RawFaceBits(b, plane, y + 1, int64_t(m.left) - 1, columns, rawRow(y + 1));
        const uint32_t *a = rawRow(y - 1), *c = rawRow(y), *e = rawRow(y + 1);
        uint32_t* out = verdictWords + ((y - m.top) << m.shift);
        // bit j of the map: raw bits j .. j + 2 of rows y - 1 .. y + 1, columns left + j - 1 .. left + j + 1
        uint32_t v = a[0] | c[0] | e[0];
        for (int64_t w = 0; w < mapWords; ++w) {
            const uint32_t next = a[w + 1] | c[w + 1] | e[w + 1];
            out[w] = v | (v >> 1 | next << 31) | (v >> 2 | next << 30);
            v = next;
        }
        std::memset(out + mapWords, 0, size_t((int64_t(1) << m.shift) - mapWords) * sizeof(uint32_t));
    }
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
[[gnu::noinline]] void SpanFromMap(const IdBuffer& b, const VerdictMap& m, const Lookup& l,
                                                      uint16_t* d, int n, uint32_t r0, uint32_t r1, uint32_t dr0,
                                                      uint32_t dr1)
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
void SpanInParts(const IdBuffer& b, const VerdictMap& m, const Lookup& l, uint16_t* d, int n, uint32_t r0,
                            uint32_t r1, uint32_t dr0, uint32_t dr1)
{
    const int half = ((n >> 1) + 15) & ~15;
    SpanFromMap(b, m, l, d, half, r0, r1, dr0, dr1);
    SpanFromMap(b, m, l, d + half, n - half, r0 + uint32_t(half) * dr0, r1 + uint32_t(half) * dr1, dr0, dr1);
}

// Projector columns and rows each span reaches (clamped like the lookup), from the first pass
// over the spans: all of them for a span whose coordinates wrap.
struct SpanReach {
    int32_t left, right, top, bottom;
};
SpanReach spanReach[QAR_DEVICE_SCAN_LINE_ARRAY_SIZE];

// Every span of the call: through one verdict map of the projector pixels they reach when it
// is small enough (reading the buffer region costs far less per pixel than a pixel's own nine
// tests), otherwise on the portable path.
bool FillAvx512(const IdBuffer& b, qarIdBufferStamp stamp)
{
    const uint32_t dr0 = uint32_t(qarGradients[3].dx), dr1 = uint32_t(qarGradients[4].dx);
    int64_t left = INT64_MAX, right = INT64_MIN, top = INT64_MAX, bottom = INT64_MIN, pixels = 0;
    for (int s = 0; s < qarSpanCount; ++s) {
        const qarSpan& sp = qarSpans[s];
        if (sp.length <= 0)
            continue;
        const int n = sp.length >> 1;
        pixels += n;
        // Without wrapping, x and y move monotonically: the end pixels bound the others.
        const int64_t xa = int32_t(sp.attr[3]), xb = xa + int64_t(n - 1) * int32_t(dr0);
        const int64_t ya = sp.attr[4], yb = ya + int64_t(n - 1) * int32_t(dr1);
        const bool wraps = xb < INT32_MIN || xb > INT32_MAX || yb < INT32_MIN || yb > INT32_MAX;
        SpanReach& r = spanReach[s];
        r.left = int32_t(ClampX(b, wraps ? INT32_MIN : qarMin(xa, xb) >> 16));
        r.right = int32_t(ClampX(b, wraps ? INT32_MAX : qarMax(xa, xb) >> 16));
        r.top = int32_t(ClampY(b, wraps ? INT32_MIN : qarMin(ya, yb) >> 16));
        r.bottom = int32_t(ClampY(b, wraps ? INT32_MAX : qarMax(ya, yb) >> 16));
        left = qarMin<int64_t>(left, r.left), right = qarMax<int64_t>(right, r.right);
        top = qarMin<int64_t>(top, r.top), bottom = qarMax<int64_t>(bottom, r.bottom);
    }
    if (pixels == 0)
        return true;
    VerdictMap m{int32_t(left), int32_t(right), int32_t(top), int32_t(bottom), 0};
    const int64_t columns = right - left + 1, rows = bottom - top + 1;
    while ((int64_t(1) << m.shift) < ((columns + 31) >> 5))
        ++m.shift;
    if ((int64_t(1) << m.shift) > VerdictRowWords || (rows << m.shift) > VerdictMapWords ||
        rows * columns > 32 * pixels + 4096)
        return false;  // the portable path
    FacePlane* plane = PlaneFor(b, stamp);
    if (plane && m.right - m.left < 30)
        BuildNarrowVerdictMap(*plane, m, b.faceId);  // shift 0: one word a row
    else
        BuildVerdictMap(b, m, plane);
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
