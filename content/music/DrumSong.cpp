// drums.xm: the drummer's solo with backing. D minor, 125 beats a minute, one tempo throughout.
// Channels 0-3 are the drummer's sticks (0 and 2 the right hand, 1 and 3 the left; cymbals on
// 0 and 3, drums on 1 and 2), channel 4 the bass drum, 5 and 6 the lead and its echo, 7 the
// pluck's echo (instruments that move no stick), 8 the right hand's crash (an even channel, so
// still the right stick: the crash rings on while that hand goes back to the hats), 9-13 the
// backing, 14-15 the sync commands. Each hand plays at most one stroke per two rows (240 ms).
// The kit is panned as the audience sees it (the samples' panning; the left hand's crash on the
// left, the right hand's on the right), the pad's voices spread across.
#include "music/Songs.h"

#include "Timeline.h"
#include "music/SongBuilder.h"
#include "music/Synth.h"

namespace {

// The instrument numbers the drummer maps to its poses; 15-32 move no stick.
enum Instrument {
    iKick = 1,
    iSnare = 2,
    iClap = 3,
    iTomHigh = 4,
    iTomMid = 5,
    iTomFloor = 6,
    iCrash = 7,
    iSnareSoft = 8,
    iRide = 9,
    iRideBell = 10,
    iChina = 11,
    iHat = 12,
    iHatSoft = 13,
    iHatOpen = 14,
    iBass = 15,
    iPad = 16,
    iLead = 17,
    iPluck = 18,
    iSticks = 33,
    iCowbell = 34,
    iWoodBlock = 35,
    iShaker = 36,
};
// The lead plays an unmapped instrument on a free channel below 9: it moves no stick.
enum Channel {
    kRightCymbal = 0,
    kLeftDrum = 1,
    kRightDrum = 2,
    kLeftCymbal = 3,
    kBassDrum = 4,
    kLead = 5,
    kLeadEcho = 6,
    kPluckEcho = 7,
    kRightCrash = 8,
    kBass = 9,
    kPad1 = 10,
    kPad2,
    kPad3,
    kPluck
};
constexpr int kLeftCrashPanning = 88;

constexpr int kLoud = 60, kNormal = 52, kSoft = 30;  // volume bytes 0x4C, 0x44 (loud), 0x2E (soft)

struct Chord {
    int bass;
    int pad[3];
    int arp[4];
};
constexpr Chord kDm{38, {53, 57, 62}, {74, 77, 81, 86}};
constexpr Chord kBb{34, {53, 58, 62}, {70, 74, 77, 82}};
constexpr Chord kF{41, {53, 57, 60}, {65, 69, 72, 77}};
constexpr Chord kC{36, {55, 60, 64}, {67, 72, 76, 79}};
const Chord kProg[4] = {kDm, kBb, kF, kC};

class DrumSong {
public:
    DrumSong() : b_(16, DrumTimeline().bars)
    {
        const int pans[][2] = {{kPad1, 48},       {kPad2, 208}, {kPad3, 128},   {kPluck, 92},
                               {kPluckEcho, 184}, {kLead, 144}, {kLeadEcho, 64}};
        for (const auto& p : pans)
            b_.ChannelPanning(p[0], p[1]);
    }

