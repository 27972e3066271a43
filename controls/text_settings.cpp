/*
 * Fills a text settings record with defaults, writes it out as one line of tokens, and reads such
 * a line back from an argument list. The writer emits a version number, the quoted text and font,
 * then 24 numbers; the reader picks these up by position, so the two must keep the same order.
 * Colors travel as one hexadecimal number each, packed and unpacked by a pair of helpers. Lines of
 * earlier versions end sooner, and the reader supplies the values they lack. A failed read leaves
 * the caller's record as it was.
 */
#include "controls/text_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/malloc_block.h"
#include "foundation/numbers.h"

namespace
{

// Writes s quoted (quote_token); returns the characters written.
int write_quoted(char16_t *out, size_t size, const char16_t *s, int max_length)
{
    // Quoting can lengthen the string, so the room is checked against the quoted form plus its
    // terminator: 12 quoted characters need a size of 13.
    const std::u16string quoted = quote_token(s, size_t(max_length));
    if (size < quoted.size() + 1)
    {
        // Cannot happen with text_settings_text_size; keep the terminator in any case.
        if (size)
            out[0] = 0;
        return 0;
    }
    std::copy(quoted.begin(), quoted.end(), out);
    out[quoted.size()] = 0;
    return int(quoted.size());
}

// Packs red into the lowest byte, then green, then blue: 255, 128, 0 gives 0x0080FF. The masks
// keep an out-of-range component from spilling into its neighbours.
int color_value(const int32_t *c)
{
    return (c[0] & 0xFF) | (c[1] & 0xFF) << 8 | (c[2] & 0xFF) << 16;
}

// The inverse of color_value; bits above the lowest 24 are ignored.
void set_color(int32_t *c, uint32_t v)
{
    c[0] = int(v & 0xFF);
    c[1] = int(v >> 8 & 0xFF);
    c[2] = int(v >> 16 & 0xFF);
}

// Cuts source at max_length characters and always terminates, so destination needs room for
// max_length + 1.
void copy_token(char16_t *destination, const char16_t *source, int max_length)
{
    int i = 0;
    for (; i < max_length && source[i]; i++)
        destination[i] = source[i];
    destination[i] = 0;
}

} // namespace

void init_default_text_settings(text_settings *settings)
{
    // An empty string needs only its terminator; the rest of the array is left untouched.
    settings->text[0] = 0;
    settings->bold = 0;
    settings->italic = 0;
    settings->shadow_on = 0;
    settings->shadow.r = settings->shadow.g = settings->shadow.b = 0;
    settings->shadow.offset = 0.0;
    settings->shadow.angle = -45.0;
    settings->shadow.transparency = 50.0;
    settings->shadow.softness = 0.0;
    for (int i = 0; i < 3; i++)
    {
        settings->text_color[i] = 0;
        settings->background_color[i] = 255;
        settings->outline_color[i] = 0;
    }
    settings->text_opacity = 255;
    copy_token(settings->font, u"Arial", text_settings_max_font);
    settings->size = 80;
    settings->line_spacing = 4;
    settings->placement = 0;
    settings->multiline_alignment = 2;
    settings->x = 0.5;
    settings->y = 0.5;
    settings->offset = 0;
    settings->angle = 0.0;
    settings->background_opacity = 0;
    settings->margins = 8;
    settings->reserved = 0.0;
    settings->outline_width = 2;
}

void format_text_settings(char16_t *text, size_t size, const text_settings *settings, int *length)
{
    // The leading 3 is the version that parse_text_settings_arg reads back. From here n is the
    // running length, so each piece starts on the terminator of the one before and gets only the
    // remaining room.
    size_t n = size_t(format_text(text, size, u" 3 "));
    n += size_t(write_quoted(text + n, size - n, settings->text, text_settings_max_text));
    n += size_t(format_text(text + n, size - n, u" "));
    n += size_t(write_quoted(text + n, size - n, settings->font, text_settings_max_font));
    const drop_shadow_settings &s = settings->shadow;
    const int32_t shadow_color[3] = {s.r, s.g, s.b};
    // These 24 values are v[0] to v[23] in the reader. A new value belongs at the end, with a
    // higher version, or older lines would be read shifted.
    n += size_t(format_text(
        text + n, size - n, u" %d %d %d %d %x %x %d %d %d %d %4zf %x %d %d %x %4zf %4zf %4zf %4zf %4zf %4zf %d %d %4zf",
        settings->size, settings->line_spacing, settings->bold, settings->italic, color_value(settings->text_color),
        color_value(settings->background_color), settings->placement, settings->text_opacity,
        settings->background_opacity, settings->margins, settings->reserved, color_value(settings->outline_color),
        settings->outline_width, settings->shadow_on, color_value(shadow_color), s.offset, s.angle, s.transparency,
        s.softness, settings->x, settings->y, settings->offset, settings->multiline_alignment, settings->angle));
    if (length)
        *length = int(n);
}

