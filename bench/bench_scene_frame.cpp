// BM_SceneFrame_2000FacesMirror: one whole frame (animate, reset the frame memory, draw the
// view) of a scene with 2,000 affine-textured faces over one mirror floor. Budget: 150 frame
// copies.
#include "BenchChecker.h"
#include "assets/qarBitmap.h"
#include "core/qarSystem.h"
#include "render/qarMaterial.h"
#include "scene/qarMesh.h"
#include "render/qarRenderContext.h"
#include "scene/qarCamera.h"
#include "scene/qarDummy.h"
#include "scene/qarScene.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int W = 320, H = 240;

// A sphere of `rings` x `segments` quads, each split into two triangles, texture wrapped once.
qarMeshData Sphere(int rings, int segments, float radius, qarMaterial* material)
{
    qarMeshData d;
    // Both loops include their end value, giving (rings + 1) x (segments + 1) vertices. The last
    // column lies on the first but needs its own vertices, as its texture coordinate is 0x1000000
    // and not 0.
    for (int r = 0; r <= rings; ++r)
        for (int s = 0; s <= segments; ++s) {
            const float phi = float(M_PI) * float(r) / float(rings);
            const float theta = 2 * float(M_PI) * float(s) / float(segments);
            d.positions.push_back({radius * std::sin(phi) * std::cos(theta), radius * std::cos(phi),
                                   radius * std::sin(phi) * std::sin(theta)});
            // Multiplying first keeps the fraction: s = 10 of 40 gives 0x400000. The product needs
            // 64 bits once s reaches 128.
            d.texCoords.push_back({int32_t(0x1000000LL * s / segments), int32_t(0x1000000LL * r / rings), 0});
        }
    // The stride is segments + 1, matching the push order above; with 40 segments, index(1, 0) is
    // 41.
    auto index = [segments](int r, int s) { return r * (segments + 1) + s; };
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            const int a = index(r, s), b = index(r + 1, s), c = index(r + 1, s + 1), e = index(r, s + 1);
            // The corner order makes the right-handed normals point out of the sphere. In the
            // rings at the poles one triangle of each quad shrinks to practically no area, but it
            // still counts among the faces.
            const std::array<std::array<int, 3>, 2> triangles = {{{a, e, c}, {a, c, b}}};
            for (const std::array<int, 3>& tri : triangles) {
                d.faces.push_back({int(d.corners.size()), 3, true, material});
                for (int k = 0; k < 3; ++k) {
                    d.corners.push_back(tri[k]);
                    d.texCorners.push_back(tri[k]);
                }
            }
        }
    return d;
}

void BM_SceneFrame_2000FacesMirror(benchmark::State& state)
{
    qarSystem system(2 * 1024 * 1024);
    std::vector<uint16_t> frame(size_t(W) * H);
    // The last argument is the length of a frame row in bytes: 320 pixels of 2 bytes, 640.
    qarRenderContext context(frame.data(), W, H, W, H, W * 2);
    qarScene scene;
    BenchChecker checker(0, 1);

    // The camera takes this node as an argument, so it has to be made first.
    auto* look = new qarDummy("look", {0, 0, 0}, {}, &scene);
    scene.AddNode(look);
    auto* camera = new qarCamera("Camera01", {0, 25, 60}, look, &scene, 1.0f, 0, 0);
    scene.AddNode(camera);

    auto* textured = new qarMaterial(MaterialTextured, &checker, nullptr, nullptr, 0, 0, 0, 255, 255, 255);
    scene.materials.push_back(textured);
    // 25 rings x 40 segments x 2 = 2,000 triangles.
    scene.AddNode(new qarMesh("ball", {0, 12, 0}, {}, &scene, Sphere(25, 40, 12, textured), 0));

    auto* mirror = new qarMaterial(MaterialMirror, nullptr, nullptr, nullptr, 0, 0, 0, 255, 255, 255);
    scene.materials.push_back(mirror);
    // The mirror is listed twice, among the materials and among the mirrors, and is further tied
    // to its face and its mesh below.
    scene.mirrors.push_back(mirror);
    qarMeshData floor;
    // The floor lies at y = 0, where the ball of radius 12 centred at y = 12 just touches it. Its
    // corner order gives a normal pointing up, towards the camera's side.
    floor.positions = {{-60, 0, -60}, {-60, 0, 60}, {60, 0, 60}, {60, 0, -60}};
    floor.corners = {0, 1, 2, 3};
    // The floor has no texture coordinates: each corner still gets an entry, -1, and the face's
    // flag is false where the ball's faces have true.
    floor.texCorners = {-1, -1, -1, -1};
    floor.faces = {{0, 4, false, mirror}};
    auto* glass = new qarMesh("floor", {}, {}, &scene, std::move(floor), 0);
    scene.AddNode(glass);
    // The face is taken from the mesh, since the local floor data has been moved from.
    mirror->AddFace(glass->faces[0]);
    mirror->SetOwner(glass);

    float t = 0;
    for (auto _ : state) {
        scene.AnimateAll(t);
        // Frame memory is reset on each pass, before drawing, so that use does not pile up from
        // frame to frame.
        system.ResetArena();
        system.ResetNodes();
        scene.RenderView(camera, &context, t);
        // No keys are inserted in this scene, so t can grow without wrapping round.
        t += 1;
        benchmark::DoNotOptimize(frame.data());
    }
}
BENCHMARK(BM_SceneFrame_2000FacesMirror);

}  // namespace
