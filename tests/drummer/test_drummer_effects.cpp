// The drummer's sync callback table and the windows its picture effects draw into.
#include "parts/DrummerLayouts.h"
#include "parts/DrummerSync.h"
#include "parts/SyncCommands.h"

#include "core/qarException.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

namespace {

// Spins until done() (yielding now and then, for machines with fewer free cores than threads).
template <class Done>
void SpinUntil(Done done)
{
    for (int n = 0; !done(); ++n)
        if (n % 1024 == 1023)
            std::this_thread::yield();
}

// Rounds of the drum sync callback on a second thread against its reader on this one: in each,
// a fresh state, `send` on the music's thread as soon as this thread spins on it, and `read`
// here, which says whether what it read was consistent. Returns the rounds read stale.
template <class Send, class Read>
int StaleRounds(int rounds, Send send, Read read)
{
    std::unique_ptr<DrummerSync[]> syncs(new DrummerSync[size_t(rounds)]);
    std::atomic<int> round{-1};
    std::thread music([&] {
        for (int r = 0; r < rounds; ++r) {
            SpinUntil([&] { return round.load(std::memory_order_acquire) >= r; });
            send(syncs[size_t(r)]);
        }
    });
    int stale = 0;
    for (int r = 0; r < rounds; ++r) {
        round.store(r, std::memory_order_release);
        stale += !read(syncs[size_t(r)]);
    }
    music.join();
    return stale;
}

}  // namespace

TEST(DrummerSync, CommandsSetRequestsTogglesAndCamera)
{
    static const float times[3] = {0.0f, 36.0f, 72.0f};
    DrummerSync s;
    s.syncTimes = times;
    s.syncCount = 3;

    s.OnCommand(3, 1000);
    EXPECT_EQ(s.camera.load(), 3);
    EXPECT_EQ(s.anyFlag.load(), 1);
    EXPECT_EQ(s.Anchor().time, 0.0f);
    EXPECT_EQ(s.Anchor().clockMs, 1000u);

    struct Case {
        unsigned value;
        std::atomic<int32_t> DrummerSync::*field;
    } requests[] =
        {
            {0x20, &DrummerSync::flashFlag},        {0x21, &DrummerSync::scrollRequest},
            {0x26, &DrummerSync::layoutRequest},    {0x2A, &DrummerSync::tvRequest},
            {0x2B, &DrummerSync::flashRoomRequest}, {0x2C, &DrummerSync::endRequest},
        },
      toggles[] = {
          {0x22, &DrummerSync::shakeMode},
          {0x27, &DrummerSync::invertMode},
          {0x28, &DrummerSync::captionMode},
          {0x29, &DrummerSync::glowMode},
      };
    for (const Case& c : requests) {
        DrummerSync t;
        t.OnCommand(c.value, 0);
        t.OnCommand(c.value, 0);
        EXPECT_EQ((t.*c.field).load(), 1) << std::hex << c.value;  // a request stays set until consumed
        EXPECT_EQ(t.camera.load(), 1);
    }
    for (const Case& c : toggles) {
        DrummerSync t;
        t.OnCommand(c.value, 0);
        EXPECT_EQ((t.*c.field).load(), 1) << std::hex << c.value;
        t.OnCommand(c.value, 0);
        EXPECT_EQ((t.*c.field).load(), 0) << std::hex << c.value;  // twice between frames: no trace
    }

    // Other values only re-anchor the clock; past the table the anchor stays.
    s.OnCommand(0x10, 2000);
    EXPECT_EQ(s.Anchor().time, 36.0f);
    s.OnCommand(0x99, 3000);
    s.OnCommand(0x10, 4000);
    EXPECT_EQ(s.Anchor().time, 72.0f);
    EXPECT_EQ(s.Anchor().clockMs, 3000u);
    EXPECT_EQ(s.syncReadIndex.load(), 3);
    EXPECT_EQ(s.camera.load(), 3);
}

