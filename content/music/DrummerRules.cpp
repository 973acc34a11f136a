/*
 * Checks a finished drum module and returns one text per broken rule, so an empty list means it
 * passed. The bytes are parsed first, then every cell is visited in playing order, row by row
 * across the order list, while a running clock in milliseconds measures the gap between strokes of
 * each hand. Totals gathered on the way are compared with their limits after the walk.
 */
#include "music/Songs.h"

#include "core/qarException.h"

#include <cstdio>
#include <map>

bool DrummerMovesStick(int instrument)
{
    return (instrument >= 2 && instrument <= 14 && instrument != 3) || (instrument >= 33 && instrument <= 36);
}

namespace {

std::string Where(int order, int row, int channel)
{
    // The longest text is 22 fixed characters plus three 11-character ints, 55 in all, so it fits
    // with its terminator.
    char s[64];
    std::snprintf(s, sizeof s, "order %d row %d channel %d: ", order, row, channel);
    return s;
}

}  // namespace

std::vector<std::string> DrummerRuleBreaks(const std::vector<uint8_t>& bytes)
{
    std::vector<std::string> breaks;
    qarXmModule m;
    try {
        m = qarXmRead(bytes.data(), bytes.size(), "drums.xm");
    } catch (const qarException& e) {
        // Without a parsed module nothing else can be checked, so the reader's message is the only
        // entry.
        return {e.message.GetText()};
    }
    const uint32_t headerSize = bytes[60] | bytes[61] << 8 | bytes[62] << 16 | uint32_t(bytes[63]) << 24;
    if (headerSize != 276)
        breaks.push_back("header size is not 276");
    if (m.channels > 32)
        breaks.push_back("more than 32 channels");
    for (uint8_t o : m.orders)
        if (o >= 128)
            breaks.push_back("a pattern number of 128 or more");

    // A tick lasts 2500 / bpm ms: at 125 bpm and 6 ticks a row, 120 ms. One value serves the whole
    // song only because effect 0x0F is reported below.
    const double rowMs = m.tempo * 2500.0 / m.bpm;
    int syncs = 0;
    int lists[4] = {0, 0, 0, 0};  // cymbal left, cymbal right, hi-hat, bass drum
    double lastStroke[2] = {-1e9, -1e9};
    bool firstRowSync = false;
    double t = 0.0;
    for (int o = 0; o < int(m.orders.size()); ++o) {
        const int p = m.orders[size_t(o)];
        for (int r = 0; r < m.RowsAtOrder(o); ++r, t += rowMs) {
            bool struck[2] = {false, false};
            for (int c = 0; c < m.channels; ++c) {
                const qarXmCell& cell = m.Cell(p, r, c);
                if (cell.effect == 0x0F)
                    breaks.push_back(Where(o, r, c) + "a speed or tempo change");
                if (cell.effect == QAR_XM_SYNC_EFFECT) {
                    ++syncs;
                    firstRowSync |= (o == 0 && r == 0);
                }
                // Syncs are counted above this test, as their cells may carry no instrument.
                if (cell.instrument == 0)
                    continue;
                if (cell.instrument >= 128)
                    breaks.push_back(Where(o, r, c) + "an instrument number of 128 or more");
                if (cell.note == 0 || cell.note == QAR_XM_KEY_OFF)
                    breaks.push_back(Where(o, r, c) + "an instrument without a note");
                // Counted before the stick filter, which drops instrument 1.
                if (cell.instrument == 1)
                    ++lists[3];
                if (!DrummerMovesStick(cell.instrument))
                    continue;
                if (c > 8) {
                    breaks.push_back(Where(o, r, c) + "a stick note above channel 8");
                    continue;
                }
                // Volume bytes 0x10 to 0x50 set volumes 0 to 64.
                if (cell.volume < 0x10 || cell.volume > 0x50)
                    breaks.push_back(Where(o, r, c) + "a stick note without its volume");
                const int side = c % 2 ? 0 : 1;  // odd channels: the left stick
                if (cell.instrument == 7)
                    ++lists[side];
                if (cell.instrument == 12 || cell.instrument == 14)
                    ++lists[2];
                // Two strokes in one row have a gap of 0, so the else keeps them from being
                // reported twice. The 1e-6 absorbs rounding in the summed clock.
                if (struck[side])
                    breaks.push_back(Where(o, r, c) + "two notes at once on one side");
                else if (t - lastStroke[side] < kDrummerMinStrokeGapMs - 1e-6)
                    breaks.push_back(Where(o, r, c) + "a stroke too soon after the last on its side");
                struck[side] = true;
                lastStroke[side] = t;
            }
        }
    }
    if (!firstRowSync)
        breaks.push_back("no sync command on the first row");
    if (syncs > 200)
        breaks.push_back("more than 200 sync commands");
    for (int l = 0; l < 4; ++l)
        if (lists[l] > 499)
            breaks.push_back("more than 499 notes in a hit list");
    return breaks;
}
