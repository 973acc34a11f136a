#pragma once
// The sync commands of a module, found by our own scan of its patterns (the shared XM reader),
// keyed by the place in the song where the player meets them, and the copy of the module the
// player is given: libopenmpt would act on effect 0x20 (it changes the sound), so the copy has
// every sync command removed.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Its size follows the module reader's limits: at most QAR_XM_MAX_ORDERS x QAR_XM_MAX_ROWS rows
// that hold syncs, each with at most QAR_XM_MAX_CHANNELS commands (a module with more channels,
// orders or rows is refused before anything is stored).
struct qarSoundSyncTable {
    // (order, row) -> the parameters of the sync commands on that row, left channel first.
    std::map<std::pair<int, int>, std::vector<uint8_t>> rows;
    size_t count = 0;  // commands in all
};

// Scans a module file's bytes and makes the player's copy (`playCopy` is `bytes` itself when the
// module has no sync command). Returns false with `error` set when the patterns cannot be read.
bool qarSoundScanSyncs(const std::vector<uint8_t>& bytes, const std::string& fileName, qarSoundSyncTable& table,
                       std::vector<uint8_t>& playCopy, std::string& error);
