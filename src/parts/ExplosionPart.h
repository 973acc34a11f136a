#pragma once
// ExplosionPart: an endless zoom into a stack of 19 pictures, each the centre of the one before
// at twice the detail, with the explosion scene drawn over it and a motion trail on the whole.
// Built first of all parts: the title's count-down draws its zoom (gExplosionPart). A plain
// object owning the explosion scene, not a scene itself.

#include "scene/qarScene.h"

#include <cstdint>

class qarFileBitmap;
class qarRenderContext;

inline constexpr int kZoomPictureCount = 19;
inline constexpr int kZoomWidth = 320, kZoomHeight = 240;

// Draws the zoom at position p (clamped to [0, 1]) from pictures (kZoomPictureCount RGB565
// pictures of kZoomWidth x kZoomHeight) into frame (rows of pitch bytes; width x height pixels,
// at most the pictures' size, are written).
void ZoomPictures(const uint16_t* const pictures[kZoomPictureCount], float p, uint16_t* frame, int pitch,
                  int width = kZoomWidth, int height = kZoomHeight);

// The explosion's scene: draws over whatever the frame holds (no clearing).
class ExplosionScene : public qarScene {
public:
    void ClearTarget(qarRenderContext*) override {}
};

class ExplosionPart {
public:
    // Decodes "zoom0000.jpg" to "zoom0018.jpg" (held for the part's life; each must be 320 x
    // 240) and loads "xplode.qar".
    explicit ExplosionPart(qarRenderContext* context);
    ~ExplosionPart();
    ExplosionPart(const ExplosionPart&) = delete;
    ExplosionPart& operator=(const ExplosionPart&) = delete;

    // The zoom at p into the context's frame (its whole surface, from the top left).
    void Zoom(float p);
    // Plays until syncFlag30 (cleared at the start): the zoom, restarted from where it is on
    // each syncFlag31, the explosion over it while its scene lasts, blended presents.
    void Run();

    qarRenderContext* context;  // not owned
    qarFileBitmap* pictures[kZoomPictureCount] = {};
    const uint16_t* pixels[kZoomPictureCount] = {};
    ExplosionScene* scene = nullptr;
};

// The explosion part while the sequence holds it (the title part reads it), else null.
extern ExplosionPart* gExplosionPart;
