/*
 * Turns GIF, JPEG and PNG files held in memory into packed 8-bit RGB rows, one decoder per
 * library, with DecodePicture choosing by extension. A picture that can't be decoded comes back
 * without pixels and with a message in error. giflib pulls its input through a read callback,
 * libjpeg reports fatal errors by jumping back to a setjmp, and libpng's simplified API returns a
 * status, so each decoder handles failure in its own way.
 */
#include "PictureDecode.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

#include <csetjmp>

namespace {

// Read position over the caller's bytes, which it only borrows: they must stay alive until the GIF
// is closed.
struct GifSource {
    const std::vector<uint8_t>* bytes;
    size_t at = 0;
};

int GifRead(GifFileType* gif, GifByteType* out, int length)
{
    auto* src = static_cast<GifSource*>(gif->UserData);
    // Near the end this hands over fewer bytes than asked: with 10 left and 255 wanted it copies
    // 10, and the next call returns 0.
    const size_t n = std::min(size_t(length), src->bytes->size() - src->at);
    std::memcpy(out, src->bytes->data() + src->at, n);
    src->at += n;
    return int(n);
}

struct JpegErr {
    // Must stay the first member, since JpegExit casts the jpeg_error_mgr pointer back to JpegErr.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return, so this jumps out of the failing call.
void JpegExit(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegErr*>(c->err)->jump, 1); }

}  // namespace

DecodedImage DecodeGif(const std::vector<uint8_t>& bytes)
{
    DecodedImage img;
    GifSource src{&bytes};
    int error = 0;
    GifFileType* gif = DGifOpen(&src, GifRead, &error);
    if (!gif) {
        img.error = "giflib can't open the picture";
        return img;
    }
    if (DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1) {
        img.error = "giflib can't decode the picture";
        DGifCloseFile(gif, &error);
        return img;
    }
    const SavedImage& im = gif->SavedImages[0];
    // A frame's own colour table takes precedence over the global one; with neither, the pixels
    // come out black.
    const ColorMapObject* map = im.ImageDesc.ColorMap ? im.ImageDesc.ColorMap : gif->SColorMap;
    img.width = im.ImageDesc.Width;
    img.height = im.ImageDesc.Height;
    img.rgb.resize(size_t(img.width) * img.height * 3);
    for (size_t i = 0; i < size_t(img.width) * img.height; ++i) {
        const GifColorType c =
            map && im.RasterBits[i] < map->ColorCount ? map->Colors[im.RasterBits[i]] : GifColorType{0, 0, 0};
        img.rgb[3 * i] = c.Red;
        img.rgb[3 * i + 1] = c.Green;
        img.rgb[3 * i + 2] = c.Blue;
    }
    DGifCloseFile(gif, &error);
    return img;
}

namespace {

// The decoding, apart from the DecodedImage it fills: after a longjmp back to the setjmp only
// what lives in memory (the image behind img) is sure to hold its value, not a local.
bool DecodeJpegInto(const std::vector<uint8_t>& bytes, DecodedImage* img)
{
    jpeg_decompress_struct d;
    JpegErr err;
    d.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegExit;
    // Set before the first libjpeg call that can fail, because the jump needs a live setjmp to
    // land in. The landing releases the decompressor.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&d);
        return false;
    }
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&d, TRUE);
    d.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d);
    img->width = int(d.output_width);
    img->height = int(d.output_height);
    img->rgb.resize(size_t(img->width) * img->height * 3);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = img->rgb.data() + size_t(d.output_scanline) * img->width * 3;
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return true;
}

}  // namespace

DecodedImage DecodeJpeg(const std::vector<uint8_t>& bytes)
{
    DecodedImage img;
    if (!DecodeJpegInto(bytes, &img)) {
        // A failure midway leaves a size and some rows behind, so the image is emptied before the
        // message is set.
        img = {};
        img.error = "libjpeg can't decode the picture";
    }
    return img;
}

DecodedImage DecodePng(const std::vector<uint8_t>& bytes)
{
    DecodedImage img;
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
        img.error = "libpng can't open the picture";
        return img;
    }
    png.format = PNG_FORMAT_RGB;
    img.width = int(png.width);
    img.height = int(png.height);
    img.rgb.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, img.rgb.data(), 0, nullptr)) {
        img = {};
        img.error = "libpng can't decode the picture";
    }
    return img;
}

DecodedImage DecodePicture(const std::string& name, const std::vector<uint8_t>& bytes)
{
    auto ends = [&](const char* ext) { return name.size() > 4 && name.compare(name.size() - 4, 4, ext) == 0; };
    if (ends(".gif"))
        return DecodeGif(bytes);
    if (ends(".jpg"))
        return DecodeJpeg(bytes);
    if (ends(".png"))
        return DecodePng(bytes);
    DecodedImage img;
    img.error = "not a picture name: " + name;
    return img;
}
