// The brixo program as a process: stop signals in every mode and while a dialog is open, a video
// encoder that stops reading or dies, an X server that goes away under the window or does not
// answer, data files it cannot read, capture files it cannot write, the viewer's Space key
// pausing a window run. Every run is bounded: a program that hangs is killed by the test and
// reported as hung.
#include "app/DemoTestData.h"
#include "app/ProgramProcess.h"

#include <gtest/gtest.h>

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>

namespace {

namespace fs = std::filesystem;

// Bound on every run: far above what any of them takes, so that only a hang reaches it.
constexpr double kHang = 60;

std::string Program() { return BRIXO_PROGRAM; }

std::string SignalName(int signal)
{
    const char* abbrev = sigabbrev_np(signal);
    return abbrev ? std::string("SIG") + abbrev : std::to_string(signal);
}

// A stand-in for ffmpeg on PATH: a shell script that notes its process id in `pidFile`.
struct FakeFfmpeg {
    FakeFfmpeg(const fs::path& folder, const std::string& body) : bin(folder / "bin"), pidFile(folder / "ffmpeg.pid")
    {
        fs::create_directories(bin);
        std::ofstream(bin / "ffmpeg") << "#!/bin/sh\necho $$ >> '" << pidFile.string() << "'\n" << body << "\n";
        fs::permissions(bin / "ffmpeg", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                            fs::perms::others_read | fs::perms::others_exec);
    }
    // The stand-ins that ran and are still there a second after the program's end (a killed
    // process takes a moment to go), killed here so that a failing test leaves none.
    std::vector<pid_t> Survivors() const
    {
        std::vector<pid_t> left;
        std::istringstream pids(ReadText(pidFile));
        for (pid_t pid; pids >> pid;) {
            for (int i = 0; i < 50 && !ProcessGone(pid); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (!ProcessGone(pid)) {
                left.push_back(pid);
                kill(pid, SIGKILL);
            }
        }
        return left;
    }
    std::string Path() const { return bin.string() + ":" + std::getenv("PATH"); }
    fs::path bin, pidFile;
};

// Files whose name starts with a dot in the folder: the capture's temporary files.
std::vector<std::string> HiddenFiles(const fs::path& folder)
{
    std::vector<std::string> hidden;
    for (auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string()[0] == '.')
            hidden.push_back(e.path().filename().string());
    return hidden;
}

// The run's status and time to its end, for the record.
void Note(const std::string& what, const ChildProcess& p, int status)
{
    std::printf("  %-62s status %3d, %.2f s to exit%s\n", what.c_str(), status, p.secondsToEnd,
                p.hung ? " (hung: killed)" : "");
}

// The durations of a media file's video and audio streams (ffprobe), or -1 each.
std::pair<double, double> StreamSeconds(const fs::path& file)
{
    const fs::path out = file.string() + ".probe";
    const std::string cmd = "ffprobe -v error -show_entries stream=codec_type:stream_tags=DURATION -of csv=p=0 '" +
                            file.string() + "' >'" + out.string() + "' 2>/dev/null";
    std::pair<double, double> seconds{-1, -1};
    if (std::system(cmd.c_str()) != 0)
        return seconds;
    std::istringstream lines(ReadText(out));
    fs::remove(out);
    for (std::string line; std::getline(lines, line);) {
        const size_t comma = line.find(',');
        int h = 0, m = 0;
        double s = 0;
        if (comma == std::string::npos || std::sscanf(line.c_str() + comma + 1, "%d:%d:%lf", &h, &m, &s) != 3)
            continue;
        const double total = h * 3600.0 + m * 60.0 + s;
        if (line.rfind("video", 0) == 0)
            seconds.first = total;
        else if (line.rfind("audio", 0) == 0)
            seconds.second = total;
    }
    return seconds;
}

bool HaveProgram(const char* name)
{
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A TCP port on the loopback for X display number n (6000 + n) that takes connections and never
// answers: listen() with nobody to accept. listening false: bound only, so connections are refused.
struct SilentDisplay {
    explicit SilentDisplay(bool listening)
    {
        for (int n = 150; n < 250 && fd < 0; ++n) {
            const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(uint16_t(6000 + n));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && (!listening || listen(s, 16) == 0)) {
                fd = s;
                name = "127.0.0.1:" + std::to_string(n);
            } else {
                close(s);
            }
        }
    }
    ~SilentDisplay()
    {
        if (fd >= 0)
            close(fd);
    }
    int fd = -1;
    std::string name;
};

// Window runs on Xvfb: SDL's own renderer (no graphics card), and no leak check (SDL unloads the X
// library it opened before the process exits; our code's leaks are checked by headless runs).
std::vector<std::pair<std::string, std::optional<std::string>>> WindowEnv(const std::string& display)
{
    const char* asan = std::getenv("ASAN_OPTIONS");
    return {{"DISPLAY", display},
            {"SDL_RENDER_DRIVER", "software"},
            {"ASAN_OPTIONS", std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "detect_leaks=0"}};
}

}  // namespace

// A Ctrl-C reaches the terminal's whole job: the program and the ffmpeg it started. The file
// asked for is still made from what was captured, its video and sound of the same length, and
// the status says which signal ended the run.
TEST(Process, CtrlCOrSigtermDuringAVideoCaptureKeepsAPlayableFile)
{
    if (!HaveProgram("ffmpeg") || !HaveProgram("ffprobe"))
        GTEST_SKIP() << "no ffmpeg or ffprobe on PATH";
    TestDataFolder data("signal_video", true, 200);  // minutes of music
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(SignalName(signal));
        const fs::path out = data.path / "cut.mkv";
        fs::remove(out);
        ChildProcess p({{Program(), "--capture", out.string(), "--fps", "25", "--data", data.path.string()}, {}, true});
        // Under way: the encoder's temporary file has grown.
        const bool capturing = p.WaitUntil(
            [&] {
                for (auto& e : fs::directory_iterator(data.path))
                    if (Has(e.path().filename().string(), ".video.") && e.file_size() > 50000)
                        return true;
                return false;
            },
            kHang);
        ASSERT_TRUE(capturing) << p.Err();
        p.Signal(signal);
        const int status = p.Finish(kHang);
        Note(std::string("video capture, ") + SignalName(signal) + " to the process group", p, status);
        EXPECT_FALSE(p.hung);
        EXPECT_EQ(status, 128 + signal) << p.err;
        ASSERT_TRUE(fs::exists(out)) << p.err;
        const auto [video, audio] = StreamSeconds(out);
        EXPECT_GT(video, 0.5);
        EXPECT_NEAR(video, audio, 1.0 / 25) << "video " << video << " s, sound " << audio << " s";
        EXPECT_TRUE(HiddenFiles(data.path).empty());
    }
}

