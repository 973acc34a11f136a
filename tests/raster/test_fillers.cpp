// Span fillers: the fast carry-chained steppers against plain reference versions on random
// spans, and a table of per-pixel operations.
#include "KernelPaths.h"
#include "core/qarSystem.h"
#include "raster/qarSpanFillers.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

struct Texture {
    int width, height;
    std::vector<uint16_t> texels;
    qarTexels View() const
    {
        return {texels.data(), uint32_t(width - 1) | 0xFFFF0000u, uint32_t((height - 1) * width)};
    }
};

Texture MakeTexture(int w, int h, uint32_t seed, bool withZeros)
{
    Texture t{w, h, std::vector<uint16_t>(size_t(w) * h)};
    std::mt19937 rng(seed);
    for (auto& p : t.texels)
        p = withZeros && rng() % 4 == 0 ? 0 : uint16_t(rng());
    return t;
}

uint16_t Apply(qarTexelOp op, uint16_t t, uint16_t d)
{
    const uint16_t half = uint16_t(((t & 0xF7DE) + (d & 0xF7DE)) >> 1);
    switch (op) {
    case qarTexelOp::Copy: return t;
    case qarTexelOp::Half: return half;
    case qarTexelOp::Additive: return qarDoubleSat[half];
    case qarTexelOp::Keyed: return t ? t : d;
    case qarTexelOp::KeyedHalf: return t ? half : d;
    }
    return d;
}

// Reference affine stepping: three 32-bit accumulators and an add-with-carry chain, one pixel
// at a time.
void ReferenceAffine(uint16_t* d, int n, int32_t u, int32_t v, int32_t du, int32_t dv, const Texture& tex,
                     qarTexelOp op)
{
    const qarTexels t = tex.View();
    uint32_t A = (uint32_t(u) & 0xFFFF) << 16;
    uint32_t B = ((uint32_t(v) & 0xFFFF) << 16) | ((uint32_t(u) >> 16) & 0xFFFF);
    uint32_t C = uint32_t(v >> 16);
    const uint32_t sA = (uint32_t(du) & 0xFFFF) << 16;
    const uint32_t sB = ((uint32_t(dv) & 0xFFFF) << 16) | ((uint32_t(du) >> 16) & 0xFFFF);
    const uint32_t sC = uint32_t(dv >> 16);
    for (int i = 0; i < n; ++i) {
        const uint32_t index = ((C & t.heightMaskTop) | (B & t.widthMaskLow)) & 0xFFFF;
        d[i] = Apply(op, tex.texels[index], d[i]);
        const uint64_t a = uint64_t(A) + sA;
        A = uint32_t(a);
        const uint64_t b = uint64_t(B) + sB + (a >> 32);
        B = uint32_t(b);
        C += sC + uint32_t(b >> 32);
    }
}

// Reference perspective mapper: exact u, v every 16 pixels, the R[n] tail, affine between.
void ReferencePerspective(uint16_t* d, int n, const qarSpan& sp, const Texture& tex, qarTexelOp op)
{
    const qarPerspectiveMap& p = qarPerspective;
    double uz = p.uOffset + sp.attr[0] * p.uScale, vz = p.vOffset + sp.attr[1] * p.vScale;
    double w = p.wOffset + sp.attr[2] * p.wScale;
    const double duz = qarGradients[0].dx * p.uScale, dvz = qarGradients[1].dx * p.vScale;
    const double dw = qarGradients[2].dx * p.wScale;
    auto exact = [&](int64_t& u, int64_t& v) {
        const float z = 1.0f / float(w);
        u = std::llround(uz * double(z));
        v = std::llround(vz * double(z));
    };
    int64_t u0, v0, u1, v1;
    exact(u0, v0);
    while (n > 0) {
        const int m = n >= 16 ? 16 : n;
        uz += (m == 16 ? duz * 16 : duz * m), vz += (m == 16 ? dvz * 16 : dvz * m), w += (m == 16 ? dw * 16 : dw * m);
        exact(u1, v1);
        int64_t su, sv;
        if (m == 16) {
            su = (u1 - u0) >> 4, sv = (v1 - v0) >> 4;
        } else {
            const int64_t r = (int64_t(1) << 28) / m;
            su = ((u1 - u0) * r) >> 28, sv = ((v1 - v0) * r) >> 28;
        }
        ReferenceAffine(d, m, int32_t(uint32_t(u0)), int32_t(uint32_t(v0)), int32_t(su), int32_t(sv), tex, op);
        d += m, n -= m;
        u0 = u1, v0 = v1;
    }
}

