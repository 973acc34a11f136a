/*
 * Plays the drum module and draws the drummer scene in time with it. The constructor loads the
 * scene, score, pictures and module; Play starts the module and waits for its first command. From
 * then on DrummerSyncCallback feeds commands into sync, and each frame reads its anchor for the
 * scene time and its requests and modes for the effects. DrawEffects draws the view through the
 * effects in force, EndFrame adds the overlay, and both record in shown what the frame contains.
 */
#include "parts/DrummerPart.h"

#include "assets/qarBitmap.h"
#include "assets/qarFileBitmap.h"
#include "core/qarException.h"
#include "core/qarSystem.h"
#include "parts/DemoSync.h"
#include "parts/DrummerLayouts.h"
#include "render/qarRenderContext.h"
#include "scene/qarCamera.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The part whose module is playing; the sync callback has no user data.
std::atomic<DrummerSync*> gDrummerSync{nullptr};

// With no part registered the command reaches only the log. The clock is read here, at the
// command, so that scene time can be anchored to it.
void DrummerSyncCallback(unsigned value, unsigned, unsigned)
{
    if (DrummerSync* s = gDrummerSync.load())
        s->OnCommand(value, PartNow());
    DemoNoteSync(value, true);
}

// A bitmap whose pixels are made here (zeroed), not loaded: the glow's grab buffer.
class DrummerGrabBitmap : public qarBitmap {
public:
    DrummerGrabBitmap(uint32_t w, uint32_t h) : qarBitmap(w, h, 0, 0) {}
    void* GenerateBitmap(qarPixelFormat format) override
    {
        // Bytes per pixel, indexed by the format itself, so the order must follow the enum. The
        // RGB565 grab buffer takes 320 * 240 * 2 = 153600 bytes.
        static const size_t bytes[] = {1, 2, 2, 3, 4};
        if (format < QAR_PIXEL_8 || format > QAR_PIXEL_RGB32)
            return nullptr;
        return std::calloc(size_t(width) * height, bytes[format]);
    }
};

// Indexed by word step together with kWordY. A null entry is a step that shows no word.
const char* const kWordFiles[DrummerSync::kWords] = {
    "doyou.gif", "want.gif",  "toplay.gif", "drum2.gif", "likemy.gif", "bot.gif",  nullptr,       "dywpdlmb.gif",
    nullptr,     "doyou.gif", "want.gif",   "tobea.gif", "famous.gif", "rock.gif", "drummer.gif", nullptr};
const int kWordY[DrummerSync::kWords] = {0, 0, 66, 66, 150, 150, 0, 0, 0, 0, 0, 50, 50, 125, 176, 0};

// Cuts towards 0, so a jump between -1 and 1 counts as none.
int Trunc(float v) { return int(v); }

}  // namespace

DrummerPart::DrummerPart(qarRenderContext* context)
    : DemoPart(context, "batterie.qar"), shakeFade_(200.0f, 0.5f), glowFade_(1.0f, 2.0f), flashFade_(200.0f, 0.5f),
      tvWidthFade_(320.0f, 0.5f), tvHeightFade_(200.0f, 0.5f), captionFade_(1.0f, 2.0f), overlayFlashFade_(0.0f, 0.3f),
      textFade_(100.0f, 0.5f), xWave_(0.0f, 2.0f, 10.0f), yWave_(0.0f, 2.0f, 10.0f)
{
    rig.Build(*this);
    score = std::make_unique<DrummerScore>();
    DrummerHits hits{float(frameRate)};
    rig.ConnectTracks(hits);
    DrummerReadPatternFile("drums.xm", float(frameRate), *score, hits);
    // The part lasts as long as the score, not the scene file.
    endFrame = score->endTime;
    sync.syncTimes = score->syncTimes;
    sync.syncCount = score->syncCount;

    room_[0] = FindNode("Shape05");
    room_[1] = FindNode("plafond01");
    room_[2] = FindNode("sol01");

    static const char* const noise[3] = {"noise1.jpg", "noise2.jpg", "noise3.jpg"};
    for (int i = 0; i < 3; ++i)
        noise_[i] = PartLoadImage(noise[i], true);
    banner_ = PartLoadImage("virtual.gif", true);
    for (int k = 0; k < DrummerSync::kWords; ++k) {
        wordY_[k] = kWordY[k];
        if (kWordFiles[k])
            words_[k] = PartLoadImage(kWordFiles[k], true);
    }
    end_ = PartLoadImage("end.gif", true);
    // Not held, unlike the pictures around it, so the destructor has nothing to drop for it.
    watchIt_ = PartLoadImage("watchit.gif", false);
    for (int i = 0; i < 3; ++i)
        captions_[i] = PartLoadImage(drummerLayouts[i].caption, true);
    grab_ = std::make_unique<DrummerGrabBitmap>(320, 240);
    grab_->GetPixels(QAR_PIXEL_RGB565);
    flashPicture_.resize(size_t(context->surfaceWidth) * context->bytesPerPixel * context->surfaceHeight);

    // Last, so that nothing above can leave it loaded: the module the sound library plays.
    module_ = MIDASloadModule("drums.xm");
    if (!module_)
        throw qarFileException(MIDASgetLastError().c_str());
}

