#pragma once
// The kit's files for the tests, made once per test program: the pack built from them (written
// to a temporary file and read back through the pack reader) and the files kept apart.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct KitFiles {
    std::map<std::string, std::vector<uint8_t>> packed;   // read back from the written pack
    std::map<std::string, std::vector<uint8_t>> program;  // compiled into the program
    std::string packPath;
};

const KitFiles& MadeKit();
