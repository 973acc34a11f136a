// The memory device's two paths, its checks, and the PNG frame sink.
#include "core/qarException.h"
#include "device/qarFrameSink.h"
#include "device/qarMemoryDevice.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <filesystem>

// Covers the memory device from opening to shown frame, then the sink that receives those frames.
// A locked device counts a frame on Unlock(), a direct one on Present(), and the latter counts
// nothing until the device is open. The sink tests check the conversion of single pixels to RGB
// first, then read whole presented frames back from PNG files.
TEST(qarMemoryDevice, PathsLockingAndClosing)
{
    qarMemoryDevice locked(8, 4, QAR_PIXEL_RGB565, qarMemoryDevice::LOCKED);
    EXPECT_EQ(locked.HasDirectBuffer(), 0);
    EXPECT_EQ(locked.GetDirectBuffer(), nullptr);
    EXPECT_EQ(locked.Lock(), nullptr);  // not open
    EXPECT_EQ(locked.Open(), 1);
    EXPECT_EQ(locked.Lock(), locked.GetPixels());
    EXPECT_EQ(locked.Close(), 0);  // refused while locked
    EXPECT_TRUE(locked.IsOpen());
    locked.Unlock();
    EXPECT_EQ(locked.GetFrameCount(), 1u);
    EXPECT_EQ(locked.Close(), 1);

    // Eight pixels of four bytes need 32, so the pitch of 40 shows that a wider row is accepted
    // and reported unchanged.
    qarMemoryDevice direct(8, 4, QAR_PIXEL_RGB32, qarMemoryDevice::DIRECT, 40);
    EXPECT_EQ(direct.HasDirectBuffer(), 1);
    EXPECT_EQ(direct.GetDirectPitch(), 40);
    EXPECT_EQ(direct.GetLockPitch(), 0);
    EXPECT_EQ(direct.GetBitsPerPixel(), 32);
    EXPECT_EQ(direct.GetBytesPerPixel(), 4);
    direct.Present();  // not open: nothing shown
    EXPECT_EQ(direct.GetFrameCount(), 0u);
    direct.Open();
    direct.Present();
    EXPECT_EQ(direct.GetFrameCount(), 1u);
}

TEST(qarMemoryDevice, RefusesFramesItCannotHold)
{
    // Each row breaks one rule: zero width, zero height, a format below or above the valid ones, a
    // pitch of 7 where four pixels need at least 8 bytes, and a width whose row, even at two bytes
    // a pixel, takes 4294967294 bytes, more than an int pitch can hold.
    struct Case {
        uint32_t w, h;
        int format, pitch;
    } cases[] = {{0, 4, 2, 0}, {4, 0, 2, 0}, {4, 4, 0, 0}, {4, 4, 5, 0}, {4, 4, 2, 7}, {0x7FFFFFFF, 2, 4, 0}};
    for (const Case& c : cases)
        EXPECT_THROW(qarMemoryDevice(c.w, c.h, (qarPixelFormat)c.format, qarMemoryDevice::DIRECT, c.pitch), qarLogic)
            << c.w << "x" << c.h << " format " << c.format;
}

TEST(qarFrameSink, RowsToRgb)
{
    // 16-bit pixels are listed low byte first, so {0x00, 0xF8} is 0xF800. In RGB555, 0x4210 holds
    // 16 in each channel and must widen to 132, where a plain shift by three would give 128. The
    // 24 and 32 bit formats store blue first.
    struct Case {
        qarPixelFormat format;
        std::vector<uint8_t> pixel;
        uint8_t r, g, b;
    } cases[] = {
        {QAR_PIXEL_RGB565, {0x00, 0xF8}, 255, 0, 0},     {QAR_PIXEL_RGB565, {0xE0, 0x07}, 0, 255, 0},
        {QAR_PIXEL_RGB565, {0x1F, 0x00}, 0, 0, 255},     {QAR_PIXEL_RGB555, {0x00, 0x7C}, 255, 0, 0},
        {QAR_PIXEL_RGB555, {0x10, 0x42}, 132, 132, 132}, {QAR_PIXEL_RGB24, {1, 2, 3}, 3, 2, 1},
        {QAR_PIXEL_RGB32, {1, 2, 3, 0}, 3, 2, 1},
    };
    for (const Case& c : cases) {
        uint8_t rgb[3];
        qarDeviceRowToRgb(c.pixel.data(), 1, c.format, rgb);
        EXPECT_EQ(rgb[0], c.r) << int(c.format);
        EXPECT_EQ(rgb[1], c.g) << int(c.format);
        EXPECT_EQ(rgb[2], c.b) << int(c.format);
    }
}

TEST(qarFrameSink, PngFilesHoldThePresentedFrames)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "qar_png_sink_test";
    // Files left by an interrupted run could otherwise pass for this run's output.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    qarPngFrameSink sink(dir.string());
    // Five pixels fill 10 of the 12 bytes in a row, so a sink that ignored the pitch would shift
    // the later rows.
    qarMemoryDevice dev(5, 3, QAR_PIXEL_RGB565, qarMemoryDevice::DIRECT, 12);
    dev.SetSink(&sink);
    dev.Open();
    for (int frame = 0; frame < 2; ++frame) {
        for (uint32_t y = 0; y < 3; ++y)
            for (uint32_t x = 0; x < 5; ++x) {
                // The red column moves with the frame number, which tells the two files apart; it
                // also wins over the blue middle row where they cross.
                const uint16_t p = (uint16_t)((x == (uint32_t)frame) ? 0xF800 : (y == 1 ? 0x001F : 0));
                std::memcpy(dev.GetPixels() + y * 12 + x * 2, &p, 2);
            }
        dev.Present();
    }
    EXPECT_EQ(sink.frames, 2u);
    for (int frame = 0; frame < 2; ++frame) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_file(&image, sink.FileName(frame).c_str()));
        // The format has to be set before PNG_IMAGE_SIZE, which works out the buffer size from it.
        image.format = PNG_FORMAT_RGB;
        std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
        ASSERT_EQ(image.width, 5u);
        ASSERT_EQ(image.height, 3u);
        for (uint32_t y = 0; y < 3; ++y)
            for (uint32_t x = 0; x < 5; ++x) {
                const uint8_t* p = &rgb[(y * 5 + x) * 3];
                const bool red = x == (uint32_t)frame, blue = !red && y == 1;
                EXPECT_EQ(p[0], red ? 255 : 0);
                EXPECT_EQ(p[2], blue ? 255 : 0);
            }
    }
    // A directory that does not exist gives the write error with the file's name.
    qarPngFrameSink broken((dir / "missing").string());
    try {
        broken.Frame(dev.GetPixels(), 5, 3, 12, QAR_PIXEL_RGB565);
        FAIL() << "wrote into a missing directory";
    } catch (const qarFileException& e) {
        // No frame has been written by this sink, so the failing file is number 0.
        EXPECT_EQ(std::string(e.message.GetText()), "Write error on file " + broken.FileName(0));
    }
    std::filesystem::remove_all(dir);
}
