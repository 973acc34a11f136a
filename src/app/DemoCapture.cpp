#include "app/DemoCapture.h"

#include "core/qarException.h"

#include "app/DemoHelper.h"
#include "app/DemoSignals.h"
#include "device/qarFrameScaler.h"
#include "device/qarFrameSink.h"
#include "sound/qarSound.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string Reason(int error) { return std::strerror(error); }

// A WAV file of 16-bit stereo samples; the sizes in its header are filled in at Close. Errors
// name `shown`, the file the user knows (the WAV itself, or the video it becomes part of).
class WavWriter {
public:
    WavWriter(const std::string& path, const std::string& shown, int rate)
        : shown_(shown), file_(std::fopen(path.c_str(), "wb"))
    {
        if (!file_)
            throw qarFileException(qarString("Can't open the file ") + shown.c_str() + ": " + Reason(errno).c_str());
        uint8_t header[44] = {'R', 'I', 'F', 'F', 0,  0, 0, 0, 'W', 'A', 'V', 'E',
                              'f', 'm', 't', ' ', 16, 0, 0, 0, 1,   0,   2,   0};
        Put32(header + 24, uint32_t(rate));
        Put32(header + 28, uint32_t(rate) * 4);
        header[32] = 4;
        header[34] = 16;
        std::memcpy(header + 36, "data", 4);
        if (std::fwrite(header, 1, 44, file_) != 44)
            Fail();
    }
    ~WavWriter()
    {
        if (file_)
            std::fclose(file_);
    }
    void Add(const int16_t* samples, size_t frames)
    {
        // The file is little-endian, as this machine is.
        if (frames && std::fwrite(samples, 4, frames, file_) != frames)
            Fail();
        bytes_ += uint64_t(frames) * 4;
    }
    void Close()
    {
        uint8_t size[4];
        Put32(size, uint32_t(bytes_ + 36));
        bool ok = std::fflush(file_) == 0 && std::fseek(file_, 4, SEEK_SET) == 0 && std::fwrite(size, 1, 4, file_) == 4;
        Put32(size, uint32_t(bytes_));
        ok = ok && std::fseek(file_, 40, SEEK_SET) == 0 && std::fwrite(size, 1, 4, file_) == 4 &&
             std::fflush(file_) == 0;
        const int error = errno;
        ok = std::fclose(file_) == 0 && ok;
        file_ = nullptr;
        if (!ok)
            throw qarFileException(qarString("Write error on file ") + shown_.c_str() + ": " + Reason(error).c_str());
    }

private:
    [[noreturn]] void Fail()
    {
        throw qarFileException(qarString("Write error on file ") + shown_.c_str() + ": " + Reason(errno).c_str());
    }
    static void Put32(uint8_t* p, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            p[i] = uint8_t(v >> (8 * i));
    }
    std::string shown_;
    FILE* file_;
    uint64_t bytes_ = 0;
};

// The frame as an RGB PNG, through the device layer's writer.
void WritePng(const std::string& path, const uint16_t* pixels, int width, int height)
{
    std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
    for (int y = 0; y < height; ++y)
        qarDeviceRowToRgb(reinterpret_cast<const uint8_t*>(pixels + size_t(y) * size_t(width)), uint32_t(width),
                          QAR_PIXEL_RGB565, rgb.data() + size_t(y) * size_t(width) * 3);
    qarWritePng(path, rgb.data(), uint32_t(width), uint32_t(height));
}

class PngWavCapture : public DemoCapture {
public:
    explicit PngWavCapture(const std::string& folder) : folder_(folder)
    {
        std::error_code ec;
        if (fs::exists(folder, ec) && !fs::is_directory(folder, ec))
            throw qarFileException(qarString("Can't open the file ") + folder.c_str() + ": " + Reason(ENOTDIR).c_str());
        fs::create_directories(folder, ec);
        if (ec)
            throw qarFileException(qarString("Can't open the file ") + folder.c_str() + ": " + ec.message().c_str());
        const std::string wav = (fs::path(folder) / "audio.wav").string();
        wav_ = std::make_unique<WavWriter>(wav, wav, QAR_SOUND_RATE);
    }
    void AddFrame(const uint16_t* pixels, int width, int height) override
    {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%06llu.png", (unsigned long long)frame_++);
        WritePng((fs::path(folder_) / name).string(), pixels, width, height);
    }
    void AddAudio(const int16_t* samples, size_t frames) override { wav_->Add(samples, frames); }
    void Finish() override { wav_->Close(); }

private:
    std::string folder_;
    std::unique_ptr<WavWriter> wav_;
    uint64_t frame_ = 0;
};

