// DemoPlayer::Play on a memory device with virtual time: the splash is shown, the music plays
// to its end, the device is given back on every way out.
#include "DemoTestData.h"
#include "app/DemoFrameDevice.h"
#include "app/DemoPlayer.h"
#include "app/DemoRun.h"
#include "core/qarException.h"
#include "device/qarFrameSink.h"
#include "device/qarMemoryDevice.h"
#include "parts/DemoSync.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// A memory device that can refuse to open, and remembers whether it was closed.
class TestDevice : public qarMemoryDevice {
public:
    explicit TestDevice(bool opens) : qarMemoryDevice(320, 240, QAR_PIXEL_RGB565), opens(opens) {}
    int Open() override { return opens ? qarMemoryDevice::Open() : 0; }
    bool opens;
};

// Runs Play in the data folder with a virtual clock; returns the exception's message, or "".
std::string PlayIn(const TestDataFolder& data, qarDevice& device, double seconds = 0)
{
    char here[4096];
    EXPECT_NE(getcwd(here, sizeof here), nullptr);
    EXPECT_EQ(chdir(data.path.c_str()), 0);
    DemoClearSyncFlags();
    DemoRun::Current().Begin(DemoMode::Headless, 30, seconds, false);
    std::string message;
    try {
        DemoFrameDevice frames(&device);  // as the program does: each frame moves the virtual clock
        DemoPlayer player(&frames, DemoSound::LockStep);
        player.Play();
    } catch (const qarException& e) {
        message = e.message.GetText();
    } catch (const DemoStop& stop) {
        message = std::string("stop: ") + stop.why;
    }
    DemoRun::Current().End();
    EXPECT_EQ(chdir(here), 0);
    return message;
}

}  // namespace

TEST(Sequence, ShowsTheSplashPlaysTheMusicToItsEndAndClosesTheDevice)
{
    TestDataFolder data("sequence");
    TestDevice device(true);
    // The first frame shown: the splash's one white pixel at the top left.
    struct FirstPixel : qarFrameSink {
        void Frame(const uint8_t* pixels, uint32_t, uint32_t, int, qarPixelFormat) override
        {
            if (frames++ == 0)
                first = uint16_t(pixels[0] | pixels[1] << 8);
        }
        uint32_t frames = 0;
        uint16_t first = 0;
    } sink;
    device.SetSink(&sink);
    drummerOnly = 0;
    EXPECT_EQ(PlayIn(data, device), "");
    EXPECT_FALSE(device.IsOpen());
    EXPECT_EQ(sink.first, 0xFFFF);
    EXPECT_EQ(syncAnyFlag.load(), 1);
    EXPECT_EQ(syncFlag30.load(), 1);  // the closing command, left as it came
    EXPECT_EQ(syncFlag31.load(), 0);  // every step of the parts consumed
    EXPECT_EQ(syncFlag40.load(), 0);
    EXPECT_EQ(gMainPlay, 0u);
    // The parts play to the closing command at 7.8 s of music, started after the splash's frame;
    // then the drummer plays its module (7.2 s).
    EXPECT_GE(DemoRun::Current().Frames(), 234u + 210u);
    EXPECT_LE(DemoRun::Current().Frames(), 238u + 222u);
    EXPECT_GT(device.GetFrameCount(), 150u + 210u);
}

TEST(Sequence, DrummerOnlyNeverStartsTheMainModule)
{
    TestDataFolder data("drummer");
    TestDevice device(true);
    drummerOnly = 1;
    EXPECT_EQ(PlayIn(data, device), "");
    drummerOnly = 0;
    EXPECT_EQ(syncAnyFlag.load(), 0);
    EXPECT_EQ(gMainPlay, 0u);
    // The splash, then the drummer at once: its module's 7.2 s.
    EXPECT_GE(device.GetFrameCount(), 1u + 210u);
    EXPECT_LE(device.GetFrameCount(), 1u + 222u);
    EXPECT_FALSE(device.IsOpen());
}

TEST(Sequence, EveryWayOutGivesTheDisplayBack)
{
    TestDataFolder data("ways", true, 40);
    TestDataFolder badModule("badmodule");
    WriteTestFile(badModule.path / "f_brixo2.xm", std::vector<uint8_t>(64, 0));
    TestDataFolder noSplash("nosplash");
    {
        qarPackWriter pack;
        std::string error;
        pack.Add("other.gif", TinyGif(), error);
        pack.Write((noSplash.path / "brixo.dat").string(), error);
    }
    struct Case {
        const TestDataFolder* data;
        bool opens;
        double seconds;
        std::string message;  // start of it
        uint32_t frames;
    } cases[] = {
        {&data, false, 0, "Can't activate video mode", 0},
        {&data, true, 0.5, "stop: time", 14},  // the splash, then the title's frames
        {&badModule, true, 0, "Load error on file f_brixo2.xm", 0},
        {&noSplash, true, 0, "Can't open the file no3dfx.gif", 0},
    };
    for (const Case& c : cases) {
        TestDevice device(c.opens);
        const std::string message = PlayIn(*c.data, device, c.seconds);
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
        EXPECT_FALSE(device.IsOpen()) << c.message;
        EXPECT_EQ(device.GetFrameCount(), c.frames) << c.message;
    }
}
