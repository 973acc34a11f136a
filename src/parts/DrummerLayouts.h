#pragma once
// DrummerLayouts: the windows the drummer's picture effects draw into. Each function gives a
// projection window (which is also the viewport) and the aspect that goes with it; a window
// that does not lie inside the frame, or is empty, is refused with a copy of qarInvalidDevice
// ("Attempt to initilize an invalid device."), the render context's own test.

#include <cstdint>

class qarRasterTarget;

struct DrummerWindow {
    int x = 0, y = 0, width = 0, height = 0;
    float aspect = 1.0f;
};

// The split-window layouts, cycled by the layout step; the last one is the whole frame.
struct DrummerLayout {
    int x, y, width, height;
    const char* caption;  // null: none
    int captionY;
};
constexpr int DRUMMER_LAYOUTS = 4;
extern const DrummerLayout drummerLayouts[DRUMMER_LAYOUTS];

// True when layout L (0-3) splits the frame (a non-zero x, width or height).
bool DrummerLayoutSplits(int layout);
// Layout L's window moved out by the wobble (ox, oy) on each side and cut to the frame.
DrummerWindow DrummerSplitWindow(int layout, int ox, int oy, int frameWidth, int frameHeight);
// The shaking picture's letterbox for a jump of a pixels (a = |jump|, 0 to 20).
DrummerWindow DrummerLetterbox(int a, int frameWidth, int frameHeight);
// The switched-off television: the picture squeezed to width x height (at least 2 x 2), centred.
DrummerWindow DrummerTvWindow(int width, int height, int frameWidth, int frameHeight);
// Throws a copy of qarInvalidDevice unless w is non-empty and inside the frame.
void DrummerCheckWindow(const DrummerWindow& w, int frameWidth, int frameHeight);
// Sets the target's projection window and viewport to w and its aspect to w's.
void DrummerApplyWindow(qarRasterTarget& target, const DrummerWindow& w);
