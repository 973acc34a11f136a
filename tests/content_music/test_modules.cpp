// The two composed modules as the reference player and our reader see them.
#include "XmTestSupport.h"

#include "ContentKit.h"
#include "Timeline.h"
#include "core/qarException.h"
#include "music/SongBuilder.h"
#include "music/Songs.h"
#include "music/Synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// Composed on the first call and kept for the whole run, because several tests read the same
// bytes.
const std::vector<uint8_t>& MainModule()
{
    static const std::vector<uint8_t> bytes = WriteXm(ComposeMainSong());
    return bytes;
}
const std::vector<uint8_t>& DrumModule()
{
    static const std::vector<uint8_t> bytes = WriteXm(ComposeDrumSong());
    return bytes;
}

// The module and its timeline are held as functions, so building the table composes nothing; the
// work happens when a test first calls them.
struct ModuleCase {
    const char* name;
    const std::vector<uint8_t>& (*bytes)();
    const Timeline& (*timeline)();
};
const ModuleCase kModules[] = {{"f_brixo2.xm", MainModule, MainTimeline}, {"drums.xm", DrumModule, DrumTimeline}};

// An empty log is required on top of a successful load, since a module can load and still draw
// warnings. Each difference between the two readers is reported as a failure of its own.
TEST(Modules, LoadInOpenmptWithoutWarningsAndReadTheSameThroughOurReader)
{
    for (const ModuleCase& c : kModules) {
        SCOPED_TRACE(c.name);
        std::string log;
        ASSERT_TRUE(OpenmptLoads(c.bytes(), log)) << log;
        EXPECT_EQ(log, "");
        const qarXmModule m = qarXmRead(c.bytes().data(), c.bytes().size(), c.name);
        EXPECT_FALSE(m.instrumentsDamaged);
        for (const qarXmPattern& p : m.patterns)
            EXPECT_FALSE(p.shortData);
        for (const std::string& d : CompareWithOpenmpt(m, c.bytes()))
            ADD_FAILURE() << d;
    }
}

TEST(Modules, TheKitMakesTheSameBytesOnEveryRun)
{
    // The right-hand side is the kept copy and the left a fresh composition, so anything that
    // varies between two runs in one process shows up here.
    EXPECT_EQ(WriteXm(ComposeMainSong()), MainModule());
    EXPECT_EQ(WriteXm(ComposeDrumSong()), DrumModule());
    int found = 0;
    const ContentKit kit = MakeContentKit();
    for (const ContentFile& f : kit.Files())
        for (const ModuleCase& c : kModules)
            if (f.name == c.name) {
                EXPECT_EQ(f.place, ContentPlace::File);
                EXPECT_EQ(f.make(), c.bytes());
                ++found;
            }
    // Without this count the loops would pass silently if the kit lost or renamed a module.
    EXPECT_EQ(found, 2);
}

// The count is asserted first because the loop indexes both lists by the same position. Values
// must match exactly, times to a hundredth of a millisecond.
TEST(Modules, SyncCommandsAreTheTimelinesInOrderAndTime)
{
    for (const ModuleCase& c : kModules) {
        SCOPED_TRACE(c.name);
        const qarXmModule m = qarXmRead(c.bytes().data(), c.bytes().size(), c.name);
        const auto syncs = qarXmListSyncs(m);
        const auto expected = c.timeline().AllSyncs();
        ASSERT_EQ(syncs.size(), expected.size());
        for (size_t i = 0; i < syncs.size(); ++i) {
            EXPECT_EQ(syncs[i].value, expected[i].value) << "command " << i << ": " << expected[i].what;
            EXPECT_NEAR(syncs[i].ms, expected[i].ms, 0.01) << "command " << i << ": " << expected[i].what;
        }
        EXPECT_EQ(m.tempo, c.timeline().tempo);
        EXPECT_EQ(m.bpm, c.timeline().bpm);
        EXPECT_NEAR(qarXmLengthMs(m), c.timeline().LengthMs(), 0.01);
    }
}

