// The engine's acos, asin, atan2 and tan: the C library's values at the edges, correctly rounded
// results over sweeps of every domain, and the same bits on every processor (a digest of a sweep
// recorded where the engine was first built; the aarch64 build checks it under an emulator), and
// so the rotations built on them.
#include "core/qarMath.h"
#include "core/qarQuaternion.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr double kPiD = std::numbers::pi;
constexpr float kPi = float(kPiD), kPio2 = float(kPiD / 2), kPio4 = float(kPiD / 4), k3Pio4 = float(3 * kPiD / 4);

// The same float, NaN equal to NaN and -0 apart from +0.
bool SameFloat(float a, float b)
{
    return (std::isnan(a) && std::isnan(b)) || std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

struct Case {
    const char* what;
    float got, want;
};

// Every step-th float (by bit pattern) from lo up to hi.
void ForFloats(float lo, float hi, uint32_t step, const std::function<void(float)>& f)
{
    auto key = [](float x) {  // monotonic in x
        const uint32_t u = std::bit_cast<uint32_t>(x);
        return u >> 31 ? ~u : u | 0x80000000u;
    };
    auto unkey = [](uint32_t k) { return std::bit_cast<float>(k >> 31 ? k & 0x7fffffffu : ~k); };
    for (uint64_t k = key(lo); k <= key(hi); k += step)
        f(unkey(uint32_t(k)));
}

// got is the double-precision value rounded to float, or (where that value lies next to a
// halfway point) the float on its other side.
::testing::AssertionResult CorrectlyRounded(float x, float got, double exact)
{
    const float nearest = float(exact);
    if (SameFloat(got, nearest))
        return ::testing::AssertionSuccess();
    const double ulp = std::fabs(double(std::nextafter(nearest, kInf)) - double(nearest));
    if (std::fabs(double(got) - exact) <= 0.5000001 * ulp)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "at " << std::hexfloat << x << ": " << got << ", want " << nearest << " ("
                                         << exact << ")";
}

}  // namespace