DrummerPart::~DrummerPart()
{
    if (play_) {
        // Listening ends before the play does; otherwise DemoHeard could take the stop for the
        // music's end.
        DemoStopListening(play_);
        MIDASstopModule(play_);
    }
    DrummerSync* mine = &sync;
    // Unregisters this part while sync still exists, and only if it is the one registered: a part
    // that has taken its place stays.
    gDrummerSync.compare_exchange_strong(mine, nullptr);
    if (module_)
        MIDASfreeModule(module_);
    // A word image may stand twice in the table; each was held once per entry.
    for (qarFileBitmap* b : noise_)
        PartDropImage(b);
    PartDropImage(banner_);
    for (qarFileBitmap* b : words_)
        PartDropImage(b);
    PartDropImage(end_);
    for (qarFileBitmap* b : captions_)
        PartDropImage(b);
    if (grab_)
        grab_->ReleasePixels(QAR_PIXEL_RGB565);
}

void DrummerPart::ClearFrame()
{
    context->Clear();
    context->ResetSpanLists();
}

// Copies row by row, because the surface's pitch can differ from the packed rows of flashPicture_.
void DrummerPart::KeepPicture()
{
    const size_t row = size_t(context->surfaceWidth) * context->bytesPerPixel;
    for (uint32_t y = 0; y < context->surfaceHeight; ++y)
        std::memcpy(&flashPicture_[y * row], context->drawBuffer + ptrdiff_t(y) * context->pitch, row);
}

void DrummerPart::RestorePicture()
{
    const size_t row = size_t(context->surfaceWidth) * context->bytesPerPixel;
    for (uint32_t y = 0; y < context->surfaceHeight; ++y)
        std::memcpy(context->drawBuffer + ptrdiff_t(y) * context->pitch, &flashPicture_[y * row], row);
}

void DrummerPart::ShowRoom(int visible)
{
    for (qarNode* n : room_)
        if (n)
            n->visible = visible;
}

// Also changes the room nodes that are meshes, so the order counts: ShowAll(1) then ShowRoom(0)
// leaves the room hidden, while the reverse shows it again.
void DrummerPart::ShowAll(int visible)
{
    for (qarNode* n : nodes)
        if (n->Cast(KindMesh))
            n->visible = visible;
}

// A jump comes with probability p. Callers pass a rate divided by measuredFrameRate: 3 at 60
// frames per second gives 0.05 a frame, so about three jumps a second however fast frames are
// drawn.
float DrummerPart::Jump(float p)
{
    if (p >= 1.0f || PartRandom(0.0f, 1.0f) < p)
        return PartRandom(-20.0f, 20.0f);
    return 0.0f;
}

void DrummerPart::AnimateAll(float time)
{
    qarScene::AnimateAll(time);
    rig.AnimateBody(time, float(frameRate), *score);
}

