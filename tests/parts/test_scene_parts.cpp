// The sky-surf and bungee parts on scripted sync flags: the sky-surf time mapping, tint table,
// monochrome toggle, overlays and closing sequence; the bungee stages, bridge swap and final
// wait.
#include "PartTestSupport.h"
#include "parts/BungeePart.h"
#include "parts/SkySurfPart.h"

using namespace parttest;

namespace {

// With `sun` false the file lacks Dummy01, the node whose name the load-error test looks for in
// the exception text.
std::map<std::string, Bytes> SkyScenes(bool sun = true)
{
    return {{"skysurf.qar",
             SceneFile(2000, {"Surfer"}, sun ? std::vector<std::string>{"Dummy01"} : std::vector<std::string>{})}};
}

std::map<std::string, Bytes> BridgeScenes(int endFrame)
{
    return {{"pont.qar", SceneFile(endFrame, {"Cylinder01", "Loft01", "bungy", "Rock"})}};
}

}  // namespace

TEST(SkySurfPart, TimeMappingSkipsSeventyFramesAt530AndRestartsTheMembersPast760)
{
    // From 530 on the camera time is t + 70, so 690 gives 760. Members follow the camera up to and
    // including 760, then drop by 760: t = 700 puts the camera at 770 and the members at 10, and
    // 1219 gives 1289 and 529.
    struct Case {
        float t, camera, members;
    } cases[] = {{0, 0, 0}, {529, 529, 529}, {530, 600, 600}, {690, 760, 760}, {700, 770, 10}, {1219, 1289, 529}};
    for (const Case& c : cases) {
        float camera, members;
        SkySurfPart::MapTime(c.t, camera, members);
        EXPECT_FLOAT_EQ(camera, c.camera) << c.t;
        EXPECT_FLOAT_EQ(members, c.members) << c.t;
    }
}

TEST(SkySurfPart, TintTableMapsBlackToBlackAndWhiteToItsTint)
{
    EXPECT_EQ(SkySurfPart::Tint(0), 0);
    const uint16_t white = SkySurfPart::Tint(0xFFFF);  // e = 62
    // With e = 62: red is (62 * 144 >> 8) = 34, halved to 17 by its place in the word; green is 62
    // * 95 >> 8 = 23; blue is 62 * 170 >> 9 = 20.
    EXPECT_EQ(white >> 11, 17);
    EXPECT_EQ((white >> 5) & 63, 23);
    EXPECT_EQ(white & 31, 20);
    // Pure red (R 31): e = 62 / 3 = 20.
    const uint16_t red = SkySurfPart::Tint(0xF800);
    // The mask drops the low bit of the six-bit red value, which after the shift by 10 would land
    // in green's top bit. Here 11 becomes 10, so the fields are red 5, green 7, blue 6.
    EXPECT_EQ(red, uint16_t(((20 * 144 >> 8) & 0xFFFE) << 10 | (20 * 95 >> 8) << 5 | (20 * 170 >> 9)));
}

