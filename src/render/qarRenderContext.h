#pragma once
// qarRenderContext: the frame everything is drawn into. Bound to an output device (it either
// draws straight into the device's memory or into its own buffer that Present copies into the
// locked device surface) or to a caller's buffer (offscreen: mirror images). Adds presentation,
// motion-blur and additive presents, and the 2D operations of title cards, overlays, glows and
// fades. Pixels inside the engine are RGB565; pixel value 0 is the transparent key.

#include "render/qarRasterTarget.h"

#include <cstdint>

class qarDevice;
class qarBitmap;

// The background colour every new render context takes for Clear (black unless changed).
void qarSetBackgroundColour(uint8_t red, uint8_t green, uint8_t blue);

class qarRenderContext : public qarRasterTarget {
public:
    // On an opened device: surface size, formats and pitches come from the device. Throws the
    // window-height qarAbort, a copy of qarInvalidDevice (the device's frame is empty, its
    // pixel size does not match its format, or its pitch is shorter than a row) or a copy of
    // qarOutOfMemory.
    explicit qarRenderContext(qarDevice* device);
    // Offscreen on a caller's RGB565 buffer of height rows of pitch bytes (kept by the caller,
    // as is a shared span table). Present and the blended presents do nothing.
    qarRenderContext(void* buffer, uint32_t width, uint32_t height, uint32_t screenWidth, uint32_t screenHeight,
                     int32_t pitch, qarSpanNode** sharedSpanLists = nullptr);
    ~qarRenderContext() override;

    // Slot order continues after the raster target's: Present, PresentBlended, PresentAdditive.
    void Clear() override;
    void* GetFrameBuffer() override { return drawBuffer; }
    void DrawPolygon(qarFace* face) override;
    void DrawPolygonClipped(qarFace* face, uint32_t clipFlags) override;
    virtual void Present();
    virtual void PresentBlended();   // shows the average of this frame and the previous one
    virtual void PresentAdditive();  // shows this frame plus the previous one, clamped

    // 2D operations. x, y: position in the viewport; bitmapX, bitmapY: position in the bitmap;
    // a width or height of 0 means the bitmap's. Everything is clipped to the viewport and the
    // bitmap; the bitmap's RGB565 pixels are used. They draw on 16-bit frames (RGB565, and
    // RGB555 devices, whose frames hold RGB565 until presented); on a 24- or 32-bit frame each
    // throws a qarLogic naming the operation and the format (RequireSixteenBits).
    void Blit(qarBitmap* bitmap, int x, int y, int bitmapX = 0, int bitmapY = 0, int width = 0, int height = 0);
    void BlitKeyed(qarBitmap* bitmap, int x, int y, int bitmapX = 0, int bitmapY = 0, int width = 0, int height = 0);
    void BlitAdditiveKeyed(qarBitmap* bitmap, int x, int y, int bitmapX = 0, int bitmapY = 0, int width = 0,
                           int height = 0);
    void BlitHalf(qarBitmap* bitmap, int x, int y, int bitmapX = 0, int bitmapY = 0, int width = 0, int height = 0);
    // The bitmap blurred by a box of 2 * radius + 1 pixels (at most 255) along rows or columns,
    // added to the frame with saturation.
    void BlitGlowHorizontal(qarBitmap* bitmap, int x, int y, int bitmapX, int bitmapY, int radius, int width = 0,
                            int height = 0);
    void BlitGlowVertical(qarBitmap* bitmap, int x, int y, int bitmapX, int bitmapY, int radius, int width = 0,
                          int height = 0);
    // Frame to bitmap; a width or height of 0 means the viewport's.
    void GrabToBitmap(qarBitmap* bitmap, int x, int y, int bitmapX = 0, int bitmapY = 0, int width = 0, int height = 0);
    void DarkenAlternateLines();  // viewport lines 0, 2, 4, ... at half brightness
    void Invert();                // every viewport pixel bitwise inverted
    // level 0: black, 0.5: unchanged, 1: white (each channel plus the grey, clamped).
    void Fade(float level);
    // Throws a qarLogic "OPERATION is not available on 24-bit RGB frames: ..." unless the frame
    // has 16-bit pixels, for the 2D operations and anyone drawing straight into drawBuffer.
    void RequireSixteenBits(const char* operation) const;

    int32_t devicePitch;  // bytes per scan line of the device surface
    int32_t pixelFormat;  // 1 RGB555, 2 RGB565, 3 RGB24, 4 RGB32 (as the device reports it)
    uint8_t backgroundRed, backgroundGreen, backgroundBlue;  // the colour of Clear
    qarDevice* device;                                       // null for an offscreen context
    int32_t offscreen;                                       // 1 on a caller's buffer
    uint8_t* ownBuffer;                                      // frame buffer owned by the context, or null
    uint8_t* directBuffer;  // the device's own memory when drawn into directly, else null
    uint8_t* drawBuffer;    // directBuffer, ownBuffer or the caller's buffer
    // The accumulated previous frame of the blended presents (surfaceHeight * pitch bytes,
    // same layout as drawBuffer), allocated on first use.
    uint8_t* previousBuffer;

private:
    struct DeviceSetup;
    qarRenderContext(qarDevice* device, const DeviceSetup& setup);
    // The viewport checked (qarInvalidDevice), the format required; false without a buffer.
    bool Ready2D(const char* operation);
    template <class Row>
    void BlitRows(const char* operation, qarBitmap* bitmap, int x, int y, int bitmapX, int bitmapY, int width,
                  int height, Row row);
    void CopyToDevice(uint8_t* deviceSurface);
    void CopyRowToDevice(uint8_t* deviceSurface, const uint8_t* source, uint32_t y, bool to555);
    void EnsurePreviousBuffer();
    void PresentCombined(bool additive);
    uint8_t* ViewRow(uint8_t* buffer, uint32_t y) const
    {
        return buffer + (int64_t)(viewY + y) * pitch + (int64_t)viewX * bytesPerPixel;
    }
};
