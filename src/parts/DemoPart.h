#pragma once
// What the demo parts share: the part base on the scene (kept render context, no implicit
// clearing, the per-frame loop), the view recorded for overlays, the uniform random numbers,
// images decoded at construction, and the waits on the music's sync flags.
//
// Every part is built before the music starts and played once: everything slow (scene file,
// decoding) happens in the constructor, the loops only draw.

#include "parts/LinearFade.h"
#include "scene/qarScene.h"

#include <atomic>
#include <cstdint>

class qarBitmap;
class qarCamera;
class qarFileBitmap;
class qarRenderContext;

// The camera and context of the last view drawn by a part that records its views (portrait,
// bungee, sky-surf); their overlays draw through them. Null until such a view is drawn.
extern qarCamera* lastViewCamera;
extern qarRenderContext* lastViewContext;

// Every wait of a part on the music goes through gPartWaitFor: the one wait helper (DemoWaitFor,
// parts/DemoSync.h) unless a test drives the music itself. The flag is not cleared.
extern void (*gPartWaitFor)(const std::atomic<int32_t>& flag);
inline void PartWaitFor(const std::atomic<int32_t>& flag) { gPartWaitFor(flag); }
// For loops that draw until a flag: true once it is set. Throws the engine error of a music that
// has played to its end without it (DemoHeard), so that no loop waits for a command that will
// never come.
bool PartHeard(const std::atomic<int32_t>& flag);

// Uniform random number in [lo, hi] (one process-wide generator; the sequence need not repeat).
float PartRandom(float lo, float hi);

// Loads name through the image cache and decodes its RGB565 pixels now. hold: the pixels stay
// locked until PartDropImage (for pictures drawn every frame); otherwise they are given back at
// once and may be evicted and decoded again later.
qarFileBitmap* PartLoadImage(const char* name, bool hold);
void PartDropImage(qarBitmap* bitmap);  // gives back a held image's pixels; null is fine

// Every flash a part draws (beat and room flashes, a closing's whitening, a fade out of white)
// whitens the picture through PartWhiten (the context's Fade), which counts it: a frame shows a
// flash when gPartFlashes moved while it was drawn. Brightening that is part of a picture's look
// (sky-surf's lens flare) is not a flash and calls Fade itself.
extern uint32_t gPartFlashes;
void PartWhiten(qarRenderContext* target, float level);

// A white flash: once started, each Draw fades the frame towards white by the fade's value
// until it reaches 0, which ends the flash.
struct PartFlash {
    void Start(float amplitude, float duration)
    {
        active = 1;
        fade.Restart(amplitude, duration);
    }
    void Draw(qarRenderContext* target);
    LinearFade fade;  // created 1.0, 1.0 s
    int active = 0;
};

// Keeps the engine's current camera and render target, and puts them back when it goes.
class PartViewSaver {
public:
    PartViewSaver();
    ~PartViewSaver();
    PartViewSaver(const PartViewSaver&) = delete;
    PartViewSaver& operator=(const PartViewSaver&) = delete;

private:
    qarCamera* camera_;
    void* target_;
};

// The text thrown (as plain text) by a part whose scene has no camera at time 0.
inline constexpr const char* kNoCameraText = "No camera defined in the scene.";

class DemoPart : public qarScene {
public:
    // Loads sceneFile (null: the scene stays empty) through the pack, textures prepared now.
    DemoPart(qarRenderContext* context, const char* sceneFile);

    // Parts never clear the frame: what was there stays under the scene.
    void ClearTarget(qarRenderContext*) override {}

    qarRenderContext* context;  // not owned

protected:
    // Throws kNoCameraText unless the scene has a camera at time 0.
    void CheckCamera() const;
    // The per-frame loop: from the start time while time < end time and *endFlag (if any) is
    // 0 (PartHeard); BeginFrame runs at the start of each frame. time = start + elapsed ms * rate / 1000.
    void PlayFrames(int blended, const std::atomic<int32_t>* endFlag);
    virtual void BeginFrame(float) {}
    // One frame at time: camera, identity transform, animation, scratch reset, span lists,
    // RenderView, EndFrame, present.
    void DrawFrame(float time, int blended);
    // The scene's start, animation and camera set up for time (steps before drawing).
    qarCamera* PrepareFrame(float time);
    void PresentFrame(int blended);
    float SceneTime(uint32_t t0) const;
    // RenderView that first records camera and context for the overlays.
    void RecordView(qarCamera* camera, qarRenderContext* target, float time);
};
