// Span-buffer insertion: each new span is compared with the segments already drawn on its line
// and only the pieces where it is nearer stay. The decision for one overlap is taken at a
// single point (where the new span starts, where the old segment starts, or where the new span
// ends); ties go to the new span. The first visible piece reuses the span's own slot, further
// pieces are appended to the span array; a hidden span keeps its slot with length 0.
//
// So that a walk does not start at the line's first segment every time, each line's list begins
// with a directory node (length -1, never a segment) followed in the pool by, per 1/32 of the
// row, a hint: a segment that ends at or before that slot's start (or the directory). A segment
// taken out of the list gets length 0 and records in its start the node that preceded it (the
// directory or a segment), so that a hint to it leads back, through such records, to a node
// still in the list. Nodes are never reused within a frame.
//
// Once a frame's lists are long (many small polygons), the walks of a polygon's lines to their
// spans' starts are made side by side, one step of each in turn, so that the fetches of the
// scattered nodes overlap; then the spans are settled in line order, as a line-by-line insertion
// would, so the pieces and the lists are the same either way.
#include "core/qarProcessor.h"
#include "core/qarSystem.h"
#include "raster/qarRasterStages.h"
#include "raster/qarSpanBufferWalks.h"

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
    int64_t d0;       // depth at s (of the original span start, see below)
    int64_t slope;    // per byte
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
static_assert(kHints <= 32, "the mask of held slots has 32 bits");
// Polygons of at most this many lines are walked and settled a line at a time; so are all while
// the frame's segments are few enough to stay in the processor's caches (below this many pool
// blocks, 20 000 nodes, about 800 KB): then walking lines side by side costs more instructions
// than the fetches it overlaps save.
constexpr int kFewLines = 5;
constexpr int kFarBlocks = 10;
// The hint slots fill whole pool nodes, consecutive ones, so that they are one array.
constexpr int kHintNodes = int((kHints * sizeof(qarSpanNode*) + QAR_NODE_SIZE - 1) / QAR_NODE_SIZE);
static_assert(offsetof(qarSpanNode, next) == 0, "a next field is the address of its node");

// The line's directory, made when the line is still empty; null when the head is a plain
// segment (a list not built here: it is walked from its head). The kHints slots follow it in
// the pool (one run of nodes), each holding where walks in that slot may begin: a segment that
// ends at or before the slot's start, or the directory itself (the line's start). Its
// depthAtStart is the mask of the slots given a hint of their own (bit k: slot k); a slot
// without one holds the hint of the nearest slot before it that has one.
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
    const uint32_t held = uint32_t(directory->depthAtStart);
    // the slots after b up to the next one with a hint of its own (or the last)
    const uint64_t above = uint64_t(held) >> (b + 1);
    const int to = above ? b + 1 + __builtin_ctzll(above) : kHints;
    for (int k = from; k < to; ++k)
        slots[k] = best;
    directory->depthAtStart = int32_t(held | ((2u << b) - (1u << from)));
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
            sp->attr[k] =
                k < carry_ ? int32_t(uint32_t(base.attr[k]) + pixels * uint32_t(qarGradients[k].dx)) : base.attr[k];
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

// a <= b ? x : y without a branch (which way a walk goes is seldom predictable): a mask of the
// comparison picks the pointer.
template <class T>
[[gnu::always_inline]] inline T* IfAtOrBefore(const uint8_t* a, const uint8_t* b, T* x, T* y)
{
    const uintptr_t pick = uintptr_t(0) - uintptr_t(a <= b);
    return reinterpret_cast<T*>((reinterpret_cast<uintptr_t>(x) & pick) | (reinterpret_cast<uintptr_t>(y) & ~pick));
}

// One step of a walk without branches on what it loads: link moves past its segment when that
// ends at or before s; best becomes that segment when it ends at or before bucket (before s).
[[gnu::always_inline]] inline void Step(qarSpanNode**& link, qarSpanNode*& best, const uint8_t* s,
                                        const uint8_t* bucket)
{
    qarSpanNode* N = *link;
    const qarSpanNode* M = N ? N : &kListEnd;
    const uint8_t* end = M->end;
    link = IfAtOrBefore(end, s, const_cast<qarSpanNode**>(&M->next), link);
    best = IfAtOrBefore(end, bucket, N, best);
}

