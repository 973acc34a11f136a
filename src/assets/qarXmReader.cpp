/*
 * Turns the bytes of an XM module into a qarXmModule and answers timing questions about it.
 * qarXmReadFile loads the whole file into memory for qarXmRead, which moves one XmBytes cursor
 * forward through the header, the order table, the patterns and the instruments; each section is
 * found only from where the previous one ended. Damage in the headers of the module or its
 * patterns throws, while short pattern data and damaged instruments are only flagged in the
 * result. qarXmRowTimes walks the order list through RowsAtOrder and Cell, and both qarXmLengthMs
 * and qarXmListSyncs build on its rows.
 */
#include "assets/qarXmReader.h"

#include "core/qarException.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

namespace {

// A bounds-checked little-endian reader over a byte range. Need() is the one place where a read
// past the end becomes the load error.
class XmBytes {
public:
    XmBytes(const uint8_t* data, size_t size, const qarString& fileName) : data_(data), size_(size), fileName_(fileName)
    {
    }

    size_t Pos() const { return pos_; }
    size_t Size() const { return size_; }
    // Cannot wrap below zero, because every change of pos_ is checked first and keeps pos_ <=
    // size_.
    size_t Left() const { return size_ - pos_; }

    [[noreturn]] void Fail(const std::string& what) const
    {
        throw qarFileException(qarString("Load error on file ") + fileName_ + ": " + what.c_str());
    }

