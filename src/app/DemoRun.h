#pragma once
// How time passes in this run of the demo, and what happens to each frame shown:
//   Watch:    real clock, sound on; frames go to the window or the screen.
//   Headless: virtual clock advanced one frame (1/fps s) per frame shown, the music rendered in
//             lock step and thrown away; per-phase frame counts and speed printed.
//   Capture:  as headless, and every frame and the music's samples are written out.
// The quit request and the end of --seconds stop any mode by throwing DemoStop, which the
// application catches after the display was restored and the music stopped.
//
// A run that starts at a later part (StartAt) plays the way there unseen and unheard: from the
// splash on, time is virtual in every mode, frames are drawn but neither shown nor written, the
// music is rendered for nobody, until that part's phase begins. So the part meets the flags,
// the state and the music's place that the whole sequence gives it, and a capture started there
// holds the same frames as the whole capture from that frame on.
//
// The run is the parts' host (parts/PartHost.h) from Begin to End: their waits on the music and
// the sequence's loading steps and phases come here.

#include "app/DemoCapture.h"
#include "app/DemoClock.h"
#include "app/DemoProgress.h"
#include "parts/PartHost.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

enum class DemoMode { Watch, Headless, Capture };

struct DemoStop {
    const char* why;  // "quit", "SIGINT", "SIGTERM", "time" or "listed"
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

    // After Begin: the run is seen from the start of that phase on (a part's name as the
    // sequence gives it, "SKYSURF"); "" from the start.
    void StartAt(const std::string& phase);
    // After Begin: records when each phase begins and ends the run (DemoStop "listed") when
    // `last` begins, printing no phase lines.
    void ListPhasesUntil(const std::string& last);
    const std::vector<std::pair<std::string, double>>& PhaseStarts() const { return phaseStarts_; }

    // The splash picture has been shown: a run started at a later part goes on unseen from here.
    void SplashShown();

    DemoMode Mode() const { return mode_; }
    // Time is virtual: headless, capture, and the unseen way to the part a run starts at.
    bool VirtualTime() const { return mode_ != DemoMode::Watch || unseenWay_; }
    // Frames go to the screen (false on the unseen way to the part a run starts at).
    bool Showing() const { return !unseenWay_; }
    bool Verbose() const { return verbose_; }
    int Fps() const { return fps_; }

    // Lets the window's events be handled (set by the application for the device it made).
    void SetPump(std::function<void()> pump) { pump_ = std::move(pump); }
    // Shows the last frame again (a window uncovered while the run is paused).
    void SetRepaint(std::function<void()> repaint) { repaint_ = std::move(repaint); }

    // Space in a window or full screen (qarPauseRequest) pauses the run at its next frame or wait
    // turn: the engine clock and the music stand still together, so that they go on in step;
    // Space again resumes, and Escape, closing the window or a stop signal still end it at once.
    //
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
    // "NAME N frames, F fps" when a phase ends; with --verbose, in every mode, also the mean and
    // longest frame time (real time from one frame shown to the next), and in a window the
    // frames presented a second. Phases of the unseen way print nothing.
    void BeginPhase(const std::string& name) override;
    void EndPhase() override;
    // Phase lines and loading times are printed: headless and capture runs, and --verbose; not
    // while phases are only being listed.
    bool ReportsTimes() const override { return listUntil_.empty() && (mode_ != DemoMode::Watch || verbose_); }
    // The phase under way ("" between phases).
    const std::string& Phase() const { return phase_; }

    // Demo time so far in milliseconds (virtual or real), from the start of the show.
    double ElapsedMs() const;
    // The demo time the whole show takes, for the progress line of headless and capture runs on
    // a terminal (less what a later start leaves out, capped by --seconds).
    void SetExpectedSeconds(double seconds);
    uint64_t Frames() const { return frames_; }

    DemoClock& Clock() { return clock_; }

private:
    void Step();
    void CheckStop();
    void Pause();
    void PrintSyncs();
    void BeginSeeing();
    void UpdateProgressTotal();

    DemoMode mode_ = DemoMode::Watch;
    int fps_ = 30;
    double seconds_ = 0;
    bool verbose_ = false;
    std::unique_ptr<DemoCapture> capture_;
    DemoClock clock_;
    std::function<void()> pump_, repaint_;
    std::chrono::steady_clock::time_point lastPump_;
    uint64_t frames_ = 0;   // frames of the run: shown, and waited in virtual time
    uint64_t samples_ = 0;  // music frames rendered in virtual time since virtualFrom_
    // Where virtual time began: the frame count and the clock then.
    uint64_t virtualFrom_ = 0;
    uint64_t virtualFromUs_ = 0;
    std::vector<int16_t> audio_;
    std::vector<uint16_t> lastFrame_;
    int lastWidth_ = 0, lastHeight_ = 0;

    // A later start: the phase the run is seen from; seen_ once it has begun (always true for a
    // run seen from the start); unseenWay_ from the splash until then.
    std::string startPhase_;
    bool seen_ = true;
    bool unseenWay_ = false;
    double seenFromMs_ = 0;  // demo time when the run began to be seen
    double expectedSeconds_ = 0;

    std::string listUntil_;
    std::vector<std::pair<std::string, double>> phaseStarts_;

    std::string phase_;
    bool phaseSeen_ = false;
    std::string shownPhase_;    // the last phase begun, for the progress line
    uint64_t phaseFrames_ = 0;  // frames of virtual time (or shown, in real time)
    uint64_t phaseShown_ = 0;   // frames shown (verbose runs), for the frame times
    std::chrono::steady_clock::time_point phaseStart_, phaseLastFrame_;
    double phaseFrameSum_ = 0, phaseFrameMax_ = 0;  // seconds
    DemoProgress progress_{-1};
};