TEST(SkySurfPart, ClosingSequenceOnThreeSyncFlag31AndTogglesOnTheOtherFlags)
{
    PartRig rig(SkyScenes());
    SkySurfPart part(rig.context.get());
    std::map<int, uint32_t> phaseFrom;  // closing phase -> first frame
    std::vector<int> mono, overlay1, overlay2, caption;
    rig.onFrame = [&](uint32_t frame) {
        // emplace leaves an existing key alone, so each phase keeps the first frame it was seen
        // in.
        phaseFrom.emplace(part.closing, frame);
        mono.push_back(part.monochrome);
        overlay1.push_back(part.overlayMode1);
        overlay2.push_back(part.overlayMode2);
        caption.push_back(part.captionShown);
    };
    rig.Script({{1000, &syncFlag30},
                {3000, &syncFlag30},  // monochrome on, off
                {4000, &syncFlag32},
                {5000, &syncFlag33},
                {6000, &syncFlag32},
                {7000, &syncFlag33},
                {8000, &syncFlag31},     // whitening, held after 0.5 s
                {9000, &syncFlag31},     // sliding
                {10000, &syncFlag31}});  // finished
    part.Play(rig.device.get(), 0);
    EXPECT_EQ(part.closing, SkySurfPart::Finished);
    for (auto* f : {&syncFlag30, &syncFlag31, &syncFlag32, &syncFlag33, &syncFlag20})
        EXPECT_EQ(f->load(), 0);
    // At 30 fps a command at ms falls on frame ms * 30 / 1000: 8000 ms is frame 240, the hold
    // follows 15 frames later at 255, and the last command at 10000 ms ends the part at 300.
    EXPECT_NEAR(rig.frames, 300, 2);
    EXPECT_NEAR(phaseFrom[SkySurfPart::Whitening], 240, 2);
    EXPECT_NEAR(phaseFrom[SkySurfPart::Held], 255, 2);
    EXPECT_NEAR(phaseFrom[SkySurfPart::Sliding], 270, 2);
    // Each sample below lies 10 frames from the nearest change, so a command taken a frame early
    // or late does not matter. For example, the toggle at 1000 ms is frame 30, read at 20 and 40.
    EXPECT_EQ(mono[20], 0);
    EXPECT_EQ(mono[40], 1);
    EXPECT_EQ(caption[40], 0);  // glowing in
    EXPECT_EQ(caption[70], 1);  // shown after 1 s
    EXPECT_EQ(mono[100], 0);
    EXPECT_EQ(caption[100], 0);  // re-armed
    EXPECT_EQ(overlay1[130], 1);
    EXPECT_EQ(overlay2[160], 1);
    EXPECT_EQ(overlay1[190], 0);
    EXPECT_EQ(overlay2[220], 0);
    // The recorded view was the part's own context: cleared when it went.
    EXPECT_EQ(lastViewContext, nullptr);
}

TEST(SkySurfPart, EndsAtLoopTime1220WithoutTheClosingSequence)
{
    PartRig rig(SkyScenes());
    SkySurfPart part(rig.context.get());
    int flares = 0;
    rig.onFrame = [&](uint32_t) { flares += part.flareDrawn; };
    part.Play(rig.device.get(), 0);
    EXPECT_NEAR(rig.frames, 1220, 1);
    // The part's own end, not the 2000 frames the file was built with. The loop still runs to 1220
    // because the members start over past 760.
    EXPECT_EQ(part.endFrame, 760);
    EXPECT_GT(flares, 1000);  // the sun sits in the middle of the view
}

TEST(SkySurfPart, ASceneWithoutTheSunIsALoadError)
{
    PartRig rig(SkyScenes(false));
    try {
        SkySurfPart part(rig.context.get());
        // Reached only if the constructor returns; without it a part that accepted the scene would
        // pass the test.
        ADD_FAILURE();
    } catch (const qarException& e) {
        EXPECT_NE(std::string(e.message.GetText()).find("Dummy01"), std::string::npos);
    }
}

TEST(BungeePart, StagesOnSyncFlag40AndTheNinthEnds)
{
    // 3000 frames are 100 s, so the ninth command at 18 s comes well inside the scene and the
    // final wait is never entered.
    PartRig rig(BridgeScenes(3000));
    // The stage is a global that outlives the part, and every bungee test leaves it at 9.
    gBungeeStage = 0;
    BungeePart part(rig.context.get());
    std::vector<Sync> script;
    for (int i = 1; i <= 9; ++i)
        script.push_back({uint32_t(i * 2000), &syncFlag40});
    script.push_back({1000, &syncFlag31});  // caption on
    script.push_back({3000, &syncFlag20});
    rig.Script(script);
    std::vector<int> stage;
    std::vector<int> jumperAlone;  // only the jumper and the cylinder visible after the frame
    rig.onFrame = [&](uint32_t) {
        stage.push_back(gBungeeStage);
        jumperAlone.push_back(part.jumper->visible && !part.FindNode("Rock")->visible);
    };
    part.Play(rig.device.get(), 0);
    EXPECT_EQ(gBungeeStage, 9);
    EXPECT_EQ(syncFlag40.load(), 0);
    EXPECT_EQ(syncFlag31.load(), 0);
    EXPECT_EQ(syncFlag20.load(), 0);
    EXPECT_EQ(part.captionShown, 1);
    EXPECT_NEAR(rig.frames, 18000 * 30 / 1000, 2);  // the ninth command ends it before drawing
    EXPECT_EQ(rig.waitTurns, 0u);
    // Frame 70 is 2.3 s, after one command; frame 500 is 16.7 s, after eight. Likewise 370 and 430
    // below fall in stages 6 and 7.
    EXPECT_EQ(stage[70], 1);
    EXPECT_EQ(stage[500], 8);
    EXPECT_EQ(jumperAlone[370], 0);  // stage 6 shows every mesh again after the frame
    EXPECT_EQ(jumperAlone[430], 1);  // stage 7 leaves the others hidden
}

