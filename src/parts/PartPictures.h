#pragma once
// The pictures whose file names are ours to choose: the two portraits, the greeted crafts'
// logos and the credits. The demo parts load them by these names and the content kit makes
// them under the same names, so this table is the one place they are written. Names are at
// most 12 characters (the pack's limit).

struct PartPicture {
    const char* file;
    const char* label;  // what the picture shows, as text on it
};

// Portrait part: the first and second picture, each full screen (320 x 240 JPEG).
inline constexpr PartPicture kPortraitPictures[2] = {
    {"face1.jpg", "the surfer"},
    {"face2.jpg", "the drummer"},
};

// Greetings part: 34 logos in the order they are shown (320 x 48 GIF, black transparent).
inline constexpr int kGreetingLogoCount = 34;
inline constexpr PartPicture kGreetingLogos[kGreetingLogoCount] = {
    {"pixelart.gif", "pixel artists"},
    {"trackers.gif", "trackers"},
    {"sceners.gif", "sceners"},
    {"coders.gif", "coders"},
    {"musician.gif", "musicians"},
    {"modeller.gif", "3d modellers"},
    {"chiptune.gif", "chiptuners"},
    {"asciiart.gif", "ascii artists"},
    {"parties.gif", "party organisers"},
    {"swappers.gif", "swappers"},
    {"sysops.gif", "sysops"},
    {"diskmags.gif", "diskmag editors"},
    {"intros.gif", "intro makers"},
    {"sizecode.gif", "size coders"},
    {"shaders.gif", "shader coders"},
    {"animator.gif", "animators"},
    {"fonts.gif", "font designers"},
    {"soundfx.gif", "sound designers"},
    {"beatmake.gif", "beat makers"},
    {"photos.gif", "photographers"},
    {"vjs.gif", "video jockeys"},
    {"toolmake.gif", "tool makers"},
    {"emulator.gif", "emulator authors"},
    {"typograf.gif", "typographers"},
    {"levels.gif", "level designers"},
    {"fractals.gif", "fractal lovers"},
    {"synths.gif", "synth builders"},
    {"voters.gif", "compo voters"},
    {"testers.gif", "beta testers"},
    {"bedroom.gif", "bedroom coders"},
    {"raytrace.gif", "ray tracers"},
    {"logos.gif", "logo artists"},
    {"tapes.gif", "tape traders"},
    {"demofans.gif", "all demo fans"},
};

// Baby part: credits A, B and C (320 x 96 JPEG on black, drawn additively at y 142).
inline constexpr PartPicture kCreditPictures[3] = {
    {"crcode.jpg", "code"},
    {"crmusic.jpg", "music"},
    {"crgraph.jpg", "graphics"},
};
