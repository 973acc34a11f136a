// The render context's bitmap operations: copies, keyed and blended copies, glows and the grab
// of the frame into a bitmap. Every one clips first, then runs a plain loop per row.
#include "render/qarRenderContext.h"

#include "assets/qarBitmap.h"
#include "core/qarSystem.h"

#include <algorithm>
#include <cstring>

namespace {

// A copy rectangle after clipping: destination and source positions, size (both > 0).
struct ClipRect {
    int64_t x, y, sx, sy, w, h;
};

// Clips a w x h copy from (sx, sy) in a source of srcW x srcH to (x, y) in a destination of
// dstW x dstH. False when nothing is left. 64-bit throughout: no argument can overflow.
bool ClipCopy(int64_t x, int64_t y, int64_t sx, int64_t sy, int64_t w, int64_t h, int64_t dstW,
              int64_t dstH, int64_t srcW, int64_t srcH, ClipRect& out)
{
    if (x < 0) { w += x; sx -= x; x = 0; if (w <= 0) return false; }
    if (y < 0) { h += y; sy -= y; y = 0; if (h <= 0) return false; }
    if (sx < 0) { w += sx; x -= sx; sx = 0; if (w <= 0) return false; }
    if (sy < 0) { h += sy; y -= sy; sy = 0; if (h <= 0) return false; }
    if (x >= dstW || y >= dstH || sx >= srcW || sy >= srcH)
        return false;
    w = std::min({w, dstW - x, srcW - sx});
    h = std::min({h, dstH - y, srcH - sy});
    if (w <= 0 || h <= 0)
        return false;
    out = {x, y, sx, sy, w, h};
    return true;
}

// Holds the RGB565 pixels of a source bitmap for the length of one operation.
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

// A channel-sum accumulator: red in bits 42-62, green 21-41, blue 0-20. Sums of up to 255
// pixels never reach the next field, so one add or subtract moves all three channels.
inline uint64_t Spread(uint32_t p)
{
    return ((uint64_t)(p & 0xF800) << 31) | ((uint64_t)(p & 0x07E0) << 16) | (p & 0x1F);
}

// The glow's divider: the channel sums of a window divided by the box size, packed as RGB565.
struct BoxDivider {
    const uint16_t* div;    // qarDivTable row
    const uint16_t* scale;  // qarDivScaleTable row

