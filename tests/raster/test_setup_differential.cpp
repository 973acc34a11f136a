// Polygon setup's instruction-set paths (qarSetupPolygon on each path of the processor dispatch)
// against its portable path: random and degenerate polygons (every attribute combination, corner
// counts 0 to 34, mirror order, random texture shift tables and those of real bitmaps, non-finite
// and huge corners and depths, missing vertices and texture coordinates) must give the same return
// value, texture level, polygon record (corners and the attributes in use), gradient table,
// perspective map and vertex writes.
#include "KernelPaths.h"
#include "core/qarSystem.h"
#include "raster/qarFace.h"
#include "raster/qarRasterStages.h"
#include "raster/qarSpan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

namespace {

// The level shifts of real bitmaps (square, wide, tall, resampled, with and without mip levels),
// as a material hands them to the rasterizer.
const qarTextureShifts kBitmapShifts[] = {
    {2, 2, {2, 2, 2, 3, 4, 5, 6, 7}, {4, 4, 4, 2, 0, -2, -4, -6}},       // 64 x 64, mip mask 0xFE
    {0, 0, {0, 1, 2, 3, 4, 5, 6, 7}, {8, 6, 4, 2, 0, -2, -4, -6}},       // 256 x 256, mip mask 0xFE
    {5, 0, {5, 6, 7, 7, 7, 7, 7, 7}, {3, 1, -1, -2, -3, -4, -5, -6}},    // 8 x 256, mip mask 0xFE
    {0, 6, {0, 1, 2, 3, 4, 5, 6, 7}, {2, 0, -1, -2, -3, -4, -5, -6}},    // 256 x 4, mip mask 0xFE
    {0, 4, {0, 1, 2, 3, 4, 5, 6, 7}, {5, 3, 1, -1, -3, -4, -5, -6}},     // 300 x 20, mip mask 0xFE
    {4, 4, {4, 4, 4, 4, 4, 4, 4, 4}, {0, 0, 0, 0, 0, 0, 0, 0}},          // 16 x 16, no mip levels
    {7, 7, {7, 7, 7, 7, 7, 7, 7, 7}, {-6, -6, -6, -6, -6, -6, -6, -6}},  // 2 x 2, mip mask 0xFE
    {-2, 3, {0, 1, 0, 3, 0, 5, 0, 0}, {5, 3, 5, -1, 5, -4, 5, 5}},       // 1024 x 32, mip mask 0x2A
};

enum Corners { Fair, Grid, Wild, Tall };  // Tall: reaching down to the far bottom limit and past it

struct Case {
    const char* name;
    int minCorners, maxCorners;
    std::vector<uint32_t> attributes;  // one of these per polygon
    Corners corners;
    int rounds;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Everything setup may write, gathered after one run.
struct Outcome {
    bool set = false;
    int level = -1;
    int count = 0, attrCount = 0, depthIndex = 0;
    bool perspective = false, inside = false;
    std::vector<uint64_t> xy;         // bit patterns of the corners' x, y
    std::vector<int32_t> attributes;  // a[0 .. attrCount) of every corner
    qarGradient gradients[QAR_SPAN_ATTRIBUTES];
    qarPerspectiveMap map;
    std::vector<int32_t> vertexWrites;  // depthInt, uz, vz of every vertex
};

void ExpectSame(const Outcome& r, const Outcome& t, const std::string& where)
{
    ASSERT_EQ(r.set, t.set) << where;
    ASSERT_EQ(r.level, t.level) << where;
    if (r.set) {
        ASSERT_EQ(r.count, t.count) << where;
        ASSERT_EQ(r.attrCount, t.attrCount) << where;
        ASSERT_EQ(r.depthIndex, t.depthIndex) << where;
        ASSERT_EQ(r.perspective, t.perspective) << where;
        ASSERT_EQ(r.inside, t.inside) << where;
        ASSERT_EQ(r.xy, t.xy) << where;
        ASSERT_EQ(r.attributes, t.attributes) << where;
    }
    for (int k = 0; k < QAR_SPAN_ATTRIBUTES; ++k) {
        ASSERT_EQ(r.gradients[k].dx, t.gradients[k].dx) << where << " gradient " << k;
        ASSERT_EQ(r.gradients[k].dy, t.gradients[k].dy) << where << " gradient " << k;
    }
    ASSERT_EQ(std::memcmp(&r.map, &t.map, sizeof r.map), 0) << where << " perspective map";
    ASSERT_EQ(r.vertexWrites, t.vertexWrites) << where;
}

using SetupFunction = bool (*)(const qarRasterSurface&, const qarRasterPolygon&, bool, qarRasterPoly&, int*);

Outcome RunSetup(SetupFunction setup, const qarRasterSurface& surface, qarRasterPolygon in,
                 std::vector<qarVertex> vertices, const std::vector<int>& missing, bool mirror)
{
    std::vector<qarVertex*> pointers(vertices.size());
    for (size_t i = 0; i < vertices.size(); ++i)
        pointers[i] = &vertices[i];
    for (int i : missing)
        pointers[size_t(i)] = nullptr;
    in.vertices = vertices.empty() ? nullptr : pointers.data();
    // The same leftovers before either run: a write the other does not make shows.
    for (int k = 0; k < QAR_SPAN_ATTRIBUTES; ++k)
        qarGradients[k] = {0x5A5A0000 + k, -0x5A5A0000 - k};
    std::memset(&qarPerspective, 0xA5, sizeof qarPerspective);
    static qarRasterPoly poly;
    std::memset(static_cast<void*>(&poly), 0x3C, sizeof poly);
    Outcome o;
    o.set = setup(surface, in, mirror, poly, &o.level);
    if (o.set) {
        o.count = poly.count, o.attrCount = poly.attrCount, o.depthIndex = poly.depthIndex;
        o.perspective = poly.perspective, o.inside = poly.inside;
        for (int i = 0; i < poly.count && i < QAR_RASTER_MAX_VERTICES; ++i) {
            uint64_t x, y;
            std::memcpy(&x, &poly.v[i].x, 8);
            std::memcpy(&y, &poly.v[i].y, 8);
            o.xy.push_back(x), o.xy.push_back(y);
            for (int k = 0; k < poly.attrCount && k < QAR_SPAN_ATTRIBUTES; ++k)
                o.attributes.push_back(poly.v[i].a[k]);
        }
    }
    std::memcpy(o.gradients, qarGradients, sizeof o.gradients);
    o.map = qarPerspective;
    for (const qarVertex& v : vertices)
        o.vertexWrites.insert(o.vertexWrites.end(), {v.depthInt, v.uz, v.vz});
    return o;
}

// The cases, each on every path of polygon setup.
class SetupDifferential : public ::testing::TestWithParam<std::tuple<Case, qarPath>> {};

TEST_P(SetupDifferential, SameOutputsAsThePortablePath)
{
    const Case& c = std::get<0>(GetParam());
    const qarPath path = std::get<1>(GetParam());
    QAR_FORCE_PATH_OR_SKIP(qarKernel::PolygonSetup, path);
    auto system = std::make_unique<qarSystem>(0);
    std::mt19937 rng(77u + unsigned(c.rounds) + unsigned(c.minCorners) * 13u + unsigned(c.corners) * 101u);
    auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto real = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    auto chance = [&](int percent) { return uni(0, 99) < percent; };
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();

    // Textures: the level shifts of real bitmaps and random tables, from ordinary ones to ones
    // that need every clamp of the shifts.
    auto shiftTable = [&]() {
        qarTextureShifts t{};
        const bool wild = chance(30);
        t.shiftA = wild ? uni(-40, 40) : uni(-2, 8);
        t.shiftB = wild ? uni(-40, 40) : uni(-2, 8);
        for (int i = 0; i < 8; ++i) {
            t.shiftC[i] = wild ? uni(-45, 45) : uni(0, 9);
            t.shiftD[i] = wild ? uni(-45, 45) : uni(-7, 9);
        }
        return t;
    };
    struct Surface {
        int w, h;
    };
    const Surface surfaces[] = {{320, 240}, {640, 480}, {1, 1}, {17, 3}, {4000, 4000}, {256, 200}};
    std::vector<uint16_t> frame(16);
    std::vector<qarSpanNode*> lines(4000, nullptr);

    int setUp = 0, levels = 0;  // how many polygons were set up; which levels were chosen (bits)
    for (int round = 0; round < c.rounds; ++round) {
        const Surface& sf = surfaces[uni(0, 5)];
        const qarRasterSurface surface{reinterpret_cast<uint8_t*>(frame.data()),
                                       sf.w * 2,
                                       2,
                                       sf.w,
                                       sf.h,
                                       lines.data(),
                                       chance(50) ? 1e-4 : real(-1, 1),
                                       chance(50) ? 1.0 / 214750515.40518606 : real(-1e-6, 1e-6)};
        const int n = uni(c.minCorners, c.maxCorners);
        const uint32_t attributes = c.attributes[size_t(uni(0, int(c.attributes.size()) - 1))];
        std::vector<qarVertex> v(size_t(std::max(n, 0)));
        std::vector<qarTexCoord> tc(v.size());
        std::vector<qarTexCoord*> tcp(v.size());

        // Corners: around the viewport, on whole and half pixels, on its edges, far off, broken.
        const double w = sf.w, h = sf.h;
        const bool flat = chance(5), sameDepth = chance(10), tiny = chance(10);
        const double cx = real(-0.2 * w, 1.2 * w), cy = real(-0.2 * h, 1.2 * h);
        auto coordinate = [&](double centre, double size, bool vertical) -> float {
            switch (c.corners) {
            case Fair: return float(tiny ? centre + real(-6, 6) : real(-0.2 * size, 1.2 * size));
            case Grid: {
                const double edges[] = {0.0, size, size - 0.5, -0.5, size + 0.5};
                return chance(30) ? float(edges[uni(0, 4)])
                                  : float(uni(-4, int(size) + 4)) * (chance(50) ? 1.0f : 0.5f);
            }
            case Tall: {
                if (!vertical || uni(0, 2) == 0)
                    return float(real(0, size));
                const float far[] = {4194304.0f, 4194304.5f, 4194303.5f, 4194305.0f, 5e6f, 4194304.0f};
                return far[uni(0, 5)];
            }
            default: {
                const float odd[] = {nan, inf, -inf, 1e30f, -1e30f, 3e38f, 4194304.0f, 4194305.0f, 5e6f, -5e6f, 1e-30f};
                if (chance(4))
                    return odd[uni(0, 10)];
                return float(chance(50) ? centre + real(-10, 10) : real(-2 * size, 3 * size));
            }
            }
        };
        const float baseDepth = float(real(-1e8, 3e9));
        for (size_t i = 0; i < v.size(); ++i) {
            qarVertex& p = v[i];
            p.screenX = coordinate(cx, w, false);
            p.screenY = flat && i > 0 ? v[0].screenY : coordinate(cy, h, true);
            const float depths[] = {0.0f, -0.0f, 2147483647.0f, 2147483520.0f, 3e9f, -5.0f, nan, inf, -inf, 1e-40f};
            p.depth = sameDepth ? baseDepth : chance(8) ? depths[uni(0, 9)] : float(real(-1e8, 3e9));
            p.env0 = int32_t(uni(std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
            p.env1 = chance(50) ? uni(-1 << 23, 1 << 23)
                                : int32_t(uni(std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
            const float projections[] = {nan, inf, 1e20f, -1e20f, 5e18f};
            p.proj0 = chance(5) ? projections[uni(0, 4)] : float(real(-1e7, 1e7));
            p.proj1 = chance(5) ? projections[uni(0, 4)] : float(real(-2e9, 2e9));
            p.depthInt = 11, p.uz = 22, p.vz = 33;
            const int32_t extremes[] = {0, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                                        1 << 24};
            auto texcoord = [&]() {
                return chance(5) ? extremes[uni(0, 3)] : chance(70) ? uni(0, 1 << 24) : uni(-(1 << 30), 1 << 30);
            };
            tc[i] = {texcoord(), texcoord(), 0};
            tcp[i] = chance(3) ? nullptr : &tc[i];
        }
        std::vector<int> missing;
        if (chance(3) && n > 0)
            missing.push_back(uni(0, n - 1));

        qarRasterPolygon in{
            n,          nullptr, chance(5) ? nullptr : tcp.data(), chance(50) ? 0x800u : uint32_t(uni(0, 0xFFF)),
            attributes, nullptr};
        const qarTextureShifts table = shiftTable();
        switch (uni(0, 3)) {
        case 0: in.texture = &table; break;
        case 1:
        case 2: in.texture = &kBitmapShifts[uni(0, int(std::size(kBitmapShifts)) - 1)]; break;
        default: break;  // textured without levels
        }
        const bool mirror = chance(50);
        Outcome r;
        {
            const ScopedPathLimit portable(qarPath::Portable);
            r = RunSetup(qarSetupPolygon, surface, in, v, missing, mirror);
        }
        const Outcome t = RunSetup(qarSetupPolygon, surface, in, v, missing, mirror);
        ExpectSame(r, t, std::string(c.name) + " round " + std::to_string(round));
        if (::testing::Test::HasFatalFailure())
            return;
        setUp += r.set;
        levels |= 1 << (r.level & 7);
    }
    // The polygons must mostly reach the gradients, and textured ones every level.
    EXPECT_GT(setUp, c.rounds / 4);
    if (c.attributes[0] & 1) {
        EXPECT_EQ(levels, 0xFF);
    }
}

const std::vector<uint32_t> kAll = [] {
    std::vector<uint32_t> all;
    for (uint32_t bits = 0; bits < 32; ++bits)  // every subset of 0x01, 0x02, 0x10, 0x20, 0x40
        all.push_back((bits & 3) | ((bits & 28) << 2));
    return all;
}();

const Case kCases[] = {
    {"DepthTriangles", 3, 3, {0x10}, Fair, 30000},
    {"DepthTrianglesOnTheGrid", 3, 3, {0x10, 0x00}, Grid, 20000},
    {"TexturedTriangles", 3, 3, {0x11, 0x01}, Fair, 30000},
    {"TexturedQuadrilaterals", 4, 4, {0x11, 0x13, 0x01}, Fair, 20000},
    {"AffineOnTheGrid", 3, 6, {0x00, 0x01, 0x02, 0x03, 0x10, 0x11, 0x12, 0x13}, Grid, 20000},
    {"Perspective", 3, 6, {0x20, 0x21, 0x30, 0x31, 0x60, 0x61, 0x71, 0x73}, Fair, 20000},
    {"TallTriangles", 3, 4, {0x10, 0x11}, Tall, 10000},
    {"EveryAttributeWild", 0, 34, kAll, Wild, 30000},
    {"EveryAttributeWildTriangles", 3, 4, kAll, Wild, 30000},
};

INSTANTIATE_TEST_SUITE_P(Setup, SetupDifferential,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::ValuesIn(KernelPathsBesidesPortable(qarKernel::PolygonSetup))),
                         CasePathTestName<Case>);

}  // namespace
