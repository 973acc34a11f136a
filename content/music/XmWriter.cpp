/*
 * Serializes a song description into the bytes of an XM module, appending to one growing buffer in
 * file order: header and order table, patterns, then each instrument followed at once by its
 * sample data. Limits are checked along the way and a broken one throws, so a caller gets a whole
 * module or none. Tuning is a separate step: it fills in the two pitch fields of a sample, so it
 * has to run before the song is written.
 */
#include "music/XmWriter.h"

#include "core/qarException.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

class Bytes {
public:
    void U8(int v) { out.push_back(uint8_t(v)); }
    void U16(int v)
    {
        // Low byte first, as XM stores every number: 0x0104 becomes 04 01.
        U8(v & 0xFF);
        U8((v >> 8) & 0xFF);
    }
    void U32(uint32_t v)
    {
        U16(int(v & 0xFFFF));
        U16(int(v >> 16));
    }
    // A fixed-size text field, padded with `pad`.
    void Text(const std::string& s, size_t n, char pad = '\0')
    {
        // Longer text is cut at n bytes with no terminator, so the fields after it keep their
        // offsets.
        for (size_t i = 0; i < n; ++i)
            U8(i < s.size() ? s[i] : pad);
    }
    void Zeros(size_t n) { out.insert(out.end(), n, 0); }
    std::vector<uint8_t> out;
};

[[noreturn]] void Refuse(const char* what) { throw qarLogic(qarString("XM writer: ") + what); }

void PackPattern(const qarXmPattern& p, int channels, Bytes& b)
{
    if (p.rows < 1 || p.rows > QAR_XM_MAX_ROWS || p.cells.size() != size_t(p.rows) * size_t(channels))
        Refuse("pattern size does not match its rows and channels");
    // Packed into its own buffer because the size is written ahead of the data.
    Bytes data;
    for (const qarXmCell& c : p.cells) {
        const uint8_t fields[5] = {c.note, c.instrument, c.volume, c.effect, c.parameter};
        // Bit f marks a nonzero field f. Note 49 with instrument 1 and nothing else gives mask 3,
        // stored as 0x83, 49, 1; an empty cell is the single byte 0x80.
        int mask = 0;
        for (int f = 0; f < 5; ++f)
            if (fields[f])
                mask |= 1 << f;
        // An unpacked cell starts with its note, and a reader tells it from a mask byte by the
        // clear top bit, so notes must stay in range.
        if (c.note > QAR_XM_KEY_OFF)
            Refuse("note out of range");
        if (mask == 0x1F) {  // every field present: the unpacked form is as short
            for (uint8_t v : fields)
                data.U8(v);
            continue;
        }
        data.U8(0x80 | mask);
        for (int f = 0; f < 5; ++f)
            if (mask & (1 << f))
                data.U8(fields[f]);
    }
    if (data.out.size() > 0xFFFF)
        Refuse("pattern too large to pack");
    // Header length, counting itself: 4 + 1 + 2 + 2.
    b.U32(9);
    b.U8(0);
    b.U16(p.rows);
    b.U16(int(data.out.size()));
    b.out.insert(b.out.end(), data.out.begin(), data.out.end());
}

void WriteInstrument(const XmInstrument& in, Bytes& b)
{
    if (in.samples.size() > 1)
        Refuse("one sample per instrument");
    if (in.volumeEnvelope.size() > 12)
        Refuse("at most 12 envelope points");
    // An empty slot ends after the sample count (4 + 22 + 1 + 2 = 29 bytes) but still takes up its
    // instrument number.
    if (in.samples.empty()) {
        b.U32(29);
        b.Text(in.name, 22);
        b.U8(0);
        b.U16(0);
        return;
    }
    // Bytes from this field through the 22 reserved zeros; adding a field between them changes the
    // count. The 40 below is the size of the sample header that follows.
    b.U32(263);
    b.Text(in.name, 22);
    b.U8(0);
    b.U16(1);
    b.U32(40);
    b.Zeros(96);  // every note plays sample 0
    for (size_t i = 0; i < 12; ++i) {
        const XmEnvelopePoint p = i < in.volumeEnvelope.size() ? in.volumeEnvelope[i] : XmEnvelopePoint{};
        if (i > 0 && i < in.volumeEnvelope.size() && p.tick <= in.volumeEnvelope[i - 1].tick)
            Refuse("envelope ticks must increase");
        b.U16(p.tick);
        b.U16(std::clamp(p.value, 0, 64));
    }
    b.Zeros(48);  // panning envelope (off)
    b.U8(int(in.volumeEnvelope.size()));
    b.U8(0);
    // With no sustain point the -1 is stored as 0, which has no effect because the sustain bit
    // below stays clear.
    b.U8(std::max(in.sustainPoint, 0));
    b.U8(0);  // loop start, end
    b.U8(0);
    b.U8(0);  // panning sustain, loop start, end
    b.U8(0);
    b.U8(0);
    int volumeType = in.volumeEnvelope.empty() ? 0 : 1;
    if (!in.volumeEnvelope.empty() && in.sustainPoint >= 0)
        volumeType |= 2;
    b.U8(volumeType);
    b.U8(0);
    b.U8(0);  // vibrato type sine
    b.U8(in.vibratoSweep);
    b.U8(in.vibratoDepth);
    b.U8(in.vibratoRate);
    b.U16(in.fadeout);
    b.Zeros(22);

    const XmSample& s = in.samples[0];
    const int bytesPerSample = s.sixteenBit ? 2 : 1;
    const int length = int(s.pcm.size());
    if (s.loopLength > 0 && (s.loopStart < 0 || s.loopStart + s.loopLength > length))
        Refuse("sample loop outside the sample");
    // Lengths and loop points are counted in samples in memory but in bytes in the file: a 16-bit
    // loop start of 200 is stored as 400.
    b.U32(uint32_t(length * bytesPerSample));
    b.U32(uint32_t((s.loopLength > 0 ? s.loopStart : 0) * bytesPerSample));
    b.U32(uint32_t(s.loopLength * bytesPerSample));
    b.U8(std::clamp(s.volume, 0, 64));
    b.U8(uint8_t(int8_t(std::clamp(s.finetune, -128, 127))));
    b.U8((s.loopLength > 0 ? 1 : 0) | (s.sixteenBit ? 0x10 : 0));
    b.U8(std::clamp(s.panning, 0, 255));
    b.U8(uint8_t(int8_t(std::clamp(s.relativeNote, -96, 95))));
    b.U8(0);
    b.Text(s.name, 22);
}

