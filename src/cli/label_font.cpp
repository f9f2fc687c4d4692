// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/label_font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include "base/errors.h"

namespace lumirack::scan {

namespace {

// Marked [[noreturn]]: the constructor leaves through the exception it throws.
[[noreturn]] void noFont() {
    throw EFCreateError("No sans-serif font is installed to draw the time scale with");
}

// The file of the font fontconfig matches to "sans-serif", or empty.
std::string sansFontFile() {
    // A null configuration is reported to the caller as an empty file name, which the constructor
    // turns into noFont().
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) {
        return {};
    }
    std::string file;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
    if (pattern) {
        // The configuration's substitutions and then the defaults are applied to the pattern
        // before matching, as FcFontMatch expects.
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(config, pattern, &result);
        FcChar8* path = nullptr;
        // The path belongs to `match`, so it is copied into `file` before `match` is destroyed.
        if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path) {
            file = reinterpret_cast<const char*>(path);
        }
        if (match) {
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
    }
    FcConfigDestroy(config);
    return file;
}

}  // namespace

// Owns the FreeType handles. The face is freed before the library it came from, and a handle that
// was never made is skipped, so a constructor that fails partway still frees what it made.
struct LabelFont::Face {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~Face() {
        if (face) {
            FT_Done_Face(face);
        }
        if (library) {
            FT_Done_FreeType(library);
        }
    }
};

LabelFont::LabelFont(int pixels) : face_(std::make_unique<Face>()) {
    const std::string file = sansFontFile();
    // The checks stop at the first failure, so no later step runs on a null handle; every failure
    // gives the same EFCreateError.
    if (file.empty() || FT_Init_FreeType(&face_->library) != 0 ||
        FT_New_Face(face_->library, file.c_str(), 0, &face_->face) != 0 ||
        FT_Set_Pixel_Sizes(face_->face, 0, FT_UInt(pixels)) != 0) {
        noFont();
    }
}

LabelFont::~LabelFont() = default;

int32_t LabelFont::width(const std::string& text) const {
    int32_t w = 0;
    for (const char c : text) {
        if (FT_Load_Char(face_->face, FT_ULong(static_cast<unsigned char>(c)), FT_LOAD_DEFAULT) ==
            0) {
            // Each byte is looked up as a character code of its own. advance.x is in 64ths of a
            // pixel, so the shift drops the fraction: 10.75 pixels count as 10. A character that
            // fails to load adds nothing.
            w += int32_t(face_->face->glyph->advance.x >> 6);
        }
    }
    return w;
}

int32_t LabelFont::height() const {
    const FT_Size_Metrics& m = face_->face->size->metrics;
    // The descender is negative in FreeType, so an ascent of 12 px and a descender of -3 px give
    // 15.
    return int32_t((m.ascender - m.descender) >> 6);
}

void LabelFont::draw(ResultImage& image, int32_t x, int32_t y, const std::string& text) const {
    FT_Face face = face_->face;
    // `y` is the top of the line; the baseline lies one ascent below it, and each glyph's bitmap
    // starts bitmap_top rows above the baseline.
    const int32_t baseline = y + int32_t(face->size->metrics.ascender >> 6);
    int32_t pen = x;
    for (const char c : text) {
        if (FT_Load_Char(face, FT_ULong(static_cast<unsigned char>(c)), FT_LOAD_RENDER) != 0) {
            continue;
        }
        const FT_GlyphSlot g = face->glyph;
        const FT_Bitmap& b = g->bitmap;
        for (unsigned row = 0; row < b.rows; ++row) {
            const int32_t py = baseline - g->bitmap_top + int32_t(row);
            if (py < 0 || py >= image.height()) {
                continue;
            }
            for (unsigned col = 0; col < b.width; ++col) {
                const int32_t px = pen + g->bitmap_left + int32_t(col);
                if (px < 0 || px >= image.width()) {
                    continue;
                }
                // `pitch` is the number of bytes per bitmap row; each byte is the glyph's
                // coverage, from 0 to 255.
                const uint32_t cover = b.buffer[std::ptrdiff_t(row) * b.pitch + col];
                uint32_t& p = image.row(py)[px];
                uint32_t out = 0xFF000000u;
                // Red, green and blue are each scaled by (255 - cover) / 255, and alpha is made
                // opaque. Cover 255 gives black, cover 0 keeps the pixel, and a channel of 255
                // under cover 128 becomes 127.
                for (int shift : {16, 8, 0}) {
                    const uint32_t v = (p >> shift) & 0xFF;
                    out |= (v * (255 - cover) / 255) << shift;
                }
                p = out;
            }
        }
        // The pen moves only for characters that loaded, which matches the way width() counts
        // them.
        pen += int32_t(g->advance.x >> 6);
    }
}

}  // namespace lumirack::scan
