// Fonts and text: LOGFONTW resolved through fontconfig, glyphs from FreeType.  Advances are whole
// pixels and there is no kerning, so a measured extent is exactly what TextOutW moves by.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/address_sanitizer.h"
#include "platform/unicode.h"
#include "platform/win/win_internal.h"
#include "platform/win/win_text_bits.h"

#if LUMORA_ADDRESS_SANITIZER
// Fontconfig keeps pieces of its parsed configuration unreferenced for the life of the process.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
#endif

namespace
{
// Built once by get_glyph and then reused for every draw of that character. A glyph that fails to
// load keeps these defaults, so it has no advance and the drawing code passes over it.
struct glyph_record
{
    int advance_x = 0; // pixels along the baseline direction, on the surface
    int advance_y = 0;
    int left = 0; // bitmap offset from the pen position (y down)
    int top = 0;
    int width = 0;
    int rows = 0;
    // Holds width * rows bytes with no padding between rows. A mono font stores only 0 and 255
    // here.
    std::vector<uint8_t> coverage;
    std::vector<uint8_t> bits; // coverage of 128 and up, a bit a pixel, most significant first
    int bit_stride = 0;        // bytes a row of bits
};

// A face opened at one size and style, together with its rendered glyphs. The record has no
// destructor that closes the face, so whoever drops a record must call FT_Done_Face first.
struct font_instance
{
    FT_Face face = nullptr;
    std::string family;
    bool mono = false;
    bool synthetic_bold = false;
    bool synthetic_italic = false;
    // Tenths of a degree, counterclockwise; 900 runs up the surface.
    int escapement = 0;
    TEXTMETRICW metrics{};
    // Thickness of the underline in pixels, at least 1.
    int underline = 0;
    // An unordered_map keeps references to its elements valid while others are inserted, so a
    // glyph_record reference outlives later get_glyph calls. It ends when the instance itself is
    // dropped.
    std::unordered_map<char32_t, glyph_record> glyphs;
};

// The one lock covers the FreeType library, the open faces and their glyph caches. Even measuring
// needs it, because a measurement may load glyphs into the shared face and cache.
struct text_state
{
    std::mutex lock;
    FT_Library library = nullptr;
    bool ready = false;
    std::map<std::string, std::unique_ptr<font_instance>> instances;
};

text_state &text_globals()
{
    // Allocated once and left in place, so no static destructor can take the state away from code
    // that still draws while the process exits.
    static auto *s = new text_state;
    return *s;
}

// Faces the program names that Debian lacks, with metric-compatible or near stand-ins.
const char *substitute_face(const std::string &face)
{
    // The keys must be lower case, because the requested name is lowered before it is compared
    // with them. The first match wins.
    static const std::pair<const char *, const char *> table[] = {
        {"arial", "Liberation Sans"},
        {"helvetica", "Liberation Sans"},
        {"arial narrow", "Liberation Sans Narrow"},
        {"times new roman", "Liberation Serif"},
        {"times", "Liberation Serif"},
        {"courier new", "Liberation Mono"},
        {"courier", "Liberation Mono"},
        {"calibri", "Carlito"},
        {"segoe ui", "DejaVu Sans"},
        {"tahoma", "DejaVu Sans"},
        {"verdana", "DejaVu Sans"},
        {"ms shell dlg", "DejaVu Sans"},
        {"ms shell dlg 2", "DejaVu Sans"},
        {"ms sans serif", "DejaVu Sans"},
        {"microsoft sans serif", "DejaVu Sans"},
        {"system", "DejaVu Sans"},
        {"consolas", "DejaVu Sans Mono"},
        {"lucida console", "DejaVu Sans Mono"},
        {"fixedsys", "DejaVu Sans Mono"},
        {"terminal", "DejaVu Sans Mono"},
        {"georgia", "DejaVu Serif"},
        {"cambria", "DejaVu Serif"},
        {"", "DejaVu Sans"},
    };
    std::string lower = face;
    // The cast matters: tolower is undefined for negative values, and the bytes of a UTF-8 name
    // outside ASCII are negative where char is signed.
    for (char &c : lower)
        c = (char)std::tolower((unsigned char)c);
    for (const auto &[from, to] : table)
    {
        if (lower == from)
            return to;
    }
    // Null tells open_instance to ask fontconfig for the face under its own name.
    return nullptr;
}

// The sign of lfHeight picks the meaning in open_instance: -11 asks for an em of 11 pixels, while
// 12 asks for a whole cell, ascent plus descent, of 12 pixels. An index without a case gets the
// bold 16 pixel System face.
LOGFONTW stock_logfont(int index)
{
    LOGFONTW lf{};
    const char16_t *face = u"System";
    switch (index)
    {
    case DEFAULT_GUI_FONT:
        lf.lfHeight = -11;
        lf.lfWeight = FW_NORMAL;
        face = u"MS Shell Dlg";
        break;
    case ANSI_VAR_FONT:
        lf.lfHeight = 12;
        lf.lfWeight = FW_NORMAL;
        face = u"MS Sans Serif";
        break;
    case OEM_FIXED_FONT:
    case ANSI_FIXED_FONT:
    case SYSTEM_FIXED_FONT:
        lf.lfHeight = 12;
        lf.lfWeight = FW_NORMAL;
        lf.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
        face = u"Courier New";
        break;
    default: // SYSTEM_FONT, DEVICE_DEFAULT_FONT
        lf.lfHeight = 16;
        lf.lfWeight = FW_BOLD;
        break;
    }
    lf.lfCharSet = DEFAULT_CHARSET;
    // Stopping at LF_FACESIZE - 1 leaves the last element at the zero from the initialiser, so the
    // name stays terminated.
    for (int i = 0; face[i] && i < LF_FACESIZE - 1; i++)
        lf.lfFaceName[i] = face[i];
    return lf;
}

bool is_stock_font(HGDIOBJ o, int *index)
{
    // Stock objects are taken to be 20 records in a row starting at object 0, so a handle's
    // distance from the first is its stock index. The range test comes before kind is read, which
    // keeps a handle from elsewhere from being dereferenced here.
    HGDIOBJ first = (HGDIOBJ)GetStockObject(0);
    if (!o || !first || o < first || o >= first + 20)
        return false;
    int i = (int)(o - first);
    if (o->kind != 3)
        return false;
    *index = i;
    return true;
}

// The LOGFONTW of a font handle; false when it is not a live font.
bool font_logfont(HFONT font, LOGFONTW *lf)
{
    int stock;
    // A null font stands for the system font and is not an error.
    if (!font)
    {
        *lf = stock_logfont(SYSTEM_FONT);
        return true;
    }
    if (is_stock_font(font, &stock))
    {
        *lf = stock_logfont(stock);
        return true;
    }
    // Membership is tested first so that kind is read only from a record that still exists; a
    // deleted font's handle fails the count and is never followed.
    if (!gdi_objects().count(font) || font->kind != 3)
        return false;
    *lf = font->logfont;
    return true;
}

std::string face_name_utf8(const LOGFONTW &lf)
{
    std::u16string name;
    // The bound is needed as well as the zero test, because a name may fill the array without a
    // terminator.
    for (int i = 0; i < LF_FACESIZE && lf.lfFaceName[i]; i++)
        name.push_back(lf.lfFaceName[i]);
    return utf16_to_utf8(name);
}

// Call with the lock held. The ready flag is set only after both libraries start, so a failed
// start is tried again by the next caller.
bool ensure_ready(text_state &s)
{
    if (s.ready)
        return true;
    if (!FcInit() || FT_Init_FreeType(&s.library))
        return false;
    s.ready = true;
    return true;
}

// The font file for a family, weight and slant; reports whether the match has them.
bool match_font(const std::string &family, int weight, bool italic, std::string *path, int *index, std::string *found,
                bool *is_bold, bool *is_italic)
{
    FcPattern *pattern = FcPatternCreate();
    if (!pattern)
        return false;
    FcPatternAddString(pattern, FC_FAMILY, (const FcChar8 *)family.c_str());
    // A weight of 0 means no preference and is matched as normal. FcWeightFromOpenType turns the
    // 100 to 900 scale of LOGFONTW into fontconfig's own scale, so 400 becomes FC_WEIGHT_REGULAR.
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight ? weight : FW_NORMAL));
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // FcFontMatch expects both substitutions to have been made, the configuration's rules first
    // and then the defaults for whatever is still unset.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern *match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        return false;
    // Strings read from a pattern belong to it, so file and name are copied into the caller's
    // strings before match is destroyed at the end.
    FcChar8 *file = nullptr;
    FcChar8 *name = nullptr;
    // These defaults stand when the matched font does not state its index, weight or slant.
    int id = 0, w = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
    bool ok = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch;
    if (ok)
    {
        *path = (const char *)file;
        FcPatternGetInteger(match, FC_INDEX, 0, &id);
        *index = id;
        if (FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch)
            *found = (const char *)name;
        FcPatternGetInteger(match, FC_WEIGHT, 0, &w);
        FcPatternGetInteger(match, FC_SLANT, 0, &slant);
        *is_bold = w >= FC_WEIGHT_DEMIBOLD;
        *is_italic = slant != FC_SLANT_ROMAN;
    }
    FcPatternDestroy(match);
    return ok;
}

