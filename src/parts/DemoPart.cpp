/*
 * Supplies the frame loop and the helpers the parts build on. PlayFrames turns clock time into
 * scene time and hands it to DrawFrame, which prepares the scene, draws the view, lets EndFrame
 * add the overlay and presents the result. A part changes a step by overriding a virtual method,
 * or runs its own loop over the same steps.
 */
#include "parts/DemoPart.h"

#include "assets/qarBitmap.h"
#include "assets/qarFileBitmap.h"
#include "core/qarException.h"
#include "core/qarSystem.h"
#include "parts/DemoSync.h"
#include "parts/LinearFade.h"
#include "parts/PartTestHooks.h"
#include "render/qarRenderContext.h"
#include "scene/qarCamera.h"

#include <random>

qarCamera* lastViewCamera = nullptr;
qarRenderContext* lastViewContext = nullptr;
void (*gPartWaitFor)(const std::atomic<int32_t>& flag) = DemoWaitFor;
uint32_t gPartFlashes = 0;

namespace {
std::mt19937 gRandom(1);
}

bool PartHeard(const std::atomic<int32_t>& flag) { return DemoHeard(flag); }

float PartRandom(float lo, float hi)
{
    // u in [0, 1], both ends included, as the C library's generator scaled by its maximum.
    const float u = float(gRandom() - gRandom.min()) / float(gRandom.max() - gRandom.min());
    return lo + (hi - lo) * u;
}

void PartSeedRandom(uint32_t seed) { gRandom.seed(seed); }

qarFileBitmap* PartLoadImage(const char* name, bool hold)
{
    qarFileBitmap* bitmap = qarLoadImage(name, 0);
    bitmap->GetPixels(QAR_PIXEL_RGB565);  // throws the out-of-memory copy when nothing can go
    if (!hold)
        bitmap->ReleasePixels(QAR_PIXEL_RGB565);
    return bitmap;
}

void PartDropImage(qarBitmap* bitmap)
{
    if (bitmap)
        bitmap->ReleasePixels(QAR_PIXEL_RGB565);
}

void PartWhiten(qarRenderContext* target, float level)
{
    ++gPartFlashes;
    target->Fade(level);
}

void PartFlash::Draw(qarRenderContext* target)
{
    if (!active)
        return;
    const float v = fade.Value();
    // At 0 the flash ends without whitening, so that frame is not counted in gPartFlashes. An
    // amplitude of 0.5 gives levels from 1.0 down towards 0.5.
    if (v == 0.0f)
        active = 0;
    else
        PartWhiten(target, v + 0.5f);
}

PartViewSaver::PartViewSaver() : camera_(qarCurrentCamera), target_(qarCurrentRenderTarget) {}

// Runs on an exception too, such as the one PartHeard throws when the music has ended, so the
// engine's view is put back on that way out as well.
PartViewSaver::~PartViewSaver()
{
    qarCurrentCamera = camera_;
    qarCurrentRenderTarget = static_cast<qarRasterTarget*>(target_);
}

DemoPart::DemoPart(qarRenderContext* context, const char* sceneFile) : context(context)
{
    if (sceneFile)
        Load(sceneFile, 1);
}

void DemoPart::CheckCamera() const
{
    if (!CameraAt(0))
        throw kNoCameraText;
}

float DemoPart::SceneTime(uint32_t t0) const
{
    // With a frameRate of 25, 2000 ms after t0 is startFrame + 50. Time follows the clock, so slow
    // drawing skips scene frames and does not stretch the part.
    return float(startFrame) + float(PartNow() - t0) * float(frameRate) * 0.001f;
}

qarCamera* DemoPart::PrepareFrame(float time)
{
    qarCamera* camera = CameraAt(time);
    qarMatrix identity;
    identity.SetIdentity();
    SetLocalTransform(identity);
    AnimateAll(time);
    qarCurrentSystem->ResetArena();
    qarCurrentSystem->ResetNodes();
    context->ResetSpanLists();
    return camera;
}

void DemoPart::PresentFrame(int blended)
{
    if (blended)
        context->PresentBlended();
    else
        context->Present();
}

void DemoPart::DrawFrame(float time, int blended)
{
    qarCamera* camera = PrepareFrame(time);
    RenderView(camera, context, time);
    EndFrame(time);
    PresentFrame(blended);
}

void DemoPart::PlayFrames(int blended, const std::atomic<int32_t>* endFlag)
{
    const uint32_t t0 = PartNow();
    float time = float(startFrame);
    // The flag is tested before each frame, so one that is already set means no frame is drawn.
    while (time < float(endFrame) && !(endFlag && PartHeard(*endFlag))) {
        BeginFrame(time);
        DrawFrame(time, blended);
        time = SceneTime(t0);
    }
}

void DemoPart::RecordView(qarCamera* camera, qarRenderContext* target, float time)
{
    // A mirror pass draws into a short-lived image: only the view itself is recorded.
    if (!qarCurrentSystem->IsMirrorPass()) {
        lastViewCamera = camera;
        lastViewContext = target;
    }
    qarScene::RenderView(camera, target, time);
}
