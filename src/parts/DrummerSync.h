#pragma once
// DrummerSync: the drummer part's synchronisation state. The drum module's sync commands arrive
// on the sound library's thread; each one becomes a camera choice, a request (set here, cleared
// by the frame loop that acts on it) or a toggle (flipped here), and re-anchors the part's clock
// to the musical time at which the command was written. Every field is a 32-bit word written
// whole and read afresh by the frame loop; no lock is taken.

#include <atomic>
#include <cstdint>

struct DrummerSync {
    // Command values.
    enum : int {
        Flash = 0x20,       // overlay flash request
        Scroll = 0x21,      // scroll toggle request
        Shake = 0x22,       // shake toggle
        Word = 0x25,        // next word
        Layout = 0x26,      // next split-window layout (request)
        Invert = 0x27,      // toggle
        Caption = 0x28,     // toggle
        Glow = 0x29,        // toggle
        Tv = 0x2A,          // TV toggle request
        FlashRoom = 0x2B,   // room flash request
        EndPicture = 0x2C,  // end picture request
    };
    static constexpr int kWords = 16;

    // The scene time of each command in the order the module plays them (kept by the part).
    // Commands beyond the table leave the clock anchored where it was.
    const float* syncTimes = nullptr;
    int syncCount = 0;

    std::atomic<int32_t> camera{1};  // 1-7
    std::atomic<int32_t> anyFlag{0};
    std::atomic<int32_t> flashFlag{0};
    std::atomic<int32_t> scrollRequest{0};
    std::atomic<int32_t> shakeMode{0};
    std::atomic<int32_t> wordFlag{0};
    std::atomic<int32_t> wordCounter{-1};  // 0-15 after the first word step
    std::atomic<int32_t> layoutRequest{0};
    std::atomic<int32_t> invertMode{0};
    std::atomic<int32_t> captionMode{0};
    std::atomic<int32_t> glowMode{0};
    std::atomic<int32_t> tvRequest{0};
    std::atomic<int32_t> flashRoomRequest{0};
    std::atomic<int32_t> endRequest{0};
    std::atomic<float> lastSyncTime{0.0f};
    std::atomic<uint32_t> clockAtLastCommand{0};  // engine clock (ms)
    std::atomic<int32_t> syncReadIndex{0};

    // One command of value `value` heard at engine clock `nowMs`.
    void OnCommand(unsigned value, uint32_t nowMs);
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
