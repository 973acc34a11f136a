/*
 * Checks the versions a bitmap derives from itself (power of two, 256 x 256, mip levels), its
 * texture constants and the pixel buffers it keeps per format. SolidBitmap supplies the pixels, so
 * a test can count generations and force failures. Buffers of different bitmaps hang on one global
 * list, qarPixelCaches, most recently used first: GetPixels locks a buffer and moves it to the
 * head, ReleasePixels unlocks it but leaves it there. Tests that compare the head or tail
 * therefore rely on earlier bitmaps having left the list when they were destroyed.
 */
#include "assets/qarBitmap.h"
#include "assets/qarResampledBitmap.h"
#include "core/qarException.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A bitmap whose pixels are one colour; it counts its generations and can be told to fail.
class SolidBitmap : public qarBitmap {
public:
    SolidBitmap(uint32_t w, uint32_t h, int mask = 0, int make256 = 0, uint16_t colour = 0x1234)
        : qarBitmap(w, h, mask, make256), colour(colour)
    {
    }
    void* GenerateBitmap(qarPixelFormat format) override
    {
        // Counted before the failure check, so a refused attempt counts as well.
        ++generated;
        // Each refusal uses up one failure: with failures = 1 the first attempt returns null and a
        // retry succeeds.
        if (failures > 0) {
            --failures;
            return nullptr;
        }
        const size_t n = size_t(width) * height;
        auto* p = static_cast<uint16_t*>(std::malloc(n * size_t(qarBytesPerPixel(format))));
        // Fills in 16-bit steps whatever the format: a 4 x 4 RGB24 buffer has 48 bytes and takes
        // 24 steps.
        for (size_t i = 0; i < n * size_t(qarBytesPerPixel(format)) / 2; ++i)
            p[i] = colour;
        return p;
    }
    uint16_t colour;
    int generated = 0;
    int failures = 0;
};

// Compares addresses, so a cache entry that still exists inside its bitmap but was unlinked is not
// found.
bool InList(const qarPixelCache* c)
{
    for (const qarPixelCache* p = qarPixelCaches.head; p; p = p->next)
        if (p == c)
            return true;
    return false;
}

}  // namespace

TEST(Bitmap, ConversionsFromEightBitChannels)
{
    // The last two rows sit on either side of the lowest bit that survives. Five-bit channels drop
    // three bits and the six-bit green drops two, so 7, 3, 7 vanishes. In RGB565, 8, 4, 8 becomes
    // 1 << 11 | 1 << 5 | 1 = 0x0821, while RGB555 loses the green 4 and gives 0x0401.
    struct Case {
        uint32_t r, g, b;
        uint16_t rgb555, rgb565;
        uint32_t rgb32;
    } cases[] = {{255, 255, 255, 0x7FFF, 0xFFFF, 0xFFFFFF},
                 {255, 128, 0, 0x7E00, 0xFC00, 0xFF8000},
                 {0, 0, 0, 0, 0, 0},
                 {7, 3, 7, 0, 0, 0x070307},
                 {8, 4, 8, 0x0401, 0x0821, 0x080408}};
    for (const Case& c : cases) {
        EXPECT_EQ(qarToRGB555(c.r, c.g, c.b), c.rgb555) << c.r << "," << c.g << "," << c.b;
        EXPECT_EQ(qarToRGB565(c.r, c.g, c.b), c.rgb565) << c.r << "," << c.g << "," << c.b;
        EXPECT_EQ(qarToRGB32(c.r, c.g, c.b), c.rgb32);
        unsigned char rgb[3];
        qarToRGB24(c.r, c.g, c.b, rgb);
        EXPECT_EQ(rgb[0], c.r);
        EXPECT_EQ(rgb[2], c.b);
    }
}

