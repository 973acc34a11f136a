/*
 * Tests qarResampleRGB565 and qarResampledBitmap against a slow area average computed straight
 * from its definition, and checks when a progress dialog is shown. Random source pixels go through
 * both the tested function and Reference, and the two results must agree bit for bit. PixelBitmap
 * feeds the bitmap class from a vector, while RecordingBackend notes the calls a dialog makes. The
 * backend and the show switch are global state, so BackendScope sets them for one block and then
 * puts the old values back.
 */
#include "assets/qarProgressDialog.h"
#include "assets/qarResampledBitmap.h"
#include "core/qarException.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// A bitmap with given RGB565 pixels.
class PixelBitmap : public qarBitmap {
public:
    // The vector must hold w * h pixels row by row: the base class gets only the size, and
    // GenerateBitmap copies as many pixels as the vector has.
    PixelBitmap(uint32_t w, uint32_t h, std::vector<uint16_t> pixels) : qarBitmap(w, h, 0, 0), pixels(std::move(pixels))
    {
    }
    void* GenerateBitmap(qarPixelFormat format) override
    {
        if (format != QAR_PIXEL_RGB565)
            return nullptr;
        // A fresh block for each call, two bytes per pixel. No pointer to it is kept here, so the
        // caller owns it.
        void* p = std::malloc(pixels.size() * 2);
        std::memcpy(p, pixels.data(), pixels.size() * 2);
        return p;
    }
    std::vector<uint16_t> pixels;
};

// The standard fixes the output of mt19937, so a seed gives the same pixels on each platform and a
// failure can be repeated.
std::vector<uint16_t> RandomPixels(size_t n, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint16_t> p(n);
    for (uint16_t& v : p)
        v = uint16_t(random());
    return p;
}

// The area average written from its definition: each target cell is the rectangle
// [c * xStep, (c + 1) * xStep) x [r * yStep, (r + 1) * yStep) in 1/256 pixels; its overlap with
// each source pixel weighs trunc(dy * dx / 256).
std::vector<uint16_t> Reference(const std::vector<uint16_t>& src, uint32_t sw, uint32_t sh, uint32_t tw, uint32_t th)
{
    // Steps are truncated to whole 1/256 pixels. For 100x50 -> 128x64 both are 200, and area is
    // 40000 / 256 = 156.
    const int64_t xStep = sw * 256 / tw, yStep = sh * 256 / th, area = xStep * yStep / 256;
    std::vector<uint16_t> out(size_t(tw) * th);
    // Steps this small would also divide by zero below: 3x3 -> 256x256 has steps of 3, and 9 / 256
    // truncates to 0.
    if (area == 0) {
        // Every weight would be zero: the nearest source pixel stands in.
        for (uint32_t r = 0; r < th; ++r)
            for (uint32_t c = 0; c < tw; ++c)
                out[size_t(r) * tw + c] = src[size_t(r * yStep / 256) * sw + size_t(c * xStep / 256)];
        return out;
    }
    // Length shared by two half-open intervals, 0 if they only touch. Going from 100 to 128
    // columns, target column 1 covers [200, 400) and takes 56 from source column 0 and 144 from
    // column 1.
    auto overlap = [](int64_t a0, int64_t a1, int64_t b0, int64_t b1) {
        const int64_t lo = a0 > b0 ? a0 : b0, hi = a1 < b1 ? a1 : b1;
        return hi > lo ? hi - lo : 0;
    };
    for (uint32_t r = 0; r < th; ++r)
        for (uint32_t c = 0; c < tw; ++c) {
            // The sums need 64 bits: 2000x1500 -> 2x2 has an area of 192000000, and green can
            // reach 63 times that, about 12.1 billion.
            int64_t sr = 0, sg = 0, sb = 0;
            for (uint32_t y = 0; y < sh; ++y) {
                const int64_t dy = overlap(r * yStep, (r + 1) * yStep, y * 256, y * 256 + 256);
                if (!dy)
                    continue;
                for (uint32_t x = 0; x < sw; ++x) {
                    const int64_t dx = overlap(c * xStep, (c + 1) * xStep, x * 256, x * 256 + 256);
                    // Truncating per pixel, not once per cell, affects the result. With dy = 200,
                    // the dx values 56 and 144 weigh 43 and 112, together 155 against an area of
                    // 156, so a flat red of 31 comes out as 4805 / 156 = 30.
                    const int64_t w = dy * dx / 256;
                    const uint16_t p = src[size_t(y) * sw + x];
                    sr += w * (p >> 11);
                    sg += w * ((p >> 5) & 63);
                    sb += w * (p & 31);
                }
            }
            const int64_t red = std::min<int64_t>(sr / area, 31), green = std::min<int64_t>(sg / area, 63),
                          blue = std::min<int64_t>(sb / area, 31);
            out[size_t(r) * tw + c] = uint16_t(red << 11 | green << 5 | blue);
        }
    return out;
}