    explicit BoxDivider(int64_t divisor)
        : div(qarDivTable + ((divisor - 1) / 2) * 256),
          scale(qarDivScaleTable + ((divisor - 1) / 2) * 64)
    {
    }
    // S / B = div[S & 255] + scale[S >> 8] (each an integer quotient, so one below at worst)
    uint32_t Quotient(uint32_t s) const { return (uint32_t)div[s & 255] + scale[s >> 8]; }
    uint32_t Average(uint64_t sum) const
    {
        return (Quotient((uint32_t)(sum >> 42)) << 11) |
               (Quotient((uint32_t)(sum >> 21) & 0x1FFFFF) << 5) |
               Quotient((uint32_t)sum & 0x1FFFFF);
    }
};

// d + a per channel, clamped
inline uint16_t AddSat(uint32_t a, uint32_t d)
{
    return qarDoubleSat[((a & 0xF7DF) + (d & 0xF7DF)) >> 1];
}

// Box geometry of a glow over W pixels: half width r, divisor B, and the output ranges where
// the window grows, slides, stays whole and shrinks. Output i averages source pixels
// [i - r, i + r]; pixels outside [0, W) count as black.
struct GlowRun {
    int64_t r, divisor;
    int64_t addEnd;    // outputs i < addEnd take in pixel i + r + 1
    int64_t subStart;  // outputs i >= subStart let go of pixel i - r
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

void qarRenderContext::Blit(qarBitmap* bitmap, int x, int y, int bitmapX, int bitmapY,
                            int width, int height)
{
    if (!bitmap || !Ready2D())
        return;
    const int64_t bw = bitmap->GetWidth(), bh = bitmap->GetHeight();
    ClipRect c;
    if (!ClipCopy(x, y, bitmapX, bitmapY, width ? width : bw, height ? height : bh, viewWidth,
                  viewHeight, bw, bh, c))
        return;
    SourcePixels src(bitmap);
    for (int64_t j = 0; j < c.h; ++j)
        std::memcpy(ViewRow(drawBuffer, (uint32_t)(c.y + j)) + c.x * 2,
                    src.pixels + (c.sy + j) * bw + c.sx, (size_t)c.w * 2);
}

void qarRenderContext::BlitKeyed(qarBitmap* bitmap, int x, int y, int bitmapX, int bitmapY,
                                 int width, int height)
{
    if (!bitmap || !Ready2D())
        return;
    const int64_t bw = bitmap->GetWidth(), bh = bitmap->GetHeight();
    ClipRect c;
    if (!ClipCopy(x, y, bitmapX, bitmapY, width ? width : bw, height ? height : bh, viewWidth,
                  viewHeight, bw, bh, c))
        return;
    SourcePixels src(bitmap);
    for (int64_t j = 0; j < c.h; ++j) {
        uint16_t* d = reinterpret_cast<uint16_t*>(ViewRow(drawBuffer, (uint32_t)(c.y + j))) + c.x;
        const uint16_t* s = src.pixels + (c.sy + j) * bw + c.sx;
        // d = s unless s is the key 0
        for (int64_t i = 0; i < c.w; ++i)
            d[i] = s[i] ? s[i] : d[i];
    }
}

void qarRenderContext::BlitAdditiveKeyed(qarBitmap* bitmap, int x, int y, int bitmapX,
                                         int bitmapY, int width, int height)
{
    if (!bitmap || !Ready2D())
        return;
    const int64_t bw = bitmap->GetWidth(), bh = bitmap->GetHeight();
    ClipRect c;
    if (!ClipCopy(x, y, bitmapX, bitmapY, width ? width : bw, height ? height : bh, viewWidth,
                  viewHeight, bw, bh, c))
        return;
    SourcePixels src(bitmap);
    for (int64_t j = 0; j < c.h; ++j) {
        uint16_t* d = reinterpret_cast<uint16_t*>(ViewRow(drawBuffer, (uint32_t)(c.y + j))) + c.x;
        const uint16_t* s = src.pixels + (c.sy + j) * bw + c.sx;
        // s = 0: d; d = 0: s; else d + s per channel, clamped
        for (int64_t i = 0; i < c.w; ++i) {
            const uint32_t sp = s[i], dp = d[i];
            if (sp)
                d[i] = dp ? AddSat(sp, dp) : (uint16_t)sp;
        }
    }
}

void qarRenderContext::BlitHalf(qarBitmap* bitmap, int x, int y, int bitmapX, int bitmapY,
                                int width, int height)
{
    if (!bitmap || !Ready2D())
        return;
    const int64_t bw = bitmap->GetWidth(), bh = bitmap->GetHeight();
    ClipRect c;
    if (!ClipCopy(x, y, bitmapX, bitmapY, width ? width : bw, height ? height : bh, viewWidth,
                  viewHeight, bw, bh, c))
        return;
    SourcePixels src(bitmap);
    for (int64_t j = 0; j < c.h; ++j) {
        uint16_t* d = reinterpret_cast<uint16_t*>(ViewRow(drawBuffer, (uint32_t)(c.y + j))) + c.x;
        const uint16_t* s = src.pixels + (c.sy + j) * bw + c.sx;
        // d = (s + d) / 2 per channel
        for (int64_t i = 0; i < c.w; ++i)
            d[i] = (uint16_t)(((s[i] & 0xF7DFu) + (d[i] & 0xF7DFu)) >> 1);
    }
}

void qarRenderContext::BlitGlowHorizontal(qarBitmap* bitmap, int x, int y, int bitmapX,
                                          int bitmapY, int radius, int width, int height)
{
    if (!bitmap || !Ready2D())
        return;
    const int64_t bw = bitmap->GetWidth(), bh = bitmap->GetHeight();
    ClipRect c;
    if (!ClipCopy(x, y, bitmapX, bitmapY, width ? width : bw, height ? height : bh, viewWidth,
                  viewHeight, bw, bh, c))
        return;
    SourcePixels src(bitmap);
    const GlowRun run(radius, c.w);
    const BoxDivider box(run.divisor);
    const int64_t r = run.r, W = c.w;
    const int64_t midEnd = std::max(run.addEnd, run.subStart);
    for (int64_t j = 0; j < c.h; ++j) {
        uint16_t* d = reinterpret_cast<uint16_t*>(ViewRow(drawBuffer, (uint32_t)(c.y + j))) + c.x;
        const uint16_t* s = src.pixels + (c.sy + j) * bw + c.sx;
        uint64_t sum = 0;
        for (int64_t i = 0; i < run.firstWindow; ++i)
            sum += Spread(s[i]);
        int64_t i = 0;
        // d = d + box average of s[i - r .. i + r] per channel, clamped
        for (; i < std::min(run.addEnd, run.subStart); ++i) {
            d[i] = AddSat(box.Average(sum), d[i]);
            sum += Spread(s[i + r + 1]);
        }
        if (run.addEnd > run.subStart) {
            for (; i < midEnd; ++i) {
                d[i] = AddSat(box.Average(sum), d[i]);
                sum += Spread(s[i + r + 1]) - Spread(s[i - r]);
            }
        } else {
            for (; i < midEnd; ++i)
                d[i] = AddSat(box.Average(sum), d[i]);
        }
        for (; i < W; ++i) {
            d[i] = AddSat(box.Average(sum), d[i]);
            sum -= Spread(s[i - r]);
        }
    }
}

void qarRenderContext::BlitGlowVertical(qarBitmap* bitmap, int x, int y, int bitmapX,
                                        int bitmapY, int radius, int width, int height)
{
    if (!bitmap || !Ready2D())
        return;
    const int64_t bw = bitmap->GetWidth(), bh = bitmap->GetHeight();
    ClipRect c;
    if (!ClipCopy(x, y, bitmapX, bitmapY, width ? width : bw, height ? height : bh, viewWidth,
                  viewHeight, bw, bh, c))
        return;
    SourcePixels src(bitmap);
    const GlowRun run(radius, c.h);
    const BoxDivider box(run.divisor);
    const int64_t r = run.r, H = c.h;
    const int64_t midEnd = std::max(run.addEnd, run.subStart);
    // Columns are run in strips side by side so that every step reads and writes whole rows.
    constexpr int64_t STRIP = 64;
    uint64_t sums[STRIP];
    for (int64_t x0 = 0; x0 < c.w; x0 += STRIP) {
        const int64_t n = std::min(STRIP, c.w - x0);
        const uint16_t* s = src.pixels + c.sy * bw + c.sx + x0;
        auto srcRow = [&](int64_t i) { return s + i * bw; };
        auto dstRow = [&](int64_t i) {
            return reinterpret_cast<uint16_t*>(ViewRow(drawBuffer, (uint32_t)(c.y + i))) + c.x + x0;
        };
        for (int64_t k = 0; k < n; ++k)
            sums[k] = 0;
        for (int64_t i = 0; i < run.firstWindow; ++i) {
            const uint16_t* row = srcRow(i);
            for (int64_t k = 0; k < n; ++k)
                sums[k] += Spread(row[k]);
        }
        auto output = [&](int64_t i) {
            uint16_t* d = dstRow(i);
            // d = d + box average of the column's s[i - r .. i + r] per channel, clamped
            for (int64_t k = 0; k < n; ++k)
                d[k] = AddSat(box.Average(sums[k]), d[k]);
        };
        auto add = [&](int64_t i) {
            const uint16_t* row = srcRow(i);
            for (int64_t k = 0; k < n; ++k)
                sums[k] += Spread(row[k]);
        };
        auto sub = [&](int64_t i) {
            const uint16_t* row = srcRow(i);
            for (int64_t k = 0; k < n; ++k)
                sums[k] -= Spread(row[k]);
        };
        int64_t i = 0;
        for (; i < std::min(run.addEnd, run.subStart); ++i) {
            output(i);
            add(i + r + 1);
        }
        for (; i < midEnd; ++i) {
            output(i);
            if (run.addEnd > run.subStart) {
                add(i + r + 1);
                sub(i - r);
            }
        }
        for (; i < H; ++i) {
            output(i);
            sub(i - r);
        }
    }
}

void qarRenderContext::GrabToBitmap(qarBitmap* bitmap, int x, int y, int bitmapX, int bitmapY,
                                    int width, int height)
{
    if (!bitmap || !Ready2D())
        return;
    const int64_t bw = bitmap->GetWidth(), bh = bitmap->GetHeight();
    ClipRect c;  // destination: the bitmap; source: the viewport
    if (!ClipCopy(bitmapX, bitmapY, x, y, width ? width : (int64_t)viewWidth, height ? height : (int64_t)viewHeight,
                  bw, bh, viewWidth, viewHeight, c))
        return;
    // The lock is kept: the grabbed pixels exist only in this buffer, which must not be given
    // back and regenerated from the bitmap's source.
    uint16_t* pixels = static_cast<uint16_t*>(bitmap->GetPixels(QAR_PIXEL_RGB565));
    for (int64_t j = 0; j < c.h; ++j)
        std::memcpy(pixels + (c.y + j) * bw + c.x, ViewRow(drawBuffer, (uint32_t)(c.sy + j)) + c.sx * 2,
                    (size_t)c.w * 2);
}
