#pragma once
// DrummerScore: what the drummer part learns from its drum module before it plays. The pattern
// reader walks the module's order list once, straight through at the header's tempo, and turns
// every drum note into hit times (for the cymbals, the beater and the head) and into position
// keys for the two sticks and both arms (DrummerHits), and every synchronisation command into
// the scene time at which it is heard.
//
// Times are scene frames: one row lasts frameRate x tempo x 2.5 / BPM frames; tempo and BPM
// commands inside the patterns are not followed (the drum module has none).

#include "assets/qarXmReader.h"
#include "core/qarString.h"
#include "scene/qarTrack.h"

#include <cstdint>
#include <string>
#include <vector>

// End marker of a hit list: later than any scene time.
constexpr int32_t DRUMMER_HIT_END = 2147483647;
// Entries of a hit list; the last one always stays the end marker (at most 499 hits). Later
// notes of a full list are left out, with a warning.
constexpr int DRUMMER_HIT_LIST_SIZE = 500;
// Entries of the sync time table. Later commands are left out, with a warning: they still reach
// the sync callback, but no longer re-anchor the part's clock.
constexpr int DRUMMER_MAX_SYNCS = 200;

// A time-ordered list of the hits of one group of notes and the time of the last one reached.
struct DrummerHitList {
    // Invariant: times[count..] are DRUMMER_HIT_END, count < DRUMMER_HIT_LIST_SIZE,
    // readIndex <= count.
    int32_t times[DRUMMER_HIT_LIST_SIZE];
    int count = 0;
    int readIndex = 0;
    float lastHit = -2000000.0f;  // so long ago that nothing moves before the first hit

    DrummerHitList() { Clear(); }
    void Clear();
    // False (and nothing stored) when the list is full.
    bool Append(int32_t time);
    // One frame's step: the next hit, if reached by `time`, becomes the last hit (at most one
    // entry per frame).
    void Advance(float time);
};

// Which drum an instrument strikes and how: pose 0-11 and stroke 1 (loud wind-up) or 2 (soft).
struct DrummerStroke {
    int pose = 0;
    int stroke = 0;
};
// False for an instrument that moves no stick. `volume` is the volume-column byte as a signed
// byte; instruments 4-7 take the soft stroke for 1 <= volume <= 60.
bool DrummerInstrumentStroke(int instrument, int volume, DrummerStroke& out);

// The pose tables of DrummerPoses.h, in their order, and each side's four: stick first, then
// hand, forearm and shoulder (side 0 left, 1 right).
enum DrummerTable {
    DrummerStickLeft,
    DrummerStickRight,
    DrummerForearmLeft,
    DrummerForearmRight,
    DrummerShoulderLeft,
    DrummerShoulderRight,
    DrummerHandLeft,
    DrummerHandRight,
    DrummerTableCount
};
constexpr int kDrummerSideTables[2][4] = {
    {DrummerStickLeft, DrummerHandLeft, DrummerForearmLeft, DrummerShoulderLeft},
    {DrummerStickRight, DrummerHandRight, DrummerForearmRight, DrummerShoulderRight}};
// A side's last pose before its first note.
constexpr int kDrummerNoPose = 12;

// One position key a hit writes into a side's four nodes.
struct DrummerKey {
    enum Kind { Rest, WindUp, Contact };
    int32_t time = 0;
    int pose = 0;
    int stroke = 0;
    int side = 0;  // 0 left (odd channels), 1 right (even channels)
    Kind kind = Contact;
};

// The per-side stroke state and the keying of hits into the nodes' position tracks.
class DrummerHits {
public:
    explicit DrummerHits(float frameRate);
    // The track that a pose table (DrummerTable) keys; null leaves that table unkeyed.
    void SetTrack(int table, qarVectorTrack* track);
    // Keeps every key written, in order, in `log` (null: none kept).
    void SetLog(std::vector<DrummerKey>* log) { log_ = log; }

    // A note at time t (frames, >= 0) of `instrument` with the volume byte `volume` on `side`.
    void Hit(int32_t t, int instrument, int volume, int side);

    int32_t lastHitTime[2] = {0, 0};
    int lastPose[2] = {12, 12};  // 12: no pose yet

private:
    void Key(int32_t time, int pose, int stroke, int side, DrummerKey::Kind kind);

    float frameRate_;
    qarVectorTrack* tracks_[DrummerTableCount] = {};
    std::vector<DrummerKey>* log_ = nullptr;
};

enum DrummerList { DrummerListA, DrummerListB, DrummerListC, DrummerListD, DrummerListCount };

struct DrummerScore {
    // A: instrument 7 on the odd channels 1-7 ("Cone04"); B: instrument 7 on the even channels
    // 0-8 ("Cone03"); C: instruments 12 and 14 on channels 0-8 ("Cone02", "Cone01"); D:
    // instrument 1 on any channel (the beater and the head's nod).
    DrummerHitList lists[DrummerListCount];
    // Scene time of every sync command, in the order they are heard; count <= DRUMMER_MAX_SYNCS.
    float syncTimes[DRUMMER_MAX_SYNCS] = {};
    int syncCount = 0;
    int32_t endTime = 0;  // the whole order list, in frames
    // What did not fit (more notes or syncs than the tables hold, orders naming no pattern...),
    // one line per kind of problem.
    std::vector<std::string> warnings;
};

// Reads the module's notes and syncs into `score` and keys the hits through `hits`.
void DrummerReadPatterns(const qarXmModule& module, float frameRate, DrummerScore& score, DrummerHits& hits);
// The same from the file `name`, opened directly (not through the pack): a qarAbort "Can't open
// file NAME." when it cannot be opened, the module reader's qarFileException when it is damaged.
// Warnings go to stderr, once each.
void DrummerReadPatternFile(const qarString& name, float frameRate, DrummerScore& score, DrummerHits& hits);
