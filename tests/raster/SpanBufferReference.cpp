// A frozen copy of the span-buffer insertion as it was before its common paths were tuned:
// the reference the tuned insertion is compared with on random spans (same pieces, same lists).
// Span-buffer insertion: each new span is compared with the segments already drawn on its line
// and only the pieces where it is nearer stay. The decision for one overlap is taken at a
// single point (where the new span starts, where the old segment starts, or where the new span
// ends); ties go to the new span. The first visible piece reuses the span's own slot, further
// pieces are appended to the span array; a hidden span keeps its slot with length 0.
//
// So that a walk does not start at the line's first segment every time, each line's list begins
// with a directory node (length -1, never a segment) holding, per 1/32 of the row, a hint: a
// segment still in the list that ends at or before that slot's start. A segment taken out of
// the list gets length 0, which makes any hint to it void.
#include "core/qarSystem.h"
#include "raster/qarRasterStages.h"
#include "SpanBufferReference.h"

#include <cmath>
#include <new>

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

constexpr int kHintsPerBlock = 4;
constexpr int kHintBlocks = 8;
constexpr int kHints = kHintsPerBlock * kHintBlocks;
struct HintBlock {
    qarSpanNode* hint[kHintsPerBlock];
    HintBlock* next;
};
static_assert(sizeof(HintBlock) == QAR_NODE_SIZE, "a hint block fills a pool node (consecutive blocks are an array)");

// The line's directory, made when the line is still empty; null when the head is a plain
// segment (a list not built here: it is walked from its head). Its start holds the first of
// the chained hint blocks; depthSlope is 1 when the pool gave them as consecutive nodes, so
// that block j is simply the j-th node from the first.
qarSpanNode* Directory(qarSpanNode** head)
{
    if (qarSpanNode* d = *head)
        return d->length == -1 ? d : nullptr;
    auto* d = static_cast<qarSpanNode*>(qarCurrentSystem->AllocateNode());
    HintBlock* first = nullptr;
    HintBlock* last = nullptr;
    bool consecutive = true;
    for (int i = 0; i < kHintBlocks; ++i) {
        auto* block = new (qarCurrentSystem->AllocateNode()) HintBlock{{}, nullptr};
        if (last) {
            last->next = block;
            consecutive = consecutive && block == last + 1;
        } else {
            first = block;
        }
        last = block;
    }
    d->next = nullptr;
    d->start = reinterpret_cast<uint8_t*>(first);
    d->end = nullptr;
    d->depthAtStart = 0;
    d->depthSlope = consecutive ? 1 : 0;
    d->length = -1;
    *head = d;
    return d;
}

// The hint slots of a directory up to slot b, and where a walk for a span in slot b may begin:
// after the nearest live hint at or before b, else at the line's start.
struct Hints {
    HintBlock* consecutive = nullptr;  // the first block, when the blocks are consecutive nodes
    HintBlock* blocks[kHintBlocks];    // else the chain, up to slot b's block
    qarSpanNode*& operator[](int k)
    {
        HintBlock* block = consecutive ? consecutive + k / kHintsPerBlock : blocks[k / kHintsPerBlock];
        return block->hint[k % kHintsPerBlock];
    }

    qarSpanNode** Load(qarSpanNode* directory, int b)
    {
        auto* block = reinterpret_cast<HintBlock*>(directory->start);
        if (directory->depthSlope == 1)
            consecutive = block;
        else
            for (int k = 0; k <= b / kHintsPerBlock; ++k, block = block->next)
                blocks[k] = block;
        for (int k = b; k >= 0; --k) {
            qarSpanNode* h = (*this)[k];
            if (h && h->length > 0)
                return &h->next;
        }
        return &directory->next;
    }
};

// Takes N out of the list (link points at it); returns the node that followed it.
qarSpanNode* Remove(qarSpanNode** link, qarSpanNode* N)
{
    *link = N->next;
    N->length = 0;
    return N->next;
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

void InsertOne(qarSpanNode** head, uint8_t* row, int64_t bucketBytes, int slot, const NewSpan& span, int32_t nodeSlope,
               int bpp, int carry)
{
    PieceWriter out(slot, bpp, carry);
    NewSpan S = span;
    qarSpanNode* directory = Directory(head);
    const int b = int(std::min<int64_t>((S.s - row) / bucketBytes, kHints - 1));
    const uint8_t* bucket = row + b * bucketBytes;
    Hints hints;
    qarSpanNode** link = directory ? hints.Load(directory, b) : head;
    qarSpanNode* N = *link;
    while (N) {
        if (N->end <= S.s) {  // passed: the best hint yet for every slot from its end to S's slot
            if (directory && N->end <= bucket)
                for (int k = int((N->end - row + bucketBytes - 1) / bucketBytes); k <= b; ++k)
                    hints[k] = N;
            link = &N->next;
            N = N->next;
            continue;
        }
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
                    N->length = 0;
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

}  // namespace

int ReferenceInsertSpans(const qarRasterSurface& s, const qarRasterPoly& p, int lines, int firstLine)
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
    // Locals: the span and node writes below could otherwise alias these and force reloads.
    const int depthIndex = p.depthIndex, carry = p.attrCount;
    const bool perspective = p.perspective;
    const double depthOffset = pm.depthOffset, depthScale = pm.depthScale;
    const int64_t pitch = s.pitch;
    uint8_t* row = s.origin + int64_t(firstLine) * pitch;
    qarSpanNode** const heads = s.lines + firstLine;
    for (int i = 0; i < lines; ++i, row += pitch) {
        qarSpan& sp = qarSpans[i];
        if (sp.length <= 0) {
            sp.length = 0;
            continue;
        }
        NewSpan S;
        S.s = S.origin = sp.dest;
        S.e = sp.dest + sp.length;
        const int32_t a = sp.attr[depthIndex];
        S.d0 = perspective ? int64_t(std::floor(depthOffset + a * depthScale)) : int64_t(a);
        S.slope = nodeSlope;
        InsertOne(&heads[i], row, bucketBytes, i, S, nodeSlope, bpp, carry);
    }
    return qarSpanCount;
}
