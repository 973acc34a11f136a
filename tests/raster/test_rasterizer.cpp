// The rasterizer: pixel-exact coverage, the fill convention, clipping, occlusion through the
// span buffer, mirror reversal, texture attributes along spans and their pieces.
#include "RasterFixture.h"

#include "raster/qarRasterStages.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace {

using Raster = RasterFixture;

std::vector<Point> Rect(double x0, double y0, double x1, double y1)
{
    // Anticlockwise on screen: down the left edge first.
    return {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
}

TEST_F(Raster, SquareCoversExactlyItsPixels)
{
    EXPECT_EQ(Draw(Rect(10, 10, 20, 20), 1000, 0xFFFF), 10);
    int count = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool in = x >= 10 && x < 20 && y >= 10 && y < 20;
            EXPECT_EQ(At(x, y), in ? 0xFFFF : 0) << x << "," << y;
            count += At(x, y) != 0;
        }
    EXPECT_EQ(count, 100);
}

TEST_F(Raster, FillConventionMatchesPixelCentreRule)
{
    const std::vector<std::vector<Point>> cases = {
        Rect(10.5, 10.5, 20.5, 20.5),
        Rect(0, 0, 64, 48),            // the whole viewport
        {{5, 5}, {5, 25}, {30, 25}},   // vertices on pixel centres
        {{20, 3}, {4, 30}, {40, 30}},  // edges through pixel centres
        {{10.25, 2.75}, {3.5, 40.125}, {50.875, 20.5}},
        {{30, 10}, {10, 20}, {30, 30}, {50, 20}},      // diamond: every vertex on a centre
        {{1.5, 1}, {1, 46}, {2, 46}},                  // sliver
        {{0, 0}, {0, 0.5}, {63.75, 0.5}, {63.75, 0}},  // less than a line high, on line 0
    };
    for (size_t c = 0; c < cases.size(); ++c) {
        SetUp();
        Draw(cases[c], 1000, 0xFFFF);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(At(x, y) != 0, Covers(cases[c], x, y)) << "case " << c << " pixel " << x << "," << y;
    }
}

// Setup passes over polygons that cover no scan line or lie below the viewport: slivers within
// a line's height of a pixel row (on it, just above, just below), at the top and bottom edges,
// must still cover exactly their pixel centres.
TEST_F(Raster, SliversAroundScanLinesCoverExactlyTheirPixelCentres)
{
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> row(-1, 48), column(-4, 60), offset(-300, 300), size(0, 300);
    for (int i = 0; i < 3000; ++i) {
        SetUp();
        // On the 1/256 grid: a row, a start up to about a line away, a height under a line or two.
        const double y0 = row(rng) + offset(rng) / 256.0, y1 = y0 + size(rng) / 256.0;
        const double x0 = column(rng) + offset(rng) / 256.0, x1 = x0 + 1 + size(rng) / 32.0;
        std::vector<Point> p =
            rng() % 2 ? std::vector<Point>{{x0, y0}, {x0 + 0.5, y1}, {x1, y1}} : Rect(x0, y0, x1, y1);
        const bool clip = y0 < 0 || x0 < 0 || x1 > width;
        const int spans = Draw(p, 1000, 0xFFFF, clip);
        bool any = false;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const bool covered = x >= 0 && Covers(p, x, y);
                any |= covered;
                ASSERT_EQ(At(x, y) != 0, covered) << "polygon " << i << " pixel " << x << "," << y;
            }
        if (any) {
            ASSERT_GT(spans, 0) << "polygon " << i;
        }
    }
}

TEST_F(Raster, SharedEdgesLeaveNoGapAndNoOverlap)
{
    // Two triangles sharing a diagonal tile the square: every pixel drawn exactly once.
    Draw({{10, 10}, {10, 30}, {30, 30}}, 1000, 0x0001);
    const std::vector<uint16_t> first = frame;
    std::fill(frame.begin(), frame.end(), 0);
    Draw({{10, 10}, {30, 30}, {30, 10}}, 2000, 0x0002);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool square = x >= 10 && x < 30 && y >= 10 && y < 30;
            EXPECT_EQ((first[size_t(y) * width + x] != 0) + (At(x, y) != 0), square ? 1 : 0) << x << "," << y;
        }
}

