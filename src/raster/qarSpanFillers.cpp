// The span fillers' portable path, and the choice of the textured fillers' paths (the processor
// dispatch's affine and perspective fillers). This file is built without floating-point
// contraction: the perspective mapper's sums and products round as written.
#include "raster/qarSpanFillers.h"

#include "core/qarProcessor.h"
#include "raster/qarSpanFillerKernels.h"

#include <algorithm>
#include <cstring>

// Entry n turns a tail's change over n pixels into its step per pixel: multiply, then shift right
// by 28. The entries are rounded down, so a step can fall just short: for n = 3 the entry is
// 89478485, and a change of 196608 gives 65535, not 65536. Entry 0 lets n index the table directly
// and is not read by the mapper here.
const int32_t qarPerspectiveTail[16] = {
    0,
    (1 << 28) / 1,
    (1 << 28) / 2,
    (1 << 28) / 3,
    (1 << 28) / 4,
    (1 << 28) / 5,
    (1 << 28) / 6,
    (1 << 28) / 7,
    (1 << 28) / 8,
    (1 << 28) / 9,
    (1 << 28) / 10,
    (1 << 28) / 11,
    (1 << 28) / 12,
    (1 << 28) / 13,
    (1 << 28) / 14,
    (1 << 28) / 15,
};

namespace {

template <qarTexelOp Op, bool Big>
void AffineSpans(const qarTexels& t, int a)
{
    // Going through uint32_t keeps a negative u step from sign-extending into the upper half of
    // the chain's word, where v's step sits.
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
void AffinePortable(const qarTexels& t, int a)
{
    // The level's shape is tested once per call, so the index form is fixed at compile time inside
    // the pixel loops. Both forms pick the same texels for a 256 x 256 level.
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
            // 1/z is narrowed to float before the division, while the products stay double. The
            // AVX2 path rounds at the same places, so a change here alone would make the two paths
            // draw different pixels.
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
        // exact and advance share the running uz, vz and w by reference, so the start must be
        // taken before the first advance.
        exact(u0, v0);
        if (n > 0) {
            advance(n >= 16 ? 16 : n);
            exact(u1, v1);
        }
        while (n >= 16) {
            // The next segment's division starts before this segment is drawn.
            int64_t u2 = 0, v2 = 0;
            // The look-ahead is sized by what remains after this segment. A span of 40 pixels
            // advances by 16 before the loop, then by 16 and 8 inside it, and leaves 8 pixels to
            // the tail. With rest 0, u2 and v2 stay 0 and are not drawn from.
            const int rest = n - 16;
            if (rest > 0) {
                advance(rest >= 16 ? 16 : rest);
                exact(u2, v2);
            }
            // Each segment restarts from its own divided point, so the fraction lost by >> 4 does
            // not build up along the span.
            Chain k(uint32_t(u0), uint32_t(v0), uint32_t((u1 - u0) >> 4), uint32_t((v1 - v0) >> 4));
            AffineRun<Op, Big>(d, 16, k, t);
            d += 16, n -= 16;
            u0 = u1, v0 = v1, u1 = u2, v1 = v2;
        }
        if (n > 0) {
            // n is 1 to 15 here, inside the table. r is 64 bits wide so that the products below
            // are not formed in 32 bits.
            const int64_t r = qarPerspectiveTail[n];
            Chain k(uint32_t(u0), uint32_t(v0), uint32_t(((u1 - u0) * r) >> 28), uint32_t(((v1 - v0) * r) >> 28));
            AffineRun<Op, Big>(d, n, k, t);
        }
    }
}

template <qarTexelOp Op>
void PerspectivePortable(const qarTexels& t)
{
    if (Is256(t))
        PerspectiveSpans<Op, true>(t);
    else
        PerspectiveSpans<Op, false>(t);
}

// The textured fillers of the path in use, by operation (the portable ones until the dispatch
// has chosen).
constexpr qarAffineFill kAffinePortable[5] = QAR_AFFINE_TABLE(AffinePortable);
constexpr qarPerspectiveFill kPerspectivePortable[2] = {PerspectivePortable<qarTexelOp::Copy>,
                                                        PerspectivePortable<qarTexelOp::Keyed>};
// constinit puts the portable fillers in place before any dynamic initialiser runs. The order must
// follow qarTexelOp, whose value is the index in qarFillAffine.
constinit qarAffineFill gAffine[5] = QAR_AFFINE_TABLE(AffinePortable);
constinit qarPerspectiveFill gPerspective[2] = {PerspectivePortable<qarTexelOp::Copy>,
                                                PerspectivePortable<qarTexelOp::Keyed>};

void SelectAffine(qarPath path)
{
    const qarAffineFill* table = kAffinePortable;
#if QAR_X86_PATHS
    if (path == qarPath::Avx512)
        table = qarAffineFillsAvx512;
    else if (path == qarPath::Avx2)
        table = qarAffineFillsAvx2;
#endif
    std::copy(table, table + 5, gAffine);
}

void SelectPerspective(qarPath path)
{
    const qarPerspectiveFill* table = kPerspectivePortable;
#if QAR_X86_PATHS
    if (path == qarPath::Avx512)
        table = qarPerspectiveFillsAvx512;
    else if (path == qarPath::Avx2)
        table = qarPerspectiveFillsAvx2;
#endif
    std::copy(table, table + 2, gPerspective);
}

// The initialiser is run for its side effect. Because of &&, the perspective selector is
// registered only if the first registration returns true.
[[maybe_unused]] const bool kRegistered = qarRegisterKernel(qarKernel::AffineFillers, SelectAffine) &&
                                          qarRegisterKernel(qarKernel::PerspectiveFillers, SelectPerspective);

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
    // The mask clears the bits that the shift moves into a neighbouring channel, so the sums below
    // cannot carry across channels. White over white gives 0x7BEF + 0x7BEF = 0xF7DE.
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
    // Both uAttr and uAttr + 1 are read as attributes and as gradients, so the pair must fit;
    // otherwise nothing is drawn.
    if (uAttr < 0 || uAttr + 1 >= QAR_SPAN_ATTRIBUTES)
        return;
    if (uint32_t(op) <= uint32_t(qarTexelOp::KeyedHalf))
        gAffine[int(op)](level, uAttr);
}

