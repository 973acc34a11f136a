#pragma once
// The pack archive: one file holding many named files. Layout (32-bit little-endian):
//   entry count N; N entries of { name (1-32 chars) LF, absolute data offset }; file data.
// Bytes of value 20 or less other than LF are dropped from names (CR LF line ends work).
// No sizes are stored: the files lie one after the other, so a file's bytes run from its offset
// to the next larger offset of the directory, or to the end of the pack. An empty file has the
// offset of the file after it: an entry whose offset a later entry repeats is empty.

#include "core/qarString.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Names are short (most keep to 8.3), but the title picture's is 14 characters
// ("brixotitle.jpg"): the limit leaves room for it and bounds the reader's name buffer.
constexpr int QAR_PACK_NAME_MAX = 32;

// Path of the pack file, relative to the current directory ("pack.dat" until set).
extern qarString qarPackName;

// Opens the packed file whose name is the base name of name (after the last backslash) and
// returns a stream positioned at its first byte, or null (pack missing, empty or damaged, name
// not found). The stream holds that file alone: it ends where the file ends (a decoder of a
// file cut short meets end of file, not the next file's bytes); its positions (ftell, fseek)
// count from the file's first byte, and a seek before it fails. The caller closes it with fclose.
FILE* qarPackOpen(const char* name, const char* mode);

// Checks the pack's header: empty when its entry count can be read, is not 0 and fits the
// file; otherwise what is wrong, for a message ("the pack holds no files", ...). A missing file
// is reported as "cannot be opened".
std::string qarPackHeaderProblem(const char* packPath);

// One directory entry as read back from a pack.
struct qarPackEntry {
    std::string name;
    uint32_t offset = 0;
    uint32_t size = 0;  // up to the next offset, or the end of the pack
};

// Reads the whole directory of a pack; false when it is missing or damaged (message in error).
bool qarPackReadDirectory(const char* packPath, std::vector<qarPackEntry>& entries, std::string& error);

// Builds a pack in memory. Names must be 1 to QAR_PACK_NAME_MAX bytes, free of bytes <= 20 and unique.
class qarPackWriter {
public:
    // False (and a message) for a bad or duplicate name.
    bool Add(const std::string& name, std::vector<unsigned char> data, std::string& error);
    // The pack's bytes: header, directory, then each file in the order added.
    std::vector<unsigned char> Build() const;
    // Writes the pack to path with qarWriteWholeFile.
    bool Write(const std::string& path, std::string& error) const;
    size_t Count() const { return files_.size(); }

private:
    struct File {
        std::string name;
        std::vector<unsigned char> data;
    };
    std::vector<File> files_;
};

// Writes size bytes to path (created or truncated). False, with "Can't create the file PATH: why"
// or "Write error on file PATH: why", when it cannot be written whole; a plain file left part
// written is removed.
bool qarWriteWholeFile(const std::string& path, const unsigned char* data, size_t size, std::string& error);
