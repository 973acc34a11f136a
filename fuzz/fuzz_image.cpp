// Pictures as the image loader reads them: type detection, the header, then a decode to RGB565,
// so both the GIF reader and the JPEG decoder see every input. Any qarException is a clean
// outcome; a crash, hang or sanitizer report is a fault.
#include "assets/qarFileBitmap.h"
#include "core/qarException.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!f)
        return 0;
    try {
        if (qarImageDecoder* decoder = qarDetectImageType(f)) {
            uint32_t w = 0, h = 0;
            decoder->ReadHeader(w, h, f);
            // Keep the fuzzer's memory bounded: huge pictures are the allocator's business.
            if (uint64_t(w) * h <= 4096u * 4096u)
                std::free(decoder->Decode(QAR_PIXEL_RGB565, f));
        }
    } catch (const qarException&) {
    }
    std::fclose(f);
    return 0;
}
