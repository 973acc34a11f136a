#pragma once
// qarRasterTarget: the device-independent drawing surface. It holds the surface geometry, the
// viewport, the projection window, the per-scan-line span-list table the polygon rasterizer
// fills, and the depth-range constants polygon setup uses. qarRenderContext (frames on a device
// or on a caller's buffer) and the projector cameras' ID-buffer target derive from it.

#include "raster/qarRasterizer.h"
#include "raster/qarSpan.h"

#include <cstdint>

class qarBitmap;
class qarMaterial;
struct qarFace;

// Bits of the clip flags given to DrawPolygonClipped (the outcodes of the 3D pipeline).
constexpr uint32_t QAR_CLIP_TOP = 0x1;
constexpr uint32_t QAR_CLIP_BOTTOM = 0x2;
constexpr uint32_t QAR_CLIP_LEFT = 0x4;
constexpr uint32_t QAR_CLIP_RIGHT = 0x8;

class qarRasterTarget {
public:
    // width, height: the surface; screenWidth/Height: the device's full size; clip*: the
    // projection window (origin and size); view*: the viewport (origin and size); pitch in
    // bytes; sharedSpanLists: a table of at least height entries the caller keeps, or null to
    // allocate one here. Throws qarAbort with the window-height message above
    // QAR_DEVICE_SCAN_LINE_ARRAY_SIZE lines, a copy of qarInvalidDevice when the viewport does
    // not lie inside the surface or is empty, a copy of qarOutOfMemory when the table cannot be had.
    qarRasterTarget(uint32_t width, uint32_t height, uint32_t screenWidth, uint32_t screenHeight, int32_t clipX0,
                    int32_t clipY0, int32_t clipX1, int32_t clipY1, uint32_t viewX, uint32_t viewY, uint32_t viewWidth,
                    uint32_t viewHeight, int32_t pitch, uint32_t bytesPerPixel, float aspect,
                    qarSpanNode** sharedSpanLists = nullptr);
    virtual ~qarRasterTarget();
    qarRasterTarget(const qarRasterTarget&) = delete;
    qarRasterTarget& operator=(const qarRasterTarget&) = delete;

    // Slot order: Clear, GetFrameBuffer, DrawPolygon, DrawPolygonClipped.
    virtual void Clear() = 0;        // fill the viewport with the background
    virtual void* GetFrameBuffer();  // the buffer drawn into; null in the base
    virtual void DrawPolygon(qarFace* face) = 0;
    virtual void DrawPolygonClipped(qarFace* face, uint32_t clipFlags) = 0;

    // Every span-list head to null (before the first polygon of a frame).
    void ResetSpanLists();
    // Pixels of the viewport that no segment of the span lists covers (the viewport's lines
    // lying in drawBuffer): what this frame's polygons left undrawn. For tools and tests.
    uint64_t UncoveredPixels(uint8_t* drawBuffer) const;
    // Projection window and viewport both become the whole surface.
    void ResetViewport();
    // Sets the viewport; throws a copy of qarInvalidDevice when it does not fit the surface.
    void SetViewport(uint32_t x, uint32_t y, uint32_t width, uint32_t height);
    // True when the viewport is non-empty and lies inside the surface.
    bool ViewportIsValid() const;

    uint32_t screenWidth;    // the device's full width (camera projection reads it)
    uint32_t screenHeight;   // the device's full height
    uint32_t surfaceWidth;   // pixels per scan line of the whole surface
    uint32_t surfaceHeight;  // scan lines; invariant: <= QAR_DEVICE_SCAN_LINE_ARRAY_SIZE
    // Projection window: origin (clipX0, clipY0) and size (clipX1, clipY1) in surface pixels.
    int32_t clipX0, clipY0, clipX1, clipY1;
    // Viewport: origin and size in surface pixels; all drawing is relative to its origin.
    // Invariant kept by the constructors, ResetViewport and SetViewport:
    // viewX + viewWidth <= surfaceWidth, viewY + viewHeight <= surfaceHeight, both sizes > 0.
    uint32_t viewX, viewY, viewWidth, viewHeight;
    int32_t pitch;           // bytes from one scan line to the next in the draw buffer
    uint32_t bytesPerPixel;  // 2 for 16-bit surfaces, 3 or 4 for 24/32-bit, 8 for ID buffers
    float aspect;            // 1.0 unless the owner changes it
    // Per scan line of the surface, head of the list of spans already drawn on it (ascending
    // addresses, non-overlapping); surfaceHeight entries; may be shared between targets.
    qarSpanNode** spanLists;
    qarSpanNode** ownedSpanLists;  // spanLists when allocated here (freed by the destructor), else null

    float nearPlane;  // 0.1
    float farPlane;   // 10000.0
    // Fixed at construction, read by polygon setup to map 1/z into integer depth:
    // depth = (1/z - inverseFar) * depthScale + depthBias, at most depthMax.
    double inverseFar;  // 1 / farPlane
    double depthUnit;   // 1 / depthScale
    double depthScale;  // 2147483647 / (1/nearPlane - 1/farPlane)
    double depthBias;   // 0
    double depthMax;    // 2147483647
};

// The shifts of a texture's levels as polygon setup takes them: the texture's own, and those of
// its power-of-two version (level 0) and mip levels.
qarTextureShifts qarTextureShiftsOf(const qarBitmap& texture);

// Rasterizes a face of a raster target with a material's attributes (the face's own material,
// or the ID-buffer target's depth-only one), in a mirror pass reversed. *level: the texture level
// chosen for a textured material, else null. Returns the span count.
int qarRasterizeFace(const qarRasterTarget& target, uint8_t* drawBuffer, qarFace* face, qarMaterial& material,
                     bool clip, qarBitmap** level);
