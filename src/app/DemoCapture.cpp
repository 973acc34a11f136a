/*
 * Stores a run's pictures and sound on disk, either as numbered PNG files beside a WAV file or as
 * one video made by running ffmpeg as a child process. DemoOpenCapture looks for ffmpeg on PATH
 * and picks the form; both forms feed their samples to the same WAV writer. Frames and samples are
 * added first and Finish comes last, because the WAV sizes and the final video exist only after
 * it. Write errors seen here are thrown as qarFileException.
 */
#include "app/DemoCapture.h"

#include "core/qarException.h"

#include "device/qarFrameSink.h"
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

[[noreturn]] void WriteError(const std::string& name)
{
    throw qarFileException(qarString("Write error on file ") + name.c_str());
}

// A WAV file of 16-bit stereo samples; the sizes in its header are filled in at Close.
class WavWriter {
public:
    explicit WavWriter(const std::string& path, int rate) : path_(path), file_(std::fopen(path.c_str(), "wb"))
    {
        if (!file_)
            throw qarFileException(qarString("Can't open the file ") + path.c_str());
        // The format part says 16 bytes of format data, type 1 (PCM) and 2 channels. The size
        // fields at offsets 4 and 40 stay zero until Close.
        uint8_t header[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0};
        Put32(header + 24, uint32_t(rate));
        Put32(header + 28, uint32_t(rate) * 4);
        header[32] = 4;
        header[34] = 16;
        std::memcpy(header + 36, "data", 4);
        if (std::fwrite(header, 1, 44, file_) != 44)
            WriteError(path_);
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
            WriteError(path_);
        bytes_ += uint64_t(frames) * 4;
    }
    // Goes back to fill in the sizes, so it must come after the last Add. One second at 44100
    // frames gives 176400 at offset 40 and 176436 at offset 4, which also counts the 36 header
    // bytes after that field.
    void Close()
    {
        uint8_t size[4];
        Put32(size, uint32_t(bytes_ + 36));
        bool ok = std::fseek(file_, 4, SEEK_SET) == 0 && std::fwrite(size, 1, 4, file_) == 4;
        Put32(size, uint32_t(bytes_));
        ok = ok && std::fseek(file_, 40, SEEK_SET) == 0 && std::fwrite(size, 1, 4, file_) == 4;
        // fclose stands first so the file is closed even after a failed write, and its result
        // counts because buffered data may be written only here. file_ is cleared before the
        // throw, or the destructor would close it again.
        ok = std::fclose(file_) == 0 && ok;
        file_ = nullptr;
        if (!ok)
            WriteError(path_);
    }

private:
    static void Put32(uint8_t* p, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            p[i] = uint8_t(v >> (8 * i));
    }
    std::string path_;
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
        // The folder must exist before the WAV file is opened in it; one that is already there is
        // no error.
        fs::create_directories(folder, ec);
        if (ec)
            throw qarFileException(qarString("Can't open the file ") + folder.c_str());
        wav_ = std::make_unique<WavWriter>((fs::path(folder) / "audio.wav").string(), QAR_CAPTURE_RATE);
    }
    void AddFrame(const uint16_t* pixels, int width, int height) override
    {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%06llu.png", (unsigned long long)frame_++);
        WritePng((fs::path(folder_) / name).string(), pixels, width, height);
    }
    void AddAudio(const int16_t* samples, size_t frames) override { wav_->Add(samples, frames); }
    void Finish() override { wav_->Close(); }

    static constexpr int QAR_CAPTURE_RATE = 44100;

private:
    std::string folder_;
    std::unique_ptr<WavWriter> wav_;
    uint64_t frame_ = 0;
};

