#pragma once
// Text for the pictures: DejaVu faces found through fontconfig (with the Debian install folder
// as the fallback), rendered antialiased by FreeType into coverage masks. A missing DejaVu face
// is an error with a clear message, never a silent substitute: another font would change the
// kit's bytes.

#include "PictureCanvas.h"

#include <string>
#include <utility>
#include <vector>

namespace pictures {

enum class FontFace {
    Sans,           // DejaVu Sans Bold
    SansCondensed,  // DejaVu Sans Condensed Bold
    SansOblique,    // DejaVu Sans Bold Oblique
    SansLight,      // DejaVu Sans ExtraLight
    Serif,          // DejaVu Serif Bold
    SerifItalic,    // DejaVu Serif Bold Italic
    Mono,           // DejaVu Sans Mono Bold
};

struct TextStyle {
    FontFace face = FontFace::Sans;
    float size = 32;       // pixels per em, vertically
    float stretch = 1.f;   // horizontal scale of the glyphs (0.7 = narrower)
    float tracking = 0.f;  // extra pixels between letters
};

// The text's box: width of the advance, ascent above and descent below the baseline (pixels).
struct TextExtent {
    float width = 0, ascent = 0, descent = 0;
};

// The file of a face: fontconfig's match for pattern when it is that very file, else folder +
// file. Anything else would make different pictures on another machine, so when neither is
// there it throws a message naming the face and the package that brings it.
std::string FindFontFile(const std::string& pattern, const std::string& file, const std::string& folder);

TextExtent MeasureText(const std::string& text, const TextStyle& style);

// Draws text (UTF-8, Latin-1 range) into the mask with its baseline starting at (x, baseline).
void DrawText(PictureMask& mask, const std::string& text, const TextStyle& style, float x, float baseline);

// Draws text centred horizontally on cx, vertically centred on the cap height around cy.
void DrawTextCentred(PictureMask& mask, const std::string& text, const TextStyle& style, float cx, float cy);

// The largest size (up to style.size) at which text fits in maxWidth.
TextStyle FitText(const std::string& text, TextStyle style, float maxWidth);

// The outlines of text as closed polygons (flattened curves), in pixels of style.size with y
// up and the baseline at y 0, the first letter's pen at x 0. Contours keep the font's
// orientation; filled with the even-odd rule they give the letters with their holes.
using TextContour = std::vector<std::pair<float, float>>;
std::vector<TextContour> TextOutlines(const std::string& text, const TextStyle& style, int curveSteps = 4);

}  // namespace pictures
