// Polygon entry points of the render context. This file belongs to the polygon rasterizer: for
// now its bodies only let the engine link and draw nothing; the rasterizer replaces them.
#include "render/qarRenderContext.h"

void qarRenderContext::DrawPolygon(qarFace*) {}

void qarRenderContext::DrawPolygonClipped(qarFace*, uint32_t) {}
