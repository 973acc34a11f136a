// Any bytes as an XM module: the pattern reader, the row timing and sync list along the order
// list, and the sound library's sync scan. When the scan rewrites the module for the player
// (sync commands removed), the copy must read back with the same patterns less those commands.

#include "assets/qarXmReader.h"
#include "core/qarException.h"
#include "sound/qarSoundSyncScan.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes(data, data + size);
    bool readable = false;
    qarXmModule m;
    try {
        m = qarXmRead(data, size, "fuzz.xm");
        readable = true;
    } catch (const qarException&) {
        // a clear message: what bad input must give
    }
    if (readable) {
        const std::vector<qarXmSync> syncs = qarXmListSyncs(m);
        const double length = qarXmLengthMs(m);
        if (!std::isfinite(length) || length < 0)
            std::abort();
        for (const qarXmSync& s : syncs)
            if (s.ms > length || m.Cell(m.orders[size_t(s.order)], s.row, s.channel).effect != QAR_XM_SYNC_EFFECT)
                std::abort();
    }

    qarSoundSyncTable table;
    std::vector<uint8_t> copy;
    std::string error;
    const bool scanned = qarSoundScanSyncs(bytes, "fuzz.xm", table, copy, error);
    if (scanned != readable || (!scanned && error.empty()))
        std::abort();  // the scan reads what the reader reads, and says why it cannot
    if (!scanned || copy == bytes)
        return 0;
    qarXmModule c;
    try {
        c = qarXmRead(copy.data(), copy.size(), "copy.xm");
    } catch (const qarException&) {
        std::abort();  // the player's copy must stay a module
    }
    if (c.channels != m.channels || c.orders != m.orders || c.patterns.size() != m.patterns.size() ||
        !qarXmListSyncs(c).empty())
        std::abort();
    for (size_t p = 0; p < m.patterns.size(); ++p) {
        if (c.patterns[p].rows != m.patterns[p].rows)
            std::abort();
        for (int r = 0; r < m.patterns[p].rows; ++r)
            for (int ch = 0; ch < m.channels; ++ch) {
                qarXmCell want = m.Cell(int(p), r, ch);
                if (want.effect == QAR_XM_SYNC_EFFECT)
                    want.effect = want.parameter = 0;
                if (!(c.Cell(int(p), r, ch) == want))
                    std::abort();
            }
    }
    return 0;
}