TEST_F(Raster, OcclusionThroughTheSpanBuffer)
{
    struct Case {
        const char* name;
        float firstDepth, secondDepth;
        uint16_t expectedInOverlap;
    };
    const Case cases[] = {
        {"equal depths: the second wins", 1000, 1000, 2},
        {"far after near: hidden", 2000, 1000, 1},
        {"near after far: drawn", 1000, 2000, 2},
    };
    for (const Case& c : cases) {
        SetUp();
        Draw(Rect(10, 10, 30, 30), c.firstDepth, 1);
        Draw(Rect(20, 20, 40, 40), c.secondDepth, 2);
        EXPECT_EQ(At(25, 25), c.expectedInOverlap) << c.name;
        EXPECT_EQ(At(15, 15), 1) << c.name;
        EXPECT_EQ(At(35, 35), 2) << c.name;
        CheckLists();
    }
}

TEST_F(Raster, FullyHiddenPolygonWritesNothing)
{
    Draw(Rect(5, 5, 40, 40), 5000, 1);
    const std::vector<uint16_t> before = frame;
    const int spans = Draw(Rect(10, 10, 30, 30), 1000, 2);
    EXPECT_EQ(spans, 20);
    for (int i = 0; i < spans; ++i)
        EXPECT_EQ(qarSpans[i].length, 0);
    EXPECT_EQ(frame, before);
}

TEST_F(Raster, MiddlePolygonShowsOnlyWhereTheNearOneIsAbsent)
{
    Draw(Rect(0, 0, 60, 40), 1000, 1);    // far
    Draw(Rect(20, 10, 30, 30), 9000, 3);  // near, splits the far one's segments
    Draw(Rect(10, 5, 50, 35), 5000, 2);   // between
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) {
            uint16_t expected = 1;
            if (x >= 10 && x < 50 && y >= 5 && y < 35)
                expected = 2;
            if (x >= 20 && x < 30 && y >= 10 && y < 30)
                expected = 3;
            ASSERT_EQ(At(x, y), expected) << x << "," << y;
        }
    CheckLists();
}

// The count of pixels no segment covers agrees with the frame: every polygon here writes a
// non-zero colour, so the uncovered pixels are exactly those still 0.
TEST_F(Raster, UncoveredPixelsAreThoseNoPolygonDrew)
{
    struct Poly {
        std::vector<Point> corners;
        float depth;
    };
    struct Case {
        const char* name;
        std::vector<Poly> polys;
        int64_t expected;  // -1: the frame alone decides
    };
    const Case cases[] = {
        {"nothing drawn", {}, 64 * 48},
        {"one square", {{Rect(10, 10, 20, 20), 1000}}, 64 * 48 - 100},
        {"overlap counted once", {{Rect(10, 10, 30, 30), 1000}, {Rect(20, 20, 40, 40), 2000}}, 64 * 48 - 700},
        {"hidden polygon adds nothing", {{Rect(5, 5, 40, 40), 5000}, {Rect(10, 10, 30, 30), 1000}}, 64 * 48 - 35 * 35},
        {"near one splits the far one's segments",
         {{Rect(0, 0, 60, 40), 1000}, {Rect(20, 10, 30, 30), 9000}, {Rect(10, 5, 50, 35), 5000}},
         64 * 48 - 60 * 40},
        {"beyond every edge: whole frame", {{Rect(-30, -20, 100, 90), 1000}}, 0},
        {"triangle and its gaps", {{{{2, 2}, {30, 40}, {60, 5}}, 1000}, {{{40, 30}, {50, 47}, {63, 20}}, 3000}}, -1},
    };
    for (const Case& c : cases) {
        SetUp();
        for (const Poly& p : c.polys)
            Draw(p.corners, p.depth, 7, true);
        const uint64_t zeros = uint64_t(std::count(frame.begin(), frame.end(), uint16_t(0)));
        EXPECT_EQ(qarUncoveredPixels(surface), zeros) << c.name;
        if (c.expected >= 0) {
            EXPECT_EQ(int64_t(zeros), c.expected) << c.name;
        } else {
            EXPECT_LT(zeros, uint64_t(64 * 48)) << c.name << ": something must be drawn";
        }
    }
    // a viewport inside the surface counts its own pixels only
    SetUp();
    Draw(Rect(0, 0, 64, 48), 1000, 7);
    qarRasterSurface inner = surface;
    inner.origin += 8 * surface.pitch + 4 * 2;
    inner.lines += 8;
    inner.viewWidth = 20;
    inner.viewHeight = 10;
    EXPECT_EQ(qarUncoveredPixels(inner), 0u);
    std::fill(lines.begin(), lines.end(), nullptr);
    EXPECT_EQ(qarUncoveredPixels(inner), 200u);
    qarRasterSurface none = inner;
    none.lines = nullptr;
    EXPECT_EQ(qarUncoveredPixels(none), 200u);
}

