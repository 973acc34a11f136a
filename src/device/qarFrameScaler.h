#pragma once
// Enlarges RGB565 frames by a whole number with nearest neighbour into 8-bit R, G, B triples, for
// video files that keep the pixels sharp after a video site has scaled them again. Each source
// row is built once at the scaled width and copied to the rows below it, so the cost per frame is
// about that of writing the scaled frame once.

#include <cstddef>
#include <cstdint>
#include <vector>

class qarFrameScaler {
public:
    // scale: 1 to kMaxScale (clamped).
    explicit qarFrameScaler(int scale);

    static constexpr int kMaxScale = 16;

    int Scale() const { return scale_; }
    // The scaled picture of `width` x `height` RGB565 pixels, rows `pitch` bytes apart: width x
    // scale by height x scale triples, top row first, valid until the next call.
    const uint8_t* Frame(const uint16_t* pixels, int width, int height, int pitch);
    size_t FrameBytes() const { return out_.size(); }

private:
    int scale_;
    std::vector<uint8_t> out_;
};