    XmSong Compose()
    {
        // the grooves first, then the fills and hits that replace parts of them
        CountIn(0);
        for (int bar = 1; bar <= 8; ++bar)
            GrooveHats(bar, bar % 4 == 3);
        for (int bar = 9; bar <= 16; ++bar)
            GrooveRide(bar);
        for (int bar = 17; bar < 24; ++bar)
            GrooveOpen(bar);
        for (int bar = 25; bar <= 32; ++bar)
            HalfTime(bar);
        for (int bar = 33; bar < 40; ++bar)
            TomGroove(bar);
        for (int bar = 41; bar < 46; ++bar)
            GrooveOpen(bar);
        GrooveHats(46, true);
        Fill(8, false);
        Fill(16, true);
        BigFill(24);
        Fill(32, true);
        Stop(40);
        Fill(46, true, false);
        FinalHit(47);

        Backing();
        for (const TimelineSync& s : DrumTimeline().AllSyncs())
            b_.Sync(s.row, s.value);
        return b_.Build("Brixo! drums", DrumTimeline().tempo, DrumTimeline().bpm, Instruments());
    }

private:
    static std::vector<XmInstrument> Instruments()
    {
        std::vector<XmInstrument> in = {synth::Kick(),
                                        synth::Snare(),
                                        synth::Clap(),
                                        synth::Tom(200, "tom high", 168),
                                        synth::Tom(150, "tom mid", 116),
                                        synth::Tom(100, "tom floor", 64),
                                        synth::Crash(),
                                        synth::SnareSoft(),
                                        synth::Ride(),
                                        synth::RideBell(),
                                        synth::China(),
                                        synth::HatClosed(),
                                        synth::HatClosedSoft(),
                                        synth::HatOpen(),
                                        synth::Bass(),
                                        synth::Pad(),
                                        synth::Lead(),
                                        synth::Pluck()};
        while (in.size() < 32)
            in.push_back(synth::Empty(""));
        in.push_back(synth::StickClick());
        in.push_back(synth::Cowbell());
        in.push_back(synth::WoodBlock());
        in.push_back(synth::Shaker());
        return in;
    }

    // A stroke. The right hand's crash goes to its own channel, and replaces what that hand had
    // on its cymbal channel at the moment.
    void Hit(int row, int channel, int instrument, int volume)
    {
        if (instrument == iCrash && channel == kRightCymbal) {
            b_.Note(row, kRightCymbal, 0, 0, -1);
            channel = kRightCrash;
        }
        b_.Note(row, channel, 49, instrument, volume);
        if (instrument == iCrash && channel == kLeftCymbal)
            b_.Effect(row, channel, 0x08, kLeftCrashPanning);
    }
    void Kick(int bar, const char* steps) { b_.Drums(RowAt(bar), kBassDrum, iKick, steps, kLoud, kNormal, kSoft); }

    void CountIn(int bar)
    {
        // sticks clicked over the head, alternating hands, one per beat
        for (int beat = 0; beat < 4; ++beat)
            Hit(RowAt(bar) + beat * 4, beat % 2 ? kLeftDrum : kRightCymbal, iSticks, kLoud);
    }

    // Hats in eighths with the right hand, snare on 2 and 4 with ghost notes from the left.
    void GrooveHats(int bar, bool openLast)
    {
        const int r = RowAt(bar);
        for (int s = 0; s < 16; s += 2)
            Hit(r + s, kRightCymbal, (openLast && s == 14) ? iHatOpen : (s % 4 == 0 ? iHat : iHatSoft),
                s % 4 == 0 ? kNormal : kSoft);
        Hit(r + 4, kLeftDrum, iSnare, kLoud);
        Hit(r + 7, kLeftDrum, iSnareSoft, kSoft);
        Hit(r + 10, kLeftDrum, iSnareSoft, kSoft);
        Hit(r + 12, kLeftDrum, iSnare, kLoud);
        Kick(bar, bar % 2 ? "x.......x.x....." : "x.....x...x.....");
    }

    void GrooveRide(int bar)
    {
        const int r = RowAt(bar);
        const int ride[] = {0, 4, 6, 8, 12, 14};
        for (int s : ride)
            Hit(r + s, kRightCymbal, s == 0 && bar % 2 ? iRideBell : iRide, s % 4 == 0 ? kLoud : kSoft);
        Hit(r + 4, kLeftDrum, iSnare, kLoud);
        Hit(r + 9, kLeftDrum, iSnareSoft, kSoft);
        Hit(r + 12, kLeftDrum, iSnare, kLoud);
        Hit(r + 15, kLeftDrum, iSnareSoft, kSoft);
        Kick(bar, "x.....x.x.......");
    }

    // Open hats on the off-beats, closed on the beats: the driving section.
    void GrooveOpen(int bar)
    {
        const int r = RowAt(bar);
        for (int s = 0; s < 16; s += 2)
            Hit(r + s, kRightCymbal, s % 4 == 2 ? iHatOpen : iHat, s % 4 == 2 ? kNormal : kLoud);
        if (bar % 4 == 1)
            Hit(r, kRightCymbal, iCrash, kLoud);
        Hit(r + 4, kLeftDrum, iSnare, kLoud);
        Hit(r + 12, kLeftDrum, iSnare, kLoud);
        Hit(r + 14, kLeftDrum, iSnareSoft, kSoft);
        Kick(bar, "x...x...x...x...");
    }

