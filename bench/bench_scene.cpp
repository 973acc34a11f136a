// Scene graph figures, read as ratios to BM_FrameCopy_memcpy of the same run:
//   BM_Scene_Animate1000Nodes: AnimateAll and UpdateWorld of 1,000 keyframed nodes (one frame);
//     budget 30 frame copies.
//   BM_Scene_Load20000Faces: reading a scene with a 20,000-face mesh from a pack; budget 3,000
//     frame copies.
#include "assets/qarPack.h"
#include "core/qarException.h"
#include "core/qarProcessor.h"
#include "render/qarMaterial.h"
#include "scene/qarMesh.h"
#include "scene/qarDummy.h"
#include "scene/qarScene.h"
#include "scene/qarSceneWriter.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// 1,000 dummies in 50 chains of 20 (each a child of the one before), five position and five
// rotation keys each.
void BuildKeyframed(qarScene& s, int chains = 50)
{
    for (int chain = 0; chain < chains; ++chain) {
        qarNode* parent = &s;
        for (int i = 0; i < 20; ++i) {
            // Names run on across the chains and so stay unique: chain 2, i 3 gives n43.
            auto* d = new qarDummy(qarFormat("n%d", chain * 20 + i), {float(i), 0, float(chain)}, {}, parent);
            // Keys go in by rising time: 20, 40, 60, 80 and 100.
            for (int k = 1; k <= 5; ++k) {
                d->positionTrack.InsertKey(k * 20, {float(i + k), float(k % 2), float(chain)});
                // The squares of cos and sin add up to 1, so each key is a unit quaternion
                // whatever the angle.
                const float a = 0.3f * float(k + i);
                d->rotationTrack.InsertKey(k * 20, qarQuaternion(std::cos(a), 0, std::sin(a), 0));
            }
            s.AddNode(d);
            parent = d;
        }
    }
}

void BM_Scene_Animate1000Nodes(benchmark::State& state)
{
    state.SetLabel(qarPathName(qarKernelPath(qarKernel::NodeTransforms)));
    qarScene s;
    BuildKeyframed(s);
    float t = 0;
    for (auto _ : state) {
        s.AnimateAll(t);
        s.UpdateWorld();
        t += 0.37f;
        // At 0.37 a frame, t passes 110 after 298 steps and starts again. The run thus also covers
        // times before the first key (20) and after the last (100).
        if (t > 110)
            t = 0;
        benchmark::ClobberMemory();
    }
    // 1000 is the default 50 chains times 20 nodes; change it along with BuildKeyframed.
    state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
}
BENCHMARK(BM_Scene_Animate1000Nodes);

// A 101 x 101 vertex grid: 20,000 mapped triangles.
std::vector<unsigned char> BigSceneBytes()
{
    qarScene s;
    auto* m = new qarMaterial(0x001, nullptr, nullptr, nullptr, 0, 0, 0, 200, 100, 50);
    s.materials.push_back(m);
    qarMeshData d;
    const int n = 101;
    // Positions and texture coordinates are pushed in step, row by row, so vertex (x, y) has index
    // y * 101 + x in both lists.
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            d.positions.push_back({float(x), float(y), std::sin(float(x * y) * 0.01f)});
            d.texCoords.push_back({x << 16, y << 16, 0});
        }
    for (int y = 0; y + 1 < n; ++y)
        for (int x = 0; x + 1 < n; ++x) {
            // The first cell gives a = 0, b = 1, c = 101, e = 102: triangles (0, 1, 102) and (0,
            // 102, 101), which share the diagonal a-e and turn the same way.
            const int a = y * n + x, b = a + 1, c = a + n, e = c + 1;
            for (const std::array<int, 3>& tri : {std::array<int, 3>{a, b, e}, std::array<int, 3>{a, e, c}}) {
                // The face stores the index of its first corner, so it must be pushed before its
                // three corners are.
                d.faces.push_back({int(d.corners.size()), 3, true, m});
                for (int k = 0; k < 3; ++k) {
                    d.corners.push_back(tri[k]);
                    d.texCorners.push_back(tri[k]);
                }
            }
        }
    s.AddNode(new qarMesh("Grid", {}, {}, nullptr, std::move(d), 0));
    return qarSceneBytes(s, "big.qar");
}

// Making the scene bytes and writing the pack happen before the loop, so only loading is timed.
// The process id in the file name keeps runs side by side from sharing a pack.
void BM_Scene_Load20000Faces(benchmark::State& state)
{
    const std::string path =
        (std::filesystem::temp_directory_path() / ("brixo_bench_scene_" + std::to_string(::getpid()) + ".dat"))
            .string();
    qarPackWriter w;
    std::string error;
    // Write runs only if Add succeeded. A failure returns before the global pack name has been
    // touched.
    if (!w.Add("big.qar", BigSceneBytes(), error) || !w.Write(path, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const qarString saved = qarPackName;
    qarPackName = path.c_str();
    for (auto _ : state) {
        // A fresh scene each time round, so its construction and destruction count in the figure
        // too.
        qarScene s;
        s.Load("big.qar", 0);
        benchmark::DoNotOptimize(s.nodes.data());
    }
    // The pack name is global: put it back, or later benchmarks in this process would look for a
    // pack that is deleted next.
    qarPackName = saved;
    std::filesystem::remove(path);
}
BENCHMARK(BM_Scene_Load20000Faces)->Unit(benchmark::kMillisecond);

}  // namespace
