// The drummer's reading of its drum module: hit lists, stick keys, sync times and end time, on
// modules written here; the keying of single hits.
#include "music/XmWriter.h"
#include "parts/DrummerPoses.h"
#include "parts/DrummerScore.h"

#include "core/qarException.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using Kind = DrummerKey::Kind;

// One cell to place in an otherwise empty pattern, so that a test lists just the rows and channels
// it cares about.
struct CellAt {
    int row, channel;
    qarXmCell cell;
};

// Builds a one-pattern song whose order list plays pattern 0 once. Cells are stored row by row, so
// with 10 channels row 4, channel 9 lands at index 4 * 10 + 9 = 49. Each row and channel must lie
// inside the given size, because the index is used as it is; of two entries for the same place the
// later one stays.
XmSong Song(int channels, int rows, const std::vector<CellAt>& cells)
{
    XmSong s;
    s.channels = channels;
    s.orders = {0};
    qarXmPattern p;
    p.rows = rows;
    p.cells.assign(size_t(rows * channels), qarXmCell{});
    for (const CellAt& c : cells)
        p.cells[size_t(c.row * channels + c.channel)] = c.cell;
    s.patterns.push_back(p);
    return s;
}

// The key is the same for every note, so the tests tell drums apart by instrument alone. A volume
// of 0 leaves the instrument's volume as it was: in the module test instrument 7 is still soft on
// row 4 after the 0x30 of row 1.
qarXmCell Note(int instrument, int volume = 0) { return {49, uint8_t(instrument), uint8_t(volume), 0, 0}; }
// A cell with no note and no instrument: it sets a sync time and moves no stick.
qarXmCell Sync(int value) { return {0, 0, 0, QAR_XM_SYNC_EFFECT, uint8_t(value)}; }

std::string WriteTemp(const std::vector<uint8_t>& bytes, const char* name)
{
    const std::string path = (std::filesystem::temp_directory_path() / name).string();
    // Binary mode keeps the bytes from newline translation. The stream is a temporary, so it is
    // flushed and closed at the end of this statement, before the path goes to a reader.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

// Copies just the first count entries, which leaves out the end marker that follows them.
std::vector<int32_t> Times(const DrummerHitList& l) { return {l.times, l.times + l.count}; }

bool SameKey(const DrummerKey& a, const DrummerKey& b)
{
    return a.time == b.time && a.pose == b.pose && a.stroke == b.stroke && a.side == b.side && a.kind == b.kind;
}

// Gives the hits one track for each body table and owns them. The hits get raw pointers, so this
// object has to live as long as keys are being written. Holding the tracks by unique_ptr keeps
// those pointers valid while the vector grows.
struct Tracks {
    std::vector<std::unique_ptr<qarVectorTrack>> t;
    Tracks(DrummerHits& hits)
    {
        for (int i = 0; i < DrummerTableCount; ++i) {
            // The start value (1, 2, 3) is an easily recognised one, so a test can see whether a
            // contact key at frame 0 has taken its place.
            t.push_back(std::make_unique<qarVectorTrack>(qarVector(1, 2, 3)));
            hits.SetTrack(i, t.back().get());
        }
    }
};

qarVector Entry(int table, int pose, int stroke)
{
    // Each pose takes three entries in a row: 0 the contact, 1 the loud wind-up, 2 the soft one.
    // Pose 4, stroke 2 is therefore entry 14.
    const DrummerPoint& p = kDrummerPoses[table][3 * pose + stroke];
    return {p.x, p.y, p.z};
}

}  // namespace

