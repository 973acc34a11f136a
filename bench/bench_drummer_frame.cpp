// The drummer part's frame with its busiest picture effects on, each switched on through the
// drum module's own sync commands: split layout 1 (the wobbling window with the room drawn
// inside it and the drummer over the whole frame, two scene passes; it takes the place of the
// other effects), and the glow with the grabbed frame. Each iteration is
// the body of the part's frame loop: animation (scene and body), frame-arena, node-pool and
// span-list resets, the picture effects with their RenderView calls, and the overlay. The frame
// is not presented.
//
// The part is built headless from the content kit's data set on a memory device, with a virtual
// clock and the sound library in lock step (no music is rendered). Play is run once with the
// clock already past the part's end: it chooses the cameras and returns without drawing.
#include "BenchKitDataSet.h"
#include "parts/DrummerPart.h"
#include "parts/LinearFade.h"
#include "parts/SyncCommands.h"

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

qarVirtualClock gFrameClock;

void NoWait(const std::atomic<int32_t>&) {}

}  // namespace

// layouts: how many layout commands come before the glow is switched on (2 reach split layout
// 1, whose two-pass drawing takes the place of the other effects; 0 leaves the glow to run).
static void BM_DrummerFrame(benchmark::State& state, int layouts)
{
    const BenchKitDataSet data("drummer");
    const std::filesystem::path& dir = data.dir;
    const std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    qarSetDefaultClock(&gFrameClock);
    gPartWaitFor = NoWait;
    MIDASstartup();
    MIDASsetOption(QAR_SOUND_OPTION_LOCK_STEP, 1);
    MIDASinit();
    MIDASstartBackgroundPlay(0);
    try {
        qarSystem system(2097152);
        qarPackName = "brixo.dat";
        qarMemoryDevice device(320, 240, QAR_PIXEL_RGB565);
        device.Open();
        {
            qarRenderContext context(&device);
            DrummerPart part(&context);
            // Ten hours on: Play picks its cameras and finds the part already over.
            gFrameClock.AdvanceMilliseconds(36000000);
            part.Play(&device, 0);

            const uint32_t frameMs = 33;
            float time = 0;
            auto frame = [&] {
                gFrameClock.AdvanceMilliseconds(frameMs);
                time += 1.0f;
                if (time >= float(part.endFrame))
                    time = 0;
                part.AnimateAll(time);
                qarCurrentSystem->ResetArena();
                qarCurrentSystem->ResetNodes();
                context.ResetSpanLists();
                part.DrawEffects(time);
                part.EndFrame(time);
            };
            // The layouts start before the first one: two layout commands reach layout 1.
            for (int i = 0; i < layouts; ++i) {
                part.sync.OnCommand(syncCommand::kLayout, PartNow());
                frame();
            }
            part.sync.OnCommand(syncCommand::kGlow, PartNow());
            frame();
            for (auto _ : state) {
                frame();
                benchmark::DoNotOptimize(device.GetPixels());
                benchmark::ClobberMemory();
            }
            state.counters["glow"] = double(part.sync.glowMode.load());
            // Pixels of the last frame that are not black: the passes did draw.
            const uint16_t* pixels = reinterpret_cast<const uint16_t*>(device.GetPixels());
            int lit = 0;
            for (int i = 0; i < 320 * 240; ++i)
                lit += pixels[i] != 0;
            state.counters["lit pixels"] = double(lit);
        }
        device.Close();
    } catch (const qarException& e) {
        state.SkipWithError(e.message.GetText());
    } catch (const char* text) {
        state.SkipWithError(text);
    }
    MIDASstopBackgroundPlay();
    MIDASclose();
    qarSetDefaultClock(nullptr);
    std::filesystem::current_path(here);
}
BENCHMARK_CAPTURE(BM_DrummerFrame, SplitLayout1, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DrummerFrame, Glow, 0)->Unit(benchmark::kMicrosecond);
