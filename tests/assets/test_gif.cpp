/*
 * Checks the GIF decoder against two references: giflib's decoding of the same file, and the
 * indices and colours the picture was written from, which need no decoding at all. A GifSpec
 * describes a picture, WriteGifWithGiflib makes the file, and DecodeWith returns false with a
 * message when decoding fails. Special LZW streams are spelled out code by code and wrapped by
 * WrapGifCodes. The final test damages whole files and holds the decoder to a fixed set of
 * messages.
 */
#include "ImageFixtures.h"
#include "assets/qarGifDecoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace {

// Every message a damaged GIF may give.
const std::set<std::string> kGifMessages = {
    "Not a GIF file",
    "Premature EOF in GIF file",
    "Too few images in GIF file",
    "Premature end of GIF image",
    "Corrupt data in GIF file",
    "Empty image in GIF file",
    "Out of memory",
    "null",
};

// Two messages carry numbers and are matched by their beginning; rfind with position 0 looks only
// at the start of the text.
bool IsGifMessage(const std::string& m)
{
    return kGifMessages.count(m) || m.rfind("Bogus codesize ", 0) == 0 || m.rfind("Picture too large: ", 0) == 0;
}

// Expected RGB of a picture description: its indices through its colour table.
Bytes ExpectedRgb(const GifSpec& spec)
{
    const std::vector<uint8_t> indices = GifIndices(spec);
    const Bytes colours = GifColours(spec);
    Bytes rgb;
    // Each index copies three bytes of the table: index 2 takes bytes 6, 7 and 8.
    for (uint8_t i : indices)
        rgb.insert(rgb.end(), colours.begin() + i * 3, colours.begin() + i * 3 + 3);
    return rgb;
}

// The seed is left out because Specs derives it from the size and depth, which are printed.
std::string Describe(const GifSpec& s)
{
    return std::to_string(s.width) + "x" + std::to_string(s.height) + " bits " + std::to_string(s.bits) +
           (s.interlaced ? " interlaced" : "") + (s.localTable ? " local" : "") + (s.gif89WithControl ? " gif89" : "") +
           (s.noisy ? " noisy" : " smooth");
}

std::vector<GifSpec> Specs()
{
    std::vector<GifSpec> specs;
    auto add = [&](int w, int h, int bits, bool interlaced, bool local, bool gif89, bool noisy) {
        GifSpec s;
        s.width = w;
        s.height = h;
        s.bits = bits;
        s.interlaced = interlaced;
        s.localTable = local;
        s.gif89WithControl = gif89;
        s.noisy = noisy;
        // A fixed seed per picture keeps every run the same; 17 x 13 with 3 bits gives 527 + 91 +
        // 3 = 621.
        s.seed = uint32_t(w * 31 + h * 7 + bits);
        specs.push_back(s);
    };
    add(1, 1, 1, false, false, false, true);
    add(8, 8, 2, false, false, false, true);
    // Thirteen rows split unevenly over the four interlace passes: 0 and 8, then 4 and 12, then 2,
    // 6 and 10, then the six odd rows.
    add(17, 13, 3, true, false, false, true);
    add(33, 7, 5, false, true, false, true);
    add(45, 30, 4, false, false, true, true);
    add(100, 77, 6, true, true, false, false);
    add(255, 3, 7, false, false, false, true);
    add(320, 240, 8, false, false, false, true);  // the code table fills and is cleared
    add(640, 9, 8, true, false, true, false);     // long runs
    add(3, 250, 1, false, false, false, false);
    // With three rows the second interlace pass, which starts at row 4, is empty and has to be
    // skipped.
    add(5, 3, 8, true, true, true, true);
    return specs;
}

}  // namespace

