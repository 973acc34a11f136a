// The scan conversion's instruction-set paths against its portable path: random triangles, quads and polygons of
// up to twelve corners (either winding, convex or not), with corners anywhere between exact pixel
// centres, values one 16.16 step or half a step off them, flat and vertical edges, and coordinates
// large enough for the wide arithmetic, must give the same line count, first line and span array
// (every byte the converter writes, and none it does not).
#include "KernelPaths.h"
#include "raster/qarRasterStages.h"
#include "raster/qarSpan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

enum class Corners {
    SubPixel,  // anywhere, often on pixel centres or a 16.16 step off them, sharing x or y
    Convex,    // corners around a centre in angle order, either direction
    Huge,      // up to 2^22 pixels: the wide products, lines cut at the view's height
    Grid,      // on a half-pixel grid: flat and vertical sides, corners and sides on pixel centres
};

struct Case {
    const char* name;
    int width, height, bpp;
    int minCount, maxCount;  // corners
    Corners corners;
    double size;  // polygon extent in pixels
    int polygons;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// The cases, each on every path of the scan conversion besides the portable one (which the
// rasterizer's own tests and the golden pictures hold to its results).
class ScanConverterDifferential : public ::testing::TestWithParam<std::tuple<Case, qarPath>> {};

TEST_P(ScanConverterDifferential, SameSpans)
{
    const Case& c = std::get<0>(GetParam());
    const qarPath path = std::get<1>(GetParam());
    QAR_FORCE_PATH_OR_SKIP(qarKernel::ScanConversion, path);
    std::vector<uint8_t> frame(size_t(c.width) * c.height * c.bpp + 64);
    const qarRasterSurface surface{
        frame.data(), c.width * c.bpp + (c.bpp == 1 ? 3 : 0), c.bpp, c.width, c.height, nullptr, 1e-4, 1e-9};
    std::mt19937_64 rng(77u + unsigned(c.width) * 13u + unsigned(c.minCount) * 5u + unsigned(c.corners));
    auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto real = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    // One coordinate near v: exact, a pixel centre, or one or half a 16.16 step off one.
    auto coordinate = [&](double v) {
        switch (uni(0, 5)) {
        case 0: return std::round(v);
        case 1: return std::round(v) + uni(-2, 2) / 65536.0;
        case 2: return std::round(v) + (uni(0, 1) ? 0.5 : -0.5) / 65536.0;
        case 3: return std::round(v * 4) / 4;
        default: return v;
        }
    };
    const int watched = std::min(QAR_DEVICE_SCAN_LINE_ARRAY_SIZE, c.height + 4);
    std::vector<qarSpan> before(static_cast<size_t>(watched)), outRef(static_cast<size_t>(watched));
    int drawn = 0, cut = 0;
    for (int poly = 0; poly < c.polygons; ++poly) {
        qarRasterPoly p;
        p.count = uni(c.minCount, c.maxCount);
        p.attrCount = uni(-1, QAR_SPAN_ATTRIBUTES + 1);
        const double cx = real(-c.size, c.width + c.size), cy = real(-c.size * 0.25, c.height + c.size);
        const bool clockwise = uni(0, 1) == 1;
        const double turn = real(0, 6.283185307179586);
        for (int i = 0; i < p.count; ++i) {
            qarRasterVertex& v = p.v[i];
            switch (c.corners) {
            case Corners::SubPixel:
                v.x = coordinate(cx + real(-c.size, c.size));
                v.y = coordinate(cy + real(-c.size, c.size));
                if (i > 0 && uni(0, 4) == 0)
                    (uni(0, 1) ? v.x : v.y) = uni(0, 1) ? p.v[i - 1].x : p.v[i - 1].y;
                break;
            case Corners::Convex: {
                const double a = turn + 6.283185307179586 * (i + real(0.05, 0.95)) / p.count;
                const double r = real(0.3, 1.0) * c.size;
                v.x = coordinate(cx + r * std::cos(clockwise ? -a : a));
                v.y = coordinate(cy + r * std::sin(clockwise ? -a : a));
                break;
            }
            case Corners::Grid:
                v.x = std::round(2 * (cx + real(-c.size, c.size))) / 2;
                v.y = std::round(2 * (cy + real(-c.size, c.size))) / 2;
                if (i > 0 && uni(0, 1) == 0)
                    (uni(0, 1) ? v.x : v.y) = uni(0, 1) ? p.v[i - 1].x : p.v[i - 1].y;
                break;
            case Corners::Huge:
                v.x = uni(0, 3) == 0 ? real(-4194304.0, 4194304.0) : coordinate(cx + real(-c.size, c.size));
                v.y = uni(0, 3) == 0 ? real(-100.0, 4194304.0) : coordinate(cy + real(-c.size, c.size));
                break;
            }
            for (int32_t& a : v.a)
                a = int32_t(uint32_t(rng()));
        }
        for (qarGradient& g : qarGradients) {
            switch (uni(0, 3)) {
            case 0: g = {0, 0}; break;
            case 1: g = {int32_t(uint32_t(rng())), int32_t(uint32_t(rng()))}; break;
            default: g = {uni(-300000, 300000), uni(-300000, 300000)}; break;
            }
        }
        // Both runs start from the same bytes, so that slots or attributes left alone compare too.
        static_assert(sizeof(qarSpan) % sizeof(uint64_t) == 0);
        uint64_t word = rng();
        for (qarSpan& s : before)
            for (size_t b = 0; b < sizeof(qarSpan); b += sizeof(uint64_t)) {
                word = word * 6364136223846793005u + 1442695040888963407u;
                std::memcpy(reinterpret_cast<uint8_t*>(&s) + b, &word, sizeof word);
            }
        std::memcpy(qarSpans, before.data(), before.size() * sizeof(qarSpan));
        int firstRef = -12345, linesRef;
        {
            const ScopedPathLimit portable(qarPath::Portable);
            linesRef = qarScanPolygon(surface, p, &firstRef);
        }
        std::memcpy(outRef.data(), qarSpans, outRef.size() * sizeof(qarSpan));
        std::memcpy(qarSpans, before.data(), before.size() * sizeof(qarSpan));
        int firstNew = -12345;
        const int linesNew = qarScanPolygon(surface, p, &firstNew);
        ASSERT_EQ(linesRef, linesNew) << "polygon " << poly;
        ASSERT_EQ(firstRef, firstNew) << "polygon " << poly;
        for (int k = 0; k < watched; ++k) {
            const qarSpan& a = outRef[size_t(k)];
            const qarSpan& b = qarSpans[k];
            ASSERT_EQ(a.dest, b.dest) << "polygon " << poly << " span " << k;
            ASSERT_EQ(a.length, b.length) << "polygon " << poly << " span " << k;
            for (int j = 0; j < QAR_SPAN_ATTRIBUTES; ++j)
                ASSERT_EQ(a.attr[j], b.attr[j]) << "polygon " << poly << " span " << k << " attribute " << j;
            ASSERT_EQ(0, std::memcmp(&a, &b, sizeof(qarSpan))) << "polygon " << poly << " span " << k;
        }
        drawn += linesRef > 0;
        cut += linesRef > 0 && firstRef + linesRef == c.height;
    }
    // the cases must reach what they are about
    EXPECT_GT(drawn, c.polygons / 4);
    if (c.corners == Corners::Huge) {
        EXPECT_GT(cut, c.polygons / 20);
    }
}

const Case kCases[] = {
    Case{"SmallTriangles", 64, 48, 2, 3, 3, Corners::SubPixel, 6.0, 40000},
    Case{"TinyTriangles", 16, 12, 2, 3, 3, Corners::SubPixel, 1.5, 40000},
    Case{"ConvexTriangles", 96, 64, 4, 3, 3, Corners::Convex, 20.0, 20000},
    Case{"TallTriangles", 40, QAR_DEVICE_SCAN_LINE_ARRAY_SIZE, 2, 3, 3, Corners::SubPixel, 3000.0, 1500},
    Case{"HugeTriangles", 200, 150, 2, 3, 3, Corners::Huge, 100.0, 20000},
    Case{"OneBytePixels", 33, 20, 1, 3, 3, Corners::SubPixel, 8.0, 20000},
    Case{"EightBytePixels", 50, 30, 8, 3, 3, Corners::SubPixel, 8.0, 20000},
    Case{"GridTriangles", 64, 48, 2, 3, 3, Corners::Grid, 6.0, 20000},
    Case{"ConvexQuads", 96, 64, 2, 4, 4, Corners::Convex, 12.0, 20000},
    Case{"TallConvexQuads", 40, 1000, 4, 4, 4, Corners::Convex, 800.0, 3000},
    Case{"GridQuads", 64, 48, 2, 4, 4, Corners::Grid, 6.0, 20000},
    Case{"Quads", 64, 48, 2, 4, 4, Corners::SubPixel, 6.0, 20000},
    Case{"HugeQuads", 200, 150, 2, 4, 4, Corners::Huge, 100.0, 10000},
    Case{"Polygons", 64, 48, 2, 5, 9, Corners::SubPixel, 10.0, 10000},
    Case{"ConvexPolygons", 64, 48, 2, 5, 12, Corners::Convex, 10.0, 10000}};

INSTANTIATE_TEST_SUITE_P(RandomPolygons, ScanConverterDifferential,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::ValuesIn(KernelPathsBesidesPortable(qarKernel::ScanConversion))),
                         CasePathTestName<Case>);

}  // namespace
