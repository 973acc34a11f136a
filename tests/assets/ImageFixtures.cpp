/*
 * Makes image files in memory for tests and decodes them again, either with giflib and libjpeg as
 * the reference or through an engine decoder. A GIF spec expands to the same indices and colours
 * on each call, so a test can compute the expected pixels apart from the file. A second GIF route
 * takes LZW codes one by one: the encoder yields code and width pairs, which the wrapper packs
 * into a file. Packs, unlike the images, are written to disk, and the engine's global pack name
 * follows the object that owns them.
 */
#include "ImageFixtures.h"

#include "assets/qarPack.h"

#include <gif_lib.h>
#include <jpeglib.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <stdexcept>

// The generator is seeded from the spec alone, so the writer and a test get identical indices.
// Both patterns are reduced modulo 2^bits and so fit the colour table. Smooth example with bits 2
// at x 7, y 7: 2 + 1 + 1 = 4, which wraps to index 0.
std::vector<uint8_t> GifIndices(const GifSpec& spec)
{
    std::vector<uint8_t> indices(size_t(spec.width) * spec.height);
    std::mt19937 random(spec.seed);
    const int colours = 1 << spec.bits;
    for (int y = 0; y < spec.height; ++y)
        for (int x = 0; x < spec.width; ++x)
            indices[size_t(y) * spec.width + x] =
                uint8_t(spec.noisy ? random() % colours : ((x / 3 + y / 5 + (y % 7 == 0)) % colours));
    return indices;
}

// The seed is altered so that the colours do not repeat the random sequence used for the indices.
Bytes GifColours(const GifSpec& spec)
{
    Bytes colours(size_t(3) << spec.bits);
    std::mt19937 random(spec.seed * 7 + 3);
    for (unsigned char& c : colours)
        c = uint8_t(random());
    return colours;
}

namespace {

// giflib takes a return value other than n as a failed write. UserData is the pointer that was
// given to EGifOpen.
int WriteToBytes(GifFileType* gif, const GifByteType* data, int n)
{
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + n);
    return n;
}

// Borrows the bytes, which must outlive the giflib handle that reads through it.
struct ReadCursor {
    const Bytes* data;
    size_t pos;
};

// At the end of the data this returns fewer bytes than asked, down to 0, which giflib sees as a
// read error; a truncated file therefore fails instead of reading past the vector.
int ReadFromBytes(GifFileType* gif, GifByteType* data, int n)
{
    auto* c = static_cast<ReadCursor*>(gif->UserData);
    const size_t left = c->data->size() - c->pos;
    const size_t take = size_t(n) < left ? size_t(n) : left;
    std::memcpy(data, c->data->data() + c->pos, take);
    c->pos += take;
    return int(take);
}

// A black map keeps the entry count of the real one, so the table size in the file stays the same.
// GifMakeMapObject copies the colours and needs a power of two as count; the caller frees the
// result.
ColorMapObject* MakeMap(const Bytes& rgb, bool black)
{
    const int count = int(rgb.size() / 3);
    std::vector<GifColorType> colours;
    colours.resize(size_t(count));
    for (int i = 0; i < count; ++i)
        colours[size_t(i)] = black ? GifColorType{0, 0, 0}
                                   : GifColorType{rgb[size_t(i) * 3], rgb[size_t(i) * 3 + 1], rgb[size_t(i) * 3 + 2]};
    return GifMakeMapObject(count, colours.data());
}

}  // namespace

Bytes WriteGifWithGiflib(const GifSpec& spec)
{
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, WriteToBytes, &error);
    if (!gif)
        throw std::runtime_error("EGifOpen failed");
    // Must come before the screen descriptor, because giflib writes the version signature along
    // with it.
    EGifSetGifVersion(gif, spec.gif89WithControl);
    const Bytes rgb = GifColours(spec);
    ColorMapObject* table = MakeMap(rgb, false);
    ColorMapObject* black = MakeMap(rgb, true);
    // With a local table the global one is black, so a decoder that picks the wrong table gives a
    // black picture instead of a plausible one.
    bool ok = EGifPutScreenDesc(gif, spec.width, spec.height, spec.bits, 0, spec.localTable ? black : table) == GIF_OK;
    if (spec.gif89WithControl) {
        const GifByteType control[4] = {0x01, 0, 0, 1};  // transparent colour index 1
        ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control) == GIF_OK;
    }
    ok = ok && EGifPutImageDesc(gif, 0, 0, spec.width, spec.height, spec.interlaced,
                                spec.localTable ? table : nullptr) == GIF_OK;
    std::vector<uint8_t> indices = GifIndices(spec);
    std::vector<int> order;
    // giflib writes rows in the order they are handed over, so the interlacing is done here. For
    // height 8 the passes give rows 0, then 4, then 2 and 6, then 1, 3, 5 and 7.
    if (spec.interlaced) {
        const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int y = start[pass]; y < spec.height; y += step[pass])
                order.push_back(y);
    } else {
        for (int y = 0; y < spec.height; ++y)
            order.push_back(y);
    }
    for (int y : order)
        ok = ok && EGifPutLine(gif, indices.data() + size_t(y) * spec.width, spec.width) == GIF_OK;
    // The close stands before "&& ok" so that it runs even after an earlier failure. giflib holds
    // its own copies of the colour maps, so both are freed here in either case.
    ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
    GifFreeMapObject(table);
    GifFreeMapObject(black);
    if (!ok)
        throw std::runtime_error("giflib could not write the picture");
    return out;
}

