// The 3D pipeline and the render context's polygon drawing: materials' fillers, outcodes,
// back faces, trivial reject, 2D and 3D clipping paths, sort keys.
#include "KernelPaths.h"
#include "assets/qarBitmap.h"
#include "core/qarSystem.h"
#include "render/qarMaterial.h"
#include "render/qarIdBufferContext.h"
#include "scene/qarMesh.h"
#include "render/qarRenderIds.h"
#include "render/qarPipeline.h"
#include "raster/qarRasterStages.h"
#include "render/qarRenderContext.h"
#include "scene/qarCamera.h"
#include "scene/qarDummy.h"
#include "scene/qarGroup.h"
#include "scene/qarMirrorRect.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

// A vector's coordinates by number (members, not an index past x, which the compiler may assume
// never reaches y or z).
constexpr float qarVector::*kAxes[3] = {&qarVector::x, &qarVector::y, &qarVector::z};

constexpr int W = 320, H = 240;

// The fast truncation of environment coordinates against the plain comparisons, at the
// edges of the int32 range, for NaN and infinities, and over random bit patterns.
TEST(Truncation, FastPathAgreesWithTheComparisons)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const struct {
        float v;
        int32_t want;
    } cases[] = {
        {0.0f, 0},
        {-0.0f, 0},
        {1.99f, 1},
        {-1.99f, -1},
        {nan, 0},
        {-nan, 0},
        {inf, INT32_MAX},
        {-inf, INT32_MIN},
        {2147483520.0f, INT32_MAX},
        {2147483648.0f, INT32_MAX},
        {3e9f, INT32_MAX},
        {2147483392.0f, 2147483392},
        {-2147483648.0f, INT32_MIN},
        {-2147483904.0f, INT32_MIN},
        {-3e9f, INT32_MIN},
        {8388607.5f, 8388607},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qarTruncSaturate(c.v), c.want) << c.v;
        EXPECT_EQ(qarTruncSaturateSlow(c.v), c.want) << c.v;
    }
    uint32_t x = 12345;
    for (int i = 0; i < 200000; ++i) {
        x = x * 1664525u + 1013904223u;
        float v;
        const uint32_t bits = (i & 1) ? x : (x & 0x807FFFFFu) | ((0x80u + (x % 40)) << 23);  // many near 2^31
        std::memcpy(&v, &bits, 4);
        ASSERT_EQ(qarTruncSaturate(v), qarTruncSaturateSlow(v)) << std::hex << bits;
    }
}

// Setup's fast truncation of gradients against the plain comparisons, around both ends of the
// int32 range, for NaN and infinities, and over random bit patterns.
TEST(Truncation, SetupFastPathAgreesWithTheComparisons)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const double edges[] = {0.0,           -0.0,         0.5,           -0.99,         nan,
                            -nan,          inf,          -inf,          2147483647.0,  2147483647.5,
                            2147483648.0,  2147483649.0, -2147483648.0, -2147483648.5, -2147483649.0,
                            -2147483647.5, 1e300,        -1e300,        4.9e-324};
    for (double v : edges)
        EXPECT_EQ(qarToInt32Fast(v), qarToInt32(v)) << v;
    uint64_t x = 99;
    for (int i = 0; i < 200000; ++i) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        double v;
        // Half of them with exponents near 2^31.
        const uint64_t bits = (i & 1) ? x : (x & 0x800FFFFFFFFFFFFFull) | (uint64_t(1023 + 25 + (x >> 59) % 12) << 52);
        std::memcpy(&v, &bits, 8);
        ASSERT_EQ(qarToInt32Fast(v), qarToInt32(v)) << std::hexfloat << v;
    }
}

// The projection divides once, in double, and takes 1/z for the screen position from that
// quotient: it must be the float quotient 1.0f / z for every z (NaN payloads, signed zeros,
// subnormals and the overflowing ones included; checked over every float once, sampled here).
TEST(Projection, DoubleQuotientRoundsToTheFloatQuotient)
{
    auto same = [](float z) {
        volatile float vz = z;
        const float a = 1.0f / vz, b = float(1.0 / double(vz));
        uint32_t ba, bb;
        std::memcpy(&ba, &a, 4);
        std::memcpy(&bb, &b, 4);
        return ba == bb;
    };
    for (uint32_t bits : {0x00000000u, 0x80000000u, 0x00000001u, 0x807FFFFFu, 0x7F7FFFFFu, 0x7F800000u, 0xFF800000u,
                          0x7FC00001u, 0xFFA00000u, 0x3F800000u, 0x00800000u, 0x7E800000u}) {
        float z;
        std::memcpy(&z, &bits, 4);
        EXPECT_TRUE(same(z)) << std::hex << bits;
    }
    for (uint64_t b = 0; b < (1ull << 32); b += 4099) {
        const uint32_t bits = uint32_t(b);
        float z;
        std::memcpy(&z, &bits, 4);
        ASSERT_TRUE(same(z)) << std::hex << bits;
    }
}

