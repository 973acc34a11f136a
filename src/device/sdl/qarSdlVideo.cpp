#include "device/sdl/qarSdlVideo.h"

#include "device/qarPauseRequest.h"
#include "device/qarQuitRequest.h"

#include <X11/Xlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace {

void (*gDisplayLost)(const char*) = nullptr;
char gDisplayName[256];

// The pointer: hidden while still (the demo's own state while it plays), and whether it shows now.
bool gHideWhenStill = false;
bool gPointerShown = true;
std::chrono::steady_clock::time_point gPointerMoved;

void ShowPointer(bool show)
{
    if (show != gPointerShown && SDL_WasInit(SDL_INIT_VIDEO))
        SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
    gPointerShown = show;
}

int OnXConnectionLost(Display*)
{
    char message[400];
    std::snprintf(message, sizeof message, "Lost the connection to the display %s (its X server has gone away).",
                  gDisplayName);
    if (gDisplayLost)
        gDisplayLost(message);
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, message);
    std::fflush(nullptr);
    // The window library cannot go on after this, nor may its threads be waited for: end here.
    _exit(1);
}

// SDL's drivers that open no window anyone sees.
bool ShowsNothing(const char* driver)
{
    return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

bool DriverAskedFor(const char* driver)
{
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    return asked && driver && std::strstr(asked, driver) != nullptr;
}

// Opens and closes a connection to the X server on a thread of its own, so that a server that
// accepts and never answers costs kDisplayAnswerSeconds and not the program (the thread is then
// left to wait on its own).
enum class XAnswer { Opened, Refused, Silent };
XAnswer ProbeX(const std::string& name)
{
    struct Probe {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false, opened = false;
    };
    auto probe = std::make_shared<Probe>();
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kDisplayAnswerSeconds);
    std::thread([probe, name, until] {
        // A server busy with new clients may turn one away for now (EAGAIN): ask again.
        Display* d = nullptr;
        for (;;) {
            errno = 0;
            d = XOpenDisplay(name.c_str());
            if (d || (errno != EAGAIN && errno != EINTR) || std::chrono::steady_clock::now() >= until)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (d)
            XCloseDisplay(d);
        std::lock_guard<std::mutex> g(probe->lock);
        probe->finished = true;
        probe->opened = d != nullptr;
        probe->done.notify_all();
    }).detach();
    std::unique_lock<std::mutex> g(probe->lock);
    if (!probe->done.wait_for(g, std::chrono::duration<double>(kDisplayAnswerSeconds), [&] { return probe->finished; }))
        return XAnswer::Silent;
    return probe->opened ? XAnswer::Opened : XAnswer::Refused;
}

}  // namespace

bool qarSdlVideoAcquire()
{
    // An X server busy with new clients may turn one away for now, and SDL then settles for a
    // driver that shows nothing: while a display is named, ask again for a while.
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool named = (x && *x) || (wayland && *wayland);
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kDisplayAnswerSeconds);
    const char* driver = nullptr;
    for (;;) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return false;
        driver = SDL_GetCurrentVideoDriver();
        if (!ShowsNothing(driver) || DriverAskedFor(driver))
            break;
        const std::string settled = driver;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        if (!named || std::chrono::steady_clock::now() >= until) {
            SDL_SetError("SDL found no display to show windows on (only its \"%s\" driver)", settled.c_str());
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (driver && std::strcmp(driver, "x11") == 0) {
        // Xlib's own handler would call exit() under the window library and the sound threads.
        const char* name = XDisplayName(nullptr);
        std::snprintf(gDisplayName, sizeof gDisplayName, "%s", name ? name : "");
        XSetIOErrorHandler(OnXConnectionLost);
    }
    return true;
}

void qarSdlVideoRelease() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }

void qarSdlSetDisplayLostHandler(void (*handler)(const char* message)) { gDisplayLost = handler; }

std::string qarSdlDisplayProblem()
{
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool haveX = x && *x;
    if (!haveX && !(wayland && *wayland))
        return "There is no display to show the demo on (DISPLAY is not set)";
    if (haveX) {
        switch (ProbeX(x)) {
        case XAnswer::Opened: break;
        case XAnswer::Refused:
            return std::string("Can't open the display ") + x + " (no X server there, or it refused the connection)";
        case XAnswer::Silent:
            return std::string("The display ") + x + " does not answer (no reply from its X server in " +
                   std::to_string(int(kDisplayAnswerSeconds)) + " s)";
        }
    }
    if (!qarSdlVideoAcquire())
        return std::string("Can't show a window on the display ") + (haveX ? x : wayland) + ": " + SDL_GetError();
    qarSdlVideoRelease();
    return "";
}

