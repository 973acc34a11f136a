// The timeline table against what each part does with its synchronisation commands.
#include "Timeline.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

using namespace syncCommand;

std::map<uint8_t, int> Counts(const TimelinePart& p)
{
    std::map<uint8_t, int> n;
    for (const TimelineSync& s : p.syncs)
        ++n[s.value];
    return n;
}

// The smallest gap between two commands of `value` in the part (infinite with fewer than two).
double MinGap(const TimelinePart& p, uint8_t value)
{
    double last = -1e12, gap = 1e12;
    for (const TimelineSync& s : p.syncs)
        if (s.value == value) {
            gap = std::min(gap, s.ms - last);
            last = s.ms;
        }
    return gap;
}

TEST(MainTimeline, EachPartGetsOnlyTheCommandsItReadsInTheCountsItNeeds)
{
    const struct {
        const char* part;
        std::set<uint8_t> reads;         // commands another part would otherwise inherit
        std::map<uint8_t, int> exactly;  // counts the part's stages need
        uint8_t last;                    // the command that ends the part
    } rules[] = {
        {"title", {kRelease, kBeat, kStep}, {{kRelease, 1}, {kStep, 3}}, kStep},
        {"sky-surf",
         {kBeat, kEnd, kStep, kOverlay1, kOverlay2},
         {{kEnd, 2}, {kStep, 3}, {kOverlay1, 2}, {kOverlay2, 2}},
         kStep},
        {"bungee", {kBeat, kStep, kStage}, {{kStage, 9}, {kStep, 2}}, kStage},
        {"explosion", {kStep, kEnd}, {{kEnd, 1}}, kEnd},
        {"portrait", {kBeat, kEnd}, {{kEnd, 2}}, kEnd},
        {"greetings", {kBeat, kStep, kEnd}, {{kEnd, 1}}, kEnd},
        {"baby", {kBeat, kStep, kEnd}, {{kEnd, 1}, {kStep, 4}}, kEnd},
        {"hand-over", {kEnd}, {{kEnd, 1}}, kEnd},
    };
    const Timeline& t = MainTimeline();
    ASSERT_EQ(t.parts.size(), std::size(rules));
    for (size_t i = 0; i < std::size(rules); ++i) {
        const TimelinePart& p = t.parts[i];
        SCOPED_TRACE(p.name);
        ASSERT_EQ(p.name, rules[i].part);
        ASSERT_FALSE(p.syncs.empty());
        for (const TimelineSync& s : p.syncs)
            EXPECT_TRUE(rules[i].reads.count(s.value))
                << "command " << int(s.value) << " at " << s.ms << " ms: " << s.what;
        const auto n = Counts(p);
        for (const auto& [value, count] : rules[i].exactly)
            EXPECT_EQ(n.count(value) ? n.at(value) : 0, count) << "command " << int(value);
        EXPECT_EQ(p.syncs.back().value, rules[i].last);
        EXPECT_EQ(p.endMs, p.syncs.back().ms);
        if (i > 0) {
            EXPECT_EQ(p.startMs, t.parts[i - 1].endMs);  // parts follow each other without a gap
            EXPECT_GE(p.syncs.front().ms - p.startMs, kMinSyncSpacingMs);
        }
        // the part's commands of one value stay apart far enough to be seen one by one
        for (const auto& [value, count] : n)
            EXPECT_GE(MinGap(p, value), kMinSyncSpacingMs) << "command " << int(value);
    }
}

