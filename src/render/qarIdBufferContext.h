#pragma once
// qarIdBufferContext: the raster target of a projector camera. Each pixel holds two 32-bit words,
// the identifier of the face nearest the projector there and that of the node owning it (see
// qarRenderId), or zeros. Faces are rasterized depth-only through the same span buffer.

#include "raster/qarSpanFillers.h"
#include "render/qarRasterTarget.h"

#include <cstdint>

class qarIdBufferContext : public qarRasterTarget {
public:
    // width x height pixels of 8 bytes; pitch width x 8; aspect 1.0. Throws a copy of
    // qarOutOfMemory when the buffer cannot be had (and what qarRasterTarget throws).
    qarIdBufferContext(uint32_t width, uint32_t height, uint32_t screenWidth, uint32_t screenHeight, int32_t clipX0,
                       int32_t clipY0, int32_t clipX1, int32_t clipY1, uint32_t viewX, uint32_t viewY,
                       uint32_t viewWidth, uint32_t viewHeight);
    ~qarIdBufferContext() override;

    void Clear() override;  // the viewport's pixels to zero
    void* GetFrameBuffer() override { return buffer; }
    // Nothing for half, additive or keyed materials or for a mesh whose option word is 0;
    // otherwise the face's visible pixels get {face id, node id}.
    void DrawPolygon(qarFace* face) override;
    void DrawPolygonClipped(qarFace* face, uint32_t clipFlags) override;

    uint32_t* buffer;  // surfaceHeight rows of surfaceWidth pixels of two words

    // Which drawing of this buffer its pixels show: a serial number no other buffer of the
    // process has had, and a count that Clear and every drawn polygon advance. Whoever writes
    // `buffer` directly calls Touched(), so that readers keeping what they derived from the
    // pixels (the projector test) see the change.
    qarIdBufferStamp Stamp() const { return {serial, generation}; }
    void Touched() { ++generation; }

private:
    const uint64_t serial;
    uint64_t generation = 0;

    void Draw(qarFace* face, bool clip);
};