Bytes DecodeGifWithGiflib(const Bytes& file, int& width, int& height)
{
    ReadCursor cursor{&file, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&cursor, ReadFromBytes, &error);
    if (!gif)
        throw std::runtime_error("DGifOpen failed");
    if (DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1) {
        DGifCloseFile(gif, &error);
        throw std::runtime_error("DGifSlurp failed");
    }
    const SavedImage& image = gif->SavedImages[0];
    width = image.ImageDesc.Width;
    height = image.ImageDesc.Height;
    // A local table takes precedence over the global one, as the format demands.
    const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
    Bytes rgb(size_t(width) * height * 3);
    for (size_t i = 0; i < size_t(width) * height; ++i) {
        const int index = image.RasterBits[i];
        // An index outside the table, or a picture without a table, gives black. Transparency is
        // not applied: a transparent index still yields its table colour.
        const GifColorType c = map && index < map->ColorCount ? map->Colors[index] : GifColorType{0, 0, 0};
        rgb[i * 3] = c.Red;
        rgb[i * 3 + 1] = c.Green;
        rgb[i * 3 + 2] = c.Blue;
    }
    DGifCloseFile(gif, &error);
    return rgb;
}

Bytes WrapGifCodes(int width, int height, int minCodeSize, const std::vector<GifCode>& codes, int colourBits)
{
    Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    auto put16 = [&](int v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    };
    put16(width);
    put16(height);
    // The top bit announces a global table and the low three bits hold its size as bits minus one:
    // colourBits 2 gives 0x81, four entries.
    out.push_back(uint8_t(0x80 | (colourBits - 1)));
    out.push_back(0);
    out.push_back(0);
    // A fixed palette that a test can recompute: entry 3 is 120, 135, 30. Values wrap at 256, so
    // entry 7 has red 280 - 256 = 24.
    for (int i = 0; i < (1 << colourBits); ++i) {
        out.push_back(uint8_t(i * 40));
        out.push_back(uint8_t(255 - i * 40));
        out.push_back(uint8_t(i * 10));
    }
    out.push_back(',');
    put16(0);
    put16(0);
    put16(width);
    put16(height);
    out.push_back(0);
    out.push_back(uint8_t(minCodeSize));
    Bytes data;
    uint32_t buffer = 0;
    int count = 0;
    for (const GifCode& c : codes) {
        // Each code goes in above the bits still waiting. Codes 4, 1, 5 at 3 bits each make 4 + 8
        // + 320 = 0x14C, written as 4C and then 01 from the remaining bit. A code is not masked to
        // its width, so one that is too large would spill into its successor.
        buffer |= uint32_t(c.code) << count;
        count += c.bits;
        while (count >= 8) {
            data.push_back(uint8_t(buffer));
            buffer >>= 8;
            count -= 8;
        }
    }
    if (count > 0)
        data.push_back(uint8_t(buffer));
    // A sub-block's length is a single byte, so 300 bytes become blocks of 255 and 45. The zero
    // after the loop ends the chain, also when there are no codes.
    for (size_t i = 0; i < data.size(); i += 255) {
        const size_t n = data.size() - i < 255 ? data.size() - i : 255;
        out.push_back(uint8_t(n));
        out.insert(out.end(), data.begin() + long(i), data.begin() + long(i + n));
    }
    out.push_back(0);
    out.push_back(';');
    return out;
}

// Indices must be below 2^minCodeSize, or they would collide with the clear and end codes. With
// minCodeSize 2, clear is 4, end is 5 and new strings start at 6: indices 1, 1, 1 become 4, 1, 6,
// 5. Empty input gives just clear and end.
std::vector<GifCode> EncodeLzw(const std::vector<uint8_t>& indices, int minCodeSize, bool deferClear)
{
    const int clear = 1 << minCodeSize, end = clear + 1;
    std::vector<GifCode> codes;
    std::map<std::pair<int, int>, int> table;
    int next = clear + 2, bits = minCodeSize + 1;
    codes.push_back({clear, bits});
    int current = -1;
    for (uint8_t c : indices) {
        if (current < 0) {
            current = c;
            continue;
        }
        auto found = table.find({current, c});
        if (found != table.end()) {
            current = found->second;
            continue;
        }
        codes.push_back({current, bits});
        if (next < 4096) {
            table[{current, c}] = next++;
            // The width grows only once the code that needs it has been assigned, since a decoder
            // builds its table one entry behind. From 3 bits, next = 8 still keeps 3; assigning
            // code 8 makes next 9 and the width 4.
            if (next > (1 << bits) && bits < 12)
                ++bits;
        } else if (!deferClear) {
            // The clear code still goes out at the old 12 bits; the narrow width applies from the
            // code after it. With deferClear the full table stays in use at 12 bits.
            codes.push_back({clear, bits});
            table.clear();
            next = clear + 2;
            bits = minCodeSize + 1;
        }
        current = c;
    }
    if (current >= 0)
        codes.push_back({current, bits});
    codes.push_back({end, bits});
    return codes;
}

