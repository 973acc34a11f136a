#pragma once
// DemoPlayer: the demo itself. Its constructor starts the sound library, Play runs the sequence
// from the splash picture to the end, its destructor stops the music and closes the library.

#include "sound/qarSound.h"

class qarDevice;

enum class DemoSound {
    Normal,    // the sound card; asks Abort / Retry / Ignore when there is none
    Silent,    // no output: modules play at wall-clock pace, syncs intact
    LockStep,  // rendered frame by frame with virtual time (headless runs and capture)
};

// Set when "Drummer only" was chosen; read by the sequence.
extern int drummerOnly;
// The main module and its play (0 / null when none).
extern MIDASmodule gMainModule;
extern MIDASmodulePlayHandle gMainPlay;

class DemoPlayer {
public:
    // Starts the sound library; throws qarAbort "User abort" when the user gives up on the sound
    // card.
    DemoPlayer(qarDevice* device, DemoSound sound = DemoSound::Normal);
    ~DemoPlayer();
    DemoPlayer(const DemoPlayer&) = delete;
    DemoPlayer& operator=(const DemoPlayer&) = delete;

    void Play();

    qarDevice* device;  // not owned

private:
    struct PollTimer;
    PollTimer* poll_;
};
