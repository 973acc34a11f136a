// The pack reader: directory walks of damaged packs, through qarPackOpen and the directory reader.
#include "assets/qarPack.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = "/tmp/qarfuzz_pack_" + std::to_string(getpid()) + ".dat";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    qarPackName = path.c_str();
    for (const char* name : {"a.gif", "generic.qar", "x\\last.jpg"})
        if (FILE* entry = qarPackOpen(name, "rb")) {
            std::fgetc(entry);
            std::fclose(entry);
        }
    std::vector<qarPackEntry> entries;
    std::string error;
    qarPackReadDirectory(path.c_str(), entries, error);
    return 0;
}
