/*
 * Turns steady-clock nanoseconds since the last restart into whole 10 ms ticks: 25,000,000 ns
 * gives 2.
 */
#include "core/qarClock.h"

static int64_t SteadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

uint32_t qarRealClock::Ticks() const { return uint32_t((SteadyNowNs() - startNs_.load()) / 10000000); }

void qarRealClock::Restart() { startNs_ = SteadyNowNs(); }