// Rounds to the nearest whole number with halves away from zero, for a positive b: 7 / 2 gives (7
// + 1) / 2 = 4, and -7 / 2 gives (-7 - 1) / 2 = -4.
long round_div(long a, long b)
{
    return (a >= 0 ? a + b / 2 : a - b / 2) / b;
}

// Matches a font file, opens it, works out the metrics in pixels and sets the size and transform
// that get_glyph later relies on. The caller owns the result. Null means that no font matched, the
// file did not open or the size was refused.
font_instance *open_instance(text_state &s, const LOGFONTW &lf)
{
    std::string face = face_name_utf8(lf);
    const char *sub = substitute_face(face);
    std::string family = sub ? sub : face;
    bool want_bold = lf.lfWeight >= FW_SEMIBOLD;
    std::string path, found;
    int index = 0;
    bool is_bold = false, is_italic = false;
    if (!match_font(family, lf.lfWeight, lf.lfItalic != 0, &path, &index, &found, &is_bold, &is_italic))
        return nullptr;
    // A face fontconfig does not know falls back to its default; prefer ours.
    if (!sub && found != family && !face.empty())
    {
        // The result can be ignored: match_font writes its outputs only on success, so if this
        // second search fails the first match is still in place and is used.
        match_font("DejaVu Sans", lf.lfWeight, lf.lfItalic != 0, &path, &index, &found, &is_bold, &is_italic);
    }
    auto f = std::make_unique<font_instance>();
    // From here on each failing return must close the face itself, since the unique_ptr frees only
    // the record.
    if (FT_New_Face(s.library, path.c_str(), index, &f->face))
        return nullptr;
    FT_Face ft = f->face;
    f->family = found;
    f->mono = lf.lfQuality == NONANTIALIASED_QUALITY;
    // Bold and slant are imitated only when they were asked for and the matched file lacks them,
    // so a real bold or italic face is not thickened or slanted twice.
    f->synthetic_bold = want_bold && !is_bold;
    f->synthetic_italic = lf.lfItalic && !is_italic;
    // Whole turns drop out: 3600 becomes 0 and takes the straight-text paths, and 4500 becomes
    // 900.
    f->escapement = lf.lfEscapement % 3600;

    // A face without a scalable em reports 0 units; the fallback keeps the divisions below
    // defined.
    long upem = ft->units_per_EM ? ft->units_per_EM : 2048;
    // FreeType gives the descender as a negative number below the baseline, whereas the metrics
    // here count it as a positive depth.
    long win_ascent = ft->ascender, win_descent = -ft->descender, avg = 0, line_gap = 0;
    if (auto *os2 = (TT_OS2 *)FT_Get_Sfnt_Table(ft, FT_SFNT_OS2))
    {
        // The Windows ascent and descent define the cell when the font has them. If both are zero,
        // the face's general values set above remain.
        if (os2->usWinAscent + os2->usWinDescent > 0)
        {
            win_ascent = os2->usWinAscent;
            win_descent = os2->usWinDescent;
        }
        avg = os2->xAvgCharWidth;
    }
    // External leading is what the hhea line spacing has beyond the cell. With ascender 1900,
    // descender -500, gap 100 and a cell of 1900 + 500, it is 2500 - 2400 = 100 units; a negative
    // result counts as none.
    if (auto *hhea = (TT_HoriHeader *)FT_Get_Sfnt_Table(ft, FT_SFNT_HHEA))
        line_gap = std::max<long>(0, hhea->Ascender - hhea->Descender + hhea->Line_Gap - win_ascent - win_descent);
    long cell_units = std::max<long>(1, win_ascent + win_descent);

    TEXTMETRICW &tm = f->metrics;
    long height = lf.lfHeight ? std::labs((long)lf.lfHeight) : 16;
    // One-bit text is drawn at four times its final size, so it may be far taller than screen
    // text; above its limit it is refused rather than drawn smaller than asked.
    const long height_limit = f->mono ? text_bits_height_limit : 4096;
    if (f->mono && height > height_limit)
    {
        FT_Done_Face(ft);
        return nullptr;
    }
    height = std::min(height, height_limit);
    long ppem;
    // A positive height is the whole cell, so the em comes out smaller. With height 16, 2048 units
    // an em, ascent 1854 and descent 434, the cell is 2288 units: ppem is 14 and tmAscent 13. The
    // descent is what remains, 3, rather than rounded by itself, so that the two always add up to
    // the height asked for.
    if (lf.lfHeight > 0)
    {
        ppem = std::max<long>(1, round_div(height * upem, cell_units));
        tm.tmHeight = (LONG)height;
        tm.tmAscent = (LONG)round_div(height * win_ascent, cell_units);
        tm.tmDescent = tm.tmHeight - tm.tmAscent;
    }
    else
    {
        // A negative or zero height gives the em, and the cell grows around it. With the same
        // font, 11 pixels give an ascent of 10 and a descent of 2, so tmHeight is 12 and the
        // internal leading 1.
        ppem = height;
        tm.tmAscent = (LONG)round_div(ppem * win_ascent, upem);
        tm.tmDescent = (LONG)round_div(ppem * win_descent, upem);
        tm.tmHeight = tm.tmAscent + tm.tmDescent;
    }
    tm.tmInternalLeading = std::max<LONG>(0, tm.tmHeight - (LONG)ppem);
    tm.tmExternalLeading = (LONG)round_div(ppem * line_gap, upem);
    long x_ppem = ppem;
    long avg_px = avg ? round_div(ppem * avg, upem) : 0;
    // A width asks for an average character width and stretches the face sideways only. With
    // lfWidth 8, 2048 units an em and an average of 1024 units, x_ppem is 16 whatever ppem is.
    // Without a width, or without a known average, the natural proportions stay.
    if (lf.lfWidth > 0 && avg > 0)
    {
        x_ppem = std::clamp<long>(round_div((long)lf.lfWidth * upem, avg), 1, height_limit);
        avg_px = lf.lfWidth;
    }
    if (FT_Set_Pixel_Sizes(ft, (FT_UInt)x_ppem, (FT_UInt)ppem))
    {
        FT_Done_Face(ft);
        return nullptr;
    }
    // With no average width in the font, the letter x stands in for it. The pixel size must
    // already be set, and the transform not yet, or the advance would be in the wrong scale or
    // turned. Advances are in 64ths of a pixel: 480 gives (480 + 32) >> 6 = 8.
    if (!avg_px)
    {
        if (!FT_Load_Char(ft, 'x', FT_LOAD_DEFAULT))
            avg_px = (ft->glyph->advance.x + 32) >> 6;
    }
    // get_glyph adds one pixel to the step of a thickened glyph, and the average has to agree with
    // it.
    if (f->synthetic_bold)
        avg_px += 1;
    tm.tmAveCharWidth = (LONG)std::max<long>(1, avg_px);
    tm.tmMaxCharWidth = (LONG)std::max<long>(tm.tmAveCharWidth, round_div(x_ppem * ft->max_advance_width, upem));
    // Reports the weight that was asked for, even where the matched face has another one.
    tm.tmWeight = lf.lfWeight ? lf.lfWeight : FW_NORMAL;
    tm.tmOverhang = 0;
    tm.tmDigitizedAspectX = tm.tmDigitizedAspectY = 96;
    tm.tmFirstChar = 0x20;
    tm.tmLastChar = 0xFFFC;
    tm.tmDefaultChar = 0x1F;
    tm.tmBreakChar = 0x20;
    tm.tmItalic = lf.lfItalic;
    tm.tmUnderlined = lf.lfUnderline;
    tm.tmStruckOut = lf.lfStrikeOut;
    // Bit 0 set means variable pitch; bit 2 a vector font.
    tm.tmPitchAndFamily = (BYTE)((FT_IS_FIXED_WIDTH(ft) ? 0 : 1) | 4 | 2);
    tm.tmCharSet = lf.lfCharSet;
    // One pixel for each 14 of the em, rounded: 16 gives 1 and 28 gives 2.
    f->underline = std::max<LONG>(1, (LONG)round_div(ppem, 14));

    if (f->escapement || f->synthetic_italic)
    {
        double a = f->escapement * M_PI / 1800.0;
        double c = std::cos(a), sn = std::sin(a);
        double shear = f->synthetic_italic ? 0.2 : 0.0;
        // Rotation times shear, in FreeType's y-up space.
        FT_Matrix m;
        // FreeType takes the matrix in 16.16 fixed point, where 65536 is 1. An upright synthetic
        // italic gives xx 65536, xy 13107, yx 0 and yy 65536; a plain 900 escapement gives xx 0,
        // xy -65536, yx 65536 and yy 0.
        m.xx = (FT_Fixed)std::lround(c * 65536);
        m.xy = (FT_Fixed)std::lround((c * shear - sn) * 65536);
        m.yx = (FT_Fixed)std::lround(sn * 65536);
        m.yy = (FT_Fixed)std::lround((sn * shear + c) * 65536);
        // The transform stays with the face and is applied to every glyph loaded from now on,
        // which is why get_glyph does no turning of the outline itself.
        FT_Set_Transform(ft, &m, nullptr);
    }
    return f.release();
}

