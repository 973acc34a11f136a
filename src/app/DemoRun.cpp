#include "app/DemoRun.h"

#include "app/DemoCapture.h"
#include "app/DemoSignals.h"
#include "core/qarSystem.h"
#include "device/qarQuitRequest.h"
#include "parts/DemoSync.h"
#include "sound/qarSound.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

DemoRun& DemoRun::Current()
{
    static DemoRun run;
    return run;
}

void DemoRun::Begin(DemoMode mode, int fps, double seconds, bool verbose, std::unique_ptr<DemoCapture> capture)
{
    mode_ = mode;
    fps_ = fps > 0 ? fps : 30;
    seconds_ = seconds;
    verbose_ = verbose;
    capture_ = std::move(capture);
    frames_ = samples_ = 0;
    clock_.Restart();
    realStart_ = std::chrono::steady_clock::now();
    phase_.clear();
    lastFrame_.clear();
    qarSetDefaultClock(VirtualTime() ? &clock_ : nullptr);
    PartSetHost(this);
}

void DemoRun::End()
{
    EndPhase();
    PrintSyncs();
    if (capture_) {
        std::unique_ptr<DemoCapture> c = std::move(capture_);
        c->Finish();
    }
    qarSetDefaultClock(nullptr);
    PartSetHost(nullptr);
}

double DemoRun::ElapsedMs() const
{
    if (VirtualTime())
        return double(clock_.Microseconds()) / 1000.0;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - realStart_).count();
}

void DemoRun::CheckStop()
{
    // Events every 10 ms at most: the window stays responsive and a wait costs next to nothing.
    const auto now = std::chrono::steady_clock::now();
    if (pump_ && now - lastPump_ >= std::chrono::milliseconds(10)) {
        lastPump_ = now;
        pump_();
    }
    PrintSyncs();
    if (qarQuitRequest::IsRequested())
        throw DemoStop{DemoStopSignal() == SIGINT ? "SIGINT" : DemoStopSignal() == SIGTERM ? "SIGTERM" : "quit"};
    if (seconds_ > 0 && ElapsedMs() >= seconds_ * 1000.0)
        throw DemoStop{"time"};
}

void DemoRun::PrintSyncs()
{
    if (!verbose_)
        return;
    DemoSyncLogEntry syncs[64];
    const int n = DemoTakeSyncLog(syncs, 64);
    for (int i = 0; i < n; ++i)
        std::fprintf(stderr, "%ssync 0x%02X at %.0f ms\n", syncs[i].drums ? "drum " : "", syncs[i].parameter, ElapsedMs());
}

// One frame of virtual time: the clock moves to frame n / fps exactly, and the music renders the
// samples up to the same instant (its syncs arrive before this returns).
void DemoRun::Step()
{
    ++frames_;
    ++phaseFrames_;
    if (!VirtualTime())
        return;
    const uint64_t us = frames_ * 1000000ull / uint64_t(fps_);
    clock_.AdvanceMicroseconds(us - clock_.Microseconds());
    const uint64_t samples = frames_ * uint64_t(QAR_SOUND_RATE) / uint64_t(fps_);
    const size_t n = size_t(samples - samples_);
    samples_ = samples;
    if (!capture_) {
        qarSoundRenderLockStep(nullptr, n);  // nobody hears it: the library only moves the song on
        return;
    }
    audio_.resize(n * 2);
    qarSoundRenderLockStep(audio_.data(), n);
    if (lastFrame_.empty()) {  // nothing shown yet: black, so sound and pictures stay in step
        lastWidth_ = 320;
        lastHeight_ = 240;
        lastFrame_.assign(320 * 240, 0);
    }
    capture_->AddFrame(lastFrame_.data(), lastWidth_, lastHeight_);
    capture_->AddAudio(audio_.data(), n);
}

void DemoRun::FrameShown(const void* pixels, int width, int height, int pitch)
{
    if (capture_) {
        lastWidth_ = width;
        lastHeight_ = height;
        lastFrame_.assign(size_t(width) * size_t(height), 0);
        if (pixels)
            for (int y = 0; y < height; ++y)
                std::memcpy(&lastFrame_[size_t(y) * size_t(width)], static_cast<const uint8_t*>(pixels) + ptrdiff_t(y) * pitch,
                            size_t(width) * 2);
    }
    Step();
    CheckStop();
}

void DemoRun::Idle()
{
    if (VirtualTime())
        Step();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    CheckStop();
}

void DemoRun::BeginPhase(const std::string& name)
{
    EndPhase();
    phase_ = name;
    phaseFrames_ = 0;
    phaseStart_ = std::chrono::steady_clock::now();
}

void DemoRun::EndPhase()
{
    if (phase_.empty())
        return;
    if (VirtualTime() || verbose_) {
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - phaseStart_).count();
        std::printf("%s %llu frames, %.0f fps\n", phase_.c_str(), (unsigned long long)phaseFrames_,
                    s > 0 ? double(phaseFrames_) / s : 0.0);
        std::fflush(stdout);
    }
    phase_.clear();
}