// A level whose last texel ends right before an inaccessible page: reading past it faults.
class GuardedTexture {
public:
    GuardedTexture(int w, int h, uint32_t seed) : texture_(MakeTexture(w, h, seed, true))
    {
        const size_t page = size_t(sysconf(_SC_PAGESIZE)), bytes = texture_.texels.size() * 2;
        size_ = ((bytes + page - 1) / page + 1) * page;
        void* base = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED || mprotect(static_cast<uint8_t*>(base) + size_ - page, page, PROT_NONE) != 0)
            throw std::runtime_error("cannot map a guarded texture");
        base_ = static_cast<uint8_t*>(base);
        texels_ = reinterpret_cast<uint16_t*>(base_ + size_ - page - bytes);
        std::memcpy(texels_, texture_.texels.data(), bytes);
    }
    ~GuardedTexture() { munmap(base_, size_); }
    GuardedTexture(const GuardedTexture&) = delete;
    GuardedTexture& operator=(const GuardedTexture&) = delete;
    // The same texels, in ordinary memory, for the reference.
    const Texture& Plain() const { return texture_; }
    qarTexels View() const
    {
        qarTexels t = texture_.View();
        t.texels = texels_;
        return t;
    }

private:
    Texture texture_;
    uint8_t* base_ = nullptr;
    size_t size_ = 0;
    uint16_t* texels_ = nullptr;
};

class FillerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { qarFillColourTables(); }
    void SetUp() override { Reset(); }
    void Reset()
    {
        frame.assign(64 * 64, 0x1234);
        qarSpanCount = 0;
    }
    qarSpan& AddSpan(int x, int y, int pixels)
    {
        qarSpan& s = qarSpans[qarSpanCount++];
        s = {};
        s.dest = reinterpret_cast<uint8_t*>(&frame[size_t(y) * 64 + x]);
        s.length = pixels * 2;
        return s;
    }
    uint16_t At(int x, int y) const { return frame[size_t(y) * 64 + x]; }
    std::vector<uint16_t> frame;
};

// The textured fillers' tests, once per path of their kernel.
class AffinePaths : public KernelPaths<qarKernel::AffineFillers, FillerTest> {};
class PerspectivePaths : public KernelPaths<qarKernel::PerspectiveFillers, FillerTest> {};
QAR_INSTANTIATE_PATHS(AffinePaths, qarKernel::AffineFillers);
QAR_INSTANTIATE_PATHS(PerspectivePaths, qarKernel::PerspectiveFillers);

TEST_P(AffinePaths, AffineMatchesReferenceOnRandomSpans)
{
    const Texture textures[] = {MakeTexture(256, 256, 1, true), MakeTexture(64, 32, 2, true),
                                MakeTexture(8, 128, 3, true)};
    const qarTexelOp ops[] = {qarTexelOp::Copy, qarTexelOp::Half, qarTexelOp::Additive, qarTexelOp::Keyed,
                              qarTexelOp::KeyedHalf};
    std::mt19937 rng(42);
    for (const Texture& tex : textures) {
        for (qarTexelOp op : ops) {
            for (int round = 0; round < 40; ++round) {
                Reset();
                std::vector<uint16_t> expected = frame;
                const int attr = round % 2 == 0 ? 0 : 2;  // main fillers and the environment stage
                qarGradients[attr].dx = int32_t(rng()) >> (rng() % 24);
                qarGradients[attr + 1].dx = int32_t(rng()) >> (rng() % 24);
                for (int y = 0; y < 8; ++y) {
                    const int x = int(rng() % 40), n = int(rng() % 25);
                    qarSpan& s = AddSpan(x, y, n);
                    s.attr[attr] = int32_t(rng());
                    s.attr[attr + 1] = int32_t(rng());
                    ReferenceAffine(&expected[size_t(y) * 64 + x], n, s.attr[attr], s.attr[attr + 1],
                                    qarGradients[attr].dx, qarGradients[attr + 1].dx, tex, op);
                }
                qarFillAffine(tex.View(), op, attr);
                ASSERT_EQ(frame, expected) << qarPathName(GetParam()) << " texture " << tex.width << "x" << tex.height
                                           << " op " << int(op) << " round " << round;
            }
        }
    }
}

