/*
 * Records, for each pixel of a projector's view, the ids of the nearest face and its node. Both
 * polygon calls end in Draw, which lets the rasterizer leave the visible spans in qarSpans and
 * then writes the id pair over them. Clear and Draw advance generation, so a reader comparing
 * Stamp values can tell when its derived results are stale.
 */
#include "render/qarIdBufferContext.h"

#include "core/qarException.h"
#include "raster/qarSpan.h"
#include "render/qarMaterial.h"
#include "raster/qarFace.h"
#include "render/qarDrawOwner.h"
#include "render/qarRenderIds.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

uint64_t NextSerial()
{
    // The atomic increment keeps buffers created on different threads from sharing a serial.
    static std::atomic<uint64_t> next{1};
    return next++;
}

}  // namespace

qarIdBufferContext::qarIdBufferContext(uint32_t width, uint32_t height, uint32_t screenWidth, uint32_t screenHeight,
                                       int32_t clipX0, int32_t clipY0, int32_t clipX1, int32_t clipY1, uint32_t viewX,
                                       uint32_t viewY, uint32_t viewWidth, uint32_t viewHeight)
    : qarRasterTarget(width, height, screenWidth, screenHeight, clipX0, clipY0, clipX1, clipY1, viewX, viewY, viewWidth,
                      viewHeight, int32_t(width * 8), 8, 1.0f),
      buffer(static_cast<uint32_t*>(std::calloc(size_t(width) * height, 8))), serial(NextSerial())
{
    if (!buffer)
        throw qarOutOfMemory;
}

qarIdBufferContext::~qarIdBufferContext() { std::free(buffer); }

void qarIdBufferContext::Clear()
{
    ++generation;
    // Only the viewport is zeroed; with viewX 16 each row starts 128 bytes in.
    for (uint32_t y = 0; y < viewHeight; ++y)
        std::memset(reinterpret_cast<uint8_t*>(buffer) + int64_t(viewY + y) * pitch + int64_t(viewX) * 8, 0,
                    size_t(viewWidth) * 8);
}

void qarIdBufferContext::DrawPolygon(qarFace* face) { Draw(face, false); }

void qarIdBufferContext::DrawPolygonClipped(qarFace* face, uint32_t) { Draw(face, true); }

void qarIdBufferContext::Draw(qarFace* face, bool clip)
{
    ++generation;  // before anything is written (a call that writes nothing may advance it too)
    if (!face || !face->material || (face->material->type & MaterialSeeThrough))
        return;
    const qarDrawOwner* owner = face->material->currentOwner;
    const void* node = owner ? owner->IdBufferNode() : nullptr;
    if (!node)
        return;
    qarBitmap* level = nullptr;
    // The default material asks for depth alone, whatever the face's own material needs.
    const int spans =
        qarRasterizeFace(*this, reinterpret_cast<uint8_t*>(buffer), face, qarDefaultMaterial(), clip, &level);
    // A clipped copy gets its original's id, the same one ProjectorTest passes to its filler.
    const uint32_t faceId = qarRenderId(qarOriginalFace(face)), nodeId = qarRenderId(node);
    for (int s = 0; s < spans; ++s) {
        const qarSpan& sp = qarSpans[s];
        if (sp.length <= 0)
            continue;
        // Span lengths are in bytes: 40 is five pixels.
        auto* p = reinterpret_cast<uint32_t*>(sp.dest);
        // pixel = {face id, node id}
        for (int i = 0, n = sp.length / 8; i < n; ++i, p += 2)
            p[0] = faceId, p[1] = nodeId;
    }
}
