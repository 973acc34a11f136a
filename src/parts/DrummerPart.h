#pragma once
// DrummerPart: the closing part. A drummer at his kit plays along to his own module, "drums.xm":
// at construction the part reads the module's notes and keys the sticks and arms so that each
// stick meets its drum when the note sounds (DrummerScore, DrummerRig); while it plays, the
// module's sync commands cut between cameras, re-anchor the scene time to the music and drive
// the picture effects (scroll, split windows, shake, television, flashes, glow) and the overlay
// (words, captions, noise, invert, the end picture).

#include "parts/DampedWave.h"
#include "parts/DemoPart.h"
#include "parts/DrummerRig.h"
#include "parts/DrummerScore.h"
#include "parts/DrummerSync.h"
#include "parts/LinearFade.h"
#include "sound/qarSound.h"

#include <memory>
#include <vector>

class qarBitmap;
class qarCamera;
class qarFileBitmap;

// The picture effects the last frame drew.
struct DrummerShown {
    int layout = -1;            // split-window layout 0-2, or -1
    int shakeJump = 0;          // the letterbox of a shake jump: |jump| (0: none)
    int glowRadius = 0;         // the drummer's glow (0: none)
    bool tv = false;            // the television picture
    bool roomFlash = false;     // the room flashed white
    bool flashEnd = false;      // the room flash's last picture shown again
    bool noise = false;         // the shake's noise over the picture
    bool overlayFlash = false;  // the whole picture flashed white
    bool inverted = false;
};

class DrummerPart : public DemoPart {
public:
    explicit DrummerPart(qarRenderContext* context);
    ~DrummerPart() override;

    // Starts the drum module, waits for its first sync command and plays to the module's end.
    void Play(qarDevice* device, int blended) override;
    // The scene's animation, then the body work (hit lists, cymbals, beater, head).
    void AnimateAll(float time) override;
    // The overlay: end picture, flashes, words, noise, captions, invert.
    void EndFrame(float time) override;

    // The picture effects of one frame; they end with the frame's RenderView calls.
    void DrawEffects(float time);

    DrummerSync sync;  // written by the drum module's sync callback
    std::unique_ptr<DrummerScore> score;
    DrummerRig rig;
    float measuredFrameRate = 30.0f;  // frames drawn per second since Play began
    DrummerShown shown;               // what the last frame drew

private:
    void ClearFrame();
    void ShowRoom(int visible);
    void ShowAll(int visible);
    // A jump of the picture in [-20, 20], taken with probability p per frame (always for p >= 1).
    float Jump(float p);
    // A burst of glow: while fade runs, a jump in [-20, 20] every frame; after it, a jump taken
    // with probability 3 / frame rate starts a new burst (fade restarted for 0.5 +- 0.25 s).
    // True while the burst is on, with its jump.
    bool Burst(LinearFade& fade, float& jump);
    void ResetView();  // the whole frame and aspect 1

    // The picture effects, in the order DrawEffects takes them. Those that return a bool have
    // drawn the frame's views when they return true.
    void ScrollBanner();            // the banner behind the drummer while the scroll is on
    bool SplitWindows(float time);  // the layout step and the split-window views
    void ShakeWindow();             // the shake's letterbox (or its inset frame between jumps)
    void TelevisionWindow();        // the switched-off television's shrinking window
    bool RoomFlash(float time);     // the room flashed white under the drummer, and its end
    bool Glow(float time);          // the drummer's glow bursts
    // The drummer alone grabbed, the room drawn, the drummer's glow over it.
    void GlowPasses(int radius, float time);

    // The overlay's steps, in the order EndFrame takes them.
    void EndPicture();     // the end picture, once requested
    int StepWord();        // the word counter now; its step restarts the text fade
    void ShakeNoise();     // darkened lines and noise over the shaking picture
    void LayoutCaption();  // the split layout's caption, glowing in bursts
    void Word(int k);      // word k, sharpening from a glow
    void OverlayFlash();   // the whole picture's white flash
    // The whole frame's picture kept and put back (the room flash's last picture).
    void KeepPicture();
    void RestorePicture();

    MIDASmodule module_ = nullptr;
    MIDASmodulePlayHandle play_ = 0;
    qarCamera* cameras_[7] = {};
    qarCamera* camera_ = nullptr;
    qarNode* room_[3] = {};  // "Shape05", "plafond01", "sol01"

    qarFileBitmap* noise_[3] = {};
    qarFileBitmap* banner_ = nullptr;  // "virtual.gif"
    qarFileBitmap* words_[DrummerSync::kWords] = {};
    int wordY_[DrummerSync::kWords] = {};
    qarFileBitmap* end_ = nullptr;
    qarFileBitmap* watchIt_ = nullptr;  // not held
    qarFileBitmap* captions_[3] = {};
    std::unique_ptr<qarBitmap> grab_;  // the glow's copy of the frame
    // The picture of the last room-flash frame before the overlay (surface rows without gaps):
    // the frame the flash ends on shows it again.
    std::vector<uint8_t> flashPicture_;

    LinearFade shakeFade_, glowFade_, flashFade_, tvWidthFade_, tvHeightFade_, captionFade_;
    LinearFade overlayFlashFade_, textFade_;
    std::unique_ptr<LinearFade> scrollFade_;  // while the scroll is on
    DampedWave xWave_, yWave_;

    int layout_ = -1;
    int splitMode_ = 0, scrollMode_ = 0, tvMode_ = 0, flashMode_ = 0, endPicture_ = 0;
    int overlayFlash_ = 1;
    bool overlayStarted_ = false;
    int noiseIndex_ = 0;
};
