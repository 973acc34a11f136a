// brixo: the demo. See CDemoApp for the sequence and --help for the command line.
#include "app/CDemoApp.h"
#include "app/DemoSignals.h"
#include "ui/qarLeakSuppressions.h"

int main(int argc, char** argv)
{
    // Ctrl-C or a termination request ends the run like Escape: display back, music stopped,
    // capture finished; the status then says which signal it was.
    DemoInstallSignalHandlers();
    DemoOptions options;
    const int status = DemoParseCommandLine(argc, argv, options);
    if (status >= 0)
        return status;
    CDemoApp app(options);
    return app.Run();
}
