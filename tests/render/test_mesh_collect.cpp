// The collection of a mesh's faces into render items against the one-face-at-a-time version it
// replaced: the same items in the same order and, for every vertex, the same fields, over views
// that share vertices between faces, clip or not, see a mirror plane or are projector cameras.
#include "KernelPaths.h"
#include "core/qarSystem.h"
#include "render/qarMaterial.h"
#include "scene/qarMesh.h"
#include "render/qarPipeline.h"
#include "render/qarRenderContext.h"
#include "scene/qarCamera.h"
#include "scene/qarDummy.h"
#include "scene/qarProjectorCamera.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int W = 320, H = 240;

// The collection as first written, kept as the reference: each face tested, its stale corners
// projected one by one, then classified and written.
qarPlane ReferenceToObjectSpace(const qarPlane& p, const qarMatrix& world)
{
    qarPlane o;
    // A world plane n·(Rp + t) + d equals (Rᵀn)·p + (n·t + d), so the normal goes through the
    // transposed rotation and only d takes up the translation. For a mesh at (1, -2, 0), the plane
    // (0.3, 0.1, 0.948, -1) gets d = 0.3 - 0.2 - 1 = -0.9.
    o.nx = world.At(0, 0) * p.nx + world.At(1, 0) * p.ny + world.At(2, 0) * p.nz;
    o.ny = world.At(0, 1) * p.nx + world.At(1, 1) * p.ny + world.At(2, 1) * p.nz;
    o.nz = world.At(0, 2) * p.nx + world.At(1, 2) * p.ny + world.At(2, 2) * p.nz;
    o.d = p.Normal().Dot(world.Translation()) + p.d;
    return o;
}

