#include "core/qarMath.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

// Every sum and product below is rounded as written (the build turns off contraction into fused
// multiply-adds); the series' coefficients are folded by the compiler, identically for every
// target.

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// pi/2, pi/4, pi and atan 0.5, atan 1.5 as a double and the remainder (hi + lo to 107 bits).
constexpr double kPio2Hi = 0x1.921fb54442d18p+0, kPio2Lo = 0x1.1a62633145c07p-54;
constexpr double kPio4Hi = 0x1.921fb54442d18p-1, kPio4Lo = 0x1.1a62633145c07p-55;
constexpr double kPiHi = 0x1.921fb54442d18p+1, kPiLo = 0x1.1a62633145c07p-53;
constexpr double kAtanHalfHi = 0x1.dac670561bb4fp-2, kAtanHalfLo = 0x1.a2b7f222f65e2p-56;
constexpr double kAtan3HalvesHi = 0x1.f730bd281f69bp-1, kAtan3HalvesLo = 0x1.007887af0cbbdp-56;

// 1/(2k+1): atan u = u - u^3/3 + u^5/5 - ...; 23 terms reach 2^-60 of u for |u| <= 7/16.
constexpr int kAtanTerms = 23;
constexpr std::array<double, kAtanTerms> kAtanSeries = [] {
    std::array<double, kAtanTerms> c{};
    for (int k = 0; k < kAtanTerms; ++k)
        c[k] = (k % 2 ? -1.0 : 1.0) / (2 * k + 1);
    return c;
}();

// atan u for |u| <= 7/16: u * sum c_k z^k with z = u^2 (Horner from the smallest term).
double AtanSeries(double u)
{
    const double z = u * u;
    double s = kAtanSeries[kAtanTerms - 1];
    for (int k = kAtanTerms - 2; k >= 1; --k)
        s = s * z + kAtanSeries[k];
    return u + u * (z * s);
}

// atan t for t >= 0 (t may be +inf): reduced by atan t = atan c + atan((t - c)/(1 + t c)) around
// c = 0.5, 1, 1.5, and atan t = pi/2 - atan(1/t) above 39/16, so that |u| <= 7/16 in the series.
// Each t - c is exact (the operands are within a factor of two).
double AtanPositive(double t)
{
    if (t < 7.0 / 16)
        return AtanSeries(t);
    if (t < 11.0 / 16)
        return kAtanHalfHi + (AtanSeries((t - 0.5) / (1 + 0.5 * t)) + kAtanHalfLo);
    if (t < 19.0 / 16)
        return kPio4Hi + (AtanSeries((t - 1) / (t + 1)) + kPio4Lo);
    if (t < 39.0 / 16)
        return kAtan3HalvesHi + (AtanSeries((t - 1.5) / (1 + 1.5 * t)) + kAtan3HalvesLo);
    return kPio2Hi + (AtanSeries(-1 / t) + kPio2Lo);
}

// 1/(2k+1)! and 1/(2k)! with alternating signs: sin r = r - r^3/3! + ..., cos r = 1 - r^2/2! + ...;
// 11 terms reach 2^-70 for |r| <= pi/4.
constexpr int kTrigTerms = 11;
struct TrigSeries {
    std::array<double, kTrigTerms> sin{}, cos{};
};
constexpr TrigSeries kTrigSeries = [] {
    TrigSeries c;
    double f = 1;  // n!
    for (int n = 0; n < 2 * kTrigTerms; ++n) {
        if (n > 0)
            f *= n;
        const double sign = (n / 2) % 2 ? -1.0 : 1.0;
        (n % 2 ? c.sin[n / 2] : c.cos[n / 2]) = sign / f;
    }
    return c;
}();

// sin r and cos r for |r| <= pi/4 (a little more after rounding of the reduction).
void SinCosSeries(double r, double& s, double& c)
{
    const double z = r * r;
    double ps = kTrigSeries.sin[kTrigTerms - 1], pc = kTrigSeries.cos[kTrigTerms - 1];
    for (int k = kTrigTerms - 2; k >= 1; --k) {
        ps = ps * z + kTrigSeries.sin[k];
        pc = pc * z + kTrigSeries.cos[k];
    }
    s = r + r * (z * ps);
    c = 1 + z * pc;
}

// The bits of 2/pi after the binary point, most significant first: enough for a window of 128
// bits at every exponent of a float.
constexpr std::array<uint32_t, 8> kTwoOverPi = {
    0xa2f9836e, 0x4e441529, 0xfc2757d1, 0xf534ddc0, 0xdb629599, 0x3c439041, 0xfe5163ab, 0xdebbc561,
};

// Bits b[first+1] .. b[first+128] of 2/pi (b[1] the first after the point, b[0] = 0), first in
// [-1, 127].
unsigned __int128 TwoOverPiWindow(int first)
{
    auto bit = [](int i) -> unsigned {  // b[i], i >= 0
        if (i == 0)
            return 0;
        --i;
        return (kTwoOverPi[i / 32] >> (31 - i % 32)) & 1;
    };
    unsigned __int128 w = 0;
    for (int i = 0; i < 128; ++i)
        w = (w << 1) | bit(first + 1 + i);
    return w;
}

