// The span fillers' AVX-512 path (F, BW, DQ, VL, VBMI with BMI1 and BMI2): the affine fillers
// sixteen pixels at a time from blocks of the level held in registers, and the perspective
// fillers with eight segments' divisions at once. The same pixels as the portable fillers.
#include "core/qarKernelMath.h"
#include "raster/qarSpanFillerKernels.h"

#include <immintrin.h>

// GCC 12's intrinsics start many results from an "undefined" vector, which its flow analysis
// then reports as possibly uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

// The AVX-512 paths read the level in aligned blocks of 64 texels (a row of a 64-wide level, a
// quarter of a 256-wide row, two rows of a 32-wide level): one permutation of a block's two
// 32-texel halves gives every pixel whose texel lies in it, so coordinates wrap inside a block
// for nothing. Sixteen pixels take the block of their first pixel, then those of the blocks their
// steps can reach: along the rows (row groups of narrow levels) in the steps' direction, and in
// levels wider than 64 also along the 64-texel column groups of each row. How many blocks that is
// is decided once per affine call from the steps (blocks no pixel lies in cost time only), and
// per perspective segment of a narrow level from its first pixel and steps. Wide levels whose
// pixels stay in one row read just the 32-texel run they cover instead. Steps that reach more
// blocks than a gather costs are gathered.
constexpr int kGatherBlocks = 12;
// Affine calls whose spans are all shorter than this many pixels take AffineShortSpans512.
constexpr int kShortSpan512 = 16;

// Sixteen pixels at a time: lane i of lo (i < 8) or hi (i >= 8) holds P + i S of pixel i.
struct Sampler512 {
    __m512i pick;                       // one permutation of lo:hi gives words 0..15: u >> 16 of pixel i, words
                                        // 16..31: v >> 16 (256 x 256: bytes 2i, 2i + 1, the index itself)
    __m256i widthMask;                  // wm: the raw index (wm & u) | (~wm & v) holds the index in its low six
                                        // bits and in its bits under blockBits; the bits above the level's are
                                        // cut where they are used
    __m256i blockBits;                  // (wm | hm) & ~63: the bits that name a pixel's block
    __m256i indexMask;                  // wm | hm
    __m512i pick32;                     // for the gather: dword i = u >> 16 | (v >> 16) << 16 of pixel i (256 x 256:
                                        // the index itself)
    __m512i widthMask32, heightMask32;  // wm, hm in 32-bit lanes
    __m512i last;                       // index of the level's last texel: its 32-bit gather read would reach
    __m512i lastTexel;                  // past the level, so it is taken from here
    const uint16_t* texels;
    const uint16_t* blocks;              // the level, or `small` for levels under 64 texels
    uint64_t blockOf;                    // the bits of P that form the block number (the index bits from bit 6
                                         // up): block = pext(P, blockOf)
    uint32_t blockLast;                  // blocks in the level - 1
    uint32_t rowShift;                   // 48 + max(log2 width, 6): P >> rowShift counts blocks (narrow
                                         // levels) or rows (wide ones)
    uint32_t columnBits;                 // wide levels: log2 of the column groups in a row; 0: narrow level
    uint32_t widthMask16, heightMask16;  // wm, hm
    alignas(64) uint16_t small[64];      // levels under 64 texels, repeated: small[i] = texel[i & (size - 1)]
};

// The byte permutations of Sampler512::pick and pick32, fixed per kind of level (see there).
struct PickTables {
    alignas(64) uint8_t pick[64];
    alignas(64) uint8_t pick32[64];
};

constexpr PickTables MakePickTables(bool is256)
{
    PickTables t{};
    for (int j = 0; j < 16; ++j) {
        if (is256) {
            // index j = P_j byte 2 (u bits 16..23) | P_j byte 7 (v bits 24..31) << 8
            t.pick[2 * j] = uint8_t(8 * j + 2), t.pick[2 * j + 1] = uint8_t(8 * j + 7);
            t.pick32[4 * j] = uint8_t(8 * j + 2), t.pick32[4 * j + 1] = uint8_t(8 * j + 7);
        } else {
            // word j = P_j word 1 (u >> 16), word 16 + j = P_j word 3 (v >> 16); dword j = both
            t.pick[2 * j] = uint8_t(4 * j + 1), t.pick[32 + 2 * j] = uint8_t(4 * j + 3);
            t.pick32[4 * j] = uint8_t(4 * j + 1), t.pick32[4 * j + 2] = uint8_t(4 * j + 3);
        }
    }
    return t;
}

// The word permutations' entries are little-endian words (all below 64: high bytes 0), the byte
// permutations' single bytes.
constexpr PickTables kPick[2] = {MakePickTables(false), MakePickTables(true)};

