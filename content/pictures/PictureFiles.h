#pragma once
// Writing the pictures as files: GIF (giflib, 256 colours chosen by median cut, exact black kept
// as its own entry so keyed pictures keep a clean transparent background), JPEG (libjpeg, with
// the JFIF header the engine's detector looks for) and PNG (libpng, 24-bit).

#include "PictureCanvas.h"

#include <cstdint>
#include <vector>

namespace pictures {

std::vector<uint8_t> EncodeGif(const PictureCanvas& canvas);

// Quality 90, lowered in steps of 5 until the file fits in maxBytes (never below 50).
std::vector<uint8_t> EncodeJpeg(const PictureCanvas& canvas, size_t maxBytes = 40000);

std::vector<uint8_t> EncodePng(const PictureCanvas& canvas);

// The engine's RGB565 value of an 8-bit colour.
inline uint16_t Rgb565(uint8_t r, uint8_t g, uint8_t b) { return uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)); }

}  // namespace pictures
