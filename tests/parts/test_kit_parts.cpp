// Every part built on the content kit's own scenes: the nodes the parts need are there and each
// scene has a camera from its first frame.
#include "PartTestSupport.h"
#include "parts/BabyPart.h"
#include "parts/BungeePart.h"
#include "parts/ExplosionPart.h"
#include "parts/GreetingsPart.h"
#include "parts/PortraitPart.h"
#include "parts/SkySurfPart.h"
#include "parts/TitlePart.h"

using namespace parttest;

TEST(KitParts, EveryPartBuildsOnTheKitsScenes)
{
    std::map<std::string, Bytes> scenes;
    for (const char* name : {"generic.qar", "skysurf.qar", "pont.qar", "xplode.qar", "greats.qar", "baby.qar"}) {
        scenes[name] = KitFile(name);
        ASSERT_FALSE(scenes[name].empty()) << name;
    }
    PartRig rig(scenes);
    ExplosionPart explosion(rig.context.get());
    TitlePart title(rig.context.get());
    SkySurfPart skySurf(rig.context.get());
    BungeePart bungee(rig.context.get());
    PortraitPart portrait;
    GreetingsPart greetings(rig.context.get());
    BabyPart baby(rig.context.get());
    for (qarScene* scene :
         {static_cast<qarScene*>(explosion.scene), static_cast<qarScene*>(&title), static_cast<qarScene*>(&skySurf),
          static_cast<qarScene*>(&bungee), static_cast<qarScene*>(&greetings), static_cast<qarScene*>(&baby)}) {
        EXPECT_NE(scene->CameraAt(0), nullptr);
        EXPECT_GT(scene->endFrame, scene->startFrame);
    }
    // The title's texts go at frame 800: its scene must last that long for them to.
    EXPECT_GT(title.endFrame, 800);
    EXPECT_GT(bungee.endFrame, 915);  // the bridge swaps back inside the scene
}
