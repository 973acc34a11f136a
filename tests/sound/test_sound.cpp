// The sound library: module loading and its failures, the sync scan and the player's copy, syncs
// delivered on time in no-sound mode, and lock-step rendering.
#include "XmTestModule.h"
#include "assets/qarXmReader.h"
#include "core/qarException.h"
#include "sound/qarSound.h"
#include "sound/qarSoundSyncScan.h"
#include "ui/qarLeakSuppressions.h"  // SDL audio opens D-Bus

#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace {

constexpr uint8_t W = 0x20;  // the sync effect

// Speed 3 at 150 BPM: a tick is 2.5 / 150 s, a row 50 ms. Two orders of 16 rows, syncs spread over
// both (the second order repeats pattern 0, so its syncs come twice).
std::vector<uint8_t> SyncModule(bool withSyncs)
{
    XmTestPattern p0, p1;
    p0.rows = p1.rows = 16;
    p0.cells = {{0, 0, 49, 1, 0x40, 0, 0}, {8, 1, 61, 1, 0x40, 0, 0}};
    p1.cells = {{0, 0, 53, 1, 0x40, 0, 0}};
    if (withSyncs) {
        p0.cells.push_back({0, 1, 0, 0, 0, W, 0x10});
        p0.cells.push_back({5, 0, 0, 0, 0, W, 0x31});
        p0.cells.push_back({5, 1, 0, 0, 0, W, 0x20});
        p1.cells.push_back({3, 1, 0, 0, 0, W, 0x40});
        p1.cells.push_back({15, 0, 0, 0, 0, W, 0x30});
    }
    return MakeXmTestModule(2, 3, 150, {0, 1, 0}, {p0, p1});
}

struct Expected {
    unsigned value;
    double ms;
};
// Order, row -> musical time at 50 ms a row.
const std::vector<Expected> kExpected = {
    {0x10, 0}, {0x31, 250}, {0x20, 250}, {0x40, 950}, {0x30, 1550}, {0x10, 1600}, {0x31, 1850}, {0x20, 1850},
};

std::string WriteTemp(const std::string& name, const std::vector<uint8_t>& bytes)
{
    const auto path = std::filesystem::temp_directory_path() / ("brixo_sound_" + std::to_string(getpid()) + name);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path.string();
}

struct Heard {
    unsigned value;
    double ms;       // wall clock since play start (no-sound mode)
    uint64_t frame;  // output frame when called (lock step)
};
std::mutex gHeardLock;
std::vector<Heard> gHeard;
std::chrono::steady_clock::time_point gStart;
uint64_t gHeardAtPlay = 0;  // frames heard of the output just before the play started

void RecordSync(unsigned v, unsigned, unsigned)
{
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - gStart).count();
    std::lock_guard<std::mutex> g(gHeardLock);
    gHeard.push_back({v, ms, qarSoundFramesHeard()});
}

std::vector<int16_t> RenderAll(openmpt::module& m)
{
    std::vector<int16_t> out, buf(4096 * 2);
    while (size_t n = m.read_interleaved_stereo(QAR_SOUND_RATE, 4096, buf.data()))
        out.insert(out.end(), buf.begin(), buf.begin() + std::ptrdiff_t(n * 2));
    return out;
}

}  // namespace

TEST(SoundSyncScan, FindsEveryCommandAndGivesThePlayerACopyWithoutThem)
{
    qarSoundSyncTable table;
    std::vector<uint8_t> copy;
    std::string error;
    ASSERT_TRUE(qarSoundScanSyncs(SyncModule(true), "sync.xm", table, copy, error)) << error;
    EXPECT_EQ(table.count, 8u);
    EXPECT_EQ(table.rows.at({0, 5}), (std::vector<uint8_t>{0x31, 0x20}));
    EXPECT_EQ(table.rows.at({1, 15}), (std::vector<uint8_t>{0x30}));
    EXPECT_EQ(table.rows.at({2, 0}), (std::vector<uint8_t>{0x10}));

    // The copy has no sync command left and sounds exactly like the module written without them.
    const qarXmModule read = qarXmRead(copy.data(), copy.size(), "copy");
    EXPECT_TRUE(qarXmListSyncs(read).empty());
    openmpt::module withCopy(copy), without(SyncModule(false));
    withCopy.ctl_set_integer("dither", 0);
    without.ctl_set_integer("dither", 0);
    EXPECT_EQ(RenderAll(withCopy), RenderAll(without));

    // A module without syncs is handed over unchanged.
    ASSERT_TRUE(qarSoundScanSyncs(SyncModule(false), "plain.xm", table, copy, error));
    EXPECT_EQ(table.count, 0u);
    EXPECT_EQ(copy, SyncModule(false));
}

