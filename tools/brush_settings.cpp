// Brush files: one key and its values a line between the "Brush 1.0" header and "end".
#include "tools/brush_settings.h"

#include <algorithm>
#include <string>

#include "foundation/args.h"
#include "foundation/numbers.h"
#include "foundation/strings.h"
#include "foundation/text_file.h"
#include "foundation/versioned_file.h"

namespace
{

// Both readers pass this format on, so a change to its name or number must be matched in the first
// line that write_brush_settings writes by hand.
const versioned_format brush_file_format = {u"Brush", 1, u"Brush"};

// The field's present value comes in as the starting value and the parse result is ignored, so the
// clamp is applied to whatever value holds afterwards. A radius of 5000 comes back as 1000.
double brush_file_double(const char16_t *token, double low, double high, double value)
{
    parse_double(token, &value);
    return std::clamp(value, low, high);
}

// Sets no range of its own; callers whose field has one clamp the result themselves.
int brush_file_int(const char16_t *token, int value)
{
    parse_int(token, &value);
    return value;
}

// The versioned reader calls this for a line split into tokens. A key that matches nothing falls
// through the chain and is skipped like a key without a value. Lines apply in file order, so a
// later line overrides an earlier one.
record_line read_brush_line(int count, const char16_t *const *t, void *data)
{
    brush_settings *b = static_cast<brush_settings *>(data);
    const char16_t *key = t[0];
    // This test comes before the count test because "end" is a key that stands alone.
    if (is_same_text(key, u"end"))
        return record_line::end;
    // A key without its value is skipped.
    if (count < 2)
        return record_line::more;
    if (is_same_text(key, u"radius"))
        b->radius = brush_file_double(t[1], 0, 1000, b->radius);
    else if (is_same_text(key, u"transparency"))
        b->transparency = brush_file_double(t[1], 0, 100, b->transparency);
    else if (is_same_text(key, u"softness"))
        b->softness = brush_file_double(t[1], 0, 100, b->softness);
    else if (is_same_text(key, u"spacing"))
        b->spacing = brush_file_double(t[1], 0, 100, b->spacing);
    else if (is_same_text(key, u"fade"))
        b->fade = brush_file_double(t[1], 0, 100, b->fade);
    else if (is_same_text(key, u"shape"))
    {
        // The packed number 0x402001 gives shape 1, width 1 - 32 / 256 = 0.875 and angle 64 x
        // 1.40625 = 90.
        const int packed = brush_file_int(t[1], 0);
        b->shape1 = unpack_brush_shape(packed);
        b->width = unpack_brush_width(packed);
        b->angle = unpack_brush_angle(packed);
        // The packed number carries no mirroring, so both flags are cleared instead of keeping
        // what the record held before.
        b->mirror = b->flip = 0;
    }
    else if (is_same_text(key, u"shape1"))
        b->shape1 = brush_file_int(t[1], b->shape1);
    else if (is_same_text(key, u"angle"))
        parse_double(t[1], &b->angle);
    else if (is_same_text(key, u"width"))
        parse_double(t[1], &b->width);
    else if (is_same_text(key, u"mirror"))
        b->mirror = brush_file_int(t[1], b->mirror);
    else if (is_same_text(key, u"flip"))
        b->flip = brush_file_int(t[1], b->flip);
    else if (is_same_text(key, u"mode"))
        b->mode = std::clamp(brush_file_int(t[1], b->mode), 0, brush_mode_max);
    else if (is_same_text(key, u"link"))
        b->link = std::clamp(brush_file_int(t[1], b->link), 0, 3);
    else if (is_same_text(key, u"single"))
        b->single = std::clamp(brush_file_int(t[1], b->single), 0, 1);
    else if (is_same_text(key, u"tiled"))
        b->tiled = std::clamp(brush_file_int(t[1], b->tiled), 0, 1);
    else if (is_same_text(key, u"overlapped"))
        b->overlapped = std::clamp(brush_file_int(t[1], b->overlapped), 0, 1);
    else if (is_same_text(key, u"color"))
    {
        // count includes the key, so a line with two values sets red and green and leaves blue
        // alone.
        for (int c = 0; c < 3 && c + 1 < count; c++)
        {
            // The comparison with 255 is unsigned, so a large hex value becomes 255 and cannot
            // turn negative: "1ff" is stored as 255.
            uint32_t v = uint32_t(b->color[c]);
            parse_hex(t[c + 1], &v);
            b->color[c] = int32_t(std::min<uint32_t>(v, 255));
        }
    }
    else if (is_same_text(key, u"pressure_controls"))
        b->pressure_controls = brush_file_int(t[1], b->pressure_controls);
    return record_line::more;
}

} // namespace

// The brush travels as the untyped pointer that read_brush_line casts back.
bool load_brush_settings(const char16_t *path, brush_settings *brush)
{
    return read_versioned_file_by_name(path, brush_file_format, read_brush_line, brush);
}

bool read_brush_settings(os_file file, brush_settings *brush)
{
    return read_versioned_file(file, brush_file_format, read_brush_line, brush);
}

void write_brush_settings(const brush_settings *b, std::u16string *text)
{
    text_lines lines;
    add_text_line(&lines, u"Brush 1.0");
    add_text_line(&lines, u"radius %4zf", b->radius);
    add_text_line(&lines, u"transparency %4zf", b->transparency);
    add_text_line(&lines, u"softness %4zf", b->softness);
    add_text_line(&lines, u"spacing %4zf", b->spacing);
    add_text_line(&lines, u"fade %4zf", b->fade);
    add_text_line(&lines, u"shape1 %d", b->shape1);
    add_text_line(&lines, u"angle %4zf", b->angle);
    add_text_line(&lines, u"width %4zf", b->width);
    add_text_line(&lines, u"mirror %d", b->mirror);
    add_text_line(&lines, u"flip %d", b->flip);
    add_text_line(&lines, u"mode %d", b->mode);
    add_text_line(&lines, u"link %d", b->link);
    add_text_line(&lines, u"single %d", b->single);
    add_text_line(&lines, u"tiled %d", b->tiled);
    add_text_line(&lines, u"overlapped %d", b->overlapped);
    // Hexadecimal, because read_brush_line takes these three values with parse_hex.
    add_text_line(&lines, u"color %x %x %x", b->color[0], b->color[1], b->color[2]);
    add_text_line(&lines, u"pressure_controls %d", b->pressure_controls);
    // This must stay the last line: the line reader stops here, and a text without it counts as a
    // failed read.
    add_text_line(&lines, u"end");
    *text = std::move(lines.text);
}

bool save_brush_settings(const char16_t *path, const brush_settings *brush, bool own_file)
{
    std::u16string text;
    write_brush_settings(brush, &text);
    return own_file ? write_own_text_file(path, text) : write_text_file(path, text);
}

int32_t unpack_brush_shape(int32_t packed)
{
    return packed & 255;
}

// Byte 0 gives the full width 1 and byte 255 gives 0.00390625, so the result stays above zero.
double unpack_brush_width(int32_t packed)
{
    return 1 - ((packed >> 8) & 255) / 256.0;
}

// 1.40625 is 360 / 256, so the byte divides a full turn into 256 steps and its top value 255 stops
// at 358.59375. Masking after the shift drops the sign bits of a negative number.
double unpack_brush_angle(int32_t packed)
{
    return ((packed >> 16) & 255) * 1.40625;
}