// Peak and RMS over windows of the rendered module.
TEST(Modules, PlayAtSoundLevelsWithoutClippingOrSilence)
{
    for (const ModuleCase& c : kModules) {
        SCOPED_TRACE(c.name);
        const double heardMs = c.timeline().parts.back().endMs;  // the main module stops at its last command
        const auto pcm = RenderWithOpenmpt(c.bytes(), heardMs / 1000.0);
        // The render is mono at 48 kHz, 48 values a millisecond; it may fall short by one
        // millisecond.
        ASSERT_GE(pcm.size(), size_t(heardMs * 48) - 48);
        float peak = 0.0f;
        for (float v : pcm)
            peak = std::max(peak, std::fabs(v));
        EXPECT_LT(peak, 0.95f);
        EXPECT_GT(peak, 0.3f);
        // every five seconds carries music (the quietest passage, the intro's pads, is near -31 dBFS)
        const size_t window = 5 * 48000;
        // Only whole windows are measured; a remainder shorter than five seconds at the end is
        // left out.
        for (size_t start = 0; start + window <= pcm.size(); start += window) {
            double sum = 0.0;
            for (size_t i = start; i < start + window; ++i)
                sum += double(pcm[i]) * pcm[i];
            // The tiny addend keeps the logarithm finite: pure digital silence comes out as -200
            // dB and fails the lower bound.
            const double dbfs = 10.0 * std::log10(sum / window + 1e-20);
            EXPECT_GT(dbfs, -40.0) << "silent around " << start / 48000 << " s";
            EXPECT_LT(dbfs, -8.0) << "too loud around " << start / 48000 << " s";
        }
    }
}

// A new note on a channel cuts the one before: a crash or china must not be followed on its
// channel by anything for the first second of its ring.
TEST(Modules, CymbalsRingOnForASecondAtLeast)
{
    for (const ModuleCase& c : kModules) {
        SCOPED_TRACE(c.name);
        const qarXmModule m = qarXmRead(c.bytes().data(), c.bytes().size(), c.name);
        // Rows are walked in playing order, not pattern by pattern, so a cymbal struck at the end
        // of one pattern is still checked against the start of the next.
        const auto rows = qarXmRowTimes(m);
        std::vector<double> struck(size_t(m.channels), -1.0);  // when each channel's cymbal began, or -1
        int cymbals = 0;
        for (const qarXmRowTime& at : rows)
            for (int ch = 0; ch < m.channels; ++ch) {
                const qarXmCell& cell = m.Cell(m.orders[size_t(at.order)], at.row, ch);
                // A cell without a note does not restart the channel, so effects alone may follow
                // a cymbal. Any other note value counts as a cut, a key-off included.
                if (cell.note == 0)
                    continue;
                if (struck[size_t(ch)] >= 0.0) {
                    EXPECT_GE(at.ms - struck[size_t(ch)], 1000.0) << "channel " << ch << " at " << at.ms << " ms";
                }
                // Instrument numbers in cells start at 1 and 0 means none, hence the range check
                // and the `i - 1` below.
                const int i = cell.instrument;
                const bool cymbal =
                    i >= 1 && i <= int(m.instruments.size()) &&
                    (m.instruments[size_t(i - 1)].name == "crash" || m.instruments[size_t(i - 1)].name == "china");
                // Any other note clears the mark, so the one-second rule applies just to the first
                // note after a cymbal.
                struck[size_t(ch)] = cymbal ? at.ms : -1.0;
                cymbals += cymbal;
            }
        // Guards the name comparison: if the instruments were renamed, no cymbal would be found
        // and the checks above would never run.
        EXPECT_GT(cymbals, 10);
    }
}

// A one-note song for one instrument, to hear it alone.
std::vector<uint8_t> OneNote(XmInstrument instrument, int midi, int tempo = 6, int bpm = 125)
{
    // The song has 64 rows, 7.68 s at the default speed, far longer than the renders taken from
    // it. The instrument is number 1 because it is the sole entry in the list.
    SongBuilder b(4, 4);
    b.Note(0, 0, XmNote(midi), 1, 64);
    return WriteXm(b.Build("one note", tempo, bpm, {std::move(instrument)}));
}

// Fundamental by autocorrelation between 40 and 1000 Hz.
double Pitch(const std::vector<float>& pcm, size_t from, size_t length)
{
    // The lag with the largest product sum is taken as the period, in samples at 48 kHz: lag 48 is
    // 1000 Hz and 1200 is 40 Hz. The sum reads up to 1200 values past `from + length`, so the
    // caller must render that much more. Equal scores keep the shorter lag.
    int best = 0;
    double bestScore = -1e30;
    for (int lag = 48; lag <= 1200; ++lag) {
        double s = 0.0;
        for (size_t i = from; i < from + length; ++i)
            s += double(pcm[i]) * pcm[i + size_t(lag)];
        if (s > bestScore) {
            bestScore = s;
            best = lag;
        }
    }
    return 48000.0 / best;
}

