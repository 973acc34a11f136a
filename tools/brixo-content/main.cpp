// brixo-content OUTDIR: writes the sample data set into OUTDIR.
//   --list        prints every file the kit makes, with its size
//   --only NAME   makes that one file only
#include "ContentKit.h"
#include "assets/qarPack.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>

// Makes the data set from the list MakeContentKit returns, each entry producing its bytes when its
// make() is called. Pack entries are gathered and written as one brixo.dat at the end, loose files
// are written as the loop reaches them, and program entries are skipped by a full run, though
// --list and --only still handle them. Make reports the failures it sees with a message and status
// 1; exceptions pass up to main, which does the same.
static bool WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.string().c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so the file is closed even after a short write; it also reports data that
    // failed to leave the buffer.
    return std::fclose(f) == 0 && ok;
}

static int Make(int argc, char** argv);

// A picture or module that can't be made (a missing font, say) ends the tool with its reason.
int main(int argc, char** argv)
{
    try {
        return Make(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "brixo-content: " << e.what() << "\n";
        return 1;
    }
}

static int Make(int argc, char** argv)
{
    CLI::App app{"brixo-content: makes the sample data set (brixo.dat, f_brixo2.xm, drums.xm)"};
    std::string outDir;
    std::string only;
    bool list = false;
    app.add_option("OUTDIR", outDir, "folder to write the data set into");
    app.add_flag("--list", list, "print every file the kit makes, with its size");
    app.add_option("--only", only, "make only the named file (written into OUTDIR)");
    // Returns from Make by itself on a parse error or --help.
    CLI11_PARSE(app, argc, argv);

    const ContentKit kit = MakeContentKit();
    // Handled before OUTDIR is checked, so listing needs no folder; each file is really made to
    // learn its size.
    if (list) {
        for (const ContentFile& f : kit.Files()) {
            const auto bytes = f.make();
            const char* place = f.place == ContentPlace::Pack   ? "pack"
                                : f.place == ContentPlace::File ? "file"
                                                                : "program";
            std::printf("%-14s %9zu  %s\n", f.name.c_str(), bytes.size(), place);
        }
        return 0;
    }
    if (outDir.empty()) {
        std::cerr << "brixo-content: give the folder to write into (see --help)\n";
        return 1;
    }
    std::error_code ec;
    // A folder that already exists leaves ec clear, so a run can write into an existing data set.
    std::filesystem::create_directories(outDir, ec);
    if (ec) {
        std::cerr << "brixo-content: can't create " << outDir << ": " << ec.message() << "\n";
        return 1;
    }
    const std::filesystem::path dir(outDir);
    if (!only.empty()) {
        for (const ContentFile& f : kit.Files())
            if (f.name == only) {
                // A pack entry can be asked for here too; it is then written as a loose file under
                // its own name.
                if (!WriteBytes(dir / f.name, f.make())) {
                    std::cerr << "brixo-content: write error on file " << (dir / f.name).string() << "\n";
                    return 1;
                }
                return 0;
            }
        std::cerr << "brixo-content: the kit makes no file named " << only << "\n";
        return 1;
    }
    qarPackWriter pack;
    std::string error;
    for (const ContentFile& f : kit.Files()) {
        if (f.place == ContentPlace::Pack) {
            if (!pack.Add(f.name, f.make(), error)) {
                std::cerr << "brixo-content: " << error << "\n";
                return 1;
            }
        } else if (f.place == ContentPlace::File) {
            if (!WriteBytes(dir / f.name, f.make())) {
                std::cerr << "brixo-content: write error on file " << (dir / f.name).string() << "\n";
                return 1;
            }
        }
    }
    // Reached after the whole loop, so an earlier failure returns before the pack is written.
    if (!pack.Write((dir / "brixo.dat").string(), error)) {
        std::cerr << "brixo-content: " << error << "\n";
        return 1;
    }
    return 0;
}
