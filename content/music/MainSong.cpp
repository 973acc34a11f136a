// f_brixo2.xm: the main soundtrack. A minor, 140 beats a minute, 18 channels. Every section is
// laid out on the bars of the timeline table, so the synchronisation commands fall on the
// musical changes: drops, fills, crashes and phrase starts. The drums stand where they are in
// the kit (the samples' panning), the pad's three voices spread across, the arpeggio and the
// lead each answered by an echo on the other side.
#include "music/Songs.h"

#include "Timeline.h"
#include "music/SongBuilder.h"
#include "music/Synth.h"

namespace {

// kPerc carries only the risers (a one-shot that must not be cut); kGhost the breakbeat's ghost
// notes or the sixteenth hats of the four-on-the-floor sections; kEcho repeats the arpeggio and
// kLeadEcho the lead, a dotted eighth later and softer. The ride has a channel of its own, so the
// crashes ring on over it.
enum Channel {
    kKick,
    kSnare,
    kHat,
    kCymbal,
    kTom,
    kPerc,
    kBass,
    kPad1,
    kPad2,
    kPad3,
    kLead,
    kArp,
    kEcho,
    kGhost,
    kLeadEcho,
    kRide,
    kChannels
};
constexpr int kEchoRows = 3;
// The song's channels and its two sync channels; XM counts its channels in pairs.
constexpr int kSongChannels = 18;
static_assert(kChannels + 2 <= kSongChannels);
enum Instrument {
    iKick = 1,
    iSnare,
    iSnareSoft,
    iClap,
    iHatClosed,
    iHatOpen,
    iTomHigh,
    iTomMid,
    iTomLow,
    iCrash,
    iRide,
    iRiser,
    iBass,
    iPad,
    iLead,
    iPluck
};

struct Chord {
    int bass;    // MIDI root for the bass
    int pad[3];  // pad voicing
    int arp[4];  // arpeggio tones, low to high
};

constexpr Chord kAm{33, {57, 60, 64}, {69, 72, 76, 81}};
constexpr Chord kF{29, {53, 57, 60}, {65, 69, 72, 77}};
constexpr Chord kC{36, {55, 60, 64}, {67, 72, 76, 79}};
constexpr Chord kG{31, {55, 59, 62}, {67, 71, 74, 79}};
constexpr Chord kEm{28, {55, 59, 64}, {64, 67, 71, 76}};
constexpr Chord kDm{38, {53, 57, 62}, {62, 65, 69, 74}};

const Chord kVerse[4] = {kAm, kF, kC, kG};
const Chord kBreak[4] = {kF, kG, kEm, kAm};
const Chord kBungee[4] = {kAm, kDm, kF, kG};

const Chord& ChordAt(const Chord* prog, int bar) { return prog[bar % 4]; }

// Notes of a melody: start row within the phrase, MIDI note, length in rows.
struct MelodyNote {
    int row, midi, length;
};

// Theme A over four bars (Am F C G).
const MelodyNote kThemeA[] = {{0, 76, 6},  {6, 74, 2},  {8, 72, 4},  {12, 74, 4}, {16, 69, 6}, {22, 72, 2},
                              {24, 77, 4}, {28, 76, 4}, {32, 76, 6}, {38, 79, 2}, {40, 76, 4}, {44, 74, 2},
                              {46, 72, 2}, {48, 74, 8}, {56, 71, 4}, {60, 67, 4}};
// Theme B: the answer, higher, ending on the tonic.
const MelodyNote kThemeB[] = {{0, 76, 4},  {4, 81, 4},   {8, 79, 4},  {12, 76, 4}, {16, 77, 6},
                              {22, 76, 2}, {24, 72, 8},  {32, 79, 4}, {36, 84, 4}, {40, 83, 4},
                              {44, 79, 4}, {48, 81, 12}, {60, 76, 4}};
// The breakdown's slow line (F G Em Am).
const MelodyNote kThemeSlow[] = {{0, 72, 12}, {12, 69, 4}, {16, 74, 12}, {28, 71, 4},
                                 {32, 71, 8}, {40, 67, 8}, {48, 69, 16}};

class MainSong {
public:
    MainSong() : b_(kSongChannels, MainTimeline().bars)
    {
        const int pans[][2] = {{kPad1, 48},  {kPad2, 208}, {kPad3, 128},   {kArp, 88},
                               {kEcho, 184}, {kLead, 136}, {kLeadEcho, 56}};
        for (const auto& p : pans)
            b_.ChannelPanning(p[0], p[1]);
    }

