#include "assets/qarResampledBitmap.h"

#include "assets/qarProgressDialog.h"
#include "core/qarException.h"

#include <cstdlib>
#include <vector>

qarResampledBitmap::qarResampledBitmap(qarBitmap* src, uint32_t w, uint32_t h) : qarBitmap(w, h, 0, 0), source(src) {}

void qarResampledBitmap::Save(FILE*, const char*) {}

namespace {

// One piece of a target pixel's footprint, cut at whole source pixels: the source index it
// lies in and its extent in 1/256 of a pixel.
struct Piece {
    uint32_t index;
    uint32_t extent;
};

// Cuts [0, steps x step) into the pieces of each target cell; first[c] .. first[c + 1] are cell
// c's pieces. A piece ends at the cell's end when both lie in the same source pixel, otherwise
// at the next multiple of 256.
void CutCells(uint32_t cells, uint32_t step, std::vector<Piece>& pieces, std::vector<uint32_t>& first)
{
    pieces.clear();
    first.assign(size_t(cells) + 1, 0);
    uint32_t v0 = 0;
    for (uint32_t c = 0; c < cells; ++c) {
        first[c] = uint32_t(pieces.size());
        const uint32_t v1 = v0 + step;
        for (uint32_t v = v0; v < v1;) {
            const uint32_t end = (v >> 8) == (v1 >> 8) ? v1 : (v & ~255u) + 256;
            pieces.push_back({v >> 8, end - v});
            v = end;
        }
        v0 = v1;
    }
    first[cells] = uint32_t(pieces.size());
}

}  // namespace

void qarResampleRGB565(const uint16_t* src, uint32_t sw, uint32_t sh, uint16_t* out, uint32_t tw, uint32_t th,
                       void (*progress)(void*, int), void* context)
{
    const uint32_t xStep = sw * 256 / tw;
    const uint32_t yStep = sh * 256 / th;
    const uint32_t area = uint32_t(uint64_t(xStep) * yStep / 256);

    if (area == 0) {
        // Enlarging by more than 16 times in both directions leaves every piece a weight of
        // zero; the nearest source pixel stands in for the empty average.
        for (uint32_t r = 0; r < th; ++r) {
            const uint16_t* row = src + size_t(uint64_t(r) * yStep >> 8) * sw;
            for (uint32_t c = 0; c < tw; ++c)
                out[size_t(r) * tw + c] = row[uint64_t(c) * xStep >> 8];
            if (progress)
                progress(context, int(r + 1));
        }
        return;
    }

    std::vector<Piece> xPieces, yPieces;
    std::vector<uint32_t> xFirst, yFirst;
    CutCells(tw, xStep, xPieces, xFirst);
    CutCells(th, yStep, yPieces, yFirst);

    for (uint32_t r = 0; r < th; ++r) {
        uint16_t* dst = out + size_t(r) * tw;
        for (uint32_t c = 0; c < tw; ++c) {
            // 64-bit sums: a cell of a huge source reduced to a tiny level holds many pieces.
            uint64_t sumR = 0, sumG = 0, sumB = 0;
            for (uint32_t py = yFirst[r]; py < yFirst[r + 1]; ++py) {
                const uint16_t* row = src + size_t(yPieces[py].index) * sw;
                const uint32_t dy = yPieces[py].extent;
                for (uint32_t px = xFirst[c]; px < xFirst[c + 1]; ++px) {
                    // sum += trunc(dy * dx / 256) * channel of the covered source pixel
                    const uint32_t weight = dy * xPieces[px].extent >> 8;
                    const uint32_t p = row[xPieces[px].index];
                    sumR += weight * (p >> 11);
                    sumG += weight * ((p >> 5) & 63);
                    sumB += weight * (p & 31);
                }
            }
            const uint64_t red = sumR / area, green = sumG / area, blue = sumB / area;
            dst[c] = uint16_t((red < 31 ? red : 31) << 11 | (green < 63 ? green : 63) << 5 | (blue < 31 ? blue : 31));
        }
        if (progress)
            progress(context, int(r + 1));
    }
}

void* qarResampledBitmap::GenerateBitmap(qarPixelFormat format)
{
    if (format != QAR_PIXEL_RGB565)
        throw qarAbort("Format not yet supported in void *qarResampledBitmap::GenerateBitmap (qarPixelFormat pixel)");
    qarProgressDialog dialog(qarFormat("Compute bilinear resampling: %dx%d -> %dx%d", int(source->width),
                                       int(source->height), int(width), int(height)),
                             0, int(height));
    const auto* src = static_cast<const uint16_t*>(source->GetPixels(QAR_PIXEL_RGB565));
    auto* out = static_cast<uint16_t*>(std::malloc(size_t(width) * height * 2));
    if (!out) {
        source->ReleasePixels(QAR_PIXEL_RGB565);
        return nullptr;
    }
    qarResampleRGB565(src, source->width, source->height, out, width, height,
                      [](void* d, int rows) { static_cast<qarProgressDialog*>(d)->SetPosition(rows); }, &dialog);
    source->ReleasePixels(QAR_PIXEL_RGB565);
    return out;
}
