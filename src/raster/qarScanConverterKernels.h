#pragma once
// The scan converter's triangles and small monotone polygons, for the portable scan conversion
// (qarScanConverter.cpp) and the x86 one (qarScanConverterSse.cpp): the edges walked in bytes,
// the left edge's attributes in lanes, and both chains side by side. They differ only in how
// the corners are converted to 16.16 (Corners, below). Everything defined here has internal
// linkage: each file that includes it keeps its own build of it.
//
// Corners: a class with two functions, each converting corners to 16.16 (x * 65536 to the
// nearest integer, halves away from zero, as x0 y0 x1 y1 ... into corner) and false when one
// lies beyond +-2^29 (8192 pixels), where the walks' products would leave 64 bits:
//   static bool Triangle(const qarRasterPoly& p, int32_t viewWidth, int32_t* corner, bool* inside);
//     corners 0..2; *inside: every corner within the view's sides (0 <= x <= viewWidth * 65536);
//   static bool Polygon(const qarRasterPoly& p, int n, int32_t* corner);
//     corners 0..n-1 (corner has room for n + 1).
#include "core/qarKernelMath.h"
#include "core/qarVector4.h"
#include "raster/qarRasterStages.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Any polygon, the general way (qarScanConverter.cpp); what the others fall back to.
int qarScanGeneral(const qarRasterSurface& s, const qarRasterPoly& p, int* firstLine);

// One scan converter by (triangle, attributes in use clamped to 0 .. QAR_SPAN_ATTRIBUTES).
using qarScanFunction = int (*)(const qarRasterSurface& s, const qarRasterPoly& p, int* firstLine);
static_assert(QAR_SPAN_ATTRIBUTES == 6, "one entry per attribute count");
using qarScanTable = qarScanFunction[2][QAR_SPAN_ATTRIBUTES + 1];

namespace {

using Lanes = uint32_t __attribute__((vector_size(16)));
static_assert(QAR_SPAN_ATTRIBUTES > 4 && QAR_SPAN_ATTRIBUTES <= 8, "the attributes take two vectors of lanes");

// Four values into a vector (built in registers, not through memory).
[[gnu::always_inline]] inline Lanes ToLanes(const uint32_t* v) { return Lanes{v[0], v[1], v[2], v[3]}; }

// Triangles and small monotone polygons. Corners within +-2^29 in 16.16 (8192 pixels) keep
// every product below in 64 bits; others take the general way.

// An edge of such a triangle at a line it covers, walked in bytes: pos = ceil(x(line)) * bpp;
// f, r and D as in Edge. Per line f drops by r; when it goes below 0 it takes D back and pos
// advances by (k + 1) * bpp, else by k * bpp: the table holds {0, D, k * bpp, (k + 1) * bpp},
// indexed by f's sign bit, so no branch depends on which way the edge goes (seldom
// predictable). pix and k are kept for the attribute set-up.
struct Walk {
    int64_t pos, f, r, pix, k;
    int64_t* table;