// Appends at cursor, moves it past the last item and returns the count. The caller provides room
// for mesh.faceCount items. With no camera, no target or an invisible mesh it returns 0 before the
// frame counter or any item changes.
int ReferenceCollect(qarMesh& mesh, qarRenderItem*& cursor)
{
    qarCamera* camera = qarCurrentCamera;
    qarRasterTarget* target = qarCurrentRenderTarget;
    if (!camera || !target || !mesh.IsVisible())
        return 0;
    // A fresh counter value makes the vertices stale, so each is projected again the first time a
    // face of this call uses it.
    ++qarFrameCounter;
    mesh.Render();
    mesh.modelView.TransformPoint(mesh.center, mesh.viewSphereCenter);
    qarVector eye;
    // With the eye in object space, the facing test below can use the stored face planes without
    // transforming them.
    mesh.worldInverse.TransformPoint(camera->worldPosition, eye);
    const bool mirrorPlane = (camera->flags & QAR_CAMERA_CLIP_PLANE) != 0;
    const qarPlane plane = mirrorPlane ? ReferenceToObjectSpace(camera->clipPlane, mesh.world) : qarPlane();
    int projectorSlot = -1;
    // A projector camera takes the first slot that is free or already its own. One that finds both
    // held by others keeps -1 and writes no projector coordinates, like an ordinary camera.
    if (camera->GetKind() == KindProjectorCamera) {
        for (int i = 0; i < 2 && projectorSlot < 0; ++i)
            if (!mesh.frameWord[i] || mesh.frameWord[i] == camera) {
                mesh.frameWord[i] = camera;
                projectorSlot = i;
            }
    }
    const float w = float(target->viewWidth), h = float(target->viewHeight);
    const qarVertexTransform toScreen(mesh.screenMatrix);
    const qarVertexTransform toView(mesh.modelView, false);
    const uint32_t stamp = qarFrameCounter;
    int count = 0;
    for (qarFace* face : mesh.faces) {
        if (face->flags & FaceHidden)
            continue;
        // An eye on or behind the face's plane drops the face. A zero plane gives exactly 0, so
        // collinear faces go here too.
        if (face->normal.Dot(eye) + face->distance <= 0)
            continue;
        qarMaterial* material = face->material;
        uint32_t all = ~0u, any = 0;
        float sumZ = 0;
        for (int i = 0; i < face->vertexCount; ++i) {
            qarVertex& v = *face->vertices[i];
            // A vertex shared by several faces is projected once per call; later faces reuse its
            // position and codes.
            if (v.frameStamp != stamp) {
                toScreen.Project(v, target->inverseFar, target->depthScale);
                uint32_t codes = 0;
                if (mesh.needsClip) {
                    codes = qarComputeOutcodes(v.screenX, v.screenY, v.viewZ, w, h);
                    if (mirrorPlane && plane.Distance(v.position) > 0)
                        codes |= QAR_OUT_MIRROR;
                }
                // Only the outcode bits are replaced; the vertex's other flags, such as those kept
                // for the projector, must survive.
                v.flags = (v.flags & ~QAR_OUT_ALL) | codes;
                if (projectorSlot == 0) {
                    v.proj0 = v.screenX * 65536.0f;
                    v.proj1 = v.screenY * 65536.0f;
                    // Slot 0 also keeps its screen codes, moved up six bits into 0x7C0, where an
                    // ordinary view's outcodes do not overwrite them: code 0x01 is stored as 0x40.
                    v.flags = (v.flags & ~0x7C0u) | ((codes & OutcodeScreenMask) << 6);
                } else if (projectorSlot == 1) {
                    // The second projector has its own coordinate pair and leaves the 0x7C0 bits
                    // as they are.
                    v.proj0b = v.screenX * 65536.0f;
                    v.proj1b = v.screenY * 65536.0f;
                }
                v.frameStamp = stamp;
            }
            // This stays outside the stamp test because it depends on the face's material: a
            // vertex first reached through a plain face still needs its environment coordinates.
            // Where faces of both kinds share a vertex, the last one visited decides the values,
            // so face order matters.
            if (material->attributes & 0x02) {
                if (material->type & 0x400) {
                    v.env0 = qarTruncSaturate(v.screenX * 65536.0f);
                    v.env1 = qarTruncSaturate(v.screenY * 65536.0f);
                } else {
                    toView.NormalEnvironment(v);
                }
            }
            all &= v.flags;
            any |= v.flags;
            sumZ += v.viewZ;
        }
        // A bit left in all means every corner is outside the same limit, so nothing of the face
        // can show. Its own flags stay untouched, but its corners have already been projected and
        // stamped.
        if (all & QAR_OUT_ALL)
            continue;
        // The union of the corner codes records on the face which limits at least one corner
        // crosses.
        face->flags = (face->flags & ~QAR_OUT_ALL) | (any & QAR_OUT_ALL);
        // Slot 0 marks the face and copies its corners' projector codes. An ordinary view removes
        // old marks only when no projector holds slot 0; otherwise they stay, as they do for slot
        // 1.
        if (projectorSlot == 0)
            face->flags = (face->flags & ~0x7C0u) | FaceProjected | (any & 0x7C0u);
        else if (projectorSlot < 0 && !mesh.frameWord[0])
            face->flags &= ~(FaceProjected | 0x7C0u);
        // The sort key is the mean view depth of the corners, or FLT_MAX for types with a bit of
        // 0x310. Type 0x10 therefore gets FLT_MAX, while 0x400 keeps its mean depth.
        const float key = (material->type & 0x310) ? FLT_MAX : sumZ / float(face->vertexCount);
        *cursor++ = {key, &mesh, face};
        ++count;
    }
    return count;
}

