/*
 * Defines the shared exception objects and the printf-style formatter, whose 512-byte buffer cuts
 * longer text to 511 characters.
 */
#include "core/qarException.h"

#include <cstdarg>
#include <cstdio>

const qarAbort qarOutOfMemory("Out of memory");
const qarLogic qarInvalidDevice("Attempt to initilize an invalid device.");

qarString qarFormat(const char* format, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return qarString(buffer);
}
