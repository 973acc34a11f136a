// BM_GreetingsFrame: the greetings part's frame (the stage seen through the spotlight's ID
// buffer, the mirror panel's reflection, additive beams and rings; about a thousand faces), as
// its frame loop draws it: camera, animation, frame-arena, node-pool and span-list resets,
// RenderView, and the logo overlay. The frame is not presented. Each iteration moves on by 1/480
// of the scene: a run is 480 iterations, once through all its camera cuts.
//
// The part is built headless from the content kit's data set on a memory device, with a virtual
// clock and the sound library in lock step (no music is rendered).
#include "BenchKitDataSet.h"
#include "parts/GreetingsPart.h"

#include "assets/qarPack.h"
#include "core/qarClock.h"
#include "core/qarException.h"
#include "core/qarSystem.h"
#include "device/qarMemoryDevice.h"
#include "render/qarRenderContext.h"
#include "sound/qarSound.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>

namespace {

qarVirtualClock gGreetingsClock;

// The part's frame steps, reachable from outside the part.
class GreetingsFrame : public GreetingsPart {
public:
    using GreetingsPart::GreetingsPart;
    void Draw(float time)
    {
        qarCamera* camera = PrepareFrame(time);
        RenderView(camera, context, time);
        EndFrame(time);
    }
};

void BM_GreetingsFrame(benchmark::State& state)
{
    static const BenchKitDataSet data("greetings");
    const std::filesystem::path& dir = data.dir;
    const std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    qarSetDefaultClock(&gGreetingsClock);
    MIDASstartup();
    MIDASsetOption(QAR_SOUND_OPTION_LOCK_STEP, 1);
    MIDASinit();
    try {
        qarSystem system(2097152);
        qarPackName = "brixo.dat";
        qarMemoryDevice device(320, 240, QAR_PIXEL_RGB565);
        device.Open();
        {
            qarRenderContext context(&device);
            GreetingsFrame part(&context);
            const float start = float(part.startFrame), length = float(part.endFrame - part.startFrame);
            int step = 0;
            for (auto _ : state) {
                gGreetingsClock.AdvanceMilliseconds(1);
                part.Draw(start + length * float(step) / 480.0f);
                step = (step + 1) % 480;
                benchmark::DoNotOptimize(device.GetPixels());
                benchmark::ClobberMemory();
            }
        }
        device.Close();
    } catch (const qarException& e) {
        state.SkipWithError(e.message.GetText());
    } catch (const char* text) {
        state.SkipWithError(text);
    }
    MIDASclose();
    qarSetDefaultClock(nullptr);
    std::filesystem::current_path(here);
}
BENCHMARK(BM_GreetingsFrame)->Iterations(480)->Unit(benchmark::kMicrosecond);

}  // namespace
