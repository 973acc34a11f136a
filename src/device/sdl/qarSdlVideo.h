#pragma once
// What the SDL devices share: a counted hold on SDL's video subsystem, the renderer set-up and
// the event pump that turns Escape and the window's close button into the quit request.

#include <SDL.h>

// Takes one hold on the video subsystem; false (and no hold) when there is no display.
bool qarSdlVideoAcquire();
void qarSdlVideoRelease();

// A renderer for window: with vsync where the driver gives it, sharp pixels, the frame shown
// at width x height logical pixels scaled by a whole number and centred on black. Null on failure.
SDL_Renderer* qarSdlCreateRenderer(SDL_Window* window, int width, int height);

// Handles every pending event: Escape or closing a window requests the quit.
void qarPumpSdlEvents();

// The SDL texture format of an engine pixel format (0 when SDL has none for it).
Uint32 qarSdlTextureFormat(int pixelFormat);