template <bool Is256>
void MakeSampler512(Sampler512& s, const qarTexels& t)
{
    const uint32_t wm = t.widthMaskLow & 0xFFFFu, hm = t.heightMaskTop & 0xFFFFu, last = (wm | hm) & 0xFFFFu;
    const int widthBits = ~wm ? __builtin_ctz(~wm) : 32;  // the low one bits of wm
    s.pick = _mm512_load_si512(kPick[Is256].pick);
    s.pick32 = _mm512_load_si512(kPick[Is256].pick32);
    s.widthMask32 = _mm512_set1_epi32(int32_t(wm));
    s.heightMask32 = _mm512_set1_epi32(int32_t(hm));
    s.widthMask = _mm256_set1_epi16(short(wm));
    s.blockBits = _mm256_set1_epi16(short(last & ~63u));
    s.indexMask = _mm256_set1_epi16(short(last));
    s.last = _mm512_set1_epi32(int32_t(last));
    s.lastTexel = _mm512_set1_epi32(t.texels[last]);
    s.texels = t.texels;
    // index bit b (b >= 6) is P bit 16 + b under log2 width, P bit 48 + b from there
    const uint32_t columns = widthBits >= 16 ? 0xFFFFu : (1u << widthBits) - 1;
    s.blockOf = (uint64_t(last & columns & ~63u) << 16) | (uint64_t(last & ~columns & ~63u) << 48);
    s.blockLast = last >> 6;
    s.widthMask16 = wm, s.heightMask16 = hm;
    s.rowShift = 48 + uint32_t(qarMax(widthBits, 6));
    s.columnBits = uint32_t(qarMax(widthBits - 6, 0));
    s.blocks = t.texels;
    if (last < 63) {
        for (uint32_t i = 0; i < 64; ++i)
            s.small[i] = t.texels[i & last];
        s.blocks = s.small;
    }
}

// The blocks sixteen pixels of step S may reach, from the steps alone: narrow levels, the row
// groups that fifteen steps can cross, plus one; wide levels, the column groups so counted (the
// rows follow from the first and last pixels). 0: gather.
[[gnu::always_inline]] inline int Reach(uint64_t S, const Sampler512& s)
{
    if (s.blockLast == 0)
        return 1;
    const uint64_t a = int64_t(S) < 0 ? 0 - S : S;
    if (a >= uint64_t(1) << 58)
        return 0;
    const int rows = 2 + int((a * 15) >> s.rowShift);
    if (s.columnBits == 0)
        return rows <= kGatherBlocks ? qarMin(rows, int(s.blockLast) + 1) : 0;
    const int32_t su = int32_t(uint32_t(S));
    const int columns = 2 + int((uint64_t(su < 0 ? -int64_t(su) : su) * 15) >> 22);
    return rows * columns <= kGatherBlocks ? columns : 0;
}

// The blocks the first n pixels of a narrow level's span reach (P = p, step S): the row groups
// from the first pixel's to the last's, exactly (a short span reaches far fewer than sixteen
// pixels of its steps would). 0: gather.
[[gnu::always_inline]] inline int NarrowReach(uint64_t p, uint64_t S, int n, const Sampler512& s)
{
    if (s.blockLast == 0)
        return 1;
    const uint64_t a = int64_t(S) < 0 ? 0 - S : S;
    if (a >= uint64_t(1) << 58)
        return 0;
    const uint64_t rowLow = (uint64_t(1) << s.rowShift) - 1;
    const int64_t crossed = (int64_t(p & rowLow) + int64_t(n - 1) * int64_t(S)) >> s.rowShift;
    const int64_t exact = 1 + (crossed < 0 ? -crossed : crossed);
    return exact > kGatherBlocks ? 0 : int(qarMin<int64_t>(exact, int64_t(s.blockLast) + 1));
}

// kRel[r]: r blocks on, in the units of blockBits.
alignas(32) constexpr uint16_t kRel[16][16] = {
#define QAR_REL(r)                                                                                              \
    {                                                                                                           \
        r * 64, r * 64, r * 64, r * 64, r * 64, r * 64, r * 64, r * 64, r * 64, r * 64, r * 64, r * 64, r * 64, \
            r * 64, r * 64, r * 64                                                                              \
    }
    QAR_REL(0), QAR_REL(1), QAR_REL(2),  QAR_REL(3),  QAR_REL(4),  QAR_REL(5),  QAR_REL(6),  QAR_REL(7),
    QAR_REL(8), QAR_REL(9), QAR_REL(10), QAR_REL(11), QAR_REL(12), QAR_REL(13), QAR_REL(14), QAR_REL(15),
#undef QAR_REL
};

// The raw indices of the sixteen pixels (see Sampler512::widthMask).
template <bool Is256>
[[gnu::always_inline]] inline __m256i Index16(__m512i lo, __m512i hi, const Sampler512& s)
{
    if constexpr (Is256)
        return _mm512_castsi512_si256(_mm512_permutex2var_epi8(lo, s.pick, hi));
    const __m512i x = _mm512_permutex2var_epi16(lo, s.pick, hi);
    // wm ? u : v, bit by bit
    return _mm256_ternarylogic_epi32(s.widthMask, _mm512_castsi512_si256(x), _mm512_extracti64x4_epi64(x, 1), 0xCA);
}

