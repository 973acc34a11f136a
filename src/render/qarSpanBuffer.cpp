// Span-buffer insertion: each new span is compared with the segments already drawn on its line
// and only the pieces where it is nearer stay. The decision for one overlap is taken at a
// single point (where the new span starts, where the old segment starts, or where the new span
// ends); ties go to the new span. The first visible piece reuses the span's own slot, further
// pieces are appended to the span array; a hidden span keeps its slot with length 0.
//
// So that a walk does not start at the line's first segment every time, each line's list begins
// with a directory node (length -1, never a segment) holding, per 1/20 of the row, a hint: a
// segment that ends at or before that slot's start. A segment taken out of the list gets
// length 0 and records in its start the node that preceded it (the directory or a segment), so
// that a hint to it leads back, through such records, to a node still in the list.
#include "core/qarSystem.h"
#include "render/qarRasterStages.h"

#include <algorithm>
#include <cstddef>

namespace {

int32_t ClampDepth(int64_t d)
{
    return d < -2147483647 - 1 ? int32_t(-2147483647 - 1) : d > 2147483647 ? 2147483647 : int32_t(d);
}

struct NewSpan {
    uint8_t* s;
    uint8_t* e;
    int64_t d0;     // depth at s (of the original span start, see below)
    int64_t slope;  // per byte
    uint8_t* origin;  // the original span start (depth reference)

    int64_t Depth(const uint8_t* x) const { return d0 + int64_t(x - origin) * slope; }
};

// Byte offsets within a row divided by the slot width d without a division per span:
// floor(n / d) = high 64 bits of (2n * m), m = ceil(2^63 / d), exact for n < 2^32: m * d - 2^63
// is below d, which adds less than n / 2^63 < 1/d to n / d. Offsets here stay within a row, and
// a row is at most a pitch (below 2^31 bytes).
struct SlotDivider {
    uint64_t m;

