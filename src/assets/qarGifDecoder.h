#pragma once
// qarGifDecoder: the engine's own GIF reader. The first image of a GIF87a or GIF89a file,
// standard variable-length LZW, local or global colour table, interlaced images returned in
// display order; extensions (graphic control included) are skipped.

#include "assets/qarFileBitmap.h"

#include <cstdint>

class qarGifDecoder : public qarImageDecoder {
public:
    static qarGifDecoder& Instance();

    void ReadHeader(uint32_t& width, uint32_t& height, FILE* file) override;
    void Begin(FILE* file) override;
    void ReadRow(unsigned char* rgb) override;
    void End() override;

private:
    // Reads up to the first image's LZW code size byte; fills size, flags and colour table.
    void ReadToImage(FILE* file, bool wantColours);
    void StartCodes(int codeSize);
    int ReadCode();
    int NextCode();  // the next code that stands for a string, the table updated for it
    void ReadByteBlock();
    void DecodeRow(unsigned char* rgb);

    FILE* file_ = nullptr;
    uint32_t width_ = 0, height_ = 0;
    bool interlaced_ = false;
    uint32_t rowsRead_ = 0;
    unsigned char* image_ = nullptr;  // interlaced images: the whole picture, RGB, display order

    // Colours for every index a code can carry (up to 2^11); entries past the file's table stay
    // black.
    unsigned char colours_[2048 * 3] = {};

    // LZW state. Codes below clearCode_ are single indices; a defined code k above endCode_ is
    // the string of prefix_[k] followed by suffix_[k], length_[k] long and starting with
    // first_[k]. Invariant: prefix_[k] < k, so a string walk ends within 4096 steps.
    int codeSize_ = 0, clearCode_ = 0, endCode_ = 0, nextCode_ = 0, curBits_ = 0;
    int prevCode_ = -1;
    uint16_t prefix_[4096] = {};
    uint16_t suffix_[4096] = {};
    uint16_t first_[4096] = {};
    uint16_t length_[4096] = {};
    // The part of a string that did not fit in its row, last index at the bottom.
    uint16_t stack_[4096] = {};
    int stackTop_ = 0;
    // Bit reader over the data sub-blocks.
    uint32_t bitBuffer_ = 0;
    int bitCount_ = 0;
    unsigned char block_[256] = {};
    int blockLength_ = 0, blockPos_ = 0;
};