// Builds the cache key from the raw bytes of a normalised copy, so requests that differ only in
// the cleared fields share one open face. Underline, strike-out, weight and escapement stay in the
// key because the instance's metrics or glyphs carry them.
std::string instance_key(const LOGFONTW &lf)
{
    LOGFONTW k = lf;
    k.lfOrientation = 0;
    k.lfOutPrecision = k.lfClipPrecision = k.lfPitchAndFamily = 0;
    k.lfCharSet = 0;
    // Only two kinds of rendering exist here, one-bit and smoothed, so every other quality folds
    // into one value.
    if (k.lfQuality != NONANTIALIASED_QUALITY)
        k.lfQuality = 0;
    bool end = false;
    for (WCHAR &c : k.lfFaceName)
    {
        // Once the terminator is met the rest of the array is zeroed too; otherwise leftover
        // characters after it would make equal names look different. Only ASCII letters are
        // lowered.
        end |= c == 0;
        c = end ? 0 : (c < 128 ? (WCHAR)std::tolower(c) : c);
    }
    // The explicit length is needed because the bytes contain zeros, which would otherwise end the
    // string early.
    return std::string((const char *)&k, sizeof k);
}

// Under the lock.
font_instance *get_instance(text_state &s, const LOGFONTW &lf)
{
    if (!ensure_ready(s))
        return nullptr;
    std::string key = instance_key(lf);
    auto it = s.instances.find(key);
    if (it != s.instances.end())
        return it->second.get();
    // At 256 instances the whole cache is emptied, which makes every font_instance pointer and
    // glyph reference handed out before invalid. Callers therefore fetch an instance under the
    // lock, use it, and keep nothing once the lock is released.
    if (s.instances.size() >= 256)
    {
        // Destroying the records does not close their faces, so this has to run before clear.
        for (auto &[k, f] : s.instances)
            FT_Done_Face(f->face);
        s.instances.clear();
    }
    font_instance *f = open_instance(s, lf);
    // A failure is not cached, so the next request for the same font tries to open it again.
    if (!f)
        return nullptr;
    s.instances[key].reset(f);
    return f;
}

