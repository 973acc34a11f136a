#pragma once
// qarSprite: one textured square that always faces the camera. In a group's depth order a
// sprite comes after every other item (its key is the largest float).

#include "render/qarMaterial.h"
#include "scene/qarMesh.h"
#include "scene/qarNode.h"

class qarBitmap;

class qarSprite : public qarNode {
public:
    // The rotation is the identity; the material is type 0x101 (additive texture) on bitmap,
    // colour white.
    qarSprite(const qarString& name, const qarVector& position, qarNode* parent, float size, qarBitmap* bitmap,
              int spin);

    void Render() override;  // the square at viewCenter, turned with depth when spin is set
    int RenderItemCount() override { return 1; }
    int CollectRenderItems(qarRenderItem*& cursor) override;
    void Save(qarSceneWriter& writer) override;
    int GetRecordId() override { return 0x1600; }
    int GetKind() override { return KindSprite; }
    qarNode* Cast(int kind) override { return kind == KindSprite ? this : nullptr; }

    float size;         // half the side of the square, scene units
    qarBitmap* bitmap;  // not owned
    int spin;           // non-zero: the square turns with its depth
    qarMaterial material;
    qarVertex corners[4];          // camera space, rebuilt every frame
    qarTexCoord cornerMapping[4];  // (1,1), (1,255), (255,255), (255,1) in 16.16
    qarFace polygon;               // 4 corners, mapped, material

private:
    qarVertex* cornerList_[4];
    qarTexCoord* mappingList_[4];
};
