// BM_Filler_SmallPolygons: the filler side of small affine-textured triangles, as a frame of a
// dense mesh draws them: per polygon its material's filler (lock the level's texels, write the
// spans, release them) over five spans of 3 to 6 pixels with steps of a fraction of a texel and
// of a row, on a 64 x 64 level. 1,500 polygons an iteration; read it as a ratio to
// BM_FrameCopy_memcpy of the same run. range(0): the path limit (qarPath; the label names the
// path the affine fillers ran).
#include "BenchChecker.h"
#include "assets/qarBitmap.h"
#include "core/qarProcessor.h"
#include "core/qarSystem.h"
#include "render/qarMaterial.h"
#include "raster/qarSpanFillers.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int W = 320, H = 240, Polygons = 1500, Spans = 5;

struct SmallPolygon {
    qarSpan spans[Spans];
    qarGradient u, v;
};

void BM_Filler_SmallPolygons(benchmark::State& state)
{
    std::vector<uint16_t> frame(size_t(W) * H, 0x1234);
    BenchChecker checker(0, 0);
    qarMaterial material(MaterialTextured, &checker, nullptr, nullptr, 0, 0, 0, 255, 255, 255);
    material.textureLevel = &checker;
    std::mt19937 rng(5);
    std::vector<SmallPolygon> polygons(Polygons);
    for (SmallPolygon& p : polygons) {
        const int x = int(rng() % (W - 16)), y = int(rng() % (H - Spans));
        const int32_t du = int32_t(rng() % 0x10000) - 0x8000, dv = int32_t(rng() % (0x10000 * 64)) - 0x8000 * 64;
        p.u = {du, 0};
        p.v = {dv, 0};
        for (int i = 0; i < Spans; ++i) {
            qarSpan& s = p.spans[i];
            s = {};
            s.dest = reinterpret_cast<uint8_t*>(&frame[size_t(y + i) * W + x + int(rng() % 4)]);
            s.length = 2 * (3 + int(rng() % 4));
            s.attr[0] = int32_t(rng());
            s.attr[1] = int32_t(rng());
        }
    }
    const qarPath limit = qarSetPathLimit(qarPath(state.range(0)));
    state.SetLabel(qarPathName(qarKernelPath(qarKernel::AffineFillers)));
    for (auto _ : state) {
        for (const SmallPolygon& p : polygons) {
            std::memcpy(qarSpans, p.spans, sizeof p.spans);
            qarSpanCount = Spans;
            qarGradients[0] = p.u;
            qarGradients[1] = p.v;
            material.mainFiller(&material);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * Polygons);
    qarSetPathLimit(limit);
}
BENCHMARK(BM_Filler_SmallPolygons)->Arg(int(qarPath::Portable))->Arg(int(qarPath::Avx2))->Arg(int(qarPath::Avx512));

}  // namespace