// Picks the instance for a DC's selected font, with the system font standing in when the handle is
// no longer live. Call with the lock held.
font_instance *get_dc_instance(text_state &s, dc_record *dc)
{
    LOGFONTW lf;
    if (!font_logfont(dc->font, &lf))
        lf = stock_logfont(SYSTEM_FONT);
    // A monochrome bitmap can show no grey: its text is drawn from 1-bit glyphs.
    if (dc->kind == dc_memory && dc->bitmap && dc->bitmap->bits_per_pixel == 1)
        lf.lfQuality = NONANTIALIASED_QUALITY;
    return get_instance(s, lf);
}

const glyph_record &get_glyph(font_instance *f, char32_t ch)
{
    auto it = f->glyphs.find(ch);
    if (it != f->glyphs.end())
        return it->second;
    // The entry is made before loading, so a glyph that fails to load or render is remembered as
    // blank and not tried again. When only the rendering fails, the advance is already set and the
    // pen still moves.
    glyph_record &g = f->glyphs[ch];
    FT_Face ft = f->face;
    // A character the font lacks maps to index 0, the font's missing-glyph shape, and is drawn as
    // that.
    FT_UInt index = FT_Get_Char_Index(ft, ch);
    // The target chooses the hinting to suit the later rendering mode. Embedded bitmaps are
    // refused because thickening and the transform work on outlines.
    FT_Int32 load = f->mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_LIGHT;
    if (FT_Load_Glyph(ft, index, load | FT_LOAD_NO_BITMAP))
        return g;
    FT_GlyphSlot slot = ft->glyph;
    // The advance along the baseline, rounded before turning so every direction uses the same
    // whole-pixel step as the extent.
    long step = (slot->linearHoriAdvance + 0x8000) >> 16;
    // The slot's advance is turned along with the glyph, so for vertical text its x part would be
    // about zero; linearHoriAdvance, in 16.16 pixels, is not turned. Upright text can use the
    // scaled advance, which is in 64ths of a pixel.
    if (!f->escapement && !f->synthetic_italic)
        step = (slot->advance.x + 32) >> 6;
    if (f->synthetic_bold && slot->format == FT_GLYPH_FORMAT_OUTLINE)
    {
        // The strength of 64 is one pixel in outline units, matched by the extra pixel of step. It
        // must come before FT_Render_Glyph, which replaces the outline with a bitmap.
        FT_Outline_Embolden(&slot->outline, 64);
        step += 1;
    }
    double a = f->escapement * M_PI / 1800.0;
    // The surface's y runs downward, so the vertical part is negated: a step of 8 at 900 gives
    // advance_x 0 and advance_y -8, moving the pen up.
    g.advance_x = (int)std::lround(step * std::cos(a));
    g.advance_y = -(int)std::lround(step * std::sin(a));
    if (FT_Render_Glyph(slot, f->mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL))
        return g;
    const FT_Bitmap &bm = slot->bitmap;
    g.left = slot->bitmap_left;
    // FreeType counts bitmap_top upward from the baseline, so a glyph reaching 10 pixels above it
    // gets top -10.
    g.top = -slot->bitmap_top;
    g.width = (int)bm.width;
    g.rows = (int)bm.rows;
    g.coverage.resize((size_t)g.width * g.rows);
    // One-bit drawings OR whole bytes of the bits rather than test each pixel.
    g.bit_stride = (g.width + 7) / 8;
    g.bits.assign((size_t)g.bit_stride * g.rows, 0);
    // Masks the unused low bits of a row's last byte. A width of 10 has a stride of 2 with 2
    // pixels in the last byte, and 0xFF00 >> 2 leaves 0xC0 in the low byte; a width of 8 shifts by
    // 8 and keeps all of 0xFF.
    const uint8_t tail = (uint8_t)(0xFF00 >> (g.width - (g.bit_stride - 1) * 8));
    for (int y = 0; y < g.rows; y++)
    {
        // FreeType may pad its rows, so the source steps by pitch while the two copies are packed
        // to their own strides.
        const uint8_t *src = bm.buffer + (ptrdiff_t)y * bm.pitch;
        uint8_t *dst = g.coverage.data() + (size_t)y * g.width;
        uint8_t *bits = g.bits.data() + (size_t)y * g.bit_stride;
        if (bm.pixel_mode == FT_PIXEL_MODE_MONO)
        {
            for (int x = 0; x < g.width; x++)
                dst[x] = (src[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
            if (g.bit_stride)
            {
                // Both sides are packed most significant bit first, so whole bytes can be copied.
                // Clearing the padding afterwards keeps stray bits from being ORed into the pixels
                // to the right of the glyph.
                std::memcpy(bits, src, (size_t)g.bit_stride);
                bits[g.bit_stride - 1] &= tail;
            }
        }
        else
        {
            std::memcpy(dst, src, (size_t)g.width);
            for (int x = 0; x < g.width; x++)
                if (dst[x] >= 128)
                    bits[x >> 3] |= (uint8_t)(0x80 >> (x & 7));
        }
    }
    return g;
}

// UTF-16 units into code points (lone surrogates kept as they are).
std::u32string code_points(const char16_t *text, int count)
{
    std::u32string out;
    // The count must not be negative here; callers either reject such counts or resolve them
    // through text_length first.
    out.reserve((size_t)count);
    for (int i = 0; i < count; i++)
    {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
        {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600. The extra increment skips the second half.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            i++;
        }
        out.push_back(c);
    }
    return out;
}

// A negative count means the text ends at its first zero. Null text counts as empty.
int text_length(const char16_t *text, int count)
{
    if (!text)
        return 0;
    if (count >= 0)
        return count;
    int n = 0;
    while (text[n])
        n++;
    return n;
}

long measure(font_instance *f, const std::u32string &text)
{
    long width = 0;
    for (char32_t c : text)
    {
        const glyph_record &g = get_glyph(f, c);
        // Recovers the step along the baseline from its two rounded parts, just as walk_line does,
        // so the extent and the pen agree. A step of 10 at 45 degrees is stored as 7 and -7, whose
        // length 9.9 rounds back to 10.
        width += (long)std::lround(std::hypot(g.advance_x, g.advance_y));
    }
    return width;
}

// The length of a line in pixels along its baseline, for straight and turned text alike. Straight
// text sums advance_x directly, matching the step walk_line takes in that case.
long measure_straight(font_instance *f, const std::u32string &text)
{
    if (!f->escapement)
    {
        long width = 0;
        for (char32_t c : text)
            width += get_glyph(f, c).advance_x;
        return width;
    }
    return measure(f, text);
}

uint32_t text_pixel_of(COLORREF c)
{
    // COLORREF keeps red in the low byte, while surface pixels keep blue there with alpha on top:
    // 0x0000FF, pure red, becomes 0xFFFF0000.
    return 0xFF000000u | ((uint32_t)GetRValue(c) << 16) | ((uint32_t)GetGValue(c) << 8) | GetBValue(c);
}

// The clip rectangles must lie inside the surface, since rows are written without further checks;
// surface_clip provides that.
void fill_clipped(surface_record *s, const std::vector<RECT> &clip, RECT r, COLORREF color)
{
    uint32_t px = text_pixel_of(color);
    for (const RECT &c : clip)
    {
        RECT i;
        if (!IntersectRect(&i, &c, &r))
            continue;
        for (int y = i.top; y < i.bottom; y++)
        {
            uint32_t *row = s->pixels.data() + (size_t)y * s->width;
            std::fill(row + i.left, row + i.right, px);
        }
    }
}

// Blends one glyph's coverage in the text colour at surface position (x, y), inside clip.
void blend_glyph(surface_record *s, const std::vector<RECT> &clip, const glyph_record &g, int x, int y, COLORREF color)
{
    if (g.coverage.empty())
        return;
    RECT box{x + g.left, y + g.top, x + g.left + g.width, y + g.top + g.rows};
    uint32_t cr = GetRValue(color), cg = GetGValue(color), cb = GetBValue(color);
    // The rectangles must not overlap, or partly covered pixels in the shared area would be
    // blended twice and come out too strong.
    for (const RECT &c : clip)
    {
        RECT i;
        if (!IntersectRect(&i, &c, &box))
            continue;
        for (int py = i.top; py < i.bottom; py++)
        {
            uint32_t *row = s->pixels.data() + (size_t)py * s->width;
            // Shifted back by box.left so that cov can be indexed with the surface x, in step with
            // row.
            const uint8_t *cov = g.coverage.data() + (size_t)(py - box.top) * g.width - box.left;
            for (int px = i.left; px < i.right; px++)
            {
                uint32_t a = cov[px];
                if (!a)
                    continue;
                uint32_t d = row[px];
                if (a == 255)
                {
                    row[px] = 0xFF000000u | (cr << 16) | (cg << 8) | cb;
                    continue;
                }
                uint32_t dr = (d >> 16) & 0xFF, dg = (d >> 8) & 0xFF, db = d & 0xFF;
                // A weighted mean with 127 added for rounding, so results stay within 0 to 255.
                // White text over black at coverage 128 gives (0 + 255 * 128 + 127) / 255 = 128.
                dr = (dr * (255 - a) + cr * a + 127) / 255;
                dg = (dg * (255 - a) + cg * a + 127) / 255;
                db = (db * (255 - a) + cb * a + 127) / 255;
                row[px] = 0xFF000000u | (dr << 16) | (dg << 8) | db;
            }
        }
    }
}

// The DC's clip on the surface, narrowed to an optional logical rectangle.
std::vector<RECT> surface_clip(dc_record *dc, const RECT *limit)
{
    std::vector<RECT> out;
    // Reads the surface, so the DC must have one; draw_line checks that before calling.
    RECT bounds{0, 0, dc->surface->width, dc->surface->height};
    RECT lim = bounds;
    if (limit)
    {
        // The limit arrives in logical coordinates and is moved by the DC's origin, whereas the
        // DC's clip rectangles are used as surface coordinates already. If the limit misses the
        // surface, lim becomes empty and so does the result.
        lim = *limit;
        OffsetRect(&lim, dc->origin.x, dc->origin.y);
        IntersectRect(&lim, &lim, &bounds);
    }
    for (const RECT &c : dc->clip.rects)
    {
        RECT i;
        if (IntersectRect(&i, &c, &lim))
            out.push_back(i);
    }
    return out;
}

// The pen walk of a line whose cell's top left is at surface (sx, sy): put(glyph, x, y) for each
// glyph at its pen position; true with the underline's rectangle when one is drawn.  underline_at
// marks one character (DrawTextW's '&' prefix), -1 for none.
template<typename put_glyph>
bool walk_line(font_instance *f, const std::u32string &text, int sx, int sy, int underline_at, put_glyph put,
               RECT *underline)
{
    const TEXTMETRICW &tm = f->metrics;
    double a = f->escapement * M_PI / 1800.0;
    double c = std::cos(a), sn = std::sin(a);
    // The baseline origin: the cell's top left turned with the text.
    int bx = sx + (int)std::lround(tm.tmAscent * sn);
    int by = sy + (int)std::lround(tm.tmAscent * c);
    int px = bx, py = by;
    long under_from = -1, under_to = -1;
    long along = 0;
    for (size_t i = 0; i < text.size(); i++)
    {
        const glyph_record &g = get_glyph(f, text[i]);
        put(g, px, py);
        int step = f->escapement ? (int)std::lround(std::hypot(g.advance_x, g.advance_y)) : g.advance_x;
        if ((int)i == underline_at || f->metrics.tmUnderlined)
        {
            // An underlined font starts the line at its first glyph and lets it grow with each
            // step; a marked character starts it at its own position.
            if (under_from < 0 || (int)i == underline_at)
                under_from = along;
            under_to = along + step;
        }
        along += step;
        // The position is worked out anew from the whole distance, so rounding errors do not pile
        // up. Ten steps of 10 at 45 degrees end at 71, where adding a rounded 7 each time would
        // end at 70.
        px = bx + (int)std::lround(along * c);
        py = by - (int)std::lround(along * sn);
    }
    // The underline is a plain rectangle, so turned text gets none, and the caller's rectangle is
    // left unset whenever this returns false.
    if (under_from < 0 || f->escapement != 0)
        return false;
    // Half the descent below the baseline, but at least one pixel, so the line does not sit on the
    // baseline itself.
    int uy = by + std::max(1, tm.tmDescent / 2);
    *underline = RECT{bx + (int)under_from, uy, bx + (int)under_to, uy + f->underline};
    return true;
}

// Draws a line of code points with its cell top left at logical (x, y).  underline_at marks one
// character (DrawTextW's '&' prefix), -1 for none.
void draw_line(dc_record *dc, font_instance *f, const std::u32string &text, int x, int y, const RECT *limit,
               int underline_at)
{
    if (!dc->surface || text.empty())
        return;
    std::vector<RECT> clip = surface_clip(dc, limit);
    if (clip.empty())
        return;
    const TEXTMETRICW &tm = f->metrics;
    int sx = x + dc->origin.x, sy = y + dc->origin.y;
    // The background goes down before the glyphs, which blend against it. At 900 the text climbs
    // from sy, so the cell reaches upward by the extent and is tmHeight wide.
    if (dc->background_mode == OPAQUE)
    {
        long extent = measure_straight(f, text);
        RECT cell;
        if (f->escapement == 0)
            cell = RECT{sx, sy, sx + (int)extent, sy + tm.tmHeight};
        else if (f->escapement == 900)
            cell = RECT{sx, sy - (int)extent, sx + tm.tmHeight, sy};
        else
            cell = RECT{0, 0, 0, 0}; // other angles draw no background
        fill_clipped(dc->surface, clip, cell, dc_device_color(dc, dc->background_color));
    }
    const COLORREF color = dc_device_color(dc, dc->text_color);
    RECT underline;
    if (walk_line(
            f, text, sx, sy, underline_at,
            [&](const glyph_record &g, int px, int py) { blend_glyph(dc->surface, clip, g, px, py, color); },
            &underline))
        fill_clipped(dc->surface, clip, underline, color);
}

// Sets the pixels of r in one-bit rows, clipped to width x height.
void set_bits_clipped(uint8_t *const *rows, int width, int height, RECT r)
{
    for (int y = std::max<int>(r.top, 0); y < std::min<int>(r.bottom, height); y++)
        for (int x = std::max<int>(r.left, 0); x < std::min<int>(r.right, width); x++)
            rows[y][x >> 3] |= (uint8_t)(0x80 >> (x & 7));
}

// ORs a glyph's bits into one-bit rows with its pen position at (x, y), clipped to width x height.
void or_glyph_bits(const glyph_record &g, int x, int y, uint8_t *const *rows, int width, int height)
{
    if (g.bits.empty())
        return;
    const int left = x + g.left, top = y + g.top;
    // Rows outside the target are cut here for every glyph, so the loops below only have to care
    // about the horizontal edges.
    const int first = std::max(0, -top), last = std::min(g.rows, height - top);
    // Whole bytes may be combined only when the glyph lies fully inside the width. One that
    // crosses an edge goes pixel by pixel, since its bytes could fall outside the row.
    const bool whole_width = left >= 0 && left + g.width <= width;
    const int shift = left & 7;
    for (int r = first; r < last; r++)
    {
        const uint8_t *src = g.bits.data() + (size_t)r * g.bit_stride;
        uint8_t *row = rows[top + r];
        if (!whole_width)
        {
            for (int i = std::max(0, -left); i < std::min(g.width, width - left); i++)
                if (src[i >> 3] & (0x80 >> (i & 7)))
                    row[(left + i) >> 3] |= (uint8_t)(0x80 >> ((left + i) & 7));
            continue;
        }
        uint8_t *dst = row + (left >> 3);
        if (!shift)
        {
            for (int k = 0; k < g.bit_stride; k++)
                dst[k] |= src[k];
            continue;
        }
        // A carry holds only the glyph's own bits, so a byte past the width is never touched.
        unsigned carry = 0;
        for (int k = 0; k < g.bit_stride; k++)
        {
            // Each source byte straddles two target bytes. With a shift of 3, 0xFF puts 0x1F in
            // the first and carries 0xE0 into the next.
            dst[k] |= (uint8_t)(carry | (src[k] >> shift));
            carry = (unsigned)(src[k] << (8 - shift)) & 0xFFu;
        }
        // Skipping an empty carry is what keeps the write inside the row: a carry with bits set
        // holds pixels within the width, but an empty one may belong to a byte past the row's end.
        // This depends on get_glyph having cleared the padding bits.
        if (carry)
            dst[g.bit_stride] |= (uint8_t)carry;
    }
}

// Writes no terminator, so lf must arrive zeroed. Names of LF_FACESIZE units or more are refused,
// which leaves room for the zero.
bool copy_font_name(const std::string &family, LOGFONTW *lf)
{
    std::u16string name = utf8_to_utf16(family);
    if (name.empty() || name.size() >= LF_FACESIZE)
        return false;
    std::copy(name.begin(), name.end(), lf->lfFaceName);
    return true;
}
} // namespace

HFONT CreateFontIndirectW(const LOGFONTW *logfont)
{
    if (!logfont)
        return nullptr;
    // Only the description is stored. No font file is opened until a DC using the handle is
    // measured or drawn, so an unknown face does not fail here.
    gdi_object_record *f = new gdi_object_record;
    f->kind = 3;
    f->logfont = *logfont;
    // The caller's name may fill the array, so the last unit is forced to zero.
    f->logfont.lfFaceName[LF_FACESIZE - 1] = 0;
    gdi_objects().insert(f);
    return f;
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strike_out, DWORD char_set, DWORD out_precision, DWORD clip_precision, DWORD quality,
                  DWORD pitch_and_family, LPCWSTR face_name)
{
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    lf.lfItalic = (BYTE)italic;
    lf.lfUnderline = (BYTE)underline;
    lf.lfStrikeOut = (BYTE)strike_out;
    lf.lfCharSet = (BYTE)char_set;
    lf.lfOutPrecision = (BYTE)out_precision;
    lf.lfClipPrecision = (BYTE)clip_precision;
    lf.lfQuality = (BYTE)quality;
    lf.lfPitchAndFamily = (BYTE)pitch_and_family;
    // A null face name leaves the name empty, and a long one is cut to LF_FACESIZE - 1 units with
    // the terminator kept from the zeroed structure.
    for (int i = 0; face_name && face_name[i] && i < LF_FACESIZE - 1; i++)
        lf.lfFaceName[i] = face_name[i];
    return CreateFontIndirectW(&lf);
}

int GetObjectW(HGDIOBJ object, int size, void *buffer)
{
    LOGFONTW lf;
    // The handle is confirmed as live before its kind is read. Kind 4 is answered by the bitmap
    // code, kind 3 by the font path below, and other kinds give 0.
    if (object && is_gdi_object(object) && object->kind == 4)
        return get_bitmap_object(object, size, buffer);
    if (!object || !is_gdi_object(object) || object->kind != 3 || !font_logfont(object, &lf))
        return 0;
    if (!buffer)
        return (int)sizeof(LOGFONTW);
    // A short buffer gets the leading part of the structure, a negative size copies nothing, and a
    // large one is not filled past the structure. The return value is the number of bytes copied.
    int n = std::clamp(size, 0, (int)sizeof(LOGFONTW));
    std::memcpy(buffer, &lf, (size_t)n);
    return n;
}

COLORREF SetTextColor(HDC hdc, COLORREF color)
{
    dc_record *dc = get_dc(hdc);
    if (!dc)
        return CLR_INVALID;
    COLORREF old = dc->text_color;
    // Only the three colour bytes are kept; the top byte of the argument is dropped.
    dc->text_color = color & 0xFFFFFF;
    return old;
}

COLORREF GetTextColor(HDC hdc)
{
    dc_record *dc = get_dc(hdc);
    return dc ? dc->text_color : CLR_INVALID;
}

COLORREF SetBkColor(HDC hdc, COLORREF color)
{
    dc_record *dc = get_dc(hdc);
    if (!dc)
        return CLR_INVALID;
    COLORREF old = dc->background_color;
    dc->background_color = color & 0xFFFFFF;
    return old;
}

COLORREF GetBkColor(HDC hdc)
{
    dc_record *dc = get_dc(hdc);
    return dc ? dc->background_color : CLR_INVALID;
}

int SetBkMode(HDC hdc, int mode)
{
    dc_record *dc = get_dc(hdc);
    // An unknown mode is refused and the current one stays. Zero reports failure.
    if (!dc || (mode != TRANSPARENT && mode != OPAQUE))
        return 0;
    int old = dc->background_mode;
    dc->background_mode = mode;
    return old;
}

int GetBkMode(HDC hdc)
{
    dc_record *dc = get_dc(hdc);
    return dc ? dc->background_mode : 0;
}

BOOL GetTextMetricsW(HDC hdc, TEXTMETRICW *metrics)
{
    dc_record *dc = get_dc(hdc);
    if (!dc || !metrics)
        return FALSE;
    text_state &s = text_globals();
    // Held until the metrics are copied out, because another thread asking for a font could empty
    // the cache and free this instance.
    std::lock_guard guard(s.lock);
    font_instance *f = get_dc_instance(s, dc);
    if (!f)
        return FALSE;
    *metrics = f->metrics;
    return TRUE;
}

BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR text, int count, SIZE *size)
{
    dc_record *dc = get_dc(hdc);
    if (!dc || !size || count < 0 || (count && !text))
        return FALSE;
    text_state &s = text_globals();
    std::lock_guard guard(s.lock);
    font_instance *f = get_dc_instance(s, dc);
    if (!f)
        return FALSE;
    // The count is in UTF-16 units, so a surrogate pair counts as two but is measured as one
    // glyph. A count of 0 gives a width of 0 and still the full line height.
    size->cx = (LONG)measure_straight(f, code_points(text, count));
    size->cy = f->metrics.tmHeight;
    return TRUE;
}