TEST(SoundLibrary, ReportsModulesThatCannotBeLoaded)
{
    MIDASstartup();
    ASSERT_TRUE(MIDASsetOption(QAR_SOUND_OPTION_LOCK_STEP, 1));
    ASSERT_TRUE(MIDASinit());
    struct Case {
        std::string file;
        std::string messageStart;
    } cases[] = {
        {"/nonexistent/none.xm", "Can't open file /nonexistent/none.xm (the program's current directory is "},
        {WriteTemp("junk.xm", std::vector<uint8_t>(300, 0x55)), "Load error on file "},
        {WriteTemp("short.xm",
                   [] {
                       auto b = SyncModule(true);
                       b.resize(200);
                       return b;
                   }()),
         "Load error on file "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MIDASloadModule(c.file.c_str()), nullptr) << c.file;
        EXPECT_EQ(MIDASgetLastError().rfind(c.messageStart, 0), 0u) << MIDASgetLastError();
        std::filesystem::remove(c.file);
    }
    MIDASclose();
}

// Plays the sync module in real time and returns what the callback saw. fromOutputStart: the
// play starts before background play does, so that its first row is the output's first frame
// (gStart is then the start of background play).
std::vector<Heard> PlayInRealTime(bool noSound, bool fromOutputStart = false)
{
    const std::string file = WriteTemp("sync.xm", SyncModule(true));
    MIDASstartup();
    MIDASsetOption(MIDAS_OPTION_MIXBUFLEN, 200);
    if (noSound)
        MIDASsetOption(MIDAS_OPTION_FORCE_NO_SOUND, 1);
    if (!MIDASinit())
        return {};
    if (!fromOutputStart)
        MIDASstartBackgroundPlay(0);
    MIDASmodule module = MIDASloadModule(file.c_str());
    EXPECT_NE(module, nullptr) << MIDASgetLastError();
    gHeard.clear();
    gStart = std::chrono::steady_clock::now();
    gHeardAtPlay = qarSoundFramesHeard();
    const MIDASmodulePlayHandle play = MIDASplayModule(module, 0);
    EXPECT_NE(play, 0u);
    MIDASsetMusicSyncCallback(play, RecordSync);
    if (fromOutputStart) {
        gStart = std::chrono::steady_clock::now();
        MIDASstartBackgroundPlay(0);
    }
    while (qarSoundIsPlaying(play))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    MIDASstopModule(play);
    MIDASfreeModule(module);
    MIDASstopBackgroundPlay();
    MIDASclose();
    std::filesystem::remove(file);
    std::lock_guard<std::mutex> g(gHeardLock);
    return gHeard;
}

TEST(SoundLibrary, NoSoundModeDeliversEverySyncWithin20msOfItsRow)
{
    const std::vector<Heard> heard = PlayInRealTime(true);
    ASSERT_EQ(heard.size(), kExpected.size());
    for (size_t i = 0; i < kExpected.size(); ++i) {
        EXPECT_EQ(heard[i].value, kExpected[i].value) << i;
        EXPECT_NEAR(heard[i].ms, kExpected[i].ms, 20.0) << "sync " << i;
    }
}

