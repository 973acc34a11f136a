#include "render/qarRenderContext.h"

#include "core/qarException.h"
#include "core/qarSystem.h"
#include "device/qarDevice.h"
#include "raster/qarPixelRows.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {
uint8_t gBackground[3] = {0, 0, 0};

// n pixels of value c from d on.
void Fill16(uint16_t* d, size_t n, uint16_t c)
{
    uint16_t block[32];
    std::fill_n(block, 32, c);
    // d[i] = c: 64 bytes a step (the block's words stay in registers), then the rest
    for (; n >= 32; n -= 32, d += 32)
        std::memcpy(d, block, sizeof block);
    std::fill_n(d, n, c);
}
}  // namespace

void qarSetBackgroundColour(uint8_t red, uint8_t green, uint8_t blue)
{
    gBackground[0] = red;
    gBackground[1] = green;
    gBackground[2] = blue;
}

// What the device tells before the raster target can be built: where the engine draws and with
// which pitch. Checked here so that no later loop can run past a buffer.
struct qarRenderContext::DeviceSetup {
    uint32_t width = 0, height = 0;
    uint8_t* direct = nullptr;
    int32_t pitch = 0;
    int32_t devicePitch = 0;
    uint32_t bytesPerPixel = 0;
    int32_t format = 0;

    explicit DeviceSetup(qarDevice* device)
    {
        if (!device)
            throw qarInvalidDevice;
        width = device->GetWidth();
        height = device->GetHeight();
        int bpp = device->GetBytesPerPixel();
        format = device->GetPixelFormat();
        devicePitch = device->GetLockPitch();
        if (bpp < 1 || bpp > 4 || bpp != qarFormatBytesPerPixel(format))
            throw qarInvalidDevice;
        bytesPerPixel = (uint32_t)bpp;
        const int64_t row = (int64_t)width * bpp;
        if (device->HasDirectBuffer()) {
            direct = static_cast<uint8_t*>(device->GetDirectBuffer());
            pitch = device->GetDirectPitch();
            if (!direct || pitch < row || (bpp != 3 && (pitch % bpp != 0 || (uintptr_t)direct % bpp != 0)))
                throw qarInvalidDevice;
        } else {
            if (row > INT32_MAX || devicePitch < row)
                throw qarInvalidDevice;
            pitch = (int32_t)row;
        }
    }
};

qarRenderContext::qarRenderContext(qarDevice* device) : qarRenderContext(device, DeviceSetup(device)) {}

qarRenderContext::qarRenderContext(qarDevice* dev, const DeviceSetup& s)
    : qarRasterTarget(s.width, s.height, dev->GetScreenWidth(), dev->GetScreenHeight(), 0, 0, (int32_t)s.width,
                      (int32_t)s.height, 0, 0, s.width, s.height, s.pitch, s.bytesPerPixel, 1.0f),
      devicePitch(s.devicePitch), pixelFormat(s.format), backgroundRed(gBackground[0]), backgroundGreen(gBackground[1]),
      backgroundBlue(gBackground[2]), device(dev), offscreen(0), ownBuffer(nullptr), directBuffer(s.direct),
      drawBuffer(s.direct), previousBuffer(nullptr)
{
    if (!directBuffer) {
        ownBuffer = new (std::nothrow) uint8_t[(size_t)s.pitch * s.height]();
        if (!ownBuffer)
            throw qarOutOfMemory;
        drawBuffer = ownBuffer;
    }
}

qarRenderContext::qarRenderContext(void* buffer, uint32_t width, uint32_t height, uint32_t screenWidth,
                                   uint32_t screenHeight, int32_t pitch, qarSpanNode** sharedSpanLists)
    : qarRasterTarget(width, height, screenWidth, screenHeight, 0, 0, (int32_t)width, (int32_t)height, 0, 0, width,
                      height, pitch, 2, 1.0f, sharedSpanLists),
      devicePitch(0), pixelFormat(2), backgroundRed(gBackground[0]), backgroundGreen(gBackground[1]),
      backgroundBlue(gBackground[2]), device(nullptr), offscreen(1), ownBuffer(nullptr), directBuffer(nullptr),
      drawBuffer(static_cast<uint8_t*>(buffer)), previousBuffer(nullptr)
{
    if (!buffer || (int64_t)pitch < (int64_t)width * 2 || pitch % 2 != 0 || (uintptr_t)buffer % 2 != 0)
        throw qarInvalidDevice;
}

qarRenderContext::~qarRenderContext()
{
    delete[] ownBuffer;
    delete[] previousBuffer;
}

