// The fade and wave objects on a virtual engine clock: straight-line decay to exactly 0 at the
// duration, the damped cosine and its stop.
#include "core/qarClock.h"
#include "core/qarSystem.h"
#include "parts/DampedWave.h"
#include "parts/LinearFade.h"

#include <gtest/gtest.h>

namespace {

struct FadeClock : ::testing::Test {
    void SetUp() override
    {
        qarSetDefaultClock(&clock);
        system = std::make_unique<qarSystem>(1 << 16);
    }
    void TearDown() override
    {
        system.reset();
        qarSetDefaultClock(nullptr);
    }
    qarVirtualClock clock;
    std::unique_ptr<qarSystem> system;
};

}  // namespace

TEST_F(FadeClock, LinearFadeFallsToExactlyZeroAtItsDuration)
{
    // Every duration the parts use, each reached exactly on the 10 ms clock.
    for (float duration : {0.25f, 0.3f, 0.32f, 0.4f, 0.43f, 0.5f, 0.86f, 0.9f, 1.0f, 1.5f, 2.0f, 3.0f}) {
        clock.Restart();
        LinearFade fade(64.0f, duration);
        EXPECT_FLOAT_EQ(fade.Value(), 64.0f);
        const uint32_t ms = uint32_t(duration * 1000.0f + 0.5f);
        const uint32_t half = ms / 20 * 10;  // whole 10 ms ticks
        clock.AdvanceMilliseconds(half);
        EXPECT_NEAR(fade.Value(), 64.0f - 64.0f * float(half) / float(ms), 1e-3f) << duration;
        clock.AdvanceMilliseconds(ms - half - 10);
        EXPECT_GT(fade.Value(), 0.0f) << duration;
        clock.AdvanceMilliseconds(10);
        EXPECT_EQ(fade.Value(), 0.0f) << duration;
        clock.AdvanceMilliseconds(5000);
        EXPECT_EQ(fade.Value(), 0.0f) << duration;
    }
}

TEST_F(FadeClock, LinearFadeRestartAndZeroDuration)
{
    LinearFade fade;  // 1.0 over 1 s
    clock.AdvanceMilliseconds(500);
    EXPECT_NEAR(fade.Value(), 0.5f, 1e-6f);
    fade.Restart(0.5f, 0.0f);
    EXPECT_EQ(fade.Value(), 0.0f);  // a zero duration is over at once
    fade.Restart(2.0f, 2.0f);
    clock.AdvanceMilliseconds(1000);
    EXPECT_NEAR(fade.Value(), 1.0f, 1e-6f);
}

TEST_F(FadeClock, DampedWaveIsADampedCosineThatStops)
{
    DampedWave wave(10.0f, 2.0f, 0.25f);  // 2 Hz, still after 4 periods (2 s)
    struct Case {
        uint32_t ms;
        float value;
    } cases[] = {
        {0, 10.0f},              // cos 0, no damping yet
        {250, -10.0f * 0.875f},  // half a period: b 0.5
        {500, 10.0f * 0.75f},    // one period
        {1000, 10.0f * 0.5f},    // two periods
        {2000, 0.0f},            // c = 0
        {3000, 0.0f},            // c < 0: still
    };
    uint32_t now = 0;
    for (const Case& c : cases) {
        clock.AdvanceMilliseconds(c.ms - now);
        now = c.ms;
        EXPECT_NEAR(wave.Value(), c.value, 1e-3f) << c.ms;
    }
    wave.Restart(4.0f, 1.0f, 1.0f);
    EXPECT_NEAR(wave.Value(), 4.0f, 1e-6f);
}
