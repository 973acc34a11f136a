// The sound start-up of DemoPlayer when there is no sound card: the Abort / Retry / Ignore
// question, answered from the test through GTK under a display, or as Ignore without one.
#include "app/DemoPlayer.h"
#include "core/qarException.h"
#include "ui/GtkDriver.h"
#include "ui/qarLeakSuppressions.h"
#include "ui/qarMessageBox.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// SDL cannot open an audio driver of this name: the sound card is "busy" for every try.
struct NoSoundCard {
    NoSoundCard() { setenv("SDL_AUDIODRIVER", "no_such_driver", 1); }
    ~NoSoundCard() { unsetenv("SDL_AUDIODRIVER"); }
};

const char* kQuestion =
    "Can't initilize sound card. Quit others programs and retry or press ignore to continue without sound.";

}  // namespace

TEST(DemoPlayerSound, AbortEndsWithUserAbortRetryAsksAgainIgnorePlaysSilently)
{
    if (!qarUiHasDisplay())
        GTEST_SKIP() << "no display (run under xvfb-run)";
    NoSoundCard busy;
    // Abort.
    std::string title;
    std::string text;
    gtkdriver::WhenShown([&] {
        for (GtkWidget* w : gtkdriver::AllWidgets())
            if (GTK_IS_LABEL(w) && std::string(gtk_label_get_text(GTK_LABEL(w))).rfind("Can't", 0) == 0)
                text = gtk_label_get_text(GTK_LABEL(w));
        gtkdriver::PressWhenShown("Abort", &title);
    });
    try {
        DemoPlayer player(nullptr);
        ADD_FAILURE() << "no question was asked";
    } catch (const qarAbort& e) {
        EXPECT_STREQ(e.message.GetText(), "User abort");
    }
    EXPECT_EQ(text, kQuestion);
    EXPECT_EQ(title, qarApplicationName());

    // Retry with the card still busy: the same question again, then Ignore: no sound, no error.
    int asked = 0;
    gtkdriver::WhenShown([&] {
        ++asked;
        if (GtkWidget* retry = gtkdriver::FindButton("Retry"))
            gtk_button_clicked(GTK_BUTTON(retry));
        gtkdriver::WhenShown([&] {
            ++asked;
            gtkdriver::PressWhenShown("Ignore");
        });
    });
    {
        DemoPlayer player(nullptr);
        EXPECT_EQ(asked, 2);
    }
}

TEST(DemoPlayerSound, WithoutADisplayTheQuestionCountsAsIgnore)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            NoSoundCard busy;
            qarUiUseTerminal(true);
            {
                DemoPlayer player(nullptr);
            }
            std::exit(0);
        },
        testing::ExitedWithCode(0), "Can't initilize sound card\\. .*\n.*Ignore");
}