    explicit SlotDivider(uint64_t d)  // 1 <= d < 2^31
    {
        static uint64_t lastD = 1, lastM = uint64_t(1) << 63;  // rows of one target keep one width
        if (d != lastD) {
            lastD = d;
            lastM = (uint64_t(1) << 63) / d + ((uint64_t(1) << 63) % d != 0);
        }
        m = lastM;
    }
    uint64_t operator()(uint64_t n) const { return uint64_t(((unsigned __int128)(n << 1) * m) >> 64); }
};

constexpr int kHints = 32;
static_assert(kHints <= 64, "the mask of held slots has 64 bits");
// Walk steps taken without branching on what they load.
constexpr int kSteps = 4;
// The hint slots fill whole pool nodes, consecutive ones, so that they are one array.
constexpr int kHintNodes = int((kHints * sizeof(qarSpanNode*) + QAR_NODE_SIZE - 1) / QAR_NODE_SIZE);
static_assert(offsetof(qarSpanNode, next) == 0, "a next field is the address of its node");

// The line's directory, made when the line is still empty; null when the head is a plain
// segment (a list not built here: it is walked from its head). The kHints slots follow it in
// the pool (one run of nodes), each holding where walks in that slot may begin: a segment that
// ends at or before the slot's start, or the directory itself (the line's start). Its
// depthAtStart and depthSlope hold the mask of the slots given a hint of their own (bit k:
// slot k); a slot without one holds the hint of the nearest slot before it that has one.
qarSpanNode* Directory(qarSpanNode** head)
{
    if (qarSpanNode* d = *head)
        return d->length == -1 ? d : nullptr;
    // The pool's nodes are consecutive within a block: a run cut by the block's end is
    // taken again from the next block.
    uint8_t* run = nullptr;
    for (bool whole = false; !whole;) {
        run = static_cast<uint8_t*>(qarCurrentSystem->AllocateNode());
        whole = true;
        for (int i = 1; i <= kHintNodes; ++i)
            whole = static_cast<uint8_t*>(qarCurrentSystem->AllocateNode()) == run + i * QAR_NODE_SIZE && whole;
    }
    auto* d = reinterpret_cast<qarSpanNode*>(run);
    d->next = nullptr;
    d->start = nullptr;
    d->end = nullptr;
    d->depthAtStart = 0;
    d->depthSlope = 0;
    d->length = -1;
    qarSpanNode** slots = reinterpret_cast<qarSpanNode**>(d + 1);
    for (int k = 0; k < kHints; ++k)
        slots[k] = d;
    *head = d;
    return d;
}

qarSpanNode** Slots(qarSpanNode* directory) { return reinterpret_cast<qarSpanNode**>(directory + 1); }

uint64_t HeldMask(const qarSpanNode* directory)
{
    return uint64_t(uint32_t(directory->depthAtStart)) | uint64_t(uint32_t(directory->depthSlope)) << 32;
}

void SetHeldMask(qarSpanNode* directory, uint64_t mask)
{
    directory->depthAtStart = int32_t(uint32_t(mask));
    directory->depthSlope = int32_t(uint32_t(mask >> 32));
}

// Where a walk for a span in slot b may begin: after the slot's node.
qarSpanNode** WalkStart(qarSpanNode* directory, int b)
{
    qarSpanNode*& slot = Slots(directory)[b];
    qarSpanNode* h = slot;
    // a segment taken out of the list leads to the one that preceded it
    while (h->length == 0)
        h = reinterpret_cast<qarSpanNode*>(h->start);
    slot = h;
    return &h->next;
}

// The last passed segment that ends at or before slot b's start (best) becomes the hint of
// every slot from its end's slot to b, and of the slots after b up to the next one with a hint
// of its own.
void SetHints(qarSpanNode* directory, int b, qarSpanNode* best, int from)
{
    if (from > b)
        return;
    qarSpanNode** slots = Slots(directory);
    for (int k = from; k <= b; ++k)
        slots[k] = best;
    const uint64_t held = HeldMask(directory);
    for (int k = b + 1; k < kHints && !(held >> k & 1); ++k)
        slots[k] = best;
    SetHeldMask(directory, held | ((uint64_t(2) << b) - (uint64_t(1) << from)));
}

// Marks N as taken out of the list; link is the next field of the node before it (the
// directory or a segment: next is the first member), which N's start now records.
void Retire(qarSpanNode** link, qarSpanNode* N)
{
    N->length = 0;
    N->start = reinterpret_cast<uint8_t*>(link);
}

// Takes N out of the list (link points at it); returns the node that followed it.
qarSpanNode* Remove(qarSpanNode** link, qarSpanNode* N)
{
    qarSpanNode* next = N->next;
    *link = next;
    Retire(link, N);
    return next;
}

int64_t NodeDepth(const qarSpanNode* n, const uint8_t* x)
{
    return int64_t(n->depthAtStart) + int64_t(x - n->start) * n->depthSlope;
}

qarSpanNode* NewNode(uint8_t* start, uint8_t* end, int64_t depth, int32_t slope, qarSpanNode* next)
{
    auto* n = static_cast<qarSpanNode*>(qarCurrentSystem->AllocateNode());
    n->next = next;
    n->start = start;
    n->end = end;
    n->depthAtStart = ClampDepth(depth);
    n->depthSlope = slope;
    n->length = int32_t(end - start);
    return n;
}

void SetStart(qarSpanNode* n, uint8_t* start)
{
    n->depthAtStart = ClampDepth(NodeDepth(n, start));
    n->start = start;
    n->length = int32_t(n->end - start);
}

void SetEnd(qarSpanNode* n, uint8_t* end)
{
    n->end = end;
    n->length = int32_t(end - n->start);
}

// Emits the visible pieces of one span.
class PieceWriter {
public:
    PieceWriter(int slot, int bpp, int carry) : slot_(slot), bpp_(bpp), carry_(carry) {}

    // False when the span array is full: the piece (and the rest of the span) is dropped.
    bool CanEmit() const { return !used_ || qarSpanCount < QAR_DEVICE_SCAN_LINE_ARRAY_SIZE; }

    void Emit(uint8_t* s, uint8_t* e)
    {
        qarSpan* sp;
        if (!used_) {
            sp = &qarSpans[slot_];
            used_ = true;
            if (s == sp->dest) {  // the span's own start: its slot already holds the attributes
                sp->length = int32_t(e - s);
                return;
            }
            saved_ = *sp;  // the slot is about to be overwritten
            haveSaved_ = true;
        } else {
            sp = &qarSpans[qarSpanCount++];
        }
        // the original span: the slot itself while only its length has changed
        const qarSpan& base = haveSaved_ ? saved_ : qarSpans[slot_];
        // pieces start inside the span: the byte offset is non-negative and below 2^31
        const uint32_t pixels = uint32_t(s - base.dest) / uint32_t(bpp_);
        sp->dest = s;
        sp->length = int32_t(e - s);
        // attr = attr(start) + pixels * dA/dx
        for (int k = 0; k < QAR_SPAN_ATTRIBUTES; ++k)
            sp->attr[k] = k < carry_ ? int32_t(uint32_t(base.attr[k]) + pixels * uint32_t(qarGradients[k].dx))
                                     : base.attr[k];
    }

