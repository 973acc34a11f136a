#pragma once
// GreetingsPart: the greetings scene with the logos of 34 crafts shown one at a time at changing
// heights; each syncFlag31 brings the next logo and pushes the previous one out as a widening
// glow; syncFlag20 flashes; syncFlag30 (or the scene's end) ends the part.

#include "parts/DemoPart.h"
#include "parts/PartPictures.h"

class qarFileBitmap;

class GreetingsPart : public DemoPart {
public:
    static constexpr int kHeightCount = 16;
    static constexpr int kHeights[kHeightCount] = {50,  120, 160, 80,  10, 190, 90,  140,
                                                   180, 20,  102, 150, 91, 30,  190, 140};

    explicit GreetingsPart(qarRenderContext* context);

    void Play(qarDevice* device, int blended) override;
    void EndFrame(float time) override;

    qarFileBitmap* logos[kGreetingLogoCount];
    int logoIndex = 0;                  // the logo shown
    int heightIndex = 0;                // the height the next logo takes
    float y = 0.0f;                     // the shown logo's height
    qarFileBitmap* previous = nullptr;  // the logo being pushed out, if any
    float previousY = 0.0f;
    LinearFade pushOut{100.0f, 0.4f};
    PartFlash flash;
};
