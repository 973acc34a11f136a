#pragma once
// What the SDL devices share: a counted hold on SDL's video subsystem, the check that a display
// is there to show windows on, what happens when its connection is lost, the renderer set-up and
// the event pump that turns Escape and the window's close button into the quit request.

#include <SDL.h>

#include <string>

// Takes one hold on the video subsystem; false (and no hold) when there is no display. A driver
// that shows nothing ("offscreen", "dummy") is refused unless SDL_VIDEODRIVER asks for it.
bool qarSdlVideoAcquire();
void qarSdlVideoRelease();

// Why no window can be shown, or "" when one can: no display named, an X server that refuses
// the connection or does not answer within kDisplayAnswerSeconds, or SDL unable to use it. Holds
// nothing afterwards. Never waits longer than that for a server that accepts and stays silent.
constexpr double kDisplayAnswerSeconds = 3.0;
std::string qarSdlDisplayProblem();

// Called with a message naming the display when the connection to the X server is lost while
// SDL holds it, on the thread that noticed; it must end the process (when it returns, or none is
// set, the message goes to stderr and the process ends with status 1).
void qarSdlSetDisplayLostHandler(void (*handler)(const char* message));

// A renderer for window: with vsync where the driver gives it, sharp pixels, the frame shown
// at width x height logical pixels scaled by a whole number and centred on black. Null on failure.
SDL_Renderer* qarSdlCreateRenderer(SDL_Window* window, int width, int height);

// The largest whole-number scale at which width x height fits 80 % of the desktop (at least 1).
int qarSdlFitScale(uint32_t width, uint32_t height);

// Handles every pending event: Escape or closing a window requests the quit, Space the pause
// (qarPauseRequest), F11 or Alt+Enter switches the window between full screen and a window, and
// the mouse pointer is shown again while it moves (see qarSdlShowCursor).
void qarPumpSdlEvents();

// Switches an SDL device's window between full screen over the desktop and an ordinary window
// (resizable, at the largest whole-number scale that fits, centred); the picture keeps its
// whole-number scale and aspect either way.
void qarSdlToggleFullScreen(SDL_Window* window);

// Shows the mouse pointer over the SDL devices' windows and screens, or hides it while it is
// still: moved, it shows for kPointerStillSeconds. Does nothing while no SDL device holds the
// video subsystem (the memory device of headless runs and capture).
constexpr double kPointerStillSeconds = 1.5;
void qarSdlShowCursor(bool show);

// The SDL texture format of an engine pixel format (0 when SDL has none for it).
Uint32 qarSdlTextureFormat(int pixelFormat);
