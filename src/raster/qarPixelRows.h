#pragma once
// Per-row RGB565 pixel loops shared by the render context's 2D operations and presents. Each
// works on one row of n pixels in 16-bit lanes with the mask conventions (0xF7DF / 0xF7DE
// before a right shift, 0x7BEF after it), so that channels never borrow from each other and
// the compiler can run many pixels per instruction.

#include <cstdint>

// qarDoubleSat[v], computed: per channel, the doubled half-sum v, clamped where the half-sum's
// top bit is set. Equal to the table for every v; written out so that rows vectorise.
inline uint16_t qarDoubleSatOf(uint16_t v)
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
inline uint16_t qarHalfSumF7DF(uint16_t a, uint16_t b)
{
    const uint16_t x = a & 0xF7DF, y = b & 0xF7DF;
    return (uint16_t)((x & y) + ((uint16_t)(x ^ y) >> 1));
}

// The row loops. d is the frame row, s a source row; none of the rows overlap.
void qarRowKeyed(uint16_t* d, const uint16_t* s, uint32_t n);
void qarRowHalf(uint16_t* d, const uint16_t* s, uint32_t n);
void qarRowAdditiveKeyed(uint16_t* d, const uint16_t* s, uint32_t n);
void qarRowAdditive(uint16_t* d, const uint16_t* s, uint32_t n);  // no key (glow output)
void qarRowInvert(uint16_t* d, uint32_t n);
void qarRowDarken(uint16_t* d, uint32_t n);
void qarRowShade(uint16_t* d, uint32_t n, uint32_t level);     // level 0..63: times level/64
void qarRowBrighten(uint16_t* d, uint32_t n, uint16_t grey);   // grey: lowest bits cleared
void qarRowTo555(uint16_t* d, const uint16_t* s, uint32_t n);
void qarRowBlend(uint16_t* p, const uint16_t* c, uint32_t n);
// qarRowBlend that also writes the new p to show (a row of the device surface).
void qarRowBlendShow(uint16_t* p, const uint16_t* c, uint16_t* show, uint32_t n);
void qarRowAccumulate(uint16_t* p, const uint16_t* c, uint32_t n);
void qarRowAccumulateShow(uint16_t* p, const uint16_t* c, uint16_t* show, uint32_t n);

// Channel sums of columns: red, green and blue of each pixel of a row added to (subtracted
// from) the column's sums.
void qarRowAddChannels(uint16_t* red, uint16_t* green, uint16_t* blue, const uint16_t* s, uint32_t n);
void qarRowSubtractChannels(uint16_t* red, uint16_t* green, uint16_t* blue, const uint16_t* s,
                            uint32_t n);

// Division of a glow window's channel sum S (at most 255 x 63) by the odd box size B, formed as
// the division tables form it: qarDivTable[row][S & 255] + qarDivScaleTable[row][S >> 8], that
// is (S & 255) / B + (S >> 8) x 256 / B, each quotient truncated. Each is computed in 16 bits
// as an integer part and a high-half product by the fraction: n x (A + F / 2^16), exact
// because n x B stays below 2^16 for the low byte and the fraction's error below 1 / B.
struct qarBoxDivisor {
    uint16_t lowWhole, lowFraction;    // 1 / B = lowWhole + lowFraction / 2^16 (rounded up)
    uint16_t highWhole, highFraction;  // 256 / B likewise
    explicit qarBoxDivisor(uint32_t B)
        : lowWhole(B == 1), lowFraction(B == 1 ? 0 : (uint16_t)((65536u + B - 1) / B)),
          highWhole((uint16_t)(256 / B)),
          highFraction((uint16_t)(((256 % B) * 65536u + B - 1) / B))
    {
    }
};

inline uint16_t qarBoxQuotient(uint16_t S, const qarBoxDivisor& b)
{
    const uint16_t low = S & 255, high = S >> 8;
    return (uint16_t)(low * b.lowWhole + (uint16_t)(((uint32_t)low * b.lowFraction) >> 16) +
                      high * b.highWhole + (uint16_t)(((uint32_t)high * b.highFraction) >> 16));
}

// out = the averages of n columns' channel sums packed as RGB565.
void qarRowGlowAverages(const uint16_t* red, const uint16_t* green, const uint16_t* blue,
                        uint16_t* out, uint32_t n, qarBoxDivisor divisor);

// The horizontal glow of 16 rows at once, interleaved: t[x * 16 + k] is pixel x of row k, for
// x < W. Writes the box averages a[x * 16 + k]. Output x averages pixels [x - r, x + r] of its
// row; the first window holds firstWindow pixels, outputs x < addEnd take in pixel x + r + 1,
// outputs x >= subStart let go of pixel x - r.
void qarGlowRows16(const uint16_t* t, uint16_t* a, int64_t W, int64_t r, int64_t firstWindow,
                   int64_t addEnd, int64_t subStart, qarBoxDivisor divisor);

// Sixteen rows interleaved and back: qarInterleaveRows16 sets t[i * 16 + k] = rows[k][i] and
// qarSplitRows16 sets rows[k][i] = t[i * 16 + k], for i < n (16 x 16 blocks transposed in
// registers where the processor has AVX2). t and the rows do not overlap.
void qarInterleaveRows16(const uint16_t* const rows[16], int64_t n, uint16_t* t);
void qarSplitRows16(const uint16_t* t, int64_t n, uint16_t* const rows[16]);