// 30 frames a second, 6 ticks a row at 125 BPM: a row lasts 3.6 frames.
TEST(DrummerScore, ModuleGivesListsKeysSyncsAndEndTime)
{
    // Row times are cut to whole frames for the hits, so row 1 is at 3 (3.6), row 2 at 7 (7.2),
    // row 3 at 10 (10.8) and row 4 at 14 (14.4). Even channels play the right stick (side 1), odd
    // ones the left (side 0).
    const XmSong song = Song(10, 32,
                             {
                                 {0, 0, Note(2, 0x50)},  // right, snare loud, at 0
                                 {0, 3, Sync(0x01)},
                                 {1, 1, Note(7, 0x30)},   // left, cymbal soft, list A, at 3
                                 {2, 2, Note(12)},        // right, hi-hat, list C, at 7
                                 {3, 3, Note(1)},         // bass drum on an odd channel: list D only
                                 {4, 8, Note(7)},         // right, list B; instrument 7 is still soft
                                 {4, 9, Note(1)},         // bass drum on channel 9: list D
                                 {5, 4, Note(3)},         // moves nothing
                                 {5, 5, Note(20)},        // moves nothing
                                 {6, 9, Sync(0x21)},      // at 21.6
                                 {7, 9, Note(7, 0x40)},   // channel 9: no stick, no list
                                 {7, 1, Note(14, 0x20)},  // left hi-hat, list C, loud (not 4-7)
                                 {20, 0, Note(4)},        // right tom, loud (default volume), at 72
                             });
    const std::string path = WriteTemp(WriteXm(song), "drummer_score_test.xm");
    auto score = std::make_unique<DrummerScore>();
    DrummerHits hits(30.0f);
    Tracks tracks(hits);
    std::vector<DrummerKey> keys;
    // The log receives the keys in the order they are made, for both sides together, which shows
    // their kind and pose where the tracks would give positions only.
    hits.SetLog(&keys);
    // Goes through a real file so that opening and loading are covered too. The file is deleted
    // before the first check, so a failed assertion does not leave it behind.
    DrummerReadPatternFile(path.c_str(), 30.0f, *score, hits);
    std::remove(path.c_str());

    EXPECT_EQ(Times(score->lists[DrummerListA]), (std::vector<int32_t>{3}));
    EXPECT_EQ(Times(score->lists[DrummerListB]), (std::vector<int32_t>{14}));
    EXPECT_EQ(Times(score->lists[DrummerListC]), (std::vector<int32_t>{7, 25}));
    EXPECT_EQ(Times(score->lists[DrummerListD]), (std::vector<int32_t>{10, 14}));
    // Reading only fills the lists. Playback has not begun, so the read index is still at the
    // start and the last hit lies far in the past; the end marker sits right after the last time.
    for (const DrummerHitList& l : score->lists) {
        EXPECT_EQ(l.readIndex, 0);
        EXPECT_EQ(l.times[l.count], DRUMMER_HIT_END);
        EXPECT_EQ(l.lastHit, -2000000.0f);
    }
    ASSERT_EQ(score->syncCount, 2);
    EXPECT_FLOAT_EQ(score->syncTimes[0], 0.0f);
    // Sync times keep their fraction, unlike the hits: row 6 is 6 x 3.6 = 21.6, not 21.
    EXPECT_FLOAT_EQ(score->syncTimes[1], 21.6f);
    EXPECT_EQ(score->endTime, 115);  // 32 rows x 3.6
    EXPECT_TRUE(score->warnings.empty());

    // The order is that of the hits, not of time: each hit adds its rest and wind-up just before
    // its contact. The left stick hits at 3 and 25, more than 15 frames apart, so it rests at (3 +
    // 25) / 2 = 14 and winds up at 25 - 3 = 22. The right one hits at 14 and 72: rest at 43,
    // wind-up at 69. Its closer hits at 7 and 14 only get a wind-up at the midpoint, 10.
    const std::vector<DrummerKey> expected = {
        {0, 0, 0, 1, Kind::Contact},  {1, 4, 2, 0, Kind::WindUp},  {3, 4, 0, 0, Kind::Contact},
        {3, 5, 1, 1, Kind::WindUp},   {7, 5, 0, 1, Kind::Contact}, {10, 4, 2, 1, Kind::WindUp},
        {14, 4, 0, 1, Kind::Contact}, {14, 4, 0, 0, Kind::Rest},   {22, 5, 1, 0, Kind::WindUp},
        {25, 5, 0, 0, Kind::Contact}, {43, 4, 0, 1, Kind::Rest},   {69, 1, 1, 1, Kind::WindUp},
        {72, 1, 0, 1, Kind::Contact},
    };
    ASSERT_EQ(keys.size(), expected.size());
    for (size_t i = 0; i < keys.size(); ++i)
        EXPECT_TRUE(SameKey(keys[i], expected[i])) << "key " << i << ": " << keys[i].time << " pose " << keys[i].pose
                                                   << " stroke " << keys[i].stroke << " side " << keys[i].side;

    // The keys are in the tracks: a contact at 0 replaces the construction value.
    const qarVectorTrack& stick = *tracks.t[DrummerStickRight];
    // The right side's keys are at 0, 3, 7, 10, 14, 43, 69 and 72. The start value would make a
    // ninth if the contact at 0 were added beside it.
    EXPECT_EQ(stick.KeyCount(), 8);
    EXPECT_EQ(stick.First()->value.x, Entry(DrummerStickRight, 0, 0).x);
    EXPECT_EQ(stick.Evaluate(72.0f).y, Entry(DrummerStickRight, 1, 0).y);
    // Evaluated exactly on a key, a track gives that key's table entry. These lines check that
    // shoulder, hand and forearm are keyed along with the stick, each from its own table and on
    // its own side.
    EXPECT_EQ(tracks.t[DrummerShoulderLeft]->Evaluate(1.0f).z, Entry(DrummerShoulderLeft, 4, 2).z);
    EXPECT_EQ(tracks.t[DrummerHandRight]->Evaluate(69.0f).x, Entry(DrummerHandRight, 1, 1).x);
    EXPECT_EQ(tracks.t[DrummerForearmLeft]->Evaluate(25.0f).y, Entry(DrummerForearmLeft, 5, 0).y);
}