// Records what the dialog was asked to show.
struct RecordingBackend : qarProgressBackend {
    void* Open(const char* t, int lo, int hi) override
    {
        ++opened;
        text = t;
        low = lo;
        high = hi;
        // The backend itself serves as the window handle: it is not null, and SetPosition and
        // Close ignore it.
        return this;
    }
    void SetPosition(void*, int p) override { positions.push_back(p); }
    void Close(void*) override { ++closed; }
    // The range starts at -1 so that an Open that never came can't pass for one with low = 0.
    int opened = 0, closed = 0, low = -1, high = -1;
    std::string text;
    std::vector<int> positions;
};

// Both old values are saved before the body changes the switch. Declare a scope after the backend
// it installs: it is then destroyed first, so the global pointer doesn't outlive the backend, even
// if an ASSERT leaves the block early.
struct BackendScope {
    explicit BackendScope(qarProgressBackend* b, int show)
        : previous(qarSetProgressBackend(b)), oldShow(qarShowProgress)
    {
        qarSetShowProgress(show);
    }
    ~BackendScope()
    {
        qarSetProgressBackend(previous);
        qarSetShowProgress(oldShow);
    }
    qarProgressBackend* previous;
    int oldShow;
};

}  // namespace

TEST(Resample, MatchesTheAreaAverageDefinition)
{
    // The shapes shrink, enlarge, do both at once or keep the size, and 3x3 reaches the zero-area
    // branch of Reference. For 700x700 -> 2x2 each step is 89600, and the product of the two,
    // 8028160000, already exceeds 32 bits.
    struct Case {
        uint32_t sw, sh, tw, th;
    } cases[] = {{100, 50, 128, 64}, {256, 256, 128, 128}, {37, 23, 37, 23}, {3, 3, 256, 256}, {300, 7, 256, 8},
                 {5, 200, 2, 128},   {320, 240, 256, 256}, {17, 17, 64, 2},  {255, 1, 256, 2}, {100, 60, 128, 32},
                 {700, 700, 2, 2},   {2000, 1500, 2, 2}};  // the last two: wide sums
    for (const Case& c : cases) {
        const std::vector<uint16_t> src = RandomPixels(size_t(c.sw) * c.sh, c.sw * 1000 + c.th);
        std::vector<uint16_t> out(size_t(c.tw) * c.th);
        qarResampleRGB565(src.data(), c.sw, c.sh, out.data(), c.tw, c.th);
        EXPECT_EQ(out, Reference(src, c.sw, c.sh, c.tw, c.th)) << c.sw << "x" << c.sh << " -> " << c.tw << "x" << c.th;
    }
}

TEST(Resample, KnownResults)
{
    // The same size copies exactly.
    const std::vector<uint16_t> src = RandomPixels(37 * 23, 5);
    // Equal sizes give steps of 256, so each target cell covers exactly one source pixel, with
    // weight and area both 256.
    std::vector<uint16_t> same(37 * 23);
    qarResampleRGB565(src.data(), 37, 23, same.data(), 37, 23);
    EXPECT_EQ(same, src);

    // Halving averages each 2 x 2 block: red 0+31+31+31 -> 23, green 0+63+0+63 -> 31, blue 4 each.
    const std::vector<uint16_t> block = {uint16_t(0 << 11 | 0 << 5 | 4), uint16_t(31 << 11 | 63 << 5 | 4),
                                         uint16_t(31 << 11 | 0 << 5 | 4), uint16_t(31 << 11 | 63 << 5 | 4)};
    // Steps of 512 give an area of 1024 and a weight of 256 per pixel: red is 93 * 256 / 1024 =
    // 23.25 and green 31.5, both truncated.
    uint16_t half = 0;
    qarResampleRGB565(block.data(), 2, 2, &half, 1, 1);
    EXPECT_EQ(half, uint16_t(23 << 11 | 31 << 5 | 4));

    // Enlarging a single pixel more than 16 times gives that pixel everywhere.
    const uint16_t one = 0xF81F;
    std::vector<uint16_t> big(256 * 256);
    qarResampleRGB565(&one, 1, 1, big.data(), 256, 256);
    for (uint16_t p : big)
        ASSERT_EQ(p, one);
}

