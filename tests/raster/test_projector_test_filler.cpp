// Projector test filler: each path against a plain pixel-by-pixel reference on random ID buffers,
// spans and gradients.
#include "KernelPaths.h"
#include "raster/qarSpanFillers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// Reference: every pixel looks up its 3 x 3 neighbourhood on its own (the filler's first,
// plain version).
void ReferenceProjectorTest(const uint32_t* pixels, int32_t width, int32_t height, uint32_t faceId)
{
    if (!pixels || width <= 0 || height <= 0)
        return;
    const uint32_t dr0 = uint32_t(qarGradients[3].dx), dr1 = uint32_t(qarGradients[4].dx);
    const int64_t row = int64_t(width) * 2;  // words per buffer row
    for (int s = 0; s < qarSpanCount; ++s) {
        const qarSpan& sp = qarSpans[s];
        if (sp.length <= 0)
            continue;
        uint16_t* d = reinterpret_cast<uint16_t*>(sp.dest);
        const int n = sp.length >> 1;
        uint32_t r0 = uint32_t(sp.attr[3]), r1 = uint32_t(sp.attr[4]);
        for (int i = 0; i < n; ++i, r0 += dr0, r1 += dr1) {
            const int64_t x = int32_t(r0) >> 16, y = int32_t(r1) >> 16;
            if (x >= 1 && x + 1 < width && y >= 1 && y + 1 < height) {
                const uint32_t* a = pixels + (y - 1) * row + x * 2;  // the face word above
                const uint32_t* b = a + row;
                const uint32_t* c = b + row;
                if (a[-2] != faceId && a[0] != faceId && a[2] != faceId && b[-2] != faceId && b[0] != faceId &&
                    b[2] != faceId && c[-2] != faceId && c[0] != faceId && c[2] != faceId)
                    d[i] = 0;
                continue;
            }
            bool found = false;
            for (int64_t yy = y - 1; yy <= y + 1 && !found; ++yy)
                for (int64_t xx = x - 1; xx <= x + 1 && !found; ++xx)
                    found = xx >= 0 && xx < width && yy >= 0 && yy < height && pixels[yy * row + xx * 2] == faceId;
            if (!found)
                d[i] = 0;
        }
    }
}

// The fast path with a stamp no buffer has (buffers count from 1): a new drawing every round,
// read by two calls (the second finds the rows the first packed).
uint64_t gRoundStamp = 0;
void StampedTwice(const uint32_t* pixels, int32_t width, int32_t height, uint32_t faceId)
{
    std::vector<uint16_t*> dest(static_cast<size_t>(qarSpanCount));
    std::vector<uint16_t> copy;
    for (int s = 0; s < qarSpanCount; ++s) {  // the first call draws into a copy of the spans' pixels
        dest[size_t(s)] = reinterpret_cast<uint16_t*>(qarSpans[s].dest);
        const int n = std::max(0, qarSpans[s].length >> 1);
        copy.insert(copy.end(), dest[size_t(s)], dest[size_t(s)] + n);
    }
    size_t at = 0;
    for (int s = 0; s < qarSpanCount; ++s) {
        qarSpans[s].dest = reinterpret_cast<uint8_t*>(copy.data() + at);
        at += size_t(std::max(0, qarSpans[s].length >> 1));
    }
    qarFillProjectorTestStamped(pixels, width, height, faceId, {UINT64_MAX, gRoundStamp});
    for (int s = 0; s < qarSpanCount; ++s)
        qarSpans[s].dest = reinterpret_cast<uint8_t*>(dest[size_t(s)]);
    qarFillProjectorTestStamped(pixels, width, height, faceId, {UINT64_MAX, gRoundStamp});
    at = 0;
    for (int s = 0; s < qarSpanCount; ++s) {
        const int n = std::max(0, qarSpans[s].length >> 1);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(copy[at + size_t(i)], dest[size_t(s)][i]) << "the two calls of one drawing differ";
        at += size_t(n);
    }
}

struct Shape {
    int32_t width, height;
};