// Whole-number lags limit the precision: 880 Hz has a period of 54.5 samples, and lag 54 reads as
// 888.9 Hz, 1 % off. The 1.2 % tolerance leaves room for that.
TEST(Instruments, MelodicInstrumentsSoundAtTheNotesPitch)
{
    const struct {
        const char* name;
        XmInstrument (*make)();
        int midi;
    } cases[] = {
        {"bass", synth::Bass, 45},   {"pad", synth::Pad, 69},        {"lead", synth::Lead, 69},
        {"pluck", synth::Pluck, 69}, {"lead high", synth::Lead, 81},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pcm = RenderWithOpenmpt(OneNote(c.make(), c.midi), 0.6);
        // Twelve semitones double the frequency from A at 440 Hz: note 45 gives 110 Hz and note 81
        // gives 880 Hz.
        const double expected = 440.0 * std::pow(2.0, (c.midi - 69) / 12.0);
        // the octave error of autocorrelation on a rich tone is a period multiple: fold it
        double hz = Pitch(pcm, 4800, 4800);
        // A lag of two periods reads an octave low: 220 Hz for an expected 440 is below 293.3, so
        // it is doubled once. The measurement starts 0.1 s into the note, past its onset.
        while (hz < expected / 1.5)
            hz *= 2.0;
        EXPECT_NEAR(hz, expected, expected * 0.012);
    }
}

// Each sound is made twice in a row, so a generator that carried random state from one call to the
// next would give differing samples.
TEST(Instruments, EverySoundIsTheSameOnEveryCallAndNotEmpty)
{
    XmInstrument (*const all[])() = {synth::Kick,      synth::Snare,         synth::SnareSoft, synth::Clap,
                                     synth::HatClosed, synth::HatClosedSoft, synth::HatOpen,   synth::Crash,
                                     synth::China,     synth::Ride,          synth::RideBell,  synth::StickClick,
                                     synth::Cowbell,   synth::WoodBlock,     synth::Shaker,    synth::Riser,
                                     synth::Bass,      synth::Pad,           synth::Lead,      synth::Pluck};
    for (auto make : all) {
        const XmInstrument a = make(), b = make();
        SCOPED_TRACE(a.name);
        ASSERT_EQ(a.samples.size(), 1u);
        EXPECT_EQ(a.samples[0].pcm, b.samples[0].pcm);
        int16_t peak = 0;
        for (int16_t v : a.samples[0].pcm)
            peak = std::max<int16_t>(peak, int16_t(std::abs(v)));
        EXPECT_GT(peak, 10000);
    }
}

TEST(Instruments, ThePadsEnvelopeSwellsInAndTheKeyOffReleasesIt)
{
    // The song has 128 rows, 15.36 s, so the 14 s render ends before the song does and the release
    // is heard in full.
    SongBuilder b(4, 8);
    b.Note(0, 0, XmNote(69), 1, 64);
    b.KeyOff(64, 0);  // after 64 rows of 120 ms
    const auto pcm = RenderWithOpenmpt(WriteXm(b.Build("pad", 6, 125, {synth::Pad()})), 14.0);
    // RMS level between two times in seconds. The checks compare windows of the same render, so
    // they hold whatever the overall volume is.
    auto rms = [&](double fromS, double toS) {
        double s = 0.0;
        for (size_t i = size_t(fromS * 48000); i < size_t(toS * 48000); ++i)
            s += double(pcm[i]) * pcm[i];
        return std::sqrt(s / ((toS - fromS) * 48000));
    };
    EXPECT_LT(rms(0.0, 0.05), rms(1.0, 1.05) * 0.3);   // attack
    EXPECT_GT(rms(7.0, 7.6), rms(1.0, 1.6) * 0.6);     // sustain
    EXPECT_LT(rms(12.5, 13.5), rms(7.0, 8.0) * 0.05);  // released after the key-off at 7.68 s
}

