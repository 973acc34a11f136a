#pragma once
// Message boxes with the application's name as caption, and the display they need.
// Without a display the text goes to stderr and the box answers as a user who wants to go on:
// OK, or Ignore for the three-button box.

#include <string>

// Box kinds and answers, with the window framework's values.
enum {
    MB_OK = 0x0,
    MB_ABORTRETRYIGNORE = 0x2,
};
enum {
    IDOK = 1,
    IDCANCEL = 2,
    IDABORT = 3,
    IDRETRY = 4,
    IDIGNORE = 5,
};

// Opens GTK on first use. False when there is no display (or GTK cannot start), or when the
// terminal was chosen.
bool qarUiHasDisplay();
// A display is named in the environment (cheap: GTK is not started).
bool qarUiMayHaveDisplay();
// true: every box goes to the terminal even with a display (runs nobody watches).
void qarUiUseTerminal(bool terminal);
// The application's name: the program file's name, as the caption of every box.
std::string qarApplicationName();
// A descriptor that becomes readable when the program is asked to stop, and stays readable
// (-1: none). From then on an open box or dialog closes as if cancelled and none opens: a box's
// text goes to stderr and its answer is OK, or Abort for the three-button box.
void qarUiSetStopDescriptor(int fd);
// The stop descriptor is readable.
bool qarUiStopRequested();
// Shows the text with the buttons of `type` and waits for the answer.
int qarMessageBox(const std::string& text, int type);
// Lets GTK finish what is pending (a closed dialog disappears from the screen).
void qarUiFlush();
