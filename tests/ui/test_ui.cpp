// The start dialog and the message boxes, opened for real and answered from the test through GTK
// (clicking their buttons as a user would). Skipped without a display; the fallback without a
// display is checked in a child process that has none.
#include "ui/CStartDialog.h"
#include "ui/qarGtkProgressWindow.h"
#include "ui/qarMessageBox.h"

#include "ui/GtkDriver.h"
#include "ui/qarLeakSuppressions.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace gtkdriver;

// Runs the real GTK windows and checks what they show and return. For a modal window the test
// first hands WhenShown a callback, then makes the call that blocks (DoModal or qarMessageBox);
// the callback reads the widgets, and its last press or close ends that call. What it read is kept
// in locals of the test and compared afterwards. The progress window doesn't block, so its test
// looks at the toplevel windows directly.
extern const size_t qarStartDialogPictureSize;

namespace {

// GTEST_SKIP returns from the function it stands in, so this belongs directly in a test body; in a
// helper it would leave just the helper and the test would go on.
#define NEED_DISPLAY()      \
    if (!qarUiHasDisplay()) \
    GTEST_SKIP() << "no display (run under xvfb-run)"

}  // namespace

TEST(StartDialog, ShowsItsControlsInOrderWithTheirDefaultsAndReturnsTheChoice)
{
    NEED_DISPLAY();
    CStartDialog dlg;
    std::string title;
    std::vector<std::string> texts;
    // Both start as the opposite of what is expected below, so a callback that didn't run can't
    // pass for the right defaults.
    bool fullscreenOn = false, drummerOn = true;
    int pictureW = 0, pictureH = 0;
    int pixbufW = 0, pixbufH = 0;
    WhenShown([&] {
        GtkWindow* window = nullptr;
        for (GtkWidget* w : AllWidgets(&window)) {
            if (!ButtonText(w).empty())
                texts.push_back(ButtonText(w));
            if (GTK_IS_IMAGE(w)) {
                // The size the layout asks for and the size of the picture itself are separate
                // values, so both are recorded.
                gtk_widget_get_size_request(w, &pictureW, &pictureH);
                if (gtk_image_get_storage_type(GTK_IMAGE(w)) == GTK_IMAGE_PIXBUF) {
                    GdkPixbuf* pixbuf = gtk_image_get_pixbuf(GTK_IMAGE(w));
                    pixbufW = gdk_pixbuf_get_width(pixbuf);
                    pixbufH = gdk_pixbuf_get_height(pixbuf);
                }
            }
        }
        title = gtk_window_get_title(window);
        // The defaults have to be read before the clicks below change them.
        fullscreenOn = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(FindButton("Fullscreen")));
        drummerOn = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(FindButton("Drummer only")));
        gtk_button_clicked(GTK_BUTTON(FindButton("Window")));
        gtk_button_clicked(GTK_BUTTON(FindButton("Drummer only")));
        // Accepting comes last, since it ends DoModal with the choice made by the two clicks
        // before it.
        gtk_button_clicked(GTK_BUTTON(FindButton("Jump into new sensations !")));
    });
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(title, "Korvane presents Brixo!");
    EXPECT_EQ(texts, (std::vector<std::string>{"Fullscreen", "Window", "Drummer only", "Jump into new sensations !"}));
    EXPECT_EQ(pictureW, 320);
    EXPECT_EQ(pictureH, 200);
    // The content kit's picture, compiled in.
    EXPECT_GT(qarStartDialogPictureSize, 0u);
    EXPECT_EQ(pixbufW, 320);
    EXPECT_EQ(pixbufH, 200);
    EXPECT_TRUE(fullscreenOn);
    EXPECT_FALSE(drummerOn);
    EXPECT_EQ(dlg.m_nOutput, 1);
    EXPECT_EQ(dlg.m_bDrummerOnly, 1);
}

