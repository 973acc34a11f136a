#pragma once
// The engine clock of a run. Virtual: moved on by the run frame by frame (headless runs, capture,
// and the unseen way to the part a run starts at). Real: steady_clock time, which stands still
// while the run is paused. It switches between the two without a jump, so that the parts' time
// goes on from where it was.

#include "core/qarClock.h"

#include <chrono>
#include <cstdint>
#include <mutex>

class DemoClock : public qarClockSource {
public:
    uint32_t Ticks() const override { return uint32_t(Microseconds() / 10000); }
    // 0 from now on, in the current kind of time.
    void Restart() override;

    // Safe to call from any thread (the sound library's callbacks read the engine clock).
    uint64_t Microseconds() const;

    // Switches the kind of time, going on from the time it shows.
    void SetVirtual(bool isVirtual);
    bool IsVirtual() const;
    // Virtual time only: moves it on to `us`, never back.
    void AdvanceTo(uint64_t us);
    // Real time only: holds it (true) or lets it run again (false).
    void SetPaused(bool paused);
    bool IsPaused() const;

private:
    using Clock = std::chrono::steady_clock;
    uint64_t NowLocked() const;

    mutable std::mutex lock_;
    bool virtual_ = false;
    bool paused_ = false;
    uint64_t base_ = 0;  // microseconds shown at realStart_ (real) or now (virtual, or paused)
    Clock::time_point realStart_ = Clock::now();
};
