// Sprite drawing: a square around the sprite's centre in the camera's space, turned with its
// depth when spin is set, projected and drawn as it is or clipped at the screen edges.
#include "core/qarMatrix.h"
#include "render/qarRasterTarget.h"
#include "scene/qarCamera.h"
#include "scene/qarSprite.h"

#include <numbers>

void qarSprite::Render()
{
    qarNode::Render();
    qarCamera* camera = qarCurrentCamera;
    qarRasterTarget* target = qarCurrentRenderTarget;
    const float x = viewCenter.x, y = viewCenter.y, z = viewCenter.z;
    if (!camera || !target || !(z < 0))
        return;  // at or behind the eye
    const float s = size;
    const qarVector at[4] = {{x - s, y + s, z}, {x - s, y - s, z}, {x + s, y - s, z}, {x + s, y + s, z}};
    qarMatrix m;
    m.SetIdentity();
    if (spin) {
        // M = T(viewCenter) Rz(a) T(-viewCenter), a = z pi / (20 s)
        qarMatrix there, turn, back, partial;
        there.SetRows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, viewCenter, MatrixTranslation);
        back.SetRows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, -viewCenter, MatrixTranslation);
        turn.SetRotationZ(z * std::numbers::pi_v<float> / (s * 20));
        qarMultiply(partial, turn, back);
        qarMultiply(m, there, partial);
    }
    qarCamera::ApplyProjection(m, *target, *camera);
    uint32_t any = 0, all = OutcodeEdges;
    for (int i = 0; i < 4; ++i) {
        corners[i].position = at[i];
        qarCamera::ProjectPoint(m, corners[i], *target);
        any |= corners[i].flags & OutcodeEdges;
        all &= corners[i].flags & OutcodeEdges;
    }
    material.currentFace = &polygon;
    material.currentOwner = nullptr;  // a sprite is in no ID buffer and has no projector
    if (!any)
        target->DrawPolygon(&polygon);
    else if (!all)
        target->DrawPolygonClipped(&polygon, any);
}
