/*
 * Carries the music's commands from the sound library's callback to the main thread.
 * DemoSyncCallback raises flags and notes the parameter in a ring; the main thread polls the flags
 * through DemoHeard, clears them itself and empties the ring with DemoTakeSyncLog. Until
 * DemoListenTo has named the playing music, DemoHeard cannot tell a late command from one that
 * will never come.
 */
#include "parts/DemoSync.h"

#include "core/qarException.h"
#include "parts/PartHost.h"
#include "parts/SyncCommands.h"

std::atomic<int32_t> syncAnyFlag{0};
std::atomic<int32_t> syncFlag20{0};
std::atomic<int32_t> syncFlag30{0};
std::atomic<int32_t> syncFlag31{0};
std::atomic<int32_t> syncFlag32{0};
std::atomic<int32_t> syncFlag33{0};
std::atomic<int32_t> syncFlag40{0};

namespace {
// Single-producer ring of the commands seen (the sound library calls back on one thread at a
// time): the parameter, and kLogDrums for the drummer's module.
constexpr uint32_t kLogSize = 64;
constexpr uint32_t kLogDrums = 0x10000;
std::atomic<uint32_t> gLogWritten{0};
uint32_t gLogRead = 0;
std::atomic<uint32_t> gLog[kLogSize];

// The music listened to (main thread only); play 0: none.
struct Listening {
    const char* module = nullptr;
    MIDASmodulePlayHandle play = 0;
    const std::atomic<int32_t>* anyFlag = nullptr;
} gListening;
}  // namespace

std::atomic<int32_t>* DemoSyncFlagFor(unsigned parameter)
{
    using namespace syncCommand;
    switch (parameter) {
    case kBeat: return &syncFlag20;
    case kEnd: return &syncFlag30;
    case kStep: return &syncFlag31;
    case kOverlay1: return &syncFlag32;
    case kOverlay2: return &syncFlag33;
    case kStage: return &syncFlag40;
    default: return nullptr;
    }
}

void DemoSyncCallback(unsigned parameter, unsigned, unsigned)
{
    if (std::atomic<int32_t>* flag = DemoSyncFlagFor(parameter))
        flag->store(1);
    // Raised after the command's own flag, so whoever sees this one set by a command finds the
    // other set too.
    syncAnyFlag.store(1);
    DemoNoteSync(parameter, false);
}

void DemoNoteSync(unsigned parameter, bool drums)
{
    const uint32_t n = gLogWritten.load(std::memory_order_relaxed);
    gLog[n % kLogSize].store((parameter & 0xFFFF) | (drums ? kLogDrums : 0), std::memory_order_relaxed);
    // The release makes the entry visible before the count that covers it; the acquire in
    // DemoTakeSyncLog pairs with it.
    gLogWritten.store(n + 1, std::memory_order_release);
}

void DemoClearSyncFlags()
{
    for (auto* f : {&syncAnyFlag, &syncFlag20, &syncFlag30, &syncFlag31, &syncFlag32, &syncFlag33, &syncFlag40})
        f->store(0);
    gListening = {};
}

int DemoTakeSyncLog(DemoSyncLogEntry* out, int capacity)
{
    const uint32_t written = gLogWritten.load(std::memory_order_acquire);
    // With 100 written and 10 read, the first 26 unread entries have been overwritten, and reading
    // goes on at 36.
    if (written - gLogRead > kLogSize)
        gLogRead = written - kLogSize;
    int n = 0;
    while (gLogRead != written && n < capacity) {
        const uint32_t e = gLog[gLogRead++ % kLogSize].load(std::memory_order_relaxed);
        out[n++] = {e & 0xFFFF, (e & kLogDrums) != 0};
    }
    return n;
}

void DemoListenTo(const char* module, MIDASmodulePlayHandle play, const std::atomic<int32_t>& anyFlag)
{
    gListening = {module, play, &anyFlag};
}

void DemoStopListening(MIDASmodulePlayHandle play)
{
    // A late stop for an earlier play must not end the listening to the music that followed it.
    if (gListening.play == play)
        gListening = {};
}

bool DemoHeard(const std::atomic<int32_t>& flag)
{
    if (flag.load())
        return true;
    // With no music listened to, a clear flag stays false here and DemoWaitFor goes on idling.
    if (!gListening.play || qarSoundIsPlaying(gListening.play))
        return false;
    // A play is over only once its last commands' callbacks have returned: a flag they set is
    // seen now.
    if (flag.load())
        return true;
    qarString what;
    if (&flag == gListening.anyFlag || &flag == &syncAnyFlag) {
        what = "without a sync command, and the demo waits for one";
    } else {
        unsigned parameter = 0;
        // Searches DemoSyncFlagFor backwards for the parameter, so the message needs no table of
        // its own.
        for (unsigned p = 1; p < 256 && !parameter; ++p)
            if (DemoSyncFlagFor(p) == &flag)
                parameter = p;
        what = parameter ? qarFormat("before the sync command 0x%02X that the demo waits for", parameter)
                         : qarString("before the sync command that the demo waits for");
    }
    throw qarFileException(qarString("Load error on file ") + gListening.module + ": the music ended " + what);
}

void DemoWaitFor(const std::atomic<int32_t>& flag)
{
    while (!DemoHeard(flag))
        PartCurrentHost().Idle();
}
