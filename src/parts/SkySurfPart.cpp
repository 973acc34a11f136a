/*
 * Plays the sky-surf scene against the clock and paints its 2D effects over each frame. Play turns
 * elapsed time into a camera time and a member time, animates, sets up the viewport, renders
 * through RenderView and then calls EndFrame, which layers flare, tint, captions, closing picture,
 * mask, overlays and flash in that order. RenderView records the camera and context it drew with;
 * the flare and the next frame's viewport set-up rely on that record. The sync flags are consumed
 * by clearing them, so that one command causes one change of state.
 */
#include "parts/SkySurfPart.h"

#include "assets/qarFileBitmap.h"
#include "core/qarException.h"
#include "core/qarSystem.h"
#include "parts/DemoSync.h"
#include "render/qarRenderContext.h"
#include "scene/qarCamera.h"

#include <cmath>
#include <cstdlib>

// For example t = 529 gives 529 for both times, t = 530 gives 600 for both, and t = 700 gives
// camera 770 and members 10. At kLoopEnd, 1220, the camera is at 1290 and the members are at 530.
void SkySurfPart::MapTime(float t, float& cameraTime, float& memberTime)
{
    cameraTime = t >= 530.0f ? t + 70.0f : t;
    memberTime = cameraTime > 760.0f ? cameraTime - 760.0f : cameraTime;
}

uint16_t SkySurfPart::Tint(uint16_t p)
{
    // White, 0xFFFF, has r = 31, g = 63, b = 31, so e = 187 / 3 = 62 and the result is red 17,
    // green 23, blue 20, or 0x8AF4. The 0xFFFE mask clears the lowest bit of the red term, which
    // after the shift by 10 would otherwise fall on green's top bit.
    const uint32_t r = p >> 11, g = (p >> 5) & 63, b = p & 31;
    const uint32_t e = (g + 2 * r + 2 * b) / 3;
    return uint16_t((((e * 144) >> 8) & 0xFFFE) << 10 | ((e * 95) >> 8) << 5 | ((e * 170) >> 9));
}

SkySurfPart::SkySurfPart(qarRenderContext* context) : DemoPart(context, "skysurf.qar"), tint(65536)
{
    // DrawFlare reads the sun's position without a null test, so a scene without this node is
    // refused here.
    sun = FindNode("Dummy01");
    if (!sun)
        throw qarFileException("Load error on file skysurf.qar: no node Dummy01");
    char name[] = "skylens1.gif";
    // name[7] is the digit, so the names run from skylens1.gif to skylens7.gif.
    for (int i = 0; i < kLensCount; ++i, ++name[7])
        lenses[i] = PartLoadImage(name, false);
    captionTop = PartLoadImage("needof.gif", false);
    captionBottom = PartLoadImage("needofb.gif", false);
    closingPicture = PartLoadImage("skysurf.jpg", false);
    maskLeft = PartLoadImage("maskleft.gif", false);
    maskRight = PartLoadImage("maskrigh.gif", false);
    maskTop = PartLoadImage("maskhaut.gif", false);
    maskBottom = PartLoadImage("maskbas.gif", false);
    overlay1 = PartLoadImage("wofdesti.jpg", false);
    overlay2 = PartLoadImage("touchsky.jpg", false);
    // Worked out once for each 16-bit value, so that tinting a frame costs one look-up per pixel.
    for (uint32_t p = 0; p < 65536; ++p)
        tint[p] = Tint(uint16_t(p));
}

