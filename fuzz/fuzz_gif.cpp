// The engine's GIF decoder over any bytes, from a memory stream: the header, then the whole
// first image in a 16-bit format (row buffer and conversion) and in RGB24 (rows straight into
// the output). Errors must be the decoder's messages; the stream is put back where it was.
// Whenever giflib decodes the same file too, both must give the same picture.

#include "FuzzSupport.h"
#include "assets/ImageFixtures.h"

#include "assets/qarGifDecoder.h"
#include "core/qarException.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

void CompareWithGiflib(const uint8_t* data, size_t size, uint32_t w, uint32_t h, const unsigned char* rgb)
{
    int gw = 0, gh = 0;
    Bytes theirs;
    try {
        theirs = DecodeGifWithGiflib(Bytes(data, data + size), gw, gh);
    } catch (const std::runtime_error&) {
        return;  // giflib refuses what we accept (stray bytes, wider code sizes): nothing to compare
    }
    if (uint32_t(gw) != w || uint32_t(gh) != h || std::memcmp(theirs.data(), rgb, theirs.size()) != 0)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fuzzsupport;
    if (size == 0)
        return 0;
    FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!f)
        return 0;
    qarGifDecoder& gif = qarGifDecoder::Instance();
    try {
        uint32_t w = 0, h = 0;
        gif.ReadHeader(w, h, f);
        if (std::ftell(f) != 0 || w == 0 || h == 0 || w > 65535 || h > 65535)
            std::abort();
        // Pictures beyond the engine's limit are refused by Decode (thrown), every other size
        // is decoded.
        for (qarPixelFormat format : {QAR_PIXEL_RGB565, QAR_PIXEL_RGB24}) {
            void* pixels = gif.Decode(format, f);
            if (std::ftell(f) != 0 || !pixels || uint64_t(w) * h > QAR_IMAGE_MAX_PIXELS)
                std::abort();
            if (format == QAR_PIXEL_RGB24)
                CompareWithGiflib(data, size, w, h, static_cast<const unsigned char*>(pixels));
            std::free(pixels);
        }
    } catch (const qarException&) {
        // a clear message: what bad input must give
    }
    std::fclose(f);
    return 0;
}
