/*
 * Gives the module tests a second opinion from libopenmpt: whether it loads a module, what it
 * renders, and whether its cells agree with those of a qarXmModule. For the comparison, small
 * helpers translate our cell values into libopenmpt's conventions first. Only OpenmptLoads catches
 * load errors; the rendering and the comparison let libopenmpt's exception out to the caller.
 */
#include "XmTestSupport.h"

#include <libopenmpt/libopenmpt.hpp>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

std::vector<uint8_t> ReadWholeFile(const std::string& path)
{
    // A file that can't be opened gives an empty vector, not an error.
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

bool OpenmptLoads(const std::vector<uint8_t>& bytes, std::string& log)
{
    std::ostringstream out;
    try {
        openmpt::module m(bytes.data(), bytes.size(), out);
        log = out.str();
        return true;
    } catch (const std::exception& e) {
        // Whatever was logged before the throw is kept, with the reason after it.
        log = out.str() + e.what();
        return false;
    }
}

std::vector<float> RenderWithOpenmpt(const std::vector<uint8_t>& bytes, double seconds, bool plain)
{
    std::ostringstream log;
    // With at_end set to stop, read returns 0 once the song is over, which ends the loop below.
    openmpt::module m(bytes.data(), bytes.size(), log, {{"play.at_end", "stop"}});
    if (plain) {
        m.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 1);
        m.set_render_param(openmpt::module::RENDER_VOLUMERAMPING_STRENGTH, 0);
        m.set_render_param(openmpt::module::RENDER_STEREOSEPARATION_PERCENT, 0);
    }
    // One float per mono frame: 2.5 seconds ask for 120000.
    std::vector<float> out(size_t(seconds * 48000));
    size_t done = 0;
    while (done < out.size()) {
        const size_t n = m.read(48000, out.size() - done, out.data() + done);
        if (n == 0)
            break;
        done += n;
    }
    // A module shorter than the requested time leaves the tail unfilled, so it is cut off and the
    // caller gets fewer samples than asked.
    out.resize(done);
    return out;
}

namespace {

using M = openmpt::module;

// The tracker's effect letter of an XM effect number, as libopenmpt formats it.
char EffectLetter(const qarXmCell& c)
{
    // Effect 0 with a parameter is an arpeggio and shows as '0'; only both at zero mean an empty
    // column.
    if (c.effect == 0 && c.parameter == 0)
        return '.';
    if (c.effect < 10)
        return char('0' + c.effect);
    // For example, 0x0F gives 'F' and 0x20 gives 'W'.
    if (c.effect < 36)
        return char('A' + c.effect - 10);
    return '?';
}

// libopenmpt counts notes from C-0 one octave below the XM numbering; key-off is 255.
int OpenmptNote(int note)
{
    if (note == 0)
        return 0;
    if (note == QAR_XM_KEY_OFF)
        return 255;
    // Note 49 becomes 61; a value past 96 that isn't key-off is taken as no note.
    return note <= 96 ? note + 12 : 0;
}

// libopenmpt keeps a pattern break's row number decoded from the XM's decimal digits.
int OpenmptParameter(const qarXmCell& c)
{
    // A parameter byte of 0x32 means row 32: 3 * 10 + 2.
    if (c.effect == 0x0D)
        return (c.parameter >> 4) * 10 + (c.parameter & 15);
    return c.parameter;
}

std::string Where(int pattern, int row, int channel)
{
    char s[64];
    std::snprintf(s, sizeof s, "pattern %d row %d channel %d: ", pattern, row, channel);
    return s;
}

}  // namespace

std::vector<std::string> CompareWithOpenmpt(const qarXmModule& x, const std::vector<uint8_t>& bytes)
{
    std::vector<std::string> diffs;
    std::ostringstream log;
    M m(bytes.data(), bytes.size(), log);
    auto add = [&](const std::string& s) {
        // Keeps the first 8 differences, since one misread byte can put many later cells out.
        if (diffs.size() < 8)
            diffs.push_back(s);
    };
    if (m.get_num_channels() != x.channels)
        add("channels differ");
    if (m.get_num_orders() != int(x.orders.size()))
        add("order count differs");
    // An order of ours that names a pattern beyond the stored ones is passed over.
    for (int o = 0; o < m.get_num_orders() && o < int(x.orders.size()); ++o)
        if (m.get_order_pattern(o) != x.orders[size_t(o)] && x.orders[size_t(o)] < x.patterns.size())
            add("order " + std::to_string(o) + " differs");
    for (int p = 0; p < m.get_num_patterns() && p < int(x.patterns.size()); ++p) {
        if (m.get_pattern_num_rows(p) != x.patterns[size_t(p)].rows) {
            add("pattern " + std::to_string(p) + " rows differ");
            // With different row counts the cells no longer pair up, so they are not compared.
            continue;
        }
        for (int r = 0; r < x.patterns[size_t(p)].rows; ++r)
            for (int c = 0; c < x.channels; ++c) {
                const qarXmCell& k = x.Cell(p, r, c);
                const int note = m.get_pattern_row_channel_command(p, r, c, M::command_note);
                const int inst = m.get_pattern_row_channel_command(p, r, c, M::command_instrument);
                const int volCmd = m.get_pattern_row_channel_command(p, r, c, M::command_volumeffect);
                const int vol = m.get_pattern_row_channel_command(p, r, c, M::command_volume);
                const std::string effect = m.format_pattern_row_channel_command(p, r, c, M::command_effect);
                const int param = m.get_pattern_row_channel_command(p, r, c, M::command_parameter);
                if (note != OpenmptNote(k.note))
                    add(Where(p, r, c) + "note " + std::to_string(k.note) + " vs " + std::to_string(note));
                if (inst != k.instrument)
                    add(Where(p, r, c) + "instrument " + std::to_string(k.instrument) + " vs " + std::to_string(inst));
                // Volume column bytes 0x10 to 0x50 set volumes 0 to 64, so 0x4C must read as 60.
                // Bytes above 0x50 are not compared.
                if (k.volume >= 0x10 && k.volume <= 0x50 && (volCmd != 1 || vol != k.volume - 0x10))
                    add(Where(p, r, c) + "volume " + std::to_string(k.volume) + " vs " + std::to_string(vol));
                if (k.volume < 0x10 && volCmd != 0)
                    add(Where(p, r, c) + "volume column should be empty");
                // Compared by letter, not by libopenmpt's command number; the parameter is looked
                // at only when the letter agrees and there is an effect.
                if (effect.empty() || effect[0] != EffectLetter(k))
                    add(Where(p, r, c) + "effect " + std::to_string(k.effect) + " vs '" + effect + "'");
                else if (effect[0] != '.' && param != OpenmptParameter(k))
                    add(Where(p, r, c) + effect + " parameter " + std::to_string(k.parameter) + " vs " +
                        std::to_string(param));
            }
    }
    return diffs;
}
