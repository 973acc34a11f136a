// The drum module keeps the rules of the drummer's note reader, and the rule check finds breaks.
#include "music/SongBuilder.h"
#include "music/Songs.h"
#include "music/Synth.h"

#include <gtest/gtest.h>

namespace {

TEST(DrumModule, KeepsTheDrummersRules)
{
    for (const std::string& b : DrummerRuleBreaks(WriteXm(ComposeDrumSong())))
        ADD_FAILURE() << b;
}

// Starts from a module that breaks nothing and spoils a new copy in one way per case, so what is
// reported can come only from that change.
TEST(DrumModule, RuleCheckFindsEachBreak)
{
    // A fit little module: a sync on the first row, alternating hands two rows apart.
    auto fit = [] {
        // Notes are given as row, channel, note, instrument and volume. Rows 0 to 3 alternate
        // between even and odd channels, so each side strikes every second row.
        SongBuilder b(12, 1);
        b.Sync(0, 1);
        b.Note(0, 0, 49, 12, 60);
        b.Note(0, 4, 49, 1, 60);  // bass drum: moves no stick
        b.Note(1, 1, 49, 2, 60);
        b.Note(2, 2, 49, 4, 30);
        b.Note(3, 3, 49, 8, 30);
        b.Note(4, 9, 49, 15, 40);  // backing above channel 8
        return b;
    };
    auto breaks = [](const SongBuilder& b) {
        std::vector<XmInstrument> in(36, synth::Empty(""));
        return DrummerRuleBreaks(WriteXm(b.Build("d", 6, 125, in)));
    };
    EXPECT_TRUE(breaks(fit()).empty());
    // Pairs each spoiler with the text its break must produce first. The second case, for
    // instance, strikes channel 2 on row 1, between the strokes of the even side on rows 0 and 2.
    const struct {
        const char* expected;
        void (*spoil)(SongBuilder&);
    } cases[] = {
        {"two notes at once on one side", [](SongBuilder& b) { b.Note(0, 2, 49, 5, 60); }},
        {"a stroke too soon", [](SongBuilder& b) { b.Note(1, 2, 49, 5, 60); }},
        {"a stick note above channel 8", [](SongBuilder& b) { b.Note(6, 9, 49, 7, 60); }},
        {"a stick note without its volume", [](SongBuilder& b) { b.Note(8, 1, 49, 6, -1); }},
        {"a speed or tempo change", [](SongBuilder& b) { b.Effect(5, 5, 0x0F, 3); }},
        {"an instrument without a note", [](SongBuilder& b) { b.Note(9, 5, 0, 20, 40); }},
    };
    for (const auto& c : cases) {
        SongBuilder b = fit();
        c.spoil(b);
        const auto found = breaks(b);
        ASSERT_FALSE(found.empty()) << c.expected;
        EXPECT_NE(found[0].find(c.expected), std::string::npos) << found[0];
    }
    // Holds nothing but a sync on row 1, so the missing one on row 0 is the only break to report.
    SongBuilder late(12, 1);
    late.Sync(1, 1);
    const auto found = breaks(late);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], "no sync command on the first row");
}

}  // namespace

#include "Timeline.h"

#include <cmath>
#include <cstring>