void qarRenderContext::Clear()
{
    if (!ViewportIsValid())
        throw qarInvalidDevice;
    const uint32_t R = backgroundRed, G = backgroundGreen, B = backgroundBlue;
    // A frame that Present converts from RGB565 to RGB555 holds RGB565 like everything else
    // drawn into it; only a 15-bit surface drawn into directly takes RGB555.
    const int32_t format = pixelFormat == 1 && !directBuffer ? 2 : pixelFormat;
    if ((format == 1 || format == 2) && bytesPerPixel == 2) {
        const uint16_t p = format == 1 ? (uint16_t)(((R & 0xF8) << 7) | ((G & 0xF8) << 2) | (B >> 3))
                                       : (uint16_t)(((R & 0xF8) << 8) | ((G & 0xFC) << 3) | (B >> 3));
        // Rows that follow each other without a gap are filled as one run.
        if ((int64_t)pitch == (int64_t)viewWidth * 2) {
            Fill16(reinterpret_cast<uint16_t*>(ViewRow(drawBuffer, 0)), (size_t)viewWidth * viewHeight, p);
        } else {
            for (uint32_t y = 0; y < viewHeight; ++y)
                Fill16(reinterpret_cast<uint16_t*>(ViewRow(drawBuffer, y)), viewWidth, p);
        }
        return;
    }
    for (uint32_t y = 0; y < viewHeight; ++y) {
        uint8_t* row = ViewRow(drawBuffer, y);
        switch (format) {
        case 1:
        case 2: {
            const uint16_t p = format == 1 ? (uint16_t)(((R & 0xF8) << 7) | ((G & 0xF8) << 2) | (B >> 3))
                                           : (uint16_t)(((R & 0xF8) << 8) | ((G & 0xFC) << 3) | (B >> 3));
            std::fill_n(reinterpret_cast<uint16_t*>(row), viewWidth, p);
            break;
        }
        case 3:
            // The bytes B, G, R of each pixel; nothing past the row's last pixel is touched.
            for (uint32_t x = 0; x < viewWidth; ++x) {
                row[3 * x] = (uint8_t)B;
                row[3 * x + 1] = (uint8_t)G;
                row[3 * x + 2] = (uint8_t)R;
            }
            break;
        case 4: std::fill_n(reinterpret_cast<uint32_t*>(row), viewWidth, (R << 16) | (G << 8) | B); break;
        default: std::memset(row, 0, (size_t)viewWidth * bytesPerPixel); break;
        }
    }
}

void qarRenderContext::CopyRowToDevice(uint8_t* surface, const uint8_t* source, uint32_t y, bool to555)
{
    const uint8_t* src = ViewRow(const_cast<uint8_t*>(source), y);
    uint8_t* dst = surface + (int64_t)(viewY + y) * devicePitch + (int64_t)viewX * bytesPerPixel;
    if (to555) {
        // RGB555 of the RGB565 pixel: blue kept, red and green down one bit
        qarRowTo555(reinterpret_cast<uint16_t*>(dst), reinterpret_cast<const uint16_t*>(src), viewWidth);
    } else {
        std::memcpy(dst, src, (size_t)viewWidth * bytesPerPixel);
    }
}

void qarRenderContext::CopyToDevice(uint8_t* surface)
{
    const bool to555 = device->GetBitsPerPixel() == 15 && bytesPerPixel == 2;
    for (uint32_t y = 0; y < viewHeight; ++y)
        CopyRowToDevice(surface, drawBuffer, y, to555);
}

void qarRenderContext::Present()
{
    if (offscreen)
        return;
    if (!ViewportIsValid())
        throw qarInvalidDevice;
    if (directBuffer) {
        device->Present();
        // The device may hand out a new buffer for the next frame; keep the old one if it
        // offers none rather than drawing through a null pointer.
        if (uint8_t* next = static_cast<uint8_t*>(device->GetDirectBuffer()))
            directBuffer = drawBuffer = next;
        return;
    }
    // A device without a lockable surface shows nothing this frame.
    uint8_t* surface = static_cast<uint8_t*>(device->Lock());
    if (!surface)
        return;
    CopyToDevice(surface);
    device->Unlock();
}

void qarRenderContext::EnsurePreviousBuffer()
{
    if (previousBuffer)
        return;
    // Zeroed: the first blended frame is mixed with black.
    previousBuffer = new (std::nothrow) uint8_t[(size_t)surfaceHeight * (size_t)pitch]();
    if (!previousBuffer)
        throw qarOutOfMemory;
}

