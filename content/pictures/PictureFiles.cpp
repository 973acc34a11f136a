/*
 * Encodes a finished canvas as GIF, JPEG or PNG bytes in memory. Each encoder takes the canvas
 * through Rgb8 and hands the rows to its library from the top down; giflib and libpng append to a
 * vector through callbacks, while libjpeg fills a buffer that is then copied. GIF first passes
 * through Quantize, which reduces the picture to black plus at most 255 colours. Library failures
 * are turned into std::runtime_error. Quantize keeps a static table between calls, so GIFs must be
 * encoded one at a time.
 */
#include "PictureFiles.h"

#include <cstdio>
#include <cstdlib>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <stdexcept>

namespace pictures {

namespace {

// ---------------------------------------------------------------------------------------------
// Median cut over a 6-bit-per-channel histogram. Entry 0 is exact black, kept apart so that the
// transparent background of keyed pictures never merges with dark art.

struct Bin {
    uint32_t key;  // r6 << 12 | g6 << 6 | b6
    uint32_t count;
    // Sums of the full 8-bit channels, so the palette averages keep the detail that the 6-bit key
    // drops.
    uint64_t sum[3];
};

// Axis 0, 1 and 2 shift by 12, 6 and 0 bits to bring red, green or blue down to 0-63.
int Coord(uint32_t key, int axis) { return int(key >> (12 - 6 * axis)) & 63; }

struct Box {
    size_t begin, end;  // bins [begin, end)
    uint64_t count;
    int range, axis;
};

// Counts the pixels of a run of bins and finds its widest channel. The run must not be empty, or
// lo and hi keep their starting values and the spans come out negative.
Box MakeBox(const std::vector<Bin>& bins, size_t begin, size_t end)
{
    Box box{begin, end, 0, 0, 0};
    int lo[3] = {63, 63, 63}, hi[3] = {0, 0, 0};
    for (size_t i = begin; i < end; ++i) {
        box.count += bins[i].count;
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], Coord(bins[i].key, a));
            hi[a] = std::max(hi[a], Coord(bins[i].key, a));
        }
    }
    // green weighs a little more: the eye and RGB565 both resolve it finer
    const int span[3] = {(hi[0] - lo[0]) * 3, (hi[1] - lo[1]) * 4, (hi[2] - lo[2]) * 2};
    // A red spread of 10 scores 30 and a green spread of 8 scores 32, so green is cut. On a tie
    // the earlier channel wins.
    box.axis = int(std::max_element(span, span + 3) - span);
    box.range = span[box.axis];
    return box;
}

struct Quantized {
    std::vector<uint8_t> index;               // per pixel
    std::array<GifColorType, 256> palette{};  // entry 0 is black
};

