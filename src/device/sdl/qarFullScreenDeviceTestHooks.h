#pragma once
// Test hooks of the full-screen device, kept out of its header: the program never calls them.

#include "device/sdl/qarFullScreenDevice.h"

#include <vector>

// The display's modes, in the order it lists them. By default both start-up sizes (320 x 240 and
// 640 x 480) that fit the desktop, each at 16 and at 15 bits; a test puts a list of its own in
// its place (null: the display's again).
using qarFullScreenModeList = std::vector<qarFullScreenMode> (*)();
void qarSetFullScreenModeList(qarFullScreenModeList list);
