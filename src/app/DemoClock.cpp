/*
 * Keeps the time in base_ and adds steady_clock time to it only while neither virtual nor paused;
 * each switch folds the elapsed time into base_ first.
 */
#include "app/DemoClock.h"

uint64_t DemoClock::NowLocked() const
{
    // The caller holds lock_, which is not recursive.
    if (virtual_ || paused_)
        return base_;
    const auto since = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - realStart_).count();
    return base_ + uint64_t(since > 0 ? since : 0);
}

uint64_t DemoClock::Microseconds() const
{
    std::lock_guard<std::mutex> g(lock_);
    return NowLocked();
}

void DemoClock::Restart()
{
    std::lock_guard<std::mutex> g(lock_);
    base_ = 0;
    realStart_ = Clock::now();
}

void DemoClock::SetVirtual(bool isVirtual)
{
    std::lock_guard<std::mutex> g(lock_);
    if (isVirtual == virtual_)
        return;
    // Must precede the flag change: base_ 2000000 with 500000 us elapsed becomes 2500000, but
    // turning virtual_ on first would lose the 500000.
    base_ = NowLocked();
    realStart_ = Clock::now();
    virtual_ = isVirtual;
}

bool DemoClock::IsVirtual() const
{
    std::lock_guard<std::mutex> g(lock_);
    return virtual_;
}

void DemoClock::AdvanceTo(uint64_t us)
{
    std::lock_guard<std::mutex> g(lock_);
    if (virtual_ && us > base_)
        base_ = us;
}

void DemoClock::SetPaused(bool paused)
{
    std::lock_guard<std::mutex> g(lock_);
    if (paused == paused_)
        return;
    base_ = NowLocked();
    // On resuming, this fresh start keeps the paused span out of the count.
    realStart_ = Clock::now();
    paused_ = paused;
}

bool DemoClock::IsPaused() const
{
    std::lock_guard<std::mutex> g(lock_);
    return paused_;
}
