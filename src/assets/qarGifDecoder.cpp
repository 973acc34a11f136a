#include "assets/qarGifDecoder.h"

#include "core/qarException.h"

#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void PrematureEof() { throw qarFileException("Premature EOF in GIF file"); }
[[noreturn]] void PrematureEnd() { throw qarFileException("Premature end of GIF image"); }
// A code that the table does not define yet: the rest of the data cannot be decoded.
[[noreturn]] void CorruptData() { throw qarFileException("Corrupt data in GIF file"); }

// The one place where a short read of the header or a descriptor becomes the GIF message.
void ReadExact(FILE* f, unsigned char* buffer, size_t n)
{
    if (std::fread(buffer, 1, n, f) != n)
        PrematureEof();
}

int ReadByte(FILE* f)
{
    const int c = std::fgetc(f);
    if (c == EOF)
        PrematureEof();
    return c;
}

}  // namespace

qarGifDecoder& qarGifDecoder::Instance()
{
    static qarGifDecoder decoder;
    return decoder;
}

void qarGifDecoder::ReadToImage(FILE* f, bool wantColours)
{
    unsigned char signature[6];
    if (std::fread(signature, 1, 6, f) != 6 || std::memcmp(signature, "GIF", 3) != 0)
        throw qarFileException("Not a GIF file");
    unsigned char screen[7];
    ReadExact(f, screen, 7);
    unsigned char table[256 * 3];
    if (wantColours)
        std::memset(colours_, 0, sizeof colours_);
    if (screen[4] & 0x80) {
        const size_t bytes = size_t(2 << (screen[4] & 7)) * 3;
        ReadExact(f, wantColours ? colours_ : table, bytes);
    }
    for (;;) {
        const int c = ReadByte(f);
        if (c == ';')
            throw qarFileException("Too few images in GIF file");
        if (c == ',')
            break;
        if (c != '!')
            continue;  // stray bytes between blocks are skipped
        ReadByte(f);   // the extension's label
        for (int length = ReadByte(f); length != 0; length = ReadByte(f))
            ReadExact(f, table, size_t(length));
    }
    unsigned char descriptor[9];
    ReadExact(f, descriptor, 9);
    width_ = uint32_t(descriptor[4]) | uint32_t(descriptor[5]) << 8;
    height_ = uint32_t(descriptor[6]) | uint32_t(descriptor[7]) << 8;
    interlaced_ = (descriptor[8] & 0x40) != 0;
    if (descriptor[8] & 0x80) {
        const size_t bytes = size_t(2 << (descriptor[8] & 7)) * 3;
        if (wantColours) {
            std::memset(colours_, 0, sizeof colours_);
            ReadExact(f, colours_, bytes);
        } else {
            ReadExact(f, table, bytes);
        }
    }
    if (width_ == 0 || height_ == 0)
        throw qarFileException("Empty image in GIF file");
}

void qarGifDecoder::ReadHeader(uint32_t& width, uint32_t& height, FILE* f)
{
    const long start = std::ftell(f);
    try {
        ReadToImage(f, false);
    } catch (...) {
        std::fseek(f, start, SEEK_SET);
        throw;
    }
    std::fseek(f, start, SEEK_SET);
    width = width_;
    height = height_;
}

void qarGifDecoder::StartCodes(int codeSize)
{
    codeSize_ = codeSize;
    clearCode_ = 1 << codeSize;
    endCode_ = clearCode_ + 1;
    nextCode_ = clearCode_ + 2;
    curBits_ = codeSize + 1;
    prevCode_ = -1;
    stackTop_ = 0;
    for (int i = 0; i < clearCode_; ++i) {
        first_[i] = uint16_t(i);
        length_[i] = 1;
    }
    bitBuffer_ = 0;
    bitCount_ = 0;
    blockLength_ = blockPos_ = 0;
}

void qarGifDecoder::Begin(FILE* f)
{
    End();
    file_ = f;
    ReadToImage(f, true);
    const int codeSize = ReadByte(f);
    if (codeSize < 2 || codeSize > 11)
        throw qarFileException(qarFormat("Bogus codesize %d", codeSize));
    StartCodes(codeSize);
    rowsRead_ = 0;
    if (!interlaced_)
        return;
    // An interlaced image arrives in four passes; it is decoded whole, in display order.
    image_ = static_cast<unsigned char*>(std::malloc(size_t(width_) * height_ * 3));
    if (!image_)
        throw qarAbort(qarOutOfMemory);
    static const uint32_t start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (uint32_t y = start[pass]; y < height_; y += step[pass])
            DecodeRow(image_ + size_t(y) * width_ * 3);
}

