// The drummer part's note analysis on the kit's drum module, as its constructor runs it: the file
// read and parsed, every note turned into hit-list entries and position keys in the eight arm and
// stick tracks.
#include "music/Songs.h"
#include "music/XmWriter.h"
#include "parts/DrummerScore.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

static const std::string& DrumModuleFile()
{
    static const std::string path = [] {
        const std::vector<uint8_t> bytes = WriteXm(ComposeDrumSong());
        const std::string p = (std::filesystem::temp_directory_path() / "qarbench_drums.xm").string();
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return p;
    }();
    return path;
}

static void BM_DrummerScore_DrumModule(benchmark::State& state)
{
    const std::string& path = DrumModuleFile();
    size_t keys = 0;
    for (auto _ : state) {
        auto score = std::make_unique<DrummerScore>();
        std::unique_ptr<qarVectorTrack> tracks[8];
        DrummerHits hits(30.0f);
        for (int i = 0; i < 8; ++i) {
            tracks[i] = std::make_unique<qarVectorTrack>(qarVector());
            hits.SetTrack(i, tracks[i].get());
        }
        DrummerReadPatternFile(path.c_str(), 30.0f, *score, hits);
        keys = size_t(tracks[0]->KeyCount());
        benchmark::DoNotOptimize(score->endTime);
    }
    state.counters["stick keys"] = double(keys);
}
BENCHMARK(BM_DrummerScore_DrumModule)->Unit(benchmark::kMillisecond);
