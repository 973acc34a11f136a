// Scan conversion in 16.16 fixed point. Line y is covered when ceil(y_top) <= y < ceil(y_bottom)
// (and y < viewHeight); pixel x when ceil(x_left) <= x < ceil(x_right) on that line. So pixel
// centres exactly on a left or top edge are drawn, on a right or bottom edge not. Each edge is
// stepped exactly: its pixel column advances by k or k + 1 per line (k = floor(dx/dy)), chosen
// by an integer error term, and the left edge's attributes advance with it. No division per
// edge: the start column and k come from one floating-point reciprocal, made exact by checking
// the integer remainders.
//
// Three ways, one result: triangles (both chains known at once), other small polygons whose
// chains never turn back up (every convex quad: both chains walked side by side), and the
// general way for the rest (right chain first into a line table, then the left one) and for
// corners beyond +-8192 pixels, whose products need 128 bits.
#include "raster/qarRasterStages.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

int64_t CeilDiv(__int128 n, int64_t d)  // d > 0
{
    __int128 q = n / d;
    if (n % d != 0 && n > 0)
        ++q;
    return int64_t(q);
}

int64_t FloorDiv(int64_t n, int64_t d)  // d > 0
{
    int64_t q = n / d;
    if (n % d != 0 && n < 0)
        --q;
    return q;
}

// One edge from (xa, ya) to (xb, yb), 16.16, yb > ya. pix is the first covered column at the
// current line: ceil(x(line)). The exact position is pix - f / D (0 <= f < D).
struct Edge {
    int64_t pix, f, D, k, r;

    Edge() = default;
    Edge(int64_t xa, int64_t ya, int64_t xb, int64_t yb, int64_t line)
    {
        constexpr int64_t small = int64_t(1) << 30;
        const int64_t dy = yb - ya, dx = xb - xa, oy = line * 65536 - ya;
        if (xa < small && xa > -small && dy < small && dx < small && dx > -small && oy < small)
            Ordinary(xa, ya, xb, yb, line);
        else
            Wide(xa, ya, xb, yb, line);
    }
    // Edges of ordinary size (|xa|, dy, |dx| and line * 65536 - ya below 2^30): every product
    // fits 64 bits, and both quotients come from one floating-point reciprocal. As the line is
    // one the edge covers, oy < dy, so |N / D| < 2^15 and |k| < 2^30: the truncated estimates are
    // within one of the true quotients, and the remainder checks make them exact.
    [[gnu::always_inline]] void Ordinary(int64_t xa, int64_t ya, int64_t xb, int64_t yb, int64_t line)
    {
        const int64_t dy = yb - ya, dx = xb - xa, oy = line * 65536 - ya;
        D = 65536 * dy;
        const int64_t S = 65536 * dx;
        const double inverse = 1.0 / double(dy);
        const int64_t N = xa * dy + oy * dx;
        // pix = ceil(N / D), f = pix * D - N in [0, D)
        pix = int64_t(double(N) * inverse * (1.0 / 65536.0));
        f = pix * D - N;
        if (f < 0)
            ++pix, f += D;
        else if (f >= D)
            --pix, f -= D;
        // k = floor(dx / dy), r = S - k * D in [0, D)
        k = int64_t(double(dx) * inverse);
        r = S - k * D;
        if (r < 0)
            --k, r += D;
        else if (r >= D)
            ++k, r -= D;
    }
    [[gnu::noinline]] void Wide(int64_t xa, int64_t ya, int64_t xb, int64_t yb, int64_t line)
    {
        const int64_t dy = yb - ya, dx = xb - xa, oy = line * 65536 - ya;
        D = 65536 * dy;
        const int64_t S = 65536 * dx;
        const __int128 N = __int128(xa) * dy + __int128(oy) * dx;
        pix = CeilDiv(N, D);
        f = int64_t(__int128(pix) * D - N);
        k = FloorDiv(S, D);
        r = S - k * D;
    }
    // Next line; returns 1 when the column advanced by k + 1.
    int Step()
    {
        const int extra = r > f ? 1 : 0;
        pix += k + extra;
        f = extra ? f + D - r : f - r;
        return extra;
    }
};

