/*
 * Shows a memory buffer in a resizable desktop window. The buffer exists from construction, so it
 * can be drawn into before Open; the first successful Open takes the video hold and builds the
 * window, renderer and texture. Close merely hides the window, and a later Open shows the same one
 * again. Present does its work between the two, and Destroy returns everything.
 */
#include "device/sdl/qarWindowDevice.h"

#include "core/qarException.h"
#include "device/sdl/qarSdlVideo.h"

#include <algorithm>

qarWindowDevice::qarWindowDevice(uint32_t width, uint32_t height, qarPixelFormat format, const char* title)
    : title(title ? title : ""), format(format), width(width), height(height)
{
    // The minimum of 1 keeps the stride above zero for a format without a byte size; Open refuses
    // a format that has no SDL texture.
    const int bpp = std::max(1, qarFormatBytesPerPixel(format));
    stride = (int)width * bpp;
    pixels.assign((size_t)stride * height, 0);
}

qarWindowDevice::~qarWindowDevice() { Destroy(); }

void qarWindowDevice::Destroy()
{
    if (texture)
        SDL_DestroyTexture(texture);
    if (renderer)
        SDL_DestroyRenderer(renderer);
    if (window)
        SDL_DestroyWindow(window);
    texture = nullptr;
    renderer = nullptr;
    window = nullptr;
    // Released after the SDL objects are gone, and just when Open took the hold.
    if (haveVideo)
        qarSdlVideoRelease();
    haveVideo = false;
    active = 0;
}

int qarWindowDevice::Open()
{
    if (!window) {
        const Uint32 textureFormat = qarSdlTextureFormat(format);
        // Checked before the hold is taken, so there is nothing to undo.
        if (!textureFormat || width == 0 || height == 0 || width > 16384 || height > 16384)
            return 0;
        if (!haveVideo && !qarSdlVideoAcquire())
            return 0;
        haveVideo = true;
        const int n = scale > 0 ? scale : qarSdlFitScale(width, height);
        // Created hidden, so a renderer or texture failure below never shows an empty window.
        window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, (int)width * n,
                                  (int)height * n, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
        if (window)
            renderer = qarSdlCreateRenderer(window, (int)width, (int)height);
        if (renderer)
            texture = SDL_CreateTexture(renderer, textureFormat, SDL_TEXTUREACCESS_STREAMING, (int)width, (int)height);
        if (!texture) {
            Destroy();
            return 0;
        }
    }
    SDL_ShowWindow(window);
    active = 1;
    return 1;
}

int qarWindowDevice::Close()
{
    if (window)
        SDL_HideWindow(window);
    active = 0;
    return 1;
}

void qarWindowDevice::Present()
{
    // While closed, no events are pumped from here either.
    if (!active || !texture)
        return;
    SDL_UpdateTexture(texture, nullptr, pixels.data(), stride);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
    qarPumpSdlEvents();
}

void qarWindowDevice::SetScale(int n)
{
    // A negative scale counts as 0, the automatic fit.
    scale = std::max(0, n);
    if (window) {
        // On a 1920 x 1080 desktop, a 320 x 240 frame fits 4 times across and 3 times down, so the
        // window becomes 960 x 720.
        const int s = scale > 0 ? scale : qarSdlFitScale(width, height);
        SDL_SetWindowSize(window, (int)width * s, (int)height * s);
    }
}

qarString& qarWindowDevice::GetDescription(qarString& description)
{
    description = qarFormat("Section Dib window %dx%d %d bits RGB", (int)width, (int)height, GetBitsPerPixel());
    return description;
}