// The texels of block b for every lane of index.
[[gnu::always_inline]] inline __m256i Block(uint64_t b, __m256i index, const Sampler512& s)
{
    const uint16_t* texels = s.blocks + b * 64;
    return _mm512_castsi512_si256(_mm512_permutex2var_epi16(_mm512_loadu_si512(texels), _mm512_castsi256_si512(index),
                                                            _mm512_loadu_si512(texels + 32)));
}

// t, with the lanes whose block is b (blocks: index & blockBits) taken from block b.
[[gnu::always_inline]] inline __m256i Merge(__m256i t, uint64_t b, __m256i index, __m256i blocks, const Sampler512& s)
{
    const __mmask16 in = _mm256_cmpeq_epi16_mask(blocks, _mm256_set1_epi16(short(b << 6)));
    return _mm256_mask_mov_epi16(t, in, Block(b, index, s));
}

// Wide levels, pixels under 31 texels apart along one row (of the first pixel, P = p): the 32
// texels from the first pixel's on in the direction of the steps (kept inside the level; texels
// of the next or previous row in them are no pixel's), and for pixels that wrap past the row's
// end the 32 at its other end. Wide levels do not stay in the cache: only what the pixels need is
// read.
template <bool Is256>
[[gnu::always_inline]] inline __m256i Window16(__m256i index, uint64_t p, bool forward, int n, const Sampler512& s)
{
    const uint32_t i0 = (uint32_t(p >> 48) & s.heightMask16) | (uint32_t(p >> 16) & s.widthMask16);
    const uint32_t last = s.heightMask16 | s.widthMask16;
    // both ends computed, one chosen: no branch on the direction
    const uint32_t ahead = qarMin(i0, last - 31), behind = uint32_t(qarMax(int32_t(i0) - 31, 0));
    const uint32_t base = forward ? ahead : behind;
    const __m256i at = Is256 ? index : _mm256_and_si256(index, s.indexMask);
    const __m256i rel = _mm256_sub_epi16(at, _mm256_set1_epi16(short(base)));
    const __mmask16 inside = _mm256_cmplt_epu16_mask(rel, _mm256_set1_epi16(32));
    __m256i t = _mm512_castsi512_si256(
        _mm512_permutexvar_epi16(_mm512_castsi256_si512(rel), _mm512_loadu_si512(s.texels + base)));
    const __mmask16 live = __mmask16((2u << (n - 1)) - 1);
    if ((inside & live) != live) {
        const uint32_t other = (i0 & ~s.widthMask16) + (forward ? 0 : s.widthMask16 - 31);
        const __m256i rel2 = _mm256_sub_epi16(at, _mm256_set1_epi16(short(other)));
        t = _mm256_mask_mov_epi16(_mm512_castsi512_si256(_mm512_permutexvar_epi16(
                                      _mm512_castsi256_si512(rel2), _mm512_loadu_si512(s.texels + other))),
                                  inside, t);
    }
    return t;
}

