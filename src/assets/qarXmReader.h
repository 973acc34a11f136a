#pragma once
// qarXmReader: reads the header and the pattern data of an XM (FastTracker 2) module, the part of
// the file that the drummer's note analysis and the sound library's sync scan look at. Samples are
// not decoded; instruments are walked only for their names and sample counts.
//
// Every read is bounds-checked through one small reader; a file that is cut short or whose counts
// are absurd throws qarFileException "Load error on file NAME: what was wrong". Damage that players
// tolerate gives a sound result instead:
//   - a pattern whose packed data ends before its last row: the missing cells are empty;
//   - an order naming a pattern that does not exist: it plays as an empty 64-row pattern;
//   - an instrument section that is damaged: the instruments read so far are kept.

#include "core/qarString.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The XM effect number of the synchronisation command ('W' in the tracker's letters).
constexpr uint8_t QAR_XM_SYNC_EFFECT = 0x20;
// Note value of a key-off in a cell; 1..96 are the notes C-0..B-7, 0 is no note.
constexpr uint8_t QAR_XM_KEY_OFF = 97;
// Limits of the format as FastTracker 2 and the players accept it; a module past one of them is
// refused with a load error. They size the tables of the readers: the drummer's per-channel
// instrument table, the sound library's sync table (rows of orders x rows, each of at most
// QAR_XM_MAX_CHANNELS commands).
constexpr int QAR_XM_MAX_CHANNELS = 128;
constexpr int QAR_XM_MAX_PATTERNS = 256;
constexpr int QAR_XM_MAX_ROWS = 256;
constexpr int QAR_XM_MAX_INSTRUMENTS = 255;
constexpr int QAR_XM_MAX_ORDERS = 256;

// One cell of a pattern. Zero in every field means empty; `effect` and `parameter` are both 0
// for no effect (effect 0 with a parameter is the arpeggio).
struct qarXmCell {
    uint8_t note = 0;        // 0 none, 1..96 notes, 97 key off
    uint8_t instrument = 0;  // 0 none, else 1..
    uint8_t volume = 0;      // the raw volume-column byte (0x10..0x50 set the volume)
    uint8_t effect = 0;      // 0..35 ('0'..'9', 'A'..'Z'), higher values are kept as read
    uint8_t parameter = 0;
    bool operator==(const qarXmCell&) const = default;
};

struct qarXmPattern {
    int rows = 64;                 // 1..256
    std::vector<qarXmCell> cells;  // rows x channels, row-major
    bool shortData = false;        // the packed data ended before the last row
};

struct qarXmInstrumentInfo {
    std::string name;
    int samples = 0;
};

struct qarXmModule {
    std::string name;
    std::string tracker;
    int version = 0;
    int channels = 0;
    int songLength = 0;  // entries of `orders`
    int restart = 0;
    int instrumentCount = 0;  // as the header says
    int flags = 0;            // bit 0: linear frequency table
    int tempo = 6;            // ticks per row
    int bpm = 125;
    std::vector<uint8_t> orders;                   // songLength pattern numbers
    std::vector<qarXmPattern> patterns;            // as many as the header says
    std::vector<qarXmInstrumentInfo> instruments;  // those that could be read
    bool instrumentsDamaged = false;

    // The cell at (pattern, row, channel); an empty cell outside the patterns that exist.
    const qarXmCell& Cell(int pattern, int row, int channel) const;
    // Rows of the pattern an order entry names (64 for a pattern that does not exist).
    int RowsAtOrder(int order) const;
};

// Reads a module from memory; `fileName` goes into the messages.
qarXmModule qarXmRead(const uint8_t* data, size_t size, const qarString& fileName);
// Reads a module file; "Can't open the file NAME" when it cannot be opened.
qarXmModule qarXmReadFile(const qarString& path);

// Row timing along the order list, played straight through (pattern jumps and breaks are not
// followed): Fxx with a parameter 1..31 sets the ticks per row, 32..255 the BPM, from its own row
// on; one tick lasts 2.5 / BPM seconds.
struct qarXmRowTime {
    int order = 0;
    int row = 0;
    double ms = 0.0;  // time at which the row starts
    int tempo = 6;    // in force for this row
    int bpm = 125;
};
std::vector<qarXmRowTime> qarXmRowTimes(const qarXmModule& module);
// Total length of the order list in milliseconds, on the same timing.
double qarXmLengthMs(const qarXmModule& module);

// A synchronisation command (effect 0x20) as met along the order list.
struct qarXmSync {
    int order = 0;
    int row = 0;
    int channel = 0;
    uint8_t value = 0;  // the command's parameter
    double ms = 0.0;    // time of its row
};
std::vector<qarXmSync> qarXmListSyncs(const qarXmModule& module);
