#pragma once
// Shared by the fuzz targets: a scratch folder of this process for the files a parser must read
// from disk, and a pack written into it for the parsers that open their input through the pack.

#include "assets/qarPack.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fuzzsupport {

using Bytes = std::vector<unsigned char>;

// A folder of this process under TMPDIR (or /tmp), made on first use.
inline const std::string& ScratchDir()
{
    static const std::string dir = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string d = std::string(tmp && *tmp ? tmp : "/tmp") + "/brixo_fuzz_" + std::to_string(::getpid());
        std::string command = "mkdir -p '" + d + "'";
        if (std::system(command.c_str()) != 0)
            std::abort();
        return d;
    }();
    return dir;
}

inline std::string ScratchPath(const char* name) { return ScratchDir() + "/" + name; }

inline void WriteFile(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || (size && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0)
        std::abort();  // the scratch folder itself failed: not a finding of the parser
}

// Writes a pack of the given entries into the scratch folder and points the engine at it.
inline void UsePack(const std::vector<std::pair<std::string, Bytes>>& entries)
{
    qarPackWriter writer;
    std::string error;
    for (const auto& [name, data] : entries)
        if (!writer.Add(name, data, error))
            std::abort();
    static const std::string path = ScratchPath("pack.dat");
    if (!writer.Write(path, error))
        std::abort();
    qarPackName = path.c_str();
}

// A 2 x 2 GIF87a with a four-colour table, uncompressed codes: clear, 0, 1, 2, 3, end.
inline Bytes SmallGif()
{
    return {'G', 'I', 'F', '8', '7', 'a', 2, 0, 2, 0, 0x81, 0, 0, 0, 0, 0, 255,  0,    0,    0, 255,
            0,   0,   0,   255, ',', 0,   0, 0, 0, 2, 0,    2, 0, 0, 2, 3, 0x44, 0x34, 0x05, 0, ';'};
}

}  // namespace fuzzsupport
