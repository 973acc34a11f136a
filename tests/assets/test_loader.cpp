/*
 * Follows a picture from its pack entry through type detection and the image cache to decoded
 * pixels. TempPack writes the files, qarLoadImage reads enough to learn type and size and caches
 * the bitmap by name, and the pixels are decoded from the pack only when GetPixels asks for them.
 * The cache is global, so it must be emptied between tests and between packs that reuse a name, or
 * a bitmap of an earlier pack would be returned. The last two tests need neither pack nor cache
 * and pass streams directly to the detection and the decoders.
 */
#include "ImageFixtures.h"
#include "assets/qarGifDecoder.h"
#include "assets/qarJpegDecoder.h"
#include "assets/qarPack.h"
#include "core/qarSystem.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

Bytes Gif(int w, int h, int bits = 4)
{
    GifSpec s;
    s.width = w;
    s.height = h;
    s.bits = bits;
    return WriteGifWithGiflib(s);
}

class Loader : public ::testing::Test {
protected:
    // Runs even after a failed ASSERT has left the test early, so cached bitmaps do not reach the
    // next test.
    void TearDown() override { qarEmptyImageCache(); }
};

// The message of what f throws ("" when nothing).
template <class F>
std::pair<std::string, std::string> Thrown(F f)
{
    try {
        f();
    } catch (const qarException& e) {
        // The kind comes first and the message second, both copied into strings before the
        // exception is gone. Exceptions of other types pass through and fail the test.
        return {e.kind.GetText(), e.message.GetText()};
    }
    return {"", ""};
}

}  // namespace

TEST_F(Loader, SharesImagesByNameAndReadsThePackOnce)
{
    TempPack pack({{"a.gif", Gif(256, 128)}, {"b.jpg", WriteJpeg(40, 30, 3, Bytes(40 * 30 * 3, 99))}});
    qarFileBitmap* a = qarLoadImage("a.gif", 0);
    EXPECT_EQ(a->width, 256u);
    EXPECT_EQ(a->height, 128u);
    EXPECT_EQ(a->decoder, &qarGifDecoder::Instance());
    EXPECT_STREQ(a->fileName.GetText(), "a.gif");
    qarFileBitmap* b = qarLoadImage("b.jpg", 0);
    EXPECT_EQ(b->decoder, &qarJpegDecoder::Instance());
    EXPECT_EQ(b->width, 40u);

    // A directory part finds the entry of the base name; the cache key is the name as passed.
    qarFileBitmap* other = qarLoadImage("pics\\a.gif", 0);
    // One pack entry asked for under two names gives two separate bitmaps, hence three cache
    // entries with b.jpg.
    EXPECT_NE(other, a);
    EXPECT_EQ(other->width, 256u);
    EXPECT_EQ(qarImageCache.size(), 3u);

    // With the pack gone, the next load can succeed only from the cache. It also shows that adding
    // mip levels does not read the picture.
    std::filesystem::remove(pack.path);
    // The second load comes from the cache, and gets the mip levels it was asked for.
    EXPECT_EQ(a->mipLevels[0], a->pow2Version);
    EXPECT_EQ(qarLoadImage("a.gif", 2 | 4), a);
    // For 256 x 128, level 1 is 128 x 64 and level 2 is 64 x 32.
    EXPECT_EQ(a->mipLevels[0]->width, 128u);
    EXPECT_EQ(a->mipLevels[1]->height, 32u);
    EXPECT_EQ(a->mipMask, 6);
    // Generation needs the pack again.
    EXPECT_EQ(Thrown([&] { a->GetPixels(QAR_PIXEL_RGB565); }),
              (std::pair<std::string, std::string>{"File error: ", "Can't open the file a.gif"}));
}

