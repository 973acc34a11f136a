#pragma once
// The span fillers' shared pieces, for the portable fillers (qarSpanFillers.cpp) and the files of
// the instruction-set paths: texture coordinates stepped as one carry chain (u, 32 bits, sits
// below v in one 64-bit word, so u is 16.16 in texels and its integer overflow carries into v's
// fraction, exactly as the add-with-carry chain of three 32-bit words would), the texel index,
// and the per-pixel operations. Everything defined here has internal linkage: each file that
// includes it keeps its own build of it, compiled with that file's instruction set.
#include "raster/qarSpanFillers.h"

#include <bit>
#include <cstdint>
#include <cstring>

// The fillers of one path: the affine ones by qarTexelOp (uAttr: the attribute of u), the
// perspective ones for Copy and Keyed.
using qarAffineFill = void (*)(const qarTexels& level, int uAttr);
using qarPerspectiveFill = void (*)(const qarTexels& level);

// The table of a path's affine fillers from a template over the operation.
#define QAR_AFFINE_TABLE(F)                                                                      \
    {                                                                                            \
        F<qarTexelOp::Copy>, F<qarTexelOp::Half>, F<qarTexelOp::Additive>, F<qarTexelOp::Keyed>, \
            F<qarTexelOp::KeyedHalf>                                                             \
    }

#if QAR_X86_PATHS
extern const qarAffineFill qarAffineFillsAvx2[5];              // qarSpanFillersAvx2.cpp
extern const qarPerspectiveFill qarPerspectiveFillsAvx2[2];    // qarSpanFillersAvx2.cpp
extern const qarAffineFill qarAffineFillsAvx512[5];            // qarSpanFillersAvx512.cpp
extern const qarPerspectiveFill qarPerspectiveFillsAvx512[2];  // qarSpanFillersAvx512.cpp
#endif

namespace {

// u and v as one 64-bit word, v in the upper half: P = v << 32 | u (the vector paths step both
// coordinates with one add).
[[gnu::always_inline]] inline uint64_t PackVU(int32_t u, int32_t v)
{
    return (uint64_t(uint32_t(v)) << 32) | uint32_t(u);
}

inline uint16_t Half(uint16_t a, uint16_t b) { return uint16_t(((a & 0xF7DE) + (b & 0xF7DE)) >> 1); }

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

    Chain(uint32_t u, uint32_t v, uint32_t du, uint32_t dv) : p((uint64_t(v) << 32) | u), s((uint64_t(dv) << 32) | du)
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

inline bool Is256(const qarTexels& t) { return t.widthMaskLow == 0xFFFF00FFu && t.heightMaskTop == 0xFF00u; }

// The perspective mapper's points in drawing order, for the paths that divide several at once:
// each span's start, then the end of each of its segments (16 pixels, or the n < 16 of its
// tail), with the running u/z, v/z, 1/z of the spans' starts and segments summed one by one as
// the portable mapper sums them.
struct PerspectivePoints {
    double duz, dvz, dw, duz16, dvz16, dw16;  // steps per pixel and per 16 pixels
    double uz = 0, vz = 0, w = 0;             // the last point
    int span = -1, left = 0;                  // the span being cut into segments, and its pixels not yet cut
    uint16_t* d = nullptr;                    // its next pixel

    PerspectivePoints()
    {
        const qarPerspectiveMap& p = qarPerspective;
        duz = qarGradients[0].dx * p.uScale;
        dvz = qarGradients[1].dx * p.vScale;
        dw = qarGradients[2].dx * p.wScale;
        duz16 = duz * 16, dvz16 = dvz * 16, dw16 = dw * 16;
    }

    // Moves to the next point: returns the pixels of the segment it ends (its first pixel in
    // first), 0 for a span's start, -1 after the last span.
    [[gnu::always_inline]] int Next(uint16_t*& first)
    {
        if (left <= 0) {
            const qarPerspectiveMap& p = qarPerspective;
            while (++span < qarSpanCount) {
                const qarSpan& sp = qarSpans[span];
                if (sp.length > 0) {
                    d = reinterpret_cast<uint16_t*>(sp.dest);
                    left = sp.length >> 1;
                    uz = p.uOffset + sp.attr[0] * p.uScale;
                    vz = p.vOffset + sp.attr[1] * p.vScale;
                    w = p.wOffset + sp.attr[2] * p.wScale;
                    return 0;
                }
            }
            span = qarSpanCount;
            return -1;
        }
        const int n = left >= 16 ? 16 : left;
        if (n == 16)
            uz += duz16, vz += dvz16, w += dw16;
        else
            uz += duz * n, vz += dvz * n, w += dw * n;
        first = d;
        left -= n;
        d += n;
        return n;
    }
};

}  // namespace
