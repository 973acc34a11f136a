/*
 * Works out, in frame pixels, the rectangle a picture effect draws into and the aspect that goes
 * with it. The split, letterbox and television functions each build a DrummerWindow and pass it
 * through DrummerCheckWindow before returning it. DrummerApplyWindow checks it once more, against
 * the real surface, and writes it to the raster target.
 */
#include "parts/DrummerLayouts.h"

#include "core/qarException.h"
#include "render/qarRasterTarget.h"

#include <algorithm>

const DrummerLayout drummerLayouts[DRUMMER_LAYOUTS] = {
    {30, 35, 222, 171, "inverse.gif", 58},
    {70, 41, 220, 167, "edit.gif", 58},
    {66, 21, 220, 147, "finger.gif", 115},
    {0, 0, 0, 0, nullptr, 0},
};

bool DrummerLayoutSplits(int layout)
{
    // An index outside the table counts as unsplit; DrummerPart starts with layout -1.
    if (layout < 0 || layout >= DRUMMER_LAYOUTS)
        return false;
    const DrummerLayout& l = drummerLayouts[layout];
    return l.x != 0 || l.width != 0 || l.height != 0;
}

void DrummerCheckWindow(const DrummerWindow& w, int frameWidth, int frameHeight)
{
    // The sums are widened to 64 bits so that a huge x or y cannot overflow and pass. Touching the
    // edge is allowed: x 10 with width 310 fits a 320 frame.
    if (w.width <= 0 || w.height <= 0 || w.x < 0 || w.y < 0 || int64_t(w.x) + w.width > frameWidth ||
        int64_t(w.y) + w.height > frameHeight)
        throw qarInvalidDevice;
}

DrummerWindow DrummerSplitWindow(int layout, int ox, int oy, int frameWidth, int frameHeight)
{
    if (layout < 0 || layout >= DRUMMER_LAYOUTS)
        throw qarInvalidDevice;
    const DrummerLayout& l = drummerLayouts[layout];
    DrummerWindow w;
    // A positive wobble widens the window on both sides, a negative one narrows it: layout 0 with
    // ox 10 gives x 20 and width 242.
    w.width = l.width + 2 * ox;
    w.height = l.height + 2 * oy;
    w.x = l.x - ox;
    w.y = l.y - oy;
    if (w.width <= 0 || w.height <= 0)
        throw qarInvalidDevice;
    // The aspect of the wobbled window before the frame cuts it.
    w.aspect = float(w.height) / float(w.width) * (4.0f / 3.0f);
    if (w.x < 0) {
        w.width -= w.x;  // grows by |x|: the window keeps its right edge past the frame's left
        w.x = 0;
    }
    if (w.y < 0) {
        w.height -= w.y;
        w.y = 0;
    }
    if (w.x + w.width > frameWidth)
        w.width = frameWidth - w.x;
    if (w.y + w.height > frameHeight)
        w.height = frameHeight - w.y;
    DrummerCheckWindow(w, frameWidth, frameHeight);
    return w;
}

DrummerWindow DrummerLetterbox(int a, int frameWidth, int frameHeight)
{
    DrummerWindow w;
    w.x = 10;
    w.width = 300;
    w.height = 220 - 2 * a;
    // This is a + 10, which keeps the centre at y 120: a = 20 gives y 30 and height 180.
    w.y = (2 * a + 20) / 2;
    w.aspect = float(w.height) * (1.0f / 300.0f) * (4.0f / 3.0f);
    DrummerCheckWindow(w, frameWidth, frameHeight);
    return w;
}

DrummerWindow DrummerTvWindow(int width, int height, int frameWidth, int frameHeight)
{
    DrummerWindow w;
    w.width = std::max(2, width);
    w.height = std::max(2, height);
    w.x = (frameWidth - w.width) / 2;
    w.y = (frameHeight - w.height) / 2;
    w.aspect = float(w.height) / float(w.width) * (4.0f / 3.0f);
    DrummerCheckWindow(w, frameWidth, frameHeight);
    return w;
}

void DrummerApplyWindow(qarRasterTarget& target, const DrummerWindow& w)
{
    DrummerCheckWindow(w, int(target.surfaceWidth), int(target.surfaceHeight));
    // The check has ruled out negative values, so the unsigned casts change nothing.
    target.SetViewport(uint32_t(w.x), uint32_t(w.y), uint32_t(w.width), uint32_t(w.height));
    target.clipX0 = w.x;
    target.clipY0 = w.y;
    target.clipX1 = w.width;
    target.clipY1 = w.height;
    target.aspect = w.aspect;
}
