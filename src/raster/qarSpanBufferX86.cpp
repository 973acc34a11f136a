// The span buffer's x86 walk steps: the conditional moves written out, as the compilers do not
// always choose them (a branch on which way a walk goes is seldom predictable).
#include "raster/qarSpanBufferWalks.h"

namespace {

// Where a walk ends: an end that is never at or before a span's start.
const qarSpanNode kListEnd{nullptr, nullptr, reinterpret_cast<uint8_t*>(~uintptr_t(0)), 0, 0, 0};

// a <= b ? x : y, as a conditional move.
template <class T>
[[gnu::always_inline]] inline T* IfAtOrBefore(const uint8_t* a, const uint8_t* b, T* x, T* y)
{
    asm("cmp %[b], %[a]\n\tcmovbe %[x], %[y]" : [y] "+r"(y) : [a] "r"(a), [b] "r"(b), [x] "r"(x) : "cc");
    return y;
}

// n, or the list's end when n is null, as a conditional move.
[[gnu::always_inline]] inline const qarSpanNode* OrListEnd(const qarSpanNode* n)
{
    const qarSpanNode* end = &kListEnd;
    asm("test %[n], %[n]\n\tcmovz %[end], %[n]" : [n] "+r"(n) : [end] "r"(end) : "cc");
    return n;
}

// One step of a walk without branches on what it loads.
[[gnu::always_inline]] inline void Step(qarSpanNode**& link, qarSpanNode*& best, const uint8_t* s,
                                        const uint8_t* bucket)
{
    qarSpanNode* N = *link;
    const qarSpanNode* M = OrListEnd(N);
    const uint8_t* end = M->end;
    link = IfAtOrBefore(end, s, const_cast<qarSpanNode**>(&M->next), link);
    best = IfAtOrBefore(end, bucket, N, best);
}

}  // namespace

void qarSpanWalkStepsX86(qarSpanWalks& w, int n)
{
    qarSpanWalkRounds(w, n, [](qarSpanNode**& link, qarSpanNode*& best, const uint8_t* s, const uint8_t* bucket) {
        Step(link, best, s, bucket);
    });
}
