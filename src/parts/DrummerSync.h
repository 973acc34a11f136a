#pragma once
// DrummerSync: the drummer part's synchronisation state. The drum module's sync commands arrive
// on the sound library's thread; each one becomes a camera choice, a request (set here, cleared
// by the frame loop that acts on it) or a toggle (flipped here), and re-anchors the part's clock
// to the musical time at which the command was written. Every field is written whole and read
// afresh by the frame loop; no lock is taken. A flag that announces other values is set after
// them (release) and read before them (acquire): whoever sees the flag sees what it announces.

#include <atomic>
#include <cstdint>

// Where the music stood at the last command: the musical time at which the command was written
// (scene frames) and the engine clock when it was heard. One record, so that the time of one
// command is never read with the clock of another.
// Aligned to its size, so that every compiler loads and stores it as one word (clang calls the
// atomic library for a record less aligned than it is long).
struct alignas(8) DrummerAnchor {
    float time = 0.0f;
    uint32_t clockMs = 0;
};

// The commands' values and meanings are those of the drum module in parts/SyncCommands.h.
struct DrummerSync {
    static constexpr int kWords = 16;  // the word steps cycle through this many

    // The scene time of each command in the order the module plays them (kept by the part).
    // Commands beyond the table leave the clock anchored where it was.
    const float* syncTimes = nullptr;
    int syncCount = 0;

    std::atomic<int32_t> camera{1};  // 1-7
    // Set by every command, after the command's own action and the anchor.
    std::atomic<int32_t> anyFlag{0};
    std::atomic<int32_t> flashFlag{0};
    std::atomic<int32_t> scrollRequest{0};
    std::atomic<int32_t> shakeMode{0};
    std::atomic<int32_t> wordFlag{0};      // set after the counter has moved on
    std::atomic<int32_t> wordCounter{-1};  // 0-15 after the first word step
    std::atomic<int32_t> layoutRequest{0};
    std::atomic<int32_t> invertMode{0};
    std::atomic<int32_t> captionMode{0};
    std::atomic<int32_t> glowMode{0};
    std::atomic<int32_t> tvRequest{0};
    std::atomic<int32_t> flashRoomRequest{0};
    std::atomic<int32_t> endRequest{0};
    std::atomic<DrummerAnchor> anchor{DrummerAnchor{}};
    static_assert(std::atomic<DrummerAnchor>::is_always_lock_free);
    std::atomic<int32_t> syncReadIndex{0};  // the callback's own

    // One command of value `value` heard at engine clock `nowMs` (the sound library's thread).
    void OnCommand(unsigned value, uint32_t nowMs);

    // The frame loop's side. The anchor of the last command (of every command before a flag
    // that has been seen).
    DrummerAnchor Anchor() const { return anchor.load(std::memory_order_acquire); }
    // The word to show (-1 before the first step); `stepped` tells whether a word step came
    // since the last call, which it consumes. The flag is taken first, so a step is never seen
    // with the word before it.
    int32_t TakeWord(bool& stepped);
};

// The camera a frame is seen from: the table's camera for `number` (1-7), or the current one
// when that slot is empty (there is no fifth camera) or the number is out of range.
template <class Camera>
Camera* DrummerChooseCamera(Camera* const (&table)[7], int number, Camera* current)
{
    if (number < 1 || number > 7 || !table[number - 1])
        return current;
    return table[number - 1];
}
