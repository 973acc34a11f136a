// Construction, limits, Clear, viewport, presents and the whole-viewport effects of the render
// context, on memory devices.
#include "RenderTestSupport.h"

#include "core/qarException.h"
#include "core/qarSystem.h"
#include "device/qarMemoryDevice.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each test builds a render context over a memory device or a caller's buffer, runs one operation
// and compares fields or pixels with values worked out in the test itself. The colour tables are
// filled before the first test because the effects and expected values depend on them, and the
// global background colour is put back to black after each test. Pixel tests follow one order:
// fill the whole surface, narrow the viewport, run the operation, then check the pixels outside
// the viewport too, so that a stray write shows up as well as a wrong result.
class RenderContext : public ::testing::Test {
protected:
    static void SetUpTestSuite() { qarFillColourTables(); }
    // The background colour is set without naming a context, so it would outlive the test that
    // changed it and reach later contexts.
    void TearDown() override { qarSetBackgroundColour(0, 0, 0); }
};

// Compared with the exception text character for character. The literals join without a separator,
// so the space at the end of a piece is part of the message.
const char* kHeightMessage =
    "Your window height is too big. Maximum supported in this version is 4000. You can recompile "
    "the qar3D engine with the #define QAR_DEVICE_SCAN_LINE_ARRAY_SIZE \"height max\" definition "
    "where \"height max\" is your maximal window height.";

// Gives each pixel a value that can be recomputed from its position, so tests need no copy of the
// old frame: on a surface 9 wide with seed 7, pixel (2, 1) holds Noise(7 + 9 + 2).
void FillNoise(qarRenderContext& rc, uint32_t seed = 0)
{
    // The loops run over the surface rather than the viewport, so the border that must stay
    // unchanged is filled as well.
    for (uint32_t y = 0; y < rc.surfaceHeight; ++y)
        for (uint32_t x = 0; x < rc.surfaceWidth; ++x)
            SurfacePixel(rc, x, y) = Noise(seed + y * rc.surfaceWidth + x);
}

// Tests against the viewport the context has now, so call it before the viewport is moved or
// reset. The far edges are exclusive: a viewport of 5 x 3 at (1, 1) covers x 1 to 5 and y 1 to 3.
bool InViewport(const qarRenderContext& rc, uint32_t x, uint32_t y)
{
    return x >= rc.viewX && x < rc.viewX + rc.viewWidth && y >= rc.viewY && y < rc.viewY + rc.viewHeight;
}

}  // namespace

