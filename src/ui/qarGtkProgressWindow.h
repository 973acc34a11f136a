#pragma once
// The engine's progress dialog drawn with GTK: a small window captioned "Qard3d 2" with the
// centred text above a bar. Installed as the engine's progress backend when there is a display.

#include "assets/qarProgressDialog.h"

class qarGtkProgressWindow : public qarProgressBackend {
public:
    void* Open(const char* text, int low, int high) override;
    void SetPosition(void* window, int position) override;
    void Close(void* window) override;
};

// Installs the GTK backend when a display is named; returns false (and installs nothing) without.
bool qarUiInstallProgressWindow();