// A temporary file beside the capture: removed when the capture ends, and by an end at once.
struct TempFile {
    explicit TempFile(std::string p) : path(std::move(p)), slot(DemoKeepTempFile(path)) {}
    ~TempFile()
    {
        std::error_code ec;
        fs::remove(path, ec);
        DemoForgetTempFile(slot);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    std::string path;
    int slot;
};

// How long a healthy encoder may leave the frames' pipe full; after a stop signal the frame under
// way gets this much more; and how long it may take to end after its input has ended.
constexpr double kStallSeconds = 10;
constexpr double kStopGraceSeconds = 2;
constexpr double kEndSeconds = 10;

// Frames go through a pipe, enlarged, to an ffmpeg that encodes them into a temporary file, the
// sound to a WAV file beside it; Finish has a second ffmpeg put both into one file beside the one
// asked for (the pictures copied as they are, the sound encoded), which then takes its name
// (feeding one ffmpeg through two pipes could block both sides). Both run as helpers (their own
// process group: the terminal's Ctrl-C stops the demo, which then finishes the file). The pipe is
// written without blocking: an encoder that stops reading, or ends, is noticed within
// kStallSeconds and reported with what it said; a stop signal is never held up by it.
class VideoCapture : public DemoCapture {
public:
    VideoCapture(const std::string& ffmpeg, const std::string& file, const DemoCaptureSettings& settings)
        : ffmpeg_(ffmpeg), file_(file), fps_(settings.fps), format_(DemoChooseVideoFormat(file, settings)),
          scaler_(settings.scale), stem_(Stem(file)), videoTemp_(stem_ + ".video.nut"),
          audioTemp_(stem_ + ".audio.wav"), muxTemp_(stem_ + ".out" + fs::path(file).extension().string()),
          log_(stem_ + ".ffmpeg.log")
    {
        std::signal(SIGPIPE, SIG_IGN);  // a dead ffmpeg becomes a write error, not our end
        std::error_code ec;
        if (fs::is_directory(file, ec))
            throw qarFileException(qarString("Can't open the file ") + file.c_str() + ": " + Reason(EISDIR).c_str());
        wav_ = std::make_unique<WavWriter>(audioTemp_.path, file_, QAR_SOUND_RATE);
    }
    ~VideoCapture() override
    {
        if (pipe_ >= 0)
            close(pipe_);
        // The helpers (if still running) are killed by their destructors, then the files go.
    }
    void AddFrame(const uint16_t* pixels, int width, int height) override
    {
        if (broken_)
            return;
        if (!started_)
            Start(width, height);
        if (width != width_ || height != height_)
            return;  // ffmpeg was told one size; the demo keeps it
        const uint8_t* scaled = scaler_.Frame(pixels, width, height, width * 2);
        Write(scaled, scaler_.FrameBytes());
    }
    void AddAudio(const int16_t* samples, size_t frames) override
    {
        if (!broken_)
            wav_->Add(samples, frames);
    }
    void Finish() override
    {
        if (broken_ || finished_)
            return;  // the error was reported when it happened
        finished_ = true;
        if (DemoStopSignal())
            std::fprintf(stderr, "%s: finishing %s with what was captured (a second Ctrl-C or SIGTERM gives up)\n",
                         program_invocation_short_name, file_.c_str());
        wav_->Close();
        if (!started_)
            Broken("nothing was captured");
        close(pipe_);  // the encoder's end of input
        pipe_ = -1;
        if (!encoder_.Wait(kEndSeconds)) {
            encoder_.Kill();
            Broken("ffmpeg did not finish the video within " + std::to_string(int(kEndSeconds)) + " s of its end");
        }
        if (!encoder_.Succeeded())
            Broken("ffmpeg " + encoder_.Outcome());
        std::vector<std::string> args = {ffmpeg_, "-hide_banner",  "-loglevel", "error",         "-nostdin", "-y",
                                         "-i",    videoTemp_.path, "-i",        audioTemp_.path, "-map",     "0:v:0",
                                         "-map",  "1:a:0",         "-c:v",      "copy"};
        args.insert(args.end(), format_.audio.begin(), format_.audio.end());
        args.insert(args.end(), {"-shortest", muxTemp_.path});
        DemoHelper mux;
        if (!mux.Start(args, -1, log_.path))
            Broken("can't start ffmpeg (" + ffmpeg_ + "): " + Reason(errno));
        mux.Wait(-1);  // as long as it takes: a second signal ends it with the demo
        if (!mux.Succeeded())
            Broken("ffmpeg " + mux.Outcome());
        if (std::rename(muxTemp_.path.c_str(), file_.c_str()) != 0)
            Broken(Reason(errno));
    }

private:
    static std::string Stem(const std::string& file)
    {
        const fs::path target(file);
        return (target.has_parent_path() ? target.parent_path() : fs::path(".")).string() + "/." +
               target.filename().string() + "." + std::to_string(getpid());
    }