TEST_F(RenderContext, BuildsOnBothDevicePathsAndOffscreen)
{
    // The pitch of 96 differs from the 80 bytes that 40 pixels need, and the screen size differs
    // from the frame size, so mixing up either pair makes a check fail.
    qarMemoryDevice direct(40, 30, QAR_PIXEL_RGB565, qarMemoryDevice::DIRECT, 96, 640, 480);
    direct.Open();
    qarRenderContext a(&direct);
    EXPECT_EQ(a.drawBuffer, direct.GetPixels());
    EXPECT_EQ(a.directBuffer, direct.GetPixels());
    EXPECT_EQ(a.ownBuffer, nullptr);
    EXPECT_EQ(a.pitch, 96);
    EXPECT_EQ(a.screenWidth, 640u);
    EXPECT_EQ(a.screenHeight, 480u);
    EXPECT_EQ(a.pixelFormat, 2);
    EXPECT_EQ(a.offscreen, 0);
    EXPECT_EQ(a.GetFrameBuffer(), a.drawBuffer);
    EXPECT_EQ(a.clipX1, 40);
    EXPECT_EQ(a.clipY1, 30);
    EXPECT_EQ(a.viewWidth, 40u);
    EXPECT_EQ(a.viewHeight, 30u);
    // 40 x 30 and 640 x 480 are both 4:3, which goes with an aspect of 1.
    EXPECT_FLOAT_EQ(a.aspect, 1.0f);
    EXPECT_DOUBLE_EQ(a.inverseFar, 0.0001);
    EXPECT_NEAR(a.depthScale, 214750515.40518606, 1e-3);
    // The unit is the reciprocal of the scale above: the two expected numbers multiply to 1 within
    // rounding.
    EXPECT_NEAR(a.depthUnit, 4.6565662397281065e-09, 1e-20);
    EXPECT_EQ(a.depthBias, 0.0);
    EXPECT_EQ(a.depthMax, 2147483647.0);
    EXPECT_NE(a.ownedSpanLists, nullptr);
    for (uint32_t y = 0; y < 30; ++y)
        EXPECT_EQ(a.spanLists[y], nullptr);

    // On the locked path the context draws into a buffer of its own with packed lines, 40 x 2 = 80
    // bytes, and keeps the device's 100 separately for presenting.
    qarMemoryDevice locked(40, 30, QAR_PIXEL_RGB555, qarMemoryDevice::LOCKED, 100);
    locked.Open();
    qarRenderContext b(&locked);
    EXPECT_NE(b.ownBuffer, nullptr);
    EXPECT_EQ(b.drawBuffer, b.ownBuffer);
    EXPECT_EQ(b.directBuffer, nullptr);
    EXPECT_EQ(b.pitch, 80);
    EXPECT_EQ(b.devicePitch, 100);
    EXPECT_EQ(b.pixelFormat, 1);

    // The surface is 20 pixels wide but its lines are 24 pixels apart, which is the pitch of 48
    // bytes passed below.
    std::vector<uint16_t> buffer(24 * 10);
    // Left uninitialised because only the address of the array is compared: the context must use
    // the caller's lists and own none.
    qarSpanNode* shared[10];
    qarRenderContext c(buffer.data(), 20, 10, 320, 240, 48, shared);
    EXPECT_EQ(c.offscreen, 1);
    EXPECT_EQ(c.device, nullptr);
    EXPECT_EQ(c.spanLists, shared);
    EXPECT_EQ(c.ownedSpanLists, nullptr);
    EXPECT_EQ(c.bytesPerPixel, 2u);
    EXPECT_EQ(c.pixelFormat, 2);
    EXPECT_EQ(c.screenWidth, 320u);
    buffer[0] = 0x1234;
    // With no device the three presents must return quietly, without allocating the accumulation
    // buffer or changing the caller's pixels.
    c.Present();
    c.PresentBlended();
    c.PresentAdditive();
    EXPECT_EQ(c.previousBuffer, nullptr);
    EXPECT_EQ(buffer[0], 0x1234);
}

TEST_F(RenderContext, HeightLimit)
{
    // 4000 lines is the last height accepted and 4001 the first refused. A width of 1 keeps the
    // buffers small.
    qarMemoryDevice tall(1, 4000);
    tall.Open();
    EXPECT_NO_THROW(qarRenderContext ok(&tall));
    qarMemoryDevice tooTall(1, 4001);
    tooTall.Open();
    // Caught by hand because the text is checked as well as the type. This limit raises qarAbort,
    // whereas a bad viewport raises qarLogic.
    try {
        qarRenderContext rc(&tooTall);
        FAIL() << "a 4001-line context was built";
    } catch (const qarAbort& e) {
        EXPECT_STREQ(e.message.GetText(), kHeightMessage);
    }
}

