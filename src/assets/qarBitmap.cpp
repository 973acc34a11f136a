#include "assets/qarBitmap.h"

#include "assets/qarResampledBitmap.h"
#include "core/qarException.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

qarPixelCacheList qarPixelCaches;

uint32_t qarPow2Size(uint32_t n)
{
    uint32_t size = 2;
    while (size < 256 && size < n)
        size <<= 1;
    return size;
}

namespace {

// Size class of a dimension: 0 for 256, 1 for 128, ..., 7 for 2.
int SizeClass(uint32_t n)
{
    int c = 0;
    for (uint32_t size = qarPow2Size(n); size < 256; size <<= 1)
        ++c;
    return c;
}

// round(log2 n), as log2 plus one half truncated.
int RoundLog2(uint32_t n) { return n ? int(std::log2(double(n)) + 0.5) : 0; }

qarBitmap* NewResample(qarBitmap* source, uint32_t w, uint32_t h)
{
    qarBitmap* b = new (std::nothrow) qarResampledBitmap(source, w, h);
    if (!b)
        throw qarAbort(qarOutOfMemory);
    return b;
}

}  // namespace

void qarPixelCache::Release()
{
    std::free(pixels);
    pixels = nullptr;
}

void* qarPixelCache::Generate() { return owner->GenerateBitmap(format); }

void qarPixelCache::LinkAtHead()
{
    qarPixelCacheList& l = *list;
    if (l.head == this)
        return;  // unlinking and linking it again would leave the list as it is
    if (prev) {
        // linked further down: take it out
        prev->next = next;
        if (next)
            next->prev = prev;
        else
            l.tail = prev;
    }
    next = l.head;
    prev = nullptr;
    if (l.head)
        l.head->prev = this;
    else
        l.tail = this;
    l.head = this;
}

void qarPixelCache::Unlink()
{
    if (!IsLinked())
        return;
    if (prev)
        prev->next = next;
    else
        list->head = next;
    if (next)
        next->prev = prev;
    else
        list->tail = prev;
    prev = next = nullptr;
}

qarBitmap::qarBitmap(uint32_t w, uint32_t h, int mask, int make256)
    : pow2Version(this), ownsPow2Version(0), version256(nullptr), ownsVersion256(0), mipMask(mask), levelSerial(0),
      width(w), height(h)
{
    // A bitmap without pixels has nothing to resample or wrap; decoders refuse such images first.
    if (w == 0 || h == 0)
        throw qarAbort("Bitmap of zero size");
    for (int i = 0; i < 4; ++i) {
        caches[i].owner = this;
        caches[i].format = qarPixelFormat(i + 1);
    }
    for (int i = 0; i < 7; ++i) {
        mipLevels[i] = this;
        ownsMipLevel[i] = 0;
    }
    NewLevelSerial();

    const int kw = RoundLog2(w), kh = RoundLog2(h);
    // 64-bit shifts: sizes above 65535 would overflow the 32-bit words, which then just wrap.
    widthMaskHigh = int32_t(uint32_t(uint64_t(w - 1) << 16));
    heightMaskScaled = int32_t(uint32_t(uint64_t(h - 1) << (16 + kw)));
    shiftA = 8 - kw;
    shiftB = 8 - kh;
    shiftC = 8 - kw;
    shiftD = kh + kw - 8;
    widthMaskLow = int32_t((w - 1) | 0xFFFF0000u);
    heightMaskTop = int32_t(uint32_t(heightMaskScaled) >> 16);

    try {
        const uint32_t pw = qarPow2Size(w), ph = qarPow2Size(h);
        if (pw != w || ph != h) {
            pow2Version = NewResample(this, pw, ph);
            ownsPow2Version = 1;
        }
        for (qarBitmap*& level : mipLevels)
            level = pow2Version;
        mipMask = 0;
        AddMipLevels(mask);
        if (make256) {
            if (pow2Version->width == 256 && pow2Version->height == 256) {
                version256 = pow2Version;
            } else {
                version256 = NewResample(this, 256, 256);
                ownsVersion256 = 1;
            }
        }
    } catch (...) {
        DeleteVersions();
        throw;
    }
}

void qarBitmap::AddMipLevels(int mask)
{
    mipMask |= mask;
    const int c = SizeClass(width > height ? width : height);
    const uint32_t pw = pow2Version->width, ph = pow2Version->height;
    for (int i = 1; i <= 7; ++i) {
        if (!(mask & (1 << i)) || ownsMipLevel[i - 1])
            continue;
        if (c < i) {
            // The longer side is the level's size; the shorter keeps the power-of-two aspect, and
            // never drops below 2 (a zero-sized level could not be sampled).
            const uint32_t size = 256u >> i;
            uint32_t lw, lh;
            if (height < width) {
                lw = size;
                lh = size * ph / pw;
            } else {
                lh = size;
                lw = size * pw / ph;
            }
            mipLevels[i - 1] = NewResample(this, lw < 2 ? 2 : lw, lh < 2 ? 2 : lh);
            ownsMipLevel[i - 1] = 1;
        } else {
            mipLevels[i - 1] = i == 1 ? pow2Version : mipLevels[i - 2];
        }
    }
    NewLevelSerial();
}

void qarBitmap::NewLevelSerial()
{
    static std::atomic<uint64_t> next{1};
    levelSerial = next++;
}

void qarBitmap::DeleteVersions()
{
    if (ownsVersion256)
        delete version256;
    version256 = nullptr;
    ownsVersion256 = 0;
    for (int i = 0; i < 7; ++i) {
        if (ownsMipLevel[i])
            delete mipLevels[i];
        mipLevels[i] = this;
        ownsMipLevel[i] = 0;
    }
    if (ownsPow2Version)
        delete pow2Version;
    pow2Version = this;
    ownsPow2Version = 0;
    NewLevelSerial();
}

qarBitmap::~qarBitmap()
{
    DeleteVersions();
    for (qarPixelCache& cache : caches) {
        std::free(cache.pixels);
        cache.pixels = nullptr;
        cache.Unlink();
    }
}

void qarBitmap::Save(FILE*, const char*) {}

namespace {

// A new buffer for an empty cache, giving back the least recently used unlocked buffers while
// generation fails; throws a copy of qarOutOfMemory when none is left. Out of line: drawing
// loops that only move a kept buffer to the head do not pay for it.
__attribute__((noinline)) void* GenerateFor(qarPixelCache& cache)
{
    void* p = cache.Generate();
    while (!p) {
        qarPixelCache* victim = cache.list->tail;
        while (victim && victim->lockCount > 0)
            victim = victim->prev;
        if (!victim)
            throw qarAbort(qarOutOfMemory);
        victim->Release();
        victim->pixels = nullptr;
        victim->Unlink();
        p = cache.Generate();
    }
    return p;
}

}  // namespace

void* qarBitmap::GetPixelsMoving(qarPixelFormat format)
{
    if (format < QAR_PIXEL_RGB555 || format > QAR_PIXEL_RGB32)
        throw qarLogic(qarFormat("Pixel format %d is not generated by bitmaps", int(format)));
    qarPixelCache& cache = Cache(format);
    if (!cache.pixels)
        cache.pixels = GenerateFor(cache);
    ++cache.lockCount;
    cache.LinkAtHead();
    return cache.pixels;
}