// The four-lane projection against the one-vertex one, bit for bit: random matrices with and
// without translation, random positions and edge ones (zero and signed-zero depth, NaN and
// infinite coordinates, huge and tiny values), the same vertex in several lanes.
// Each path of the vertex projection.
class ProjectionPaths : public KernelPaths<qarKernel::VertexProjection> {};
QAR_INSTANTIATE_PATHS(ProjectionPaths, qarKernel::VertexProjection);

TEST_P(ProjectionPaths, FourLanesAgreeWithOneVertex)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float edges[] = {0.0f, -0.0f, nan, -nan, inf, -inf, 1e-45f, -1e-45f, 3e38f, -3e38f, 1.0f, -1.0f, 1e-20f};
    uint32_t seed = 5;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    auto random = [&](float scale) { return (float(next() >> 8) / 16777216.0f - 0.5f) * scale; };
    auto bits = [](float f) {
        uint32_t b;
        std::memcpy(&b, &f, 4);
        return b;
    };
    for (int round = 0; round < 4000; ++round) {
        qarMatrix m;
        for (float& e : m.m)
            e = random(4.0f);
        for (float& e : m.t)
            e = random(500.0f);
        m.flags = MatrixLinear | ((round & 1) ? MatrixTranslation : 0);
        const qarVertexTransform t(m);
        ASSERT_TRUE(t.Linear());
        qarVertex one[4], four[4];
        qarVertex* lanes[4];
        for (int i = 0; i < 4; ++i) {
            qarVector& p = one[i].position;
            // Far positions make the double products' roundings show through the float results.
            const float scale = (round % 4 == 1) ? 4e11f : 200.0f;
            p = {random(scale), random(scale), random(scale)};
            if (round % 3 == 0)  // some coordinates from the edge list
                p.*kAxes[next() % 3] = edges[next() % (sizeof(edges) / sizeof(edges[0]))];
            if (round % 7 == 0)  // depth through the eye: z' = 0 for the translated point
                p = {0, 0, 0};
            four[i] = one[i];
            lanes[i] = &four[i];
        }
        if (round % 5 == 0)
            lanes[3] = lanes[1];  // a vertex in two lanes
        const double inverseFar = 1e-4, depthScale = 214750515.40518606;
        for (int i = 0; i < 4; ++i)
            t.Project(one[i], inverseFar, depthScale);
        t.ProjectFour(lanes, inverseFar, depthScale);
        for (int i = 0; i < 4; ++i) {
            if (round % 5 == 0 && i == 3)
                continue;  // not in a lane
            const qarVertex &a = one[i], &b = four[i];
            ASSERT_EQ(bits(a.screenX), bits(b.screenX)) << "round " << round << " lane " << i;
            ASSERT_EQ(bits(a.screenY), bits(b.screenY)) << "round " << round << " lane " << i;
            ASSERT_EQ(bits(a.viewZ), bits(b.viewZ)) << "round " << round << " lane " << i;
            ASSERT_EQ(bits(a.depth), bits(b.depth)) << "round " << round << " lane " << i;
        }
    }
}

// Environment coordinates from the normals, four lanes against one vertex: random and
// unnormalised normals, NaN and infinite components (the saturating long way), values that
// truncate to 2147483520, the identity transform, a vertex in two lanes.
TEST(Environment, FourLanesAgreeWithOneVertex)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float edges[] = {0.0f, -0.0f, nan, inf, -inf, 256.0f, -256.0f, 1e30f, 2147483520.0f / 8388608.0f,
                           1.0f, -1.0f};
    uint32_t seed = 9;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    auto random = [&](float scale) { return (float(next() >> 8) / 16777216.0f - 0.5f) * scale; };
    for (int round = 0; round < 4000; ++round) {
        qarMatrix m;
        for (float& e : m.m)
            e = random(2.5f);
        m.flags = (round % 9 == 0) ? 0 : MatrixLinear;
        const qarVertexTransform t(m, false);
        qarVertex one[4], four[4];
        qarVertex* lanes[4];
        for (int i = 0; i < 4; ++i) {
            qarVector& n = one[i].normal;
            n = {random(2.0f), random(2.0f), random(2.0f)};
            if (round % 4 == 0)
                n.*kAxes[next() % 3] = edges[next() % (sizeof(edges) / sizeof(edges[0]))];
            one[i].env0 = int32_t(next()), one[i].env1 = int32_t(next());
            four[i] = one[i];
            lanes[i] = &four[i];
        }
        if (round % 5 == 0)
            lanes[2] = lanes[0];
        for (int i = 0; i < 4; ++i)
            t.NormalEnvironment(one[i]);
        t.NormalEnvironmentFour(lanes);
        for (int i = 0; i < 4; ++i) {
            if (round % 5 == 0 && i == 2)
                continue;  // not in a lane: left as it was
            ASSERT_EQ(four[i].env0, one[i].env0) << "round " << round << " lane " << i;
            ASSERT_EQ(four[i].env1, one[i].env1) << "round " << round << " lane " << i;
        }
    }
}

