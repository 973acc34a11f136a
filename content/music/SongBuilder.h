#pragma once
// SongBuilder: composes a module on one long grid of rows (16 rows a bar, 4 a beat) and cuts it
// into 64-row patterns at the end, sharing patterns that came out identical. The last two
// channels carry the synchronisation commands and nothing else.

#include "music/XmWriter.h"

#include <string>
#include <vector>

// Row of a position in the song: bar from 0, beat 1..4, sixteenth 0..3 within the beat.
constexpr int RowAt(int bar, int beat = 1, int sixteenth = 0) { return bar * 16 + (beat - 1) * 4 + sixteenth; }

// MIDI note number to XM note (C-4, XM note 49, is MIDI 60).
constexpr uint8_t XmNote(int midi) { return uint8_t(midi - 11); }

class SongBuilder {
public:
    SongBuilder(int channels, int bars);

    int Rows() const { return int(cells_.size()) / channels_; }
    int Channels() const { return channels_; }
    int SyncChannel() const { return channels_ - 2; }

    // Writes a note; volume 0..64, or -1 for the sample's own volume. Rows outside the song are
    // ignored, so phrases may run past the end.
    void Note(int row, int channel, uint8_t note, int instrument, int volume = -1);
    void KeyOff(int row, int channel);
    // Sets the volume column (0..64) of a cell, keeping its note and effect.
    void Volume(int row, int channel, int volume);
    void Effect(int row, int channel, int effect, int parameter);
    // Fades a channel from `volume` to silence over `rows` rows from `row`, as a ringing note
    // dies away: fine volume slides down (EBx) in the effect column of those rows. A slide takes
    // at most 15 a row: a shorter fade is refused.
    void FadeOut(int row, int rows, int channel, int volume);
    // A synchronisation command (effect 0x20) at the row, on the first sync channel still free.
    void Sync(int row, uint8_t value);

    // Pans a channel (0 left .. 255 right): every note of it that names an instrument (and so
    // takes the sample's panning) is given the panning command 8xx when the song is built. Such
    // a note's effect column must be free.
    void ChannelPanning(int channel, int panning);

    // Plays a 16-step drum line from `row`: 'X' loud, 'x' normal, 'o' soft, '.' rest.
    void Drums(int row, int channel, int instrument, const char* steps, int loud = 64, int normal = 50, int soft = 28);

    const qarXmCell& At(int row, int channel) const;

    XmSong Build(const std::string& name, int tempo, int bpm, std::vector<XmInstrument> instruments) const;

private:
    qarXmCell* Cell(int row, int channel);
    int channels_;
    std::vector<qarXmCell> cells_;
    std::vector<int> panning_;  // per channel; -1: the samples' own
};