    void Need(size_t n, const char* what) const
    {
        // Comparing n with what is left, not pos_ + n with the size, keeps a huge n from
        // overflowing the sum.
        if (n > Left())
            Fail(std::string(what) + " is cut short");
    }
    void Seek(size_t pos, const char* what)
    {
        // A position equal to the size is accepted: a section may end exactly at the end of the
        // file, and the next read then fails in Need().
        if (pos > size_)
            Fail(std::string(what) + " lies past the end of the file");
        pos_ = pos;
    }
    void Skip(size_t n, const char* what)
    {
        Need(n, what);
        pos_ += n;
    }
    uint8_t U8(const char* what)
    {
        Need(1, what);
        return data_[pos_++];
    }
    uint16_t U16(const char* what)
    {
        Need(2, what);
        const uint16_t v = uint16_t(data_[pos_] | data_[pos_ + 1] << 8);
        pos_ += 2;
        return v;
    }
    uint32_t U32(const char* what)
    {
        Need(4, what);
        // Each byte is widened before its shift, since a top byte of 0x80 or more shifted by 24 as
        // an int would reach the sign bit.
        const uint32_t v = uint32_t(data_[pos_]) | uint32_t(data_[pos_ + 1]) << 8 | uint32_t(data_[pos_ + 2]) << 16 |
                           uint32_t(data_[pos_ + 3]) << 24;
        pos_ += 4;
        return v;
    }
    // Reads a fixed-width text field. The cursor moves by the full n even when the text is
    // shorter, so the next field stays aligned.
    std::string Text(size_t n, const char* what)
    {
        Need(n, what);
        std::string s(reinterpret_cast<const char*>(data_ + pos_), n);
        pos_ += n;
        s.resize(std::strlen(s.c_str()));  // stops at the first NUL
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        return s;
    }
    // Unchecked, unlike the reads: the caller keeps pos within the size. pos == size gives the end
    // pointer that DecodePattern takes.
    const uint8_t* At(size_t pos) const { return data_ + pos; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    qarString fileName_;
};

// 17 characters without the terminating NUL, which is why 17 bytes are compared and then skipped.
constexpr char kXmId[] = "Extended Module: ";

// Decodes one pattern's packed cells from [begin, end). Cells that the data does not reach stay
// empty; a cell cut off by the end of the data is dropped.
void DecodePattern(const uint8_t* begin, const uint8_t* end, int channels, qarXmPattern& pattern)
{
    pattern.cells.assign(size_t(pattern.rows) * size_t(channels), qarXmCell{});
    const uint8_t* p = begin;
    for (qarXmCell& cell : pattern.cells) {
        if (p >= end) {
            pattern.shortData = p != begin;  // no data at all is the standard empty pattern
            return;
        }
        const uint8_t b = *p;
        uint8_t fields = 0x1F;  // an unpacked cell has all five bytes
        size_t n = 5;
        // With the top bit set, the byte is a mask whose low five bits say which fields follow.
        // 0x83 has bits 0 and 1 set, so n = 3: the mask, a note and an instrument. 0x80 alone is
        // an empty cell of one byte. With the bit clear, the byte is already the note.
        if (b & 0x80) {
            fields = b & 0x1F;
            n = 1 + size_t(std::popcount(unsigned(fields)));
        }
        if (size_t(end - p) < n) {
            pattern.shortData = true;
            return;
        }
        // The mask byte is not cell data and is stepped over; an unpacked cell starts at its note,
        // so q stays on p.
        const uint8_t* q = (b & 0x80) ? p + 1 : p;
        uint8_t* out[5] = {&cell.note, &cell.instrument, &cell.volume, &cell.effect, &cell.parameter};
        for (int f = 0; f < 5; ++f)
            if (fields & (1 << f))
                *out[f] = *q++;
        p += n;
    }
}

void ReadInstruments(XmBytes& in, qarXmModule& m)
{
    // Instruments are informative here: damage ends the walk and is recorded, it is not fatal.
    for (int i = 0; i < m.instrumentCount; ++i) {
        const size_t start = in.Pos();
        // 29 bytes are the fixed fields read below: 4 size, 22 name, 1 type, 2 sample count.
        // Testing them first keeps these reads from throwing, as damage here must not be fatal.
        if (in.Left() < 29) {
            m.instrumentsDamaged = true;
            return;
        }
        const uint32_t headerSize = in.U32("instrument header");
        qarXmInstrumentInfo info;
        info.name = in.Text(22, "instrument header");
        in.U8("instrument header");
        info.samples = in.U16("instrument header");
        // The size counts from the instrument's start, so it has to cover the 29 bytes already
        // read and end within the file; otherwise the Seek below would go backwards or throw.
        if (headerSize < 29 || headerSize > in.Size() - start || info.samples > 16) {
            m.instrumentsDamaged = true;
            return;
        }
        uint32_t sampleHeaderSize = 40;
        if (info.samples > 0) {
            // The sample header size takes 4 more bytes, so an instrument with samples needs a
            // header of at least 29 + 4 = 33.
            if (headerSize < 33) {
                m.instrumentsDamaged = true;
                return;
            }
            sampleHeaderSize = in.U32("instrument header");
        }
        in.Seek(start + headerSize, "instrument header");
        // 64 bits wide, because up to 16 lengths of 32 bits each can add up to more than a
        // uint32_t holds.
        uint64_t dataBytes = 0;
        for (int s = 0; s < info.samples; ++s) {
            const size_t sampleStart = in.Pos();
            // At least 4 bytes are needed for the length field, the only one read here; the Seek
            // below passes over the rest of the header.
            if (sampleHeaderSize < 4 || in.Left() < sampleHeaderSize) {
                m.instrumentsDamaged = true;
                return;
            }
            dataBytes += in.U32("sample header");
            in.Seek(sampleStart + sampleHeaderSize, "sample header");
        }
        // Stored before the data is checked, so an instrument whose sample data is cut short still
        // keeps its name and count.
        m.instruments.push_back(info);
        if (dataBytes > in.Left()) {  // the last sample may be cut short; nothing follows it
            m.instrumentsDamaged = i + 1 < m.instrumentCount;
            return;
        }
        // The headers of all samples come first and their data follows in one run, so a single
        // skip reaches the next instrument.
        in.Skip(size_t(dataBytes), "sample data");
    }
}

}  // namespace

// Callers need no range checks of their own: an order may name a missing pattern. The reference
// points into the module or to a shared static cell, so it must not outlive the module or a change
// to its patterns.
const qarXmCell& qarXmModule::Cell(int pattern, int row, int channel) const
{
    static const qarXmCell empty{};
    if (pattern < 0 || pattern >= int(patterns.size()) || channel < 0 || channel >= channels)
        return empty;
    const qarXmPattern& p = patterns[size_t(pattern)];
    if (row < 0 || row >= p.rows)
        return empty;
    return p.cells[size_t(row) * size_t(channels) + size_t(channel)];
}

int qarXmModule::RowsAtOrder(int order) const
{
    if (order < 0 || order >= int(orders.size()))
        return 0;
    const int p = orders[size_t(order)];
    // The 64 rows have no cells behind them; Cell() answers each with the empty cell, so the
    // missing pattern still takes up time.
    return p < int(patterns.size()) ? patterns[size_t(p)].rows : 64;
}

qarXmModule qarXmRead(const uint8_t* data, size_t size, const qarString& fileName)
{
    XmBytes in(data, size, fileName);
    qarXmModule m;

    // The fixed part is 17 + 20 + 1 + 20 + 2 = 60 bytes. The check has to precede the direct
    // accesses below, which are not bounds-checked, and it also stops an empty file.
    in.Need(60, "the module header");
    if (std::memcmp(in.At(0), kXmId, 17) != 0 || data[37] != 0x1A)
        in.Fail("not an XM module");
    in.Skip(17, "the module header");
    m.name = in.Text(20, "the module header");
    in.Skip(1, "the module header");
    m.tracker = in.Text(20, "the module header");
    m.version = in.U16("the module header");
    if (m.version < 0x0104)
        in.Fail(qarFormat("format version %X.%02X is not supported", m.version >> 8, m.version & 0xFF).GetText());

    const uint32_t headerSize = in.U32("the module header");
    // The size counts from offset 60 and includes its own 4 bytes; with the eight 16-bit fields
    // that makes the minimum of 20. A size of 276 leaves room for 256 orders.
    if (headerSize < 20 || headerSize > size - 60)
        in.Fail(qarFormat("header size %u does not fit the file", headerSize).GetText());
    m.songLength = in.U16("the module header");
    m.restart = in.U16("the module header");
    m.channels = in.U16("the module header");
    const int patternCount = in.U16("the module header");
    m.instrumentCount = in.U16("the module header");
    m.flags = in.U16("the module header");
    m.tempo = in.U16("the module header");
    m.bpm = in.U16("the module header");
    if (m.channels < 1 || m.channels > QAR_XM_MAX_CHANNELS)
        in.Fail(qarFormat("%d channels (1 to %d allowed)", m.channels, QAR_XM_MAX_CHANNELS).GetText());
    if (patternCount > QAR_XM_MAX_PATTERNS)
        in.Fail(qarFormat("%d patterns (at most %d allowed)", patternCount, QAR_XM_MAX_PATTERNS).GetText());
    if (m.instrumentCount > QAR_XM_MAX_INSTRUMENTS)
        in.Fail(qarFormat("%d instruments (at most %d allowed)", m.instrumentCount, QAR_XM_MAX_INSTRUMENTS).GetText());
    if (m.songLength < 1 || m.songLength > QAR_XM_MAX_ORDERS)
        in.Fail(qarFormat("song length %d (1 to %d allowed)", m.songLength, QAR_XM_MAX_ORDERS).GetText());
    // The order table is part of the header; a short header holds fewer entries.
    const size_t orderBytes = std::min<size_t>(256, headerSize - 20);
    if (size_t(m.songLength) > orderBytes)
        in.Fail(qarFormat("song length %d is longer than the order table", m.songLength).GetText());
    for (int i = 0; i < m.songLength; ++i)
        m.orders.push_back(in.U8("the order table"));
    // Speed and tempo as players take them: 0 ticks is not a speed, BPM below 32 is not a tempo.
    if (m.tempo < 1 || m.tempo > 31)
        m.tempo = 6;
    if (m.bpm < 32 || m.bpm > 255)
        m.bpm = 125;

    // Jumps by the stated header size, not from the last order read, as the table is usually
    // longer than the song.
    in.Seek(60 + size_t(headerSize), "the first pattern");
    m.patterns.resize(size_t(patternCount));
    for (int p = 0; p < patternCount; ++p) {
        const size_t start = in.Pos();
        char what[40];
        std::snprintf(what, sizeof what, "the header of pattern %d", p);
        const uint32_t patternHeaderSize = in.U32(what);
        in.U8(what);  // packing type, always 0
        const int rows = in.U16(what);
        const uint16_t packedSize = in.U16(what);
        // 9 = 4 size + 1 packing type + 2 rows + 2 packed size. A larger header is accepted, and
        // the Seek below passes over its extra bytes.
        if (patternHeaderSize < 9 || patternHeaderSize > in.Size() - start)
            in.Fail(qarFormat("pattern %d has a header size of %u", p, patternHeaderSize).GetText());
        if (rows < 1 || rows > QAR_XM_MAX_ROWS)
            in.Fail(qarFormat("pattern %d has %d rows (1 to %d allowed)", p, rows, QAR_XM_MAX_ROWS).GetText());
        in.Seek(start + patternHeaderSize, what);
        qarXmPattern& pattern = m.patterns[size_t(p)];
        pattern.rows = rows;
        // Packed data cut off by the end of the file: what is there is decoded, the rest is empty.
        const size_t bytes = std::min<size_t>(packedSize, in.Left());
        DecodePattern(in.At(in.Pos()), in.At(in.Pos() + bytes), m.channels, pattern);
        // Needed besides DecodePattern's own flag, which stays false when no bytes at all are
        // left.
        if (bytes < packedSize)
            pattern.shortData = true;
        // Moves by the bytes present. If the data was cut off, the cursor is now at the end of the
        // file, so another pattern header would throw; only the last pattern can be cut this way.
        in.Skip(bytes, what);
    }
    ReadInstruments(in, m);
    return m;
}

qarXmModule qarXmReadFile(const qarString& path)
{
    FILE* f = std::fopen(path.GetText(), "rb");
    if (!f)
        throw qarFileException(qarString("Can't open the file ") + path);
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    // fread returns 0 both at the end and on an error; ferror tells them apart and must be asked
    // before the file is closed.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed)
        throw qarFileException(qarString("Load error on file ") + path);
    return qarXmRead(bytes.data(), bytes.size(), path);
}

std::vector<qarXmRowTime> qarXmRowTimes(const qarXmModule& m)
{
    std::vector<qarXmRowTime> times;
    // Both values carry over from row to row and across orders until another Fxx changes them. At
    // 6 ticks and 125 BPM a row lasts 6 * 2500 / 125 = 120 ms, so 64 rows take 7680 ms.
    int tempo = m.tempo;
    int bpm = m.bpm;
    double ms = 0.0;
    for (int o = 0; o < int(m.orders.size()); ++o) {
        const int pattern = m.orders[size_t(o)];
        const int rows = m.RowsAtOrder(o);
        for (int r = 0; r < rows; ++r) {
            // Fxx acts from tick 0 of its own row: later channels win within a row.
            for (int c = 0; c < m.channels; ++c) {
                const qarXmCell& cell = m.Cell(pattern, r, c);
                if (cell.effect == 0x0F && cell.parameter != 0) {
                    if (cell.parameter < 32)
                        tempo = cell.parameter;
                    else
                        bpm = cell.parameter;
                }
            }
            times.push_back({o, r, ms, tempo, bpm});
            // one row = tempo ticks of 2.5 / bpm seconds
            ms += tempo * 2500.0 / bpm;
        }
    }
    return times;
}

double qarXmLengthMs(const qarXmModule& m)
{
    const std::vector<qarXmRowTime> t = qarXmRowTimes(m);
    // The last entry holds only its start time, so its own duration is added, using the speed in
    // force on that row.
    return t.empty() ? 0.0 : t.back().ms + t.back().tempo * 2500.0 / t.back().bpm;
}

std::vector<qarXmSync> qarXmListSyncs(const qarXmModule& m)
{
    std::vector<qarXmSync> syncs;
    // Follows the order list, not the stored patterns: a pattern played twice yields its commands
    // twice, at different times. Results are in playing order, by channel within a row, and a
    // parameter of 0 is listed too.
    for (const qarXmRowTime& t : qarXmRowTimes(m)) {
        const int pattern = m.orders[size_t(t.order)];
        for (int c = 0; c < m.channels; ++c) {
            const qarXmCell& cell = m.Cell(pattern, t.row, c);
            if (cell.effect == QAR_XM_SYNC_EFFECT)
                syncs.push_back({t.order, t.row, c, cell.parameter, t.ms});
        }
    }
    return syncs;
}