TEST(Gif, DecodesLikeGiflib)
{
    for (const GifSpec& spec : Specs()) {
        const Bytes file = WriteGifWithGiflib(spec);
        int gw = 0, gh = 0;
        const Bytes oracle = DecodeGifWithGiflib(file, gw, gh);
        Bytes ours;
        uint32_t w = 0, h = 0;
        std::string message;
        ASSERT_TRUE(DecodeWith(qarGifDecoder::Instance(), file, QAR_PIXEL_RGB24, ours, w, h, message))
            << Describe(spec) << ": " << message;
        EXPECT_EQ(int(w), spec.width);
        EXPECT_EQ(int(h), spec.height);
        EXPECT_TRUE(ours == oracle) << Describe(spec) << " differs from giflib";
        // Agreement with giflib alone would not show a mistake that both decoders share, so the
        // result is also held against the source picture.
        EXPECT_TRUE(ours == ExpectedRgb(spec)) << Describe(spec) << " differs from the picture written";
    }
}

TEST(Gif, EveryGeneratedFormatConvertsTheSameColours)
{
    GifSpec spec;
    spec.width = 19;
    spec.height = 11;
    const Bytes file = WriteGifWithGiflib(spec);
    const Bytes rgb = ExpectedRgb(spec);
    // RGB24 is missing because the comparison with giflib already covers it.
    for (qarPixelFormat f : {QAR_PIXEL_RGB555, QAR_PIXEL_RGB565, QAR_PIXEL_RGB32}) {
        Bytes out;
        uint32_t w, h;
        std::string message;
        ASSERT_TRUE(DecodeWith(qarGifDecoder::Instance(), file, f, out, w, h, message)) << message;
        for (size_t i = 0; i < size_t(w) * h; ++i) {
            const unsigned char* p = &rgb[i * 3];
            uint32_t want = f == QAR_PIXEL_RGB555   ? qarToRGB555(p[0], p[1], p[2])
                            : f == QAR_PIXEL_RGB565 ? qarToRGB565(p[0], p[1], p[2])
                                                    : qarToRGB32(p[0], p[1], p[2]);
            // Cleared for each pixel, because the 16-bit formats fill only two of its four bytes.
            // For RGB32 the fourth byte is compared as well and must be zero.
            uint32_t got = 0;
            std::memcpy(&got, &out[i * size_t(qarBytesPerPixel(f))], size_t(qarBytesPerPixel(f)));
            ASSERT_EQ(got, want) << "format " << int(f) << " pixel " << i;
        }
    }
    for (int f : {0, 5}) {
        Bytes out;
        uint32_t w, h;
        std::string message;
        EXPECT_FALSE(DecodeWith(qarGifDecoder::Instance(), file, qarPixelFormat(f), out, w, h, message));
        // The expected message is the four-letter text, not a null pointer.
        EXPECT_EQ(message, "null");
    }
}

