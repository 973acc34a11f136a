#pragma once
// The first steps of a batch of span-buffer walks taken side by side (qarSpanBuffer.cpp), so
// that the fetches of the lines' scattered segments overlap: each step picks its next link with
// a conditional move rather than a branch on what it loaded. The portable steps are in
// qarSpanBuffer.cpp, the x86 ones (the moves written out in assembly, where compilers choose
// otherwise) in qarSpanBufferX86.cpp.
#include "raster/qarSpan.h"

#include <cstdint>

constexpr int QAR_SPAN_WALK_BATCH = 16;  // lines walked side by side
constexpr int QAR_SPAN_WALK_STEPS = 4;   // steps taken without branching on what they load

// Per span of a batch that has something to draw: its walk (link points at the next segment to
// look at), the last passed segment ending at or before bucket (the hint it becomes), the span's
// start and its hint slot's start, and what the insertion needs afterwards.
struct qarSpanWalks {
    qarSpanNode** link[QAR_SPAN_WALK_BATCH];
    qarSpanNode* best[QAR_SPAN_WALK_BATCH];
    const uint8_t* start[QAR_SPAN_WALK_BATCH];
    const uint8_t* bucket[QAR_SPAN_WALK_BATCH];
    qarSpanNode* directory[QAR_SPAN_WALK_BATCH];
    int slot[QAR_SPAN_WALK_BATCH];
    int index[QAR_SPAN_WALK_BATCH];
};

// Up to QAR_SPAN_WALK_STEPS steps of each of the first n walks in turn: a walk's link moves past
// its segment when that ends at or before its start, and best becomes that segment when it ends
// at or before bucket; stops when a round moves no walk.
using qarSpanWalkSteps = void (*)(qarSpanWalks& w, int n);

// Those rounds, with step(link, best, start, bucket) the one step of a walk each path builds.
template <class StepOfAWalk>
[[gnu::always_inline]] inline void qarSpanWalkRounds(qarSpanWalks& w, int n, StepOfAWalk step)
{
    for (int t = 0; t < QAR_SPAN_WALK_STEPS; ++t) {
        bool moved = false;
        for (int a = 0; a < n; ++a) {
            qarSpanNode** const before = w.link[a];
            step(w.link[a], w.best[a], w.start[a], w.bucket[a]);
            moved |= w.link[a] != before;
        }
        if (!moved)
            break;
    }
}
#if QAR_X86_PATHS
void qarSpanWalkStepsX86(qarSpanWalks& w, int n);
#endif
