// A frozen copy of the scan conversion as it was before triangles got their own path: the
// reference the tuned scan converter is compared with on random polygons (same spans, same
// attributes, same line count and first line). One change: the attribute start products are
// taken modulo 2^64 in unsigned arithmetic (bits 16..47 are kept, as the signed products gave
// when they wrapped on far corners, which was undefined).
// Scan conversion in 16.16 fixed point. Line y is covered when ceil(y_top) <= y < ceil(y_bottom)
// (and y < viewHeight); pixel x when ceil(x_left) <= x < ceil(x_right) on that line. So pixel
// centres exactly on a left or top edge are drawn, on a right or bottom edge not. Each edge is
// stepped exactly: its pixel column advances by k or k + 1 per line (k = floor(dx/dy)), chosen
// by an integer error term, and the left edge's attributes advance with it. No division per
// edge: the start column and k come from one floating-point reciprocal, made exact by checking
// the integer remainders.
#include "raster/qarRasterStages.h"
#include "ScanConverterReference.h"

#include <algorithm>
#include <cmath>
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

    Edge(int64_t xa, int64_t ya, int64_t xb, int64_t yb, int64_t line)
    {
        const int64_t dy = yb - ya, dx = xb - xa, oy = line * 65536 - ya;
        D = 65536 * dy;
        const int64_t S = 65536 * dx;
        constexpr int64_t small = int64_t(1) << 30;
        if (xa < small && xa > -small && dy < small && dx < small && dx > -small && oy < small) {
            // Edges of ordinary size: every product fits 64 bits, and both quotients come from
            // one floating-point reciprocal. Here oy < dy, so |N / D| < 2^15 and |k| < 2^30:
            // the truncated estimates are within one of the true quotients, and the remainder
            // checks below make them exact.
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
        } else {
            const __int128 N = __int128(xa) * dy + __int128(oy) * dx;
            pix = CeilDiv(N, D);
            f = int64_t(__int128(pix) * D - N);
            k = FloorDiv(S, D);
            r = S - k * D;
        }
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

// The left edge from the top vertex forwards to the bottom one, with the NA attribute values at
// each covered line's first pixel. Direct: the chains cover every line once, so each line's span
// is finished here from gRight; otherwise the first column goes to gLeft for a later pass.
using Lanes = uint32_t __attribute__((vector_size(16)));
static_assert(QAR_SPAN_ATTRIBUTES > 4 && QAR_SPAN_ATTRIBUTES <= 8, "the attributes take two vectors of lanes");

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
            constexpr int kHeld = kVectors + (kVectors == 0);
            uint32_t startOf[kHeld * 4]{}, stepKOf[kHeld * 4]{}, gxOf[kHeld * 4]{};
            const int64_t ox = e.pix * 65536 - X[top], oy = y0 * 65536 - Y[top];
            for (int k = 0; k < NA; ++k) {
                const int64_t dx = qarGradients[k].dx, dy = qarGradients[k].dy;
                const uint64_t product = uint64_t(ox) * uint64_t(dx) + uint64_t(oy) * uint64_t(dy);  // mod 2^64
                startOf[k] = uint32_t(tv.a[k]) + uint32_t(product >> 16);
                stepKOf[k] = uint32_t(dy) + uint32_t(e.k) * uint32_t(dx);
                gxOf[k] = uint32_t(dx);
            }
            Lanes value[kHeld], stepK[kHeld], gx[kHeld];
            std::memcpy(value, startOf, sizeof value);
            std::memcpy(stepK, stepKOf, sizeof stepK);
            std::memcpy(gx, gxOf, sizeof gx);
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

}  // namespace

int ReferenceScanPolygon(const qarRasterSurface& s, const qarRasterPoly& p, int* firstLine)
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