void DrummerPart::Play(qarDevice*, int blended)
{
    static const int numbers[] = {1, 2, 3, 4, 6, 7};
    static const char* const names[] = {"Camera01", "Camera02", "Camera03", "Camera04", "Camera06", "Camera07"};
    for (int i = 0; i < 6; ++i) {
        qarNode* n = FindNode(names[i]);
        // Camera05 is not looked up, so slot 4 gets nothing here. A node that is not a camera
        // gives null as well.
        cameras_[numbers[i] - 1] = n ? static_cast<qarCamera*>(n->Cast(KindCamera)) : nullptr;
    }
    camera_ = cameras_[0] ? cameras_[0] : CameraAt(0);

    // Registered before the module starts, so its first command already finds sync. Background
    // play is halted until the callback is set, so no row is played without it.
    gDrummerSync.store(&sync);
    MIDASstopBackgroundPlay();
    play_ = MIDASplayModule(module_, 0);
    if (play_) {
        MIDASsetMusicSyncCallback(play_, DrummerSyncCallback);
        DemoListenTo("drums.xm", play_, sync.anyFlag);
    }
    MIDASstartBackgroundPlay(0);

    PartViewSaver saved;
    // The part starts with the module's first sync command; a module without any (or one the
    // library could not start) starts the part at once on the clock instead of waiting for ever.
    if (play_ && score->syncCount > 0) {
        sync.anyFlag.store(0);
        PartWaitFor(sync.anyFlag);
    } else {
        sync.anchor.store(DrummerAnchor{0.0f, PartNow()});
    }
    const float rate = float(frameRate) / 1000.0f;
    uint32_t now = PartNow();
    DrummerAnchor at = sync.Anchor();
    // Scene time is the last command's time plus the clock time since: with a frameRate of 30, an
    // anchor of 100 set 500 ms ago gives 115.
    float time = at.time + float(now - at.clockMs) * rate;
    uint32_t prevNow = now;
    const uint32_t measureStart = now;
    int frames = 0;
    while (time < float(endFrame)) {
        now = PartNow();
        ++frames;
        const float elapsed = float(now - measureStart) * 0.001f;
        // The mean over the whole loop so far. When no time has passed yet, the huge rate makes a
        // random jump next to impossible.
        measuredFrameRate = elapsed > 0 ? float(frames) / elapsed : 1e9f;
        camera_ = DrummerChooseCamera(cameras_, sync.camera.load(), camera_);
        qarCurrentCamera = camera_;
        // Extrapolated from the last command by the time since, plus one frame's duration.
        at = sync.Anchor();
        time = at.time + (float(now - at.clockMs) + float(now - prevNow)) * rate;
        prevNow = now;
        AnimateAll(time);
        qarCurrentSystem->ResetArena();
        qarCurrentSystem->ResetNodes();
        context->ResetSpanLists();
        DrawEffects(time);
        EndFrame(time);
        PresentFrame(blended);
    }
}

// Draws the frame in two passes so that only the drummer glows. He is drawn alone on the cleared
// frame and grabbed; then the room is drawn and the grabbed picture laid over it, spread
// vertically by radius. The hiding is undone at the end for the next frame.
void DrummerPart::GlowPasses(int radius, float time)
{
    ShowRoom(0);
    ClearFrame();
    RenderView(camera_, context, time);  // the drummer alone
    context->GrabToBitmap(grab_.get(), 0, 0);
    ShowAll(0);
    ShowRoom(1);
    RenderView(camera_, context, time);  // the room around him
    context->BlitGlowVertical(grab_.get(), 0, 0, 0, 0, radius, 0, 0);
    ShowAll(1);
    shown.glowRadius = radius;
}

// Tells whether this frame has the effect, and by how much. fade serves only as a timer: while it
// runs, each frame takes a new jump; once it is over, a jump of at least one pixel, tried for
// about three times a second, starts it again for 0.25 to 0.75 s. On a true return the jump may
// still be under a pixel.
bool DrummerPart::Burst(LinearFade& fade, float& jump)
{
    if (Trunc(fade.Value()) != 0) {
        jump = PartRandom(-20.0f, 20.0f);
        return true;
    }
    jump = Jump(3.0f / measuredFrameRate);
    if (Trunc(jump) == 0)
        return false;
    fade.Restart(200.0f, 0.5f + PartRandom(-0.25f, 0.25f));
    return true;
}

void DrummerPart::ResetView()
{
    context->ResetViewport();
    context->aspect = 1.0f;
}

// The effects in their fixed order: the scroll under everything; split windows, which exclude
// the rest; the shake's and the television's windows; then the room flash, the glow, or one
// plain view.
void DrummerPart::DrawEffects(float time)
{
    shown = DrummerShown{};
    ScrollBanner();
    if (SplitWindows(time))
        return;
    ShakeWindow();
    TelevisionWindow();
    // Each returns true when it has filled the picture itself, so a room flash holds the glow back
    // and the plain view is drawn only when neither did.
    if (RoomFlash(time) || Glow(time))
        return;
    RenderView(camera_, context, time);
}

void DrummerPart::ScrollBanner()
{
    // exchange reads and clears in one step, so a command arriving meanwhile is not lost.
    if (sync.scrollRequest.exchange(0)) {
        scrollMode_ = !scrollMode_;
        if (scrollMode_) {
            scrollFade_ = std::make_unique<LinearFade>(1585.0f, 2.0f);
            ShowRoom(0);
        } else {
            scrollFade_.reset();
            ShowRoom(1);
        }
    }
    if (scrollMode_) {
        // With the room hidden the old picture could show through, so the frame is cleared. The
        // banner runs from x = 1585 - 1265 = 320, the right edge, to -1265 in 2 s.
        ClearFrame();
        context->Blit(banner_, Trunc(scrollFade_->Value()) - 1265, 0);
    }
}

