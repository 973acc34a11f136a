/*
 * Compares the JPEG decoder with libjpeg, then feeds it files that are unsupported, altered or cut
 * short. Picture makes repeatable samples and WriteJpeg encodes them; as JPEG loses detail, the
 * reference is libjpeg's decoding of the same file and not the samples. DecodeWith returns false
 * with a message on failure, and damaged input may give only a few known texts.
 */
#include "ImageFixtures.h"
#include "assets/qarJpegDecoder.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Samples are interleaved by component: a gradient plus noise of 0 to 15, cut to eight bits, so
// that x = 60 in the first row and component gives 300 plus noise and wraps to 44 plus noise. The
// seed fixes the noise, so equal arguments give equal pictures.
Bytes Picture(int w, int h, int components, uint32_t seed)
{
    Bytes p(size_t(w) * h * components);
    std::mt19937 random(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < components; ++c)
                p[(size_t(y) * w + x) * components + c] = uint8_t((x * 5 + y * 3 + c * 60) + random() % 16);
    return p;
}

}  // namespace

TEST(Jpeg, DecodesOneThreeAndFourComponents)
{
    // Sizes such as 33 x 17 and 1 x 1 do not fill whole 8 x 8 blocks, so the padding at the right
    // and bottom edges must be dropped.
    struct Case {
        int w, h, components;
        bool progressive = false;
    } cases[] = {{16, 16, 3},   {33, 17, 3},       {20, 31, 1},       {1, 1, 1},          {24, 9, 4},
                 {320, 240, 3}, {33, 17, 3, true}, {20, 31, 1, true}, {320, 240, 3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.progressive ? "progressive" : "baseline");
        const Bytes file =
            WriteJpeg(c.w, c.h, c.components, Picture(c.w, c.h, c.components, uint32_t(c.w + c.h)), 90, c.progressive);
        int lw, lh, lc;
        const Bytes oracle = DecodeJpegWithLibjpeg(file, lw, lh, lc);
        ASSERT_EQ(lc, c.components);
        Bytes rgb;
        uint32_t w, h;
        std::string message;
        ASSERT_TRUE(DecodeWith(qarJpegDecoder::Instance(), file, QAR_PIXEL_RGB24, rgb, w, h, message))
            << c.components << " components: " << message;
        ASSERT_EQ(int(w), c.w);
        ASSERT_EQ(int(h), c.h);
        for (size_t i = 0; i < size_t(w) * h; ++i)
            for (int k = 0; k < 3; ++k)
                // Greyscale repeats its one value; four components give their first three.
                ASSERT_EQ(rgb[i * 3 + k], oracle[i * size_t(lc) + size_t(lc == 1 ? 0 : k)])
                    << c.components << " components, pixel " << i;
        Bytes rgb565;
        ASSERT_TRUE(DecodeWith(qarJpegDecoder::Instance(), file, QAR_PIXEL_RGB565, rgb565, w, h, message));
        const size_t last = size_t(w) * h - 1;
        // The pixel is put together low byte first. Checking the last one catches a wrong row
        // length, which would have shifted it the furthest.
        EXPECT_EQ(rgb565[last * 2] | rgb565[last * 2 + 1] << 8,
                  qarToRGB565(rgb[last * 3], rgb[last * 3 + 1], rgb[last * 3 + 2]));
    }
}