TEST(MainTimeline, StagesGetTheBeatsAndGapsTheirEffectsNeed)
{
    const Timeline& t = MainTimeline();
    // Title: the release on the first row; at least seven beats in the count-down, none in the
    // title picture's stage; the stage-1 flashes grow by 1/48 a beat and stay below full white.
    const TimelinePart& title = *t.Find("title");
    EXPECT_EQ(title.syncs.front().value, kRelease);
    EXPECT_EQ(title.syncs.front().row, 0);
    int stage = 1, beats[4] = {0, 0, 0, 0};
    for (const TimelineSync& s : title.syncs) {
        if (s.value == kStep)
            ++stage;
        else if (s.value == kBeat)
            ++beats[stage];
    }
    EXPECT_LE(beats[1], 25);
    EXPECT_GE(beats[2], 7);
    EXPECT_EQ(beats[3], 0);

    // Sky-surf: its last three commands close it, well before the 1220-frame loop ends at 30
    // frames a second; the view and overlays toggled back off. The whitening and assembly take
    // 0.5 s and the picture then holds; the slide takes 0.5 s, and the black screen after it
    // lasts at most 0.3 s (plus one frame at 10 frames a second for the slide to be seen whole).
    const TimelinePart& sky = *t.Find("sky-surf");
    const size_t n = sky.syncs.size();
    for (size_t k = n - 3; k < n; ++k)
        EXPECT_EQ(sky.syncs[k].value, kStep);
    EXPECT_GE(sky.syncs[n - 2].ms - sky.syncs[n - 3].ms, 1000.0);
    EXPECT_GE(sky.syncs[n - 1].ms - sky.syncs[n - 2].ms, 500.0 + 100.0);
    EXPECT_LE(sky.syncs[n - 1].ms - sky.syncs[n - 2].ms, 500.0 + 300.0);
    EXPECT_LT(sky.endMs - sky.startMs, kSkySurfLoopFrames / 30.0 * 1000.0 - 2000.0);

    // Bungee: each stage's slides take 0.86 s; the caption pair ends with the caption off.
    EXPECT_GE(MinGap(*t.Find("bungee"), kStage), 900.0);
    // Portrait: a slow flash fades over 3 s.
    EXPECT_GE(MinGap(*t.Find("portrait"), kBeat), 3000.0);
    // Greetings: a logo's push-out lasts 0.9 s.
    EXPECT_GE(MinGap(*t.Find("greetings"), kStep), 900.0);
    // Explosion: the zoom speeds up without limit; a restart at least every 2 s keeps it readable.
    const TimelinePart& explosion = *t.Find("explosion");
    double lastRestart = explosion.startMs;
    for (const TimelineSync& s : explosion.syncs) {
        EXPECT_LE(s.ms - lastRestart, 2000.0) << s.what;
        if (s.value == kStep)
            lastRestart = s.ms;
    }
    // Hand-over: the closing command after the baby's fade and the drummer's loading.
    EXPECT_GE(t.Find("hand-over")->endMs - t.Find("baby")->endMs, kHandOverMs);
    // Scenes that must outlast their part's music: title (stage 1), bungee, greetings, baby.
    EXPECT_EQ(title.sceneMinMs, title.syncs[std::size_t(beats[1]) + 1].ms - title.startMs);
    for (const char* name : {"bungee", "greetings", "baby"})
        EXPECT_EQ(t.Find(name)->sceneMinMs, t.Find(name)->LengthMs()) << name;
    // About four minutes, every command inside the module.
    EXPECT_GT(t.LengthMs(), 220000.0);
    EXPECT_LT(t.LengthMs(), 260000.0);
    EXPECT_LT(t.parts.back().endMs, t.LengthMs());
}

TEST(DrumTimeline, TheScriptUsesEveryEffectAndEndsItsToggles)
{
    const Timeline& t = DrumTimeline();
    ASSERT_EQ(t.parts.size(), 1u);
    const TimelinePart& d = t.parts[0];
    EXPECT_EQ(d.syncs.front().row, 0);
    EXPECT_LE(d.syncs.size(), 200u);
    const auto n = Counts(d);
    auto count = [&](uint8_t v) { return n.count(v) ? n.at(v) : 0; };
    for (uint8_t camera : {1, 2, 3, 4, 6, 7})
        EXPECT_GE(count(camera), 1) << "camera " << int(camera);
    EXPECT_EQ(count(5), 0);  // the drummer has no fifth camera
    EXPECT_EQ(count(kWord), 16);
    EXPECT_GE(count(kLayout), 4);
    EXPECT_EQ(count(kLayout) % 4, 0);  // back to the whole frame
    for (uint8_t toggle : {kScroll, kShake, kInvert, kCaption, kGlow, kTv}) {
        EXPECT_GE(count(toggle), 2) << "toggle " << int(toggle);
        EXPECT_EQ(count(toggle) % 2, 0) << "toggle " << int(toggle) << " left on";
        EXPECT_GE(MinGap(d, toggle), kMinSyncSpacingMs) << "toggle " << int(toggle);
    }
    EXPECT_GE(MinGap(d, kScroll), 2000.0);  // the banner crosses in 2 s
    EXPECT_GE(count(kFlashRoom), 1);
    EXPECT_GE(count(kFlash), 1);
    EXPECT_EQ(count(kEndPicture), 1);
    for (const TimelineSync& s : d.syncs)
        if (s.value == kEndPicture) {
            EXPECT_GT(s.ms, t.LengthMs() - 8000.0);  // near the end
            EXPECT_LT(s.ms, t.LengthMs() - 2000.0);  // and on screen for a while
        }
    // Split layouts (0-2) leave no room for shake, TV, room flashes and glow. The picture is
    // inverted only over the whole frame's room: never with a split layout, the banner, the
    // shake's letterbox or the TV, which clear the frame to black (inverted: white).
    int layout = -1;
    std::map<uint8_t, bool> on;
    for (const TimelineSync& s : d.syncs) {
        if (s.value == kLayout)
            layout = (layout + 1) % 4;
        if (s.value == kScroll || s.value == kShake || s.value == kTv || s.value == kInvert)
            on[s.value] = !on[s.value];
        if (layout >= 0 && layout < 3) {
            EXPECT_TRUE(s.value != kShake && s.value != kTv && s.value != kFlashRoom && s.value != kGlow)
                << "command " << int(s.value) << " at " << s.ms << " ms during layout " << layout;
        }
        if (on[kInvert]) {
            EXPECT_TRUE((layout < 0 || layout == 3) && !on[kScroll] && !on[kShake] && !on[kTv])
                << "inverted over a cleared frame at " << s.ms << " ms (" << s.what << ")";
        }
    }
    EXPECT_GT(t.LengthMs(), 80000.0);
    EXPECT_LT(t.LengthMs(), 100000.0);
}

}  // namespace
