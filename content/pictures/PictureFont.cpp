/*
 * Turns UTF-8 text into three things: an extent, coverage drawn into a mask, or flattened outline
 * polygons. Each of these paths asks SizedFace for a FreeType face, decodes the text to code
 * points and walks a pen along the glyph advances, without kerning. The faces are opened once and
 * shared by all calls, and a face carries its current size and transform with it. So each
 * operation sets the size first, DrawText clears its transform after every glyph, and two
 * operations on one face must not overlap.
 */
#include "PictureFont.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace pictures {

namespace {

struct FaceInfo {
    const char* pattern;   // fontconfig pattern
    const char* style;     // the style the match must have
    const char* fallback;  // file in the Debian fonts-dejavu folder
};

// Indexed by the value of FontFace, so the rows must keep the enum's order: FontFace::Serif is 4
// and picks the fifth row. A new face needs an entry at the same place in both.
const FaceInfo kFaces[] = {
    {"DejaVu Sans:style=Bold", "Bold", "DejaVuSans-Bold.ttf"},
    {"DejaVu Sans Condensed:style=Condensed Bold", "Condensed Bold", "DejaVuSansCondensed-Bold.ttf"},
    {"DejaVu Sans:style=Bold Oblique", "Bold Oblique", "DejaVuSans-BoldOblique.ttf"},
    {"DejaVu Sans:style=ExtraLight", "ExtraLight", "DejaVuSans-ExtraLight.ttf"},
    {"DejaVu Serif:style=Bold", "Bold", "DejaVuSerif-Bold.ttf"},
    {"DejaVu Serif:style=Bold Italic", "Bold Italic", "DejaVuSerif-BoldItalic.ttf"},
    {"DejaVu Sans Mono:style=Bold", "Bold", "DejaVuSansMono-Bold.ttf"},
};
// The trailing slash matters, because FindFontFile joins folder and file as plain strings.
constexpr const char* kFallbackFolder = "/usr/share/fonts/truetype/dejavu/";

std::string FindFaceFile(const FaceInfo& info) { return FindFontFile(info.pattern, info.fallback, kFallbackFolder); }

// Owns the FreeType library and the faces opened from it. Callers get borrowed handles and must
// not release them.
class FontLibrary {
public:
    FontLibrary()
    {
        if (FT_Init_FreeType(&lib_))
            throw std::runtime_error("FreeType could not be started");
        // One empty slot per row of kFaces; Face fills a slot when that face is first asked for,
        // so a font that is not used need not be installed.
        faces_.assign(std::size(kFaces), nullptr);
    }
    ~FontLibrary()
    {
        // Faces go before the library they were opened from, since FT_Done_FreeType ends the life
        // of any that remain.
        for (FT_Face f : faces_)
            if (f)
                FT_Done_Face(f);
        FT_Done_FreeType(lib_);
        FcFini();  // fontconfig's caches, so leak checkers see a clean exit
    }
    FT_Face Face(FontFace which)
    {
        const size_t i = size_t(which);
        if (!faces_[i]) {
            const std::string file = FindFaceFile(kFaces[i]);
            if (FT_New_Face(lib_, file.c_str(), 0, &faces_[i]))
                throw std::runtime_error("FreeType can't read the font file " + file);
        }
        return faces_[i];
    }

private:
    FT_Library lib_ = nullptr;
    std::vector<FT_Face> faces_;
};

// Built on the first call and destroyed at program exit. If the constructor throws, the next call
// tries again.
FontLibrary& Library()
{
    static FontLibrary lib;
    return lib;
}

// Decodes sequences of one to three bytes: C3 A9 gives (3 << 6) | 0x29 = 0xE9. A byte that starts
// no such sequence, or whose sequence would run past the end of the string, becomes one '?', so a
// four-byte character turns into four of them.
std::vector<uint32_t> DecodeUtf8(const std::string& s)
{
    std::vector<uint32_t> out;
    for (size_t i = 0; i < s.size();) {
        // Unsigned, because where plain char is signed a lead byte such as 0xC3 would be negative
        // and pass the ASCII test.
        const unsigned char c = s[i];
        if (c < 0x80) {
            out.push_back(c);
            i += 1;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < s.size()) {
            out.push_back(((c & 0x1F) << 6) | (s[i + 1] & 0x3F));
            i += 2;
        } else if ((c & 0xF0) == 0xE0 && i + 2 < s.size()) {
            out.push_back(((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F));
            i += 3;
        } else {
            out.push_back('?');
            i += 1;
        }
    }
    return out;
}

FT_Face SizedFace(const TextStyle& style)
{
    FT_Face face = Library().Face(style.face);
    FT_Set_Char_Size(face, FT_F26Dot6(std::lround(style.size * style.stretch * 64)),
                     FT_F26Dot6(std::lround(style.size * 64)), 72, 72);
    return face;
}

}  // namespace

std::string FindFontFile(const std::string& pattern, const std::string& file, const std::string& folder)
{
    std::string found;
    if (FcInit()) {
        FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(pattern.c_str()));
        if (pat) {
            // Both substitutions have to be applied before FcFontMatch, which expects a completed
            // pattern.
            FcConfigSubstitute(nullptr, pat, FcMatchPattern);
            FcDefaultSubstitute(pat);
            FcResult result;
            FcPattern* match = FcFontMatch(nullptr, pat, &result);
            if (match) {
                FcChar8* matched = nullptr;
                if (FcPatternGetString(match, FC_FILE, 0, &matched) == FcResultMatch && matched) {
                    // Copied into a string because matched points into match, which is destroyed
                    // below.
                    const std::string path = reinterpret_cast<const char*>(matched);
                    // Fontconfig answers with its nearest font even when the wanted one is absent,
                    // so only the exact file name counts as found.
                    if (std::filesystem::path(path).filename() == file)
                        found = path;
                }
                FcPatternDestroy(match);
            }
            FcPatternDestroy(pat);
        }
    }
    if (found.empty()) {
        const std::string fallback = folder + file;
        // The error_code form doesn't throw, so an unreadable folder also ends in the message
        // below.
        std::error_code ec;
        if (std::filesystem::exists(fallback, ec))
            found = fallback;
    }
    if (found.empty())
        throw std::runtime_error("the pictures need the DejaVu fonts, and the face " + file +
                                 " is not installed (Debian package fonts-dejavu-core, or fonts-dejavu-extra)");
    return found;
}

