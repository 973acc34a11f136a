// The full-screen mode of start-up, through a display that lists the modes a test gives it:
// the first of 320 x 240 at 16 and 15 bits, then 640 x 480 at 16 and 15, whatever the order of
// the list, and "No video mode available" when it lists none of them.
#include "app/CDemoApp.h"
#include "core/qarException.h"
#include "device/sdl/qarFullScreenDevice.h"
#include "device/sdl/qarFullScreenDeviceTestHooks.h"
#include "device/sdl/qarSdlVideo.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

std::vector<qarFullScreenMode> gListed;

}  // namespace

TEST(FullScreenChoice, TheFirstModeOfTheStartUpOrderOrNoVideoMode)
{
    if (!qarSdlVideoAcquire())
        GTEST_SKIP() << "no display (run under xvfb-run)";
    qarSdlVideoRelease();
    struct Case {
        std::vector<qarFullScreenMode> listed;
        qarFullScreenMode chosen;  // width 0: none
    } cases[] = {
        {{{640, 480, 15}, {640, 480, 16}, {320, 240, 15}, {320, 240, 16}}, {320, 240, 16}},
        {{{640, 480, 16}, {320, 240, 15}, {640, 480, 15}}, {320, 240, 15}},
        {{{640, 480, 15}, {640, 480, 16}}, {640, 480, 16}},
        {{{640, 480, 15}}, {640, 480, 15}},
        {{{800, 600, 16}, {320, 200, 16}, {1024, 768, 15}}, {0, 0, 0}},
        {{}, {0, 0, 0}},
    };
    qarSetFullScreenModeList([] { return gListed; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen.width);
        gListed = c.listed;
        try {
            const std::unique_ptr<qarFullScreenDevice> device(DemoFindFullScreen());
            EXPECT_EQ(device->GetWidth(), c.chosen.width);
            EXPECT_EQ(device->GetHeight(), c.chosen.height);
            EXPECT_EQ(device->GetBitsPerPixel(), c.chosen.depth);
        } catch (const qarException& e) {
            EXPECT_EQ(c.chosen.width, 0u);
            EXPECT_STREQ(e.kind.GetText(), "Abort");
            EXPECT_STREQ(e.message.GetText(), "No video mode available");
        }
    }
    qarSetFullScreenModeList(nullptr);
}