// x * 65536 to the nearest integer (halves away from zero); |x| is below 2^23 here.
inline int64_t To1616(double x)
{
    const double v = x * 65536.0;
    return int64_t(v >= 0 ? v + 0.5 : v - 0.5);
}

int32_t gRight[QAR_DEVICE_SCAN_LINE_ARRAY_SIZE];
int32_t gLeft[QAR_DEVICE_SCAN_LINE_ARRAY_SIZE];

using Lanes = uint32_t __attribute__((vector_size(16)));
static_assert(QAR_SPAN_ATTRIBUTES > 4 && QAR_SPAN_ATTRIBUTES <= 8, "the attributes take two vectors of lanes");

// Four values into a vector (built in registers, not through memory).
[[gnu::always_inline]] inline Lanes ToLanes(const uint32_t* v)
{
    return Lanes(_mm_setr_epi32(int(v[0]), int(v[1]), int(v[2]), int(v[3])));
}

// The left edge from the top vertex forwards to the bottom one, with the NA attribute values at
// each covered line's first pixel. Direct: the chains cover every line once, so each line's span
// is finished here from gRight; otherwise the first column goes to gLeft for a later pass.
template <int NA, bool Direct>
void LeftEdges(const qarRasterSurface& s, const qarRasterPoly& p, const int64_t* X, const int64_t* Y, int top,
               int bottom, int64_t yStart, int64_t yEnd)
{
    constexpr int kVectors = (NA + 3) / 4;
    const int n = p.count;
    const qarRasterVertex& tv = p.v[top];
    const int64_t pitch = s.pitch;
    const int32_t bpp = s.bytesPerPixel;
    uint8_t* const origin = s.origin;
    for (int a = top; a != bottom;) {
        const int b = a + 1 == n ? 0 : a + 1;
        int64_t y0 = std::max<int64_t>((Y[a] + 65535) >> 16, yStart);
        const int64_t y1 = std::min<int64_t>((Y[b] + 65535) >> 16, yEnd);
        if (Y[b] > Y[a] && y0 < y1) {
            Edge e(X[a], Y[a], X[b], Y[b], y0);
            // The attributes as lanes, four to a vector, unused lanes 0 (their slots in the span
            // carry nothing). Per line: value += stepK, plus dA/dx when the column moved k + 1.
            constexpr int kSlots = kVectors + (kVectors == 0);
            uint32_t v[4 * kSlots] = {}, st[4 * kSlots] = {}, g[4 * kSlots] = {};
            const int64_t ox = e.pix * 65536 - X[top], oy = y0 * 65536 - Y[top];
            for (int k = 0; k < NA; ++k) {
                const int64_t dx = qarGradients[k].dx, dy = qarGradients[k].dy;
                const uint64_t product = uint64_t(ox) * uint64_t(dx) + uint64_t(oy) * uint64_t(dy);  // mod 2^64
                v[k] = uint32_t(tv.a[k]) + uint32_t(product >> 16);
                st[k] = uint32_t(dy) + uint32_t(e.k) * uint32_t(dx);
                g[k] = uint32_t(dx);
            }
            Lanes value[kSlots], stepK[kSlots], gx[kSlots];
            for (int j = 0; j < kSlots; ++j) {
                value[j] = ToLanes(v + 4 * j);
                stepK[j] = ToLanes(st + 4 * j);
                gx[j] = ToLanes(g + 4 * j);
            }
            const int first = int(y0 - yStart);
            qarSpan* sp = qarSpans + first;
            const int32_t* right = gRight + first;
            int32_t* leftOut = gLeft + first;
            uint8_t* row = origin + y0 * pitch;
            // A(line + 1) = A(line) + dA/dy + (k or k + 1) dA/dx, following the edge's column
            for (int64_t count = y1 - y0;;) {
                const int32_t left = int32_t(std::max<int64_t>(e.pix, 0));
                if constexpr (Direct) {
                    // dest = row + left * bpp, length = (right - left) * bpp when positive
                    sp->dest = row + int64_t(left) * bpp;
                    sp->length = *right > left ? (*right - left) * bpp : 0;
                    row += pitch;
                    ++right;
                } else {
                    *leftOut++ = left;
                }
                if constexpr (kVectors > 0)
                    std::memcpy(&sp->attr[0], &value[0], sizeof(Lanes));
                if constexpr (kVectors > 1)
                    std::memcpy(&sp->attr[4], &value[1], (QAR_SPAN_ATTRIBUTES - 4) * sizeof(uint32_t));
                ++sp;
                if (--count == 0)
                    break;
                const uint32_t moved = 0u - uint32_t(e.Step());
                for (int j = 0; j < kVectors; ++j)
                    value[j] += stepK[j] + (gx[j] & moved);
            }
        }
        a = b;
    }
}