// The two failures differ in type: a file that can't be opened raises qarAbort with the path in
// its text, a file that opens but doesn't parse raises qarFileException.
TEST(DrummerScore, MissingFileAndDamagedModule)
{
    auto score = std::make_unique<DrummerScore>();
    DrummerHits hits(30.0f);
    try {
        DrummerReadPatternFile("no-such-drums.xm", 30.0f, *score, hits);
        FAIL() << "no exception";
    } catch (const qarAbort& e) {
        EXPECT_STREQ(e.message.GetText(), "Can't open file no-such-drums.xm.");
    }
    std::vector<uint8_t> bytes = WriteXm(Song(4, 8, {{0, 0, Note(2)}}));
    // 70 bytes end inside the XM header, before any pattern data.
    bytes.resize(70);
    const std::string path = WriteTemp(bytes, "drummer_short_test.xm");
    try {
        DrummerReadPatternFile(path.c_str(), 30.0f, *score, hits);
        // ADD_FAILURE, unlike FAIL, lets the test go on, so the temporary file is still removed
        // below.
        ADD_FAILURE() << "no exception";
    } catch (const qarFileException& e) {
        EXPECT_NE(std::string(e.message.GetText()).find("Load error on file"), std::string::npos)
            << e.message.GetText();
    }
    std::remove(path.c_str());
}

// More than the tables hold: the lists keep 499 hits and the end marker, the sync table 200
// entries; an order naming a missing pattern counts as 64 empty rows; each is said once.
TEST(DrummerScore, DataBeyondTheTablesIsLeftOut)
{
    // The module is filled in directly, without writer or reader, which allows an order that names
    // a missing pattern.
    qarXmModule m;
    m.channels = 40;
    m.tempo = 6;
    m.bpm = 125;
    // Pattern 0 plays twice with 64 empty rows between, which gives 2 x 256 = 512 notes and as
    // many syncs, against room for 499 and 200.
    m.orders = {0, 9, 0};
    m.songLength = 3;
    qarXmPattern p;
    p.rows = 256;
    p.cells.assign(size_t(p.rows * m.channels), qarXmCell{});
    for (int r = 0; r < p.rows; ++r) {
        p.cells[size_t(r * m.channels + 39)] = Note(1);  // channel 39: list D
        p.cells[size_t(r * m.channels + 38)] = Sync(0x10);
    }
    p.shortData = true;
    m.patterns.push_back(p);
    auto score = std::make_unique<DrummerScore>();
    DrummerHits hits(30.0f);
    DrummerReadPatterns(m, 30.0f, *score, hits);
    const DrummerHitList& d = score->lists[DrummerListD];
    EXPECT_EQ(d.count, 499);
    EXPECT_EQ(d.times[499], DRUMMER_HIT_END);
    // The second pass of pattern 0 starts after 256 + 64 rows.
    EXPECT_EQ(d.times[256], int32_t((256 + 64) * 3.6));
    EXPECT_EQ(score->syncCount, 200);
    // The time runs on to the end of the song although the tables filled up earlier: 576 rows x
    // 3.6 = 2073.6, cut to 2073.
    EXPECT_EQ(score->endTime, int32_t((256 * 2 + 64) * 3.6));
    // 13 hits and 312 syncs are too many and pattern 0 is played twice, so a total of four shows
    // that a warning is not repeated for each event.
    EXPECT_EQ(score->warnings.size(), 4u);
    for (const std::string& w : score->warnings)
        std::printf("  %s\n", w.c_str());

    // A frame rate no scene time can follow.
    for (float rate : {0.0f, -30.0f, 1e9f})
        EXPECT_THROW(DrummerReadPatterns(m, rate, *score, hits), qarAbort) << rate;
}