TEST_F(Raster, BottomEdgeIsCutByTheScanConverter)
{
    struct Case {
        const char* name;
        std::vector<Point> pts;
        bool clip;
        int spans;
    };
    const Case cases[] = {
        {"crossing the bottom", Rect(5, 40, 15, 90), false, 8},
        {"crossing the bottom, clipped", Rect(5, 40, 15, 90), true, 8},
        {"entirely below, clipped", Rect(5, 50, 15, 90), true, 0},
        {"entirely below", Rect(5, 50, 15, 90), false, 0},
        {"far below the guard band", {{5, 40}, {5, 1e9}, {15, 1e9}, {15, 40}}, true, 8},
    };
    for (const Case& c : cases) {
        SetUp();
        EXPECT_EQ(Draw(c.pts, 1000, 7, c.clip), c.spans) << c.name;
        if (c.spans) {
            EXPECT_EQ(At(5, 47), 7) << c.name;
            EXPECT_EQ(At(5, 39), 0) << c.name;
        }
    }
}

TEST_F(Raster, ClippingMatchesCoverageInsideTheViewport)
{
    const std::vector<std::vector<Point>> cases = {
        Rect(-10, -10, 20, 20),           Rect(50, 10, 80, 30),
        {{30, -40}, {-20, 30}, {90, 30}}, {{32, -1e6}, {-1e6, 1e6}, {1e6, 1e6}},  // far outside on three sides
        Rect(-100, -100, 200, 200),
    };
    for (size_t c = 0; c < cases.size(); ++c) {
        for (bool clip : {true, false}) {  // a polygon outside the viewport is clipped even unasked
            SetUp();
            Draw(cases[c], 1000, 0xFFFF, clip);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    ASSERT_EQ(At(x, y) != 0, Covers(cases[c], x, y))
                        << "case " << c << " clip " << clip << " pixel " << x << "," << y;
        }
    }
}

TEST_F(Raster, MirrorPassReversesTheWinding)
{
    const std::vector<Point> anticlockwise = {{10, 5}, {4, 30}, {40, 25}};
    const std::vector<Point> clockwise = {{40, 25}, {4, 30}, {10, 5}};
    Draw(anticlockwise, 1000, 1);
    const std::vector<uint16_t> normal = frame;

    SetUp();
    Draw(clockwise, 1000, 1, false, false);
    EXPECT_EQ(std::count(frame.begin(), frame.end(), 1), 0) << "a reversed face draws nothing outside a mirror pass";

    SetUp();
    Draw(clockwise, 1000, 1, false, true);
    EXPECT_EQ(frame, normal);
    SetUp();
    Draw(clockwise, 1000, 1, true, true);
    EXPECT_EQ(frame, normal);
}