    // The capture cannot go on: the encoder is stopped and the error names the file asked for.
    [[noreturn]] void Broken(const std::string& why)
    {
        broken_ = true;
        if (pipe_ >= 0) {
            close(pipe_);
            pipe_ = -1;
        }
        encoder_.Kill();
        throw qarFileException(qarString("Write error on file ") + file_.c_str() + ": " + why.c_str());
    }

    void Start(int width, int height)
    {
        started_ = true;
        width_ = width;
        height_ = height;
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            Broken(Reason(errno));
        fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);  // a few frames of slack; the default is less than one
        fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
        pipe_ = fds[1];
        const int s = scaler_.Scale();
        const std::string size = std::to_string(width * s) + "x" + std::to_string(height * s);
        std::vector<std::string> args = {ffmpeg_, "-hide_banner",       "-loglevel", "error", "-nostdin", "-y",
                                         "-f",    "rawvideo",           "-pix_fmt",  "rgb24", "-s",       size,
                                         "-r",    std::to_string(fps_), "-i",        "pipe:0"};
        args.insert(args.end(), format_.video.begin(), format_.video.end());
        args.push_back(videoTemp_.path);
        const bool ok = encoder_.Start(args, fds[0], log_.path);
        const int error = errno;
        close(fds[0]);
        if (!ok)
            Broken("can't start ffmpeg (" + ffmpeg_ + "): " + Reason(error));
    }

    // Writes all of it, waiting while the pipe is full: for at most kStallSeconds without progress,
    // kStopGraceSeconds after a stop signal, and not at all once the encoder has ended.
    void Write(const uint8_t* p, size_t left)
    {
        using Clock = std::chrono::steady_clock;
        const auto seconds = [](double s) {
            return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
        };
        auto lastProgress = Clock::now();
        Clock::time_point stopSeen{};
        while (left) {
            const ssize_t n = write(pipe_, p, left);
            if (n > 0) {
                p += n;
                left -= size_t(n);
                lastProgress = Clock::now();
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EAGAIN) {
                // EPIPE: nobody reads any more. Its end says why.
                const int error = errno;
                if (encoder_.Wait(1))
                    Broken("ffmpeg " + encoder_.Outcome());
                Broken(Reason(error));
            }
            const auto now = Clock::now();
            if (DemoStopSignal() && stopSeen == Clock::time_point{})
                stopSeen = now;
            if (now - lastProgress >= seconds(kStallSeconds) ||
                (stopSeen != Clock::time_point{} && now - stopSeen >= seconds(kStopGraceSeconds)))
                Broken("ffmpeg stopped reading the frames (nothing taken for " +
                       std::to_string(int(std::chrono::duration<double>(now - lastProgress).count())) + " s)");
            if (!encoder_.Running())
                Broken("ffmpeg " + encoder_.Outcome());
            pollfd fds[2] = {{pipe_, POLLOUT, 0}, {DemoStopDescriptor(), POLLIN, 0}};
            const nfds_t count = stopSeen == Clock::time_point{} && fds[1].fd >= 0 ? 2 : 1;
            poll(fds, count, 50);
        }
    }

    std::string ffmpeg_, file_;
    int fps_;
    DemoVideoFormat format_;
    qarFrameScaler scaler_;
    std::string stem_;
    TempFile videoTemp_, audioTemp_, muxTemp_, log_;
    int width_ = 0, height_ = 0;
    bool started_ = false, broken_ = false, finished_ = false;
    int pipe_ = -1;
    DemoHelper encoder_;  // after the temporary files: it ends before they are removed
    std::unique_ptr<WavWriter> wav_;
};

std::string LowerExtension(const fs::path& p)
{
    std::string e = p.extension().string();
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return e;
}

bool HasVideoExtension(const fs::path& p)
{
    const std::string e = LowerExtension(p);
    return e == ".mp4" || e == ".mkv" || e == ".webm" || e == ".mov" || e == ".avi";
}

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

