// The title part: its three stages on syncFlag31, the count-down on syncFlag20 over the zoom,
// the wipe of the disc, and the flags it consumes.
#include "PartTestSupport.h"
#include "parts/ExplosionPart.h"
#include "parts/TitlePart.h"

using namespace parttest;

namespace {

std::map<std::string, Bytes> TitleScenes(int endFrame, bool camera = true)
{
    return {{"generic.qar", SceneFile(endFrame, {"Text01", "Text02", "Floor"}, {}, camera)},
            {"xplode.qar", SceneFile(30, {})}};
}

struct Explosion {
    explicit Explosion(qarRenderContext* c) : part(c) { gExplosionPart = &part; }
    ~Explosion() { gExplosionPart = nullptr; }
    ExplosionPart part;
};

}  // namespace

TEST(TitlePart, ThreeStagesOnSyncFlag31WithTheCountDownOnSyncFlag20)
{
    PartRig rig(TitleScenes(3000));
    Explosion explosion(rig.context.get());
    TitlePart part(rig.context.get());
    std::vector<int> counts;  // count-down beats seen at each frame
    std::vector<int> textVisible;
    rig.onFrame = [&](uint32_t) {
        counts.push_back(part.count);
        textVisible.push_back(part.text01->visible + part.text02->visible);
    };
    rig.Script({{100, &syncFlag20},
                {600, &syncFlag20},    // stage 1 beats
                {28000, &syncFlag31},  // frame 840: the scene ends
                {29000, &syncFlag20},
                {29500, &syncFlag20},
                {30000, &syncFlag20},  // no number yet
                {30500, &syncFlag20},
                {31000, &syncFlag20},
                {31500, &syncFlag20},    // 3, 2, 1
                {32000, &syncFlag20},    // count 7: the zoom alone
                {33000, &syncFlag31},    // the title picture
                {36000, &syncFlag31}});  // the end
    part.Play(rig.device.get(), 0);
    EXPECT_EQ(syncFlag31.load(), 0);
    EXPECT_EQ(syncFlag20.load(), 0);
    EXPECT_EQ(part.count, 7);
    EXPECT_FLOAT_EQ(part.beat, 2.0f / 48.0f);  // two beats in stage 1
    // The texts go at the first frame past scene time 800 (about 26.7 s).
    ASSERT_GT(textVisible.size(), 820u);
    EXPECT_EQ(textVisible[790], 2);
    EXPECT_EQ(textVisible[805], 0);
    // Stage 3: one frame, then the wait until 36 s with nothing drawn.
    EXPECT_NEAR(rig.frames, 33000 * 30 / 1000 + 1, 1);
    EXPECT_GT(rig.waitTurns, 80u);
    // The picture stays on screen.
    const auto* title = static_cast<const uint16_t*>(part.title->GetPixels(QAR_PIXEL_RGB565));
    EXPECT_EQ(rig.FramePixels(), std::vector<uint16_t>(title, title + 320 * 240));
    part.title->ReleasePixels(QAR_PIXEL_RGB565);
}

TEST(TitlePart, AStageOneThatReachesItsEndGoesStraightToTheCountDown)
{
    PartRig rig(TitleScenes(30));  // one second
    Explosion explosion(rig.context.get());
    TitlePart part(rig.context.get());
    uint32_t firstCountDownFrame = 0;
    rig.onFrame = [&](uint32_t frame) {
        if (!firstCountDownFrame && rig.Now() > 1000)
            firstCountDownFrame = frame;
    };
    rig.Script({{2000, &syncFlag31}, {2500, &syncFlag31}});
    part.Play(rig.device.get(), 0);
    // Frames go on without a pause: 2 s of frames, then the picture's one.
    EXPECT_NEAR(rig.frames, 61, 1);
    EXPECT_EQ(part.count, 0);
}

TEST(TitlePart, WipeKeepsTheDiscWhereTheMaskReachesTheThreshold)
{
    PartRig rig(TitleScenes(30));
    TitlePart part(rig.context.get());
    const size_t n = part.mask.size();
    const auto* disc = static_cast<const uint16_t*>(part.disc->GetPixels(QAR_PIXEL_RGB565));
    size_t kept64 = 0, nonzeroDisc = 0;
    for (int threshold : {0, 64}) {
        part.Wipe(threshold);
        const auto* g = static_cast<const uint16_t*>(part.gradient->GetPixels(QAR_PIXEL_RGB565));
        for (size_t i = 0; i < n; ++i) {
            ASSERT_LE(part.mask[i], 64);
            if (threshold == 0) {
                ASSERT_EQ(g[i], disc[i]) << i;  // the whole disc
                nonzeroDisc += disc[i] != 0;
            } else {
                // Only where the gradient had no green.
                ASSERT_EQ(g[i], part.mask[i] == 64 ? disc[i] : 0) << i;
                kept64 += g[i] != 0;
            }
        }
        part.gradient->ReleasePixels(QAR_PIXEL_RGB565);
    }
    part.disc->ReleasePixels(QAR_PIXEL_RGB565);
    EXPECT_GT(nonzeroDisc, kept64);  // the kit's gradient removes something
}

TEST(TitlePart, BadScenesAreReported)
{
    {
        PartRig rig(TitleScenes(30, false));
        TitlePart part(rig.context.get());
        try {
            part.Play(rig.device.get(), 0);
            ADD_FAILURE();
        } catch (const char* text) {
            EXPECT_STREQ(text, "No camera defined in the scene.");
        }
        EXPECT_EQ(rig.frames, 0u);
    }
    {
        PartRig rig({{"generic.qar", SceneFile(30, {"Text01"})}});
        try {
            TitlePart part(rig.context.get());
            ADD_FAILURE();
        } catch (const qarException& e) {
            EXPECT_NE(std::string(e.message.GetText()).find("Text02"), std::string::npos) << e.message.GetText();
        }
    }
}
