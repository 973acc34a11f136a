// The projector test filler: pixels of a face that the projector camera did not see go black.
#include "render/qarSpanFillers.h"

void qarFillProjectorTest(const uint32_t* pixels, int32_t width, int32_t height, uint32_t faceId)
{
    if (!pixels || width <= 0 || height <= 0)
        return;
    const uint32_t dr0 = uint32_t(qarGradients[3].dx), dr1 = uint32_t(qarGradients[4].dx);
    const int64_t row = int64_t(width) * 2;  // words per buffer row
    for (int s = 0; s < qarSpanCount; ++s) {
        const qarSpan& sp = qarSpans[s];
        if (sp.length <= 0)
            continue;
        uint16_t* d = reinterpret_cast<uint16_t*>(sp.dest);
        const int n = sp.length >> 1;
        uint32_t r0 = uint32_t(sp.attr[3]), r1 = uint32_t(sp.attr[4]);
        // d = 0 unless the face is at projector pixel (r0 >> 16, r1 >> 24) or next to it
        for (int i = 0; i < n; ++i, r0 += dr0, r1 += dr1) {
            const int64_t x = int32_t(r0) >> 16, y = r1 >> 24;
            if (x >= 1 && x + 1 < width && y >= 1 && y + 1 < height) {
                const uint32_t* a = pixels + (y - 1) * row + x * 2;  // the face word above
                const uint32_t* b = a + row;
                const uint32_t* c = b + row;
                if (a[-2] != faceId && a[0] != faceId && a[2] != faceId && b[-2] != faceId && b[0] != faceId &&
                    b[2] != faceId && c[-2] != faceId && c[0] != faceId && c[2] != faceId)
                    d[i] = 0;
                continue;
            }
            bool found = false;
            for (int64_t yy = y - 1; yy <= y + 1 && !found; ++yy)
                for (int64_t xx = x - 1; xx <= x + 1 && !found; ++xx)
                    found = xx >= 0 && xx < width && yy >= 0 && yy < height && pixels[yy * row + xx * 2] == faceId;
            if (!found)
                d[i] = 0;
        }
    }
}
