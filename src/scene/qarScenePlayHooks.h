#pragma once
// What the scene's own playback loop calls between frames, set by the layer that owns the
// window (the engine itself knows no window): pending window messages are processed there.

// Called once per frame by qarScene::Play after the frame is presented; null: nothing to do.
extern void (*qarScenePumpMessages)();
