/*
 * Turns typed lengths into whole pixel counts and back, and checks them before a window takes
 * them. check_size_text and read_typed_length both convert through parse_length_in_units, then
 * apply their own limits and ask about large sizes. apply_wave_size_texts evaluates its texts
 * directly, as plain pixels. The readers return true on refusal and leave the caller's values
 * untouched.
 */
#include "transformations/generated/generator_fields.h"

#include <cmath>

#include "foundation/expression.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/pixel_math.h"
#include "transformations/size_limits.h"

bool parse_length_in_units(const char16_t *text, int32_t units, double dpi, int32_t *pixels)
{
    double v;
    if (!text || eval_expression(text, &v))
        return true;
    // At 300 dpi, 210 mm becomes 210 * 300 / 25.4 = 2480.3, which rounds to 2480 pixels.
    switch (units)
    {
    case units_inches: v *= dpi; break;
    case units_mm: v *= dpi / 25.4; break;
    case units_cm: v *= dpi / 2.54; break;
    default: break;
    }
    // Halves away from zero, as every typed size rounds.
    v = v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
    // Tested while still a double, because converting an out-of-range or non-finite value to
    // int32_t is undefined.
    if (!std::isfinite(v) || v < -2147483647.0 || v > 2147483647.0)
        return true;
    *pixels = int32_t(v);
    return false;
}

void format_length_in_units(int32_t pixels, int32_t units, double dpi, char16_t *out, size_t size)
{
    // A resolution of 0 or less, or NaN, counts as 1, so the divisions below stay defined.
    const double d = dpi > 0 ? dpi : 1;
    switch (units)
    {
    case units_inches: format_text_c(out, size, u"%3zf", pixels / d); break;
    case units_mm: format_text_c(out, size, u"%2zf", pixels * 25.4 / d); break;
    case units_cm: format_text_c(out, size, u"%3zf", pixels * 2.54 / d); break;
    default: format_text_c(out, size, u"%d", pixels); break;
    }
}

bool check_size_text(const char16_t *text, int32_t units, double dpi, bool height, int32_t *pixels)
{
    int32_t v = 0;
    if (parse_length_in_units(text, units, dpi, &v) || v < 2 || v > 100000)
    {
        report_error_c(height ? u"Illegal image height: %s" : u"Illegal image width: %s", text ? text : u"");
        return true;
    }
    if (height ? confirm_height_limit(v) : confirm_width_limit(v))
        return true;
    *pixels = v;
    return false;
}

bool read_typed_length(const char16_t *text, int32_t units, double dpi, bool height, int32_t *pixels)
{
    int32_t v = 0;
    // The sign is tested after rounding: -0.4 pixels rounds to 0 and ends as 1, while -0.5 rounds
    // to -1 and is refused.
    if (parse_length_in_units(text, units, dpi, &v) || v < 0)
        return true;
    if (height ? confirm_height_limit(v) : confirm_width_limit(v))
        return true;
    *pixels = v < 1 ? 1 : v;
    return false;
}

bool apply_wave_size_texts(const char16_t *width, const char16_t *height, const char16_t *dpi, int32_t *nx,
                           int32_t *ny, double *resolution)
{
    double v = 0;
    // The range applies before rounding, so 1.6 is refused here although check_size_text would
    // round it to 2. The negated form also refuses NaN.
    if (eval_expression(width, &v) || !(v >= 2 && v <= 40000) || confirm_width_limit(round_to_int(v)))
        return report_error_c(u"Bad width entry: %s", width), true;
    const int32_t new_width = round_to_int(v);
    if (eval_expression(height, &v) || !(v >= 2 && v <= 40000) || confirm_height_limit(round_to_int(v)))
        return report_error_c(u"Bad height entry: %s", height), true;
    const int32_t new_height = round_to_int(v);
    if (eval_expression(dpi, &v) || !(v > 0) || !std::isfinite(v))
        return report_error_c(u"Bad resolution entry: %s", dpi), true;
    *nx = new_width, *ny = new_height, *resolution = v;
    return false;
}

