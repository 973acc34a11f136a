// Mesh drawing: the collection of a mesh's faces into render items (back-face test, vertex
// transformation once per view, outcodes, trivial reject, sort keys) and the dispatch of one
// collected face to the current render target (as it is, 2D-clipped, or 3D-clipped).
#include "core/qarMatrix.h"
#include "render/qarMaterial.h"
#include "render/qarMesh.h"
#include "render/qarPipeline.h"
#include "render/qarRasterTarget.h"
#include "scene/qarCamera.h"
#include "scene/qarProjectorCamera.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

// Environment coordinates of a vertex for a material that asks for them: from the screen
// position (one texel per pixel), or from the normal turned into the camera's space (texel
// 128 +- 128 of a 256-texel map).
[[gnu::always_inline]] inline void EnvironmentCoordinates(const qarVertexTransform& modelView, qarVertex& v,
                                                          const qarMaterial& m)
{
    if (m.type & 0x400) {
        v.env0 = qarTruncSaturate(v.screenX * 65536.0f);
        v.env1 = qarTruncSaturate(v.screenY * 65536.0f);
    } else {
        modelView.NormalEnvironment(v);
    }
}

// The camera's extra clip plane taken into the mesh's object space: n' = M^T n, d' = n.t + d.
qarPlane ToObjectSpace(const qarPlane& p, const qarMatrix& world)
{
    qarPlane o;
    o.nx = world.At(0, 0) * p.nx + world.At(1, 0) * p.ny + world.At(2, 0) * p.nz;
    o.ny = world.At(0, 1) * p.nx + world.At(1, 1) * p.ny + world.At(2, 1) * p.nz;
    o.nz = world.At(0, 2) * p.nx + world.At(1, 2) * p.ny + world.At(2, 2) * p.nz;
    o.d = p.Normal().Dot(world.Translation()) + p.d;
    return o;
}

}  // namespace

int qarMesh::CollectRenderItems(qarRenderItem*& cursor)
{
    qarCamera* camera = qarCurrentCamera;
    qarRasterTarget* target = qarCurrentRenderTarget;
    if (!camera || !target || !IsVisible())
        return 0;
    ++qarFrameCounter;
    Render();
    modelView.TransformPoint(center, viewSphereCenter);

    qarVector eye;
    worldInverse.TransformPoint(camera->worldPosition, eye);
    const bool mirrorPlane = (camera->flags & QAR_CAMERA_CLIP_PLANE) != 0;
    const qarPlane plane = mirrorPlane ? ToObjectSpace(camera->clipPlane, world) : qarPlane();

    // A projector camera looking at the mesh: remember it (two per frame at most) and record
    // where the vertices fall in its view.
    int projectorSlot = -1;
    if (camera->GetKind() == KindProjectorCamera) {
        for (int i = 0; i < 2 && projectorSlot < 0; ++i)
            if (!frameWord[i] || frameWord[i] == camera) {
                frameWord[i] = camera;
                projectorSlot = i;
            }
    }
    const float w = float(target->viewWidth), h = float(target->viewHeight);
    const qarVertexTransform toScreen(screenMatrix);
    const qarVertexTransform toView(modelView, false);
    const double inverseFar = target->inverseFar, depthScale = target->depthScale;
    // Locals: the vertex stores below may not move them (the compiler cannot know).
    const uint32_t stamp = qarFrameCounter;
    const bool clipCodes = needsClip != 0;
    // Four at a time pays when faces bring their own corners (few shared): most of a face's
    // corners are then fresh.
    const qarOutcodeView codeView{w, h, mirrorPlane ? &plane : nullptr};
    const bool four = toScreen.Linear() && qarVertexTransform::CanProjectFour() && vertexCount >= 2 * faceCount;
    int count = 0;
    for (qarFace* face : faces) {
        if (face->flags & FaceHidden)
            continue;
        if (face->normal.Dot(eye) + face->distance <= 0)
            continue;  // seen from behind (a zero normal never passes)
        qarMaterial* material = face->material ? face->material : &qarDefaultMaterial();
        uint32_t all = ~0u, any = 0;
        float sumZ = 0;
        const int n = face->vertexCount;
        qarVertex* const* corners = face->vertices;
        // Three or four fresh corners are projected together (the last one repeated to fill four
        // lanes); the loop below then classifies them.
        bool projected = false;
        bool coded = false;  // cornerCodes[i] holds corner i's outcodes
        uint32_t cornerCodes[4];
        // From the normals, the corners' environment coordinates four at a time.
        const bool environment = (material->attributes & 0x02) != 0;
        const bool normalFour = environment && !(material->type & 0x400) && n >= 3 && n <= 4;
        if (normalFour) {
            if (n == 4) {
                toView.NormalEnvironmentFour(corners);
            } else {
                qarVertex* const lanes[4] = {corners[0], corners[1], corners[2], corners[2]};
                toView.NormalEnvironmentFour(lanes);
            }
        }
        if (four && n == 4 && (corners[0]->frameStamp != stamp) & (corners[1]->frameStamp != stamp) &
                                  (corners[2]->frameStamp != stamp) & (corners[3]->frameStamp != stamp)) {
            // A face with its own corners, outcodes included when they are needed.
            toScreen.ProjectFour(corners, inverseFar, depthScale, clipCodes ? &codeView : nullptr, cornerCodes);
            projected = true;
            coded = clipCodes;
        } else if (four && n <= 4) {
            qarVertex* fresh[4];
            int k = 0;
            for (int i = 0; i < n; ++i)
                if (corners[i]->frameStamp != stamp)
                    fresh[k++] = corners[i];
            if (k >= 3) {
                for (int i = k; i < 4; ++i)
                    fresh[i] = fresh[k - 1];
                toScreen.ProjectFour(fresh, inverseFar, depthScale);
                projected = true;
            }
        }
        for (int i = 0; i < n; ++i) {
            qarVertex& v = *corners[i];
            if (v.frameStamp != stamp) {
                if (!projected)
                    toScreen.Project(v, inverseFar, depthScale);
                uint32_t codes = 0;
                if (coded) {
                    codes = cornerCodes[i];
                } else if (clipCodes) {
                    codes = qarComputeOutcodes(v.screenX, v.screenY, v.viewZ, w, h);
                    if (mirrorPlane && plane.Distance(v.position) > 0)
                        codes |= QAR_OUT_MIRROR;
                }
                v.flags = (v.flags & ~QAR_OUT_ALL) | codes;
                if (projectorSlot == 0) {
                    v.proj0 = v.screenX * 65536.0f;
                    v.proj1 = v.screenY * 16777216.0f;
                    v.flags = (v.flags & ~0x7C0u) | ((codes & OutcodeScreenMask) << 6);
                } else if (projectorSlot == 1) {
                    v.proj0b = v.screenX * 65536.0f;
                    v.proj1b = v.screenY * 16777216.0f;
                }
                v.frameStamp = stamp;
            }
            if (environment && !normalFour)
                EnvironmentCoordinates(toView, v, *material);
            all &= v.flags;
            any |= v.flags;
            sumZ += v.viewZ;
        }
        if (all & QAR_OUT_ALL)
            continue;  // wholly beyond one edge
        face->flags = (face->flags & ~QAR_OUT_ALL) | (any & QAR_OUT_ALL);
        if (projectorSlot == 0)
            face->flags = (face->flags & ~0x7C0u) | FaceProjected | (any & 0x7C0u);
        else if (projectorSlot < 0 && !frameWord[0])
            face->flags &= ~(FaceProjected | 0x7C0u);  // no projector saw it this frame
        const float key = (material->type & 0x310) ? FLT_MAX : sumZ / float(face->vertexCount);
        *cursor++ = {key, this, face};
        ++count;
    }
    return count;
}

