#pragma once
// The stop signals of the program, SIGINT (Ctrl-C) and SIGTERM. The first one asks the run to
// stop as Escape does (the quit request), wakes every wait that watches DemoStopDescriptor (a
// dialog, a write to a helper) and sets the exit status to 128 + the signal; what was captured
// so far is kept. A second one ends the process at once, after killing the helper programs it
// started and removing their temporary files (nothing is kept).

#include <string>
#include <sys/types.h>

// Installs the handlers. Call once, first thing in main, before any thread starts.
void DemoInstallSignalHandlers();
// The first stop signal received (SIGINT or SIGTERM), or 0.
int DemoStopSignal();
// "SIGINT", "SIGTERM" or "signal N".
std::string DemoSignalName(int signal);
// Becomes readable at the first stop signal and stays readable (nothing reads it): poll it beside
// the descriptors a wait is on. -1 before DemoInstallSignalHandlers.
int DemoStopDescriptor();
// The exit status of a run that ended with `status`: 128 + the first stop signal when one came.
int DemoExitStatus(int status);

// What an end at once must not leave behind: the process group of a helper (killed) and a
// temporary file (removed). Each returns a slot for the matching Forget, or -1 when the table is
// full (the helper still dies with the program through its parent-death signal).
int DemoKeepHelper(pid_t group);
void DemoForgetHelper(int slot);
int DemoKeepTempFile(const std::string& path);
void DemoForgetTempFile(int slot);

// Ends the process now with `status`: kills the helpers kept, removes the temporary files kept,
// writes "NAME: message" on stderr. Safe in a signal handler.
[[noreturn]] void DemoEndNow(int status, const char* message);