TEST(Writer, EightAndSixteenBitSamplesPlayAsWritten)
{
    // A sample played at the output rate with interpolation off comes out as its own values.
    std::vector<int16_t> wave(4000);
    // The two amplitudes add up to at most 29000, inside the 16-bit range. The phase of 1.0 makes
    // the first value about 7573 instead of 0, which lets the search below find the start by the
    // first non-zero output.
    for (size_t i = 0; i < wave.size(); ++i)
        wave[i] = int16_t(20000 * std::sin(i * 0.013) + 9000 * std::sin(i * 0.11 + 1.0));
    for (bool sixteen : {false, true}) {
        SCOPED_TRACE(sixteen ? "16-bit" : "8-bit");
        XmInstrument in;
        in.name = "wave";
        XmSample s;
        s.pcm = wave;
        s.sixteenBit = sixteen;
        // Tuned so that note 60, whose frequency is the last argument, plays the sample at 48000
        // values a second, one per output value.
        XmTuneSample(s, 48000.0, 261.6255653);
        in.samples.push_back(s);
        const auto pcm = RenderWithOpenmpt(OneNote(in, 60), 0.1, true);
        // find the note's start, then correlate
        size_t start = 0;
        while (start < pcm.size() && pcm[start] == 0.0f)
            ++start;
        // Stops the test before the loop can read past the end, also when the render is all
        // silence. Of the 4800 values rendered, 3000 are compared.
        ASSERT_LT(start + 3000, pcm.size());
        double sxy = 0, sxx = 0, syy = 0;
        for (size_t i = 0; i < 3000; ++i) {
            const double x = wave[i], y = pcm[start + i];
            sxy += x * y;
            sxx += x * x;
            syy += y * y;
        }
        // The normalised correlation ignores volume, so playback gain does not matter. The margin
        // below 1 leaves room for the rounding of 8-bit samples.
        EXPECT_GT(sxy / std::sqrt(sxx * syy), 0.98);
    }
}

TEST(Writer, RefusesSongsThatBreakTheFormat)
{
    // Builds a fresh valid song for each case, so one spoiled field does not carry over into the
    // next. The spoilers depend on the pluck: its loop must end fewer than 10 frames before the
    // sample does, and its volume envelope needs at least three points.
    auto base = [] {
        SongBuilder b(4, 4);
        b.Note(0, 0, 49, 1, 64);
        return b.Build("x", 6, 125, {synth::Pluck()});
    };
    const struct {
        const char* what;
        void (*spoil)(XmSong&);
    } cases[] = {
        {"odd channels", [](XmSong& s) { s.channels = 3; }},
        {"no orders", [](XmSong& s) { s.orders.clear(); }},
        {"order naming a missing pattern", [](XmSong& s) { s.orders.push_back(9); }},
        {"tempo 0", [](XmSong& s) { s.tempo = 0; }},
        {"pattern cells not rows x channels", [](XmSong& s) { s.patterns[0].cells.pop_back(); }},
        {"loop past the sample's end", [](XmSong& s) { s.instruments[0].samples[0].loopLength += 10; }},
        {"envelope ticks not increasing", [](XmSong& s) { s.instruments[0].volumeEnvelope[2].tick = 1; }},
    };
    // The unspoiled song has to pass, or the throws below would prove nothing about the field each
    // case breaks.
    EXPECT_NO_THROW(WriteXm(base()));
    for (const auto& c : cases) {
        XmSong s = base();
        c.spoil(s);
        EXPECT_THROW(WriteXm(s), qarLogic) << c.what;
    }
}

TEST(SongBuilder, PannedChannelsCarryTheirPanningOnEveryStruckNote)
{
    SongBuilder b(4, 1);
    b.ChannelPanning(1, 200);
    b.Note(0, 1, 49, 1, 64);  // struck: the sample's panning, then the channel's
    b.Note(4, 1, 51, 0);      // a glide keeps what the channel has
    b.Effect(4, 1, 0x03, 0xFF);
    b.Note(0, 0, 49, 1, 64);  // an unpanned channel keeps the sample's
    const XmSong s = b.Build("pan", 6, 125, {synth::Pluck()});
    // Cells are stored row by row with four channels each: row 4, channel 1 is index 17.
    auto cell = [&](int row, int channel) { return s.patterns[0].cells[size_t(row * 4 + channel)]; };
    EXPECT_EQ(cell(0, 1).effect, 0x08);
    EXPECT_EQ(cell(0, 1).parameter, 200);
    EXPECT_EQ(cell(4, 1).effect, 0x03);
    EXPECT_EQ(cell(0, 0).effect, 0);
    // a struck note whose effect column is taken would lose the channel's panning
    b.Effect(0, 1, 0x0C, 0x20);
    // The builder keeps its cells after a build, so the same song can be altered and built again.
    // The panning is put in by Build, and that is where the clash is found.
    EXPECT_THROW(b.Build("pan", 6, 125, {synth::Pluck()}), qarLogic);
    EXPECT_THROW(b.ChannelPanning(2, 128), qarLogic);  // a sync channel
}