TEST_F(RenderContext, ViewportMustLieInsideTheSurface)
{
    // The valid cases are the full surface and its last pixel; the others overshoot by one or have
    // an empty side. In the last, 0xFFFFFFF0 + 32 wraps to 16, exactly the surface width, so a
    // bounds check on a 32-bit sum would accept it.
    struct Case {
        uint32_t x, y, w, h;
        bool valid;
    } cases[] = {
        {0, 0, 16, 12, true}, {15, 11, 1, 1, true}, {1, 0, 16, 12, false},          {0, 1, 16, 12, false},
        {0, 0, 0, 12, false}, {0, 0, 16, 0, false}, {0xFFFFFFF0u, 0, 32, 1, false},  // would wrap round in 32 bits
    };
    qarMemoryDevice dev(16, 12);
    dev.Open();
    qarRenderContext rc(&dev);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
        if (c.valid) {
            EXPECT_NO_THROW(rc.SetViewport(c.x, c.y, c.w, c.h));
            EXPECT_EQ(rc.viewWidth, c.w);
        } else {
            // A known viewport, different from the refused values, so that a partly applied change
            // would be noticed.
            rc.SetViewport(2, 2, 4, 4);
            try {
                rc.SetViewport(c.x, c.y, c.w, c.h);
                FAIL() << "accepted";
            } catch (const qarLogic& e) {
                EXPECT_STREQ(e.message.GetText(), "Attempt to initilize an invalid device.");
            }
            EXPECT_EQ(rc.viewX, 2u);  // the old viewport stays
            EXPECT_EQ(rc.viewWidth, 4u);
            // A viewport written straight into the fields is refused by the operations.
            rc.viewX = c.x, rc.viewY = c.y, rc.viewWidth = c.w, rc.viewHeight = c.h;
            // The fields are public, so these operations have to check the viewport themselves
            // before touching pixels.
            EXPECT_THROW(rc.Clear(), qarLogic);
            EXPECT_THROW(rc.Invert(), qarLogic);
            EXPECT_THROW(rc.Present(), qarLogic);
            // Makes the fields valid again before the next case.
            rc.ResetViewport();
        }
    }
    // An empty device frame is refused at construction.
    struct EmptyFrame : qarMemoryDevice {
        // The frame really has 4 x 4 pixels; only the reported width is zero, so the refusal has
        // to come from what the device reports.
        EmptyFrame() : qarMemoryDevice(4, 4) {}
        uint32_t GetWidth() override { return 0; }
    } empty;
    EXPECT_THROW(qarRenderContext bad(&empty), qarLogic);
    EXPECT_THROW(qarRenderContext none(static_cast<qarDevice*>(nullptr)), qarLogic);
    uint16_t small[4];
    // Four 16-bit pixels need 8 bytes a line, so a pitch of 6 would make lines overlap.
    EXPECT_THROW(qarRenderContext shortPitch(small, 4, 1, 4, 1, 6), qarLogic);
}

TEST_F(RenderContext, ResetViewportAndSpanLists)
{
    qarMemoryDevice dev(16, 12);
    dev.Open();
    qarRenderContext rc(&dev);
    rc.SetViewport(3, 4, 5, 6);
    // Clip values unlike both the viewport and the reset result, so a field that ResetViewport
    // missed would stand out.
    rc.clipX0 = 7, rc.clipY0 = 8, rc.clipX1 = 9, rc.clipY1 = 10;
    rc.ResetViewport();
    EXPECT_EQ(rc.clipX0, 0);
    EXPECT_EQ(rc.clipY0, 0);
    EXPECT_EQ(rc.clipX1, 16);
    EXPECT_EQ(rc.clipY1, 12);
    EXPECT_EQ(rc.viewX, 0u);
    EXPECT_EQ(rc.viewY, 0u);
    EXPECT_EQ(rc.viewWidth, 16u);
    EXPECT_EQ(rc.viewHeight, 12u);
    // Any non-null value will do as a marker; the pointer is compared but not followed.
    for (uint32_t y = 0; y < 12; ++y)
        rc.spanLists[y] = reinterpret_cast<qarSpanNode*>(&rc);
    rc.ResetSpanLists();
    for (uint32_t y = 0; y < 12; ++y)
        EXPECT_EQ(rc.spanLists[y], nullptr);
}

