#pragma once
// How time passes in this run of the demo, and what happens to each frame shown:
//   Watch:    real clock, sound on; frames go to the window or the screen.
//   Headless: virtual clock advanced one frame (1/fps s) per frame shown, the music rendered in
//             lock step and thrown away; per-phase frame counts and speed printed.
//   Capture:  as headless, and every frame and the music's samples are written out.
// The quit request and the end of --seconds stop any mode by throwing DemoStop, which the
// application catches after the display was restored and the music stopped.
//
// The run is the parts' host (parts/PartHost.h) from Begin to End: their waits on the music and
// the sequence's loading steps and phases come here.

#include "app/DemoCapture.h"
#include "core/qarClock.h"
#include "parts/PartHost.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>


enum class DemoMode { Watch, Headless, Capture };

struct DemoStop {
    const char* why;  // "quit", "SIGINT", "SIGTERM" or "time"
};

class DemoRun final : public PartHost {
public:
    static DemoRun& Current();

    // Sets the run up (call before the engine's system object is built) and installs it as the
    // parts' host. For Capture, `capture` receives the frames and samples (owned from now on).
    void Begin(DemoMode mode, int fps, double seconds, bool verbose, std::unique_ptr<DemoCapture> capture = nullptr);
    // Flushes the capture, ends the phase statistics and gives the parts back their plain host.
    // Safe to call twice.
    void End();

    DemoMode Mode() const { return mode_; }
    bool VirtualTime() const { return mode_ != DemoMode::Watch; }
    bool Verbose() const { return verbose_; }
    int Fps() const { return fps_; }

    // Lets the window's events be handled (set by the application for the device it made).
    void SetPump(std::function<void()> pump) { pump_ = std::move(pump); }

    // A frame has been shown. pixels: its top-left RGB565 pixel (may be null when the device's
    // memory cannot be read), rows of `pitch` bytes. Throws DemoStop.
    void FrameShown(const void* pixels, int width, int height, int pitch);
    // One turn of a wait: events, quit request, end of run, and one frame of virtual time (the
    // last frame shown again in a capture); with real time a short sleep. Throws DemoStop.
    void Idle() override;
    // Events, quit request and end of run, with no time passing (between the loading steps, so
    // that a quit while the parts load is not held until the first frame). Throws DemoStop.
    void Poll() override { CheckStop(); }

    // Phases (the splash, then each part): headless and capture runs print
    // "NAME N frames, F fps" when a phase ends.
    void BeginPhase(const std::string& name) override;
    void EndPhase() override;
    // Headless, capture and verbose runs print how long the parts took to build.
    bool ReportsTimes() const override { return VirtualTime() || verbose_; }
    // The phase under way ("" between phases).
    const std::string& Phase() const { return phase_; }

    // Demo time so far in milliseconds (virtual or real).
    double ElapsedMs() const;
    uint64_t Frames() const { return frames_; }

private:
    void Step();
    void CheckStop();
    void PrintSyncs();

    DemoMode mode_ = DemoMode::Watch;
    int fps_ = 30;
    double seconds_ = 0;
    bool verbose_ = false;
    std::unique_ptr<DemoCapture> capture_;
    qarVirtualClock clock_;
    std::function<void()> pump_;
    std::chrono::steady_clock::time_point lastPump_;
    std::chrono::steady_clock::time_point realStart_;
    uint64_t frames_ = 0;
    uint64_t samples_ = 0;
    std::vector<int16_t> audio_;
    std::vector<uint16_t> lastFrame_;
    int lastWidth_ = 0, lastHeight_ = 0;
    std::string phase_;
    uint64_t phaseFrames_ = 0;
    std::chrono::steady_clock::time_point phaseStart_;
};
