#pragma once
// Timeline: when each demo part plays and which synchronisation commands its music gives it. The
// music kit writes the modules' sync commands from these tables and the scene kit takes each
// part's length from them, so the pictures and the music cannot drift apart.
//
// Positions are authored in bars of the module (16 rows a bar, 4 rows a beat) and given in
// milliseconds from the module's first row. A part starts when the command that ends the part
// before it is heard and ends with its own last command; the scene of a part must run at least
// as long as the part (a scene that ends early lets the part's end command fall into the next
// part, where it may end that one too).

#include "parts/SyncCommands.h"

#include <cstdint>
#include <string>
#include <vector>

// Commands of one value that a part must tell apart are at least this far apart: more than two
// frames at 10 frames per second plus a 200 ms sound buffer. The first command of a part comes at
// least this long after the part began.
constexpr double kMinSyncSpacingMs = 400.0;
// The main module's closing command comes this long after the baby part's end at least: the
// part's 1.5 s fade and the drummer's loading happen in between.
constexpr double kHandOverMs = 2500.0;
// The sky-surf part leaves its loop after 1220 scene frames whatever the music does.
constexpr double kSkySurfLoopFrames = 1220.0;

struct TimelineSync {
    uint8_t value = 0;
    int row = 0;  // of the module's order list, played straight through
    double ms = 0.0;
    const char* what = "";
};

struct TimelinePart {
    std::string name;  // "title", "sky-surf", "bungee", "explosion", "portrait", "greetings", "baby",
                       // "hand-over" (main module); "drummer" (drum module)
    double startMs = 0.0;
    double endMs = 0.0;
    std::vector<TimelineSync> syncs;  // in time order
    // The shortest scene that lets the music end the part (or its first stage): a scene part
    // whose scene runs out sooner ends early. 0 where the scene's length does not matter (the
    // sky-surf loop is fixed in frames, the explosion zoom runs on without its scene, the
    // portraits have none). Scenes add a margin of their own.
    double sceneMinMs = 0.0;

    double LengthMs() const { return endMs - startMs; }
};

struct Timeline {
    int tempo = 6;  // ticks per row, the whole module
    int bpm = 125;
    int bars = 0;  // module length
    double RowMs() const { return tempo * 2500.0 / bpm; }
    double LengthMs() const { return bars * 16 * RowMs(); }
    std::vector<TimelinePart> parts;

    const TimelinePart* Find(const std::string& name) const;
    std::vector<TimelineSync> AllSyncs() const;  // every part's, in time order
};

// f_brixo2.xm: title, sky-surf, bungee, explosion, portrait, greetings, baby, then the hand-over
// to the drummer.
const Timeline& MainTimeline();
// drums.xm: one part, the drummer.
const Timeline& DrumTimeline();