Bytes WriteJpeg(int width, int height, int components, const Bytes& pixels, int quality, bool progressive)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Given a null buffer, libjpeg allocates the output itself; pointer and size are final only
    // after jpeg_finish_compress, and the buffer is ours to free.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1   ? JCS_GRAYSCALE
                           : components == 3 ? JCS_RGB
                           : components == 4 ? JCS_CMYK
                                             : JCS_UNKNOWN;
    jpeg_set_defaults(&cinfo);
    // Has to follow jpeg_set_defaults, which turns the marker on for grey and YCbCr files but off
    // for CMYK and unknown colour spaces.
    cinfo.write_JFIF_header = TRUE;  // the engine recognises JPEGs by their JFIF marker
    jpeg_set_quality(&cinfo, quality, TRUE);
    if (progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    for (int y = 0; y < height; ++y) {
        JSAMPROW row = const_cast<unsigned char*>(pixels.data()) + size_t(y) * width * components;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// Works on its own copy and patches the first baseline (C0) or progressive (C2) frame header found
// by a plain byte search. A height of 320 is stored as 01 40.
Bytes WithJpegSize(Bytes jpeg, uint16_t width, uint16_t height)
{
    // Start of frame: FF Cn, length, precision, then height and width, big-endian.
    for (size_t i = 0; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            jpeg[i + 5] = uint8_t(height >> 8), jpeg[i + 6] = uint8_t(height);
            jpeg[i + 7] = uint8_t(width >> 8), jpeg[i + 8] = uint8_t(width);
            return jpeg;
        }
    throw std::runtime_error("no frame header in the JPEG");
}

Bytes DecodeJpegWithLibjpeg(const Bytes& jpeg, int& width, int& height, int& components)
{
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), jpeg.size());
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    // The output size and component count are settled by jpeg_start_decompress, so they are read
    // after it.
    width = int(cinfo.output_width);
    height = int(cinfo.output_height);
    components = cinfo.output_components;
    Bytes out(size_t(width) * height * components);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out.data() + size_t(cinfo.output_scanline) * width * components;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return out;
}

bool DecodeWith(qarImageDecoder& decoder, const Bytes& file, qarPixelFormat format, Bytes& out, uint32_t& width,
                uint32_t& height, std::string& message)
{
    // fmemopen may refuse a size of zero, so an empty file is stood in for by an empty temporary
    // one.
    FILE* f = file.empty() ? std::tmpfile() : fmemopen(const_cast<unsigned char*>(file.data()), file.size(), "rb");
    if (!f)
        throw std::runtime_error("cannot open a memory stream");
    bool ok = false;
    try {
        // The header comes first because its width and height size the copy below. On failure out
        // is left untouched; a null result is reported as the message "null".
        decoder.ReadHeader(width, height, f);
        void* pixels = decoder.Decode(format, f);
        if (!pixels) {
            message = "null";
        } else {
            const unsigned char* p = static_cast<unsigned char*>(pixels);
            out.assign(p, p + size_t(width) * height * size_t(qarBytesPerPixel(format)));
            std::free(pixels);
            ok = true;
        }
    } catch (const qarException& e) {
        message = e.message.GetText();
    }
    std::fclose(f);
    return ok;
}

TempPack::TempPack(const std::vector<std::pair<std::string, Bytes>>& entries)
{
    static int counter = 0;
    // The process id separates test programs running at once, the counter separates objects within
    // one.
    dir = (std::filesystem::temp_directory_path() /
           ("qarassets_" + std::to_string(getpid()) + "_" + std::to_string(counter++)))
              .string();
    std::filesystem::create_directories(dir);
    path = dir + "/test.dat";
    qarPackWriter writer;
    std::string error;
    for (const auto& [name, data] : entries)
        if (!writer.Add(name, data, error))
            throw std::runtime_error(error);
    if (!writer.Write(path, error))
        throw std::runtime_error(error);
    // Points into the path member, so path must not change while the engine may read the name. It
    // is set only after the pack has been written.
    qarPackName = path.c_str();
}

TempPack::~TempPack()
{
    // The name is reset before path is destroyed, so it never dangles. It goes back to a fixed
    // name, not to the one before, so lifetimes should not overlap.
    qarPackName = "pack.dat";
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(dir, ignored);
}
