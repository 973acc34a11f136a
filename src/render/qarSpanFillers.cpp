// The span fillers. Texture coordinates are stepped as one carry chain: u (32 bits) sits below
// v in one 64-bit word, so u is 16.16 in texels and its integer overflow carries into v's
// fraction, exactly as the add-with-carry chain of three 32-bit words would.
#include "render/qarSpanFillers.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

qarSpan qarSpans[QAR_DEVICE_SCAN_LINE_ARRAY_SIZE];
int qarSpanCount = 0;
int qarSpanDepthIndex = 0;
int qarSpanCarryCount = 0;
qarGradient qarGradients[QAR_SPAN_ATTRIBUTES];
qarPerspectiveMap qarPerspective;

const int32_t qarPerspectiveTail[16] = {
    0,
    (1 << 28) / 1, (1 << 28) / 2, (1 << 28) / 3, (1 << 28) / 4, (1 << 28) / 5,
    (1 << 28) / 6, (1 << 28) / 7, (1 << 28) / 8, (1 << 28) / 9, (1 << 28) / 10,
    (1 << 28) / 11, (1 << 28) / 12, (1 << 28) / 13, (1 << 28) / 14, (1 << 28) / 15,
};

namespace {

inline uint16_t Half(uint16_t a, uint16_t b)
{
    return uint16_t(((a & 0xF7DE) + (b & 0xF7DE)) >> 1);
}

template <qarTexelOp Op>
inline void Put(uint16_t* d, uint16_t t)
{
    if constexpr (Op == qarTexelOp::Copy)
        *d = t;
    else if constexpr (Op == qarTexelOp::Half)
        *d = Half(t, *d);
    else if constexpr (Op == qarTexelOp::Additive)
        *d = qarDoubleSat[Half(t, *d)];
    else if constexpr (Op == qarTexelOp::Keyed) {
        if (t)
            *d = t;
    } else {
        if (t)
            *d = Half(t, *d);
    }
}

// Four pixels at once, lane i (bits 16i .. 16i + 15) holding pixel i. The masked halves of the
// 565 channels never carry into the next lane: (a & 0xF7DE) >> 1 + (b & 0xF7DE) >> 1 <= 0xF7DE.
constexpr uint64_t kLanes = 0x0001000100010001u;
static_assert(std::endian::native == std::endian::little, "pixel i of a word is lane i");

inline uint64_t Half4(uint64_t a, uint64_t b)
{
    return ((a >> 1) & (0x7BEF * kLanes)) + ((b >> 1) & (0x7BEF * kLanes));
}

// qarDoubleSat of each lane: a channel whose top bit is set saturates, the others double (red
// and green lose their lowest bit, as the table has it).
inline uint64_t DoubleSat4(uint64_t v)
{
    const uint64_t red = ((v >> 15) & kLanes) * 0xF800, green = ((v >> 10) & kLanes) * 0x07E0,
                   blue = ((v >> 4) & kLanes) * 0x001F;
    return ((v << 1) & (0xF7DE * kLanes)) | red | green | blue;
}

// The blending operations on four pixels (the keyed ones stay per pixel: skipping the store of a
// key texel is cheaper than blending it away).
template <qarTexelOp Op>
inline void Put4(uint16_t* d, uint64_t t)
{
    uint64_t out = t;
    if constexpr (Op == qarTexelOp::Half || Op == qarTexelOp::Additive) {
        uint64_t old;
        std::memcpy(&old, d, 8);
        out = Op == qarTexelOp::Half ? Half4(t, old) : DoubleSat4(Half4(t, old));
    }
    std::memcpy(d, &out, 8);
}

// The carry chain of one span. The three words (A = ufrac << 16, B = vfrac << 16 | uint,
// C = v >> 16) form the 96-bit number (v << 32 | u) << 16, and the texel index reads only its
// bits 32..47 and 64..79: so the chain is exactly the 64-bit sum P = v << 32 | u, P += dv << 32 | du.
struct Chain {
    uint64_t p, s;