    // inverseD = 1 / D. Both quotients are estimated as floors from it (a positive number
    // truncates to its floor; the estimates are within one, as in Edge::Ordinary, since the
    // line is the first one the edge covers: 0 <= oy < 65536), then made exact by the
    // remainder checks, which rarely act.
    [[gnu::always_inline]] void Start(int64_t xa, int64_t ya, int64_t xb, int64_t yb, int64_t line, double inverseD,
                                      int64_t bpp, int64_t* steps)
    {
        constexpr double bias = 2147483648.0;
        const int64_t dy = yb - ya, dx = xb - xa, oy = line * 65536 - ya;
        const int64_t D = dy * 65536;
        const int64_t S = dx * 65536, N = xa * dy + oy * dx;
        // pix = ceil(N / D) (floor + 1 unless whole), f = pix * D - N in [0, D)
        pix = int64_t(double(N) * inverseD + bias) - (int64_t(bias) - 1);
        f = pix * D - N;
        if (uint64_t(f) >= uint64_t(D)) [[unlikely]] {
            if (f < 0)
                ++pix, f += D;
            else
                --pix, f -= D;
        }
        // k = floor(dx / dy), r = S - k * D in [0, D)
        k = int64_t(double(S) * inverseD + bias) - int64_t(bias);
        r = S - k * D;
        if (uint64_t(r) >= uint64_t(D)) [[unlikely]] {
            if (r < 0)
                --k, r += D;
            else
                ++k, r -= D;
        }
        pos = pix * bpp;
        table = steps;
        table[0] = 0;
        table[1] = D;
        table[2] = k * bpp;
        table[3] = table[2] + bpp;
    }
    // Next line; 1 when the column advanced by k + 1, else 0.
    [[gnu::always_inline]] int Next()
    {
        // without a branch: which way an edge goes from line to line is seldom predictable
        f -= r;
        const int extra = int(uint64_t(f) >> 63);
        f += table[extra];
        pos += table[2 + extra];
        return extra;
    }
};

// The attribute values at the left end of a line as lanes, four to a vector (unused lanes 0,
// so their slots in the span carry 0): at a left edge's first line A_top + ((x0 - x_top) dA/dx
// + (y0 - y_top) dA/dy) >> 16 in 16.16, then per line + dA/dy + (k or k + 1) dA/dx.
template <int NA>
struct LeftAttributes {
    static constexpr int kVectors = (NA + 3) / 4;
    static constexpr int kSlots = kVectors == 0 ? 1 : kVectors;
    static_assert(sizeof(qarGradient) == 2 * sizeof(int32_t));
    Lanes value[kSlots], gx[kSlots], gy[kSlots], used[kSlots];
    Lanes step[2][kSlots];  // [moved by k + 1]