TEST_F(Loader, LoadErrors)
{
    const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
    Bytes exif = WriteJpeg(8, 8, 3, Bytes(8 * 8 * 3, 1));
    // Bytes 6 to 9 follow the start marker, the segment marker and its length, and normally read
    // JFIF. The rest remains a valid JPEG, so only the identifier makes the type unknown.
    exif[6] = 'E', exif[7] = 'x', exif[8] = 'i', exif[9] = 'f';
    // An empty file followed by a whole picture is still empty.
    TempPack pack({{"x.png", png},
                   {"exif.jpg", exif},
                   {"short.gif", Bytes{'G', 'I', 'F', '8', '9', 'a', 1}},
                   {"lower.gif", Bytes{'g', 'i', 'f', '8', '9', 'a', 0, 0, 0, 0}},
                   {"empty.gif", {}},
                   {"whole.gif", Gif(4, 4)}});
    // A file that is found but not recognised gives Abort; one that is missing or ends too early
    // gives a file error. The short GIF has its full signature, so it is recognised and then fails
    // in the screen descriptor. Messages repeat the name as passed, with its directory.
    struct Case {
        const char* name;
        const char* kind;
        const char* message;
    } cases[] = {
        {"x.png", "Abort", "Bitmap file type unknown: x.png"},
        {"exif.jpg", "Abort", "Bitmap file type unknown: exif.jpg"},
        {"lower.gif", "Abort", "Bitmap file type unknown: lower.gif"},
        {"nothere.gif", "File error: ", "Can't open the file nothere.gif"},
        {"dir\\nothere.gif", "File error: ", "Can't open the file dir\\nothere.gif"},
        {"short.gif", "File error: ", "Premature EOF in GIF file"},
        {"empty.gif", "Abort", "Bitmap file type unknown: empty.gif"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Thrown([&] { qarLoadImage(c.name, 0); }), (std::pair<std::string, std::string>{c.kind, c.message}))
            << c.name;
    // A failed load must not leave an entry, or the next request for that name would be given a
    // broken bitmap.
    EXPECT_TRUE(qarImageCache.empty());
}

// A few bytes can declare a picture of gigabytes: beyond the limit the loader refuses it before
// anything is allocated, naming the file, and the decoders refuse to decode it; at the limit a
// picture loads.
TEST_F(Loader, PicturesBeyondTheSizeLimitAreRefused)
{
    const Bytes jpeg = WriteJpeg(16, 16, 3, Bytes(16 * 16 * 3, 90));
    // Clear and end code only: the stream holds no pixel, which does not matter as long as nothing
    // is decoded.
    const std::vector<GifCode> clearAndEnd = {{4, 3}, {5, 3}};
    // The limit applies to the number of pixels, not to a side. 4096 x 4096 is exactly 16777216
    // and loads, one more column makes 16781312 and is refused, and 65535 x 256 is 16776960 and
    // loads despite its width.
    struct Case {
        const char* name;
        Bytes file;
        const char* message;  // "" when it loads
    } cases[] = {
        {"huge.jpg", WithJpegSize(jpeg, 30000, 30000),
         "Picture too large: huge.jpg (30000 x 30000 pixels, more than 16777216)"},
        {"over.gif", WrapGifCodes(4097, 4096, 2, clearAndEnd),
         "Picture too large: over.gif (4097 x 4096 pixels, more than 16777216)"},
        {"limit.jpg", WithJpegSize(jpeg, 4096, 4096), ""},
        {"wide.gif", WrapGifCodes(65535, 256, 2, clearAndEnd), ""},
    };
    std::vector<std::pair<std::string, Bytes>> files;
    for (const Case& c : cases)
        files.push_back({c.name, c.file});
    TempPack pack(files);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Loading reads only the declared size, so the files at the limit load although their data
        // could not fill the picture.
        const auto thrown = Thrown([&] { qarLoadImage(c.name, 0); });
        EXPECT_EQ(thrown.second, c.message);
        EXPECT_EQ(qarImageCache.count(c.name), *c.message ? 0u : 1u);
    }
    // Straight to a decoder, the picture is refused before it is decoded.
    const Bytes over = WithJpegSize(jpeg, 4097, 4096);
    Bytes out;
    uint32_t w, h;
    std::string message;
    // The casts give both list elements the same type, which the loop needs to deduce one.
    for (qarImageDecoder* decoder : {static_cast<qarImageDecoder*>(&qarJpegDecoder::Instance()),
                                     static_cast<qarImageDecoder*>(&qarGifDecoder::Instance())}) {
        const Bytes& file = decoder == &qarGifDecoder::Instance() ? cases[1].file : over;
        EXPECT_FALSE(DecodeWith(*decoder, file, QAR_PIXEL_RGB565, out, w, h, message));
        // Unlike the loader's message, the decoder's names no file, because it is given only a
        // stream.
        EXPECT_EQ(message, "Picture too large: 4097 x 4096 pixels, more than 16777216");
    }
}