bool DrummerPart::SplitWindows(float time)
{
    if (sync.layoutRequest.exchange(0)) {
        layout_ = (layout_ + 1) % DRUMMER_LAYOUTS;
        // The wobble starts 50 pixels wide. At 2 Hz with damping 0.15 it has stopped in x after 1
        // / 0.15 = 6.7 periods, or 3.3 s.
        xWave_.Restart(50.0f, 2.0f, 0.15f);
        yWave_.Restart(50.0f, 2.3f, 0.15f);
        splitMode_ = DrummerLayoutSplits(layout_);
        if (!splitMode_)
            ResetView();
    }
    if (!splitMode_)
        return false;
    ResetView();
    ClearFrame();
    const int fw = int(context->surfaceWidth), fh = int(context->surfaceHeight);
    DrummerApplyWindow(*context, DrummerSplitWindow(layout_, Trunc(xWave_.Value()), Trunc(yWave_.Value()), fw, fh));
    if (layout_ == 1) {
        // The room inside the window, the drummer over the whole frame, out of it.
        ShowAll(0);
        ShowRoom(1);
        RenderView(camera_, context, time);
        context->ResetViewport();
        ShowAll(1);
        ShowRoom(0);
        RenderView(camera_, context, time);
        ShowAll(1);
    } else {
        RenderView(camera_, context, time);
    }
    shown.layout = layout_;
    return true;
}

void DrummerPart::ShakeWindow()
{
    if (!sync.shakeMode.load())
        return;
    // While the fade runs every frame takes a jump (often 0); after it a non-zero jump starts a
    // new one. A jump letterboxes the cleared frame; between jumps the picture keeps its frame.
    const bool shaking = Trunc(shakeFade_.Value()) != 0;
    const int a = std::abs(Trunc(Jump(1.5f / measuredFrameRate)));
    if (!shaking && a == 0) {
        // The steady window leaves 10 pixels free on each side of a 320 x 240 frame.
        DrummerApplyWindow(*context, DrummerWindow{10, 10, 300, 220, 1.0f});
        return;
    }
    if (!shaking)
        shakeFade_.Restart(200.0f, 0.5f + PartRandom(-0.25f, 0.25f));
    context->ResetViewport();
    ClearFrame();
    DrummerApplyWindow(*context, DrummerLetterbox(a, int(context->surfaceWidth), int(context->surfaceHeight)));
    shown.shakeJump = a;
}

void DrummerPart::TelevisionWindow()
{
    if (sync.tvRequest.exchange(0)) {
        tvMode_ = !tvMode_;
        if (tvMode_) {
            // The height is gone after 0.35 s while the width takes 1 s, so the picture shrinks to
            // a flat line and then to a dot.
            tvWidthFade_.Restart(320.0f, 1.0f);
            tvHeightFade_.Restart(240.0f, 0.35f);
        } else {
            ResetView();
        }
    }
    if (!tvMode_)
        return;
    context->ResetViewport();
    ClearFrame();
    const int w = Trunc(tvWidthFade_.Value()), h = Trunc(tvHeightFade_.Value());
    DrummerApplyWindow(*context, DrummerTvWindow(w, h, int(context->surfaceWidth), int(context->surfaceHeight)));
    shown.tv = true;
}

bool DrummerPart::RoomFlash(float time)
{
    if (sync.flashRoomRequest.exchange(0)) {
        flashMode_ = 1;
        flashFade_.Restart(0.5f, 0.5f);
    }
    if (!flashMode_)
        return false;
    const float v = flashFade_.Value();
    if (v > 0) {
        // The room flashes white, the drummer over it does not.
        ShowAll(0);
        ShowRoom(1);
        ClearFrame();
        RenderView(camera_, context, time);
        // Its place between the two views keeps the drummer out of the whitening. v falls from
        // 0.5, so the level goes from 1.0 towards 0.5.
        PartWhiten(context, v + 0.5f);
        ShowAll(1);
        ShowRoom(0);
        RenderView(camera_, context, time);
        ShowRoom(1);
        // Kept on every flash frame, as it is not known beforehand which one will be the last.
        KeepPicture();
        shown.roomFlash = true;
    } else {
        // The flash is over: this frame shows its last picture again (whatever the effects
        // before it cleared), with this frame's overlay: still the flash's picture.
        flashMode_ = 0;
        RestorePicture();
        // Counted by hand, because the restored picture shows the flash without a call to
        // PartWhiten.
        ++gPartFlashes;
        shown.flashEnd = true;
    }
    return true;
}

