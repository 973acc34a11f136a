/*
 * Builds the start dialog from GTK widgets, runs it modally and turns the answer into a return
 * code. The dialog's state travels through two members: they preset the controls before the dialog
 * runs and are written back only when it is answered with OK, so a cancelled dialog leaves them as
 * they were. The picture is decoded from bytes linked into the program. A stop request is checked
 * before GTK is touched and watched for while the dialog runs.
 */
#include "ui/CStartDialog.h"

#include "ui/qarMessageBox.h"
#include "ui/qarUiStopWatch.h"

#include <gtk/gtk.h>

#include <cstddef>

extern const unsigned char qarStartDialogPicture[];
extern const size_t qarStartDialogPictureSize;

namespace {

// The 320 x 200 picture, or an empty frame of that size when the build had none or it is damaged.
GtkWidget* MakePicture()
{
    GtkWidget* image = nullptr;
    if (qarStartDialogPictureSize > 0) {
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
        const bool ok = gdk_pixbuf_loader_write(loader, qarStartDialogPicture, qarStartDialogPictureSize, nullptr) &&
                        gdk_pixbuf_loader_close(loader, nullptr);
        // The pixbuf belongs to the loader and may be null even after a successful close, hence
        // the second test.
        if (ok)
            if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader))
                image = gtk_image_new_from_pixbuf(pixbuf);
        // A failed write skips the close in the condition above through &&, so the loader is
        // closed here before it is released.
        if (!ok)
            gdk_pixbuf_loader_close(loader, nullptr);
        // The image widget holds its own reference to the pixbuf, so the picture outlives the
        // loader.
        g_object_unref(loader);
    }
    if (!image)
        image = gtk_image_new();
    gtk_widget_set_size_request(image, 320, 200);
    return image;
}

}  // namespace

int CStartDialog::DoModal()
{
    // Tested before the display, so a stop request gives IDCANCEL rather than -1 even on a machine
    // without one.
    if (qarUiStopRequested())
        return IDCANCEL;  // asked to stop before anything was shown
    if (!qarUiHasDisplay())
        return -1;
    GtkWidget* dialog = gtk_dialog_new();
    gtk_window_set_title(GTK_WINDOW(dialog), "Korvane presents Brixo!");
    gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    gtk_container_set_border_width(GTK_CONTAINER(content), 10);
    gtk_box_set_spacing(GTK_BOX(content), 8);

    // Controls in the template's order: the button comes first there but sits at the bottom.
    GtkWidget* frame = gtk_frame_new(nullptr);
    gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_IN);  // sunken
    gtk_container_add(GTK_CONTAINER(frame), MakePicture());
    gtk_box_pack_start(GTK_BOX(content), frame, FALSE, FALSE, 0);

    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    GtkWidget* fullscreen = gtk_radio_button_new_with_label(nullptr, "Fullscreen");
    // Joining the first button's group makes the two exclusive: activating one clears the other.
    GtkWidget* window = gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(fullscreen), "Window");
    GtkWidget* drummer = gtk_check_button_new_with_label("Drummer only");
    gtk_box_pack_start(GTK_BOX(row), fullscreen, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), window, FALSE, FALSE, 0);
    gtk_box_pack_end(GTK_BOX(row), drummer, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(content), row, FALSE, FALSE, 0);

    GtkWidget* ok = gtk_dialog_add_button(GTK_DIALOG(dialog), "Jump into new sensations !", GTK_RESPONSE_OK);
    // A widget must be able to be the default before it can grab the default below.
    gtk_widget_set_can_default(ok, TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    gtk_widget_grab_default(ok);
    gtk_widget_grab_focus(ok);
    if (GtkWidget* area = gtk_widget_get_parent(ok); area && GTK_IS_BUTTON_BOX(area))
        gtk_button_box_set_layout(GTK_BUTTON_BOX(area), GTK_BUTTONBOX_CENTER);

    // Members into the controls.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(m_nOutput ? window : fullscreen), TRUE);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(drummer), m_bDrummerOnly ? TRUE : FALSE);

    gtk_widget_show_all(dialog);
    int response;
    {
        qarUiStopWatch stop(GTK_DIALOG(dialog));  // a stop signal closes it, as its close box does
        response = gtk_dialog_run(GTK_DIALOG(dialog));
    }
    if (response == GTK_RESPONSE_OK) {
        // Any nonzero m_nOutput preselects "Window" but is read back as 1: a 2 set by the caller
        // becomes 1 after OK.
        m_nOutput = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(window)) ? 1 : 0;
        m_bDrummerOnly = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(drummer)) ? 1 : 0;
    }
    // Destroying the dialog destroys its controls, so they are read first; the stop watch has
    // already gone with its scope.
    gtk_widget_destroy(dialog);
    qarUiFlush();
    return response == GTK_RESPONSE_OK ? IDOK : IDCANCEL;
}