TEST(Gif, HandMadeCodeStreams)
{
    // A deferred clear: the table is left full and 12-bit codes go on without a clear code.
    std::vector<uint8_t> noisy(200 * 100);
    // A linear congruential generator, whose low bits repeat quickly, so the index is taken from
    // near the top: >> 29 leaves three bits and & 3 keeps two of them. The first step gives
    // 1103527590, whose index is 2. Indices 0 to 3 are what code size 2 can hold.
    uint32_t x = 1;
    for (uint8_t& v : noisy)
        v = uint8_t((x = x * 1103515245 + 12345) >> 29 & 3);
    {
        // So many noisy pixels fill the 4096-entry table long before the image ends; from then on
        // the decoder must neither add strings nor widen the codes.
        const Bytes file = WrapGifCodes(200, 100, 2, EncodeLzw(noisy, 2, true));
        Bytes out;
        uint32_t w, h;
        std::string message;
        ASSERT_TRUE(DecodeWith(qarGifDecoder::Instance(), file, QAR_PIXEL_RGB24, out, w, h, message)) << message;
        for (size_t i = 0; i < noisy.size(); ++i)
            ASSERT_EQ(out[i * 3], uint8_t(noisy[i] * 40)) << i;
    }

    // A GifCode is a value and its width in bits. With code size 2 the indices are 0 to 3, 4
    // clears the table, 5 ends the image and the first new string gets code 6. After 4 and 1, code
    // 6 is therefore the highest allowed and 7 is corrupt, while 6 directly after a clear has no
    // earlier string to build on. Code sizes 2 to 11 are accepted, since codes have one bit more
    // and GIF stops at 12.
    struct Case {
        const char* what;
        int width, height, codeSize;
        std::vector<GifCode> codes;
        const char* message;  // null: decodes
    } cases[] = {
        {"code beyond the table", 4, 1, 2, {{4, 3}, {1, 3}, {7, 3}, {5, 3}}, "Corrupt data in GIF file"},
        {"string code first after a clear", 4, 1, 2, {{4, 3}, {6, 3}, {5, 3}}, "Corrupt data in GIF file"},
        {"end code before the image is complete", 4, 1, 2, {{4, 3}, {1, 3}, {5, 3}}, "Premature end of GIF image"},
        {"no end code, data ends", 4, 2, 2, {{4, 3}, {1, 3}, {2, 3}}, "Premature end of GIF image"},
        {"a string longer than the pixels left", 3, 1, 2, {{4, 3}, {1, 3}, {6, 3}, {6, 3}, {5, 3}}, nullptr},
        {"no clear code at the start", 2, 1, 2, {{1, 3}, {2, 3}, {5, 3}}, nullptr},
        {"clear codes only", 2, 1, 2, {{4, 3}, {4, 3}, {4, 3}, {4, 3}}, "Premature end of GIF image"},
        {"code size 12", 2, 1, 12, {{0, 13}}, "Bogus codesize 12"},
        {"code size 1", 2, 1, 1, {{0, 2}}, "Bogus codesize 1"},
        {"code size 0", 2, 1, 0, {{0, 1}}, "Bogus codesize 0"},
        {"code size 255", 2, 1, 255, {{0, 8}}, "Bogus codesize 255"},
        {"zero width", 0, 5, 2, {{4, 3}, {5, 3}}, "Empty image in GIF file"},
        {"zero height", 5, 0, 2, {{4, 3}, {5, 3}}, "Empty image in GIF file"},
        {"huge image, little data",
         65535,
         65535,
         2,
         {{4, 3}, {1, 3}, {5, 3}},
         "Picture too large: 65535 x 65535 pixels, more than 16777216"},
        {"the largest image, little data", 4096, 4096, 2, {{4, 3}, {1, 3}, {5, 3}}, "Premature end of GIF image"},
    };
    // The 4096 x 4096 row has exactly 16777216 pixels, so it passes the size check and fails only
    // for want of data.
    for (const Case& c : cases) {
        const Bytes file = WrapGifCodes(c.width, c.height, c.codeSize, c.codes);
        Bytes out;
        uint32_t w, h;
        std::string message;
        const bool ok = DecodeWith(qarGifDecoder::Instance(), file, QAR_PIXEL_RGB565, out, w, h, message);
        if (!c.message) {
            EXPECT_TRUE(ok) << c.what << ": " << message;
        } else {
            EXPECT_EQ(message, c.message) << c.what;
        }
    }
    // A longer string than the pixels left keeps only what fits: index 1, then 1 1 from code 6.
    const Bytes file = WrapGifCodes(3, 1, 2, {{4, 3}, {1, 3}, {6, 3}, {6, 3}, {5, 3}});
    Bytes out;
    uint32_t w, h;
    std::string message;
    ASSERT_TRUE(DecodeWith(qarGifDecoder::Instance(), file, QAR_PIXEL_RGB24, out, w, h, message));
    // The table gives index i the colour i * 40, 255 - i * 40, i * 10, so index 1 is 40, 215, 10.
    // Code 1 yields one pixel and the first 6 two more; the second 6 finds no room.
    EXPECT_EQ(out, (Bytes{40, 215, 10, 40, 215, 10, 40, 215, 10}));

    // Code size 11: an index past the colour table comes out black.
    const Bytes wide = WrapGifCodes(2, 1, 11, {{2048, 12}, {2000, 12}, {3, 12}, {2049, 12}});
    // With code size 11 the clear code is 2048 and the end code 2049, so 2000 is a plain index
    // that the file's colour table does not reach. Index 3 after it must still find its own
    // colour.
    ASSERT_TRUE(DecodeWith(qarGifDecoder::Instance(), wide, QAR_PIXEL_RGB24, out, w, h, message)) << message;
    EXPECT_EQ(out, (Bytes{0, 0, 0, 120, 135, 30}));
}