int GetTextFaceW(HDC hdc, int count, LPWSTR name)
{
    dc_record *dc = get_dc(hdc);
    if (!dc)
        return 0;
    text_state &s = text_globals();
    std::lock_guard guard(s.lock);
    font_instance *f = get_dc_instance(s, dc);
    if (!f)
        return 0;
    std::u16string family = utf8_to_utf16(f->family);
    // Without a buffer the result includes room for the terminator; with one, it is the number of
    // units copied, not counting the terminator.
    if (!name)
        return (int)family.size() + 1;
    if (count <= 0)
        return 0;
    int n = std::min((int)family.size(), count - 1);
    std::copy(family.begin(), family.begin() + n, name);
    name[n] = 0;
    return n;
}

BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR text, int count)
{
    dc_record *dc = get_dc(hdc);
    if (!dc || count < 0 || (count && !text))
        return FALSE;
    text_state &s = text_globals();
    std::lock_guard guard(s.lock);
    font_instance *f = get_dc_instance(s, dc);
    if (!f)
        return FALSE;
    draw_line(dc, f, code_points(text, count), x, y, nullptr, -1);
    return TRUE;
}

// Draws into the caller's one-bit rows instead of the DC's surface, using from the DC only its
// font and origin; its clip, colours and background mode play no part. Bits are only ever set, so
// the rows keep what they held before. There must be height row pointers, each with room for width
// bits.
BOOL draw_text_bits(HDC hdc, int x, int y, LPCWSTR text, int count, uint8_t *const *rows, int width, int height)
{
    dc_record *dc = get_dc(hdc);
    if (!dc || count < 0 || (count && !text) || !rows || width < 0 || height < 0)
        return FALSE;
    text_state &s = text_globals();
    std::lock_guard guard(s.lock);
    LOGFONTW lf;
    if (!font_logfont(dc->font, &lf))
        lf = stock_logfont(SYSTEM_FONT);
    // Forcing this quality selects a mono instance, so open_instance applies
    // text_bits_height_limit and a font above it makes this call return FALSE.
    lf.lfQuality = NONANTIALIASED_QUALITY;
    font_instance *f = get_instance(s, lf);
    if (!f)
        return FALSE;
    RECT underline;
    if (walk_line(
            f, code_points(text, count), x + dc->origin.x, y + dc->origin.y, -1,
            [&](const glyph_record &g, int px, int py) { or_glyph_bits(g, px, py, rows, width, height); }, &underline))
        set_bits_clipped(rows, width, height, underline);
    return TRUE;
}

