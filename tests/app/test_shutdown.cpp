// How a run ends when it does not reach its end: an error while a part is built or while it
// plays, or the quit request at any moment of the sequence. Whatever the way out, the device is
// given back, every play of a module is stopped and every module freed before the sound library
// is closed, and the error's own message is what the user gets (the program's status 1).
#include "DemoTestData.h"
#include "ToolRun.h"
#include "app/DemoFrameDevice.h"
#include "app/DemoPlayer.h"
#include "app/DemoRun.h"
#include "core/qarException.h"
#include "device/qarMemoryDevice.h"
#include "device/qarQuitRequest.h"
#include "parts/BungeePart.h"
#include "parts/DemoPart.h"
#include "parts/DemoSync.h"
#include "sound/qarSound.h"
#include "sound/qarSoundTestHooks.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>

namespace {

// What happened to the device and the sound library, in order: "device open", "device closed",
// "load M", "free M", "play P", "stop P", "sound closed" (M a module, P a play), and "fault"
// when the test's device failed or asked to quit.
struct EventLog {
    std::mutex lock;
    std::vector<std::string> events;
    std::map<uintptr_t, int> moduleNumbers;  // a module's address may come again: number them

    void Add(const std::string& e)
    {
        std::lock_guard<std::mutex> g(lock);
        events.push_back(e);
    }
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> g(lock);
        moduleNumbers.clear();
        return std::exchange(events, {});
    }
    std::string Module(uintptr_t id, bool loading)
    {
        std::lock_guard<std::mutex> g(lock);
        if (loading || !moduleNumbers.count(id)) {
            const int n = int(moduleNumbers.size()) + 1;
            moduleNumbers[id] = n;
        }
        return std::to_string(moduleNumbers[id]);
    }
};
EventLog gLog;

void OnSound(qarSoundEvent event, uintptr_t id)
{
    switch (event) {
    case qarSoundEvent::ModuleLoaded: gLog.Add("load " + gLog.Module(id, true)); break;
    case qarSoundEvent::ModuleFreed: gLog.Add("free " + gLog.Module(id, false)); break;
    case qarSoundEvent::PlayStarted: gLog.Add("play " + std::to_string(id)); break;
    case qarSoundEvent::PlayStopped: gLog.Add("stop " + std::to_string(id)); break;
    case qarSoundEvent::Closed: gLog.Add("sound closed"); break;
    }
}

enum class Fault {
    None,
    Error,      // a qarException from the device's Present: a frame that cannot be shown
    PlainText,  // the scene player's plain-text error, which is no qarException
    Quit,       // the quit request (Escape, the window's close box, Ctrl-C)
};

// A memory device that logs its opening and closing and, at its first frame of one phase of
// the run, fails or asks to quit.
class FaultyDevice : public qarMemoryDevice {
public:
    FaultyDevice(std::string phase, Fault fault)
        : qarMemoryDevice(320, 240, QAR_PIXEL_RGB565), phase(std::move(phase)), fault(fault)
    {
    }
    int Open() override
    {
        gLog.Add("device open");
        return qarMemoryDevice::Open();
    }
    int Close() override
    {
        gLog.Add("device closed");
        return qarMemoryDevice::Close();
    }
    void Present() override
    {
        qarMemoryDevice::Present();
        const std::string& now = DemoRun::Current().Phase();
        ++framesIn[now];
        if (fired || fault == Fault::None || now != phase)
            return;
        fired = true;
        gLog.Add("fault");
        switch (fault) {
        case Fault::Error: throw qarAbort(("A frame of " + phase + " could not be shown").c_str());
        case Fault::PlainText: throw kNoCameraText;
        case Fault::Quit: qarQuitRequest::Request(); break;
        case Fault::None: break;
        }
    }
    std::string phase;
    Fault fault;
    bool fired = false;
    std::map<std::string, int> framesIn;  // frames shown per phase
};

