/*
 * Sets up a drawing surface's geometry, depth constants and span-list table, and keeps its
 * viewport inside the surface. The constructor and SetViewport share one validity test and throw
 * when it fails. The table has one list head per surface line, which polygon drawing indexes from
 * the viewport's first line, so the heads must be cleared before a new frame's polygons.
 */
#include "render/qarRasterTarget.h"

#include "core/qarException.h"

#include <new>

qarRasterTarget::qarRasterTarget(uint32_t width, uint32_t height, uint32_t screenWidth, uint32_t screenHeight,
                                 int32_t clipX0, int32_t clipY0, int32_t clipX1, int32_t clipY1, uint32_t viewX,
                                 uint32_t viewY, uint32_t viewWidth, uint32_t viewHeight, int32_t pitch,
                                 uint32_t bytesPerPixel, float aspect, qarSpanNode** sharedSpanLists)
    : screenWidth(screenWidth), screenHeight(screenHeight), surfaceWidth(width), surfaceHeight(height), clipX0(clipX0),
      clipY0(clipY0), clipX1(clipX1), clipY1(clipY1), viewX(viewX), viewY(viewY), viewWidth(viewWidth),
      viewHeight(viewHeight), pitch(pitch), bytesPerPixel(bytesPerPixel), aspect(aspect), spanLists(nullptr),
      ownedSpanLists(nullptr), nearPlane(0.1f), farPlane(10000.0f)
{
    // Both checks come before the table is allocated: a constructor that throws runs no
    // destructor, so a later throw would leak it.
    if (height > QAR_DEVICE_SCAN_LINE_ARRAY_SIZE)
        throw qarAbort(
            qarFormat("Your window height is too big. Maximum supported in this version is %d. You can "
                      "recompile the qar3D engine with the #define QAR_DEVICE_SCAN_LINE_ARRAY_SIZE \"height "
                      "max\" definition where \"height max\" is your maximal window height.",
                      QAR_DEVICE_SCAN_LINE_ARRAY_SIZE));
    if (!ViewportIsValid())
        throw qarInvalidDevice;

    // The depth range: 1/z from the far plane (0) to the near plane (2147483647).
    inverseFar = 1.0 / (double)farPlane;
    // With planes 0.1 and 10000 the divisor is about 9.9999 and the scale about 2.1475e8, so z = 1
    // maps to about 2.1473e8.
    depthScale = 2147483647.0 / (1.0 / (double)nearPlane - 1.0 / (double)farPlane);
    depthUnit = 1.0 / depthScale;
    depthBias = 0.0;
    depthMax = 2147483647.0;

    // A shared table leaves ownedSpanLists null, so the destructor's delete[] does nothing to it.
    if (sharedSpanLists) {
        spanLists = sharedSpanLists;
    } else {
        ownedSpanLists = new (std::nothrow) qarSpanNode*[height ? height : 1];
        if (!ownedSpanLists)
            throw qarOutOfMemory;
        spanLists = ownedSpanLists;
    }
    // This also clears a shared table, dropping whatever spans another target had listed there.
    ResetSpanLists();
}

qarRasterTarget::~qarRasterTarget() { delete[] ownedSpanLists; }

void* qarRasterTarget::GetFrameBuffer() { return nullptr; }

void qarRasterTarget::ResetSpanLists()
{
    // Covers the whole surface, not just the viewport, so the viewport may move afterwards without
    // meeting stale heads.
    for (uint32_t y = 0; y < surfaceHeight; ++y)
        spanLists[y] = nullptr;
}

void qarRasterTarget::ResetViewport()
{
    clipX0 = 0;
    clipY0 = 0;
    clipX1 = (int32_t)surfaceWidth;
    clipY1 = (int32_t)surfaceHeight;
    viewX = 0;
    viewY = 0;
    viewWidth = surfaceWidth;
    viewHeight = surfaceHeight;
}

void qarRasterTarget::SetViewport(uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
    // ViewportIsValid reads the members, so the new values go in first and the old ones return on
    // failure. On a 640-wide surface, x = 600 with width 100 ends at 700 and throws. The
    // projection window stays unchanged.
    uint32_t oldX = viewX, oldY = viewY, oldW = viewWidth, oldH = viewHeight;
    viewX = x;
    viewY = y;
    viewWidth = width;
    viewHeight = height;
    if (!ViewportIsValid()) {
        viewX = oldX;
        viewY = oldY;
        viewWidth = oldW;
        viewHeight = oldH;
        throw qarInvalidDevice;
    }
}

bool qarRasterTarget::ViewportIsValid() const
{
    // 64-bit sums: an origin near 2^32 must not wrap round into the surface.
    return viewWidth != 0 && viewHeight != 0 && (uint64_t)viewX + viewWidth <= surfaceWidth &&
           (uint64_t)viewY + viewHeight <= surfaceHeight;
}