TEST_P(PerspectivePaths, PerspectiveMatchesReferenceOnRandomSpans)
{
    const Texture textures[] = {MakeTexture(256, 256, 4, true), MakeTexture(32, 64, 5, true)};
    std::mt19937 rng(7);
    for (const Texture& tex : textures) {
        const double texels = double(tex.width) * 65536.0;
        for (qarTexelOp op : {qarTexelOp::Copy, qarTexelOp::Keyed}) {
            for (int round = 0; round < 60; ++round) {
                Reset();
                std::vector<uint16_t> expected = frame;
                // 1/z between 0.01 and 0.5; u/z and v/z spanning a few texture widths.
                qarPerspective.wOffset = 0.01;
                qarPerspective.wScale = 0.49 / 268435456.0;
                qarPerspective.uOffset = -texels * 0.05;
                qarPerspective.uScale = texels * 0.2 / 268435456.0;
                qarPerspective.vOffset = -texels * tex.height * 0.05;
                qarPerspective.vScale = texels * tex.height * 0.2 / 268435456.0;
                for (int k = 0; k < 3; ++k)
                    qarGradients[k].dx = int32_t(rng() % 4000000) - 2000000;
                for (int y = 0; y < 6; ++y) {
                    const int n = y == 0 ? 16 : y == 1 ? 17 : int(rng() % 60);
                    const int x = int(rng() % 4);
                    qarSpan& s = AddSpan(x, y, n);
                    for (int k = 0; k < 3; ++k)
                        s.attr[k] = int32_t(100000000 + rng() % 60000000);
                    ReferencePerspective(&expected[size_t(y) * 64 + x], n, s, tex, op);
                }
                qarFillPerspective(tex.View(), op);
                ASSERT_EQ(frame, expected)
                    << qarPathName(GetParam()) << " texture " << tex.width << " op " << int(op) << " round " << round;
            }
        }
    }
}

// Every length from 1 to 40 pixels (around the vector widths), on every path: spans that end on
// the last texel of the level, spans that start there and step back, and wrapping ones, over a
// 256 x 256 level and two general ones placed right before an inaccessible page.
TEST_P(AffinePaths, AffineEveryLengthToTheLastTexel)
{
    const qarTexelOp ops[] = {qarTexelOp::Copy, qarTexelOp::Half, qarTexelOp::Additive, qarTexelOp::Keyed,
                              qarTexelOp::KeyedHalf};
    struct Sizes {
        int w, h;
    };
    for (const Sizes size : {Sizes{256, 256}, Sizes{64, 32}, Sizes{8, 128}}) {
        const GuardedTexture tex(size.w, size.h, uint32_t(size.w * 7 + size.h));
        const int lastRow = (size.h - 1) * size.w;
        const uint16_t lastTexel = tex.Plain().texels.back();
        for (qarTexelOp op : ops) {
            // forward onto the last texel, backward from it, a fast diagonal, and backward from
            // the first texel
            for (int direction : {1, -1, 0, -2}) {
                Reset();
                std::vector<uint16_t> expected = frame;
                const int attr = direction == 0 ? 2 : 0;
                qarGradients[attr].dx = direction == 0 ? 0x53A71 : direction == -2 ? -0x9000 : direction << 16;
                qarGradients[attr + 1].dx = direction == 0 ? size.w * 0x1C000 : 0;
                for (int n = 1; n <= 40; ++n) {
                    const int x = n % 7, column = direction > 0     ? ((size.w - 1) - (n - 1)) & (size.w - 1)
                                                  : direction == -2 ? 0
                                                                    : size.w - 1;
                    qarSpan& s = AddSpan(x, n, n);
                    s.attr[attr] = (column << 16) | 0x8000;
                    s.attr[attr + 1] = int32_t(direction == -2 ? 0x4000 : uint32_t(lastRow) << 16 | 0x4000);
                    ReferenceAffine(&expected[size_t(n) * 64 + x], n, s.attr[attr], s.attr[attr + 1],
                                    qarGradients[attr].dx, qarGradients[attr + 1].dx, tex.Plain(), op);
                }
                qarFillAffine(tex.View(), op, attr);
                ASSERT_EQ(frame, expected) << qarPathName(GetParam()) << " texture " << size.w << "x" << size.h
                                           << " op " << int(op) << " direction " << direction;
                if (op == qarTexelOp::Copy && (direction == 1 || direction == -1)) {
                    for (int n = 1; n <= 40; ++n)
                        ASSERT_EQ(At(direction > 0 ? n % 7 + n - 1 : n % 7, n), lastTexel) << "length " << n;
                }
            }
        }
    }
}

