#pragma once
// Per-row RGB565 pixel loops shared by the render context's 2D operations and presents. Each
// works on one row of n pixels in 16-bit lanes with the mask conventions (0xF7DF / 0xF7DE
// before a right shift, 0x7BEF after it), so that channels never borrow from each other and
// the compiler can run many pixels per instruction.

#include <cstdint>

// qarDoubleSat[v], computed: per channel, the doubled half-sum v, clamped where the half-sum's
// top bit is set. Equal to the table for every v; written out so that rows vectorise.
[[gnu::always_inline]] inline uint16_t qarDoubleSatOf(uint16_t v)
{
    const uint16_t twice = (uint16_t)(v << 1);
    const uint16_t red = (uint16_t)((0u - (v >> 15)) & 0xF800) | (twice & 0xF000);
    const uint16_t greenSat = (uint16_t)(0u - ((v >> 10) & 1));
    const uint16_t green = (uint16_t)((greenSat & 0x07E0) | (~greenSat & twice & 0x07D0));
    const uint16_t blue = (uint16_t)(((0u - ((v >> 4) & 1)) & 0x001F) | (twice & 0x001F));
    return (uint16_t)(red | green | blue);
}

// ((a & 0xF7DF) + (b & 0xF7DF)) >> 1 without leaving 16 bits: for x, y the masked pixels,
// (x + y) >> 1 = (x & y) + ((x ^ y) >> 1).
[[gnu::always_inline]] inline uint16_t qarHalfSumF7DF(uint16_t a, uint16_t b)
{
    const uint16_t x = a & 0xF7DF, y = b & 0xF7DF;
    return (uint16_t)((x & y) + ((uint16_t)(x ^ y) >> 1));
}

// Division of a glow window's channel sum S (at most 255 x 63) by the odd box size B, formed as
// the division tables form it: qarDivTable[row][S & 255] + qarDivScaleTable[row][S >> 8], that
// is (S & 255) / B + (S >> 8) x 256 / B, each quotient truncated. Each is computed in 16 bits
// as an integer part and a high-half product by the fraction: n x (A + F / 2^16), exact
// because n x B stays below 2^16 for the low byte and the fraction's error below 1 / B.
struct qarBoxDivisor {
    uint16_t lowWhole, lowFraction;    // 1 / B = lowWhole + lowFraction / 2^16 (rounded up)
    uint16_t highWhole, highFraction;  // 256 / B likewise
    explicit qarBoxDivisor(uint32_t B)
        : lowWhole(B == 1), lowFraction(B == 1 ? 0 : (uint16_t)((65536u + B - 1) / B)), highWhole((uint16_t)(256 / B)),
          highFraction((uint16_t)(((256 % B) * 65536u + B - 1) / B))
    {
    }
};

[[gnu::always_inline]] inline uint16_t qarBoxQuotient(uint16_t S, const qarBoxDivisor& b)
{
    const uint16_t low = S & 255, high = S >> 8;
    return (uint16_t)(low * b.lowWhole + (uint16_t)(((uint32_t)low * b.lowFraction) >> 16) + high * b.highWhole +
                      (uint16_t)(((uint32_t)high * b.highFraction) >> 16));
}

// The row loops of one path. d is the frame row, s a source row; none of the rows overlap.
struct qarRowLoops {
    void (*keyed)(uint16_t* d, const uint16_t* s, uint32_t n);
    void (*half)(uint16_t* d, const uint16_t* s, uint32_t n);
    void (*additiveKeyed)(uint16_t* d, const uint16_t* s, uint32_t n);
    void (*additive)(uint16_t* d, const uint16_t* s, uint32_t n);
    void (*invert)(uint16_t* d, uint32_t n);
    void (*darken)(uint16_t* d, uint32_t n);
    void (*shade)(uint16_t* d, uint32_t n, uint32_t level);
    void (*brighten)(uint16_t* d, uint32_t n, uint16_t grey);
    void (*to555)(uint16_t* d, const uint16_t* s, uint32_t n);
    void (*blend)(uint16_t* p, const uint16_t* c, uint32_t n);
    void (*blendShow)(uint16_t* p, const uint16_t* c, uint16_t* show, uint32_t n);
    void (*accumulate)(uint16_t* p, const uint16_t* c, uint32_t n);
    void (*accumulateShow)(uint16_t* p, const uint16_t* c, uint16_t* show, uint32_t n);
    void (*addChannels)(uint16_t* red, uint16_t* green, uint16_t* blue, const uint16_t* s, uint32_t n);
    void (*subtractChannels)(uint16_t* red, uint16_t* green, uint16_t* blue, const uint16_t* s, uint32_t n);
    void (*glowAverages)(const uint16_t* red, const uint16_t* green, const uint16_t* blue, uint16_t* out, uint32_t n,
                         qarBoxDivisor divisor);
    void (*glowRows16)(const uint16_t* t, uint16_t* a, int64_t W, int64_t r, int64_t firstWindow, int64_t addEnd,
                       int64_t subStart, qarBoxDivisor divisor);
    void (*interleaveRows16)(const uint16_t* const rows[16], int64_t n, uint16_t* t);
    void (*splitRows16)(const uint16_t* t, int64_t n, uint16_t* const rows[16]);
};
// The loops of the path in use, as the processor dispatch picks them (the portable ones until it
// has).
extern qarRowLoops qarRows;