    XmSong Compose()
    {
        Intro();
        Title();
        SkySurf();
        Bungee();
        Explosion();
        Portrait();
        Greetings();
        Baby();
        Ending();
        Duck();
        for (const TimelineSync& s : MainTimeline().AllSyncs())
            b_.Sync(s.row, s.value);
        return b_.Build("Brixo!", MainTimeline().tempo, MainTimeline().bpm, Instruments());
    }

private:
    static std::vector<XmInstrument> Instruments()
    {
        return {synth::Kick(),
                synth::Snare(),
                synth::SnareSoft(),
                synth::Clap(),
                synth::HatClosed(),
                synth::HatOpen(),
                synth::Tom(190, "tom high", 168),
                synth::Tom(140, "tom mid", 116),
                synth::Tom(95, "tom low", 72),
                synth::Crash(),
                synth::Ride(),
                synth::Riser(),
                synth::Bass(),
                synth::Pad(),
                synth::Lead(),
                synth::Pluck()};
    }

    // --- building blocks -------------------------------------------------------------------

    // Pads swell in at the section's first chord; later chords glide there at once (tone
    // portamento at full speed, no instrument), so the envelope is not started again.
    void Pads(int bar, int bars, const Chord* prog, int volume = 40, int barsPerChord = 1)
    {
        for (int i = 0; i < bars; i += barsPerChord) {
            const Chord& c = ChordAt(prog, i / barsPerChord);
            for (int v = 0; v < 3; ++v) {
                if (i == 0) {
                    b_.Note(RowAt(bar + i), kPad1 + v, XmNote(c.pad[v]), iPad, volume);
                } else {
                    b_.Note(RowAt(bar + i), kPad1 + v, XmNote(c.pad[v]), 0);
                    b_.Effect(RowAt(bar + i), kPad1 + v, 0x03, 0xFF);
                }
            }
        }
        for (int v = 0; v < 3; ++v)
            b_.KeyOff(RowAt(bar + bars), kPad1 + v);
    }

    enum class BassStyle { Offbeat, Rolling, Broken, Long };
    void Bass(int bar, int bars, const Chord* prog, BassStyle style, int volume = 52)
    {
        for (int i = 0; i < bars; ++i) {
            const int root = ChordAt(prog, i).bass;
            const int r = RowAt(bar + i);
            switch (style) {
            case BassStyle::Offbeat:
                for (int beat = 0; beat < 4; ++beat) {
                    b_.Note(r + beat * 4 + 2, kBass, XmNote(root + (beat % 2 ? 12 : 0)), iBass, volume);
                    b_.KeyOff(r + beat * 4 + 3, kBass);
                }
                break;
            case BassStyle::Rolling:
                for (int s = 0; s < 16; ++s)
                    if (s % 4)
                        b_.Note(r + s, kBass, XmNote(root + (s % 4 == 2 ? 12 : 0)), iBass,
                                s % 4 == 2 ? volume : volume - 10);
                break;
            case BassStyle::Broken: {
                const int steps[] = {0, 3, 6, 10, 12, 14};
                const int octave[] = {0, 0, 12, 0, 12, 7};
                for (int k = 0; k < 6; ++k) {
                    b_.Note(r + steps[k], kBass, XmNote(root + octave[k]), iBass, volume);
                    b_.KeyOff(r + steps[k] + 2, kBass);
                }
                break;
            }
            case BassStyle::Long:
                b_.Note(r, kBass, XmNote(root), iBass, volume);
                b_.KeyOff(r + 14, kBass);
                break;
            }
        }
    }