TEST(SoundLibrary, AnAudioDeviceDeliversTheSyncsAtTheirRowsSpacing)
{
    // SDL's dummy driver consumes samples at the device's pace without a sound card. The music
    // starts after the device's latency; each sync is called when the frames heard reach its row
    // (the dummy's own pacing is a sleeping thread, so wall time is not the measure of the
    // spacing). Frames handed to the device are heard only after its buffer (2048 frames, 46.4 ms,
    // for the 200 ms mixing length) has played: the first row, the output's very first frame,
    // cannot be heard sooner (less a millisecond: the dummy sleeps whole milliseconds). It is
    // heard within the mixing buffer of the output's own clock (frames heard, which a stalled
    // test thread does not stretch).
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const std::vector<Heard> heard = PlayInRealTime(false, true);
    unsetenv("SDL_AUDIODRIVER");
    if (heard.empty())
        GTEST_SKIP() << "SDL has no dummy audio driver: " << MIDASgetLastError();
    ASSERT_EQ(heard.size(), kExpected.size());
    EXPECT_GE(heard[0].ms, 2048 * 1000.0 / QAR_SOUND_RATE - 1.0);
    EXPECT_LT(heard[0].frame - gHeardAtPlay, uint64_t(QAR_SOUND_RATE / 5));
    const double start = double(heard[0].frame);
    for (size_t i = 0; i < kExpected.size(); ++i) {
        EXPECT_EQ(heard[i].value, kExpected[i].value) << i;
        EXPECT_NEAR((double(heard[i].frame) - start) * 1000.0 / QAR_SOUND_RATE, kExpected[i].ms, 20.0) << "sync " << i;
    }
}

// A paused output advanced (the unseen way to a later part of a watched run) hands out the syncs
// of the frames it renders at once, counts them as heard, and plays on from there when background
// play starts again: the later syncs keep their spacing from the music's start. While playing,
// advancing does nothing.
TEST(SoundLibrary, AnAdvancedPausedOutputPlaysOnFromWhereItWasAdvancedTo)
{
    const std::string file = WriteTemp("advance.xm", SyncModule(true));
    MIDASstartup();
    MIDASsetOption(MIDAS_OPTION_FORCE_NO_SOUND, 1);
    ASSERT_TRUE(MIDASinit());
    MIDASmodule module = MIDASloadModule(file.c_str());
    ASSERT_NE(module, nullptr) << MIDASgetLastError();
    gHeard.clear();
    const uint64_t before = qarSoundFramesHeard();
    const MIDASmodulePlayHandle play = MIDASplayModule(module, 0);
    MIDASsetMusicSyncCallback(play, RecordSync);
    // One second of music at once: the commands up to 950 ms, none after.
    qarSoundAdvance(QAR_SOUND_RATE);
    EXPECT_EQ(qarSoundFramesHeard(), before + QAR_SOUND_RATE);
    {
        std::lock_guard<std::mutex> g(gHeardLock);
        ASSERT_EQ(gHeard.size(), 4u);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(gHeard[i].value, kExpected[i].value) << i;
        gHeard.clear();
    }
    gStart = std::chrono::steady_clock::now();
    MIDASstartBackgroundPlay(0);
    qarSoundAdvance(QAR_SOUND_RATE);  // playing: nothing
    while (qarSoundIsPlaying(play))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    MIDASstopModule(play);
    MIDASfreeModule(module);
    MIDASstopBackgroundPlay();
    MIDASclose();
    std::filesystem::remove(file);
    std::lock_guard<std::mutex> g(gHeardLock);
    ASSERT_EQ(gHeard.size(), kExpected.size() - 4);
    for (size_t i = 0; i < gHeard.size(); ++i) {
        EXPECT_EQ(gHeard[i].value, kExpected[i + 4].value) << i;
        EXPECT_NEAR(gHeard[i].ms, kExpected[i + 4].ms - 1000.0, 30.0) << "sync " << i + 4;
    }
}

// Starts the library in lock step with one play of `file` (the callback not yet set); EndLockStep
// stops and closes it all again.
MIDASmodulePlayHandle StartLockStep(const std::string& file, MIDASmodule& module)
{
    MIDASstartup();
    MIDASsetOption(QAR_SOUND_OPTION_LOCK_STEP, 1);
    EXPECT_TRUE(MIDASinit());
    MIDASstartBackgroundPlay(0);
    module = MIDASloadModule(file.c_str());
    EXPECT_NE(module, nullptr);
    gHeard.clear();
    return MIDASplayModule(module, 0);
}