// A wavy sheet: triangles, quads and pentagons over a grid, with a collinear face, materials
// drawn from a small set. Shared: faces share the grid's vertices, else each has its own.
qarMeshData Sheet(std::mt19937& rng, const std::vector<qarMaterial*>& materials, bool shared)
{
    // 14 x 14 cells make 15 x 15 = 225 grid vertices, with x and y running from -42 to 42 in steps
    // of 6.
    constexpr int N = 14;
    std::uniform_real_distribution<float> bump(-4, 4);
    qarMeshData d;
    for (int y = 0; y <= N; ++y)
        for (int x = 0; x <= N; ++x)
            d.positions.push_back({float(x - N / 2) * 6, float(y - N / 2) * 6, bump(rng)});
    auto at = [](int x, int y) { return y * (N + 1) + x; };
    auto face = [&](std::vector<int> corners) {
        d.faces.push_back({int(d.corners.size()), int(corners.size()), false, materials[rng() % materials.size()]});
        for (int c : corners) {
            // Unshared corners each get a copy of the grid vertex, even a corner repeated within
            // one face. The original 225 stay in the mesh without a face using them.
            if (!shared) {
                d.positions.push_back(d.positions[c]);
                c = int(d.positions.size()) - 1;
            }
            d.corners.push_back(c);
            d.texCorners.push_back(-1);
        }
    };
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) {
            const int a = at(x, y), b = at(x + 1, y), c = at(x + 1, y + 1), e = at(x, y + 1);
            switch (rng() % 4) {
            case 0: face({a, b, c, e}); break;
            case 1: face({a, b, c}), face({a, c, e}); break;
            case 2: face({a, c, b}), face({a, e, c}); break;  // facing the other way
            default: face({a, b, c, e, at(x, y)}); break;     // a repeated corner
            }
        }
    face({at(0, 0), at(1, 0), at(2, 0)});  // collinear: a zero plane
    return d;
}

// On each path of the vertex projection (four vertices at once, or one at a time).
class MeshCollectionPaths : public KernelPaths<qarKernel::VertexProjection> {};
QAR_INSTANTIATE_PATHS(MeshCollectionPaths, qarKernel::VertexProjection);