void qarGifDecoder::ReadRow(unsigned char* rgb)
{
    if (rowsRead_ >= height_) {
        std::memset(rgb, 0, size_t(width_) * 3);
        return;
    }
    if (interlaced_)
        std::memcpy(rgb, image_ + size_t(rowsRead_) * width_ * 3, size_t(width_) * 3);
    else
        DecodeRow(rgb);
    ++rowsRead_;
}

void qarGifDecoder::End()
{
    std::free(image_);
    image_ = nullptr;
    file_ = nullptr;
}

void qarGifDecoder::DecodeRow(unsigned char* rgb)
{
    const unsigned char* colours = colours_;
    auto put = [colours](unsigned char* p, int index) {
        const unsigned char* c = colours + index * 3;
        p[0] = c[0];
        p[1] = c[1];
        p[2] = c[2];
    };
    uint32_t x = 0;
    // What the previous row's last string left over comes first.
    while (stackTop_ > 0 && x < width_)
        put(rgb + 3 * x++, stack_[--stackTop_]);
    while (x < width_) {
        int code = NextCode();
        const uint32_t length = length_[code];
        if (length <= width_ - x) {
            // The string fits: written backwards from its last index, straight into the row.
            unsigned char* p = rgb + 3 * (x + length - 1);
            while (code > endCode_) {
                put(p, suffix_[code]);
                p -= 3;
                code = prefix_[code];
            }
            put(p, code);
            x += length;
            continue;
        }
        // Longer than the row: keep it reversed and give out what fits.
        while (code > endCode_) {
            stack_[stackTop_++] = suffix_[code];
            code = prefix_[code];
        }
        stack_[stackTop_++] = uint16_t(code);
        while (stackTop_ > 0 && x < width_)
            put(rgb + 3 * x++, stack_[--stackTop_]);
    }
}

void qarGifDecoder::ReadByteBlock()
{
    const int length = std::fgetc(file_);
    if (length == EOF || length == 0)
        PrematureEnd();
    if (std::fread(block_, 1, size_t(length), file_) != size_t(length))
        PrematureEnd();
    blockLength_ = length;
    blockPos_ = 0;
}

int qarGifDecoder::ReadCode()
{
    while (bitCount_ < curBits_) {
        if (blockPos_ == blockLength_)
            ReadByteBlock();
        bitBuffer_ |= uint32_t(block_[blockPos_++]) << bitCount_;
        bitCount_ += 8;
    }
    const int code = int(bitBuffer_ & ((1u << curBits_) - 1));
    bitBuffer_ >>= curBits_;
    bitCount_ -= curBits_;
    return code;
}

int qarGifDecoder::NextCode()
{
    for (;;) {
        const int code = ReadCode();
        if (code == clearCode_) {
            nextCode_ = clearCode_ + 2;
            curBits_ = codeSize_ + 1;
            prevCode_ = -1;
            continue;
        }
        if (code == endCode_)
            PrematureEnd();  // the image still wants pixels
        if (prevCode_ < 0) {
            if (code > clearCode_)
                CorruptData();
            prevCode_ = code;
            return code;
        }
        // The code being defined (code == nextCode_) is the previous string plus its own first
        // index; once the entry below is added it is walked like any other.
        if (code > nextCode_ || (code == nextCode_ && nextCode_ == 4096))
            CorruptData();
        // A full table stays as it is until the next clear code (a deferred clear).
        if (nextCode_ < 4096) {
            const int k = nextCode_++;
            prefix_[k] = uint16_t(prevCode_);
            first_[k] = first_[prevCode_];
            suffix_[k] = code == k ? first_[prevCode_] : first_[code];
            length_[k] = uint16_t(length_[prevCode_] + 1);
            if (nextCode_ == (1 << curBits_) && curBits_ < 12)
                ++curBits_;
        }
        prevCode_ = code;
        return code;
    }
}