// At the tables' sizes: 499 hits and 200 syncs all fit with nothing said; one more of each is
// left out with its warning, the end marker untouched. The module is as wide as the reader
// takes (the channel table's size) and the notes and syncs are on its last channels.
TEST(DrummerScore, TablesExactlyFullKeepEverythingOneMoreIsLeftOut)
{
    for (int extra = 0; extra < 2; ++extra) {
        SCOPED_TRACE(extra ? "one more" : "exactly full");
        qarXmModule m;
        m.channels = QAR_XM_MAX_CHANNELS;
        m.tempo = 6;
        m.bpm = 125;
        m.orders = {0, 1};
        m.songLength = 2;
        for (int i = 0; i < 2; ++i) {
            qarXmPattern p;
            p.rows = 256;
            p.cells.assign(size_t(p.rows * m.channels), qarXmCell{});
            m.patterns.push_back(p);
        }
        // Row r of the song: pattern r / 256, row r % 256.
        auto cell = [&](int r, int channel) -> qarXmCell& {
            return m.patterns[size_t(r / 256)].cells[size_t((r % 256) * m.channels + channel)];
        };
        // One slot of the hit list is kept for the end marker, so it is full at one less than its
        // size; the sync table has no marker and uses every entry.
        const int hits = DRUMMER_HIT_LIST_SIZE - 1 + extra, syncs = DRUMMER_MAX_SYNCS + extra;
        for (int r = 0; r < hits; ++r)
            cell(r, m.channels - 1) = Note(1);
        for (int r = 0; r < syncs; ++r)
            cell(r, m.channels - 2) = Sync(0x10);
        auto score = std::make_unique<DrummerScore>();
        DrummerHits drummer(30.0f);
        DrummerReadPatterns(m, 30.0f, *score, drummer);

        const DrummerHitList& d = score->lists[DrummerListD];
        ASSERT_EQ(d.count, DRUMMER_HIT_LIST_SIZE - 1);
        // The last hit kept is the one of row 498: 498 x 3.6 = 1792.8, cut to 1792. This shows
        // that the extra note is dropped and does not overwrite the last one.
        EXPECT_EQ(d.times[DRUMMER_HIT_LIST_SIZE - 2], int32_t((DRUMMER_HIT_LIST_SIZE - 2) * 3.6));
        EXPECT_EQ(d.times[DRUMMER_HIT_LIST_SIZE - 1], DRUMMER_HIT_END);
        ASSERT_EQ(score->syncCount, DRUMMER_MAX_SYNCS);
        EXPECT_FLOAT_EQ(score->syncTimes[DRUMMER_MAX_SYNCS - 1], float((DRUMMER_MAX_SYNCS - 1) * 3.6));
        if (extra) {
            // The sync warning comes first because rows are read in order: the sync table
            // overflows at row 200, the hit list only at row 499.
            ASSERT_EQ(score->warnings.size(), 2u);
            EXPECT_EQ(score->warnings[0], "more than 200 sync commands; the later ones keep the clock as it runs");
            EXPECT_EQ(score->warnings[1],
                      "more than 499 notes for hit list D; the later ones do not move its cymbal or beater");
        } else {
            EXPECT_TRUE(score->warnings.empty());
        }
        EXPECT_EQ(score->endTime, int32_t(512 * 3.6));
    }
}

