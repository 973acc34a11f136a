#pragma once
// A small complete data set for runs of the program: a pack holding a 1 x 1 splash GIF and the
// demo parts' data, and two modules built in code (the main one with sync commands, 50 ms rows).

#include "assets/qarPack.h"
#include "parts/PartTestData.h"
#include "sound/XmTestModule.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

inline void WriteTestFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// GIF87a, 1 x 1, a two-colour table, one pixel of colour 0 (white).
inline std::vector<uint8_t> TinyGif()
{
    return {'G', 'I', 'F', '8', '7', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0xFF, 0xFF, 0,  0,
            0,   ',', 0,   0,   0,   0,   1, 0, 1, 0, 0,    2, 2, 0x44, 0x01, 0,    ';'};
}

// Main module: orders 0, ..., 1 at 50 ms a row. Pattern 0 (16 rows): syncs 0x10 at row 0, 0x20 at
// row 5. Pattern 1 (144 rows) the same, then the commands that take the demo's parts through to
// their ends (title, sky-surf, bungee, explosion, portraits, greetings, baby) from row 16 on, and
// the closing 0x30 at row 140: the default module is 8 s long, its closing command at 7.8 s.
// lastRows cuts the last pattern short, and the commands with it.
inline std::vector<uint8_t> TestMainModule(int orders = 2, int lastRows = 144)
{
    XmTestPattern p;
    p.rows = 16;
    p.cells = {
        {0, 0, 49, 1, 0x40, 0, 0}, {0, 1, 0, 0, 0, 0x20, 0x10}, {5, 1, 0, 0, 0, 0x20, 0x20}, {8, 0, 56, 1, 0x40, 0, 0}};
    XmTestPattern last = p;
    last.rows = lastRows;
    const std::vector<std::pair<int, int>> parts = {
        {16, 0x31}, {18, 0x31},              // title: count-down, picture
        {20, 0x31}, {32, 0x31}, {36, 0x31},  // sky-surf: whiten, slide, end
        {38, 0x40}, {40, 0x40}, {42, 0x40}, {44, 0x40}, {46, 0x40},
        {48, 0x40}, {50, 0x40}, {52, 0x40}, {54, 0x40},  // bungee: eight stages and the end
        {58, 0x30},                                      // explosion
        {62, 0x30}, {66, 0x30},                          // portraits
        {70, 0x30},                                      // greetings
        {74, 0x30},                                      // baby, then its 1.5 s fade
        {140, 0x30}};                                    // closing command
    for (const auto& [row, value] : parts)
        if (row < lastRows)
            last.cells.push_back({row, 1, 0, 0, 0, 0x20, uint8_t(value)});
    std::vector<int> order(size_t(orders), 0);
    order.back() = 1;
    return MakeXmTestModule(2, 3, 150, order, {p, last});
}

// The demo parts' pictures (the content kit's), scenes (small ones made for the tests) and the
// kit's drummer scene.
inline void AddDemoPartData(qarPackWriter& pack)
{
    static const std::vector<uint8_t> drummer = parttest::KitFile("batterie.qar");
    std::string error;
    for (const auto& [name, data] : parttest::KitPictures())
        pack.Add(name, data, error);
    for (const auto& [name, data] : parttest::DemoPartScenes())
        pack.Add(name, data, error);
    pack.Add("batterie.qar", drummer, error);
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
        AddDemoPartData(pack);
        pack.Write((path / "brixo.dat").string(), error);
        WriteTestFile(path / "f_brixo2.xm", TestMainModule(orders));
        WriteTestFile(path / "drums.xm", TestMainModule(1));
    }
    ~TestDataFolder() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};
