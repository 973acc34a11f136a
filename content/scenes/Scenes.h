#pragma once
// The seven scene files of the demo parts, each made by a function of its own, and the frame
// ranges they share with the timeline.

#include <cstdint>
#include <string>
#include <vector>

struct SceneFile {
    const char* name;
    std::vector<uint8_t> (*make)();
};

std::vector<uint8_t> MakeTitleScene();      // generic.qar
std::vector<uint8_t> MakeSkySurfScene();    // skysurf.qar
std::vector<uint8_t> MakeBridgeScene();     // pont.qar
std::vector<uint8_t> MakeGreetingsScene();  // greats.qar
std::vector<uint8_t> MakeBabyScene();       // baby.qar
std::vector<uint8_t> MakeExplosionScene();  // xplode.qar
std::vector<uint8_t> MakeDrumScene();       // batterie.qar

const std::vector<SceneFile>& SceneFiles();

// Scene frame ranges. A part's scene runs at least as long as the music needs it (the
// timeline's shortest scene, or the whole part), plus this margin, so that the part ends on its
// sync command and never on an early end of its scene.
constexpr double kSceneMarginMs = 1500.0;
constexpr int kSceneFrameRate = 30;
constexpr int kTitleStartFrame = 389;   // the title's texts go at frame 800, eight bars in
constexpr int kSkySurfEndFrame = 1290;  // the sky-surf loop's last camera frame (1220 + 70)
// End frame for a scene that starts at start and must last ms.
int SceneEndFrame(int start, double ms);
// The drum scene's length: the drum module's order list at its tempo, as the drummer reads it.
int DrumSceneEndFrame();
