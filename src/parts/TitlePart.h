#pragma once
// TitlePart: the opening of the main sequence in three stages, each ended by a syncFlag31 of
// the music: the title scene with flashes growing on every beat; the count-down "3", "2", "1"
// over the explosion part's zoom, each number on a disc that dissolves along a gradient; the
// title picture, held until the music moves on.

#include "parts/DemoPart.h"

#include <vector>

class qarFileBitmap;
class qarNode;

class TitlePart : public DemoPart {
public:
    explicit TitlePart(qarRenderContext* context);

    void Play(qarDevice* device, int blended) override;
    void EndFrame(float time) override;

    // The gradient picture becomes the disc without the pixels whose mask is below threshold
    // (0: the whole disc, 64: only where the gradient has no green).
    void Wipe(int threshold);

    qarNode* text01;
    qarNode* text02;
    qarFileBitmap* numbers[3];  // "3go.gif", "2go.gif", "1go.gif"
    qarFileBitmap* disc;
    qarFileBitmap* gradient;
    qarFileBitmap* title;
    // One byte per disc pixel: 64 - the gradient's 6-bit green, so 0-64.
    std::vector<uint8_t> mask;
    PartFlash flash;
    float beat = 0.0f;  // amplitude of the next beat's flash
    int count = 0;      // count-down beats so far

protected:
    void BeginFrame(float time) override;

private:
    void CountDown();
};