TEST(SongBuilder, FadesReachSilenceWithinTheirRowsFastestAtFirst)
{
    // A row can take off at most 15, so 15 in one row and 60 in four are exactly at the limit.
    // With 3 over 20 rows there are fewer volume units than rows.
    const struct {
        int rows, volume;
    } cases[] = {{12, 60}, {12, 40}, {16, 56}, {4, 60}, {5, 64}, {1, 15}, {20, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.volume) + " over " + std::to_string(c.rows) + " rows");
        SongBuilder b(4, 2);
        b.FadeOut(3, c.rows, 0, c.volume);
        std::vector<int> steps;
        for (int row = 0; row < b.Rows(); ++row) {
            const qarXmCell& cell = b.At(row, 0);
            // Rows may be left without a slide, as they must be when the volume is smaller than
            // the number of rows.
            if (cell.effect == 0)
                continue;
            EXPECT_GE(row, 3);
            EXPECT_LT(row, 3 + c.rows);
            ASSERT_EQ(cell.effect, 0x0E);
            // The high half of the parameter selects the slide and the low half is the amount:
            // 0xB5 takes off 5.
            ASSERT_EQ(cell.parameter >> 4, 0xB);  // fine volume slide down
            steps.push_back(cell.parameter & 15);
        }
        int sum = 0;
        for (int step : steps)
            sum += step;
        // An exact sum means the channel ends at zero, neither left faintly audible nor slid
        // further than needed.
        EXPECT_EQ(sum, c.volume);
        EXPECT_GE(steps.front(), steps.back());
    }
    SongBuilder b(4, 2);
    // Four rows remove at most 4 * 15 = 60, so 61 is refused instead of ending above silence.
    EXPECT_THROW(b.FadeOut(0, 4, 0, 61), qarLogic);  // more than 15 a row
}

TEST(XmReader, RowTimesFollowSpeedAndTempoChanges)
{
    SongBuilder b(4, 1);        // 16 rows
    // The same effect sets either value: a parameter below 0x20 is the ticks per row, a larger one
    // the BPM. A tick lasts 2500 / BPM ms, so 3 ticks at 150 BPM make 50 ms.
    b.Effect(0, 0, 0x0F, 3);    // 3 ticks a row at 125 BPM: 60 ms
    b.Effect(1, 1, 0x0F, 150);  // 150 BPM: 50 ms
    b.Sync(2, 0x42);
    b.Effect(3, 0, 0x0F, 2);  // both in one row: 2 ticks at 125 BPM: 40 ms
    b.Effect(3, 1, 0x0F, 125);
    b.Effect(4, 0, 0x0F, 0);  // F00 changes nothing
    const auto bytes = WriteXm(b.Build("timing", 6, 125, {synth::Pluck()}));
    const qarXmModule m = qarXmRead(bytes.data(), bytes.size(), "timing.xm");
    const auto t = qarXmRowTimes(m);
    ASSERT_EQ(t.size(), 16u);
    // Each entry is a row's start, so a change shows in the entry after it: row 0 lasts 60 ms,
    // rows 1 and 2 last 50 each, and from row 3 on it is 40.
    const double expected[] = {0, 60, 110, 160, 200, 240};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_NEAR(t[i].ms, expected[i], 1e-9) << "row " << i;
    // Rows 0 to 2 take 160 ms and the other 13 take 40 each, 680 ms in all. This also shows that
    // F00 on row 4 did not stop or change the timing.
    EXPECT_NEAR(qarXmLengthMs(m), 160 + 13 * 40, 1e-9);
    const auto syncs = qarXmListSyncs(m);
    ASSERT_EQ(syncs.size(), 1u);
    EXPECT_EQ(syncs[0].value, 0x42);
    EXPECT_EQ(syncs[0].row, 2);
    // Sync was given no channel; in a song of four channels it writes to channel 2, the one
    // refused for panning in the test above.
    EXPECT_EQ(syncs[0].channel, 2);
    EXPECT_NEAR(syncs[0].ms, 110, 1e-9);
}

}  // namespace