TEST(Bitmap, PowerOfTwoAnd256Versions)
{
    // Each side is rounded up to a power of two and held between 2 and 256: 100 becomes 128, 1
    // becomes 2, and 300 comes down to 256.
    struct Case {
        uint32_t w, h, pw, ph;
    } cases[] = {{100, 50, 128, 64}, {64, 64, 64, 64}, {300, 300, 256, 256}, {1, 1, 2, 2},
                 {129, 3, 256, 4},   {2, 256, 2, 256}, {256, 256, 256, 256}, {17, 640, 32, 256}};
    for (const Case& c : cases) {
        SolidBitmap b(c.w, c.h, 0, 1);
        EXPECT_EQ(b.pow2Version->width, c.pw) << c.w << "x" << c.h;
        EXPECT_EQ(b.pow2Version->height, c.ph) << c.w << "x" << c.h;
        EXPECT_EQ(b.pow2Version == &b, c.w == c.pw && c.h == c.ph);
        // The flag is set only when the version is a separate object; a bitmap that is its own
        // version must not own itself.
        EXPECT_EQ(b.ownsPow2Version, b.pow2Version != &b);
        ASSERT_NE(b.version256, nullptr);
        EXPECT_EQ(b.version256->width, 256u);
        EXPECT_EQ(b.version256->height, 256u);
        // When both versions are one object, ownsPow2Version already settles who owns it, so this
        // flag has to stay false.
        EXPECT_EQ(b.ownsVersion256, b.version256 != b.pow2Version);
        for (qarBitmap* level : b.mipLevels)
            EXPECT_EQ(level, b.pow2Version);  // no mip bits: every level is the power-of-two version
    }
    SolidBitmap none(100, 50, 0, 0);
    EXPECT_EQ(none.version256, nullptr);
}

TEST(Bitmap, MipLevelsFollowTheMask)
{
    // Bit n of the mask asks for level n, kept at index n - 1. Its longer side is 256 >> n and the
    // shorter keeps the proportion of the power-of-two version: 100 x 50 rounds to 128 x 64, so
    // level 4 is 16 x 8. A level that would not be smaller than that version, such as level 1 of a
    // 64 x 64 picture, is the version itself and is not owned.
    struct Case {
        uint32_t w, h;
        int mask;
        int level;  // 1..7
        uint32_t lw, lh;
        bool owned;
    } cases[] = {
        {256, 128, 6, 1, 128, 64, true},   {256, 128, 6, 2, 64, 32, true},
        {256, 128, 6, 3, 256, 128, false}, {64, 64, 6, 1, 64, 64, false},
        {64, 64, 6, 2, 64, 64, false},     {64, 64, 8, 3, 32, 32, true},
        {100, 50, 1 << 4, 4, 16, 8, true}, {50, 100, 1 << 4, 4, 8, 16, true},
        {256, 2, 1 << 7, 7, 2, 2, true},  // the shorter side never falls below 2
        {256, 128, 1 << 7, 7, 2, 2, true},
    };
    for (const Case& c : cases) {
        SolidBitmap b(c.w, c.h, c.mask);
        const qarBitmap* level = b.mipLevels[c.level - 1];
        EXPECT_EQ(level->width, c.lw) << c.w << "x" << c.h << " level " << c.level;
        EXPECT_EQ(level->height, c.lh) << c.w << "x" << c.h << " level " << c.level;
        EXPECT_EQ(b.ownsMipLevel[c.level - 1] != 0, c.owned) << c.w << "x" << c.h << " level " << c.level;
    }
    // Adding levels later keeps the ones already made and fills the new ones.
    SolidBitmap b(256, 128, 2);
    qarBitmap* first = b.mipLevels[0];
    b.AddMipLevels(2 | 4);
    EXPECT_EQ(b.mipLevels[0], first);
    EXPECT_EQ(b.mipLevels[1]->width, 64u);
    // The mask accumulates: 2 from the constructor combined with 2 | 4 gives 6.
    EXPECT_EQ(b.mipMask, 6);
}

TEST(Bitmap, TextureConstants)
{
    // Masks come from the picture's own size less one, shifts from its power-of-two size. 100 x 50
    // rounds to 128 x 64, or 2^7 x 2^6: widthMaskHigh is 99 << 16, heightMaskScaled is 49 << (16 +
    // 7), shiftA is 8 - 7 = 1, shiftB is 8 - 6 = 2 and shiftD is 8 - 1 - 2 = 5. shiftD can be
    // negative: 2 x 2 gives 8 - 7 - 7 = -6.
    struct Case {
        uint32_t w, h;
        int32_t widthMaskHigh, heightMaskScaled, shiftA, shiftB, shiftD, widthMaskLow, heightMaskTop;
    } cases[] = {
        {256, 128, 255 << 16, 127 << 24, 0, 1, 7, int32_t(0xFFFF00FF), 127 << 8},
        {100, 50, 99 << 16, 49 << 23, 1, 2, 5, int32_t(0xFFFF0063), 49 << 7},
        {2, 2, 1 << 16, 1 << 17, 7, 7, -6, int32_t(0xFFFF0001), 2},
        {256, 256, 255 << 16, int32_t(0xFF000000), 0, 0, 8, int32_t(0xFFFF00FF), 0xFF00},
    };
    for (const Case& c : cases) {
        SolidBitmap b(c.w, c.h);
        EXPECT_EQ(b.widthMaskHigh, c.widthMaskHigh) << c.w << "x" << c.h;
        EXPECT_EQ(b.heightMaskScaled, c.heightMaskScaled) << c.w << "x" << c.h;
        EXPECT_EQ(b.shiftA, c.shiftA);
        EXPECT_EQ(b.shiftB, c.shiftB);
        // shiftC has no column in the table because it must equal shiftA.
        EXPECT_EQ(b.shiftC, c.shiftA);
        EXPECT_EQ(b.shiftD, c.shiftD);
        EXPECT_EQ(b.widthMaskLow, c.widthMaskLow);
        EXPECT_EQ(b.heightMaskTop, c.heightMaskTop);
    }
}

