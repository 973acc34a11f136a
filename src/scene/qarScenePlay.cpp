// Scene playback and view drawing. OWNED BY THE RENDERING WORK (branch `raster`): this file
// holds only what the engine needs to link until the frame loop (clock, animate, reset the frame
// memory, RenderView, EndFrame, present), the target clearing and the view drawing (camera
// update, world update, mirror passes, projector ID buffers, group drawing) replace these
// bodies; replace them in place and keep the signatures declared in qarScene.h.
#include "core/qarException.h"
#include "scene/qarScene.h"

void qarScene::Play(qarDevice* device, int blend)
{
    throw qarLogic("Scene playback is not available in this build.");
}

void qarScene::ClearTarget(qarRenderContext* context) {}

void qarScene::RenderView(qarCamera* camera, qarRenderContext* context, float time)
{
    throw qarLogic("Scene drawing is not available in this build.");
}