    void Arp(int bar, int bars, const Chord* prog, int volume = 34, bool echo = true)
    {
        static const int kOrder[16] = {0, 1, 2, 3, 2, 1, 2, 3, 0, 2, 1, 3, 2, 3, 1, 2};
        for (int i = 0; i < bars; ++i) {
            const Chord& c = ChordAt(prog, i);
            for (int s = 0; s < 16; ++s) {
                const int row = RowAt(bar + i) + s;
                const uint8_t note = XmNote(c.arp[kOrder[s]]);
                b_.Note(row, kArp, note, iPluck, s % 4 == 0 ? volume + 8 : volume);
                if (echo)
                    b_.Note(row + kEchoRows, kEcho, note, iPluck, volume / 2);
            }
        }
    }

    // A lead note and its echo; `length` 0 leaves the key-off to the next note.
    void LeadNote(int row, int midi, int length, int volume)
    {
        for (int echo = 0; echo < 2; ++echo) {
            const int at = row + echo * kEchoRows, channel = echo ? kLeadEcho : kLead;
            b_.Note(at, channel, XmNote(midi), iLead, echo ? volume * 2 / 5 : volume);
            if (length > 0)
                b_.KeyOff(at + length, channel);
        }
    }

    void Melody(int bar, const MelodyNote* notes, size_t count, int transpose = 0, int volume = 44)
    {
        const int r = RowAt(bar);
        for (size_t i = 0; i < count; ++i) {
            const bool rest = i + 1 == count || notes[i + 1].row > notes[i].row + notes[i].length;
            LeadNote(r + notes[i].row, notes[i].midi + transpose, rest ? notes[i].length : 0, volume);
        }
    }
    template <size_t N>
    void Melody(int bar, const MelodyNote (&notes)[N], int transpose = 0, int volume = 44)
    {
        Melody(bar, notes, N, transpose, volume);
    }

    // Four-on-the-floor: kick every beat, open hat on the off-beats, clap on 2 and 4.
    void FourFloor(int bar, int bars, bool clap = true, bool sixteenths = false)
    {
        for (int i = 0; i < bars; ++i) {
            const int r = RowAt(bar + i);
            b_.Drums(r, kKick, iKick, "x...x...x...x...", 64, 60);
            b_.Drums(r, kHat, iHatOpen, "..x...x...x...x.", 64, 40);
            if (sixteenths)
                b_.Drums(r, kGhost, iHatClosed, "xo.oxo.oxo.oxo.o", 64, 36, 22);
            if (clap)
                b_.Drums(r, kSnare, iClap, "....x.......x...", 64, 54);
        }
    }

    // The breakbeat: syncopated kick, snare on 2 and 4 with ghost notes, 16th hats.
    void Breakbeat(int bar, int bars, bool ride = false)
    {
        static const char* kKicks[2] = {"x.........x.....", "x.....x...x...x."};
        for (int i = 0; i < bars; ++i) {
            const int r = RowAt(bar + i);
            b_.Drums(r, kKick, iKick, kKicks[i % 2], 64, 60);
            b_.Drums(r, kSnare, iSnare, "....x.......x...", 64, 56);
            b_.Drums(r, kGhost, iSnareSoft, ".......o.o....o.", 64, 40, 30);
            if (ride)
                b_.Drums(r, kRide, iRide, "x.x.x.x.x.x.x.x.", 64, 38);
            else
                b_.Drums(r, kHat, iHatClosed, "xoxoxoxoxoxoxoxo", 64, 40, 24);
        }
    }

    void Crash(int row, int volume = 56) { b_.Note(row, kCymbal, 49, iCrash, volume); }

    // A fill in the bar's last two beats: snare sixteenths growing louder, toms falling.
    void Fill(int bar, bool toms = true)
    {
        const int r = RowAt(bar, 3);
        for (int s = 0; s < 8; ++s) {
            if (toms && s >= 4) {
                static const int kToms[4] = {iTomHigh, iTomMid, iTomMid, iTomLow};
                b_.Note(r + s, kTom, 49, kToms[s - 4], 50 + s * 2);
            } else {
                b_.Note(r + s, kSnare, 49, iSnare, 30 + s * 5);
            }
        }
        // clear the groove under the fill
        for (int s = 0; s < 8; ++s)
            b_.Note(r + s, kGhost, 0, 0, -1);
    }

