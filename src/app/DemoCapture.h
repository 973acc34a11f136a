#pragma once
// Where a capture run's frames and samples go: one video file with sound when the ffmpeg program
// is on PATH, else a PNG sequence and a WAV file.

#include <cstdint>
#include <memory>
#include <string>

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

// With ffmpeg on PATH: a video file at `path` (ffmpeg picks the container from the extension;
// none gives .mkv). Otherwise a folder `path` (without a video extension) holding
// frame_000000.png ... and audio.wav. Throws qarFileException when the output cannot be made.
std::unique_ptr<DemoCapture> DemoOpenCapture(const std::string& path, int fps, bool verbose);
// The same, choosing the form: PNG sequence and WAV.
std::unique_ptr<DemoCapture> DemoOpenPngWavCapture(const std::string& folder);
// The video form, with `ffmpeg` the program to run.
std::unique_ptr<DemoCapture> DemoOpenVideoCapture(const std::string& ffmpeg, const std::string& file, int fps);