TEST(Outcodes, EdgeAndGuardBandBits)
{
    struct Case {
        float x, y, z;
        uint32_t codes;
    };
    const Case cases[] = {
        {10, 10, 5, 0},
        {0, 0, 5, 0},  // on the edges: inside
        {float(W), float(H), 5, 0},
        {-1, 10, 5, 0x4},
        {10, -1, 5, 0x1},
        {W + 1.0f, H + 1.0f, 5, 0x8 | 0x2},
        {283, 283, 5, 0x2},             // below the height, within the width: bottom only
        {25.0f * W, 10, 5, 0x2000000},  // past the guard band: that bit only
        {-25.0f * W, 10, 5, 0x4000000},
        {10, 21.0f * H, 5, 0x800000},
        {10, -21.0f * H, 5, 0x1000000},
        {-25.0f * W, 10, -1, 0x10},  // behind the eye: nothing else
        {10, 10, 0, 0x10},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qarComputeOutcodes(c.x, c.y, c.z, W, H), c.codes) << c.x << "," << c.y << "," << c.z;
}

// The four-lane projection's outcodes against qarComputeOutcodes and the mirror-plane test on
// its own screen positions: under a unit transform at depth 1 the screen position is the
// position itself, so lanes sit exactly on and around every edge and guard band; signed zeros,
// NaN and infinities, and depths at, behind and beyond the eye.
TEST_P(ProjectionPaths, FourLanesGiveTheOutcodesOfOneVertex)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    uint32_t seed = 21;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    qarMatrix unit;
    unit.flags = MatrixLinear;  // m is the identity: x' = (1 + y) x - x y, exact below 1e6
    const qarVertexTransform t(unit);
    for (int round = 0; round < 20000; ++round) {
        const float w = (round & 1) ? float(W) : float(1 + next() % 700),
                    h = (round & 2) ? float(H) : float(1 + next() % 500);
        auto coordinate = [&](float size) {
            const float picks[] = {0.0f,
                                   -0.0f,
                                   size,
                                   -size,
                                   20 * size,
                                   -20 * size,
                                   std::nextafter(20 * size, inf),
                                   std::nextafter(-20 * size, -inf),
                                   std::nextafter(size, inf),
                                   std::nextafter(0.0f, -inf),
                                   nan,
                                   inf,
                                   -inf,
                                   1e30f};
            if (next() % 3)
                return float(int(next() % 20000) - 10000) / 400.0f * size;
            return picks[next() % (sizeof(picks) / sizeof(picks[0]))];
        };
        const float depths[] = {0.0f, -0.0f, -3.0f, nan, 1e-30f, inf, 2.0f};
        qarPlane plane;
        plane.nx = float(int(next() % 5) - 2), plane.ny = float(int(next() % 5) - 2), plane.nz = 0.5f;
        plane.d = float(int(next() % 7) - 3);
        const qarOutcodeView view{w, h, (round % 3 == 0) ? &plane : nullptr};
        qarVertex v[4];
        qarVertex* lanes[4];
        for (int i = 0; i < 4; ++i) {
            v[i].position = {coordinate(w), coordinate(h), (next() % 4) ? 1.0f : depths[next() % 7]};
            lanes[i] = &v[i];
        }
        uint32_t codes[4];
        t.ProjectFour(lanes, 1e-4, 214750515.40518606, &view, codes);
        for (int i = 0; i < 4; ++i) {
            uint32_t want = qarComputeOutcodes(v[i].screenX, v[i].screenY, v[i].viewZ, w, h);
            if (view.mirror && plane.Distance(v[i].position) > 0)
                want |= QAR_OUT_MIRROR;
            ASSERT_EQ(codes[i], want) << "round " << round << " lane " << i << ": " << v[i].screenX << ", "
                                      << v[i].screenY << ", " << v[i].viewZ;
            const qarVector& p = v[i].position;
            if (p.z == 1.0f && std::fabs(p.x) < 1e6f && std::fabs(p.y) < 1e6f) {  // the lanes sit where they were put
                ASSERT_EQ(v[i].screenX, p.x) << "round " << round;
                ASSERT_EQ(v[i].screenY, p.y) << "round " << round;
            }
        }
    }
}

class PatternBitmap : public qarBitmap {
public:
    PatternBitmap(uint32_t w, uint32_t h) : qarBitmap(w, h, 0, 1) {}
    void* GenerateBitmap(qarPixelFormat) override
    {
        auto* p = static_cast<uint16_t*>(std::malloc(size_t(width) * height * 2));
        for (uint32_t i = 0; i < width * height; ++i)
            p[i] = uint16_t(i + 1);
        return p;
    }
};