TEST_F(Raster, BadPolygonsDrawNothing)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const std::vector<std::vector<Point>> cases = {
        {{10, 10}, {10, nan}, {20, 20}},
        {{inf, 10}, {10, 30}, {20, 20}},
        {{10, 10}, {20, 20}, {30, 30}},  // collinear
        {{10, 10}, {10, 10}, {10, 10}},
        std::vector<Point>(40, Point{10, 10}),  // too many corners
        {{10, 10}, {20, 20}},
    };
    for (size_t c = 0; c < cases.size(); ++c) {
        for (bool clip : {false, true}) {
            SetUp();
            EXPECT_EQ(Draw(cases[c], 1000, 1, clip), 0) << c;
            EXPECT_EQ(std::count(frame.begin(), frame.end(), 1), 0) << c;
        }
    }
    // A non-finite depth is taken as the far plane rather than converted.
    SetUp();
    EXPECT_EQ(Draw(Rect(1, 1, 5, 5), std::numeric_limits<float>::quiet_NaN(), 1), 4);
}

TEST_F(Raster, SpanArrayNeverOverflows)
{
    // 3000 near one-pixel columns on two lines, then a far polygon behind them all: it would
    // need 3001 pieces per line, 6002 in all.
    Resize(6002, 2);
    for (int i = 0; i < 3000; ++i)
        Draw(Rect(2 * i + 1, 0, 2 * i + 2, 2), 9000, 1);
    const int spans = Draw(Rect(0, 0, 6001, 2), 1000, 2);
    EXPECT_EQ(spans, QAR_DEVICE_SCAN_LINE_ARRAY_SIZE);
    EXPECT_EQ(At(0, 0), 2);
    EXPECT_EQ(At(1, 0), 1);
    CheckLists();
}

// Attributes: a 16 x 16 texture mapped one texel per pixel shows texel (x, y) at pixel (x, y),
// also in the pieces a nearer polygon splits it into.
TEST_F(Raster, TextureCoordinatesFollowThePixels)
{
    std::vector<uint16_t> texels(256);
    for (int i = 0; i < 256; ++i)
        texels[size_t(i)] = uint16_t(i + 1);
    const qarTexels level{texels.data(), 15u | 0xFFFF0000u, 15u * 16u};
    qarTextureShifts shifts{4, 4, {}, {}};
    for (int i = 0; i < 8; ++i)
        shifts.shiftC[i] = 4, shifts.shiftD[i] = 0;

    for (bool occluded : {false, true}) {
        SetUp();
        if (occluded)
            Draw(Rect(5, 3, 9, 12), 9000, 0xFFFF);
        qarTexCoord tc[4] = {{0, 0, 0}, {0, 0x1000000, 0}, {0x1000000, 0x1000000, 0}, {0x1000000, 0, 0}};
        qarTexCoord* tcp[4] = {&tc[0], &tc[1], &tc[2], &tc[3]};
        std::vector<qarVertex*> vp;
        for (const Point& p : Rect(0, 0, 16, 16)) {
            qarVertex& v = vertices.emplace_back();
            v.screenX = float(p.x), v.screenY = float(p.y), v.depth = 1000;
            vp.push_back(&v);
        }
        qarRasterPolygon poly{4, vp.data(), tcp, 0, 0x11, &shifts};
        int chosen = -1;
        qarRasterize(surface, poly, false, false, &chosen);
        EXPECT_EQ(chosen, 3);  // a 16-texel texture at one texel per pixel: the 32-texel size class
        qarFillAffine(level, qarTexelOp::Copy, 0);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const bool hidden = occluded && x >= 5 && x < 9 && y >= 3 && y < 12;
                ASSERT_EQ(At(x, y), hidden ? 0xFFFF : y * 16 + x + 1) << x << "," << y << " occluded " << occluded;
            }
    }
}