TEST(Gif, HeaderMessages)
{
    GifSpec spec;
    const Bytes good = WriteGifWithGiflib(spec);
    // Overwrites the six signature bytes and keeps the rest of a valid file, so only the signature
    // can make a difference; head needs at least six characters.
    auto withHeader = [&](const std::string& head) {
        Bytes b = good;
        for (size_t i = 0; i < 6; ++i)
            b[i] = uint8_t(head[i]);
        return b;
    };
    // Six signature bytes and seven of screen descriptor make 13.
    const Bytes screenOnly(good.begin(), good.begin() + 13);
    // The colour table of 256 entries adds 768 bytes, which puts the trailer, a semicolon, where
    // the first image would begin.
    Bytes trailerFirst(good.begin(), good.begin() + 13 + 3 * 256);
    trailerFirst.push_back(';');
    // The decoder accepts GIF90a although qarDetectImageType does not recognise it, so such a file
    // decodes only when handed straight to the decoder.
    struct Case {
        const char* what;
        Bytes file;
        const char* message;  // null: decodes
    } cases[] = {
        {"empty file", {}, "Not a GIF file"},
        {"short signature", Bytes{'G', 'I', 'F', '8'}, "Not a GIF file"},
        {"not GIF", withHeader("PNG89a"), "Not a GIF file"},
        {"other version", withHeader("GIF90a"), nullptr},
        {"screen descriptor only", screenOnly, "Premature EOF in GIF file"},
        {"trailer before any image", trailerFirst, "Too few images in GIF file"},
    };
    for (const Case& c : cases) {
        Bytes out;
        uint32_t w, h;
        std::string message;
        const bool ok = DecodeWith(qarGifDecoder::Instance(), c.file, QAR_PIXEL_RGB565, out, w, h, message);
        if (c.message)
            EXPECT_EQ(message, c.message) << c.what;
        else
            EXPECT_TRUE(ok) << c.what << ": " << message;
    }
}

TEST(Gif, DamagedFilesGiveAMessageNeverACrash)
{
    // The three pictures take different paths: interlaced rows with a local colour table, a
    // control extension with 8-bit indices, and smooth data with long strings.
    std::vector<GifSpec> specs(3);
    specs[0].width = 17, specs[0].height = 13, specs[0].bits = 3, specs[0].interlaced = true,
    specs[0].localTable = true;
    specs[1].width = 23, specs[1].height = 9, specs[1].bits = 8, specs[1].gif89WithControl = true;
    specs[2].width = 40, specs[2].height = 30, specs[2].bits = 2, specs[2].noisy = false;
    for (const GifSpec& spec : specs) {
        const Bytes good = WriteGifWithGiflib(spec);
        // Tries every shorter length, from the empty file to the one that lacks just its last
        // byte.
        for (size_t length = 0; length < good.size(); ++length) {
            Bytes out;
            uint32_t w, h;
            std::string message;
            const Bytes cut(good.begin(), good.begin() + long(length));
            // Only the trailer, or the data's terminator and the trailer, may go unnoticed.
            if (DecodeWith(qarGifDecoder::Instance(), cut, QAR_PIXEL_RGB565, out, w, h, message))
                EXPECT_GE(length, good.size() - 2) << Describe(spec) << " cut at " << length;
            else
                EXPECT_TRUE(IsGifMessage(message)) << Describe(spec) << " cut at " << length << ": " << message;
        }
        for (size_t i = 0; i < good.size(); ++i)
            for (unsigned char flip : {0xFF, 0x01, 0x80, 0x10}) {
                Bytes bad = good;
                bad[i] ^= flip;
                Bytes out;
                uint32_t w, h;
                std::string message;
                // Success is allowed, since a changed colour or index still makes a valid picture;
                // only a failure has something to check.
                if (!DecodeWith(qarGifDecoder::Instance(), bad, QAR_PIXEL_RGB565, out, w, h, message)) {
                    EXPECT_TRUE(IsGifMessage(message)) << Describe(spec) << " byte " << i << ": " << message;
                }
            }
    }
}