void SkySurfPart::Play(qarDevice* device, int blended)
{
    auto own = std::make_unique<qarRenderContext>(device);
    // Makes EndFrame draw into this context instead of the one the part was built on.
    view_ = own.get();
    // The recorded view is this context: forgotten before it goes, however Play is left.
    struct ForgetView {
        SkySurfPart* part;
        ~ForgetView()
        {
            lastViewCamera = nullptr;
            lastViewContext = nullptr;
            part->view_ = nullptr;
        }
    } forget{this};
    PartViewSaver saver;
    CheckCamera();
    lastViewCamera = nullptr;
    lastViewContext = nullptr;
    endFrame = 760;
    const uint32_t t0 = PartNow();
    float t = float(startFrame);
    qarMatrix identity;
    identity.SetIdentity();
    while (t < kLoopEnd) {
        float f, a;
        MapTime(t, f, a);
        qarCamera* camera = CameraAt(f);
        SetLocalTransform(identity);
        AnimateAll(a);
        qarCurrentSystem->ResetArena();
        qarCurrentSystem->ResetNodes();
        // Null on the first pass, since the record was cleared above and RenderView has not yet
        // run.
        if (lastViewContext)
            lastViewContext->ResetSpanLists();
        if (syncFlag30.load()) {
            // Each toggle also rewinds the caption, so that it glows in afresh the next time the
            // monochrome view comes on.
            syncFlag30 = 0;
            monochrome = !monochrome;
            captionShown = 0;
            captionFade.Restart(250.0f, 1.0f);
        }
        if (lastViewContext) {
            lastViewContext->ResetViewport();
            if (monochrome) {
                // The framed view needs 20 + 280 = 300 columns and 20 + 200 = 220 rows.
                if (lastViewContext->surfaceWidth < 300 || lastViewContext->surfaceHeight < 220)
                    throw qarInvalidDevice;
                lastViewContext->Clear();
                lastViewContext->ResetSpanLists();
                lastViewContext->SetViewport(20, 20, 280, 200);
                lastViewContext->clipX0 = 20;
                lastViewContext->clipY0 = 20;
                lastViewContext->clipX1 = 280;
                lastViewContext->clipY1 = 200;
            }
        }
        // Once the strips have met, the closing picture fills the screen, so the scene behind it
        // is no longer rendered.
        if (closing != Held && closing != Sliding)
            RenderView(camera, own.get(), a);
        EndFrame(a);
        if (blended)
            own->PresentBlended();
        else
            own->Present();
        if (closing == Finished)
            break;
        // Time comes from the clock and not from a frame count, so a slow machine skips scene
        // frames and stays with the music.
        t = float(startFrame) + float(PartNow() - t0) * float(frameRate) / 1000.0f;
    }
}

void SkySurfPart::RenderView(qarCamera* camera, qarRenderContext* target, float time)
{
    if (!camera)
        return;
    // A mirror pass neither shakes the camera nor replaces the recorded view, which has to remain
    // the main one for the flare.
    if (!qarCurrentSystem->IsMirrorPass()) {
        lastViewCamera = camera;
        lastViewContext = target;
        // Each axis jumps by up to 5 units one time in five, the camera and its target apart.
        const auto shake = [](qarNode* node) {
            qarMatrix m = node->local;
            qarVector p = m.Translation();
            for (float* c : {&p.x, &p.y, &p.z})
                if (PartRandom(0.0f, 1.0f) < 0.2f)
                    *c += PartRandom(-5.0f, 5.0f);
            m.SetTranslation(p);
            node->SetLocalTransform(m);
        };
        shake(camera);
        if (camera->target)
            shake(camera->target);
    }
    qarScene::RenderView(camera, target, time);
}

void SkySurfPart::DrawFlare(qarRenderContext* target)
{
    // Cleared first, so that each early return below reports no flare.
    flareDrawn = 0;
    if (!lastViewCamera || closing != None)
        return;
    qarVector s;
    lastViewCamera->viewProjection.TransformPoint(sun->world.Translation(), s);
    // A sun behind the eye would still divide to a plausible screen position; the negated test
    // also turns away a NaN.
    if (!(s.z > 0.0f))
        return;
    const float px = s.x / s.z, py = s.y / s.z;
    const float w = float(target->viewWidth), h = float(target->viewHeight);
    if (!(px >= 0.0f && px < w && py >= 0.0f && py < h))
        return;
    // The lenses lie on the line from the sun through the view's centre: scale 1 sits on the sun,
    // negative scales on the far side. With w = 320 and the sun at x = 260, dx is 100, so the
    // first lens is centred at 260 and the last, scale -0.9, at 70.
    const float dx = px - w / 2, dy = py - h / 2;
    // r is 0 at the centre and 1 at 200 pixels, the distance to a corner of a 320 x 240 view, so
    // the Fade value below runs from 0.7 down to 0.5.
    const float r = std::sqrt(dx * dx + dy * dy) / 200.0f;
    for (int i = 0; i < kLensCount; ++i) {
        const float iw = float(lenses[i]->GetWidth()), ih = float(lenses[i]->GetHeight());
        target->BlitAdditiveKeyed(lenses[i], int(dx * kLensScales[i] - iw * 0.5f + w / 2),
                                  int(dy * kLensScales[i] - ih * 0.5f + h / 2));
    }
    // Up to 0.2 brighter with the sun in the middle.
    target->Fade(0.5f + 0.2f * (1.0f - r));
    flareDrawn = 1;
}

