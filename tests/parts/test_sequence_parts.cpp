// The part sequence on a scripted music: every part in turn to its end, the flags the sequence
// clears between parts, the explosion part reachable only while the parts live.
#include "PartTestSupport.h"
#include "parts/BungeePart.h"
#include "parts/ExplosionPart.h"
#include "parts/PartSequence.h"

using namespace parttest;

TEST(PartSequence, PlaysEveryPartInTurnAndClearsTheFlagsBetweenThem)
{
    PartRig rig(DemoPartScenes());
    gBungeeStage = 0;
    std::vector<uint16_t> caption;  // the bungee's centred caption, to find on screen
    uint32_t captionW = 0, captionH = 0;
    {
        qarFileBitmap* b = qarLoadImage("theway.gif", 0);
        const auto* p = static_cast<const uint16_t*>(b->GetPixels(QAR_PIXEL_RGB565));
        captionW = b->GetWidth();
        captionH = b->GetHeight();
        caption.assign(p, p + size_t(captionW) * captionH);
        b->ReleasePixels(QAR_PIXEL_RGB565);
    }
    const auto captionShown = [&] {
        const int x0 = (320 - int(captionW)) / 2, y0 = (240 - int(captionH)) / 2;
        size_t same = 0, keyed = 0;
        for (uint32_t y = 0; y < captionH; ++y)
            for (uint32_t x = 0; x < captionW; ++x)
                if (uint16_t c = caption[size_t(y) * captionW + x]) {
                    ++keyed;
                    same += rig.Pixel(x0 + int(x), y0 + int(y)) == c;
                }
        return keyed > 0 && same == keyed;
    };
    uint32_t musicAt = ~0u;
    int explosionSeen = 0;
    std::map<uint32_t, bool> captionAt;  // ms -> caption on screen
    rig.onFrame = [&](uint32_t) {
        explosionSeen |= gExplosionPart != nullptr;
        const uint32_t now = rig.Now();
        if (now >= 43300 && now <= 44100)
            captionAt[now] = captionShown();
    };
    std::vector<Sync> script = {
        {100, &syncAnyFlag},  {2000, &syncFlag31},  {2500, &syncFlag31},  // title: count-down, picture
        {42900, &syncFlag31}, {43000, &syncFlag31},                       // sky-surf whitens; the second is left set
        {43700, &syncFlag31},                                             // bungee: caption on
    };
    for (int i = 0; i < 9; ++i)
        script.push_back({uint32_t(44500 + i * 200), &syncFlag40});
    for (uint32_t ms : {47000u, 47500u, 48000u, 48500u, 49000u})  // explosion, portraits, greetings, baby
        script.push_back({ms, &syncFlag30});
    rig.Script(script);
    PlayMainParts(rig.context.get(), rig.device.get(), [&] { musicAt = rig.frames; });
    EXPECT_EQ(musicAt, 0u);  // started once everything was built, before any frame
    EXPECT_EQ(explosionSeen, 1);
    EXPECT_EQ(gExplosionPart, nullptr);
    EXPECT_EQ(gBungeeStage, 9);
    EXPECT_EQ(syncFlag30.load(), 0);  // cleared after the baby part
    EXPECT_EQ(syncFlag40.load(), 0);
    // The 31 sky-surf left did not reach the bungee part: its caption shows only from 43.7 s.
    ASSERT_FALSE(captionAt.empty());
    for (const auto& [ms, shown] : captionAt)
        EXPECT_EQ(shown, ms > 43700 && ms < 44150) << ms;
    // Everything played: 49 s of parts and the baby's 1.5 s fade.
    EXPECT_NEAR(rig.Now(), 50500, 100);
}
