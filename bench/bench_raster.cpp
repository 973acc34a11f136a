// Span fillers over a full 320 x 240 frame of 64-pixel spans, the rasterizer's front end (setup,
// scan conversion, span-buffer insertion) over 10,000 small triangles, and span-buffer insertion
// alone of the spans of 10,000 small triangles. Read each as a ratio to BM_FrameCopy_memcpy of
// the same run.
#include "core/qarProcessor.h"
#include "core/qarSystem.h"
#include "raster/qarFace.h"
#include "raster/qarRasterStages.h"
#include "raster/qarRasterizer.h"
#include "raster/qarSpanFillers.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int W = 320, H = 240, SpanPixels = 64;

struct FillerBench {
    std::vector<uint16_t> frame = std::vector<uint16_t>(W * H, 0x4321);
    std::vector<uint16_t> image = std::vector<uint16_t>(W * H, 0x1234);
    std::vector<uint16_t> texels;
    std::vector<uint32_t> ids = std::vector<uint32_t>(128 * 256 * 2, 7);
    qarTexels level{};

    explicit FillerBench(int size)
    {
        qarFillColourTables();
        texels.resize(size_t(size) * size);
        std::mt19937 rng(1);
        for (auto& t : texels)
            t = rng() % 8 == 0 ? 0 : uint16_t(rng());
        level = {texels.data(), uint32_t(size - 1) | 0xFFFF0000u, uint32_t((size - 1) * size)};
        qarSpanCount = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; x += SpanPixels) {
                qarSpan& s = qarSpans[qarSpanCount++];
                s.dest = reinterpret_cast<uint8_t*>(&frame[size_t(y) * W + x]);
                s.length = SpanPixels * 2;
                s.attr[0] = int32_t(rng());
                s.attr[1] = int32_t(rng());
                s.attr[2] = int32_t(rng() % (1 << 28));
                s.attr[3] = int32_t(rng() % (64 << 16));       // projector column 0..63
                s.attr[4] = int32_t((1 + rng() % 250) << 16);  // projector row 1..250
            }
        for (int k = 0; k < QAR_SPAN_ATTRIBUTES; ++k)
            qarGradients[k] = {int32_t(0x12345 + k * 0x1111), 0};
        qarGradients[2].dx = 3000;
        qarGradients[3].dx = 1 << 15;  // half a projector pixel per pixel
        qarGradients[4].dx = 0;
        qarPerspective = {-1e6, 1e-2, -1e8, 1.0, 0.01, 1e-10, 0, 1};
    }
};

// Labels the figure with the path the kernel runs.
void Label(benchmark::State& state, qarKernel kernel) { state.SetLabel(qarPathName(qarKernelPath(kernel))); }

template <class Fill>
void RunFiller(benchmark::State& state, int size, Fill fill)
{
    FillerBench b(size);
    for (auto _ : state) {
        fill(b);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * W * H);
}

