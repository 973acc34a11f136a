// The frame copy: memcpy of one 320 x 240 x 2-byte frame. Every other figure is read as a ratio
// to this one, measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

static void BM_FrameCopy_memcpy(benchmark::State& state)
{
    std::vector<uint16_t> src(320 * 240, 0x1234), dst(320 * 240);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size() * 2);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size() * 2));
}
BENCHMARK(BM_FrameCopy_memcpy);
