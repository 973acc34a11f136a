#pragma once
// A small complete data set for runs of the program: a pack holding a 1 x 1 splash GIF, and two
// modules built in code (the main one with sync commands, 16 rows of 50 ms per order).

#include "assets/qarPack.h"
#include "sound/XmTestModule.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

inline void WriteTestFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// GIF87a, 1 x 1, a two-colour table, one pixel of colour 0 (white).
inline std::vector<uint8_t> TinyGif()
{
    return {'G', 'I', 'F', '8', '7', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0,
            ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, ';'};
}

// Main module: orders 0, 1 of 16 rows at 50 ms a row (1.6 s), syncs 0x10 at 0 ms, 0x20 at 250 ms,
// 0x30 at 1550 ms.
inline std::vector<uint8_t> TestMainModule(int orders = 2)
{
    XmTestPattern p;
    p.rows = 16;
    p.cells = {{0, 0, 49, 1, 0x40, 0, 0}, {0, 1, 0, 0, 0, 0x20, 0x10}, {5, 1, 0, 0, 0, 0x20, 0x20},
               {8, 0, 56, 1, 0x40, 0, 0}};
    XmTestPattern last = p;
    last.cells.push_back({15, 1, 0, 0, 0, 0x20, 0x30});
    std::vector<int> order(size_t(orders), 0);
    order.back() = 1;
    return MakeXmTestModule(2, 3, 150, order, {p, last});
}

// A fresh folder with the data set, removed by the destructor.
struct TestDataFolder {
    explicit TestDataFolder(const std::string& name, bool complete = true, int orders = 2)
        : path(std::filesystem::temp_directory_path() / ("brixo_" + name + "_" + std::to_string(getpid())))
    {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        if (!complete)
            return;
        qarPackWriter pack;
        std::string error;
        pack.Add("no3dfx.gif", TinyGif(), error);
        pack.Write((path / "brixo.dat").string(), error);
        WriteTestFile(path / "f_brixo2.xm", TestMainModule(orders));
        WriteTestFile(path / "drums.xm", TestMainModule(1));
    }
    ~TestDataFolder() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};
