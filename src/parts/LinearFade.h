#pragma once
// LinearFade: a value that falls in a straight line from its amplitude to 0 over its duration,
// measured on the engine clock. The parts use it for flashes, slides and glows, restarting it by
// writing amplitude, duration and start directly (Restart does the three at once).

#include <cstdint>

// The engine clock in milliseconds (the system object must exist: a qarLogic otherwise).
uint32_t PartNow();

class LinearFade {
public:
    // Starts now.
    LinearFade(float amplitude = 1.0f, float duration = 1.0f);
    virtual ~LinearFade() = default;

    // e = (now - start) s; 0 once e >= duration (at once for a duration of 0), else
    // amplitude - amplitude * e / duration.
    virtual float Value() const;

    void Restart(float newAmplitude, float newDuration);

    float amplitude;
    float duration;  // seconds
    uint32_t start;  // engine clock (ms) of the last (re)start
};