template <bool Direct>
void LeftEdgesFor(const qarRasterSurface& s, const qarRasterPoly& p, const int64_t* X, const int64_t* Y, int top,
                  int bottom, int64_t yStart, int64_t yEnd)
{
    switch (std::clamp(p.attrCount, 0, QAR_SPAN_ATTRIBUTES)) {
    case 0: LeftEdges<0, Direct>(s, p, X, Y, top, bottom, yStart, yEnd); break;
    case 1: LeftEdges<1, Direct>(s, p, X, Y, top, bottom, yStart, yEnd); break;
    case 2: LeftEdges<2, Direct>(s, p, X, Y, top, bottom, yStart, yEnd); break;
    case 3: LeftEdges<3, Direct>(s, p, X, Y, top, bottom, yStart, yEnd); break;
    case 4: LeftEdges<4, Direct>(s, p, X, Y, top, bottom, yStart, yEnd); break;
    case 5: LeftEdges<5, Direct>(s, p, X, Y, top, bottom, yStart, yEnd); break;
    default: LeftEdges<QAR_SPAN_ATTRIBUTES, Direct>(s, p, X, Y, top, bottom, yStart, yEnd); break;
    }
}

// True when y never decreases along the chain from the top vertex to the bottom one (step +1
// forwards, n - 1 backwards): its edges then cover lines yStart .. yEnd once each.
bool Monotone(const int64_t* Y, int n, int top, int bottom, int step)
{
    for (int a = top; a != bottom;) {
        const int b = (a + step) % n;
        if (Y[b] < Y[a])
            return false;
        a = b;
    }
    return true;
}