Quantized Quantize(const std::vector<uint8_t>& rgb, size_t pixels)
{
    static std::vector<uint32_t> slot;  // histogram key -> bin index + 1 (reused between pictures)
    slot.assign(1u << 18, 0);
    std::vector<Bin> bins;
    std::vector<uint32_t> keys(pixels);
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t r = rgb[3 * i], g = rgb[3 * i + 1], b = rgb[3 * i + 2];
        if ((r | g | b) == 0) {
            // Real keys are below 1 << 18, so this marker cannot clash with one. Near-black such
            // as (1, 0, 0) has key 0 but still gets a bin as art.
            keys[i] = UINT32_MAX;
            continue;
        }
        const uint32_t key = uint32_t(r >> 2) << 12 | uint32_t(g >> 2) << 6 | uint32_t(b >> 2);
        keys[i] = key;
        if (!slot[key]) {
            bins.push_back({key, 0, {0, 0, 0}});
            slot[key] = uint32_t(bins.size());
        }
        Bin& bin = bins[slot[key] - 1];
        bin.count += 1;
        bin.sum[0] += r;
        bin.sum[1] += g;
        bin.sum[2] += b;
    }
    // Sorting moves the bins, so the indices in slot are stale from here on; slot is refilled with
    // palette entries below.
    std::sort(bins.begin(), bins.end(), [](const Bin& a, const Bin& b) { return a.key < b.key; });

    std::vector<Box> boxes;
    if (!bins.empty())
        boxes.push_back(MakeBox(bins, 0, bins.size()));
    // 255 boxes, because entry 0 is taken by black. A picture with no more bins than that ends
    // with one bin per box.
    while (boxes.size() < 255) {
        // split the box with the widest range, weighted by how many pixels it holds
        size_t best = SIZE_MAX;
        double bestScore = 0;
        for (size_t i = 0; i < boxes.size(); ++i) {
            if (boxes[i].end - boxes[i].begin < 2)
                continue;
            // The square root keeps large flat areas from taking all the splits: range 40 with 100
            // pixels scores 400, range 10 with 10000 pixels scores 1000.
            const double score = double(boxes[i].range) * std::sqrt(double(boxes[i].count));
            if (score > bestScore) {
                bestScore = score;
                best = i;
            }
        }
        if (best == SIZE_MAX)
            break;
        const Box box = boxes[best];
        const int axis = box.axis;
        std::sort(bins.begin() + box.begin, bins.begin() + box.end, [axis](const Bin& a, const Bin& b) {
            const int ca = Coord(a.key, axis), cb = Coord(b.key, axis);
            // Keys are unique, so this tie-break fixes the order completely and the same picture
            // gives the same palette.
            return ca != cb ? ca < cb : a.key < b.key;
        });
        uint64_t half = box.count / 2, acc = 0;
        size_t cut = box.begin + 1;
        // Stops before the last bin, so both halves keep at least one. Counts 1, 1, 10 have half =
        // 6, which is not reached, and the cut falls before the 10.
        for (size_t i = box.begin; i < box.end - 1; ++i) {
            acc += bins[i].count;
            cut = i + 1;
            if (acc >= half)
                break;
        }
        boxes[best] = MakeBox(bins, box.begin, cut);
        boxes.push_back(MakeBox(bins, cut, box.end));
    }

    Quantized q;
    q.index.resize(pixels);
    for (size_t b = 0; b < boxes.size(); ++b) {
        uint64_t sum[3] = {0, 0, 0}, count = 0;
        for (size_t i = boxes[b].begin; i < boxes[b].end; ++i) {
            for (int a = 0; a < 3; ++a)
                sum[a] += bins[i].sum[a];
            count += bins[i].count;
            // From here slot maps a key to its palette entry, 1 to 255, which fits the byte index.
            slot[bins[i].key] = uint32_t(b + 1);
        }
        GifColorType& c = q.palette[b + 1];
        // Adding half the count rounds the mean to nearest: a sum of 7 over 2 pixels gives 4.
        // count is not 0 because no box is empty.
        c.Red = GifByteType((sum[0] + count / 2) / count);
        c.Green = GifByteType((sum[1] + count / 2) / count);
        c.Blue = GifByteType((sum[2] + count / 2) / count);
        // Possible even without black pixels: equal numbers of (1, 0, 0), (0, 1, 0) and (0, 0, 1)
        // average to a third per channel, which rounds to 0.
        if ((c.Red | c.Green | c.Blue) == 0)
            c.Blue = 1;  // art never maps onto the transparent entry
    }
    for (size_t i = 0; i < pixels; ++i)
        q.index[i] = keys[i] == UINT32_MAX ? 0 : uint8_t(slot[keys[i]]);
    return q;
}

// giflib takes a return value other than length as a failed write.
int GifWrite(GifFileType* gif, const GifByteType* data, int length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

struct JpegError {
    // Must stay the first member: libjpeg hands back a pointer to mgr, and JpegErrorExit casts it
    // to the whole struct.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

// error_exit must not return to libjpeg, and the default handler ends the process, so this one
// jumps back into JpegAt.
void JpegErrorExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); }

