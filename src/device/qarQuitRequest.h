#pragma once
// The process-wide request to stop: set by a window's Escape key or close button (from the
// thread that pumps its events), read by the application between frames.

#include <atomic>

class qarQuitRequest {
public:
    static void Request() { Flag().store(true, std::memory_order_relaxed); }
    static bool IsRequested() { return Flag().load(std::memory_order_relaxed); }
    static void Clear() { Flag().store(false, std::memory_order_relaxed); }

private:
    static std::atomic<bool>& Flag()
    {
        static std::atomic<bool> flag{false};
        return flag;
    }
};