struct Outcome {
    std::string message;  // the error's message, "stop: quit" / "stop: time", or "" at the end
    std::vector<std::string> events;
    std::string stoppedIn;  // the phase under way when the run was left
};

// Plays the demo as the program does, on a memory device with virtual time and the music in
// lock step; `pump` stands for the window's event pump.
Outcome PlayIn(const TestDataFolder& data, qarDevice& device, double seconds = 0, std::function<void()> pump = nullptr)
{
    char here[4096];
    EXPECT_NE(getcwd(here, sizeof here), nullptr);
    EXPECT_EQ(chdir(data.path.c_str()), 0);
    DemoClearSyncFlags();
    qarQuitRequest::Clear();
    drummerOnly = 0;
    gBungeeStage = 0;  // the bungee's stages count on from an earlier run in this process
    gLog.Take();
    qarSoundSetObserver(OnSound);
    DemoRun& run = DemoRun::Current();
    run.Begin(DemoMode::Headless, 30, seconds, false);
    run.SetPump(std::move(pump));
    Outcome out;
    try {
        DemoFrameDevice frames(&device);
        DemoPlayer player(&frames, DemoSound::LockStep);
        try {
            player.Play();
        } catch (...) {
            out.stoppedIn = run.Phase();
            throw;
        }
    } catch (const qarException& e) {
        out.message = e.message.GetText();
    } catch (const char* text) {
        out.message = text;
    } catch (const DemoStop& stop) {
        out.message = std::string("stop: ") + stop.why;
    }
    run.End();
    run.SetPump(nullptr);
    qarSoundSetObserver(nullptr);
    qarQuitRequest::Clear();
    out.events = gLog.Take();
    EXPECT_EQ(chdir(here), 0);
    return out;
}

std::string Joined(const std::vector<std::string>& events)
{
    std::string s;
    for (const std::string& e : events)
        s += (s.empty() ? "" : ", ") + e;
    return s;
}

size_t IndexOf(const std::vector<std::string>& events, const std::string& e, size_t from = 0)
{
    for (size_t i = from; i < events.size(); ++i)
        if (events[i] == e)
            return i;
    return std::string::npos;
}

// The run gave everything back: the device opened is closed once, every play started is stopped
// once and every module loaded freed once, all before the sound library is closed, which comes
// last, once; nothing of the device or the sound after it.
::testing::AssertionResult GaveEverythingBack(const std::vector<std::string>& events)
{
    auto fail = [&](const std::string& why) {
        return ::testing::AssertionFailure() << why << "\n  events: " << Joined(events);
    };
    const size_t closed = IndexOf(events, "sound closed");
    if (closed == std::string::npos)
        return fail("the sound library was not closed");
    if (closed != events.size() - 1)
        return fail("something happened after the sound library was closed");
    const size_t opened = IndexOf(events, "device open");
    const size_t deviceClosed = IndexOf(events, "device closed");
    if (opened != std::string::npos) {
        if (deviceClosed == std::string::npos || deviceClosed < opened)
            return fail("the device was not closed");
        if (IndexOf(events, "device closed", deviceClosed + 1) != std::string::npos)
            return fail("the device was closed twice");
    }
    for (size_t i = 0; i < events.size(); ++i) {
        const std::string& e = events[i];
        std::string undo;
        if (e.rfind("play ", 0) == 0)
            undo = "stop " + e.substr(5);
        else if (e.rfind("load ", 0) == 0)
            undo = "free " + e.substr(5);
        else
            continue;
        const size_t at = IndexOf(events, undo, i + 1);
        if (at == std::string::npos)
            return fail(e + " is never undone (" + undo + ")");
        if (IndexOf(events, undo, at + 1) != std::string::npos)
            return fail(undo + " twice");
    }
    return ::testing::AssertionSuccess();
}

