#include "app/DemoRun.h"

#include "app/DemoCapture.h"
#include "app/DemoSignals.h"
#include "core/qarSystem.h"
#include "device/qarPauseRequest.h"
#include "device/qarQuitRequest.h"
#include "parts/DemoSync.h"
#include "sound/qarSound.h"

#include <unistd.h>

#include <algorithm>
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
    virtualFrom_ = virtualFromUs_ = 0;
    clock_.SetPaused(false);
    qarPauseRequest::Clear();
    clock_.SetVirtual(mode != DemoMode::Watch);
    clock_.Restart();
    startPhase_.clear();
    seen_ = true;
    unseenWay_ = false;
    seenFromMs_ = 0;
    expectedSeconds_ = 0;
    listUntil_.clear();
    phaseStarts_.clear();
    phase_.clear();
    shownPhase_.clear();
    lastFrame_.clear();
    // The progress line goes to standard error when it is a terminal, in runs nobody watches.
    progress_ = DemoProgress(mode != DemoMode::Watch ? STDERR_FILENO : -1);
    UpdateProgressTotal();
    qarSetDefaultClock(&clock_);
    PartSetHost(this);
}

void DemoRun::StartAt(const std::string& phase)
{
    startPhase_ = phase;
    seen_ = phase.empty();
}

void DemoRun::ListPhasesUntil(const std::string& last)
{
    listUntil_ = last;
    progress_.Finish();
}

void DemoRun::SplashShown()
{
    if (seen_ || startPhase_.empty() || unseenWay_)
        return;
    unseenWay_ = true;
    if (mode_ != DemoMode::Watch)
        return;
    // A watched run: virtual time from now on, the music rendered for nobody as the frames pass.
    virtualFrom_ = frames_;
    virtualFromUs_ = clock_.Microseconds();
    samples_ = 0;
    clock_.SetVirtual(true);
    MIDASstopBackgroundPlay();
}

void DemoRun::BeginSeeing()
{
    seen_ = true;
    seenFromMs_ = ElapsedMs();
    if (unseenWay_) {
        unseenWay_ = false;
        if (mode_ == DemoMode::Watch) {
            // Real time and heard music go on from where the unseen way left them.
            clock_.SetVirtual(false);
            MIDASstartBackgroundPlay(0);
        }
    }
    progress_.Restart();
    UpdateProgressTotal();
}

void DemoRun::SetExpectedSeconds(double seconds)
{
    expectedSeconds_ = seconds;
    UpdateProgressTotal();
}

void DemoRun::UpdateProgressTotal()
{
    double total = 0;
    if (seen_ && expectedSeconds_ > 0)
        total = std::max(0.0, expectedSeconds_ - seenFromMs_ / 1000.0);
    if (seconds_ > 0 && (total <= 0 || seconds_ < total))
        total = seconds_;
    progress_.SetTotal(total);
}

void DemoRun::End()
{
    progress_.Finish();
    EndPhase();
    PrintSyncs();
    if (capture_) {
        std::unique_ptr<DemoCapture> c = std::move(capture_);
        c->Finish();
    }
    unseenWay_ = false;
    repaint_ = nullptr;  // the devices it shows go with the run
    qarSetDefaultClock(nullptr);
    PartSetHost(nullptr);
}

double DemoRun::ElapsedMs() const { return double(clock_.Microseconds()) / 1000.0; }

void DemoRun::CheckStop()
{
    // Events every 10 ms at most: the window stays responsive and a wait costs next to nothing.
    const auto now = std::chrono::steady_clock::now();
    if (pump_ && now - lastPump_ >= std::chrono::milliseconds(10)) {
        lastPump_ = now;
        pump_();
    }
    PrintSyncs();
    if (qarPauseRequest::Take() && mode_ == DemoMode::Watch && !unseenWay_ && !qarQuitRequest::IsRequested())
        Pause();
    if (qarQuitRequest::IsRequested())
        throw DemoStop{DemoStopSignal() == SIGINT ? "SIGINT" : DemoStopSignal() == SIGTERM ? "SIGTERM" : "quit"};
    if (seconds_ > 0 && seen_ && ElapsedMs() - seenFromMs_ >= seconds_ * 1000.0)
        throw DemoStop{"time"};
}

void DemoRun::Pause()
{
    using Clock = std::chrono::steady_clock;
    const auto from = Clock::now();
    clock_.SetPaused(true);
    MIDASstopBackgroundPlay();
    if (verbose_)
        std::fprintf(stderr, "paused at %.0f ms\n", ElapsedMs());
    auto lastShown = from;
    while (!qarQuitRequest::IsRequested()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (pump_)
            pump_();
        if (qarPauseRequest::Take())
            break;
        // A window uncovered meanwhile needs its picture again now and then.
        if (repaint_ && Clock::now() - lastShown > std::chrono::milliseconds(200)) {
            repaint_();
            lastShown = Clock::now();
        }
    }
    MIDASstartBackgroundPlay(0);
    clock_.SetPaused(false);
    // The pause is no part of the phase's frame times.
    const auto paused = Clock::now() - from;
    phaseStart_ += paused;
    phaseLastFrame_ += paused;
    if (verbose_)
        std::fprintf(stderr, "resumed at %.0f ms after %.1f s\n", ElapsedMs(),
                     std::chrono::duration<double>(paused).count());
}

