#include "app/CDemoApp.h"

#include "app/DemoCapture.h"
#include "app/DemoFrameDevice.h"
#include "app/DemoPlayer.h"
#include "app/DemoRun.h"
#include "app/DemoSignals.h"
#include "assets/qarPack.h"
#include "core/qarException.h"
#include "device/qarAdaptorDevice.h"
#include "device/qarMemoryDevice.h"
#include "device/qarQuitRequest.h"
#include "device/sdl/qarFullScreenDevice.h"
#include "device/sdl/qarSdlVideo.h"
#include "device/sdl/qarWindowDevice.h"
#include "parts/DemoSync.h"
#include "parts/PartSequence.h"
#include "sound/qarSound.h"
#include "ui/CStartDialog.h"
#include "ui/qarGtkProgressWindow.h"
#include "ui/qarMessageBox.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

// Bare names, looked up in the current folder, so the change to the data folder has to come before
// any check or load.
const char* const kDemoDataFiles[3] = {"brixo.dat", "f_brixo2.xm", "drums.xm"};

namespace {

// The devices made for the run; the outermost is the one the demo draws to.
struct Devices {
    // Members are destroyed in reverse order: frames, then adaptor, then screen. The upper ones
    // are built on raw pointers to the lower ones, so this order keeps a device from outliving
    // what it draws through.
    std::unique_ptr<qarDevice> screen;   // window, full screen or memory
    std::unique_ptr<qarDevice> adaptor;  // centres 320 x 240 in a larger screen, when needed
    std::unique_ptr<DemoFrameDevice> frames;

    qarDevice* Outer() { return frames.get(); }
    void Wrap() { frames = std::make_unique<DemoFrameDevice>(adaptor ? adaptor.get() : screen.get()); }
};

// What stands at `name` when it is not a readable data file ("" when it is one).
std::string DataFileProblem(const char* name, const std::string& here)
{
    const std::string where = std::string(name) + " in " + here;
    struct stat st {};
    if (stat(name, &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return "Can't find the data file " + where +
                   ". Make the sample data set with ./run.sh (it writes data/), or with "
                   "build/tools/brixo-content/brixo-content DIR, and start the program with --data DIR.";
        return "Can't read the data file " + where + ": " + std::strerror(errno);
    }
    const char* kind = S_ISDIR(st.st_mode)                          ? "a folder"
                       : S_ISFIFO(st.st_mode)                       ? "a FIFO (a named pipe)"
                       : S_ISSOCK(st.st_mode)                       ? "a socket"
                       : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                       : !S_ISREG(st.st_mode)                       ? "not a plain file"
                                                                    : nullptr;
    if (kind)
        return "The data file " + where + " is " + kind + ", not a file.";
    // Opened and read as the demo will read it, so that a file it cannot read is named now and not
    // when its part comes (the drums after the whole main sequence).
    const int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return "Can't read the data file " + where + ": " + std::strerror(errno);
    char byte;
    const ssize_t n = read(fd, &byte, 1);
    const int error = errno;
    close(fd);
    if (n < 0)
        return "Can't read the data file " + where + ": " + std::strerror(error);
    if (n == 0)
        return "The data file " + where + " is empty.";
    return "";
}

void CheckDataFiles()
{
    std::error_code ec;
    const std::string here = std::filesystem::current_path(ec).string();
    for (const char* name : kDemoDataFiles) {
        const std::string problem = DataFileProblem(name, here);
        if (!problem.empty())
            throw qarFileException(problem.c_str());
    }
    // A pack whose header is damaged holds nothing the demo can load: say so, rather than name
    // the first picture that cannot be found in it.
    const std::string problem = qarPackHeaderProblem(kDemoDataFiles[0]);
    if (!problem.empty())
        throw qarFileException(qarString("Load error on file ") + kDemoDataFiles[0] + ": " + problem.c_str());
}

// The full-screen device of start-up; a 640 x 480 one shows the 320 x 240 frame centred through
// an adaptor.
void ChooseFullScreen(Devices& d)
{
    qarFullScreenDevice* device = DemoFindFullScreen();
    d.screen.reset(device);
    if (device->GetWidth() != 320)
        d.adaptor = std::make_unique<qarAdaptorDevice>(device, 320, 240);
}

// Ends a run that failed: what was captured so far is kept, then the message is shown.
int Fail(const char* message)
{
    // Ending the run can fail too. That second error is dropped so that the first one, the real
    // cause, is what gets shown.
    try {
        DemoRun::Current().End();
    } catch (const qarException&) {
    }
    qarMessageBox(message, MB_OK);
    return 1;
}

// The X server went away under the window: nothing can be shown any more and the window
// library cannot go on. The music is stopped (its threads joined), a capture's helpers killed and
// its temporary files removed, and the program ends with the message and status 1.
void OnDisplayLost(const char* message)
{
    MIDASclose();
    std::fflush(stdout);
    DemoEndNow(DemoExitStatus(1), message);
}

// m:ss.ss of demo time.
std::string DemoTime(double ms)
{
    char text[32];
    const double s = std::max(0.0, ms) / 1000.0;
    std::snprintf(text, sizeof text, "%d:%05.2f", int(s / 60), s - 60 * int(s / 60));
    return text;
}

}  // namespace

int DemoFindPart(const std::string& text)
{
    if (!text.empty() && text.size() <= 2 &&
        std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })) {
        const int n = std::stoi(text);
        return n >= 1 && n <= kPartCount ? n : 0;
    }
    for (int i = 0; i < kPartCount; ++i) {
        const std::string name = kPartNames[i];
        if (name.size() == text.size() && std::equal(name.begin(), name.end(), text.begin(), [](char a, char b) {
                return std::toupper((unsigned char)a) == std::toupper((unsigned char)b);
            }))
            return i + 1;
    }
    return 0;
}

