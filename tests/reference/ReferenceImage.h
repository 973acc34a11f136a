#pragma once
// Reference pictures: a rendered RGB565 frame, widened to 8-bit RGB by repeating each channel's
// bits, is compared exactly with a PNG kept in the source tree. With the environment variable
// BRIXO_REFRESH_REFERENCE set (to anything but "0"), the PNG is written instead.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

// Compares (or, refreshing, writes) the width x height RGB565 frame, rows pitch bytes apart,
// with directory/name.png. On a mismatch, a missing or unreadable picture, the frame is written
// as name.actual.png in the working directory (the test's build folder; removed again once it
// matches) and the failure names both files and the number of differing pixels.
::testing::AssertionResult MatchesReference(const std::string& directory, const std::string& name,
                                            const uint16_t* frame, int width, int height, int pitch);

// True when the reference pictures are being rebuilt.
bool RefreshingReferences();