// The texels of the first n (1..16) pixels of lo:hi (P = p, step S), reaching `reach` blocks
// (see Reach; 0: gathered). Lanes from n on are not read.
template <bool Is256, bool Narrow = false>
[[gnu::always_inline]] inline __m256i Fetch16(__m512i lo, __m512i hi, uint64_t p, uint64_t step, int n, int reach,
                                              const Sampler512& s)
{
    if (reach == 0) {
        __m512i at;
        if constexpr (Is256) {
            at = _mm512_maskz_permutex2var_epi8(0x3333333333333333ull, lo, s.pick32, hi);
        } else {
            const __m512i x = _mm512_permutex2var_epi16(lo, s.pick32, hi);
            // (x >> 16 & hm) | (x & wm)
            at = _mm512_ternarylogic_epi32(_mm512_srli_epi32(x, 16), s.heightMask32, _mm512_and_si512(x, s.widthMask32),
                                           0xEA);
        }
        const __mmask16 read = __mmask16((2u << (n - 1)) - 1) & _mm512_cmpneq_epi32_mask(at, s.last);
        return _mm512_cvtepi32_epi16(_mm512_mask_i32gather_epi32(s.lastTexel, read, at, s.texels, 2));
    }
    const __m256i index = Index16<Is256>(lo, hi, s);
    const uint64_t first = _pext_u64(p, s.blockOf);
    const __m256i blocks = _mm256_and_si256(index, s.blockBits);
    if (Narrow || s.columnBits == 0) {
        // narrow levels: the first pixel's block and the next reach - 1 (row groups) in the
        // direction of the steps; rel: how many blocks on each pixel's is, times 64
        const __m256i at = _mm256_broadcastw_epi16(_mm256_castsi256_si128(blocks));
        const bool back = int64_t(step) < 0;
        const uint64_t towards = back ? ~uint64_t(0) : 1;
        __m256i t = Block(first, index, s);
        if (reach <= 2) {
            if (reach == 2)
                t = _mm256_mask_mov_epi16(t, _mm256_cmpneq_epi16_mask(blocks, at),
                                          Block((first + towards) & s.blockLast, index, s));
            return t;
        }
        const __m256i rel =
            _mm256_and_si256(back ? _mm256_sub_epi16(at, blocks) : _mm256_sub_epi16(blocks, at), s.blockBits);
        for (int r = 1; r < reach; ++r) {
            const __mmask16 in =
                _mm256_cmpeq_epi16_mask(rel, _mm256_load_si256(reinterpret_cast<const __m256i*>(kRel[r])));
            t = _mm256_mask_mov_epi16(t, in, Block((first + r * towards) & s.blockLast, index, s));
        }
        return t;
    }
    // wide levels: `reach` column groups along the steps in every row from the first pixel's to
    // the last's
    const uint64_t rowLow = (uint64_t(1) << s.rowShift) - 1;
    const int64_t rows = (int64_t(p & rowLow) + int64_t(n - 1) * int64_t(step)) >> s.rowShift;
    const uint64_t columnStep = int32_t(uint32_t(step)) < 0 ? ~uint64_t(0) : 1;
    const uint64_t columnLast = (uint64_t(1) << s.columnBits) - 1;
    if (rows == 0) {
        const int32_t su = int32_t(uint32_t(step));
        if (int64_t(su < 0 ? -int64_t(su) : su) * (n - 1) < (int64_t(31) << 16)) {
            return Window16<Is256>(index, p, su >= 0, n, s);
        }
        __m256i t = Block(first, index, s);
        for (int y = 1; y < reach; ++y)
            t = Merge(t, (first & ~columnLast) | ((first + y * columnStep) & columnLast), index, blocks, s);
        return t;
    }
    __m256i t = Block(first, index, s);
    const uint64_t rowStep = rows < 0 ? ~uint64_t(0) << s.columnBits : uint64_t(1) << s.columnBits;
    for (int64_t x = 0, last = rows < 0 ? -rows : rows; x <= last; ++x) {
        const uint64_t row = (first + x * rowStep) & ~columnLast;
        for (int y = x == 0 ? 1 : 0; y < reach; ++y)
            t = Merge(t, (row | ((first + y * columnStep) & columnLast)) & s.blockLast, index, blocks, s);
    }
    return t;
}

// qarDoubleSat of each lane (see DoubleSat4): the top bit of each channel, moved to bit 15 and
// spread by an arithmetic shift, fills the channel.
[[gnu::always_inline]] inline __m256i DoubleSat16(__m256i v)
{
    __m256i out = _mm256_and_si256(_mm256_slli_epi16(v, 1), _mm256_set1_epi16(short(0xF7DE)));
    out = _mm256_ternarylogic_epi32(_mm256_srai_epi16(v, 15), _mm256_set1_epi16(short(0xF800)), out, 0xEA);
    out =
        _mm256_ternarylogic_epi32(_mm256_srai_epi16(_mm256_slli_epi16(v, 5), 15), _mm256_set1_epi16(0x07E0), out, 0xEA);
    return _mm256_ternarylogic_epi32(_mm256_srai_epi16(_mm256_slli_epi16(v, 11), 15), _mm256_set1_epi16(0x001F), out,
                                     0xEA);
}

// op(t, d) on sixteen pixels; only the lanes in live are read and written (Full: all of them).
template <qarTexelOp Op, bool Full>
[[gnu::always_inline]] inline void Put16(uint16_t* d, __m256i t, __mmask16 live)
{
    constexpr bool keyed = Op == qarTexelOp::Keyed || Op == qarTexelOp::KeyedHalf;
    __m256i old = _mm256_setzero_si256(), out = t;
    if constexpr (Op != qarTexelOp::Copy && Op != qarTexelOp::Keyed)
        old = Full ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d)) : _mm256_maskz_loadu_epi16(live, d);
    if constexpr (Op != qarTexelOp::Copy && Op != qarTexelOp::Keyed) {
        const __m256i m = _mm256_set1_epi16(short(0xF7DE));
        // the masked halves have bit 0 clear, so the rounding average is the plain one
        out = _mm256_avg_epu16(_mm256_and_si256(t, m), _mm256_and_si256(old, m));
        if constexpr (Op == qarTexelOp::Additive)
            out = DoubleSat16(out);
    }
    // the keyed operations store under the mask of their non-zero texels
    if constexpr (keyed)
        _mm256_mask_storeu_epi16(d, live & _mm256_test_epi16_mask(t, t), out);
    else if constexpr (Full)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), out);
    else
        _mm256_mask_storeu_epi16(d, live, out);
}

