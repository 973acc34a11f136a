// A 64 x 64 bitmap of 8 x 8 checker squares (orange and near-black), for the benchmarks that
// draw textured faces.
#pragma once

#include "assets/qarBitmap.h"

#include <cstdint>
#include <cstdlib>

class BenchChecker : public qarBitmap {
public:
    BenchChecker(int mipMask, int make256) : qarBitmap(64, 64, mipMask, make256) {}
    void* GenerateBitmap(qarPixelFormat) override
    {
        auto* p = static_cast<uint16_t*>(std::malloc(64 * 64 * 2));
        if (!p)
            return nullptr;
        // texel (x, y) = orange on odd squares, near-black on even ones
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                p[y * 64 + x] = ((x / 8 + y / 8) & 1) ? 0xFD20 : 0x18C3;
        return p;
    }
};
