// Scene playback and view drawing: the clock-driven frame loop, the target clearing and one
// view (camera update, world update, mirror passes into frame-arena images, projector cameras'
// ID buffers, group drawing).
#include "core/qarException.h"
#include "core/qarMatrix.h"
#include "core/qarSystem.h"
#include "render/qarIdBufferContext.h"
#include "render/qarMaterial.h"
#include "render/qarRenderContext.h"
#include "scene/qarCamera.h"
#include "scene/qarMirrorRect.h"
#include "scene/qarProjectorCamera.h"
#include "scene/qarScene.h"
#include "scene/qarScenePlayHooks.h"

#include <algorithm>
#include <memory>

void (*qarScenePumpMessages)() = nullptr;

namespace {

// The mirror whose reflection is being drawn (a mirror is not drawn inside its own pass).
qarMaterial* gMirrorInPass = nullptr;

// The most mirrors one view draws; further ones get no image.
constexpr int kMaxMirrors = 32;
// Mirror passes nest (a mirror seen in another's reflection gets its own pass there); two
// mirrors facing each other would nest until the frame arena runs out, so nesting stops here.
constexpr int kMaxMirrorDepth = 6;
int gMirrorDepth = 0;

struct MirrorRecord {
    void* image = nullptr;
    uint8_t* origin = nullptr;
    int32_t imagePitch = 0, screenPitch = 0, rows = 0;
};

// Restores the current camera and render target when a view or playback ends, however it ends.
struct CurrentViewGuard {
    qarCamera* camera = qarCurrentCamera;
    qarRasterTarget* target = qarCurrentRenderTarget;
    ~CurrentViewGuard()
    {
        qarCurrentCamera = camera;
        qarCurrentRenderTarget = target;
    }
};

// Reflection in the plane n.x + d = 0 (n unit): x -> (I - 2 n n^T) x - 2 d n. It is
// orthonormal (its own inverse and transpose), so it is flagged as such: nodes then carry the
// view's planes into object space by transposition, which keeps their orientation.
qarMatrix Reflection(const qarPlane& p)
{
    const qarVector n = p.Normal();
    qarMatrix r;
    r.SetRows({1 - 2 * n.x * n.x, -2 * n.x * n.y, -2 * n.x * n.z}, {-2 * n.y * n.x, 1 - 2 * n.y * n.y, -2 * n.y * n.z},
              {-2 * n.z * n.x, -2 * n.z * n.y, 1 - 2 * n.z * n.z}, n * (-2 * p.d), MatrixTranslation | MatrixLinear);
    return r;
}

}  // namespace

void qarScene::Play(qarDevice* device, int blend)
{
    stop = 0;
    if (!qarCurrentSystem)
        throw qarLogic("Scene playback needs the engine system.");
    auto context = std::make_unique<qarRenderContext>(device);
    CurrentViewGuard guard;
    if (!CameraAt(0))
        throw qarAbort("No camera defined in the scene.");
    const uint32_t t0 = qarCurrentSystem->GetMilliseconds();
    const double end = double(uint32_t(endFrame));
    double time = double(uint32_t(startFrame));
    qarMatrix identity;
    identity.SetIdentity();
    while (time < end) {
        qarCamera* camera = CameraAt(float(time));
        SetLocalTransform(identity);
        AnimateAll(float(time));
        qarCurrentSystem->ResetArena();
        qarCurrentSystem->ResetNodes();
        if (camera)
            RenderView(camera, context.get(), float(time));
        EndFrame(float(time));
        if (blend)
            context->PresentBlended();
        else
            context->Present();
        if (qarScenePumpMessages)
            qarScenePumpMessages();
        if (stop)
            break;
        const uint32_t elapsed = qarCurrentSystem->GetMilliseconds() - t0;
        time = double(uint32_t(startFrame)) + double(elapsed) * frameRate * 0.001;
    }
}

void qarScene::ClearTarget(qarRenderContext* context)
{
    context->Clear();
    context->ResetSpanLists();
}

namespace {

// The camera seen in a mirror: clipped by the mirror's plane (nothing behind the glass is drawn)
// and not drawn itself, nor its target; Restore puts back what Reflect changed.
struct ReflectedCamera {
    qarCamera* camera;
    int flags;
    qarPlane plane;
    qarVector points[3];
    int visible, targetVisible;

    ReflectedCamera(qarCamera* c, const qarPlane& mirrorPlane, const qarVector mirrorPoints[3])
        : camera(c), flags(c->flags), plane(c->clipPlane), points{c->clipPoints[0], c->clipPoints[1], c->clipPoints[2]},
          visible(c->visible), targetVisible(c->target ? c->target->visible : 0)
    {
        camera->flags |= QAR_CAMERA_CLIP_PLANE;
        camera->clipPlane = mirrorPlane;
        for (int k = 0; k < 3; ++k)
            camera->clipPoints[k] = mirrorPoints[k];
        camera->visible = 0;
        if (camera->target)
            camera->target->visible = 0;
    }

