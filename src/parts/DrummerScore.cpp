/*
 * Converts a drum module into timed data for the animation. DrummerReadPatternFile loads the bytes
 * and has them parsed, then DrummerReadPatterns walks orders, rows and channels once, filling the
 * hit lists and sync times and passing notes to DrummerHits::Hit. Hit turns a note into up to
 * three poses, which Key writes into the tracks of that side. Tracks must therefore be set before
 * reading, as Key skips a table without one. During play, only DrummerHitList::Advance is needed
 * to follow the lists.
 */
#include "parts/DrummerScore.h"

#include "core/qarException.h"
#include "parts/DrummerPoses.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

void DrummerHitList::Clear()
{
    // Filling the whole array, not just the used part, restores the invariant that everything from
    // count on is the end marker. lastHit is left alone.
    for (int32_t& t : times)
        t = DRUMMER_HIT_END;
    count = 0;
    readIndex = 0;
}

bool DrummerHitList::Append(int32_t time)
{
    // The 499th hit is stored at index 498 and the next is refused, which keeps index 499 as the
    // marker. Times must be appended in ascending order, because Advance looks only at the next
    // entry.
    if (count >= DRUMMER_HIT_LIST_SIZE - 1)
        return false;
    times[count++] = time;
    return true;
}

void DrummerHitList::Advance(float time)
{
    // With hits at 10 and 12 and a first call at time 15, lastHit becomes 10, and 12 only on the
    // following call. Equal times likewise take one call each.
    if (readIndex < count && static_cast<float>(times[readIndex]) <= time) {
        lastHit = static_cast<float>(times[readIndex]);
        ++readIndex;
    }
}

bool DrummerInstrumentStroke(int instrument, int volume, DrummerStroke& out)
{
    // A volume of 60 is soft and 61 is loud. Zero and bytes from 0x80 up, which arrive negative,
    // count as loud too.
    const int variable = (volume >= 1 && volume <= 60) ? 2 : 1;
    switch (instrument) {
    case 2: out = {0, 1}; return true;
    case 4: out = {1, variable}; return true;
    case 5: out = {2, variable}; return true;
    case 6: out = {3, variable}; return true;
    case 7: out = {4, variable}; return true;
    case 8: out = {0, 2}; return true;
    case 9:
    case 10: out = {6, 1}; return true;
    case 11: out = {7, 1}; return true;
    case 12:
    case 14: out = {5, 1}; return true;
    case 13: out = {5, 2}; return true;
    case 33: out = {8, 1}; return true;
    case 34: out = {9, 1}; return true;
    case 35: out = {10, 1}; return true;
    case 36: out = {11, 1}; return true;
    // Instrument 1 ends here as well: it moves no stick and only feeds list D. out is left
    // untouched.
    default: return false;
    }
}

DrummerHits::DrummerHits(float frameRate) : frameRate_(frameRate) {}

void DrummerHits::SetTrack(int table, qarVectorTrack* track)
{
    if (table < 0 || table >= DrummerTableCount)
        throw qarLogic("Drummer: no pose table of that number.");
    tracks_[table] = track;
}

void DrummerHits::Key(int32_t time, int pose, int stroke, int side, DrummerKey::Kind kind)
{
    // Each pose has three consecutive entries: contact at stroke 0, then the two wind-ups. Pose 5
    // with stroke 2 is entry 17. kDrummerNoPose would index past pose 11, so callers must filter
    // it out.
    const int entry = 3 * pose + stroke;
    for (int table : kDrummerSideTables[side]) {
        if (!tracks_[table])
            continue;
        const DrummerPoint& p = kDrummerPoses[table][entry];
        tracks_[table]->InsertKey(time, qarVector(p.x, p.y, p.z), 0.5f, 0.5f, 0.5f);
    }
    // The log is written even if no track is connected, so the keying can be followed without
    // nodes.
    if (log_)
        log_->push_back({time, pose, stroke, side, kind});
}

void DrummerHits::Hit(int32_t t, int instrument, int volume, int side)
{
    DrummerStroke s;
    // The side is tested first because it indexes the per-side arrays below. A rejected note
    // leaves lastHitTime and lastPose as they were, so it does not shorten the pause before the
    // next stroke.
    if (side < 0 || side > 1 || t < 0 || !DrummerInstrumentStroke(instrument, volume, s))
        return;
    const int32_t prev = lastHitTime[side];
    const int32_t diff = t - prev;
    const int32_t mid = prev + diff / 2;
    const int32_t pre = t - static_cast<int32_t>(0.1f * frameRate_);
    const int32_t half = static_cast<int32_t>(0.5f * frameRate_);
    // Notes zero or one frame apart have no frame between them, so mid equals prev and only the
    // contact is keyed.
    if (mid > 0 && mid != t && mid != prev) {
        // After a pause of more than half a second the stick rests on the previous drum until
        // half-way, and the wind-up is reached 0.1 second before the note.
        if (diff > half && lastPose[side] != kDrummerNoPose)
            Key(mid, lastPose[side], 0, side, DrummerKey::Rest);
        // At 30 frames a second, notes at 100 and 140 give a rest at 120, a wind-up at 137 and
        // contact at 140. Notes at 100 and 110 give just a wind-up at 105 and contact at 110.
        if (diff > half && pre > 0)
            Key(pre, s.pose, s.stroke, side, DrummerKey::WindUp);
        else
            Key(mid, s.pose, s.stroke, side, DrummerKey::WindUp);
    }
    Key(t, s.pose, 0, side, DrummerKey::Contact);
    lastHitTime[side] = t;
    lastPose[side] = s.pose;
}

