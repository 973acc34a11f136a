#pragma once
// XmWriter: writes an XM (FastTracker 2, version 1.04) module: header, order table, packed
// patterns, instruments with volume envelopes and auto-vibrato, and 8- or 16-bit samples stored
// as deltas. The pattern cells are the reader's (assets/qarXmReader.h), so what is written reads
// back through the same structure.

#include "assets/qarXmReader.h"

#include <cstdint>
#include <string>
#include <vector>

struct XmSample {
    std::string name;
    std::vector<int16_t> pcm;  // signed samples; 8-bit samples keep the high byte
    bool sixteenBit = true;
    int loopStart = 0;     // in samples
    int loopLength = 0;    // 0: no loop
    int volume = 64;       // 0..64
    int finetune = 0;      // -128..127, 1/128 semitone
    int relativeNote = 0;  // semitones, -96..95
    int panning = 128;     // 0 left .. 255 right
};

struct XmEnvelopePoint {
    int tick = 0;   // ticks from the note's start, increasing
    int value = 0;  // 0..64
};

struct XmInstrument {
    std::string name;
    std::vector<XmSample> samples;                // 0 (an empty slot) or 1 sample, used for every note
    std::vector<XmEnvelopePoint> volumeEnvelope;  // up to 12 points; empty: envelope off
    int sustainPoint = -1;                        // index into volumeEnvelope, -1 for none
    int fadeout = 0;                              // 0..0xFFF, volume lost per tick after key-off (of 0x8000)
    int vibratoDepth = 0;                         // auto-vibrato (sine): depth 0..15, rate 0..63, sweep 0..255
    int vibratoRate = 0;
    int vibratoSweep = 0;
};

struct XmSong {
    std::string name;
    int channels = 8;  // even, 2..32
    int tempo = 6;     // ticks per row
    int bpm = 125;
    int restart = 0;
    std::vector<uint8_t> orders;
    std::vector<qarXmPattern> patterns;  // cells are rows x channels
    std::vector<XmInstrument> instruments;
};

// The module's bytes. Throws qarLogic when the song breaks a limit of the format.
std::vector<uint8_t> WriteXm(const XmSong& song);

// Relative note and finetune that make a sample whose content has pitch `contentHz` at
// `sampleRate` sound at the note's own pitch (C-4, note 49, is 261.63 Hz).
void XmTuneSample(XmSample& sample, double sampleRate, double contentHz);