// Returns true on failure, including a missing key, and false once settings has been replaced.
bool parse_text_settings_arg(int count, const char16_t *const *tokens, const char16_t *key, text_settings *settings)
{
    int pos;
    if (find_arg(count, tokens, key, &pos))
        return true;
    int version;
    if (pos >= count || parse_int(tokens[pos], &version))
        return true;
    pos++;
    // Each version from 1 to 3 added one number: version 0 needs 21, version 2 needs 23, and
    // version 3 or later 24. The 2 below stands for the text and the font.
    const int numbers = 21 + (version >= 1) + (version >= 2) + (version >= 3);
    if (count - pos < 2 + numbers)
        return true;
    // The record is large; it is read into a copy and taken over only when whole.
    malloc_block<text_settings> parsed(static_cast<text_settings *>(std::malloc(sizeof(text_settings))));
    if (!parsed)
        return true;
    text_settings &t = *parsed;
    // Starting from the caller's record keeps whatever the line does not carry.
    std::memcpy(&t, settings, sizeof(text_settings));
    copy_token(t.text, tokens[pos++], text_settings_max_text);
    copy_token(t.font, tokens[pos++], text_settings_max_font);
    const char16_t *const *v = tokens + pos;
    uint32_t text_color, background_color, outline_color, shadow_color;
    if (parse_int(v[0], &t.size) || parse_int(v[1], &t.line_spacing) || parse_int(v[2], &t.bold) ||
        parse_int(v[3], &t.italic) || parse_hex(v[4], &text_color) || parse_hex(v[5], &background_color) ||
        parse_int(v[6], &t.placement) || parse_int(v[7], &t.text_opacity) || parse_int(v[8], &t.background_opacity) ||
        parse_int(v[9], &t.margins) || parse_double(v[10], &t.reserved) || parse_hex(v[11], &outline_color) ||
        parse_int(v[12], &t.outline_width) || parse_int(v[13], &t.shadow_on) || parse_hex(v[14], &shadow_color) ||
        parse_double(v[15], &t.shadow.offset) || parse_double(v[16], &t.shadow.angle) ||
        parse_double(v[17], &t.shadow.transparency) || parse_double(v[18], &t.shadow.softness) ||
        parse_double(v[19], &t.x) || parse_double(v[20], &t.y))
        return true;
    // Set explicitly, because the copy still holds the caller's offset and a version 0 line has
    // none.
    t.offset = 0;
    if (version >= 1 && parse_int(v[21], &t.offset))
        return true;
    if (version >= 2)
    {
        if (parse_int(v[22], &t.multiline_alignment))
            return true;
    }
    else
    {
        // Older lines aligned multiline text with the placement.
        switch (t.placement)
        {
        case 1:
        case 5:
        case 6: t.multiline_alignment = 0; break;
        case 2:
        case 7:
        case 8: t.multiline_alignment = 1; break;
        default: t.multiline_alignment = 2; break;
        }
    }
    // Likewise, a line before version 3 means no rotation, not the caller's previous angle.
    t.angle = 0.0;
    if (version >= 3 && parse_double(v[23], &t.angle))
        return true;
    // A number can parse and still be infinite or not a number, so every floating-point value is
    // checked before the record is accepted.
    const double reals[] = {t.reserved, t.shadow.offset, t.shadow.angle, t.shadow.transparency, t.shadow.softness, t.x,
                            t.y,        t.angle};
    for (double r : reals)
    {
        if (!std::isfinite(r))
            return true;
    }
    set_color(t.text_color, text_color);
    set_color(t.background_color, background_color);
    set_color(t.outline_color, outline_color);
    int32_t shadow[3];
    set_color(shadow, shadow_color);
    t.shadow.r = shadow[0];
    t.shadow.g = shadow[1];
    t.shadow.b = shadow[2];
    // The only write to the caller's record, reached after every check has passed.
    std::memcpy(settings, &t, sizeof(text_settings));
    return false;
}