// The encoder stops reading (the pipe fills) or ends: noticed within a bound, reported with its
// reason; a stop signal ends the program even then; no helper outlives it, no temporary file.
TEST(Process, AnEncoderThatStopsReadingOrEndsIsReportedAndLeavesNothing)
{
    // The second ffmpeg, which puts pictures and sound together, is the one given -shortest.
    const std::string muxHangs = "case \"$*\" in *-shortest*) exec sleep 600;; esac; cat >/dev/null";
    struct Case {
        const char* name;
        std::string script;  // the stand-in's body
        int runs;            // the signals go once it has been started this many times
        int signal;          // 0: none
        int signals;         // how many, 300 ms apart
        bool toGroup;
        int status;
        std::string message;
    } cases[] = {
        {"never reads, SIGTERM to the program", "exec sleep 600", 1, SIGTERM, 1, false, 143,
         ": ffmpeg stopped reading the frames"},
        {"never reads, Ctrl-C to the process group", "exec sleep 600", 1, SIGINT, 1, true, 130,
         ": ffmpeg stopped reading the frames"},
        {"never reads, no signal", "exec sleep 600", 1, 0, 0, false, 1,
         ": ffmpeg stopped reading the frames (nothing taken for 10 s)"},
        {"reads a little and ends", "head -c 400000 >/dev/null; echo 'fake encoder: out of ideas' >&2; exit 3", 1, 0, 0,
         false, 1, ": ffmpeg ended with status 3: fake encoder: out of ideas"},
        // Making the file takes as long as it takes; a second Ctrl-C gives it up at once.
        {"never finishes the file, Ctrl-C twice", muxHangs, 2, SIGINT, 2, true, 130,
         "stopped at once by a second signal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDataFolder data("stalled_encoder", true, 200);
        const FakeFfmpeg fake(data.path, c.script);
        const fs::path out = data.path / "demo.mkv";
        ChildProcess p({{Program(), "--capture", out.string(), "--seconds", "2", "--data", data.path.string()},
                        {{"PATH", fake.Path()}},
                        c.toGroup});
        const auto started = [&] {
            std::istringstream pids(ReadText(fake.pidFile));
            int n = 0;
            for (pid_t pid; pids >> pid;)
                ++n;
            return n >= c.runs;
        };
        ASSERT_TRUE(p.WaitUntil(started, kHang)) << p.Err();
        for (int i = 0; i < c.signals; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the pipe is full by now
            p.Signal(c.signal);
        }
        const int status = p.Finish(kHang);
        Note(std::string("fake encoder ") + c.name, p, status);
        EXPECT_FALSE(p.hung);
        EXPECT_EQ(status, c.status) << p.err;
        EXPECT_TRUE(Has(p.err, c.message)) << p.err;
        if (c.message[0] == ':') {  // the capture's own error names the file asked for
            EXPECT_TRUE(Has(p.err, "Write error on file " + out.string() + c.message)) << p.err;
        }
        EXPECT_TRUE(fake.Survivors().empty()) << "the stand-in encoder outlived the program";
        EXPECT_TRUE(HiddenFiles(data.path).empty());
        EXPECT_FALSE(fs::exists(out));
    }
}

// The demo times at which the verbose log reports `what` ("sync 0x10"), in order.
std::vector<double> ReportedTimes(const std::string& err, const std::string& what)
{
    std::vector<double> times;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(what + " at ", 0) == 0)
            times.push_back(std::stod(line.substr(what.size() + 4)));
    return times;
}

