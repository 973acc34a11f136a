#pragma once
// The start dialog: the picture, the output choice, "Drummer only" and the one button that starts
// the demo. Closing it with the close box cancels.

class CStartDialog {
public:
    CStartDialog() = default;
    // Shows the dialog until it is answered: IDOK with the members read from the controls,
    // IDCANCEL when it was closed (by its close box or a stop signal), -1 when there is no
    // display to show it on.
    int DoModal();

    int m_nOutput = 0;       // 0 "Fullscreen", 1 "Window"
    int m_bDrummerOnly = 0;  // "Drummer only" ticked
};
