#pragma once
// Fixtures shared by the render tests: an in-memory RGB565 bitmap and pixel helpers.

#include "assets/qarBitmap.h"
#include "core/qarSystem.h"
#include "render/qarRenderContext.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

// A bitmap whose RGB565 pixels are given in code.
class TestBitmap : public qarBitmap {
public:
    TestBitmap(uint32_t w, uint32_t h, std::vector<uint16_t> pixels) : qarBitmap(w, h, 0, 0), source(std::move(pixels))
    {
    }
    void* GenerateBitmap(qarPixelFormat format) override
    {
        if (format != QAR_PIXEL_RGB565)
            return nullptr;
        void* p = std::malloc(source.size() * 2);
        if (p)
            std::memcpy(p, source.data(), source.size() * 2);
        return p;
    }
    // The pixels as the engine sees them (generated on first use).
    const uint16_t* Pixels()
    {
        const uint16_t* p = static_cast<const uint16_t*>(GetPixels(QAR_PIXEL_RGB565));
        ReleasePixels(QAR_PIXEL_RGB565);
        return p;
    }
    std::vector<uint16_t> source;
};

// Pixel (x, y) of the whole surface (not the viewport).
inline uint16_t& SurfacePixel(qarRenderContext& rc, uint32_t x, uint32_t y)
{
    return *reinterpret_cast<uint16_t*>(rc.drawBuffer + (size_t)y * rc.pitch + x * 2);
}

// A reproducible pseudo-random pixel pattern.
inline uint16_t Noise(uint32_t i)
{
    uint32_t v = i * 2654435761u + 12345u;
    v ^= v >> 15;
    v *= 2246822519u;
    v ^= v >> 13;
    return (uint16_t)v;
}

// s + d per channel, clamped, the way the engine adds: through the doubling table on the
// half-sum of the two pixels with each channel's lowest bit cleared (blue's kept).
inline uint16_t TableAdd(uint16_t s, uint16_t d) { return qarDoubleSat[((s & 0xF7DF) + (d & 0xF7DF)) >> 1]; }
