// The row loops compute what the colour tables hold: every pixel value, every level; each path's
// loops give what the portable ones give.
#include "KernelPaths.h"
#include "core/qarSystem.h"
#include "raster/qarPixelRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

TEST(qarPixelRows, ComputedTablesEqualTheColourTables)
{
    qarFillColourTables();
    std::vector<uint16_t> all(65536);
    for (uint32_t v = 0; v < 65536; ++v) {
        ASSERT_EQ(qarDoubleSatOf((uint16_t)v), qarDoubleSat[v]) << std::hex << v;
        ASSERT_EQ(qarHalfSumF7DF((uint16_t)v, (uint16_t)(v * 40503u)),
                  ((v & 0xF7DF) + ((uint16_t)(v * 40503u) & 0xF7DF)) >> 1)
            << std::hex << v;
    }
    for (uint32_t level = 0; level < 64; ++level) {
        for (uint32_t v = 0; v < 65536; ++v)
            all[v] = (uint16_t)v;
        qarRowShade(all.data(), 65536, level);
        for (uint32_t v = 0; v < 65536; ++v)
            ASSERT_EQ(all[v], (uint16_t)(qarShadeHigh[level * 256 + (v >> 8)] + qarShadeLow[level * 256 + (v & 255)]))
                << "level " << level << " pixel " << std::hex << v;
    }
    // The glow's computed quotients equal the two division tables for every box and sum.
    for (uint32_t B = 1; B <= 255; B += 2) {
        const qarBoxDivisor divisor(B);
        const uint32_t row = (B - 1) / 2;
        for (uint32_t S = 0; S <= 255 * 63; ++S)
            ASSERT_EQ((uint32_t)qarBoxQuotient((uint16_t)S, divisor),
                      (uint32_t)qarDivTable[row * 256 + (S & 255)] + qarDivScaleTable[row * 64 + (S >> 8)])
                << "box " << B << " sum " << S;
    }
    // Rows of every length up to two vector widths and beyond, so both the vector body and the
    // remainder run; the pixels come out of the conversion and accumulation as the formulas say.
    for (uint32_t n = 0; n < 70; ++n) {
        std::vector<uint16_t> c(n), p(n), out(n);
        for (uint32_t i = 0; i < n; ++i)
            c[i] = (uint16_t)(i * 7919u + n), p[i] = (uint16_t)(i * 104729u + 3);
        qarRowTo555(out.data(), c.data(), n);
        std::vector<uint16_t> acc = p;
        qarRowAccumulate(acc.data(), c.data(), n);
        for (uint32_t i = 0; i < n; ++i) {
            ASSERT_EQ(out[i], (c[i] & 0x1F) | ((c[i] >> 1) & 0x7FE0));
            ASSERT_EQ(acc[i], qarDoubleSat[((c[i] >> 1) & 0x7BEF) + ((p[i] >> 1) & 0x7BEF)]);
        }
    }
}

class PixelRowPaths : public KernelPaths<qarKernel::PixelRows> {};
QAR_INSTANTIATE_PATHS(PixelRowPaths, qarKernel::PixelRows);

