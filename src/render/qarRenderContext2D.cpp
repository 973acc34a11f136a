// The render context's bitmap operations: copies, keyed and blended copies, glows and the grab
// of the frame into a bitmap. Every one clips first, then runs a plain loop per row.
#include "render/qarRenderContext.h"

#include "assets/qarBitmap.h"
#include "core/qarSystem.h"
#include "raster/qarPixelRows.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// A copy rectangle after clipping: destination and source positions, size (both > 0).
struct ClipRect {
    int64_t x, y, sx, sy, w, h;
};

// Clips a w x h copy from (sx, sy) in a source of srcW x srcH to (x, y) in a destination of
// dstW x dstH. False when nothing is left. 64-bit throughout: no argument can overflow.
bool ClipCopy(int64_t x, int64_t y, int64_t sx, int64_t sy, int64_t w, int64_t h, int64_t dstW, int64_t dstH,
              int64_t srcW, int64_t srcH, ClipRect& out)
{
    if (x < 0) {
        w += x;
        sx -= x;
        x = 0;
        if (w <= 0)
            return false;
    }
    if (y < 0) {
        h += y;
        sy -= y;
        y = 0;
        if (h <= 0)
            return false;
    }
    if (sx < 0) {
        w += sx;
        x -= sx;
        sx = 0;
        if (w <= 0)
            return false;
    }
    if (sy < 0) {
        h += sy;
        y -= sy;
        sy = 0;
        if (h <= 0)
            return false;
    }
    if (x >= dstW || y >= dstH || sx >= srcW || sy >= srcH)
        return false;
    w = std::min({w, dstW - x, srcW - sx});
    h = std::min({h, dstH - y, srcH - sy});
    if (w <= 0 || h <= 0)
        return false;
    out = {x, y, sx, sy, w, h};
    return true;
}

// The bitmap's rectangle at (bitmapX, bitmapY), width x height (0: the bitmap's own size),
// placed at (x, y) and clipped to a view of viewWidth x viewHeight; false when nothing is left.
bool ClipBitmap(qarBitmap* bitmap, int64_t x, int64_t y, int64_t bitmapX, int64_t bitmapY, int64_t width,
                int64_t height, int64_t viewWidth, int64_t viewHeight, ClipRect& c)
{
    const int64_t bw = bitmap->GetWidth(), bh = bitmap->GetHeight();
    return ClipCopy(x, y, bitmapX, bitmapY, width ? width : bw, height ? height : bh, viewWidth, viewHeight, bw, bh, c);
}

// Holds the RGB565 pixels of a source bitmap for the length of one operation. The lock is given
// back at the end: the pixels are only read, and a buffer left locked by every draw could never
// be given back when memory runs short.
class SourcePixels {
public:
    explicit SourcePixels(qarBitmap* b)
        : bitmap(b), pixels(static_cast<const uint16_t*>(b->GetPixels(QAR_PIXEL_RGB565)))
    {
    }
    ~SourcePixels() { bitmap->ReleasePixels(QAR_PIXEL_RGB565); }
    SourcePixels(const SourcePixels&) = delete;
    SourcePixels& operator=(const SourcePixels&) = delete;

    qarBitmap* bitmap;
    const uint16_t* pixels;
};

// Box geometry of a glow over W pixels: half width r, divisor B, and the output ranges where
// the window grows, slides, stays whole and shrinks. Output i averages source pixels
// [i - r, i + r]; pixels outside [0, W) count as black.
struct GlowRun {
    int64_t r, divisor;
    int64_t addEnd;       // outputs i < addEnd take in pixel i + r + 1
    int64_t subStart;     // outputs i >= subStart let go of pixel i - r
    int64_t firstWindow;  // pixels in the first window

    GlowRun(int64_t radius, int64_t W)
    {
        radius = std::max<int64_t>(radius, 0);
        const int64_t k = 2 * radius < 256 ? 2 * radius + 1 : 255;
        r = k >> 1;
        divisor = r + 1 > W ? 2 * W - 1 : k;
        firstWindow = std::min(r + 1, W);
        addEnd = std::clamp<int64_t>(W - r - 1, 0, W);
        subStart = std::clamp<int64_t>(r, 0, W);
    }
};

}  // namespace

