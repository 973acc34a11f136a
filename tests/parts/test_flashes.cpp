// How long each part's white flashes last: every flash of the parts played on the rig's clock, its
// length counted in the frames it is drawn in after the command that starts it.
#include "PartTestSupport.h"
#include "parts/BabyPart.h"
#include "parts/BungeePart.h"
#include "parts/DrummerPart.h"
#include "parts/GreetingsPart.h"
#include "parts/PortraitPart.h"
#include "parts/SkySurfPart.h"
#include "parts/TitlePart.h"
#include "sound/XmTestModule.h"

using namespace parttest;

namespace {

constexpr uint32_t kLastFrame = 150;  // 5 s

struct EnoughFrames {};

// Plays the part (`play`) until kLastFrame or its end; for each frame shown, whether `drawn` says
// the flash was drawn in it.
template <class Play, class Drawn>
std::vector<bool> FlashFrames(PartRig& rig, Play play, Drawn drawn)
{
    std::vector<bool> frames;
    rig.onFrame = [&](uint32_t frame) {
        frames.push_back(drawn());
        if (frame >= kLastFrame)
            throw EnoughFrames{};
    };
    try {
        play();
    } catch (const EnoughFrames&) {
    }
    rig.onFrame = nullptr;
    return frames;
}

// The scene parts' own loops run until their scenes end: long enough scenes.
std::map<std::string, Bytes> LongScenes()
{
    std::map<std::string, Bytes> scenes = DemoPartScenes();
    scenes["generic.qar"] = SceneFile(3000, {"Text01", "Text02"});
    scenes["pont.qar"] = SceneFile(3000, {"Cylinder01", "Loft01", "bungy"});
    scenes["batterie.qar"] = KitFile("batterie.qar");
    return scenes;
}

// A part of the main music whose flash starts on syncFlag20 (at 1 s, after one at 0.5 s whose
// flash is over by then).
template <class Part>
std::vector<bool> BeatFlash()
{
    PartRig rig(LongScenes());
    gBungeeStage = 0;
    Part part(rig.context.get());
    rig.Script({{500, &syncFlag20}, {1000, &syncFlag20}});
    return FlashFrames(
        rig, [&] { part.Play(rig.device.get(), 0); }, [&] { return part.flash.active != 0; });
}

// The drummer, on a drum module of its own without sync commands (it starts at once and plays
// 6.4 s); the command that starts the flash is raised at 1 s.
std::vector<bool> DrummerFlash(std::atomic<int32_t> DrummerSync::*request, bool DrummerShown::*drawn)
{
    PartRig rig(LongScenes());
    char here[4096];
    EXPECT_NE(getcwd(here, sizeof here), nullptr);
    const XmTestPattern p{64, {{0, 0, 49, 1, 0x40, 0, 0}}};
    const std::vector<uint8_t> module = MakeXmTestModule(2, 3, 150, {0, 0}, {p});
    std::ofstream(rig.dir / "drums.xm", std::ios::binary)
        .write(reinterpret_cast<const char*>(module.data()), std::streamsize(module.size()));
    EXPECT_EQ(chdir(rig.dir.c_str()), 0);
    std::vector<bool> frames;
    {
        DrummerPart part(rig.context.get());
        rig.Script({{1000, &(part.sync.*request)}});
        frames = FlashFrames(
            rig, [&] { part.Play(rig.device.get(), 0); }, [&] { return part.shown.*drawn; });
    }
    EXPECT_EQ(chdir(here), 0);
    return frames;
}

}  // namespace

TEST(PartFlashes, EachFlashLastsItsTime)
{
    struct Case {
        const char* name;
        uint32_t startMs;  // when the command that starts the flash comes (0: the part opens on it)
        float seconds;
        std::function<std::vector<bool>()> frames;
    } cases[] = {
        {"title's opening flash", 0, 2.0f,
         [] {
             PartRig rig(LongScenes());
             TitlePart part(rig.context.get());
             return FlashFrames(
                 rig, [&] { part.Play(rig.device.get(), 0); }, [&] { return part.flash.active != 0; });
         }},
        // The first beat flashes with amplitude 0 (nothing); the second is the one measured.
        {"title's beat", 3000, 0.25f,
         [] {
             PartRig rig(LongScenes());
             TitlePart part(rig.context.get());
             rig.Script({{2500, &syncFlag20}, {3000, &syncFlag20}});
             return FlashFrames(
                 rig, [&] { part.Play(rig.device.get(), 0); }, [&] { return part.flash.active != 0; });
         }},
        {"sky-surf's beat", 1000, 0.3f, BeatFlash<SkySurfPart>},
        {"bungee's beat", 1000, 0.3f, BeatFlash<BungeePart>},
        {"greetings' beat", 1000, 0.3f, BeatFlash<GreetingsPart>},
        {"baby's beat", 1000, 0.3f, BeatFlash<BabyPart>},
        {"portrait's beat", 1000, 3.0f,
         [] {
             PartRig rig;
             PortraitPart part;
             rig.Script({{500, &syncFlag20}, {1000, &syncFlag20}});
             return FlashFrames(
                 rig, [&] { part.Show(rig.context.get()); }, [&] { return part.flash.active != 0; });
         }},
        {"drummer's room flash", 1000, 0.5f,
         [] { return DrummerFlash(&DrummerSync::flashRoomRequest, &DrummerShown::roomFlash); }},
        {"drummer's overlay flash", 1000, 0.3f,
         [] { return DrummerFlash(&DrummerSync::flashFlag, &DrummerShown::overlayFlash); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<bool> frames = c.frames();
        // The frames from the command on: the flash starts within a frame and is drawn in a run
        // of frames as long as its time, to within a frame each way.
        const size_t from = c.startMs * 30 / 1000;
        ASSERT_GT(frames.size(), from + 5);
        size_t first = from;
        while (first < frames.size() && !frames[first])
            ++first;
        EXPECT_LE(first, from + 1);
        size_t end = first;
        while (end < frames.size() && frames[end])
            ++end;
        ASSERT_LT(end, frames.size()) << "the flash did not end";
        EXPECT_NEAR(double(end - first), c.seconds * 30.0, 1.0) << "frames drawn with the flash";
    }
}