// i S for i = 0..7.
[[gnu::always_inline]] inline __m512i Lanes8(uint64_t s)
{
    return _mm512_mullo_epi64(_mm512_set1_epi64(int64_t(s)), _mm512_setr_epi64(0, 1, 2, 3, 4, 5, 6, 7));
}

// Fetch16 for narrow levels whose steps reach two blocks: the first pixel's and the next one in
// the direction of the steps (towards: +-1).
template <bool Is256>
[[gnu::always_inline]] inline __m256i Fetch16Two(__m512i lo, __m512i hi, uint64_t p, uint64_t towards,
                                                 const Sampler512& s)
{
    const __m256i index = Index16<Is256>(lo, hi, s);
    const uint64_t first = _pext_u64(p, s.blockOf);
    const __m256i blocks = _mm256_and_si256(index, s.blockBits);
    const __mmask16 other = _mm256_cmpneq_epi16_mask(blocks, _mm256_broadcastw_epi16(_mm256_castsi256_si128(blocks)));
    return _mm256_mask_mov_epi16(Block(first, index, s), other, Block((first + towards) & s.blockLast, index, s));
}

// The affine spans with one way of fetching for all (Route 1: Fetch16Two; 2: Window16 wherever
// the sixteen pixels stay in their row; 0: Fetch16).
template <qarTexelOp Op, bool Is256, int Route>
[[gnu::always_inline]] inline void AffineLoop512(uint64_t s, int reach, const Sampler512& smp, int a)
{
    const __m512i lanes = Lanes8(s), s8 = _mm512_set1_epi64(int64_t(s * 8)), s16 = _mm512_set1_epi64(int64_t(s * 16));
    const uint64_t towards = int64_t(s) < 0 ? ~uint64_t(0) : 1;
    const uint64_t rowLow = (uint64_t(1) << smp.rowShift) - 1, s15 = 15 * s;
    const bool forward = int32_t(uint32_t(s)) >= 0;
    for (int i = 0; i < qarSpanCount; ++i) {
        const qarSpan& sp = qarSpans[i];
        if (sp.length <= 0)
            continue;
        uint16_t* d = reinterpret_cast<uint16_t*>(sp.dest);
        int n = sp.length >> 1;
        uint64_t p = PackVU(sp.attr[a], sp.attr[a + 1]);
        __m512i lo = _mm512_add_epi64(_mm512_set1_epi64(int64_t(p)), lanes), hi = _mm512_add_epi64(lo, s8);
        if constexpr (Route == 2) {
            // spans that stay in one row: every block of sixteen in its run
            if (n >= 16 && (int64_t(p & rowLow) + int64_t(n - 1) * int64_t(s)) >> smp.rowShift == 0) {
                for (; n >= 16; n -= 16, d += 16, p += 16 * s) {
                    Put16<Op, true>(d, Window16<Is256>(Index16<Is256>(lo, hi, smp), p, forward, 16, smp), 0xFFFF);
                    lo = _mm512_add_epi64(lo, s16), hi = _mm512_add_epi64(hi, s16);
                }
            }
        }
        // d[i] = op(T(P + i S), d[i]), P = v << 32 | u: sixteen pixels per iteration, then the rest
        for (; n >= 16; n -= 16, d += 16, p += 16 * s) {
            if constexpr (Route == 1) {
                Put16<Op, true>(d, Fetch16Two<Is256>(lo, hi, p, towards, smp), 0xFFFF);
            } else if constexpr (Route == 2) {
                if ((int64_t(p & rowLow) + int64_t(s15)) >> smp.rowShift == 0)
                    Put16<Op, true>(d, Window16<Is256>(Index16<Is256>(lo, hi, smp), p, forward, 16, smp), 0xFFFF);
                else
                    Put16<Op, true>(d, Fetch16<Is256>(lo, hi, p, s, 16, reach, smp), 0xFFFF);
            } else
                Put16<Op, true>(d, Fetch16<Is256>(lo, hi, p, s, 16, reach, smp), 0xFFFF);
            lo = _mm512_add_epi64(lo, s16), hi = _mm512_add_epi64(hi, s16);
        }
        // the last 1..15 pixels (all of a short span's): narrow levels read just the blocks
        // between its first and last pixel
        if (n > 0) {
            const int tail = smp.columnBits == 0 ? NarrowReach(p, s, n, smp) : reach;
            Put16<Op, false>(d, Fetch16<Is256>(lo, hi, p, s, n, tail, smp), __mmask16((1u << n) - 1));
        }
    }
}