TEST(StartDialog, ClosingItCancelsAndLeavesTheChoiceAlone)
{
    NEED_DISPLAY();
    CStartDialog dlg;
    WhenShown([] {
        GtkWindow* window = nullptr;
        AllWidgets(&window);
        // Accepted, this choice would give m_nOutput 1 as in the test above, so the 0 checked
        // below shows that closing drops it.
        gtk_button_clicked(GTK_BUTTON(FindButton("Window")));
        gtk_window_close(window);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.m_nOutput, 0);
    EXPECT_EQ(dlg.m_bDrummerOnly, 0);
}

TEST(MessageBox, AnswersWithTheButtonPressedAndCarriesTheApplicationName)
{
    NEED_DISPLAY();
    struct Case {
        int type;
        const char* press;
        int answer;
    } cases[] = {
        {MB_OK, "OK", IDOK},
        {MB_ABORTRETRYIGNORE, "Abort", IDABORT},
        {MB_ABORTRETRYIGNORE, "Retry", IDRETRY},
        {MB_ABORTRETRYIGNORE, "Ignore", IDIGNORE},
    };
    for (const Case& c : cases) {
        std::string title;
        WhenShown([&] {
            GtkWindow* window = nullptr;
            AllWidgets(&window);
            title = gtk_window_get_title(window);
            GtkWidget* b = FindButton(c.press);
            ASSERT_NE(b, nullptr) << c.press;
            gtk_button_clicked(GTK_BUTTON(b));
        });
        EXPECT_EQ(qarMessageBox("Can't open the file x.qar", c.type), c.answer) << c.press;
        EXPECT_EQ(title, qarApplicationName());
    }
    EXPECT_EQ(qarApplicationName(), "test_ui");
}

TEST(MessageBox, WithoutADisplayWritesToStderrAndTheSoundQuestionCountsAsIgnore)
{
    // The threadsafe style starts the test program afresh for each child, so the child doesn't
    // inherit GTK already opened on a display by earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto ask = [](int type) {
        // Runs in the child, so the parent's environment keeps its display for the other tests.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        std::exit(qarMessageBox("Can't initilize sound card.", type));
    };
    EXPECT_EXIT(ask(MB_ABORTRETRYIGNORE), testing::ExitedWithCode(IDIGNORE), "test_ui: Can't initilize sound card\\.");
    EXPECT_EXIT(ask(MB_OK), testing::ExitedWithCode(IDOK), "Can't initilize sound card");
    // An exit status keeps eight bits, so DoModal's -1 would arrive as 255; the child turns it
    // into 0 and anything else into 1.
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            CStartDialog d;
            std::exit(d.DoModal() == -1 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(ProgressWindow, ShowsTextAndBarOnlyWhileSwitchedOn)
{
    NEED_DISPLAY();
    ASSERT_TRUE(qarUiInstallProgressWindow());
    auto visibleTitles = [] {
        std::vector<std::string> titles;
        GList* tops = gtk_window_list_toplevels();
        for (GList* t = tops; t; t = t->next)
            if (gtk_widget_get_visible(GTK_WIDGET(t->data)) && gtk_window_get_title(GTK_WINDOW(t->data)))
                titles.push_back(gtk_window_get_title(GTK_WINDOW(t->data)));
        // Releases the list alone; the windows in it still belong to GTK.
        g_list_free(tops);
        return titles;
    };
    qarSetShowProgress(1);
    {
        // The inner block ends the dialog's life before the check that no titled window is left
        // visible.
        qarProgressDialog dialog("Compute bilinear resampling: 100x50 -> 128x64", 0, 64);
        ASSERT_NE(dialog.window, nullptr);
        EXPECT_EQ(visibleTitles(), std::vector<std::string>{"Qard3d 2"});
        // 16 in the range 0 to 64 is a quarter, hence the fraction 0.25 below.
        dialog.SetPosition(16);
        std::string label;
        // No bar reports a negative fraction, so -1 would show that no progress bar was found.
        double fraction = -1;
        for (GtkWidget* w : AllWidgets(nullptr)) {
            if (GTK_IS_LABEL(w))
                label = gtk_label_get_text(GTK_LABEL(w));
            if (GTK_IS_PROGRESS_BAR(w))
                fraction = gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(w));
        }
        EXPECT_EQ(label, "Compute bilinear resampling: 100x50 -> 128x64");
        EXPECT_DOUBLE_EQ(fraction, 0.25);
    }
    EXPECT_TRUE(visibleTitles().empty());
    qarSetShowProgress(0);
    {
        qarProgressDialog dialog("off", 0, 10);
        dialog.SetPosition(5);
        EXPECT_EQ(dialog.window, nullptr);
        EXPECT_TRUE(visibleTitles().empty());
    }
    // Leaves the switch at 1 and takes the backend out again, so the window installed here doesn't
    // serve later tests.
    qarSetShowProgress(1);
    qarSetProgressBackend(nullptr);
}
