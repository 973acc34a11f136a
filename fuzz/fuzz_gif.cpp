// The engine's GIF decoder over any bytes, from a memory stream: the header, then the whole
// first image in a 16-bit format (row buffer and conversion) and in RGB24 (rows straight into
// the output). Errors must be the decoder's messages; the stream is put back where it was.

#include "FuzzSupport.h"

#include "assets/qarGifDecoder.h"
#include "core/qarException.h"

#include <cstdlib>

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
        if (uint64_t(w) * h <= kMaxFuzzPixels) {
            for (qarPixelFormat format : {QAR_PIXEL_RGB565, QAR_PIXEL_RGB24}) {
                void* pixels = gif.Decode(format, f);
                if (std::ftell(f) != 0)
                    std::abort();
                std::free(pixels);
            }
        }
    } catch (const qarException&) {
        // a clear message: what bad input must give
    }
    std::fclose(f);
    return 0;
}