int DrawTextW(HDC hdc, LPCWSTR text, int count, RECT *rect, UINT format)
{
    dc_record *dc = get_dc(hdc);
    if (!dc || !rect || (count && !text))
        return 0;
    text_state &s = text_globals();
    std::lock_guard guard(s.lock);
    font_instance *f = get_dc_instance(s, dc);
    if (!f)
        return 0;
    std::u32string all = code_points(text, text_length(text, count));
    // Lines, with the '&' prefix taken out and its character remembered.
    struct line
    {
        std::u32string text;
        int underline = -1;
    };
    // Starting with one line means empty text still counts as a line high. In the same way, a
    // trailing line break adds an empty last line to the total.
    std::vector<line> lines(1);
    bool single = format & DT_SINGLELINE;
    for (size_t i = 0; i < all.size(); i++)
    {
        char32_t c = all[i];
        if (!(format & DT_NOPREFIX) && c == u'&')
        {
            if (i + 1 < all.size())
            {
                // The character after the '&' is taken as it stands, so "&&" yields a single '&'
                // with no mark. In "&File" the mark is index 0, the F. A later prefix on the same
                // line replaces an earlier one, and an '&' at the very end is dropped.
                c = all[++i];
                if (c != u'&')
                    lines.back().underline = (int)lines.back().text.size();
            }
            else
                continue;
        }
        else if (c == u'\r' || c == u'\n')
        {
            if (single)
                continue;
            // A carriage return followed by a line feed is one break, not two.
            if (c == u'\r' && i + 1 < all.size() && all[i + 1] == u'\n')
                i++;
            lines.emplace_back();
            continue;
        }
        else if (c == u'\t' && (format & DT_EXPANDTABS))
        {
            // A tab becomes eight spaces wherever it falls and is not aligned to columns.
            for (int k = 0; k < 8; k++)
                lines.back().text.push_back(u' ');
            continue;
        }
        lines.back().text.push_back(c);
    }
    // Word breaks at spaces to fit the width.
    if ((format & DT_WORDBREAK) && !single)
    {
        long limit = rect->right - rect->left;
        std::vector<line> wrapped;
        for (line &l : lines)
        {
            std::u32string rest = l.text;
            int underline = l.underline;
            while (measure_straight(f, rest) > limit)
            {
                size_t cut = rest.size();
                size_t best = std::u32string::npos;
                // Finds the last space whose preceding text fits. Starting at 1 means a cut is
                // never empty, so every pass shortens rest and the loop ends.
                for (size_t k = 1; k < rest.size(); k++)
                {
                    if (rest[k] == U' ' && measure_straight(f, rest.substr(0, k)) <= limit)
                        best = k;
                }
                if (best == std::u32string::npos)
                    break; // a word wider than the box stays whole
                cut = best;
                line head;
                head.text = rest.substr(0, cut);
                head.underline = underline < (int)cut ? underline : -1;
                wrapped.push_back(head);
                size_t skip = cut;
                while (skip < rest.size() && rest[skip] == U' ')
                    skip++;
                // Moves the mark to its place in the remaining text. With a cut at 5 and one space
                // skipped, index 8 becomes 2. A mark that stayed in the head, or fell on a dropped
                // space, becomes -1.
                underline = underline >= (int)skip ? underline - (int)skip : -1;
                rest = rest.substr(skip);
            }
            wrapped.push_back(line{rest, underline});
        }
        lines.swap(wrapped);
    }
    int line_height = f->metrics.tmHeight;
    int total = line_height * (int)lines.size();
    long widest = 0;
    for (const line &l : lines)
        widest = std::max(widest, measure_straight(f, l.text));
    if (format & DT_CALCRECT)
    {
        // Only the right and bottom edges change, and nothing is drawn. The width is that of the
        // widest line, so one overlong word can make the rectangle wider than it was given.
        rect->right = rect->left + (LONG)widest;
        rect->bottom = rect->top + total;
        return total;
    }
    int y = rect->top;
    // Vertical placement applies to single-line text only; several lines start at the top. A 13
    // pixel line in a 20 pixel box starts 3 pixels down.
    if (single && (format & DT_VCENTER))
        y = rect->top + (rect->bottom - rect->top - line_height) / 2;
    else if (single && (format & DT_BOTTOM))
        y = rect->bottom - line_height;
    const RECT *limit = (format & DT_NOCLIP) ? nullptr : rect;
    for (const line &l : lines)
    {
        long w = measure_straight(f, l.text);
        int x = rect->left;
        // A line wider than the box gets an x left of it, and the limit then trims both sides.
        // With DT_NOCLIP only the DC's own clip applies.
        if (format & DT_CENTER)
            x = rect->left + (int)((rect->right - rect->left - w) / 2);
        else if (format & DT_RIGHT)
            x = rect->right - (int)w;
        draw_line(dc, f, l.text, x, y, limit, l.underline);
        y += line_height;
    }
    return total;
}