// Space pauses a window run and Space again resumes it: the engine clock and the music stand
// still together, so every sync command still comes at its place in the music, in demo time,
// across the pause as before and after it.
TEST(Process, SpacePausesPictureAndMusicTogetherAndTheyGoOnInStep)
{
    OwnDisplay display;
    if (display.name.empty())
        GTEST_SKIP() << "no Xvfb";
    TestDataFolder data("pause", true, 40);  // the title, its music's 0x10 every 0.8 s
    ChildProcess p({{Program(), "--window", "--no-sound", "--verbose", "--seconds", "3", "--data", data.path.string()},
                    WindowEnv(display.name)});
    Display* d = XOpenDisplay(display.name.c_str());
    ASSERT_NE(d, nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(d, &event, &error, &major, &minor)) {
        XCloseDisplay(d);
        GTEST_SKIP() << "no XTEST on the X server";
    }
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    Window w = 0;
    ASSERT_TRUE(p.WaitUntil(
        [&] { return (w = FindWindow(d, DefaultRootWindow(d), "Brixo! by Korvane", p.Pid(), true)) != 0; }, kHang))
        << p.Err();
    // The keys go where the viewer's would: to the window with the focus.
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    const auto press = [&](KeySym key) {
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, key), True, CurrentTime);
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, key), False, CurrentTime);
        XFlush(d);
    };
    ASSERT_TRUE(p.WaitUntil([&] { return ReportedTimes(p.Err(), "sync 0x10").size() >= 2; }, kHang)) << p.Err();
    press(XK_space);
    ASSERT_TRUE(p.WaitUntil([&] { return Has(p.Err(), "paused at "); }, kHang)) << p.Err();
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // the viewer looks at the picture
    press(XK_space);
    ASSERT_TRUE(p.WaitUntil([&] { return Has(p.Err(), "resumed at "); }, kHang)) << p.Err();
    const int status = p.Finish(kHang);
    XCloseDisplay(d);
    Note("window run, paused 1.2 s with Space", p, status);
    EXPECT_FALSE(p.hung);
    EXPECT_EQ(status, 0) << p.err;
    const std::vector<double> paused = ReportedTimes(p.err, "paused"), resumed = ReportedTimes(p.err, "resumed");
    ASSERT_EQ(paused.size(), 1u) << p.err;
    ASSERT_EQ(resumed.size(), 1u) << p.err;
    const double pausedAt = paused[0];
    EXPECT_NEAR(resumed[0], pausedAt, 20) << "the engine clock went on while paused";
    // 0x10 every 800 ms of music, in demo time, before, across and after the pause.
    const std::vector<double> syncs = ReportedTimes(p.err, "sync 0x10");
    ASSERT_GE(syncs.size(), 4u) << p.err;
    bool across = false;
    for (size_t i = 1; i < syncs.size(); ++i) {
        EXPECT_NEAR(syncs[i] - syncs[i - 1], 800, 100) << "from " << syncs[i - 1] << " ms\n" << p.err;
        across |= syncs[i - 1] <= pausedAt && pausedAt < syncs[i];
    }
    EXPECT_TRUE(across) << p.err;
    // --seconds counts demo time: the pause is not in it.
    const size_t stopped = p.err.find("stopped (time) after ");
    ASSERT_NE(stopped, std::string::npos) << p.err;
    const double end = std::stod(p.err.substr(stopped + 21));
    EXPECT_GE(end, 3000);
    EXPECT_LT(end, 3100);
}

