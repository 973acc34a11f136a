#pragma once
// The two modules of the data set, composed in code.

#include "music/XmWriter.h"

#include <string>
#include <vector>

XmSong ComposeMainSong();  // f_brixo2.xm
XmSong ComposeDrumSong();  // drums.xm

// The drummer animates its model from drums.xm's notes, and its reader takes only part of the
// format into account. These are the rules the drum module keeps so that the drummer plays it
// as it sounds; DrummerRuleBreaks lists every break of them (empty when the module is fit).
//   - one tempo and BPM, the header's: no Fxx anywhere;
//   - a 276-byte header and 9-byte pattern headers (the reader assumes them);
//   - at most 32 channels, 200 sync commands, 499 notes in each of the four hit lists, pattern
//     and instrument numbers below 128;
//   - a sync command on the first row;
//   - stick notes (the mapped instruments) only on channels 0-8, each with its volume byte; the
//     notes of one side (odd channels the left stick, even the right) at least
//     kDrummerMinStrokeGapMs apart;
//   - every cell with an instrument also has a note (the reader counts instruments as hits).
constexpr double kDrummerMinStrokeGapMs = 200.0;
bool DrummerMovesStick(int instrument);
std::vector<std::string> DrummerRuleBreaks(const std::vector<uint8_t>& module);
