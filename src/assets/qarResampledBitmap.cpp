#include "assets/qarResampledBitmap.h"

#include "assets/qarProgressDialog.h"
#include "core/qarException.h"

#include <cstdlib>
#include <vector>

qarResampledBitmap::qarResampledBitmap(qarBitmap* src, uint32_t w, uint32_t h) : qarBitmap(w, h, 0, 0), source(src) {}

void qarResampledBitmap::Save(FILE*, const char*) {}

namespace {

// The pieces of each target cell along one axis, cut at whole source pixels: the source index
// each lies in and its extent in 1/256 of a pixel. Every cell gets the same number of pieces
// (the largest), padded with pieces of extent 0, so the inner loops have one trip count.
struct Cells {
    uint32_t perCell = 0;
    std::vector<uint32_t> index, extent;  // cell c's pieces at c * perCell ...
};

// A piece ends at the cell's end when both lie in the same source pixel, otherwise at the
// next multiple of 256.
Cells CutCells(uint32_t cells, uint32_t step)
{
    Cells out;
    out.perCell = 1;
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            out.index.assign(size_t(cells) * out.perCell, 0);
            out.extent.assign(size_t(cells) * out.perCell, 0);
        }
        uint32_t v0 = 0;
        for (uint32_t c = 0; c < cells; ++c) {
            const uint32_t v1 = v0 + step;
            uint32_t n = 0;
            for (uint32_t v = v0; v < v1; ++n) {
                const uint32_t end = (v >> 8) == (v1 >> 8) ? v1 : (v & ~255u) + 256;
                if (pass == 1) {
                    out.index[size_t(c) * out.perCell + n] = v >> 8;
                    out.extent[size_t(c) * out.perCell + n] = end - v;
                } else if (n + 1 > out.perCell) {
                    out.perCell = n + 1;
                }
                v = end;
            }
            if (pass == 1)
                for (; n < out.perCell; ++n)
                    out.index[size_t(c) * out.perCell + n] = v0 >> 8;  // extent 0, index in range
            v0 = v1;
        }
    }
    return out;
}

// Sum is 32-bit when no cell can overflow it, 64-bit otherwise.
template <class Sum>
void Average(const uint16_t* src, uint32_t sw, uint16_t* out, uint32_t tw, uint32_t th, Sum area, const Cells& xs,
             const Cells& ys, void (*progress)(void*, int), void* context)
{
    const uint32_t nx = xs.perCell, ny = ys.perCell;
    for (uint32_t r = 0; r < th; ++r) {
        uint16_t* dst = out + size_t(r) * tw;
        const uint32_t* yIndex = &ys.index[size_t(r) * ny];
        const uint32_t* yExtent = &ys.extent[size_t(r) * ny];
        for (uint32_t c = 0; c < tw; ++c) {
            const uint32_t* xIndex = &xs.index[size_t(c) * nx];
            const uint32_t* xExtent = &xs.extent[size_t(c) * nx];
            Sum sumR = 0, sumG = 0, sumB = 0;
            for (uint32_t py = 0; py < ny; ++py) {
                const uint16_t* row = src + size_t(yIndex[py]) * sw;
                const uint32_t dy = yExtent[py];
                for (uint32_t px = 0; px < nx; ++px) {
                    // sum += trunc(dy * dx / 256) * channel of the covered source pixel
                    const Sum weight = Sum(dy * xExtent[px] >> 8);
                    const uint32_t p = row[xIndex[px]];
                    sumR += weight * (p >> 11);
                    sumG += weight * ((p >> 5) & 63);
                    sumB += weight * (p & 31);
                }
            }
            const Sum red = sumR / area, green = sumG / area, blue = sumB / area;
            dst[c] = uint16_t((red < 31 ? red : 31) << 11 | (green < 63 ? green : 63) << 5 | (blue < 31 ? blue : 31));
        }
        if (progress)
            progress(context, int(r + 1));
    }
}

// The usual case: the three channel sums fit 21-bit lanes of one 64-bit word (red at bit 0,
// green at 21, blue at 42), so each piece costs one multiply-add, and the divisions by area are
// exact multiplications by m = ceil(2^42 / area) (exact for sums below 2^21, area <= 2^21).
constexpr uint64_t kLane = uint64_t(1) << 21;