TEST(qarSameBitsMath, EdgesAsTheCLibraryGivesThem)
{
    const Case cases[] = {
        {"acos 1", qarAcos(1), 0},
        {"acos -1", qarAcos(-1), kPi},
        {"acos 0", qarAcos(0), kPio2},
        {"acos -0", qarAcos(-0.0f), kPio2},
        {"acos just over 1", qarAcos(std::nextafter(1.0f, 2.0f)), kNaN},
        {"acos -inf", qarAcos(-kInf), kNaN},
        {"acos NaN", qarAcos(kNaN), kNaN},
        {"asin -0", qarAsin(-0.0f), -0.0f},
        {"asin 1", qarAsin(1), kPio2},
        {"asin -1", qarAsin(-1), -kPio2},
        {"asin 2", qarAsin(2), kNaN},
        {"asin tiny", qarAsin(1e-30f), 1e-30f},
        {"atan2 +0 +0", qarAtan2(0.0f, 0.0f), 0.0f},
        {"atan2 -0 +0", qarAtan2(-0.0f, 0.0f), -0.0f},
        {"atan2 +0 -0", qarAtan2(0.0f, -0.0f), kPi},
        {"atan2 -0 -0", qarAtan2(-0.0f, -0.0f), -kPi},
        {"atan2 +0 -1", qarAtan2(0.0f, -1), kPi},
        {"atan2 -0 -1", qarAtan2(-0.0f, -1), -kPi},
        {"atan2 1 0", qarAtan2(1, 0), kPio2},
        {"atan2 -1 -0", qarAtan2(-1, -0.0f), -kPio2},
        {"atan2 inf inf", qarAtan2(kInf, kInf), kPio4},
        {"atan2 -inf -inf", qarAtan2(-kInf, -kInf), -k3Pio4},
        {"atan2 1 inf", qarAtan2(1, kInf), 0.0f},
        {"atan2 -1 -inf", qarAtan2(-1, -kInf), -kPi},
        {"atan2 -inf 1", qarAtan2(-kInf, 1), -kPio2},
        {"atan2 1 -1", qarAtan2(1, -1), k3Pio4},
        {"atan2 NaN 1", qarAtan2(kNaN, 1), kNaN},
        {"atan2 1 NaN", qarAtan2(1, kNaN), kNaN},
        {"atan2 smallest over largest", qarAtan2(1e-45f, 3e38f), 0.0f},
        {"atan2 largest over smallest", qarAtan2(3e38f, 1e-45f), kPio2},
        {"tan 0", qarTan(0), 0},
        {"tan -0", qarTan(-0.0f), -0.0f},
        {"tan tiny", qarTan(-1e-30f), -1e-30f},
        {"tan inf", qarTan(kInf), kNaN},
        {"tan -inf", qarTan(-kInf), kNaN},
        {"tan NaN", qarTan(kNaN), kNaN},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(SameFloat(c.got, c.want)) << c.what << ": " << std::hexfloat << c.got << ", want " << c.want;
}

// Every domain swept, the large arguments of tan (reduced exactly) among them, against the C
// library's double-precision functions.
TEST(qarSameBitsMath, CorrectlyRoundedOverEachDomain)
{
    struct Sweep {
        const char* name;
        float lo, hi;
        std::function<float(float)> got;
        std::function<double(double)> exact;
    };
    const Sweep sweeps[] = {
        {"acos", -1, 1, qarAcos, [](double x) { return std::acos(x); }},
        {"asin", -1, 1, qarAsin, [](double x) { return std::asin(x); }},
        {"atan2(x, 1)", -3e38f, 3e38f, [](float x) { return qarAtan2(x, 1); },
         [](double x) { return std::atan2(x, 1.0); }},
        {"atan2(1.5, x)", -3e38f, 3e38f, [](float x) { return qarAtan2(1.5f, x); },
         [](double x) { return std::atan2(1.5, x); }},
        {"atan2(-x, 0.75)", -3e38f, 3e38f, [](float x) { return qarAtan2(-x, 0.75f); },
         [](double x) { return std::atan2(-x, 0.75); }},
        {"tan", -3e38f, 3e38f, qarTan, [](double x) { return std::tan(x); }},
        {"tan near pi/2", 1.5f, 1.6f, qarTan, [](double x) { return std::tan(x); }},
    };
    for (const Sweep& s : sweeps) {
        SCOPED_TRACE(s.name);
        int failures = 0;
        ForFloats(s.lo, s.hi, 4099, [&](float x) {
            const auto r = CorrectlyRounded(x, s.got(x), s.exact(x));
            if (!r && ++failures <= 5)
                ADD_FAILURE() << r.message();
        });
        EXPECT_EQ(failures, 0);
    }
}

// A digest of every 4099th float through each function: the same wherever the engine runs. The C
// library's own float functions give other digests on aarch64 than on x86-64.
TEST(qarSameBitsMath, SameBitsOnEveryProcessor)
{
    struct Digest {
        const char* name;
        std::function<float(float)> f;
        uint64_t want;
    };
    const Digest digests[] = {
        {"acos", qarAcos, 0x9f359682b23945a2},
        {"asin", qarAsin, 0x1a32f4e76d48f304},
        {"atan2(x, 0.3)", [](float x) { return qarAtan2(x, 0.3f); }, 0x28224f0ef7bbeba4},
        {"atan2(-2, x)", [](float x) { return qarAtan2(-2, x); }, 0xb0777d56a3611dd3},
        {"tan", qarTan, 0x6254b4c1fba1b043},
    };
    for (const Digest& d : digests) {
        uint64_t h = 1469598103934665603ull;  // FNV-1a over the results' bits
        ForFloats(-kInf, kInf, 4099, [&](float x) { h = (h ^ std::bit_cast<uint32_t>(d.f(x))) * 1099511628211ull; });
        EXPECT_EQ(h, d.want) << d.name << std::hex << ": 0x" << h;
    }
}

// Rotations between vectors and slerps between keys, over many pairs: their digest is the same
// wherever the engine runs (with the C library's float acos it is not on aarch64).
TEST(qarSameBitsMath, RotationsHaveTheSameBitsOnEveryProcessor)
{
    uint32_t state = 12345;
    auto unit = [&] {  // [-1, 1) from a plain integer generator
        state = state * 1664525u + 1013904223u;
        return float(int32_t(state)) * 0x1p-31f;
    };
    auto direction = [&] {
        qarVector v{unit(), unit(), unit()};  // braces: drawn left to right
        v.Normalize();
        return v;
    };
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](const qarQuaternion& q) {
        for (float c : {q.w, q.x, q.y, q.z})
            h = (h ^ std::bit_cast<uint32_t>(c)) * 1099511628211ull;
    };
    for (int i = 0; i < 4000; ++i) {
        const qarVector u = direction(), v = direction();
        const qarQuaternion q0 = qarQuaternion::FromTwoVectors(u, v);
        const qarVector axis = direction();
        const qarQuaternion q1 = qarQuaternion::FromAxisAngle(axis, 3.1f * unit());
        mix(q0);
        for (float s : {0.125f, 0.5f, 0.8f})
            mix(qarSlerp(q0, q1, s));
    }
    EXPECT_EQ(h, 0xb86628de59143739u) << std::hex << "0x" << h;
}