TEST_F(RenderContext, ClearPacksTheBackgroundInEveryFormat)
{
    struct Case {
        qarPixelFormat format;
        // 16-bit pixels are listed low byte first: 0x7E03 in RGB555 and 0xFC23 in RGB565. Green
        // 0x84 becomes 16 in five bits and 33 in six, which tells the two formats apart.
        std::vector<uint8_t> pixel;  // bytes of one pixel in memory
    } cases[] = {
        // background (0xFF, 0x84, 0x1F)
        {QAR_PIXEL_RGB555, {0x03, 0x7E}},             // 11111 10000 00011
        {QAR_PIXEL_RGB565, {0x23, 0xFC}},             // 11111 100001 00011
        {QAR_PIXEL_RGB24, {0x1F, 0x84, 0xFF}},        // B, G, R
        {QAR_PIXEL_RGB32, {0x1F, 0x84, 0xFF, 0x00}},  // R << 16 | G << 8 | B
    };
    qarSetBackgroundColour(0xFF, 0x84, 0x1F);
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.format));
        // Odd viewport widths and a padded pitch: nothing outside the viewport is written.
        // Drawn straight into the device, or cleared in the context's buffer and presented
        // (RGB565 then converted for the 15-bit device: the same RGB555 pixel).
        for (qarMemoryDevice::Path path : {qarMemoryDevice::DIRECT, qarMemoryDevice::LOCKED})
            for (uint32_t vw : {1u, 5u, 9u}) {
                // 64 bytes a line leaves padding in each format, as 12 pixels take at most 48. The
                // check below runs on into that padding.
                qarMemoryDevice dev(12, 6, c.format, path, 64);
                dev.Open();
                std::memset(dev.GetPixels(), 0xAA, 64 * 6);
                qarRenderContext rc(&dev);
                rc.SetViewport(1, 2, vw, 3);
                rc.Clear();
                // On the direct path Clear has already written to the device memory.
                if (path == qarMemoryDevice::LOCKED)
                    rc.Present();
                const size_t bpp = c.pixel.size();
                for (uint32_t y = 0; y < 6; ++y)
                    for (uint32_t x = 0; x < 64 / bpp; ++x)
                        for (size_t b = 0; b < bpp; ++b) {
                            const uint8_t got = dev.GetPixels()[y * 64 + x * bpp + b];
                            const bool inside = x >= 1 && x < 1 + vw && y >= 2 && y < 5;
                            ASSERT_EQ(got, inside ? c.pixel[b] : 0xAA) << x << "," << y << " byte " << b;
                        }
            }
    }
}

TEST_F(RenderContext, FadeLevels)
{
    // A level of 0.5 leaves pixels alone, lower ones scale towards black and higher ones add a
    // grey. The sum saturates per channel: 0x1082 is (2, 4, 2), and adding (30, 62, 30) at level 1
    // passes the maxima, giving 0xFFFF.
    struct Case {
        float level;
        uint16_t in, out;
    } cases[] = {
        {0.5f, 0x1234, 0x1234},   {0.5f, 0xFFFF, 0xFFFF},  {0.0f, 0xFFFF, 0x0000}, {0.0f, 0x1234, 0x0000},
        {-3.0f, 0xFFFF, 0x0000},  {0.25f, 0xFFFF, 0x7BEF},  // every channel scaled by 32/64
        {0.499f, 0x07E0, 0x07A0},                           // index 63: green 63 -> 61 (two truncated quotients)
        {1.0f, 0xFFFF, 0xFFFF},   {1.0f, 0x1082, 0xFFFF},  {1.0f, 0x0000, 0xF7DE},  // black plus the grey of 255 with lowest bits cleared
        {7.0f, 0x0000, 0xF7DE},                                                     // clamped to 255
        {0.75f, 0x0000, 0x73CE},                                                    // grey 127: 14, 30, 14
    };
    qarMemoryDevice dev(8, 6);
    dev.Open();
    qarRenderContext rc(&dev);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.level << " on " << std::hex << c.in);
        rc.ResetViewport();
        for (uint32_t y = 0; y < 6; ++y)
            for (uint32_t x = 0; x < 8; ++x)
                SurfacePixel(rc, x, y) = c.in;
        rc.SetViewport(1, 1, 5, 3);
        rc.Fade(c.level);
        for (uint32_t y = 0; y < 6; ++y)
            for (uint32_t x = 0; x < 8; ++x)
                ASSERT_EQ(SurfacePixel(rc, x, y), InViewport(rc, x, y) ? c.out : c.in);
    }
}

