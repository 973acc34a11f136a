#include "parts/DrummerSync.h"

namespace {
void Toggle(std::atomic<int32_t>& mode) { mode.store(mode.load() ? 0 : 1); }
}  // namespace

void DrummerSync::OnCommand(unsigned value, uint32_t nowMs)
{
    switch (value) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 7:
        camera.store(int32_t(value));
        break;
    case Flash: flashFlag.store(1); break;
    case Scroll: scrollRequest.store(1); break;
    case Shake: Toggle(shakeMode); break;
    case Word:
        wordCounter.store((wordCounter.load(std::memory_order_relaxed) + 1) % kWords, std::memory_order_relaxed);
        wordFlag.store(1, std::memory_order_release);
        break;
    case Layout: layoutRequest.store(1); break;
    case Invert: Toggle(invertMode); break;
    case Caption: Toggle(captionMode); break;
    case Glow: Toggle(glowMode); break;
    case Tv: tvRequest.store(1); break;
    case FlashRoom: flashRoomRequest.store(1); break;
    case EndPicture: endRequest.store(1); break;
    default: break;
    }
    const int32_t i = syncReadIndex.load(std::memory_order_relaxed);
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
