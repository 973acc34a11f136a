// The projector test filler: pixels of a face that the projector camera did not see go black.
//
// A pixel's verdict depends only on its projector pixel (x, y) = (r0 >> 16, r1 >> 16): it is
// kept when the face lies at one of the buffer pixels x - 1 .. x + 1 of rows y - 1 .. y + 1.
// The portable path slides that 3 x 3 window along each span and reuses the columns it has
// tested. The AVX-512 and AVX2 paths first make a verdict map, one bit per projector pixel, of
// the region that all the spans of the call reach (each buffer pixel read once;
// qarProjectorTestMap.h), then take 16 (AVX-512) or 8 (AVX2) pixels at a time: the few map words
// a span reaches stay in a register, and each pixel takes its bit with one permute (or, on the
// AVX2 path past eight map words, one gather) and one shift. The calls of one frame read one
// drawing of the buffer (one stamp): the face words of its rows are packed once, on first use,
// into a plane with zero borders, from which the map rows of every call are read without edge
// cases.
#include "raster/qarSpanFillers.h"

#include "core/qarProcessor.h"

#if QAR_X86_PATHS
// qarProjectorTestFillerAvx512.cpp, qarProjectorTestFillerAvx2.cpp: false when the portable path
// is to take the spans.
bool qarProjectorTestAvx512(const uint32_t* pixels, int32_t width, int32_t height, uint32_t faceId,
                            qarIdBufferStamp stamp);
bool qarProjectorTestAvx2(const uint32_t* pixels, int32_t width, int32_t height, uint32_t faceId,
                          qarIdBufferStamp stamp);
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
};

// One span on the portable path: r0 and r1 (signed 16.16) stepped by dr0, dr1, wrapping.
void SpanPortable(const IdBuffer& b, uint16_t* d, int n, uint32_t r0, uint32_t r1, uint32_t dr0, uint32_t dr1)
{
    const uint32_t* rows[3] = {};
    int64_t lastY = INT64_MIN;  // no row yet
    int32_t lastX = 0;
    bool left = false, middle = false, right = false;  // the face in columns lastX - 1, lastX, lastX + 1
    // d = 0 unless one of the columns x - 1, x, x + 1 holds the face in rows y - 1 .. y + 1
    for (int i = 0; i < n; ++i, r0 += dr0, r1 += dr1) {
        const int32_t x = int32_t(r0) >> 16, y = int32_t(r1) >> 16;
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

// The verdict-map path in use; null: the portable path.
using MapPath = bool (*)(const uint32_t*, int32_t, int32_t, uint32_t, qarIdBufferStamp);
constinit MapPath gMapPath = nullptr;

void Select(qarPath path)
{
    gMapPath = nullptr;
#if QAR_X86_PATHS
    if (path == qarPath::Avx512)
        gMapPath = qarProjectorTestAvx512;
    else if (path == qarPath::Avx2)
        gMapPath = qarProjectorTestAvx2;
#endif
}

[[maybe_unused]] const bool kRegistered = qarRegisterKernel(qarKernel::ProjectorTest, Select);

}  // namespace

void qarFillProjectorTestStamped(const uint32_t* pixels, int32_t width, int32_t height, uint32_t faceId,
                                 qarIdBufferStamp stamp)
{
    if (!pixels || width <= 0 || height <= 0)
        return;
    if (gMapPath && gMapPath(pixels, width, height, faceId, stamp))
        return;
    ForEachSpan(IdBuffer{pixels, width, height, faceId}, SpanPortable);
}

void qarFillProjectorTest(const uint32_t* pixels, int32_t width, int32_t height, uint32_t faceId)
{
    qarFillProjectorTestStamped(pixels, width, height, faceId, {});
}
