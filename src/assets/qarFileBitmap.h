#pragma once
// Images loaded from the pack: qarFileBitmap remembers its file name and decoder and decodes the
// file again whenever a pixel format is first asked for; loading reads only the header. Loaded
// images are shared through the process-wide image cache, keyed by the name as passed, which the
// system object empties when it is destroyed.

#include "assets/qarBitmap.h"
#include "core/qarString.h"

#include <map>

// The most pixels a picture may have: many times the largest the demo uses (1265 x 240), and
// still a decode of tens of megabytes. A header declaring more is refused before anything is
// allocated (a file of a few bytes can declare 65535 x 65535).
constexpr uint64_t QAR_IMAGE_MAX_PIXELS = 4096 * 4096;

// Throws qarFileException "Picture too large: " + name + its size and the limit when width x
// height exceeds QAR_IMAGE_MAX_PIXELS (name may be null: the message then names no file).
void qarCheckImageSize(uint32_t width, uint32_t height, const char* name);

// A picture decoder. Decoders are process-wide singletons; the state of the image being decoded
// lives in the decoder between Begin and End, so one image is decoded at a time.
class qarImageDecoder {
public:
    virtual ~qarImageDecoder() = default;
    // Reads the image size; leaves the stream where it was. Throws the decoder's message.
    virtual void ReadHeader(uint32_t& width, uint32_t& height, FILE* file) = 0;
    // Prepares to decode rows from the stream.
    virtual void Begin(FILE* file) = 0;
    // Decodes the next row, top row first, as width x 3 bytes red, green, blue.
    virtual void ReadRow(unsigned char* rgb) = 0;
    // Releases what Begin set up; safe to call after a failed Begin or ReadRow.
    virtual void End() = 0;
    // The whole image as a new malloc'ed buffer in format (rows top first, no padding), with the
    // stream put back where it was; null when memory is short or for a format bitmaps do not
    // generate. Decoding errors are thrown, and so is a picture beyond QAR_IMAGE_MAX_PIXELS.
    virtual void* Decode(qarPixelFormat format, FILE* file);
};

class qarFileBitmap : public qarBitmap {
public:
    qarFileBitmap(const qarString& fileName, uint32_t width, uint32_t height, qarImageDecoder* decoder, int mipMask);

    // The bitmap record of a scene file: int 0x4010, the file name with its terminating 0 byte,
    // int mipMask (little-endian). Any failed write throws "Write error on file " + sceneFileName.
    void Save(FILE* file, const char* sceneFileName) override;
    // Decodes the file again from the pack; "Can't open the file " + name when it is gone.
    void* GenerateBitmap(qarPixelFormat format) override;

    qarString fileName;
    qarImageDecoder* decoder;
};

// Loads name from the pack, or returns the cached bitmap (given the mip levels of mipMask it
// lacks). Never null: failures throw (a picture beyond QAR_IMAGE_MAX_PIXELS among them).
qarFileBitmap* qarLoadImage(const qarString& name, int mipMask);

// The decoder for an open stream ("GIF87a"/"GIF89a", or "JFIF" at bytes 6-9), or null; the
// stream position is kept.
qarImageDecoder* qarDetectImageType(FILE* file);

// The process-wide image cache, ordered by name.
extern std::map<qarString, qarFileBitmap*> qarImageCache;
// Deletes every cached bitmap and empties the cache (the system's destructor calls it).
void qarEmptyImageCache();
