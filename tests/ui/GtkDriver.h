#pragma once
// Drives GTK windows from a test as a user would: finds the visible top-level window and its
// widgets, clicks buttons, from a timeout run by the window's own modal loop.

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace gtkdriver {

inline void Collect(GtkWidget* w, std::vector<GtkWidget*>& out)
{
    out.push_back(w);
    if (GTK_IS_CONTAINER(w)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(w));
        for (GList* c = children; c; c = c->next)
            Collect(GTK_WIDGET(c->data), out);
        g_list_free(children);
    }
}

// Every widget of the visible top-level windows, in their order; `window` gets the last one.
inline std::vector<GtkWidget*> AllWidgets(GtkWindow** window = nullptr)
{
    std::vector<GtkWidget*> out;
    GList* tops = gtk_window_list_toplevels();
    for (GList* t = tops; t; t = t->next)
        if (gtk_widget_get_visible(GTK_WIDGET(t->data))) {
            if (window)
                *window = GTK_WINDOW(t->data);
            Collect(GTK_WIDGET(t->data), out);
        }
    g_list_free(tops);
    return out;
}

// A button's text without its mnemonic underscore.
inline std::string ButtonText(GtkWidget* w)
{
    if (!GTK_IS_BUTTON(w) || !gtk_button_get_label(GTK_BUTTON(w)))
        return "";
    std::string s = gtk_button_get_label(GTK_BUTTON(w));
    std::erase(s, '_');
    return s;
}

inline GtkWidget* FindButton(const std::string& text)
{
    for (GtkWidget* w : AllWidgets())
        if (ButtonText(w) == text)
            return w;
    return nullptr;
}

// Runs `act` once a window is up, from GTK's own loop (the modal loop of the window under test).
inline void WhenShown(std::function<void()> act)
{
    auto* f = new std::function<void()>(std::move(act));
    g_timeout_add(
        50,
        [](gpointer p) -> gboolean {
            GtkWindow* window = nullptr;
            AllWidgets(&window);
            if (!window)
                return TRUE;  // not yet
            auto* fn = static_cast<std::function<void()>*>(p);
            (*fn)();
            delete fn;
            return FALSE;
        },
        f);
}

// Clicks the button with that text on the next window shown; `title` receives its caption.
inline void PressWhenShown(const std::string& button, std::string* title = nullptr)
{
    WhenShown([button, title] {
        GtkWindow* window = nullptr;
        AllWidgets(&window);
        if (title)
            *title = gtk_window_get_title(window) ? gtk_window_get_title(window) : "";
        if (GtkWidget* b = FindButton(button))
            gtk_button_clicked(GTK_BUTTON(b));
    });
}

}  // namespace gtkdriver
