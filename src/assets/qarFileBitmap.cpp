/*
 * Loads pictures by name and decodes them on demand. qarLoadImage answers from the cache or opens
 * the file, picks a decoder from its first bytes, reads and checks the size, and caches a new
 * bitmap that holds no decoded pixels of its own yet. When a pixel format is first needed, the
 * base class calls GenerateBitmap, which reopens the file and runs the decoder's ReadHeader,
 * Begin, ReadRow and End in that order through Decode. The decoders are shared, so each Decode
 * must reach End before the next picture begins.
 */
#include "assets/qarFileBitmap.h"

#include "assets/qarGifDecoder.h"
#include "assets/qarJpegDecoder.h"
#include "assets/qarPack.h"
#include "core/qarException.h"
#include "core/qarSystem.h"

#include <cstdlib>
#include <cstring>
#include <new>

// Owns its bitmaps: pointers returned by qarLoadImage dangle once the cache has been emptied.
std::map<qarString, qarFileBitmap*> qarImageCache;

void qarEmptyImageCache()
{
    // Each entry leaves the map before its bitmap is deleted, so the cache is never seen holding
    // a deleted bitmap.
    while (!qarImageCache.empty()) {
        auto first = qarImageCache.begin();
        qarFileBitmap* bitmap = first->second;
        qarImageCache.erase(first);
        delete bitmap;
    }
}

namespace {
// The system's destructor empties the cache through this hook.
struct HookInstaller {
    HookInstaller() { qarSystemEmptyImageCache = qarEmptyImageCache; }
} gHookInstaller;

// Closes a stream on every way out of a scope.
struct StreamCloser {
    FILE* f;
    ~StreamCloser()
    {
        if (f)
            std::fclose(f);
    }
};
}  // namespace

namespace {

// One decoded row (red, green, blue bytes) into a generated format.
void ConvertRow(qarPixelFormat format, const unsigned char* __restrict rgb, unsigned char* __restrict out, uint32_t w)
{
    // RGB24 does not come here, because Decode has its rows written straight into the output; the
    // default case is the four-byte RGB32.
    switch (format) {
    case QAR_PIXEL_RGB555:
        for (uint32_t x = 0; x < w; ++x, rgb += 3) {
            const uint16_t v = qarToRGB555(rgb[0], rgb[1], rgb[2]);
            // Copied as bytes, since the output is a plain byte buffer; the value keeps the
            // machine's byte order.
            std::memcpy(out + 2 * x, &v, 2);
        }
        break;
    case QAR_PIXEL_RGB565:
        for (uint32_t x = 0; x < w; ++x, rgb += 3) {
            const uint16_t v = qarToRGB565(rgb[0], rgb[1], rgb[2]);
            std::memcpy(out + 2 * x, &v, 2);
        }
        break;
    default:
        for (uint32_t x = 0; x < w; ++x, rgb += 3) {
            const uint32_t v = qarToRGB32(rgb[0], rgb[1], rgb[2]);
            std::memcpy(out + 4 * x, &v, 4);
        }
        break;
    }
}

}  // namespace

void qarCheckImageSize(uint32_t width, uint32_t height, const char* name)
{
    // The product is taken in 64 bits: in 32 bits, 65536 x 65536 would wrap to 0 and pass. The
    // limit itself is allowed, so 4096 x 4096 is accepted.
    if (uint64_t(width) * height <= QAR_IMAGE_MAX_PIXELS)
        return;
    char size[96];
    std::snprintf(size, sizeof size, "%u x %u pixels, more than %llu", unsigned(width), unsigned(height),
                  static_cast<unsigned long long>(QAR_IMAGE_MAX_PIXELS));
    if (name)
        throw qarFileException(qarString("Picture too large: ") + name + " (" + size + ")");
    throw qarFileException(qarString("Picture too large: ") + size);
}