TEST_F(RenderContext, DarkenAlternateLinesAndInvert)
{
    qarMemoryDevice dev(9, 8);
    dev.Open();
    qarRenderContext rc(&dev);
    for (uint32_t height : {1u, 2u, 5u, 6u}) {
        SCOPED_TRACE(height);
        rc.ResetViewport();
        FillNoise(rc);
        rc.SetViewport(1, 1, 7, height);
        rc.DarkenAlternateLines();
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 9; ++x) {
                const uint16_t before = Noise(y * 9 + x);
                // Wraps to a huge value for y = 0, which does no harm because InViewport is tested
                // first and rejects that row.
                const uint32_t line = y - 1;
                // Lines 0, 2, 4 of the viewport, height / 2 of them: an odd last line stays.
                const bool darkened = InViewport(rc, x, y) && line % 2 == 0 && line / 2 < height / 2;
                // The shift halves the three channels at once, and the mask removes the bit each
                // one drops into its neighbour: 0xFFFF becomes 0x7BEF.
                ASSERT_EQ(SurfacePixel(rc, x, y), darkened ? ((before >> 1) & 0x7BEF) : before) << x << "," << y;
            }
    }
    rc.ResetViewport();
    FillNoise(rc, 7);
    rc.SetViewport(2, 3, 5, 4);
    rc.Invert();
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 9; ++x) {
            // The complement is computed as an int, so the cast below is needed to cut it back to
            // 16 bits: 0x1234 gives 0xEDCB.
            const uint16_t before = Noise(7 + y * 9 + x);
            ASSERT_EQ(SurfacePixel(rc, x, y), InViewport(rc, x, y) ? (uint16_t)~before : before);
        }
}

TEST_F(RenderContext, PresentCopiesTheViewportAndConvertsFor15Bits)
{
    // Conversion drops the lowest green bit: 0x0020 has only that bit and turns black, while
    // 0x8421 with green 33 becomes 0x4201 with green 16.
    struct Case {
        uint16_t in, shown555;
    } pixels[] = {
        {0xF800, 0x7C00}, {0x07E0, 0x03E0}, {0x001F, 0x001F}, {0xFFFF, 0x7FFF},
        {0x0020, 0x0000}, {0x0840, 0x0420}, {0x8421, 0x4201},
    };
    for (qarPixelFormat format : {QAR_PIXEL_RGB555, QAR_PIXEL_RGB565}) {
        SCOPED_TRACE(int(format));
        // Viewport widths 1 to 7 cover every remainder of a four-pixel step.
        for (uint32_t vw = 1; vw <= 7; ++vw) {
            // The device pitch of 30 bytes holds 15 pixels for a width of 12, so source and
            // destination lines advance by different amounts.
            qarMemoryDevice dev(12, 5, format, qarMemoryDevice::LOCKED, 30);
            dev.Open();
            std::memset(dev.GetPixels(), 0xEE, 30 * 5);
            qarRenderContext rc(&dev);
            // The pattern shifts by one pixel from line to line, so a copy taken from a
            // neighbouring line or column does not match.
            for (uint32_t y = 0; y < 5; ++y)
                for (uint32_t x = 0; x < 12; ++x)
                    SurfacePixel(rc, x, y) = pixels[(x + y) % 7].in;
            rc.SetViewport(3, 1, vw, 3);
            rc.Present();
            EXPECT_EQ(dev.GetFrameCount(), 1u);
            EXPECT_FALSE(dev.IsLocked());
            // Runs to 15 to include the three padding pixels, which must still hold the 0xEE fill.
            for (uint32_t y = 0; y < 5; ++y)
                for (uint32_t x = 0; x < 15; ++x) {
                    uint16_t got;
                    std::memcpy(&got, dev.GetPixels() + y * 30 + x * 2, 2);
                    uint16_t want = 0xEEEE;
                    if (InViewport(rc, x, y)) {
                        const Case& c = pixels[(x + y) % 7];
                        want = format == QAR_PIXEL_RGB555 ? c.shown555 : c.in;
                    }
                    ASSERT_EQ(got, want) << x << "," << y << " width " << vw;
                }
        }
    }
}

TEST_F(RenderContext, PresentOnTheDirectPathAndWithoutASurface)
{
    qarMemoryDevice dev(8, 4);
    dev.Open();
    qarRenderContext rc(&dev);
    // Each of the three calls must count as one frame, and the blended ones must not allocate an
    // accumulation buffer.
    rc.Present();
    rc.PresentBlended();  // drawing directly: a plain present
    rc.PresentAdditive();
    EXPECT_EQ(dev.GetFrameCount(), 3u);
    EXPECT_EQ(rc.previousBuffer, nullptr);
    EXPECT_EQ(rc.drawBuffer, dev.GetPixels());

    // A locked device that gives no surface (not opened) shows nothing and is not unlocked.
    qarMemoryDevice closed(8, 4, QAR_PIXEL_RGB565, qarMemoryDevice::LOCKED);
    // Building the context works before the device is opened; only presenting needs the surface.
    qarRenderContext rc2(&closed);
    rc2.Present();
    rc2.PresentBlended();
    EXPECT_EQ(closed.GetFrameCount(), 0u);
}

