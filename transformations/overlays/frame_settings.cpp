// The Frame transformation's settings: defaults, the command line written and read, the window's
// typed lengths in inches, centimetres or millimetres, and the scale-factor sliders.
#include <algorithm>
#include <cmath>

#include "foundation/args.h"
#include "foundation/expression.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/pixel_math.h"
#include "foundation/preferences.h"
#include "transformations/overlays/frame_core.h"

namespace
{

// Holds the frame settings' conversions between the struct, command-line text and the window's
// text fields. Lengths are kept in inches whatever unit is shown, and are converted when typed or
// formatted. Parsing leaves a field alone when its key gives no value, so set_frame_defaults
// should fill the struct first. The text written by format_frame_settings and the parsers have to
// agree on key names and, for the two mats, on the order of values. Readers return true on
// failure.
void set_frame_color(int32_t c[3], int32_t r, int32_t g, int32_t b)
{
    c[0] = r, c[1] = g, c[2] = b;
}

// Red goes in the lowest byte, so 255, 128, 0 becomes hex 80ff. Masking keeps a component outside
// 0..255 from spilling into its neighbours. parse_mat_settings_arg unpacks in the same order.
int packed_frame_color(const int32_t c[3])
{
    return (c[0] & 255) | (c[1] & 255) << 8 | (c[2] & 255) << 16;
}

// One width serves the four sides and one gray level both colours. The zeros mean a rectangular
// opening, no texture, widths that follow the left one, and a bevel in the mat's own colour.
void set_mat_defaults(mat_settings *m, double width, int32_t level)
{
    m->left = m->right = m->top = m->bottom = width;
    m->opening = m->texture = m->bevel = 0;
    set_frame_color(m->color, level, level, level);
    set_frame_color(m->bevel_color, level, level, level);
    m->thickness = 0.05;
    m->borders = m->bevel_color_mode = 0;
    m->scale = 1.0;
}

// Integers and reals that keep their field when the value does not parse.
void read_frame_int(int count, const char16_t *const *tokens, const char16_t *key, int32_t *field)
{
    int v = 0;
    // The getters return true on failure, so the field is written only after a good read and
    // otherwise keeps its earlier value.
    if (!get_int_arg(count, tokens, key, &v))
        *field = v;
}

void read_frame_double(int count, const char16_t *const *tokens, const char16_t *key, double *field)
{
    double v = 0;
    if (!get_double_arg(count, tokens, key, &v))
        *field = v;
}

void read_frame_color(int count, const char16_t *const *tokens, const char16_t *key, int32_t c[3])
{
    // Starts from the present colour and stores the three components together after success, so a
    // failed read cannot leave a mixed colour.
    int r = c[0], g = c[1], b = c[2];
    if (!get_color_arg(count, tokens, key, &r, &g, &b))
        set_frame_color(c, r, g, b);
}

// How many of the shown unit make an inch. Typed lengths are divided by it on the way into the
// settings.
double frame_units_factor(int32_t units)
{
    return units == 1 ? 2.54 : units == 2 ? 25.4 : 1.0;
}

} // namespace

// Sets a complete starting state, which parse_frame_settings then overrides key by key. The unit
// comes from the user's preferences, but the lengths here are inches regardless of it.
void set_frame_defaults(frame_settings *s)
{
    s->current_tab = 0;
    s->show_rulers = 1;
    s->target_width = 10.0;
    s->target_height = 8.0;
    s->odpi = 300.0;
    s->snap = 0.125;
    s->size_method = 1;
    s->units = preferences.default_units;
    s->cx0 = s->cy0 = 0;
    s->cx1 = s->cy1 = 1;
    s->equal_border_widths = 0;
    s->show_inner_mat = 0;
    s->show_outer_mat = s->show_frame = s->show_wall = 1;
    s->image_border_left = s->image_border_right = s->image_border_top = s->image_border_bottom = 0;
    set_frame_color(s->image_border_color, 255, 255, 255);
    set_mat_defaults(&s->inner, 0.25, 192);
    set_mat_defaults(&s->outer, 0.75, 245);
    s->frame_style = 0;
    s->frame_width = s->frame_inner_depth = s->frame_outer_depth = 0.25;
    set_frame_color(s->frame_color, 30, 30, 30);
    s->frame_tile = 0;
    s->frame_scale = 1.0;
    s->wall_width = 1.0;
    set_frame_color(s->wall_color, 240, 240, 240);
    s->light_color_temp = s->light_brightness = 0;
    s->display = 1;
}