    void SnareRoll(int bar, int bars)
    {
        const int rows = bars * 16;
        for (int s = 0; s < rows; ++s) {
            const bool dense = s >= rows / 2;
            if (dense || s % 2 == 0)
                b_.Note(RowAt(bar) + s, kSnare, 49, iSnare, 16 + s * 48 / rows);
        }
    }

    // The riser sweeps from left to right over its bar (panning slide P20: 10 a row).
    void Riser(int bar)
    {
        b_.Note(RowAt(bar), kPerc, 49, iRiser, 48);
        b_.Effect(RowAt(bar), kPerc, 0x08, 0x30);
        for (int s = 1; s < 16; ++s)
            b_.Effect(RowAt(bar) + s, kPerc, 0x19, 0x20);
    }

    // The pads duck under the kick in every four-on-the-floor bar and swell back within the
    // beat (the pumping of the dance records), written in the volume column.
    void Duck()
    {
        static const int kLevel[4] = {16, 26, 34, 38};
        for (int bar = 0; bar * 16 < b_.Rows(); ++bar) {
            bool four = true;
            for (int beat = 0; beat < 4; ++beat)
                four = four && b_.At(RowAt(bar) + beat * 4, kKick).note != 0;
            if (!four)
                continue;
            for (int s = 0; s < 16; ++s)
                for (int v = 0; v < 3; ++v)
                    if (b_.At(RowAt(bar) + s, kPad1 + v).note != QAR_XM_KEY_OFF)
                        b_.Volume(RowAt(bar) + s, kPad1 + v, kLevel[s % 4]);
        }
    }

    // --- the sections, bar by bar -------------------------------------------------------------

    void Intro()
    {
        // 0-3: pads alone; the riser carries into the beat.
        Pads(0, 4, kVerse, 36);
        Riser(3);
    }

    void Title()
    {
        // 4-11: the beat and the bass; the arpeggio joins at 8; a fill into the count-down.
        Crash(RowAt(4));
        FourFloor(4, 8, false);
        for (int bar = 8; bar < 12; ++bar)
            b_.Drums(RowAt(bar), kSnare, iClap, "....x.......x...", 64, 54);
        Bass(4, 8, kVerse, BassStyle::Offbeat);
        Pads(4, 8, kVerse, 36);
        Arp(8, 4, kVerse, 28);
        Fill(11);
        // 12-15: the count-down: drums out, long bass, toms on the counts, a roll to the drop.
        Pads(12, 4, kVerse, 44);
        Bass(12, 4, kVerse, BassStyle::Long);
        const int counts[7][2] = {{12, 3}, {13, 1}, {13, 3}, {14, 1}, {14, 3}, {15, 1}, {15, 3}};
        const int tom[7] = {iTomLow, iTomLow, iTomMid, iTomHigh, iTomMid, iTomLow, iTomLow};
        for (int i = 0; i < 7; ++i) {
            b_.Note(RowAt(counts[i][0], counts[i][1]), kTom, 49, tom[i], i >= 3 && i < 6 ? 64 : 48);
            b_.Note(RowAt(counts[i][0], counts[i][1]), kKick, 49, iKick, i >= 3 && i < 6 ? 64 : 44);
        }
        for (int bar : {14, 15})
            b_.Note(RowAt(bar), kCymbal, 49, iCrash, 40);
        SnareRoll(15, 1);
        Riser(15);
        // 16-19: the drop under the title picture: the theme.
        Crash(RowAt(16), 64);
        FourFloor(16, 4, true, true);
        Bass(16, 4, kVerse, BassStyle::Rolling);
        Pads(16, 4, kVerse, 34);
        Arp(16, 4, kVerse, 26);
        Melody(16, kThemeA);
        Fill(19);
    }