    void Finish()
    {
        if (!used_)
            qarSpans[slot_].length = 0;
    }

private:
    int slot_, bpp_, carry_;
    bool used_ = false;
    bool haveSaved_ = false;
    qarSpan saved_;  // the original span, once its slot has been rewritten
};

// Where a walk ends: an end that is never at or before a span's start.
const qarSpanNode kListEnd{nullptr, nullptr, reinterpret_cast<uint8_t*>(~uintptr_t(0)), 0, 0, 0};

// a <= b ? x : y, as a conditional move (the compiler would branch on it).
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

// One step of a walk without branches on what it loads: link moves past its segment when that
// ends at or before s; best becomes that segment when it ends at or before bucket (before s).
[[gnu::always_inline]] inline void Step(qarSpanNode**& link, qarSpanNode*& best, const uint8_t* s, const uint8_t* bucket)
{
    qarSpanNode* N = *link;
    const qarSpanNode* M = OrListEnd(N);
    const uint8_t* end = M->end;
    link = IfAtOrBefore(end, s, const_cast<qarSpanNode**>(&M->next), link);
    best = IfAtOrBefore(end, bucket, N, best);
}

// Settles span S once link points at N, the first segment on the line that ends after S's
// start (or the list's end).
void Settle(qarSpanNode** link, int slot, const NewSpan& span, int32_t nodeSlope, int bpp, int carry)
{
    NewSpan S = span;
    qarSpanNode* N = *link;
    // From here every segment met ends after S's start: S's start only moves to the end of a
    // segment already walked, and the segments after it end further right.
    if (!N || N->start >= S.e) {  // a gap, or the line's end: S is visible whole, its slot as it is
        *link = NewNode(S.s, S.e, S.d0, nodeSlope, N);
        return;
    }
    if (N->start <= S.s && S.e <= N->end && S.d0 < NodeDepth(N, S.s)) {  // hidden by one segment
        qarSpans[slot].length = 0;
        return;
    }
    PieceWriter out(slot, bpp, carry);
    while (N) {
        if (N->start >= S.e)  // beyond the span: no more overlaps
            break;
        if (N->start <= S.s) {
            if (S.e <= N->end) {
                // S lies within N: one comparison at S's start decides.
                if (S.Depth(S.s) < NodeDepth(N, S.s) || !out.CanEmit()) {
                    out.Finish();
                    return;
                }
                qarSpanNode* mid = nullptr;
                if (S.e < N->end) {
                    qarSpanNode* tail = NewNode(S.e, N->end, NodeDepth(N, S.e), N->depthSlope, N->next);
                    mid = NewNode(S.s, S.e, S.Depth(S.s), nodeSlope, tail);
                } else {
                    mid = NewNode(S.s, S.e, S.Depth(S.s), nodeSlope, N->next);
                }
                if (N->start < S.s) {
                    SetEnd(N, S.s);
                    N->next = mid;
                } else {
                    *link = mid;  // N is replaced entirely
                    Retire(link, N);
                }
                out.Emit(S.s, S.e);
                out.Finish();
                return;
            }
            // S goes past N's end.
            if (S.Depth(S.s) >= NodeDepth(N, S.s)) {
                if (N->start < S.s) {
                    SetEnd(N, S.s);
                    link = &N->next;
                    N = N->next;
                } else {
                    N = Remove(link, N);
                }
            } else {
                S.s = N->end;
                if (S.s >= S.e) {
                    out.Finish();
                    return;
                }
                link = &N->next;
                N = N->next;
            }
            continue;
        }
        // S starts before N.
        if (N->end >= S.e) {
            if (S.Depth(S.e) < NodeDepth(N, S.e)) {
                S.e = N->start;  // visible up to N
            } else if (N->end == S.e) {
                N = Remove(link, N);  // covered
            } else {
                SetStart(N, S.e);
            }
            break;
        }
        // N lies inside S's range.
        if (S.Depth(N->start) < NodeDepth(N, N->start)) {
            if (!out.CanEmit()) {
                out.Finish();
                return;
            }
            qarSpanNode* piece = NewNode(S.s, N->start, S.Depth(S.s), nodeSlope, N);
            *link = piece;
            out.Emit(S.s, N->start);
            S.s = N->end;
            link = &N->next;
            N = N->next;
        } else {
            N = Remove(link, N);  // covered
        }
    }
    if (S.s < S.e && out.CanEmit()) {
        *link = NewNode(S.s, S.e, S.Depth(S.s), nodeSlope, N);
        out.Emit(S.s, S.e);
    }
    out.Finish();
}

// floor(x) for |x| < 2^63 without a library call: truncation, one less when that rounded up.
int64_t FloorToInt64(double x)
{
    const int64_t t = int64_t(x);
    return t - (double(t) > x);
}

}  // namespace

