#pragma once
// Where a memory device hands each presented frame: PNG files now, video capture later.

#include "assets/qarBitmap.h"

#include <cstdint>
#include <string>

class qarFrameSink {
public:
    virtual ~qarFrameSink() {}
    // One presented frame: width x height pixels of format, rows pitch bytes apart. The pixels
    // are only valid during the call.
    virtual void Frame(const uint8_t* pixels, uint32_t width, uint32_t height, int pitch, qarPixelFormat format) = 0;
};

// Converts one device row of format (1 RGB555, 2 RGB565, 3 the bytes B, G, R, 4 the words
// R << 16 | G << 8 | B) into 8-bit R, G, B triples, each channel's bits repeated to fill 8 bits.
void qarDeviceRowToRgb(const uint8_t* row, uint32_t width, qarPixelFormat format, uint8_t* rgb);

// Writes an 8-bit RGB picture as a PNG file. Throws qarFileException "Write error on file "
// plus the name when it cannot be written.
void qarWritePng(const std::string& fileName, const uint8_t* rgb, uint32_t width, uint32_t height);

// Writes every frame as directory/prefix_NNNNNN.png, numbered from 0.
class qarPngFrameSink : public qarFrameSink {
public:
    explicit qarPngFrameSink(std::string directory, std::string prefix = "frame")
        : directory(std::move(directory)), prefix(std::move(prefix))
    {
    }
    void Frame(const uint8_t* pixels, uint32_t width, uint32_t height, int pitch, qarPixelFormat format) override;
    // Name of frame number n.
    std::string FileName(uint32_t n) const;

    std::string directory, prefix;
    uint32_t frames = 0;  // frames written
};
