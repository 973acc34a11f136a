// The sound library's cost while playing: rendering one second of an eight-channel module in
// lock step (the work of the audio callback), and real-time playback (no-sound thread or audio
// device, with the sync thread) measured as process CPU time against wall time: cpu / real is
// the share of one core.
#include "../tests/sound/XmTestModule.h"
#include "sound/qarSound.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace {

// Eight channels, a note on every channel every row, a sync command every 4 rows; 64 rows at
// 125 BPM speed 6 repeated: long enough to play for minutes.
std::string BenchModule()
{
    XmTestPattern p;
    for (int row = 0; row < 64; ++row) {
        for (int ch = 0; ch < 8; ++ch)
            p.cells.push_back({row, ch, uint8_t(37 + (row * 5 + ch * 7) % 48), 1, 0x30, 0, 0});
    }
    XmTestPattern q = p;
    for (auto& c : q.cells)
        if (c.channel == 7 && c.row % 4 == 0)
            c.effect = 0x20, c.parameter = 0x20;
    const auto bytes = MakeXmTestModule(8, 6, 125, std::vector<int>(64, 1), {p, q});
    const auto path = std::filesystem::temp_directory_path() / ("brixo_bench_" + std::to_string(getpid()) + ".xm");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path.string();
}

void NoSync(unsigned, unsigned, unsigned) {}

void BM_Sound_LockStepOneSecond(benchmark::State& state)
{
    const std::string file = BenchModule();
    MIDASstartup();
    MIDASsetOption(QAR_SOUND_OPTION_LOCK_STEP, 1);
    MIDASinit();
    MIDASstartBackgroundPlay(0);
    MIDASmodule module = MIDASloadModule(file.c_str());
    MIDASmodulePlayHandle play = MIDASplayModule(module, 1);
    MIDASsetMusicSyncCallback(play, NoSync);
    std::vector<int16_t> out(1470 * 2);
    // range(0) 1: into a buffer (capture), 0: for nobody (the headless run).
    int16_t* const into = state.range(0) ? out.data() : nullptr;
    for (auto _ : state) {
        for (int frame = 0; frame < 30; ++frame)
            qarSoundRenderLockStep(into, 1470);
        benchmark::DoNotOptimize(out.data());
    }
    MIDASstopModule(play);
    MIDASfreeModule(module);
    MIDASclose();
    std::filesystem::remove(file);
}
BENCHMARK(BM_Sound_LockStepOneSecond)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// state.range(0): 1 no-sound mode, 0 an SDL audio device (the dummy driver: real pacing, no card).
void BM_Sound_PlaybackCpuShare(benchmark::State& state)
{
    const std::string file = BenchModule();
    MIDASstartup();
    if (state.range(0))
        MIDASsetOption(MIDAS_OPTION_FORCE_NO_SOUND, 1);
    else
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (!MIDASinit()) {
        state.SkipWithError("no audio device");
        return;
    }
    MIDASstartBackgroundPlay(0);
    MIDASmodule module = MIDASloadModule(file.c_str());
    MIDASmodulePlayHandle play = MIDASplayModule(module, 1);
    MIDASsetMusicSyncCallback(play, NoSync);
    for (auto _ : state)
        std::this_thread::sleep_for(std::chrono::seconds(1));  // the library's threads play meanwhile
    MIDASstopModule(play);
    MIDASfreeModule(module);
    MIDASclose();
    std::filesystem::remove(file);
}
BENCHMARK(BM_Sound_PlaybackCpuShare)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
