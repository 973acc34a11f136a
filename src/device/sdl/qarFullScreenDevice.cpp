/*
 * Runs one fixed display mode over the desktop, with two bytes per pixel at either depth. Find
 * takes a hold on SDL's video subsystem and passes it to the device it returns, whose destructor
 * gives it back. Open builds the window, renderer and texture; each frame is then written between
 * Lock and Unlock, and Unlock puts it on the screen. Close drops the SDL objects but keeps the
 * surface and the hold, so the device can be opened again.
 */
#include "device/sdl/qarFullScreenDevice.h"
#include "device/sdl/qarFullScreenDeviceTestHooks.h"

#include "core/qarException.h"
#include "device/sdl/qarSdlVideo.h"

#include <thread>

namespace {

qarFullScreenModeList gModeList = nullptr;

// The sizes of start-up that fit the desktop, each at 16 and 15 bits.
std::vector<qarFullScreenMode> DisplayModes(const SDL_DisplayMode& desktop)
{
    std::vector<qarFullScreenMode> modes;
    // A 1024 x 768 desktop gets four modes, 320 x 240 at 16 and 15 bits, then 640 x 480 at both;
    // one of 640 x 400 gets just the first two.
    for (const qarFullScreenMode size : {qarFullScreenMode{320, 240, 0}, qarFullScreenMode{640, 480, 0}})
        if ((int)size.width <= desktop.w && (int)size.height <= desktop.h)
            for (int depth : {16, 15})
                modes.push_back({size.width, size.height, depth});
    return modes;
}

}  // namespace

void qarSetFullScreenModeList(qarFullScreenModeList list) { gModeList = list; }

qarFullScreenDevice* qarFullScreenDevice::Find(uint32_t width, uint32_t height, int depth)
{
    if (depth != 15 && depth != 16)
        return nullptr;
    // From here on, a path that returns no device has to release this hold itself.
    if (!qarSdlVideoAcquire())
        return nullptr;
    SDL_DisplayMode desktop;
    // Read even when a test's list is set, because the refresh rate below comes from it.
    if (SDL_GetDesktopDisplayMode(0, &desktop) != 0) {
        qarSdlVideoRelease();
        throw qarAbort("Direct Draw enumeration mode failed.");
    }
    const std::vector<qarFullScreenMode> modes = gModeList ? gModeList() : DisplayModes(desktop);
    for (const qarFullScreenMode& mode : modes) {
        if (mode.width == width && mode.height == height && mode.depth == depth) {
            auto* found = new (std::nothrow) qarFullScreenDevice(width, height, depth);
            if (!found) {
                qarSdlVideoRelease();
                throw qarOutOfMemory;
            }
            // SDL reports 0 for an unknown rate; 60 then keeps WaitVerticalBlank from dividing by
            // zero.
            found->refreshRate = desktop.refresh_rate > 0 ? desktop.refresh_rate : 60;
            return found;  // keeps the hold on the video subsystem
        }
    }
    qarSdlVideoRelease();
    return nullptr;
}

qarFullScreenDevice::qarFullScreenDevice(uint32_t width, uint32_t height, int depth)
    : width(width), height(height), pitch((int)width * 2), depth(depth), lockedPixels(nullptr),
      surface((size_t)width * 2 * height, 0)
{
}

qarFullScreenDevice::~qarFullScreenDevice()
{
    // Destroy must come before the release, while the video subsystem that made the objects is
    // still up.
    lockedPixels = nullptr;
    Destroy();
    qarSdlVideoRelease();
}

void qarFullScreenDevice::Destroy()
{
    // Children go first: the texture belongs to the renderer, which draws into the window. The
    // null tests let this run after a partial Open, and the resets let it run twice.
    if (texture)
        SDL_DestroyTexture(texture);
    if (renderer)
        SDL_DestroyRenderer(renderer);
    if (window)
        SDL_DestroyWindow(window);
    texture = nullptr;
    renderer = nullptr;
    window = nullptr;
}

qarPixelFormat qarFullScreenDevice::GetPixelFormat() { return depth == 15 ? QAR_PIXEL_RGB555 : QAR_PIXEL_RGB565; }

int qarFullScreenDevice::GetBytesPerPixel() { return 2; }

int qarFullScreenDevice::Open()
{
    if (window)
        return 1;
    window = SDL_CreateWindow("Brixo! by Korvane", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, (int)width,
                              (int)height, SDL_WINDOW_FULLSCREEN_DESKTOP);
    if (!window)
        throw qarAbort("Cooperative mode failed.");
    renderer = qarSdlCreateRenderer(window, (int)width, (int)height);
    if (renderer)
        texture = SDL_CreateTexture(renderer, qarSdlTextureFormat(GetPixelFormat()), SDL_TEXTUREACCESS_STREAMING,
                                    (int)width, (int)height);
    // This one test also covers a failed renderer, since the texture then stays null.
    if (!texture) {
        // Back to the desktop: the caller reports that the mode cannot be used.
        Destroy();
        return 0;
    }
    pitch = (int)width * 2;
    // The zero point from which WaitVerticalBlank counts its periods.
    opened = std::chrono::steady_clock::now();
    SDL_RenderClear(renderer);
    SDL_RenderPresent(renderer);
    return 1;
}

int qarFullScreenDevice::Close()
{
    if (lockedPixels)
        return 0;
    Destroy();
    return 1;
}

void qarFullScreenDevice::Present()
{
    if (window)
        qarPumpSdlEvents();
}

void* qarFullScreenDevice::Lock()
{
    if (!window)
        return nullptr;
    // The surface is never resized, so the pointer holds for the device's lifetime and the last
    // frame's pixels are still in it.
    lockedPixels = surface.data();
    return lockedPixels;
}

void qarFullScreenDevice::Unlock()
{
    if (!lockedPixels)
        return;
    // Close refuses while this is set, so the texture and renderer used below still exist.
    lockedPixels = nullptr;
    SDL_UpdateTexture(texture, nullptr, surface.data(), pitch);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
    qarPumpSdlEvents();
}

qarString& qarFullScreenDevice::GetDescription(qarString& description)
{
    // The bit count of the mode's pixels in memory: 16 for a 15-bit mode too.
    description = qarFormat("Direct X Fullscreen %dx%d %d bits RGB", (int)width, (int)height, 16);
    return description;
}

void qarFullScreenDevice::WaitVerticalBlank()
{
    if (!window)
        return;
    // No vertical-blank signal here: wait for the next refresh period of the display.
    using namespace std::chrono;
    const auto period = nanoseconds(1000000000ll / refreshRate);
    const auto since = steady_clock::now() - opened;
    // At 60 Hz the period is 16,666,666 ns; 40 ms after opening the remainder is 6,666,668 ns, so
    // it sleeps about 10 ms. Exactly on a boundary it sleeps a whole period.
    std::this_thread::sleep_for(period - since % period);
}