void qarRenderContext::PresentCombined(bool additive)
{
    // The accumulated image is made row by row and each row goes to the surface in the same
    // pass: the same as combining the whole frame, exchanging the buffers and presenting.
    uint8_t* surface = static_cast<uint8_t*>(device->Lock());
    const bool to555 = device->GetBitsPerPixel() == 15;
    for (uint32_t y = 0; y < viewHeight; ++y) {
        uint16_t* p = reinterpret_cast<uint16_t*>(ViewRow(previousBuffer, y));
        const uint16_t* c = reinterpret_cast<const uint16_t*>(ViewRow(drawBuffer, y));
        if (surface && !to555) {
            uint16_t* show =
                reinterpret_cast<uint16_t*>(surface + (int64_t)(viewY + y) * devicePitch + (int64_t)viewX * 2);
            additive ? qarRowAccumulateShow(p, c, show, viewWidth) : qarRowBlendShow(p, c, show, viewWidth);
            continue;
        }
        additive ? qarRowAccumulate(p, c, viewWidth) : qarRowBlend(p, c, viewWidth);
        if (surface)
            CopyRowToDevice(surface, previousBuffer, y, to555);
    }
    if (surface)
        device->Unlock();
}

void qarRenderContext::PresentBlended()
{
    if (offscreen)
        return;
    if (directBuffer) {
        Present();
        return;
    }
    if (!ViewportIsValid())
        throw qarInvalidDevice;
    EnsurePreviousBuffer();
    if (pixelFormat != 2) {
        Present();
        return;
    }
    // previous = (current + previous) / 2 per channel, shown, kept for the next frame
    PresentCombined(false);
}

void qarRenderContext::PresentAdditive()
{
    if (offscreen)
        return;
    if (directBuffer) {
        Present();
        return;
    }
    if (!ViewportIsValid())
        throw qarInvalidDevice;
    EnsurePreviousBuffer();
    // Only RGB565 frames accumulate; showing the untouched previous buffer on other formats
    // would show a stale or empty picture, so they get a plain present.
    if (pixelFormat != 2) {
        Present();
        return;
    }
    // previous = current + previous per channel, clamped, shown, kept for the next frame
    PresentCombined(true);
}

void qarRenderContext::RequireSixteenBits(const char* operation) const
{
    if (bytesPerPixel == 2)
        return;
    const char* format = pixelFormat == 3 ? "24-bit RGB" : pixelFormat == 4 ? "32-bit RGB" : nullptr;
    const qarString name = format ? qarString(format) : qarFormat("pixel format %d", int(pixelFormat));
    throw qarLogic(qarString(operation) + " is not available on " + name +
                   " frames: the 2D operations draw on 16-bit frames only");
}

bool qarRenderContext::Ready2D(const char* operation)
{
    if (!ViewportIsValid())
        throw qarInvalidDevice;
    RequireSixteenBits(operation);
    return drawBuffer != nullptr;
}

void qarRenderContext::DarkenAlternateLines()
{
    if (!Ready2D("DarkenAlternateLines"))
        return;
    // viewHeight / 2 lines: on an odd height the last line stays as it is.
    for (uint32_t n = 0; n < viewHeight / 2; ++n) {
        // d = d / 2 per channel
        qarRowDarken(reinterpret_cast<uint16_t*>(ViewRow(drawBuffer, 2 * n)), viewWidth);
    }
}

void qarRenderContext::Invert()
{
    if (!Ready2D("Invert"))
        return;
    // d = NOT d
    for (uint32_t y = 0; y < viewHeight; ++y)
        qarRowInvert(reinterpret_cast<uint16_t*>(ViewRow(drawBuffer, y)), viewWidth);
}

void qarRenderContext::Fade(float level)
{
    if (!Ready2D("Fade"))
        return;
    if (level > 0.5f) {
        float f = (level - 0.5f) * 2.0f * 255.0f;
        const uint32_t v = f >= 255.0f ? 255u : (uint32_t)f;
        // The grey of v with every channel's lowest bit cleared.
        const uint32_t C = ((((v & 0xF8) << 8) | ((v & 0xFC) << 3)) & 0xF7DE) | ((v >> 3) & 0x1E);
        // d = qarDoubleSat[((d & 0xF7DE) + C) >> 1]: d + grey(v) per channel, clamped
        for (uint32_t y = 0; y < viewHeight; ++y)
            qarRowBrighten(reinterpret_cast<uint16_t*>(ViewRow(drawBuffer, y)), viewWidth, (uint16_t)C);
    } else if (level < 0.5f) {
        const float f = level * 128.0f;
        const int i = f <= 0.0f ? 0 : (f >= 63.0f ? 63 : (int)f);
        // d = qarShadeHigh[i][d >> 8] + qarShadeLow[i][d & 255]: each channel times i / 64
        for (uint32_t y = 0; y < viewHeight; ++y)
            qarRowShade(reinterpret_cast<uint16_t*>(ViewRow(drawBuffer, y)), viewWidth, (uint32_t)i);
    }
}