void DemoRun::PrintSyncs()
{
    if (!verbose_)
        return;
    DemoSyncLogEntry syncs[64];
    const int n = DemoTakeSyncLog(syncs, 64);
    if (n > 0)
        progress_.Clear();
    for (int i = 0; i < n; ++i)
        std::fprintf(stderr, "%ssync 0x%02X at %.0f ms\n", syncs[i].drums ? "drum " : "", syncs[i].parameter,
                     ElapsedMs());
}

// One frame of virtual time: the clock moves to frame n / fps exactly, and the music renders the
// samples up to the same instant (its syncs arrive before this returns).
void DemoRun::Step()
{
    ++frames_;
    ++phaseFrames_;
    if (!VirtualTime())
        return;
    const uint64_t n = frames_ - virtualFrom_;
    clock_.AdvanceTo(virtualFromUs_ + n * 1000000ull / uint64_t(fps_));
    const uint64_t samples = n * uint64_t(QAR_SOUND_RATE) / uint64_t(fps_);
    const size_t count = size_t(samples - samples_);
    samples_ = samples;
    if (mode_ == DemoMode::Watch) {
        qarSoundAdvance(count);  // the unseen way of a watched run: its music, unheard
        return;
    }
    if (seen_)
        progress_.Update((ElapsedMs() - seenFromMs_) / 1000.0, shownPhase_);
    else
        progress_.Update(0, "on the way to " + startPhase_);
    if (!capture_) {
        qarSoundRenderLockStep(nullptr, count);  // nobody hears it: the library only moves the song on
        return;
    }
    // A capture's music is rendered as heard from its start, even on the unseen way: the library
    // mixes a song rendered for nobody more cheaply, but not into the same state.
    audio_.resize(count * 2);
    qarSoundRenderLockStep(audio_.data(), count);
    if (!seen_)
        return;
    if (lastFrame_.empty()) {  // nothing shown yet: black, so sound and pictures stay in step
        lastWidth_ = 320;
        lastHeight_ = 240;
        lastFrame_.assign(320 * 240, 0);
    }
    capture_->AddFrame(lastFrame_.data(), lastWidth_, lastHeight_);
    capture_->AddAudio(audio_.data(), count);
}

void DemoRun::FrameShown(const void* pixels, int width, int height, int pitch)
{
    if (verbose_) {
        const auto now = std::chrono::steady_clock::now();
        const double s = std::chrono::duration<double>(now - (phaseShown_ ? phaseLastFrame_ : phaseStart_)).count();
        phaseLastFrame_ = now;
        ++phaseShown_;
        phaseFrameSum_ += s;
        phaseFrameMax_ = std::max(phaseFrameMax_, s);
    }
    if (capture_) {  // on the unseen way too: a part that begins with a wait shows the frame before it
        lastWidth_ = width;
        lastHeight_ = height;
        lastFrame_.assign(size_t(width) * size_t(height), 0);
        if (pixels)
            for (int y = 0; y < height; ++y)
                std::memcpy(&lastFrame_[size_t(y) * size_t(width)],
                            static_cast<const uint8_t*>(pixels) + ptrdiff_t(y) * pitch, size_t(width) * 2);
    }
    Step();
    CheckStop();
}

void DemoRun::Idle()
{
    // Virtual time passes only in Step, so without it a wait for a music sync would never end.
    if (VirtualTime())
        Step();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    CheckStop();
}

void DemoRun::BeginPhase(const std::string& name)
{
    EndPhase();
    if (!listUntil_.empty()) {
        phaseStarts_.push_back({name, ElapsedMs()});
        if (name == listUntil_)
            throw DemoStop{"listed"};
    }
    if (!seen_ && name == startPhase_)
        BeginSeeing();
    phase_ = shownPhase_ = name;
    phaseSeen_ = seen_;
    phaseFrames_ = phaseShown_ = 0;
    phaseFrameSum_ = phaseFrameMax_ = 0;
    phaseStart_ = std::chrono::steady_clock::now();
}

void DemoRun::EndPhase()
{
    if (phase_.empty())
        return;
    if (phaseSeen_ && ReportsTimes()) {
        progress_.Clear();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - phaseStart_).count();
        const double rate = s > 0 ? double(phaseFrames_) / s : 0.0;
        if (mode_ != DemoMode::Watch)
            std::printf("%s %llu frames, %.0f fps", phase_.c_str(), (unsigned long long)phaseFrames_, rate);
        else
            std::printf("%s %llu frames presented, %.1f a second", phase_.c_str(), (unsigned long long)phaseFrames_,
                        rate);
        // What a stutter is made of: the mean and the longest time from one frame to the next.
        if (verbose_ && phaseShown_)
            std::printf(", frame time mean %.2f ms, longest %.2f ms", 1000 * phaseFrameSum_ / double(phaseShown_),
                        1000 * phaseFrameMax_);
        std::printf("\n");
        std::fflush(stdout);
    }
    phase_.clear();
}