TEST_P(MeshCollectionPaths, AgreesWithTheFaceByFaceCollection)
{
    qarSystem system(0);
    std::vector<uint16_t> frame(size_t(W) * H);
    qarRenderContext context(frame.data(), W, H, W, H, W * 2);
    qarCurrentRenderTarget = &context;
    qarMaterial plain(0, nullptr, nullptr, nullptr, 0, 0, 0, 255, 255, 255);
    qarMaterial half(0, nullptr, nullptr, nullptr, 0, 0, 0, 255, 255, 255);
    half.type = 0x10;
    qarMaterial normals(0, nullptr, nullptr, nullptr, 0, 0, 0, 255, 255, 255);
    normals.attributes |= 0x02;
    qarMaterial screen(0, nullptr, nullptr, nullptr, 0, 0, 0, 255, 255, 255);
    screen.attributes |= 0x02;
    screen.type = 0x400;
    // Plain is listed twice, so it is drawn for about two faces in five.
    const std::vector<qarMaterial*> materials = {&plain, &plain, &half, &normals, &screen};

    qarDummy look("look", {0, 0, 0}, {}, nullptr);
    look.Animate(0);
    look.UpdateWorld();
    qarProjectorCamera projector("p", {10, 30, 40}, &look, nullptr, 0.8f, 16, 0);
    qarProjectorCamera second("q", {-20, 10, 50}, &look, nullptr, 0.8f, 16, 0);

    // One step of the sequence. The meshes are kept from view to view, so stamps, face marks and
    // projector slots carry over and the order of the views is part of the test.
    struct View {
        qarVector eye;
        int camera;   // 0 the view camera, 1 and 2 the projectors
        bool mirror;  // a clip plane through the sheet
        const char* what;
    };
    const View views[] = {
        {{0, 0, 200}, 0, false, "wholly inside: no outcodes"},
        {{0, 0, 60}, 0, false, "crossing the edges"},
        {{5, 3, 60}, 0, false, "the next view: every vertex stale again"},
        {{0, 0, 60}, 0, true, "behind a mirror plane"},
        {{30, -10, 3}, 0, false, "close: corners behind the eye"},
        {{2, -1, 3}, 0, false, "closer: corners past the guard band"},
        {{0, 0, -60}, 0, false, "from behind"},
        {{}, 1, false, "first projector camera"},
        {{}, 2, false, "second projector camera"},
        {{0, 0, 80}, 0, false, "after the projectors"},
    };
    std::mt19937 rng(5);
    for (bool shared : {true, false}) {
        const qarMeshData data = Sheet(rng, materials, shared);
        // Both meshes start from the same data and placement, so any later difference comes from
        // the collection alone.
        qarMesh fast("a", {1, -2, 0}, qarQuaternion(0.8f, 0.2f, 0.4f, 0.4f), nullptr, data, 0);
        qarMesh reference("b", {1, -2, 0}, qarQuaternion(0.8f, 0.2f, 0.4f, 0.4f), nullptr, data, 0);
        for (qarMesh* m : {&fast, &reference}) {
            // Faces 0, 7, 14 and so on are hidden in both meshes, to exercise the skip.
            for (int i = 0; i < m->faceCount; i += 7)
                m->faces[i]->flags |= FaceHidden;
            m->UpdateWorld();
        }
        uint32_t seen = 0;  // the codes of this view's vertices, the written faces' marks
        for (const View& view : views) {
            std::unique_ptr<qarCamera> own;
            qarCamera* camera = nullptr;
            if (view.camera == 0) {
                own = std::make_unique<qarCamera>("c", view.eye, &look, nullptr, 1.0f, 0, 0);
                camera = own.get();
            } else {
                camera = view.camera == 1 ? static_cast<qarCamera*>(&projector) : &second;
            }
            camera->Animate(0);
            camera->UpdateWorld();
            camera->UpdateCamera();
            if (view.mirror) {
                camera->flags |= QAR_CAMERA_CLIP_PLANE;
                camera->clipPlane = qarPlane{0.3f, 0.1f, 0.948f, -1.0f};
            }
            qarCurrentCamera = camera;

            std::vector<qarRenderItem> want(reference.faceCount), got(fast.faceCount);
            const uint32_t counter = qarFrameCounter;
            qarRenderItem* cursor = want.data();
            const int wantCount = ReferenceCollect(reference, cursor);
            // The counter is wound back so that both collections stamp with the same value;
            // otherwise frameStamp would differ in the byte comparison of the vertices.
            qarFrameCounter = counter;
            cursor = got.data();
            const int gotCount = fast.CollectRenderItems(cursor);
            ASSERT_EQ(gotCount, wantCount) << view.what;
            EXPECT_EQ(cursor, got.data() + gotCount) << view.what;
            for (int i = 0; i < gotCount; ++i) {
                // The two meshes own separate faces, so items are matched by face index, not by
                // pointer. The keys must then agree to the last bit.
                ASSERT_EQ(fast.FaceIndex(got[i].face), reference.FaceIndex(want[i].face)) << view.what << " item " << i;
                ASSERT_EQ(std::memcmp(&got[i].key, &want[i].key, 4), 0) << view.what << " item " << i;
                ASSERT_EQ(got[i].object, &fast);
                seen |= got[i].face->flags;
            }
            for (const qarVertex& v : fast.vertices)
                if (v.frameStamp == qarFrameCounter)
                    seen |= v.flags;
            // Every face is compared, not just the collected ones, so a flag changed on a rejected
            // face fails as well.
            for (int i = 0; i < fast.faceCount; ++i)
                ASSERT_EQ(fast.faces[i]->flags, reference.faces[i]->flags) << view.what << " face " << i;
            for (int i = 0; i < fast.vertexCount; ++i)
                ASSERT_EQ(std::memcmp(&fast.vertices[i], &reference.vertices[i], sizeof(qarVertex)), 0)
                    << view.what << " vertex " << i;
            EXPECT_EQ(fast.frameWord[0], reference.frameWord[0]);
            EXPECT_EQ(fast.frameWord[1], reference.frameWord[1]);
            if (view.camera == 0)
                camera->flags &= ~QAR_CAMERA_CLIP_PLANE;
        }
        // The views reached every kind of corner.
        for (uint32_t bit : {uint32_t(OutcodeLeft), uint32_t(OutcodeBehind), QAR_OUT_MIRROR, uint32_t(FaceProjected)})
            EXPECT_TRUE(seen & bit) << "shared " << shared << " bit " << bit;
        EXPECT_TRUE(seen & QAR_OUT_GUARD) << "shared " << shared;
    }
    // Both globals point at objects local to this test and must not outlive them.
    qarCurrentCamera = nullptr;
    qarCurrentRenderTarget = nullptr;
}

}  // namespace
