#pragma once
// Helpers shared by the module tests: loading through libopenmpt with its log captured, and
// comparing every cell of a module as our reader and libopenmpt see it.

#include "assets/qarXmReader.h"

#include <cstdint>
#include <string>
#include <vector>

std::vector<uint8_t> ReadWholeFile(const std::string& path);

// Loads the bytes with libopenmpt; returns false when it refuses them. `log` receives
// everything libopenmpt reported while loading.
bool OpenmptLoads(const std::vector<uint8_t>& bytes, std::string& log);

// Renders the first `seconds` of the module with libopenmpt (mono mix, 48 kHz). With `plain`,
// interpolation, ramping and stereo spread are off, so a sample played at the output rate comes
// out as written.
std::vector<float> RenderWithOpenmpt(const std::vector<uint8_t>& bytes, double seconds, bool plain = false);

// Compares orders, pattern sizes and every cell (note, instrument, volume, effect, parameter)
// of our reading with libopenmpt's; returns the first few differences, empty when they agree.
std::vector<std::string> CompareWithOpenmpt(const qarXmModule& ours, const std::vector<uint8_t>& bytes);