qarFullScreenDevice* DemoFindFullScreen()
{
    // The modes of start-up, in the order they are tried.
    static const struct {
        uint32_t w, h;
        int depth;
    } modes[] = {{320, 240, 16}, {320, 240, 15}, {640, 480, 16}, {640, 480, 15}};
    for (const auto& m : modes)
        if (qarFullScreenDevice* device = qarFullScreenDevice::Find(m.w, m.h, m.depth))
            return device;
    throw qarAbort("No video mode available");
}

int CDemoApp::Run()
{
    const int status = RunDemo();
    return DemoExitStatus(status);
}

int CDemoApp::RunDemo()
{
    DemoRun& run = DemoRun::Current();
    qarQuitRequest::Clear();
    if (DemoStopSignal())
        qarQuitRequest::Request();  // a signal that came before the run still stops it
    DemoClearSyncFlags();
    qarUiSetStopDescriptor(DemoStopDescriptor());
    qarSdlSetDisplayLostHandler(OnDisplayLost);
    DemoMode mode = options_.listParts          ? DemoMode::Headless
                    : !options_.capture.empty() ? DemoMode::Capture
                    : options_.headless         ? DemoMode::Headless
                                                : DemoMode::Watch;
    const bool windowAsked = options_.window || options_.fullscreen;
    if (mode != DemoMode::Watch) {
        qarUiUseTerminal(true);  // nobody watches: messages go to the terminal
    } else if (const std::string problem = qarSdlDisplayProblem(); !problem.empty()) {
        // Asked for a window, the demo gets one or says why not; otherwise it runs without.
        qarUiUseTerminal(true);
        if (windowAsked) {
            qarMessageBox(problem, MB_OK);
            return 1;
        }
        std::fprintf(stderr, "%s: %s; running headless\n", qarApplicationName().c_str(), problem.c_str());
        mode = DemoMode::Headless;
    } else if (!windowAsked && !qarUiHasDisplay()) {
        std::fprintf(stderr, "%s: no display for the start dialog; running headless\n", qarApplicationName().c_str());
        mode = DemoMode::Headless;
        qarUiUseTerminal(true);
    }
    Devices devices;
    try {
        // A capture named relative to where the program was started stays there: the data
        // folder is only where the demo reads from.
        if (!options_.capture.empty() && !options_.data.empty()) {
            std::error_code ec;
            const std::filesystem::path absolute = std::filesystem::absolute(options_.capture, ec);
            if (!ec)
                options_.capture = absolute.string();
        }
        if (!options_.data.empty() && chdir(options_.data.c_str()) != 0)
            throw qarFileException(qarString("Can't open the data folder ") + options_.data.c_str() + ": " +
                                   std::strerror(errno));
        CheckDataFiles();

        int output = options_.fullscreen ? 0 : 1;
        drummerOnly = options_.drummerOnly ? 1 : 0;
        if (mode == DemoMode::Watch && !options_.window && !options_.fullscreen) {
            CStartDialog dialog;
            dialog.m_bDrummerOnly = drummerOnly;
            if (dialog.DoModal() != IDOK)
                return 0;  // closed: nothing else happens
            output = dialog.m_nOutput;
            if (dialog.m_bDrummerOnly)
                drummerOnly = 1;
        }
        if (mode == DemoMode::Watch)
            qarUiInstallProgressWindow();

        if (mode != DemoMode::Watch) {
            devices.screen = std::make_unique<qarMemoryDevice>(320, 240, QAR_PIXEL_RGB565);
        } else if (output != 0) {
            auto window = std::make_unique<qarWindowDevice>(320, 240, QAR_PIXEL_RGB565);
            window->SetScale(options_.scale);
            devices.screen = std::move(window);
            devices.adaptor = std::make_unique<qarAdaptorDevice>(devices.screen.get(), 320, 240);
        } else {
            ChooseFullScreen(devices);
        }
        devices.Wrap();
        if (mode == DemoMode::Watch) {
            run.SetPump([] { qarPumpSdlEvents(); });
            qarDevice* screen = devices.screen.get();
            run.SetRepaint([screen] {
                if (screen->HasDirectBuffer())
                    screen->Present();
                else if (screen->Lock())
                    screen->Unlock();
            });
        } else {
            run.SetPump(nullptr);
            run.SetRepaint(nullptr);
        }

        std::unique_ptr<DemoCapture> capture;
        if (mode == DemoMode::Capture)
            capture = DemoOpenCapture(options_.capture,
                                      {options_.fps, options_.captureScale, options_.lossless, options_.verbose});
        run.Begin(mode, options_.fps, options_.listParts ? 0 : options_.seconds,
                  options_.verbose && !options_.listParts, std::move(capture));
        // Seen from a later part (unless the drummer alone was asked for): the way there is
        // played unseen and unheard.
        if (options_.startPart > 0 && !drummerOnly)
            run.StartAt(kPartNames[options_.startPart - 1]);
        if (options_.listParts) {
            drummerOnly = 0;
            run.ListPhasesUntil(kPartNames[kPartCount - 1]);
        }
        const DemoSound sound = mode != DemoMode::Watch ? DemoSound::LockStep
                                : options_.noSound      ? DemoSound::Silent
                                                        : DemoSound::Normal;
        try {
            DemoPlayer player(devices.Outer(), sound);
            player.Play();
        } catch (const DemoStop& stop) {
            if (options_.verbose && !options_.listParts)
                std::fprintf(stderr, "stopped (%s) after %.0f ms of demo time\n", stop.why, run.ElapsedMs());
        }
        run.End();
        if (options_.listParts) {
            const auto& starts = run.PhaseStarts();
            if (starts.empty() || starts.back().first != kPartNames[kPartCount - 1])
                return 0;  // stopped on the way: nothing complete to tell
            std::printf("part           starts at (demo time at %d frames a second)\n", run.Fps());
            int number = 0;
            for (const auto& [name, ms] : starts)
                if (name != "SPLASH")
                    std::printf("%2d  %-10s %s\n", ++number, name.c_str(), DemoTime(ms).c_str());
            std::fflush(stdout);
        }
        return 0;
    } catch (const qarException& e) {
        return Fail(e.message.GetText());
    } catch (const char* text) {
        // Plain-text errors of the scene player ("No camera defined in the scene.").
        return Fail(text);
    } catch (const std::bad_alloc&) {
        return Fail("Out of memory");
    } catch (const std::exception& e) {
        return Fail(e.what());
    } catch (...) {
        // Nothing of ours throws anything else; catching it all the same lets the unwinding give
        // the display and the sound back rather than end the process with them held.
        return Fail("Unexpected error");
    }
}

