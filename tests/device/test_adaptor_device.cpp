// The centring adaptor: offsets into the wrapped device, what it passes through, and a render
// context presenting through it.
#include "core/qarSystem.h"
#include "device/qarAdaptorDevice.h"
#include "device/qarMemoryDevice.h"
#include "render/qarRenderContext.h"

#include <gtest/gtest.h>

#include <cstring>

// Runs the adaptor over a memory device and checks three things: the address it hands out for a
// smaller frame, the values it reports, and a clear and present compared pixel by pixel. The
// pointers lead straight into the inner surface, so that device has to be open first and its pitch
// remains the step from row to row.
TEST(qarAdaptorDevice, CentresTheFrame)
{
    // The expected offset is the top margin times the pitch plus the left margin times two bytes.
    // 320x240 in 640x480 leaves 120 rows and 160 pixels, giving 120 * 1280 + 320; a pitch of 1536
    // changes only the row part. With 323x243 the spare 3 halves to 1, so the offset is one row
    // and one pixel.
    struct Case {
        uint32_t innerW, innerH, w, h;
        int pitch;
        qarMemoryDevice::Path path;
        int64_t offset;  // bytes from the inner surface, -1: null
    } cases[] = {
        {640, 480, 320, 240, 1280, qarMemoryDevice::LOCKED, 120 * 1280 + 320},
        {640, 480, 320, 240, 1280, qarMemoryDevice::DIRECT, 120 * 1280 + 320},
        {640, 480, 320, 240, 1536, qarMemoryDevice::LOCKED, 120 * 1536 + 320},
        {320, 240, 320, 240, 640, qarMemoryDevice::DIRECT, 0},
        {323, 243, 320, 240, 646, qarMemoryDevice::LOCKED, 1 * 646 + 2},  // odd: whole rows, pixels
        {200, 100, 320, 240, 400, qarMemoryDevice::LOCKED, -1},           // smaller than the frame
        {200, 100, 320, 240, 400, qarMemoryDevice::DIRECT, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.innerW << "x" << c.innerH << " pitch " << c.pitch);
        qarMemoryDevice inner(c.innerW, c.innerH, QAR_PIXEL_RGB565, c.path, c.pitch);
        inner.Open();
        qarAdaptorDevice adaptor(&inner, c.w, c.h);
        uint8_t* base = inner.GetPixels();
        void* got = c.path == qarMemoryDevice::LOCKED ? adaptor.Lock() : adaptor.GetDirectBuffer();
        if (c.offset < 0) {
            EXPECT_EQ(got, nullptr);
            EXPECT_FALSE(inner.IsLocked());  // a lock it cannot use is given back
        } else {
            EXPECT_EQ(static_cast<uint8_t*>(got), base + c.offset);
        }
        // The direct path takes no lock and a refused lock has already been released, so only a
        // successful Lock() is undone here.
        if (inner.IsLocked())
            adaptor.Unlock();
    }
}

TEST(qarAdaptorDevice, NullStaysNullAndTheRestIsTheInnerDevices)
{
    // Pitch 0 gives tight rows of 640 * 2 = 1280 bytes. Frame, surface and screen all differ in
    // size, so a value taken from the wrong one fails.
    qarMemoryDevice inner(640, 480, QAR_PIXEL_RGB555, qarMemoryDevice::LOCKED, 0, 800, 600);
    qarAdaptorDevice adaptor(&inner, 320, 240);
    EXPECT_EQ(adaptor.Lock(), nullptr);  // not open: no surface
    EXPECT_EQ(adaptor.GetDirectBuffer(), nullptr);
    EXPECT_EQ(adaptor.GetWidth(), 320u);
    EXPECT_EQ(adaptor.GetHeight(), 240u);
    EXPECT_EQ(adaptor.GetScreenWidth(), 800u);
    EXPECT_EQ(adaptor.GetScreenHeight(), 600u);
    EXPECT_EQ(adaptor.GetPixelFormat(), QAR_PIXEL_RGB555);
    EXPECT_EQ(adaptor.GetBitsPerPixel(), 15);
    EXPECT_EQ(adaptor.GetBytesPerPixel(), 2);
    // This is the surface's pitch, not the frame's 320 * 2 = 640, which would land mid-row when
    // stepping down.
    EXPECT_EQ(adaptor.GetLockPitch(), 1280);
    EXPECT_EQ(adaptor.GetDirectPitch(), 0);
    EXPECT_EQ(adaptor.HasDirectBuffer(), 0);
    qarString a, b;
    EXPECT_STREQ(adaptor.GetDescription(a).GetText(), inner.GetDescription(b).GetText());
    EXPECT_EQ(adaptor.Open(), 1);
    EXPECT_TRUE(inner.IsOpen());
    EXPECT_EQ(adaptor.Close(), 1);
    EXPECT_FALSE(inner.IsOpen());
}

TEST(qarAdaptorDevice, RenderContextPresentsIntoTheCentre)
{
    qarFillColourTables();
    for (qarMemoryDevice::Path path : {qarMemoryDevice::LOCKED, qarMemoryDevice::DIRECT}) {
        qarMemoryDevice inner(40, 30, QAR_PIXEL_RGB555, path);
        inner.Open();
        // Untouched pixels then read 0x1111, which exposes writes outside the frame.
        std::memset(inner.GetPixels(), 0x11, inner.GetPitch() * 30);
        qarAdaptorDevice adaptor(&inner, 20, 10);
        qarRenderContext rc(&adaptor);
        qarSetBackgroundColour(255, 0, 0);
        rc.backgroundRed = 255;
        rc.Clear();
        rc.Present();
        EXPECT_EQ(inner.GetFrameCount(), 1u);
        for (uint32_t y = 0; y < 30; ++y)
            for (uint32_t x = 0; x < 40; ++x) {
                uint16_t p;
                std::memcpy(&p, inner.GetPixels() + y * inner.GetPitch() + x * 2, 2);
                // The margins are (40 - 20) / 2 = 10 columns and (30 - 10) / 2 = 10 rows.
                const bool inside = x >= 10 && x < 30 && y >= 10 && y < 20;
                // RGB555 red either way: cleared in RGB565 and converted by the present, or
                // cleared in RGB555 straight into the surface.
                ASSERT_EQ(p, inside ? 0x7C00 : 0x1111) << x << "," << y;
            }
        // The colour is set without naming a context, so it is put back to black for the next
        // round and later tests.
        qarSetBackgroundColour(0, 0, 0);
    }
}
