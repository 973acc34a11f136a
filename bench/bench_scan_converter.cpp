// Scan conversion alone (no setup, no span-buffer insertion) of 10,000 small polygons at random
// places: triangles of about 5 lines (as a tessellated sphere gives) and convex quads of about
// 8, three attributes each (u, v, depth). Read each as a ratio to BM_FrameCopy_memcpy of the
// same run.
#include "raster/qarRasterStages.h"
#include "raster/qarSpan.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr int W = 320, H = 240, N = 10000;

std::vector<qarRasterPoly> MakePolygons(int corners, double size)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> X(size, W - size), Y(size, H - size), turn(0, 6.283185307179586),
        radius(0.6, 1.0), part(0.2, 0.8);
    std::vector<qarRasterPoly> polys(N);
    for (qarRasterPoly& p : polys) {
        p.count = corners;
        p.attrCount = 3;
        p.depthIndex = 2;
        const double cx = X(rng), cy = Y(rng), a0 = turn(rng);
        for (int i = 0; i < corners; ++i) {
            // anticlockwise on the screen (y down), as the scan converter expects
            const double a = a0 - 6.283185307179586 * (i + part(rng)) / corners, r = size * radius(rng);
            p.v[i].x = cx + r * std::cos(a);
            p.v[i].y = cy + r * std::sin(a);
            for (int k = 0; k < 3; ++k)
                p.v[i].a[k] = int32_t(rng() >> 4);
        }
    }
    return polys;
}

void ScanAll(benchmark::State& state, int corners, double size)
{
    const std::vector<qarRasterPoly> polys = MakePolygons(corners, size);
    std::vector<uint16_t> frame(W * H);
    std::vector<qarSpanNode*> lines(H);
    const qarRasterSurface surface{reinterpret_cast<uint8_t*>(frame.data()), W * 2, 2, W, H, lines.data(), 1e-4, 1e-9};
    for (int k = 0; k < QAR_SPAN_ATTRIBUTES; ++k)
        qarGradients[k] = {12345 * (k + 1), -23456 * (k + 1)};
    for (auto _ : state) {
        int total = 0;
        for (const qarRasterPoly& p : polys) {
            int first = 0;
            total += qarScanPolygon(surface, p, &first);
        }
        benchmark::DoNotOptimize(total);
        benchmark::DoNotOptimize(qarSpans[0]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * N);
}

void BM_Scan_SmallTriangles(benchmark::State& state) { ScanAll(state, 3, 3.5); }
BENCHMARK(BM_Scan_SmallTriangles)->Unit(benchmark::kMicrosecond);

void BM_Scan_SmallQuads(benchmark::State& state) { ScanAll(state, 4, 5.0); }
BENCHMARK(BM_Scan_SmallQuads)->Unit(benchmark::kMicrosecond);

}  // namespace