// Clips the bitmap's rectangle (0 width or height: the whole bitmap) to the viewport and hands
// every row that lands inside to row(destination, source, pixels).
template <class Row>
void qarRenderContext::BlitRows(const char* operation, qarBitmap* bitmap, int x, int y, int bitmapX, int bitmapY,
                                int width, int height, Row row)
{
    if (!Ready2D(operation) || !bitmap)
        return;
    const int64_t bw = bitmap->GetWidth();
    ClipRect c;
    if (!ClipBitmap(bitmap, x, y, bitmapX, bitmapY, width, height, viewWidth, viewHeight, c))
        return;
    SourcePixels src(bitmap);
    for (int64_t j = 0; j < c.h; ++j) {
        uint16_t* d = reinterpret_cast<uint16_t*>(ViewRow(drawBuffer, (uint32_t)(c.y + j))) + c.x;
        const uint16_t* s = src.pixels + (c.sy + j) * bw + c.sx;
        row(d, s, (uint32_t)c.w);
    }
}

void qarRenderContext::Blit(qarBitmap* bitmap, int x, int y, int bitmapX, int bitmapY, int width, int height)
{
    // d = s
    BlitRows("Blit", bitmap, x, y, bitmapX, bitmapY, width, height,
             [](uint16_t* d, const uint16_t* s, uint32_t n) { std::memcpy(d, s, size_t(n) * 2); });
}

void qarRenderContext::BlitKeyed(qarBitmap* bitmap, int x, int y, int bitmapX, int bitmapY, int width, int height)
{
    // d = s unless s is the key 0
    BlitRows("BlitKeyed", bitmap, x, y, bitmapX, bitmapY, width, height,
             [](uint16_t* d, const uint16_t* s, uint32_t n) { qarRowKeyed(d, s, n); });
}

void qarRenderContext::BlitAdditiveKeyed(qarBitmap* bitmap, int x, int y, int bitmapX, int bitmapY, int width,
                                         int height)
{
    // s = 0: d; d = 0: s; else d + s per channel, clamped
    BlitRows("BlitAdditiveKeyed", bitmap, x, y, bitmapX, bitmapY, width, height,
             [](uint16_t* d, const uint16_t* s, uint32_t n) { qarRowAdditiveKeyed(d, s, n); });
}

void qarRenderContext::BlitHalf(qarBitmap* bitmap, int x, int y, int bitmapX, int bitmapY, int width, int height)
{
    // d = (s + d) / 2 per channel
    BlitRows("BlitHalf", bitmap, x, y, bitmapX, bitmapY, width, height,
             [](uint16_t* d, const uint16_t* s, uint32_t n) { qarRowHalf(d, s, n); });
}

void qarRenderContext::BlitGlowHorizontal(qarBitmap* bitmap, int x, int y, int bitmapX, int bitmapY, int radius,
                                          int width, int height)
{
    if (!Ready2D("BlitGlowHorizontal") || !bitmap)
        return;
    const int64_t bw = bitmap->GetWidth();
    ClipRect c;
    if (!ClipBitmap(bitmap, x, y, bitmapX, bitmapY, width, height, viewWidth, viewHeight, c))
        return;
    SourcePixels src(bitmap);
    const GlowRun run(radius, c.w);
    const qarBoxDivisor divisor((uint32_t)run.divisor);
    const int64_t W = c.w;
    // Bands of 16 rows, interleaved so that the sixteen rows slide side by side; the two band
    // buffers grow to the widest glow seen and are kept (no allocation per frame).
    static thread_local std::vector<uint16_t> band, averages;
    if (band.size() < (size_t)W * 16) {
        band.resize((size_t)W * 16);
        averages.resize((size_t)W * 16);
    }
    uint16_t* const t = band.data();
    uint16_t* const a = averages.data();
    constexpr int64_t CHUNK = 512;
    static thread_local uint16_t rowsOut[16][CHUNK];
    for (int64_t j0 = 0; j0 < c.h; j0 += 16) {
        const int64_t rows = std::min<int64_t>(16, c.h - j0);
        const uint16_t* in[16];  // the band's rows, the last repeated to fill sixteen
        for (int64_t k = 0; k < 16; ++k)
            in[k] = src.pixels + (c.sy + j0 + std::min(k, rows - 1)) * bw + c.sx;
        qarInterleaveRows16(in, W, t);  // t[i * 16 + k] = pixel i of row k
        qarGlowRows16(t, a, W, run.r, run.firstWindow, run.addEnd, run.subStart, divisor);
        uint16_t* const out[16] = {rowsOut[0],  rowsOut[1],  rowsOut[2],  rowsOut[3], rowsOut[4],  rowsOut[5],
                                   rowsOut[6],  rowsOut[7],  rowsOut[8],  rowsOut[9], rowsOut[10], rowsOut[11],
                                   rowsOut[12], rowsOut[13], rowsOut[14], rowsOut[15]};
        for (int64_t start = 0; start < W; start += CHUNK) {
            const int64_t n = std::min<int64_t>(CHUNK, W - start);
            qarSplitRows16(a + start * 16, n, out);
            // d = d + a per channel, clamped
            for (int64_t k = 0; k < rows; ++k)
                qarRowAdditive(reinterpret_cast<uint16_t*>(ViewRow(drawBuffer, (uint32_t)(c.y + j0 + k))) + c.x + start,
                               rowsOut[k], (uint32_t)n);
        }
    }
}

