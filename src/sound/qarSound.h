#pragma once
// The sound library the demo calls: load XM modules, play them in the background, poll, stop,
// and report the module's synchronisation commands (effect 0x20) through a callback at the
// moment their row is heard.
//
// libopenmpt renders, SDL audio plays. Three ways to run:
//   - sound: an SDL audio device; syncs are timed by the samples the device has played;
//   - no sound (option MIDAS_OPTION_FORCE_NO_SOUND): a thread of the library renders silently at
//     wall-clock pace, so modules advance and syncs still arrive on time;
//   - lock step (option QAR_SOUND_OPTION_LOCK_STEP): nothing plays by itself; the owner renders
//     exactly the samples it wants with qarSoundRenderLockStep (capture, headless runs), and the
//     syncs those samples reach are called on the owner's thread before it returns.
//
// All functions are for one controlling thread (the main thread); the sync callback is called on
// the library's playback thread (or the lock-step caller's) and should only store flags.

#include <cstddef>
#include <cstdint>
#include <string>

struct qarSoundModule;
typedef qarSoundModule* MIDASmodule;     // null when loading failed
typedef uint32_t MIDASmodulePlayHandle;  // 0: no play
// syncNum is the command's parameter; position and row say where in the song it stands.
typedef void (*MIDASsyncCallback)(unsigned syncNum, unsigned position, unsigned row);

enum {
    MIDAS_OPTION_MIXBUFLEN = 3,        // output buffer length in milliseconds
    MIDAS_OPTION_FORCE_NO_SOUND = 13,  // 1: no output device; play silently at wall-clock pace
    QAR_SOUND_OPTION_LOCK_STEP = 100,  // 1: render only through qarSoundRenderLockStep
};

// Resets the library to its just-started state (options to their defaults).
void MIDASstartup();
// Options take effect at the next MIDASinit. Returns 0 for an unknown option.
int MIDASsetOption(int option, int value);
// Opens the output. Returns 0 when there is no usable audio device (MIDASgetLastError says why);
// with the no-sound or lock-step option it always succeeds.
int MIDASinit();
int MIDASstartBackgroundPlay(int pollRate);
int MIDASstopBackgroundPlay();
// Housekeeping, called periodically: hands out syncs that are due and drops finished plays' state.
int MIDASpoll();
// Reads a module from a file (not through the pack). Null when the file cannot be opened or is
// not a module libopenmpt can play; MIDASgetLastError holds the message.
MIDASmodule MIDASloadModule(const char* fileName);
int MIDASfreeModule(MIDASmodule module);
// Starts a module from its start. loop 0: stop at its end. Returns 0 on failure.
MIDASmodulePlayHandle MIDASplayModule(MIDASmodule module, int loop);
int MIDASsetMusicSyncCallback(MIDASmodulePlayHandle play, MIDASsyncCallback callback);
int MIDASstopModule(MIDASmodulePlayHandle play);
int MIDASclose();

// The message of the last failure ("Can't open file ...", "Load error on file ...", ...).
std::string MIDASgetLastError();

// Output sample rate (frames per second, stereo 16-bit).
constexpr int QAR_SOUND_RATE = 44100;

// Lock step: renders exactly `frames` stereo frames of every playing module into `out`
// (interleaved, 2 x frames values; may be null to discard) while background play is on, then
// calls the syncs those frames reached. Outside lock step, or while stopped, writes silence.
void qarSoundRenderLockStep(int16_t* out, size_t frames);

// Seconds from the start of the module in that file to its end as it plays (tempo changes and
// jumps followed); 0 when the file cannot be read as a module. Loads nothing into the library.
double qarSoundFileSeconds(const char* fileName);
// Seconds from the module's start to the last sync command of that parameter along its song,
// or -1 when it has none.
double qarSoundLastSyncSeconds(MIDASmodule module, unsigned parameter);

// While background play is stopped (sound or no-sound output): renders `frames` stereo frames of
// every playing module at once, as if heard, and calls the syncs those frames reached; when
// background play starts again, the music goes on from there as if it had been heard all along. For the unseen way
// to the part a watched run starts at. Does nothing in lock step or while playing.
void qarSoundAdvance(size_t frames);

// True while the play exists and has not reached its end.
bool qarSoundIsPlaying(MIDASmodulePlayHandle play);
// Frames heard of the output since MIDASinit (the playback position the syncs are timed by).
uint64_t qarSoundFramesHeard();
