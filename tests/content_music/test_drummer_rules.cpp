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

TEST(DrumModule, RuleCheckFindsEachBreak)
{
    // A fit little module: a sync on the first row, alternating hands two rows apart.
    auto fit = [] {
        SongBuilder b(12, 1);
        b.Sync(0, 1);
        b.Note(0, 0, 49, 12, 60);
        b.Note(0, 4, 49, 1, 60);   // bass drum: moves no stick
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
    SongBuilder late(12, 1);
    late.Sync(1, 1);
    const auto found = breaks(late);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], "no sync command on the first row");
}

}  // namespace