    // Heavy half-time: china and crash from the left, floor tom and snare.
    void HalfTime(int bar)
    {
        const int r = RowAt(bar);
        Hit(r, kLeftCymbal, bar % 2 ? iChina : iCrash, kLoud);
        Hit(r + 8, kLeftDrum, iSnare, kLoud);
        for (int s = 0; s < 16; s += 4)
            Hit(r + s, kRightDrum, iTomFloor, s == 0 ? kLoud : kSoft);
        Hit(r + 14, kLeftDrum, iSnareSoft, kSoft);
        Kick(bar, "x.....x...x.....");
    }

    // The solo: the toms take the melody, the hands alternate.
    void TomGroove(int bar)
    {
        const int r = RowAt(bar);
        const int v = bar % 2;
        Hit(r + 0, kRightDrum, iTomFloor, kLoud);
        Hit(r + 2, kLeftDrum, iTomHigh, kNormal);
        Hit(r + 3, kRightDrum, iTomMid, kSoft);
        Hit(r + 4, kLeftDrum, iSnare, kLoud);
        Hit(r + 6, kRightDrum, v ? iTomMid : iTomFloor, kNormal);
        Hit(r + 8, kLeftDrum, iTomMid, kSoft);
        Hit(r + 9, kRightDrum, iTomFloor, kNormal);
        Hit(r + 12, kLeftDrum, iSnare, kLoud);
        Hit(r + 12, kRightCymbal, v ? iCowbell : iWoodBlock, kNormal);
        Hit(r + 14, kRightDrum, iTomHigh, kSoft);
        Kick(bar, v ? "x..x..x...x...x." : "x.....x..x......");
    }

    // Sixteenths over the bar's last two beats: snare, then down the toms, into a crash.
    void Fill(int bar, bool toms, bool lastLeft = true)
    {
        const int r = RowAt(bar, 3);
        // clear what the groove put on the sticks' channels in these two beats
        for (int s = 0; s < 8; ++s)
            for (int ch : {kRightCymbal, kLeftDrum, kRightDrum, kLeftCymbal, kRightCrash})
                b_.Note(r + s, ch, 0, 0, -1);
        static const int kTomsDown[8] = {iSnare, iSnare, iTomHigh, iTomHigh, iTomMid, iTomMid, iTomFloor, iTomFloor};
        for (int s = 0; s < (lastLeft ? 8 : 7); ++s) {
            const int inst = toms ? kTomsDown[s] : (s < 6 ? iSnare : iTomFloor);
            Hit(r + s, s % 2 == 0 ? kRightDrum : kLeftDrum, inst, s < 4 ? kSoft : kLoud);
        }
        Land(RowAt(bar + 1));
    }

    // The crash that ends a fill, from the right hand, which plays nothing else at that moment.
    void Land(int row)
    {
        b_.Note(row, kRightDrum, 0, 0, -1);
        Hit(row, kRightCymbal, iCrash, kLoud);
        b_.Note(row, kBassDrum, 49, iKick, kLoud);
    }

    // A whole bar of fill: triplet-feel sweeps round the kit, ending on both crashes.
    void BigFill(int bar)
    {
        const int r = RowAt(bar);
        static const int kRound[16] = {iSnare, iTomHigh, iSnare,   iTomHigh, iTomMid, iTomMid,   iTomFloor, iTomFloor,
                                       iSnare, iSnare,   iTomHigh, iTomMid,  iTomMid, iTomFloor, iTomFloor, iTomFloor};
        // the left hand stops a sixteenth early: it opens the next bar on the crash
        for (int s = 0; s < 15; ++s)
            Hit(r + s, s % 2 == 0 ? kRightDrum : kLeftDrum, kRound[s], s % 4 == 0 ? kLoud : (s < 8 ? kSoft : kNormal));
        Kick(bar, "x...x...x.x.x.xx");
        Land(RowAt(bar + 1));
    }

