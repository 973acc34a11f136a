// The sync callback's flag table, the verbose log, and the waits' turns through the host that is
// installed (the program's run, or the plain host of parts played on their own).
#include "parts/DemoSync.h"
#include "parts/PartHost.h"

#include <gtest/gtest.h>

#include <chrono>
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

TEST(PartHost, AWaitTurnsThroughTheHostInstalledAndThePlainHostComesBack)
{
    // A host whose third turn brings the command waited for.
    struct CountingHost : PartHost {
        void Idle() override
        {
            if (++turns == 3)
                DemoSyncCallback(0x40, 0, 0);
        }
        int turns = 0;
    } host;
    DemoClearSyncFlags();
    PartSetHost(&host);
    EXPECT_EQ(&PartCurrentHost(), &host);
    DemoWaitFor(syncFlag40);
    EXPECT_EQ(host.turns, 3);
    EXPECT_EQ(syncFlag40.load(), 1);  // the wait clears nothing
    PartSetHost(nullptr);
    EXPECT_NE(&PartCurrentHost(), &host);

    // The plain host waits on its own, as long as the music takes.
    DemoClearSyncFlags();
    std::thread music([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        DemoSyncCallback(0x31, 0, 0);
    });
    DemoWaitFor(syncFlag31);
    music.join();
    EXPECT_EQ(syncFlag31.load(), 1);
    DemoClearSyncFlags();
}
