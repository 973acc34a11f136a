// Demo parts played headless on the content kit's own data, one frame per tick of the virtual
// clock: chosen frames of each part are compared pixel for pixel with the pictures in images/.
#include "parts/PartTestSupport.h"
#include "reference/ReferenceImage.h"

#include "parts/BabyPart.h"
#include "parts/BungeePart.h"
#include "parts/GreetingsPart.h"
#include "parts/SkySurfPart.h"
#include "parts/TitlePart.h"

using namespace parttest;

namespace {

const std::string kImages = std::string(BRIXO_SOURCE_DIR) + "/tests/integration/images";

std::map<std::string, Bytes> KitScenes()
{
    std::map<std::string, Bytes> scenes;
    for (const char* name : {"generic.qar", "skysurf.qar", "pont.qar", "greats.qar", "baby.qar"})
        scenes[name] = KitFile(name);
    return scenes;
}

// Thrown from the rig's frame hook once the last compared frame is shown: parts run on until
// their music tells them to stop, so the test ends them there.
struct EnoughFrames {};

// Plays part until the last of frames (1 = the first shown) and compares each of them with
// its picture prefix_NNNN.
template <class Part>
void PlayAndCompare(PartRig& rig, Part& part, const std::string& prefix, std::vector<uint32_t> frames)
{
    const uint32_t last = frames.back();
    rig.onFrame = [&](uint32_t frame) {
        for (uint32_t f : frames)
            if (f == frame) {
                char name[64];
                std::snprintf(name, sizeof name, "%s_%04u", prefix.c_str(), f);
                const std::vector<uint16_t> pixels = rig.FramePixels();
                EXPECT_TRUE(MatchesReference(kImages, name, pixels.data(), 320, 240, 640));
            }
        if (frame >= last)
            throw EnoughFrames{};
    };
    rig.frames = 0;
    rig.waitTurns = 0;
    try {
        part.Play(rig.device.get(), 0);
        ADD_FAILURE() << prefix << ": the part ended after " << rig.frames << " frames, before its last compared frame";
    } catch (const EnoughFrames&) {
    }
    rig.onFrame = nullptr;
}

}  // namespace

TEST(PartPictures, TitleSkySurfBungeeGreetingsAndBaby)
{
    PartRig rig(KitScenes());
    {
        TitlePart part(rig.context.get());
        PlayAndCompare(rig, part, "title", {60, 240});
    }
    {
        SkySurfPart part(rig.context.get());
        PlayAndCompare(rig, part, "skysurf", {60, 300});
    }
    {
        gBungeeStage = 0;
        BungeePart part(rig.context.get());
        PlayAndCompare(rig, part, "bungee", {60, 200});
    }
    {
        GreetingsPart part(rig.context.get());
        PlayAndCompare(rig, part, "greetings", {60, 200});
    }
    {
        BabyPart part(rig.context.get());
        PlayAndCompare(rig, part, "baby", {60, 200});
    }
}
