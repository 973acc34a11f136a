// The bitmap operations of the render context: clipping at every edge, keyed, additive and
// half blits, glows and the grab, each against a per-pixel model of the operation.
#include "RenderTestSupport.h"

#include "core/qarException.h"
#include "core/qarSystem.h"
#include "device/qarMemoryDevice.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>

namespace {

class RenderContext2D : public ::testing::Test {
protected:
    static void SetUpTestSuite() { qarFillColourTables(); }
};

// The surface is 16 x 12 with the viewport at (2, 1), 10 x 8; the bitmap is 5 x 4.
constexpr uint32_t SW = 16, SH = 12, VX = 2, VY = 1, VW = 10, VH = 8, BW = 5, BH = 4;

struct ClipCase {
    int x, y, sx, sy, w, h;
};
// Every edge of the viewport and of the bitmap, sizes of 0 (the bitmap's), negative sizes,
// nothing left, and arguments at the ends of the int range.
const ClipCase kClipCases[] = {
    {0, 0, 0, 0, 0, 0},       {3, 2, 0, 0, 0, 0},
    {-2, -1, 0, 0, 0, 0},     {-2, 3, 1, 0, 0, 0},
    {7, 6, 0, 0, 0, 0},       {8, 5, 0, 0, 0, 0},
    {9, 7, 0, 0, 0, 0},       {10, 0, 0, 0, 0, 0},
    {0, 8, 0, 0, 0, 0},       {-5, 0, 0, 0, 0, 0},
    {0, -4, 0, 0, 0, 0},      {-6, -6, 0, 0, 0, 0},
    {2, 2, -2, -1, 0, 0},     {2, 2, -5, 0, 0, 0},
    {2, 2, 4, 3, 0, 0},       {2, 2, 5, 0, 0, 0},
    {2, 2, 0, 4, 0, 0},       {1, 1, 1, 1, 2, 2},
    {1, 1, 1, 1, 9, 9},       {1, 1, 0, 0, -2, 3},
    {1, 1, 0, 0, 3, -1},      {-1, -1, -1, -1, 4, 4},
    {3, 3, -2, 0, 1, 1},      {INT_MIN, 0, 0, 0, 0, 0},
    {INT_MAX, 0, 0, 0, 0, 0}, {0, 0, INT_MIN, INT_MIN, INT_MAX, INT_MAX},
    {0, 0, 0, 0, INT_MIN, 0}, {2, 2, 0, 0, INT_MAX, INT_MAX},
};

std::vector<uint16_t> BitmapPixels()
{
    std::vector<uint16_t> p(BW * BH);
    for (uint32_t i = 0; i < p.size(); ++i)
        p[i] = i % 3 == 1 ? 0 : Noise(1000 + i);  // every third pixel is the key
    p[0] = 0xFFFF;
    return p;
}

struct Frame {
    qarMemoryDevice device{SW, SH};
    std::unique_ptr<qarRenderContext> rc;
    Frame()
    {
        device.Open();
        rc = std::make_unique<qarRenderContext>(&device);
        for (uint32_t y = 0; y < SH; ++y)
            for (uint32_t x = 0; x < SW; ++x)
                SurfacePixel(*rc, x, y) = (x + y) % 4 == 0 ? 0 : Noise(y * SW + x);
        SurfacePixel(*rc, VX + 1, VY) = 0xFFFF;
        rc->SetViewport(VX, VY, VW, VH);
    }
    uint16_t Before(uint32_t x, uint32_t y) const
    {
        if (x == VX + 1 && y == VY)
            return 0xFFFF;
        return (x + y) % 4 == 0 ? 0 : Noise(y * SW + x);
    }
};

// Runs op on every clip case and compares the whole surface with the model: pixel (i, j) of the
// requested rectangle moves bitmap (sx + i, sy + j) onto viewport (x + i, y + j) when both lie
// inside; combine gives the new frame pixel from the bitmap and frame pixels.
void CheckAgainstModel(const char* name, const std::function<void(qarRenderContext&, qarBitmap*, const ClipCase&)>& op,
                       const std::function<uint16_t(uint16_t s, uint16_t d)>& combine)
{
    const std::vector<uint16_t> source = BitmapPixels();
    for (const ClipCase& c : kClipCases) {
        SCOPED_TRACE(testing::Message() << name << " at " << c.x << "," << c.y << " from " << c.sx << "," << c.sy
                                        << " size " << c.w << "x" << c.h);
        Frame f;
        TestBitmap bitmap(BW, BH, source);
        op(*f.rc, &bitmap, c);
        const int64_t w = c.w ? (int64_t)c.w : BW, h = c.h ? (int64_t)c.h : BH;
        for (uint32_t y = 0; y < SH; ++y)
            for (uint32_t x = 0; x < SW; ++x) {
                uint16_t want = f.Before(x, y);
                const bool inView = x >= VX && x < VX + VW && y >= VY && y < VY + VH;
                const int64_t i = (int64_t)x - VX - c.x, j = (int64_t)y - VY - c.y;
                const int64_t bx = (int64_t)c.sx + i, by = (int64_t)c.sy + j;
                if (inView && i >= 0 && i < w && j >= 0 && j < h && bx >= 0 && bx < BW && by >= 0 && by < BH)
                    want = combine(source[by * BW + bx], want);
                ASSERT_EQ(SurfacePixel(*f.rc, x, y), want) << "at " << x << "," << y;
            }
        EXPECT_EQ(bitmap.Cache(QAR_PIXEL_RGB565).lockCount, 0);
    }
}

}  // namespace