void* qarImageDecoder::Decode(qarPixelFormat format, FILE* file)
{
    const int bytes = qarBytesPerPixel(format);
    if (bytes == 0)
        return nullptr;
    const long start = std::ftell(file);
    uint32_t w = 0, h = 0;
    try {
        ReadHeader(w, h, file);
        // Checked before Begin, which may already allocate for the whole picture, as the GIF
        // decoder does for interlaced images.
        qarCheckImageSize(w, h, nullptr);
        Begin(file);
    } catch (...) {
        End();
        std::fseek(file, start, SEEK_SET);
        throw;
    }
    // 64-bit sizes: 16-bit dimensions cannot overflow them.
    const size_t pixels = size_t(w) * h;
    // Rows are packed without padding: 1265 x 240 at two bytes a pixel takes 607200 bytes. The
    // buffer comes from malloc because the pixel caches release theirs with free.
    auto* out = static_cast<unsigned char*>(std::malloc(pixels * size_t(bytes)));
    unsigned char* row = nullptr;
    // The other formats need a scratch row to convert from; for RGB24 the decoder's output already
    // has the final layout.
    if (out && format != QAR_PIXEL_RGB24)
        row = static_cast<unsigned char*>(std::malloc(size_t(w) * 3));
    // Null, unlike an exception, tells the pixel cache that memory is short: it gives back an old
    // unlocked buffer and calls again. Either allocation may have succeeded, so both are freed.
    if (!out || (format != QAR_PIXEL_RGB24 && !row)) {
        std::free(out);
        std::free(row);
        End();
        std::fseek(file, start, SEEK_SET);
        return nullptr;
    }
    try {
        for (uint32_t y = 0; y < h; ++y) {
            if (format == QAR_PIXEL_RGB24) {
                ReadRow(out + size_t(y) * w * 3);
                continue;
            }
            ReadRow(row);
            ConvertRow(format, row, out + size_t(y) * w * size_t(bytes), w);
        }
    } catch (...) {
        // A picture that fails partway is dropped whole; the caller gets the exception and no
        // partly filled buffer.
        std::free(out);
        std::free(row);
        End();
        std::fseek(file, start, SEEK_SET);
        throw;
    }
    std::free(row);
    End();
    std::fseek(file, start, SEEK_SET);
    return out;
}

// The final 1 asks the base class for a 256 x 256 version too, which is the power-of-two version
// itself if that already has this size.
qarFileBitmap::qarFileBitmap(const qarString& name, uint32_t w, uint32_t h, qarImageDecoder* dec, int mask)
    : qarBitmap(w, h, mask, 1), fileName(name), decoder(dec)
{
}

void qarFileBitmap::Save(FILE* file, const char* sceneFileName)
{
    auto put32 = [&](uint32_t v) {
        // Low byte first whatever the machine's own order, so 0x4010 is written as 10 40 00 00.
        const unsigned char b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        return std::fwrite(b, 1, 4, file) == 4;
    };
    const size_t length = std::strlen(fileName.GetText()) + 1;
    if (!put32(0x4010) || std::fwrite(fileName.GetText(), 1, length, file) != length || !put32(uint32_t(mipMask)))
        throw qarFileException(qarString("Write error on file ") + sceneFileName);
}

void* qarFileBitmap::GenerateBitmap(qarPixelFormat format)
{
    // The closer also runs when Decode throws. The returned buffer passes to the pixel cache that
    // asked for it.
    StreamCloser stream{qarPackOpen(fileName.GetText(), "rb")};
    if (!stream.f)
        throw qarFileException("Can't open the file " + fileName);
    return decoder->Decode(format, stream.f);
}

qarImageDecoder* qarDetectImageType(FILE* file)
{
    // Ten bytes reach just to the end of "JFIF" at offset 6. A shorter file can still be
    // recognised as GIF from six bytes, and the checks on got keep unread bytes out of the
    // comparisons.
    unsigned char head[10];
    const long start = std::ftell(file);
    const size_t got = std::fread(head, 1, sizeof head, file);
    std::fseek(file, start, SEEK_SET);
    if (got >= 6 && (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0))
        return &qarGifDecoder::Instance();
    if (got == 10 && std::memcmp(head + 6, "JFIF", 4) == 0)
        return &qarJpegDecoder::Instance();
    return nullptr;
}

qarFileBitmap* qarLoadImage(const qarString& name, int mipMask)
{
    auto found = qarImageCache.find(name);
    if (found != qarImageCache.end()) {
        // A shared bitmap gains the levels this caller wants; those it already owns are skipped,
        // and earlier users keep theirs.
        found->second->AddMipLevels(mipMask);
        return found->second;
    }
    qarImageDecoder* decoder = nullptr;
    uint32_t w = 0, h = 0;
    {
        // The inner scope closes the file before the bitmap is built, as only the decoder and the
        // size are needed from it.
        StreamCloser stream{qarPackOpen(name.GetText(), "rb")};
        if (!stream.f)
            throw qarFileException("Can't open the file " + name);
        decoder = qarDetectImageType(stream.f);
        if (!decoder)
            throw qarAbort("Bitmap file type unknown: " + name);
        decoder->ReadHeader(w, h, stream.f);
        qarCheckImageSize(w, h, name.GetText());
    }
    qarFileBitmap* bitmap = new (std::nothrow) qarFileBitmap(name, w, h, decoder, mipMask);
    if (!bitmap)
        throw qarAbort(qarOutOfMemory);
    // Entered only once construction has succeeded, so a failed load leaves no entry and the next
    // request tries the file again. The cache owns the bitmap; callers must not delete it.
    qarImageCache[name] = bitmap;
    return bitmap;
}