class Pipeline : public ::testing::Test {
protected:
    void SetUp() override
    {
        system.reset();
        system = std::make_unique<qarSystem>(0);
        frame.assign(size_t(W) * H, 0);
        context = std::make_unique<qarRenderContext>(frame.data(), W, H, W, H, W * 2);
        context->ResetSpanLists();
        qarCurrentRenderTarget = context.get();
        SetCamera({0, 0, 50});
    }
    void TearDown() override
    {
        qarCurrentCamera = nullptr;
        qarCurrentRenderTarget = nullptr;
    }
    void SetCamera(const qarVector& at)
    {
        look = std::make_unique<qarDummy>("look", qarVector{0, 0, 0}, qarQuaternion{}, nullptr);
        camera = std::make_unique<qarCamera>("cam", at, look.get(), nullptr, 1.0f, 0, 0);
        camera->Animate(0);
        look->Animate(0);
        camera->UpdateWorld();
        look->UpdateWorld();
        camera->UpdateCamera();
        qarCurrentCamera = camera.get();
    }
    // A mesh of quads (corners anticlockwise seen from +z) with one material.
    std::unique_ptr<qarMesh> Mesh(const std::vector<std::vector<qarVector>>& quads, qarMaterial* m, bool mapped = false,
                                  int optionWord = 0)
    {
        qarMeshData d;
        for (const auto& q : quads) {
            const int first = int(d.corners.size());
            for (size_t i = 0; i < q.size(); ++i) {
                d.corners.push_back(int(d.positions.size()));
                d.positions.push_back(q[i]);
                d.texCorners.push_back(mapped ? int(i) : -1);
            }
            d.faces.push_back({first, int(q.size()), mapped, m});
        }
        if (mapped)
            d.texCoords = {{0, 0, 0}, {0x1000000, 0, 0}, {0x1000000, 0x1000000, 0}, {0, 0x1000000, 0}};
        auto mesh = std::make_unique<qarMesh>("m", qarVector{}, qarQuaternion{}, nullptr, std::move(d), optionWord);
        mesh->UpdateWorld();
        return mesh;
    }
    // Collects and draws the mesh's items in ascending key order (as a group would).
    std::vector<qarRenderItem> Render(qarMesh& mesh)
    {
        std::vector<qarRenderItem> items(size_t(mesh.RenderItemCount()) + 1);
        qarRenderItem* cursor = items.data();
        items.resize(size_t(mesh.CollectRenderItems(cursor)));
        qarSortRenderItems(items.data(), int(items.size()));
        for (const qarRenderItem& it : items)
            mesh.DrawFace(it.face);
        return items;
    }
    int Count(uint16_t colour) const { return int(std::count(frame.begin(), frame.end(), colour)); }
    uint16_t At(int x, int y) const { return frame[size_t(y) * W + x]; }

    std::unique_ptr<qarSystem> system;
    std::vector<uint16_t> frame;
    std::unique_ptr<qarRenderContext> context;
    std::unique_ptr<qarDummy> look;
    std::unique_ptr<qarCamera> camera;
};

std::vector<qarVector> Quad(float x0, float y0, float x1, float y1, float z = 0)
{
    return {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}};
}

TEST_F(Pipeline, FrontFaceIsDrawnBackFaceIsNot)
{
    qarMaterial red(0, nullptr, nullptr, nullptr, 0, 0, 0, 255, 0, 0);
    auto mesh = Mesh({Quad(-10, -10, 10, 10)}, &red);
    const auto items = Render(*mesh);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].face->flags & QAR_OUT_ALL, 0u);
    EXPECT_FLOAT_EQ(items[0].key, 50.0f);
    // The drawn rectangle spans exactly the projected corners (left and top edges in).
    const qarFace& f = *items[0].face;
    float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
    for (int i = 0; i < f.vertexCount; ++i) {
        x0 = std::min(x0, f.vertices[i]->screenX), x1 = std::max(x1, f.vertices[i]->screenX);
        y0 = std::min(y0, f.vertices[i]->screenY), y1 = std::max(y1, f.vertices[i]->screenY);
    }
    const int expected = (int(std::ceil(x1)) - int(std::ceil(x0))) * (int(std::ceil(y1)) - int(std::ceil(y0)));
    EXPECT_GT(expected, 0);
    EXPECT_EQ(Count(0xF800), expected);
    EXPECT_EQ(At(W / 2, H / 2), 0xF800);

    SetUp();
    SetCamera({0, 0, -50});
    auto back = Mesh({Quad(-10, -10, 10, 10)}, &red);
    EXPECT_TRUE(Render(*back).empty());
    EXPECT_EQ(Count(0xF800), 0);
}

TEST_F(Pipeline, ClassificationChoosesTheDrawingPath)
{
    qarMaterial white(0, nullptr, nullptr, nullptr, 0, 0, 0, 255, 255, 255);
    // At depth 50 the view spans x and y in [-50, 50].
    auto mesh = Mesh({Quad(-90, -5, -70, 5),  // wholly left: rejected
                      Quad(-60, -5, -40, 5),  // one side left: 2D clipped with flag 0x4
                      Quad(-5, -5, 5, 5)},    // inside
                     &white);
    const auto items = Render(*mesh);
    ASSERT_EQ(items.size(), 2u);
    uint32_t flags[2] = {items[0].face->flags & QAR_OUT_ALL, items[1].face->flags & QAR_OUT_ALL};
    std::sort(flags, flags + 2);
    EXPECT_EQ(flags[0], 0u);
    EXPECT_EQ(flags[1], 0x4u);
    // The clipped face reaches the viewport's left edge.
    int y = -1;
    for (int yy = 0; yy < H && y < 0; ++yy)
        if (At(0, yy) == 0xFFFF)
            y = yy;
    EXPECT_GE(y, 0);
}