int DemoParseCommandLine(int argc, char** argv, DemoOptions& o)
{
    CLI::App app{
        "Brixo! by Korvane: a real-time demo.\n"
        "With a display and no choice given, the start dialog asks how to show it."};
    app.add_flag("--window", o.window, "show the demo in a window (no start dialog)");
    app.add_flag("--fullscreen", o.fullscreen, "show the demo full screen (no start dialog)");
    app.add_flag("--drummer-only", o.drummerOnly,
                 "the drummer alone, right after the splash: no other part is built and the main music never plays");
    std::string start;
    app.add_option("--start", start,
                   "start at a part, by name (any case) or number: the way there is played unseen and unheard, so "
                   "the part and all after it are as in the whole show (--list-parts names them; DRUMMER plays the "
                   "drummer as the whole show reaches it)");
    app.add_flag("--list-parts", o.listParts, "print the parts with their numbers and start times, and end");
    app.add_option("--scale", o.scale, "whole-number scale of the window (default: fit the screen)")
        ->check(CLI::Range(1, 16));
    app.add_option("--data", o.data, "folder holding brixo.dat, f_brixo2.xm and drums.xm");
    app.add_flag("--no-sound", o.noSound, "play without sound (the music still leads)");
    app.add_flag("--headless", o.headless, "no window, no sound, virtual clock; print frames per part");
    app.add_option("--capture", o.capture,
                   "write every frame and the music: a video file with ffmpeg (.mkv, .mp4, .webm, .mov; none given: "
                   ".mkv), else PNG frames and a WAV file in a folder");
    app.add_option("--capture-scale", o.captureScale,
                   "enlarge a video capture's frames this many times, pixels kept sharp (default 4: 1280 x 960)")
        ->check(CLI::Range(1, 16));
    app.add_flag("--lossless", o.lossless, "a video capture that keeps every pixel and sample: FFV1 and FLAC in .mkv");
    app.add_option("--fps", o.fps, "frames per second of the virtual clock (headless, capture)")
        ->check(CLI::Range(1, 240));
    app.add_option("--seconds", o.seconds, "end after this many seconds of demo time (from the part started at)")
        ->check(CLI::Range(0.0, 1e6));
    app.add_flag("--verbose", o.verbose,
                 "report the sync commands with their times (stderr) and each part's mean and longest frame time");
    app.footer(
        "Keys in a window or full screen: Space pauses and resumes (picture and music together), F11 or\n"
        "Alt+Enter switches between full screen and a window, Escape or closing the window ends the demo.\n"
        "The mouse pointer shows while it moves and hides when it is still.\n\n"
        "Exit status: 0 when the demo has run to its end (or to --seconds), was ended with Escape or its\n"
        "window's close box, or the start dialog was closed; 1 after an error, whose message it shows;\n"
        "130 after SIGINT (Ctrl-C) and 143 after SIGTERM, which end the run as Escape does and keep what\n"
        "was captured (a second one ends the program at once and keeps nothing).");
    app.get_formatter()->column_width(28);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help ends with 0; a mistake, whatever the parser's own code for it, with 1.
        return app.exit(e) == 0 ? 0 : 1;
    }
    if (o.window && o.fullscreen) {
        std::fprintf(stderr, "%s: choose one of --window and --fullscreen\n", argv[0]);
        return 1;
    }
    if (!start.empty()) {
        o.startPart = DemoFindPart(start);
        if (o.startPart == 0) {
            std::string names;
            for (int i = 0; i < kPartCount; ++i)
                names += std::string(i ? ", " : "") + kPartNames[i];
            std::fprintf(stderr, "%s: --start: no part is called \"%s\"; the parts are %s, or their numbers 1 to %d\n",
                         argv[0], start.c_str(), names.c_str(), kPartCount);
            return 1;
        }
        if (o.drummerOnly && o.startPart != kPartCount) {
            std::fprintf(stderr, "%s: --drummer-only plays the drummer alone: it cannot start at %s\n", argv[0],
                         kPartNames[o.startPart - 1]);
            return 1;
        }
    }
    return -1;
}