bool DrummerPart::Glow(float time)
{
    if (!sync.glowMode.load())
        return false;
    float j = 0;
    // Both branches draw the view, hence the true below. The jump's size, at most 20, becomes the
    // glow radius.
    if (Burst(glowFade_, j))
        GlowPasses(std::abs(Trunc(j)), time);
    else
        RenderView(camera_, context, time);
    return true;
}

// The overlay over the finished picture, in its fixed order.
void DrummerPart::EndFrame(float)
{
    // These fades have been running since the part was built, long before its first frame, so they
    // are started afresh here.
    if (!overlayStarted_) {
        overlayStarted_ = true;
        overlayFlashFade_.Restart(0.0f, 0.3f);
        textFade_.Restart(100.0f, 0.5f);
    }
    EndPicture();
    if (sync.flashFlag.exchange(0)) {
        overlayFlash_ = 1;
        overlayFlashFade_.Restart(0.5f, 0.3f);
    }
    const int k = StepWord();
    ShakeNoise();
    // The effects may have left a smaller window; the texts from here on are placed on the whole
    // frame.
    context->ResetViewport();
    LayoutCaption();
    Word(k);
    // Shakes by up to 10 pixels each way around x = 0, y = 50, with new random numbers in each
    // frame.
    if (sync.captionMode.load())
        context->BlitAdditiveKeyed(watchIt_, Trunc(10 * PartRandom(-1, 1)), Trunc(10 * PartRandom(-1, 1)) + 50);
    OverlayFlash();
    if (sync.invertMode.load()) {
        // Comes last, so the words, captions and flashes are inverted too.
        context->Invert();
        shown.inverted = true;
    }
}

void DrummerPart::EndPicture()
{
    if (sync.endRequest.exchange(0))
        endPicture_ = 1;
    if (!endPicture_)
        return;
    context->ResetViewport();
    context->BlitAdditiveKeyed(end_, 160 - int(end_->GetWidth()) / 2, 120 - int(end_->GetHeight()) / 2);
}

int DrummerPart::StepWord()
{
    bool wordStep = false;
    const int k = sync.TakeWord(wordStep);
    // Only a new step restarts the fade, which Word uses as its glow radius: word 7 starts at 60
    // and takes 1 s to sharpen, while words 4, 5, 13 and 14 start at 100 and take 0.1 s.
    if (wordStep) {
        if (k == 4 || k == 5 || k == 13 || k == 14)
            textFade_.Restart(100.0f, 0.1f);
        else if (k == 7)
            textFade_.Restart(60.0f, 1.0f);
        else
            textFade_.Restart(100.0f, 0.3f);
    }
    return k;
}

void DrummerPart::ShakeNoise()
{
    if (!sync.shakeMode.load())
        return;
    noiseIndex_ = (noiseIndex_ + 1) % 3;
    context->DarkenAlternateLines();
    context->BlitAdditiveKeyed(noise_[noiseIndex_], 0, 0);
    shown.noise = true;
}

void DrummerPart::LayoutCaption()
{
    if (!splitMode_ || layout_ < 0 || layout_ >= 3)
        return;
    qarFileBitmap* caption = captions_[layout_];
    const int y = drummerLayouts[layout_].captionY;
    float j = 0;
    // One jump gives both numbers: -12.7 moves the caption to x = -12 with a radius of 12.
    if (Burst(captionFade_, j))
        context->BlitGlowHorizontal(caption, Trunc(j), y, 0, 0, std::abs(Trunc(j)));
    else
        context->BlitAdditiveKeyed(caption, 0, y);
}

void DrummerPart::Word(int k)
{
    // A step outside the table or on a null entry draws nothing.
    if (k < 0 || k >= DrummerSync::kWords || !words_[k])
        return;
    context->aspect = 1.0f;
    const float u = textFade_.Value();
    if (u != 0)
        context->BlitGlowHorizontal(words_[k], 0, wordY_[k], 0, 0, Trunc(u));
    else
        context->BlitAdditiveKeyed(words_[k], 0, wordY_[k]);
}

void DrummerPart::OverlayFlash()
{
    if (!overlayFlash_)
        return;
    const float v = overlayFlashFade_.Value();
    // The frame in which the fade reaches 0 only ends the flash; it is neither whitened nor marked
    // in shown.
    if (v != 0) {
        PartWhiten(context, v + 0.5f);
        shown.overlayFlash = true;
    } else {
        overlayFlash_ = 0;
    }
}
