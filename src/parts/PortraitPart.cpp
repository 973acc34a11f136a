/*
 * Shows two pictures in turn, redrawing the current one and the flash over it each frame until
 * syncFlag30 is heard.
 */
#include "parts/PortraitPart.h"

#include "assets/qarFileBitmap.h"
#include "parts/DemoSync.h"
#include "parts/PartPictures.h"
#include "render/qarRenderContext.h"

PortraitPart::PortraitPart() : DemoPart(nullptr, nullptr)
{
    for (int i = 0; i < 2; ++i)
        portraits[i] = PartLoadImage(kPortraitPictures[i].file, false);
}

void PortraitPart::Show(qarRenderContext* target)
{
    // The constructor gives DemoPart a null context, so this must precede EndFrame, which draws
    // the flash into it.
    context = target;
    syncFlag30 = 0;
    for (qarFileBitmap* portrait : portraits) {
        while (!PartHeard(syncFlag30)) {
            context->Blit(portrait, 0, 0);
            EndFrame(0.0f);
            context->Present();
        }
        // Left set, the flag would end the second portrait at once.
        syncFlag30 = 0;
    }
}

void PortraitPart::EndFrame(float)
{
    if (syncFlag20.load()) {
        syncFlag20 = 0;
        flash.Start(0.5f, 3.0f);
    }
    flash.Draw(context);
}