// Writes the settings as one command line of key and value pairs, followed by the two mats as
// lists without inner keys. A field added here needs an entry under the same name in
// parse_frame_settings.
int format_frame_settings(const frame_settings *s, char16_t *out, size_t size)
{
    // Numbers are written in the C format so that the line does not depend on the user's locale;
    // the parser brackets its reading in the same way. The count is held in n so that the mode can
    // be ended before returning.
    begin_c_number_format();
    const mat_settings &i = s->inner, &o = s->outer;
    const int n = format_text_c(
        out, size,
        u"frame 0 current_tab %d show_rulers %d target_width %4f target_height %4f odpi %4f snap %4f size_method %d "
        u"units %d display %d cx0 %4zf cy0 %4zf cx1 %4zf cy1 %4zf "
        u"show_inner_mat %d show_outer_mat %d show_frame %d show_wall %d "
        u"equal_border_widths %d image_border_left %4f image_border_right %4f image_border_top %4f "
        u"image_border_bottom %4f image_border_color %x "
        u"frame_style %d frame_width %4f, frame_inner_depth %4f frame_outer_depth %4f, frame_color %x frame_tile %d "
        u"frame_scale %4f wall_width %4f wall_color %x light_color_temp %d light_brightness %d "
        u"inner %4f %4f %4f %4f %d %d %d %x %x %4f %d %d %4f outer %4f %4f %4f %4f %d %d %d %x %x %4f %d %d %4f",
        s->current_tab, s->show_rulers, s->target_width, s->target_height, s->odpi, s->snap, s->size_method,
        s->units, s->display, s->cx0, s->cy0, s->cx1, s->cy1, s->show_inner_mat, s->show_outer_mat, s->show_frame,
        s->show_wall, s->equal_border_widths, s->image_border_left, s->image_border_right, s->image_border_top,
        s->image_border_bottom, packed_frame_color(s->image_border_color), s->frame_style, s->frame_width,
        s->frame_inner_depth, s->frame_outer_depth, packed_frame_color(s->frame_color), s->frame_tile,
        s->frame_scale, s->wall_width, packed_frame_color(s->wall_color), s->light_color_temp, s->light_brightness,
        i.left, i.right, i.top, i.bottom, i.opening, i.texture, i.bevel, packed_frame_color(i.color),
        packed_frame_color(i.bevel_color), i.thickness, i.borders, i.bevel_color_mode, i.scale, o.left, o.right,
        o.top, o.bottom, o.opening, o.texture, o.bevel, packed_frame_color(o.color), packed_frame_color(o.bevel_color),
        o.thickness, o.borders, o.bevel_color_mode, o.scale);
    end_c_number_format();
    return n;
}

// Reads the 13 values after a mat's key by position: four widths, opening, texture, bevel, two hex
// colours, thickness, borders, bevel colour mode and scale. Stops with true at a missing key or
// the first value absent or unreadable; the values stored before that point stay, and the later
// fields keep what they had.
bool parse_mat_settings_arg(int count, const char16_t *const *tokens, const char16_t *key, mat_settings *m)
{
    int at = 0;
    if (find_arg(count, tokens, key, &at))
        return true;
    double *const reals_a[] = {&m->left, &m->right, &m->top, &m->bottom};
    int32_t *const ints_a[] = {&m->opening, &m->texture, &m->bevel};
    int32_t *const colors[] = {m->color, m->bevel_color};
    int32_t *const ints_b[] = {&m->borders, &m->bevel_color_mode};
    int k = at; // find_arg gives the first value's index
    // Gives null past the last token, which the readers below take as a failure, so a short list
    // is not read beyond its end.
    auto next = [&]() -> const char16_t * { return k < count ? tokens[k++] : nullptr; };
    // Unlike the parsers they call, these two helpers return true on success, and they leave the
    // field alone if the token does not parse.
    auto real = [&](double *field) {
        const char16_t *t = next();
        double v;
        if (!t || parse_double(t, &v))
            return false;
        *field = v;
        return true;
    };
    auto integer = [&](int32_t *field) {
        const char16_t *t = next();
        int v;
        if (!t || parse_int(t, &v))
            return false;
        *field = v;
        return true;
    };
    // The groups follow the order in which format_frame_settings writes them, so moving a field
    // from one array to another changes the format.
    for (double *f : reals_a)
        if (!real(f))
            return true;
    for (int32_t *f : ints_a)
        if (!integer(f))
            return true;
    for (int32_t *c : colors)
    {
        const char16_t *t = next();
        uint32_t v;
        if (!t || parse_hex(t, &v))
            return true;
        // Undoes packed_frame_color: hex 80ff gives red 255, green 128 and blue 0. Bits above the
        // third byte are ignored.
        set_frame_color(c, int32_t(v & 255), int32_t(v >> 8 & 255), int32_t(v >> 16 & 255));
    }
    if (!real(&m->thickness))
        return true;
    for (int32_t *f : ints_b)
        if (!integer(f))
            return true;
    return !real(&m->scale);
}