namespace {

// The drum module as the drummer's own reader takes it: the fixed XM header layout, 9-byte
// pattern headers, the header's tempo only, scene time in frames at 30 frames a second.
struct DrummerView {
    std::vector<double> syncFrames;
    int lists[4] = {0, 0, 0, 0};  // cymbal (odd channels), cymbal (even), hi-hats, bass drum
    int soft = 0, loud = 0;       // strokes of instruments 4-7
    int endFrame = 0;
};

DrummerView ReadLikeTheDrummer(const std::vector<uint8_t>& f)
{
    DrummerView v;
    size_t pos = 60;
    auto u8 = [&] { return f.at(pos++); };
    auto u16 = [&] {
        // Read in a statement of its own, since | does not fix which operand is evaluated first.
        const int lo = u8();
        return lo | u8() << 8;
    };
    // Skipping the size fixes the layout: the fields and the 256 orders end at byte 336, where the
    // first pattern header must begin.
    pos += 4;  // header size, not used
    const int songLength = u16();
    pos += 2;
    const int channels = u16();
    const int patterns = u16();
    pos += 4;
    const int tempo = u16();
    const int bpm = u16();
    std::vector<int8_t> order(256);
    for (int i = 0; i < 256; ++i)
        order[size_t(i)] = int8_t(u8());
    std::vector<size_t> start(static_cast<size_t>(patterns));
    std::vector<int> rows(static_cast<size_t>(patterns));
    for (int p = 0; p < patterns; ++p) {
        pos += 5;
        rows[size_t(p)] = u16();
        const int packed = u16();
        start[size_t(p)] = pos;
        pos += size_t(packed);
    }
    // A tick lasts 2.5 / bpm seconds: 6 ticks a row at 125 give 30 * 6 * 2.5 / 125 = 3.6 frames.
    const double rowFrames = 30.0 * tempo * 2.5 / bpm;
    uint8_t volume[256];
    // 0x50 is full volume in the XM volume column. The last volume is remembered per instrument,
    // not per channel.
    std::memset(volume, 0x50, sizeof volume);
    uint8_t current[32] = {};
    double t = 0.0;
    for (int i = 0; i < songLength; ++i) {
        const int p = order[size_t(i)];
        pos = start.at(size_t(p));
        for (int r = 0; r < rows[size_t(p)]; ++r) {
            for (int c = 0; c < channels; ++c) {
                int instrument = -1, effect = -1;
                const uint8_t b = u8();
                // The high bit marks a packed cell, whose low five bits tell which fields follow;
                // without it, b is the note and the other four bytes all follow. Unused fields
                // must be read too, or the next cell starts at the wrong byte.
                if (b & 0x80) {
                    if (b & 1)
                        u8();
                    if (b & 2)
                        instrument = current[c] = u8();
                    if (b & 4)
                        volume[current[c]] = u8();
                    if (b & 8)
                        effect = u8();
                    if (b & 16)
                        u8();
                } else {
                    instrument = current[c] = u8();
                    volume[current[c]] = u8();
                    effect = u8();
                    u8();
                }
                // Counts on whichever channel it stands, timed at the start of its row, as t moves
                // on only after the last channel.
                if (effect == 0x20)
                    v.syncFrames.push_back(t);
                // A cell without an instrument byte adds no stroke, though its volume and sync
                // have already taken effect.
                if (instrument < 0)
                    continue;
                if (instrument == 1)
                    ++v.lists[3];
                if (c <= 8) {
                    if (instrument == 7)
                        ++v.lists[c % 2 ? 0 : 1];
                    if (instrument == 12 || instrument == 14)
                        ++v.lists[2];
                    if (instrument >= 4 && instrument <= 7) {
                        // The raw column byte decides, 0x10 above the volume: volume 44 is byte 60
                        // and soft, 45 is 61 and loud. Byte 0 and those from 0x80, negative here,
                        // count as loud.
                        const int8_t vb = int8_t(volume[current[c]]);
                        (vb >= 1 && vb <= 60 ? v.soft : v.loud) += 1;
                    }
                }
            }
            t += rowFrames;
        }
    }
    v.endFrame = int(t);
    return v;
}

TEST(DrumModule, TheDrummersReaderFindsTheScriptsTimesAndBothStrokes)
{
    const DrummerView v = ReadLikeTheDrummer(WriteXm(ComposeDrumSong()));
    const auto script = DrumTimeline().AllSyncs();
    ASSERT_EQ(v.syncFrames.size(), script.size());
    // At 30 frames a second, 2000 ms must land on frame 60. The tolerance takes up the rounding
    // from adding row times.
    for (size_t i = 0; i < script.size(); ++i)
        EXPECT_NEAR(v.syncFrames[i], script[i].ms * 0.03, 1e-6) << script[i].what;
    EXPECT_EQ(v.endFrame, int(DrumTimeline().LengthMs() * 0.03));
    for (int count : v.lists) {
        EXPECT_GT(count, 0);
        EXPECT_LE(count, 499);
    }
    EXPECT_GT(v.soft, 10);
    EXPECT_GT(v.loud, 10);
}

}  // namespace
