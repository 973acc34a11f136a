#include "parts/BabyPart.h"

#include "assets/qarFileBitmap.h"
#include "parts/DemoSync.h"
#include "parts/PartPictures.h"
#include "render/qarRenderContext.h"

BabyPart::BabyPart(qarRenderContext* context) : DemoPart(context, "baby.qar")
{
    over = PartLoadImage("over.jpg", false);
    for (int i = 0; i < 3; ++i)
        credits[i] = qarLoadImage(kCreditPictures[i].file, 0);
}

qarFileBitmap* BabyPart::CurrentCredit() const
{
    switch (creditCounter) {
    case 0: return credits[1];
    case 1: return credits[0];
    case 2: return credits[2];
    default: return nullptr;
    }
}

void BabyPart::Play(qarDevice*, int blended)
{
    {
        PartViewSaver saver;
        CheckCamera();
        syncFlag30 = 0;
        PlayFrames(blended, &syncFlag30);
    }
    // Out of white into the closing picture: level 0.5 down to 0 in 1.5 s. The command that
    // ended the scene is cleared; one heard from here on is the music's closing command.
    syncFlag30 = 0;
    const uint32_t t1 = PartNow();
    const auto level = [t1] {
        const float e = float(PartNow() - t1) * 0.001f;
        return e >= 1.5f ? 0.0f : 0.5f - e * (2.0f / 3.0f) * 0.5f;
    };
    for (;;) {
        context->Blit(over, 0, 0);
        const float l = level();
        if (l == 0.0f) {
            context->Present();
            return;
        }
        PartWhiten(context, l + 0.5f);
        context->Present();
    }
}

void BabyPart::EndFrame(float)
{
    if (syncFlag31.load()) {
        syncFlag31 = 0;
        if (creditCounter != 3)
            syncFlag20 = 1;  // a flash with each change
        // Past 3 the counter may keep rising: no credit is shown and no flash is raised.
        ++creditCounter;
    }
    if (qarFileBitmap* credit = CurrentCredit()) {
        // Shakes by up to 8 pixels around (0, 142).
        const int dx = int(8.0f * PartRandom(-1.0f, 1.0f));
        const int dy = int(8.0f * PartRandom(-1.0f, 1.0f));
        context->BlitAdditiveKeyed(credit, dx, 142 + dy);
    }
    if (syncFlag20.load()) {
        syncFlag20 = 0;
        flash.Start(0.5f, 0.3f);
    }
    flash.Draw(context);
}
