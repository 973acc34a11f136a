#pragma once
// The viewer's request to pause or to go on: Space in a window or full screen, noted by the
// thread that pumps the window's events and taken by the application between frames.

#include <atomic>

class qarPauseRequest {
public:
    static void Press() { Presses().fetch_add(1, std::memory_order_relaxed); }
    // True when the presses since the last call ask for a change (an odd number of them).
    static bool Take() { return Presses().exchange(0, std::memory_order_relaxed) % 2 == 1; }
    static void Clear() { Presses().store(0, std::memory_order_relaxed); }

private:
    static std::atomic<int>& Presses()
    {
        static std::atomic<int> presses{0};
        return presses;
    }
};