// Steps of r0 and r1 (16.16): still, sub-pixel, one pixel, steep, and arbitrary 32-bit.
int32_t RandomStep(std::mt19937& rng, int unitShift)
{
    const int32_t unit = int32_t(1) << unitShift;
    const int32_t sign = rng() % 2 ? 1 : -1;
    switch (rng() % 8) {
    case 0: return 0;
    case 1: return sign * int32_t(rng() % uint32_t(unit / 2));               // well under a pixel
    case 2: return sign * (unit / 2);                                        // two pixels per projector pixel
    case 3: return sign * unit;                                              // one per pixel
    case 4: return sign * int32_t(rng() % uint32_t(unit * 3));               // up to three per pixel
    case 5: return sign * (unit * 2 + int32_t(rng() % uint32_t(unit)) * 8);  // steep: 2 to 10 columns per pixel
    case 6: return int32_t(rng());                                           // anything, wrapping
    default: return rng() % 2 ? INT32_MIN + int32_t(rng() % 7) : INT32_MAX - int32_t(rng() % 7);
    }
}

// Start value: mostly around the buffer (borders included), sometimes anywhere in 32 bits or
// just before the signed wrap of r0.
int32_t RandomStart(std::mt19937& rng, int unitShift, int32_t size)
{
    switch (rng() % 6) {
    case 0: return int32_t(rng());
    case 1: return INT32_MAX - int32_t(rng() % (uint32_t(1) << (unitShift + 4)));
    default: {
        const int64_t pixel = int64_t(rng() % uint32_t(size + 6)) - 3;
        return int32_t(uint32_t(uint64_t(pixel) << unitShift) + (rng() & ((uint32_t(1) << unitShift) - 1)));
    }
    }
}

class ProjectorTestPaths : public KernelPaths<qarKernel::ProjectorTest> {};
QAR_INSTANTIATE_PATHS(ProjectorTestPaths, qarKernel::ProjectorTest);

TEST_P(ProjectorTestPaths, MatchesReference)
{
    // Every size a scene may give a projector (1 to 1024 on a side), taller ones included.
    const Shape shapes[] = {{1, 1},     {1, 9},     {9, 1},    {2, 2},     {3, 3},     {5, 40},
                            {17, 17},   {33, 7},    {64, 64},  {128, 256}, {256, 256}, {40, 300},
                            {300, 257}, {129, 600}, {7, 1024}, {1024, 40}, {700, 20},  {1500, 2}};
    constexpr int Pitch = 96;  // pixels per frame row: a span of up to 70 pixels and guard pixels
    std::mt19937 rng(2024);
    using Filler = void (*)(const uint32_t*, int32_t, int32_t, uint32_t);
    const Filler fillers[] = {qarFillProjectorTest, StampedTwice};
    const char* const names[] = {"unstamped", "stamped"};
    for (const Shape& shape : shapes) {
        for (int round = 0; round < 60; ++round) {
            ++gRoundStamp;
            // Few distinct face ids, clustered in patches so that some pixels find theirs.
            std::vector<uint32_t> ids(size_t(shape.width) * shape.height * 2);
            const uint32_t distinct = 1 + rng() % 4;
            for (size_t p = 0; p < ids.size(); p += 2) {
                ids[p] = rng() % 3 == 0 ? 0 : 1 + rng() % distinct;
                ids[p + 1] = rng();  // node ids never count
            }
            const uint32_t faceId = rng() % 8 == 0 ? ids[1 + 2 * (rng() % (ids.size() / 2))] : rng() % (distinct + 1);
            qarGradients[3].dx = RandomStep(rng, 16);
            qarGradients[4].dx = RandomStep(rng, 16);
            const int spans = 1 + int(rng() % 24);
            std::vector<uint16_t> start(size_t(spans) * Pitch);
            for (auto& p : start)
                p = uint16_t(1 + rng() % 0xFFFF);
            qarSpanCount = 0;
            for (int s = 0; s < spans; ++s) {
                qarSpan& sp = qarSpans[qarSpanCount++];
                sp = {};
                sp.length = rng() % 10 == 0 ? -int32_t(rng() % 4) : int32_t(rng() % 142);  // 0 .. 70 pixels, odd too
                sp.attr[3] = RandomStart(rng, 16, shape.width);
                sp.attr[4] = RandomStart(rng, 16, shape.height);
            }
            auto run = [&](Filler fill) {
                std::vector<uint16_t> frame = start;
                for (int s = 0; s < spans; ++s)
                    qarSpans[s].dest = reinterpret_cast<uint8_t*>(&frame[size_t(s) * Pitch + 8]);
                fill(ids.data(), shape.width, shape.height, faceId);
                return frame;
            };
            const std::vector<uint16_t> expected = run(ReferenceProjectorTest);
            for (size_t f = 0; f < std::size(fillers); ++f) {
                const std::vector<uint16_t> got = run(fillers[f]);
                for (size_t p = 0; p < got.size(); ++p)
                    ASSERT_EQ(got[p], expected[p])
                        << qarPathName(GetParam()) << " path, " << names[f] << ", buffer " << shape.width << " x "
                        << shape.height << ", round " << round << ", span " << p / Pitch << ", pixel "
                        << int(p % Pitch) - 8 << ", dr0 " << qarGradients[3].dx << ", dr1 " << qarGradients[4].dx
                        << ", r0 " << qarSpans[p / Pitch].attr[3] << ", r1 " << qarSpans[p / Pitch].attr[4];
            }
        }
    }
}

