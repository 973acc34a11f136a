// The whole show on the content kit's data, played as the program plays it (virtual clock, the
// music in lock step) at 10 frames a second, every frame shown looked at: how much of it is pure
// white outside the parts' flashes, and how long the screen stays black.
#include "ContentKit.h"
#include "app/DemoFrameDevice.h"
#include "app/DemoPlayer.h"
#include "app/DemoRun.h"
#include "assets/qarPack.h"
#include "core/qarException.h"
#include "device/qarFrameSink.h"
#include "device/qarMemoryDevice.h"
#include "parts/DemoPart.h"
#include "parts/DemoSync.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace {

constexpr int kFps = 10;

// The kit's data set in a fresh folder, removed again by the destructor.
struct KitFolder {
    KitFolder() : path(std::filesystem::temp_directory_path() / ("brixo_show_" + std::to_string(getpid())))
    {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        qarPackWriter pack;
        std::string error;
        const ContentKit kit = MakeContentKit();
        for (const ContentFile& f : kit.Files()) {
            if (f.place == ContentPlace::Pack) {
                EXPECT_TRUE(pack.Add(f.name, f.make(), error)) << error;
            } else if (f.place == ContentPlace::File) {
                const std::vector<uint8_t> bytes = f.make();
                std::ofstream(path / f.name, std::ios::binary)
                    .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            }
        }
        EXPECT_TRUE(pack.Write((path / "brixo.dat").string(), error)) << error;
    }
    ~KitFolder() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

// What one phase of the run showed.
struct PhaseLight {
    uint64_t first = 0;    // the run's frame count (virtual time) at the phase's first frame
    double whitest = 0;    // the largest share of 0xFFFF pixels in a frame without a flash
    double whitestS = 0;   // its time into the phase
    int longestBlack = 0;  // wholly black frames in a row, counted to the phase they began in
};

// Looks at every frame presented: the phase it belongs to, whether a part drew a flash in it.
struct LightSink : qarFrameSink {
    void Frame(const uint8_t* pixels, uint32_t width, uint32_t height, int pitch, qarPixelFormat) override
    {
        const bool flash = gPartFlashes != flashes;
        flashes = gPartFlashes;
        uint64_t white = 0, lit = 0;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                const uint16_t p = uint16_t(pixels[size_t(y) * size_t(pitch) + 2 * x] |
                                            pixels[size_t(y) * size_t(pitch) + 2 * x + 1] << 8);
                white += p == 0xFFFF;
                lit += p != 0;
            }
        const std::string& phase = DemoRun::Current().Phase();
        const uint64_t now = DemoRun::Current().Frames();
        PhaseLight& l = phases.try_emplace(phase.empty() ? "(between parts)" : phase, PhaseLight{now}).first->second;
        const double share = double(white) / double(width * height);
        if (!flash && share > l.whitest) {
            l.whitest = share;
            l.whitestS = double(now - l.first) / kFps;
        }
        if (lit) {
            black = 0;
        } else if (black++ == 0) {
            blackFrom = &l;
        }
        if (black)
            blackFrom->longestBlack = std::max(blackFrom->longestBlack, black);
    }
    uint32_t flashes = gPartFlashes;
    std::map<std::string, PhaseLight> phases;  // its nodes stay where they are
    int black = 0;
    PhaseLight* blackFrom = nullptr;
};

}  // namespace

// Outside the moments a flash runs, no frame of any part is more than a quarter pure white; no
// part leaves the screen black for more than 0.3 s (its closing's gap before the next part).
TEST(ShowLight, NoFrameOutsideAFlashIsMoreThanAQuarterWhiteAndNoBlackGapOutlastsABlink)
{
    KitFolder data;
    qarMemoryDevice device(320, 240, QAR_PIXEL_RGB565);
    LightSink sink;
    device.SetSink(&sink);

    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(data.path.c_str()), 0);
    drummerOnly = 0;
    DemoClearSyncFlags();
    DemoRun::Current().Begin(DemoMode::Headless, kFps, 0, false);
    try {
        DemoFrameDevice frames(&device);
        DemoPlayer player(&frames, DemoSound::LockStep);
        player.Play();
    } catch (const qarException& e) {
        ADD_FAILURE() << e.message.GetText();
    }
    DemoRun::Current().End();
    EXPECT_EQ(chdir(here), 0);

    for (const char* part : {"TITLE", "SKYSURF", "BUNGEE", "EXPLOSION", "PORTRAIT", "GREETINGS", "BABY", "DRUMMER"})
        EXPECT_TRUE(sink.phases.count(part)) << part << " was not played";
    for (const auto& [phase, light] : sink.phases) {
        EXPECT_LE(light.whitest, 0.25) << phase << ": at " << light.whitestS << " s into it";
        EXPECT_LE(light.longestBlack, 3) << phase << ": black frames in a row at " << kFps << " frames a second";
    }
}

namespace {

// The phases a run presented frames in.
struct PhaseSink : qarFrameSink {
    void Frame(const uint8_t*, uint32_t, uint32_t, int, qarPixelFormat) override
    {
        phases.insert(DemoRun::Current().Phase());
    }
    std::set<std::string> phases;
};

}  // namespace

TEST(ShowLight, TheWholeShowPlaysToTheDrummerAtTheLowestFrameRates)
{
    // A frame of a second lets one frame's music hold two sync commands a part waits for one
    // after the other: the baby's closing picture then hears the music's closing command too.
    KitFolder data;
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(data.path.c_str()), 0);
    for (int fps : {1, 2, 3}) {
        qarMemoryDevice device(320, 240, QAR_PIXEL_RGB565);
        PhaseSink sink;
        device.SetSink(&sink);
        drummerOnly = 0;
        DemoClearSyncFlags();
        DemoRun::Current().Begin(DemoMode::Headless, fps, 0, false);
        try {
            DemoFrameDevice frames(&device);
            DemoPlayer player(&frames, DemoSound::LockStep);
            player.Play();
        } catch (const qarException& e) {
            ADD_FAILURE() << fps << " frames a second: " << e.message.GetText();
        }
        DemoRun::Current().End();
        EXPECT_TRUE(sink.phases.count("DRUMMER")) << fps << " frames a second: the drummer was not played";
    }
    EXPECT_EQ(chdir(here), 0);
}