TEST(BungeePart, TheBridgeSwapsAt860AndBackAt915)
{
    PartRig rig(BridgeScenes(1000));
    gBungeeStage = 0;
    BungeePart part(rig.context.get());
    std::vector<Sync> script;
    for (int i = 1; i <= 9; ++i)
        script.push_back({uint32_t(34000 + i * 100), &syncFlag40});  // after the scene's end
    rig.Script(script);
    std::vector<std::pair<float, int>> loft;  // (scene time, loft visible)
    // Packs both flags into one number: 1 is the loft alone, 2 the cylinder alone, 0 neither and 3
    // both, so the check below also catches a frame with both or none.
    rig.onFrame = [&](uint32_t) { loft.emplace_back(part.frameTime, part.loft->visible + 2 * part.cylinder->visible); };
    part.Play(rig.device.get(), 0);
    EXPECT_EQ(gBungeeStage, 9);
    int swapped = 0;
    for (const auto& [time, visible] : loft) {
        const bool inLoft = time >= 860.0f && time < 915.0f;
        ASSERT_EQ(visible, inLoft ? 1 : 2) << time;
        swapped += inLoft;
    }
    // Guards the loop above, which would also pass if no frame ever reached 860. One time unit per
    // frame gives 915 - 860 = 55.
    EXPECT_NEAR(swapped, 55, 1);
    EXPECT_GT(rig.waitTurns, 0u);
}

TEST(BungeePart, CommandsAfterTheSceneEndAreConsumedByTheFinalWait)
{
    PartRig rig(BridgeScenes(60));  // 2 s
    gBungeeStage = 0;
    BungeePart part(rig.context.get());
    std::vector<Sync> script;
    // Commands come from 0.5 to 4.5 s and the scene ends at 2 s, so the fifth to the ninth can
    // only be taken by the wait.
    for (int i = 1; i <= 9; ++i)
        script.push_back({uint32_t(i * 500), &syncFlag40});
    rig.Script(script);
    part.Play(rig.device.get(), 0);
    EXPECT_EQ(gBungeeStage, 9);
    EXPECT_EQ(syncFlag40.load(), 0);
    EXPECT_NEAR(rig.frames, 60, 1);
    EXPECT_GT(rig.waitTurns, 60u);  // until 4.5 s, without frames
}

TEST(SkySurfPart, TheMonochromeViewRefusesAFrameTooSmallForItsBorder)
{
    PartRig rig(SkyScenes());
    SkySurfPart part(rig.context.get());
    qarMemoryDevice small(280, 200, QAR_PIXEL_RGB565);
    // The rig counts the frames of this device too, in place of its own.
    small.SetSink(&rig);
    ASSERT_TRUE(small.Open());
    // 300 ms is frame 9: the part draws normally on the small device until the monochrome view is
    // first asked for.
    rig.Script({{300, &syncFlag30}});
    try {
        part.Play(&small, 0);
        ADD_FAILURE();
    } catch (const qarException& e) {
        EXPECT_STREQ(e.message.GetText(), "Attempt to initilize an invalid device.");
    }
    small.Close();
    EXPECT_NEAR(rig.frames, 9, 1);        // drawn until the toggle
    // The part is still alive here, so its destructor cannot be what cleared the pointer; it was
    // done by the time the exception had left Play.
    EXPECT_EQ(lastViewContext, nullptr);  // the part's own context is gone
}
