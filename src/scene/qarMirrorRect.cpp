// The mirror's screen rectangle and plane.
#include "scene/qarMirrorRect.h"

#include "core/qarSystem.h"
#include "render/qarMaterial.h"
#include "scene/qarCamera.h"
#include "scene/qarMesh.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Truncation of a screen coordinate, kept within +-2^30 (a corner just in front of the eye
// projects arbitrarily far).
int ScreenInt(float v)
{
    if (!(v == v))
        return 0;
    return v > 1073741824.0f ? 1073741824 : v < -1073741824.0f ? -1073741824 : int(v);
}

}  // namespace

int qarMirrorRect(const qarMaterial& mirror, int& x0, int& y0, int& x1, int& y1, qarVector points[3], qarPlane& plane)
{
    x0 = y0 = 1000000;
    x1 = y1 = -1000000;
    qarCamera* camera = qarCurrentCamera;
    qarMesh* owner = mirror.owner;
    const std::vector<qarFace*>& faces = mirror.faces;
    if (!owner || !camera || faces.empty() || !owner->IsVisible())
        return 0;
    owner->Render();
    qarVector eye;
    owner->worldInverse.TransformPoint(camera->worldPosition, eye);
    // The rectangle covers the corners, in front of the eye, of every face turned to the camera.
    for (const qarFace* face : faces) {
        if ((face->flags & FaceHidden) || face->vertexCount <= 0 || face->normal.Dot(eye) + face->distance <= 0)
            continue;
        for (int i = 0; i < face->vertexCount; ++i) {
            qarVector p;
            owner->screenMatrix.TransformPoint(face->vertices[i]->position, p);
            if (!(p.z > 0))
                continue;
            const int x = ScreenInt(p.x / p.z), y = ScreenInt(p.y / p.z);
            x0 = std::min(x0, x), x1 = std::max(x1, x);
            y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
    }
    const qarFace* first = faces.front();
    if (first->vertexCount < 3)
        return 0;
    for (int i = 0; i < 3; ++i)
        owner->world.TransformPoint(first->vertices[i]->position, points[i]);
    const bool mirrorPass = qarCurrentSystem && qarCurrentSystem->IsMirrorPass();
    qarVector n = mirrorPass ? (points[0] - points[1]).Cross(points[2] - points[1])
                             : (points[2] - points[1]).Cross(points[0] - points[1]);
    const float length = n.Length();
    if (!(length > 0) || !std::isfinite(length))
        return 0;  // three collinear corners: no plane, the mirror is skipped this frame
    n *= 1.0f / length;
    const float d = -n.Dot(mirrorPass ? points[2] : points[0]);
    plane.nx = n.x, plane.ny = n.y, plane.nz = n.z, plane.d = d;
    return 1;
}
