// The capture's frame scaler and the choice of video format by file name.
#include "app/DemoCapture.h"
#include "device/qarFrameScaler.h"
#include "core/qarException.h"
#include "device/qarFrameSink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The value that follows `flag` in args, or "".
std::string After(const std::vector<std::string>& args, const std::string& flag)
{
    const auto it = std::find(args.begin(), args.end(), flag);
    return it == args.end() || it + 1 == args.end() ? std::string() : *(it + 1);
}

}  // namespace

TEST(FrameScaler, EveryPixelBecomesAScaleByScaleBlockOfItsColour)
{
    // 5 x 3 pixels in rows of 7 (the last two are padding the scaler must not read into the picture).
    constexpr int kWidth = 5, kHeight = 3, kPitchPixels = 7;
    std::vector<uint16_t> frame(kPitchPixels * kHeight, 0x1234);
    const uint16_t values[kWidth * kHeight] = {0x0000, 0xFFFF, 0xF800, 0x07E0, 0x001F, 0x8410, 0x0821, 0x7BEF,
                                               0xA5A5, 0x5A5A, 0xFFE0, 0x07FF, 0xF81F, 0x0001, 0x8000};
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            frame[y * kPitchPixels + x] = values[y * kWidth + x];
    struct Case {
        int asked, used;
    } cases[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {7, 7}, {16, 16}, {0, 1}, {-3, 1}, {17, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE("scale " + std::to_string(c.asked));
        qarFrameScaler scaler(c.asked);
        ASSERT_EQ(scaler.Scale(), c.used);
        const int s = c.used, w = kWidth * s, h = kHeight * s;
        // Twice: the second frame reuses the buffer and must not keep anything of the first.
        for (int pass = 0; pass < 2; ++pass) {
            const uint8_t* out = scaler.Frame(frame.data(), kWidth, kHeight, kPitchPixels * 2);
            ASSERT_EQ(scaler.FrameBytes(), size_t(w) * size_t(h) * 3);
            int wrong = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    uint8_t want[3];
                    qarDeviceRowToRgb(reinterpret_cast<const uint8_t*>(&frame[(y / s) * kPitchPixels + x / s]), 1,
                                      QAR_PIXEL_RGB565, want);
                    wrong += std::memcmp(out + (size_t(y) * w + x) * 3, want, 3) != 0;
                }
            EXPECT_EQ(wrong, 0);
            std::reverse(frame.begin(), frame.begin() + kPitchPixels * kHeight);
        }
    }
}

TEST(VideoFormat, TheExtensionChoosesTheCodecsAndOtherNamesAreRefused)
{
    struct Case {
        const char* file;
        int scale;
        bool lossless;
        const char* video;  // encoder, "" when refused
        const char* pixels;
        const char* audio;
    } cases[] = {
        {"demo.mkv", 4, false, "libx264", "yuv420p", "flac"},
        {"demo.MP4", 4, false, "libx264", "yuv420p", "aac"},
        {"demo.mov", 2, false, "libx264", "yuv420p", "aac"},
        {"demo.webm", 4, false, "libvpx-vp9", "yuv420p", "libopus"},
        // At an odd scale a 2 x 2 colour block would straddle two pixels of the demo.
        {"demo.mkv", 3, false, "libx264", "yuv444p", "flac"},
        {"demo.mkv", 1, false, "libx264", "yuv444p", "flac"},
        {"exact.mkv", 1, true, "ffv1", "bgr0", "flac"},
        {"exact.mkv", 4, true, "ffv1", "bgr0", "flac"},
        {"demo.avi", 4, false, "", "", ""},
        {"demo", 4, false, "", "", ""},
        {"exact.mp4", 1, true, "", "", ""},
        {"exact.webm", 1, true, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.lossless ? " lossless" : "") + " scale " + std::to_string(c.scale));
        DemoCaptureSettings settings;
        settings.scale = c.scale;
        settings.lossless = c.lossless;
        if (!*c.video) {
            try {
                DemoChooseVideoFormat(c.file, settings);
                ADD_FAILURE() << "accepted";
            } catch (const qarFileException& e) {
                const std::string message = e.message.GetText();
                EXPECT_EQ(message.rfind(std::string("Can't open the file ") + c.file + ": ", 0), 0u) << message;
                EXPECT_NE(message.find(c.lossless ? ".mkv" : ".mkv, .mp4, .webm or .mov"), std::string::npos)
                    << message;
            }
            continue;
        }
        const DemoVideoFormat format = DemoChooseVideoFormat(c.file, settings);
        EXPECT_EQ(After(format.video, "-c:v"), c.video);
        EXPECT_EQ(After(format.video, "-pix_fmt"), c.pixels);
        EXPECT_EQ(After(format.audio, "-c:a"), c.audio);
        // Lossy pictures say which colour matrix made them, as players assume one by size.
        if (!c.lossless) {
            EXPECT_EQ(After(format.video, "-colorspace"), "bt709");
        }
    }
}
