// The drummer's sync callback table and the windows its picture effects draw into.
#include "parts/DrummerLayouts.h"
#include "parts/DrummerSync.h"

#include "core/qarException.h"

#include <gtest/gtest.h>

#include <string>

TEST(DrummerSync, CommandsSetRequestsTogglesAndCamera)
{
    static const float times[3] = {0.0f, 36.0f, 72.0f};
    DrummerSync s;
    s.syncTimes = times;
    s.syncCount = 3;

    // Each command takes the next entry of the time table and notes the clock at which it came.
    // The first one pairs time 0 with clock 1000, and its value 3 also selects the camera.
    s.OnCommand(3, 1000);
    EXPECT_EQ(s.camera.load(), 3);
    EXPECT_EQ(s.anyFlag.load(), 1);
    EXPECT_EQ(s.lastSyncTime.load(), 0.0f);
    EXPECT_EQ(s.clockAtLastCommand.load(), 1000u);

    // A pointer to member lets one loop check a different flag for each command value.
    struct Case {
        unsigned value;
        std::atomic<int32_t> DrummerSync::*field;
    } requests[] = {
        {0x20, &DrummerSync::flashFlag},   {0x21, &DrummerSync::scrollRequest}, {0x26, &DrummerSync::layoutRequest},
        {0x2A, &DrummerSync::tvRequest},   {0x2B, &DrummerSync::flashRoomRequest}, {0x2C, &DrummerSync::endRequest},
    }, toggles[] = {
        {0x22, &DrummerSync::shakeMode},   {0x27, &DrummerSync::invertMode},  {0x28, &DrummerSync::captionMode},
        {0x29, &DrummerSync::glowMode},
    };
    for (const Case& c : requests) {
        DrummerSync t;
        t.OnCommand(c.value, 0);
        // The second command shows the difference between the two groups: a request is set to 1
        // again, while a toggle flips back to 0.
        t.OnCommand(c.value, 0);
        EXPECT_EQ((t.*c.field).load(), 1) << std::hex << c.value;  // a request stays set until consumed
        // Effect commands leave the camera at its starting value of 1.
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
    // This is the second command, so it takes the second table entry, 36.
    EXPECT_EQ(s.lastSyncTime.load(), 36.0f);
    s.OnCommand(0x99, 3000);
    // The command at 3000 used up the last entry, 72. This one finds the index equal to the count,
    // so time, clock and index all keep their values; moving the clock alone would shift the song
    // position worked out from the pair.
    s.OnCommand(0x10, 4000);
    EXPECT_EQ(s.lastSyncTime.load(), 72.0f);
    EXPECT_EQ(s.clockAtLastCommand.load(), 3000u);
    EXPECT_EQ(s.syncReadIndex.load(), 3);
    EXPECT_EQ(s.camera.load(), 3);
}

TEST(DrummerSync, WordCounterCyclesAndCameraFiveKeepsTheCamera)
{
    DrummerSync s;
    for (int i = 0; i < 16; ++i)
        s.OnCommand(DrummerSync::Word, 0);
    // The first word gives 0 and the sixteenth 15, so the seventeenth wraps round to 0. A reader
    // can use the counter as an index into 16 entries.
    EXPECT_EQ(s.wordCounter.load(), 15);
    EXPECT_EQ(s.wordFlag.load(), 1);
    s.OnCommand(DrummerSync::Word, 0);
    EXPECT_EQ(s.wordCounter.load(), 0);

    int cams[7] = {1, 2, 3, 4, 0, 6, 7};
    // Camera n sits in slot n - 1. The empty slot stands for camera 5, and choosing it must return
    // the current camera and not null.
    int* table[7] = {&cams[0], &cams[1], &cams[2], &cams[3], nullptr, &cams[5], &cams[6]};
    int* current = table[1];
    s.OnCommand(5, 0);
    EXPECT_EQ(DrummerChooseCamera(table, s.camera.load(), current), current);
    s.OnCommand(7, 0);
    EXPECT_EQ(DrummerChooseCamera(table, s.camera.load(), current), &cams[6]);
    // Numbers outside 1 to 7 also keep the current camera, so the table is not read past its ends.
    EXPECT_EQ(DrummerChooseCamera(table, 0, current), current);
    EXPECT_EQ(DrummerChooseCamera(table, 8, current), current);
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
    // Negative offsets shrink the window: 222 - 2 * 112 = -2 in width, and 147 - 2 * 74 = -1 in
    // height. In the 60 pixel frame, layout 1 would start at x = 70, beyond the right edge.
    struct Case {
        const char* what;
        int layout, ox, oy, frameW, frameH;
    } cases[] = {
        {"layout 3 has no window", 3, 0, 0, 320, 240},
        {"wobble wider than the window", 0, -112, 0, 320, 240},
        {"empty height", 2, 0, -74, 320, 240},
        {"window right of a small frame", 1, 0, 0, 60, 240},
        {"no such layout", 4, 0, 0, 320, 240},
        {"no such layout", -1, 0, 0, 320, 240},
    };
    for (const Case& c : cases) {
        try {
            DrummerSplitWindow(c.layout, c.ox, c.oy, c.frameW, c.frameH);
            // This records the failure without leaving the test, so the remaining cases still run.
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
