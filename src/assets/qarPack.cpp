#include "assets/qarPack.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <sys/stat.h>

#include <unistd.h>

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

// Where the packed file of directory entry index ends: the pack stores no sizes, and the files
// lie one after the other, so an entry's bytes run up to the next larger offset of the
// directory, or to the pack's end. An empty file has the offset of the file after it: an entry
// whose offset a later entry repeats is empty.
uint32_t EntryEnd(const std::vector<uint32_t>& offsets, size_t index, long packSize)
{
    const uint32_t offset = offsets[index];
    for (size_t i = index + 1; i < offsets.size(); ++i)
        if (offsets[i] == offset)
            return offset;
    uint32_t end = uint32_t(std::max(0L, std::min(packSize, long(UINT32_MAX))));
    for (uint32_t o : offsets)
        if (o > offset && o < end)
            end = o;
    return std::max(end, offset);
}

// One packed file as a C stream over the pack. Positions count from the entry's first byte
// (the C library aligns its reads down to whole buffers, so positions of the pack itself would
// make it read before the entry), reads end at the entry's end, and a seek before its first
// byte fails: a decoder sees the end of its file where the next one begins.
struct EntryStream {
    FILE* pack;     // opened for this stream alone; read through its descriptor
    off64_t start;  // the entry's offset in the pack
    off64_t size;   // bytes of the entry; start + size <= the pack's size
    off64_t pos;    // from the entry's start; may lie past its end (reads then give end of file)
};

ssize_t EntryRead(void* cookie, char* buffer, size_t size)
{
    auto* s = static_cast<EntryStream*>(cookie);
    if (s->pos >= s->size)
        return 0;
    const size_t want = size_t(std::min<off64_t>(off64_t(size), s->size - s->pos));
    ssize_t got;
    do
        got = ::pread(fileno(s->pack), buffer, want, s->start + s->pos);
    while (got < 0 && errno == EINTR);
    if (got > 0)
        s->pos += got;
    return got;
}

int EntrySeek(void* cookie, off64_t* offset, int whence)
{
    auto* s = static_cast<EntryStream*>(cookie);
    const off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->pos : whence == SEEK_END ? s->size : -1;
    if (base < 0 || *offset < -base) {
        errno = EINVAL;
        return -1;
    }
    s->pos = base + *offset;
    *offset = s->pos;
    return 0;
}

int EntryClose(void* cookie)
{
    auto* s = static_cast<EntryStream*>(cookie);
    const int result = std::fclose(s->pack);
    delete s;
    return result;
}

// Hands the pack over to a stream of its bytes [start, end); null (and the pack closed) when
// no stream can be made.
FILE* OpenEntry(FILE* pack, uint32_t start, uint32_t end, const char* mode)
{
    auto* s = new (std::nothrow) EntryStream{pack, start, off64_t(end) - off64_t(start), 0};
    if (!s) {
        std::fclose(pack);
        return nullptr;
    }
    const cookie_io_functions_t io = {EntryRead, nullptr, EntrySeek, EntryClose};
    FILE* f = fopencookie(s, mode, io);
    if (!f) {
        std::fclose(pack);
        delete s;
    }
    return f;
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
    // The first entry of the name wins; the rest of the directory is read for the offset that
    // ends it (as far as it can be read: damage after the entry does not hide it).
    std::vector<uint32_t> offsets;
    bool found = false;
    size_t index = 0;
    char entry[QAR_PACK_NAME_MAX + 1];
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = 0;
        if (!ReadName(f, entry) || !ReadU32(f, offset))
            break;
        offsets.push_back(offset);
        if (!found && std::strcmp(entry, base) == 0) {
            // An offset past the end (a damaged or cut pack) has no file to read.
            if (long(offset) > size)
                break;
            found = true;
            index = i;
        }
    }
    if (!found) {
        std::fclose(f);
        return nullptr;
    }
    return OpenEntry(f, offsets[index], EntryEnd(offsets, index, size), mode);
}

std::string qarPackHeaderProblem(const char* packPath)
{
    FILE* f = std::fopen(packPath, "rb");
    if (!f)
        return "the pack cannot be opened";
    const long size = FileSize(f);
    uint32_t count = 0;
    const bool read = ReadU32(f, count);
    std::fclose(f);
    if (!read)
        return "the pack is cut short in its entry count";
    if (count == 0)
        return "the pack holds no files";
    if (long(count) > size / kMinEntryBytes)
        return "the pack's entry count " + std::to_string(count) + " does not fit its " + std::to_string(size) +
               " bytes";
    return {};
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
    std::vector<uint32_t> offsets;
    for (const qarPackEntry& e : entries)
        offsets.push_back(e.offset);
    for (size_t i = 0; i < entries.size(); ++i)
        entries[i].size = EntryEnd(offsets, i, size) - entries[i].offset;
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
    return qarWriteWholeFile(path, bytes.data(), bytes.size(), error);
}

bool qarWriteWholeFile(const std::string& path, const unsigned char* data, size_t size, std::string& error)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = "Can't create the file " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    const bool regular = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
    const bool written = (size == 0 || std::fwrite(data, 1, size, f) == size) && std::fflush(f) == 0;
    int reason = written ? 0 : errno;
    const bool closed = std::fclose(f) == 0;
    if (!closed && reason == 0)
        reason = errno;
    if (!written || !closed) {
        error = "Write error on file " + path + ": " + std::strerror(reason);
        // No file rather than a truncated one (and never a device or a pipe removed).
        if (regular)
            std::remove(path.c_str());
        return false;
    }
    return true;
}
