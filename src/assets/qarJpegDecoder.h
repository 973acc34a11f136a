#pragma once
// qarJpegDecoder: JFIF pictures through libjpeg. Every error the library reports becomes the
// engine's "Jpeg file corrupted."; warnings are not shown.

#include "assets/qarFileBitmap.h"

struct qarJpegState;

class qarJpegDecoder : public qarImageDecoder {
public:
    static qarJpegDecoder& Instance();

    void ReadHeader(uint32_t& width, uint32_t& height, FILE* file) override;
    void Begin(FILE* file) override;
    void ReadRow(unsigned char* rgb) override;
    void End() override;

private:
    qarJpegState* state_ = nullptr;  // the decompressor between Begin and End
};