// The first steps of the walks, portable.
void WalkSteps(qarSpanWalks& w, int n)
{
    qarSpanWalkRounds(w, n, [](qarSpanNode**& link, qarSpanNode*& best, const uint8_t* s, const uint8_t* bucket) {
        Step(link, best, s, bucket);
    });
}

// The walks' first steps of the path in use (the portable ones until the dispatch has chosen).
qarSpanWalkSteps gWalkSteps = WalkSteps;

void Select(qarPath path)
{
    gWalkSteps = WalkSteps;
#if QAR_X86_PATHS
    if (path == qarPath::Sse2)
        gWalkSteps = qarSpanWalkStepsX86;
#endif
}

[[maybe_unused]] const bool kRegistered = qarRegisterKernel(qarKernel::SpanInsertion, Select);

// Passes the segments from link on that end at or before s; best becomes the last of them that
// ends at or before bucket (before s). Returns the link to the first segment met (or the
// list's end).
qarSpanNode** Pass(qarSpanNode** link, const uint8_t* s, const uint8_t* bucket, qarSpanNode*& best)
{
    for (qarSpanNode* N; (N = *link) && N->end <= s;) {
        best = N->end <= bucket ? N : best;
        link = &N->next;
    }
    return link;
}

// Settles span S once link points at N, the first segment on the line that ends after S's
// start (or the list's end).
[[gnu::always_inline]] inline void Settle(qarSpanNode** link, int slot, const NewSpan& span, int32_t nodeSlope, int bpp,
                                          int carry)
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

// What the insertion of one polygon's spans keeps at hand (locals: the span and node writes
// could otherwise alias them and force reloads).
struct Polygon {
    int bpp;
    int32_t nodeSlope;  // depth per byte, for its segments
    int depthIndex, carry;
    bool perspective;
    double depthOffset, depthScale;
    int64_t bucketBytes;  // width of a hint slot
    SlotDivider slotOf;
    int64_t pitch;
    uint8_t* row;         // the first line's row
    qarSpanNode** heads;  // the first line's list

    // Settles span i once link points at the first segment ending after its start.
    [[gnu::always_inline]] void Settle(qarSpanNode** link, int i) const
    {
        const qarSpan& sp = qarSpans[i];
        NewSpan S;
        S.s = S.origin = sp.dest;
        S.e = sp.dest + sp.length;
        const int32_t d = sp.attr[depthIndex];
        S.d0 = perspective ? FloorToInt64(depthOffset + d * depthScale) : int64_t(d);
        S.slope = nodeSlope;
        ::Settle(link, i, S, nodeSlope, bpp, carry);
    }

    // The slot of the span starting at dest on row r.
    int SlotOf(const uint8_t* dest, const uint8_t* r) const
    {
        return int(std::min<uint64_t>(slotOf(uint64_t(dest - r)), kHints - 1));
    }

    // The last passed segment that ends at or before the span's slot b becomes the hint of
    // every slot from its end's slot to b.
    void Hint(qarSpanNode* directory, const uint8_t* r, int b, qarSpanNode* best) const
    {
        if (best && directory) {
            // the first slot starting at or after best's end
            const int from = int(slotOf(uint64_t(best->end - r) + uint64_t(bucketBytes) - 1));
            SetHints(directory, b, best, from);
        }
    }
};

// A polygon of a few lines: each span is walked to and settled in turn.
void InsertLineByLine(const Polygon& P, int lines)
{
    uint8_t* row = P.row;
    for (int i = 0; i < lines; ++i, row += P.pitch) {
        qarSpan& sp = qarSpans[i];
        if (sp.length <= 0) {
            sp.length = 0;
            continue;
        }
        const int b = P.SlotOf(sp.dest, row);
        qarSpanNode* directory = Directory(&P.heads[i]);
        qarSpanNode** link = directory ? WalkStart(directory, b) : &P.heads[i];
        qarSpanNode* best = nullptr;
        link = Pass(link, sp.dest, row + b * P.bucketBytes, best);
        P.Hint(directory, row, b, best);
        P.Settle(link, i);
    }
}

