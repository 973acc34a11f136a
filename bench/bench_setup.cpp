// BM_Setup_SmallTriangles: polygon setup alone (reference triangle, gradients, texture level) of
// 10,000 small triangles at random places and depths, as the small-triangle and sphere
// benchmarks feed it: depth only (AttributeDepth, Arg 0) and affine textured from a 64 x 64
// bitmap's levels (with AttributeTexture, Arg 1), in screen order (Arg 0, 1) or a mirror pass
// (Arg 2, 3); and the general setup: perspective textured (AttributePerspective, Arg 4) and
// environment-mapped textured (AttributeEnvironment, Arg 5).
#include "assets/qarBitmap.h"
#include "core/qarProcessor.h"
#include "core/qarSystem.h"
#include "raster/qarFace.h"
#include "raster/qarRasterStages.h"
#include "render/qarRasterTarget.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace {

class Checker64 : public qarBitmap {
public:
    Checker64() : qarBitmap(64, 64, 0xFE, 0) {}
    // Returns 64 * 64 zeroed texels of two bytes, 8,192 bytes, whatever format is asked for.
    void* GenerateBitmap(qarPixelFormat) override { return std::calloc(64 * 64, 2); }
};

void BM_Setup_SmallTriangles(benchmark::State& state)
{
    constexpr int W = 320, H = 240, N = 10000;
    state.SetLabel(qarPathName(qarKernelPath(qarKernel::PolygonSetup)));
    const int arg = int(state.range(0));
    const bool textured = arg & 1 || arg >= 4, mirror = arg < 4 && (arg & 2);
    const uint32_t attributes = AttributeDepth | (textured ? AttributeTexture : 0u) |
                                (arg == 4 ? AttributePerspective : 0u) | (arg == 5 ? AttributeEnvironment : 0u);
    std::vector<uint16_t> frame(W * H);
    std::vector<qarSpanNode*> lines(H);
    const qarRasterSurface surface{
        reinterpret_cast<uint8_t*>(frame.data()), W * 2, 2, W, H, lines.data(), 1e-4, 1.0 / 214750515.40518606};
    Checker64 checker;
    const qarTextureShifts shifts = qarTextureShiftsOf(checker);
    std::vector<qarVertex> v(size_t(N) * 3);
    std::vector<qarVertex*> p(v.size());
    std::vector<qarTexCoord> t(v.size());
    std::vector<qarTexCoord*> tp(v.size());
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> X(0, W - 9), Y(0, H - 9), D(1e6f, 2e9f), U(0, 1 << 24);
    for (int i = 0; i < N; ++i) {
        const float x = X(rng), y = Y(rng), d = D(rng);
        const float cx[3] = {x, x + 0.5f, x + 8}, cy[3] = {y, y + 8, y + 7};
        const int32_t u = int32_t(U(rng)), w = int32_t(U(rng));
        for (int k = 0; k < 3; ++k) {
            qarVertex& c = v[size_t(i) * 3 + size_t(mirror ? 2 - k : k)];
            c.screenX = cx[k], c.screenY = cy[k], c.depth = d * (1 + 0.01f * float(k));
            c.env0 = u + k * 0x20000, c.env1 = w + k * 0x10000;
            t[size_t(i) * 3 + size_t(k)] = {u + k * 0x30000, w + (k == 1) * 0x40000, 0};
        }
        for (int k = 0; k < 3; ++k) {
            p[size_t(i) * 3 + size_t(k)] = &v[size_t(i) * 3 + size_t(k)];
            tp[size_t(i) * 3 + size_t(k)] = &t[size_t(i) * 3 + size_t(k)];
        }
    }
    static qarRasterPoly poly;
    for (auto _ : state) {
        int set = 0, levels = 0;
        for (int i = 0; i < N; ++i) {
            const qarRasterPolygon in{3, &p[size_t(i) * 3], &tp[size_t(i) * 3], 0, attributes, &shifts};
            int level;
            set += qarSetupPolygon(surface, in, mirror, poly, &level);
            levels += level;
        }
        benchmark::DoNotOptimize(set);
        benchmark::DoNotOptimize(levels);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * N);
}
BENCHMARK(BM_Setup_SmallTriangles)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

}  // namespace