// Any polygon: both chains walked apart, the right one into gRight first.
int ScanGeneral(const qarRasterSurface& s, const qarRasterPoly& p, int* firstLine)
{
    const int n = p.count;
    int64_t X[QAR_RASTER_MAX_VERTICES], Y[QAR_RASTER_MAX_VERTICES];
    int top = 0, bottom = 0;
    if (n < 3 || n > QAR_RASTER_MAX_VERTICES)
        return 0;
    for (int i = 0; i < n; ++i) {
        X[i] = To1616(p.v[i].x);
        Y[i] = To1616(p.v[i].y);
        if (Y[i] <= Y[top])
            top = i;
        if (Y[i] >= Y[bottom])
            bottom = i;
    }
    const int64_t yStart = (Y[top] + 65535) >> 16;
    int64_t yEnd = (Y[bottom] + 65535) >> 16;
    const int64_t height = std::min<int64_t>(s.viewHeight, QAR_DEVICE_SCAN_LINE_ARRAY_SIZE);
    if (yEnd > height)
        yEnd = height;
    if (yStart < 0 || yEnd <= yStart)
        return 0;
    const int lines = int(yEnd - yStart);
    *firstLine = int(yStart);
    const int32_t viewWidth = s.viewWidth;
    // Convex polygons (every triangle) have monotone chains; others may leave lines to no edge
    // or to several, and take the general way: defaults first, the last edge wins, one pass.
    const bool direct = Monotone(Y, n, top, bottom, n - 1) && Monotone(Y, n, top, bottom, 1);
    if (!direct)
        for (int i = 0; i < lines; ++i)
            gRight[i] = 0, gLeft[i] = viewWidth;

    // Right edge: backwards through the array from the top vertex to the bottom one.
    for (int a = top; a != bottom;) {
        const int b = a == 0 ? n - 1 : a - 1;
        int64_t y0 = std::max<int64_t>((Y[a] + 65535) >> 16, yStart);
        const int64_t y1 = std::min<int64_t>((Y[b] + 65535) >> 16, yEnd);
        if (Y[b] > Y[a] && y0 < y1) {
            Edge e(X[a], Y[a], X[b], Y[b], y0);
            // right(y) = ceil(x(y)), then x advances by dx/dy per line
            for (;;) {
                gRight[y0 - yStart] = int32_t(std::min<int64_t>(e.pix, viewWidth));
                if (++y0 >= y1)
                    break;
                e.Step();
            }
        }
        a = b;
    }

    // Left edge: forwards, with the attribute values at each line's first pixel.
    if (direct) {
        LeftEdgesFor<true>(s, p, X, Y, top, bottom, yStart, yEnd);
        return lines;
    }
    LeftEdgesFor<false>(s, p, X, Y, top, bottom, yStart, yEnd);

    // Locals: the span stores could otherwise alias the surface's fields and force reloads.
    const int64_t pitch = s.pitch;
    const int32_t bpp = s.bytesPerPixel;
    uint8_t* row = s.origin + yStart * pitch;
    // dest = row + left * bpp, length = (right - left) * bpp when positive
    for (int i = 0; i < lines; ++i, row += pitch) {
        qarSpan& sp = qarSpans[i];
        const int32_t left = gLeft[i], right = gRight[i];
        sp.dest = row + int64_t(left) * bpp;
        sp.length = right > left ? (right - left) * bpp : 0;
    }
    return lines;
}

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
    Lanes value[kSlots], gx[kSlots], gxOdd[kSlots], gy[kSlots], used[kSlots];
    Lanes step[2][kSlots];  // [moved by k + 1]

    // dA/dx and dA/dy of the attributes in lanes (from the gradient pairs, four to a vector);
    // used: all ones in the lanes of attributes in use. gxOdd: dA/dx of lanes 1 and 3 moved
    // down to lanes 0 and 2, for the 32 x 32 products.
    [[gnu::always_inline]] LeftAttributes()
    {
        for (int j = 0; j < kVectors; ++j) {
            const int first = 4 * j;
            used[j] = Lanes(_mm_setr_epi32(first < NA ? -1 : 0, first + 1 < NA ? -1 : 0, first + 2 < NA ? -1 : 0,
                                           first + 3 < NA ? -1 : 0));
            const __m128 lo = _mm_loadu_ps(reinterpret_cast<const float*>(&qarGradients[first]));
            const __m128 hi = first + 2 < QAR_SPAN_ATTRIBUTES
                                  ? _mm_loadu_ps(reinterpret_cast<const float*>(&qarGradients[first + 2]))
                                  : lo;
            gx[j] = Lanes(_mm_castps_si128(_mm_shuffle_ps(lo, hi, 0x88))) & used[j];
            gy[j] = Lanes(_mm_castps_si128(_mm_shuffle_ps(lo, hi, 0xDD))) & used[j];
            gxOdd[j] = Lanes(_mm_srli_epi64(__m128i(gx[j]), 32));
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
        // step = dA/dy + k dA/dx (mod 2^32): even and odd lanes' products, put back together
        const __m128i kk = _mm_set1_epi32(int32_t(uint32_t(k)));
        for (int j = 0; j < kVectors; ++j) {
            const __m128i a = j == 0 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(&tv.a[0]))
                                     : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&tv.a[4]));
            value[j] = ToLanes(v + 4 * j) + (Lanes(a) & used[j]);
            const __m128i even = _mm_mul_epu32(__m128i(gx[j]), kk), odd = _mm_mul_epu32(__m128i(gxOdd[j]), kk);
            const Lanes product = Lanes(_mm_unpacklo_epi32(_mm_shuffle_epi32(even, 0x08), _mm_shuffle_epi32(odd, 0x08)));
            step[0][j] = gy[j] + product;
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
        const int64_t l = Inside ? left.pos : std::max<int64_t>(left.pos, 0);
        const int64_t r = Inside ? right.pos : std::min<int64_t>(right.pos, widthBytes);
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

