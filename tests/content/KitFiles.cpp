/*
 * Builds the content kit once per test process and keeps the result for later calls. Files placed
 * in the program stay in memory as made, while those for the pack are written to a temporary pack
 * file and read back through its directory, so the packed bytes come from the disk and not from
 * the maker.
 */
#include "KitFiles.h"

#include "ContentKit.h"
#include "assets/qarPack.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <unistd.h>

// The reference points into a static object, so it holds until static objects are destroyed at
// exit.
const KitFiles& MadeKit()
{
    // the temporary pack goes when the test program ends
    static struct Holder {
        std::unique_ptr<KitFiles> files;
        ~Holder()
        {
            if (files)
                std::remove(files->packPath.c_str());
        }
    } holder;
    std::unique_ptr<KitFiles>& files = holder.files;
    if (files)
        return *files;
    files = std::make_unique<KitFiles>();
    const ContentKit kit = MakeContentKit();
    qarPackWriter writer;
    std::string error;
    for (const ContentFile& f : kit.Files()) {
        if (f.place == ContentPlace::Pack) {
            if (!writer.Add(f.name, f.make(), error))
                throw std::runtime_error(error);
        } else if (f.place == ContentPlace::Program) {
            // A file with any other place goes into neither map.
            files->program[f.name] = f.make();
        }
    }
    // The process id keeps test programs running at the same time from sharing one pack file.
    files->packPath =
        (std::filesystem::temp_directory_path() / ("brixo_kit_" + std::to_string(getpid()) + ".dat")).string();
    if (!writer.Write(files->packPath, error))
        throw std::runtime_error(error);
    std::vector<qarPackEntry> entries;
    if (!qarPackReadDirectory(files->packPath.c_str(), entries, error))
        throw std::runtime_error(error);
    FILE* f = std::fopen(files->packPath.c_str(), "rb");
    if (!f)
        throw std::runtime_error("can't reopen " + files->packPath);
    // Seeking to each entry's own offset makes the order of the directory irrelevant.
    for (const qarPackEntry& e : entries) {
        std::vector<uint8_t> bytes(e.size);
        std::fseek(f, long(e.offset), SEEK_SET);
        if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size())
            throw std::runtime_error("short read of " + e.name);
        files->packed[e.name] = std::move(bytes);
    }
    std::fclose(f);
    return *files;
}
