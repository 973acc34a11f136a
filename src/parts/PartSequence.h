#pragma once
// The demo's parts in their order: all seven parts of the main music built up front (the
// explosion first, since the title draws its zoom), the music started only then, each part
// played when the one before it returns, and all destroyed in the reverse order of building.
// Then the drummer, which plays to its own module.

#include <functional>
#include <memory>

class qarDevice;
class qarRenderContext;
class qarScene;

// The parts in the order they play, by the names their phases have (the run's reports, --start).
constexpr int kPartCount = 8;
extern const char* const kPartNames[kPartCount];

// Builds the seven parts on context, calls startMusic, waits for the music's first command
// (syncAnyFlag), plays title, sky-surf, bungee (syncFlag31 cleared before it), explosion,
// portrait, greetings and baby, and destroys the parts. A syncFlag30 heard during the baby's
// closing picture (after the one that ended the baby, which the baby clears) is the music's
// closing command and is left for the caller. Headless runs report each part as a phase.
void PlayMainParts(qarRenderContext* context, qarDevice* device, const std::function<void()>& startMusic);

// The drummer part built on context.
std::unique_ptr<qarScene> MakeDrummerPart(qarRenderContext* context);
// Plays it on the device (reported as a phase).
void PlayDrummerPart(qarScene* drummer, qarDevice* device);
