// Asset costs, each read as a ratio to the frame copy: decoding a 320 x 240 picture to RGB565
// (GIF and JPEG), resampling 320 x 240 to 256 x 256, and opening the last of 100 pack entries.
#include "assets/qarFileBitmap.h"
#include "assets/qarGifDecoder.h"
#include "assets/qarJpegDecoder.h"
#include "assets/qarPack.h"
#include "assets/qarResampledBitmap.h"

#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <jpeglib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kW = 320, kH = 240;

// A picture with gradients, edges and some grain, like the demo's pictures.
std::vector<unsigned char> TestPicture()
{
    std::vector<unsigned char> rgb(size_t(kW) * kH * 3);
    // The fixed seed gives the same picture on every call, so the GIF, JPEG and resampling figures
    // rest on the same pixels.
    uint32_t seed = 12345;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            seed = seed * 1103515245 + 12345;
            const int grain = int(seed >> 28);
            unsigned char* p = &rgb[(size_t(y) * kW + x) * 3];
            const bool disc = (x - 160) * (x - 160) + (y - 120) * (y - 120) < 80 * 80;
            p[0] = uint8_t((disc ? 255 - x / 2 : x * 3 / 4) ^ grain);
            // Green can wrap: at the bottom right corner 239 + 79 = 318 becomes 62 before the
            // grain, which puts a hard edge in the gradient.
            p[1] = uint8_t((y + x / 4) + grain);
            p[2] = uint8_t(disc ? 64 : 200 - y / 2);
        }
    return rgb;
}

// Write callback for giflib, which takes a return other than n as a failed write; UserData is the
// vector given to EGifOpen.
int WriteToVector(GifFileType* gif, const GifByteType* data, int n)
{
    auto* out = static_cast<std::vector<unsigned char>*>(gif->UserData);
    out->insert(out->end(), data, data + n);
    return n;
}

// The picture reduced to 256 colours (3-3-2 bits) and written by giflib.
std::vector<unsigned char> TestGif()
{
    const std::vector<unsigned char> rgb = TestPicture();
    std::vector<GifColorType> colours(256);
    // Index bits are rrrgggbb, each field spread over 0 to 255: index 181 is red 5, green 5, blue
    // 1, so the colour (182, 182, 85).
    for (int i = 0; i < 256; ++i)
        colours[size_t(i)] = {uint8_t((i >> 5) * 255 / 7), uint8_t(((i >> 2) & 7) * 255 / 7), uint8_t((i & 3) * 85)};
    std::vector<unsigned char> out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, WriteToVector, &error);
    ColorMapObject* map = GifMakeMapObject(256, colours.data());
    EGifPutScreenDesc(gif, kW, kH, 8, 0, map);
    EGifPutImageDesc(gif, 0, 0, kW, kH, false, nullptr);
    std::vector<GifPixelType> line(kW);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const unsigned char* p = &rgb[(size_t(y) * kW + x) * 3];
            // Same bit order as the palette, so no colour search is needed: (175, 160, 64) gives
            // 160 + 20 + 1 = 181.
            line[size_t(x)] = GifPixelType((p[0] >> 5) << 5 | (p[1] >> 5) << 2 | (p[2] >> 6));
        }
        EGifPutLine(gif, line.data(), kW);
    }
    // Closing writes the GIF's trailer, so out is complete only after this. giflib keeps its own
    // copy of the map, and ours is still to be freed.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

std::vector<unsigned char> TestJpeg()
{
    const std::vector<unsigned char> rgb = TestPicture();
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer libjpeg allocates the output itself; buffer and size are final after
    // jpeg_finish_compress, and destroying the compressor does not free the buffer.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = kW;
    cinfo.image_height = kH;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first; they also set a quality, so 85
    // has to come after.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 85, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    for (int y = 0; y < kH; ++y) {
        JSAMPROW row = const_cast<unsigned char*>(&rgb[size_t(y) * kW * 3]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<unsigned char> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// Takes the file by value because the stream reads straight from the vector's memory, which has to
// last until fclose. Freeing the decoded pixels is part of the measured time.
void DecodeToRgb565(benchmark::State& state, qarImageDecoder& decoder, std::vector<unsigned char> file)
{
    FILE* f = fmemopen(file.data(), file.size(), "rb");
    for (auto _ : state) {
        void* pixels = decoder.Decode(QAR_PIXEL_RGB565, f);
        benchmark::DoNotOptimize(pixels);
        std::free(pixels);
    }
    std::fclose(f);
    state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}

}  // namespace

static void BM_DecodeGif_320x240_RGB565(benchmark::State& state)
{
    DecodeToRgb565(state, qarGifDecoder::Instance(), TestGif());
}
BENCHMARK(BM_DecodeGif_320x240_RGB565);

static void BM_DecodeJpeg_320x240_RGB565(benchmark::State& state)
{
    DecodeToRgb565(state, qarJpegDecoder::Instance(), TestJpeg());
}
BENCHMARK(BM_DecodeJpeg_320x240_RGB565);

static void BM_Resample_320x240_to_256x256(benchmark::State& state)
{
    std::vector<uint16_t> src(size_t(kW) * kH), out(256 * 256);
    const std::vector<unsigned char> rgb = TestPicture();
    // Converted before the loop, so only the resampling is timed.
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = qarToRGB565(rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]);
    for (auto _ : state) {
        qarResampleRGB565(src.data(), kW, kH, out.data(), 256, 256);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Items are output pixels, 65,536 an iteration, not the 76,800 source pixels.
    state.SetItemsProcessed(int64_t(state.iterations()) * 256 * 256);
}
BENCHMARK(BM_Resample_320x240_to_256x256);

static void BM_PackOpen_LastOf100(benchmark::State& state)
{
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("qarbench_pack_" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/bench.dat";
    qarPackWriter writer;
    std::string error;
    for (int i = 0; i < 100; ++i)
        writer.Add("entry" + std::to_string(i) + ".gif", std::vector<unsigned char>(2000, uint8_t(i)), error);
    writer.Write(path, error);
    // The pack name is a global shared with the other benchmarks, so it is put back after the
    // loop.
    const qarString saved = qarPackName;
    qarPackName = path.c_str();
    for (auto _ : state) {
        FILE* f = qarPackOpen("entry99.gif", "rb");
        if (!f) {
            state.SkipWithError("entry not found");
            // Leaves the loop but not the function, so the name and the folder are still cleaned
            // up below.
            break;
        }
        // Reading one byte makes each iteration cover open, first read and close.
        benchmark::DoNotOptimize(std::fgetc(f));
        std::fclose(f);
    }
    qarPackName = saved;
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_PackOpen_LastOf100);
