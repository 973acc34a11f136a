/*
 * Runs the opening in three stages, each left on syncFlag31: the 3D scene, the count-down and a
 * still picture. EndFrame serves the first stage; CountDown has a loop of its own that reads
 * syncFlag20 itself, and it draws over the picture made by the explosion part's Zoom. The disc's
 * dissolve works through the gradient bitmap, which the constructor turns into a mask and Wipe
 * then reuses as its output.
 */
#include "parts/TitlePart.h"

#include "assets/qarFileBitmap.h"
#include "core/qarException.h"
#include "parts/DemoSync.h"
#include "parts/ExplosionPart.h"
#include "render/qarRenderContext.h"

namespace {

qarNode* RequiredNode(qarScene& scene, const char* name, const char* file)
{
    qarNode* node = scene.FindNode(name);
    if (!node)
        throw qarFileException(qarString("Load error on file ") + file + ": no node " + name);
    return node;
}

}  // namespace

TitlePart::TitlePart(qarRenderContext* context) : DemoPart(context, "generic.qar")
{
    text01 = RequiredNode(*this, "Text01", "generic.qar");
    text02 = RequiredNode(*this, "Text02", "generic.qar");
    numbers[0] = PartLoadImage("3go.gif", false);
    numbers[1] = PartLoadImage("2go.gif", false);
    numbers[2] = PartLoadImage("1go.gif", false);
    disc = PartLoadImage("gorond.gif", false);
    gradient = PartLoadImage("godegra.gif", false);
    title = PartLoadImage("brixotitle.jpg", false);
    // Wipe runs over both bitmaps with one index, so a smaller gradient would be written past its
    // end.
    if (gradient->GetWidth() != disc->GetWidth() || gradient->GetHeight() != disc->GetHeight())
        throw qarFileException(qarString("Load error on file godegra.gif: not the size of gorond.gif"));
    // The greens are copied out now because Wipe overwrites the gradient's pixels.
    const size_t n = size_t(disc->GetWidth()) * disc->GetHeight();
    mask.resize(n);
    const auto* g = static_cast<const uint16_t*>(gradient->GetPixels(QAR_PIXEL_RGB565));
    // mask = 64 - green (bits 10-5 of RGB565)
    for (size_t i = 0; i < n; ++i)
        mask[i] = uint8_t(64 - ((g[i] >> 5) & 63));
    gradient->ReleasePixels(QAR_PIXEL_RGB565);
}

void TitlePart::Wipe(int threshold)
{
    auto* g = static_cast<uint16_t*>(gradient->GetPixels(QAR_PIXEL_RGB565));
    const auto* d = static_cast<const uint16_t*>(disc->GetPixels(QAR_PIXEL_RGB565));
    // g[i] = mask[i] < threshold ? 0 : d[i]
    for (size_t i = 0; i < mask.size(); ++i)
        g[i] = mask[i] < threshold ? 0 : d[i];
    disc->ReleasePixels(QAR_PIXEL_RGB565);
    gradient->ReleasePixels(QAR_PIXEL_RGB565);
}

void TitlePart::BeginFrame(float time)
{
    if (time > 800.0f)
        text01->visible = text02->visible = 0;
}

void TitlePart::EndFrame(float)
{
    if (syncFlag20.load()) {
        syncFlag20 = 0;
        // beat starts at 0, so the first flash has no strength, the second 1/48, the third 2/48.
        flash.Start(beat, 0.25f);
        beat += 1.0f / 48.0f;  // each beat flashes brighter
    }
    flash.Draw(context);
}

void TitlePart::Play(qarDevice*, int blended)
{
    PartViewSaver saver;
    CheckCamera();
    // Stage 1: the scene, opening on a white flash.
    flash.Start(1.0f, 2.0f);
    PlayFrames(blended, &syncFlag31);
    syncFlag31 = 0;
    // Stage 2: the count-down over the zoom.
    CountDown();
    // Stage 3: the title picture until the music moves on.
    context->Blit(title, 0, 0);
    // Drops a command heard since the count-down ended, so that the title waits for a fresh one.
    syncFlag31 = 0;
    context->Present();
    PartWaitFor(syncFlag31);
    syncFlag31 = 0;
}

void TitlePart::CountDown()
{
    count = 0;
    float z0 = 0.15f, z = z0;
    uint32_t t0 = PartNow();
    LinearFade numberFade(0.5f, 0.5f), flashFade(0.5f, 0.5f);
    while (!PartHeard(syncFlag31)) {
        const uint32_t now = PartNow();
        if (syncFlag20.load()) {
            syncFlag20 = 0;
            ++count;
            // Restarting from the present z keeps the zoom from jumping on a beat.
            z0 = z;
            t0 = now;
            numberFade.Restart(64.0f, 0.32f);
            flashFade.Restart(0.3f, 0.3f);
        }
        // d is in seconds since the last beat. z falls by about 0.023 until d = 0.215, is back at
        // z0 at d = 0.43 and stands 0.285 above it at d = 1.
        const float d = float(now - t0) * 0.001f;
        // Eases back a little, then accelerates forward; Zoom clamps it to [0, 1].
        z = z0 - (0.215f - 0.5f * d) * d;
        if (gExplosionPart)
            gExplosionPart->Zoom(z);
        // The first three beats only move the zoom; the fourth to sixth show "3", "2" and "1", and
        // from the seventh no number is drawn.
        if (count >= 4 && count <= 6) {
            // The fade starts at 64, which gives threshold 0 and the whole disc; as it falls the
            // threshold rises to 64 and the disc dissolves.
            Wipe(64 - int(numberFade.Value()));
            context->DarkenAlternateLines();
            context->BlitHalf(gradient, 33, 15);
            context->BlitAdditiveKeyed(numbers[count - 4], 141, 67);
        }
        const float v = flashFade.Value();
        if (v != 0.0f)
            PartWhiten(context, v + 0.5f);
        context->Present();
    }
}