TEST_F(Pipeline, FaceReachingBehindTheEyeIsClippedIn3D)
{
    qarMaterial white(0, nullptr, nullptr, nullptr, 0, 0, 0, 255, 255, 255);
    // A floor under the camera running from in front of it to behind it.
    auto mesh = Mesh({{{-20, -10, 80}, {-20, -10, -40}, {20, -10, -40}, {20, -10, 80}}}, &white);
    // Seen from above the floor faces +y: corners anticlockwise seen from +y.
    std::swap(mesh->faces[0]->vertices[1], mesh->faces[0]->vertices[3]);
    mesh->faces[0]->ComputePlane();
    const auto items = Render(*mesh);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(items[0].face->flags & OutcodeBehind);
    EXPECT_GT(Count(0xFFFF), 0);
    // The floor fills the bottom line of the view and nothing above the horizon.
    EXPECT_EQ(At(W / 2, H - 1), 0xFFFF);
    EXPECT_EQ(At(W / 2, H / 2 - 5), 0);
}

TEST_F(Pipeline, TranslucentFacesSortAfterOpaqueOnes)
{
    qarMaterial half(0x10, nullptr, nullptr, nullptr, 0, 0, 0, 255, 255, 255);
    qarMaterial flat(0, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 255);
    qarMeshData d;
    auto near = Mesh({Quad(-5, -5, 5, 5, 20)}, &half);
    auto far = Mesh({Quad(-5, -5, 5, 5, -20)}, &flat);
    std::vector<qarRenderItem> items(2);
    qarRenderItem* cursor = items.data();
    near->CollectRenderItems(cursor);
    far->CollectRenderItems(cursor);
    qarSortRenderItems(items.data(), 2);
    EXPECT_EQ(items[0].object, far.get());
    EXPECT_EQ(items[1].key, FLT_MAX);
}

TEST_F(Pipeline, SharedVerticesAreTransformedOncePerView)
{
    qarMaterial white(0, nullptr, nullptr, nullptr, 0, 0, 0, 255, 255, 255);
    qarMeshData d;
    d.positions = {{-5, -5, 0}, {5, -5, 0}, {5, 5, 0}, {-5, 5, 0}};
    d.corners = {0, 1, 2, 0, 2, 3};
    d.texCorners = {-1, -1, -1, -1, -1, -1};
    d.faces = {{0, 3, false, &white}, {3, 3, false, &white}};
    qarMesh mesh("m", {}, {}, nullptr, std::move(d), 0);
    mesh.UpdateWorld();
    std::vector<qarRenderItem> items(2);
    qarRenderItem* cursor = items.data();
    ASSERT_EQ(mesh.CollectRenderItems(cursor), 2);
    // Vertex 0 is shared; a changed position is not seen again within the same view.
    const float x = mesh.vertices[0].screenX;
    EXPECT_EQ(mesh.vertices[0].frameStamp, qarFrameCounter);
    mesh.vertices[0].position.x = 3;
    qarFrameCounter--;  // the same view again: stamps still match
    cursor = items.data();
    mesh.CollectRenderItems(cursor);
    EXPECT_EQ(mesh.vertices[0].screenX, x);
    cursor = items.data();
    mesh.CollectRenderItems(cursor);
    EXPECT_NE(mesh.vertices[0].screenX, x);  // a new view transforms again
}

TEST_F(Pipeline, MaterialsSelectTheirFillers)
{
    struct Case {
        uint32_t type;
        uint32_t attributes;
        bool second;
    };
    const Case cases[] = {
        {0x000, 0x10, false}, {0x004, 0x10, false}, {0x001, 0x11, false}, {0x009, 0x71, true},  {0x010, 0x10, false},
        {0x011, 0x11, false}, {0x020, 0x12, false}, {0x400, 0x12, false}, {0x021, 0x13, false}, {0x421, 0x13, false},
        {0x030, 0x12, false}, {0x031, 0x13, false}, {0x101, 0x11, false}, {0x201, 0x11, false}, {0x209, 0x71, true},
        {0x211, 0x11, false}, {0x800, 0x10, false},
    };
    for (const Case& c : cases) {
        qarMaterial m(c.type, nullptr, nullptr, nullptr, 0, 0, 0, 1, 2, 3);
        EXPECT_EQ(m.attributes, c.attributes) << std::hex << c.type;
        EXPECT_NE(m.mainFiller, nullptr) << std::hex << c.type;
        EXPECT_EQ(m.secondFiller != nullptr, c.second) << std::hex << c.type;
    }
    // An unlisted type draws flat like type 0; the default material is flat white.
    qarMaterial odd(0x004, nullptr, nullptr, nullptr, 0, 0, 0, 255, 0, 0);
    auto mesh = Mesh({Quad(-10, -10, 10, 10)}, &odd);
    Render(*mesh);
    EXPECT_EQ(At(W / 2, H / 2), 0xF800);
    EXPECT_EQ(qarDefaultMaterial().colour, 0xFFFF);
    EXPECT_EQ(qarDefaultMaterial().mainFiller, odd.mainFiller);
}

