#pragma once
// The projector test's verdict map, shared by the files of its instruction-set paths
// (qarProjectorTestFiller.cpp tells the whole scheme): the map's bounds from a first pass over
// the spans, the plane of face words kept for one drawing of an ID buffer, and the map rows made
// from three rows of face bits. Each path gives the face bits and reads the map its own way.
// Everything defined here has internal linkage: each file that includes it keeps its own build
// of it (and its own map and planes), compiled with that file's instruction set.
#include "core/qarKernelMath.h"
#include "raster/qarSpanFillers.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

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

// Projector columns and rows each span reaches (clamped like the lookup), from the first pass
// over the spans: all of them for a span whose coordinates wrap.
struct SpanReach {
    int32_t left, right, top, bottom;
};
SpanReach spanReach[QAR_DEVICE_SCAN_LINE_ARRAY_SIZE];

// What the first pass over the spans decides.
enum class MapPlan {
    Nothing,   // no pixel to test
    Portable,  // the map would be too large: the portable path takes the spans
    Map,       // the map is m
};

// Fills spanReach for every span of the call and bounds the map of the projector pixels they
// reach. Reading the buffer region costs far less per pixel than a pixel's own nine tests, while
// the region is not much larger than the pixels.
inline MapPlan PlanVerdictMap(const IdBuffer& b, VerdictMap& m)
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
        return MapPlan::Nothing;
    m = VerdictMap{int32_t(left), int32_t(right), int32_t(top), int32_t(bottom), 0};
    const int64_t columns = right - left + 1, rows = bottom - top + 1;
    while ((int64_t(1) << m.shift) < ((columns + 31) >> 5))
        ++m.shift;
    if ((int64_t(1) << m.shift) > VerdictRowWords || (rows << m.shift) > VerdictMapWords ||
        rows * columns > 32 * pixels + 4096)
        return MapPlan::Portable;
    return MapPlan::Map;
}

// Face bits of buffer row `row`, columns first .. first + count - 1, 32 to a word of out (then
// one zero word); columns and rows outside the buffer are zero and never read. chunk(p, inside)
// gives the face bits of the Chunk columns from address p (an integer: p may lie before the
// buffer), reading only the columns whose bits are set in inside (all Chunk bits: the whole
// chunk lies in the buffer).
template <int Chunk, class FaceChunk>
[[gnu::always_inline]] inline void FaceBits(const IdBuffer& b, int64_t row, int64_t first, int64_t count, uint32_t* out,
                                            FaceChunk chunk)
{
    static_assert(Chunk < 32 && 32 % Chunk == 0, "whole chunks to a word");
    const int64_t words = (count + 31) >> 5;
    if (row < 0 || row >= b.height) {
        std::memset(out, 0, size_t(words + 1) * sizeof(uint32_t));
        return;
    }
    const int64_t from = qarMax<int64_t>(first, 0), to = qarMin<int64_t>(first + count, b.width);
    const uintptr_t rowStart = reinterpret_cast<uintptr_t>(b.pixels + row * b.width * 2);
    for (int64_t w = 0; w < words; ++w) {
        uint32_t bits = 0;
        for (int k = 0; k < 32 / Chunk; ++k) {
            // Columns c .. c + Chunk - 1; those inside the buffer (and the requested range) are read.
            const int64_t c = first + 32 * w + Chunk * k;
            const int64_t lo = qarClamp<int64_t>(from - c, 0, Chunk), hi = qarClamp<int64_t>(to - c, lo, Chunk);
            if (hi > lo)
                bits |= chunk(rowStart + uintptr_t(c * 8), ((1u << hi) - 1) & ~((1u << lo) - 1)) << (Chunk * k);
        }
        out[w] = bits;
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
inline FacePlane* PlaneFor(const IdBuffer& b, qarIdBufferStamp stamp)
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

// Plane row y; a row of the buffer not packed yet under the stamp is packed first, by
// pack(p, y, row), which writes the face words of buffer row y to row[0 .. width).
template <class Pack>
[[gnu::always_inline]] inline const uint32_t* PlaneRow(FacePlane& p, int64_t y, Pack pack)
{
    uint32_t* row = p.words.data + (y + FacePlane::PadTop) * p.stride + FacePlane::PadLeft;
    if (uint64_t(y) < uint64_t(p.height) && !(p.packed.data[size_t(y) >> 6] >> (y & 63) & 1)) {
        p.packed.data[size_t(y) >> 6] |= uint64_t(1) << (y & 63);
        pack(p, y, row);
    }
    return row;
}

// The map rows top .. bottom from the face bits of the buffer rows around them: raw(y, first,
// count, out) writes the face bits of buffer row y (any row, those outside the buffer zero),
// columns first .. first + count - 1, 32 to a word of out, then one zero word.
template <class RawFaceBits>
[[gnu::always_inline]] inline void BuildVerdictMap(const VerdictMap& m, RawFaceBits raw)
{
    // Raw face bits of the columns left - 1 .. right + 1, bit k: column left - 1 + k, for three rows.
    const int64_t columns = int64_t(m.right) - m.left + 3;
    uint32_t rawRows[3][VerdictRowWords + 2];  // each with one zero word after its bits
    auto rawRow = [&](int64_t y) -> uint32_t* { return rawRows[(y + 3) % 3]; };
    raw(int64_t(m.top) - 1, int64_t(m.left) - 1, columns, rawRow(int64_t(m.top) - 1));
    raw(m.top, int64_t(m.left) - 1, columns, rawRow(m.top));
    const int64_t mapWords = (int64_t(m.right) - m.left + 32) >> 5;
    for (int64_t y = m.top; y <= m.bottom; ++y) {
        raw(y + 1, int64_t(m.left) - 1, columns, rawRow(y + 1));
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

// BuildVerdictMap for a map of one word a row (right - left < 30) from a plane: bits32(y, first)
// gives the face bits of plane row y, columns first .. first + 31. Raw bits past column
// right + 1 (plane columns up to left + 30, within its border) only reach map bits past right,
// which no pixel looks up.
template <class FaceBits32>
[[gnu::always_inline]] inline void BuildNarrowVerdictMap(const VerdictMap& m, FaceBits32 bits32)
{
    const int64_t first = int64_t(m.left) - 1;
    uint32_t above = bits32(int64_t(m.top) - 1, first);
    uint32_t here = bits32(m.top, first);
    uint32_t* out = verdictWords;
    // map bit j of row y: raw bits j .. j + 2 of rows y - 1 .. y + 1
    for (int64_t y = m.top; y <= m.bottom; ++y) {
        const uint32_t below = bits32(y + 1, first);
        const uint32_t v = above | here | below;
        *out++ = v | v >> 1 | v >> 2;
        above = here, here = below;
    }
}

}  // namespace
