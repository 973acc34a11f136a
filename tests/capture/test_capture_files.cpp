// The program's captures decoded again by ffmpeg: each file's size, codecs and sound, and its
// pictures against the exact frames of the PNG capture enlarged here: within 40 dB PSNR in the
// files for uploading, every pixel (and every sample) in the lossless one.
#include "app/DemoTestData.h"
#include "app/ProgramProcess.h"

#include <gtest/gtest.h>

#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

namespace fs = std::filesystem;

constexpr double kHang = 120;  // only a hang reaches it

bool HaveProgram(const char* name)
{
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command; its standard output as text (empty when it failed).
std::string Output(const std::string& command, const fs::path& scratch)
{
    const fs::path out = scratch / "command.out";
    if (std::system((command + " > '" + out.string() + "' 2>/dev/null").c_str()) != 0)
        return "";
    return ReadText(out);
}

// An 8-bit RGB PNG file's pixels (empty when it cannot be read).
std::vector<uint8_t> ReadRgbPng(const fs::path& file, int& width, int& height)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str()))
        return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return {};
    }
    width = int(image.width);
    height = int(image.height);
    return rgb;
}

// The frame enlarged s times, each pixel a block of s x s.
std::vector<uint8_t> Enlarged(const std::vector<uint8_t>& rgb, int width, int height, int s)
{
    std::vector<uint8_t> out(rgb.size() * size_t(s) * size_t(s));
    for (int y = 0; y < height * s; ++y)
        for (int x = 0; x < width * s; ++x)
            for (int c = 0; c < 3; ++c)
                out[(size_t(y) * width * s + x) * 3 + c] = rgb[(size_t(y / s) * width + x / s) * 3 + c];
    return out;
}

std::string FrameName(int n)
{
    char name[32];
    std::snprintf(name, sizeof name, "frame_%06d.png", n);
    return name;
}

// Peak signal-to-noise ratio of b against a, in dB (infinite when they are equal).
double Psnr(const uint8_t* a, const uint8_t* b, size_t n)
{
    double sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += double(int(a[i]) - int(b[i])) * double(int(a[i]) - int(b[i]));
    return sum == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 * double(n) / sum);
}

}  // namespace

TEST(CaptureFile, FilesForUploadingDecodeWithin40dBOfTheEnlargedFramesAndTheLosslessOneExactly)
{
    if (!HaveProgram("ffmpeg") || !HaveProgram("ffprobe"))
        GTEST_SKIP() << "no ffmpeg or ffprobe on PATH";
    TestDataFolder data("capture_files", true, 40);  // the title, and its flashes, for 30 s
    constexpr int kFrames = 30;                      // 1 s at 30 frames a second
    const std::string seconds = "1";

    // The exact frames and samples: PNG files and a WAV file (ffmpeg hidden).
    const fs::path png = data.path / "exact";
    ChildProcess reference(
        {{BRIXO_PROGRAM, "--capture", png.string(), "--seconds", seconds, "--data", data.path.string()},
         {{"PATH", "/nonexistent"}}});
    ASSERT_EQ(reference.Finish(kHang), 0) << reference.err;
    std::vector<std::vector<uint8_t>> frames;
    int width = 0, height = 0;
    for (int i = 0; i < kFrames; ++i) {
        frames.push_back(ReadRgbPng(png / FrameName(i), width, height));
        ASSERT_EQ(frames.back().size(), 320u * 240u * 3u) << FrameName(i);
    }
    EXPECT_FALSE(fs::exists(png / FrameName(kFrames)));
    const std::string wav = ReadText(png / "audio.wav");
    ASSERT_EQ(wav.size(), 44u + 44100u * 4u);

    struct Case {
        const char* file;
        std::vector<std::string> options;
        int scale;
        const char* video;
        const char* audio;
        bool exact;
    } cases[] = {
        {"demo.mp4", {}, 4, "h264", "aac", false},
        {"demo.webm", {}, 4, "vp9", "opus", false},
        {"demo.mkv", {"--capture-scale", "3"}, 3, "h264", "flac", false},
        {"exact.mkv", {"--lossless", "--capture-scale", "1"}, 1, "ffv1", "flac", true},
        {"exact2.mkv", {"--lossless", "--capture-scale", "2"}, 2, "ffv1", "flac", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path out = data.path / c.file;
        std::vector<std::string> args = {BRIXO_PROGRAM, "--capture", out.string(),      "--seconds",
                                         seconds,       "--data",    data.path.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ChildProcess p({args, {}});
        ASSERT_EQ(p.Finish(kHang), 0) << p.err;
        ASSERT_TRUE(fs::exists(out)) << p.err;

        const std::string q = "'" + out.string() + "'";
        const std::string video =
            Output("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height -of csv=p=0 " + q,
                   data.path);
        EXPECT_EQ(video, std::string(c.video) + "," + std::to_string(320 * c.scale) + "," +
                             std::to_string(240 * c.scale) + "\n");
        const std::string audio = Output(
            "ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 " +
                q,
            data.path);
        // Opus knows 48 kHz only: ffmpeg resamples for it.
        EXPECT_EQ(audio, std::string(c.audio) + (std::string(c.audio) == "opus" ? ",48000,2\n" : ",44100,2\n"));

        // Every frame, decoded as a player would (the file's own colour tags).
        const fs::path raw = data.path / "decoded.rgb";
        ASSERT_EQ(std::system(("ffmpeg -v error -y -i " + q + " -vsync passthrough -f rawvideo -pix_fmt rgb24 '" +
                               raw.string() + "'")
                                  .c_str()),
                  0);
        const std::string decoded = ReadText(raw);
        const size_t frameBytes = size_t(320 * c.scale) * size_t(240 * c.scale) * 3;
        ASSERT_EQ(decoded.size(), frameBytes * kFrames);
        double lowest = INFINITY;
        int lowestAt = -1;
        for (int i = 0; i < kFrames; ++i) {
            const std::vector<uint8_t> want = Enlarged(frames[size_t(i)], 320, 240, c.scale);
            const double psnr = Psnr(
                want.data(), reinterpret_cast<const uint8_t*>(decoded.data()) + frameBytes * size_t(i), frameBytes);
            if (psnr < lowest) {
                lowest = psnr;
                lowestAt = i;
            }
        }
        RecordProperty(std::string("lowest_psnr_") + c.file, std::to_string(lowest));
        if (c.exact) {
            EXPECT_EQ(lowest, INFINITY) << "frame " << lowestAt << " differs: " << lowest << " dB";
        } else {
            EXPECT_GE(lowest, 40.0) << "frame " << lowestAt;
        }

        if (c.exact) {  // the sound too, sample for sample
            const fs::path pcm = data.path / "decoded.pcm";
            ASSERT_EQ(std::system(("ffmpeg -v error -y -i " + q + " -f s16le '" + pcm.string() + "'").c_str()), 0);
            EXPECT_TRUE(ReadText(pcm) == wav.substr(44)) << "the sound differs";
        }
        fs::remove(out);
    }
}