// Steps of under two texels and a quarter of a row a pixel, where sixteen pixels read a few short
// runs of texels: blocks that cross a row, a wrap, or both (in one half of eight pixels or in
// each), or a row every few pixels, forward and backward, over levels placed right before an
// inaccessible page.
TEST_P(AffinePaths, AffineShortStepsAcrossRowsAndWraps)
{
    struct Step {
        int32_t du, dvRows16;  // du 16.16 texels; dv in 1/16 rows (x 65536 x width / 16)
    };
    const Step steps[] = {{0x12345, 1},  {0x1C000, 1}, {-0x1A000, -1}, {0x8000, 1},
                          {0x1F000, -1}, {0x20, 0},    {0x11000, 3},   {-0xC000, -3}};
    struct Sizes {
        int w, h;
    };
    for (const Sizes size : {Sizes{64, 64}, Sizes{64, 32}, Sizes{256, 256}, Sizes{32, 128}}) {
        const GuardedTexture tex(size.w, size.h, uint32_t(size.w * 5 + size.h));
        std::mt19937 rng(11);
        for (qarTexelOp op : {qarTexelOp::Copy, qarTexelOp::Keyed, qarTexelOp::Half}) {
            for (const Step step : steps) {
                Reset();
                std::vector<uint16_t> expected = frame;
                qarGradients[0].dx = step.du;
                qarGradients[1].dx = int32_t(int64_t(step.dvRows16) * 65536 * size.w / 16 - 0x321);
                for (int y = 0; y < 64; ++y) {
                    // starts a few texels before a wrap and a fraction of a row before a row
                    const int x = int(rng() % 8), n = 9 + int(rng() % 48);
                    qarSpan& s = AddSpan(x, y, n);
                    const int column = (size.w - 1 - int(rng() % 12)) & (size.w - 1);
                    const int row = int(rng() % uint32_t(size.h));
                    s.attr[0] = int32_t(uint32_t(column) << 16 | (rng() & 0xFFFF));
                    s.attr[1] = int32_t(uint32_t(row * size.w) << 16 | uint32_t(0xC000 + rng() % 0x4000));
                    ReferenceAffine(&expected[size_t(y) * 64 + x], n, s.attr[0], s.attr[1], qarGradients[0].dx,
                                    qarGradients[1].dx, tex.Plain(), op);
                }
                qarFillAffine(tex.View(), op, 0);
                ASSERT_EQ(frame, expected) << qarPathName(GetParam()) << " texture " << size.w << "x" << size.h
                                           << " op " << int(op) << " du " << step.du;
            }
        }
    }
}

// Level shapes against a table of steps from a fraction of a texel to a few a pixel and from no
// row to more than one a pixel, forward and backward: the vector paths read one 64-texel block or
// run per row group, column group or wrap the steps reach, or gather beyond a dozen; levels under
// 64 texels, 64-wide ones, wide ones, narrow ones of several rows a block and single rows.
TEST_P(AffinePaths, AffineStepsOverLevelShapes)
{
    struct Sizes {
        int w, h;
    };
    const Sizes sizes[] = {{64, 64}, {128, 32}, {256, 4}, {32, 64}, {8, 8},
                           {4, 4},   {16, 2},   {32, 2},  {2, 256}, {256, 1}};
    const double texels[] = {0.0, 0.3, -0.3, 1.1, -1.1, 1.9, -2.5, 4.2};  // u texels a pixel
    const double rows[] = {0.0, 0.01, -0.02, 0.2, -0.45, 1.3, -3.0};      // v rows a pixel
    for (const Sizes size : sizes) {
        const GuardedTexture tex(size.w, size.h, uint32_t(size.w * 3 + size.h));
        std::mt19937 rng(23);
        for (qarTexelOp op : {qarTexelOp::Copy, qarTexelOp::Keyed, qarTexelOp::Additive}) {
            for (const double du : texels) {
                for (const double dv : rows) {
                    Reset();
                    std::vector<uint16_t> expected = frame;
                    qarGradients[0].dx = int32_t(std::lround(du * 65536)) + int32_t(rng() % 64);
                    qarGradients[1].dx = int32_t(std::lround(dv * 65536 * size.w)) + int32_t(rng() % 64);
                    for (int y = 0; y < 16; ++y) {
                        const int x = int(rng() % 8), n = 1 + int(rng() % 56);
                        qarSpan& s = AddSpan(x, y, n);
                        s.attr[0] = int32_t(rng());
                        s.attr[1] = int32_t(rng());
                        ReferenceAffine(&expected[size_t(y) * 64 + x], n, s.attr[0], s.attr[1], qarGradients[0].dx,
                                        qarGradients[1].dx, tex.Plain(), op);
                    }
                    qarFillAffine(tex.View(), op, 0);
                    ASSERT_EQ(frame, expected) << qarPathName(GetParam()) << " texture " << size.w << "x" << size.h
                                               << " op " << int(op) << " du " << du << " dv " << dv;
                }
            }
        }
    }
}