// x = n pi/2 + r with |r| <= pi/4 (a hair more), n mod 4 in quadrant; x finite.
double ReducePio2(double x, int& quadrant)
{
    const double ax = std::fabs(x);
    if (ax <= kPio4Hi) {
        quadrant = 0;
        return x;
    }
    if (ax < 0x1p24) {
        // pi/2 in three pieces, the first two of 29 bits, so that n times each is exact for
        // n < 2^24; x - n P1 is exact too (the two are within a factor of two).
        constexpr double kP1 = 0x1.921fb54p+0, kP2 = 0x1.10b4611p-30, kP3 = 0x1.4c4c6628b80dcp-59;
        const double n = std::floor(x / kPio2Hi + 0.5);
        quadrant = int(int64_t(n) & 3);
        return ((x - n * kP1) - n * kP2) - n * kP3;
    }
    // Larger floats are integers m 2^e (m < 2^24, e >= 1). x 2/pi mod 4 is m times the bits of
    // 2/pi from weight 2^1 down, taken as a 128-bit fixed-point number with 126 fraction bits.
    int exponent;
    const double mantissa = std::frexp(ax, &exponent);  // ax = mantissa 2^exponent, mantissa in [0.5, 1)
    const uint64_t m = uint64_t(std::ldexp(mantissa, 24));
    const int e = exponent - 24;
    const unsigned __int128 p = (unsigned __int128)m * TwoOverPiWindow(e - 2);
    int q = int(p >> 126);
    unsigned __int128 f = p & ((unsigned __int128)(-1) >> 2);
    bool negative = false;
    if (f >> 125) {  // fraction >= 1/2: the nearer multiple is the next one
        ++q;
        f = ((unsigned __int128)1 << 126) - f;
        negative = true;
    }
    if (f == 0) {  // not for any float (pi is irrational); kept so the shift below is defined
        quadrant = (x < 0 ? -q : q) & 3;
        return 0;
    }
    // The fraction's leading 64 bits to a double, times 2^-126 pi/2.
    const uint64_t hi = uint64_t(f >> 64), lo = uint64_t(f);
    const int lead = hi ? std::countl_zero(hi) : 64 + std::countl_zero(lo);
    const unsigned __int128 g = f << lead;
    double r = std::ldexp(double(uint64_t(g >> 64)), -62 - lead) * kPio2Hi;
    if (negative)
        r = -r;
    if (x < 0) {
        r = -r;
        q = -q;
    }
    quadrant = q & 3;
    return r;
}

}  // namespace

float qarAtan2(float yf, float xf)
{
    const double y = yf, x = xf;
    if (std::isnan(y) || std::isnan(x))
        return std::numeric_limits<float>::quiet_NaN();
    // Signs of zero and the infinities as the C library gives them.
    if (y == 0) {
        if (std::signbit(x))
            return float(std::copysign(kPiHi, y));
        return float(y);  // +-0
    }
    if (x == 0)
        return float(std::copysign(kPio2Hi, y));
    double a;
    if (std::isinf(x)) {
        if (std::isinf(y))
            a = x > 0 ? kPio4Hi : 3 * kPio4Hi;
        else
            a = x > 0 ? 0.0 : kPiHi;
    } else if (std::isinf(y)) {
        a = kPio2Hi;
    } else {
        // The quotient of two floats is never 0 or infinite in double.
        const double t = std::fabs(y) / std::fabs(x);
        a = AtanPositive(t);
        if (x < 0)
            a = kPiHi - a + kPiLo;
    }
    return float(std::copysign(a, y));
}

float qarAsin(float xf)
{
    const double x = xf;
    if (!(std::fabs(x) <= 1))
        return float(kNaN);
    if (x == 0)
        return xf;  // keeps the sign of zero
    // asin x = atan(x / sqrt(1 - x^2)); (1 - x)(1 + x) is exact for a float x.
    const double c = std::sqrt((1 - x) * (1 + x));
    const double a = c == 0 ? kPio2Hi : AtanPositive(std::fabs(x) / c);
    return float(std::copysign(a, x));
}

float qarAcos(float xf)
{
    const double x = xf;
    if (!(std::fabs(x) <= 1))
        return float(kNaN);
    if (x == -1)
        return float(kPiHi);
    // acos x = 2 atan sqrt((1 - x)/(1 + x)); both sums are exact for a float x.
    return float(2 * AtanPositive(std::sqrt((1 - x) / (1 + x))));
}

float qarTan(float xf)
{
    if (!std::isfinite(xf))
        return std::numeric_limits<float>::quiet_NaN();
    if (xf == 0)
        return xf;  // keeps the sign of zero (the series would give +0 for -0)
    int quadrant;
    const double r = ReducePio2(xf, quadrant);
    double s, c;
    SinCosSeries(r, s, c);
    return float(quadrant & 1 ? -c / s : s / c);
}
