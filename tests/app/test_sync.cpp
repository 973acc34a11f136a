// The sync callback's flag table and the wait helper.
#include "app/DemoRun.h"
#include "app/DemoSync.h"
#include "core/qarSystem.h"
#include "device/qarQuitRequest.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

int32_t FlagValue(unsigned parameter)
{
    const std::atomic<int32_t>* f = DemoSyncFlagFor(parameter);
    return f ? f->load() : -1;
}

}  // namespace

TEST(SyncFlags, EachParameterSetsItsOwnFlagAndAlwaysTheAnyFlag)
{
    struct Case {
        unsigned parameter;
        std::atomic<int32_t>* flag;  // null: only syncAnyFlag
    } cases[] = {
        {0x20, &syncFlag20}, {0x30, &syncFlag30}, {0x31, &syncFlag31}, {0x32, &syncFlag32},
        {0x33, &syncFlag33}, {0x40, &syncFlag40}, {0x10, nullptr},     {0x00, nullptr},
        {0x21, nullptr},     {0x41, nullptr},     {0xFF, nullptr},
    };
    std::atomic<int32_t>* all[] = {&syncFlag20, &syncFlag30, &syncFlag31, &syncFlag32, &syncFlag33, &syncFlag40};
    for (const Case& c : cases) {
        DemoClearSyncFlags();
        DemoSyncCallback(c.parameter, 0, 0);
        EXPECT_EQ(syncAnyFlag.load(), 1) << std::hex << c.parameter;
        for (std::atomic<int32_t>* f : all)
            EXPECT_EQ(f->load(), f == c.flag ? 1 : 0) << std::hex << c.parameter;
    }
    // A flag stays set until a reader clears it, whatever arrives after it.
    DemoClearSyncFlags();
    DemoSyncCallback(0x30, 0, 0);
    DemoSyncCallback(0x10, 0, 0);
    EXPECT_EQ(syncFlag30.load(), 1);
    EXPECT_EQ(FlagValue(0x10), -1);
    DemoClearSyncFlags();
}

TEST(SyncFlags, VerboseLogKeepsTheOrderOfArrival)
{
    DemoSyncLogEntry out[64];
    DemoTakeSyncLog(out, 64);  // drop what earlier tests left
    for (unsigned v : {0x10u, 0x31u, 0x20u})
        DemoSyncCallback(v, 0, 0);
    DemoNoteSync(0x25, true);  // the drummer's callback notes its own
    ASSERT_EQ(DemoTakeSyncLog(out, 64), 4);
    EXPECT_EQ(out[0].parameter, 0x10u);
    EXPECT_EQ(out[1].parameter, 0x31u);
    EXPECT_EQ(out[2].parameter, 0x20u);
    EXPECT_FALSE(out[2].drums);
    EXPECT_EQ(out[3].parameter, 0x25u);
    EXPECT_TRUE(out[3].drums);
    EXPECT_EQ(DemoTakeSyncLog(out, 64), 0);
    DemoClearSyncFlags();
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