// Small polygons: calls whose spans are all under sixteen pixels (the size where the vector
// paths' set-up costs more than the pixels), every length from 1 to 15 on every level shape and
// path, with spans ending on the last texel, stepping back from the first, and random ones, under
// steps from none to more than a row a pixel in both directions.
TEST_P(AffinePaths, AffineSmallPolygonsOverLevelShapes)
{
    struct Sizes {
        int w, h;
    };
    const Sizes sizes[] = {{64, 64}, {256, 256}, {128, 32}, {8, 128}, {4, 4}, {16, 2}, {256, 1}, {2, 256}};
    struct Step {
        double du, dv;  // texels and rows a pixel
    };
    const Step steps[] = {{0.0, 0.0},   {1.0, 0.0},   {-1.0, 0.0}, {0.3, 0.45},
                          {-0.4, -0.2}, {1.1, -0.05}, {-2.5, 1.3}, {0.02, -3.0}};
    const qarTexelOp ops[] = {qarTexelOp::Copy, qarTexelOp::Half, qarTexelOp::Additive, qarTexelOp::Keyed,
                              qarTexelOp::KeyedHalf};
    for (const Sizes size : sizes) {
        const GuardedTexture tex(size.w, size.h, uint32_t(size.w * 11 + size.h));
        const uint32_t lastRow = uint32_t((size.h - 1) * size.w);
        std::mt19937 rng(37);
        for (qarTexelOp op : ops) {
            for (const Step step : steps) {
                for (int n = 1; n <= 15; ++n) {
                    Reset();
                    std::vector<uint16_t> expected = frame;
                    const int attr = n % 3 == 0 ? 2 : 0;  // main fillers and the environment stage
                    qarGradients[attr].dx = int32_t(std::lround(step.du * 65536)) + int32_t(rng() % 64);
                    qarGradients[attr + 1].dx = int32_t(std::lround(step.dv * 65536 * size.w)) + int32_t(rng() % 64);
                    for (int y = 0; y < 5; ++y) {
                        const int x = int(rng() % 8);
                        qarSpan& s = AddSpan(x, y, y == 4 ? 1 + int(rng() % uint32_t(n)) : n);
                        if (y == 0) {  // onto the last texel (with steps of one texel and no row)
                            s.attr[attr] = int32_t(uint32_t((size.w - n) & (size.w - 1)) << 16 | 0x8000);
                            s.attr[attr + 1] = int32_t(lastRow << 16 | 0x100);
                        } else if (y == 1) {  // from the first texel (and back over the wrap)
                            s.attr[attr] = 0x10;
                            s.attr[attr + 1] = 0x10;
                        } else {
                            s.attr[attr] = int32_t(rng());
                            s.attr[attr + 1] = int32_t(rng());
                        }
                        ReferenceAffine(&expected[size_t(y) * 64 + x], s.length / 2, s.attr[attr], s.attr[attr + 1],
                                        qarGradients[attr].dx, qarGradients[attr + 1].dx, tex.Plain(), op);
                    }
                    qarFillAffine(tex.View(), op, attr);
                    ASSERT_EQ(frame, expected)
                        << qarPathName(GetParam()) << " texture " << size.w << "x" << size.h << " op " << int(op)
                        << " du " << step.du << " dv " << step.dv << " length " << n;
                }
            }
        }
    }
}

