#pragma once
// BabyPart: the last part of the main music. The baby scene plays with three credit pictures
// jittering low on the screen (each change and each accent flashing white); at syncFlag30 or
// the scene's end the frame comes out of white into the closing picture "over.jpg" in 1.5 s,
// which stays on screen for the drummer's loading.

#include "parts/DemoPart.h"

class qarFileBitmap;

class BabyPart : public DemoPart {
public:
    explicit BabyPart(qarRenderContext* context);

    void Play(qarDevice* device, int blended) override;
    void EndFrame(float time) override;

    // The credit the counter selects: 0 B, 1 A, 2 C, then none.
    qarFileBitmap* CurrentCredit() const;

    qarFileBitmap* over;
    qarFileBitmap* credits[3];  // A, B, C (decoded on first use)
    int creditCounter = 0;
    PartFlash flash;
};