int EnumFontFamiliesW(HDC, LPCWSTR family, FONTENUMPROCW proc, LPARAM lparam)
{
    if (!proc)
        return 0;
    std::vector<std::string> names;
    {
        // The names are gathered in a block of their own so that the lock is released before proc
        // runs. The mutex is not recursive, and a callback that measured or drew text would
        // otherwise block forever.
        text_state &s = text_globals();
        std::lock_guard guard(s.lock);
        if (!ensure_ready(s))
            return 0;
        FcPattern *pattern = FcPatternCreate();
        // Listed patterns hold only the properties named here, so FC_SCALABLE has to be asked for
        // to be tested below. The null ends the argument list.
        FcObjectSet *fields = FcObjectSetBuild(FC_FAMILY, FC_SCALABLE, nullptr);
        FcFontSet *set = pattern && fields ? FcFontList(nullptr, pattern, fields) : nullptr;
        for (int i = 0; set && i < set->nfont; i++)
        {
            FcBool scalable = FcFalse;
            FcChar8 *name = nullptr;
            if (FcPatternGetBool(set->fonts[i], FC_SCALABLE, 0, &scalable) != FcResultMatch || !scalable)
                continue;
            if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &name) == FcResultMatch)
                names.push_back((const char *)name);
        }
        if (set)
            FcFontSetDestroy(set);
        if (fields)
            FcObjectSetDestroy(fields);
        if (pattern)
            FcPatternDestroy(pattern);
    }
    // Fontconfig lists each style of a family separately. Sorting brings equal names together,
    // which unique needs in order to drop the repeats.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    std::string wanted = family ? utf16_to_utf8(std::u16string(family)) : std::string();
    int result = 1;
    for (const std::string &name : names)
    {
        // The comparison is exact, case included, and does not consult the substitution table. A
        // null family lists every name.
        if (family && name != wanted)
            continue;
        LOGFONTW lf{};
        if (!copy_font_name(name, &lf))
            continue; // too long for a LOGFONTW
        lf.lfWeight = FW_NORMAL;
        lf.lfCharSet = DEFAULT_CHARSET;
        lf.lfOutPrecision = 3; // stroke-based
        lf.lfQuality = DEFAULT_QUALITY;
        TEXTMETRICW tm{};
        tm.tmWeight = FW_NORMAL;
        tm.tmCharSet = DEFAULT_CHARSET;
        tm.tmPitchAndFamily = 1 | 4 | 2;
        // A zero from the callback stops the listing and is returned. If no family was offered,
        // the result stays 1.
        result = proc(&lf, &tm, TRUETYPE_FONTTYPE, lparam);
        if (!result)
            break;
    }
    return result;
}

