// qarinfo image FILE [--pack PACK] [--png OUT.png]: prints WIDTHxHEIGHT and the type of a picture
// as the engine reads it; --png writes the engine's RGB24 decode. With --pack, FILE names an
// entry of PACK and goes through the image loader; without it the file is read directly by the
// engine's decoders.
#include "InfoCommand.h"
#include "assets/qarFileBitmap.h"
#include "assets/qarGifDecoder.h"
#include "assets/qarPack.h"
#include "core/qarException.h"

#include <png.h>
#include <sys/stat.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace {

// Prints a picture's size and type and can save its pixels as a PNG. RunImage gets the picture
// through the image loader when a pack is given and through ReadDirect otherwise, then hands the
// RGB24 pixels to WritePng. The two ways differ in ownership: ReadDirect's pixels are malloc'ed
// and freed by RunImage, while a loader bitmap keeps its own. RunImage empties the image cache
// before each of its returns.
bool WritePng(const std::string& path, const unsigned char* rgb, uint32_t w, uint32_t h, std::string& error)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = "Can't create the file " + path + ": " + std::strerror(errno);
        return false;
    }
    // Asked of the open descriptor here because fail runs after the file is closed.
    struct stat st {};
    const bool regular = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
    // A picture that could not be written whole is removed (never a device or a pipe).
    auto fail = [&](int reason) {
        error = "Write error on file " + path + (reason ? std::string(": ") + std::strerror(reason) : std::string());
        if (regular)
            std::remove(path.c_str());
        return false;
    };
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports its errors by jumping back to this setjmp, so a failed png_ call further down
    // continues in this branch, as a failed create does.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        // Saved first, since the cleanup calls may change errno.
        const int reason = errno;
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return fail(reason);
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Rows are packed without padding: at width 320, row 2 starts at byte 1920. The size_t cast
    // keeps the product from wrapping at 32 bits.
    for (uint32_t y = 0; y < h; ++y)
        png_write_row(png, const_cast<png_bytep>(rgb + size_t(y) * w * 3));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered data may fail as late as the flush or the close, so both are checked, and a reason
    // from the flush is kept over one from the close.
    const bool flushed = std::fflush(f) == 0 && !std::ferror(f);
    int reason = flushed ? 0 : errno;
    const bool closed = std::fclose(f) == 0;
    if (!closed && reason == 0)
        reason = errno;
    if (!flushed || !closed)
        return fail(reason);
    return true;
}

// rgb stays null unless ReadDirect was asked for pixels; for a pack picture RunImage takes them
// from the loader's bitmap.
struct Decoded {
    uint32_t width = 0, height = 0;
    qarImageDecoder* decoder = nullptr;
    unsigned char* rgb = nullptr;  // malloc'ed when owned
};

// Throws the engine's messages.
Decoded ReadDirect(const std::string& file, bool wantPixels)
{
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f)
        throw qarFileException(qarString("Can't open the file ") + file.c_str());
    Decoded d;
    try {
        d.decoder = qarDetectImageType(f);
        if (!d.decoder)
            throw qarAbort(qarString("Bitmap file type unknown: ") + file.c_str());
        d.decoder->ReadHeader(d.width, d.height, f);
        // The size is checked between header and decode, before any pixels are asked for.
        qarCheckImageSize(d.width, d.height, file.c_str());
        if (wantPixels) {
            d.rgb = static_cast<unsigned char*>(d.decoder->Decode(QAR_PIXEL_RGB24, f));
            if (!d.rgb)
                throw qarAbort(qarOutOfMemory);
        }
    } catch (...) {
        // Closes the file whatever was thrown, then passes the same exception on.
        std::fclose(f);
        throw;
    }
    std::fclose(f);
    return d;
}

int RunImage(const std::string& file, const std::string& pack, const std::string& pngOut)
{
    try {
        Decoded d;
        qarFileBitmap* bitmap = nullptr;
        if (!pack.empty()) {
            qarPackName = pack.c_str();
            bitmap = qarLoadImage(file.c_str(), 0);
            d.width = bitmap->width;
            d.height = bitmap->height;
            d.decoder = bitmap->decoder;
        } else {
            d = ReadDirect(file, !pngOut.empty());
        }
        // Any decoder other than the GIF one is printed as jpeg, so a further format needs its own
        // case here.
        std::cout << d.width << "x" << d.height << " " << (d.decoder == &qarGifDecoder::Instance() ? "gif" : "jpeg")
                  << "\n";
        if (!pngOut.empty()) {
            const unsigned char* rgb = d.rgb;
            if (bitmap)
                rgb = static_cast<const unsigned char*>(bitmap->GetPixels(QAR_PIXEL_RGB24));
            std::string error;
            const bool ok = WritePng(pngOut, rgb, d.width, d.height, error);
            // Null for a pack picture, where free does nothing.
            std::free(d.rgb);
            if (!ok) {
                std::cerr << error << "\n";
                qarEmptyImageCache();
                return 1;
            }
        }
        qarEmptyImageCache();
        return 0;
    } catch (const qarException& e) {
        std::cerr << e.message.GetText() << "\n";
        qarEmptyImageCache();
        return 1;
    }
}

// The option strings are shared because the callback runs after this function has returned; the
// pointers it captured keep them alive until then.
InfoCommandRegistrar registrar([](CLI::App& app, int& status) {
    auto file = std::make_shared<std::string>();
    auto pack = std::make_shared<std::string>();
    auto png = std::make_shared<std::string>();
    CLI::App* cmd = app.add_subcommand("image", "print a picture's size and type as the engine reads it");
    cmd->add_option("FILE", *file, "the picture (with --pack: its entry name)")->required();
    cmd->add_option("--pack", *pack, "read FILE from this pack through the image loader");
    cmd->add_option("--png", *png, "write the engine's RGB24 decode as a PNG file");
    cmd->callback([&status, file, pack, png] { status = RunImage(*file, *pack, *png); });
});

}  // namespace
