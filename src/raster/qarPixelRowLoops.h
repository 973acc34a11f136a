#pragma once
// The bodies of the pixel-row loops, built once per path into a qarRowLoops table:
// qarPixelRows.cpp builds them for any processor, qarPixelRowsAvx2.cpp with AVX2 (where the
// compiler runs sixteen pixels an instruction). Plain C++ over 16-bit lanes; everything here
// has internal linkage, so that each path keeps its own build of it.
#include "raster/qarPixelRows.h"

namespace {

void RowKeyed(uint16_t* __restrict d, const uint16_t* __restrict s, uint32_t n)
{
    // d = s unless s is the key 0
    for (uint32_t i = 0; i < n; ++i)
        d[i] = s[i] ? s[i] : d[i];
}

void RowHalf(uint16_t* __restrict d, const uint16_t* __restrict s, uint32_t n)
{
    // d = ((s & 0xF7DF) + (d & 0xF7DF)) >> 1
    for (uint32_t i = 0; i < n; ++i)
        d[i] = qarHalfSumF7DF(s[i], d[i]);
}

void RowAdditiveKeyed(uint16_t* __restrict d, const uint16_t* __restrict s, uint32_t n)
{
    // s = 0: d; d = 0: s; else qarDoubleSat[((s & 0xF7DF) + (d & 0xF7DF)) >> 1]
    for (uint32_t i = 0; i < n; ++i) {
        const uint16_t sp = s[i], dp = d[i];
        const uint16_t sum = qarDoubleSatOf(qarHalfSumF7DF(sp, dp));
        d[i] = sp == 0 ? dp : (dp == 0 ? sp : sum);
    }
}

void RowAdditive(uint16_t* __restrict d, const uint16_t* __restrict s, uint32_t n)
{
    // d = qarDoubleSat[((s & 0xF7DF) + (d & 0xF7DF)) >> 1]
    for (uint32_t i = 0; i < n; ++i)
        d[i] = qarDoubleSatOf(qarHalfSumF7DF(s[i], d[i]));
}

void RowInvert(uint16_t* d, uint32_t n)
{
    // d = NOT d
    for (uint32_t i = 0; i < n; ++i)
        d[i] = (uint16_t)~d[i];
}

void RowDarken(uint16_t* d, uint32_t n)
{
    // d = (d >> 1) & 0x7BEF
    for (uint32_t i = 0; i < n; ++i)
        d[i] = (uint16_t)((d[i] >> 1) & 0x7BEF);
}

void RowShade(uint16_t* d, uint32_t n, uint32_t level)
{
    // d = qarShadeHigh[level][d >> 8] + qarShadeLow[level][d & 255], computed: red and blue
    // times level / 64; green's top three and low three bits scaled apart and added
    // Every product stays below 31 x 63, so the 16-bit products are exact.
    const uint16_t i = (uint16_t)(level & 63);
    for (uint32_t x = 0; x < n; ++x) {
        const uint16_t p = d[x];
        const uint16_t red = (uint16_t)((uint16_t)((p >> 11) * i) >> 6);
        const uint16_t greenHigh = (uint16_t)((uint16_t)(((p >> 8) & 7) * i) >> 3);
        const uint16_t greenLow = (uint16_t)((uint16_t)(((p >> 5) & 7) * i) >> 6);
        const uint16_t blue = (uint16_t)((uint16_t)((p & 31) * i) >> 6);
        d[x] = (uint16_t)((red << 11) + ((greenHigh + greenLow) << 5) + blue);
    }
}

void RowBrighten(uint16_t* d, uint32_t n, uint16_t grey)
{
    // d = qarDoubleSat[((d & 0xF7DE) + grey) >> 1]; both low bits clear, so halves add exactly
    const uint16_t half = (uint16_t)(grey >> 1);
    for (uint32_t i = 0; i < n; ++i)
        d[i] = qarDoubleSatOf((uint16_t)(((d[i] & 0xF7DEu) >> 1) + half));
}

void RowTo555(uint16_t* __restrict d, const uint16_t* __restrict s, uint32_t n)
{
    // d = (s & 0x001F) | ((s >> 1) & 0x7FE0)
    for (uint32_t i = 0; i < n; ++i)
        d[i] = (uint16_t)((s[i] & 0x001F) | ((s[i] >> 1) & 0x7FE0));
}

void RowBlend(uint16_t* __restrict p, const uint16_t* __restrict c, uint32_t n)
{
    // p = ((c >> 1) & 0x7BEF) + ((p >> 1) & 0x7BEF)
    for (uint32_t i = 0; i < n; ++i)
        p[i] = (uint16_t)(((c[i] >> 1) & 0x7BEF) + ((p[i] >> 1) & 0x7BEF));
}

void RowAccumulate(uint16_t* __restrict p, const uint16_t* __restrict c, uint32_t n)
{
    // p = qarDoubleSat[((c >> 1) & 0x7BEF) + ((p >> 1) & 0x7BEF)]
    for (uint32_t i = 0; i < n; ++i)
        p[i] = qarDoubleSatOf((uint16_t)(((c[i] >> 1) & 0x7BEF) + ((p[i] >> 1) & 0x7BEF)));
}

void RowAddChannels(uint16_t* __restrict red, uint16_t* __restrict green, uint16_t* __restrict blue,
                    const uint16_t* __restrict s, uint32_t n)
{
    // sums += the pixel's channels
    for (uint32_t i = 0; i < n; ++i) {
        red[i] = (uint16_t)(red[i] + (s[i] >> 11));
        green[i] = (uint16_t)(green[i] + ((s[i] >> 5) & 63));
        blue[i] = (uint16_t)(blue[i] + (s[i] & 31));
    }
}

void RowSubtractChannels(uint16_t* __restrict red, uint16_t* __restrict green, uint16_t* __restrict blue,
                         const uint16_t* __restrict s, uint32_t n)
{
    // sums -= the pixel's channels
    for (uint32_t i = 0; i < n; ++i) {
        red[i] = (uint16_t)(red[i] - (s[i] >> 11));
        green[i] = (uint16_t)(green[i] - ((s[i] >> 5) & 63));
        blue[i] = (uint16_t)(blue[i] - (s[i] & 31));
    }
}

void RowBlendShow(uint16_t* __restrict p, const uint16_t* __restrict c, uint16_t* __restrict show, uint32_t n)
{
    // show = p = ((c >> 1) & 0x7BEF) + ((p >> 1) & 0x7BEF)
    for (uint32_t i = 0; i < n; ++i)
        show[i] = p[i] = (uint16_t)(((c[i] >> 1) & 0x7BEF) + ((p[i] >> 1) & 0x7BEF));
}

void RowAccumulateShow(uint16_t* __restrict p, const uint16_t* __restrict c, uint16_t* __restrict show, uint32_t n)
{
    // show = p = qarDoubleSat[((c >> 1) & 0x7BEF) + ((p >> 1) & 0x7BEF)]
    for (uint32_t i = 0; i < n; ++i)
        show[i] = p[i] = qarDoubleSatOf((uint16_t)(((c[i] >> 1) & 0x7BEF) + ((p[i] >> 1) & 0x7BEF)));
}

void RowGlowAverages(const uint16_t* __restrict red, const uint16_t* __restrict green, const uint16_t* __restrict blue,
                     uint16_t* __restrict out, uint32_t n, qarBoxDivisor divisor)
{
    // out = (red / B) << 11 | (green / B) << 5 | blue / B, each quotient as the tables give it
    for (uint32_t i = 0; i < n; ++i)
        out[i] = (uint16_t)(qarBoxQuotient(red[i], divisor) << 11 | qarBoxQuotient(green[i], divisor) << 5 |
                            qarBoxQuotient(blue[i], divisor));
}

void GlowRows16(const uint16_t* __restrict t, uint16_t* __restrict a, int64_t W, int64_t r, int64_t firstWindow,
                int64_t addEnd, int64_t subStart, qarBoxDivisor divisor)
{
    uint16_t red[16] = {}, green[16] = {}, blue[16] = {};
    auto add = [&](const uint16_t* p) {
        for (int k = 0; k < 16; ++k) {
            red[k] = (uint16_t)(red[k] + (p[k] >> 11));
            green[k] = (uint16_t)(green[k] + ((p[k] >> 5) & 63));
            blue[k] = (uint16_t)(blue[k] + (p[k] & 31));
        }
    };
    auto sub = [&](const uint16_t* p) {
        for (int k = 0; k < 16; ++k) {
            red[k] = (uint16_t)(red[k] - (p[k] >> 11));
            green[k] = (uint16_t)(green[k] - ((p[k] >> 5) & 63));
            blue[k] = (uint16_t)(blue[k] - (p[k] & 31));
        }
    };
    for (int64_t x = 0; x < firstWindow; ++x)
        add(t + x * 16);
    for (int64_t x = 0; x < W; ++x) {
        // a = box average of the row's pixels [x - r, x + r]
        uint16_t* out = a + x * 16;
        for (int k = 0; k < 16; ++k)
            out[k] = (uint16_t)(qarBoxQuotient(red[k], divisor) << 11 | qarBoxQuotient(green[k], divisor) << 5 |
                                qarBoxQuotient(blue[k], divisor));
        if (x < addEnd)
            add(t + (x + r + 1) * 16);
        if (x >= subStart)
            sub(t + (x - r) * 16);
    }
}

// t[i * 16 + k] = rows[k][i]
[[maybe_unused]] void InterleaveRows16(const uint16_t* const rows[16], int64_t n, uint16_t* t)
{
    for (int64_t i = 0; i < n; ++i)
        for (int k = 0; k < 16; ++k)
            t[i * 16 + k] = rows[k][i];
}

// rows[k][i] = t[i * 16 + k]
[[maybe_unused]] void SplitRows16(const uint16_t* t, int64_t n, uint16_t* const rows[16])
{
    for (int64_t i = 0; i < n; ++i)
        for (int k = 0; k < 16; ++k)
            rows[k][i] = t[i * 16 + k];
}

// The table of this build of the loops, with the given row transposes.
constexpr qarRowLoops RowLoops(void (*interleave)(const uint16_t* const[16], int64_t, uint16_t*),
                               void (*split)(const uint16_t*, int64_t, uint16_t* const[16]))
{
    return {RowKeyed,        RowHalf,       RowAdditiveKeyed,  RowAdditive,    RowInvert,
            RowDarken,       RowShade,      RowBrighten,       RowTo555,       RowBlend,
            RowBlendShow,    RowAccumulate, RowAccumulateShow, RowAddChannels, RowSubtractChannels,
            RowGlowAverages, GlowRows16,    interleave,        split};
}

}  // namespace