// The music playing when the fault came stops only once the display is back.
::testing::AssertionResult DisplayBackBeforeTheMusicStops(const std::vector<std::string>& events)
{
    const size_t fault = IndexOf(events, "fault");
    const size_t closed = IndexOf(events, "device closed");
    if (fault == std::string::npos || closed == std::string::npos || closed < fault)
        return ::testing::AssertionFailure() << "no fault, or the device closed before it: " << Joined(events);
    for (size_t i = 0; i < fault; ++i)
        if (events[i].rfind("play ", 0) == 0) {
            const size_t stop = IndexOf(events, "stop " + events[i].substr(5), i + 1);
            if (stop > fault && stop < closed)
                return ::testing::AssertionFailure()
                       << events[i] << " stopped before the display was back: " << Joined(events);
        }
    return ::testing::AssertionSuccess();
}

int Count(const std::vector<std::string>& events, const std::string& prefix)
{
    int n = 0;
    for (const std::string& e : events)
        n += e.rfind(prefix, 0) == 0;
    return n;
}

// The phases of a run, in order; SPLASH lasts while the parts are built.
const char* const kPhases[] = {"SPLASH",   "TITLE",     "SKYSURF", "BUNGEE", "EXPLOSION",
                               "PORTRAIT", "GREETINGS", "BABY",    "DRUMMER"};

}  // namespace

TEST(Shutdown, AFullRunGivesEverythingBack)
{
    TestDataFolder data("shutdown_full");
    FaultyDevice device("", Fault::None);
    const Outcome out = PlayIn(data, device);
    EXPECT_EQ(out.message, "");
    EXPECT_TRUE(GaveEverythingBack(out.events));
    EXPECT_EQ(Count(out.events, "play "), 2);  // the main module, then the drums
    for (const char* phase : kPhases)
        EXPECT_GT(device.framesIn[phase], 0) << phase;
}

// An error or the quit request at the first frame of each phase: the run is left in that phase
// with the error's message, the display and the sound given back.
TEST(Shutdown, AnErrorOrAQuitWhileAPartPlaysGivesEverythingBack)
{
    TestDataFolder data("shutdown_play");
    for (const char* phase : kPhases)
        for (Fault fault : {Fault::Error, Fault::Quit}) {
            SCOPED_TRACE(std::string(phase) + (fault == Fault::Quit ? " quit" : " error"));
            FaultyDevice device(phase, fault);
            const Outcome out = PlayIn(data, device);
            ASSERT_TRUE(device.fired);
            EXPECT_EQ(out.message,
                      fault == Fault::Quit ? "stop: quit" : "A frame of " + std::string(phase) + " could not be shown");
            EXPECT_EQ(out.stoppedIn, phase);
            EXPECT_EQ(device.framesIn[phase], 1);  // nothing more after the frame that failed
            EXPECT_TRUE(GaveEverythingBack(out.events));
            EXPECT_TRUE(DisplayBackBeforeTheMusicStops(out.events));
            EXPECT_FALSE(device.IsOpen());
            // The main music starts when every main part is built; the splash comes before.
            const bool splash = std::string(phase) == "SPLASH";
            EXPECT_EQ(Count(out.events, "play "), splash ? 0 : std::string(phase) == "DRUMMER" ? 2 : 1);
        }
}

// The scene player's plain-text error is no engine exception: it unwinds the same way.
TEST(Shutdown, ThePlainTextErrorOfAPartGivesEverythingBack)
{
    TestDataFolder data("shutdown_text");
    for (const char* phase : {"BUNGEE", "DRUMMER"}) {
        SCOPED_TRACE(phase);
        FaultyDevice device(phase, Fault::PlainText);
        const Outcome out = PlayIn(data, device);
        EXPECT_EQ(out.message, kNoCameraText);
        EXPECT_TRUE(GaveEverythingBack(out.events));
        EXPECT_TRUE(DisplayBackBeforeTheMusicStops(out.events));
        EXPECT_FALSE(device.IsOpen());
    }
}