namespace {

// One line per kind of problem, however often it occurs.
void WarnOnce(DrummerScore& score, const std::string& text)
{
    for (const std::string& w : score.warnings)
        if (w == text)
            return;
    score.warnings.push_back(text);
}

}  // namespace

void DrummerReadPatterns(const qarXmModule& m, float frameRate, DrummerScore& score, DrummerHits& hits)
{
    for (DrummerHitList& l : score.lists)
        l.Clear();
    score.syncCount = 0;

    // At 30 frames a second, tempo 6 and 125 BPM, a row lasts 30 x 6 x 2.5 / 125 = 3.6 frames.
    const double rowFrames = double(frameRate) * m.tempo * 2.5 / m.bpm;
    // Every time must fit the tracks' whole-frame key times.
    int64_t totalRows = 0;
    for (int o = 0; o < int(m.orders.size()); ++o)
        totalRows += m.RowsAtOrder(o);
    // The negated test also rejects NaN, and the upper bound keeps the later casts to int32_t in
    // range.
    if (!(rowFrames > 0) || double(totalRows) * rowFrames >= 2147483647.0)
        throw qarAbort(qarFormat("The drum module cannot be timed at %g frames a second.", double(frameRate)));
    // The volume last set for each instrument, and each channel's current instrument. The module
    // reader keeps instrument numbers to a byte and channels to QAR_XM_MAX_CHANNELS.
    uint8_t volumes[256];
    // 0x50 is 80, above the soft range, so an instrument whose volume was never set gets the loud
    // stroke.
    for (uint8_t& v : volumes)
        v = 0x50;
    uint8_t current[QAR_XM_MAX_CHANNELS] = {};
    const int channels = std::min(m.channels, QAR_XM_MAX_CHANNELS);

    // Row start times as row count x row length, so that a long song does not drift.
    int64_t rowCount = 0;
    double t = 0.0;
    for (int o = 0; o < int(m.orders.size()); ++o) {
        const int pattern = m.orders[size_t(o)];
        if (pattern >= int(m.patterns.size()))
            WarnOnce(score, "an order names a pattern that does not exist; it is taken as 64 empty rows");
        const int rows = m.RowsAtOrder(o);
        for (int r = 0; r < rows; ++r, t = double(++rowCount) * rowFrames) {
            // Hit times are cut to whole frames, while syncs keep the fraction: row 3 at 3.6
            // frames a row starts at 10.8 and its notes fall on 10.
            const int32_t whole = static_cast<int32_t>(t);
            for (int c = 0; c < channels; ++c) {
                const qarXmCell& cell = m.Cell(pattern, r, c);
                // A zero instrument or volume field is an empty field: it changes nothing.
                if (cell.instrument)
                    current[c] = cell.instrument;
                // The instrument is updated first so that a volume in the same cell applies to it.
                // Volumes belong to instruments, so a change on one channel also affects that
                // instrument on the others. Before a channel's first instrument the value lands in
                // slot 0, which no hit reads.
                if (cell.volume)
                    volumes[current[c]] = cell.volume;
                if (cell.effect == QAR_XM_SYNC_EFFECT) {
                    if (score.syncCount < DRUMMER_MAX_SYNCS)
                        score.syncTimes[score.syncCount++] = static_cast<float>(t);
                    else
                        WarnOnce(score, "more than 200 sync commands; the later ones keep the clock as it runs");
                }
                const int instrument = cell.instrument;
                // Only an instrument in this very cell counts as a note; a lone volume change
                // strikes nothing.
                if (!instrument)
                    continue;
                auto add = [&](DrummerList list) {
                    if (!score.lists[list].Append(whole))
                        WarnOnce(score, std::string("more than 499 notes for hit list ") + char('A' + list) +
                                            "; the later ones do not move its cymbal or beater");
                };
                if (instrument == 1)
                    add(DrummerListD);
                if (c <= 8) {
                    const int side = (c & 1) ? 0 : 1;
                    if (instrument == 7)
                        add(side == 0 ? DrummerListA : DrummerListB);
                    if (instrument == 12 || instrument == 14)
                        add(DrummerListC);
                    // current[c] equals instrument here. The signed cast turns 0xC0 into -64,
                    // which selects the loud stroke.
                    hits.Hit(whole, instrument, static_cast<int8_t>(volumes[current[c]]), side);
                }
            }
        }
    }
    for (const qarXmPattern& p : m.patterns)
        if (p.shortData) {
            WarnOnce(score, "a pattern's data ends before its last row; the missing cells are empty");
            break;
        }
    for (DrummerHitList& l : score.lists)
        l.readIndex = 0;
    // t has already moved past the last row, so this is the end of the song: 64 rows of 3.6 frames
    // give 230.
    score.endTime = static_cast<int32_t>(t);
}

void DrummerReadPatternFile(const qarString& name, float frameRate, DrummerScore& score, DrummerHits& hits)
{
    FILE* f = std::fopen(name.GetText(), "rb");
    if (!f)
        throw qarAbort(qarString("Can't open file ") + name + ".");
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    // fread returns 0 for both end of file and an error, so the stream is asked before it is
    // closed.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed)
        throw qarFileException(qarString("Load error on file ") + name);
    const qarXmModule m = qarXmRead(bytes.data(), bytes.size(), name);
    DrummerReadPatterns(m, frameRate, score, hits);
    for (const std::string& w : score.warnings)
        std::fprintf(stderr, "%s: %s\n", name.GetText(), w.c_str());
}