// Tilted planes: 1/z from 0.5 to 1.5 across the span array, u and v steps of up to a few texels
// and rows a pixel that change along the spans, over the same level shapes.
TEST_P(PerspectivePaths, PerspectivePlanesOverLevelShapes)
{
    struct Sizes {
        int w, h;
    };
    const Sizes sizes[] = {{64, 64}, {256, 256}, {128, 32}, {32, 64}, {4, 4}, {16, 2}, {256, 1}};
    for (const Sizes size : sizes) {
        const GuardedTexture tex(size.w, size.h, uint32_t(size.w * 7 + size.h));
        std::mt19937 rng(31);
        for (qarTexelOp op : {qarTexelOp::Copy, qarTexelOp::Keyed}) {
            for (int round = 0; round < 24; ++round) {
                Reset();
                std::vector<uint16_t> expected = frame;
                // u/z over four widths and v/z over four heights of the level across 2^28,
                // so that a gradient of 2^26 / size is one texel (row) a pixel at z = 1
                const double k28 = 268435456.0;
                qarPerspective = {
                    -1e5, size.w * 65536.0 * 4 / k28, -1e7, size.h * size.w * 65536.0 * 4 / k28, 0.5, 1.0 / k28, 0.0,
                    1.0};
                const double most = round < 8 ? 0.5 : round < 16 ? 1.5 : 3.0;
                qarGradients[0].dx = int32_t((double(rng() % 2001) / 1000 - 1) * most * (1 << 26) / size.w);
                qarGradients[1].dx = int32_t((double(rng() % 2001) / 1000 - 1) * most * (1 << 26) / size.h);
                qarGradients[2].dx = int32_t(rng() % 400000) - 200000;
                for (int y = 0; y < 12; ++y) {
                    const int n = y == 0 ? 16 : y == 1 ? 33 : 1 + int(rng() % 60);
                    const int x = int(rng() % 4);
                    qarSpan& s = AddSpan(x, y, n);
                    s.attr[0] = int32_t(rng() % (1u << 28));
                    s.attr[1] = int32_t(rng() % (1u << 28));
                    s.attr[2] = int32_t(20000000 + rng() % (1u << 27));
                    ReferencePerspective(&expected[size_t(y) * 64 + x], n, s, tex.Plain(), op);
                }
                qarFillPerspective(tex.View(), op);
                ASSERT_EQ(frame, expected) << qarPathName(GetParam()) << " texture " << size.w << "x" << size.h
                                           << " op " << int(op) << " round " << round;
            }
        }
    }
}

// The mapper's roundings at and next to halves, both signs: with 1/z = 1 the exact endpoints are
// u/z and v/z themselves: every endpoint one of the values (no steps), or on quarters of a 16.16
// unit (steps of whole quarters).
TEST_P(PerspectivePaths, PerspectiveRoundsHalvesAwayFromZero)
{
    const Texture tex = MakeTexture(64, 64, 9, false);
    const double values[] = {0.0,
                             0.5,
                             -0.5,
                             std::nextafter(0.5, 0.0),
                             std::nextafter(-0.5, 0.0),
                             std::nextafter(0.5, 1.0),
                             2.5,
                             -2.5,
                             std::nextafter(2.5, 0.0),
                             -3.5,
                             4503599627370495.5,
                             -4503599627370495.5,
                             1e15 + 0.5,
                             4611686018427387904.0 * 0.99};
    for (const double value : values) {
        Reset();
        std::vector<uint16_t> expected = frame;
        qarPerspective = {value, 0.0, -value, 0.0, 1.0, 0.0, 0.0, 1.0};
        for (int y = 0; y < 4; ++y) {
            const int n = 7 + 11 * y;
            ReferencePerspective(&expected[size_t(y) * 64], n, AddSpan(0, y, n), tex, qarTexelOp::Copy);
        }
        qarFillPerspective(tex.View(), qarTexelOp::Copy);
        ASSERT_EQ(frame, expected) << qarPathName(GetParam()) << " value " << value;
    }
    for (const double offset : {0.0, -0.5, 2.5, 1e15 + 0.5}) {
        Reset();
        std::vector<uint16_t> expected = frame;
        qarPerspective = {offset, 0.25, -offset, 0.25, 1.0, 0.0, 0.0, 1.0};
        qarGradients[0].dx = 0x123456;  // 16 pixels: a multiple of a quarter
        qarGradients[1].dx = -0x7654;
        qarGradients[2].dx = 0;
        for (int y = 0; y < 16; ++y) {
            const int n = 1 + 3 * y;
            qarSpan& s = AddSpan(y % 4, y, n);
            s.attr[0] = int32_t(y * 1234567 + 2);
            s.attr[1] = int32_t(y * 7654321 + 6);
            ReferencePerspective(&expected[size_t(y) * 64 + y % 4], n, s, tex, qarTexelOp::Copy);
        }
        qarFillPerspective(tex.View(), qarTexelOp::Copy);
        ASSERT_EQ(frame, expected) << qarPathName(GetParam()) << " offset " << offset;
    }
}

