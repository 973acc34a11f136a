/*
 * Works out scene lengths in frames and registers the scenes' pictures, then one pack entry per
 * scene file, with the content kit.
 */
#include "scenes/Scenes.h"

#include "ContentKit.h"
#include "Timeline.h"
#include "scenes/ScenePictures.h"

#include <cmath>

int SceneEndFrame(int start, double ms)
{
    // Rounds up to a whole frame: start 389 and 1000 ms give 389 + 2500 * 30 / 1000 = 464.
    return start + int(std::ceil((ms + kSceneMarginMs) * kSceneFrameRate / 1000.0));
}

int DrumSceneEndFrame()
{
    const Timeline& t = DrumTimeline();
    // the drummer sums one row's duration per row in single precision, as its pattern reader does
    const float row = float(kSceneFrameRate) * float(t.tempo) * 2.5f / float(t.bpm);
    float time = 0.f;
    for (int r = 0; r < t.bars * 16; ++r)
        time += row;
    // Rounds down and adds no margin: one bar at tempo 6 and 125 bpm sums 16 rows of 3.6 to about
    // 57.6, giving 57.
    return int(time);
}

const std::vector<SceneFile>& SceneFiles()
{
    static const std::vector<SceneFile> files = {
        {"generic.qar", MakeTitleScene},    {"skysurf.qar", MakeSkySurfScene}, {"pont.qar", MakeBridgeScene},
        {"greats.qar", MakeGreetingsScene}, {"baby.qar", MakeBabyScene},       {"xplode.qar", MakeExplosionScene},
        {"batterie.qar", MakeDrumScene},
    };
    return files;
}

void AddScenes(ContentKit& kit)
{
    AddScenePictures(kit);
    // Passes each scene's maker function, not its finished bytes.
    for (const SceneFile& f : SceneFiles())
        kit.Add({f.name, ContentPlace::Pack, f.make});
}
