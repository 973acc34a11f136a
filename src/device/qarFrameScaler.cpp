#include "device/qarFrameScaler.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

namespace {

// RGB565 to R, G, B with each channel's bits repeated to fill 8 bits (as the PNG frames are
// written): R | G << 8 | B << 16.
const std::array<uint32_t, 65536>& Rgb565Table()
{
    static const std::array<uint32_t, 65536> table = [] {
        std::array<uint32_t, 65536> t{};
        for (uint32_t p = 0; p < 65536; ++p) {
            const uint32_t r = p >> 11, g = (p >> 5) & 63, b = p & 31;
            t[p] = (r << 3 | r >> 2) | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2) << 16;
        }
        return t;
    }();
    return table;
}

// One row of triples at s times the width: row[3 (x s + i) + c] = channel c of src[x], for
// i < s. Scales 1 and 2 are built with s a constant, so that the compiler unrolls the repeats and
// the loop's speed does not hang on where its code falls.
template <int S>
void ScaleRow(const std::array<uint32_t, 65536>& rgb, const uint16_t* src, int width, uint8_t* row, int s)
{
    const int n = S > 0 ? S : s;
    for (int x = 0; x < width; ++x) {
        const uint32_t v = rgb[src[x]];
        const uint8_t r = uint8_t(v), g = uint8_t(v >> 8), b = uint8_t(v >> 16);
        for (int i = 0; i < n; ++i, row += 3) {
            row[0] = r;
            row[1] = g;
            row[2] = b;
        }
    }
}

// Scale 4 (the video default): a pixel's four triples are three 32-bit words, R G B R, G B R G
// and B R G B (bytes in memory order; the words are written little-endian).
void ScaleRow4(const std::array<uint32_t, 65536>& rgb, const uint16_t* src, int width, uint8_t* row, int)
{
    for (int x = 0; x < width; ++x, row += 12) {
        const uint32_t v = rgb[src[x]];
        const uint32_t w0 = v | v << 24, w1 = v >> 8 | v << 16, w2 = v >> 16 | v << 8;
        std::memcpy(row, &w0, 4);
        std::memcpy(row + 4, &w1, 4);
        std::memcpy(row + 8, &w2, 4);
    }
}

}  // namespace

qarFrameScaler::qarFrameScaler(int scale) : scale_(std::clamp(scale, 1, kMaxScale)) {}

const uint8_t* qarFrameScaler::Frame(const uint16_t* pixels, int width, int height, int pitch)
{
    const std::array<uint32_t, 65536>& rgb = Rgb565Table();
    const int s = scale_;
    const size_t rowBytes = size_t(width) * size_t(s) * 3;
    out_.resize(rowBytes * size_t(height) * size_t(s));
    void (*const scaleRow)(const std::array<uint32_t, 65536>&, const uint16_t*, int, uint8_t*, int) =
        s == 1                                                 ? ScaleRow<1>
        : s == 2                                               ? ScaleRow<2>
        : s == 4 && std::endian::native == std::endian::little ? ScaleRow4
                                                               : ScaleRow<0>;
    uint8_t* dst = out_.data();
    for (int y = 0; y < height; ++y) {
        const uint16_t* src =
            reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(pixels) + std::ptrdiff_t(y) * pitch);
        scaleRow(rgb, src, width, dst, s);
        // The rows below it are copies of the row just built.
        for (int i = 1; i < s; ++i)
            std::memcpy(dst + size_t(i) * rowBytes, dst, rowBytes);
        dst += size_t(s) * rowBytes;
    }
    return out_.data();
}