// Every loop of the path against the portable one on random rows of every length up to several
// vector widths, starting at every offset within a vector: rows, shown rows and channel sums.
TEST_P(PixelRowPaths, EveryLoopMatchesThePortableOne)
{
    qarFillColourTables();
    qarRowLoops portable;
    {
        const ScopedPathLimit limit(qarPath::Portable);
        portable = qarRows;
    }
    // The rows one loop works on, n pixels from offset o of each buffer.
    struct Rows {
        std::vector<uint16_t> d, s, show, red, green, blue, t;
        bool operator==(const Rows&) const = default;
    };
    struct Loop {
        const char* name;
        std::function<void(const qarRowLoops&, Rows&, uint32_t n, uint32_t o, uint32_t k)> run;
    };
    const qarBoxDivisor divisors[] = {qarBoxDivisor(1), qarBoxDivisor(3), qarBoxDivisor(17), qarBoxDivisor(255)};
    const Loop loops[] = {
        {"keyed",
         [](const qarRowLoops& l, Rows& r, uint32_t n, uint32_t o, uint32_t) { l.keyed(&r.d[o], &r.s[o], n); }},
        {"half", [](const qarRowLoops& l, Rows& r, uint32_t n, uint32_t o, uint32_t) { l.half(&r.d[o], &r.s[o], n); }},
        {"additive keyed",
         [](const qarRowLoops& l, Rows& r, uint32_t n, uint32_t o, uint32_t) { l.additiveKeyed(&r.d[o], &r.s[o], n); }},
        {"additive",
         [](const qarRowLoops& l, Rows& r, uint32_t n, uint32_t o, uint32_t) { l.additive(&r.d[o], &r.s[o], n); }},
        {"invert", [](const qarRowLoops& l, Rows& r, uint32_t n, uint32_t o, uint32_t) { l.invert(&r.d[o], n); }},
        {"darken", [](const qarRowLoops& l, Rows& r, uint32_t n, uint32_t o, uint32_t) { l.darken(&r.d[o], n); }},
        {"shade",
         [](const qarRowLoops& l, Rows& r, uint32_t n, uint32_t o, uint32_t k) { l.shade(&r.d[o], n, k % 64); }},
        {"brighten", [](const qarRowLoops& l, Rows& r, uint32_t n, uint32_t o,
                        uint32_t k) { l.brighten(&r.d[o], n, uint16_t(k * 2654435761u) & 0xF7DE); }},
        {"to 555",
         [](const qarRowLoops& l, Rows& r, uint32_t n, uint32_t o, uint32_t) { l.to555(&r.d[o], &r.s[o], n); }},
        {"blend",
         [](const qarRowLoops& l, Rows& r, uint32_t n, uint32_t o, uint32_t) { l.blend(&r.d[o], &r.s[o], n); }},
        {"blend show", [](const qarRowLoops& l, Rows& r, uint32_t n, uint32_t o,
                          uint32_t) { l.blendShow(&r.d[o], &r.s[o], &r.show[o], n); }},
        {"accumulate",
         [](const qarRowLoops& l, Rows& r, uint32_t n, uint32_t o, uint32_t) { l.accumulate(&r.d[o], &r.s[o], n); }},
        {"accumulate show", [](const qarRowLoops& l, Rows& r, uint32_t n, uint32_t o,
                               uint32_t) { l.accumulateShow(&r.d[o], &r.s[o], &r.show[o], n); }},
        {"add channels", [](const qarRowLoops& l, Rows& r, uint32_t n, uint32_t o,
                            uint32_t) { l.addChannels(&r.red[o], &r.green[o], &r.blue[o], &r.s[o], n); }},
        {"subtract channels", [](const qarRowLoops& l, Rows& r, uint32_t n, uint32_t o,
                                 uint32_t) { l.subtractChannels(&r.red[o], &r.green[o], &r.blue[o], &r.s[o], n); }},
        {"glow averages",
         [&](const qarRowLoops& l, Rows& r, uint32_t n, uint32_t o, uint32_t k) {
             l.glowAverages(&r.red[o], &r.green[o], &r.blue[o], &r.d[o], n, divisors[k % 4]);
         }},
        {"glow rows",
         [&](const qarRowLoops& l, Rows& r, uint32_t n, uint32_t, uint32_t k) {
             // a row of n pixels, box radius 0 .. 4 (divisor 2r + 1 for the sums it makes)
             const int64_t W = n, radius = k % 5;
             const int64_t addEnd = std::max<int64_t>(W - radius - 1, 0);
             l.glowRows16(r.t.data(), r.s.data(), W, radius, std::min<int64_t>(radius + 1, W), addEnd, radius,
                          qarBoxDivisor(uint32_t(2 * radius + 1)));
         }},
    };
    std::mt19937 rng(11);
    auto pixels = [&](size_t count) {
        std::vector<uint16_t> v(count);
        for (uint16_t& p : v)
            p = rng() % 8 == 0 ? 0 : uint16_t(rng());  // keys too
        return v;
    };
    auto sums = [&](size_t count) {
        std::vector<uint16_t> v(count);
        for (uint16_t& p : v)
            p = uint16_t(rng() % (255 * 63 + 1));
        return v;
    };
    for (const Loop& loop : loops) {
        for (uint32_t n = 0; n <= 80; ++n) {
            constexpr size_t size = 96;  // n + o pixels (glow rows: 16 x n, of t and of s)
            Rows start{pixels(16 * size), pixels(16 * size), pixels(size),     sums(size),
                       sums(size),        sums(size),        pixels(16 * size)};
            for (uint32_t o = 0; o < 8; o += (n < 40 ? 1 : 3)) {
                const uint32_t k = uint32_t(rng());
                Rows want = start, got = start;
                loop.run(portable, want, n, o, k);
                loop.run(qarRows, got, n, o, k);
                ASSERT_TRUE(got == want) << loop.name << ", " << n << " pixels from " << o;
            }
        }
    }
}

// Sixteen rows interleaved and split again, whole blocks of sixteen and the columns after them.
TEST_P(PixelRowPaths, InterleaveAndSplitSixteenRows)
{
    for (int64_t n : {0, 1, 15, 16, 17, 31, 32, 47, 320}) {
        std::vector<uint16_t> source(size_t(16 * (n + 3)));
        for (size_t i = 0; i < source.size(); ++i)
            source[i] = uint16_t(i * 40503u + 17);
        const uint16_t* rows[16];
        for (int k = 0; k < 16; ++k)
            rows[k] = source.data() + k * (n + 3) + 1;  // rows apart and unaligned
        std::vector<uint16_t> t(size_t(16 * n + 16), 0xABCD);
        qarInterleaveRows16(rows, n, t.data());
        for (int64_t i = 0; i < n; ++i)
            for (int k = 0; k < 16; ++k)
                ASSERT_EQ(t[size_t(i * 16 + k)], rows[k][i]) << "n " << n << " column " << i << " row " << k;
        for (size_t i = size_t(16 * n); i < t.size(); ++i)
            ASSERT_EQ(t[i], 0xABCD) << "n " << n << ": written past the end";
        std::vector<uint16_t> back(source.size(), 0x1234);
        uint16_t* out[16];
        for (int k = 0; k < 16; ++k)
            out[k] = back.data() + k * (n + 3) + 1;
        qarSplitRows16(t.data(), n, out);
        for (int k = 0; k < 16; ++k) {
            for (int64_t i = 0; i < n; ++i)
                ASSERT_EQ(out[k][i], rows[k][i]) << "n " << n << " column " << i << " row " << k;
            EXPECT_EQ(out[k][-1], 0x1234);
            EXPECT_EQ(out[k][n], 0x1234);
        }
    }
}
