// The content kit's whole data set (brixo.dat and the loose files beside it) written into a
// fresh temporary folder, for the benchmarks that build parts the way the program does.
#pragma once

#include <filesystem>
#include <string>

// Writes the data set into <temp>/qarbench_<tag>_<pid> and returns that folder; throws
// qarAbort when the pack cannot be written.
std::filesystem::path WriteKitDataSet(const std::string& tag);

// The data set for as long as the object lives: written on construction, removed with it.
struct BenchKitDataSet {
    explicit BenchKitDataSet(const std::string& tag) : dir(WriteKitDataSet(tag)) {}
    ~BenchKitDataSet() { std::filesystem::remove_all(dir); }
    BenchKitDataSet(const BenchKitDataSet&) = delete;
    BenchKitDataSet& operator=(const BenchKitDataSet&) = delete;
    const std::filesystem::path dir;
};
