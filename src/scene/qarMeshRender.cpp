// Mesh drawing: the collection of a mesh's faces into render items (back-face test, vertex
// transformation once per view, outcodes, trivial reject, sort keys), and the dispatch of sorted
// items: a collected face goes to the current render target as it is, 2D-clipped or 3D-clipped.
#include "core/qarMatrix.h"
#include "core/qarVector4.h"
#include "render/qarMaterial.h"
#include "render/qarPipeline.h"
#include "render/qarRasterTarget.h"
#include "scene/qarCamera.h"
#include "scene/qarMesh.h"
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
    if (m.type & MaterialScreenEnvironment) {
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

namespace {

// Faces are collected in blocks: the front faces of a block are kept and their fresh corners
// listed (and stamped), the list is projected (four lanes at a time where the processor has
// them), then the kept faces are classified and written. Invariant: a block's corners are all
// projected before any of its faces is classified; the list is projected and emptied whenever
// the next face's corners might not fit.
constexpr int kBlockFaces = 64;
constexpr int kFresh = 128;
static_assert(kFresh >= 2 * QAR_FACE_MAX_CORNERS, "a face's corners always fit after a flush");

// One view's projection of a mesh's vertices: screen fields, outcodes, projector fields.
struct ViewProjection {
    const qarVertexTransform& toScreen;
    double inverseFar, depthScale;
    const qarOutcodeView* codes;  // null: the sphere lies wholly inside, every code is 0
    bool four;                    // ProjectFour is usable (a linear transform, 256-bit lanes)
    int projectorSlot;            // -1, or the projector camera's slot 0 or 1

    // A projected vertex's outcodes and projector fields.
    [[gnu::always_inline]] void Finish(qarVertex& v, uint32_t c) const
    {
        v.flags = (v.flags & ~QAR_OUT_ALL) | c;
        if (projectorSlot == 0) {
            v.proj0 = v.screenX * 65536.0f;
            v.proj1 = v.screenY * 65536.0f;
            v.flags =
                (v.flags & ~uint32_t(FaceProjectorOutcodes)) | ((c & OutcodeScreenMask) << FaceProjectorOutcodeShift);
        } else if (projectorSlot == 1) {
            v.proj0b = v.screenX * 65536.0f;
            v.proj1b = v.screenY * 65536.0f;
        }
    }

    // Projects fresh[0..k), four at a time: fresh has room for 3 more entries, which repeat the
    // last vertex to fill the last group.
    void Run(qarVertex** fresh, int k) const
    {
        if (k == 0)
            return;
        if (four) {
            fresh[k] = fresh[k + 1] = fresh[k + 2] = fresh[k - 1];
            for (int i = 0; i < k; i += 4) {
                uint32_t c[4] = {0, 0, 0, 0};
                toScreen.ProjectFour(fresh + i, inverseFar, depthScale, codes, c);
                const int m = std::min(4, k - i);
                for (int j = 0; j < m; ++j)
                    Finish(*fresh[i + j], c[j]);
            }
            return;
        }
        for (int i = 0; i < k; ++i) {
            qarVertex& v = *fresh[i];
            toScreen.Project(v, inverseFar, depthScale);
            uint32_t c = 0;
            if (codes) {
                c = qarComputeOutcodes(v.screenX, v.screenY, v.viewZ, codes->w, codes->h);
                if (codes->mirror && codes->mirror->Distance(v.position) > 0)
                    c |= QAR_OUT_MIRROR;
            }
            Finish(v, c);
        }
    }
};

// Lists (and stamps) the corners of a face of more than four not yet seen this view, projecting
// and emptying the list whenever it is full; returns the new length of the list.
[[gnu::noinline]] int ListFresh(const ViewProjection& projection, qarVertex** fresh, int count,
                                qarVertex* const* corners, int n, uint32_t stamp)
{
    for (int i = 0; i < n; ++i) {
        if (count == kFresh) {
            projection.Run(fresh, count);
            count = 0;
        }
        qarVertex* v = corners[i];
        if (v->frameStamp != stamp) {
            v->frameStamp = stamp;
            fresh[count++] = v;
        }
    }
    return count;
}

// The environment coordinates of a face's corners for its material (AttributeEnvironment):
// from the normals four at a time for a triangle or quad, else corner by corner.
void FaceEnvironment(const qarVertexTransform& toView, qarVertex* const* corners, int n, const qarMaterial& m)
{
    if (!(m.type & MaterialScreenEnvironment) && n >= 3 && n <= 4) {
        if (n == 4) {
            toView.NormalEnvironmentFour(corners);
        } else {
            qarVertex* const lanes[4] = {corners[0], corners[1], corners[2], corners[2]};
            toView.NormalEnvironmentFour(lanes);
        }
        return;
    }
    for (int i = 0; i < n; ++i)
        EnvironmentCoordinates(toView, *corners[i], m);
}

// The slot (0 or 1) a projector camera takes in the mesh's frame words, the first free one or
// its own of this frame; -1 for any other camera, or when both slots hold other projectors.
int ProjectorSlot(void* frameWord[2], qarCamera* camera)
{
    if (camera->GetKind() != KindProjectorCamera)
        return -1;
    for (int i = 0; i < 2; ++i)
        if (!frameWord[i] || frameWord[i] == camera) {
            frameWord[i] = camera;
            return i;
        }
    return -1;
}

// A written face's flags: flags' = (flags & keep) | set | (union of its corners' codes & any).
// They get the outcode union; with the first projector its codes too and FaceProjected; a face
// that no projector saw this frame loses the projector's mark of an earlier one.
struct FaceFlagUpdate {
    uint32_t keep = ~QAR_OUT_ALL, set = 0, any = QAR_OUT_ALL;

    FaceFlagUpdate(int projectorSlot, bool projectorThisFrame)
    {
        if (projectorSlot == 0) {
            keep &= ~uint32_t(FaceProjectorOutcodes);
            set = FaceProjected;
            any |= FaceProjectorOutcodes;
        } else if (projectorSlot < 0 && !projectorThisFrame) {
            keep &= ~uint32_t(FaceProjected | FaceProjectorOutcodes);
        }
    }
};

// The corners of a face just kept that this view has not projected yet, listed (and stamped)
// after fresh[0..count), the list projected and emptied first when they might not fit; returns
// the list's new length. Faces of more than four corners go out of line.
[[gnu::always_inline]] inline int ListFreshCorners(const ViewProjection& projection, uint32_t stamp,
                                                   const qarFace* face, qarVertex** fresh, int count)
{
    const int n = face->vertexCount;
    qarVertex* const* corners = face->vertices;
    if (n > 4)
        return ListFresh(projection, fresh, count, corners, n, stamp);
    if (count + n > kFresh) {
        projection.Run(fresh, count);
        count = 0;
    }
    auto mark = [&](qarVertex* v) {
        if (v->frameStamp != stamp) {
            v->frameStamp = stamp;
            fresh[count++] = v;
        }
    };
    mark(corners[0]), mark(corners[1]), mark(corners[2]);
    if (n == 4)
        mark(corners[3]);
    return count;
}

// keep(face) for each face of faces[begin..end) seen from the front from eye (object space).
template <class Keep>
[[gnu::always_inline]] inline void ForEachFrontFace(qarFace* const* faces, int begin, int end, const qarVector& eye,
                                                    Keep keep)
{
    static_assert(offsetof(qarFace, normal) == 0 && offsetof(qarFace, distance) == 12 && sizeof(qarVector) == 12,
                  "the back-face test reads a face's normal and distance as four floats");
    // Back-face test four faces at a time (lane i: face f + i, its normal and distance read as
    // four floats, then turned into columns): keep n.c + d > 0 (n.c summed left to right); a
    // NaN keeps the face like the test of the last ones, a zero normal never passes.
    using Int4 = int32_t __attribute__((vector_size(16)));
    int f = begin;
    for (; f + 4 <= end; f += 4) {
        qarVector4 r[4];
        for (int i = 0; i < 4; ++i)
            r[i] = qarLoad4(&faces[f + i]->normal.x);
        const qarVector4 xy01 = QAR_SHUFFLE(r[0], r[1], 0, 4, 1, 5), xy23 = QAR_SHUFFLE(r[2], r[3], 0, 4, 1, 5);
        const qarVector4 zd01 = QAR_SHUFFLE(r[0], r[1], 2, 6, 3, 7), zd23 = QAR_SHUFFLE(r[2], r[3], 2, 6, 3, 7);
        const qarVector4 nx = QAR_SHUFFLE(xy01, xy23, 0, 1, 4, 5), ny = QAR_SHUFFLE(xy01, xy23, 2, 3, 6, 7);
        const qarVector4 nz = QAR_SHUFFLE(zd01, zd23, 0, 1, 4, 5), distance = QAR_SHUFFLE(zd01, zd23, 2, 3, 6, 7);
        const Int4 back = ((nx * eye.x + ny * eye.y) + nz * eye.z) + distance <= 0;
        for (int i = 0; i < 4; ++i)
            if (!back[i])
                keep(faces[f + i]);
    }
    for (; f < end; ++f)
        if (!(faces[f]->normal.Dot(eye) + faces[f]->distance <= 0))
            keep(faces[f]);
}

// The kept faces (their corners projected) classified: dropped when wholly beyond one edge,
// else their flags updated and written at out as items of mesh with their sort keys; returns
// the end of the items written.
[[gnu::always_inline]] inline qarRenderItem* WriteItems(qarMesh* mesh, const qarVertexTransform& toView,
                                                        const FaceFlagUpdate& update, qarFace* const* kept,
                                                        int keptCount, qarRenderItem* out)
{
    for (int q = 0; q < keptCount; ++q) {
        qarFace* face = kept[q];
        const qarMaterial* material = face->material ? face->material : &qarDefaultMaterial();
        const int n = face->vertexCount;
        qarVertex* const* corners = face->vertices;
        if (material->attributes & AttributeEnvironment)
            FaceEnvironment(toView, corners, n, *material);
        // Codes common to every corner and codes of any; the sum of depths in corner order.
        uint32_t every, any;
        float sumZ;
        if (n == 3) {
            const qarVertex &a = *corners[0], &b = *corners[1], &c = *corners[2];
            every = a.flags & b.flags & c.flags;
            any = a.flags | b.flags | c.flags;
            sumZ = ((0.0f + a.viewZ) + b.viewZ) + c.viewZ;
        } else if (n == 4) {
            const qarVertex &a = *corners[0], &b = *corners[1], &c = *corners[2], &d = *corners[3];
            every = a.flags & b.flags & c.flags & d.flags;
            any = a.flags | b.flags | c.flags | d.flags;
            sumZ = (((0.0f + a.viewZ) + b.viewZ) + c.viewZ) + d.viewZ;
        } else {
            every = ~0u, any = 0;
            sumZ = 0;
            for (int i = 0; i < n; ++i) {
                const qarVertex& v = *corners[i];
                every &= v.flags;
                any |= v.flags;
                sumZ += v.viewZ;
            }
        }
        if (every & QAR_OUT_ALL)
            continue;
        face->flags = (face->flags & update.keep) | update.set | (any & update.any);
        // The mean depth; see-through faces after every opaque one.
        const float key = (material->type & MaterialSeeThrough) ? FLT_MAX : sumZ / float(n);
        *out++ = {key, mesh, face};
    }
    return out;
}

}  // namespace

const qarIdBufferContext* qarMesh::ProjectorIds() const
{
    const qarProjectorCamera* projector = Projector(0);
    return projector ? projector->idBuffer : nullptr;
}

// The view's set-up (eye and mirror plane in object space, projector slot, projection), then the
// faces a block at a time (see kBlockFaces).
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
    const int projectorSlot = ProjectorSlot(frameWord, camera);
    const float w = float(target->viewWidth), h = float(target->viewHeight);
    const qarVertexTransform toScreen(screenMatrix);
    const qarVertexTransform toView(modelView, false);
    // Locals: the vertex stores below may not move them (the compiler cannot know).
    const uint32_t stamp = qarFrameCounter;
    const qarOutcodeView codeView{w, h, mirrorPlane ? &plane : nullptr};
    const ViewProjection projection{toScreen,
                                    target->inverseFar,
                                    target->depthScale,
                                    needsClip ? &codeView : nullptr,
                                    toScreen.Linear() && qarVertexTransform::CanProjectFour(),
                                    projectorSlot};
    const FaceFlagUpdate update(projectorSlot, frameWord[0] != nullptr);

    qarFace* const* all = faces.data();
    const int total = static_cast<int>(faces.size());
    qarRenderItem* out = cursor;
    for (int base = 0; base < total; base += kBlockFaces) {
        // Locals, the lengths apart from the lists: the vertex stores cannot be taken to reach them.
        qarFace* kept[kBlockFaces];
        qarVertex* fresh[kFresh + 3];
        int keptCount = 0, freshCount = 0;
        ForEachFrontFace(
            all, base, std::min(total, base + kBlockFaces), eye, [&](qarFace * face) __attribute__((always_inline)) {
                if (face->flags & FaceHidden)
                    return;
                kept[keptCount++] = face;
                freshCount = ListFreshCorners(projection, stamp, face, fresh, freshCount);
            });
        projection.Run(fresh, freshCount);
        out = WriteItems(this, toView, update, kept, keptCount, out);
    }
    const int count = static_cast<int>(out - cursor);
    cursor = out;
    return count;
}