// A corner's x * 65536 and y * 65536 to the nearest integer, halves away from zero (as
// To1616), in 32-bit lanes 0 and 1 (2 and 3 are 0): a value out of their range (or NaN) comes
// out as INT32_MIN and fails the size test.
[[gnu::always_inline]] inline __m128i ConvertCorner(const qarRasterVertex& v)
{
    static_assert(offsetof(qarRasterVertex, y) == offsetof(qarRasterVertex, x) + sizeof(double));
    const __m128d t = _mm_mul_pd(_mm_loadu_pd(&v.x), _mm_set1_pd(65536.0));
    return _mm_cvttpd_epi32(_mm_add_pd(t, _mm_or_pd(_mm_and_pd(t, _mm_set1_pd(-0.0)), _mm_set1_pd(0.5))));
}
// Corners within +-2^29 (8192 pixels) keep every edge in the ordinary size: c + 2^29 < 2^30
// unsigned in every lane of the OR of the spreads.
[[gnu::always_inline]] inline __m128i CornerSpread(__m128i c)
{
    return _mm_add_epi32(c, _mm_set1_epi32(1 << 29));
}
[[gnu::always_inline]] inline bool SmallCorners(__m128i spread)
{
    return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_srli_epi32(spread, 30), _mm_setzero_si128())) == 0xFFFF;
}

// From the top corner one chain of one edge and one of two edges reach the bottom corner, so
// both ends of every line are known in one pass: the long edge on one side, the upper and then
// the lower short edge on the other.
template <int NA>
int ScanTriangle(const qarRasterSurface& s, const qarRasterPoly& p, int* firstLine)
{
    const __m128i c01 = _mm_unpacklo_epi64(ConvertCorner(p.v[0]), ConvertCorner(p.v[1])), c2 = ConvertCorner(p.v[2]);
    if (!SmallCorners(_mm_or_si128(CornerSpread(c01), CornerSpread(c2))) || s.bytesPerPixel <= 0) [[unlikely]]
        return ScanGeneral(s, p, firstLine);
    alignas(16) int32_t corner[8];  // x0 y0 x1 y1 x2 y2
    _mm_store_si128(reinterpret_cast<__m128i*>(corner), c01);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(corner + 4), c2);
    auto X = [&](int i) { return int64_t(corner[2 * i]); };
    auto Y = [&](int i) { return int64_t(corner[2 * i + 1]); };
    // top and bottom: the last corner in array order on ties
    int top = Y(1) <= Y(0) ? 1 : 0, bottom = Y(1) >= Y(0) ? 1 : 0;
    top = Y(2) <= Y(top) ? 2 : top;
    bottom = Y(2) >= Y(bottom) ? 2 : bottom;
    const int64_t yStart = (Y(top) + 65535) >> 16;
    const int64_t height = std::min<int64_t>(s.viewHeight, QAR_DEVICE_SCAN_LINE_ARRAY_SIZE);
    const int64_t yEnd = std::min<int64_t>((Y(bottom) + 65535) >> 16, height);
    if (yStart < 0 || yEnd <= yStart)
        return 0;
    *firstLine = int(yStart);
    // top != bottom here (the corners are not all on one line); the left chain runs forwards
    const int mid = 3 - top - bottom;
    const bool longLeft = bottom == (top == 2 ? 0 : top + 1);
    const int64_t xt = X(top), yt = Y(top), xm = X(mid), ym = Y(mid), xb = X(bottom), yb = Y(bottom);
    const int64_t yMid = std::min<int64_t>((ym + 65535) >> 16, yEnd);
    // The reciprocals first, so that the divisions overlap (the upper edge's is not used when
    // it covers no line, and may then have dy = 0).
    const double inverseLong = 1.0 / double((yb - yt) * 65536);
    const double inverseUpper = 1.0 / double(std::max<int64_t>(ym - yt, 1) * 65536);
    const double inverseLower = 1.0 / double(std::max<int64_t>(yb - ym, 1) * 65536);

    const int64_t pitch = s.pitch, bpp = s.bytesPerPixel, widthBytes = int64_t(s.viewWidth) * bpp;
    // inside: 0 <= x <= viewWidth * 65536, that is x >= 0 and ceil(x / 65536) <= viewWidth, for
    // all three corners (their x in lanes; |x| < 2^29, so x + 65535 does not overflow)
    const __m128i xs = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(c01), _mm_castsi128_ps(c2), 0x08));
    const __m128i columns = _mm_srai_epi32(_mm_add_epi32(xs, _mm_set1_epi32(65535)), 16);
    const __m128i out =
        _mm_or_si128(_mm_cmpgt_epi32(_mm_setzero_si128(), xs), _mm_cmpgt_epi32(columns, _mm_set1_epi32(s.viewWidth)));
    const bool inside = _mm_movemask_ps(_mm_castsi128_ps(out)) == 0;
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

