// The row loops compute what the colour tables hold: every pixel value, every level.
#include "core/qarSystem.h"
#include "raster/qarPixelRows.h"

#include <gtest/gtest.h>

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
            ASSERT_EQ((uint32_t)qarBoxQuotient((uint16_t)S, divisor), (uint32_t)qarDivTable[row * 256 + (S & 255)] + qarDivScaleTable[row * 64 + (S >> 8)])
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

// Sixteen rows interleaved and split again, whole blocks of sixteen and the columns after them.
TEST(qarPixelRows, InterleaveAndSplitSixteenRows)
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
