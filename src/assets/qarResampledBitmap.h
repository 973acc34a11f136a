#pragma once
// qarResampledBitmap: another bitmap's pixels scaled to a new size by an area average, generated
// on first use like every bitmap, in RGB565 only. The source is not owned: it owns its
// resampled versions and outlives them.

#include "assets/qarBitmap.h"

class qarResampledBitmap : public qarBitmap {
public:
    qarResampledBitmap(qarBitmap* source, uint32_t width, uint32_t height);

    void Save(FILE* file, const char* sceneFileName) override;
    // RGB565 only: any other format throws qarAbort. Null when the output cannot be allocated.
    void* GenerateBitmap(qarPixelFormat format) override;

    qarBitmap* source;
};

// The area average of an RGB565 image (sw x sh) into out (tw x th), in 8.8 fixed point; calls
// progress(rowsDone) after each target row when given. Exposed for tests and benchmarks.
void qarResampleRGB565(const uint16_t* src, uint32_t sw, uint32_t sh, uint16_t* out, uint32_t tw, uint32_t th,
                       void (*progress)(void* context, int rowsDone) = nullptr, void* context = nullptr);