// Any operation other than Keyed is drawn as Copy.
void qarFillPerspective(const qarTexels& level, qarTexelOp op) { gPerspective[op == qarTexelOp::Keyed ? 1 : 0](level); }

void qarFillMirrorCopy(const uint8_t* image, int32_t imagePitch, int32_t imageRows, const uint8_t* origin,
                       int32_t screenPitch)
{
    if (!image || imagePitch <= 0 || imageRows <= 0 || screenPitch <= 0)
        return;
    for (int s = 0; s < qarSpanCount; ++s) {
        const qarSpan& sp = qarSpans[s];
        if (sp.length <= 0)
            continue;
        const int64_t offset =
            int64_t(reinterpret_cast<uintptr_t>(sp.dest)) - int64_t(reinterpret_cast<uintptr_t>(origin));
        int64_t row = offset / screenPitch;
        int64_t column = offset - row * screenPitch;
        // Division truncates toward zero, so an address before origin needs this step down to its
        // true row. With a pitch of 1280, offset -10 gives row 0, column -10, which becomes row
        // -1, column 1270 and is skipped below.
        if (column < 0)
            column += screenPitch, --row;
        if (row < 0 || row >= imageRows || column >= imagePitch)
            continue;
        // Cuts the copy at the end of the image row: column 1200 of a 1280-byte row leaves 80
        // bytes of a 200-byte span.
        const int64_t bytes = std::min<int64_t>(sp.length, imagePitch - column);
        // d = image[row * imagePitch + column + i]
        std::memcpy(sp.dest, image + row * imagePitch + column, size_t(bytes));
    }
}
