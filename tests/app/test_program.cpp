// The brixo program run from the command line: headless runs, capture, and the messages for
// missing or damaged data.
#include "DemoTestData.h"
#include "ProgramProcess.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <signal.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <fstream>
#include <sstream>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Result {
    int status = -1;
    std::string out, err;
};

// Runs the program with `args`; `path` replaces PATH when given (to hide ffmpeg). `whileRunning`
// is called with the child's id once it has started.
Result RunBrixo(const std::vector<std::string>& args, const char* path = nullptr,
                const std::function<void(pid_t)>& whileRunning = nullptr, const fs::path& cwd = {})
{
    const fs::path out = fs::temp_directory_path() / ("brixo_out_" + std::to_string(getpid()));
    const fs::path err = fs::temp_directory_path() / ("brixo_err_" + std::to_string(getpid()));
    std::vector<std::string> all = {BRIXO_PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (!path || std::string(*e).rfind("PATH=", 0) != 0)
            env.push_back(*e);
    if (path)
        env.push_back(std::string("PATH=") + path);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!cwd.empty())
        posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    pid_t pid;
    Result r;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) == 0) {
        if (whileRunning)
            whileRunning(pid);
        int status = 0;
        waitpid(pid, &status, 0);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&fa);
    r.out = ReadText(out);
    r.err = ReadText(err);
    fs::remove(out);
    fs::remove(err);
    return r;
}

// True once the child has ended (it is left for waitpid to collect).
bool HasEnded(pid_t pid)
{
    siginfo_t info{};
    return waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Asks the window with that title to close, as its close box does, until the program ends
// (a window can be made again while a program starts, losing an early request). False when
// no such window showed within 10 s.
bool CloseWindowTitled(const std::string& title, pid_t pid)
{
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return false;
    // Windows come and go while the program starts: a request on a window just destroyed is
    // no failure of the test.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    bool sent = false;
    for (int tries = 0; tries < 200 && !HasEnded(pid); ++tries) {
        XWindowAttributes a{};
        Window w = FindWindow(d, DefaultRootWindow(d), title, pid);
        if (w && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) {
            XEvent e{};
            e.xclient.type = ClientMessage;
            e.xclient.window = w;
            e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
            e.xclient.format = 32;
            e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
            e.xclient.data.l[1] = CurrentTime;
            XSendEvent(d, w, False, NoEventMask, &e);
            XFlush(d);
            sent = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    XCloseDisplay(d);
    return sent;
}
}  // namespace

TEST(Program, HeadlessRunsTheMusicToItsEndOrForTheSecondsAskedAndEndsWithStatus0)
{
    TestDataFolder data("headless");
    // The whole module: 1.6 s, its three sync commands reported with their times.
    Result whole = RunBrixo({"--headless", "--data", data.path.string(), "--verbose"});
    EXPECT_EQ(whole.status, 0) << whole.err;
    EXPECT_TRUE(Has(whole.out, "SPLASH ")) << whole.out;
    EXPECT_TRUE(Has(whole.err, "sync 0x10")) << whole.err;
    EXPECT_TRUE(Has(whole.err, "sync 0x20")) << whole.err;
    EXPECT_TRUE(Has(whole.err, "sync 0x30")) << whole.err;
    EXPECT_TRUE(Has(whole.err, "drum sync 0x10 at ")) << whole.err;  // the drummer's module
    // Each part's frame times, the mean and the longest.
    for (const char* part : {"\nTITLE ", "\nBABY ", "\nDRUMMER "})
        EXPECT_TRUE(Has(whole.out, part)) << part << whole.out;
    std::istringstream phases(whole.out);
    for (std::string line; std::getline(phases, line);)
        if (Has(line, " frames, ")) {
            EXPECT_TRUE(Has(line, " fps, frame time mean ") && Has(line, " ms, longest ")) << line;
        }

    // A longer module cut after 2 s of demo time at 30 frames a second: 60 frames.
    TestDataFolder longer("headless_long", true, 40);
    Result cut = RunBrixo({"--headless", "--data", longer.path.string(), "--seconds", "2"});
    EXPECT_EQ(cut.status, 0) << cut.err;
    // The phases (the splash, then the parts it reached) share the 60 frames.
    int frames = 0;
    std::istringstream lines(cut.out);
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find(" frames, ");
        if (at != std::string::npos)
            frames += std::stoi(line.substr(line.rfind(' ', at - 1) + 1));
    }
    EXPECT_TRUE(Has(cut.out, "SPLASH ")) << cut.out;
    EXPECT_EQ(frames, 60) << cut.out;
}

// The demo time at which the verbose log reports the first `what` ("sync 0x10", "drum sync 0x40"),
// or -1.
double ReportedAt(const std::string& err, const std::string& what)
{
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(what + " at ", 0) == 0)
            return std::stod(line.substr(what.size() + 4));
    return -1;
}