TEST_F(RenderContext, BlendedAndAdditivePresentsAccumulate)
{
    const uint16_t frames[] = {0xF800, 0x07E0, 0xFFFF, 0x0000, 0x8410};
    for (bool additive : {false, true}) {
        SCOPED_TRACE(additive ? "additive" : "blended");
        qarMemoryDevice dev(6, 4, QAR_PIXEL_RGB565, qarMemoryDevice::LOCKED);
        dev.Open();
        qarRenderContext rc(&dev);
        rc.SetViewport(1, 1, 5, 2);
        uint16_t previous = 0;  // the accumulated image starts black
        // Remembered because a blended present exchanges the draw and accumulation buffers while
        // it works, and later drawing relies on getting the same buffer back.
        uint8_t* const own = rc.drawBuffer;
        for (uint16_t frame : frames) {
            for (uint32_t y = 0; y < 4; ++y)
                for (uint32_t x = 0; x < 6; ++x)
                    SurfacePixel(rc, x, y) = frame;
            // Both images are halved before adding, so no channel can overflow into the next.
            // Blended, 0xF800 over black shows 0x7800, and 0x07E0 after it gives 0x03E0 + 0x3800 =
            // 0x3BE0. The additive form then looks the sum up in the doubling table.
            const uint16_t half = (uint16_t)(((frame >> 1) & 0x7BEF) + ((previous >> 1) & 0x7BEF));
            previous = additive ? qarDoubleSat[half] : half;
            additive ? rc.PresentAdditive() : rc.PresentBlended();
            ASSERT_EQ(rc.drawBuffer, own);  // exchanged back after presenting
            ASSERT_NE(rc.previousBuffer, nullptr);
            for (uint32_t y = 0; y < 4; ++y)
                for (uint32_t x = 0; x < 6; ++x) {
                    uint16_t shown;
                    std::memcpy(&shown, dev.GetPixels() + y * 12 + x * 2, 2);
                    ASSERT_EQ(shown, InViewport(rc, x, y) ? previous : 0) << std::hex << frame;
                    ASSERT_EQ(SurfacePixel(rc, x, y), frame);  // the frame itself is untouched
                }
        }
        EXPECT_EQ(dev.GetFrameCount(), 5u);
        // A plain present in between leaves the accumulated image alone.
        const uint16_t kept = *reinterpret_cast<uint16_t*>(rc.previousBuffer + 1 * rc.pitch + 2);
        // The offset of one pitch plus two bytes is pixel (1, 1), the first inside the viewport
        // and so one that the earlier presents did accumulate.
        rc.Present();
        EXPECT_EQ(*reinterpret_cast<uint16_t*>(rc.previousBuffer + 1 * rc.pitch + 2), kept);
    }
}

TEST_F(RenderContext, BlendedPresentsOnA15BitDeviceShowTheCurrentFrame)
{
    for (bool additive : {false, true}) {
        qarMemoryDevice dev(4, 2, QAR_PIXEL_RGB555, qarMemoryDevice::LOCKED);
        dev.Open();
        qarRenderContext rc(&dev);
        // Red comes first so that any of it carried into the blue frame would show; the second
        // present must give pure blue.
        for (uint16_t frame : {0xF800, 0x001F}) {
            for (uint32_t x = 0; x < 4; ++x)
                SurfacePixel(rc, x, 0) = SurfacePixel(rc, x, 1) = frame;
            additive ? rc.PresentAdditive() : rc.PresentBlended();
            uint16_t shown;
            // Two bytes in is pixel (1, 0).
            std::memcpy(&shown, dev.GetPixels() + 2, 2);
            EXPECT_EQ(shown, frame == 0xF800 ? 0x7C00 : 0x001F);
        }
    }
}