void EndLockStep(MIDASmodulePlayHandle play, MIDASmodule module)
{
    MIDASstopModule(play);
    MIDASfreeModule(module);
    MIDASstopBackgroundPlay();
    MIDASclose();
}

TEST(SoundLibrary, LockStepRendersTheSameSamplesAndSyncFramesEveryRun)
{
    const std::string file = WriteTemp("lock.xm", SyncModule(true));
    auto run = [&](std::vector<int16_t>& samples, std::vector<Heard>& heard) {
        MIDASmodule module = nullptr;
        const MIDASmodulePlayHandle play = StartLockStep(file, module);
        ASSERT_NE(module, nullptr);
        MIDASsetMusicSyncCallback(play, RecordSync);
        // 30 frames a second, 1470 samples each, 3 s.
        std::vector<int16_t> frame(1470 * 2);
        for (int f = 0; f < 90; ++f) {
            qarSoundRenderLockStep(frame.data(), 1470);
            samples.insert(samples.end(), frame.begin(), frame.end());
        }
        EXPECT_FALSE(qarSoundIsPlaying(play));
        EndLockStep(play, module);
        heard = gHeard;
    };
    std::vector<int16_t> a, b;
    std::vector<Heard> ha, hb;
    run(a, ha);
    run(b, hb);
    std::filesystem::remove(file);
    EXPECT_EQ(a, b);
    ASSERT_EQ(ha.size(), kExpected.size());
    ASSERT_EQ(hb.size(), kExpected.size());
    for (size_t i = 0; i < kExpected.size(); ++i) {
        EXPECT_EQ(ha[i].frame, hb[i].frame);
        // Called after the frame that reaches the row, never before it is rendered.
        const double rowFrame = kExpected[i].ms * QAR_SOUND_RATE / 1000.0;
        EXPECT_GE(double(ha[i].frame), rowFrame - 128) << i;
        EXPECT_LE(double(ha[i].frame), rowFrame + 1470 + 128) << i;
    }
    // Not silence: the instrument is heard.
    EXPECT_NE(std::count(a.begin(), a.end(), int16_t(0)), std::ptrdiff_t(a.size()));
}

// Frames rendered for nobody (a null buffer: the headless run) are mixed the cheapest way, muted;
// the song must move on just as when it is heard: the same sync frames, the same end, and sound
// again as soon as a buffer is given.
TEST(SoundLibrary, RenderingForNobodyKeepsTheSongsTiming)
{
    const std::string file = WriteTemp("nobody.xm", SyncModule(true));
    struct Case {
        const char* name;
        bool (*heard)(int frame);  // is 1470-frame video frame `frame` rendered into a buffer?
    } cases[] = {
        {"always heard", [](int) { return true; }},
        {"never heard", [](int) { return false; }},
        {"every other frame", [](int f) { return f % 2 == 0; }},
        {"heard from frame 30 on", [](int f) { return f >= 30; }},
        {"heard up to frame 30", [](int f) { return f < 30; }},
    };
    struct Result {
        std::vector<uint64_t> syncFrames;
        std::vector<unsigned> values;
        int endFrame = -1;  // first video frame after which the play is over
        bool soundAfterSwitch = false;
    };
    auto run = [&](const Case& c) {
        Result r;
        MIDASmodule module = nullptr;
        const MIDASmodulePlayHandle play = StartLockStep(file, module);
        EXPECT_NE(module, nullptr);
        MIDASsetMusicSyncCallback(play, RecordSync);
        std::vector<int16_t> frame(1470 * 2);
        for (int f = 0; f < 90; ++f) {
            const bool heard = c.heard(f);
            std::fill(frame.begin(), frame.end(), int16_t(0));
            qarSoundRenderLockStep(heard ? frame.data() : nullptr, 1470);
            if (heard && f > 0 && !c.heard(f - 1) &&
                std::count(frame.begin(), frame.end(), int16_t(0)) != std::ptrdiff_t(frame.size()))
                r.soundAfterSwitch = true;
            if (r.endFrame < 0 && !qarSoundIsPlaying(play))
                r.endFrame = f;
        }
        EndLockStep(play, module);
        for (const Heard& h : gHeard)
            r.syncFrames.push_back(h.frame), r.values.push_back(h.value);
        return r;
    };
    const Result reference = run(cases[0]);
    ASSERT_EQ(reference.values.size(), kExpected.size());
    ASSERT_GT(reference.endFrame, 0);
    for (const Case& c : cases) {
        const Result r = run(c);
        EXPECT_EQ(r.values, reference.values) << c.name;
        EXPECT_EQ(r.syncFrames, reference.syncFrames) << c.name;
        EXPECT_EQ(r.endFrame, reference.endFrame) << c.name;
    }
    // A frame heard after frames rendered for nobody is not muted.
    EXPECT_TRUE(run(cases[2]).soundAfterSwitch);
    std::filesystem::remove(file);
}

