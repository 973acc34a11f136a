/*
 * Turns one command value into atomic stores for the frame loop: first the command's own effect,
 * then the clock anchor, and last anyFlag, whose release store publishes both.
 */
#include "parts/DrummerSync.h"

#include "parts/SyncCommands.h"

namespace {
void Toggle(std::atomic<int32_t>& mode) { mode.store(mode.load() ? 0 : 1); }
}  // namespace

void DrummerSync::OnCommand(unsigned value, uint32_t nowMs)
{
    using namespace syncCommand;
    if (value >= kCamera1 && value <= kCamera7)
        camera.store(int32_t(value));
    switch (value) {
    case kFlash: flashFlag.store(1); break;
    case kScroll: scrollRequest.store(1); break;
    case kShake: Toggle(shakeMode); break;
    case kWord:
        // Relaxed order is enough here because the release store of wordFlag below publishes the
        // counter. From -1 the first step gives 0, and 15 wraps to 0.
        wordCounter.store((wordCounter.load(std::memory_order_relaxed) + 1) % kWords, std::memory_order_relaxed);
        wordFlag.store(1, std::memory_order_release);
        break;
    case kLayout: layoutRequest.store(1); break;
    case kInvert: Toggle(invertMode); break;
    case kCaption: Toggle(captionMode); break;
    case kGlow: Toggle(glowMode); break;
    case kTv: tvRequest.store(1); break;
    case kFlashRoom: flashRoomRequest.store(1); break;
    case kEndPicture: endRequest.store(1); break;
    default: break;
    }
    const int32_t i = syncReadIndex.load(std::memory_order_relaxed);
    // A value the switch ignores still uses up a table entry, so the index counts commands heard,
    // not effects.
    if (syncTimes && i >= 0 && i < syncCount) {
        syncReadIndex.store(i + 1, std::memory_order_relaxed);
        anchor.store(DrummerAnchor{syncTimes[i], nowMs}, std::memory_order_release);
    }
    anyFlag.store(1, std::memory_order_release);
}

int32_t DrummerSync::TakeWord(bool& stepped)
{
    stepped = wordFlag.exchange(0, std::memory_order_acq_rel) != 0;
    return wordCounter.load(std::memory_order_acquire);
}