void qarPrefetchFaces(const qarFace* far, const qarFace* middle, const qarFace* near)
{
    if (far)
        __builtin_prefetch(far);
    if (middle) {
        __builtin_prefetch(middle->vertices);
        if (middle->texCoords)
            __builtin_prefetch(middle->texCoords);
    }
    if (!near)
        return;
    const int n = std::min(near->vertexCount, QAR_FACE_MAX_CORNERS);
    qarVertex* const* corners = near->vertices;
    for (int i = 0; i < n; ++i) {
        // Screen position and depth, and the environment coordinates, may lie on two lines. A
        // prefetch never faults: a null corner needs no test.
        const uintptr_t v = reinterpret_cast<uintptr_t>(corners[i]);
        __builtin_prefetch(reinterpret_cast<const void*>(v + offsetof(qarVertex, screenX)), 1);
        __builtin_prefetch(reinterpret_cast<const void*>(v + offsetof(qarVertex, env1)), 1);
    }
    if (qarTexCoord* const* tex = near->texCoords)
        for (int i = 0; i < n; ++i)
            __builtin_prefetch(tex[i]);
}

void qarMesh::DrawFace(qarFace* face)
{
    qarRasterTarget* target = qarCurrentRenderTarget;
    if (!target || !face)
        return;
    qarMaterial* material = face->material ? face->material : &qarDefaultMaterial();
    material->currentFace = face;
    material->currentOwner = this;
    const uint32_t f = face->flags;
    if (!(f & QAR_OUT_ALL)) {
        target->DrawPolygon(face);
    } else if (f & (OutcodeBehind | QAR_OUT_GUARD)) {
        qarFace* clipped = qarClipFace3D(*face, frustumPlanes, screenMatrix, *target, (material->attributes & 0x01) != 0);
        if (!clipped)
            return;
        if (material->attributes & 0x02) {
            const qarVertexTransform toView(modelView, false);
            for (int i = 0; i < clipped->vertexCount; ++i)
                EnvironmentCoordinates(toView, *clipped->vertices[i], *material);
        }
        target->DrawPolygon(clipped);
    } else {
        target->DrawPolygonClipped(face, f & QAR_OUT_ALL);
    }
}
