// brixo: the demo. See CDemoApp for the sequence and --help for the command line.
#include "app/CDemoApp.h"
#include "device/qarQuitRequest.h"
#include "ui/qarLeakSuppressions.h"

#include <csignal>

// Ctrl-C or a termination request ends the run like Escape: display back, music stopped,
// capture finished. (Setting a lock-free atomic is safe in a signal handler.)
extern "C" void OnStopSignal(int) { qarQuitRequest::Request(); }

int main(int argc, char** argv)
{
    DemoOptions options;
    const int status = DemoParseCommandLine(argc, argv, options);
    if (status >= 0)
        return status;
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    CDemoApp app(options);
    return app.Run();
}