int qarInsertSpans(const qarRasterSurface& s, const qarRasterPoly& p, int lines, int firstLine)
{
    qarSpanCount = lines;
    qarSpanDepthIndex = p.depthIndex;
    qarSpanCarryCount = p.attrCount;
    const int bpp = s.bytesPerPixel;
    const qarPerspectiveMap& pm = qarPerspective;
    const int32_t g = qarGradients[p.depthIndex].dx;
    const double slopeD = p.perspective ? g * pm.depthScale / bpp : double(g) / bpp;
    const int64_t slope = int64_t(slopeD);
    const int32_t nodeSlope = ClampDepth(slope);
    const int64_t bucketBytes = std::max<int64_t>(1, (int64_t(s.viewWidth) * bpp + kHints - 1) / kHints);
    const SlotDivider slotOf{uint64_t(bucketBytes)};
    // Locals: the span and node writes below could otherwise alias these and force reloads.
    const int depthIndex = p.depthIndex, carry = p.attrCount;
    const bool perspective = p.perspective;
    const double depthOffset = pm.depthOffset, depthScale = pm.depthScale;
    const int64_t pitch = s.pitch;
    uint8_t* row = s.origin + int64_t(firstLine) * pitch;
    qarSpanNode** const heads = s.lines + firstLine;
    // A batch of lines at a time: first every line's walk to its span's start (their fetches
    // overlap: the steps do not branch on what they load), then every span is settled, in line
    // order.
    constexpr int kBatch = 16;
    qarSpanNode** links[kBatch];
    qarSpanNode* bests[kBatch];
    const uint8_t* buckets[kBatch];
    const uint8_t* starts[kBatch];
    qarSpanNode* dirs[kBatch];
    int slotsOf[kBatch];
    for (int first = 0; first < lines; first += kBatch) {
        const int count = std::min(kBatch, lines - first);
        for (int j = 0; j < count; ++j) {
            qarSpan& sp = qarSpans[first + j];
            bests[j] = nullptr;
            if (sp.length <= 0) {
                // nothing to draw: the walk stands at the end of an empty list and never moves
                sp.length = 0;
                static qarSpanNode* const none = nullptr;
                links[j] = const_cast<qarSpanNode**>(&none);
                starts[j] = buckets[j] = nullptr;
                continue;
            }
            const uint8_t* r = row + int64_t(j) * pitch;
            const int b = int(std::min<uint64_t>(slotOf(uint64_t(sp.dest - r)), kHints - 1));
            buckets[j] = r + b * bucketBytes;
            slotsOf[j] = b;
            starts[j] = sp.dest;
            qarSpanNode** head = &heads[first + j];
            qarSpanNode* directory = Directory(head);
            dirs[j] = directory;
            links[j] = directory ? WalkStart(directory, b) : head;
        }
        // Segments ending at or before the span's start are passed: the first steps of all the
        // walks in turn, so that their fetches overlap, then each walk to its end.
        for (int t = 0; t < kSteps; ++t)
            for (int j = 0; j < count; ++j)
                Step(links[j], bests[j], starts[j], buckets[j]);
        for (int j = 0; j < count; ++j) {
            if (qarSpans[first + j].length <= 0)
                continue;
            const uint8_t* r = row + int64_t(j) * pitch;
            qarSpanNode** link = links[j];
            qarSpanNode* best = bests[j];
            const uint8_t* start = starts[j];
            const uint8_t* bucket = buckets[j];
            for (qarSpanNode* N; (N = *link) && N->end <= start;) {
                best = N->end <= bucket ? N : best;
                link = &N->next;
            }
            links[j] = link;
            // the segment after the one met is often met too
            if (qarSpanNode* N = *link)
                __builtin_prefetch(N->next);
            // The last passed segment that ends at or before the span's slot becomes the hint of
            // every slot from its end's slot to the span's.
            qarSpanNode* directory = dirs[j];
            const int b = slotsOf[j];
            if (best && directory) {
                // the first slot starting at or after best's end
                const int from = int(slotOf(uint64_t(best->end - r) + uint64_t(bucketBytes) - 1));
                SetHints(directory, b, best, from);
            }
        }
        for (int j = 0; j < count; ++j) {
            if (qarSpans[first + j].length <= 0)
                continue;
            const qarSpan& sp = qarSpans[first + j];
            NewSpan S;
            S.s = S.origin = sp.dest;
            S.e = sp.dest + sp.length;
            const int32_t a = sp.attr[depthIndex];
            S.d0 = perspective ? FloorToInt64(depthOffset + a * depthScale) : int64_t(a);
            S.slope = nodeSlope;
            Settle(links[j], first + j, S, nodeSlope, bpp, carry);
        }
        row += int64_t(count) * pitch;
    }
    return qarSpanCount;
}
