// Demo parts played headless on the content kit's own data, one frame per tick of the virtual
// clock: chosen frames of each part are compared pixel for pixel with the pictures in images/.
#include "parts/PartTestSupport.h"
#include "reference/ReferenceImage.h"

#include "parts/BabyPart.h"
#include "parts/BungeePart.h"
#include "parts/DrummerPart.h"
#include "parts/ExplosionPart.h"
#include "parts/GreetingsPart.h"
#include "parts/SkySurfPart.h"
#include "parts/TitlePart.h"
#include "sound/qarSound.h"

#include <unistd.h>

using namespace parttest;

namespace {

const std::string kImages = std::string(BRIXO_SOURCE_DIR) + "/tests/integration/images";

std::map<std::string, Bytes> KitScenes()
{
    std::map<std::string, Bytes> scenes;
    for (const char* name : {"generic.qar", "skysurf.qar", "pont.qar", "greats.qar", "baby.qar"})
        scenes[name] = KitFile(name);
    return scenes;
}

// Thrown from the rig's frame hook once the last compared frame is shown: parts run on until
// their music tells them to stop, so the test ends them there.
struct EnoughFrames {};

// Plays part until the last of frames (1 = the first shown) and compares each of them with
// its picture prefix_NNNN.
// play runs the part; onFrame (if any) runs first at every frame shown.
void PlayAndCompare(PartRig& rig, const std::function<void()>& play, const std::string& prefix,
                    std::vector<uint32_t> frames, const std::function<void()>& onFrame = nullptr)
{
    const uint32_t last = frames.back();
    rig.onFrame = [&](uint32_t frame) {
        if (onFrame)
            onFrame();
        for (uint32_t f : frames)
            if (f == frame) {
                char name[64];
                std::snprintf(name, sizeof name, "%s_%04u", prefix.c_str(), f);
                const std::vector<uint16_t> pixels = rig.FramePixels();
                EXPECT_TRUE(MatchesReference(kImages, name, pixels.data(), 320, 240, 640));
            }
        if (frame >= last)
            throw EnoughFrames{};
    };
    rig.frames = 0;
    rig.waitTurns = 0;
    try {
        play();
        ADD_FAILURE() << prefix << ": the part ended after " << rig.frames << " frames, before its last compared frame";
    } catch (const EnoughFrames&) {
    }
    rig.onFrame = nullptr;
}

template <class Part>
void PlayAndCompare(PartRig& rig, Part& part, const std::string& prefix, std::vector<uint32_t> frames)
{
    PlayAndCompare(rig, [&] { part.Play(rig.device.get(), 0); }, prefix, std::move(frames));
}

// The drummer plays to its own module, "drums.xm" beside the program: the sound library in lock
// step renders one frame's worth of the module per frame shown (and per turn of a wait), so its
// sync commands come as they would be heard.
struct DrumModuleInLockStep {
    explicit DrumModuleInLockStep(PartRig& rig) : rig(rig)
    {
        EXPECT_NE(getcwd(here, sizeof here), nullptr);
        WriteKitFile("drums.xm");
        EXPECT_EQ(chdir(rig.dir.c_str()), 0);
        MIDASstartup();
        MIDASsetOption(QAR_SOUND_OPTION_LOCK_STEP, 1);
        MIDASinit();
        MIDASstartBackgroundPlay(0);
        gMusicRig = this;
        rigWait = gPartWaitFor;
        gPartWaitFor = [](const std::atomic<int32_t>& flag) {
            for (uint32_t turn = 0; !flag.load(); ++turn) {
                if (turn > PartRig::kMaxSteps)
                    throw std::runtime_error("the drum module gave no sync command");
                gMusicRig->Advance();
                gMusicRig->rig.clock.AdvanceMicroseconds(gMusicRig->rig.frameUs);
            }
        };
    }
    ~DrumModuleInLockStep()
    {
        gPartWaitFor = rigWait;
        MIDASstopBackgroundPlay();
        MIDASclose();
        EXPECT_EQ(chdir(here), 0);
    }
    // One frame of music (the rig moves the clock).
    void Advance() { qarSoundRenderLockStep(nullptr, size_t(QAR_SOUND_RATE) * rig.frameUs / 1000000); }
    void WriteKitFile(const char* name)
    {
        const Bytes bytes = KitFile(name);
        ASSERT_FALSE(bytes.empty()) << name;
        std::ofstream(rig.dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    PartRig& rig;
    void (*rigWait)(const std::atomic<int32_t>&) = nullptr;
    char here[4096];
    static inline DrumModuleInLockStep* gMusicRig = nullptr;
};

}  // namespace

TEST(PartPictures, TitleSkySurfBungeeGreetingsAndBaby)
{
    PartRig rig(KitScenes());
    {
        TitlePart part(rig.context.get());
        PlayAndCompare(rig, part, "title", {60, 240});
    }
    {
        SkySurfPart part(rig.context.get());
        PlayAndCompare(rig, part, "skysurf", {60, 300});
    }
    {
        gBungeeStage = 0;
        BungeePart part(rig.context.get());
        PlayAndCompare(rig, part, "bungee", {60, 200});
    }
    {
        GreetingsPart part(rig.context.get());
        PlayAndCompare(rig, part, "greetings", {60, 200});
    }
    {
        BabyPart part(rig.context.get());
        PlayAndCompare(rig, part, "baby", {60, 200});
    }
}

TEST(PartPictures, ExplosionAndDrummer)
{
    {
        PartRig rig({{"xplode.qar", KitFile("xplode.qar")}});
        ExplosionPart part(rig.context.get());
        PlayAndCompare(rig, [&] { part.Run(); }, "explosion", {30, 75});
    }
    {
        PartRig rig({{"batterie.qar", KitFile("batterie.qar")}});
        DrumModuleInLockStep music(rig);
        {
            DrummerPart part(rig.context.get());
            PlayAndCompare(rig, [&] { part.Play(rig.device.get(), 0); }, "drummer", {150, 900}, [&] { music.Advance(); });
        }
    }
}
