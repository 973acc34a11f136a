// The render context's 2D operations and presents over a full 320 x 240 frame. Each reports
// vs_memcpy: its time per frame over the time of a memcpy of the frame, measured in this run.
#include "assets/qarBitmap.h"
#include "core/qarSystem.h"
#include "device/qarMemoryDevice.h"
#include "render/qarRenderContext.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Times each 2D operation on a scene filled with repeatable noise and divides the result by the
// cost of a plain frame copy. A benchmark function builds a Scene and hands it with a lambda to
// Run, which calls the lambda once per iteration. Both sides of the ratio are read from the same
// per-thread clock, so work done on other threads is not counted. The copy's cost is a static
// shared by the benchmarks of the process.
constexpr uint32_t W = 320, H = 240;

uint16_t BenchNoise(uint32_t i)
{
    uint32_t v = i * 2654435761u + 99u;
    // Multiplication carries only upwards, so without the shifts the low two bits would repeat
    // every four indices; folding high bits down breaks that pattern.
    v ^= v >> 15;
    v *= 2246822519u;
    v ^= v >> 13;
    return (uint16_t)v;
}

class BenchBitmap : public qarBitmap {
public:
    BenchBitmap() : qarBitmap(W, H, 0, 0), pixels(W * H)
    {
        // About one pixel in four is the transparent key.
        for (uint32_t i = 0; i < W * H; ++i)
            pixels[i] = (BenchNoise(i) & 3) == 0 ? 0 : BenchNoise(i + 7);
    }
    void* GenerateBitmap(qarPixelFormat format) override
    {
        void* p = std::malloc(pixels.size() * 2);
        if (p)
            std::memcpy(p, pixels.data(), pixels.size() * 2);
        // Only RGB565 gets a buffer; for another format the copy is freed and null returned, as it
        // is when malloc fails.
        return format == QAR_PIXEL_RGB565 ? p : (std::free(p), nullptr);
    }
    std::vector<uint16_t> pixels;
};

// CPU time of this thread in nanoseconds: the ratios do not depend on what else the machine runs.
double ThreadNs()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    // A double holds whole nanoseconds exactly up to 2^53, about 104 days of thread time.
    return (double)t.tv_sec * 1e9 + (double)t.tv_nsec;
}

// Nanoseconds of one frame memcpy, measured once per run.
double FrameCopyNs()
{
    static const double ns = [] {
        std::vector<uint16_t> src(W * H, 0x1234), dst(W * H);
        // Untimed copies first, so that page faults and cold caches stay out of the figure.
        for (int i = 0; i < 200; ++i)
            std::memcpy(dst.data(), src.data(), src.size() * 2);
        double best = 1e30;
        for (int round = 0; round < 20; ++round) {
            const double t0 = ThreadNs();
            for (int i = 0; i < 500; ++i) {
                std::memcpy(dst.data(), src.data(), src.size() * 2);
                benchmark::DoNotOptimize(dst.data());
                benchmark::ClobberMemory();
            }
            // Each round averages 500 copies and the lowest of 20 rounds is kept, since
            // disturbances only add time.
            best = std::min(best, (ThreadNs() - t0) / 500);
        }
        return best;
    }();
    return ns;
}

// Members are destroyed in reverse order, so the context goes before the device it points to.
struct Scene {
    qarMemoryDevice device;
    std::unique_ptr<qarRenderContext> rc;
    BenchBitmap bitmap;

    explicit Scene(qarPixelFormat format = QAR_PIXEL_RGB565, qarMemoryDevice::Path path = qarMemoryDevice::LOCKED)
        : device(W, H, format, path)
    {
        qarFillColourTables();
        device.Open();
        rc = std::make_unique<qarRenderContext>(&device);
        // The pitch counts bytes, hence x * 2 for 16-bit pixels; the offset 12345 keeps the
        // frame's noise from matching the bitmap's.
        for (uint32_t y = 0; y < H; ++y)
            for (uint32_t x = 0; x < W; ++x)
                *reinterpret_cast<uint16_t*>(rc->drawBuffer + y * rc->pitch + x * 2) = BenchNoise(y * W + x + 12345);
        bitmap.GetPixels(QAR_PIXEL_RGB565);  // generated before timing
    }
};

