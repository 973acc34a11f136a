#pragma once
// qarMemoryDevice: an output device in plain memory, for headless runs and capture. Its size,
// pixel format and path are chosen at construction: either the engine draws straight into its
// buffer and calls Present (direct), or it copies each frame between Lock and Unlock (locked,
// the path of a full-screen surface, where a 15-bit format makes the engine convert from
// RGB565). Every shown frame is counted and handed to the sink, if any.

#include "device/qarDevice.h"

#include <vector>

class qarFrameSink;

class qarMemoryDevice : public qarDevice {
public:
    enum Path { DIRECT, LOCKED };

    // format 1 to 4; pitch 0 means width x bytes per pixel, else at least that; screen size
    // 0 means the frame's. Throws a copy of qarInvalidDevice for an empty frame, another format
    // or a short pitch.
    qarMemoryDevice(uint32_t width, uint32_t height, qarPixelFormat format = QAR_PIXEL_RGB565, Path path = DIRECT,
                    int pitch = 0, uint32_t screenWidth = 0, uint32_t screenHeight = 0);

    int HasDirectBuffer() override { return path == DIRECT; }
    int Open() override;
    int Close() override;     // 0 while locked
    void Present() override;  // direct path: the frame is shown
    void* Lock() override;    // locked path while open, else null
    void Unlock() override;   // the copied frame is shown
    void* GetDirectBuffer() override { return path == DIRECT ? pixels.data() : nullptr; }
    uint32_t GetScreenWidth() override { return screenWidth; }
    uint32_t GetScreenHeight() override { return screenHeight; }
    uint32_t GetWidth() override { return width; }
    uint32_t GetHeight() override { return height; }
    qarPixelFormat GetPixelFormat() override { return format; }
    int GetBitsPerPixel() override { return qarFormatBitsPerPixel(format); }
    int GetBytesPerPixel() override { return qarFormatBytesPerPixel(format); }
    int GetLockPitch() override { return path == LOCKED ? pitch : 0; }
    int GetDirectPitch() override { return path == DIRECT ? pitch : 0; }
    qarString& GetDescription(qarString& description) override;
    void WaitVerticalBlank() override {}

    // The sink each shown frame goes to (not owned; null: none).
    void SetSink(qarFrameSink* frameSink) { sink = frameSink; }
    // The device's memory (rows pitch bytes apart), whatever the path.
    const uint8_t* GetPixels() const { return pixels.data(); }
    uint8_t* GetPixels() { return pixels.data(); }
    int GetPitch() const { return pitch; }
    uint32_t GetFrameCount() const { return frames; }
    bool IsOpen() const { return open; }
    bool IsLocked() const { return locked; }

private:
    void Show();

    uint32_t width, height, screenWidth, screenHeight;
    qarPixelFormat format;
    Path path;
    int pitch;
    std::vector<uint8_t> pixels;  // height x pitch bytes
    qarFrameSink* sink = nullptr;
    uint32_t frames = 0;
    bool open = false;
    bool locked = false;
};