namespace {

// How many items ahead the dispatch fetches corners, pointer arrays and faces.
constexpr int kPrefetchNear = 4, kPrefetchMiddle = 8, kPrefetchFar = 12;

// The face record of far; the corner and texture-coordinate pointer arrays of middle (fetched
// earlier as a far face); the corners' screen fields and texture coordinates of near (whose
// arrays were fetched as a middle face). Any of them may be null.
[[gnu::always_inline]] inline void PrefetchFaces(const qarFace* far, const qarFace* middle, const qarFace* near)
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
    // Screen position and depth, and the environment coordinates, may lie on two lines. A
    // prefetch never faults: a null corner needs no test.
    auto corner = [](const qarVertex* c) {
        const uintptr_t v = reinterpret_cast<uintptr_t>(c);
        __builtin_prefetch(reinterpret_cast<const void*>(v + offsetof(qarVertex, screenX)), 1);
        __builtin_prefetch(reinterpret_cast<const void*>(v + offsetof(qarVertex, env1)), 1);
    };
    qarVertex* const* corners = near->vertices;
    qarTexCoord* const* tex = near->texCoords;
    const int count = near->vertexCount;
    if (count == 3 || count == 4) {
        corner(corners[0]), corner(corners[1]), corner(corners[2]);
        if (count == 4)
            corner(corners[3]);
        if (tex) {
            __builtin_prefetch(tex[0]), __builtin_prefetch(tex[1]), __builtin_prefetch(tex[2]);
            if (count == 4)
                __builtin_prefetch(tex[3]);
        }
        return;
    }
    const int n = std::min(count, QAR_FACE_MAX_CORNERS);
    for (int i = 0; i < n; ++i)
        corner(corners[i]);
    if (tex)
        for (int i = 0; i < n; ++i)
            __builtin_prefetch(tex[i]);
}

