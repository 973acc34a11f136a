// The pack reader over any bytes: the directory is read back, and every entry that the directory
// reader accepts must be found by qarPackOpen and read exactly to its end (the next larger
// offset, or the end of the pack; nothing when a later entry repeats its offset), its stream
// refusing seeks before its start.

#include "FuzzSupport.h"

#include <cstring>
#include <set>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fuzzsupport;
    static const std::string path = ScratchPath("input.dat");
    WriteFile(path, data, size);
    qarPackName = path.c_str();

    std::vector<qarPackEntry> entries;
    std::string error;
    const bool ok = qarPackReadDirectory(path.c_str(), entries, error);
    if (!ok && error.empty())
        std::abort();  // a refusal always says why

    std::set<std::string> seen;
    for (const qarPackEntry& e : entries) {
        // The first entry of a name wins; a name with a backslash cannot be asked for by itself.
        if (!seen.insert(e.name).second || e.name.find('\\') != std::string::npos)
            continue;
        if (seen.size() > 64)
            break;
        FILE* f = qarPackOpen(e.name.c_str(), "rb");
        if (!f)
            std::abort();  // listed in a sound directory, so it must open
        if (std::ftell(f) != 0 || std::fseek(f, -1, SEEK_CUR) == 0)
            std::abort();
        unsigned char buffer[4096];
        uint64_t read = 0;
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            read += n;
        std::fclose(f);
        // The entry's bytes run to the next larger offset or the end (sizes are known only
        // for a directory read whole; before damage the entries read so far are listed).
        if (ok && read != e.size)
            std::abort();
    }
    // Names that are absent, and a path whose base name may be present.
    for (const char* name : {"absent.gif", "data\\generic.qar", ""})
        if (FILE* f = qarPackOpen(name, "rb"))
            std::fclose(f);
    return 0;
}