TEST(Bitmap, GetPixelsGeneratesOnceAndLocks)
{
    SolidBitmap b(4, 4);
    void* p = b.GetPixels(QAR_PIXEL_RGB565);
    EXPECT_EQ(b.GetPixels(QAR_PIXEL_RGB565), p);
    EXPECT_EQ(b.generated, 1);
    // A call that finds the buffer ready still adds a lock, so each GetPixels needs its own
    // ReleasePixels.
    EXPECT_EQ(b.Cache(QAR_PIXEL_RGB565).lockCount, 2);
    EXPECT_EQ(qarPixelCaches.head, &b.Cache(QAR_PIXEL_RGB565));
    b.ReleasePixels(QAR_PIXEL_RGB565);
    b.ReleasePixels(QAR_PIXEL_RGB565);
    b.ReleasePixels(QAR_PIXEL_RGB565);  // one release too many does not unbalance the count
    // Were the count to reach -1, the next GetPixels would bring it to 0 and a buffer in use would
    // look unlocked.
    EXPECT_EQ(b.Cache(QAR_PIXEL_RGB565).lockCount, 0);
    b.GetPixels(QAR_PIXEL_RGB24);
    EXPECT_EQ(qarPixelCaches.head, &b.Cache(QAR_PIXEL_RGB24));
    EXPECT_EQ(qarPixelCaches.tail, &b.Cache(QAR_PIXEL_RGB565));
    // A kept buffer that is not the most recent moves to the head without being generated again;
    // asking the head again changes nothing but the lock.
    EXPECT_EQ(b.GetPixels(QAR_PIXEL_RGB565), p);
    EXPECT_EQ(b.GetPixels(QAR_PIXEL_RGB565), p);
    EXPECT_EQ(b.generated, 2);  // RGB565 once, RGB24 once
    EXPECT_EQ(b.Cache(QAR_PIXEL_RGB565).lockCount, 2);
    EXPECT_EQ(qarPixelCaches.head, &b.Cache(QAR_PIXEL_RGB565));
    EXPECT_EQ(qarPixelCaches.tail, &b.Cache(QAR_PIXEL_RGB24));
    EXPECT_EQ(qarPixelCaches.head->next, qarPixelCaches.tail);
    EXPECT_EQ(qarPixelCaches.tail->prev, qarPixelCaches.head);
}

// The list read from the head along next and from the tail along prev, which must agree.
std::vector<const qarPixelCache*> ListOrder()
{
    std::vector<const qarPixelCache*> forward, backward;
    // The limit of 16 ends the walk if a broken link has made the list circular.
    for (const qarPixelCache* p = qarPixelCaches.head; p && forward.size() < 16; p = p->next)
        forward.push_back(p);
    for (const qarPixelCache* p = qarPixelCaches.tail; p && backward.size() < 16; p = p->prev)
        backward.insert(backward.begin(), p);
    // A fatal ASSERT cannot be used here, because it needs a function that returns void.
    EXPECT_EQ(forward, backward);
    return forward;
}