TEST(Program, DrummerOnlyGoesStraightToTheDrummerAndReportsItsSyncsWithTheirTimes)
{
    TestDataFolder data("drummeronly");
    Result r = RunBrixo({"--headless", "--drummer-only", "--verbose", "--data", data.path.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "SPLASH ")) << r.out;
    EXPECT_TRUE(Has(r.out, "DRUMMER ")) << r.out;
    for (const char* part : {"TITLE", "SKYSURF", "BUNGEE", "BABY"})
        EXPECT_FALSE(Has(r.out, part)) << r.out;
    // The drum module: 0x10 at its first row, the first 0x40 38 rows of 50 ms later, the closing
    // 0x30 at row 140; each reported within the frame that follows it. The main music is never
    // heard.
    const double first = ReportedAt(r.err, "drum sync 0x10");
    ASSERT_GE(first, 0) << r.err;
    EXPECT_NEAR(ReportedAt(r.err, "drum sync 0x40") - first, 38 * 50, 34) << r.err;
    EXPECT_TRUE(Has(r.err, "drum sync 0x31 at ")) << r.err;
    EXPECT_EQ(ReportedAt(r.err, "sync 0x10"), -1) << r.err;
}

TEST(Program, MissingOrDamagedDataGivesAClearMessageAndStatus1)
{
    TestDataFolder empty("empty", false);
    TestDataFolder damaged("damaged");
    WriteTestFile(damaged.path / "f_brixo2.xm", std::vector<uint8_t>(100, 0x41));
    TestDataFolder noPack("nopack");
    fs::remove(noPack.path / "brixo.dat");
    TestDataFolder folderPack("folderpack");
    fs::remove(folderPack.path / "brixo.dat");
    fs::create_directory(folderPack.path / "brixo.dat");
    TestDataFolder fifoPack("fifopack");
    fs::remove(fifoPack.path / "brixo.dat");
    mkfifo((fifoPack.path / "brixo.dat").c_str(), 0644);
    TestDataFolder emptyDrums("emptydrums");
    WriteTestFile(emptyDrums.path / "drums.xm", {});
    TestDataFolder noCamera("nocamera");  // the title's scene has no camera
    {
        qarPackWriter pack;
        std::string error;
        pack.Add("no3dfx.gif", TinyGif(), error);
        pack.Add("generic.qar", parttest::SceneFile(30, {"Text01", "Text02"}, {}, false), error);
        AddDemoPartData(pack);  // the other files; generic.qar is already there
        pack.Write((noCamera.path / "brixo.dat").string(), error);
    }
    struct Case {
        std::string data;
        std::vector<std::string> messages;
        bool beforeTheShow = true;  // found before the show starts, not when its part comes
    } cases[] = {
        {empty.path.string(), {"Can't find the data file brixo.dat in ", "./run.sh", "--data"}},
        {noPack.path.string(), {"Can't find the data file brixo.dat"}},
        {(empty.path / "none").string(), {"Can't open the data folder "}},
        {damaged.path.string(), {"Load error on file f_brixo2.xm"}},
        {folderPack.path.string(),
         {"The data file brixo.dat in " + folderPack.path.string() + " is a folder, not a file."}},
        {fifoPack.path.string(),
         {"The data file brixo.dat in " + fifoPack.path.string() + " is a FIFO (a named pipe), not a file."}},
        {emptyDrums.path.string(), {"The data file drums.xm in " + emptyDrums.path.string() + " is empty."}},
        {noCamera.path.string(), {"No camera defined in the scene."}, false},
    };
    for (const Case& c : cases) {
        Result r = RunBrixo({"--headless", "--data", c.data});
        EXPECT_EQ(r.status, 1) << c.data;
        if (c.beforeTheShow) {
            EXPECT_EQ(r.out, "") << c.data;
        }
        for (const std::string& m : c.messages)
            EXPECT_TRUE(Has(r.err, m)) << c.data << ": " << r.err;
    }
}