TEST_F(Pipeline, TexturedFaceSamplesItsTexture)
{
    PatternBitmap texture(16, 16);
    qarMaterial textured(0x001, &texture, nullptr, nullptr, 0, 0, 0, 0, 0, 0);
    auto mesh = Mesh({Quad(-10, -10, 10, 10)}, &textured, true);
    Render(*mesh);
    // Every pixel of the face is one of the texels, and corners show the corner texels.
    int drawn = 0;
    for (uint16_t p : frame)
        if (p) {
            ++drawn;
            ASSERT_LE(p, 256);
        }
    EXPECT_GT(drawn, 0);
    EXPECT_EQ(textured.textureLevel, texture.pow2Version);
    EXPECT_EQ(texture.Cache(QAR_PIXEL_RGB565).lockCount, 0);  // released after the filler

    // Texture row 0 (v = 0) is at the bottom of the face (object y = -10 is screen bottom).
    int bottom = H - 1;
    while (bottom > 0 && At(W / 2, bottom) == 0)
        --bottom;
    EXPECT_LE(At(W / 2, bottom), 16);
}

TEST_F(Pipeline, MirrorFaceWithoutReflectionOccludesButDrawsNothing)
{
    qarMaterial mirror(0x800, nullptr, nullptr, nullptr, 0, 0, 0, 255, 255, 255);
    qarMaterial blue(0, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 255);
    auto front = Mesh({Quad(-10, -10, 10, 10, 10)}, &mirror);
    auto behind = Mesh({Quad(-40, -40, 40, 40, -10)}, &blue);
    Render(*front);
    Render(*behind);
    EXPECT_EQ(At(W / 2, H / 2), 0);            // the mirror's area stays as it was
    EXPECT_EQ(At(W / 2 + 70, H / 2), 0x001F);  // the far face shows around it
}

}  // namespace

namespace {

TEST_F(Pipeline, MirrorRectangleAndPlane)
{
    qarMaterial mirror(0x800, nullptr, nullptr, nullptr, 0, 0, 0, 255, 255, 255);
    auto mesh = Mesh({Quad(-10, -10, 10, 10)}, &mirror);
    mirror.AddFace(mesh->faces[0]);
    mirror.SetOwner(mesh.get());
    int x0, y0, x1, y1;
    qarVector points[3];
    qarPlane plane;
    ASSERT_EQ(qarMirrorRect(mirror, x0, y0, x1, y1, points, plane), 1);
    EXPECT_LT(x0, W / 2);
    EXPECT_GT(x1, W / 2);
    EXPECT_LT(y0, H / 2);
    EXPECT_GT(y1, H / 2);
    EXPECT_NEAR(x1 - x0, y1 - y0, 1);  // a square seen head-on (corners truncated)
    EXPECT_NEAR(plane.nz, 1.0f, 1e-6f);
    EXPECT_NEAR(plane.d, 0.0f, 1e-6f);

    // In a mirror pass the plane turns round.
    system->ToggleMirrorPass();
    ASSERT_EQ(qarMirrorRect(mirror, x0, y0, x1, y1, points, plane), 1);
    EXPECT_NEAR(plane.nz, -1.0f, 1e-6f);
    system->ToggleMirrorPass();

    // Seen from behind: the empty rectangle.
    SetCamera({0, 0, -50});
    qarMirrorRect(mirror, x0, y0, x1, y1, points, plane);
    EXPECT_EQ(x0, 1000000);
    EXPECT_EQ(x1, -1000000);
}

}  // namespace

namespace {

TEST_F(Pipeline, IdBufferRecordsTheNearestFaceAndItsMesh)
{
    qarIdBufferContext ids(W, H, W, H, 0, 0, W, H, 0, 0, W, H);
    ids.ResetSpanLists();
    qarCurrentRenderTarget = &ids;
    SetCamera({0, 0, 50});
    qarMaterial flat(0, nullptr, nullptr, nullptr, 0, 0, 0, 255, 255, 255);
    qarMaterial half(0x10, nullptr, nullptr, nullptr, 0, 0, 0, 255, 255, 255);
    auto far = Mesh({Quad(-20, -20, 20, 20, -10)}, &flat, false, 1);
    auto near = Mesh({Quad(-5, -5, 5, 5, 10)}, &flat, false, 1);
    auto skipped = Mesh({Quad(-30, -30, 30, 30, 20)}, &flat, false, 0);  // option word 0
    auto glass = Mesh({Quad(-30, -30, 30, 30, 25)}, &half, false, 1);    // translucent
    Render(*far);
    Render(*near);
    Render(*skipped);
    Render(*glass);
    auto at = [&](int x, int y) { return ids.buffer + (size_t(y) * W + x) * 2; };
    EXPECT_EQ(at(W / 2, H / 2)[0], qarRenderId(near->faces[0]));
    EXPECT_EQ(at(W / 2, H / 2)[1], qarRenderId(near.get()));
    EXPECT_EQ(at(W / 2 + 40, H / 2)[0], qarRenderId(far->faces[0]));
    EXPECT_EQ(at(W / 2 + 40, H / 2)[1], qarRenderId(far.get()));
    EXPECT_EQ(at(2, 2)[0], 0u);
    EXPECT_NE(qarRenderId(near->faces[0]), qarRenderId(near.get()));
    EXPECT_EQ(std::count(frame.begin(), frame.end(), 0xFFFF), 0);  // the colour frame is untouched

    ids.Clear();
    EXPECT_EQ(at(W / 2, H / 2)[0], 0u);
    qarCurrentRenderTarget = context.get();
}

}  // namespace