TEST(Bitmap, GetPixelsMovesTheBufferToTheHeadFromAnywhere)
{
    SolidBitmap a(4, 4), b(4, 4), c(4, 4);
    const qarPixelCache *A = &a.Cache(QAR_PIXEL_RGB565), *B = &b.Cache(QAR_PIXEL_RGB565),
                        *C = &c.Cache(QAR_PIXEL_RGB565);
    // Asked in this order, the buffers stand as C, B, A from head to tail, which is where the
    // first case starts.
    for (SolidBitmap* x : {&a, &b, &c})
        x->GetPixels(QAR_PIXEL_RGB565);
    struct Case {
        SolidBitmap* asked;
        std::vector<const qarPixelCache*> order;
    };
    const Case cases[] = {
        {&b, {B, C, A}},  // from the middle
        {&a, {A, B, C}},  // from the tail
        {&a, {A, B, C}},  // the head stays
        {&c, {C, A, B}},
    };
    for (const Case& k : cases) {
        k.asked->GetPixels(QAR_PIXEL_RGB565);
        EXPECT_EQ(ListOrder(), k.order);
    }
    EXPECT_EQ(a.generated + b.generated + c.generated, 3);
    // Three locks from the first loop and four from the cases, none released.
    EXPECT_EQ(A->lockCount + B->lockCount + C->lockCount, 7);
}

TEST(Bitmap, MemoryPressureGivesBackTheLeastRecentUnlockedBuffer)
{
    SolidBitmap a(4, 4), b(4, 4), c(4, 4);
    a.GetPixels(QAR_PIXEL_RGB565);
    a.ReleasePixels(QAR_PIXEL_RGB565);
    b.GetPixels(QAR_PIXEL_RGB565);
    b.ReleasePixels(QAR_PIXEL_RGB565);
    // a is the least recent: it is given back first, then regenerated on its next use.
    c.failures = 1;
    c.GetPixels(QAR_PIXEL_RGB565);
    // The pointer is cleared as well as the buffer given back, so the next GetPixels knows it must
    // generate again.
    EXPECT_EQ(a.Cache(QAR_PIXEL_RGB565).pixels, nullptr);
    EXPECT_FALSE(InList(&a.Cache(QAR_PIXEL_RGB565)));
    EXPECT_NE(b.Cache(QAR_PIXEL_RGB565).pixels, nullptr);
    a.GetPixels(QAR_PIXEL_RGB565);
    EXPECT_EQ(a.generated, 2);

    // Only locked buffers left: "Out of memory", and the locked buffers stay.
    SolidBitmap d(4, 4);
    // More refusals than there are buffers to give back, so retrying cannot succeed.
    d.failures = 1000;
    b.GetPixels(QAR_PIXEL_RGB565);
    c.GetPixels(QAR_PIXEL_RGB565);  // a, b and c are all locked now
    try {
        d.GetPixels(QAR_PIXEL_RGB565);
        FAIL() << "no exception";
    } catch (const qarException& e) {
        EXPECT_STREQ(e.message.GetText(), "Out of memory");
    }
    EXPECT_NE(a.Cache(QAR_PIXEL_RGB565).pixels, nullptr);
    EXPECT_NE(b.Cache(QAR_PIXEL_RGB565).pixels, nullptr);
    // The failed call must not leave a lock behind on a buffer that was never made.
    EXPECT_EQ(d.Cache(QAR_PIXEL_RGB565).lockCount, 0);
}

TEST(Bitmap, DestructionUnlinksItsBuffers)
{
    {
        // By the mip rule above, level 1 of this bitmap would be 128 x 64, the size of its
        // power-of-two version. mipLevels[0] is therefore that same object, and the last GetPixels
        // only locks its buffer again. No buffer is released, so destruction has to unlink locked
        // ones too.
        SolidBitmap a(100, 50, 2, 1);
        a.GetPixels(QAR_PIXEL_RGB565);
        a.pow2Version->GetPixels(QAR_PIXEL_RGB565);
        a.version256->GetPixels(QAR_PIXEL_RGB565);
        a.mipLevels[0]->GetPixels(QAR_PIXEL_RGB565);
        // Without this check the test would also pass if nothing had ever entered the list.
        EXPECT_NE(qarPixelCaches.head, nullptr);
    }
    EXPECT_EQ(qarPixelCaches.head, nullptr);
    EXPECT_EQ(qarPixelCaches.tail, nullptr);
}

TEST(Bitmap, RefusesWhatItCannotHold)
{
    // A bad format is refused when pixels are asked for, but an empty side already in the
    // constructor, so no bitmap with a zero width or height comes to exist.
    SolidBitmap b(4, 4);
    for (int format : {0, 5, -1}) {
        EXPECT_THROW(b.GetPixels(qarPixelFormat(format)), qarLogic) << format;
    }
    for (auto [w, h] : {std::pair{0u, 4u}, {4u, 0u}, {0u, 0u}}) {
        EXPECT_THROW(SolidBitmap(w, h), qarAbort);
    }
}