TEST_F(RenderContext2D, BlitClipsAtEveryEdge)
{
    CheckAgainstModel(
        "Blit",
        [](qarRenderContext& rc, qarBitmap* b, const ClipCase& c) { rc.Blit(b, c.x, c.y, c.sx, c.sy, c.w, c.h); },
        [](uint16_t s, uint16_t) { return s; });
}

TEST_F(RenderContext2D, BlitKeyedSkipsTheKey)
{
    CheckAgainstModel(
        "BlitKeyed",
        [](qarRenderContext& rc, qarBitmap* b, const ClipCase& c) { rc.BlitKeyed(b, c.x, c.y, c.sx, c.sy, c.w, c.h); },
        [](uint16_t s, uint16_t d) { return s ? s : d; });
}

TEST_F(RenderContext2D, BlitAdditiveKeyed)
{
    CheckAgainstModel(
        "BlitAdditiveKeyed",
        [](qarRenderContext& rc, qarBitmap* b, const ClipCase& c) {
            rc.BlitAdditiveKeyed(b, c.x, c.y, c.sx, c.sy, c.w, c.h);
        },
        [](uint16_t s, uint16_t d) { return s == 0   ? d
                                            : d == 0 ? s
                                                     : TableAdd(s, d); });

    // Onto black the bitmap pixel is stored unchanged; onto white, white stays (for pixels
    // whose red and green are at least 2: the sum drops each channel's lowest bit first).
    qarMemoryDevice dev(3, 1);
    dev.Open();
    qarRenderContext rc(&dev);
    TestBitmap dim(3, 1, {0x0841, 0xF81F, 0x0000}), bright(3, 1, {0x1082, 0xFFFF, 0x0000});
    for (uint32_t x = 0; x < 3; ++x)
        SurfacePixel(rc, x, 0) = 0;
    rc.BlitAdditiveKeyed(&dim, 0, 0);
    EXPECT_EQ(SurfacePixel(rc, 0, 0), 0x0841);
    EXPECT_EQ(SurfacePixel(rc, 1, 0), 0xF81F);
    EXPECT_EQ(SurfacePixel(rc, 2, 0), 0x0000);
    for (uint32_t x = 0; x < 3; ++x)
        SurfacePixel(rc, x, 0) = 0xFFFF;
    rc.BlitAdditiveKeyed(&bright, 0, 0);
    for (uint32_t x = 0; x < 3; ++x)
        EXPECT_EQ(SurfacePixel(rc, x, 0), 0xFFFF);
}

