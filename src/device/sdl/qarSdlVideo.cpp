/*
 * Wraps the SDL calls common to the window and full-screen devices. A device takes a hold on the
 * video subsystem, creates its renderer and then its texture, and pumps events after presenting a
 * frame.
 */
#include "device/sdl/qarSdlVideo.h"

#include "device/qarQuitRequest.h"

bool qarSdlVideoAcquire()
{
    // SDL counts these calls, so each success needs one matching release.
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

void qarSdlVideoRelease()
{
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

SDL_Renderer* qarSdlCreateRenderer(SDL_Window* window, int width, int height)
{
    // SDL reads this hint when a texture is created, so it must be set before the callers make
    // theirs.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (!renderer)
        renderer = SDL_CreateRenderer(window, -1, 0);
    if (!renderer)
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer)
        return nullptr;
    // For example, 320 x 240 on 1920 x 1080 is scaled by 4 to 1280 x 960, leaving borders of 320
    // and 60 pixels.
    if (SDL_RenderSetLogicalSize(renderer, width, height) != 0 ||
        SDL_RenderSetIntegerScale(renderer, SDL_TRUE) != 0) {
        SDL_DestroyRenderer(renderer);
        return nullptr;
    }
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    return renderer;
}

void qarPumpSdlEvents()
{
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT ||
            (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) ||
            (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE))
            qarQuitRequest::Request();
    }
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