// The callback can only be set once the play has started; rows rendered before that keep their
// syncs for it for a quarter of a second, and older ones are dropped.
TEST(SoundLibrary, ACallbackSetAfterThePlayStartedHearsTheFirstRows)
{
    const std::string file = WriteTemp("late.xm", SyncModule(true));
    struct Case {
        int framesBefore;   // 1470-frame video frames rendered before the callback is set
        size_t firstHeard;  // index in kExpected of the first sync the callback hears
    } cases[] = {{0, 0}, {3, 0}, {7, 0}, {20, 3}};
    for (const Case& c : cases) {
        MIDASmodule module = nullptr;
        const MIDASmodulePlayHandle play = StartLockStep(file, module);
        ASSERT_NE(module, nullptr);
        std::vector<int16_t> frame(1470 * 2);
        for (int f = 0; f < c.framesBefore; ++f)
            qarSoundRenderLockStep(frame.data(), 1470);
        MIDASsetMusicSyncCallback(play, RecordSync);
        for (int f = c.framesBefore; f < 90; ++f)
            qarSoundRenderLockStep(frame.data(), 1470);
        EndLockStep(play, module);
        ASSERT_EQ(gHeard.size(), kExpected.size() - c.firstHeard) << c.framesBefore;
        for (size_t i = 0; i < gHeard.size(); ++i)
            EXPECT_EQ(gHeard[i].value, kExpected[c.firstHeard + i].value) << c.framesBefore << " " << i;
    }
    std::filesystem::remove(file);
}

TEST(SoundLibrary, TheSongsEndAddsNoSyncEvenWhenItFallsOnAChunkBoundary)
{
    // Speed 2 at 125 BPM, 64 rows: 128 ticks of 882 frames, a whole number of 128-frame chunks.
    XmTestPattern p;
    p.rows = 64;
    p.cells = {{0, 0, 49, 1, 0x40, W, 0x10}, {63, 0, 0, 0, 0, W, 0x30}};
    const std::string file = WriteTemp("aligned.xm", MakeXmTestModule(1, 2, 125, {0}, {p}));
    MIDASstartup();
    MIDASsetOption(QAR_SOUND_OPTION_LOCK_STEP, 1);
    ASSERT_TRUE(MIDASinit());
    MIDASstartBackgroundPlay(0);
    MIDASmodule module = MIDASloadModule(file.c_str());
    ASSERT_NE(module, nullptr);
    gHeard.clear();
    const MIDASmodulePlayHandle play = MIDASplayModule(module, 0);
    MIDASsetMusicSyncCallback(play, RecordSync);
    for (int f = 0; f < 200 && qarSoundIsPlaying(play); ++f)
        qarSoundRenderLockStep(nullptr, 1470);
    EXPECT_FALSE(qarSoundIsPlaying(play));
    MIDASstopModule(play);
    MIDASfreeModule(module);
    MIDASclose();
    std::filesystem::remove(file);
    ASSERT_EQ(gHeard.size(), 2u);
    EXPECT_EQ(gHeard[0].value, 0x10u);
    EXPECT_EQ(gHeard[1].value, 0x30u);
}