TEST_F(RenderContext2D, BlitHalfAveragesWithoutKey)
{
    CheckAgainstModel(
        "BlitHalf",
        [](qarRenderContext& rc, qarBitmap* b, const ClipCase& c) { rc.BlitHalf(b, c.x, c.y, c.sx, c.sy, c.w, c.h); },
        [](uint16_t s, uint16_t d) { return (uint16_t)(((s & 0xF7DF) + (d & 0xF7DF)) >> 1); });
}

TEST_F(RenderContext2D, GlowOfRadiusZeroIsAdditiveWithoutKey)
{
    for (bool vertical : {false, true})
        CheckAgainstModel(
            vertical ? "BlitGlowVertical" : "BlitGlowHorizontal",
            [vertical](qarRenderContext& rc, qarBitmap* b, const ClipCase& c) {
                vertical ? rc.BlitGlowVertical(b, c.x, c.y, c.sx, c.sy, 0, c.w, c.h)
                         : rc.BlitGlowHorizontal(b, c.x, c.y, c.sx, c.sy, 0, c.w, c.h);
            },
            [](uint16_t s, uint16_t d) { return TableAdd(s, d); });
}

namespace {

// The glow of one clipped row of W source pixels, computed window by window: output i averages
// source pixels [i - r, i + r] inside the row (outside counts as black) by the box divisor,
// through the two division tables.
std::vector<uint16_t> GlowModel(const std::vector<uint16_t>& row, int radius)
{
    const int64_t W = (int64_t)row.size();
    radius = std::max(radius, 0);
    const int64_t k = 2 * radius < 256 ? 2 * radius + 1 : 255, r = k / 2;
    const int64_t B = r + 1 > W ? 2 * W - 1 : k;
    const uint16_t* div = qarDivTable + (B - 1) / 2 * 256;
    const uint16_t* scale = qarDivScaleTable + (B - 1) / 2 * 64;
    auto q = [&](uint32_t s) { return (uint32_t)div[s & 255] + scale[s >> 8]; };
    std::vector<uint16_t> out(W);
    for (int64_t i = 0; i < W; ++i) {
        uint32_t red = 0, green = 0, blue = 0;
        for (int64_t t = std::max<int64_t>(0, i - r); t <= std::min(W - 1, i + r); ++t) {
            red += row[t] >> 11;
            green += (row[t] >> 5) & 63;
            blue += row[t] & 31;
        }
        out[i] = (uint16_t)(q(red) << 11 | q(green) << 5 | q(blue));
    }
    return out;
}

}  // namespace

TEST_F(RenderContext2D, GlowWindowsGrowSlideAndShrink)
{
    // Radii where the kernel is narrower than the row, between one and two rows wide, and wider
    // than two rows (the whole row in every window), for rows of several lengths; vertical runs
    // on the transposed bitmap, wide enough to cross the column strips.
    const int radii[] = {-4, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 60, 127, 128, 1000};
    for (uint32_t W : {1u, 2u, 10u, 23u}) {
        const uint32_t rows = 70;  // also the width of the transposed bitmap
        std::vector<uint16_t> pixels(W * rows), transposed(W * rows);
        for (uint32_t y = 0; y < rows; ++y)
            for (uint32_t x = 0; x < W; ++x)
                transposed[x * rows + y] = pixels[y * W + x] = Noise(y * 31 + x * 7 + W);
        TestBitmap across(W, rows, pixels), down(rows, W, transposed);
        for (int radius : radii) {
            SCOPED_TRACE(testing::Message() << "width " << W << " radius " << radius);
            for (bool vertical : {false, true}) {
                qarMemoryDevice dev(80, 80);
                dev.Open();
                qarRenderContext rc(&dev);
                auto before = [](uint32_t x, uint32_t y) { return Noise(5000 + y * 80 + x); };
                for (uint32_t y = 0; y < 80; ++y)
                    for (uint32_t x = 0; x < 80; ++x)
                        SurfacePixel(rc, x, y) = before(x, y);
                if (vertical)
                    rc.BlitGlowVertical(&down, 3, 1, 0, 0, radius);
                else
                    rc.BlitGlowHorizontal(&across, 1, 2, 0, 0, radius);
                // Row y of the first bitmap is column y of the second.
                for (uint32_t y = 0; y < rows; ++y) {
                    const std::vector<uint16_t> row(pixels.begin() + y * W, pixels.begin() + (y + 1) * W);
                    const std::vector<uint16_t> glow = GlowModel(row, radius);
                    for (uint32_t x = 0; x < W; ++x) {
                        const uint32_t fx = vertical ? 3 + y : 1 + x, fy = vertical ? 1 + x : 2 + y;
                        ASSERT_EQ(SurfacePixel(rc, fx, fy), TableAdd(glow[x], before(fx, fy)))
                            << (vertical ? "vertical" : "horizontal") << " at " << x << " of line " << y;
                    }
                }
            }
        }
    }
}