void BM_Filler_Flat(benchmark::State& s)
{
    RunFiller(s, 256, [](FillerBench&) { qarFillFlat(0xF81F); });
}
void BM_Filler_FlatHalf(benchmark::State& s)
{
    RunFiller(s, 256, [](FillerBench&) { qarFillFlatHalf(0xF81F); });
}
void BM_Filler_Affine256(benchmark::State& s)
{
    Label(s, qarKernel::AffineFillers);
    RunFiller(s, 256, [](FillerBench& b) { qarFillAffine(b.level, qarTexelOp::Copy, 0); });
}
void BM_Filler_Affine64(benchmark::State& s)
{
    Label(s, qarKernel::AffineFillers);
    RunFiller(s, 64, [](FillerBench& b) { qarFillAffine(b.level, qarTexelOp::Copy, 0); });
}
void BM_Filler_AffineHalf(benchmark::State& s)
{
    Label(s, qarKernel::AffineFillers);
    RunFiller(s, 64, [](FillerBench& b) { qarFillAffine(b.level, qarTexelOp::Half, 0); });
}
void BM_Filler_AffineAdditive(benchmark::State& s)
{
    Label(s, qarKernel::AffineFillers);
    RunFiller(s, 64, [](FillerBench& b) { qarFillAffine(b.level, qarTexelOp::Additive, 0); });
}
void BM_Filler_AffineKeyed(benchmark::State& s)
{
    Label(s, qarKernel::AffineFillers);
    RunFiller(s, 64, [](FillerBench& b) { qarFillAffine(b.level, qarTexelOp::Keyed, 0); });
}
void BM_Filler_AffineKeyedHalf(benchmark::State& s)
{
    Label(s, qarKernel::AffineFillers);
    RunFiller(s, 64, [](FillerBench& b) { qarFillAffine(b.level, qarTexelOp::KeyedHalf, 0); });
}
void BM_Filler_EnvironmentHalf(benchmark::State& s)
{
    Label(s, qarKernel::AffineFillers);
    RunFiller(s, 256, [](FillerBench& b) { qarFillAffine(b.level, qarTexelOp::Half, 2); });
}
// A 64 x 64 texture tiled over a wall seen at a moderate angle across the whole frame: turned
// 25 degrees away about the vertical and tilted 10 degrees, its centre at depth 1 under a focal
// length of 200 pixels, 0.006 units a texel. Along the spans that gives 0.5 .. 3 texels a pixel
// (about 1 in the middle) and up to a third of a row, 1/z running 0.5 .. 1.5 across spans and
// lines; about half the 16-pixel segments stay within two rows. The 28-bit u/z, v/z, 1/z are
// mapped over the frame's extremes as the polygon setup maps a polygon's. What textured
// perspective surfaces cost.
void SetPerspectivePlane(int size)
{
    using V3 = std::array<double, 3>;
    auto cross = [](V3 a, V3 b) {
        return V3{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    };
    auto dot = [](V3 a, V3 b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    const double yaw = 25 * 3.14159265358979 / 180, pitch = 10 * 3.14159265358979 / 180, focal = 200, unit = 0.006;
    auto turn = [&](V3 v) {
        const double x = v[0] * std::cos(yaw) + v[2] * std::sin(yaw), z = -v[0] * std::sin(yaw) + v[2] * std::cos(yaw);
        return V3{x, v[1] * std::cos(pitch) - z * std::sin(pitch), v[1] * std::sin(pitch) + z * std::cos(pitch)};
    };
    const V3 A = turn({unit, 0, 0}), B = turn({0, unit, 0}), O = {0, 0, 1}, N = cross(A, B);
    // u/z (16.16 texels), v/z (16.16 rows x width) and 1/z of the ray through screen point (x, y)
    auto at = [&](double x, double y, int k) {
        const V3 d = {(x - W / 2) / focal, (y - H / 2) / focal, 1};
        const double depth = dot(O, N) / dot(d, N);
        const V3 X = {depth * d[0] - O[0], depth * d[1] - O[1], depth * d[2] - O[2]};
        const double u = dot(cross(X, B), N) / dot(N, N), v = dot(cross(A, X), N) / dot(N, N);
        return k == 0 ? u * 65536 / depth : k == 1 ? v * 65536 * size / depth : 1 / depth;
    };
    constexpr double k28 = 268435456.0;  // 2^28
    double offset[3], scale[3];
    for (int k = 0; k < 3; ++k) {
        // linear in x and y: the extremes over the frame lie at its corners
        const double c[4] = {at(0, 0, k), at(W, 0, k), at(0, H, k), at(W, H, k)};
        offset[k] = *std::min_element(c, c + 4);
        scale[k] = (*std::max_element(c, c + 4) - offset[k]) / k28;
        qarGradients[k] = {int32_t((at(W, H / 2, k) - at(0, H / 2, k)) / W / scale[k]),
                           int32_t((at(W / 2, H, k) - at(W / 2, 0, k)) / H / scale[k])};
    }
    for (int i = 0; i < qarSpanCount; ++i) {
        qarSpan& s = qarSpans[i];
        const ptrdiff_t pixel = reinterpret_cast<uint16_t*>(s.dest) - reinterpret_cast<uint16_t*>(qarSpans[0].dest);
        const double x = double(pixel % W) + 0.5, y = double(pixel / W) + 0.5;
        for (int k = 0; k < 3; ++k)
            s.attr[k] = int32_t(std::floor((at(x, y, k) - offset[k]) / scale[k]));
    }
    qarPerspective = {offset[0], scale[0], offset[1], scale[1], offset[2], scale[2], 0, 1};
}

template <qarTexelOp Op>
void PerspectivePlane(benchmark::State& state)
{
    Label(state, qarKernel::PerspectiveFillers);
    FillerBench b(64);
    SetPerspectivePlane(64);
    for (auto _ : state) {
        qarFillPerspective(b.level, Op);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * W * H);
}
void BM_Filler_Perspective(benchmark::State& s) { PerspectivePlane<qarTexelOp::Copy>(s); }
void BM_Filler_PerspectiveKeyed(benchmark::State& s) { PerspectivePlane<qarTexelOp::Keyed>(s); }
// Informational: the affine gradients read as perspective attributes, so that u and v jump
// thousands to millions of texels a pixel and every pixel samples a random texel (the gathers
// alone; no textured surface does this).
void BM_Filler_PerspectiveScattered(benchmark::State& s)
{
    Label(s, qarKernel::PerspectiveFillers);
    RunFiller(s, 64, [](FillerBench& b) { qarFillPerspective(b.level, qarTexelOp::Copy); });
}
void BM_Filler_PerspectiveKeyedScattered(benchmark::State& s)
{
    Label(s, qarKernel::PerspectiveFillers);
    RunFiller(s, 64, [](FillerBench& b) { qarFillPerspective(b.level, qarTexelOp::Keyed); });
}
void BM_Filler_ProjectorTest(benchmark::State& s)
{
    Label(s, qarKernel::ProjectorTest);
    RunFiller(s, 64, [](FillerBench& b) { qarFillProjectorTest(b.ids.data(), 128, 256, 9); });
}
// The projector turned against the screen: a third of a projector column and an eighth of a
// row per pixel, so that spans cross rows, and the face seen in one patch of the buffer so that
// spans run in and out of its shadow.
void BM_Filler_ProjectorTestSteep(benchmark::State& state)
{
    Label(state, qarKernel::ProjectorTest);
    FillerBench b(64);
    for (int s = 0; s < qarSpanCount; ++s)  // rows 1 .. 240, eight more along the span
        qarSpans[s].attr[4] = int32_t((1 + (qarSpans[s].attr[4] >> 16) % 240) << 16);
    for (int y = 50; y < 150; ++y)
        for (int x = 20; x < 60; ++x)
            b.ids[size_t(y * 128 + x) * 2] = 9;
    qarGradients[3].dx = (1 << 16) / 3;
    qarGradients[4].dx = 1 << 13;
    for (auto _ : state) {
        qarFillProjectorTest(b.ids.data(), 128, 256, 9);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * W * H);
}
// A projector's view as a scene gives it: a 96 x 96 ID buffer tiled with faces of 8 x 8
// pixels, each seen on screen as 12 rows of 12 pixels (two thirds of a projector pixel a
// pixel), one call per face; every iteration is a new drawing of the buffer, as every frame is.
// range(0) 1: the calls carry the drawing's stamp (what the scene does), 0: they do not.
void BM_Filler_ProjectorTestFaces(benchmark::State& state)
{
    constexpr int32_t N = 96, Cell = 8, Cells = N / Cell, Side = 12;
    Label(state, qarKernel::ProjectorTest);
    FillerBench b(64);
    std::vector<uint32_t> ids(size_t(N) * N * 2);
    for (int32_t y = 0; y < N; ++y)
        for (int32_t x = 0; x < N; ++x)
            ids[size_t(y * N + x) * 2] = uint32_t(1 + (y / Cell) * Cells + x / Cell),
                                    ids[size_t(y * N + x) * 2 + 1] = 1;
    qarGradients[3].dx = (1 << 16) * 2 / 3;
    qarGradients[4].dx = 0;
    uint64_t drawing = 0;
    const bool stamped = state.range(0) != 0;
    for (auto _ : state) {
        ++drawing;
        for (int32_t face = 0; face < Cells * Cells; ++face) {
            const int32_t cx = (face % Cells) * Cell, cy = (face / Cells) * Cell;
            qarSpanCount = Side;
            for (int32_t r = 0; r < Side; ++r) {
                qarSpan& sp = qarSpans[r];
                sp.dest =
                    reinterpret_cast<uint8_t*>(&b.frame[size_t((face / Cells) * 20 + r) * W + (face % Cells) * 26]);
                sp.length = Side * 2;
                sp.attr[3] = cx << 16;
                sp.attr[4] = ((cy * 3 + r * 2) << 16) / 3;  // two thirds of a row a row
            }
            if (stamped)
                qarFillProjectorTestStamped(ids.data(), N, N, uint32_t(1 + face), {1u << 30, drawing});
            else
                qarFillProjectorTest(ids.data(), N, N, uint32_t(1 + face));
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * Cells * Cells * Side * Side);
}
void BM_Filler_MirrorCopy(benchmark::State& s)
{
    RunFiller(s, 64, [](FillerBench& b) {
        qarFillMirrorCopy(reinterpret_cast<uint8_t*>(b.image.data()), W * 2, H,
                          reinterpret_cast<uint8_t*>(b.frame.data()), W * 2);
    });
}

BENCHMARK(BM_Filler_Flat);
BENCHMARK(BM_Filler_FlatHalf);
BENCHMARK(BM_Filler_Affine256);
BENCHMARK(BM_Filler_Affine64);
BENCHMARK(BM_Filler_AffineHalf);
BENCHMARK(BM_Filler_AffineAdditive);
BENCHMARK(BM_Filler_AffineKeyed);
BENCHMARK(BM_Filler_AffineKeyedHalf);
BENCHMARK(BM_Filler_EnvironmentHalf);
BENCHMARK(BM_Filler_Perspective);
BENCHMARK(BM_Filler_PerspectiveKeyed);
BENCHMARK(BM_Filler_PerspectiveScattered);
BENCHMARK(BM_Filler_PerspectiveKeyedScattered);
BENCHMARK(BM_Filler_ProjectorTest);
BENCHMARK(BM_Filler_ProjectorTestSteep);
BENCHMARK(BM_Filler_ProjectorTestFaces)->Arg(0)->Arg(1);
BENCHMARK(BM_Filler_MirrorCopy);

// 10,000 triangles of about 30 pixels at random places and depths, into fresh span lists.
void BM_Raster_SmallTriangles(benchmark::State& state)
{
    auto system = std::make_unique<qarSystem>(0);
    std::vector<uint16_t> frame(W * H);
    std::vector<qarSpanNode*> lines(H);
    const qarRasterSurface surface{
        reinterpret_cast<uint8_t*>(frame.data()), W * 2, 2, W, H, lines.data(), 1e-4, 1.0 / 214750515.40518606};
    constexpr int N = 10000;
    std::vector<qarVertex> v(size_t(N) * 3);
    std::vector<qarVertex*> p(v.size());
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> X(0, W - 9), Y(0, H - 9), D(1e6f, 2e9f);
    for (int i = 0; i < N; ++i) {
        const float x = X(rng), y = Y(rng), d = D(rng);
        v[size_t(i) * 3 + 0].screenX = x, v[size_t(i) * 3 + 0].screenY = y;
        v[size_t(i) * 3 + 1].screenX = x + 0.5f, v[size_t(i) * 3 + 1].screenY = y + 8;
        v[size_t(i) * 3 + 2].screenX = x + 8, v[size_t(i) * 3 + 2].screenY = y + 7;
        for (int k = 0; k < 3; ++k) {
            v[size_t(i) * 3 + k].depth = d;
            p[size_t(i) * 3 + k] = &v[size_t(i) * 3 + k];
        }
    }
    for (auto _ : state) {
        std::fill(lines.begin(), lines.end(), nullptr);
        system->ResetNodes();
        int spans = 0;
        for (int i = 0; i < N; ++i) {
            const qarRasterPolygon poly{3, &p[size_t(i) * 3], nullptr, 0, AttributeDepth, nullptr};
            int level;
            spans += qarRasterize(surface, poly, false, false, &level);
        }
        benchmark::DoNotOptimize(spans);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * N);
}
BENCHMARK(BM_Raster_SmallTriangles)->Unit(benchmark::kMillisecond);

// Span-buffer insertion alone: the spans of 10,000 triangles of 8 lines and 1 to 9 pixels a line
// at random places and flat depths, inserted into fresh span lists (their copy into the span
// array included). The lists grow long, so the walks of a polygon's lines run side by side.
void BM_SpanInsertion_SmallTriangles(benchmark::State& state)
{
    auto system = std::make_unique<qarSystem>(0);
    std::vector<uint16_t> frame(W * H);
    std::vector<qarSpanNode*> lines(H);
    const qarRasterSurface surface{reinterpret_cast<uint8_t*>(frame.data()), W * 2, 2, W, H, lines.data(), 1e-4, 1e-9};
    constexpr int N = 10000, Lines = 8;
    struct Triangle {
        int first;
        std::array<qarSpan, Lines> spans;
    };
    std::vector<Triangle> triangles(N);
    std::mt19937 rng(5);
    auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (Triangle& t : triangles) {
        t.first = uni(0, H - Lines);
        const int x = uni(0, W - 10), depth = uni(1000, 2000000000);
        for (int i = 0; i < Lines; ++i) {
            // a triangle's rows: widest in the middle
            const int pixels = 1 + (i < Lines / 2 ? 2 * i : 2 * (Lines - 1 - i));
            qarSpan& s = t.spans[size_t(i)];
            s = {};
            s.dest = surface.origin + (int64_t(t.first + i) * W + x + (Lines - pixels) / 2) * 2;
            s.length = pixels * 2;
            s.attr[0] = depth;
        }
    }
    qarRasterPoly poly{};
    poly.attrCount = 1;
    poly.depthIndex = 0;
    poly.perspective = false;
    for (auto& g : qarGradients)
        g = {0, 0};
    for (auto _ : state) {
        std::fill(lines.begin(), lines.end(), nullptr);
        system->ResetNodes();
        int spans = 0;
        for (const Triangle& t : triangles) {
            std::copy(t.spans.begin(), t.spans.end(), qarSpans);
            spans += qarInsertSpans(surface, poly, Lines, t.first);
        }
        benchmark::DoNotOptimize(spans);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * N);
}
BENCHMARK(BM_SpanInsertion_SmallTriangles)->Unit(benchmark::kMillisecond);

}  // namespace
