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
#include "music/XmWriter.h"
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
    PlayAndCompare(
        rig, [&] { part.Play(rig.device.get(), 0); }, prefix, std::move(frames));
}

// The drummer plays to its own module, "drums.xm" beside the program (the kit's unless given):
// the sound library in lock step renders one frame's worth of the module per frame shown (and
// per turn of a wait), so its sync commands come as they would be heard.
struct DrumModuleInLockStep {
    explicit DrumModuleInLockStep(PartRig& rig, const Bytes& module = KitFile("drums.xm")) : rig(rig)
    {
        EXPECT_NE(getcwd(here, sizeof here), nullptr);
        EXPECT_FALSE(module.empty());
        std::ofstream(rig.dir / "drums.xm", std::ios::binary)
            .write(reinterpret_cast<const char*>(module.data()), std::streamsize(module.size()));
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

    PartRig& rig;
    void (*rigWait)(const std::atomic<int32_t>&) = nullptr;
    char here[4096];
    static inline DrumModuleInLockStep* gMusicRig = nullptr;
};

// A drum module for the effects: 112 rows of 120 ms (the XM defaults, speed 6 at 125 BPM) with the
// drummer playing both sides and the bass drum, and one effect after the other on its sync
// commands: the three split layouts, inversion, the television, the glow, the shake, and the
// room flash over the scrolling banner.
Bytes EffectsDrumModule()
{
    XmSong s;
    s.channels = 10;
    s.orders = {0, 1};
    static const std::vector<std::pair<int, uint8_t>> syncs = {
        {0, 0x01},                                          // the first command: the part starts
        {4, 0x26},   {10, 0x26},  {16, 0x26},  {22, 0x26},  // layouts 0, 1, 2, then none
        {26, 0x27},  {32, 0x27},                            // inverted
        {34, 0x2A},  {46, 0x2A},                            // television off and on again
        {48, 0x29},  {64, 0x29},                            // glow
        {66, 0x22},  {98, 0x22},                            // shake with noise
        {100, 0x21}, {102, 0x2B}, {110, 0x21},              // the banner, the room flash over it
    };
    for (int first : {0, 64}) {
        qarXmPattern p;
        p.rows = first ? 48 : 64;
        p.cells.assign(size_t(p.rows * s.channels), qarXmCell{});
        auto at = [&](int row, int channel) -> qarXmCell& { return p.cells[size_t(row * s.channels + channel)]; };
        for (int r = 0; r < p.rows; r += 2) {
            at(r, 0) = {49, uint8_t(r % 8 ? 2 : 7), 0x50, 0, 0};
            at(r + 1, 1) = {49, uint8_t(r % 6 ? 12 : 4), uint8_t(r % 4 ? 0x50 : 0x30), 0, 0};
            if (r % 4 == 0)
                at(r, 2) = {49, 1, 0x40, 0, 0};
        }
        for (const auto& [row, value] : syncs)
            if (row >= first && row < first + p.rows)
                at(row - first, 9) = {0, 0, 0, QAR_XM_SYNC_EFFECT, value};
        s.patterns.push_back(p);
    }
    XmInstrument silent;
    silent.name = "drum";
    s.instruments.assign(36, silent);
    return WriteXm(s);
}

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
            PlayAndCompare(
                rig, [&] { part.Play(rig.device.get(), 0); }, "drummer", {150, 900}, [&] { music.Advance(); });
        }
    }
}

// The drummer's picture effects on the kit's drummer, each compared with its picture at a moment
// it is on (the moment found from what the part says it drew, so that a change of the random
// sequence or of the art moves nothing but the picture). The frame the room flash ends on shows
// the flash's last picture again; the banner cleared the frame before it.
TEST(PartPictures, DrummerEffects)
{
    PartRig rig({{"batterie.qar", KitFile("batterie.qar")}});
    DrumModuleInLockStep music(rig, EffectsDrumModule());
    struct Moment {
        const char* name;
        std::function<bool(const DrummerShown&)> on;
        int frame;  // the frame of the effect compared (1 = its first)
        int seen = 0;
    } moments[] = {
        {"split0", [](const DrummerShown& s) { return s.layout == 0; }, 10},
        {"split1", [](const DrummerShown& s) { return s.layout == 1; }, 10},
        {"split2", [](const DrummerShown& s) { return s.layout == 2; }, 10},
        {"invert", [](const DrummerShown& s) { return s.inverted; }, 10},
        {"tv_line", [](const DrummerShown& s) { return s.tv; }, 8},  // the picture collapsing
        {"tv_dot", [](const DrummerShown& s) { return s.tv; }, 36},  // down to its 2 x 2 dot
        {"glow", [](const DrummerShown& s) { return s.glowRadius >= 5; }, 1},
        {"shake", [](const DrummerShown& s) { return s.noise && s.shakeJump >= 5; }, 1},
        {"flash", [](const DrummerShown& s) { return s.roomFlash; }, 5},
    };
    std::vector<uint16_t> previous;
    int flashEnds = 0;
    {
        DrummerPart part(rig.context.get());
        rig.onFrame = [&](uint32_t) {
            music.Advance();
            const std::vector<uint16_t> pixels = rig.FramePixels();
            for (Moment& m : moments)
                if (m.on(part.shown) && ++m.seen == m.frame) {
                    EXPECT_TRUE(
                        MatchesReference(kImages, std::string("drummer_") + m.name, pixels.data(), 320, 240, 640));
                }
            if (part.shown.flashEnd) {
                ++flashEnds;
                EXPECT_EQ(pixels, previous) << "the frame the room flash ends on";
                EXPECT_NE(pixels, std::vector<uint16_t>(pixels.size(), 0));
            }
            previous = pixels;
        };
        part.Play(rig.device.get(), 0);
        rig.onFrame = nullptr;
    }
    for (const Moment& m : moments)
        EXPECT_GE(m.seen, m.frame) << m.name << ": the effect was on for fewer frames";
    EXPECT_EQ(flashEnds, 1);
}
