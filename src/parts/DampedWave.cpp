/*
 * Works out a decaying cosine from the time since the last start; Value keeps no state between
 * calls.
 */
#include "parts/DampedWave.h"

#include "parts/LinearFade.h"

#include <cmath>
#include <numbers>

DampedWave::DampedWave(float amplitude, float frequency, float damping)
    : amplitude(amplitude), frequency(frequency), damping(damping), start(PartNow())
{
}

float DampedWave::Value() const
{
    const float b = float(PartNow() - start) * 0.001f * frequency;
    const float c = 1.0f - damping * b;
    // Past c = 0 the factor would turn negative and the wave would grow again.
    if (c < 0.0f)
        return 0.0f;
    return amplitude * std::cos(2 * std::numbers::pi_v<float> * b) * c;
}

void DampedWave::Restart(float newAmplitude, float newFrequency, float newDamping)
{
    amplitude = newAmplitude;
    frequency = newFrequency;
    damping = newDamping;
    start = PartNow();
}
