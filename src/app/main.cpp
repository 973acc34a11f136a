// brixo: the demo. See CDemoApp for the sequence and --help for the command line.
#include "app/CDemoApp.h"

int main(int argc, char** argv)
{
    DemoOptions options;
    const int status = DemoParseCommandLine(argc, argv, options);
    if (status >= 0)
        return status;
    CDemoApp app(options);
    return app.Run();
}