// Looks each key up by name, so the keys may come in any order and older or partial lines still
// load. What cannot be read keeps the value the struct came with, and the result is false either
// way.
bool parse_frame_settings(int count, const char16_t *const *tokens, frame_settings *s)
{
    begin_c_number_format();
    // Pairs a key with the address of its field, so that one loop reads them. The names must match
    // those in format_frame_settings.
    struct int_key
    {
        const char16_t *name;
        int32_t *field;
    } const ints[] = {
        {u"current_tab", &s->current_tab},
        {u"show_rulers", &s->show_rulers},
        {u"size_method", &s->size_method},
        {u"units", &s->units},
        {u"display", &s->display},
        {u"show_inner_mat", &s->show_inner_mat},
        {u"show_outer_mat", &s->show_outer_mat},
        {u"show_frame", &s->show_frame},
        {u"show_wall", &s->show_wall},
        {u"equal_border_widths", &s->equal_border_widths},
        {u"frame_style", &s->frame_style},
        {u"frame_tile", &s->frame_tile},
        {u"light_color_temp", &s->light_color_temp},
        {u"light_brightness", &s->light_brightness},
    };
    struct real_key
    {
        const char16_t *name;
        double *field;
    } const reals[] = {
        {u"target_width", &s->target_width},
        {u"target_height", &s->target_height},
        {u"odpi", &s->odpi},
        {u"snap", &s->snap},
        {u"cx0", &s->cx0},
        {u"cy0", &s->cy0},
        {u"cx1", &s->cx1},
        {u"cy1", &s->cy1},
        {u"image_border_left", &s->image_border_left},
        {u"image_border_right", &s->image_border_right},
        {u"image_border_top", &s->image_border_top},
        {u"image_border_bottom", &s->image_border_bottom},
        {u"frame_width", &s->frame_width},
        {u"frame_inner_depth", &s->frame_inner_depth},
        {u"frame_outer_depth", &s->frame_outer_depth},
        {u"frame_scale", &s->frame_scale},
        {u"wall_width", &s->wall_width},
    };
    for (const int_key &k : ints)
        read_frame_int(count, tokens, k.name, k.field);
    for (const real_key &k : reals)
        read_frame_double(count, tokens, k.name, k.field);
    read_frame_color(count, tokens, u"image_border_color", s->image_border_color);
    read_frame_color(count, tokens, u"frame_color", s->frame_color);
    read_frame_color(count, tokens, u"wall_color", s->wall_color);
    parse_mat_settings_arg(count, tokens, u"inner", &s->inner);
    parse_mat_settings_arg(count, tokens, u"outer", &s->outer);
    end_c_number_format();
    return false;
}

// Derives the widths that follow the left one. Mode 0 makes the four sides equal, mode 1 leaves
// the bottom free, and mode 2 leaves them as they are. With left 0.5 and bottom 0.75, mode 1 gives
// 0.5 for right and top and keeps 0.75. The mats and the image border share the rule.
void apply_frame_width_rules(frame_settings *s)
{
    auto rule = [](int32_t borders, double left, double *right, double *top, double *bottom) {
        if (borders != 2)
            *right = *top = left;
        if (borders == 0)
            *bottom = left;
    };
    rule(s->inner.borders, s->inner.left, &s->inner.right, &s->inner.top, &s->inner.bottom);
    rule(s->outer.borders, s->outer.left, &s->outer.right, &s->outer.top, &s->outer.bottom);
    rule(s->equal_border_widths, s->image_border_left, &s->image_border_right, &s->image_border_top,
         &s->image_border_bottom);
}

