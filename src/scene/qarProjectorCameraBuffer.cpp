// The projector camera's ID buffer. OWNED BY THE RENDERING WORK (branch `raster`): this file
// holds only what the engine needs to link until the ID-buffer target exists; replace the bodies
// in place (surface N x N, screen N x N, window and viewport (0, 0, N, N), pitch 8N, 8 bytes per
// pixel, aspect 1.0; allocation failure a copy of qarOutOfMemory) and keep the signatures in
// qarProjectorCamera.h. Until then idBuffer stays null.
#include "scene/qarProjectorCamera.h"

void qarProjectorCamera::CreateIdBuffer()
{
    idBuffer = nullptr;
}

void qarProjectorCamera::DestroyIdBuffer()
{
    idBuffer = nullptr;
}