// A quit asked for while the parts load ends the run before the music starts, not after every
// part has loaded; a stop during the wait for the main music's closing command ends it there.
TEST(Shutdown, AQuitWhileThePartsLoadOrAStopWhileTheDemoWaitsGivesEverythingBack)
{
    TestDataFolder data("shutdown_wait");
    {
        FaultyDevice device("", Fault::None);
        // The pump runs at the splash's frame, then at most every 10 ms: a first turn that
        // takes 11 ms brings the second to the first look between two parts' loading.
        int turns = 0;
        const Outcome out = PlayIn(data, device, 0, [&] {
            if (++turns == 1)
                std::this_thread::sleep_for(std::chrono::milliseconds(11));
            else
                qarQuitRequest::Request();
        });
        EXPECT_EQ(out.message, "stop: quit");
        EXPECT_EQ(out.stoppedIn, "SPLASH");
        EXPECT_EQ(device.GetFrameCount(), 1u);  // the splash only
        EXPECT_EQ(Count(out.events, "play "), 0);
        EXPECT_TRUE(GaveEverythingBack(out.events));
    }
    {
        // The baby part ends at 6.0 s of music, the closing command comes at 7.8 s: at 7 s the
        // drummer part is built and the demo waits.
        FaultyDevice device("", Fault::None);
        const Outcome out = PlayIn(data, device, 7.0);
        EXPECT_EQ(out.message, "stop: time");
        EXPECT_EQ(out.stoppedIn, "");
        EXPECT_GT(device.framesIn["BABY"], 0);
        EXPECT_EQ(device.framesIn["DRUMMER"], 0);
        EXPECT_EQ(Count(out.events, "load "), 2);  // the drums are loaded with the drummer part
        EXPECT_EQ(Count(out.events, "play "), 1);
        EXPECT_TRUE(GaveEverythingBack(out.events));
        EXPECT_FALSE(device.IsOpen());
    }
}

// Each part failing while it is built: its scene or a picture missing from the pack. The parts
// built before it are destroyed, the music (not started yet, or for the drummer the main music
// still playing) is stopped, and the loader's message is the run's.
TEST(Shutdown, APartThatCannotBeBuiltGivesEverythingBack)
{
    struct Case {
        const char* part;
        const char* missing;
        const char* message;
    } cases[] = {
        {"explosion", "xplode.qar", "Can't open file xplode.qar"},
        {"title", "generic.qar", "Can't open file generic.qar"},
        {"sky-surf", "skysurf.qar", "Can't open file skysurf.qar"},
        {"bungee", "pont.qar", "Can't open file pont.qar"},
        {"portrait", "face2.jpg", "Can't open the file face2.jpg"},
        {"greetings", "greats.qar", "Can't open file greats.qar"},
        {"baby", "baby.qar", "Can't open file baby.qar"},
        {"drummer", "batterie.qar", "Can't open file batterie.qar"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part);
        TestDataFolder data(std::string("shutdown_build_") + c.part);
        {
            qarPackWriter pack;
            std::string error;
            pack.Add("no3dfx.gif", TinyGif(), error);
            for (const auto& [name, bytes] : parttest::KitPictures())
                if (name != c.missing)
                    pack.Add(name, bytes, error);
            for (const auto& [name, bytes] : parttest::DemoPartScenes())
                if (name != c.missing)
                    pack.Add(name, bytes, error);
            if (std::string(c.missing) != "batterie.qar")
                pack.Add("batterie.qar", parttest::KitFile("batterie.qar"), error);
            ASSERT_TRUE(pack.Write((data.path / "brixo.dat").string(), error)) << error;
        }
        FaultyDevice device("", Fault::None);
        const Outcome out = PlayIn(data, device);
        EXPECT_EQ(out.message.rfind(c.message, 0), 0u) << out.message;
        EXPECT_TRUE(GaveEverythingBack(out.events));
        EXPECT_FALSE(device.IsOpen());
        const bool drummer = std::string(c.part) == "drummer";
        EXPECT_EQ(Count(out.events, "play "), drummer ? 1 : 0);
        EXPECT_EQ(device.framesIn["BABY"] > 0, drummer);
    }
}

