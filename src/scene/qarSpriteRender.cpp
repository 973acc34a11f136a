// Sprite drawing. OWNED BY THE RENDERING WORK (branch `raster`): this file holds only what the
// engine needs to link until the sprite's polygon drawing replaces this body (corners around
// viewCenter, optional spin, ApplyProjection, ProjectPoint, DrawPolygon or DrawPolygonClipped
// by the corners' outcodes); replace it in place and keep the signature in qarSprite.h. Until
// then a sprite only refreshes its node matrices and draws nothing.
#include "scene/qarSprite.h"

void qarSprite::Render()
{
    qarNode::Render();
}
