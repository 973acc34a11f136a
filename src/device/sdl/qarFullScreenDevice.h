#pragma once
// qarFullScreenDevice: the demo full screen. One object stands for one of the start-up modes
// (320 x 240 or 640 x 480, 16 or 15 bits) shown over the desktop: the mode's surface is scaled
// by a whole number, centred, with black borders. The engine copies each frame into the
// locked surface; the frame becomes visible when it is unlocked. 15-bit modes are shown
// through an RGB555 texture, so the engine's conversion from RGB565 is what the viewer sees.

#include "device/qarDevice.h"

#include <chrono>
#include <vector>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

// A mode the display offers: size and depth (15 or 16 bits).
struct qarFullScreenMode {
    uint32_t width, height;
    int depth;
};

class qarFullScreenDevice : public qarDevice {
public:
    // A new device for the mode (owned by the caller) or null: no display, another depth than
    // 15 or 16 (refused before the modes are listed), a mode the display does not list. Throws
    // qarAbort "Direct Draw enumeration mode failed." when the desktop's mode cannot be read.
    static qarFullScreenDevice* Find(uint32_t width, uint32_t height, int depth);
    ~qarFullScreenDevice() override;

    int HasDirectBuffer() override { return 0; }
    // Takes the screen; throws qarAbort "Cooperative mode failed." when the full-screen window
    // is refused, returns 0 when it cannot be drawn to.
    int Open() override;
    int Close() override;     // 0 while locked
    void Present() override;  // the frame is shown at Unlock; only the events are handled here
    void* Lock() override;    // the surface while open, else null
    void Unlock() override;   // shows the surface, then handles the window's events
    void* GetDirectBuffer() override { return nullptr; }
    uint32_t GetScreenWidth() override { return width; }
    uint32_t GetScreenHeight() override { return height; }
    uint32_t GetWidth() override { return width; }
    uint32_t GetHeight() override { return height; }
    qarPixelFormat GetPixelFormat() override;
    int GetBitsPerPixel() override { return depth; }
    int GetBytesPerPixel() override;
    int GetLockPitch() override { return pitch; }
    int GetDirectPitch() override { return 0; }
    qarString& GetDescription(qarString& description) override;
    void WaitVerticalBlank() override;  // sleeps to the display's next refresh while open

    bool IsOpen() const { return window != nullptr; }
    SDL_Window* GetWindow() const { return window; }
    SDL_Renderer* GetRenderer() const { return renderer; }

    uint32_t width, height;  // the mode's size
    int pitch;               // bytes per row of the surface
    int depth;               // 15 or 16
    uint8_t* lockedPixels;   // the surface while locked, else null

private:
    qarFullScreenDevice(uint32_t width, uint32_t height, int depth);
    void Destroy();

    std::vector<uint8_t> surface;  // height x pitch bytes
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int refreshRate = 60;
    std::chrono::steady_clock::time_point opened;
};