namespace {

class SolidTexture : public qarBitmap {
public:
    SolidTexture(uint32_t w, uint32_t h, uint16_t colour) : qarBitmap(w, h, 0, 1), colour(colour) {}
    void* GenerateBitmap(qarPixelFormat) override
    {
        auto* p = static_cast<uint16_t*>(std::malloc(size_t(width) * height * 2));
        for (uint32_t i = 0; i < width * height; ++i)
            p[i] = colour;
        return p;
    }
    uint16_t colour;
};

// Two-stage mode: the texture, then the environment map blended half over it.
TEST_F(Pipeline, TextureThenEnvironmentHalf)
{
    PatternBitmap texture(16, 16);
    SolidTexture environment(32, 32, 0xFFFF);
    qarMaterial m(0x021, &texture, &environment, nullptr, 0, 0, 0, 0, 0, 0);
    ASSERT_EQ(m.secondTexture, environment.version256);
    auto mesh = Mesh({Quad(-10, -10, 10, 10), Quad(12, -10, 32, 10)}, &m, true);
    Render(*mesh);
    std::vector<uint16_t> seen;
    for (uint16_t p : frame)
        if (p) {
            // ((T & 0xF7DE) + (0xFFFF & 0xF7DE)) >> 1 for a texel T of 1..256
            ASSERT_GE(p, 0x7BEF);
            ASSERT_LE(p, (0x100 + 0xF7DE) >> 1);
            seen.push_back(p);
        }
    std::sort(seen.begin(), seen.end());
    EXPECT_GT(std::unique(seen.begin(), seen.end()) - seen.begin(), 20);  // the texture shows through
    EXPECT_EQ(At(W / 2 + 70, H / 2) != 0, true);                          // the second face too
    EXPECT_EQ(texture.Cache(QAR_PIXEL_RGB565).lockCount, 0);
    EXPECT_EQ(environment.version256->Cache(QAR_PIXEL_RGB565).lockCount, 0);
}

// 3D clipping through a view whose screen matrix is the identity (screen x = X / Z, y = Y / Z)
// and whose four side planes pass through the eye and the viewport's edges.
struct ClipView {
    // left, bottom, right, top: inside when n.p + d <= 0
    qarPlane planes[4] = {{-1, 0, 0, 0}, {0, 1, -float(H), 0}, {1, 0, -float(W), 0}, {0, -1, 0, 0}};
    qarMatrix screen;
    std::vector<qarVertex> vertices;
    std::vector<qarTexCoord> texCoords;
    std::vector<qarVertex*> vp;
    std::vector<qarTexCoord*> tp;
    qarFace face;

