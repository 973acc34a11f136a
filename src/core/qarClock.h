#pragma once
// Clock sources of the engine clock. The engine counts 10 ms ticks; where they come from is the
// source's business: the real clock derives them from std::chrono::steady_clock (no timer
// thread), the virtual clock is advanced by its owner (headless runs and capture).

#include <atomic>
#include <chrono>
#include <cstdint>

class qarClockSource {
public:
    virtual ~qarClockSource() = default;
    // Ticks of 10 ms since the last Restart. Safe to call from any thread.
    virtual uint32_t Ticks() const = 0;
    // Starts counting from 0 again (the system object does this when it is built).
    virtual void Restart() = 0;
};

class qarRealClock : public qarClockSource {
public:
    qarRealClock() { Restart(); }
    uint32_t Ticks() const override;
    void Restart() override;

private:
    std::atomic<int64_t> startNs_{0};
};

class qarVirtualClock : public qarClockSource {
public:
    uint32_t Ticks() const override { return uint32_t(microseconds_.load() / 10000); }
    void Restart() override { microseconds_ = 0; }
    // Moves time forward; fractions of a tick accumulate.
    void AdvanceMicroseconds(uint64_t us) { microseconds_ += us; }
    void AdvanceMilliseconds(uint32_t ms) { AdvanceMicroseconds(uint64_t(ms) * 1000); }
    uint64_t Microseconds() const { return microseconds_.load(); }

private:
    std::atomic<uint64_t> microseconds_{0};
};
