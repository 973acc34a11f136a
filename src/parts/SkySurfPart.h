#pragma once
// SkySurfPart: the sky-surfer scene through a shaking camera, a lens flare following the sun, a
// tinted monochrome framed view with two captions (toggled by syncFlag30), two glowing picture
// overlays in a mask frame (syncFlag32, syncFlag33), flashes on syncFlag20, and a closing
// sequence on three syncFlag31: whiten and assemble a picture from sliding strips, slide it
// away, end. Draws through a render context of its own made for the device.

#include "parts/DemoPart.h"

#include <memory>
#include <vector>

class qarFileBitmap;
class qarNode;

class SkySurfPart : public DemoPart {
public:
    enum Closing { None, Whitening, Held, Sliding, Finished };
    static constexpr int kLensCount = 7;
    static constexpr float kLensScales[kLensCount] = {1.0f, 0.8f, 0.2f, -0.05f, -0.1f, -0.3f, -0.9f};
    static constexpr float kLoopEnd = 1220.0f;  // 760 + 530 - 70

    // The loop's time t in scene frames -> the camera's time (70 frames skipped from 530 on) and
    // the members' time (from the beginning again past 760).
    static void MapTime(float t, float& cameraTime, float& memberTime);
    // RGB565 -> its tinted grey: e = (G + 2R + 2B) / 3 spread over the three channels.
    static uint16_t Tint(uint16_t p);

    explicit SkySurfPart(qarRenderContext* context);

    void Play(qarDevice* device, int blended) override;
    void RenderView(qarCamera* camera, qarRenderContext* target, float time) override;
    void EndFrame(float time) override;

    qarNode* sun;
    qarFileBitmap* lenses[kLensCount];
    qarFileBitmap *captionTop, *captionBottom, *closingPicture;
    qarFileBitmap *maskLeft, *maskRight, *maskTop, *maskBottom;
    qarFileBitmap *overlay1, *overlay2;
    std::vector<uint16_t> tint;  // 65,536 entries
    PartFlash flash;
    LinearFade captionFade, closingFade;
    int monochrome = 0, captionShown = 0, overlayMode1 = 0, overlayMode2 = 0;
    int closing = None;
    int flareDrawn = 0;  // the last frame drew the flare

private:
    void DrawFlare(qarRenderContext* target);
    void DrawClosing(qarRenderContext* target);
    void DrawOverlay(qarRenderContext* target, qarFileBitmap* picture);
    qarRenderContext* view_ = nullptr;  // the context of Play while it runs
};