// Setup's gradients against the formula, for triangles, quadrilaterals (set up four triangles
// at a time) and larger polygons: the reference triangle (k, k+1, k+2) of largest |D|, the first
// on ties; dA/dx = ((A_m - A_t)(y_o - y_t) - (A_o - A_t)(y_m - y_t)) / D and dA/dy likewise,
// truncated and clamped; e1's pair times 256. Texture, environment and depth all at once, in
// either winding; a non-finite corner sets nothing up.
TEST(Setup, GradientsFollowTheLargestReferenceTriangle)
{
    std::vector<qarSpanNode*> lines(240, nullptr);
    std::vector<uint16_t> frame(320 * 240);
    const qarRasterSurface surface{
        reinterpret_cast<uint8_t*>(frame.data()), 640, 2, 320, 240, lines.data(), 1e-4, 1.0 / 214750515.40518606};
    const qarTextureShifts flat{8, 8, {}, {}};  // no level shifts
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> X(-50, 370), Y(-20, 200), A(-4e6f, 4e6f), Dp(-1e8f, 3e9f);
    for (int round = 0; round < 3000; ++round) {
        const int n = 3 + round % 4;
        std::vector<qarVertex> v(n);
        std::vector<qarTexCoord> t(n);
        std::vector<qarVertex*> vp(n);
        std::vector<qarTexCoord*> tp(n);
        for (int i = 0; i < n; ++i) {
            v[i].screenX = (round % 5 == 0) ? float(int(X(rng))) : X(rng);  // whole ones give ties
            v[i].screenY = (round % 5 == 0) ? float(int(Y(rng))) : Y(rng);
            v[i].depth = Dp(rng);
            v[i].env0 = int32_t(A(rng));
            v[i].env1 = int32_t(A(rng) / 64);
            t[i] = {int32_t(A(rng)), int32_t(A(rng)), 0};
            vp[i] = &v[i], tp[i] = &t[i];
        }
        if (round % 7 == 3)  // depth clamping: NaN and infinity
            v[0].depth = std::numeric_limits<float>::quiet_NaN(),
            v[n - 1].depth = std::numeric_limits<float>::infinity();
        if (n == 4 && round % 5 == 0) {  // a parallelogram: its four triangles tie
            v[3].screenX = v[0].screenX + v[2].screenX - v[1].screenX;
            v[3].screenY = v[0].screenY + v[2].screenY - v[1].screenY;
        }
        const bool broken = round % 11 == 4;  // a corner off every grid: nothing to set up
        if (broken) {
            const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity()};
            (round % 2 ? v[round % n].screenX : v[round % n].screenY) = bad[round % 3];
        }
        const bool mirror = round % 3 == 2;
        const qarRasterPolygon in{n, vp.data(), tp.data(), 0, 0x13, &flat};
        static qarRasterPoly poly;
        int level = 0;
        const bool set = qarSetupPolygon(surface, in, mirror, poly, &level);
        if (broken) {
            ASSERT_FALSE(set) << "round " << round;
        }
        if (!set)
            continue;  // no line in the viewport, or no area
        if (mirror) {  // the reference works on the corners in their drawing order
            std::reverse(v.begin(), v.end());
            std::reverse(t.begin(), t.end());
        }
        int best = 0;
        double bestD = 0;
        for (int k = 0; k < (n == 3 ? 1 : n); ++k) {
            const qarVertex &m = v[k], &o = v[(k + 1) % n], &q = v[(k + 2) % n];
            const double D = (double(m.screenX) - q.screenX) * (double(o.screenY) - q.screenY) -
                             (double(o.screenX) - q.screenX) * (double(m.screenY) - q.screenY);
            if (k == 0 || std::fabs(D) > std::fabs(bestD))
                best = k, bestD = D;
        }
        const qarVertex &m = v[best], &o = v[(best + 1) % n], &q = v[(best + 2) % n];
        auto gradient = [&](auto value, qarGradient& g) {
            const double a = double(value(best)) - value((best + 2) % n),
                         b = double(value((best + 1) % n)) - value((best + 2) % n);
            g.dx = qarToInt32((a * (double(o.screenY) - q.screenY) - b * (double(m.screenY) - q.screenY)) / bestD);
            g.dy = qarToInt32((b * (double(m.screenX) - q.screenX) - a * (double(o.screenX) - q.screenX)) / bestD);
        };
        auto depth = [&](int i) {
            const double d = v[i].depth;
            return int32_t(!(d > 0) ? 0.0 : std::min(d, 2147483647.0));
        };
        qarGradient want[5];
        gradient([&](int i) { return t[i].u; }, want[0]);
        gradient([&](int i) { return t[i].v; }, want[1]);
        gradient([&](int i) { return v[i].env0; }, want[2]);
        gradient([&](int i) { return v[i].env1; }, want[3]);
        want[3] = {int32_t(uint32_t(want[3].dx) << 8), int32_t(uint32_t(want[3].dy) << 8)};
        gradient(depth, want[4]);
        ASSERT_EQ(poly.attrCount, 5);
        for (int k = 0; k < 5; ++k) {
            ASSERT_EQ(qarGradients[k].dx, want[k].dx) << "round " << round << " attribute " << k;
            ASSERT_EQ(qarGradients[k].dy, want[k].dy) << "round " << round << " attribute " << k;
        }
    }
}

