/*
 * Writers fill one row-major vector of cells, and Build turns a copy of it into an XmSong, so
 * composing can go on after a build. Notes, key-offs, volumes and effects reach the grid through
 * Cell, which drops writes outside it; Sync and misused arguments throw qarLogic instead. Fades,
 * sync commands and the panning added by Build all compete for the single effect column of a cell.
 */
#include "music/SongBuilder.h"

#include "core/qarException.h"

#include <algorithm>
#include <cmath>
#include <cstring>

SongBuilder::SongBuilder(int channels, int bars)
    : channels_(channels), cells_(size_t(channels) * size_t(bars) * 16), panning_(size_t(std::max(channels, 0)), -1)
{
}

qarXmCell* SongBuilder::Cell(int row, int channel)
{
    if (row < 0 || row >= Rows() || channel < 0 || channel >= channels_)
        return nullptr;
    // With 8 channels, row 2, channel 3 is cell 2 * 8 + 3 = 19.
    return &cells_[size_t(row) * size_t(channels_) + size_t(channel)];
}

const qarXmCell& SongBuilder::At(int row, int channel) const
{
    // Static, so the reference returned for a position outside the grid stays valid.
    static const qarXmCell empty{};
    if (row < 0 || row >= Rows() || channel < 0 || channel >= channels_)
        return empty;
    return cells_[size_t(row) * size_t(channels_) + size_t(channel)];
}

void SongBuilder::Note(int row, int channel, uint8_t note, int instrument, int volume)
{
    if (channel >= SyncChannel())
        throw qarLogic("SongBuilder: notes on a sync channel");
    if (qarXmCell* c = Cell(row, channel)) {
        c->note = note;
        c->instrument = uint8_t(instrument);
        // Byte 0 leaves the column empty, while volume 0 is written as 0x10 and silences the note;
        // 50 gives 0x42, and anything above 64 gives 0x50.
        c->volume = volume < 0 ? 0 : uint8_t(0x10 + std::min(volume, 64));
    }
}

void SongBuilder::KeyOff(int row, int channel)
{
    // Clears the whole cell, so an effect wanted on this row must be written afterwards.
    if (qarXmCell* c = Cell(row, channel)) {
        *c = qarXmCell{};
        c->note = QAR_XM_KEY_OFF;
    }
}

void SongBuilder::Volume(int row, int channel, int volume)
{
    if (qarXmCell* c = Cell(row, channel))
        c->volume = uint8_t(0x10 + std::clamp(volume, 0, 64));
}

void SongBuilder::Effect(int row, int channel, int effect, int parameter)
{
    if (qarXmCell* c = Cell(row, channel)) {
        c->effect = uint8_t(effect);
        c->parameter = uint8_t(parameter);
    }
}

void SongBuilder::FadeOut(int row, int rows, int channel, int volume)
{
    // the volume falls by a constant ratio a row, v <- v * (1 / volume)^(1 / rows), as a
    // ringing note dies away, and the last row takes what is left
    int v = std::clamp(volume, 0, 64);
    // Volume 64 needs 5 rows: 4 rows can take away only 60.
    if (rows < 1 || v > rows * 15)
        throw qarLogic("SongBuilder: a fade too short for its volume (at most 15 a row)");
    // The max avoids dividing by zero at volume 0, for which the loop then writes nothing.
    const double ratio = std::pow(1.0 / std::max(v, 1), 1.0 / rows);
    for (int i = 0; i < rows && v > 0; ++i) {
        const int next = i + 1 == rows ? 0 : int(std::floor(v * ratio));
        // Volume 20 over 4 rows has ratio 0.473 and goes 20, 9, 4, 1, 0 by steps 11, 5, 3, 1. The
        // lower bound matters at volume 1, where the ratio is 1 and the step would be 0.
        const int step = std::clamp(v - next, 1, 15);
        Effect(row + i, channel, 0x0E, 0xB0 | step);
        v -= step;
    }
}

void SongBuilder::Sync(int row, uint8_t value)
{
    for (int ch = SyncChannel(); ch < channels_; ++ch) {
        qarXmCell* c = Cell(row, ch);
        if (!c)
            throw qarLogic("SongBuilder: sync command outside the song");
        if (c->effect == 0 && c->parameter == 0) {
            c->effect = QAR_XM_SYNC_EFFECT;
            c->parameter = value;
            return;
        }
    }
    throw qarLogic("SongBuilder: more than two sync commands on one row");
}

void SongBuilder::ChannelPanning(int channel, int panning)
{
    if (channel < 0 || channel >= SyncChannel() || panning < 0 || panning > 255)
        throw qarLogic("SongBuilder: panning of a channel out of range");
    panning_[size_t(channel)] = panning;
}

void SongBuilder::Drums(int row, int channel, int instrument, const char* steps, int loud, int normal, int soft)
{
    // Other characters leave their cell as it was, so lines can be layered on one channel.
    const size_t n = std::strlen(steps);
    for (size_t i = 0; i < n; ++i) {
        const char s = steps[i];
        if (s == 'X')
            Note(row + int(i), channel, 49, instrument, loud);
        else if (s == 'x')
            Note(row + int(i), channel, 49, instrument, normal);
        else if (s == 'o')
            Note(row + int(i), channel, 49, instrument, soft);
    }
}

XmSong SongBuilder::Build(const std::string& name, int tempo, int bpm, std::vector<XmInstrument> instruments) const
{
    XmSong song;
    song.name = name;
    song.channels = channels_;
    song.tempo = tempo;
    song.bpm = bpm;
    song.instruments = std::move(instruments);
    const int rows = Rows();
    std::vector<qarXmCell> cells = cells_;
    for (size_t i = 0; i < cells.size(); ++i) {
        qarXmCell& c = cells[i];
        // Cells lie row by row, so the remainder is the channel.
        const int pan = panning_[i % size_t(channels_)];
        if (pan < 0 || c.instrument == 0)
            continue;
        // This also refuses a fade or other effect that starts on the note's own row.
        if (c.effect != 0 || c.parameter != 0)
            throw qarLogic("SongBuilder: a note of a panned channel has its effect column taken");
        c.effect = 0x08;
        c.parameter = uint8_t(pan);
    }
    for (int start = 0; start < rows; start += 64) {
        qarXmPattern p;
        p.rows = std::min(64, rows - start);
        p.cells.assign(cells.begin() + long(start) * channels_, cells.begin() + long(start + p.rows) * channels_);
        // Finds the first equal pattern, or ends at size() for a new one: chunks A, B, A store two
        // patterns and orders 0, 1, 0.
        size_t index = 0;
        while (index < song.patterns.size() &&
               (song.patterns[index].rows != p.rows || song.patterns[index].cells != p.cells))
            ++index;
        if (index == song.patterns.size())
            song.patterns.push_back(std::move(p));
        // Checked before the cast, which would wrap 256 to pattern 0.
        if (index > 255)
            throw qarLogic("SongBuilder: more than 256 patterns");
        song.orders.push_back(uint8_t(index));
    }
    return song;
}
