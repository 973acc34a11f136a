#pragma once
// qarWindowDevice: the demo in an ordinary window. The engine draws straight into a top-down
// buffer of the frame's size (RGB565 in the demo); Present shows it through a streaming
// texture in a window scaled by a whole number, with sharp pixels and its aspect kept when the
// window is resized.

#include "device/qarDevice.h"

#include <string>
#include <vector>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

class qarWindowDevice : public qarDevice {
public:
    // A frame of width x height pixels of format (0 to 4). Nothing is shown before Open.
    qarWindowDevice(uint32_t width, uint32_t height, qarPixelFormat format = QAR_PIXEL_RGB565,
                    const char* title = "Brixo! by Korvane");
    ~qarWindowDevice() override;

    int HasDirectBuffer() override { return 1; }
    // Makes the window and shows it; 0 when there is no display or SDL refuses the window.
    int Open() override;
    int Close() override;     // hides the window
    void Present() override;  // when open: the buffer to the window, then the window's events
    void* Lock() override { return nullptr; }
    void Unlock() override {}
    void* GetDirectBuffer() override { return pixels.data(); }
    uint32_t GetScreenWidth() override { return 640; }
    uint32_t GetScreenHeight() override { return 480; }
    uint32_t GetWidth() override { return width; }
    uint32_t GetHeight() override { return height; }
    qarPixelFormat GetPixelFormat() override { return format; }
    int GetBitsPerPixel() override { return qarFormatBitsPerPixel(format); }
    int GetBytesPerPixel() override { return qarFormatBytesPerPixel(format); }
    int GetLockPitch() override { return 0; }
    int GetDirectPitch() override { return stride; }
    qarString& GetDescription(qarString& description) override;
    void WaitVerticalBlank() override {}

    // Whole-number scale of the window; 0 (the default) picks the largest that fits 80 % of
    // the desktop. Applied at Open, or at once when open.
    void SetScale(int scale);
    int GetScale() const { return scale; }
    SDL_Window* GetWindow() const { return window; }
    SDL_Renderer* GetRenderer() const { return renderer; }

private:
    void Destroy();

    std::string title;
    int stride;  // bytes per row of the buffer
    qarPixelFormat format;
    uint32_t width, height;
    int active = 0;               // 1 between Open and Close
    std::vector<uint8_t> pixels;  // top row first
    int scale = 0;                // 0: fit the desktop
    bool haveVideo = false;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
};