// A collected face to the current render target: as it is, 2D-clipped, or 3D-clipped (the
// faces reaching behind the eye or past the guard band).
[[gnu::always_inline]] inline void DrawCollectedFace(qarMesh& mesh, qarFace* face)
{
    qarRasterTarget* target = qarCurrentRenderTarget;
    if (!target || !face)
        return;
    qarMaterial* material = face->material ? face->material : &qarDefaultMaterial();
    material->currentFace = face;
    material->currentOwner = &mesh;
    const uint32_t f = face->flags;
    if (__builtin_expect(!(f & QAR_OUT_ALL), 1)) {
        target->DrawPolygon(face);
    } else if (f & (OutcodeBehind | QAR_OUT_GUARD)) {
        qarFace* clipped = qarClipFace3D(*face, mesh.frustumPlanes, mesh.screenMatrix, *target,
                                         (material->attributes & AttributeTexture) != 0);
        if (!clipped)
            return;
        if (material->attributes & AttributeEnvironment) {
            const qarVertexTransform toView(mesh.modelView, false);
            for (int i = 0; i < clipped->vertexCount; ++i)
                EnvironmentCoordinates(toView, *clipped->vertices[i], *material);
        }
        target->DrawPolygon(clipped);
    } else {
        target->DrawPolygonClipped(face, f & QAR_OUT_ALL);
    }
}

}  // namespace

void qarMesh::DrawFace(qarFace* face) { DrawCollectedFace(*this, face); }

void qarDrawRenderItems(const qarRenderItem* items, int count)
{
    // The mesh of the last item's object: consecutive items mostly come from one mesh.
    const qarNode* object = nullptr;
    qarMesh* mesh = nullptr;
    for (int i = 0; i < count; ++i) {
        if (i + kPrefetchFar < count)
            PrefetchFaces(items[i + kPrefetchFar].face, items[i + kPrefetchMiddle].face, items[i + kPrefetchNear].face);
        const qarRenderItem& it = items[i];
        if (!it.face) {
            it.object->Render();
            continue;
        }
        if (it.object != object) {
            object = it.object;
            mesh = static_cast<qarMesh*>(it.object->Cast(KindMesh));
        }
        if (mesh)
            DrawCollectedFace(*mesh, it.face);
    }
}
