#pragma once
// CDemoApp: the program's one straight sequence: the start dialog (when nobody said how to
// show the demo), the device, the sound, the demo, the end. Every engine error that reaches it
// is shown in a message box and ends the run with status 1; a stop signal ends it as Escape does,
// with status 128 + the signal.

#include <string>

struct DemoOptions {
    bool window = false;      // skip the dialog: in a window
    bool fullscreen = false;  // skip the dialog: full screen
    bool drummerOnly = false;
    int scale = 0;     // window scale; 0 fits the desktop
    std::string data;  // folder to change into first; empty: stay
    bool noSound = false;
    bool headless = false;
    std::string capture;    // capture output; empty: no capture
    int captureScale = 4;   // a video capture's whole-number enlargement
    bool lossless = false;  // a video capture in FFV1 and FLAC (.mkv)
    int fps = 30;           // frames per second of virtual time (headless, capture)
    double seconds = 0;     // end after this much demo time; 0: run to the end
    bool verbose = false;
    int startPart = 0;       // the part the run is seen from: 1 (the title) to 8; 0: the start
    bool listParts = false;  // print the parts with their start times, play nothing
};

// The part named by text: a part's name in any case ("skysurf") or its number ("2"), 1 to 8;
// 0 when there is no such part.
int DemoFindPart(const std::string& text);

// The data files the demo needs in its current directory.
extern const char* const kDemoDataFiles[3];

class CDemoApp {
public:
    explicit CDemoApp(const DemoOptions& options) : options_(options) {}
    // Returns the exit status: 0 at the normal end, when the dialog was closed, on quit; 1 after
    // an error message; 128 + the signal after a stop signal (130 for SIGINT, 143 for SIGTERM).
    int Run();

private:
    int RunDemo();
    DemoOptions options_;
};

class qarFullScreenDevice;

// The full-screen device of start-up (owned by the caller): the first the display offers of
// 320 x 240 at 16 bits, 320 x 240 at 15, 640 x 480 at 16 and 640 x 480 at 15 (a 640 x 480 one
// shows the frame centred through an adaptor). Throws qarAbort "No video mode available" when
// it offers none of them.
qarFullScreenDevice* DemoFindFullScreen();

// Parses the command line into options. Returns -1 to go on, else the exit status to end with
// (after --help, or a bad command line, whose message it printed).
int DemoParseCommandLine(int argc, char** argv, DemoOptions& options);
