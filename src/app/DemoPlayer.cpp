#include "app/DemoPlayer.h"

#include "app/DemoRun.h"
#include "assets/qarFileBitmap.h"
#include "assets/qarPack.h"
#include "assets/qarProgressDialog.h"
#include "core/qarException.h"
#include "core/qarSystem.h"
#include "device/qarDevice.h"
#include "device/qarQuitRequest.h"
#include "device/sdl/qarSdlVideo.h"
#include "parts/DemoSync.h"
#include "parts/PartSequence.h"
#include "parts/SyncCommands.h"
#include "render/qarRenderContext.h"
#include "scene/qarScene.h"
#include "ui/qarMessageBox.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

int drummerOnly = 0;
MIDASmodule gMainModule = nullptr;
MIDASmodulePlayHandle gMainPlay = 0;

// Calls MIDASpoll every 100 ms on a thread of its own until destroyed.
struct DemoPlayer::PollTimer {
    PollTimer()
        : thread([this] {
              std::unique_lock<std::mutex> g(lock);
              while (!stop.wait_for(g, std::chrono::milliseconds(100), [this] { return quit; }))
                  MIDASpoll();
          })
    {
    }
    ~PollTimer()
    {
        {
            std::lock_guard<std::mutex> g(lock);
            quit = true;
        }
        stop.notify_all();
        thread.join();
    }
    std::mutex lock;
    std::condition_variable stop;
    bool quit = false;
    std::thread thread;  // last: starts once the rest is built
};

DemoPlayer::DemoPlayer(qarDevice* device, DemoSound sound) : device(device), poll_(nullptr)
{
    MIDASstartup();
    MIDASsetOption(MIDAS_OPTION_MIXBUFLEN, 200);
    if (sound == DemoSound::LockStep)
        MIDASsetOption(QAR_SOUND_OPTION_LOCK_STEP, 1);
    if (sound == DemoSound::Silent)
        MIDASsetOption(MIDAS_OPTION_FORCE_NO_SOUND, 1);
    while (!MIDASinit()) {
        const int answer = qarMessageBox(
            "Can't initilize sound card. Quit others programs and retry or press ignore to continue without sound.",
            MB_ABORTRETRYIGNORE);
        if (answer == IDABORT) {
            MIDASclose();
            if (qarQuitRequest::IsRequested())
                throw DemoStop{"quit"};  // the box was closed by a stop signal, not answered
            throw qarAbort("User abort");
        }
        if (answer == IDIGNORE)
            MIDASsetOption(MIDAS_OPTION_FORCE_NO_SOUND, 1);
    }
    MIDASstartBackgroundPlay(0);
    try {
        poll_ = new PollTimer;
    } catch (...) {
        // No destructor runs for a constructor that throws: close the library here.
        MIDASstopBackgroundPlay();
        MIDASclose();
        throw;
    }
}

DemoPlayer::~DemoPlayer()
{
    delete poll_;
    // After a quit or an error the main module may still be playing.
    if (gMainPlay) {
        DemoStopListening(gMainPlay);
        MIDASstopModule(gMainPlay);
        gMainPlay = 0;
    }
    if (gMainModule) {
        MIDASfreeModule(gMainModule);
        gMainModule = nullptr;
    }
    MIDASstopBackgroundPlay();
    MIDASclose();
}

namespace {

// Closes the device and shows the cursor again when Play is left by an exception (an error, the
// quit request, the end of the run), so the display is back before anything else is shown.
struct OpenDevice {
    explicit OpenDevice(qarDevice* device) : device(device) {}
    ~OpenDevice()
    {
        if (device)
            Close();
    }
    void Close()
    {
        device->Close();
        device = nullptr;
        qarSdlShowCursor(true);
    }
    qarDevice* device;
};

std::chrono::steady_clock::time_point gProgramStart = std::chrono::steady_clock::now();

}  // namespace

void DemoPlayer::Play()
{
    DemoRun& run = DemoRun::Current();
    qarSystem system(2097152);
    qarSetShowProgress(0);
    qarPackName = "brixo.dat";
    qarFileBitmap* splash = qarLoadImage("no3dfx.gif", 0);
    gMainModule = MIDASloadModule("f_brixo2.xm");
    if (!gMainModule)
        throw qarFileException(MIDASgetLastError().c_str());
    if (run.VirtualTime()) {
        // For the progress line: the main music to its closing command, then the drummer's.
        const double drums = qarSoundFileSeconds("drums.xm");
        const double main = drummerOnly ? 0.0 : std::max(0.0, qarSoundLastSyncSeconds(gMainModule, syncCommand::kEnd));
        run.SetExpectedSeconds(main + drums);
    }
    if (!device->Open())
        throw qarAbort("Can't activate video mode");
    OpenDevice open(device);
    qarSdlShowCursor(false);
    {
        qarRenderContext context(device);
        run.BeginPhase("SPLASH");
        context.Blit(splash, 0, 0, 0, 0, 0, 0);
        context.Present();
        run.SplashShown();
        if (run.Verbose())
            std::fprintf(
                stderr, "splash on screen %.0f ms after start\n",
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - gProgramStart).count());

        // The parts of the main music, then the drummer to its own module.
        if (!drummerOnly)
            PlayMainParts(&context, device, [] {
                gMainPlay = MIDASplayModule(gMainModule, 0);
                if (!gMainPlay)
                    throw qarFileException(qarString("Load error on file ") + "f_brixo2.xm");
                MIDASsetMusicSyncCallback(gMainPlay, DemoSyncCallback);
                DemoListenTo("f_brixo2.xm", gMainPlay, syncAnyFlag);
            });
        std::unique_ptr<qarScene> drummer = MakeDrummerPart(&context);
        // Left by an exception from here on, the display comes back before the drummer's
        // destructor stops its music, as it does before the main music is stopped.
        struct CloseBeforeDrummer {
            OpenDevice& open;
            ~CloseBeforeDrummer()
            {
                if (open.device)
                    open.Close();
            }
        } closeFirst{open};
        if (!drummerOnly) {
            // The main music's closing command, then the drummer at once.
            auto lastShown = std::chrono::steady_clock::now();
            while (!DemoHeard(syncFlag30)) {
                run.Idle();
                // A window needs its picture again now and then (uncovered, moved, resized).
                if (!run.VirtualTime() &&
                    std::chrono::steady_clock::now() - lastShown > std::chrono::milliseconds(200)) {
                    context.Present();
                    lastShown = std::chrono::steady_clock::now();
                }
            }
            DemoStopListening(gMainPlay);
            MIDASstopModule(gMainPlay);
            gMainPlay = 0;
        }
        PlayDrummerPart(drummer.get(), device);
        run.EndPhase();
        open.Close();
    }
}
