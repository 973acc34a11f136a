#pragma once
// PortraitPart: two full-screen portraits, each held until a syncFlag30 of the music, with slow
// white flashes on syncFlag20. No 3D scene: the scene stays empty and only its overlay is used.

#include "parts/DemoPart.h"

class qarFileBitmap;

class PortraitPart : public DemoPart {
public:
    PortraitPart();

    // The run entry: draws into context until two syncFlag30 commands have come (a flag set
    // before the start is cleared first), always with the plain present.
    virtual void Show(qarRenderContext* target);
    void RenderView(qarCamera* camera, qarRenderContext* target, float time) override
    {
        RecordView(camera, target, time);
    }
    void EndFrame(float time) override;

    qarFileBitmap* portraits[2];
    PartFlash flash;
};
