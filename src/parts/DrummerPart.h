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
    int layout = -1;          // split-window layout 0-2, or -1
    int shakeJump = 0;        // the letterbox of a shake jump: |jump| (0: none)
    int glowRadius = 0;       // the drummer's glow (0: none)
    bool tv = false;          // the television picture
    bool roomFlash = false;   // the room flashed white
    bool flashEnd = false;    // the room flash's last picture shown again
    bool noise = false;       // the shake's noise over the picture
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
    void GlowPasses(int radius, float time);
    // The whole frame's picture kept and put back (the room flash's last picture).
    void KeepPicture();
    void RestorePicture();

    MIDASmodule module_ = nullptr;
    MIDASmodulePlayHandle play_ = 0;
    qarCamera* cameras_[7] = {};
    qarCamera* camera_ = nullptr;
    qarNode* room_[3] = {};  // "Shape05", "plafond01", "sol01"

    qarFileBitmap* noise_[3] = {};
    qarFileBitmap* banner_ = nullptr;    // "virtual.gif"
    qarFileBitmap* words_[DrummerSync::kWords] = {};
    int wordY_[DrummerSync::kWords] = {};
    qarFileBitmap* end_ = nullptr;
    qarFileBitmap* watchIt_ = nullptr;  // not held
    qarFileBitmap* captions_[3] = {};
    std::unique_ptr<qarBitmap> grab_;    // the glow's copy of the frame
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
