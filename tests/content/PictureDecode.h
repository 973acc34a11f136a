#pragma once
// Decoding of the kit's pictures for the tests, through giflib, libjpeg and libpng (independent
// of the engine's own decoders). Failures come back as an empty image with a message.

#include <cstdint>
#include <string>
#include <vector>

struct DecodedImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // width x height x 3
    std::string error;         // empty when decoded

    uint16_t Pixel565(int x, int y) const
    {
        const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
        return uint16_t((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | (p[2] >> 3));
    }
    const uint8_t* At(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

DecodedImage DecodeGif(const std::vector<uint8_t>& bytes);
DecodedImage DecodeJpeg(const std::vector<uint8_t>& bytes);
DecodedImage DecodePng(const std::vector<uint8_t>& bytes);
// By the file name's extension.
DecodedImage DecodePicture(const std::string& name, const std::vector<uint8_t>& bytes);