void qarRenderContext::BlitGlowVertical(qarBitmap* bitmap, int x, int y, int bitmapX, int bitmapY, int radius,
                                        int width, int height)
{
    if (!Ready2D("BlitGlowVertical") || !bitmap)
        return;
    const int64_t bw = bitmap->GetWidth();
    ClipRect c;
    if (!ClipBitmap(bitmap, x, y, bitmapX, bitmapY, width, height, viewWidth, viewHeight, c))
        return;
    SourcePixels src(bitmap);
    const GlowRun run(radius, c.h);
    const qarBoxDivisor divisor((uint32_t)run.divisor);
    const int64_t r = run.r, H = c.h;
    // Columns side by side in strips, so that every step reads and writes whole rows; the
    // channel sums of a column fit 16 bits (at most 255 x 63).
    constexpr int64_t STRIP = 512;
    uint16_t red[STRIP], green[STRIP], blue[STRIP], averages[STRIP];
    for (int64_t x0 = 0; x0 < c.w; x0 += STRIP) {
        const uint32_t n = (uint32_t)std::min(STRIP, c.w - x0);
        const uint16_t* s = src.pixels + c.sy * bw + c.sx + x0;
        for (uint32_t k = 0; k < n; ++k)
            red[k] = green[k] = blue[k] = 0;
        for (int64_t i = 0; i < run.firstWindow; ++i)
            qarRowAddChannels(red, green, blue, s + i * bw, n);
        for (int64_t i = 0; i < H; ++i) {
            // a = box average of the column's s[i - r .. i + r]
            qarRowGlowAverages(red, green, blue, averages, n, divisor);
            // d = d + a per channel, clamped
            qarRowAdditive(reinterpret_cast<uint16_t*>(ViewRow(drawBuffer, (uint32_t)(c.y + i))) + c.x + x0, averages,
                           n);
            if (i < run.addEnd)
                qarRowAddChannels(red, green, blue, s + (i + r + 1) * bw, n);
            if (i >= run.subStart)
                qarRowSubtractChannels(red, green, blue, s + (i - r) * bw, n);
        }
    }
}

void qarRenderContext::GrabToBitmap(qarBitmap* bitmap, int x, int y, int bitmapX, int bitmapY, int width, int height)
{
    if (!Ready2D("GrabToBitmap") || !bitmap)
        return;
    const int64_t bw = bitmap->GetWidth(), bh = bitmap->GetHeight();
    ClipRect c;  // destination: the bitmap; source: the viewport
    if (!ClipCopy(bitmapX, bitmapY, x, y, width ? width : (int64_t)viewWidth, height ? height : (int64_t)viewHeight, bw,
                  bh, viewWidth, viewHeight, c))
        return;
    // The lock is kept: the grabbed pixels exist only in this buffer, which must not be given
    // back and regenerated from the bitmap's source.
    uint16_t* pixels = static_cast<uint16_t*>(bitmap->GetPixels(QAR_PIXEL_RGB565));
    for (int64_t j = 0; j < c.h; ++j)
        std::memcpy(pixels + (c.y + j) * bw + c.x, ViewRow(drawBuffer, (uint32_t)(c.sy + j)) + c.sx * 2,
                    (size_t)c.w * 2);
}
