// Any bytes as the one picture of a pack, through the loader: type detection, the decoder's
// header, the bitmap and its texture versions, then the pixels of the picture itself and of its
// power-of-two, mip and 256 x 256 versions (JPEGs go through libjpeg, GIFs through our decoder),
// up to the engine's picture size limit, beyond which the loader must refuse.

#include "FuzzSupport.h"

#include "assets/qarFileBitmap.h"
#include "core/qarException.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fuzzsupport;
    UsePack({{"picture.jpg", Bytes(data, data + size)}});
    try {
        // The loader itself refuses pictures beyond the engine's limit: every size it takes is
        // decoded.
        qarFileBitmap* b = qarLoadImage("picture.jpg", 0xFE);
        if (uint64_t(b->GetWidth()) * b->GetHeight() > QAR_IMAGE_MAX_PIXELS)
            std::abort();
        b->GetPixels(QAR_PIXEL_RGB565);
        b->GetPixels(QAR_PIXEL_RGB32);
        b->pow2Version->GetPixels(QAR_PIXEL_RGB565);
        b->mipLevels[6]->GetPixels(QAR_PIXEL_RGB565);
        if (b->version256)
            b->version256->GetPixels(QAR_PIXEL_RGB555);
    } catch (const qarException&) {
        // a clear message: what bad input must give
    }
    qarEmptyImageCache();
    return 0;
}