TEST_F(RenderContext2D, GlowEdgesAreDarkerAndTheMiddleKeepsTheColour)
{
    // A uniform grey row of 20 on black, radius 2 (box of 5): the middle keeps the grey (or one
    // below, the tables' rounding), the first and last pixels average over three of five.
    const uint16_t grey = (20 << 11) | (40 << 5) | 20;
    TestBitmap b(20, 1, std::vector<uint16_t>(20, grey));
    qarMemoryDevice dev(20, 1);
    dev.Open();
    qarRenderContext rc(&dev);
    rc.BlitGlowHorizontal(&b, 0, 0, 0, 0, 2);
    const uint16_t middle = SurfacePixel(rc, 10, 0), edge = SurfacePixel(rc, 0, 0);
    EXPECT_NEAR(middle >> 11, 20, 1);
    EXPECT_NEAR((middle >> 5) & 63, 40, 1);
    EXPECT_NEAR(edge >> 11, 12, 1);  // 3 x 20 / 5
    EXPECT_NEAR((edge >> 5) & 63, 24, 1);
    EXPECT_EQ(SurfacePixel(rc, 19, 0), edge);
}

TEST_F(RenderContext2D, GrabToBitmapClipsBothWays)
{
    for (const ClipCase& c : kClipCases) {
        SCOPED_TRACE(testing::Message() << "grab from " << c.x << "," << c.y << " to " << c.sx << "," << c.sy
                                        << " size " << c.w << "x" << c.h);
        Frame f;
        std::vector<uint16_t> source(BW * BH);
        for (uint32_t i = 0; i < source.size(); ++i)
            source[i] = Noise(77 + i);
        TestBitmap bitmap(BW, BH, source);
        f.rc->GrabToBitmap(&bitmap, c.x, c.y, c.sx, c.sy, c.w, c.h);
        const uint16_t* grabbed = static_cast<const uint16_t*>(bitmap.Cache(QAR_PIXEL_RGB565).pixels);
        const int64_t w = c.w ? (int64_t)c.w : VW, h = c.h ? (int64_t)c.h : VH;
        for (uint32_t by = 0; by < BH; ++by)
            for (uint32_t bx = 0; bx < BW; ++bx) {
                const int64_t i = (int64_t)bx - c.sx, j = (int64_t)by - c.sy;
                const int64_t vx = c.x + i, vy = c.y + j;
                uint16_t want = source[by * BW + bx];
                if (i >= 0 && i < w && j >= 0 && j < h && vx >= 0 && vx < VW && vy >= 0 && vy < VH)
                    want = f.Before(VX + vx, VY + vy);
                if (grabbed)
                    ASSERT_EQ(grabbed[by * BW + bx], want) << bx << "," << by;
                else
                    ASSERT_EQ(want, source[by * BW + bx]);  // nothing to grab: never generated
            }
    }
}