TEST(SoundLibrary, TwoModulesPlayingTogetherCallTheirSyncsInTheOrderTheyAreHeard)
{
    const std::string a = WriteTemp("a.xm", SyncModule(true));
    XmTestPattern p;
    p.rows = 16;
    p.cells = {{0, 0, 61, 1, 0x40, W, 0x33}, {2, 0, 0, 0, 0, W, 0x32}};
    const std::string b = WriteTemp("b.xm", MakeXmTestModule(1, 3, 150, {0}, {p}));
    MIDASstartup();
    MIDASsetOption(QAR_SOUND_OPTION_LOCK_STEP, 1);
    ASSERT_TRUE(MIDASinit());
    MIDASstartBackgroundPlay(0);
    MIDASmodule ma = MIDASloadModule(a.c_str()), mb = MIDASloadModule(b.c_str());
    ASSERT_TRUE(ma && mb);
    gHeard.clear();
    const MIDASmodulePlayHandle pa = MIDASplayModule(ma, 0);
    MIDASsetMusicSyncCallback(pa, RecordSync);
    qarSoundRenderLockStep(nullptr, 4410);  // 100 ms
    const MIDASmodulePlayHandle pb = MIDASplayModule(mb, 0);
    MIDASsetMusicSyncCallback(pb, RecordSync);
    // One long render: both plays' rows fall inside it.
    qarSoundRenderLockStep(nullptr, 44100);
    MIDASstopModule(pa);
    MIDASstopModule(pb);
    MIDASfreeModule(ma);
    MIDASfreeModule(mb);
    MIDASclose();
    std::filesystem::remove(a);
    std::filesystem::remove(b);
    // a: 0x10 at 0, 0x31 and 0x20 at 250 ms, 0x40 at 950 ms; b from 100 ms: 0x33 at 100, 0x32 at 200.
    std::vector<unsigned> order;
    for (const Heard& h : gHeard)
        order.push_back(h.value);
    EXPECT_EQ(order, (std::vector<unsigned>{0x10, 0x33, 0x32, 0x31, 0x20, 0x40}));
}

TEST(SoundSyncScan, CutOrScrambledModulesAreRefusedOrPlayedNeverMisread)
{
    const std::vector<uint8_t> good = SyncModule(true);
    std::vector<std::vector<uint8_t>> damaged;
    for (size_t n = 0; n < good.size(); n += 5)
        damaged.emplace_back(good.begin(), good.begin() + std::ptrdiff_t(n));
    for (size_t at = 60; at < 400; at += 3) {  // header, order table and pattern headers
        auto b = good;
        b[at] ^= 0xFF;
        damaged.push_back(b);
    }
    for (const auto& bytes : damaged) {
        qarSoundSyncTable table;
        std::vector<uint8_t> copy;
        std::string error;
        if (qarSoundScanSyncs(bytes, "damaged.xm", table, copy, error)) {
            // Whatever was read, the player's copy carries no sync command for it to act on.
            try {
                const qarXmModule read = qarXmRead(copy.data(), copy.size(), "copy");
                EXPECT_TRUE(table.count == 0 || qarXmListSyncs(read).empty());
            } catch (const qarException&) {
                ADD_FAILURE() << "the copy of a readable module cannot be read";
            }
        } else {
            EXPECT_EQ(error.rfind("Load error on file damaged.xm", 0), 0u) << error;
        }
    }
}

// exit() with the library open and its playback thread running (a library or handler that ends
// the process from anywhere): the thread is stopped before the library's state goes, so the
// process ends with its own status rather than in std::terminate.
TEST(SoundLibraryDeathTest, AnExitWhileTheLibraryPlaysEndsWithItsOwnStatus)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            MIDASstartup();
            MIDASsetOption(MIDAS_OPTION_FORCE_NO_SOUND, 1);
            MIDASinit();
            MIDASstartBackgroundPlay(0);
            std::exit(3);
        },
        ::testing::ExitedWithCode(3), "");
}