    ClipView() { screen.SetIdentity(); }
    // Corners at screen (x, y) and depth z, with the codes the pipeline gives them.
    qarFace& Face(const std::vector<qarVector>& corners, const std::vector<qarTexCoord>& coords = {})
    {
        vertices.assign(corners.size(), qarVertex{});
        for (size_t i = 0; i < corners.size(); ++i) {
            const qarVector& c = corners[i];
            qarVertex& v = vertices[i];
            v.position = {c.x * c.z, c.y * c.z, c.z};
            v.screenX = c.x, v.screenY = c.y, v.viewZ = c.z;
            v.flags = qarComputeOutcodes(c.x, c.y, c.z, float(W), float(H));
        }
        texCoords = coords;
        vp.clear(), tp.clear();
        for (qarVertex& v : vertices)
            vp.push_back(&v);
        for (qarTexCoord& t : texCoords)
            tp.push_back(&t);
        face = qarFace{};
        face.vertexCount = int(vp.size());
        face.vertices = vp.data();
        face.texCoords = tp.empty() ? nullptr : tp.data();
        face.flags = 0x10;
        return face;
    }
};

// A face over a corner of the viewport is cut by the two planes that meet there; the vertex that
// the second makes from two the first put on its edge lies on that edge too: the corner, exactly.
TEST_F(Pipeline, ClippingInThreeDimensionsPutsTheCornersExactly)
{
    const float w = float(W), h = float(H);
    struct Case {
        const char* corner;
        bool flipX, flipY;  // the bottom-left case mirrored
    } cases[] = {{"bottom left", false, false},
                 {"bottom right", true, false},
                 {"top left", false, true},
                 {"top right", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.corner);
        // A triangle over the bottom-left corner (0, h), at three depths.
        // (Depths and positions whose interpolated corner falls off the edge without the rule.)
        std::vector<qarVector> corners = {{157.7f, 145.2f, 2.8f}, {-173.7f, 187.4f, 2.0f}, {66.2f, 550.0f, 2.5f}};
        for (qarVector& p : corners) {
            p.x = c.flipX ? w - p.x : p.x;
            p.y = c.flipY ? h - p.y : p.y;
        }
        ClipView view;
        const qarFace* out = qarClipFace3D(view.Face(corners), view.planes, view.screen, *context, false);
        ASSERT_NE(out, nullptr);
        const float cx = c.flipX ? w : 0, cy = c.flipY ? 0 : h;
        int atCorner = 0;
        for (int i = 0; i < out->vertexCount; ++i) {
            const qarVertex& v = *out->vertices[i];
            EXPECT_GE(v.screenX, 0) << i;
            EXPECT_LE(v.screenX, w) << i;
            EXPECT_GE(v.screenY, 0) << i;
            EXPECT_LE(v.screenY, h) << i;
            atCorner += v.screenX == cx && v.screenY == cy;
        }
        EXPECT_EQ(atCorner, 1);
        EXPECT_EQ(out->flags & QAR_OUT_ALL, 0u);
    }
}

// New vertices take their texture coordinates from the edge's inside end A towards its outside
// end B: u = uA + trunc(t16 (uB - uA) / 65536), t16 = trunc(t x 65536), on edges walked either way.
TEST_F(Pipeline, ClippingInThreeDimensionsInterpolatesTextureCoordinates)
{
    // A quad cut by the left plane only, at t = 200 / 320 = 0.625 from its inside corners.
    ClipView view;
    const std::vector<qarTexCoord> coords = {
        {196625, 327680, 7}, {2031621, -524273, 8}, {-65539, 1000003, 9}, {700001, 148147, 10}};
    const qarFace* out = qarClipFace3D(view.Face({{200, 50, 1}, {-120, 50, 1}, {-120, 150, 1}, {200, 150, 1}}, coords),
                                       view.planes, view.screen, *context, true);
    ASSERT_NE(out, nullptr);
    ASSERT_NE(out->texCoords, nullptr);
    const int64_t t16 = 40960;
    const auto along = [&](const qarTexCoord& a, const qarTexCoord& b) {
        return qarTexCoord{int32_t(a.u + t16 * (int64_t(b.u) - a.u) / 65536),
                           int32_t(a.v + t16 * (int64_t(b.v) - a.v) / 65536), a.w};
    };
    struct Expected {
        float y;
        qarTexCoord tex;
    } expected[] = {{50, along(coords[0], coords[1])}, {150, along(coords[3], coords[2])}};
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.y);
        int found = 0;
        for (int i = 0; i < out->vertexCount; ++i) {
            const qarVertex& v = *out->vertices[i];
            if (v.screenX != 0 || v.screenY != e.y)
                continue;
            ++found;
            EXPECT_EQ(out->texCoords[i]->u, e.tex.u);
            EXPECT_EQ(out->texCoords[i]->v, e.tex.v);
            EXPECT_EQ(out->texCoords[i]->w, e.tex.w);
        }
        EXPECT_EQ(found, 1);
    }
}

// A face has at most QAR_FACE_MAX_CORNERS (24) corners: a mesh refuses a 25th. Cut by all four
// planes of the view, each taking off one corner and adding two, a face of 24 grows to 28, all
// kept and inside the viewport.
TEST_F(Pipeline, TheMostCornersAFaceMayHave)
{
    qarMaterial white(0, nullptr, nullptr, nullptr, 0, 0, 0, 255, 255, 255);
    for (int n : {24, 25}) {
        std::vector<qarVector> ring;
        for (int i = 0; i < n; ++i)
            ring.push_back({std::cos(float(i) * 0.25f), std::sin(float(i) * 0.25f), 0});
        try {
            Mesh({ring}, &white);
            EXPECT_EQ(n, 24);
        } catch (const qarLogic& e) {
            EXPECT_EQ(n, 25);
            EXPECT_STREQ(e.message.GetText(), "Mesh face out of range.");
        }
    }
    // 24 corners on an ellipse around the viewport's centre: those at 0, 90, 180 and 270 degrees
    // lie past the right, bottom, left and top edges, every other one inside.
    std::vector<qarVector> corners;
    for (int i = 0; i < 24; ++i) {
        const double a = double(i) * 3.14159265358979 / 12;
        corners.push_back({float(W / 2 + 163 * std::cos(a)), float(H / 2 - 122 * std::sin(a)), 2});  // anticlockwise
    }
    ClipView view;
    qarFace& face = view.Face(corners);
    face.material = &white;
    qarFace* out = qarClipFace3D(face, view.planes, view.screen, *context, false);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->vertexCount, 28);
    for (int i = 0; i < out->vertexCount; ++i) {
        const qarVertex& v = *out->vertices[i];
        EXPECT_TRUE(v.screenX >= 0 && v.screenX <= float(W) && v.screenY >= 0 && v.screenY <= float(H)) << i;
    }
    // The rasterizer takes it: the ellipse cut to the viewport, four fifths of it.
    white.currentFace = out;
    context->DrawPolygon(out);
    EXPECT_EQ(At(W / 2, H / 2), 0xFFFF);
    EXPECT_GT(Count(0xFFFF), W * H * 3 / 4);
    EXPECT_EQ(At(0, 0), 0);
}

}  // namespace
