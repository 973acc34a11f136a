/*
 * Builds a sprite as one textured quad and supplies its render item and file record. The
 * constructor points polygon at the sprite's own corners, mapping and material once, so Render
 * only has to refill the corners.
 */
#include "scene/qarSprite.h"

#include "scene/qarSceneWriter.h"

#include <limits>

qarSprite::qarSprite(const qarString& name, const qarVector& position, qarNode* parent, float size, qarBitmap* bitmap,
                     int spin)
    : qarNode(name, position, qarQuaternion(), parent), size(size), bitmap(bitmap), spin(spin),
      material(0x101, bitmap, nullptr, nullptr, 0, 0, 0, 255, 255, 255)
{
    // Same order as the corners in Render: the one at x - s, y + s takes (1,1). In 16.16, 255
    // becomes 16711680.
    static const int32_t mapping[4][2] = {{1, 1}, {1, 255}, {255, 255}, {255, 1}};
    for (int i = 0; i < 4; ++i) {
        cornerMapping[i].u = mapping[i][0] << 16;
        cornerMapping[i].v = mapping[i][1] << 16;
        cornerList_[i] = &corners[i];
        mappingList_[i] = &cornerMapping[i];
    }
    polygon.vertexCount = 4;
    polygon.vertices = cornerList_;
    polygon.texCoords = mappingList_;
    polygon.material = &material;
}

int qarSprite::CollectRenderItems(qarRenderItem*& cursor)
{
    *cursor++ = {std::numeric_limits<float>::max(), this, nullptr};
    return 1;
}

void qarSprite::Save(qarSceneWriter& w)
{
    w.WriteFloat(size);
    w.WriteInt(w.BitmapIndex(bitmap));
    w.WriteInt(spin);
    qarNode::Save(w);
}