// Volume matters for instruments 4 to 7 only: 1 to 60 gives the soft wind-up (stroke 2), while 0,
// 61 and up, and negative values give the loud one (stroke 1). The others have a fixed stroke,
// such as 12, loud even at 0x10, and 13, soft even at 0x50.
TEST(DrummerScore, InstrumentMap)
{
    struct Case {
        int instrument, volume;
        bool moves;
        int pose, stroke;
    } cases[] = {
        {2, 0x50, true, 0, 1},   {4, 0x30, true, 1, 2},   {4, 0x50, true, 1, 1},   {5, 1, true, 2, 2},
        {6, 60, true, 3, 2},     {7, 61, true, 4, 1},     {7, 0, true, 4, 1},      {7, -112, true, 4, 1},
        {8, 0x50, true, 0, 2},   {9, 0x10, true, 6, 1},   {10, 0x50, true, 6, 1},  {11, 0x50, true, 7, 1},
        {12, 0x10, true, 5, 1},  {13, 0x50, true, 5, 2},  {14, 0x50, true, 5, 1},  {33, 0x50, true, 8, 1},
        {34, 0x50, true, 9, 1},  {35, 0x50, true, 10, 1}, {36, 0x50, true, 11, 1}, {1, 0x50, false, 0, 0},
        {3, 0x50, false, 0, 0},  {15, 0x50, false, 0, 0}, {20, 0x50, false, 0, 0}, {32, 0x50, false, 0, 0},
        {37, 0x50, false, 0, 0}, {0, 0x50, false, 0, 0},
    };
    for (const Case& c : cases) {
        DrummerStroke s;
        EXPECT_EQ(DrummerInstrumentStroke(c.instrument, c.volume, s), c.moves) << c.instrument;
        // For an instrument that moves nothing the stroke's content is not looked at; only the
        // return value counts.
        if (c.moves) {
            EXPECT_EQ(s.pose, c.pose) << c.instrument;
            EXPECT_EQ(s.stroke, c.stroke) << c.instrument << " volume " << c.volume;
        }
    }
}

// Single hits on one side at 30 frames a second (half a second: 15 frames, 0.1 s: 3 frames).
TEST(DrummerHits, RestWindUpAndContactKeys)
{
    struct Note {
        int32_t t;
        int instrument;
    };
    // The wind-up depends on the gap since the side's last contact, or since frame 0 for a first
    // note. Up to 15 frames it is at the midpoint, cut to a whole frame: 30 and 45 give 37. Beyond
    // that it is 3 frames before the note, and a rest goes at the midpoint if there was a note
    // before: 30 and 100 give 65 and 97. A midpoint that falls on the start of the gap is left
    // out, as for 30 and 31.
    struct Case {
        const char* what;
        std::vector<Note> notes;
        std::vector<DrummerKey> keys;  // side 0
    } cases[] = {
        {"first note early: wind-up half-way", {{10, 2}}, {{5, 0, 1, 0, Kind::WindUp}, {10, 0, 0, 0, Kind::Contact}}},
        {"first note late: wind-up 0.1 s before, no rest",
         {{60, 8}},
         {{57, 0, 2, 0, Kind::WindUp}, {60, 0, 0, 0, Kind::Contact}}},
        {"first note at frame 1: contact only", {{1, 2}}, {{1, 0, 0, 0, Kind::Contact}}},
        {"first note at 0: contact only", {{0, 6}}, {{0, 3, 0, 0, Kind::Contact}}},
        {"close notes: wind-up at the midpoint",
         {{30, 2}, {40, 5}},
         {{27, 0, 1, 0, Kind::WindUp},
          {30, 0, 0, 0, Kind::Contact},
          {35, 2, 1, 0, Kind::WindUp},
          {40, 2, 0, 0, Kind::Contact}}},
        {"exactly half a second: still no rest",
         {{30, 2}, {45, 5}},
         {{27, 0, 1, 0, Kind::WindUp},
          {30, 0, 0, 0, Kind::Contact},
          {37, 2, 1, 0, Kind::WindUp},
          {45, 2, 0, 0, Kind::Contact}}},
        {"a pause: rest on the last drum, wind-up 0.1 s before",
         {{30, 2}, {100, 33}},
         {{27, 0, 1, 0, Kind::WindUp},
          {30, 0, 0, 0, Kind::Contact},
          {65, 0, 0, 0, Kind::Rest},
          {97, 8, 1, 0, Kind::WindUp},
          {100, 8, 0, 0, Kind::Contact}}},
        {"notes a frame apart: contact only",
         {{30, 2}, {31, 2}},
         {{27, 0, 1, 0, Kind::WindUp}, {30, 0, 0, 0, Kind::Contact}, {31, 0, 0, 0, Kind::Contact}}},
        {"unmapped instruments change nothing",
         {{30, 1}, {40, 3}, {50, 20}, {60, 2}},
         {{57, 0, 1, 0, Kind::WindUp}, {60, 0, 0, 0, Kind::Contact}}},
    };
    for (const Case& c : cases) {
        // No tracks are set here; the keys are checked through the log alone. A new object for
        // each case makes its first note a true first note.
        DrummerHits hits(30.0f);
        std::vector<DrummerKey> keys;
        hits.SetLog(&keys);
        for (const Note& n : c.notes)
            hits.Hit(n.t, n.instrument, 0x50, 0);
        ASSERT_EQ(keys.size(), c.keys.size()) << c.what;
        for (size_t i = 0; i < keys.size(); ++i)
            EXPECT_TRUE(SameKey(keys[i], c.keys[i])) << c.what << ", key " << i << ": " << keys[i].time << " pose "
                                                     << keys[i].pose << " stroke " << keys[i].stroke;
        EXPECT_EQ(hits.lastPose[1], kDrummerNoPose) << c.what;  // the other side is untouched
    }
}