// Polygons of short spans only: one pixel at a time, the texel index taken from P by one bit
// extraction (the bits of u under the width mask, then those of v under the height mask, which
// for power-of-two levels is the index itself). No vector set-up: it would cost more than the
// few pixels.
template <qarTexelOp Op>
void AffineShortSpans512(const qarTexels& t, int a)
{
    const uint32_t wm = t.widthMaskLow & 0xFFFFu, hm = t.heightMaskTop & 0xFFFFu;
    const uint64_t bits = (uint64_t(hm) << 48) | (uint64_t(wm) << 16);
    const uint16_t* tex = t.texels;
    const uint64_t s = PackVU(qarGradients[a].dx, qarGradients[a + 1].dx);
    const uint64_t s2 = 2 * s, s4 = 4 * s;
    const int count = qarSpanCount;
    for (int i = 0; i < count; ++i) {
        const qarSpan& sp = qarSpans[i];
        if (sp.length <= 0)
            continue;
        uint16_t* d = reinterpret_cast<uint16_t*>(sp.dest);
        int n = sp.length >> 1;
        uint64_t p = PackVU(sp.attr[a], sp.attr[a + 1]);
        // d[i] = op(T(pext(P + i S)), d[i]): four pixels per iteration, then the rest
        for (; n >= 4; n -= 4, d += 4, p += s4) {
            const uint64_t t0 = tex[_pext_u64(p, bits)], t1 = tex[_pext_u64(p + s, bits)];
            const uint64_t t2 = tex[_pext_u64(p + s2, bits)], t3 = tex[_pext_u64(p + s2 + s, bits)];
            if constexpr (Op == qarTexelOp::Keyed || Op == qarTexelOp::KeyedHalf) {
                Put<Op>(d + 0, uint16_t(t0));
                Put<Op>(d + 1, uint16_t(t1));
                Put<Op>(d + 2, uint16_t(t2));
                Put<Op>(d + 3, uint16_t(t3));
            } else {
                Put4<Op>(d, t0 | t1 << 16 | t2 << 32 | t3 << 48);
            }
        }
        for (; n > 0; --n, p += s)
            Put<Op>(d++, tex[_pext_u64(p, bits)]);
    }
}

template <qarTexelOp Op, bool Is256>
void AffineSpans512(const qarTexels& t, int a)
{
    Sampler512 smp;
    MakeSampler512<Is256>(smp, t);
    const uint64_t s = PackVU(qarGradients[a].dx, qarGradients[a + 1].dx);
    const int reach = Reach(s, smp);
    const int32_t su = int32_t(uint32_t(s));
    if (reach == 2 && smp.columnBits == 0)
        AffineLoop512<Op, Is256, 1>(s, reach, smp, a);
    else if (reach != 0 && smp.columnBits != 0 && int64_t(su < 0 ? -int64_t(su) : su) * 15 < (int64_t(31) << 16))
        AffineLoop512<Op, Is256, 2>(s, reach, smp, a);
    else
        AffineLoop512<Op, Is256, 0>(s, reach, smp, a);
}

