// The drummer part played headless on a small data set made here: a scene with the drummer's
// named nodes and two cameras, the kit's pictures, and a short drum module whose sync commands
// switch on every effect. The clock is virtual and the music is rendered in lock step, one
// frame's worth per presented frame, so the syncs arrive as the frames go by.
#include "ContentKit.h"
#include "music/XmWriter.h"
#include "parts/DrummerPart.h"
#include "parts/DrummerPoses.h"

#include "assets/qarPack.h"
#include "core/qarClock.h"
#include "core/qarException.h"
#include "core/qarSystem.h"
#include "device/qarMemoryDevice.h"
#include "render/qarRenderContext.h"
#include "scene/qarCamera.h"
#include "scene/qarDummy.h"
#include "scene/qarScene.h"
#include "scene/qarSceneWriter.h"
#include "sound/qarSound.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

qarVirtualClock gClock;
constexpr uint32_t kFrameMs = 33;

void AdvanceMusic(uint32_t ms)
{
    gClock.AdvanceMilliseconds(ms);
    qarSoundRenderLockStep(nullptr, size_t(QAR_SOUND_RATE) * ms / 1000);
}

// The wait for the first sync: the music runs on until the flag is set (at most a minute).
void WaitWithMusic(const std::atomic<int32_t>& flag)
{
    for (int i = 0; i < 6000 && !flag.load(); ++i)
        AdvanceMusic(10);
    if (!flag.load())
        throw qarAbort("the drum module gave no sync command");
}

// Each presented frame takes one frame's time of clock and music.
class LockStepDevice : public qarMemoryDevice {
public:
    LockStepDevice() : qarMemoryDevice(320, 240, QAR_PIXEL_RGB565) {}
    void Present() override
    {
        qarMemoryDevice::Present();
        ++frames;
        AdvanceMusic(kFrameMs);
    }
    int frames = 0;
};