template <int NA>
int ScanMonotone(const qarRasterSurface& s, const qarRasterPoly& p, int* firstLine)
{
    const int n = p.count;
    if (n < 4 || n > kMonotoneMost)
        __builtin_unreachable();  // the caller's choice
    alignas(16) int32_t corner[2 * kMonotoneMost + 2];
    __m128i spread = _mm_setzero_si128();
    for (int i = 0; i < n; ++i) {
        const __m128i c = ConvertCorner(p.v[i]);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(corner + 2 * i), c);
        spread = _mm_or_si128(spread, CornerSpread(c));
    }
    int32_t xMin = corner[0], xMax = corner[0];
    if (!SmallCorners(spread) || s.bytesPerPixel <= 0) [[unlikely]]
        return ScanGeneral(s, p, firstLine);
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
        xMin = std::min(xMin, corner[2 * i]);
        xMax = std::max(xMax, corner[2 * i]);
    }
    const int64_t yStart = lineOf(top);
    const int64_t height = std::min<int64_t>(s.viewHeight, QAR_DEVICE_SCAN_LINE_ARRAY_SIZE);
    const int64_t yEnd = std::min<int64_t>(lineOf(bottom), height);
    if (yStart < 0 || yEnd <= yStart)
        return 0;
    for (int a = top; a != bottom; a = next(a))
        if (Y(next(a)) < Y(a))
            return ScanGeneral(s, p, firstLine);
    for (int a = top; a != bottom; a = prev(a))
        if (Y(prev(a)) < Y(a))
            return ScanGeneral(s, p, firstLine);
    *firstLine = int(yStart);
    // 1 / D of the side from corner i to the next, all at once so that the divisions overlap
    // (a flat side's is never used)
    double inverse[kMonotoneMost];
    for (int i = 0; i < n; ++i)
        inverse[i] = 1.0 / double(std::max<int64_t>(std::abs(Y(next(i)) - Y(i)), 1) * 65536);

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
        const int64_t leftEnd = std::min<int64_t>(lineOf(lb), yEnd), rightEnd = std::min<int64_t>(lineOf(rb), yEnd);
        const int64_t stop = std::min(leftEnd, rightEnd);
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

}  // namespace

int qarScanPolygon(const qarRasterSurface& s, const qarRasterPoly& p, int* firstLine)
{
    using Scan = int (*)(const qarRasterSurface&, const qarRasterPoly&, int*);
    static_assert(QAR_SPAN_ATTRIBUTES == 6, "one entry per attribute count");
    // [triangle][attributes in use, clamped to 0 .. QAR_SPAN_ATTRIBUTES]
    static constexpr Scan kScan[2][QAR_SPAN_ATTRIBUTES + 1] = {
        {ScanMonotone<0>, ScanMonotone<1>, ScanMonotone<2>, ScanMonotone<3>, ScanMonotone<4>, ScanMonotone<5>,
         ScanMonotone<6>},
        {ScanTriangle<0>, ScanTriangle<1>, ScanTriangle<2>, ScanTriangle<3>, ScanTriangle<4>, ScanTriangle<5>,
         ScanTriangle<6>}};
    const int n = p.count;
    if (n < 3 || n > kMonotoneMost)
        return ScanGeneral(s, p, firstLine);
    int attributes = p.attrCount;
    if (unsigned(attributes) > unsigned(QAR_SPAN_ATTRIBUTES)) [[unlikely]]
        attributes = attributes < 0 ? 0 : QAR_SPAN_ATTRIBUTES;
    return kScan[n == 3][attributes](s, p, firstLine);
}