// A picture cut short inside the pack meets its own end, not the next file's bytes: each pack
// here holds the cut file followed by exactly the bytes cut off, which would complete it.
TEST_F(Loader, APictureCutInsideThePackEndsAtItsEntry)
{
    GifSpec spec;
    spec.width = 32;
    spec.height = 32;
    const Bytes gif = WriteGifWithGiflib(spec);
    const Bytes jpeg = WriteJpeg(32, 32, 3, Bytes(32 * 32 * 3, 120));
    ASSERT_GT(jpeg.size(), 400u);
    // A cut at 9 leaves three of the seven screen descriptor bytes after the signature; a cut at
    // 40 leaves 27 bytes, or nine colours, of the table. The last JPEG cut removes the end marker
    // and the two bytes before it.
    struct Case {
        const char* what;
        const char* name;
        Bytes file;
        size_t cut;           // bytes kept
        const char* message;  // thrown on load or on generation
    } cases[] = {
        {"GIF cut in its screen descriptor", "cut.gif", gif, 9, "Premature EOF in GIF file"},
        {"GIF cut in its colour table", "cut.gif", gif, 40, "Premature EOF in GIF file"},
        {"GIF cut in its image data", "cut.gif", gif, gif.size() - 30, "Premature end of GIF image"},
        {"JPEG cut in its header segments", "cut.jpg", jpeg, 300, "Jpeg file corrupted."},
        {"JPEG cut in its scan", "cut.jpg", jpeg, jpeg.size() - 4, "Jpeg file corrupted."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_LT(c.cut, c.file.size());
        TempPack pack({{c.name, Bytes(c.file.begin(), c.file.begin() + long(c.cut))},
                       {"rest.bin", Bytes(c.file.begin() + long(c.cut), c.file.end())}});
        // Its destruction empties the image cache. The cases reuse the names cut.gif and cut.jpg,
        // so a bitmap left from one pack would be found when the next is loaded.
        qarSystem system(0);
        // Loading and generation share one call, because a cut in the header may show at the first
        // and a cut in the data only at the second.
        EXPECT_EQ(Thrown([&] { qarLoadImage(c.name, 0)->GetPixels(QAR_PIXEL_RGB565); }),
                  (std::pair<std::string, std::string>{"File error: ", c.message}));
    }
    // Whole, the same files decode from the same place in a pack.
    TempPack pack({{"whole.gif", gif}, {"whole.jpg", jpeg}, {"next.bin", Bytes(64, 0)}});
    qarSystem system(0);
    EXPECT_NE(qarLoadImage("whole.gif", 0)->GetPixels(QAR_PIXEL_RGB565), nullptr);
    EXPECT_NE(qarLoadImage("whole.jpg", 0)->GetPixels(QAR_PIXEL_RGB565), nullptr);
}

TEST_F(Loader, PixelsComeFromTheDecoderAndTheSystemEmptiesTheCache)
{
    GifSpec spec;
    spec.width = 100;
    spec.height = 50;
    spec.bits = 5;
    spec.interlaced = true;
    TempPack pack({{"pic.gif", WriteGifWithGiflib(spec)}});
    {
        // The inner scope ends the system's life before the checks on the empty cache below.
        qarSystem system(0);
        qarFileBitmap* b = qarLoadImage("pic.gif", 0);
        const auto* p = static_cast<const uint16_t*>(b->GetPixels(QAR_PIXEL_RGB565));
        const std::vector<uint8_t> indices = GifIndices(spec);
        const Bytes colours = GifColours(spec);
        // The file stores its rows interlaced, so this comparison also shows that they were put
        // back in display order.
        for (size_t i = 0; i < indices.size(); ++i) {
            const unsigned char* c = &colours[indices[i] * 3];
            ASSERT_EQ(p[i], qarToRGB565(c[0], c[1], c[2])) << i;
        }
        b->ReleasePixels(QAR_PIXEL_RGB565);
        // The power-of-two version resamples the decoded pixels.
        EXPECT_NE(b->pow2Version->GetPixels(QAR_PIXEL_RGB565), nullptr);
        b->pow2Version->ReleasePixels(QAR_PIXEL_RGB565);
        // The power-of-two version belongs to its bitmap and gets no cache entry of its own.
        EXPECT_EQ(qarImageCache.size(), 1u);
    }
    EXPECT_TRUE(qarImageCache.empty());
    // Emptying the cache destroys the bitmaps, which takes their pixel buffers off the global list
    // too.
    EXPECT_EQ(qarPixelCaches.head, nullptr);
}

TEST_F(Loader, SaveWritesTheBitmapRecord)
{
    TempPack pack({{"tex.gif", Gif(16, 16)}});
    qarFileBitmap* b = qarLoadImage("maps\\tex.gif", 2);
    const std::string path = pack.dir + "/scene.qar";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    b->Save(f, "scene.qar");
    std::fclose(f);
    // After four leading bytes comes the name as it was passed, directory included, with its
    // closing zero, and then the mip mask 2 as four bytes, lowest first: 4 + 12 + 1 + 4 = 21
    // bytes.
    const Bytes want = {0x10, 0x40, 0, 0, 'm', 'a', 'p', 's', '\\', 't', 'e', 'x', '.', 'g', 'i', 'f', 0, 2, 0, 0, 0};
    f = std::fopen(path.c_str(), "rb");
    // The buffer is larger than the expected record, so surplus output would be read and noticed.
    Bytes got(64);
    got.resize(std::fread(got.data(), 1, got.size(), f));
    std::fclose(f);
    EXPECT_EQ(got, want);

    f = std::fopen(path.c_str(), "rb");  // a stream that refuses writes
    // The name in the message is the one given to Save, not that of the picture.
    EXPECT_EQ(Thrown([&] { b->Save(f, "scene.qar"); }),
              (std::pair<std::string, std::string>{"File error: ", "Write error on file scene.qar"}));
    std::fclose(f);
}

TEST(ImageType, DetectionByTheFirstBytes)
{
    // Heads with zero bytes are given with their length of 11, as a plain literal would end at the
    // first zero. The Exif literal is split because E is a hex digit and would otherwise be read
    // as part of \x10.
    struct Case {
        std::string head;
        qarImageDecoder* decoder;
    } cases[] = {
        {"GIF87a", &qarGifDecoder::Instance()},
        {"GIF89a....", &qarGifDecoder::Instance()},
        {"GIF90a", nullptr},
        {std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11), &qarJpegDecoder::Instance()},
        {std::string("\xFF\xD8\xFF\xE0\x00\x10jfif\x00", 11), nullptr},
        {std::string("\xFF\xD8\xFF\xE1\x00\x10"
                     "Exif\x00",
                     11),
         nullptr},
        {"GIF8", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        FILE* f = std::tmpfile();
        // Two bytes go in front so that detection has to read from the current position, not from
        // the start of the file.
        std::fwrite("xx", 1, 2, f);
        std::fwrite(c.head.data(), 1, c.head.size(), f);
        std::fseek(f, 2, SEEK_SET);
        EXPECT_EQ(qarDetectImageType(f), c.decoder) << c.head;
        EXPECT_EQ(std::ftell(f), 2) << c.head;  // the position is kept
        std::fclose(f);
    }
}

TEST(Decoders, KeepTheStreamPositionAndRecoverAfterAFailure)
{
    GifSpec spec;
    spec.width = 9;
    spec.height = 10;
    spec.interlaced = true;
    const Bytes gif = WriteGifWithGiflib(spec);
    const Bytes jpeg = WriteJpeg(12, 8, 3, Bytes(12 * 8 * 3, 77));
    struct Case {
        qarImageDecoder* decoder;
        Bytes good, bad;
    } cases[] = {
        {&qarGifDecoder::Instance(), gif, Bytes(gif.begin(), gif.end() - 12)},
        {&qarJpegDecoder::Instance(), jpeg, Bytes(jpeg.begin(), jpeg.begin() + 100)},
    };
    // The bad file is decoded before the good one on the same shared decoder instance, so state
    // left by the failure would show in the next picture.
    for (const Case& c : cases) {
        // The picture sits after two other bytes, as a pack entry sits after its directory.
        for (const Bytes* file : {&c.bad, &c.good}) {
            Bytes padded = {0xAA, 0xBB};
            padded.insert(padded.end(), file->begin(), file->end());
            // The stream reads straight from padded, which must outlive it.
            FILE* f = fmemopen(padded.data(), padded.size(), "rb");
            std::fseek(f, 2, SEEK_SET);
            void* pixels = nullptr;
            try {
                pixels = c.decoder->Decode(QAR_PIXEL_RGB565, f);
            } catch (const qarException&) {
            }
            // The position must be restored after a failure as well, when Decode leaves by an
            // exception.
            EXPECT_EQ(std::ftell(f), 2);
            EXPECT_EQ(pixels != nullptr, file == &c.good);
            // The decoded buffer belongs to the caller and is released with free; after a failure
            // the pointer is still null, which free accepts.
            std::free(pixels);
            std::fclose(f);
        }
        // A failure leaves nothing behind that spoils the next picture.
        Bytes out;
        uint32_t w, h;
        std::string message;
        ASSERT_TRUE(DecodeWith(*c.decoder, c.good, QAR_PIXEL_RGB24, out, w, h, message)) << message;
        if (c.decoder == &qarGifDecoder::Instance()) {
            int gw, gh;
            EXPECT_EQ(out, DecodeGifWithGiflib(gif, gw, gh));
        }
    }
}
