#pragma once
// SyncCommands: the synchronisation commands of the demo's two modules, their values (the
// parameter of the module's sync effect, 0x20) and what each one does. The one table of them:
// the main music's flags (DemoSync), the drummer's state (DrummerSync) and the content kit's
// timelines that write the modules all take their values from here. Depends on nothing, so that
// every layer may include it.

#include <cstdint>

namespace syncCommand {

// The main module (f_brixo2.xm). Every command, whatever its value, sets syncAnyFlag; these six
// values also set a flag of their own (syncFlag20 ... syncFlag40), which a part clears when it
// acts on it. Any other value sets syncAnyFlag alone.
constexpr uint8_t kRelease = 0x10;   // no flag of its own: the first command releases the sequence
constexpr uint8_t kBeat = 0x20;      // syncFlag20: flashes, count-down steps
constexpr uint8_t kEnd = 0x30;       // syncFlag30: end of a part; sky-surf's monochrome view toggle
constexpr uint8_t kStep = 0x31;      // syncFlag31: title stages, sky-surf closing, captions, logo
                                     // and credit changes
constexpr uint8_t kOverlay1 = 0x32;  // syncFlag32: sky-surf's first picture overlay
constexpr uint8_t kOverlay2 = 0x33;  // syncFlag33: sky-surf's second picture overlay
constexpr uint8_t kStage = 0x40;     // syncFlag40: bungee stages

// The drum module (drums.xm), heard by the drummer part alone. Every command also re-anchors the
// part's clock to the musical time at which it was written.
constexpr uint8_t kCamera1 = 0x01;     // kCamera1 ... kCamera7: the camera of that number (there
constexpr uint8_t kCamera7 = 0x07;     // is no fifth camera: the view stays as it is)
constexpr uint8_t kFlash = 0x20;       // overlay flash (request)
constexpr uint8_t kScroll = 0x21;      // scroll toggle (request)
constexpr uint8_t kShake = 0x22;       // shake toggle
constexpr uint8_t kWord = 0x25;        // next word image (16 steps cycle)
constexpr uint8_t kLayout = 0x26;      // next split-window layout (request; 4 layouts cycle)
constexpr uint8_t kInvert = 0x27;      // inverted colours toggle
constexpr uint8_t kCaption = 0x28;     // caption toggle
constexpr uint8_t kGlow = 0x29;        // glow toggle
constexpr uint8_t kTv = 0x2A;          // TV toggle (request)
constexpr uint8_t kFlashRoom = 0x2B;   // room flash (request)
constexpr uint8_t kEndPicture = 0x2C;  // end picture (request)

}  // namespace syncCommand
