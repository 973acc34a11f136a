// A video capture's frame enlargement: one 320 x 240 RGB565 frame to 8-bit RGB at scale 1, 2 and
// 4 (1280 x 960, 3.7 MB), read as a ratio to BM_FrameCopy_memcpy. BM_CaptureEnlarge_memcpyOut is
// a plain memcpy of the scale-4 output size, the floor for any enlargement.
#include "device/qarFrameScaler.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

static std::vector<uint16_t> Frame()
{
    std::vector<uint16_t> frame(320 * 240);
    uint32_t v = 12345;
    for (uint16_t& p : frame)
        p = uint16_t((v = v * 1103515245u + 12345u) >> 16);
    return frame;
}

static void BM_CaptureEnlarge(benchmark::State& state)
{
    const std::vector<uint16_t> frame = Frame();
    qarFrameScaler scaler(int(state.range(0)));
    for (auto _ : state) {
        const uint8_t* out = scaler.Frame(frame.data(), 320, 240, 640);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(scaler.FrameBytes()));
}
BENCHMARK(BM_CaptureEnlarge)->Arg(1)->Arg(2)->Arg(4);

static void BM_CaptureEnlarge_memcpyOut(benchmark::State& state)
{
    std::vector<uint8_t> src(1280 * 960 * 3, 0x12), dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}
BENCHMARK(BM_CaptureEnlarge_memcpyOut);
