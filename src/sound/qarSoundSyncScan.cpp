#include "sound/qarSoundSyncScan.h"

#include "assets/qarXmReader.h"
#include "core/qarException.h"

#include <algorithm>

namespace {

uint32_t Le32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Packs one pattern the way FastTracker 2 does: a cell with every field set is written as five
// bytes, any other as a flag byte (0x80 | which fields follow) and those fields.
bool PackPattern(const qarXmModule& m, const qarXmPattern& p, int patternIndex, std::vector<uint8_t>& out)
{
    std::vector<uint8_t> data;
    for (int row = 0; row < p.rows; ++row)
        for (int ch = 0; ch < m.channels; ++ch) {
            qarXmCell c = m.Cell(patternIndex, row, ch);
            if (c.effect == QAR_XM_SYNC_EFFECT)
                c.effect = c.parameter = 0;
            const uint8_t f[5] = {c.note, c.instrument, c.volume, c.effect, c.parameter};
            // A note byte with bit 7 set would read back as a flag byte: such cells are packed.
            if (f[0] && f[0] < 0x80 && f[1] && f[2] && f[3] && f[4]) {
                data.insert(data.end(), f, f + 5);
                continue;
            }
            uint8_t mask = 0x80;
            for (int i = 0; i < 5; ++i)
                if (f[i])
                    mask |= uint8_t(1 << i);
            data.push_back(mask);
            for (int i = 0; i < 5; ++i)
                if (f[i])
                    data.push_back(f[i]);
        }
    if (data.size() > 0xFFFF)
        return false;
    const uint8_t header[9] = {
        9, 0, 0, 0, 0, uint8_t(p.rows), uint8_t(p.rows >> 8), uint8_t(data.size()), uint8_t(data.size() >> 8)};
    out.insert(out.end(), header, header + 9);
    out.insert(out.end(), data.begin(), data.end());
    return true;
}

// The module with its sync commands removed: the header as it was, the patterns packed again from
// what the reader decoded, then everything after the patterns (instruments, samples) unchanged.
// The old pattern blocks are only stepped over by their two size fields. False when the layout is
// not the one this rewrites (the player then gets the file as it is).
bool StripSyncs(const std::vector<uint8_t>& bytes, const qarXmModule& m, std::vector<uint8_t>& copy)
{
    if (bytes.size() < 64 || m.version < 0x0104)
        return false;
    size_t at = 60 + size_t(Le32(bytes, 60));
    const size_t patternsStart = at;
    for (size_t i = 0; i < m.patterns.size(); ++i) {
        // Stepped over as the reader reads them: its header size, then the packed data as far
        // as the file goes.
        if (at + 9 > bytes.size())
            return false;
        const size_t headerLength = Le32(bytes, at);
        const size_t packed = size_t(bytes[at + 7]) | size_t(bytes[at + 8]) << 8;
        if (headerLength < 9 || headerLength > bytes.size() - at)
            return false;
        at += headerLength;
        at += std::min(packed, bytes.size() - at);
    }
    if (patternsStart > bytes.size())
        return false;
    copy.assign(bytes.begin(), bytes.begin() + std::ptrdiff_t(patternsStart));
    for (size_t i = 0; i < m.patterns.size(); ++i)
        if (!PackPattern(m, m.patterns[i], int(i), copy))
            return false;
    copy.insert(copy.end(), bytes.begin() + std::ptrdiff_t(at), bytes.end());
    return true;
}

}  // namespace

bool qarSoundScanSyncs(const std::vector<uint8_t>& bytes, const std::string& fileName, qarSoundSyncTable& table,
                       std::vector<uint8_t>& playCopy, std::string& error)
{
    table = {};
    try {
        const qarXmModule module = qarXmRead(bytes.data(), bytes.size(), qarString(fileName.c_str()));
        // Straight from the rows, with no list of every command on the way: a small module can
        // name one pattern full of syncs in every order entry.
        for (const qarXmRowTime& t : qarXmRowTimes(module)) {
            const int pattern = module.orders[size_t(t.order)];
            std::vector<uint8_t>* row = nullptr;
            for (int c = 0; c < module.channels; ++c) {
                const qarXmCell& cell = module.Cell(pattern, t.row, c);
                if (cell.effect != QAR_XM_SYNC_EFFECT)
                    continue;
                if (!row)
                    row = &table.rows[{t.order, t.row}];
                row->push_back(cell.parameter);
                ++table.count;
            }
        }
        if (table.count == 0 || !StripSyncs(bytes, module, playCopy))
            playCopy = bytes;
        return true;
    } catch (const qarException& e) {
        error = e.message.GetText();
        return false;
    }
}