TextExtent MeasureText(const std::string& text, const TextStyle& style)
{
    FT_Face face = SizedFace(style);
    TextExtent e;
    const auto codes = DecodeUtf8(text);
    for (size_t i = 0; i < codes.size(); ++i) {
        if (FT_Load_Char(face, codes[i], FT_LOAD_NO_HINTING))
            continue;
        // Tracking goes between letters only: two letters with tracking 3 add 3, not 6. Centred
        // text would otherwise sit half a tracking step to the left.
        e.width += face->glyph->advance.x / 64.f + (i + 1 < codes.size() ? style.tracking : 0.f);
    }
    e.ascent = face->size->metrics.ascender / 64.f;
    // FreeType's descender is negative below the baseline; the sign is turned to give a positive
    // depth. Both heights belong to the face, not to the letters in text.
    e.descent = -face->size->metrics.descender / 64.f;
    return e;
}

void DrawText(PictureMask& mask, const std::string& text, const TextStyle& style, float x, float baseline)
{
    FT_Face face = SizedFace(style);
    float pen = x;
    for (uint32_t code : DecodeUtf8(text)) {
        // the pen's fraction of a pixel goes into the outline so glyphs sit where they should
        const float whole = std::floor(pen), frac = pen - whole;
        // The fraction is subtracted in delta because FreeType's y points up and the mask's down:
        // baseline 20.5 gives row 20 and a shift of -32/64, half a pixel lower.
        const float bwhole = std::floor(baseline), bfrac = baseline - bwhole;
        FT_Vector delta{FT_Pos(std::lround(frac * 64)), FT_Pos(std::lround(-bfrac * 64))};
        FT_Set_Transform(face, nullptr, &delta);
        if (FT_Load_Char(face, code, FT_LOAD_RENDER | FT_LOAD_NO_HINTING)) {
            // The face is shared, so a shift left behind here would also move the contours of a
            // later TextOutlines call.
            FT_Set_Transform(face, nullptr, nullptr);
            continue;
        }
        const FT_GlyphSlot g = face->glyph;
        const FT_Bitmap& bm = g->bitmap;
        // bitmap_left and bitmap_top run from the pen to the bitmap's top left corner, with top
        // counted upwards. Glyphs may lie partly or wholly off the mask; the loops clip them pixel
        // by pixel.
        const int ox = int(whole) + g->bitmap_left, oy = int(bwhole) - g->bitmap_top;
        for (unsigned row = 0; row < bm.rows; ++row) {
            const int ty = oy + int(row);
            if (ty < 0 || ty >= mask.Height())
                continue;
            for (unsigned col = 0; col < bm.width; ++col) {
                const int tx = ox + int(col);
                if (tx < 0 || tx >= mask.Width())
                    continue;
                const float v = bm.buffer[row * bm.pitch + col] / 255.f;
                // The larger coverage wins, so where neighbouring glyphs touch, the value stays
                // within 0-1 and earlier letters are not erased.
                mask.At(tx, ty) = std::max(mask.At(tx, ty), v);
            }
        }
        pen += g->advance.x / 64.f + style.tracking;
        FT_Set_Transform(face, nullptr, nullptr);
    }
}