DemoVideoFormat DemoChooseVideoFormat(const std::string& file, const DemoCaptureSettings& settings)
{
    const std::string ext = LowerExtension(file);
    const auto refuse = [&](const char* why) {
        throw qarFileException(qarString("Can't open the file ") + file.c_str() + ": " + why);
    };
    if (settings.lossless) {
        if (ext != ".mkv")
            refuse("the lossless capture writes .mkv files");
        // FFV1 of the R, G, B bytes as they come: every pixel kept.
        return {{"-c:v", "ffv1", "-level", "3", "-pix_fmt", "bgr0"}, {"-c:a", "flac"}};
    }
    // Video players take untagged pictures of this size for BT.709: convert with it and say so.
    // 4:2:0 keeps one colour for each 2 x 2 block, which at an even scale lies inside one pixel of
    // the demo; at an odd scale the colours keep their full resolution.
    const std::vector<std::string> colour = {"-pix_fmt",
                                             settings.scale % 2 == 0 ? "yuv420p" : "yuv444p",
                                             "-vf",
                                             "scale=out_color_matrix=bt709:out_range=tv",
                                             "-colorspace",
                                             "bt709",
                                             "-color_primaries",
                                             "bt709",
                                             "-color_trc",
                                             "bt709"};
    // Quality for uploading: a video site encodes the file again, so it starts near the original.
    // Even the drummer's full-screen noise decodes within 40 dB of the enlarged frames.
    const std::vector<std::string> h264 =
        Join({"-c:v", "libx264", "-preset", "medium", "-crf", "10", "-aq-mode", "0"}, colour);
    if (ext == ".mkv")
        return {h264, {"-c:a", "flac"}};
    if (ext == ".mp4" || ext == ".mov")
        return {h264, {"-c:a", "aac", "-b:a", "320k", "-movflags", "+faststart"}};
    if (ext == ".webm")
        return {Join({"-c:v", "libvpx-vp9", "-crf", "10", "-b:v", "0", "-deadline", "good", "-cpu-used", "4", "-row-mt",
                      "1"},
                     colour),
                {"-c:a", "libopus", "-b:a", "256k"}};
    refuse(
        "a video capture is written as .mkv, .mp4, .webm or .mov (or, without ffmpeg, as PNG frames and a WAV file)");
    return {};
}

std::string DemoFindProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    if (!path)
        return {};
    std::string all = path;
    size_t start = 0;
    // The last entry has no colon after it, so end becomes the size and start moves past it, which
    // stops the loop. For /bin:/usr/bin, 13 characters, the entries are 0 to 4 and 5 to 13, then
    // start is 14.
    while (start <= all.size()) {
        const size_t end = std::min(all.find(':', start), all.size());
        const std::string dir = all.substr(start, end - start);
        if (!dir.empty()) {
            const std::string candidate = dir + "/" + name;
            // Directories can pass the X_OK test too, so they are ruled out separately.
            if (access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate))
                return candidate;
        }
        start = end + 1;
    }
    return {};
}

std::unique_ptr<DemoCapture> DemoOpenPngWavCapture(const std::string& folder)
{
    return std::make_unique<PngWavCapture>(folder);
}

std::unique_ptr<DemoCapture> DemoOpenVideoCapture(const std::string& ffmpeg, const std::string& file,
                                                  const DemoCaptureSettings& settings)
{
    return std::make_unique<VideoCapture>(ffmpeg, file, settings);
}

std::unique_ptr<DemoCapture> DemoOpenCapture(const std::string& path, const DemoCaptureSettings& settings)
{
    const std::string ffmpeg = DemoFindProgram("ffmpeg");
    fs::path target(path);
    // A folder (a name ending in '/', or an existing folder not named as a video) takes the
    // exact frames and sound.
    std::error_code ec;
    const bool folder =
        (!path.empty() && path.back() == '/') || (fs::is_directory(target, ec) && !HasVideoExtension(target));
    if (!ffmpeg.empty() && !folder) {
        if (!target.has_extension())
            target += ".mkv";
        if (settings.verbose)
            std::fprintf(stderr, "capture: video with sound into %s, the frames enlarged %d times%s\n",
                         target.string().c_str(), std::clamp(settings.scale, 1, qarFrameScaler::kMaxScale),
                         settings.lossless ? ", lossless" : "");
        return DemoOpenVideoCapture(ffmpeg, target.string(), settings);
    }
    if (HasVideoExtension(target))
        target.replace_extension();
    std::fprintf(stderr, "capture: %swriting PNG frames and audio.wav into %s\n", folder ? "" : "no ffmpeg on PATH; ",
                 target.string().c_str());
    return DemoOpenPngWavCapture(target.string());
}
