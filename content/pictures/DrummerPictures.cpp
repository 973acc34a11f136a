// The drummer part: three frames of television noise (additive over the shaking picture), the
// banner that scrolls behind the drummer (1265 wide: it enters at the right edge and its right
// end leaves at the left edge as its x runs from 320 to -1265), the word pictures (additive,
// full width, 64 high: the lowest word sits at y 176), the whole sentence at the words' own
// places, the end picture (centred), the jittering caption and the captions of the three
// split-window layouts.
#include "ContentKit.h"
#include "PictureGroups.h"
#include "PictureLooks.h"

#include <algorithm>
#include <cmath>

using namespace pictures;

namespace {

constexpr int kWordH = 64;

PictureCanvas Noise(uint32_t seed)
{
    PictureCanvas c(320, 240);
    PictureRandom rnd(seed);
    const float bar = rnd.Range(20, 220);  // a brighter rolling band
    for (int y = 0; y < 240; ++y) {
        const float band = std::exp(-std::pow((y - bar) / 14.f, 2.f));
        const float lineGain = 0.6f + 0.8f * rnd.Unit();
        for (int x = 0; x < 320; x += 2) {
            // grains two pixels wide, most of them dark
            const float u = rnd.Unit();
            float v = u < 0.55f - band * 0.3f ? 0.f : (u * u) * 150.f * lineGain + band * 60.f;
            const Rgb g{v * 0.9f, v * 0.95f, v};
            c.At(x, y) = g;
            c.At(x + 1, y) = g * 0.8f;
        }
    }
    c.FloorToBlack(10.f);
    return c;
}

PictureCanvas Noise1() { return Noise(101); }
PictureCanvas Noise2() { return Noise(202); }
PictureCanvas Noise3() { return Noise(303); }

PictureCanvas Banner()
{
    PictureCanvas c(1265, 240);
    c.VerticalGradient(ColourRamp{{{0.f, Hex(0x12032a)}, {0.5f, Hex(0x3a0a5a)}, {1.f, Hex(0x0a0218)}}});
    // a perspective floor of light lines under the words
    PictureMask grid(1265, 240);
    for (int i = -40; i <= 40; ++i)
        grid.Line(632.f + i * 14.f, 168, 632.f + i * 90.f, 260, 0.6f);
    for (float y : {172.f, 178.f, 187.f, 200.f, 218.f})
        grid.Line(0, y, 1265, y, 0.6f);
    c.AddLight(grid, 0, 0, Hex(0xff40c0), 0.8f);
    c.AddLight(grid.Blurred(2), 0, 0, Hex(0xff40c0), 0.6f);
    DrawStars(c, 300, 9, 150);
    const TextStyle style = FitText("VIRTUAL DRUMMER", TextStyle{FontFace::SansOblique, 150.f, 1.f, 6.f}, 1180);
    PictureMask words(1265, 240);
    DrawTextCentred(words, "VIRTUAL DRUMMER", style, 632, 100);
    c.Darken([&, shadow = words.Blurred(6)](int x, int y) { return 1.f - 0.8f * shadow.Sample(x - 8, y - 10); });
    const PictureMask soft = words.Blurred(2);
    c.Paint(words, 0, 0, [&](int x, int y) {
        // chrome: sky above the letters' middle, dark ground below, a hot horizon line
        const float t = (y - 100 + style.size * 0.36f) / (style.size * 0.729f);
        Rgb col =
            t < 0.5f ? Mix(Hex(0xffffff), Hex(0x60a0ff), t * 2.f) : Mix(Hex(0x401060), Hex(0xff80e0), (t - 0.5f) * 2.f);
        if (std::fabs(t - 0.5f) < 0.03f)
            col = Hex(0xffffff);
        const float slope = soft.Sample(x - 1, y - 1) - soft.Sample(x + 1, y + 1);
        return col + Rgb{255, 255, 255} * std::max(0.f, slope) * 0.6f;
    });
    c.AddLight(words.Blurred(8), 0, 0, Hex(0xa040ff), 0.35f);
    return c;
}

// One glowing word in the middle of a full-width picture of the given height.
PictureCanvas Word(const char* text, int height, Rgb glow, const ColourRamp& fill)
{
    PictureCanvas c(320, height);
    // centred a little high: the descenders of "play" and "you" need the room
    DrawGlowText(c, text, FitText(text, TextStyle{FontFace::Sans, 44.f, 1.f, 3.f}, 290), 160, height / 2.f - 4.f, fill,
                 glow, 5, 1.1f);
    c.FadeEdges(4.f);
    c.FloorToBlack();
    return c;
}

const ColourRamp kWhiteGold{{{0.f, Hex(0xffffff)}, {1.f, Hex(0xffd060)}}};
const ColourRamp kWhiteCyan{{{0.f, Hex(0xffffff)}, {1.f, Hex(0x70e0ff)}}};
const ColourRamp kWhitePink{{{0.f, Hex(0xffffff)}, {1.f, Hex(0xff80d0)}}};

PictureCanvas DoYou() { return Word("do you", kWordH, Hex(0xff6a00), kWhiteGold); }
PictureCanvas Want() { return Word("want", kWordH, Hex(0xff6a00), kWhiteGold); }
PictureCanvas ToPlay() { return Word("to play", kWordH, Hex(0x0090ff), kWhiteCyan); }
PictureCanvas Drum() { return Word("DRUM", kWordH, Hex(0x0090ff), kWhiteCyan); }
PictureCanvas LikeMy() { return Word("like my", kWordH, Hex(0xe00090), kWhitePink); }
PictureCanvas Bot() { return Word("BOT", kWordH, Hex(0xe00090), kWhitePink); }
PictureCanvas ToBeA() { return Word("to be a", kWordH, Hex(0xff6a00), kWhiteGold); }
PictureCanvas Famous() { return Word("FAMOUS", kWordH, Hex(0xff6a00), kWhiteGold); }
PictureCanvas Rock()
{
    return Word("ROCK", kWordH, Hex(0xff2000), ColourRamp{{{0.f, Hex(0xffffff)}, {1.f, Hex(0xff6030)}}});
}
PictureCanvas DrummerWord() { return Word("DRUMMER", kWordH, Hex(0xe00090), kWhitePink); }

// The whole question, each line where its words show one by one.
PictureCanvas Sentence()
{
    PictureCanvas c(320, 240);
    c.Place(Word("do you want", kWordH, Hex(0xff6a00), kWhiteGold), 0, 0);
    c.Place(Word("to play DRUM", kWordH, Hex(0x0090ff), kWhiteCyan), 0, 66);
    c.Place(Word("like my BOT ?", kWordH, Hex(0xe00090), kWhitePink), 0, 150);
    return c;
}

PictureCanvas End()
{
    PictureCanvas c(240, 120);
    DrawGlowText(c, "THE END", FitText("THE END", TextStyle{FontFace::Sans, 48.f, 1.f, 4.f}, 200), 120, 50,
                 ColourRamp{{{0.f, Hex(0xffffff)}, {1.f, Hex(0xffc040)}}}, Hex(0xff5a00), 6, 1.1f);
    DrawGlowText(c, "thanks for watching", TextStyle{FontFace::SerifItalic, 16.f}, 120, 94, kWhiteCyan, Hex(0x0080ff),
                 3, 0.9f);
    c.FadeEdges(4.f);
    c.FloorToBlack();
    return c;
}

PictureCanvas WatchIt()
{
    PictureCanvas c(320, 64);
    DrawGlowText(c, "WATCH IT!", TextStyle{FontFace::SansOblique, 46.f, 1.f, 3.f}, 160, 32,
                 ColourRamp{{{0.f, Hex(0xfffff0)}, {1.f, Hex(0xffe000)}}}, Hex(0xff3000), 5, 1.2f);
    c.FadeEdges(4.f);
    c.FloorToBlack();
    return c;
}

PictureCanvas Caption(const char* text, FontFace face, Rgb glow, const ColourRamp& fill)
{
    PictureCanvas c(320, 56);
    DrawGlowText(c, text, FitText(text, TextStyle{face, 42.f, 1.f, 4.f}, 280), 160, 28, fill, glow, 4, 1.1f);
    c.FadeEdges(4.f);
    c.FloorToBlack();
    return c;
}

PictureCanvas Inverse()
{
    return Caption("INVERSE", FontFace::Mono, Hex(0x00c0a0), ColourRamp{{{0.f, Hex(0xffffff)}, {1.f, Hex(0x60ffd0)}}});
}
PictureCanvas Edit() { return Caption("EDIT", FontFace::Sans, Hex(0xff6a00), kWhiteGold); }
PictureCanvas Finger() { return Caption("FINGER", FontFace::SansOblique, Hex(0xe00090), kWhitePink); }

}  // namespace

void AddDrummerPictures(ContentKit& kit)
{
    AddPicture(kit, "noise1.jpg", Noise1);
    AddPicture(kit, "noise2.jpg", Noise2);
    AddPicture(kit, "noise3.jpg", Noise3);
    AddPicture(kit, "virtual.gif", Banner);
    AddPicture(kit, "doyou.gif", DoYou);
    AddPicture(kit, "want.gif", Want);
    AddPicture(kit, "toplay.gif", ToPlay);
    AddPicture(kit, "drum2.gif", Drum);
    AddPicture(kit, "likemy.gif", LikeMy);
    AddPicture(kit, "bot.gif", Bot);
    AddPicture(kit, "dywpdlmb.gif", Sentence);
    AddPicture(kit, "tobea.gif", ToBeA);
    AddPicture(kit, "famous.gif", Famous);
    AddPicture(kit, "rock.gif", Rock);
    AddPicture(kit, "drummer.gif", DrummerWord);
    AddPicture(kit, "end.gif", End);
    AddPicture(kit, "watchit.gif", WatchIt);
    AddPicture(kit, "inverse.gif", Inverse);
    AddPicture(kit, "edit.gif", Edit);
    AddPicture(kit, "finger.gif", Finger);
}
