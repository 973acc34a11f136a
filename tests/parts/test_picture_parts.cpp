// The portrait, greetings and baby parts on scripted sync flags: what each flag changes, what
// ends each part, the flags left cleared.
#include "PartTestSupport.h"
#include "parts/BabyPart.h"
#include "parts/GreetingsPart.h"
#include "parts/PortraitPart.h"

using namespace parttest;

namespace {

std::vector<uint16_t> Pixels(qarBitmap* b)
{
    const auto* p = static_cast<const uint16_t*>(b->GetPixels(QAR_PIXEL_RGB565));
    std::vector<uint16_t> out(p, p + size_t(b->GetWidth()) * b->GetHeight());
    b->ReleasePixels(QAR_PIXEL_RGB565);
    return out;
}

// Sum of the green channel: brighter frames have more.
uint64_t Green(const std::vector<uint16_t>& frame)
{
    uint64_t g = 0;
    for (uint16_t p : frame)
        g += (p >> 5) & 63;
    return g;
}

}  // namespace

TEST(PortraitPart, EachPortraitHoldsUntilItsSyncFlag30)
{
    PartRig rig;
    PortraitPart part;
    const std::vector<uint16_t> first = Pixels(part.portraits[0]), second = Pixels(part.portraits[1]);
    std::vector<int> shown;  // 1 or 2 per frame, 0 for neither
    rig.onFrame = [&](uint32_t) {
        const std::vector<uint16_t> f = rig.FramePixels();
        shown.push_back(f == first ? 1 : f == second ? 2 : 0);
    };
    syncFlag30 = 1;  // already set: cleared, the first portrait still shows
    rig.Script({{1000, &syncFlag30}, {2000, &syncFlag30}});
    part.Show(rig.context.get());
    EXPECT_EQ(syncFlag30.load(), 0);
    ASSERT_NEAR(shown.size(), 60, 1);
    EXPECT_EQ(shown.front(), 1);
    EXPECT_EQ(shown[28], 1);
    EXPECT_EQ(shown[31], 2);
    EXPECT_EQ(shown.back(), 2);
}

TEST(PortraitPart, SyncFlag20FlashesSlowly)
{
    PartRig rig;
    PortraitPart part;
    const uint64_t plain = Green(Pixels(part.portraits[0]));
    std::vector<uint64_t> green;
    rig.onFrame = [&](uint32_t) { green.push_back(Green(rig.FramePixels())); };
    rig.Script({{500, &syncFlag20}, {5000, &syncFlag30}, {5100, &syncFlag30}});
    part.Show(rig.context.get());
    EXPECT_EQ(syncFlag20.load(), 0);
    EXPECT_EQ(green[10], plain);
    EXPECT_GT(green[20], plain);      // flash at its height
    EXPECT_GT(green[20], green[80]);  // dying away over 3 s
    EXPECT_GT(green[80], plain);
    EXPECT_EQ(green[120], plain);  // over after 3 s
}

TEST(GreetingsPart, LogosAndHeightsCycleOnSyncFlag31UntilSyncFlag30)
{
    PartRig rig({{"greats.qar", SceneFile(3000, {"Box"})}});
    GreetingsPart part(rig.context.get());
    std::vector<Sync> script;
    for (int i = 1; i <= 35; ++i)
        script.push_back({uint32_t(i * 500), &syncFlag31});
    syncFlag30 = 1;  // cleared at the start
    script.push_back({20000, &syncFlag30});
    rig.Script(script);
    std::vector<std::pair<int, float>> after;  // (logo index, height) after each command
    rig.onFrame = [&](uint32_t) {
        if (after.empty() ? part.logoIndex != 0 : after.back().first != part.logoIndex)
            after.emplace_back(part.logoIndex, part.y);
    };
    part.Play(rig.device.get(), 0);
    EXPECT_EQ(syncFlag31.load(), 0);
    EXPECT_EQ(syncFlag30.load(), 1);  // ends the part, left for the sequence
    ASSERT_EQ(after.size(), 35u);
    for (int n = 1; n <= 35; ++n) {
        EXPECT_EQ(after[n - 1].first, n % kGreetingLogoCount) << n;
        EXPECT_EQ(after[n - 1].second, float(GreetingsPart::kHeights[(n - 1) % 16])) << n;
    }
    // After 34 commands the 35th logo shown is the first again; logo 18 takes the first height.
    EXPECT_EQ(after[33].first, 0);
    EXPECT_EQ(after[16].second, 50.0f);
    EXPECT_NEAR(rig.frames, 600, 1);
}

TEST(GreetingsPart, EndsAtTheSceneEndWithoutSyncFlag30)
{
    PartRig rig({{"greats.qar", SceneFile(45, {})}});
    GreetingsPart part(rig.context.get());
    rig.Script({{300, &syncFlag20}});
    part.Play(rig.device.get(), 0);
    EXPECT_NEAR(rig.frames, 45, 1);
    EXPECT_EQ(syncFlag20.load(), 0);
}

TEST(BabyPart, CreditsOnSyncFlag31WithOneFlashEachThenTheClosingFade)
{
    PartRig rig({{"baby.qar", SceneFile(3000, {"Box"})}});
    BabyPart part(rig.context.get());
    std::vector<qarBitmap*> credit;
    std::vector<uint32_t> flashStarts;
    uint32_t lastStart = part.flash.fade.start;
    rig.onFrame = [&](uint32_t) {
        credit.push_back(part.CurrentCredit());
        if (part.flash.fade.start != lastStart) {
            flashStarts.push_back(rig.Now());
            lastStart = part.flash.fade.start;
        }
    };
    rig.Script({{1000, &syncFlag31},
                {1000, &syncFlag20},  // one frame: one flash
                {2000, &syncFlag31},
                {3000, &syncFlag31},
                {4000, &syncFlag31},
                {5000, &syncFlag31},
                {6000, &syncFlag30}});
    part.Play(rig.device.get(), 0);
    EXPECT_EQ(credit.front(), part.credits[1]);  // B from the first frame
    EXPECT_EQ(credit[40], part.credits[0]);
    EXPECT_EQ(credit[70], part.credits[2]);
    EXPECT_EQ(credit[100], nullptr);
    EXPECT_EQ(credit[170], nullptr);
    EXPECT_EQ(part.creditCounter, 5);
    // The first three changes flash; the fourth removes the credits without a flash; the counter
    // then passes 3, so the fifth flashes again.
    ASSERT_EQ(flashStarts.size(), 4u);
    EXPECT_NEAR(flashStarts[3], 5000, 40);
    EXPECT_EQ(syncFlag30.load(), 0);
    EXPECT_EQ(syncFlag31.load(), 0);
    EXPECT_EQ(syncFlag20.load(), 0);
    // 6 s of scene, then 1.5 s out of white ending on the picture itself.
    EXPECT_NEAR(rig.frames, 180 + 45, 2);
    EXPECT_EQ(rig.FramePixels(), Pixels(part.over));
}

TEST(BabyPart, AnEmptySceneGoesStraightToTheFade)
{
    PartRig rig({{"baby.qar", SceneFile(0, {})}});
    BabyPart part(rig.context.get());
    std::vector<uint64_t> green;
    rig.onFrame = [&](uint32_t) { green.push_back(Green(rig.FramePixels())); };
    part.Play(rig.device.get(), 0);
    ASSERT_NEAR(green.size(), 46, 1);
    EXPECT_GT(green.front(), green[22]);  // whiter at the start
    EXPECT_EQ(rig.FramePixels(), Pixels(part.over));
}