// NX, NY: pieces per cell when known at compile time (0: read from the cells).
template <uint32_t NX, uint32_t NY>
void AverageLanes(const uint64_t* lanes, uint32_t sw, uint16_t* out, uint32_t tw, uint32_t th, uint64_t area,
                  const Cells& xs, const Cells& ys, void (*progress)(void*, int), void* context)
{
    const uint64_t m = ((uint64_t(1) << 42) + area - 1) / area;
    const uint32_t nx = NX ? NX : xs.perCell, ny = NY ? NY : ys.perCell;
    for (uint32_t r = 0; r < th; ++r) {
        uint16_t* dst = out + size_t(r) * tw;
        const uint32_t* yIndex = &ys.index[size_t(r) * ny];
        const uint32_t* yExtent = &ys.extent[size_t(r) * ny];
        for (uint32_t c = 0; c < tw; ++c) {
            const uint32_t* xIndex = &xs.index[size_t(c) * nx];
            const uint32_t* xExtent = &xs.extent[size_t(c) * nx];
            uint64_t sum = 0;
            for (uint32_t py = 0; py < ny; ++py) {
                const uint64_t* row = lanes + size_t(yIndex[py]) * sw;
                const uint32_t dy = yExtent[py];
                // sum += trunc(dy * dx / 256) * (red, green, blue) of the covered source pixel
                for (uint32_t px = 0; px < nx; ++px)
                    sum += uint64_t(dy * xExtent[px] >> 8) * row[xIndex[px]];
            }
            const uint64_t red = (sum & (kLane - 1)) * m >> 42;
            const uint64_t green = (sum >> 21 & (kLane - 1)) * m >> 42;
            const uint64_t blue = (sum >> 42) * m >> 42;
            dst[c] = uint16_t((red < 31 ? red : 31) << 11 | (green < 63 ? green : 63) << 5 | (blue < 31 ? blue : 31));
        }
        if (progress)
            progress(context, int(r + 1));
    }
}

// Spreads every source pixel into lanes once, then averages with the loops unrolled for the
// common piece counts. False when the lanes cannot be allocated.
bool AverageInLanes(const uint16_t* src, uint32_t sw, uint32_t sh, uint16_t* out, uint32_t tw, uint32_t th,
                    uint64_t area, const Cells& xs, const Cells& ys, void (*progress)(void*, int), void* context)
{
    const size_t n = size_t(sw) * sh;
    auto* lanes = static_cast<uint64_t*>(std::malloc(n * sizeof(uint64_t)));
    if (!lanes)
        return false;
    for (size_t i = 0; i < n; ++i) {
        const uint64_t p = src[i];
        lanes[i] = (p >> 11) | ((p >> 5) & 63) << 21 | (p & 31) << 42;
    }
    const uint32_t nx = xs.perCell, ny = ys.perCell;
    if (nx == 2 && ny == 2)
        AverageLanes<2, 2>(lanes, sw, out, tw, th, area, xs, ys, progress, context);
    else if (nx == 3 && ny == 3)
        AverageLanes<3, 3>(lanes, sw, out, tw, th, area, xs, ys, progress, context);
    else if (nx == 2 && ny == 3)
        AverageLanes<2, 3>(lanes, sw, out, tw, th, area, xs, ys, progress, context);
    else if (nx == 3 && ny == 2)
        AverageLanes<3, 2>(lanes, sw, out, tw, th, area, xs, ys, progress, context);
    else
        AverageLanes<0, 0>(lanes, sw, out, tw, th, area, xs, ys, progress, context);
    std::free(lanes);
    return true;
}

}  // namespace

void qarResampleRGB565(const uint16_t* src, uint32_t sw, uint32_t sh, uint16_t* out, uint32_t tw, uint32_t th,
                       void (*progress)(void*, int), void* context)
{
    const uint32_t xStep = sw * 256 / tw;
    const uint32_t yStep = sh * 256 / th;
    const uint64_t area = uint64_t(xStep) * yStep / 256;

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
    const Cells xs = CutCells(tw, xStep), ys = CutCells(th, yStep);
    // A cell's weights add up to at most xStep * yStep / 256 < area + 1; each channel is at most 63.
    const uint64_t bound = (area + 1) * 63;
    if (bound < kLane && AverageInLanes(src, sw, sh, out, tw, th, area, xs, ys, progress, context))
        return;
    if (bound < (uint64_t(1) << 32))
        Average<uint32_t>(src, sw, out, tw, th, uint32_t(area), xs, ys, progress, context);
    else
        Average<uint64_t>(src, sw, out, tw, th, area, xs, ys, progress, context);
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
    qarResampleRGB565(
        src, source->width, source->height, out, width, height,
        [](void* d, int rows) { static_cast<qarProgressDialog*>(d)->SetPosition(rows); }, &dialog);
    source->ReleasePixels(QAR_PIXEL_RGB565);
    return out;
}