TEST(Program, CommandLineHelpAndMistakes)
{
    Result help = RunBrixo({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* option :
         {"--window", "--fullscreen", "--drummer-only", "--scale", "--data", "--no-sound", "--headless", "--capture",
          "--capture-scale", "--lossless", "--fps", "--seconds", "--start", "--list-parts", "--verbose"})
        EXPECT_TRUE(Has(help.out, option)) << option;
    // The keys of a window or full screen are told.
    for (const char* key : {"Space pauses and resumes", "F11 or\nAlt+Enter switches between full screen and a window",
                            "Escape or closing the window ends the demo"})
        EXPECT_TRUE(Has(help.out, key)) << key << "\n" << help.out;
    // The exit statuses are told.
    for (const char* status : {"Exit status: 0 ", "1 after an error", "130 after SIGINT", "143 after SIGTERM"})
        EXPECT_TRUE(Has(help.out, status)) << status << "\n" << help.out;
    EXPECT_EQ(RunBrixo({"--fps", "0"}).status, 1);
    EXPECT_EQ(RunBrixo({"--no-such-option"}).status, 1);
    EXPECT_EQ(RunBrixo({"--window", "--fullscreen"}).status, 1);
}

TEST(Program, CaptureOfTenSecondsGivesTheSameSoundAndFrameCountOnTwoRuns)
{
    TestDataFolder data("capture", true, 40);  // 32 s of music
    auto capture = [&](const std::string& name, std::string& wav) {
        const fs::path out = data.path / name;
        // An empty PATH hides ffmpeg: PNG frames and a WAV file.
        Result r = RunBrixo({"--capture", out.string(), "--fps", "25", "--seconds", "10", "--data", data.path.string()},
                            "/nonexistent");
        EXPECT_EQ(r.status, 0) << r.err;
        wav = ReadText(out / "audio.wav");
        int frames = 0;
        for (auto& e : fs::directory_iterator(out))
            frames += e.path().extension() == ".png";
        return frames;
    };
    std::string a, b;
    const int framesA = capture("one", a);
    const int framesB = capture("two", b);
    EXPECT_EQ(framesA, 250);
    EXPECT_EQ(framesA, framesB);
    EXPECT_EQ(a.size(), 44u + 10u * 44100u * 4u);
    EXPECT_TRUE(a == b) << "the two captures' sound differs";
}

TEST(Program, ARelativeCaptureIsWrittenWhereTheProgramWasStartedAndAFolderTakesFrames)
{
    TestDataFolder data("relative");
    TestDataFolder caller("relative_caller", false);
    Result r = RunBrixo({"--capture", "frames", "--fps", "10", "--seconds", "0.5", "--data", data.path.string()},
                        "/nonexistent", nullptr, caller.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(caller.path / "frames" / "audio.wav")) << r.err;
    EXPECT_FALSE(fs::exists(data.path / "frames"));
    // A folder takes the exact frames and sound even where ffmpeg could make a video.
    r = RunBrixo({"--capture", "folder/", "--fps", "10", "--seconds", "0.5", "--data", data.path.string()}, nullptr,
                 nullptr, caller.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(caller.path / "folder" / "audio.wav")) << r.err;
    EXPECT_TRUE(fs::exists(caller.path / "folder" / "frame_000000.png")) << r.err;
}

TEST(Program, CaptureWithFfmpegMakesOneVideoFile)
{
    if (system("command -v ffmpeg >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no ffmpeg on PATH";
    TestDataFolder data("video");
    const fs::path out = data.path / "demo.mkv";
    Result r = RunBrixo({"--capture", out.string(), "--seconds", "1", "--data", data.path.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(fs::exists(out)) << r.err;
    EXPECT_GT(fs::file_size(out), 1000u);
    // Only the one file is left beside the data.
    int others = 0;
    for (auto& e : fs::directory_iterator(data.path))
        others += e.path().filename().string()[0] == '.';
    EXPECT_EQ(others, 0);
}

// In a window, a run started at a part shows that part first; the way there is not shown.
TEST(Program, AWindowStartedAtAPartShowsThatPartFirst)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        GTEST_SKIP() << "no display (run under xvfb-run)";
    TestDataFolder data("window_start");
    setenv("SDL_RENDER_DRIVER", "software", 1);
    const char* asan = std::getenv("ASAN_OPTIONS");  // as in the window test below
    const std::string savedAsan = asan ? asan : "";
    setenv("ASAN_OPTIONS", (savedAsan + (savedAsan.empty() ? "" : ":") + "detect_leaks=0").c_str(), 1);
    Result r = RunBrixo(
        {"--window", "--no-sound", "--start", "Baby", "--seconds", "0.5", "--verbose", "--data", data.path.string()});
    unsetenv("SDL_RENDER_DRIVER");
    if (asan)
        setenv("ASAN_OPTIONS", savedAsan.c_str(), 1);
    else
        unsetenv("ASAN_OPTIONS");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("parts built in ", 0), 0u) << r.out;
    EXPECT_TRUE(Has(r.out, "\nBABY ") && Has(r.out, " frames presented, ")) << r.out;
    for (const char* part : {"SPLASH", "TITLE", "GREETINGS"})
        EXPECT_FALSE(Has(r.out, part)) << r.out;
}

TEST(Program, ClosingTheStartDialogEndsSilentlyWithStatus0)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        GTEST_SKIP() << "no display (run under xvfb-run)";
    TestDataFolder data("dialog");
    bool closed = false;
    Result r = RunBrixo({"--data", data.path.string()}, nullptr, [&](pid_t pid) {
        closed = CloseWindowTitled("Korvane presents Brixo!", pid);
        if (!closed)
            kill(pid, SIGKILL);
    });
    EXPECT_TRUE(closed) << "the start dialog never showed";
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

TEST(Program, AnInterruptEndsACaptureWithItsFilesComplete)
{
    TestDataFolder data("interrupt", true, 200);  // minutes of music
    const fs::path out = data.path / "cut";
    Result r = RunBrixo({"--capture", out.string(), "--data", data.path.string()}, "/nonexistent", [&](pid_t pid) {
        for (int i = 0; i < 100 && !fs::exists(out / "frame_000020.png"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        kill(pid, SIGINT);
    });
    EXPECT_EQ(r.status, 130) << r.err;  // 128 + SIGINT
    const std::string wav = ReadText(out / "audio.wav");
    ASSERT_GE(wav.size(), 44u);
    // The header's data size was filled in: the file was finished.
    const uint32_t dataSize =
        uint8_t(wav[40]) | uint8_t(wav[41]) << 8 | uint8_t(wav[42]) << 16 | uint32_t(uint8_t(wav[43])) << 24;
    EXPECT_EQ(dataSize, wav.size() - 44);
    EXPECT_GT(dataSize, 0u);
}

TEST(Program, ClosingTheDemoWindowEndsTheRunAtOnceWithStatus0)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        GTEST_SKIP() << "no display (run under xvfb-run)";
    TestDataFolder data("window", true, 200);  // minutes of music
    // Xvfb has no graphics card: SDL's own renderer instead of a software OpenGL driver.
    setenv("SDL_RENDER_DRIVER", "software", 1);
    // SDL unloads the X library it opened before the program exits, so a leak checker (sanitizer
    // builds) can neither name nor suppress that library's own allocations; our code's leaks are
    // checked by the headless runs.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string savedAsan = asan ? asan : "";
    setenv("ASAN_OPTIONS", (savedAsan + (savedAsan.empty() ? "" : ":") + "detect_leaks=0").c_str(), 1);
    bool closed = false;
    auto start = std::chrono::steady_clock::now();
    Result r = RunBrixo({"--window", "--no-sound", "--verbose", "--data", data.path.string()}, nullptr, [&](pid_t pid) {
        closed = CloseWindowTitled("Brixo! by Korvane", pid);
        if (!closed)
            kill(pid, SIGKILL);
    });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    unsetenv("SDL_RENDER_DRIVER");
    if (asan)
        setenv("ASAN_OPTIONS", savedAsan.c_str(), 1);
    else
        unsetenv("ASAN_OPTIONS");
    EXPECT_TRUE(closed) << "the demo window never showed";
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.err, "stopped (quit)")) << r.err;
    // The phase under way when it ended: frames presented a second and the frame times.
    EXPECT_TRUE(Has(r.out, " frames presented, ") && Has(r.out, " a second, frame time mean ")) << r.out;
    EXPECT_LT(seconds, 20.0);
}