    void SkySurf()
    {
        // 20-23: breakbeat, broken bass, the arpeggio.
        Crash(RowAt(20), 64);
        Breakbeat(20, 4);
        Bass(20, 4, kVerse, BassStyle::Broken);
        Pads(20, 4, kVerse, 30);
        Arp(20, 4, kVerse, 28);
        Fill(23, false);
        // 24-27: the monochrome view: a thinner passage, ride and slow theme over pads.
        Crash(RowAt(24), 48);
        for (int bar = 24; bar < 28; ++bar) {
            b_.Drums(RowAt(bar), kRide, iRide, "x.x.x.x.x.x.x.x.", 64, 34);
            b_.Drums(RowAt(bar), kSnare, iSnare, "............x...", 64, 44);
            b_.Drums(RowAt(bar), kKick, iKick, "x.........x.....", 64, 50);
        }
        Pads(24, 4, kBreak, 44);
        Bass(24, 4, kBreak, BassStyle::Long, 46);
        Melody(24, kThemeSlow, 0, 40);
        Fill(27);
        // 28-37: the full groove with the theme; the overlays on its two halves.
        Crash(RowAt(28), 64);
        Breakbeat(28, 10);
        Bass(28, 10, kVerse, BassStyle::Broken);
        Pads(28, 10, kVerse, 30);
        Arp(28, 2, kVerse, 26);
        Melody(30, kThemeA);
        Crash(RowAt(30), 60);
        Crash(RowAt(34), 60);
        Melody(34, kThemeB);
        Arp(34, 4, kVerse, 24);
        SnareRoll(37, 1);
        Riser(37);
        // 38-40: three closing hits with toms between them.
        for (int bar : {38, 39}) {
            Crash(RowAt(bar), 64);
            b_.Note(RowAt(bar), kKick, 49, iKick, 64);
            b_.Note(RowAt(bar), kBass, XmNote(33), iBass, 56);
            b_.KeyOff(RowAt(bar, 3), kBass);
            b_.Drums(RowAt(bar, 3), kTom, iTomHigh, "x.x.", 64, 44);
            b_.Drums(RowAt(bar, 4), kTom, iTomLow, "x.xx", 64, 50);
        }
        Pads(38, 2, kVerse + 3, 44, 2);
    }

    void Bungee()
    {
        // 40-41: pads and long bass; the caption.
        Pads(40, 2, kBungee, 42);
        Bass(40, 2, kBungee, BassStyle::Long);
        Crash(RowAt(40), 64);
        b_.Note(RowAt(40), kKick, 49, iKick, 64);
        // 42-57: a stage every two bars, each on a crash; the beat builds as the jump comes.
        for (int bar = 42; bar < 58; bar += 2) {
            Crash(RowAt(bar), bar == 56 ? 64 : 52);
            Fill(bar + 1, bar % 4 == 0);
        }
        Breakbeat(42, 8, false);
        FourFloor(50, 8, false, true);
        for (int bar = 50; bar < 58; ++bar)
            b_.Drums(RowAt(bar), kSnare, iSnare, "....x.......x...", 64, 56);
        Bass(42, 8, kBungee, BassStyle::Broken);
        Bass(50, 8, kBungee, BassStyle::Rolling);
        Pads(42, 16, kBungee, 30);
        Arp(42, 8, kBungee, 24, false);
        Arp(50, 8, kBungee, 28);
        Melody(46, kThemeA, 0, 40);
        Melody(50, kThemeB, 0, 44);
        Melody(54, kThemeA, 0, 44);
        Riser(57);
    }

    void Explosion()
    {
        // 58-65: every bar's downbeat explodes: crash, kick, toms; driving sixteenth bass.
        for (int bar = 58; bar < 66; ++bar) {
            Crash(RowAt(bar), 64);
            b_.Drums(RowAt(bar), kKick, iKick, "x...x...x...x.x.", 64, 60);
            b_.Drums(RowAt(bar), kSnare, iSnare, "....x.......x...", 64, 56);
            b_.Drums(RowAt(bar), kHat, iHatOpen, "..x...x...x...x.", 64, 36);
            b_.Drums(RowAt(bar), kTom, iTomLow, "x...............", 64, 60);
        }
        Bass(58, 8, kVerse, BassStyle::Rolling, 54);
        Pads(58, 8, kVerse, 34);
        Arp(58, 8, kVerse, 26);
        Melody(58, kThemeB, 0, 46);
        Melody(62, kThemeA, 12, 40);
        Fill(65);
    }