    Chain(uint32_t u, uint32_t v, uint32_t du, uint32_t dv)
        : p((uint64_t(v) << 32) | u), s((uint64_t(dv) << 32) | du)
    {
    }
    void Step() { p += s; }
};

// General levels index with the masks cut to their low 16 bits (the same as cutting the index:
// (a & h) | (b & w) keeps only bits both sides allow); 256 x 256 levels take the two 8-bit
// coordinates directly.
template <bool Is256>
inline uint32_t Index(uint64_t p, uint32_t widthMask16, uint32_t heightMask16)
{
    if constexpr (Is256)
        return (uint32_t(p >> 48) & 0xFF00u) | (uint32_t(p >> 16) & 0xFFu);
    else
        return (uint32_t(p >> 48) & heightMask16) | (uint32_t(p >> 16) & widthMask16);
}

template <qarTexelOp Op, bool Is256>
inline void AffineRun(uint16_t* d, int n, Chain& k, const qarTexels& t)
{
    const uint16_t* tex = t.texels;
    const uint32_t wm = t.widthMaskLow & 0xFFFFu, hm = t.heightMaskTop & 0xFFFFu;
    const uint64_t s = k.s, s2 = 2 * s, s4 = 4 * s;
    uint64_t p0 = k.p, p1 = p0 + s;
    int quads = n >> 2;
    // d[i] = op(T(P + i S), d[i]), P = v << 32 | u: four pixels per iteration, then the rest
    while (quads--) {
        const uint64_t t0 = tex[Index<Is256>(p0, wm, hm)], t1 = tex[Index<Is256>(p1, wm, hm)];
        const uint64_t t2 = tex[Index<Is256>(p0 + s2, wm, hm)], t3 = tex[Index<Is256>(p1 + s2, wm, hm)];
        if constexpr (Op == qarTexelOp::Keyed || Op == qarTexelOp::KeyedHalf) {
            Put<Op>(d + 0, uint16_t(t0));
            Put<Op>(d + 1, uint16_t(t1));
            Put<Op>(d + 2, uint16_t(t2));
            Put<Op>(d + 3, uint16_t(t3));
        } else {
            Put4<Op>(d, t0 | t1 << 16 | t2 << 32 | t3 << 48);
        }
        p0 += s4, p1 += s4;
        d += 4;
    }
    for (int i = n & 3; i > 0; --i) {
        Put<Op>(d++, tex[Index<Is256>(p0, wm, hm)]);
        p0 += s;
    }
    k.p = p0;
}

inline bool Is256(const qarTexels& t)
{
    return t.widthMaskLow == 0xFFFF00FFu && t.heightMaskTop == 0xFF00u;
}

template <qarTexelOp Op, bool Big>
void AffineSpans(const qarTexels& t, int a)
{
    const uint32_t du = uint32_t(qarGradients[a].dx), dv = uint32_t(qarGradients[a + 1].dx);
    for (int s = 0; s < qarSpanCount; ++s) {
        const qarSpan& sp = qarSpans[s];
        if (sp.length <= 0)
            continue;
        Chain k(uint32_t(sp.attr[a]), uint32_t(sp.attr[a + 1]), du, dv);
        AffineRun<Op, Big>(reinterpret_cast<uint16_t*>(sp.dest), sp.length >> 1, k, t);
    }
}

template <qarTexelOp Op>
void AffineDispatch(const qarTexels& t, int a)
{
    if (Is256(t))
        AffineSpans<Op, true>(t, a);
    else
        AffineSpans<Op, false>(t, a);
}

template <qarTexelOp Op, bool Big>
void PerspectiveSpans(const qarTexels& t)
{
    const qarPerspectiveMap& p = qarPerspective;
    const double duz = qarGradients[0].dx * p.uScale;
    const double dvz = qarGradients[1].dx * p.vScale;
    const double dw = qarGradients[2].dx * p.wScale;
    const double duz16 = duz * 16, dvz16 = dvz * 16, dw16 = dw * 16;
    for (int s = 0; s < qarSpanCount; ++s) {
        const qarSpan& sp = qarSpans[s];
        if (sp.length <= 0)
            continue;
        uint16_t* d = reinterpret_cast<uint16_t*>(sp.dest);
        int n = sp.length >> 1;
        double uz = p.uOffset + sp.attr[0] * p.uScale;
        double vz = p.vOffset + sp.attr[1] * p.vScale;
        double w = p.wOffset + sp.attr[2] * p.wScale;
        // z = 1 / (1/z) in single precision, u = (u/z) z, v = (v/z) z
        auto exact = [&](int64_t& u, int64_t& v) {
            const float z = 1.0f / float(w);
            u = qarRoundToInt64(uz * double(z));
            v = qarRoundToInt64(vz * double(z));
        };
        // Moves to the end of the next segment (16 pixels, or the n < 16 of the tail).
        auto advance = [&](int m) {
            if (m == 16)
                uz += duz16, vz += dvz16, w += dw16;
            else
                uz += duz * m, vz += dvz * m, w += dw * m;
        };
        int64_t u0, v0, u1 = 0, v1 = 0;
        exact(u0, v0);
        if (n > 0) {
            advance(n >= 16 ? 16 : n);
            exact(u1, v1);
        }
        while (n >= 16) {
            // The next segment's division starts before this segment is drawn.
            int64_t u2 = 0, v2 = 0;
            const int rest = n - 16;
            if (rest > 0) {
                advance(rest >= 16 ? 16 : rest);
                exact(u2, v2);
            }
            Chain k(uint32_t(u0), uint32_t(v0), uint32_t((u1 - u0) >> 4), uint32_t((v1 - v0) >> 4));
            AffineRun<Op, Big>(d, 16, k, t);
            d += 16, n -= 16;
            u0 = u1, v0 = v1, u1 = u2, v1 = v2;
        }
        if (n > 0) {
            const int64_t r = qarPerspectiveTail[n];
            Chain k(uint32_t(u0), uint32_t(v0), uint32_t(((u1 - u0) * r) >> 28), uint32_t(((v1 - v0) * r) >> 28));
            AffineRun<Op, Big>(d, n, k, t);
        }
    }
}

}  // namespace

