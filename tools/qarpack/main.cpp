// qarpack: creates, lists and extracts the engine's pack archives.
//   qarpack create OUT FILE...     packs the files under their base names
//   qarpack list PACK              one line per entry: name, offset, size
//   qarpack extract PACK NAME [OUT]
#include "assets/qarPack.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Reads in chunks until fread returns 0, so the file's size is never needed up front: 150000 bytes
// arrive as 65536, 65536 and 18928. An empty file succeeds with empty data. After a read error,
// data may still hold the part read so far, so callers must check the result first.
bool ReadWholeFile(const std::string& path, std::vector<unsigned char>& data, std::string& error)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "Can't open the file " + path;
        return false;
    }
    data.clear();
    unsigned char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        data.insert(data.end(), buffer, buffer + n);
    // fread returns 0 both at the end of the file and on an error; only ferror tells them apart,
    // and it has to be asked before fclose ends the stream.
    const bool ok = !std::ferror(f);
    std::fclose(f);
    if (!ok)
        error = "Load error on file " + path;
    return ok;
}

// Stops at the first failure with status 1. Write is reached only after every file has been read
// and added, so a bad input ends the run before it.
int Create(const std::string& out, const std::vector<std::string>& files)
{
    qarPackWriter writer;
    std::string error;
    for (const std::string& path : files) {
        // Only the last path component is kept: a/b.tga is packed as b.tga. A path ending in a
        // slash has none, which the next check rejects.
        const std::string name = std::filesystem::path(path).filename().string();
        if (name.empty()) {
            std::cerr << "qarpack: Empty entry name (from " << path << ")\n";
            return 1;
        }
        std::vector<unsigned char> data;
        if (!ReadWholeFile(path, data, error)) {
            std::cerr << "qarpack: " << error << "\n";
            return 1;
        }
        // The buffer is handed over here; data is declared inside the loop so that each file
        // starts with a fresh vector.
        if (!writer.Add(name, std::move(data), error)) {
            std::cerr << "qarpack: " << error << " (from " << path << ")\n";
            return 1;
        }
    }
    if (!writer.Write(out, error)) {
        std::cerr << "qarpack: " << error << "\n";
        return 1;
    }
    return 0;
}

int List(const std::string& pack)
{
    std::vector<qarPackEntry> entries;
    std::string error;
    if (!qarPackReadDirectory(pack.c_str(), entries, error)) {
        std::cerr << "qarpack: " << error << "\n";
        return 1;
    }
    for (const qarPackEntry& e : entries)
        std::cout << e.name << " " << e.offset << " " << e.size << "\n";
    return 0;
}

// Returns 0 on success and 1 on failure. out is taken by value because an empty one is replaced
// below.
int Extract(const std::string& pack, const std::string& name, std::string out)
{
    std::vector<qarPackEntry> entries;
    std::string error;
    if (!qarPackReadDirectory(pack.c_str(), entries, error)) {
        std::cerr << "qarpack: " << error << "\n";
        return 1;
    }
    // Points into entries, so that vector must not change while found is in use.
    const qarPackEntry* found = nullptr;
    for (const qarPackEntry& e : entries)
        if (e.name == name) {
            found = &e;
            break;  // the first of two equal names wins, as in the engine
        }
    if (!found) {
        std::cerr << "qarpack: no entry " << name << " in " << pack << "\n";
        return 1;
    }
    if (out.empty())
        out = name;
    std::vector<unsigned char> data(found->size);
    FILE* in = std::fopen(pack.c_str(), "rb");
    // An empty entry has no bytes to read (and an empty vector may have no buffer to pass).
    const bool read = in && std::fseek(in, long(found->offset), SEEK_SET) == 0 &&
                      (data.empty() || std::fread(data.data(), 1, data.size(), in) == data.size());
    // Closes the pack on success and on a failed seek or read alike; in is null only if the open
    // failed.
    if (in)
        std::fclose(in);
    if (!read) {
        std::cerr << "qarpack: Load error on file " << pack << "\n";
        return 1;
    }
    // Reached only with the entry completely read, so a failed read leaves an existing output file
    // untouched.
    if (!qarWriteWholeFile(out, data.data(), data.size(), error)) {
        std::cerr << "qarpack: " << error << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{"qarpack: create, list and extract pack archives of the qar3D engine"};
    app.require_subcommand(1);
    int status = 0;

    // The options store references to these variables, so they must outlive the parse. list and
    // extract can share pack because exactly one subcommand runs.
    std::string out, pack, name, target;
    std::vector<std::string> files;
    CLI::App* create = app.add_subcommand("create", "pack FILE... under their base names into OUT");
    create->add_option("OUT", out, "the pack to write")->required();
    const std::string names = "files to pack (names of 1 to " + std::to_string(QAR_PACK_NAME_MAX) + " characters)";
    create->add_option("FILE", files, names)->required();
    create->callback([&] { status = Create(out, files); });

    CLI::App* list = app.add_subcommand("list", "print each entry's name, offset and size");
    list->add_option("PACK", pack, "the pack to read")->required();
    list->callback([&] { status = List(pack); });

    CLI::App* extract = app.add_subcommand("extract", "copy one entry out of a pack");
    extract->add_option("PACK", pack, "the pack to read")->required();
    extract->add_option("NAME", name, "the entry's name")->required();
    extract->add_option("OUT", target, "where to write it (default: NAME)");
    extract->callback([&] { status = Extract(pack, name, target); });

    try {
        // The chosen subcommand's callback runs inside parse, once its options are filled in, and
        // sets status.
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Asking for help also arrives as a ParseError; exit prints the matching text and returns
        // the exit code, 0 for help.
        return app.exit(e);
    }
    return status;
}