    void Portrait()
    {
        // 66-81: the breakdown: pads, slow theme, soft ride; a deep hit on each slow flash.
        Pads(66, 16, kBreak, 46);
        Bass(66, 16, kBreak, BassStyle::Long, 44);
        Melody(66, kThemeSlow, 0, 38);
        Melody(74, kThemeSlow, 12, 36);
        Arp(70, 4, kBreak, 18, true);
        Arp(78, 2, kBreak, 22, true);
        for (int bar = 66; bar < 80; ++bar)
            b_.Drums(RowAt(bar), kRide, iRide, "x...x...x...x...", 64, 26);
        for (int bar : {66, 68, 70, 72, 74, 76, 78}) {
            b_.Note(RowAt(bar), kKick, 49, iKick, 52);
            b_.Note(RowAt(bar), kTom, 49, iTomLow, 40);
        }
        Crash(RowAt(74), 50);
        // 80-81: the build into the greetings.
        SnareRoll(80, 2);
        Riser(81);
        b_.Drums(RowAt(80), kKick, iKick, "x...x...x...x...", 64, 56);
        b_.Drums(RowAt(81), kKick, iKick, "x...x...x.x.x.xx", 64, 56);
    }

    void Greetings()
    {
        // 82-109: the anthem: four-on-the-floor, rolling bass, arpeggio and both themes.
        for (int bar = 82; bar < 110; bar += 4) {
            Crash(RowAt(bar), 60);
            Fill(bar + 3, (bar / 4) % 2 == 0);
        }
        FourFloor(82, 28, true, true);
        Bass(82, 28, kVerse, BassStyle::Rolling);
        Pads(82, 28, kVerse, 30);
        Arp(82, 28, kVerse, 24);
        for (int bar = 86; bar < 110; bar += 8) {
            Melody(bar, kThemeA);
            if (bar + 4 < 110)
                Melody(bar + 4, kThemeB);
        }
        Riser(109);
    }

    void Baby()
    {
        // 110-133: the breakbeat returns, mellower; the credits on crashes; a last build.
        for (int bar = 110; bar < 134; bar += 4) {
            Crash(RowAt(bar), 56);
            Fill(bar + 3, bar >= 126);
        }
        Breakbeat(110, 16, true);
        Breakbeat(126, 8, false);
        FourFloor(130, 4, false, false);
        Bass(110, 16, kBreak, BassStyle::Broken, 48);
        Bass(126, 8, kVerse, BassStyle::Rolling);
        Pads(110, 16, kBreak, 36);
        Pads(126, 8, kVerse, 34);
        Arp(118, 8, kBreak, 22);
        Arp(126, 8, kVerse, 26);
        Melody(114, kThemeSlow, 12, 36);
        Melody(122, kThemeSlow, 12, 36);
        Melody(126, kThemeA);
        Melody(130, kThemeB);
        SnareRoll(133, 1);
        Riser(133);
    }

    void Ending()
    {
        // 134: the last hit; the chord rings out and has died away (about 135 3/4) before the
        // closing command at 136 stops the module: nothing sounds when it is cut.
        const int r = RowAt(134);
        Crash(r, 64);
        b_.Note(r, kKick, 49, iKick, 64);
        b_.Note(r, kTom, 49, iTomLow, 64);
        b_.Note(r, kBass, XmNote(33), iBass, 56);
        b_.FadeOut(r + 1, 16, kBass, 56);
        b_.KeyOff(RowAt(135, 2), kBass);
        // the pads glide to A minor, louder, and are released on the second beat
        for (int v = 0; v < 3; ++v) {
            b_.Note(r, kPad1 + v, XmNote(kAm.pad[v]), 0, 48);
            b_.Effect(r, kPad1 + v, 0x03, 0xFF);
            b_.KeyOff(RowAt(134, 2), kPad1 + v);
        }
        LeadNote(r, 81, 16, 36);
    }

    SongBuilder b_;
};

}  // namespace

XmSong ComposeMainSong() { return MainSong().Compose(); }
