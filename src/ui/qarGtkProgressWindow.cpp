/*
 * Draws a progress window whose state lives in a heap record handed out as an opaque handle. Open
 * creates the record, SetPosition turns a position into a fraction of the range stored there, and
 * Close frees it. Each call flushes GTK's events itself, so the window is repainted without a main
 * loop.
 */
#include "ui/qarGtkProgressWindow.h"

#include "ui/qarMessageBox.h"

#include <gtk/gtk.h>

namespace {

struct ProgressWindow {
    GtkWidget* window;
    GtkWidget* bar;
    int low, high;
};

}  // namespace

void* qarGtkProgressWindow::Open(const char* text, int low, int high)
{
    // With a null handle there is no window; SetPosition and Close dereference theirs unchecked.
    if (!qarUiHasDisplay())
        return nullptr;
    auto* w = new ProgressWindow{gtk_window_new(GTK_WINDOW_TOPLEVEL), gtk_progress_bar_new(), low, high};
    gtk_window_set_title(GTK_WINDOW(w->window), "Qard3d 2");
    gtk_window_set_resizable(GTK_WINDOW(w->window), FALSE);
    // The record keeps raw widget pointers, so the window has to last until Close; this asks the
    // window manager for no close button.
    gtk_window_set_deletable(GTK_WINDOW(w->window), FALSE);
    gtk_container_set_border_width(GTK_CONTAINER(w->window), 10);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    GtkWidget* label = gtk_label_new(text);
    gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
    gtk_widget_set_size_request(w->bar, 280, -1);
    gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), w->bar, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(w->window), box);
    gtk_widget_show_all(w->window);
    qarUiFlush();
    return w;
}

void qarGtkProgressWindow::SetPosition(void* window, int position)
{
    auto* w = static_cast<ProgressWindow*>(window);
    const double span = double(w->high - w->low);
    // With low 0 and high 200, position 50 gives 0.25, while 250 gives 1.25 and is clamped to 1.
    // An empty or reversed range gives 0.
    double f = span > 0 ? (position - w->low) / span : 0.0;
    f = f < 0 ? 0 : f > 1 ? 1 : f;
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(w->bar), f);
    // Nothing else runs GTK's loop while the engine computes: paint the bar now.
    qarUiFlush();
}

void qarGtkProgressWindow::Close(void* window)
{
    auto* w = static_cast<ProgressWindow*>(window);
    gtk_widget_destroy(w->window);
    delete w;
    qarUiFlush();
}

bool qarUiInstallProgressWindow()
{
    // Static because the engine is given its address.
    static qarGtkProgressWindow backend;
    // GTK itself starts only when a window is first opened (the demo switches the dialog off).
    if (!qarUiMayHaveDisplay())
        return false;
    qarSetProgressBackend(&backend);
    return true;
}