void qarFillFlat(uint16_t colour)
{
    for (int s = 0; s < qarSpanCount; ++s) {
        const qarSpan& sp = qarSpans[s];
        if (sp.length <= 0)
            continue;
        // d = c
        std::fill_n(reinterpret_cast<uint16_t*>(sp.dest), sp.length >> 1, colour);
    }
}

void qarFillFlatHalf(uint16_t colour)
{
    const uint16_t c = uint16_t((colour >> 1) & 0x7BEF);
    for (int s = 0; s < qarSpanCount; ++s) {
        const qarSpan& sp = qarSpans[s];
        if (sp.length <= 0)
            continue;
        uint16_t* d = reinterpret_cast<uint16_t*>(sp.dest);
        const int n = sp.length >> 1;
        // d = ((d >> 1) & 0x7BEF) + ((c >> 1) & 0x7BEF)
        for (int i = 0; i < n; ++i)
            d[i] = uint16_t(((d[i] >> 1) & 0x7BEF) + c);
    }
}

void qarFillAffine(const qarTexels& level, qarTexelOp op, int uAttr)
{
    if (uAttr < 0 || uAttr + 1 >= QAR_SPAN_ATTRIBUTES)
        return;
    switch (op) {
    case qarTexelOp::Copy: AffineDispatch<qarTexelOp::Copy>(level, uAttr); break;
    case qarTexelOp::Half: AffineDispatch<qarTexelOp::Half>(level, uAttr); break;
    case qarTexelOp::Additive: AffineDispatch<qarTexelOp::Additive>(level, uAttr); break;
    case qarTexelOp::Keyed: AffineDispatch<qarTexelOp::Keyed>(level, uAttr); break;
    case qarTexelOp::KeyedHalf: AffineDispatch<qarTexelOp::KeyedHalf>(level, uAttr); break;
    }
}

void qarFillPerspective(const qarTexels& level, qarTexelOp op)
{
    const bool big = Is256(level);
    if (op == qarTexelOp::Keyed)
        big ? PerspectiveSpans<qarTexelOp::Keyed, true>(level) : PerspectiveSpans<qarTexelOp::Keyed, false>(level);
    else
        big ? PerspectiveSpans<qarTexelOp::Copy, true>(level) : PerspectiveSpans<qarTexelOp::Copy, false>(level);
}

void qarFillMirrorCopy(const uint8_t* image, int32_t imagePitch, int32_t imageRows, const uint8_t* origin,
                       int32_t screenPitch)
{
    if (!image || imagePitch <= 0 || imageRows <= 0 || screenPitch <= 0)
        return;
    for (int s = 0; s < qarSpanCount; ++s) {
        const qarSpan& sp = qarSpans[s];
        if (sp.length <= 0)
            continue;
        const int64_t offset = int64_t(reinterpret_cast<uintptr_t>(sp.dest)) - int64_t(reinterpret_cast<uintptr_t>(origin));
        int64_t row = offset / screenPitch;
        int64_t column = offset - row * screenPitch;
        if (column < 0)
            column += screenPitch, --row;
        if (row < 0 || row >= imageRows || column >= imagePitch)
            continue;
        const int64_t bytes = std::min<int64_t>(sp.length, imagePitch - column);
        // d = image[row * imagePitch + column + i]
        std::memcpy(sp.dest, image + row * imagePitch + column, size_t(bytes));
    }
}