// Otherwise a batch of lines at a time: first every line's walk to its span's start, the first
// steps of all the walks in turn (they do not branch on what they load, so that the fetches of
// the lines overlap), then every span is settled, in line order.
void InsertBatched(const Polygon& P, int lines)
{
    constexpr int kBatch = QAR_SPAN_WALK_BATCH;
    qarSpanWalks w;
    uint8_t* row = P.row;
    for (int first = 0; first < lines; first += kBatch) {
        const int count = std::min(kBatch, lines - first);
        int n = 0;
        for (int j = 0; j < count; ++j) {
            qarSpan& sp = qarSpans[first + j];
            if (sp.length <= 0) {
                sp.length = 0;
                continue;
            }
            const uint8_t* r = row + int64_t(j) * P.pitch;
            const int b = P.SlotOf(sp.dest, r);
            qarSpanNode** head = &P.heads[first + j];
            qarSpanNode* directory = Directory(head);
            w.link[n] = directory ? WalkStart(directory, b) : head;
            w.best[n] = nullptr;
            w.start[n] = sp.dest;
            w.bucket[n] = r + b * P.bucketBytes;
            w.directory[n] = directory;
            w.slot[n] = b;
            w.index[n] = j;
            ++n;
        }
        // Segments ending at or before the span's start are passed.
        gWalkSteps(w, n);
        for (int a = 0; a < n; ++a) {
            w.link[a] = Pass(w.link[a], w.start[a], w.bucket[a], w.best[a]);
            // the segment after the one met is often met too
            if (qarSpanNode* N = *w.link[a])
                __builtin_prefetch(N->next);
            P.Hint(w.directory[a], row + int64_t(w.index[a]) * P.pitch, w.slot[a], w.best[a]);
        }
        for (int a = 0; a < n; ++a)
            P.Settle(w.link[a], first + w.index[a]);
        row += int64_t(count) * P.pitch;
    }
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
    const int64_t bucketBytes = std::max<int64_t>(1, (int64_t(s.viewWidth) * bpp + kHints - 1) / kHints);
    const Polygon P{bpp,
                    ClampDepth(int64_t(slopeD)),
                    p.depthIndex,
                    p.attrCount,
                    p.perspective,
                    pm.depthOffset,
                    pm.depthScale,
                    bucketBytes,
                    SlotDivider{uint64_t(bucketBytes)},
                    s.pitch,
                    s.origin + int64_t(firstLine) * s.pitch,
                    s.lines + firstLine};
    if (lines <= kFewLines || qarCurrentSystem->nodeBlock < kFarBlocks)
        InsertLineByLine(P, lines);
    else
        InsertBatched(P, lines);
    return qarSpanCount;
}

uint64_t qarUncoveredPixels(const qarRasterSurface& s)
{
    if (s.viewWidth <= 0 || s.viewHeight <= 0 || s.bytesPerPixel <= 0)
        return 0;
    if (!s.lines)
        return uint64_t(s.viewWidth) * uint64_t(s.viewHeight);
    const int64_t rowBytes = int64_t(s.viewWidth) * s.bytesPerPixel;
    uint64_t uncovered = 0;
    for (int32_t y = 0; y < s.viewHeight; ++y) {
        const uint8_t* row = s.origin + int64_t(y) * s.pitch;
        // covered = sum over the line's segments (directory skipped) of their part inside the row
        int64_t covered = 0;
        for (const qarSpanNode* n = s.lines[y]; n; n = n->next) {
            if (n->length <= 0)
                continue;
            const int64_t a = std::max<int64_t>(n->start - row, 0), b = std::min<int64_t>(n->end - row, rowBytes);
            covered += std::max<int64_t>(b - a, 0);
        }
        uncovered += uint64_t(std::max<int64_t>(rowBytes - covered, 0) / s.bytesPerPixel);
    }
    return uncovered;
}
