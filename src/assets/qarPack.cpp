#include "assets/qarPack.h"

#include <cstring>
#include <string>

qarString qarPackName("pack.dat");

namespace {

// Smallest directory entry: one name byte, the line feed and the offset.
constexpr long kMinEntryBytes = 1 + 1 + 4;

bool ReadU32(FILE* f, uint32_t& v)
{
    // The stream belongs to this call alone, so the unlocked byte reads are safe (and cheap).
    v = 0;
    for (int i = 0; i < 4; ++i) {
        const int c = getc_unlocked(f);
        if (c == EOF)
            return false;
        v |= uint32_t(c) << (8 * i);
    }
    return true;
}

// Reads one entry name into name (NUL-terminated). False on end of file or a name longer than
// QAR_PACK_NAME_MAX, which is outside the format.
bool ReadName(FILE* f, char (&name)[QAR_PACK_NAME_MAX + 1])
{
    int len = 0;
    for (;;) {
        const int c = getc_unlocked(f);
        if (c == EOF)
            return false;
        if (c == '\n')
            break;
        if (c <= 20)
            continue;
        if (len == QAR_PACK_NAME_MAX)
            return false;
        name[len++] = char(c);
    }
    name[len] = 0;
    return true;
}

long FileSize(FILE* f)
{
    const long here = std::ftell(f);
    if (std::fseek(f, 0, SEEK_END) != 0)
        return -1;
    const long size = std::ftell(f);
    std::fseek(f, here, SEEK_SET);
    return size;
}

}  // namespace

FILE* qarPackOpen(const char* name, const char* mode)
{
    const char* base = std::strrchr(name, '\\');
    base = base ? base + 1 : name;

    FILE* f = std::fopen(qarPackName.GetText(), mode);
    if (!f)
        return nullptr;
    uint32_t count = 0;
    const long size = FileSize(f);
    // A count the file cannot hold is a damaged pack, not a reason to read for ever.
    if (!ReadU32(f, count) || count == 0 || long(count) > size / kMinEntryBytes) {
        std::fclose(f);
        return nullptr;
    }
    char entry[QAR_PACK_NAME_MAX + 1];
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = 0;
        if (!ReadName(f, entry) || !ReadU32(f, offset))
            break;
        if (std::strcmp(entry, base) == 0) {
            // An offset past the end (a damaged or cut pack) has no file to read.
            if (long(offset) > size || std::fseek(f, long(offset), SEEK_SET) != 0)
                break;
            return f;
        }
    }
    std::fclose(f);
    return nullptr;
}

bool qarPackReadDirectory(const char* packPath, std::vector<qarPackEntry>& entries, std::string& error)
{
    entries.clear();
    FILE* f = std::fopen(packPath, "rb");
    if (!f) {
        error = std::string("Can't open the file ") + packPath;
        return false;
    }
    const long size = FileSize(f);
    uint32_t count = 0;
    if (!ReadU32(f, count) || long(count) > size / kMinEntryBytes) {
        std::fclose(f);
        error = std::string("Damaged pack: ") + packPath;
        return false;
    }
    char name[QAR_PACK_NAME_MAX + 1];
    for (uint32_t i = 0; i < count; ++i) {
        qarPackEntry e;
        if (!ReadName(f, name) || !ReadU32(f, e.offset) || long(e.offset) > size) {
            std::fclose(f);
            error = std::string("Damaged pack directory: ") + packPath;
            return false;
        }
        e.name = name;
        entries.push_back(e);
    }
    std::fclose(f);
    for (size_t i = 0; i < entries.size(); ++i) {
        const uint32_t end = i + 1 < entries.size() ? entries[i + 1].offset : uint32_t(size);
        entries[i].size = end >= entries[i].offset ? end - entries[i].offset : 0;
    }
    return true;
}

bool qarPackWriter::Add(const std::string& name, std::vector<unsigned char> data, std::string& error)
{
    if (name.empty()) {
        error = "Empty entry name";
        return false;
    }
    if (name.size() > size_t(QAR_PACK_NAME_MAX)) {
        error = "Entry name longer than " + std::to_string(QAR_PACK_NAME_MAX) + " characters: " + name;
        return false;
    }
    for (unsigned char c : name)
        if (c <= 20) {
            error = "Entry name with a control character: " + name;
            return false;
        }
    for (const File& f : files_)
        if (f.name == name) {
            error = "Duplicate entry name: " + name;
            return false;
        }
    files_.push_back({name, std::move(data)});
    return true;
}

std::vector<unsigned char> qarPackWriter::Build() const
{
    auto put32 = [](std::vector<unsigned char>& out, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    };
    uint32_t offset = 4;
    for (const File& f : files_)
        offset += uint32_t(f.name.size()) + 1 + 4;
    std::vector<unsigned char> out;
    put32(out, uint32_t(files_.size()));
    for (const File& f : files_) {
        out.insert(out.end(), f.name.begin(), f.name.end());
        out.push_back('\n');
        put32(out, offset);
        offset += uint32_t(f.data.size());
    }
    for (const File& f : files_)
        out.insert(out.end(), f.data.begin(), f.data.end());
    return out;
}

bool qarPackWriter::Write(const std::string& path, std::string& error) const
{
    const std::vector<unsigned char> bytes = Build();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = "Can't create the file " + path;
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0 || !ok) {
        error = "Write error on file " + path;
        return false;
    }
    return true;
}