TEST(TextureLevel, ChoiceByGradient)
{
    qarTextureShifts t{0, 0, {}, {}};  // a 256 x 256 texture
    struct Case {
        int64_t dudx, dvdx, dudy, dvdy;
        int level;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0},                    // magnified: full size
        {65536, 0, 0, 65536, 0},            // one texel per pixel
        {1 << 18, 0, 0, 1 << 18, 1},        // G >> 18 = 2: q = 84
        {1 << 20, 0, 0, 1 << 20, 3},        // q = 27
        {50 << 18, 0, 0, 50 << 18, 7},      // q = 1
        {1 << 24, 0, 0, 1 << 24, 6},        // q = 0 counts as bit 1
        {int64_t(1) << 30, 0, 0, 0, 7},     // quotient 0: the smallest level, not the largest
        {-(1 << 20), 0, 0, -(1 << 20), 3},  // magnitudes
    };
    for (const Case& c : cases)
        EXPECT_EQ(qarChooseTextureLevel(t, c.dudx, c.dvdx, c.dudy, c.dvdy), c.level) << c.dudx;
}

// The level choice is table-driven; every G >> 18 below and past the table, and random gradients
// and texture shapes, against the formula itself.
TEST(TextureLevel, AgreesWithTheFormula)
{
    auto formula = [](const qarTextureShifts& t, int64_t dudx, int64_t dvdx, int64_t dudy, int64_t dvdy) {
        const int32_t m = std::min(t.shiftA, t.shiftB);
        const uint64_t g = (uint64_t(std::llabs(dudx) + std::llabs(dvdx)) << std::min(t.shiftA - m, 16)) +
                           (uint64_t(std::llabs(dudy) + std::llabs(dvdy)) << std::min(t.shiftB - m, 16));
        const uint64_t quotient = 256 / ((g >> 18) + 1);
        if (quotient == 0)
            return 7;
        const uint64_t q = quotient - 1;
        int b = -1;  // index of the highest set bit
        for (uint64_t r = q; r; r >>= 1)
            ++b;
        if (q == 0)
            b = 1;
        return 7 - std::min(b, 7);
    };
    qarTextureShifts square{0, 0, {}, {}};
    for (int64_t x = 0; x < 600; ++x)
        ASSERT_EQ(qarChooseTextureLevel(square, x << 18, 0, 0, 0), formula(square, x << 18, 0, 0, 0)) << x;
    std::mt19937 rng(77);
    std::uniform_int_distribution<int32_t> gradient(-(1 << 27), 1 << 27);
    std::uniform_int_distribution<int> shift(0, 7);
    for (int i = 0; i < 20000; ++i) {
        const qarTextureShifts t{shift(rng), shift(rng), {}, {}};
        const int bits = 8 + int(rng() % 20);
        auto g = [&] { return int64_t(gradient(rng) >> (28 - bits)); };
        const int64_t a = g(), b = g(), c = g(), d = g();
        ASSERT_EQ(qarChooseTextureLevel(t, a, b, c, d), formula(t, a, b, c, d))
            << a << " " << b << " " << c << " " << d;
    }
}