TEST(DrummerSync, WordCounterCyclesAndCameraFiveKeepsTheCamera)
{
    DrummerSync s;
    bool stepped = true;
    EXPECT_EQ(s.TakeWord(stepped), -1);
    EXPECT_FALSE(stepped);
    for (int i = 0; i < 16; ++i)
        s.OnCommand(syncCommand::kWord, 0);
    EXPECT_EQ(s.TakeWord(stepped), 15);
    EXPECT_TRUE(stepped);
    EXPECT_EQ(s.TakeWord(stepped), 15);
    EXPECT_FALSE(stepped);  // taken once
    s.OnCommand(syncCommand::kWord, 0);
    EXPECT_EQ(s.TakeWord(stepped), 0);

    int cams[7] = {1, 2, 3, 4, 0, 6, 7};
    int* table[7] = {&cams[0], &cams[1], &cams[2], &cams[3], nullptr, &cams[5], &cams[6]};
    int* current = table[1];
    s.OnCommand(5, 0);
    EXPECT_EQ(DrummerChooseCamera(table, s.camera.load(), current), current);
    s.OnCommand(7, 0);
    EXPECT_EQ(DrummerChooseCamera(table, s.camera.load(), current), &cams[6]);
    EXPECT_EQ(DrummerChooseCamera(table, 0, current), current);
    EXPECT_EQ(DrummerChooseCamera(table, 8, current), current);
}

// The part starts at the first command it sees: the anchor read then must be that command's (or
// the next one's), whole, never the state before it; a word step must come with its word.
TEST(DrummerSync, WhatAFlagAnnouncesIsThereWhenTheFlagIsSeen)
{
    static const float times[2] = {5.0f, 6.0f};
    constexpr int kRounds = 100000;
    const int staleAnchors = StaleRounds(
        kRounds,
        [](DrummerSync& s) {
            s.syncTimes = times;
            s.syncCount = 2;
            s.OnCommand(0x10, 1234);
            s.OnCommand(0x02, 1235);
        },
        [](DrummerSync& s) {
            SpinUntil([&] { return s.anyFlag.load(std::memory_order_acquire) != 0; });
            const DrummerAnchor a = s.Anchor();
            return (a.time == 5.0f && a.clockMs == 1234u) || (a.time == 6.0f && a.clockMs == 1235u);
        });
    EXPECT_EQ(staleAnchors, 0);

    const int staleWords = StaleRounds(
        kRounds, [](DrummerSync& s) { s.OnCommand(syncCommand::kWord, 0); },
        [](DrummerSync& s) {
            bool stepped = false;
            int32_t word = -1;
            SpinUntil([&] { return word = s.TakeWord(stepped), stepped; });
            return word == 0;
        });
    EXPECT_EQ(staleWords, 0);
}

TEST(DrummerLayouts, SplitWindows)
{
    // An offset moves the corner back by its amount and widens the window by twice that. In layout
    // 0 an x offset of 40 gives x = 30 - 40 = -10 and width 222 + 80 = 302. The corner is then set
    // to 0 and the width grows by 10 to 312. The aspect still uses 302, because it is taken before
    // the window is fitted to the frame.
    struct Case {
        int layout, ox, oy;
        int x, y, w, h;
        float aspect;
    } cases[] = {
        {0, 0, 0, 30, 35, 222, 171, 171.0f / 222 * 4 / 3},
        {1, 0, 0, 70, 41, 220, 167, 167.0f / 220 * 4 / 3},
        {2, 0, 0, 66, 21, 220, 147, 147.0f / 220 * 4 / 3},
        {0, 40, 0, 0, 35, 312, 171, 171.0f / 302 * 4 / 3},   // off the left: grows by |x|
        {1, 50, 0, 20, 41, 300, 167, 167.0f / 320 * 4 / 3},  // cut at the right edge
        {2, 0, 50, 66, 0, 220, 240, 247.0f / 220 * 4 / 3},   // off the top, cut at the bottom
        {1, -50, -50, 120, 91, 120, 67, 67.0f / 120 * 4 / 3},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(DrummerLayoutSplits(c.layout));
        const DrummerWindow w = DrummerSplitWindow(c.layout, c.ox, c.oy, 320, 240);
        EXPECT_EQ(w.x, c.x) << c.layout << " " << c.ox << " " << c.oy;
        EXPECT_EQ(w.y, c.y) << c.layout << " " << c.ox << " " << c.oy;
        EXPECT_EQ(w.width, c.w) << c.layout << " " << c.ox << " " << c.oy;
        EXPECT_EQ(w.height, c.h) << c.layout << " " << c.ox << " " << c.oy;
        EXPECT_FLOAT_EQ(w.aspect, c.aspect) << c.layout << " " << c.ox << " " << c.oy;
    }
    EXPECT_FALSE(DrummerLayoutSplits(3));
    EXPECT_STREQ(drummerLayouts[2].caption, "finger.gif");
    EXPECT_EQ(drummerLayouts[2].captionY, 115);
}