void SkySurfPart::DrawClosing(qarRenderContext* target)
{
    // A syncFlag31 that comes during Whitening is not read there; it stays set and starts the
    // slide on the frame after Held is reached.
    if (closing == None && syncFlag31.load()) {
        syncFlag31 = 0;
        closing = Whitening;
        closingFade.Restart(175.0f, 0.5f);
    }
    if (closing == Sliding) {
        // As b falls from 240 to 0 the picture's top moves from row 0 to row 240, off the bottom.
        // The next syncFlag31 ends the part even if the slide is still under way.
        const int b = int(closingFade.Value());
        target->Clear();
        target->Blit(closingPicture, 0, 240 - b);
        if (syncFlag31.load()) {
            syncFlag31 = 0;
            closing = Finished;
        }
    }
    if (closing == Held && syncFlag31.load()) {
        syncFlag31 = 0;
        closing = Sliding;
        closingFade.Restart(240.0f, 0.5f);
    }
    if (closing == Whitening) {
        const int b = int(closingFade.Value());
        // The amount grows from 0.5 at b = 175 to 1.0 at b = 0.
        PartWhiten(target, 0.5f + float(175 - b) / 350.0f);
        if (b == 0) {
            closing = Held;
            closingFade.Restart(0.5f, 0.2f);
        }
        // Strips slide in from both sides and interlock as b falls to 0.
        for (int y0 = 0; y0 < 240; y0 += 60) {
            // Each row is 145 + 175 = 320 wide, with the seam at 145 and 175 in turn, which makes
            // the interlocking teeth. At b = 100 the left pieces start at -100 and the right ones
            // at 245 and 275.
            target->Blit(closingPicture, -b, y0, 0, y0, 145, 30);
            target->Blit(closingPicture, -b, y0 + 30, 0, y0 + 30, 175, 30);
            target->Blit(closingPicture, 145 + b, y0, 145, y0, 175, 30);
            target->Blit(closingPicture, 175 + b, y0 + 30, 175, y0 + 30, 145, 30);
        }
    }
}

void SkySurfPart::DrawOverlay(qarRenderContext* target, qarFileBitmap* picture)
{
    target->DarkenAlternateLines();
    // A new glow width each frame makes the picture flicker. The cast drops the fraction, so a
    // draw between -1 and 1 gives 0 and no glow.
    const int b = std::abs(int(PartRandom(-30.0f, 30.0f)));
    if (b != 0)
        target->BlitGlowHorizontal(picture, 0, 0, 0, 0, b);
    target->BlitAdditiveKeyed(picture, 0, 0);
}

void SkySurfPart::EndFrame(float)
{
    qarRenderContext* target = view_ ? view_ : context;
    // Drawn before the viewport is reset, as it measures the framed view, and before the tint, so
    // that the flare is tinted too.
    DrawFlare(target);
    if (monochrome) {
        target->ResetViewport();
        // The table is indexed by 16-bit pixels, so at another pixel size the loop does not run
        // and the picture keeps its colours.
        for (uint32_t y = 0; target->bytesPerPixel == 2 && y < target->viewHeight; ++y) {
            auto* row = reinterpret_cast<uint16_t*>(target->drawBuffer + int64_t(target->viewY + y) * target->pitch) +
                        target->viewX;
            // p = tint[p]
            for (uint32_t x = 0; x < target->viewWidth; ++x)
                row[x] = tint[row[x]];
        }
        if (!captionShown) {
            // The glow narrows as v falls; at 0 the sharp captions take over, in the same frame.
            const int v = int(captionFade.Value());
            if (v != 0) {
                target->BlitGlowHorizontal(captionBottom, 0, 72, 0, 0, v);
            } else {
                captionShown = 1;
                syncFlag20 = 1;  // flashes below
            }
        }
        if (captionShown) {
            target->BlitKeyed(captionTop, 66, 70);
            // The cast cuts towards zero, so the lower caption mostly jitters by -1, 0 or 1 pixel
            // on each axis.
            target->BlitKeyed(captionBottom, int(2.0f * PartRandom(-1.0f, 1.0f)),
                              71 + int(2.0f * PartRandom(-1.0f, 1.0f)));
        }
    }
    DrawClosing(target);
    if (syncFlag32.load()) {
        syncFlag32 = 0;
        overlayMode1 = !overlayMode1;
    }
    if (syncFlag33.load()) {
        syncFlag33 = 0;
        overlayMode2 = !overlayMode2;
    }
    // One mask serves both overlays. The side pieces start below the top piece, and the right and
    // bottom ones are set against the edges of a 320 x 240 screen.
    if (overlayMode1 || overlayMode2) {
        const int top = int(maskTop->GetHeight());
        target->BlitKeyed(maskLeft, 0, top);
        target->BlitKeyed(maskRight, 320 - int(maskRight->GetWidth()), top);
        target->BlitKeyed(maskTop, 0, 0);
        target->BlitKeyed(maskBottom, 0, 240 - int(maskBottom->GetHeight()));
    }
    if (overlayMode1)
        DrawOverlay(target, overlay1);
    if (overlayMode2)
        DrawOverlay(target, overlay2);
    // Read after the caption code, so that the flash it asks for starts in this same frame.
    if (syncFlag20.load()) {
        syncFlag20 = 0;
        flash.Start(0.5f, 0.3f);
    }
    flash.Draw(target);
}