// Differential test: random polygons at distinct constant depths, drawn in random order through
// the span buffer, against a per-pixel rendering of the nearest covering polygon.
TEST_F(Raster, SpanBufferEqualsPerPixelNearest)
{
    std::mt19937 rng(2024);
    for (int round = 0; round < 60; ++round) {
        const bool outside = round % 3 == 2;  // some rounds reach past the viewport (clipped)
        const double grid = outside ? 16 : 256;
        auto coord = [&](int extent) {
            const double margin = outside ? 24 : 0;
            std::uniform_real_distribution<double> d(-margin, extent + margin);
            return std::round(d(rng) * grid) / grid;
        };
        SetUp();
        const int count = 2 + int(rng() % 12);
        std::vector<std::vector<Point>> polys;
        std::vector<float> depths;
        for (int i = 0; i < count; ++i) {
            std::vector<Point> p;
            if (rng() % 3 == 0) {
                double x0 = coord(width), x1 = coord(width), y0 = coord(height), y1 = coord(height);
                if (x0 > x1)
                    std::swap(x0, x1);
                if (y0 > y1)
                    std::swap(y0, y1);
                p = Rect(x0, y0, x1, y1);
            } else {
                p = {{coord(width), coord(height)}, {coord(width), coord(height)}, {coord(width), coord(height)}};
                const double e = (p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[1].y - p[0].y) * (p[2].x - p[0].x);
                if (e > 0)
                    std::swap(p[1], p[2]);
            }
            polys.push_back(p);
            depths.push_back(float(1000 * (i + 1)));
        }
        std::shuffle(depths.begin(), depths.end(), rng);
        for (int i = 0; i < count; ++i)
            Draw(polys[size_t(i)], depths[size_t(i)], uint16_t(i + 1), outside);
        CheckLists();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint16_t expected = 0;
                float best = -1;
                for (int i = 0; i < count; ++i)
                    if (depths[size_t(i)] > best && Covers(polys[size_t(i)], x, y))
                        best = depths[size_t(i)], expected = uint16_t(i + 1);
                ASSERT_EQ(At(x, y), expected) << "round " << round << " pixel " << x << "," << y;
            }
    }
}

}  // namespace