    void Restore() const
    {
        camera->flags = flags;
        camera->clipPlane = plane;
        for (int k = 0; k < 3; ++k)
            camera->clipPoints[k] = points[k];
        camera->visible = visible;
        if (camera->target)
            camera->target->visible = targetVisible;
    }
};

// Mirror m's reflection drawn into an image of its screen rectangle, taken from the frame arena:
// the scene reflected in the mirror's plane, seen by the same camera clipped by that plane. The
// record is left empty when the mirror is off screen, 10 pixels or less in either direction,
// nested too deep or out of arena memory.
void DrawReflection(qarScene& scene, qarMaterial* m, qarCamera* camera, qarRenderContext* context, float time,
                    MirrorRecord& record)
{
    if (m == gMirrorInPass || !qarCurrentSystem || gMirrorDepth >= kMaxMirrorDepth)
        return;
    int x0, y0, x1, y1;
    qarVector points[3];
    qarPlane plane;
    if (!qarMirrorRect(*m, x0, y0, x1, y1, points, plane))
        return;
    const int vw = int(context->viewWidth), vh = int(context->viewHeight);
    const int left = std::clamp(x0, 0, vw), top = std::clamp(y0, 0, vh);
    const int right = std::clamp(x1 + 1, 0, vw), bottom = std::clamp(y1 + 1, 0, vh);
    const int w = right - left, h = bottom - top;
    if (w <= 10 || h <= 10)
        return;
    void* image = qarCurrentSystem->Allocate(uint32_t(w) * uint32_t(h) * 2);
    auto* lists = static_cast<qarSpanNode**>(qarCurrentSystem->Allocate(uint32_t(h) * sizeof(qarSpanNode*)));
    if (!image || !lists)
        return;  // the arena is exhausted: no reflection this frame
    qarRenderContext offscreen(image, uint32_t(w), uint32_t(h), context->screenWidth, context->screenHeight, w * 2,
                               lists);
    offscreen.clipX0 = context->clipX0 - (left + int32_t(context->viewX));
    offscreen.clipY0 = context->clipY0 - (top + int32_t(context->viewY));
    offscreen.clipX1 = context->clipX1;
    offscreen.clipY1 = context->clipY1;
    // The image is fresh arena memory (last frame's images and span arrays): it starts as
    // the background whatever the scene's ClearTarget does with its own frame (the parts'
    // does nothing), so that what the reflection leaves uncovered is never stale memory.
    offscreen.Clear();

    const qarMatrix saved = scene.world;
    qarMatrix reflected;
    qarMultiply(reflected, Reflection(plane), saved);
    scene.SetLocalTransform(reflected);
    qarCurrentSystem->ToggleMirrorPass();
    const ReflectedCamera reflectedCamera(camera, plane, points);
    qarMaterial* outer = gMirrorInPass;
    gMirrorInPass = m;
    m->mirrorPassImage = image;

    ++gMirrorDepth;
    scene.RenderView(camera, &offscreen, time);
    --gMirrorDepth;

    gMirrorInPass = outer;
    reflectedCamera.Restore();
    qarCurrentSystem->ToggleMirrorPass();
    scene.SetLocalTransform(saved);
    qarCurrentCamera = camera;
    qarCurrentRenderTarget = context;
    scene.UpdateWorld();
    camera->UpdateCamera();

    record.image = image;
    record.origin = context->drawBuffer + int64_t(top + int64_t(context->viewY)) * context->pitch +
                    int64_t(left + int64_t(context->viewX)) * context->bytesPerPixel;
    record.imagePitch = w * 2;
    record.screenPitch = context->pitch;
    record.rows = h;
}

// Every visible mirror's reflection for this view (the first kMaxMirrors of them), handed to
// the mirrors only once all are drawn: each reflection's own view sets the mirrors' images of
// that view, which this view's must replace.
void DrawMirrorImages(qarScene& scene, qarCamera* camera, qarRenderContext* context, float time)
{
    MirrorRecord records[kMaxMirrors];
    const int mirrorCount = std::min<int>(int(scene.mirrors.size()), kMaxMirrors);
    for (qarMaterial* m : scene.mirrors)
        if (m != gMirrorInPass)
            m->mirrorImage = nullptr;  // until this view's reflection is made
    for (int i = 0; i < mirrorCount; ++i)
        DrawReflection(scene, scene.mirrors[size_t(i)], camera, context, time, records[i]);
    for (int i = 0; i < mirrorCount; ++i) {
        qarMaterial* m = scene.mirrors[size_t(i)];
        if (m == gMirrorInPass)
            continue;
        const MirrorRecord& r = records[i];
        m->mirrorImage = r.image;
        m->mirrorOrigin = r.origin;
        m->mirrorImagePitch = r.imagePitch;
        m->mirrorScreenPitch = r.screenPitch;
        m->mirrorImageRows = r.rows;
    }
}

// Each projector camera draws the scene into its ID buffer, leaving in every pixel which face
// of which node is nearest to it.
void DrawProjectorIds(qarScene& scene)
{
    for (qarProjectorCamera* projector : scene.projectorCameras) {
        if (!projector || !projector->idBuffer)
            continue;
        qarCurrentCamera = projector;
        qarCurrentRenderTarget = projector->idBuffer;
        projector->UpdateCamera();
        projector->idBuffer->Clear();
        projector->idBuffer->ResetSpanLists();
        scene.Render();
    }
}

}  // namespace

void qarScene::RenderView(qarCamera* camera, qarRenderContext* context, float time)
{
    if (!camera || !context)
        return;
    CurrentViewGuard guard;
    qarCurrentCamera = camera;
    qarCurrentRenderTarget = context;
    ClearTarget(context);
    camera->UpdateCamera();
    UpdateWorld();
    DrawMirrorImages(*this, camera, context, time);
    DrawProjectorIds(*this);
    qarCurrentCamera = camera;
    qarCurrentRenderTarget = context;
    Render();
}