// qarRoundToInt64 of eight values, all inside +-2^62: x + copysign(0.5, x) summed toward zero,
// then truncated. The sum falls short of the exact one by less than the gap to the next double
// toward zero, and every integer up to 2^53 is a double, so no integer lies between them: the
// truncation is that of the exact sum, which is the rounding half away from zero.
[[gnu::always_inline]] inline __m512i Round8Inside(__m512d x)
{
    const __m512i half = _mm512_ternarylogic_epi64(_mm512_castpd_si512(x), _mm512_set1_epi64(INT64_MIN),
                                                   _mm512_castpd_si512(_mm512_set1_pd(0.5)), 0xEA);
    return _mm512_cvttpd_epi64(
        _mm512_add_round_pd(x, _mm512_castsi512_pd(half), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
}

// qarRoundToInt64 of eight values, one at a time.
[[gnu::noinline]] __m512i Round8Each(__m512d x)
{
    alignas(64) double v[8];
    alignas(64) int64_t r[8];
    _mm512_store_pd(v, x);
    for (int i = 0; i < 8; ++i)
        r[i] = qarRoundToInt64(v[i]);
    return _mm512_load_si512(r);
}

// The perspective mapper on eight points at a time. The points are the ends of the segments in
// drawing order (16 pixels, or the n < 16 of a span's tail) and the starts of the spans; the
// running u/z, v/z, 1/z of each are summed one by one in the same order as the scalar mapper,
// then the divisions, roundings and steps of all eight are done at once: lane j's segment runs
// from point j - 1 (lane 0: the previous batch's last point) to point j. Batches are computed one
// ahead of the drawing, so that the long chain of a batch's setup runs beside the previous
// batch's texel fetches.
struct PerspectiveBatch {
    alignas(64) int64_t p[8], s[8];  // lane j: P and S of its segment
    alignas(64) int64_t reach[8];    // its blocks (see Reach)
    uint16_t* d[8];                  // its first pixel
    int m[8];                        // its pixels; 0: lane j is a span's start
};

struct PerspectiveCursor {
    __m512d U{}, V{}, W{};             // the last batch's points (lanes a batch leaves unused keep them)
    alignas(64) int64_t tail[8] = {};  // R[n] of the tail lanes
    __m512i u{}, v{};                  // the last batch's u, v
    PerspectivePoints points;
};

// The next batch in drawing order; false after the last span.
[[gnu::always_inline]] inline bool NextBatch(PerspectiveCursor& c, PerspectiveBatch& b, const Sampler512& smp)
{
    PerspectivePoints points = c.points;
    int j = 0;
    bool tails = false;
    __m512d U = c.U, V = c.V, W = c.W;
    for (; j < 8; ++j) {
        uint16_t* first = nullptr;
        const int n = points.Next(first);
        if (n < 0)
            break;
        if (n > 0 && n < 16) {
            c.tail[j] = qarPerspectiveTail[n];
            tails = true;
        }
        b.m[j] = n;
        b.d[j] = first;
        // lane j of U, V, W (vector loads of just-stored numbers would wait for the stores)
        const __mmask8 lane = __mmask8(1u << j);
        U = _mm512_mask_broadcastsd_pd(U, lane, _mm_set_sd(points.uz));
        V = _mm512_mask_broadcastsd_pd(V, lane, _mm_set_sd(points.vz));
        W = _mm512_mask_broadcastsd_pd(W, lane, _mm_set_sd(points.w));
    }
    c.points = points;
    if (j == 0)
        return false;
    for (int i = j; i < 8; ++i)
        b.m[i] = 0;
    // z = 1 / (1/z) in single precision, u = (u/z) z, v = (v/z) z
    c.U = U, c.V = V, c.W = W;
    const __m512d z = _mm512_cvtps_pd(_mm256_div_ps(_mm256_set1_ps(1.0f), _mm512_cvtpd_ps(W)));
    const __m512d uf = _mm512_mul_pd(U, z), vf = _mm512_mul_pd(V, z);
    constexpr double limit = 4611686018427387904.0;  // 2^62
    const __mmask8 inside = _mm512_cmp_pd_mask(_mm512_abs_pd(uf), _mm512_set1_pd(limit), _CMP_LT_OQ) &
                            _mm512_cmp_pd_mask(_mm512_abs_pd(vf), _mm512_set1_pd(limit), _CMP_LT_OQ);
    __m512i u, v;
    if (inside == 0xFF) {
        u = Round8Inside(uf), v = Round8Inside(vf);
    } else {
        u = Round8Each(uf), v = Round8Each(vf);
    }
    // lane j: the segment from point j - 1 to point j
    const __m512i u0 = _mm512_alignr_epi64(u, c.u, 7), v0 = _mm512_alignr_epi64(v, c.v, 7);
    c.u = u, c.v = v;
    const __m512i du = _mm512_sub_epi64(u, u0), dv = _mm512_sub_epi64(v, v0);
    __m512i su = _mm512_srai_epi64(du, 4), sv = _mm512_srai_epi64(dv, 4);
    if (tails) {
        // the tails: (end - start) R[n] >> 28
        const __m512i r = _mm512_load_si512(c.tail);
        const __mmask8 tail = _mm512_test_epi64_mask(r, r);
        su = _mm512_mask_srai_epi64(su, tail, _mm512_mullo_epi64(du, r), 28);
        sv = _mm512_mask_srai_epi64(sv, tail, _mm512_mullo_epi64(dv, r), 28);
        _mm512_store_si512(c.tail, _mm512_setzero_si512());
    }
    const __m512i low32 = _mm512_set1_epi64(0xFFFFFFFF);
    const __m512i S = _mm512_or_si512(_mm512_slli_epi64(sv, 32), _mm512_and_si512(su, low32));
    _mm512_store_si512(b.s, S);
    const __m512i P = _mm512_or_si512(_mm512_slli_epi64(v0, 32), _mm512_and_si512(u0, low32));
    _mm512_store_si512(b.p, P);
    // the blocks of each segment: Reach on eight lanes, and for narrow levels the row groups
    // from the segment's first pixel to fifteen steps on
    __m512i reach = _mm512_set1_epi64(1);
    if (smp.blockLast != 0) {
        const __m512i fifteen = _mm512_set1_epi64(15), most = _mm512_set1_epi64(kGatherBlocks);
        // steps of 2^58 and more give more rows than kGatherBlocks
        const __m512i a = _mm512_min_epu64(_mm512_abs_epi64(S), _mm512_set1_epi64(int64_t(1) << 58));
        const __m512i rows =
            _mm512_add_epi64(_mm512_set1_epi64(2),
                             _mm512_srl_epi64(_mm512_mullo_epi64(a, fifteen), _mm_cvtsi32_si128(int(smp.rowShift))));
        __mmask8 gather;
        if (smp.columnBits != 0) {
            const __m512i au = _mm512_abs_epi64(_mm512_srai_epi64(_mm512_slli_epi64(S, 32), 32));
            reach = _mm512_add_epi64(_mm512_set1_epi64(2), _mm512_srli_epi64(_mm512_mullo_epi64(au, fifteen), 22));
            gather = _mm512_cmpgt_epi64_mask(_mm512_mullo_epi64(_mm512_min_epi64(rows, most), reach), most);
        } else {
            // narrow levels: the row groups from the first pixel's to the one fifteen steps on
            const __m512i low = _mm512_set1_epi64(int64_t((uint64_t(1) << smp.rowShift) - 1));
            const __m512i crossed =
                _mm512_sra_epi64(_mm512_add_epi64(_mm512_and_si512(P, low), _mm512_mullo_epi64(S, fifteen)),
                                 _mm_cvtsi32_si128(int(smp.rowShift)));
            const __m512i exact = _mm512_add_epi64(_mm512_set1_epi64(1), _mm512_abs_epi64(crossed));
            gather = _mm512_cmpgt_epi64_mask(rows, most);
            reach = _mm512_min_epi64(exact, _mm512_set1_epi64(int64_t(smp.blockLast) + 1));
        }
        reach = _mm512_mask_mov_epi64(reach, gather, _mm512_setzero_si512());
    }
    _mm512_store_si512(b.reach, reach);
    return true;
}

template <qarTexelOp Op, bool Is256, bool Narrow>
[[gnu::always_inline]] inline void DrawBatch(const PerspectiveBatch& b, const Sampler512& smp)
{
    const __m512i iota = _mm512_setr_epi64(0, 1, 2, 3, 4, 5, 6, 7);
    for (int j = 0; j < 8; ++j) {
        const int m = b.m[j];
        if (m == 0)
            continue;
        const __m512i s = _mm512_set1_epi64(b.s[j]);
        const __m512i lo = _mm512_add_epi64(_mm512_set1_epi64(b.p[j]), _mm512_mullo_epi64(s, iota));
        const __m512i hi = _mm512_add_epi64(lo, _mm512_slli_epi64(s, 3));
        // d[i] = op(T(P + i S), d[i]) over the segment's pixels
        if (m == 16) {
            Put16<Op, true>(b.d[j], Fetch16<Is256, Narrow>(lo, hi, b.p[j], b.s[j], 16, int(b.reach[j]), smp), 0xFFFF);
        } else {
            const __mmask16 live = __mmask16((1u << m) - 1);
            Put16<Op, false>(b.d[j], Fetch16<Is256, Narrow>(lo, hi, b.p[j], b.s[j], m, int(b.reach[j]), smp), live);
        }
    }
}

template <qarTexelOp Op, bool Is256>
void PerspectiveSpans512(const qarTexels& t)
{
    Sampler512 smp;
    MakeSampler512<Is256>(smp, t);
    PerspectiveCursor c;
    // two batches in turn, never copied (a copy would read back its just-written words as one
    // wide load, which the store buffer cannot forward)
    PerspectiveBatch batch[2];
    if (!NextBatch(c, batch[0], smp))
        return;
    const bool narrow = smp.columnBits == 0;
    for (int now = 0;; now ^= 1) {
        const bool more = NextBatch(c, batch[now ^ 1], smp);
        if (narrow)
            DrawBatch<Op, Is256, true>(batch[now], smp);
        else
            DrawBatch<Op, Is256, false>(batch[now], smp);
        if (!more)
            break;
    }
}

template <qarTexelOp Op>
void AffineAvx512(const qarTexels& t, int a)
{
    // Spans all shorter than sixteen pixels (small polygons) cost less one pixel at a time than
    // the sixteen-pixel set-up; the bit extraction needs the masks of a power-of-two level (low
    // bits for the columns, the bits right above for the rows).
    const int count = qarSpanCount;
    int i = 0;
    while (i < count && qarSpans[i].length < 2 * kShortSpan512)
        ++i;
    const uint32_t wm = t.widthMaskLow & 0xFFFFu, hm = t.heightMaskTop & 0xFFFFu, all = wm | hm;
    if (i == count && (wm & (wm + 1)) == 0 && (hm & wm) == 0 && (all & (all + 1)) == 0)
        AffineShortSpans512<Op>(t, a);
    else if (Is256(t))
        AffineSpans512<Op, true>(t, a);
    else
        AffineSpans512<Op, false>(t, a);
}

template <qarTexelOp Op>
void PerspectiveAvx512(const qarTexels& t)
{
    if (Is256(t))
        PerspectiveSpans512<Op, true>(t);
    else
        PerspectiveSpans512<Op, false>(t);
}

}  // namespace

const qarAffineFill qarAffineFillsAvx512[5] = QAR_AFFINE_TABLE(AffineAvx512);
const qarPerspectiveFill qarPerspectiveFillsAvx512[2] = {PerspectiveAvx512<qarTexelOp::Copy>,
                                                         PerspectiveAvx512<qarTexelOp::Keyed>};

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
