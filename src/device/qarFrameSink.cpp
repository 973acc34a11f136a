/*
 * Turns device frames of several pixel formats into tightly packed RGB triples and saves them as
 * numbered PNG files. The sink converts a frame row by row, which drops any padding between rows,
 * then names and writes the file.
 */
#include "device/qarFrameSink.h"

#include "core/qarException.h"

#include <png.h>

#include <cstdio>
#include <vector>

void qarDeviceRowToRgb(const uint8_t* row, uint32_t width, qarPixelFormat format, uint8_t* rgb)
{
    for (uint32_t x = 0; x < width; ++x, rgb += 3) {
        uint32_t r = 0, g = 0, b = 0;
        switch (format) {
        case QAR_PIXEL_RGB555: {
            // Assembled from bytes, low byte first, so neither the host's byte order nor the row's
            // alignment matters.
            const uint32_t p = row[2 * x] | (uint32_t)row[2 * x + 1] << 8;
            r = (p >> 10) & 31;
            g = (p >> 5) & 31;
            b = p & 31;
            // Repeating the top bits makes full intensity reach 255: 31 gives 248 | 7 = 255, and
            // 16 gives 128 | 4 = 132.
            r = r << 3 | r >> 2;
            g = g << 3 | g >> 2;
            b = b << 3 | b >> 2;
            break;
        }
        case QAR_PIXEL_RGB565: {
            const uint32_t p = row[2 * x] | (uint32_t)row[2 * x + 1] << 8;
            r = p >> 11;
            g = (p >> 5) & 63;
            b = p & 31;
            r = r << 3 | r >> 2;
            g = g << 2 | g >> 4;
            b = b << 3 | b >> 2;
            break;
        }
        case QAR_PIXEL_RGB24:
            b = row[3 * x];
            g = row[3 * x + 1];
            r = row[3 * x + 2];
            break;
        // The fourth byte of each pixel is ignored.
        case QAR_PIXEL_RGB32:
            b = row[4 * x];
            g = row[4 * x + 1];
            r = row[4 * x + 2];
            break;
        // Other formats are read as one byte per pixel and come out as grey.
        default: r = g = b = row[x]; break;
        }
        rgb[0] = (uint8_t)r;
        rgb[1] = (uint8_t)g;
        rgb[2] = (uint8_t)b;
    }
}

void qarWritePng(const std::string& fileName, const uint8_t* rgb, uint32_t width, uint32_t height)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGB;
    // The stride is width * 3 because rows are packed. Zero means the samples are already 8-bit,
    // and RGB needs no colour map.
    if (!png_image_write_to_file(&image, fileName.c_str(), 0, rgb, (png_int_32)(width * 3), nullptr)) {
        png_image_free(&image);
        throw qarFileException(qarString("Write error on file ") + fileName.c_str());
    }
}

std::string qarPngFrameSink::FileName(uint32_t n) const
{
    // Exactly large enough for the longest number: underscore, ten digits, ".png" and the
    // terminator make 16. Shorter numbers are padded, so 7 gives _000007.png.
    char number[16];
    std::snprintf(number, sizeof number, "_%06u.png", n);
    return directory + "/" + prefix + number;
}

void qarPngFrameSink::Frame(const uint8_t* pixels, uint32_t width, uint32_t height, int pitch, qarPixelFormat format)
{
    std::vector<uint8_t> rgb((size_t)width * height * 3);
    for (uint32_t y = 0; y < height; ++y)
        qarDeviceRowToRgb(pixels + (size_t)y * pitch, width, format, rgb.data() + (size_t)y * width * 3);
    qarWritePng(FileName(frames), rgb.data(), width, height);
    // Counted only after a successful write, so a frame that throws leaves its number to the next
    // one.
    ++frames;
}
