// Polygon entry points of the render context: the face's material decides which attributes the
// rasterizer produces and which span fillers write the visible pieces.
#include "assets/qarBitmap.h"
#include "core/qarSystem.h"
#include "raster/qarRasterizer.h"
#include "render/qarMaterial.h"
#include "raster/qarFace.h"
#include "render/qarRenderContext.h"

namespace {

qarBitmap* Level(const qarBitmap* texture, int level)
{
    return level == 0 ? texture->pow2Version : texture->mipLevels[level - 1];
}

// The level shifts of the material's texture, read again only when its levels have changed.
const qarTextureShifts& TextureShifts(qarMaterial& material, const qarBitmap& texture)
{
    if (material.textureShiftsSerial != texture.levelSerial) {
        material.textureShifts = qarTextureShiftsOf(texture);
        material.textureShiftsSerial = texture.levelSerial;
    }
    return material.textureShifts;
}

}  // namespace

qarTextureShifts qarTextureShiftsOf(const qarBitmap& texture)
{
    qarTextureShifts t;
    t.shiftA = texture.shiftA;
    t.shiftB = texture.shiftB;
    for (int l = 0; l < 8; ++l) {
        const qarBitmap* b = Level(&texture, l);
        t.shiftC[l] = b->shiftC;
        t.shiftD[l] = b->shiftD;
    }
    return t;
}

int qarRasterizeFace(const qarRasterTarget& target, uint8_t* drawBuffer, qarFace* face, qarMaterial& material,
                     bool clip, qarBitmap** level)
{
    *level = nullptr;
    if (!face || !drawBuffer || !target.spanLists || face->vertexCount > QAR_RASTER_MAX_INPUT)
        return 0;
    const qarRasterSurface surface{
        drawBuffer + int64_t(target.viewY) * target.pitch + int64_t(target.viewX) * target.bytesPerPixel,
        target.pitch,
        int32_t(target.bytesPerPixel),
        int32_t(target.viewWidth),
        int32_t(target.viewHeight),
        target.spanLists + target.viewY,
        target.inverseFar,
        target.depthUnit};
    qarBitmap* texture = (material.attributes & AttributeTexture) ? material.map1 : nullptr;
    const qarRasterPolygon polygon{face->vertexCount,   face->vertices,
                                   face->texCoords,     face->flags,
                                   material.attributes, texture ? &TextureShifts(material, *texture) : nullptr};
    const bool mirror = qarCurrentSystem && qarCurrentSystem->IsMirrorPass();
    int chosen = 0;
    const int spans = qarRasterize(surface, polygon, clip, mirror, &chosen);
    if (texture)
        *level = Level(texture, chosen);
    return spans;
}

namespace {

void DrawFace(qarRenderContext& rc, qarFace* face, bool clip)
{
    if (!face || !face->material || !qarCurrentSystem)
        return;
    qarMaterial& m = *face->material;
    qarBitmap* level = nullptr;
    const int spans = qarRasterizeFace(rc, rc.drawBuffer, face, m, clip, &level);
    if (level)
        m.textureLevel = level;
    // Only 16-bit targets get pixels; the span lists are kept either way.
    if (spans <= 0 || (rc.pixelFormat != 1 && rc.pixelFormat != 2) || rc.bytesPerPixel != 2)
        return;
    m.currentFace = face;
    if (m.mainFiller)
        m.mainFiller(&m);
    if (!clip && (face->flags & FaceProjected) && !(face->flags & FaceProjectorOutcodes) && m.secondFiller)
        m.secondFiller(&m);
}

}  // namespace

void qarRenderContext::DrawPolygon(qarFace* face) { DrawFace(*this, face, false); }

void qarRenderContext::DrawPolygonClipped(qarFace* face, uint32_t)
{
    // The clip flags only say which edges the caller expects to matter; the clipper works out
    // from the vertices which edges the polygon really crosses.
    DrawFace(*this, face, true);
}

uint64_t qarRasterTarget::UncoveredPixels(uint8_t* drawBuffer) const
{
    if (!drawBuffer || !spanLists)
        return uint64_t(viewWidth) * viewHeight;
    qarRasterSurface viewport{};
    viewport.origin = drawBuffer + int64_t(viewY) * pitch + int64_t(viewX) * bytesPerPixel;
    viewport.pitch = pitch;
    viewport.bytesPerPixel = int32_t(bytesPerPixel);
    viewport.viewWidth = int32_t(viewWidth);
    viewport.viewHeight = int32_t(viewHeight);
    viewport.lines = spanLists + viewY;
    return qarUncoveredPixels(viewport);
}