// The row loops.
inline void qarRowKeyed(uint16_t* d, const uint16_t* s, uint32_t n) { qarRows.keyed(d, s, n); }
inline void qarRowHalf(uint16_t* d, const uint16_t* s, uint32_t n) { qarRows.half(d, s, n); }
inline void qarRowAdditiveKeyed(uint16_t* d, const uint16_t* s, uint32_t n) { qarRows.additiveKeyed(d, s, n); }
// no key (glow output)
inline void qarRowAdditive(uint16_t* d, const uint16_t* s, uint32_t n) { qarRows.additive(d, s, n); }
inline void qarRowInvert(uint16_t* d, uint32_t n) { qarRows.invert(d, n); }
inline void qarRowDarken(uint16_t* d, uint32_t n) { qarRows.darken(d, n); }
// level 0..63: times level/64
inline void qarRowShade(uint16_t* d, uint32_t n, uint32_t level) { qarRows.shade(d, n, level); }
// grey: lowest bits cleared
inline void qarRowBrighten(uint16_t* d, uint32_t n, uint16_t grey) { qarRows.brighten(d, n, grey); }
inline void qarRowTo555(uint16_t* d, const uint16_t* s, uint32_t n) { qarRows.to555(d, s, n); }
inline void qarRowBlend(uint16_t* p, const uint16_t* c, uint32_t n) { qarRows.blend(p, c, n); }
// qarRowBlend that also writes the new p to show (a row of the device surface).
inline void qarRowBlendShow(uint16_t* p, const uint16_t* c, uint16_t* show, uint32_t n)
{
    qarRows.blendShow(p, c, show, n);
}
inline void qarRowAccumulate(uint16_t* p, const uint16_t* c, uint32_t n) { qarRows.accumulate(p, c, n); }
inline void qarRowAccumulateShow(uint16_t* p, const uint16_t* c, uint16_t* show, uint32_t n)
{
    qarRows.accumulateShow(p, c, show, n);
}

// Channel sums of columns: red, green and blue of each pixel of a row added to (subtracted
// from) the column's sums.
inline void qarRowAddChannels(uint16_t* red, uint16_t* green, uint16_t* blue, const uint16_t* s, uint32_t n)
{
    qarRows.addChannels(red, green, blue, s, n);
}
inline void qarRowSubtractChannels(uint16_t* red, uint16_t* green, uint16_t* blue, const uint16_t* s, uint32_t n)
{
    qarRows.subtractChannels(red, green, blue, s, n);
}

// out = the averages of n columns' channel sums packed as RGB565.
inline void qarRowGlowAverages(const uint16_t* red, const uint16_t* green, const uint16_t* blue, uint16_t* out,
                               uint32_t n, qarBoxDivisor divisor)
{
    qarRows.glowAverages(red, green, blue, out, n, divisor);
}

// The horizontal glow of 16 rows at once, interleaved: t[x * 16 + k] is pixel x of row k, for
// x < W. Writes the box averages a[x * 16 + k]. Output x averages pixels [x - r, x + r] of its
// row; the first window holds firstWindow pixels, outputs x < addEnd take in pixel x + r + 1,
// outputs x >= subStart let go of pixel x - r.
inline void qarGlowRows16(const uint16_t* t, uint16_t* a, int64_t W, int64_t r, int64_t firstWindow, int64_t addEnd,
                          int64_t subStart, qarBoxDivisor divisor)
{
    qarRows.glowRows16(t, a, W, r, firstWindow, addEnd, subStart, divisor);
}

// Sixteen rows interleaved and back: qarInterleaveRows16 sets t[i * 16 + k] = rows[k][i] and
// qarSplitRows16 sets rows[k][i] = t[i * 16 + k], for i < n (16 x 16 blocks transposed in
// registers on the AVX2 path). t and the rows do not overlap.
inline void qarInterleaveRows16(const uint16_t* const rows[16], int64_t n, uint16_t* t)
{
    qarRows.interleaveRows16(rows, n, t);
}
inline void qarSplitRows16(const uint16_t* t, int64_t n, uint16_t* const rows[16]) { qarRows.splitRows16(t, n, rows); }
