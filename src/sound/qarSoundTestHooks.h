#pragma once
// Test hooks of the sound library, kept out of its header: the program never calls them.

#include <cstdint>

// The library's life steps, as they take effect: a module loaded or freed (id: its handle's
// address), a play started or stopped (id: the play handle), the library closed after it was
// initialised (id 0). A play still running at MIDASclose is dropped without a PlayStopped.
enum class qarSoundEvent { ModuleLoaded, ModuleFreed, PlayStarted, PlayStopped, Closed };
typedef void (*qarSoundObserver)(qarSoundEvent event, uintptr_t id);
// Who is told of each step (null: nobody), on the thread that called the step; for watching
// the order of a run's shut-down.
void qarSoundSetObserver(qarSoundObserver observer);
