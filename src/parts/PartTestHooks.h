#pragma once
// Test hooks of the demo parts, kept out of their headers: the program never calls them.

#include <cstdint>

// Restarts PartRandom's generator from seed, so that a test's frames repeat from run to run.
void PartSeedRandom(uint32_t seed);