// The perspective mapper with 1/z = 1 everywhere (the exact endpoints are then the affine
// coordinates): every length from 1 to 40, ending on the last texel, on every path.
TEST_P(PerspectivePaths, PerspectiveEveryLengthToTheLastTexel)
{
    for (const int w : {256, 32}) {
        const GuardedTexture tex(w, w == 256 ? 256 : 64, uint32_t(w));
        const int h = w == 256 ? 256 : 64;
        for (qarTexelOp op : {qarTexelOp::Copy, qarTexelOp::Keyed}) {
            Reset();
            std::vector<uint16_t> expected = frame;
            qarPerspective = {0.0, 1.0, 0.0, 1.0, 1.0, 0.0, 0.0, 1.0};
            qarGradients[0].dx = 1 << 16;
            qarGradients[1].dx = 0x1000;
            qarGradients[2].dx = 0;
            for (int n = 1; n <= 40; ++n) {
                const int x = n % 5, column = ((w - 1) - (n - 1)) & (w - 1);
                qarSpan& s = AddSpan(x, n, n);
                s.attr[0] = (column << 16) | 0x8000;
                s.attr[1] = int32_t(uint32_t((h - 1) * w) << 16 | 0x100);
                s.attr[2] = 12345;
                ReferencePerspective(&expected[size_t(n) * 64 + x], n, s, tex.Plain(), op);
            }
            qarFillPerspective(tex.View(), op);
            ASSERT_EQ(frame, expected) << qarPathName(GetParam()) << " texture " << w << " op " << int(op);
            if (op == qarTexelOp::Copy) {
                for (int n = 1; n <= 40; ++n)
                    ASSERT_EQ(At(n % 5 + n - 1, n), tex.Plain().texels.back()) << "length " << n;
            }
        }
    }
}

TEST_F(FillerTest, PerspectiveTailTable)
{
    EXPECT_EQ(qarPerspectiveTail[0], 0);
    for (int n = 1; n < 16; ++n)
        EXPECT_EQ(qarPerspectiveTail[n], (1 << 28) / n);
}

TEST_F(FillerTest, PixelOperations)
{
    struct Case {
        const char* name;
        uint16_t colour, texel, before, after;
        int which;  // 0 flat, 1 flat half, 2.. textured op
    };
    const Case cases[] = {
        {"flat", 0xABCD, 0, 0x1111, 0xABCD, 0},
        {"flat half white over black", 0xFFFF, 0, 0x0000, 0x7BEF, 1},
        {"affine copy", 0, 0x07E0, 0xFFFF, 0x07E0, 2 + int(qarTexelOp::Copy)},
        {"half rounds down per channel", 0, 0xFFFF, 0x0000, 0x7BEF, 2 + int(qarTexelOp::Half)},
        {"additive red saturates", 0, 0xF800, 0xF800, 0xF800, 2 + int(qarTexelOp::Additive)},
        {"additive sums channels", 0, 0x1042, 0x1042, 0x2084, 2 + int(qarTexelOp::Additive)},
        {"keyed texel 0 leaves d", 0, 0x0000, 0xBEEF, 0xBEEF, 2 + int(qarTexelOp::Keyed)},
        {"keyed texel drawn", 0, 0x1234, 0xBEEF, 0x1234, 2 + int(qarTexelOp::Keyed)},
        {"keyed half texel 0 leaves d", 0, 0x0000, 0xBEEF, 0xBEEF, 2 + int(qarTexelOp::KeyedHalf)},
        {"keyed half blends", 0, 0xFFFF, 0x0000, 0x7BEF, 2 + int(qarTexelOp::KeyedHalf)},
    };
    for (const Case& c : cases) {
        Reset();
        Texture tex{4, 4, std::vector<uint16_t>(16, c.texel)};
        for (int x = 0; x < 5; ++x)
            frame[x] = c.before;
        AddSpan(0, 0, 5);
        qarGradients[0].dx = qarGradients[1].dx = 0x12345;
        if (c.which == 0)
            qarFillFlat(c.colour);
        else if (c.which == 1)
            qarFillFlatHalf(c.colour);
        else
            qarFillAffine(tex.View(), qarTexelOp(c.which - 2), 0);
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(frame[x], c.after) << c.name << " pixel " << x;
        EXPECT_EQ(frame[5], 0x1234) << c.name << ": written past the span";
    }
}