// Xvfb killed under a window run: the music's thread is stopped, the program ends with a message
// and status 1 (not SIGABRT from exit() under a running thread).
TEST(Process, LosingTheDisplayUnderAWindowEndsWithAMessageAndStatus1)
{
    OwnDisplay display;
    if (display.name.empty())
        GTEST_SKIP() << "no Xvfb";
    TestDataFolder data("display_lost", true, 200);
    ChildProcess p({{Program(), "--window", "--no-sound", "--data", data.path.string()}, WindowEnv(display.name)});
    {
        WindowWatch watch(display.name);
        ASSERT_TRUE(p.WaitUntil([&] { return watch.Shows("Brixo! by Korvane", p.Pid()); }, kHang)) << p.Err();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    p.StartClock();
    display.Kill();
    const int status = p.Finish(kHang);
    Note("window run, its X server killed", p, status);
    EXPECT_FALSE(p.hung);
    EXPECT_EQ(status, 1) << p.err;
    EXPECT_TRUE(Has(p.err, "Lost the connection to the display " + display.name)) << p.err;
}

// Asked for a window on a display that is not there, the program says why and ends with status
// 1; without that request it runs headless.
TEST(Process, AWindowOnADisplayThatIsNotThereIsRefusedWithAReason)
{
    const SilentDisplay silent(true), refusing(false);
    ASSERT_FALSE(silent.name.empty());
    ASSERT_FALSE(refusing.name.empty());
    TestDataFolder data("no_display");
    struct Case {
        std::optional<std::string> display;
        const char* option;  // nullptr: none
        int status;
        std::string message;
    } cases[] = {
        {silent.name, "--window", 1, "The display " + silent.name + " does not answer"},
        {silent.name, "--fullscreen", 1, "The display " + silent.name + " does not answer"},
        {silent.name, nullptr, 0, "does not answer (no reply from its X server in 3 s); running headless"},
        {refusing.name, "--window", 1, "Can't open the display " + refusing.name},
        {std::nullopt, "--window", 1, "There is no display to show the demo on (DISPLAY is not set)"},
        {std::nullopt, nullptr, 0, "(DISPLAY is not set); running headless"},
    };
    for (const Case& c : cases) {
        const std::string what = "DISPLAY " + c.display.value_or("unset") + " " + (c.option ? c.option : "(no option)");
        SCOPED_TRACE(what);
        ProcessSetup setup{{Program(), "--no-sound", "--seconds", "1", "--data", data.path.string()},
                           {{"DISPLAY", c.display}, {"WAYLAND_DISPLAY", std::nullopt}}};
        if (c.option)
            setup.args.push_back(c.option);
        ChildProcess p(setup);
        const int status = p.Finish(kHang);
        Note(what, p, status);
        EXPECT_FALSE(p.hung);
        EXPECT_EQ(status, c.status) << p.err;
        EXPECT_TRUE(Has(p.err, c.message)) << p.err;
    }
}

// A stop signal ends every mode with 128 + the signal, sent while the demo plays or while a
// dialog waits for an answer (the dialog closes).
TEST(Process, AStopSignalEndsEveryModeAndClosesAnOpenDialog)
{
    OwnDisplay display;
    std::optional<WindowWatch> watch;
    if (!display.name.empty())
        watch.emplace(display.name);
    TestDataFolder data("signal_modes", true, 200);
    TestDataFolder damaged("signal_modes_damaged");
    WriteTestFile(damaged.path / "f_brixo2.xm", std::vector<uint8_t>(100, 0x41));
    const std::string playing = data.path.string();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* window;       // the window to wait for; nullptr: the splash's phase line
        const char* audioDriver;  // SDL_AUDIODRIVER; one that does not exist brings the sound-card box
        int signal;
    } cases[] = {
        {"headless", {"--headless", "--data", playing}, nullptr, nullptr, SIGINT},
        {"headless", {"--headless", "--data", playing}, nullptr, nullptr, SIGTERM},
        {"PNG capture", {"--capture", (data.path / "frames").string(), "--data", playing}, nullptr, nullptr, SIGTERM},
        {"window", {"--window", "--no-sound", "--data", playing}, "Brixo! by Korvane", nullptr, SIGINT},
        {"window", {"--window", "--no-sound", "--data", playing}, "Brixo! by Korvane", nullptr, SIGTERM},
        {"start dialog open", {"--data", playing}, "Korvane presents Brixo!", nullptr, SIGTERM},
        {"sound-card box open", {"--window", "--data", playing}, "brixo", "no_such_driver", SIGINT},
        {"error box open", {"--window", "--no-sound", "--data", damaged.path.string()}, "brixo", nullptr, SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + SignalName(c.signal));
        if (c.window && !watch) {
            std::printf("  %s: skipped (no Xvfb)\n", c.name);
            continue;
        }
        ProcessSetup setup{{Program()}, {}};
        if (c.window)
            setup.env = WindowEnv(display.name);
        else
            setup.env = {{"PATH", "/nonexistent"}};  // PNG frames, not a video
        setup.env.push_back(
            {"SDL_AUDIODRIVER", c.audioDriver ? std::optional<std::string>(c.audioDriver) : std::nullopt});
        setup.args.insert(setup.args.end(), c.args.begin(), c.args.end());
        ChildProcess p(setup);
        const bool ready =
            p.WaitUntil([&] { return c.window ? watch->Shows(c.window, p.Pid()) : Has(p.Out(), "SPLASH "); }, kHang);
        ASSERT_TRUE(ready) << p.Err();
        p.Signal(c.signal);
        const int status = p.Finish(kHang);
        Note(std::string(c.name) + ", " + SignalName(c.signal), p, status);
        EXPECT_FALSE(p.hung);
        EXPECT_EQ(status, 128 + c.signal) << p.err;
    }
}