TEST(DrummerLayouts, InvalidWindowsAreRefused)
{
    struct Case {
        const char* what;
        int layout, ox, oy, frameW, frameH;
    } cases[] = {
        {"layout 3 has no window", 3, 0, 0, 320, 240}, {"wobble wider than the window", 0, -112, 0, 320, 240},
        {"empty height", 2, 0, -74, 320, 240},         {"window right of a small frame", 1, 0, 0, 60, 240},
        {"no such layout", 4, 0, 0, 320, 240},         {"no such layout", -1, 0, 0, 320, 240},
    };
    for (const Case& c : cases) {
        try {
            DrummerSplitWindow(c.layout, c.ox, c.oy, c.frameW, c.frameH);
            ADD_FAILURE() << c.what;
        } catch (const qarLogic& e) {
            EXPECT_STREQ(e.message.GetText(), "Attempt to initilize an invalid device.") << c.what;
        }
    }
}

TEST(DrummerLayouts, LetterboxAndTelevision)
{
    // The letterbox keeps a 10 pixel margin and takes its argument off both top and bottom: 20
    // gives y = 10 + 20 = 30 and height 220 - 40 = 180.
    struct Case {
        DrummerWindow got;
        int x, y, w, h;
        float aspect;
    } cases[] = {
        {DrummerLetterbox(0, 320, 240), 10, 10, 300, 220, 220.0f / 300 * 4 / 3},
        {DrummerLetterbox(20, 320, 240), 10, 30, 300, 180, 180.0f / 300 * 4 / 3},
        {DrummerLetterbox(7, 320, 240), 10, 17, 300, 206, 206.0f / 300 * 4 / 3},
        {DrummerTvWindow(320, 240, 320, 240), 0, 0, 320, 240, 1.0f},
        {DrummerTvWindow(320, 0, 320, 240), 0, 119, 320, 2, 2.0f / 320 * 4 / 3},
        {DrummerTvWindow(-5, 1, 320, 240), 159, 119, 2, 2, 4.0f / 3},
        {DrummerTvWindow(101, 57, 320, 240), 109, 91, 101, 57, 57.0f / 101 * 4 / 3},
    };
    // The television window is centred, and each side is at least 2 pixels: a width of -5 becomes
    // 2, placed at (320 - 2) / 2 = 159. Odd remainders round down, so width 101 starts at 109.
    for (const Case& c : cases) {
        EXPECT_EQ(c.got.x, c.x);
        EXPECT_EQ(c.got.y, c.y);
        EXPECT_EQ(c.got.width, c.w);
        EXPECT_EQ(c.got.height, c.h);
        EXPECT_FLOAT_EQ(c.got.aspect, c.aspect);
    }
    // Bars of 110 take up the whole 220 pixels of height, leaving nothing to draw into.
    EXPECT_THROW(DrummerLetterbox(110, 320, 240), qarLogic);
    // A size below the minimum is raised, but one wider than the frame is refused.
    EXPECT_THROW(DrummerTvWindow(400, 240, 320, 240), qarLogic);
}
