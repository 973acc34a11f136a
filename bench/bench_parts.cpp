// The demo parts' own per-frame work, beside the frame copy: the explosion's zoom through the
// picture stack and the sky-surf's tinted view (one table look-up per pixel).
#include "parts/ExplosionPart.h"
#include "parts/SkySurfPart.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

void BM_PartZoom(benchmark::State& state)
{
    std::vector<uint16_t> pictures[kZoomPictureCount];
    const uint16_t* pointers[kZoomPictureCount];
    for (int k = 0; k < kZoomPictureCount; ++k) {
        pictures[k].assign(size_t(kZoomWidth) * kZoomHeight, uint16_t(k * 1111));
        pointers[k] = pictures[k].data();
    }
    std::vector<uint16_t> frame(size_t(kZoomWidth) * kZoomHeight);
    float p = 0.013f;
    for (auto _ : state) {
        ZoomPictures(pointers, p, frame.data(), kZoomWidth * 2);
        benchmark::DoNotOptimize(frame.data());
        p += 0.0371f;
        if (p >= 1.0f)
            p -= 1.0f;
    }
}
BENCHMARK(BM_PartZoom);

void BM_PartTint(benchmark::State& state)
{
    std::vector<uint16_t> tint(65536);
    for (uint32_t p = 0; p < 65536; ++p)
        tint[p] = SkySurfPart::Tint(uint16_t(p));
    std::vector<uint16_t> frame(320 * 240);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = uint16_t(i * 2654435761u >> 16);
    for (auto _ : state) {
        // p = tint[p] over the frame
        for (uint16_t& p : frame)
            p = tint[p];
        benchmark::DoNotOptimize(frame.data());
    }
}
BENCHMARK(BM_PartTint);

}  // namespace
