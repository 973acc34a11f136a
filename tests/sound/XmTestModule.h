/*
 * Writes the module front to back into one byte vector: song header, order table, patterns, then
 * the instrument with its sample header and sample data. Nothing is patched afterwards, so the
 * size fields are literals that must agree with the bytes written after them.
 */
#pragma once
// Builds small XM modules in memory for the sound tests: one instrument with a short looped
// square wave, one pattern per entry of `patterns`, cells given sparsely.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Row and channel count from zero and must lie inside the pattern, as they index its cell array
// unchecked. Keep note below 128: a set top bit marks a packed cell in XM.
struct XmTestCell {
    int row, channel;
    uint8_t note, instrument, volume, effect, parameter;
};

struct XmTestPattern {
    int rows = 64;
    std::vector<XmTestCell> cells;
};

inline std::vector<uint8_t> MakeXmTestModule(int channels, int speed, int bpm, const std::vector<int>& orders,
                                             const std::vector<XmTestPattern>& patterns)
{
    std::vector<uint8_t> f;
    auto u8 = [&](unsigned v) { f.push_back(uint8_t(v)); };
    auto u16 = [&](unsigned v) {
        u8(v & 255);
        u8(v >> 8);
    };
    auto u32 = [&](unsigned v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    // Fixed-width field: longer text is cut, shorter text is padded with zeros.
    auto text = [&](const std::string& s, size_t n) {
        for (size_t i = 0; i < n; ++i)
            u8(i < s.size() ? s[i] : 0);
    };
    text("Extended Module: ", 17);
    text("test", 20);
    u8(0x1A);
    text("brixo tests", 20);
    u16(0x0104);
    // Counts from this field itself: 4 + 8 * 2 + 256 order bytes = 276.
    u32(276);
    u16(unsigned(orders.size()));
    u16(0);
    u16(unsigned(channels));
    u16(unsigned(patterns.size()));
    u16(1);  // instruments
    u16(1);  // linear frequencies
    u16(unsigned(speed));
    u16(unsigned(bpm));
    for (int i = 0; i < 256; ++i)
        u8(i < int(orders.size()) ? unsigned(orders[i]) : 0);
    for (const XmTestPattern& p : patterns) {
        // Cells not listed stay zero, meaning empty; a later duplicate overwrites an earlier one.
        std::vector<uint8_t> cells(size_t(p.rows) * channels * 5, 0);
        for (const XmTestCell& c : p.cells) {
            uint8_t* d = &cells[(size_t(c.row) * channels + c.channel) * 5];
            d[0] = c.note;
            d[1] = c.instrument;
            d[2] = c.volume;
            d[3] = c.effect;
            d[4] = c.parameter;
        }
        u32(9);
        u8(0);
        u16(unsigned(p.rows));
        u16(unsigned(cells.size()));
        f.insert(f.end(), cells.begin(), cells.end());
    }
    // Instrument with one sample.
    u32(243);
    text("square", 22);
    u8(0);
    u16(1);
    u32(40);
    for (int i = 0; i < 96; ++i)
        u8(0);
    for (int i = 0; i < 48 + 48; ++i)
        u8(0);
    u8(0);
    u8(0);  // envelope points
    for (int i = 0; i < 6; ++i)
        u8(0);
    u8(0);
    u8(0);  // envelope types
    for (int i = 0; i < 4; ++i)
        u8(0);
    u16(0);  // fadeout
    u16(0);  // reserved
    const unsigned length = 64;
    u32(length);
    u32(0);
    u32(length);
    u8(48);   // volume
    u8(0);    // finetune
    u8(1);    // forward loop, 8-bit
    u8(128);  // panning
    u8(0);    // relative note
    u8(0);
    text("square", 22);
    int8_t prev = 0;
    // XM stores samples as differences, so the bytes are 60, 31 zeros, -120, then 31 zeros.
    for (unsigned i = 0; i < length; ++i) {
        const int8_t s = i < length / 2 ? 60 : -60;
        u8(uint8_t(int8_t(s - prev)));
        prev = s;
    }
    return f;
}