    // dA/dx and dA/dy of the attributes in lanes (from the gradient pairs, four to a vector);
    // used: all ones in the lanes of attributes in use.
    [[gnu::always_inline]] LeftAttributes()
    {
        for (int j = 0; j < kVectors; ++j) {
            const int first = 4 * j;
            used[j] = Lanes{first < NA ? ~0u : 0u, first + 1 < NA ? ~0u : 0u, first + 2 < NA ? ~0u : 0u,
                            first + 3 < NA ? ~0u : 0u};
            // the pairs (dx, dy) of attributes first, first + 1 and first + 2, first + 3 (past the
            // table's end, those of first and first + 1 again, which are not used)
            Lanes lo, hi;
            std::memcpy(&lo, &qarGradients[first], sizeof lo);
            std::memcpy(&hi, &qarGradients[first + 2 < QAR_SPAN_ATTRIBUTES ? first + 2 : first], sizeof hi);
            gx[j] = QAR_SHUFFLE(lo, hi, 0, 2, 4, 6) & used[j];
            gy[j] = QAR_SHUFFLE(lo, hi, 1, 3, 5, 7) & used[j];
        }
    }
    [[gnu::always_inline]] void Start(const qarRasterVertex& tv, int64_t ox, int64_t oy, int64_t k)
    {
        uint32_t v[4 * kSlots] = {};
        for (int a = 0; a < NA; ++a) {
            const int64_t dx = qarGradients[a].dx, dy = qarGradients[a].dy;
            const uint64_t product = uint64_t(ox) * uint64_t(dx) + uint64_t(oy) * uint64_t(dy);  // mod 2^64
            v[a] = uint32_t(product >> 16);
        }
        // step = dA/dy + k dA/dx (mod 2^32)
        const uint32_t kk = uint32_t(k);
        for (int j = 0; j < kVectors; ++j) {
            const Lanes a = j == 0 ? Lanes{uint32_t(tv.a[0]), uint32_t(tv.a[1]), uint32_t(tv.a[2]), uint32_t(tv.a[3])}
                                   : Lanes{uint32_t(tv.a[4]), uint32_t(tv.a[5]), 0, 0};
            value[j] = ToLanes(v + 4 * j) + (a & used[j]);
            step[0][j] = gy[j] + gx[j] * kk;
            step[1][j] = step[0][j] + gx[j];
        }
    }
    [[gnu::always_inline]] void Step(int moved)
    {
        for (int j = 0; j < kVectors; ++j)
            value[j] += step[moved][j];
    }
    [[gnu::always_inline]] void Store(qarSpan* sp) const
    {
        if constexpr (kVectors > 0)
            std::memcpy(&sp->attr[0], &value[0], sizeof(Lanes));
        if constexpr (kVectors > 1)
            std::memcpy(&sp->attr[4], &value[1], (QAR_SPAN_ATTRIBUTES - 4) * sizeof(uint32_t));
    }
};

// The lines from sp up to end (at least one) between two edges; the edges are left at the last.
// dest = row + left, length = right - left when positive (bytes). Inside: every corner lies
// within the view's sides, so every edge does and no column needs the clamp to 0 .. viewWidth.
template <int NA, bool Inside>
[[gnu::always_inline]] inline void LinesBetween(Walk& left, Walk& right, LeftAttributes<NA>& at, qarSpan* sp,
                                                qarSpan* end, uint8_t* row, int64_t pitch, int64_t widthBytes)
{
    for (;;) {
        const int64_t l = Inside ? left.pos : qarMax<int64_t>(left.pos, 0);
        const int64_t r = Inside ? right.pos : qarMin<int64_t>(right.pos, widthBytes);
        sp->dest = row + l;
        // without a branch: lines of no pixels are common at a small triangle's corners
        const int64_t length = r - l;
        sp->length = int32_t(length & ~(length >> 63));
        at.Store(sp);
        ++sp;
        row += pitch;
        if (sp == end)
            break;
        at.Step(left.Next());
        right.Next();
    }
}

// On return sp = end and row is end's line: given by the caller (endRow), not left for the
// compiler to work out from the loop's trip count.
template <int NA>
[[gnu::always_inline]] inline void WalkLines(Walk& left, Walk& right, LeftAttributes<NA>& at, qarSpan*& sp,
                                             qarSpan* end, uint8_t*& row, uint8_t* endRow, int64_t pitch,
                                             int64_t widthBytes, bool inside)
{
    if (inside)
        LinesBetween<NA, true>(left, right, at, sp, end, row, pitch, widthBytes);
    else
        LinesBetween<NA, false>(left, right, at, sp, end, row, pitch, widthBytes);
    row = endRow;
    sp = end;
}

// From the top corner one chain of one edge and one of two edges reach the bottom corner, so
// both ends of every line are known in one pass: the long edge on one side, the upper and then
// the lower short edge on the other.
template <class Corners, int NA>
int ScanTriangle(const qarRasterSurface& s, const qarRasterPoly& p, int* firstLine)
{
    alignas(16) int32_t corner[8];  // x0 y0 x1 y1 x2 y2
    bool inside;
    if (!Corners::Triangle(p, s.viewWidth, corner, &inside) || s.bytesPerPixel <= 0) [[unlikely]]
        return qarScanGeneral(s, p, firstLine);
    auto X = [&](int i) { return int64_t(corner[2 * i]); };
    auto Y = [&](int i) { return int64_t(corner[2 * i + 1]); };
    // top and bottom: the last corner in array order on ties
    int top = Y(1) <= Y(0) ? 1 : 0, bottom = Y(1) >= Y(0) ? 1 : 0;
    top = Y(2) <= Y(top) ? 2 : top;
    bottom = Y(2) >= Y(bottom) ? 2 : bottom;
    const int64_t yStart = (Y(top) + 65535) >> 16;
    // the lines as values, not through qarMin's references: the compiler then keeps them in
    // registers (measured 7% faster on small triangles)
    const int64_t lines =
        s.viewHeight < QAR_DEVICE_SCAN_LINE_ARRAY_SIZE ? s.viewHeight : QAR_DEVICE_SCAN_LINE_ARRAY_SIZE;
    const int64_t bottomLine = (Y(bottom) + 65535) >> 16;
    const int64_t yEnd = bottomLine < lines ? bottomLine : lines;
    if (yStart < 0 || yEnd <= yStart)
        return 0;
    *firstLine = int(yStart);
    // top != bottom here (the corners are not all on one line); the left chain runs forwards
    const int mid = 3 - top - bottom;
    const bool longLeft = bottom == (top == 2 ? 0 : top + 1);
    const int64_t xt = X(top), yt = Y(top), xm = X(mid), ym = Y(mid), xb = X(bottom), yb = Y(bottom);
    const int64_t midLine = (ym + 65535) >> 16, yMid = midLine < yEnd ? midLine : yEnd;
    // The reciprocals first, so that the divisions overlap (the upper edge's is not used when
    // it covers no line, and may then have dy = 0).
    const double inverseLong = 1.0 / double((yb - yt) * 65536);
    const double inverseUpper = 1.0 / double(qarMax<int64_t>(ym - yt, 1) * 65536);
    const double inverseLower = 1.0 / double(qarMax<int64_t>(yb - ym, 1) * 65536);

    const int64_t pitch = s.pitch, bpp = s.bytesPerPixel, widthBytes = int64_t(s.viewWidth) * bpp;
    const qarRasterVertex& tv = p.v[top];
    qarSpan* sp = qarSpans;
    qarSpan* const upperEnd = qarSpans + (yMid - yStart);
    qarSpan* const end = qarSpans + (yEnd - yStart);
    uint8_t* row = s.origin + yStart * pitch;
    uint8_t* const midRow = s.origin + yMid * pitch;
    LeftAttributes<NA> at;
    Walk longEdge, shortEdge;
    int64_t longSteps[4], upperSteps[4], lowerSteps[4];
    longEdge.Start(xt, yt, xb, yb, yStart, inverseLong, bpp, longSteps);
    if (longLeft) {
        at.Start(tv, longEdge.pix * 65536 - xt, yStart * 65536 - yt, longEdge.k);
        if (yMid > yStart) {
            shortEdge.Start(xt, yt, xm, ym, yStart, inverseUpper, bpp, upperSteps);
            WalkLines<NA>(longEdge, shortEdge, at, sp, upperEnd, row, midRow, pitch, widthBytes, inside);
            if (yMid == yEnd)
                return int(yEnd - yStart);
            at.Step(longEdge.Next());
        }
        shortEdge.Start(xm, ym, xb, yb, yMid, inverseLower, bpp, lowerSteps);
        WalkLines<NA>(longEdge, shortEdge, at, sp, end, row, row, pitch, widthBytes, inside);
    } else {
        if (yMid > yStart) {
            shortEdge.Start(xt, yt, xm, ym, yStart, inverseUpper, bpp, upperSteps);
            at.Start(tv, shortEdge.pix * 65536 - xt, yStart * 65536 - yt, shortEdge.k);
            WalkLines<NA>(shortEdge, longEdge, at, sp, upperEnd, row, midRow, pitch, widthBytes, inside);
            if (yMid == yEnd)
                return int(yEnd - yStart);
            longEdge.Next();
        }
        shortEdge.Start(xm, ym, xb, yb, yMid, inverseLower, bpp, lowerSteps);
        at.Start(tv, shortEdge.pix * 65536 - xt, yMid * 65536 - yt, shortEdge.k);
        WalkLines<NA>(shortEdge, longEdge, at, sp, end, row, row, pitch, widthBytes, inside);
    }
    return int(yEnd - yStart);
}

// Other small polygons whose chains are monotone (every convex one): the chains' edges are
// walked side by side, a stretch of lines at a time between corners, a new edge taking over
// on its side where one ends. Others take the general way.
constexpr int kMonotoneMost = 8;

template <class Corners, int NA>
int ScanMonotone(const qarRasterSurface& s, const qarRasterPoly& p, int* firstLine)
{
    const int n = p.count;
    if (n < 4 || n > kMonotoneMost)
        __builtin_unreachable();  // the caller's choice
    alignas(16) int32_t corner[2 * kMonotoneMost + 2];
    if (!Corners::Polygon(p, n, corner) || s.bytesPerPixel <= 0) [[unlikely]]
        return qarScanGeneral(s, p, firstLine);
    int32_t xMin = corner[0], xMax = corner[0];
    auto X = [&](int i) { return int64_t(corner[2 * i]); };
    auto Y = [&](int i) { return int64_t(corner[2 * i + 1]); };
    auto next = [n](int i) { return i + 1 == n ? 0 : i + 1; };
    auto prev = [n](int i) { return i == 0 ? n - 1 : i - 1; };
    auto lineOf = [&](int i) { return (Y(i) + 65535) >> 16; };  // first line at or below corner i
    // top and bottom: the last corner in array order on ties
    int top = 0, bottom = 0;
    for (int i = 1; i < n; ++i) {
        top = Y(i) <= Y(top) ? i : top;
        bottom = Y(i) >= Y(bottom) ? i : bottom;
        xMin = qarMin(xMin, corner[2 * i]);
        xMax = qarMax(xMax, corner[2 * i]);
    }
    const int64_t yStart = lineOf(top);
    const int64_t height = qarMin<int64_t>(s.viewHeight, QAR_DEVICE_SCAN_LINE_ARRAY_SIZE);
    const int64_t yEnd = qarMin<int64_t>(lineOf(bottom), height);
    if (yStart < 0 || yEnd <= yStart)
        return 0;
    for (int a = top; a != bottom; a = next(a))
        if (Y(next(a)) < Y(a))
            return qarScanGeneral(s, p, firstLine);
    for (int a = top; a != bottom; a = prev(a))
        if (Y(prev(a)) < Y(a))
            return qarScanGeneral(s, p, firstLine);
    *firstLine = int(yStart);
    // 1 / D of the side from corner i to the next, all at once so that the divisions overlap
    // (a flat side's is never used)
    double inverse[kMonotoneMost];
    for (int i = 0; i < n; ++i) {
        const int64_t dy = Y(next(i)) - Y(i);
        inverse[i] = 1.0 / double(qarMax<int64_t>(dy < 0 ? -dy : dy, 1) * 65536);
    }

    const int64_t pitch = s.pitch, bpp = s.bytesPerPixel, widthBytes = int64_t(s.viewWidth) * bpp;
    const bool inside = xMin >= 0 && xMax <= int64_t(s.viewWidth) * 65536;
    const qarRasterVertex& tv = p.v[top];
    const int64_t xt = X(top), yt = Y(top);
    qarSpan* sp = qarSpans;
    uint8_t* row = s.origin + yStart * pitch;
    LeftAttributes<NA> at;
    // left: corner la to lb forwards; right: ra to rb backwards; each the edge covering the line
    int la = top, lb = next(top), ra = top, rb = prev(top);
    while (lineOf(lb) <= yStart)
        la = lb, lb = next(lb);
    while (lineOf(rb) <= yStart)
        ra = rb, rb = prev(rb);
    Walk left, right;
    int64_t leftSteps[4], rightSteps[4];
    left.Start(X(la), Y(la), X(lb), Y(lb), yStart, inverse[la], bpp, leftSteps);
    right.Start(X(ra), Y(ra), X(rb), Y(rb), yStart, inverse[rb], bpp, rightSteps);
    at.Start(tv, left.pix * 65536 - xt, yStart * 65536 - yt, left.k);
    for (;;) {
        // the stretch up to the first corner on either side
        const int64_t leftEnd = qarMin<int64_t>(lineOf(lb), yEnd), rightEnd = qarMin<int64_t>(lineOf(rb), yEnd);
        const int64_t stop = qarMin(leftEnd, rightEnd);
        WalkLines<NA>(left, right, at, sp, qarSpans + (stop - yStart), row, s.origin + stop * pitch, pitch, widthBytes,
                      inside);
        if (stop == yEnd)
            break;
        if (leftEnd == stop) {
            do
                la = lb, lb = next(lb);
            while (lineOf(lb) <= stop);
            left.Start(X(la), Y(la), X(lb), Y(lb), stop, inverse[la], bpp, leftSteps);
            at.Start(tv, left.pix * 65536 - xt, stop * 65536 - yt, left.k);
        } else {
            at.Step(left.Next());
        }
        if (rightEnd == stop) {
            do
                ra = rb, rb = prev(rb);
            while (lineOf(rb) <= stop);
            right.Start(X(ra), Y(ra), X(rb), Y(rb), stop, inverse[rb], bpp, rightSteps);
        } else {
            right.Next();
        }
    }
    return int(yEnd - yStart);
}

// The table of one build: [triangle][attributes].
template <class Corners>
struct ScanTable {
    static constexpr qarScanTable table = {
        {ScanMonotone<Corners, 0>, ScanMonotone<Corners, 1>, ScanMonotone<Corners, 2>, ScanMonotone<Corners, 3>,
         ScanMonotone<Corners, 4>, ScanMonotone<Corners, 5>, ScanMonotone<Corners, 6>},
        {ScanTriangle<Corners, 0>, ScanTriangle<Corners, 1>, ScanTriangle<Corners, 2>, ScanTriangle<Corners, 3>,
         ScanTriangle<Corners, 4>, ScanTriangle<Corners, 5>, ScanTriangle<Corners, 6>}};
};

}  // namespace
