// A part plays the same frames on every run: nothing it shows may come from memory whose content
// differs between runs. The frame arena is the place where that hides (mirror images are taken
// from it each frame, and last frame's images and span arrays, holding heap addresses, are what
// it holds): here it is scrubbed with a different byte in each of two runs, between all frames.
#include "PartTestSupport.h"
#include "parts/GreetingsPart.h"
#include "render/qarMaterial.h"

using namespace parttest;

namespace {

// Fills every free byte of the frame arena (all of it, between frames) with `byte`.
void ScrubArena(qarSystem& system, uint8_t byte)
{
    system.ResetArena();
    while (void* p = system.Allocate(4096))
        std::memset(p, byte, 4096);
    system.ResetArena();
}

uint64_t Hash(const std::vector<uint16_t>& pixels)
{
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (uint16_t v : pixels)
        h = (h ^ v) * 1099511628211ull;
    return h;
}

struct GreetingsRun {
    std::vector<uint64_t> frames;  // hash of each frame shown
    int framesWithReflection = 0;  // frames in which the mirror panel had an image
};

// The kit's greetings stage for three seconds of a 30 fps virtual clock, logos changed and a
// flash on the way, with the arena scrubbed with `scrub` after every frame.
GreetingsRun PlayGreetings(uint8_t scrub)
{
    PartRig rig({{"greats.qar", KitFile("greats.qar")}});
    GreetingsPart part(rig.context.get());
    std::vector<qarMaterial*> mirrors;
    for (qarMaterial* m : part.mirrors)
        mirrors.push_back(m);
    GreetingsRun run;
    ScrubArena(*rig.system, scrub);
    rig.onFrame = [&](uint32_t) {
        run.frames.push_back(Hash(rig.FramePixels()));
        for (qarMaterial* m : mirrors)
            run.framesWithReflection += m->mirrorImage != nullptr;
        ScrubArena(*rig.system, scrub);
    };
    rig.Script({{700, &syncFlag31}, {1500, &syncFlag20}, {1800, &syncFlag31}, {3000, &syncFlag30}});
    part.Play(rig.device.get(), 0);
    return run;
}

}  // namespace

TEST(ReproducibleFrames, GreetingsShowTheSameFramesWhateverTheArenaHeld)
{
    const GreetingsRun a = PlayGreetings(0x00), b = PlayGreetings(0xA5);
    ASSERT_GT(a.framesWithReflection, 0) << "the mirror panel must be in view for this test to mean anything";
    ASSERT_GE(a.frames.size(), size_t(85));
    ASSERT_EQ(a.frames.size(), b.frames.size());
    for (size_t i = 0; i < a.frames.size(); ++i)
        EXPECT_EQ(a.frames[i], b.frames[i]) << "frame " << i;
}
