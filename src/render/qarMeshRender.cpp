// Mesh drawing: face collection into render items and the dispatch of one face to the render
// context. OWNED BY THE RENDERING WORK (branch `raster`): this file holds only what the engine
// needs to link until the 3D pipeline replaces these bodies; replace them in place and keep the
// signatures declared in qarMesh.h. Until then a mesh emits no render items.
#include "render/qarMesh.h"

int qarMesh::CollectRenderItems(qarRenderItem*& cursor)
{
    return 0;
}

void qarMesh::DrawFace(qarFace* face) {}