TEST(Resample, GeneratesRgb565FromTheSourceAndReleasesIt)
{
    PixelBitmap source(100, 50, RandomPixels(100 * 50, 9));
    qarResampledBitmap r(&source, 128, 64);
    // With this lock held, a count of 1 after r.GetPixels shows that the resampler gave back the
    // lock it took; 2 would mean it kept it.
    source.GetPixels(QAR_PIXEL_RGB565);  // one lock of our own
    const auto* p = static_cast<const uint16_t*>(r.GetPixels(QAR_PIXEL_RGB565));
    EXPECT_EQ(source.Cache(QAR_PIXEL_RGB565).lockCount, 1);
    EXPECT_EQ(std::vector<uint16_t>(p, p + 128 * 64), Reference(source.pixels, 100, 50, 128, 64));

    // FAIL is reached only if GetPixels returns instead of throwing.
    for (qarPixelFormat f : {QAR_PIXEL_RGB555, QAR_PIXEL_RGB24, QAR_PIXEL_RGB32}) {
        try {
            r.GetPixels(f);
            FAIL() << "format " << int(f);
        } catch (const qarAbort& e) {
            EXPECT_STREQ(e.message.GetText(),
                         "Format not yet supported in void *qarResampledBitmap::GenerateBitmap (qarPixelFormat pixel)");
        }
    }
    source.ReleasePixels(QAR_PIXEL_RGB565);
}

TEST(Resample, ProgressDialogFollowsTheRows)
{
    PixelBitmap source(100, 50, RandomPixels(100 * 50, 3));
    {
        RecordingBackend backend;
        BackendScope scope(&backend, 1);
        qarResampledBitmap r(&source, 128, 64);
        r.GetPixels(QAR_PIXEL_RGB565);
        EXPECT_EQ(backend.text, "Compute bilinear resampling: 100x50 -> 128x64");
        EXPECT_EQ(backend.low, 0);
        EXPECT_EQ(backend.high, 64);
        // One position per target row, counted from 1, so the last equals the upper end of the
        // range.
        ASSERT_EQ(backend.positions.size(), 64u);
        EXPECT_EQ(backend.positions.front(), 1);
        EXPECT_EQ(backend.positions.back(), 64);
        EXPECT_EQ(backend.closed, 1);
        EXPECT_THROW(r.GetPixels(QAR_PIXEL_RGB32), qarAbort);
        EXPECT_EQ(backend.opened, 1);  // an unsupported format opens no dialog
    }
    {
        RecordingBackend backend;
        BackendScope scope(&backend, 0);
        qarResampledBitmap r(&source, 64, 32);
        r.GetPixels(QAR_PIXEL_RGB565);
        // No count can be negative, so a sum of 0 means no call at all.
        EXPECT_EQ(backend.opened + backend.closed + int(backend.positions.size()), 0);
    }
}

TEST(ProgressDialog, SwitchedOffOrWithoutBackendShowsNothing)
{
    // Declared outside both blocks so that the final check also covers what the dialogs do when
    // they are destroyed.
    RecordingBackend backend;
    {
        BackendScope scope(&backend, 0);
        qarProgressDialog d("hidden", 0, 10);
        EXPECT_EQ(d.window, nullptr);
        EXPECT_EQ(d.low, 0.0f);
        EXPECT_EQ(d.high, 10.0f);
        qarSetShowProgress(1);  // switched on while the dialog exists: still nothing to reach
        d.SetPosition(3);
    }
    {
        BackendScope scope(nullptr, 1);
        qarProgressDialog d("no backend", 0, 10);
        EXPECT_EQ(d.window, nullptr);
        d.SetPosition(3);
    }
    EXPECT_EQ(backend.opened + backend.closed + int(backend.positions.size()), 0);
}
