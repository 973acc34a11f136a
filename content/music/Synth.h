#pragma once
// Synth: the modules' instruments, synthesized in code (no sample files). Every sound is a pure
// function of its parameters and a fixed noise seed, so the bytes are the same on every run.
// Drums and cymbals are one-shot samples played at C-4 (note 49) at their natural speed (16-bit,
// except the short noisy percussion and the riser, stored in 8 bits), their tails faded to
// silence, each panned where it stands in the kit;
// the melodic instruments are tuned so that every note sounds at its own pitch, loop seamlessly and
// shape their notes with volume envelopes.

#include "music/XmWriter.h"

namespace synth {

constexpr int kRate = 22050;       // every sample's recording rate
constexpr uint8_t kDrumNote = 49;  // C-4: drums at their natural speed

XmInstrument Kick();
XmInstrument Snare();      // full stroke with the crack of the wires
XmInstrument SnareSoft();  // ghost stroke: shorter, darker, quieter
XmInstrument Clap();
XmInstrument HatClosed();
XmInstrument HatClosedSoft();
XmInstrument HatOpen();
XmInstrument Tom(double pitchHz, const char* name, int panning);  // panning 0 left .. 255 right
XmInstrument Crash();
XmInstrument China();
XmInstrument Ride();
XmInstrument RideBell();
XmInstrument StickClick();
XmInstrument Cowbell();
XmInstrument WoodBlock();
XmInstrument Shaker();
XmInstrument Riser();  // a bar of rising noise before a change
XmInstrument Bass();   // filtered saw with a sub square; sustains until key-off
XmInstrument Pad();    // five detuned saws, slow attack, long release
XmInstrument Lead();   // saw and square, auto-vibrato
XmInstrument Pluck();  // bright, fast-decaying arpeggio voice
XmInstrument Empty(const char* name);

}  // namespace synth