// Each call takes at most one hit that is due, so two hits on the same frame need two calls, and
// hits that were passed over are caught up one call at a time.
TEST(DrummerHits, ListsAdvanceOneHitPerFrame)
{
    DrummerHitList l;
    l.Append(10);
    l.Append(10);
    l.Append(20);
    l.Advance(9.9f);
    EXPECT_EQ(l.lastHit, -2000000.0f);
    // The same time twice: the first call takes one hit at 10, the second the other. The hit at 20
    // is due as well but waits for the next call.
    l.Advance(25.0f);
    l.Advance(25.0f);
    EXPECT_EQ(l.readIndex, 2);
    EXPECT_EQ(l.lastHit, 10.0f);
    l.Advance(25.0f);
    l.Advance(3e9f);  // past the end marker: nothing more
    // The index stays at the count: the end marker is not taken for a hit even when the time is
    // beyond it, and the last hit remains 20.
    EXPECT_EQ(l.readIndex, 3);
    EXPECT_EQ(l.lastHit, 20.0f);
}

// The pose table's rows that the drum kit is built around.
TEST(DrummerPoses, KnownRows)
{
    // The values are compared exactly, so any change to one of these table entries shows up here.
    struct Row {
        int table, pose, stroke;
        DrummerPoint p;
    } rows[] = {
        {DrummerStickLeft, 0, 0, {-94.25f, 119.11f, -11.20f}},
        {DrummerStickLeft, 0, 1, {-75.97f, 271.71f, 76.13f}},
        {DrummerStickLeft, 0, 2, {-95.68f, 199.62f, 1.38f}},
        {DrummerStickLeft, 3, 0, {33.17f, 122.06f, -4.16f}},
        {DrummerStickLeft, 3, 1, {11.74f, 219.17f, 1.18f}},
        {DrummerStickLeft, 3, 2, {31.79f, 159.98f, -4.19f}},
        {DrummerStickLeft, 8, 0, {-84.43f, 299.42f, 53.70f}},
        {DrummerStickLeft, 8, 2, {-84.43f, 299.42f, 53.70f}},
        {DrummerStickLeft, 11, 1, {-111.04f, 181.78f, -111.93f}},
        {DrummerHandRight, 0, 0, {-28.25f, 132.36f, 15.95f}},
        {DrummerHandRight, 0, 1, {-20.81f, 212.83f, 24.68f}},
        {DrummerHandRight, 0, 2, {-38.25f, 152.25f, 15.37f}},
        {DrummerHandRight, 11, 2, {0, 0, 0}},
    };
    for (const Row& r : rows) {
        const DrummerPoint& p = kDrummerPoses[r.table][3 * r.pose + r.stroke];
        EXPECT_EQ(p.x, r.p.x) << r.table << " " << r.pose << " " << r.stroke;
        EXPECT_EQ(p.y, r.p.y);
        EXPECT_EQ(p.z, r.p.z);
    }
    // Gestures have no wind-up; poses 6 and 7 share theirs.
    for (int t = 0; t < DrummerTableCount; ++t)
        for (int pose = 6; pose < kDrummerPoseCount; ++pose) {
            const DrummerPoint& a = kDrummerPoses[t][3 * pose + 1];
            const DrummerPoint& b = kDrummerPoses[t][3 * pose + 2];
            // This pose's stroke 2 entry is all zero, as the last row above states, so it does not
            // equal its stroke 1 and is left out of the comparison.
            if (t == DrummerHandRight && pose == 11)
                continue;
            EXPECT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z) << t << " " << pose;
            // From pose 8 on the contact equals both wind-ups, so the body part holds one place
            // through the whole stroke. Poses 6 and 7 do have a contact place of their own.
            if (pose >= 8) {
                const DrummerPoint& c = kDrummerPoses[t][3 * pose];
                EXPECT_TRUE(a.x == c.x && a.y == c.y && a.z == c.z) << t << " " << pose;
            }
        }
}

