/*
 * Shows message boxes and holds the display and stop state that the dialogs share. Each box picks
 * its way in a fixed order: a stop request sends the text to stderr, then a missing display does,
 * and only then is a GTK dialog run. The terminal flag and the stop descriptor are process-wide,
 * so they have to be set before the boxes they are meant to affect.
 */
#include "ui/qarMessageBox.h"

#include "ui/qarUiStopWatch.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <poll.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

static bool gTerminal = false;
static int gStopFd = -1;

void qarUiUseTerminal(bool terminal) { gTerminal = terminal; }

void qarUiSetStopDescriptor(int fd) { gStopFd = fd; }

bool qarUiStopRequested()
{
    if (gStopFd < 0)
        return false;
    pollfd p{gStopFd, POLLIN, 0};
    // The zero timeout makes this a pure query that never blocks. A failed poll, or a hang-up
    // without POLLIN, counts as no request.
    return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

namespace {
gboolean CloseOnStop(gint, GIOCondition, gpointer data)
{
    auto* watch = static_cast<qarUiStopWatch*>(data);
    // Returning G_SOURCE_REMOVE drops the source, so its id is cleared first; otherwise the
    // destructor would remove an id that no longer exists.
    watch->source = 0;
    gtk_dialog_response(watch->dialog, GTK_RESPONSE_DELETE_EVENT);
    return G_SOURCE_REMOVE;
}
}  // namespace

qarUiStopWatch::qarUiStopWatch(GtkDialog* dialog) : dialog(dialog)
{
    // The main loop keeps this object's address until the source is removed, which is why the
    // watch cannot be copied.
    if (gStopFd >= 0)
        source = g_unix_fd_add(gStopFd, G_IO_IN, CloseOnStop, this);
}

qarUiStopWatch::~qarUiStopWatch()
{
    if (source)
        g_source_remove(source);
}

bool qarUiMayHaveDisplay()
{
    if (gTerminal)
        return false;
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

bool qarUiHasDisplay()
{
    // Asked on every call, so choosing the terminal takes effect even after GTK has started; the
    // GTK result below is worked out once and kept.
    if (!qarUiMayHaveDisplay())
        return false;
    static const bool ok = gtk_init_check(nullptr, nullptr) != FALSE;
    return ok;
}

std::string qarApplicationName()
{
    const char* name = program_invocation_short_name;
    return name && *name ? name : "brixo";
}

void qarUiFlush()
{
    if (!qarUiHasDisplay())
        return;
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
}

int qarMessageBox(const std::string& text, int type)
{
    const bool threeButtons = type == MB_ABORTRETRYIGNORE;
    if (qarUiStopRequested()) {
        // Nobody is to be asked any more: the text is kept on the terminal.
        std::fprintf(stderr, "%s: %s\n", qarApplicationName().c_str(), text.c_str());
        return threeButtons ? IDABORT : IDOK;
    }
    if (!qarUiHasDisplay()) {
        std::fprintf(stderr, "%s: %s\n", qarApplicationName().c_str(), text.c_str());
        if (threeButtons) {
            std::fprintf(stderr, "%s: no display to ask on; going on as with Ignore\n", qarApplicationName().c_str());
            return IDIGNORE;
        }
        return IDOK;
    }
    // The text goes in as an argument to "%s", so a percent sign in it is printed as it stands.
    GtkWidget* box =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, threeButtons ? GTK_MESSAGE_WARNING : GTK_MESSAGE_ERROR,
                               GTK_BUTTONS_NONE, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(box), qarApplicationName().c_str());
    gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
    if (threeButtons) {
        // The ID values double as GTK response ids. They are positive while GTK's own are
        // negative, so IDRETRY (4) comes back as 4 and a close box cannot be mistaken for a
        // button.
        gtk_dialog_add_buttons(GTK_DIALOG(box), "_Abort", IDABORT, "_Retry", IDRETRY, "_Ignore", IDIGNORE, nullptr);
        gtk_dialog_set_default_response(GTK_DIALOG(box), IDABORT);
    } else {
        gtk_dialog_add_button(GTK_DIALOG(box), "_OK", IDOK);
        gtk_dialog_set_default_response(GTK_DIALOG(box), IDOK);
    }
    int response;
    {
        qarUiStopWatch stop(GTK_DIALOG(box));
        response = gtk_dialog_run(GTK_DIALOG(box));
    }
    gtk_widget_destroy(box);
    qarUiFlush();
    if (response == IDOK || response == IDABORT || response == IDRETRY || response == IDIGNORE)
        return response;
    // Closed with the window's close box (or by a stop signal): OK for a plain box; the
    // three-button box cannot be dismissed without an answer in the window framework, Abort is
    // the safe reading.
    return threeButtons ? IDABORT : IDOK;
}