// Long strides along one projector row or steeply across rows: a span reaches hundreds of
// columns or dozens of rows of a wide buffer.
TEST_P(ProjectorTestPaths, WideAndSteepSpansMatchReference)
{
    constexpr int32_t w = 1500, h = 40;
    std::mt19937 rng(7);
    std::vector<uint32_t> ids(size_t(w) * h * 2);
    for (size_t p = 0; p < ids.size(); p += 2)
        ids[p] = rng() % 5 == 0 ? 3 : 1, ids[p + 1] = 3;
    struct Case {
        int32_t r0, r1, dr0, dr1;
    };
    std::vector<Case> cases = {
        {5 << 16, 20 << 16, 9 << 16, 0},             // 630 columns of one row
        {1400 << 16, 20 << 16, -(9 << 16), 0},       // the same leftwards
        {100 << 16, 2 << 16, 1 << 16, 1 << 15},      // half a row per pixel
        {100 << 16, 39 << 16, 3 << 14, -(3 << 13)},  // upwards, under a column per pixel
        {700 << 16, 0, 1 << 20, 1 << 14},            // 16 columns and a quarter row per pixel
        {1490 << 16, 10 << 16, 1 << 16, 0},          // off the right edge
    };
    for (int32_t k = 0; k < 32; ++k)  // one row, about 512 columns: just within or past 16 words of bits
        cases.push_back({(5 + 7 * k) << 16, 20 << 16, (7 << 16) + k * 4096, 0});
    for (const Case& c : cases) {
        std::vector<uint16_t> frame(71, 0xFFFF);
        qarSpanCount = 2;
        qarSpans[0] = {};
        qarSpans[0].dest = reinterpret_cast<uint8_t*>(frame.data());
        qarSpans[0].length = 140;
        qarSpans[0].attr[3] = c.r0, qarSpans[0].attr[4] = c.r1;
        qarSpans[1] = {};  // one pixel far from the first span: the call reaches many rows
        qarSpans[1].dest = reinterpret_cast<uint8_t*>(&frame[70]);
        qarSpans[1].length = 2;
        qarSpans[1].attr[3] = 3 << 16, qarSpans[1].attr[4] = 30 << 16;
        qarGradients[3].dx = c.dr0, qarGradients[4].dx = c.dr1;
        ReferenceProjectorTest(ids.data(), w, h, 3);
        const std::vector<uint16_t> expected = frame;
        std::fill(frame.begin(), frame.end(), 0xFFFF);
        qarFillProjectorTest(ids.data(), w, h, 3);
        EXPECT_EQ(frame, expected) << "r0 " << c.r0 << " dr0 " << c.dr0 << " dr1 " << c.dr1;
    }
}

TEST_P(ProjectorTestPaths, NoBufferLeavesEveryPixel)
{
    std::vector<uint16_t> frame(16, 0xABCD);
    const uint32_t ids[2] = {1, 1};
    qarSpanCount = 1;
    qarSpans[0] = {};
    qarSpans[0].dest = reinterpret_cast<uint8_t*>(frame.data());
    qarSpans[0].length = 32;
    qarGradients[3].dx = 1 << 16, qarGradients[4].dx = 0;
    qarFillProjectorTest(nullptr, 4, 4, 1);
    qarFillProjectorTest(ids, 0, 1, 1);
    qarFillProjectorTest(ids, 1, -1, 1);
    EXPECT_EQ(frame, std::vector<uint16_t>(16, 0xABCD));
}

}  // namespace