// The program itself on a data set where one part fails, while it is built (its file missing)
// or while it plays (its scene without a camera; the explosion's zoom plays on without one):
// status 1, the message on the terminal, the
// phases up to that part reported, nothing from a sanitizer.
TEST(Shutdown, TheProgramEndsWithTheMessageOfThePartThatFailed)
{
    struct Case {
        const char* missing;   // file left out of the pack
        const char* noCamera;  // scene written without its camera
        const char* message;
        const char* lastPhase;  // the last phase reported
    } cases[] = {
        {"xplode.qar", nullptr, "Can't open file xplode.qar", "SPLASH"},
        {"generic.qar", nullptr, "Can't open file generic.qar", "SPLASH"},
        {"skysurf.qar", nullptr, "Can't open file skysurf.qar", "SPLASH"},
        {"pont.qar", nullptr, "Can't open file pont.qar", "SPLASH"},
        {"face1.jpg", nullptr, "Can't open the file face1.jpg", "SPLASH"},
        {"greats.qar", nullptr, "Can't open file greats.qar", "SPLASH"},
        {"baby.qar", nullptr, "Can't open file baby.qar", "SPLASH"},
        {"batterie.qar", nullptr, "Can't open file batterie.qar", "BABY"},
        {nullptr, "generic.qar", kNoCameraText, "TITLE"},
        {nullptr, "skysurf.qar", kNoCameraText, "SKYSURF"},
        {nullptr, "pont.qar", kNoCameraText, "BUNGEE"},
        {nullptr, "greats.qar", kNoCameraText, "GREETINGS"},
        {nullptr, "baby.qar", kNoCameraText, "BABY"},
    };
    for (const Case& c : cases) {
        const std::string name = c.missing ? c.missing : c.noCamera;
        SCOPED_TRACE(name + (c.missing ? " missing" : " without a camera"));
        TestDataFolder data("shutdown_program");
        {
            std::map<std::string, parttest::Bytes> files = parttest::KitPictures();
            for (const auto& [scene, bytes] : parttest::DemoPartScenes())
                files[scene] = bytes;
            files["batterie.qar"] = parttest::KitFile("batterie.qar");
            // The same scenes as the test data's, without their cameras.
            const std::map<std::string, parttest::Bytes> withoutCamera = {
                {"generic.qar", parttest::SceneFile(30, {"Text01", "Text02"}, {}, false)},
                {"skysurf.qar", parttest::SceneFile(760, {"Surfer"}, {"Dummy01"}, false)},
                {"pont.qar", parttest::SceneFile(30, {"Cylinder01", "Loft01", "bungy"}, {}, false)},
                {"greats.qar", parttest::SceneFile(3000, {"Logo"}, {}, false)},
                {"baby.qar", parttest::SceneFile(3000, {"Baby"}, {}, false)}};
            if (c.missing)
                files.erase(c.missing);
            else
                files[c.noCamera] = withoutCamera.at(c.noCamera);
            qarPackWriter pack;
            std::string error;
            pack.Add("no3dfx.gif", TinyGif(), error);
            for (const auto& [file, bytes] : files)
                pack.Add(file, bytes, error);
            ASSERT_TRUE(pack.Write((data.path / "brixo.dat").string(), error)) << error;
        }
        const ToolRun r = RunTool(BRIXO_PROGRAM, data.path.string(), "--headless --seconds 30");
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
        // The phase lines: the last one names the part under way when the run ended.
        std::istringstream lines(r.out);
        std::string last;
        for (std::string line; std::getline(lines, line);)
            if (line.find(" frames, ") != std::string::npos)
                last = line.substr(0, line.find(' '));
        EXPECT_EQ(last, c.lastPhase) << r.out;
    }
}
