#pragma once
// The engine's exception family: two strings, kind and message, thrown and caught by value.
// Only the application's top level catches them and shows the message.

#include "core/qarString.h"

class qarException {
public:
    qarException(const qarString& kind, const qarString& message) : kind(kind), message(message) {}
    qarException(const qarException&) = default;
    qarException& operator=(const qarException&) = default;
    ~qarException() = default;

    qarString kind;     // "Logic", "Abort" or "File error: "
    qarString message;  // the text shown to the user
};

// A caller broke an engine rule.
class qarLogic : public qarException {
public:
    explicit qarLogic(const qarString& message) : qarException("Logic", message) {}
};

// Fatal conditions: out of memory, no display mode, a required object missing, ...
class qarAbort : public qarException {
public:
    explicit qarAbort(const qarString& message) : qarException("Abort", message) {}
};

// A file cannot be opened, read, parsed or written.
class qarFileException : public qarException {
public:
    explicit qarFileException(const qarString& message) : qarException("File error: ", message) {}
};

// Shared message objects, built before main runs and thrown as copies.
extern const qarAbort qarOutOfMemory;    // "Out of memory"
extern const qarLogic qarInvalidDevice;  // "Attempt to initilize an invalid device."

// printf-style formatting into a qarString (messages that carry numbers).
qarString qarFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
