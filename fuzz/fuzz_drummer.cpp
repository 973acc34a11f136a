// The drummer's reading of its drum module over any bytes: the module reader, then every note and
// sync command into the four hit lists, the sync time table and the position keys of the sticks
// and arms. Whatever the bytes, the tables stay within their sizes with the end marker in place,
// times run forward and lie within the song, and the keyed tracks stay in time order, at the
// scene's rate of 30 frames a second and at a rate taken from the bytes.

#include "assets/qarXmReader.h"
#include "core/qarException.h"
#include "parts/DrummerPoses.h"
#include "parts/DrummerScore.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

// One reading of the module at a scene frame rate, and the checks of what it made.
void ReadAndCheck(const qarXmModule& m, float frameRate)
{
    auto score = std::make_unique<DrummerScore>();
    DrummerHits hits(frameRate);
    std::vector<std::unique_ptr<qarVectorTrack>> tracks;
    for (int i = 0; i < DrummerTableCount; ++i) {
        tracks.push_back(std::make_unique<qarVectorTrack>(qarVector(0, 0, 0)));
        hits.SetTrack(i, tracks.back().get());
    }
    std::vector<DrummerKey> keys;
    hits.SetLog(&keys);
    try {
        DrummerReadPatterns(m, frameRate, *score, hits);
    } catch (const qarAbort&) {
        return;  // a song too long to be timed in whole frames: refused with a message
    }

    const int32_t end = score->endTime;
    Check(end >= 0);
    for (const DrummerHitList& l : score->lists) {
        Check(l.count >= 0 && l.count < DRUMMER_HIT_LIST_SIZE && l.readIndex == 0);
        for (int i = 0; i < DRUMMER_HIT_LIST_SIZE; ++i) {
            if (i >= l.count) {
                Check(l.times[i] == DRUMMER_HIT_END);
                continue;
            }
            Check(l.times[i] >= 0 && l.times[i] <= end);
            Check(i == 0 || l.times[i - 1] <= l.times[i]);
        }
    }
    Check(score->syncCount >= 0 && score->syncCount <= DRUMMER_MAX_SYNCS);
    for (int i = 0; i < score->syncCount; ++i) {
        const float t = score->syncTimes[i];
        Check(std::isfinite(t) && t >= 0 && t <= float(end) + 1.0f);
        Check(i == 0 || score->syncTimes[i - 1] <= t);
    }
    for (const DrummerKey& k : keys) {
        Check(k.time >= 0 && k.time <= end);
        Check(k.pose >= 0 && k.pose < kDrummerPoseCount && k.stroke >= 0 && k.stroke < kDrummerStrokeCount);
        Check(k.side == 0 || k.side == 1);
    }
    for (const auto& t : tracks) {
        int n = 0;
        for (const qarKey<qarVector>* k = t->First(); k; k = k->next, ++n)
            Check(!k->next || (k->time < k->next->time && k->next->prev == k));
        Check(n == t->KeyCount());
    }
    // The frame loop's step over the song: at most one hit per list and frame, never past the
    // end marker.
    for (int frame = 0; frame <= DRUMMER_HIT_LIST_SIZE + 1; ++frame)
        for (DrummerHitList& l : score->lists) {
            l.Advance(float(end) + 1.0f);
            Check(l.readIndex <= l.count && l.readIndex <= frame + 1);
        }
    for (const DrummerHitList& l : score->lists)
        Check(l.readIndex == l.count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qarXmModule m;
    try {
        m = qarXmRead(data, size, "drums.xm");
    } catch (const qarFileException&) {
        return 0;  // the module reader's message: what bad input must give
    }
    // The drummer's scene plays at 30 frames a second; a scene file may say any rate.
    ReadAndCheck(m, 30.0f);
    if (size > 0)
        ReadAndCheck(m, float(1 + (data[size / 2] << 8 | data[size / 3])));
    return 0;
}