TEST_F(FillerTest, SpanLengthsAndWrap)
{
    qarSpan& one = AddSpan(3, 0, 1);
    qarSpan& none = AddSpan(3, 1, 4);
    none.length = 0;
    qarSpan& negative = AddSpan(3, 2, 4);
    negative.length = -6;
    (void)one;
    qarFillFlat(0xFFFF);
    EXPECT_EQ(At(2, 0), 0x1234);
    EXPECT_EQ(At(3, 0), 0xFFFF);
    EXPECT_EQ(At(4, 0), 0x1234);
    for (int x = 0; x < 64; ++x) {
        EXPECT_EQ(At(x, 1), 0x1234);
        EXPECT_EQ(At(x, 2), 0x1234);
    }

    // u stepping past the width wraps to column 0.
    Reset();
    Texture tex{4, 2, {1, 2, 3, 4, 5, 6, 7, 8}};
    qarSpan& s = AddSpan(0, 0, 6);
    s.attr[0] = 2 << 16;  // column 2
    s.attr[1] = 4 << 16;  // row 1 (v is row x width)
    qarGradients[0].dx = 1 << 16;
    qarGradients[1].dx = 0;
    qarFillAffine(tex.View(), qarTexelOp::Copy, 0);
    const uint16_t expected[] = {7, 8, 5, 6, 7, 8};
    for (int x = 0; x < 6; ++x)
        EXPECT_EQ(At(x, 0), expected[x]) << x;
}

TEST_F(FillerTest, MirrorCopy)
{
    std::vector<uint16_t> image(8 * 4);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = uint16_t(0x100 + i);
    const uint8_t* origin = reinterpret_cast<uint8_t*>(&frame[size_t(10) * 64 + 20]);  // image at (20, 10)
    AddSpan(22, 11, 3);                                                                // row 1, columns 2..4
    AddSpan(26, 13, 5);                              // row 3, columns 6..10: only 6 and 7 lie in the image
    AddSpan(22, 14, 2);                              // below the image: nothing
    qarFillMirrorCopy(nullptr, 16, 4, origin, 128);  // no reflection this frame: nothing at all
    EXPECT_EQ(At(22, 11), 0x1234);
    qarFillMirrorCopy(reinterpret_cast<uint8_t*>(image.data()), 16, 4, origin, 128);
    EXPECT_EQ(At(21, 11), 0x1234);
    EXPECT_EQ(At(22, 11), 0x100 + 8 + 2);
    EXPECT_EQ(At(24, 11), 0x100 + 8 + 4);
    EXPECT_EQ(At(25, 11), 0x1234);
    EXPECT_EQ(At(26, 13), 0x100 + 24 + 6);
    EXPECT_EQ(At(27, 13), 0x100 + 24 + 7);
    EXPECT_EQ(At(28, 13), 0x1234);
    EXPECT_EQ(At(22, 14), 0x1234);
}

TEST_F(FillerTest, ProjectorTest)
{
    // A 32 x 4 ID buffer; the face (id 77) was seen at pixel (10, 1) only; node ids are 5.
    constexpr int w = 32, h = 4;
    std::vector<uint32_t> ids(size_t(w) * h * 2, 0);
    for (size_t p = 0; p < ids.size(); p += 2)
        ids[p + 1] = 5;
    ids[(1 * w + 10) * 2] = 77;
    struct Case {
        int row;  // projector row of the span
        uint32_t faceId;
        int firstKept, lastKept;  // pixels left as drawn (-1: none)
    };
    const Case cases[] = {
        {1, 77, 9, 11},   // the pixel and its neighbours
        {2, 77, 9, 11},   // the row below is a neighbour too
        {3, 77, -1, -1},  // two rows away
        {0, 77, 9, 11},   // at the buffer's top edge
        {1, 5, -1, -1},   // a node id is not a face id
    };
    for (const Case& c : cases) {
        Reset();
        qarSpan& s = AddSpan(0, 0, 40);  // runs past the buffer's right edge
        s.attr[3] = 0;                   // r0: projector column 0, one column per pixel
        s.attr[4] = c.row << 16;         // r1: the row
        qarGradients[3].dx = 1 << 16;
        qarGradients[4].dx = 0;
        for (int x = 0; x < 40; ++x)
            frame[x] = 0xFFFF;
        qarFillProjectorTest(ids.data(), w, h, c.faceId);
        for (int x = 0; x < 40; ++x)
            EXPECT_EQ(frame[x], (x >= c.firstKept && x <= c.lastKept) ? 0xFFFF : 0) << "row " << c.row << " x " << x;
    }
}

}  // namespace
