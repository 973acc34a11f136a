/*
 * Loads the logos once, then in EndFrame acts on the sync flags and draws the shown logo, the
 * outgoing one's glow and the flash, in that order.
 */
#include "parts/GreetingsPart.h"

#include "assets/qarFileBitmap.h"
#include "parts/DemoSync.h"
#include "render/qarRenderContext.h"

GreetingsPart::GreetingsPart(qarRenderContext* context) : DemoPart(context, "greats.qar")
{
    for (int i = 0; i < kGreetingLogoCount; ++i)
        logos[i] = PartLoadImage(kGreetingLogos[i].file, false);
}

void GreetingsPart::Play(qarDevice*, int blended)
{
    PartViewSaver saver;
    CheckCamera();
    // Cleared before playing, so that a flag left set earlier does not end the part at once.
    syncFlag30 = 0;
    PlayFrames(blended, &syncFlag30);
}

void GreetingsPart::EndFrame(float)
{
    if (syncFlag31.load()) {
        syncFlag31 = 0;
        // The old logo and height are saved before the index and y move on.
        previous = logos[logoIndex];
        previousY = y;
        pushOut.Restart(50.0f, 0.9f);
        logoIndex = (logoIndex + 1) % kGreetingLogoCount;
        y = float(kHeights[heightIndex]);
        // The first sync shows logo 1 at height 50; 34 steps later it returns at 160, since 34 %
        // 16 is 2.
        heightIndex = (heightIndex + 1) % kHeightCount;
    }
    // The logo shakes by up to 8 pixels.
    const int dx = int(8.0f * PartRandom(-1.0f, 1.0f));
    const int dy = int(8.0f * PartRandom(-1.0f, 1.0f));
    context->BlitAdditiveKeyed(logos[logoIndex], dx, dy + int(y));
    if (previous) {
        // Radius 50 to 100 in 0.9 s, then 100 until the next logo.
        const float c = pushOut.Value();
        context->BlitGlowHorizontal(previous, 0, int(previousY), 0, 0, 100 - int(c));
    }
    if (syncFlag20.load()) {
        syncFlag20 = 0;
        flash.Start(0.5f, 0.3f);
    }
    flash.Draw(context);
}
