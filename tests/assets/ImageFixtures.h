#pragma once
// Pictures written in code for the image tests: GIFs through giflib's encoder, GIFs with a
// hand-made LZW stream (for what giflib never writes), JPEGs through libjpeg, and helpers that
// decode through the engine from memory streams.

#include "assets/qarFileBitmap.h"
#include "core/qarException.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

struct GifSpec {
    int width = 8, height = 8;
    int bits = 8;  // colour table of 2^bits entries
    bool interlaced = false;
    bool localTable = false;        // the image's own table (the global one is then all black)
    bool gif89WithControl = false;  // GIF89a whose first block is a graphic control extension
    uint32_t seed = 1;
    bool noisy = true;  // random indices (fills the code table) or smooth bands
};

// Indices of the picture described by spec (row-major, display order).
std::vector<uint8_t> GifIndices(const GifSpec& spec);
// Its colour table, 2^bits entries of red, green, blue.
Bytes GifColours(const GifSpec& spec);
// The GIF file giflib writes for spec.
Bytes WriteGifWithGiflib(const GifSpec& spec);
// giflib's own decode of a GIF (first image, display order, as RGB bytes).
Bytes DecodeGifWithGiflib(const Bytes& gif, int& width, int& height);

// A GIF89a around a caller-made code stream: codes are packed at the widths given (LSB first)
// into sub-blocks after the given minimum code size byte.
struct GifCode {
    int code, bits;
};
Bytes WrapGifCodes(int width, int height, int minCodeSize, const std::vector<GifCode>& codes, int colourBits = 2);
// A plain LZW stream of indices, no clear code after the start; with deferClear the table is
// left full instead of being cleared (a deferred clear).
std::vector<GifCode> EncodeLzw(const std::vector<uint8_t>& indices, int minCodeSize, bool deferClear);

// A JPEG of components 1, 2, 3 or 4 (libjpeg, JFIF marker always written), pixels as given
// (width x height x components); progressive: in libjpeg's standard series of scans.
Bytes WriteJpeg(int width, int height, int components, const Bytes& pixels, int quality = 90, bool progressive = false);
// The JPEG with the size in its frame header replaced (its data stays that of the picture).
Bytes WithJpegSize(Bytes jpeg, uint16_t width, uint16_t height);
// libjpeg's own decode of a JPEG (components as stored).
Bytes DecodeJpegWithLibjpeg(const Bytes& jpeg, int& width, int& height, int& components);

// Decodes through a decoder from a memory stream. On failure returns false and the message.
bool DecodeWith(qarImageDecoder& decoder, const Bytes& file, qarPixelFormat format, Bytes& out, uint32_t& width,
                uint32_t& height, std::string& message);

// A temporary folder with a pack made of the given entries; qarPackName points at it while the
// object lives.
class TempPack {
public:
    explicit TempPack(const std::vector<std::pair<std::string, Bytes>>& entries);
    ~TempPack();
    std::string dir, path;
};