// Turns the window's texts into settings, in table order, and reports the first one that is not
// acceptable. Fields before it have been stored by then, and those after it are not read.
bool read_frame_fields(frame_settings *s, const char16_t *const texts[frame_field_count])
{
    // Units outside the list count as inches.
    const double factor = frame_units_factor(s->units);
    struct field
    {
        // The index into texts, which is the window's field number and not the position in this
        // table.
        int text;
        double *target;
        // A positive field must be above zero, while others accept zero. A length is converted to
        // inches, which the resolution must not be.
        bool positive, length;
        const char16_t *message;
        bool read;
    };
    // These flags mirror apply_frame_width_rules: a side that the rule will overwrite is not read,
    // so stale text in its field cannot raise an error.
    const bool inner_free = s->inner.borders == 2, inner_bottom = s->inner.borders != 0;
    const bool outer_free = s->outer.borders == 2, outer_bottom = s->outer.borders != 0;
    const bool border_free = s->equal_border_widths == 2, border_bottom = s->equal_border_widths != 0;
    const field fields[] = {
        {0, &s->target_width, true, true, u"Illegal Width", true},
        {1, &s->target_height, true, true, u"Illegal Height", true},
        {2, &s->odpi, true, false, u"Illegal Resolution", true},
        {3, &s->snap, true, true, u"Illegal Snap", true},
        {4, &s->inner.left, false, true, u"Illegal Mat Left Margin", true},
        {5, &s->inner.right, false, true, u"Illegal Mat Right Margin", inner_free},
        {6, &s->inner.top, false, true, u"Illegal Mat Top Margin", inner_free},
        {7, &s->inner.bottom, false, true, u"Illegal Mat Bottom Margin", inner_bottom},
        {8, &s->inner.thickness, false, true, u"Illegal Mat Thickness", true},
        {9, &s->image_border_left, false, true, u"Illegal Image Border Left Margin", true},
        {10, &s->outer.left, false, true, u"Illegal Mat Left Margin", true},
        {11, &s->outer.right, false, true, u"Illegal Mat Right Margin", outer_free},
        {12, &s->outer.top, false, true, u"Illegal Mat Top Margin", outer_free},
        {13, &s->outer.bottom, false, true, u"Illegal Mat Bottom Margin", outer_bottom},
        {14, &s->outer.thickness, false, true, u"Illegal Mat Thickness", true},
        {9, &s->image_border_left, false, true, u"Illegal Image Border Left Margin", true},
        {15, &s->image_border_right, false, true, u"Illegal Image Border Right Margin", border_free},
        {16, &s->image_border_top, false, true, u"Illegal Image Border Top Margin", border_free},
        {17, &s->image_border_bottom, false, true, u"Illegal Image Border Bottom Margin", border_bottom},
        {18, &s->frame_width, false, true, u"Illegal Frame Width", true},
        {19, &s->frame_inner_depth, false, true, u"Illegal Inner Frame Depth", true},
        {20, &s->frame_outer_depth, false, true, u"Illegal Outer Frame Depth", true},
        {21, &s->wall_width, false, true, u"Illegal Wall Width", true},
    };
    for (const field &f : fields)
    {
        if (!f.read)
            continue;
        double v = 0;
        const char16_t *text = texts[f.text] ? texts[f.text] : u"";
        // Infinity and NaN are refused before the range test, so neither can reach the layout.
        if (eval_expression(text, &v) || !std::isfinite(v) || (f.positive ? !(v > 0) : !(v >= 0)))
        {
            // The rules are applied on the failure path too, so that the sides already read and
            // the ones derived from them agree. A length is stored as its value over the factor:
            // 5.08 typed in centimetres is kept as 2.
            apply_frame_width_rules(s);
            report_error_c(u"%s", f.message);
            return true;
        }
        *f.target = f.length ? v / factor : v;
    }
    apply_frame_width_rules(s);
    return false;
}

// The inverse of the conversion in read_frame_fields, with the same factors, so a length shown and
// read back unchanged differs by no more than the rounding of its text. An unknown unit is shown
// in inches here as well.
int format_frame_length(const frame_settings *s, double inches, char16_t *out, size_t size)
{
    switch (s->units)
    {
    case 1: return format_text_c(out, size, u"%3f", inches * 2.54);
    case 2: return format_text_c(out, size, u"%2f", inches * 25.4);
    default: return format_text_c(out, size, u"%4f", inches);
    }
}

// Equal slider steps multiply the scale by equal ratios, which puts 1 in the middle: 0 gives 0.25,
// 2502 gives 0.5, 5004 gives 1 and 10008 gives 4. Positions outside the range are held at its
// ends.
double slider_to_scale_factor(int32_t value)
{
    return std::clamp(0.25 * std::pow(16.0, value / 10008.0), 0.25, 4.0);
}

// The inverse of slider_to_scale_factor: factor 2 is 8 times the minimum, and log 8 / log 16 =
// 0.75 gives position 7506. Factors beyond 0.25 to 4 go to the nearest end.
int32_t scale_factor_to_slider(double factor)
{
    // Zero, negative values and NaN have no usable logarithm, so they take the lowest position.
    if (!(factor > 0))
        return 0;
    return std::clamp(round_to_int(10008 * std::log(factor / 0.25) / std::log(16.0)), 0, 10008);
}
