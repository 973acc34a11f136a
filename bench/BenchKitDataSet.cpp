/*
 * Goes once through the kit's files, leaving out those placed in the program, and makes each one's
 * bytes in memory: loose files go straight to the folder, the rest gather in a pack written after
 * the last file.
 */
#include "BenchKitDataSet.h"

#include "ContentKit.h"

#include "assets/qarPack.h"
#include "core/qarException.h"

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <vector>

std::filesystem::path WriteKitDataSet(const std::string& tag)
{
    // The process id keeps two runs with the same tag in separate folders.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("qarbench_" + tag + "_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    qarPackWriter pack;
    std::string error;
    const ContentKit kit = MakeContentKit();
    for (const ContentFile& f : kit.Files()) {
        if (f.place == ContentPlace::Program)
            continue;
        const std::vector<uint8_t> bytes = f.make();
        if (f.place == ContentPlace::File)
            std::ofstream(dir / f.name, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        else if (!pack.Add(f.name, {bytes.begin(), bytes.end()}, error))
            throw qarAbort(error.c_str());
    }
    if (!pack.Write((dir / "brixo.dat").string(), error))
        throw qarAbort(error.c_str());
    return dir;
}
