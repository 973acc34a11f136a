// The projector camera's ID buffer: an N x N target of 8-byte pixels with window and viewport
// (0, 0, N, N).
#include "render/qarIdBufferContext.h"
#include "scene/qarProjectorCamera.h"

void qarProjectorCamera::CreateIdBuffer()
{
    const uint32_t n = uint32_t(bufferSize);
    idBuffer = new qarIdBufferContext(n, n, n, n, 0, 0, int32_t(n), int32_t(n), 0, 0, n, n);
}

void qarProjectorCamera::DestroyIdBuffer()
{
    delete idBuffer;
    idBuffer = nullptr;
}