template <class Op>
void Run(benchmark::State& state, Scene& scene, Op op)
{
    // Fetched before t0, because the first call runs the whole calibration on this thread.
    const double baseline = FrameCopyNs();
    const double t0 = ThreadNs();
    for (auto _ : state) {
        // The frame is not refilled between iterations: each call works on what the previous one
        // left.
        op(*scene.rc, &scene.bitmap);
        benchmark::DoNotOptimize(scene.rc->drawBuffer);
        benchmark::ClobberMemory();
    }
    const double perFrame = (ThreadNs() - t0) / (double)state.iterations();
    // For example, 30,000 ns a frame over a 10,000 ns copy reports 3.
    state.counters["vs_memcpy"] = perFrame / baseline;
    state.SetItemsProcessed(int64_t(state.iterations()) * W * H);
}

// The variadic parameter lets a body hold several statements; the closing semicolon comes from the
// place of use.
#define RENDER2D_BENCH(name, ...)                                  \
    static void BM_Render2D_##name(benchmark::State& state)        \
    {                                                              \
        Scene scene;                                               \
        Run(state, scene, [](qarRenderContext& rc, qarBitmap* b) { \
            (void)b;                                               \
            __VA_ARGS__;                                           \
        });                                                        \
    }                                                              \
    BENCHMARK(BM_Render2D_##name)

}  // namespace

// Limit 4x the frame copy.
RENDER2D_BENCH(Clear, rc.Clear());
RENDER2D_BENCH(Blit, rc.Blit(b, 0, 0));
RENDER2D_BENCH(BlitKeyed, rc.BlitKeyed(b, 0, 0));
RENDER2D_BENCH(BlitHalf, rc.BlitHalf(b, 0, 0));
RENDER2D_BENCH(Invert, rc.Invert());
RENDER2D_BENCH(DarkenAlternateLines, rc.DarkenAlternateLines());
RENDER2D_BENCH(Present, rc.Present());
RENDER2D_BENCH(PresentBlended, rc.PresentBlended());
// The release is part of the timed body, so its cost counts too.
RENDER2D_BENCH(GrabToBitmap, rc.GrabToBitmap(b, 0, 0); b->ReleasePixels(QAR_PIXEL_RGB565));

// Written out because the macro builds only the default RGB565 scene.
static void BM_Render2D_Present555(benchmark::State& state)
{
    Scene scene(QAR_PIXEL_RGB555);
    Run(state, scene, [](qarRenderContext& rc, qarBitmap*) { rc.Present(); });
}
BENCHMARK(BM_Render2D_Present555);

// Limit 20x.
RENDER2D_BENCH(FadeDown, rc.Fade(0.25f));
RENDER2D_BENCH(FadeUp, rc.Fade(0.75f));
RENDER2D_BENCH(BlitAdditiveKeyed, rc.BlitAdditiveKeyed(b, 0, 0));
RENDER2D_BENCH(PresentAdditive, rc.PresentAdditive());

// Limit 60x.
RENDER2D_BENCH(BlitGlowHorizontal8, rc.BlitGlowHorizontal(b, 0, 0, 0, 0, 8));
RENDER2D_BENCH(BlitGlowVertical8, rc.BlitGlowVertical(b, 0, 0, 0, 0, 8));
RENDER2D_BENCH(BlitGlowHorizontal127, rc.BlitGlowHorizontal(b, 0, 0, 0, 0, 127));
RENDER2D_BENCH(BlitGlowVertical127, rc.BlitGlowVertical(b, 0, 0, 0, 0, 127));