    // The TV moment: one hit, then silence for the bar.
    void Stop(int bar)
    {
        Hit(RowAt(bar), kRightCymbal, iCrash, kLoud);
        Hit(RowAt(bar), kLeftCymbal, iChina, kLoud);
        Kick(bar, "x...............");
        Hit(RowAt(bar, 4, 2), kLeftDrum, iSnare, kLoud);
    }

    // Both crashes on the last bar's downbeat, fading out over its first three beats: the module
    // has fallen silent before its last row.
    void FinalHit(int bar)
    {
        Land(RowAt(bar));
        Hit(RowAt(bar), kLeftCymbal, iCrash, kLoud);
        for (int ch : {kRightCrash, kLeftCymbal})
            b_.FadeOut(RowAt(bar) + 1, 12, ch, kLoud);
    }

    void Backing()
    {
        // pads through the whole solo except the stop, bass from bar 1, the pluck in the
        // driving sections
        for (int bar = 0; bar < 48; ++bar) {
            if (bar == 40)
                continue;
            const Chord& c = kProg[(bar / 2) % 4];
            const int r = RowAt(bar);
            // the pads swell in after the count-in and the stop, and glide between chords
            if (bar == 0 || bar == 41) {
                for (int v = 0; v < 3; ++v)
                    b_.Note(r, kPad1 + v, XmNote(c.pad[v]), iPad, 36);
            } else if (bar % 2 == 0) {
                for (int v = 0; v < 3; ++v) {
                    b_.Note(r, kPad1 + v, XmNote(c.pad[v]), 0);
                    b_.Effect(r, kPad1 + v, 0x03, 0xFF);
                }
            }
            if (bar >= 1 && bar < 47) {
                const int steps[] = {0, 3, 6, 8, 11, 14};
                for (int k = 0; k < 6; ++k) {
                    b_.Note(r + steps[k], kBass, XmNote(c.bass + (k == 4 ? 12 : 0)), iBass, 48);
                    b_.KeyOff(r + steps[k] + 2, kBass);
                }
            }
            const bool pluck = (bar >= 17 && bar < 24) || (bar >= 41 && bar < 47);
            if (pluck)
                for (int s = 0; s < 16; s += 2) {
                    const uint8_t note = XmNote(c.arp[(s / 2) % 4]);
                    b_.Note(r + s, kPluck, note, iPluck, s % 4 ? 20 : 30);
                    b_.Note(r + s + 3, kPluckEcho, note, iPluck, 12);  // a dotted eighth later
                }
        }
        // the lead's hook over the last section (Bb, F), after the TV moment
        static const int kHook[][3] = {{0, 74, 6},  {6, 77, 2},  {8, 81, 8},  {16, 79, 6}, {22, 77, 2}, {24, 74, 8},
                                       {32, 72, 6}, {38, 77, 2}, {40, 76, 4}, {44, 72, 4}, {48, 74, 16}};
        for (const auto& n : kHook)
            for (int echo = 0; echo < 2; ++echo) {
                const int row = RowAt(42) + n[0] + echo * 3, channel = echo ? kLeadEcho : kLead;
                b_.Note(row, channel, XmNote(n[1]), iLead, echo ? 14 : 34);
                b_.KeyOff(row + n[2], channel);
            }
        for (int v = 0; v < 3; ++v)
            b_.KeyOff(RowAt(40), kPad1 + v);
        b_.KeyOff(RowAt(40), kBass);
        // the last chord: the pads glide to D minor with the final hit, and they and the bass
        // die away with the crashes
        const int end = RowAt(47);
        for (int v = 0; v < 3; ++v) {
            b_.Note(end, kPad1 + v, XmNote(kDm.pad[v]), 0, 40);
            b_.Effect(end, kPad1 + v, 0x03, 0xFF);
            b_.FadeOut(end + 2, 12, kPad1 + v, 40);
        }
        b_.Note(end, kBass, XmNote(38), iBass, 52);
        b_.FadeOut(end + 1, 12, kBass, 52);
        b_.KeyOff(end + 13, kBass);
    }

    SongBuilder b_;
};

}  // namespace

XmSong ComposeDrumSong() { return DrumSong().Compose(); }