// Puts the baseline half a cap height below cy: size 30 has capitals 21.87 high, so the baseline
// lies 10.935 lower. Descenders don't count towards the centring.
void DrawTextCentred(PictureMask& mask, const std::string& text, const TextStyle& style, float cx, float cy)
{
    const TextExtent e = MeasureText(text, style);
    const float capHeight = style.size * 0.729f;  // DejaVu's cap height per em
    DrawText(mask, text, style, cx - e.width * 0.5f, cy + capHeight * 0.5f);
}

// Scales the size by the ratio of widths: 200 pixels wide at size 40 becomes size 30 for a
// maxWidth of 150. Text that is narrow enough keeps its size.
TextStyle FitText(const std::string& text, TextStyle style, float maxWidth)
{
    const float w = MeasureText(text, style).width;
    if (w > maxWidth)
        style.size *= maxWidth / w;
    return style;
}

std::vector<TextContour> TextOutlines(const std::string& text, const TextStyle& style, int curveSteps)
{
    FT_Face face = SizedFace(style);
    std::vector<TextContour> out;
    float pen = 0.f;
    for (uint32_t code : DecodeUtf8(text)) {
        // Without FT_LOAD_NO_BITMAP a font with embedded bitmaps could return one in place of an
        // outline.
        if (FT_Load_Char(face, code, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP))
            continue;
        const FT_Outline& o = face->glyph->outline;
        auto P = [&](const FT_Vector& v) { return std::pair<float, float>{pen + v.x / 64.f, v.y / 64.f}; };
        int start = 0;
        for (int c = 0; c < o.n_contours; ++c) {
            const int end = o.contours[c];
            const int n = end - start + 1;
            TextContour contour;
            // Walk the points; conic control points between two conics imply an on-curve midpoint.
            auto on = [&](int i) { return (o.tags[start + (i % n)] & 1) != 0; };
            auto pt = [&](int i) { return P(o.points[start + (i % n)]); };
            // Starts at an on-curve point so that the first segment has a known beginning; the
            // index wraps modulo n.
            int first = 0;
            while (first < n && !on(first))
                ++first;
            std::pair<float, float> last;
            if (first == n) {  // all off-curve: start at the midpoint of the first two
                const auto a = pt(0), b = pt(1);
                last = {(a.first + b.first) / 2, (a.second + b.second) / 2};
                first = 0;
            } else {
                last = pt(first);
            }
            contour.push_back(last);
            // k counts the points used after the start, and k == n is the start again. It is not
            // stored twice: an on-curve point is skipped there, and a curve ending there drops its
            // last point.
            for (int k = 1; k <= n; ++k) {
                const int i = first + k;
                const auto p = pt(i);
                if (on(i)) {
                    if (k < n)
                        contour.push_back(p);
                    last = p;
                    continue;
                }
                const bool cubic = (o.tags[start + (i % n)] & 2) != 0;
                if (cubic) {
                    const auto c2 = pt(i + 1), e = pt(i + 2);
                    for (int s = 1; s <= curveSteps; ++s) {
                        const float t = float(s) / curveSteps, u = 1 - t;
                        contour.push_back({u * u * u * last.first + 3 * u * u * t * p.first + 3 * u * t * t * c2.first +
                                               t * t * t * e.first,
                                           u * u * u * last.second + 3 * u * u * t * p.second +
                                               3 * u * t * t * c2.second + t * t * t * e.second});
                    }
                    last = e;
                    // Skips the second control point and the end point, which this curve has used.
                    k += 2;
                    if (k >= n)
                        contour.pop_back();
                    continue;
                }
                std::pair<float, float> e = pt(i + 1);
                // Controls at (0, 8) and (8, 8) give an end point at (4, 8), and the second
                // control then opens the next curve. A real on-curve end is consumed by the ++k
                // instead.
                if (!on(i + 1))
                    e = {(p.first + e.first) / 2, (p.second + e.second) / 2};
                else
                    ++k;
                // Starts at 1 because the segment's first point is already stored; 4 steps add t =
                // 0.25, 0.5, 0.75 and 1.
                for (int s = 1; s <= curveSteps; ++s) {
                    const float t = float(s) / curveSteps, u = 1 - t;
                    contour.push_back({u * u * last.first + 2 * u * t * p.first + t * t * e.first,
                                       u * u * last.second + 2 * u * t * p.second + t * t * e.second});
                }
                last = e;
                if (k >= n)
                    contour.pop_back();  // back at the start point
            }
            if (contour.size() >= 3)
                out.push_back(std::move(contour));
            // FreeType's contours array holds the index of each contour's last point.
            start = end + 1;
        }
        pen += face->glyph->advance.x / 64.f + style.tracking;
    }
    return out;
}

}  // namespace pictures
