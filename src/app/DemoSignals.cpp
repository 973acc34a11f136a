/*
 * Turns SIGINT and SIGTERM into an orderly stop and, on a repeat, an immediate exit. The handler
 * records the first signal, raises the quit request and makes a pipe readable; a second signal
 * goes to DemoEndNow, which walks two fixed tables of helpers and temporary files. The handler
 * shares these tables with ordinary code, so they are static arrays claimed through atomics,
 * without locks or allocation.
 */
#include "app/DemoSignals.h"

#include "device/qarQuitRequest.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

std::atomic<int> gFirstSignal{0};
int gStopPipe[2] = {-1, -1};  // [1] gets one byte at the first signal; [0] is polled, never read

constexpr int kSlots = 8;
std::atomic<pid_t> gHelpers[kSlots];
// A temporary file's slot: 0 free, 1 being filled, 2 holds a path the end at once removes.
std::atomic<int> gTempState[kSlots];
char gTempPath[kSlots][4096];

void WriteAll(const char* text)
{
    size_t left = std::strlen(text);
    while (left) {
        const ssize_t n = write(2, text, left);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            return;
        }
        text += n;
        left -= size_t(n);
    }
}

extern "C" void OnStopSignal(int signal)
{
    const int savedErrno = errno;
    int expected = 0;
    // The exchange succeeds for the first signal. On a repeat it fails and loads the stored signal
    // into expected, so SIGINT (2) followed by SIGTERM exits with 130.
    if (gFirstSignal.compare_exchange_strong(expected, signal)) {
        qarQuitRequest::Request();
        if (gStopPipe[1] >= 0) {
            const char byte = 1;
            (void)!write(gStopPipe[1], &byte, 1);
        }
    } else {
        DemoEndNow(128 + expected, "stopped at once by a second signal");
    }
    errno = savedErrno;
}

}  // namespace

void DemoInstallSignalHandlers()
{
    // Non-blocking, so the handler's write cannot hang; close-on-exec, so started programs do not
    // inherit it. If the pipe cannot be made, both ends stay -1 and the handler skips the write.
    if (gStopPipe[0] < 0 && pipe2(gStopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        gStopPipe[0] = gStopPipe[1] = -1;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // Both signals are blocked while the handler runs, so a second one waits until the first is
    // fully dealt with.
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int DemoStopSignal() { return gFirstSignal.load(); }

std::string DemoSignalName(int signal)
{
    switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    default: return "signal " + std::to_string(signal);
    }
}

int DemoStopDescriptor() { return gStopPipe[0]; }

int DemoExitStatus(int status)
{
    const int signal = DemoStopSignal();
    return signal ? 128 + signal : status;
}

int DemoKeepHelper(pid_t group)
{
    for (int i = 0; i < kSlots; ++i) {
        pid_t free = 0;
        if (gHelpers[i].compare_exchange_strong(free, group))
            return i;
    }
    return -1;
}

void DemoForgetHelper(int slot)
{
    if (slot >= 0 && slot < kSlots)
        gHelpers[slot].store(0);
}

int DemoKeepTempFile(const std::string& path)
{
    if (path.size() >= sizeof gTempPath[0])
        return -1;
    for (int i = 0; i < kSlots; ++i) {
        int free = 0;
        // State 1 reserves the slot during the copy; DemoEndNow acts on state 2 alone, so it
        // cannot unlink a half-written path.
        if (gTempState[i].compare_exchange_strong(free, 1)) {
            std::memcpy(gTempPath[i], path.c_str(), path.size() + 1);
            gTempState[i].store(2);
            return i;
        }
    }
    return -1;
}

void DemoForgetTempFile(int slot)
{
    if (slot >= 0 && slot < kSlots)
        gTempState[slot].store(0);
}

void DemoEndNow(int status, const char* message)
{
    // A negative pid addresses a whole process group. Free slots hold 0 and are passed over,
    // because kill with 0 would hit the program's own group.
    for (auto& helper : gHelpers)
        if (const pid_t group = helper.load(); group > 0)
            kill(-group, SIGKILL);
    for (int i = 0; i < kSlots; ++i)
        if (gTempState[i].load() == 2)
            unlink(gTempPath[i]);
    WriteAll(program_invocation_short_name);
    WriteAll(": ");
    WriteAll(message);
    WriteAll("\n");
    // _exit skips exit handlers and stdio flushing, which must not run inside a signal handler.
    _exit(status);
}
