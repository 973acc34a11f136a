#pragma once
// Leak-checker suppressions for the toolkit libraries the dialogs and the sound start-up load:
// they keep process-lifetime caches (fonts, D-Bus connections, type registries) that are never
// freed by design. Include in exactly one file of each program that opens them (the leak
// checker of the sanitizer build reads it; other builds never call it).

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n"
           "leak:libfontconfig.so\n"
           "leak:libglib-2.0.so\n"
           "leak:libgobject-2.0.so\n"
           "leak:libgtk-3.so\n"
           "leak:libgdk-3.so\n"
           "leak:libpango\n"
           "leak:libcairo.so\n"
           "leak:libX11.so\n"
           "leak:libSDL2\n";
}

// Say nothing about the suppressions used: the program's stderr stays its own.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