TEST_F(RenderContext2D, NullBitmapDrawsNothing)
{
    Frame f;
    f.rc->Blit(nullptr, 0, 0);
    f.rc->BlitGlowVertical(nullptr, 0, 0, 0, 0, 3);
    f.rc->GrabToBitmap(nullptr, 0, 0);
    for (uint32_t y = 0; y < SH; ++y)
        for (uint32_t x = 0; x < SW; ++x)
            ASSERT_EQ(SurfacePixel(*f.rc, x, y), f.Before(x, y));
}

// The 2D operations draw on 16-bit frames. On 24- and 32-bit frames each refuses with an engine
// error naming itself and the format, and the frame stays as it was; on RGB555 and RGB565 they
// draw.
TEST_F(RenderContext2D, OnlySixteenBitFramesTakeTheOperations)
{
    struct Op {
        const char* name;
        std::function<void(qarRenderContext&, qarBitmap*)> run;
    } ops[] = {
        {"Blit", [](qarRenderContext& rc, qarBitmap* b) { rc.Blit(b, 1, 1); }},
        {"BlitKeyed", [](qarRenderContext& rc, qarBitmap* b) { rc.BlitKeyed(b, 1, 1); }},
        {"BlitAdditiveKeyed", [](qarRenderContext& rc, qarBitmap* b) { rc.BlitAdditiveKeyed(b, 1, 1); }},
        {"BlitHalf", [](qarRenderContext& rc, qarBitmap* b) { rc.BlitHalf(b, 1, 1); }},
        {"BlitGlowHorizontal", [](qarRenderContext& rc, qarBitmap* b) { rc.BlitGlowHorizontal(b, 1, 1, 0, 0, 2); }},
        {"BlitGlowVertical", [](qarRenderContext& rc, qarBitmap* b) { rc.BlitGlowVertical(b, 1, 1, 0, 0, 2); }},
        {"GrabToBitmap", [](qarRenderContext& rc, qarBitmap* b) { rc.GrabToBitmap(b, 1, 1); }},
        {"DarkenAlternateLines", [](qarRenderContext& rc, qarBitmap*) { rc.DarkenAlternateLines(); }},
        {"Invert", [](qarRenderContext& rc, qarBitmap*) { rc.Invert(); }},
        {"Fade", [](qarRenderContext& rc, qarBitmap*) { rc.Fade(0.2f); }},
    };
    struct Format {
        qarPixelFormat format;
        const char* name;  // null: the operations draw
    } formats[] = {{QAR_PIXEL_RGB24, "24-bit RGB"},
                   {QAR_PIXEL_RGB32, "32-bit RGB"},
                   {QAR_PIXEL_RGB555, nullptr},
                   {QAR_PIXEL_RGB565, nullptr}};
    for (const Format& f : formats)
        for (const Op& op : ops) {
            SCOPED_TRACE(std::string(op.name) + " on format " + std::to_string(int(f.format)));
            qarMemoryDevice device(SW, SH, f.format);
            device.Open();
            qarRenderContext rc(&device);
            const size_t bytes = size_t(SH) * uint32_t(rc.pitch);
            for (size_t i = 0; i < bytes; ++i)
                rc.drawBuffer[i] = uint8_t(i * 7 + 1);
            const std::vector<uint8_t> before(rc.drawBuffer, rc.drawBuffer + bytes);
            TestBitmap bitmap(BW, BH, BitmapPixels());
            std::string message;
            try {
                op.run(rc, &bitmap);
            } catch (const qarLogic& e) {
                message = e.message.GetText();
            }
            const std::vector<uint8_t> after(rc.drawBuffer, rc.drawBuffer + bytes);
            if (f.name) {
                EXPECT_EQ(message, std::string(op.name) + " is not available on " + f.name +
                                       " frames: the 2D operations draw on 16-bit frames only");
                EXPECT_EQ(after, before);
            } else {
                EXPECT_EQ(message, "");
                if (std::string(op.name) != "GrabToBitmap") {
                    EXPECT_NE(after, before);
                }
            }
        }
}
