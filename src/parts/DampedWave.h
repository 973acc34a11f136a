#pragma once
// DampedWave: a cosine whose amplitude falls linearly to 0, on the engine clock. The drummer's
// window wobble uses two (x and y).

#include <cstdint>

class DampedWave {
public:
    // Starts now.
    DampedWave(float amplitude = 1.0f, float frequency = 1.0f, float damping = 1.0f);
    virtual ~DampedWave() = default;

    // b = elapsed s * frequency, c = 1 - damping * b: 0 when c < 0, else
    // amplitude * cos(2 pi b) * c.
    virtual float Value() const;

    void Restart(float newAmplitude, float newFrequency, float newDamping);

    float amplitude;
    float frequency;  // Hz
    float damping;    // per period: the wave is still after 1 / damping periods
    uint32_t start;   // engine clock (ms) of the last (re)start
};
