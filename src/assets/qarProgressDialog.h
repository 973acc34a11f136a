#pragma once
// qarProgressDialog: a small window with a text and a bar, shown during long computations (the
// resampling of a bitmap). A process-wide switch turns it off; while it is off every operation
// does nothing. The window itself is drawn by a backend that the user-interface layer installs,
// so the engine needs no toolkit; without a backend nothing is shown.

#include "core/qarString.h"

// Draws the dialog. Open returns a handle (null when no window could be shown) that is passed
// back to SetPosition and Close.
class qarProgressBackend {
public:
    virtual ~qarProgressBackend() = default;
    virtual void* Open(const char* text, int low, int high) = 0;
    virtual void SetPosition(void* window, int position) = 0;
    virtual void Close(void* window) = 0;
};

// Installs the backend (not owned; null removes it). Returns the previous one.
qarProgressBackend* qarSetProgressBackend(qarProgressBackend* backend);

// The switch: 1 at program start; the demo switches it off before loading anything.
extern int qarShowProgress;
void qarSetShowProgress(int show);

class qarProgressDialog {
public:
    qarProgressDialog(const qarString& text, int low, int high);
    ~qarProgressDialog();
    qarProgressDialog(const qarProgressDialog&) = delete;
    qarProgressDialog& operator=(const qarProgressDialog&) = delete;

    void SetPosition(int position);

    float low, high;  // the range given at construction
    void* window;     // the backend's window; null when the switch was off or nothing was shown

private:
    qarProgressBackend* backend_;  // the backend that opened window
};