namespace {

// Whatever the input (non-convex, self-crossing, huge, degenerate, non-finite depths), every
// span stays inside its viewport row and the lists stay ordered and disjoint.
TEST_F(Raster, ArbitraryPolygonsStayInsideTheViewport)
{
    std::mt19937 rng(99);
    const double scales[] = {1.0, 3.0, 1e3, 1e7, 1e12};
    const float depths[] = {
        0.0f, 1e9f, 3e9f, -5.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    for (int round = 0; round < 3000; ++round) {
        if (round % 200 == 0)
            SetUp();
        const double scale = scales[rng() % 5];
        const int n = 3 + int(rng() % 30);
        std::vector<Point> p;
        for (int i = 0; i < n; ++i) {
            std::uniform_real_distribution<double> d(-scale * width, scale * width + width);
            p.push_back({d(rng), d(rng) * height / width});
        }
        const int spans = Draw(p, depths[rng() % 6], uint16_t(round), rng() % 2 == 0, rng() % 5 == 0);
        ASSERT_LE(spans, QAR_DEVICE_SCAN_LINE_ARRAY_SIZE);
        for (int i = 0; i < spans; ++i) {
            const qarSpan& s = qarSpans[i];
            if (s.length <= 0)
                continue;
            const int64_t offset = s.dest - surface.origin;
            const int64_t row = offset / surface.pitch, column = offset % surface.pitch;
            ASSERT_GE(offset, 0) << "round " << round;
            ASSERT_LT(row, height) << "round " << round;
            ASSERT_LE(column + s.length, int64_t(width) * 2) << "round " << round;
        }
        CheckLists();
    }
}

}  // namespace

namespace {

// Perspective texturing: the 28-bit setup, the level's shifts folded into the mapping and the
// perspective mapper together. A 16 x 16 texture with texel (x, y) = y * 16 + x + 1.
class PerspectiveRaster : public RasterFixture {
protected:
    void SetUp() override
    {
        RasterFixture::SetUp();
        texels.resize(256);
        for (int i = 0; i < 256; ++i)
            texels[size_t(i)] = uint16_t(i + 1);
        shifts = {4, 4, {}, {}};
        for (int i = 0; i < 8; ++i)
            shifts.shiftC[i] = 4, shifts.shiftD[i] = 0;
    }
    // Corners: screen position, camera depth z, texture coordinates (16.16, 256.0 = full size).
    struct Corner {
        double x, y, z;
        int32_t u, v;
    };
    void DrawTextured(const std::vector<Corner>& corners)
    {
        std::vector<qarVertex*> vp;
        std::vector<qarTexCoord*> tp;
        tcs.clear();
        tcs.reserve(corners.size());
        for (const Corner& c : corners) {
            qarVertex& v = vertices.emplace_back();
            v.screenX = float(c.x), v.screenY = float(c.y);
            v.depth = float((1.0 / c.z - surface.inverseFar) / surface.depthUnit);
            vp.push_back(&v);
            tcs.push_back({c.u, c.v, 0});
        }
        for (auto& t : tcs)
            tp.push_back(&t);
        qarRasterPolygon poly{int(vp.size()), vp.data(), tp.data(), 0, 0x31, &shifts};
        int level = 0;
        qarRasterize(surface, poly, false, false, &level);
        qarFillPerspective({texels.data(), 15u | 0xFFFF0000u, 15u * 16u}, qarTexelOp::Copy);
    }
    std::vector<uint16_t> texels;
    std::vector<qarTexCoord> tcs;
    qarTextureShifts shifts{};
};

TEST_F(PerspectiveRaster, HeadOnSquareMapsTexelsToPixels)
{
    // Constant depth, half-texel offset: pixel (x, y) shows texel (x, y) exactly.
    const int32_t h = 0x80000, f = 0x1000000 + 0x80000;
    DrawTextured({{0, 0, 40, h, h}, {0, 16, 40, h, f}, {16, 16, 40, f, f}, {16, 0, 40, f, h}});
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(At(x, y), y * 16 + x + 1) << x << "," << y;
    EXPECT_EQ(At(16, 0), 0);
}

TEST_F(PerspectiveRaster, TiltedTriangleFollowsTheTrueMapping)
{
    // A floor-like triangle: near at the bottom (z 10), far at the top (z 40); the true texture
    // coordinate at a pixel is (u/z)/(1/z) interpolated linearly on the screen.
    const std::vector<Corner> c = {{20, 4, 40, 0, 0}, {2, 44, 10, 0, 0x1000000}, {62, 44, 10, 0x1000000, 0x1000000}};
    DrawTextured(c);
    // Screen-affine 1/z, u/z, v/z from three corners (0, 1, 2).
    auto plane = [&](double a0, double a1, double a2, double x, double y) {
        const double d = (c[0].x - c[2].x) * (c[1].y - c[2].y) - (c[1].x - c[2].x) * (c[0].y - c[2].y);
        const double gx = ((a0 - a2) * (c[1].y - c[2].y) - (a1 - a2) * (c[0].y - c[2].y)) / d;
        const double gy = ((a1 - a2) * (c[0].x - c[2].x) - (a0 - a2) * (c[1].x - c[2].x)) / d;
        return a2 + gx * (x - c[2].x) + gy * (y - c[2].y);
    };
    int inside = 0, agree = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (!At(x, y))
                continue;
            ++inside;
            const double w = plane(1 / c[0].z, 1 / c[1].z, 1 / c[2].z, x, y);
            const double u = plane(c[0].u / c[0].z, c[1].u / c[1].z, c[2].u / c[2].z, x, y) / w;
            const double v = plane(c[0].v / c[0].z, c[1].v / c[1].z, c[2].v / c[2].z, x, y) / w;
            const int tu = std::clamp(int(u / 0x100000), 0, 15), tv = std::clamp(int(v / 0x100000), 0, 15);
            agree += At(x, y) == tv * 16 + tu + 1;
        }
    EXPECT_GT(inside, 800);
    // Between exact points every 16 pixels the mapper steps linearly: a few pixels next to texel
    // borders may land on the neighbour.
    EXPECT_GT(agree, inside * 97 / 100) << agree << " of " << inside;
}

}  // namespace