SDL_Renderer* qarSdlCreateRenderer(SDL_Window* window, int width, int height)
{
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (!renderer)
        renderer = SDL_CreateRenderer(window, -1, 0);
    if (!renderer)
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer)
        return nullptr;
    if (SDL_RenderSetLogicalSize(renderer, width, height) != 0 || SDL_RenderSetIntegerScale(renderer, SDL_TRUE) != 0) {
        SDL_DestroyRenderer(renderer);
        return nullptr;
    }
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    return renderer;
}

int qarSdlFitScale(uint32_t width, uint32_t height)
{
    SDL_DisplayMode desktop;
    if (SDL_GetDesktopDisplayMode(0, &desktop) != 0 || width == 0 || height == 0)
        return 1;
    const int byWidth = (int)(desktop.w * 0.8 / width);
    const int byHeight = (int)(desktop.h * 0.8 / height);
    return std::max(1, std::min(byWidth, byHeight));
}

void qarSdlToggleFullScreen(SDL_Window* window)
{
    if (!window)
        return;
    if (!(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN)) {
        SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
        return;
    }
    SDL_SetWindowFullscreen(window, 0);
    SDL_SetWindowResizable(window, SDL_TRUE);
    // A window made full screen has no window's size of its own (it comes back at the frame's
    // size, or the desktop's): the frame's size at the largest scale that fits.
    int w = 0, h = 0, frameW = 0, frameH = 0;
    SDL_GetWindowSize(window, &w, &h);
    if (SDL_Renderer* renderer = SDL_GetRenderer(window))
        SDL_RenderGetLogicalSize(renderer, &frameW, &frameH);
    SDL_DisplayMode desktop{};
    const bool desktopKnown = SDL_GetDesktopDisplayMode(SDL_GetWindowDisplayIndex(window), &desktop) == 0;
    if (frameW > 0 && frameH > 0 &&
        (w <= frameW || h <= frameH || (desktopKnown && (w >= desktop.w || h >= desktop.h)))) {
        const int n = qarSdlFitScale(uint32_t(frameW), uint32_t(frameH));
        SDL_SetWindowSize(window, frameW * n, frameH * n);
        SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
}

void qarPumpSdlEvents()
{
    const auto now = std::chrono::steady_clock::now();
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT || (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
            qarQuitRequest::Request();
        } else if (event.type == SDL_KEYDOWN) {
            const SDL_Keycode key = event.key.keysym.sym;
            if (key == SDLK_ESCAPE)
                qarQuitRequest::Request();
            else if (key == SDLK_SPACE && !event.key.repeat)
                qarPauseRequest::Press();
            else if ((key == SDLK_F11 ||
                      ((key == SDLK_RETURN || key == SDLK_KP_ENTER) && (event.key.keysym.mod & KMOD_ALT))) &&
                     !event.key.repeat)
                qarSdlToggleFullScreen(SDL_GetWindowFromID(event.key.windowID));
        } else if (event.type == SDL_MOUSEMOTION && gHideWhenStill) {
            gPointerMoved = now;
            ShowPointer(true);
        }
    }
    if (gHideWhenStill && gPointerShown && now - gPointerMoved >= std::chrono::duration<double>(kPointerStillSeconds))
        ShowPointer(false);
}

void qarSdlShowCursor(bool show)
{
    gHideWhenStill = !show;
    // Hidden from the start: it shows when the mouse moves.
    gPointerMoved = std::chrono::steady_clock::now() - std::chrono::seconds(3600);
    gPointerShown = !show;
    ShowPointer(show);
}

Uint32 qarSdlTextureFormat(int pixelFormat)
{
    switch (pixelFormat) {
    case 1: return SDL_PIXELFORMAT_RGB555;
    case 2: return SDL_PIXELFORMAT_RGB565;
    case 3: return SDL_PIXELFORMAT_BGR24;   // bytes B, G, R in memory
    case 4: return SDL_PIXELFORMAT_RGB888;  // words R << 16 | G << 8 | B
    default: return 0;
    }
}
