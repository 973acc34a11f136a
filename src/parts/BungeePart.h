#pragma once
// BungeePart: a bungee jump from a bridge, stepped through its stages by eight syncFlag40 of the
// music (three bands of a picture sliding in, the whole picture, the jumper alone over a ground
// picture sliding in, a caption dropping in, a closing picture of interlocking strips over a
// whitening frame); the ninth ends the part. syncFlag31 toggles a centred caption, syncFlag20
// flashes.

#include "parts/DemoPart.h"

class qarFileBitmap;
class qarNode;

// The bungee part's stage, process-wide: it keeps its value after the part.
extern int gBungeeStage;

class BungeePart : public DemoPart {
public:
    explicit BungeePart(qarRenderContext* context);

    void Play(qarDevice* device, int blended) override;
    void RenderView(qarCamera* camera, qarRenderContext* target, float time) override
    {
        RecordView(camera, target, time);
    }
    void EndFrame(float time) override;

    qarNode *cylinder, *loft, *jumper;
    qarFileBitmap *caption, *banded, *dropping, *ground, *closingPicture;
    LinearFade slideA, slideB, stripC;
    PartFlash flash;
    int captionShown = 0;
    float frameTime = 0.0f;  // scene time of the frame being drawn

private:
    void SetMeshesVisible(int visible);
};
