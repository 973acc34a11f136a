/*
 * Builds seven parts, starts the music, waits for its first command, then plays the parts in turn,
 * each call returning when that part has ended. The drummer, last in kPartNames, has its own build
 * and play functions. Loading is finished before the music starts because the parts take their
 * cues from its sync flags and would miss those that came during a load.
 */
#include "parts/PartSequence.h"

#include "parts/BabyPart.h"
#include "parts/BungeePart.h"
#include "parts/DemoPart.h"
#include "parts/DemoSync.h"
#include "parts/DrummerPart.h"
#include "parts/ExplosionPart.h"
#include "parts/GreetingsPart.h"
#include "parts/PartHost.h"
#include "parts/PortraitPart.h"
#include "parts/SkySurfPart.h"
#include "parts/TitlePart.h"

#include <chrono>
#include <cstdio>

// The functions below pick these names by literal index, so a change of order here has to be made
// there too.
const char* const kPartNames[kPartCount] = {"TITLE",    "SKYSURF",   "BUNGEE", "EXPLOSION",
                                            "PORTRAIT", "GREETINGS", "BABY",   "DRUMMER"};

namespace {

// Clears gExplosionPart however the sequence is left.
struct ExplosionPointer {
    explicit ExplosionPointer(ExplosionPart* part) { gExplosionPart = part; }
    ~ExplosionPointer() { gExplosionPart = nullptr; }
};

}  // namespace

void PlayMainParts(qarRenderContext* context, qarDevice* device, const std::function<void()>& startMusic)
{
    PartHost& run = PartCurrentHost();
    const auto loadStart = std::chrono::steady_clock::now();
    // Built in this order, destroyed in the reverse one (baby first, explosion last). A quit
    // asked for while they load ends the run after the part under way.
    auto explosion = std::make_unique<ExplosionPart>(context);
    run.Poll();
    auto title = std::make_unique<TitlePart>(context);
    // Must be in place before title->Play, whose count-down zooms through gExplosionPart. Being
    // declared after explosion, it also clears the pointer before the part is destroyed when an
    // exception unwinds this function.
    ExplosionPointer pointer(explosion.get());
    run.Poll();
    auto skySurf = std::make_unique<SkySurfPart>(context);
    run.Poll();
    auto bungee = std::make_unique<BungeePart>(context);
    run.Poll();
    auto portrait = std::make_unique<PortraitPart>();
    run.Poll();
    auto greetings = std::make_unique<GreetingsPart>(context);
    run.Poll();
    auto baby = std::make_unique<BabyPart>(context);
    run.Poll();
    if (run.ReportsTimes()) {
        std::printf("parts built in %.0f ms\n",
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - loadStart).count());
        std::fflush(stdout);
    }

    startMusic();
    PartWaitFor(syncAnyFlag);

    run.BeginPhase(kPartNames[0]);
    title->Play(device, 0);
    run.BeginPhase(kPartNames[1]);
    skySurf->Play(device, 0);
    // Sky-surf can also end by its time limit, leaving a syncFlag31 unread; cleared here so that
    // it does not carry over into the next part.
    syncFlag31 = 0;
    run.BeginPhase(kPartNames[2]);
    bungee->Play(device, 0);
    run.BeginPhase(kPartNames[3]);
    explosion->Run();
    run.BeginPhase(kPartNames[4]);
    portrait->Show(context);
    run.BeginPhase(kPartNames[5]);
    greetings->Play(device, 0);
    run.BeginPhase(kPartNames[6]);
    baby->Play(device, 0);
    run.EndPhase();

    baby.reset();
    greetings.reset();
    portrait.reset();
    bungee.reset();
    skySurf.reset();
    title.reset();
    explosion.reset();
}

std::unique_ptr<qarScene> MakeDrummerPart(qarRenderContext* context)
{
    PartCurrentHost().Poll();
    auto drummer = std::make_unique<DrummerPart>(context);
    PartCurrentHost().Poll();
    return drummer;
}

void PlayDrummerPart(qarScene* drummer, qarDevice* device)
{
    // Without a drummer the function returns before BeginPhase, so no phase is opened that would
    // lack its EndPhase.
    if (!drummer)
        return;
    PartHost& run = PartCurrentHost();
    run.BeginPhase(kPartNames[7]);
    drummer->Play(device, 0);
    run.EndPhase();
}
