#pragma once
// Where a capture run's frames and samples go: one video file with sound when the ffmpeg program
// is on PATH, else a PNG sequence and a WAV file.
//
// A video file's frames are enlarged by a whole number with nearest neighbour (4 by default:
// 1280 x 960), so that the pixels stay sharp after a video site has scaled them again, and
// encoded for uploading: H.264 (VP9 in .webm) at a quality whose decoded frames stay within
// 40 dB PSNR of the exact enlarged ones, the sound as FLAC in .mkv, AAC in .mp4 and .mov, Opus
// in .webm. The lossless form keeps every pixel and sample: FFV1 and FLAC in .mkv. The PNG
// frames and the WAV file are always the exact 320 x 240 frames and samples.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct DemoCaptureSettings {
    int fps = 30;
    int scale = 4;          // video files: whole-number enlargement (1 to 16)
    bool lossless = false;  // video files: FFV1 pictures and FLAC sound, in .mkv only
    bool verbose = false;
};

// How a video file is encoded: the encoder's output arguments (after its raw RGB input) and the
// final step's (after its two inputs: the encoded pictures and the WAV sound).
struct DemoVideoFormat {
    std::vector<std::string> video;
    std::vector<std::string> audio;
};
// The format for the file's extension (.mkv, .mp4, .webm or .mov). Throws qarFileException "Can't
// open the file FILE: ..." for any other extension, and for the lossless form outside .mkv.
DemoVideoFormat DemoChooseVideoFormat(const std::string& file, const DemoCaptureSettings& settings);

class DemoCapture {
public:
    virtual ~DemoCapture() = default;
    // One frame of RGB565 pixels, `width` x `height`, tightly packed.
    virtual void AddFrame(const uint16_t* pixels, int width, int height) = 0;
    // Interleaved stereo 16-bit samples at the sound library's rate.
    virtual void AddAudio(const int16_t* samples, size_t frames) = 0;
    // Writes what is left and closes the files. Throws qarFileException on a write error.
    virtual void Finish() = 0;
};

// Full path of a program found on PATH, or empty.
std::string DemoFindProgram(const std::string& name);

// With ffmpeg on PATH: a video file at `path` (the container follows the extension; none gives
// .mkv). Otherwise a folder `path` (without a video extension) holding frame_000000.png ... and
// audio.wav. Throws qarFileException when the output cannot be made.
std::unique_ptr<DemoCapture> DemoOpenCapture(const std::string& path, const DemoCaptureSettings& settings);
// The same, choosing the form: PNG sequence and WAV.
std::unique_ptr<DemoCapture> DemoOpenPngWavCapture(const std::string& folder);
// The video form, with `ffmpeg` the program to run.
std::unique_ptr<DemoCapture> DemoOpenVideoCapture(const std::string& ffmpeg, const std::string& file,
                                                  const DemoCaptureSettings& settings);