// Sample data: each value stored as the difference to the previous one.
void WriteSampleData(const XmSample& s, Bytes& b)
{
    int previous = 0;
    for (int16_t v : s.pcm) {
        // Reduced to 8 bits before the difference is taken, so rounding errors can't add up.
        // Differences wrap: 127 to -128 is stored as 1, and adding it wraps back.
        const int value = s.sixteenBit ? v : (v >> 8);
        if (s.sixteenBit)
            b.U16((value - previous) & 0xFFFF);
        else
            b.U8((value - previous) & 0xFF);
        previous = value;
    }
}

}  // namespace

std::vector<uint8_t> WriteXm(const XmSong& song)
{
    if (song.channels < 2 || song.channels > 32 || song.channels % 2)
        Refuse("channels must be even, 2 to 32");
    if (song.orders.empty() || song.orders.size() > 256)
        Refuse("1 to 256 orders");
    if (song.patterns.empty() || song.patterns.size() > 256)
        Refuse("1 to 256 patterns");
    if (song.instruments.size() > 128)
        Refuse("at most 128 instruments");
    if (song.tempo < 1 || song.tempo > 31 || song.bpm < 32 || song.bpm > 255)
        Refuse("tempo 1..31 and BPM 32..255");
    for (uint8_t o : song.orders)
        if (o >= song.patterns.size())
            Refuse("an order names a missing pattern");

    Bytes b;
    b.Text("Extended Module: ", 17);
    b.Text(song.name, 20);
    b.U8(0x1A);
    b.Text("brixo-content", 20, ' ');
    b.U16(0x0104);
    // Header size from this field on: 4 + 8 * 2 + 256, so the order table always fills 256
    // entries.
    b.U32(276);
    b.U16(int(song.orders.size()));
    b.U16(song.restart);
    b.U16(song.channels);
    b.U16(int(song.patterns.size()));
    b.U16(int(song.instruments.size()));
    b.U16(1);  // linear frequency table
    b.U16(song.tempo);
    b.U16(song.bpm);
    for (size_t i = 0; i < 256; ++i)
        b.U8(i < song.orders.size() ? song.orders[i] : 0);
    for (const qarXmPattern& p : song.patterns)
        PackPattern(p, song.channels, b);
    for (const XmInstrument& in : song.instruments) {
        WriteInstrument(in, b);
        if (!in.samples.empty())
            WriteSampleData(in.samples[0], b);
    }
    return b.out;
}

void XmTuneSample(XmSample& sample, double sampleRate, double contentHz)
{
    // Note C-4 plays a sample at 8363 Hz, times 2^(semitones / 12) for relative note + finetune.
    const double rate = sampleRate * 261.6255653 / contentHz;
    // At 22050 Hz with content at C-4 this is about 16.78, giving note 16 and finetune 100.
    const double semitones = 12.0 * std::log2(rate / 8363.0);
    int note = int(std::floor(semitones));
    int fine = int(std::lround((semitones - note) * 128.0));
    // Rounding can reach 128, one past the finetune range: 4.999 semitones becomes note 5,
    // finetune 0.
    if (fine >= 128) {
        ++note;
        fine -= 128;
    }
    sample.relativeNote = note;
    sample.finetune = fine;
}