std::vector<uint8_t> JpegAt(const std::vector<uint8_t>& rgb, int w, int h, int quality, bool fullChroma)
{
    jpeg_compress_struct c;
    JpegError err;
    c.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegErrorExit;
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    // Set before jpeg_create_compress, which can already report an error. The jump arrives here
    // with 1, and the exception starts in this function instead of passing through libjpeg's C
    // frames.
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&c);
        std::free(mem);
        throw std::runtime_error("libjpeg could not write a picture");
    }
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // Needs the input colour space set above, and resets the other settings, so quality, coding
    // and sampling have to follow it.
    jpeg_set_defaults(&c);  // writes the JFIF header
    jpeg_set_quality(&c, quality, TRUE);
    c.optimize_coding = TRUE;
    // The defaults sample luma 2 x 2 against 1 x 1 for chroma, which halves the colour resolution
    // each way. Luma at 1 x 1 keeps colour at full size.
    if (fullChroma)
        c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = 1;
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb.data() + size_t(c.next_scanline) * w * 3);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    // mem and size are final only after jpeg_finish_compress. jpeg_destroy_compress does not
    // release this buffer, hence the separate free.
    std::vector<uint8_t> out(mem, mem + size);
    jpeg_destroy_compress(&c);
    std::free(mem);
    return out;
}

void PngWrite(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

}  // namespace

std::vector<uint8_t> EncodeGif(const PictureCanvas& canvas)
{
    const int w = canvas.Width(), h = canvas.Height();
    const Quantized q = Quantize(canvas.Rgb8(), size_t(w) * h);
    std::vector<uint8_t> out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, GifWrite, &error);
    if (!gif)
        throw std::runtime_error(std::string("giflib could not start a picture: ") + GifErrorString(error));
    // Selects GIF89a; the version is written with the screen descriptor, so it has to be set
    // first.
    EGifSetGifVersion(gif, true);
    ColorMapObject* map = GifMakeMapObject(256, q.palette.data());
    bool ok = map && EGifPutScreenDesc(gif, w, h, 8, 0, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < h; ++y)
        ok = EGifPutLine(gif, const_cast<GifPixelType*>(q.index.data() + size_t(y) * w), w) == GIF_OK;
    // Runs even after a failed row, because closing also releases gif. It writes the end of the
    // file too, so its result counts as well.
    const int closed = EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    if (!ok || closed != GIF_OK)
        throw std::runtime_error("giflib could not write a picture");
    return out;
}

// Tries quality 90 with full colour resolution, then 90 down to 50 in steps of 5 with reduced
// colour until the size fits. If none fits, the quality 50 result is returned although it exceeds
// maxBytes, so callers must check the size.
std::vector<uint8_t> EncodeJpeg(const PictureCanvas& canvas, size_t maxBytes)
{
    const std::vector<uint8_t> rgb = canvas.Rgb8();
    std::vector<uint8_t> out = JpegAt(rgb, canvas.Width(), canvas.Height(), 90, true);
    for (int quality = 90; out.size() > maxBytes && quality >= 50; quality -= 5)
        out = JpegAt(rgb, canvas.Width(), canvas.Height(), quality, false);
    return out;
}

std::vector<uint8_t> EncodePng(const PictureCanvas& canvas)
{
    const std::vector<uint8_t> rgb = canvas.Rgb8();
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng could not start a picture");
    }
    // libpng reports errors by jumping here. rgb and out are created before this point, so the
    // jump skips no constructor and the throw destroys both normally.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng could not write a picture");
    }
    png_set_write_fn(png, &out, PngWrite, nullptr);
    png_set_IHDR(png, info, png_uint_32(canvas.Width()), png_uint_32(canvas.Height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < canvas.Height(); ++y)
        png_write_row(png, const_cast<png_bytep>(rgb.data() + size_t(y) * canvas.Width() * 3));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace pictures
