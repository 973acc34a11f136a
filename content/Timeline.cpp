#include "Timeline.h"

#include <algorithm>

namespace {

// Row of bar (from 0), beat (1..4) and sixteenth (0..3).
constexpr int At(int bar, int beat = 1, int sixteenth = 0) { return bar * 16 + (beat - 1) * 4 + sixteenth; }

struct PartBuilder {
    Timeline& t;
    TimelinePart part;
    PartBuilder(Timeline& timeline, const char* name, int startRow) : t(timeline)
    {
        part.name = name;
        part.startMs = startRow * t.RowMs();
    }
    PartBuilder& Add(uint8_t value, int row, const char* what)
    {
        part.syncs.push_back({value, row, row * t.RowMs(), what});
        return *this;
    }
    int Done()
    {
        std::stable_sort(part.syncs.begin(), part.syncs.end(),
                         [](const TimelineSync& a, const TimelineSync& b) { return a.row < b.row; });
        part.endMs = part.syncs.back().ms;
        const int end = part.syncs.back().row;
        t.parts.push_back(std::move(part));
        return end;
    }
};

Timeline MakeMain()
{
    using namespace syncCommand;
    Timeline t;
    t.tempo = 6;
    t.bpm = 140;  // a row is 107.14 ms, a bar 1.714 s
    t.bars = 140;

    // Title: pads, then the beat comes in and every half bar flashes brighter; a snare fill
    // leads into the count-down, whose numbers fall on the toms; the drop shows the title picture.
    PartBuilder title(t, "title", 0);
    title.Add(kRelease, At(0), "first row: releases the sequence");
    for (int bar = 4; bar < 12; ++bar) {
        title.Add(kBeat, At(bar, 1), "beat flash");
        title.Add(kBeat, At(bar, 3), "beat flash");
    }
    title.Add(kStep, At(12), "scene to count-down");
    const int countdown[7][2] = {{12, 3}, {13, 1}, {13, 3}, {14, 1}, {14, 3}, {15, 1}, {15, 3}};
    const char* countWhat[7] = {"count 1", "count 2", "count 3", "\"3\"", "\"2\"", "\"1\"", "count 7: number off"};
    for (int i = 0; i < 7; ++i)
        title.Add(kBeat, At(countdown[i][0], countdown[i][1]), countWhat[i]);
    title.Add(kStep, At(16), "count-down to title picture");
    int end = title.Add(kStep, At(20), "title ends").Done();
    t.parts.back().sceneMinMs = At(12) * t.RowMs();  // stage 1, up to the count-down

    // Sky-surf: breakbeat; the monochrome view over a filtered passage, the two glowing
    // overlays on the lead's phrases, three closing hits.
    PartBuilder sky(t, "sky-surf", end);
    for (int bar : {21, 22, 23})
        sky.Add(kBeat, At(bar), "flash");
    sky.Add(kBeat, At(23, 3), "flash");
    sky.Add(kEnd, At(24), "monochrome view on");
    sky.Add(kBeat, At(26), "flash");
    sky.Add(kBeat, At(27), "flash");
    sky.Add(kEnd, At(28), "monochrome view off");
    sky.Add(kBeat, At(29), "flash");
    sky.Add(kBeat, At(29, 3), "flash");
    sky.Add(kOverlay1, At(30), "overlay 1 on");
    sky.Add(kOverlay1, At(32), "overlay 1 off");
    sky.Add(kBeat, At(33), "flash");
    sky.Add(kOverlay2, At(34), "overlay 2 on");
    sky.Add(kOverlay2, At(36), "overlay 2 off");
    sky.Add(kBeat, At(37), "flash");
    sky.Add(kBeat, At(37, 3), "flash");
    sky.Add(kStep, At(38), "closing: whiten and assemble");
    sky.Add(kStep, At(39), "closing: slide away");
    // the picture is gone 0.5 s after the slide began; the part ends a moment later, so the
    // screen is black for no longer than a blink
    end = sky.Add(kStep, At(39, 2, 2), "closing: end").Done();

    // Bungee: a stage every two bars, the caption toggled over the intro, flashes on the
    // off-bar snares.
    PartBuilder bungee(t, "bungee", end);
    bungee.Add(kStep, At(41), "caption on");
    bungee.Add(kStep, At(43), "caption off");
    const char* stageWhat[9] = {"band 1",        "band 2",         "band 3",
                                "whole picture", "scene alone",    "ground slides in",
                                "caption drops", "closing strips", "ninth: bungee ends"};
    const int stageBar[9] = {42, 44, 46, 48, 50, 52, 54, 56, 58};
    for (int i = 0; i < 9; ++i)
        bungee.Add(kStage, At(stageBar[i]), stageWhat[i]);
    for (int bar = 45; bar < 58; bar += 2)
        bungee.Add(kBeat, At(bar, 3), "flash");
    end = bungee.Done();
    t.parts.back().sceneMinMs = t.parts.back().LengthMs();

    // Explosion: every bar's crash restarts the zoom.
    PartBuilder explosion(t, "explosion", end);
    for (int bar = 59; bar < 66; ++bar)
        explosion.Add(kStep, At(bar), "zoom restart");
    end = explosion.Add(kEnd, At(66), "explosion ends").Done();

    // Portrait: the breakdown; a slow flash every two bars, one portrait per eight bars.
    PartBuilder portrait(t, "portrait", end);
    for (int bar : {68, 70, 72, 76, 78, 80})
        portrait.Add(kBeat, At(bar), "slow flash");
    portrait.Add(kEnd, At(74), "second portrait");
    end = portrait.Add(kEnd, At(82), "portrait ends").Done();

    // Greetings: a new logo on every bar, a flash on every bar's clap.
    PartBuilder greetings(t, "greetings", end);
    for (int bar = 83; bar < 110; ++bar) {
        greetings.Add(kStep, At(bar), "next logo");
        greetings.Add(kBeat, At(bar, 3), "flash");
    }
    end = greetings.Add(kEnd, At(110), "greetings end").Done();
    t.parts.back().sceneMinMs = t.parts.back().LengthMs();

    // Baby: the credits change every four bars; the last big hit ends the part.
    PartBuilder baby(t, "baby", end);
    const char* creditWhat[4] = {"credit A", "credit C", "credits off", "credit step (no change)"};
    const int creditBar[4] = {114, 118, 122, 126};
    for (int i = 0; i < 4; ++i)
        baby.Add(kStep, At(creditBar[i]), creditWhat[i]);
    for (int bar : {112, 116, 120, 124, 128, 130, 132, 133})
        baby.Add(kBeat, At(bar), "flash");
    end = baby.Add(kEnd, At(134), "baby ends: fade to the closing picture").Done();
    t.parts.back().sceneMinMs = t.parts.back().LengthMs();

    PartBuilder handOver(t, "hand-over", end);
    handOver.Add(kEnd, At(136), "main music ends: the drummer starts").Done();
    return t;
}

Timeline MakeDrums()
{
    using namespace syncCommand;
    Timeline t;
    t.tempo = 6;
    t.bpm = 125;  // a row is 120 ms, a bar 1.92 s
    t.bars = 48;

    PartBuilder d(t, "drummer", 0);
    d.Add(kCamera1, At(0), "first row: camera 1, starts the drummer");
    // camera cuts on phrase starts
    const int cuts[][2] = {{2, 2},  {4, 3},  {6, 1},  {8, 4},  {12, 6}, {14, 7}, {17, 2}, {21, 3},
                           {27, 4}, {29, 1}, {34, 6}, {36, 7}, {38, 2}, {41, 3}, {43, 1}, {45, 4}};
    for (const auto& c : cuts)
        d.Add(uint8_t(c[1]), At(c[0]), "camera cut");
    // the words: "do you want to play drum like my bot?" ... "do you want to be a famous rock drummer?"
    const int words[16][2] = {{3, 1},  {3, 3},  {4, 1},  {4, 3},  {5, 1},  {5, 3},  {6, 1},  {21, 1},
                              {22, 1}, {33, 1}, {33, 3}, {35, 1}, {35, 3}, {37, 1}, {37, 3}, {39, 1}};
    for (const auto& w : words)
        d.Add(kWord, At(w[0], w[1]), "word step");
    d.Add(kLayout, At(9), "layout 0 (inverse)");
    d.Add(kLayout, At(11), "layout 1 (edit)");
    d.Add(kLayout, At(13), "layout 2 (finger)");
    d.Add(kLayout, At(15), "layout 3: whole frame");
    // The picture inverts only while the room fills the whole frame: the split windows, the
    // banner, the letterbox and the television clear the frame to black, which would invert to
    // a white screen.
    d.Add(kInvert, At(15), "invert on: the whole frame comes back inverted");
    d.Add(kInvert, At(16), "invert off");
    d.Add(kScroll, At(17), "scroll on");
    d.Add(kFlashRoom, At(18), "room flash");
    d.Add(kScroll, At(19), "scroll off");
    d.Add(kFlashRoom, At(20), "room flash");
    d.Add(kShake, At(25), "shake on");
    d.Add(kCaption, At(26), "caption on");
    d.Add(kCaption, At(28), "caption off");
    d.Add(kShake, At(29), "shake off");
    d.Add(kGlow, At(30), "glow on");
    d.Add(kGlow, At(32), "glow off");
    d.Add(kTv, At(40), "TV off");
    d.Add(kTv, At(41), "TV on again");
    d.Add(kFlashRoom, At(42), "room flash");
    d.Add(kFlashRoom, At(44), "room flash");
    for (int bar : {7, 9, 13, 16, 18, 23, 24, 31, 33, 39, 44, 46})
        d.Add(kFlash, At(bar, 3), "overlay flash");
    d.Add(kEndPicture, At(46), "end picture");
    d.Done();
    t.parts.back().endMs = t.LengthMs();  // the drummer plays to the module's end
    return t;
}

}  // namespace

const TimelinePart* Timeline::Find(const std::string& name) const
{
    for (const TimelinePart& p : parts)
        if (p.name == name)
            return &p;
    return nullptr;
}

std::vector<TimelineSync> Timeline::AllSyncs() const
{
    std::vector<TimelineSync> all;
    for (const TimelinePart& p : parts)
        all.insert(all.end(), p.syncs.begin(), p.syncs.end());
    std::stable_sort(all.begin(), all.end(),
                     [](const TimelineSync& a, const TimelineSync& b) { return a.row < b.row; });
    return all;
}

const Timeline& MainTimeline()
{
    static const Timeline t = MakeMain();
    return t;
}

const Timeline& DrumTimeline()
{
    static const Timeline t = MakeDrums();
    return t;
}