bool is_substituted_face(LPCWSTR face)
{
    if (!face || !face[0])
        return false;
    const std::string name = utf16_to_utf8(std::u16string(face));
    const char *sub = substitute_face(name);
    if (!sub)
        return false;
    text_state &s = text_globals();
    std::lock_guard guard(s.lock);
    if (!ensure_ready(s))
        return false;
    std::string path, found;
    int index = 0;
    bool bold = false, italic = false;
    // Fontconfig answers with its nearest font when a family is absent, so a successful match
    // proves nothing until the found name is compared.
    return match_font(sub, FW_NORMAL, false, &path, &index, &found, &bold, &italic) && found == sub;
}

int enum_substituted_faces(FONTENUMPROCW proc, LPARAM lparam)
{
    static const char16_t *const faces[] = {u"Arial",   u"Arial Narrow", u"Calibri",        u"Cambria",
                                            u"Consolas", u"Courier New",  u"Georgia",        u"Helvetica",
                                            u"Segoe UI", u"Tahoma",       u"Times New Roman", u"Verdana"};
    int result = 1;
    for (const char16_t *face : faces)
    {
        if (!proc || !is_substituted_face((LPCWSTR)face))
            continue;
        LOGFONTW lf{};
        for (int i = 0; face[i] && i < LF_FACESIZE - 1; i++)
            lf.lfFaceName[i] = face[i];
        lf.lfWeight = FW_NORMAL;
        lf.lfCharSet = DEFAULT_CHARSET;
        TEXTMETRICW tm{};
        result = proc(&lf, &tm, TRUETYPE_FONTTYPE, lparam);
        if (!result)
            break;
    }
    return result;
}
