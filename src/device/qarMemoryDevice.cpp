/*
 * Keeps a frame in ordinary memory and passes it to an optional sink when it is shown. On the
 * direct path Present shows it; on the locked path Unlock does, so a frame is delivered once per
 * matching call.
 */
#include "device/qarMemoryDevice.h"

#include "core/qarException.h"
#include "device/qarFrameSink.h"

qarMemoryDevice::qarMemoryDevice(uint32_t width, uint32_t height, qarPixelFormat format, Path path, int pitch,
                                 uint32_t screenWidth, uint32_t screenHeight)
    : width(width), height(height), screenWidth(screenWidth ? screenWidth : width),
      screenHeight(screenHeight ? screenHeight : height), format(format), path(path)
{
    if (width == 0 || height == 0 || format < QAR_PIXEL_RGB555 || format > QAR_PIXEL_RGB32)
        throw qarInvalidDevice;
    // 64-bit arithmetic lets the limits below be tested before anything is narrowed to int.
    const int64_t row = (int64_t)width * qarFormatBytesPerPixel(format);
    if (row > INT32_MAX / 2 || (pitch != 0 && pitch < row) || (int64_t)height * row > (1ll << 31))
        throw qarInvalidDevice;
    const int bpp = qarFormatBytesPerPixel(format);
    this->pitch = pitch ? pitch : (int)row;
    if (bpp != 3)  // keep rows aligned to whole pixels
        this->pitch = (this->pitch + bpp - 1) / bpp * bpp;
    pixels.assign((size_t)this->pitch * height, 0);
}

int qarMemoryDevice::Open()
{
    open = true;
    return 1;
}

int qarMemoryDevice::Close()
{
    // Refuses to close while a caller may still be writing through the locked pointer.
    if (locked)
        return 0;
    open = false;
    return 1;
}

void qarMemoryDevice::Show()
{
    // Frames are counted even without a sink.
    ++frames;
    if (sink)
        sink->Frame(pixels.data(), width, height, pitch, format);
}

void qarMemoryDevice::Present()
{
    if (open && path == DIRECT)
        Show();
}

void* qarMemoryDevice::Lock()
{
    if (!open || path != LOCKED)
        return nullptr;
    locked = true;
    return pixels.data();
}

void qarMemoryDevice::Unlock()
{
    // An Unlock without a successful Lock shows nothing.
    if (!locked)
        return;
    // Cleared before Show, so an exception from the sink does not leave the device locked.
    locked = false;
    Show();
}

qarString& qarMemoryDevice::GetDescription(qarString& description)
{
    description =
        qarFormat("Memory %ux%u %d bits RGB%s", width, height, GetBitsPerPixel(), path == DIRECT ? "" : " (locked)");
    return description;
}