std::vector<uint8_t> ReadFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteFile(const std::filesystem::path& p, const std::vector<uint8_t>& bytes)
{
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The drummer's scene: the body nodes at rest, the room, the beater and cymbals as dummies, two
// cameras looking at the drummer.
std::vector<uint8_t> DrummerScene(const std::filesystem::path& dir, int endFrame)
{
    qarScene scene;
    const qarQuaternion identity(1, 0, 0, 0);
    const struct {
        const char* node;
        DrummerPoint at;
    } body[] = {{"tronc", kDrummerRestTronc},          {"casquette01", kDrummerRestHead},
                {"epauleg", kDrummerRestShoulderLeft}, {"epauled", kDrummerRestShoulderRight},
                {"avbrasg", kDrummerRestElbowLeft},    {"avbrasd", kDrummerRestElbowRight},
                {"maing", kDrummerRestWristLeft},      {"maind", kDrummerRestWristRight}};
    for (const auto& b : body)
        scene.AddNode(new qarDummy(b.node, {b.at.x, b.at.y, b.at.z}, identity, nullptr));
    for (const char* name : {"batte", "Cone01", "Cone02", "Cone03", "Cone04", "Shape05", "plafond01", "sol01"})
        scene.AddNode(new qarDummy(name, {-40, 150, -40}, identity, nullptr));
    qarNode* look = scene.FindNode("tronc");
    scene.AddNode(new qarCamera("Camera01", {-40, 200, -400}, look, nullptr, 0.8f, 0, 0));
    scene.AddNode(new qarCamera("Camera02", {300, 250, -200}, look, nullptr, 0.8f, 0, 0));
    scene.endFrame = endFrame;
    const std::filesystem::path path = dir / "batterie.qar";
    qarSaveScene(scene, path.c_str());
    return ReadFile(path);
}

struct SyncAt {
    int row;
    uint8_t value;
};

// 10 channels, 96 rows of 3.6 frames; drum notes on both sides and the given sync commands.
std::vector<uint8_t> DrumModule(const std::vector<SyncAt>& syncs)
{
    XmSong s;
    s.channels = 10;
    s.orders = {0};
    qarXmPattern p;
    p.rows = 96;
    p.cells.assign(size_t(p.rows * s.channels), qarXmCell{});
    auto at = [&](int row, int channel) -> qarXmCell& { return p.cells[size_t(row * s.channels + channel)]; };
    for (int r = 0; r < p.rows; r += 2) {
        at(r, 0) = {49, uint8_t(r % 8 ? 2 : 7), 0x50, 0, 0};
        at(r + 1, 1) = {49, uint8_t(r % 6 ? 12 : 4), uint8_t(r % 4 ? 0x50 : 0x30), 0, 0};
        if (r % 4 == 0)
            at(r, 2) = {49, 1, 0x40, 0, 0};
    }
    for (const SyncAt& y : syncs)
        at(y.row, 9) = {0, 0, 0, QAR_XM_SYNC_EFFECT, y.value};
    s.patterns.push_back(p);
    XmInstrument silent;
    silent.name = "drum";
    s.instruments.assign(36, silent);
    return WriteXm(s);
}

struct DataSet {
    std::filesystem::path dir;
    // The kit's whole data set.
    DataSet()
    {
        dir = std::filesystem::temp_directory_path() / ("drummer_kit_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        qarPackWriter pack;
        std::string error;
        const ContentKit kit = MakeContentKit();
        for (const ContentFile& f : kit.Files()) {
            if (f.place == ContentPlace::Program)
                continue;
            const std::vector<uint8_t> bytes = f.make();
            if (f.place == ContentPlace::File)
                WriteFile(dir / f.name, bytes);
            else
                EXPECT_TRUE(pack.Add(f.name, {bytes.begin(), bytes.end()}, error)) << error;
        }
        EXPECT_TRUE(pack.Write((dir / "brixo.dat").string(), error)) << error;
    }
    explicit DataSet(const std::vector<SyncAt>& syncs)
    {
        dir = std::filesystem::temp_directory_path() / ("drummer_part_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        qarPackWriter pack;
        std::string error;
        const ContentKit kit = MakeContentKit();
        for (const ContentFile& f : kit.Files()) {
            static const char* const wanted[] = {
                "noise1.jpg",  "noise2.jpg", "noise3.jpg",  "virtual.gif",  "doyou.gif", "want.gif",   "toplay.gif",
                "drum2.gif",   "likemy.gif", "bot.gif",     "dywpdlmb.gif", "tobea.gif", "famous.gif", "rock.gif",
                "drummer.gif", "end.gif",    "watchit.gif", "inverse.gif",  "edit.gif",  "finger.gif"};
            for (const char* w : wanted)
                if (f.name == w) {
                    const std::vector<uint8_t> bytes = f.make();
                    EXPECT_TRUE(pack.Add(f.name, {bytes.begin(), bytes.end()}, error)) << error;
                }
        }
        const std::vector<uint8_t> scene = DrummerScene(dir, 100);
        EXPECT_TRUE(pack.Add("batterie.qar", {scene.begin(), scene.end()}, error)) << error;
        EXPECT_TRUE(pack.Write((dir / "brixo.dat").string(), error)) << error;
        WriteFile(dir / "drums.xm", DrumModule(syncs));
    }
    ~DataSet() { std::filesystem::remove_all(dir); }
};

// Runs the part in the data folder; returns the exception's message, or "".
struct PartRun {
    int frames = 0;
    int endFrame = 0;
    int syncsRead = 0, syncCount = 0;
    int wordCounter = 0;
    int litPixels = 0;  // of the last frame
    double ms = 0;
    std::string message;
};

// Runs `body` on the part built from the data folder, with the sound library in lock step.
template <class Body>
std::string WithPart(const DataSet& data, LockStepDevice& device, Body body)
{
    std::string message;
    char here[4096];
    EXPECT_NE(getcwd(here, sizeof here), nullptr);
    EXPECT_EQ(chdir(data.dir.c_str()), 0);
    qarSetDefaultClock(&gClock);
    gPartWaitFor = WaitWithMusic;
    MIDASstartup();
    MIDASsetOption(QAR_SOUND_OPTION_LOCK_STEP, 1);
    MIDASinit();
    MIDASstartBackgroundPlay(0);
    try {
        qarSystem system(2097152);
        qarPackName = "brixo.dat";
        device.Open();
        {
            qarRenderContext context(&device);
            DrummerPart part(&context);
            body(part);
        }
        device.Close();
    } catch (const qarException& e) {
        message = e.message.GetText();
    } catch (const char* text) {
        message = text;
    }
    MIDASstopBackgroundPlay();
    MIDASclose();
    qarSetDefaultClock(nullptr);
    EXPECT_EQ(chdir(here), 0);
    return message;
}

PartRun PlayPart(const DataSet& data)
{
    PartRun run;
    char here[4096];
    EXPECT_NE(getcwd(here, sizeof here), nullptr);
    EXPECT_EQ(chdir(data.dir.c_str()), 0);
    qarSetDefaultClock(&gClock);
    gPartWaitFor = WaitWithMusic;
    MIDASstartup();
    MIDASsetOption(QAR_SOUND_OPTION_LOCK_STEP, 1);
    MIDASinit();
    MIDASstartBackgroundPlay(0);
    try {
        qarSystem system(2097152);
        qarPackName = "brixo.dat";
        LockStepDevice device;
        device.Open();
        {
            qarRenderContext context(&device);
            DrummerPart part(&context);
            run.endFrame = part.endFrame;
            const auto t0 = std::chrono::steady_clock::now();
            part.Play(&device, 0);
            run.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            run.syncsRead = part.sync.syncReadIndex.load();
            run.syncCount = part.score->syncCount;
            run.wordCounter = part.sync.wordCounter.load();
        }
        run.frames = device.frames;
        const uint16_t* pixels = reinterpret_cast<const uint16_t*>(device.GetPixels());
        for (int i = 0; i < 320 * 240; ++i)
            run.litPixels += pixels[i] != 0;
        device.Close();
    } catch (const qarException& e) {
        run.message = e.message.GetText();
    } catch (const char* text) {
        run.message = text;
    }
    MIDASstopBackgroundPlay();
    MIDASclose();
    qarSetDefaultClock(nullptr);
    EXPECT_EQ(chdir(here), 0);
    return run;
}

}  // namespace

TEST(DrummerPart, PlaysEveryEffectToTheModulesEnd)
{
    // Camera 2, a split layout, shake, glow, the television, the room flash, the scroll, words,
    // invert, caption, the end picture, camera 5 (none), each effect in turn on and off again.
    const DataSet data({{0, 0x01},  {4, 0x26},  {8, 0x02},  {10, 0x26}, {14, 0x26}, {18, 0x26}, {20, 0x22},
                        {26, 0x22}, {28, 0x29}, {36, 0x29}, {38, 0x2A}, {48, 0x2A}, {50, 0x2B}, {54, 0x21},
                        {62, 0x21}, {64, 0x25}, {66, 0x25}, {68, 0x27}, {70, 0x28}, {72, 0x20}, {74, 0x05},
                        {78, 0x27}, {80, 0x28}, {84, 0x2C}, {88, 0x25}});
    const PartRun run = PlayPart(data);
    ASSERT_EQ(run.message, "");
    EXPECT_EQ(run.endFrame, int(96 * 3.6));
    // The part ran to the module's end: about 11.5 s of 33 ms frames.
    EXPECT_GT(run.frames, 300);
    EXPECT_LT(run.frames, 400);
    EXPECT_EQ(run.syncsRead, run.syncCount);
    EXPECT_EQ(run.wordCounter, 2);
    EXPECT_GT(run.litPixels, 1000);  // the end picture and the last word over the empty stage
    std::printf("  %d frames headless in %.0f ms: %.0f frames a second\n", run.frames, run.ms,
                run.frames * 1000.0 / run.ms);
}

TEST(DrummerPart, MissingModuleFileIsNamed)
{
    const DataSet data({{0, 0x01}});
    std::filesystem::remove(data.dir / "drums.xm");
    EXPECT_EQ(PlayPart(data).message, "Can't open file drums.xm.");
}

// The kit's drummer scene and drum module: every frame of the song animated, the sticks on their
// keys, no arm link (stick, hand, forearm, shoulder) more than 10 % from its rest length, each
// limb's mesh (modelled in the rest pose from its node towards the next joint) still reaching
// that joint, and the face, which looks at the sticks in the file's rest pose, turned to them as
// they move; then the whole part played headless.
TEST(DrummerPart, KitScenePlaysWithTheArmsHeldTogether)
{
    const DataSet data;
    LockStepDevice device;
    float worst = 0, worstTime = 0, worstReach = 0, worstLook = 0, worstLookTime = 0;
    const char* worstLink = "";
    int frames = 0;
    double ms = 0;
    const std::string message = WithPart(data, device, [&](DrummerPart& part) {
        const DrummerRig& rig = part.rig;
        // the face's direction in the head's own frame: at rest, towards the sticks
        auto flat = [](qarVector v) {
            v.y = 0;
            v.Normalize();
            return v;
        };
        qarMatrix unturn;
        unturn.SetFromQuaternion(rig.head->restRotation);
        unturn.TransposeLinear();
        qarVector face;
        unturn.TransformDirection(
            flat((rig.stick[0]->restPosition + rig.stick[1]->restPosition) * 0.5f - rig.head->restPosition), face);
        for (float t = 0; t < float(part.endFrame); t += 1.0f) {
            part.AnimateAll(t);
            for (int s = 0; s < 2; ++s) {
                ASSERT_EQ(rig.stick[s]->worldPosition, rig.stick[s]->positionTrack.Evaluate(t)) << t;
                const struct {
                    const qarNode *a, *b;
                    const char* what;
                } links[] = {{rig.stick[s], rig.hand[s], "stick-hand"},
                             {rig.hand[s], rig.forearm[s], "hand-forearm"},
                             {rig.forearm[s], rig.shoulder[s], "forearm-shoulder"}};
                for (const auto& l : links) {
                    const float rest = (l.a->restPosition - l.b->restPosition).Length();
                    const float now = (l.a->worldPosition - l.b->worldPosition).Length();
                    const float stray = std::fabs(now / rest - 1);
                    if (stray > worst)
                        worst = stray, worstLink = l.what, worstTime = t;
                    // where the limb's mesh puts the joint it was modelled towards
                    qarMatrix m = l.b->local;
                    qarVector reach;
                    m.TransformPoint(l.a->restPosition - l.b->restPosition, reach);
                    worstReach = std::max(worstReach, (reach - l.a->worldPosition).Length() / rest);
                }
            }
            qarVector looks;
            rig.head->local.TransformDirection(face, looks);
            const qarVector sticks =
                (rig.stick[0]->worldPosition + rig.stick[1]->worldPosition) * 0.5f - rig.head->worldPosition;
            const float off = std::acos(std::clamp(flat(looks).Dot(flat(sticks)), -1.0f, 1.0f));
            if (off > worstLook)
                worstLook = off, worstLookTime = t;
        }
        const auto t0 = std::chrono::steady_clock::now();
        part.Play(&device, 0);
        ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    });
    ASSERT_EQ(message, "");
    frames = device.frames;
    std::printf("  largest arm link stray in the kit's scene: %.2f %% (%s, frame %.0f)\n", worst * 100, worstLink,
                worstTime);
    std::printf("  %d frames headless in %.0f ms: %.0f frames a second\n", frames, ms, frames * 1000.0 / ms);
    std::printf(
        "  a limb's mesh misses its joint by at most %.2f %% of the link; the face is off the sticks by %.1f degrees "
        "at most\n",
        worstReach * 100, worstLook * 57.29578f);
    EXPECT_LT(worst, 0.10f) << worstLink << " at frame " << worstTime;
    EXPECT_LT(worstReach, 0.10f);
    EXPECT_LT(worstLook, 0.1745f) << "the face turns away from the sticks at frame " << worstLookTime;  // 10 degrees
    EXPECT_GT(frames, 2000);  // the whole song at 30 frames a second
}
