#pragma once
// The synchronisation flags the music sets and the demo waits for, the sync callback that sets
// them, the verbose log of the commands heard, and the test every wait on them goes through
// (DemoHeard): set, still to come, or never to come because the music has played to its end.
//
// Each flag is a 32-bit word the sound library's thread sets to 1 and the main thread reads and
// clears; they are atomics so every loop really re-reads them.

#include "sound/qarSound.h"

#include <atomic>
#include <cstdint>

extern std::atomic<int32_t> syncAnyFlag;  // any sync command
extern std::atomic<int32_t> syncFlag20;
extern std::atomic<int32_t> syncFlag30;
extern std::atomic<int32_t> syncFlag31;
extern std::atomic<int32_t> syncFlag32;
extern std::atomic<int32_t> syncFlag33;
extern std::atomic<int32_t> syncFlag40;

// The flag a sync parameter sets besides syncAnyFlag (the values of parts/SyncCommands.h), or
// null for any other parameter.
std::atomic<int32_t>* DemoSyncFlagFor(unsigned parameter);

// The sync callback given to the sound library: sets the parameter's flag, then syncAnyFlag.
// Also notes the parameter for DemoTakeSyncLog.
void DemoSyncCallback(unsigned parameter, unsigned position, unsigned row);

// Clears every flag and stops listening (a new run starts with none set).
void DemoClearSyncFlags();

// The verbose log of sync commands, of the main music and of the drummer's. Noted by the sync
// callbacks (one at a time: the sound library calls them in turn), taken by the main thread.
struct DemoSyncLogEntry {
    unsigned parameter;
    bool drums;  // from the drummer's module
};
void DemoNoteSync(unsigned parameter, bool drums);
// The commands noted since the last call (oldest first, at most the last 64).
int DemoTakeSyncLog(DemoSyncLogEntry* out, int capacity);

// The music the waits listen to: the module's file name (kept by the caller) and its play, and
// the flag every one of its commands sets. One at a time: the main music, then the drummer's.
// A flag still clear when that music has played to its end will never be set.
void DemoListenTo(const char* module, MIDASmodulePlayHandle play, const std::atomic<int32_t>& anyFlag);
// Stops listening to that play (before it is stopped); another play's listening stays.
void DemoStopListening(MIDASmodulePlayHandle play);

// True once the flag is set; false while it is clear and the music goes on. Once the music has
// played to its end without setting it, throws the qarFileException "Load error on file MODULE:
// the music ended before ..." naming the command the flag stands for. Main thread only.
bool DemoHeard(const std::atomic<int32_t>& flag);

// Waits until the flag is non-zero (it is not cleared), or until DemoHeard throws. Each turn is
// the host's Idle (PartHost.h): the program's keeps the window responsive, honours the quit
// request and the end of the run, and lets virtual time pass.
void DemoWaitFor(const std::atomic<int32_t>& flag);
