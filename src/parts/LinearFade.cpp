/*
 * Works out a falling value on demand from the engine clock, with no per-frame update: the
 * constructor and Restart stamp the start, and Value compares it with the present.
 */
#include "parts/LinearFade.h"

#include "core/qarException.h"
#include "core/qarSystem.h"

uint32_t PartNow()
{
    if (!qarCurrentSystem)
        throw qarLogic("The demo parts need the engine system.");
    return qarCurrentSystem->GetMilliseconds();
}

LinearFade::LinearFade(float amplitude, float duration) : amplitude(amplitude), duration(duration), start(PartNow()) {}

float LinearFade::Value() const
{
    // Unsigned difference: correct across a wrap of the millisecond count.
    const float e = float(PartNow() - start) * 0.001f;
    // Also keeps a duration of 0 away from the division below.
    if (e >= duration)
        return 0.0f;
    return amplitude - amplitude * e * (1.0f / duration);
}

void LinearFade::Restart(float newAmplitude, float newDuration)
{
    amplitude = newAmplitude;
    duration = newDuration;
    start = PartNow();
}
