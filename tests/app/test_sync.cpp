// The wait helper with the program's run as its host: quit request, end of run, virtual time.
#include "app/DemoRun.h"
#include "core/qarException.h"
#include "core/qarSystem.h"
#include "device/qarQuitRequest.h"
#include "parts/DemoSync.h"
#include "parts/PartHost.h"
#include "sound/XmTestModule.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

TEST(SyncWait, TheRunIsThePartsHostFromBeginToEnd)
{
    DemoRun& run = DemoRun::Current();
    run.Begin(DemoMode::Headless, 30, 0, false);
    EXPECT_EQ(&PartCurrentHost(), &run);
    run.End();
    EXPECT_NE(&PartCurrentHost(), &run);
}

TEST(SyncWait, ReturnsWhenAnotherThreadSetsTheFlag)
{
    DemoRun::Current().Begin(DemoMode::Watch, 30, 0, false);
    DemoClearSyncFlags();
    std::thread music([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        DemoSyncCallback(0x40, 0, 0);
    });
    DemoWaitFor(syncFlag40);
    music.join();
    EXPECT_EQ(syncFlag40.load(), 1);  // the wait clears nothing
    DemoRun::Current().End();
    DemoClearSyncFlags();
}

TEST(SyncWait, EndsOnTheQuitRequestAndAtTheEndOfTheRun)
{
    // Virtual time: a wait that nothing answers ends when the run's seconds are up...
    DemoRun& run = DemoRun::Current();
    run.Begin(DemoMode::Headless, 25, 2.0, false);
    DemoClearSyncFlags();
    try {
        DemoWaitFor(syncAnyFlag);
        ADD_FAILURE() << "the wait did not end";
    } catch (const DemoStop& stop) {
        EXPECT_STREQ(stop.why, "time");
    }
    EXPECT_EQ(run.Frames(), 50u);
    EXPECT_DOUBLE_EQ(run.ElapsedMs(), 2000.0);
    run.End();

    // ...and at once on the quit request, in real time as well.
    run.Begin(DemoMode::Watch, 30, 0, false);
    qarQuitRequest::Request();
    try {
        DemoWaitFor(syncAnyFlag);
        ADD_FAILURE() << "the wait did not end";
    } catch (const DemoStop& stop) {
        EXPECT_STREQ(stop.why, "quit");
    }
    qarQuitRequest::Clear();
    run.End();
}

TEST(SyncWait, HeadlessFramesAreWhatTheEngineClockReads)
{
    DemoRun& run = DemoRun::Current();
    run.Begin(DemoMode::Headless, 25, 0, false);
    {
        qarSystem system(0);  // built after the run began: it runs on the virtual clock
        for (int i = 0; i < 5; ++i)
            run.Idle();
        EXPECT_EQ(system.GetMilliseconds(), 200u);
        run.FrameShown(nullptr, 320, 240, 640);
        EXPECT_EQ(system.GetMilliseconds(), 240u);
    }
    run.End();
    // A watch run leaves the engine on its real clock.
    run.Begin(DemoMode::Watch, 25, 0, false);
    {
        qarSystem system(0);
        run.Idle();
        EXPECT_LT(system.GetMilliseconds(), 100u);
    }
    run.End();
}

TEST(SyncWait, EndsWithAnErrorNamingTheModuleAndTheCommandWhenTheMusicHasEndedWithoutIt)
{
    // 16 rows of 50 ms, the one command on the last row; and the same without it.
    const XmTestCell note{0, 0, 49, 1, 0x40, 0, 0}, last{15, 1, 0, 0, 0, 0x20, 0x31};
    const std::vector<uint8_t> withLast = MakeXmTestModule(2, 3, 150, {0}, {XmTestPattern{16, {note, last}}});
    const std::vector<uint8_t> without = MakeXmTestModule(2, 3, 150, {0}, {XmTestPattern{16, {note}}});
    struct Case {
        const std::vector<uint8_t>* module;
        std::atomic<int32_t>* flag;
        std::string message;  // "" when the wait returns
    } cases[] = {
        {&withLast, &syncFlag31, ""},  // heard as the music ends
        {&withLast, &syncAnyFlag, ""},
        {&withLast, &syncFlag40,
         "Load error on file last.xm: the music ended before the sync command 0x40 that the demo waits for"},
        {&without, &syncAnyFlag,
         "Load error on file last.xm: the music ended without a sync command, and the demo waits for one"},
    };
    const std::string file =
        (std::filesystem::temp_directory_path() / ("brixo_sync_" + std::to_string(getpid()))).string();
    DemoRun& run = DemoRun::Current();
    for (const Case& c : cases) {
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.module->data()), std::streamsize(c.module->size()));
        DemoClearSyncFlags();
        run.Begin(DemoMode::Headless, 30, 0, false);
        MIDASstartup();
        MIDASsetOption(QAR_SOUND_OPTION_LOCK_STEP, 1);
        ASSERT_TRUE(MIDASinit());
        MIDASstartBackgroundPlay(0);
        MIDASmodule module = MIDASloadModule(file.c_str());
        ASSERT_NE(module, nullptr) << MIDASgetLastError();
        const MIDASmodulePlayHandle play = MIDASplayModule(module, 0);
        MIDASsetMusicSyncCallback(play, DemoSyncCallback);
        DemoListenTo("last.xm", play, syncAnyFlag);
        std::string message;
        try {
            DemoWaitFor(*c.flag);
        } catch (const qarFileException& e) {
            message = e.message.GetText();
        }
        EXPECT_EQ(message, c.message);
        EXPECT_LE(run.Frames(), 25u);  // the music's 0.8 s and no more
        DemoStopListening(play);
        MIDASstopModule(play);
        MIDASfreeModule(module);
        MIDASstopBackgroundPlay();
        MIDASclose();
        run.End();
    }
    std::filesystem::remove(file);
    DemoClearSyncFlags();
}
