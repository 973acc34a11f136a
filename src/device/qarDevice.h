#pragma once
// qarDevice: where finished frames become visible. The engine knows output devices only through
// this table of operations (no data). A render context asks the device for its size, pixel
// format and pitches, then per frame either draws straight into GetDirectBuffer and calls
// Present, or draws into its own buffer and copies it into the surface between Lock and Unlock.
// Header only, so the render layer can use it without linking the device library.

#include "assets/qarBitmap.h"
#include "core/qarString.h"

#include <cstdint>

class qarDevice {
public:
    virtual ~qarDevice() {}

    // Slot order is part of the interface.
    virtual int HasDirectBuffer() = 0;  // 1: draw into GetDirectBuffer; 0: Lock and copy
    virtual int Open() = 0;             // 0: the device cannot be used
    virtual int Close() = 0;
    virtual void Present() = 0;  // show the direct buffer (direct path only)
    virtual void* Lock() = 0;    // top-left pixel of the visible surface, or null
    virtual void Unlock() = 0;
    virtual void* GetDirectBuffer() = 0;    // top-left pixel of the device's memory, or null
    virtual uint32_t GetScreenWidth() = 0;  // the device's full size
    virtual uint32_t GetScreenHeight() = 0;
    virtual uint32_t GetWidth() = 0;  // the frame the engine renders
    virtual uint32_t GetHeight() = 0;
    virtual qarPixelFormat GetPixelFormat() = 0;                    // 0 8-bit, 1 RGB555, 2 RGB565, 3 RGB24, 4 RGB32
    virtual int GetBitsPerPixel() = 0;                              // 8, 15, 16, 24 or 32
    virtual int GetBytesPerPixel() = 0;                             // 1, 2, 3 or 4
    virtual int GetLockPitch() = 0;                                 // bytes per row of the locked surface; 0: none
    virtual int GetDirectPitch() = 0;                               // bytes per row of the direct buffer; 0: none
    virtual qarString& GetDescription(qarString& description) = 0;  // fills and returns it
    virtual void WaitVerticalBlank() = 0;                           // nothing where there is no vertical blank
};

// Bits and bytes per pixel of the pixel formats 0 to 4 (0 for any other code).
inline int qarFormatBitsPerPixel(int format)
{
    static const int bits[5] = {8, 15, 16, 24, 32};
    return format >= 0 && format < 5 ? bits[format] : 0;
}

inline int qarFormatBytesPerPixel(int format)
{
    static const int bytes[5] = {1, 2, 2, 3, 4};
    return format >= 0 && format < 5 ? bytes[format] : 0;
}
