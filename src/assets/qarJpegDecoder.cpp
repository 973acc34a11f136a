#include "assets/qarJpegDecoder.h"

#include "core/qarException.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

// libjpeg reports errors through error_exit, which must not return. It jumps back to the
// setjmp of the call that reached the library; only there, outside libjpeg's C frames, is the
// engine's exception thrown. The functions holding a setjmp keep no objects with destructors.
struct qarJpegError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

struct qarJpegState {
    jpeg_decompress_struct cinfo;
    qarJpegError error;
    unsigned char* row = nullptr;  // a decoded scan line when it is not 3 components
    int components = 0;
    bool failed = false;
};

namespace {

[[noreturn]] void Corrupted() { throw qarFileException("Jpeg file corrupted."); }

void ErrorExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<qarJpegError*>(cinfo->err)->jump, 1); }
// Warnings stay silent, except the two by which the library says that the picture's data ended
// before the picture did (at the end of the file, or at a marker inside the scan): it would fill
// the rest with grey. That is a damaged file, an error like any other.
void EmitMessage(j_common_ptr cinfo, int level)
{
    const int code = cinfo->err->msg_code;
    if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER))
        ErrorExit(cinfo);
}
void OutputMessage(j_common_ptr) {}

// Creates the decompressor over the stream and reads the header; with start, starts
// decompression too. False (decompressor destroyed) on any library error.
bool OpenDecompressor(qarJpegState* s, FILE* f, bool start)
{
    std::memset(&s->cinfo, 0, sizeof s->cinfo);
    s->cinfo.err = jpeg_std_error(&s->error.pub);
    s->error.pub.error_exit = ErrorExit;
    s->error.pub.emit_message = EmitMessage;
    s->error.pub.output_message = OutputMessage;
    if (setjmp(s->error.jump)) {
        jpeg_destroy_decompress(&s->cinfo);
        return false;
    }
    jpeg_create_decompress(&s->cinfo);
    jpeg_stdio_src(&s->cinfo, f);
    jpeg_read_header(&s->cinfo, TRUE);
    if (start)
        jpeg_start_decompress(&s->cinfo);
    return true;
}

// Reads one scan line into line; false on a library error.
bool ReadScanLine(qarJpegState* s, unsigned char* line)
{
    if (setjmp(s->error.jump))
        return false;
    JSAMPROW rows[1] = {line};
    if (jpeg_read_scanlines(&s->cinfo, rows, 1) != 1)
        std::memset(line, 0, size_t(s->cinfo.output_width) * size_t(s->components));
    return true;
}

// Finishes (when every line was read) and destroys the decompressor; errors at the end of the
// data no longer matter.
void CloseDecompressor(qarJpegState* s)
{
    if (!setjmp(s->error.jump) && !s->failed && s->cinfo.output_scanline == s->cinfo.output_height)
        jpeg_finish_decompress(&s->cinfo);
    jpeg_destroy_decompress(&s->cinfo);
}

}  // namespace

qarJpegDecoder& qarJpegDecoder::Instance()
{
    static qarJpegDecoder decoder;
    return decoder;
}

void qarJpegDecoder::ReadHeader(uint32_t& width, uint32_t& height, FILE* f)
{
    const long start = std::ftell(f);
    qarJpegState s;
    const bool ok = OpenDecompressor(&s, f, false);
    std::fseek(f, start, SEEK_SET);
    if (!ok)
        Corrupted();
    width = s.cinfo.image_width;
    height = s.cinfo.image_height;
    jpeg_destroy_decompress(&s.cinfo);
}

void qarJpegDecoder::Begin(FILE* f)
{
    End();
    state_ = new qarJpegState;
    if (!OpenDecompressor(state_, f, true)) {
        delete state_;
        state_ = nullptr;
        Corrupted();
    }
    state_->components = state_->cinfo.output_components;
    const int c = state_->components;
    if (c != 1 && c != 3 && c != 4) {
        End();
        throw qarFileException("Jpeg format not supported.");
    }
    if (c != 3) {
        state_->row = static_cast<unsigned char*>(std::malloc(size_t(state_->cinfo.output_width) * size_t(c)));
        if (!state_->row) {
            End();
            throw qarAbort(qarOutOfMemory);
        }
    }
}

void qarJpegDecoder::ReadRow(unsigned char* rgb)
{
    qarJpegState* s = state_;
    if (!s)
        return;
    const uint32_t w = s->cinfo.output_width;
    if (s->components == 3) {
        if (!ReadScanLine(s, rgb)) {
            s->failed = true;
            Corrupted();
        }
        return;
    }
    if (!ReadScanLine(s, s->row)) {
        s->failed = true;
        Corrupted();
    }
    const unsigned char* p = s->row;
    if (s->components == 1) {
        for (uint32_t x = 0; x < w; ++x, rgb += 3) {
            rgb[0] = rgb[1] = rgb[2] = p[x];
        }
    } else {
        // Four components: the first three stand for red, green, blue.
        for (uint32_t x = 0; x < w; ++x, rgb += 3, p += 4) {
            rgb[0] = p[0];
            rgb[1] = p[1];
            rgb[2] = p[2];
        }
    }
}

void qarJpegDecoder::End()
{
    if (!state_)
        return;
    CloseDecompressor(state_);
    std::free(state_->row);
    delete state_;
    state_ = nullptr;
}