// Runs a program with an argument vector (no shell). stdinFd: -1 for the parent's, else the
// descriptor the child reads as its standard input. Returns the child's id, or -1.
pid_t Spawn(const std::vector<std::string>& args, int stdinFd, int closeInChild)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
        posix_spawn_file_actions_addclose(&actions, stdinFd);
    }
    // The child must not keep the pipe's write end: with its own copy open it would never see the
    // end of its input.
    if (closeInChild >= 0)
        posix_spawn_file_actions_addclose(&actions, closeInChild);
    pid_t pid = -1;
    // PATH is not searched here, so argv[0] must be a path, as DemoFindProgram returns it. Failure
    // comes back as the return value, and pid counts only when that is 0.
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Blocks until the child ends and reaps it. Gives its exit status, or -1 when a signal killed it
// or the wait failed; an interrupted wait is taken up again.
int WaitFor(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Frames go through a pipe to an ffmpeg that stores them losslessly, the sound to a WAV file
// beside it; Finish has a second ffmpeg put both into the one file asked for. (Feeding one ffmpeg
// through two pipes could block both sides.)
class VideoCapture : public DemoCapture {
public:
    VideoCapture(const std::string& ffmpeg, const std::string& file, int fps) : ffmpeg_(ffmpeg), file_(file), fps_(fps)
    {
        std::signal(SIGPIPE, SIG_IGN);  // a dead ffmpeg becomes a write error, not our end
        const fs::path target(file);
        // The temporaries are hidden files beside the target: out/clip.mkv in process 123 gives
        // out/.clip.mkv.123.video.mkv, and the process id keeps two runs apart.
        const std::string stem = (target.has_parent_path() ? target.parent_path() : fs::path(".")).string() + "/." +
                                 target.filename().string() + "." + std::to_string(getpid());
        videoTemp_ = stem + ".video.mkv";
        audioTemp_ = stem + ".audio.wav";
        wav_ = std::make_unique<WavWriter>(audioTemp_, 44100);
    }
    // Also cleans up when Finish was not reached. The pipe is closed before the wait, since ffmpeg
    // reads until its input ends and waiting first would hang. After a completed Finish only the
    // temporaries are left to remove.
    ~VideoCapture() override
    {
        if (pipe_ >= 0)
            close(pipe_);
        if (pid_ > 0)
            WaitFor(pid_);
        std::error_code ec;
        fs::remove(videoTemp_, ec);
        fs::remove(audioTemp_, ec);
    }
    void AddFrame(const uint16_t* pixels, int width, int height) override
    {
        // ffmpeg starts with the first frame because its command line needs the picture size.
        if (pid_ < 0)
            Start(width, height);
        if (width != width_ || height != height_)
            return;  // ffmpeg was told one size; the demo keeps it
        const uint8_t* p = reinterpret_cast<const uint8_t*>(pixels);
        size_t left = size_t(width) * size_t(height) * 2;
        // A write may take only part of the frame, which is 153600 bytes at 320 x 240, so the loop
        // goes on from where it stopped.
        while (left) {
            const ssize_t n = write(pipe_, p, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw qarFileException(qarString("Write error on file ") + file_.c_str() + " (ffmpeg stopped)");
            p += n;
            left -= size_t(n);
        }
    }
    void AddAudio(const int16_t* samples, size_t frames) override { wav_->Add(samples, frames); }
    // The WAV sizes and the end of the pipe come first, then the wait, so both temporaries are
    // complete before the second ffmpeg reads them. A capture without frames never started ffmpeg
    // and ends in the first exception below.
    void Finish() override
    {
        wav_->Close();
        if (pipe_ >= 0) {
            close(pipe_);
            pipe_ = -1;
        }
        const int first = pid_ > 0 ? WaitFor(pid_) : -1;
        pid_ = -1;
        if (first != 0)
            throw qarFileException(qarString("Write error on file ") + file_.c_str() + " (ffmpeg failed)");
        // This child shares our standard input, which -nostdin keeps it from reading; -shortest
        // ends the file with the shorter of the two streams.
        const pid_t mux = Spawn({ffmpeg_, "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-i", videoTemp_, "-i",
                                 audioTemp_, "-pix_fmt", "yuv420p", "-shortest", file_},
                                -1, -1);
        if (mux < 0 || WaitFor(mux) != 0)
            throw qarFileException(qarString("Write error on file ") + file_.c_str() + " (ffmpeg failed)");
    }

private:
    void Start(int width, int height)
    {
        width_ = width;
        height_ = height;
        int fds[2];
        if (pipe(fds) != 0)
            throw qarFileException(qarString("Write error on file ") + file_.c_str());
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        pid_ = Spawn({ffmpeg_, "-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb565le", "-s",
                      size, "-r", std::to_string(fps_), "-i", "pipe:0", "-c:v", "ffv1", videoTemp_},
                     fds[0], fds[1]);
        // With our copy of the read end closed, a write after ffmpeg has died fails instead of
        // blocking on a full pipe. pipe_ is set before the check so the destructor closes it even
        // when the start failed.
        close(fds[0]);
        pipe_ = fds[1];
        if (pid_ < 0)
            throw qarFileException(qarString("Write error on file ") + file_.c_str() + " (can't start ffmpeg)");
    }

    std::string ffmpeg_, file_, videoTemp_, audioTemp_;
    int fps_;
    int width_ = 0, height_ = 0;
    pid_t pid_ = -1;
    int pipe_ = -1;
    std::unique_ptr<WavWriter> wav_;
};

bool HasVideoExtension(const fs::path& p)
{
    const std::string e = p.extension().string();
    return e == ".mp4" || e == ".mkv" || e == ".webm" || e == ".mov" || e == ".avi";
}

}  // namespace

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

std::unique_ptr<DemoCapture> DemoOpenVideoCapture(const std::string& ffmpeg, const std::string& file, int fps)
{
    return std::make_unique<VideoCapture>(ffmpeg, file, fps);
}

std::unique_ptr<DemoCapture> DemoOpenCapture(const std::string& path, int fps, bool verbose)
{
    const std::string ffmpeg = DemoFindProgram("ffmpeg");
    fs::path target(path);
    if (!ffmpeg.empty()) {
        if (!target.has_extension())
            target += ".mkv";
        if (verbose)
            std::fprintf(stderr, "capture: video with sound into %s\n", target.string().c_str());
        return DemoOpenVideoCapture(ffmpeg, target.string(), fps);
    }
    // The path now names a folder: clip.mp4 becomes clip, but an extension not in the list, as in
    // shots.v2, stays.
    if (HasVideoExtension(target))
        target.replace_extension();
    std::fprintf(stderr, "capture: no ffmpeg on PATH; writing PNG frames and audio.wav into %s\n",
                 target.string().c_str());
    return DemoOpenPngWavCapture(target.string());
}
