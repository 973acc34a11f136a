// qarinfo module FILE.xm: what the engine's XM reader sees in a module: channels, tempo, BPM,
// orders, patterns, the row duration, every sync command (effect 0x20) with its value, place and
// time along the order list, and the notes per instrument. With --hits: what the drummer part
// makes of the module instead (info_drummer_hits.cpp).
#include "InfoCommand.h"
#include "assets/qarXmReader.h"
#include "core/qarException.h"

#include <cstdio>
#include <iostream>
#include <map>
#include <string>

// The drummer's hit lists, keys, sync times and end time (info_drummer_hits.cpp).
int PrintDrummerHits(const std::string& file, float frameRate);

namespace {

// Prints a report on one XM module, or passes it to the drummer's own reading. The registrar adds
// the subcommand; once the options are parsed, its callback calls PrintDrummerHits with the frame
// rate when --hits is given and RunModule otherwise, and stores the returned status. RunModule
// reads the module before it prints anything, so a qarException from the reader comes out as an
// error message with no half-finished report before it.
int RunModule(const std::string& file)
{
    try {
        const qarXmModule m = qarXmReadFile(file.c_str());
        // A tick lasts 2500 / BPM milliseconds and a row has tempo ticks: tempo 6 at 125 BPM gives
        // 6 * 2500 / 125 = 120 ms.
        const double rowMs = m.tempo * 2500.0 / m.bpm;
        // The version's high and low bytes are printed in hex, so 0x0104 reads 1.04.
        std::printf("module      \"%s\" (%s, version %X.%02X)\n", m.name.c_str(), m.tracker.c_str(), m.version >> 8,
                    m.version & 0xFF);
        std::printf("channels    %d\n", m.channels);
        std::printf("tempo       %d ticks a row\n", m.tempo);
        std::printf("bpm         %d\n", m.bpm);
        std::printf("row         %.3f ms (header tempo and BPM)\n", rowMs);
        std::printf("orders      %d (restart %d):", m.songLength, m.restart);
        for (uint8_t o : m.orders)
            std::printf(" %d", o);
        std::printf("\n");
        int shortPatterns = 0;
        for (const qarXmPattern& p : m.patterns)
            shortPatterns += p.shortData;
        std::printf("patterns    %zu", m.patterns.size());
        if (shortPatterns)
            std::printf(" (%d with data ending before their last row)", shortPatterns);
        std::printf("\n");
        std::printf("instruments %d%s\n", m.instrumentCount,
                    m.instrumentsDamaged ? " (damaged after the ones listed)" : "");
        std::printf("length      %.1f ms along the order list\n", qarXmLengthMs(m));

        const auto syncs = qarXmListSyncs(m);
        std::printf("syncs       %zu\n", syncs.size());
        for (const qarXmSync& s : syncs)
            std::printf("  0x%02X  order %3d row %3d channel %2d  %10.1f ms\n", s.value, s.order, s.row, s.channel,
                        s.ms);

        // Counted along the order list, so a pattern played twice counts twice and one that no
        // order names isn't counted; the map keeps the instruments in ascending order.
        std::map<int, int> notes;
        for (int o = 0; o < m.songLength; ++o)
            for (int r = 0; r < m.RowsAtOrder(o); ++r)
                for (int c = 0; c < m.channels; ++c) {
                    const qarXmCell& cell = m.Cell(m.orders[size_t(o)], r, c);
                    // In XM, 1 to 96 are pitches, 0 is an empty note and 97 is key off.
                    if (cell.note >= 1 && cell.note <= 96)
                        ++notes[cell.instrument];
                }
        std::printf("notes by instrument (along the order list)\n");
        for (const auto& [instrument, count] : notes) {
            // Cells number instruments from 1, the vector from 0. A number past the listed
            // instruments gets an empty name instead of an out-of-range read.
            const char* name = instrument >= 1 && instrument <= int(m.instruments.size())
                                   ? m.instruments[size_t(instrument - 1)].name.c_str()
                                   : "";
            std::printf("  %3d %-22s %6d\n", instrument, instrument == 0 ? "(no instrument)" : name, count);
        }
        return 0;
    } catch (const qarException& e) {
        std::cerr << e.message.GetText() << "\n";
        return 1;
    }
}

InfoCommandRegistrar registrar([](CLI::App& app, int& status) {
    auto file = std::make_shared<std::string>();
    auto hits = std::make_shared<bool>(false);
    auto fps = std::make_shared<float>(30.0f);
    CLI::App* cmd = app.add_subcommand("module", "print what the engine's XM reader sees in a module");
    cmd->add_option("FILE", *file, "the XM module")->required();
    cmd->add_flag("--hits", *hits, "the drummer's hit lists, stick keys, sync times and end time");
    // The range check turns away a rate of 0 or below while parsing, before PrintDrummerHits gets
    // it.
    cmd->add_option("--fps", *fps, "scene frames per second for --hits (the drummer scene's rate)")
        ->default_val(30.0f)
        ->check(CLI::Range(1.0f, 1000.0f));
    cmd->callback([&status, file, hits, fps] { status = *hits ? PrintDrummerHits(*file, *fps) : RunModule(*file); });
});

}  // namespace
