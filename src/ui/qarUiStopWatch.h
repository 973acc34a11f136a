#pragma once
// Inside the ui library: while one lives, the dialog it watches closes (as if by its close box)
// when the stop descriptor becomes readable (see qarUiSetStopDescriptor).

#include <gtk/gtk.h>

struct qarUiStopWatch {
    explicit qarUiStopWatch(GtkDialog* dialog);
    ~qarUiStopWatch();
    qarUiStopWatch(const qarUiStopWatch&) = delete;
    qarUiStopWatch& operator=(const qarUiStopWatch&) = delete;

    GtkDialog* dialog;
    guint source = 0;  // the main loop's watch on the descriptor; 0 once it has fired
};
