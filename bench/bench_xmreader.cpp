// The XM reader on the kit's main module (35 orders of 64 rows, 16 channels, 16 instruments):
// reading it whole, and listing its sync commands with their times. Both run once at load time.
#include "assets/qarXmReader.h"
#include "music/Songs.h"

#include <benchmark/benchmark.h>

static const std::vector<uint8_t>& MainModuleBytes()
{
    static const std::vector<uint8_t> bytes = WriteXm(ComposeMainSong());
    return bytes;
}

static void BM_XmRead_MainModule(benchmark::State& state)
{
    const auto& bytes = MainModuleBytes();
    for (auto _ : state) {
        qarXmModule m = qarXmRead(bytes.data(), bytes.size(), "f_brixo2.xm");
        benchmark::DoNotOptimize(m.patterns.data());
    }
}
BENCHMARK(BM_XmRead_MainModule);

static void BM_XmListSyncs_MainModule(benchmark::State& state)
{
    const auto& bytes = MainModuleBytes();
    const qarXmModule m = qarXmRead(bytes.data(), bytes.size(), "f_brixo2.xm");
    for (auto _ : state) {
        auto syncs = qarXmListSyncs(m);
        benchmark::DoNotOptimize(syncs.data());
    }
}
BENCHMARK(BM_XmListSyncs_MainModule);