TEST(Jpeg, UnsupportedAndCorruptedFiles)
{
    const Bytes good = WriteJpeg(24, 16, 3, Picture(24, 16, 3, 1));
    const Bytes two = WriteJpeg(8, 8, 2, Picture(8, 8, 2, 2));
    Bytes badPrecision = good;
    Bytes zeroHeight = good;
    // Finds the baseline frame header, FF C0. Two length bytes follow the marker, then the
    // precision at i + 4, the height at i + 5 and i + 6, and the width. The bound i + 9 keeps
    // these offsets inside the file.
    for (size_t i = 0; i + 9 < good.size(); ++i)
        if (good[i] == 0xFF && good[i + 1] == 0xC0) {
            badPrecision[i + 4] = 7;  // sample precision
            zeroHeight[i + 5] = zeroHeight[i + 6] = 0;
            break;
        }
    Bytes badHuffman = good;
    for (size_t i = 0; i + 1 < good.size(); ++i)
        if (good[i] == 0xFF && good[i + 1] == 0xC4) {
            // After the marker, two length bytes and the table number come 16 counts, one per code
            // length. At 255 each they announce 4080 codes, while a table holds at most 256.
            for (size_t k = i + 5; k < i + 21; ++k)
                badHuffman[k] = 0xFF;  // code counts that no table can hold
            break;
        }
    // The two-component file is intact, so it gets a message of its own. The first 20 bytes of a
    // JPEG are just its start marker and the 18-byte JFIF segment.
    struct Case {
        const char* what;
        Bytes file;
        const char* message;
    } cases[] = {
        {"two components", two, "Jpeg format not supported."},
        {"sample precision 7", badPrecision, "Jpeg file corrupted."},
        {"zero height", zeroHeight, "Jpeg file corrupted."},
        {"bad Huffman table", badHuffman, "Jpeg file corrupted."},
        {"only the header", Bytes(good.begin(), good.begin() + 20), "Jpeg file corrupted."},
        {"empty", {}, "Jpeg file corrupted."},
    };
    for (const Case& c : cases) {
        Bytes out;
        uint32_t w, h;
        std::string message;
        EXPECT_FALSE(DecodeWith(qarJpegDecoder::Instance(), c.file, QAR_PIXEL_RGB565, out, w, h, message)) << c.what;
        EXPECT_EQ(message, c.message) << c.what;
    }

    // Cut anywhere before its end-of-image marker, a JPEG is corrupted (the library would fill
    // what is missing with grey), baseline or progressive; without only that marker it may
    // still give its whole picture. Flipped bytes give an image or a message.
    const Bytes progressive = WriteJpeg(24, 16, 3, Picture(24, 16, 3, 1), 90, true);
    for (const Bytes& whole : {good, progressive}) {
        Bytes expected;
        uint32_t w, h;
        std::string message;
        ASSERT_TRUE(DecodeWith(qarJpegDecoder::Instance(), whole, QAR_PIXEL_RGB565, expected, w, h, message));
        for (size_t length = 0; length < whole.size(); ++length) {
            Bytes out;
            // The string is shared by all lengths, so an old message must not pass for a new one.
            message.clear();
            const bool ok = DecodeWith(qarJpegDecoder::Instance(), Bytes(whole.begin(), whole.begin() + long(length)),
                                       QAR_PIXEL_RGB565, out, w, h, message);
            // The end marker takes two bytes. Any shorter cut must fail; at the last two lengths
            // the decoder may fail with this message or return the full picture, but not a
            // different one.
            if (length + 2 < whole.size() || !ok)
                EXPECT_EQ(message, "Jpeg file corrupted.") << "cut at " << length << " of " << whole.size();
            else
                EXPECT_EQ(out, expected) << "cut at " << length << " of " << whole.size();
        }
    }
    for (size_t i = 0; i < good.size(); ++i)
        for (unsigned char flip : {0xFF, 0x01, 0x80}) {
            Bytes bad = good;
            bad[i] ^= flip;
            Bytes out;
            uint32_t w, h;
            std::string message;
            // A flipped byte may leave a decodable file with other pixels, so success is not an
            // error here.
            if (!DecodeWith(qarJpegDecoder::Instance(), bad, QAR_PIXEL_RGB565, out, w, h, message)) {
                EXPECT_TRUE(message == "Jpeg file corrupted." || message == "Jpeg format not supported." ||
                            message == "null")
                    << "byte " << i << ": " << message;
            }
        }
}