// Damaged copies of a drum module (each 4-byte word of the header and pattern data overwritten
// in turn with values that make counts absurd) are either refused with the reader's message or
// read into lists and keys that stay inside their tables and after time 0.
TEST(DrummerScore, DamagedModulesNeverLeaveTheTables)
{
    std::vector<CellAt> cells;
    for (int r = 0; r < 32; ++r) {
        // The two notes of a row never share a channel, since r % 10 and 9 - r % 10 add up to an
        // odd number. The drum walks over all ten channels, so both sides get keys, with loud and
        // soft volumes mixed.
        cells.push_back({r, r % 10, Note(r % 2 ? 7 : 12, r % 3 ? 0x50 : 0x20)});
        cells.push_back({r, 9 - r % 10, Note(1)});
    }
    cells.push_back({3, 4, Sync(0x26)});
    const std::vector<uint8_t> good = WriteXm(Song(10, 32, cells));
    // Each value repeats one byte, so a field of one, two or four bytes gets the same pattern
    // wherever the word falls on it: all bits set, only the top bit of each byte, zero, or a large
    // positive number.
    const uint32_t values[] = {0xFFFFFFFFu, 0x80808080u, 0x00000000u, 0x7F7F7F7Fu};
    int refused = 0, read = 0;
    // Starts after the 60 bytes of identification text, names and version that open an XM file.
    // Steps of two bytes make the words overlap, so 16-bit fields are also hit in both halves of a
    // word.
    for (size_t at = 60; at + 4 <= good.size(); at += 2)
        for (uint32_t v : values) {
            std::vector<uint8_t> bytes = good;
            for (int i = 0; i < 4; ++i)
                bytes[at + size_t(i)] = uint8_t(v >> (8 * i));
            auto score = std::make_unique<DrummerScore>();
            DrummerHits hits(30.0f);
            Tracks tracks(hits);
            std::vector<DrummerKey> keys;
            hits.SetLog(&keys);
            try {
                // Only the reader's own file exception counts as a refusal; an exception of
                // another type ends the test as a failure.
                DrummerReadPatterns(qarXmRead(bytes.data(), bytes.size(), "drums.xm"), 30.0f, *score, hits);
            } catch (const qarFileException& e) {
                ++refused;
                // rfind with position 0 finds the text only at the very start, so this checks the
                // message's beginning and leaves its ending free.
                EXPECT_EQ(std::string(e.message.GetText()).rfind("Load error on file drums.xm", 0), 0u)
                    << e.message.GetText();
                continue;
            }
            ++read;
            ASSERT_LE(score->syncCount, DRUMMER_MAX_SYNCS);
            for (const DrummerHitList& l : score->lists) {
                // The count stays below the size because the last slot belongs to the end marker,
                // which must be there however few hits were read.
                ASSERT_LT(l.count, DRUMMER_HIT_LIST_SIZE);
                ASSERT_EQ(l.times[DRUMMER_HIT_LIST_SIZE - 1], DRUMMER_HIT_END);
            }
            for (const DrummerKey& k : keys) {
                ASSERT_GE(k.time, 0);
                ASSERT_LE(k.time, score->endTime);
                // Pose and stroke form the index 3 * pose + stroke into the pose tables, so these
                // ranges keep each lookup inside its table.
                ASSERT_TRUE(k.pose >= 0 && k.pose < kDrummerPoseCount && k.stroke >= 0 && k.stroke < 3);
            }
        }
    // Both outcomes must occur, or the loop would have tested only one of the two paths.
    EXPECT_GT(refused, 0);
    EXPECT_GT(read, 0);
}