// A data file the demo cannot read is named before the show starts, not when its part comes.
TEST(Process, AnUnreadableDataFileIsNamedBeforeTheShow)
{
    for (const char* name : {"brixo.dat", "f_brixo2.xm", "drums.xm"}) {
        SCOPED_TRACE(name);
        TestDataFolder data("unreadable");
        fs::permissions(data.path / name, fs::perms::none);
        // As root every file can be read: an ordinary user's run.
        ChildProcess p({{Program(), "--headless", "--data", data.path.string()}, {}, false, true});
        const int status = p.Finish(kHang);
        Note(std::string("unreadable ") + name, p, status);
        EXPECT_EQ(status, 1) << p.err;
        EXPECT_TRUE(Has(p.err, std::string("Can't read the data file ") + name + " in " + data.path.string() +
                                   ": Permission denied"))
            << p.err;
        EXPECT_EQ(p.out, "");  // not even the splash
    }
}

// Capture errors name the file asked for (not a temporary one) and the system's reason, and
// leave no temporary file.
TEST(Process, CaptureErrorsNameTheFileAskedForAndTheReason)
{
    TestDataFolder data("capture_errors", true, 40);
    const FakeFfmpeg fake(data.path, "cat >/dev/null");
    fs::create_directories(data.path / "folder.mkv");
    WriteTestFile(data.path / "plain", {1, 2, 3});
    struct Case {
        const char* name;
        fs::path target;
        bool ffmpeg;
        long fileSizeLimit;
        std::string message;
    } cases[] = {
        {"into a folder that does not exist", data.path / "none" / "demo.mkv", true, -1,
         "Can't open the file " + (data.path / "none" / "demo.mkv").string() + ": No such file or directory"},
        {"onto a folder", data.path / "folder.mkv", true, -1,
         "Can't open the file " + (data.path / "folder.mkv").string() + ": Is a directory"},
        {"with files limited to 1 MB", data.path / "demo.mkv", true, 1 << 20,
         "Write error on file " + (data.path / "demo.mkv").string() + ": File too large"},
        {"PNG frames into a plain file", data.path / "plain", false, -1,
         "Can't open the file " + (data.path / "plain").string() + ": Not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessSetup setup{{Program(), "--capture", c.target.string(), "--seconds", "20", "--data", data.path.string()},
                           {{"PATH", c.ffmpeg ? fake.Path() : "/nonexistent"}}};
        setup.fileSizeLimit = c.fileSizeLimit;
        ChildProcess p(setup);
        const int status = p.Finish(kHang);
        Note(std::string("capture ") + c.name, p, status);
        EXPECT_EQ(status, 1) << p.err;
        EXPECT_TRUE(Has(p.err, c.message)) << p.err;
        EXPECT_TRUE(HiddenFiles(data.path).empty());
    }
    EXPECT_FALSE(fs::exists(data.path / "demo.mkv"));
}
