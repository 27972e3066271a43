// Ruler: a measuring scale with ticks at up to four levels and optional numbers, drawn unturned
// as a small image at the input's scale and laid over the input at any point and angle with a
// chosen transparency.
#include "transformations/overlays/ruler.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "controls/color_swatch.h"
#include "controls/compass.h"
#include "controls/control_messages.h"
#include "controls/integer_field.h"
#include "controls/marker_drawing.h"
#include "controls/popup_list.h"
#include "controls/text_settings.h"
#include "display/pane_hooks.h"
#include "foundation/numeric_kernels.h"
#include "foundation/preferences.h"
#include "framework/probe.h"
#include "image/current_image.h"
#include "image/image_tree.h"
#include "image/tree_hooks.h"
#include "transformations/geometry/pane_overlay.h"
#include "transformations/overlays/box_overlay.h"
#include "transformations/overlays/overlay_window_parts.h"
#include "transformations/settings_schema.h"
#include "foundation/args.h"
#include "foundation/expression.h"
#include "foundation/format_text.h"
#include "foundation/pixel_math.h"
#include "foundation/strings.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/image_record.h"
#include "image/pixel_buffer.h"
#include "image/pixel_convert.h"
#include "image/pixel_primitives.h"
#include "platform/win/win.h"
#include "transformations/compositing/alignment_transform.h"
#include "transformations/compositing/composite.h"
#include "transformations/overlays/text_rendering.h"
#include "transformations/transformation_descriptor.h"

// ---- units and fields ----------------------------------------------------------------------------

double get_ruler_unit_pixels(int units, double resolution)
{
    // The resolution counts pixels per inch, so 300 gives 300 pixels for an inch, about 118.1 for
    // a centimetre and 11.81 for a millimetre. An unknown unit gives 0, as a missing resolution
    // does for units 1 to 3; callers test for a result above 0 before they divide by it or draw.
    switch (units)
    {
    case 0: return 1.0;
    case 1: return resolution;
    case 2: return resolution / 2.54;
    case 3: return resolution / 25.4;
    default: return 0.0;
    }
}

// Changes the unit while the ruler keeps its size in pixels: each length is multiplied by the
// ratio of the two units, so 2 in becomes 5.08 cm. Start value, increment and angle are no lengths
// and stay. If either unit has no pixel size, nothing changes, not even the unit.
void convert_ruler_units(ruler_settings *s, int units)
{
    const double from = get_ruler_unit_pixels(s->units, s->input_resolution);
    const double to = get_ruler_unit_pixels(units, s->input_resolution);
    if (units == s->units || !(from > 0) || !(to > 0))
        return;
    const double f = from / to;
    for (double *v : {&s->length, &s->width, &s->left_margin, &s->right_margin, &s->top_margin, &s->bottom_margin,
                      &s->line_width, &s->major_unit})
        *v *= f;
    s->units = units;
}

namespace
{

// Brings an angle into 0 up to but not including 360. The second loop also serves the first: a
// tiny negative angle plus 360 can round to exactly 360, which then becomes 0.
double wrap_ruler_degrees(double a)
{
    while (a < 0)
        a += 360;
    while (a >= 360)
        a -= 360;
    return a;
}

} // namespace

// The compass counts from straight down on screen; the ruler's angle from the right.
int32_t ruler_angle_to_compass(double angle)
{
    // A full turn is 10008 steps. Angle 0 becomes -90, wraps to 270 and gives 7506; angle -90
    // gives 0. An angle that wraps to just under 360 can round up to 10008 instead of 0, and the
    // inverse reads both ends as 270 degrees.
    return round_to_int(wrap_ruler_degrees(-angle - 90) / 360 * 10008);
}

double compass_to_ruler_angle(int32_t position)
{
    // Undoes ruler_angle_to_compass up to the compass step: 7506 is 270 degrees, plus 90 is 360,
    // which wraps to angle 0.
    return wrap_ruler_degrees(-(position * 360.0 / 10008 + 90));
}

namespace
{
constexpr double ruler_infinity = std::numeric_limits<double>::infinity();
}

// The limits for typed values: the member, its minimum, whether the minimum itself is allowed, its
// maximum and the message. Margins may be 0, but lengths, widths and the major unit must be above
// it. The order must match ruler_field_ids, as both are walked with one index. The infinite limits
// leave start value and increment unbounded, though apply_ruler_field still refuses values that
// are not finite.
const ruler_field_check ruler_field_checks[10] = {
    {&ruler_settings::length, 0, false, 1e6, u"Illegal ruler length: %s"},
    {&ruler_settings::width, 0, false, 1e6, u"Illegal ruler width: %s"},
    {&ruler_settings::left_margin, 0, true, 1e6, u"Illegal left margin: %s"},
    {&ruler_settings::right_margin, 0, true, 1e6, u"Illegal right margin: %s"},
    {&ruler_settings::top_margin, 0, true, 1e6, u"Illegal top margin: %s"},
    {&ruler_settings::bottom_margin, 0, true, 1e6, u"Illegal bottom margin: %s"},
    {&ruler_settings::v0, -ruler_infinity, true, ruler_infinity, u"Illegal starting value: %s"},
    {&ruler_settings::dv, -ruler_infinity, true, ruler_infinity, u"Illegal increment: %s"},
    {&ruler_settings::major_unit, 0, false, 1e6, u"Illegal major unit: %s"},
    {&ruler_settings::line_width, 0, false, 1000, u"Illegal line width: %s"},
};

// Returns true when the text is rejected, after showing the message with the text as typed; the
// member then keeps its old value. With an excluded minimum the test is v <= min, so a ruler
// length of 0 fails while a left margin of 0 passes.
bool apply_ruler_field(ruler_settings *s, const ruler_field_check &check, const char16_t *text)
{
    double v = 0;
    const bool bad = eval_expression(text, &v) || !std::isfinite(v) || v > check.max ||
                     (check.min_included ? v < check.min : v <= check.min);
    if (bad)
    {
        report_error(check.message, text);
        return true;
    }
    s->*check.field = v;
    return false;
}

// ---- rendering -------------------------------------------------------------------------------------

namespace
{

void set_ruler_error(char16_t *error_text, const char16_t *text)
{
    // Callers may have no image to hold the message, so a null target is accepted and the text is
    // dropped.
    if (error_text)
        copy_text(text, error_text, image_text_size - 1);
}

bool is_ruler_grey(const int32_t *c)
{
    return c[0] == c[1] && c[1] == c[2];
}

// Fills the whole buffer with one colour, in the layout of its type. Gray types take the blue byte
// alone, which is enough because render_ruler promotes gray inputs to RGB unless both colours have
// three equal parts. The factor 257 stretches 8 bits to 16 exactly: 255 becomes 65535 and 192
// becomes 49344.
void fill_ruler_image(pixel_buffer *b, const int32_t *c)
{
    const int r = c[0] & 255, g = c[1] & 255, bl = c[2] & 255;
    for (int y = 0; y < b->height; y++)
    {
        uint8_t *row8 = b->rows[y];
        auto *row16 = reinterpret_cast<uint16_t *>(b->rows[y]);
        for (int x = 0; x < b->width; x++)
            switch (b->type)
            {
            case pixel_type_gray8: row8[x] = uint8_t(bl); break;
            case pixel_type_rgb24:
                row8[3 * x] = uint8_t(bl), row8[3 * x + 1] = uint8_t(g), row8[3 * x + 2] = uint8_t(r);
                break;
            case pixel_type_gray16: row16[x] = uint16_t(bl * 257); break;
            default:
                row16[3 * x] = uint16_t(bl * 257), row16[3 * x + 1] = uint16_t(g * 257),
                          row16[3 * x + 2] = uint16_t(r * 257);
                break;
            }
    }
}

// The numbers at the major units, each on a box of the ruler colour.
bool draw_ruler_labels(const ruler_settings *s, pixel_buffer *ruler, double lm, double L, double M, double y, int c,
                       int alignment)
{
    // Draws each number through the text renderer straight into the ruler image. Text size is c
    // pixels, with offset and margins of a fifth of it. The box behind the digits is opaque, so it
    // hides whatever ruler marks lie under it.
    auto label = std::make_unique<text_settings>();
    init_default_text_settings(label.get());
    label->macro_image = nullptr;
    copy_text(u"Arial", label->font, text_settings_max_font);
    label->size = c;
    label->line_spacing = 4;
    label->placement = alignment;
    label->multiline_alignment = 2;
    label->offset = c / 5;
    label->text_opacity = 255;
    label->background_opacity = 255;
    label->margins = c / 5;
    label->outline_width = 0;
    for (int i = 0; i < 3; i++)
    {
        label->text_color[i] = s->line_color[i];
        label->background_color[i] = s->ruler_color[i];
        label->outline_color[i] = s->line_color[i];
    }
    // Rounding keeps the last number when the division falls a hair short of a whole count. A
    // scale of 1200 pixels with major units of 300 gives n = 4, hence five positions from 0 to 4.
    const int n = round_to_int(L / M);
    double v = s->v0;
    for (int i = 0; i <= n; i++, v += s->dv)
    {
        const double x = lm + i * M;
        // A number centred closer than its own text size to either end of the image is left out.
        // The value still advances in the loop header, so the numbers after it stay correct.
        // Without side margins, the first one at x = 0 is dropped this way.
        if (x < c || x > double(ruler->width) - c)
            continue;
        // The comparison is also true for negative zero, which is replaced by plain 0 before
        // formatting.
        format_double(v == 0 ? 0.0 : v, label->text, text_settings_max_text, 6, true);
        // Label positions are fractions of the last pixel index. An image one pixel wide or high
        // would divide by zero, so it uses 0.
        label->x = ruler->width > 1 ? x / (ruler->width - 1) : 0.0;
        label->y = ruler->height > 1 ? y / (ruler->height - 1) : 0.0;
        int w = 0, h = 0;
        if (render_text_settings(nullptr, nullptr, ruler, label.get(), &w, &h))
            return true;
    }
    return false;
}

} // namespace

// Returns true on failure, with the reason in error_text where one is known. The ruler is first
// drawn level in an image of its own; two matching point pairs then let the composite shift and
// turn it into place. All lengths become pixels at the input's resolution beforehand, so the
// drawing code knows nothing of units.
bool render_ruler(const ruler_settings *s, const pixel_buffer *input, pixel_buffer *output, char16_t *error_text)
{
    // A fully transparent ruler leaves the input as it is. This comes before the checks, so
    // settings that could not be drawn still succeed here.
    if (s->transparency == 1.0)
        return copy_pixel_buffer(input, output);
    if (!has_pixels(input) || input->type < pixel_type_bilevel || input->type > pixel_type_rgb48)
        return set_ruler_error(error_text, u"Illegal input image type"), true;
    // What a command line can hold but nothing can be drawn from.
    const double p = get_ruler_unit_pixels(s->units, input->resolution);
    // Tested before p, because an unknown unit also gives p = 0 and would otherwise be reported as
    // a missing resolution.
    if (s->units < 0 || s->units > 3)
        return set_ruler_error(error_text, u"Illegal ruler units"), true;
    // The negated comparison also catches NaN, which would pass a test for p <= 0.
    if (!(p > 0) || !std::isfinite(p))
        return set_ruler_error(error_text, u"The image has no resolution"), true;
    // These counts divide the major unit and serve as divisors of the tick index below, so zero
    // must not get through.
    if (s->div1 < 1 || s->div2 < 1 || s->div3 < 1)
        return set_ruler_error(error_text, u"Illegal number of divisions"), true;
    if (!(s->major_unit > 0) || !(s->length > 0) || !(s->width > 0))
        return set_ruler_error(error_text, u"Illegal ruler length, width or major unit"), true;
    const double L = s->length * p, Wd = s->width * p, M = s->major_unit * p, lw = s->line_width * p;
    const double lm = s->left_margin * p, rm = s->right_margin * p, tm = s->top_margin * p, bm = s->bottom_margin * p;
    // The distance between the finest ticks. At 300 pixels per inch, a major unit of 1 inch
    // divided by 4, 4 and 2 gives 300 / 32 = 9.375 pixels.
    const double step = M / (double(s->div1) * double(s->div2) * double(s->div3));
    // A step near zero would make the tick loop run almost without end. Writing the test as a
    // negated >= rejects NaN as well.
    if (!(step >= 0.1))
        return set_ruler_error(error_text, u"The ruler's divisions are too fine"), true;

    const int W = input->width, H = input->height;
    // The start point is stored as a fraction of the last pixel index, so it keeps its relative
    // place when the settings meet an image of another size. With a width of 1001, cx0 = 0.25 is
    // pixel 250.
    const double sx = (W - 1) * s->cx0, sy = (H - 1) * s->cy0, a = s->angle * M_PI / 180.0;
    const double ex = sx + L * std::cos(a), ey = sy + L * std::sin(a);

    // A coloured line or ruler turns a gray input into RGB.
    pixel_buffer gray{}, promoted{};
    const pixel_buffer *base = promote_bilevel_to_gray(input, &gray);
    // A gray input can stay gray while both colours are gray. Otherwise the base is converted at
    // its own bit depth, 8 bits to RGB24 and 16 bits to RGB48.
    const bool colour = !is_ruler_grey(s->line_color) || !is_ruler_grey(s->ruler_color);
    if (colour && (base->type == pixel_type_gray8 || base->type == pixel_type_gray16))
    {
        if (base->type == pixel_type_gray8 ? convert_gray8_to_rgb24(base, &promoted)
                                           : convert_gray16_to_rgb48(base, &promoted))
        {
            free_pixel_buffer(&gray);
            return set_ruler_error(error_text, u"Not enough memory for the ruler"), true;
        }
        base = &promoted;
    }
    const double rw = lm + L + rm, rh = bm + Wd + tm;
    pixel_buffer ruler{};
    // The size is compared as a double before rounding, so a huge or NaN size never reaches the
    // conversion to int. Very small rulers get at least one pixel each way. The ruler image takes
    // the type of the base, so the two match in the composite.
    if (!(rw < INT32_MAX && rh < INT32_MAX) ||
        alloc_pixel_buffer_with_profile(&ruler, base->type, std::max(1, round_to_int(rw)),
                                        std::max(1, round_to_int(rh)), 100.0, input->profile, input->profile_size,
                                        input->tags))
    {
        free_pixel_buffer(&gray);
        free_pixel_buffer(&promoted);
        return set_ruler_error(error_text, u"Not enough memory for the ruler"), true;
    }
    fill_ruler_image(&ruler, s->ruler_color);
    // Rows count from the bottom margin upward: B is the lower edge of the scale, N its upper edge
    // and K its middle. The ticks, the numbers and the alignment points below are all placed from
    // these three.
    const double N = bm + Wd, B = bm, K = bm + Wd / 2;
    const rgb_color line{s->line_color[0] & 255, s->line_color[1] & 255, s->line_color[2] & 255};
    bool failed = false;
    // Marks along the centre have no ruler edge to stand on, so a line along the middle is drawn
    // for them.
    if (s->bottom == 2)
        failed = draw_thick_line(&ruler, lm, K, lm + L, K, lw, &line);
    // The products are 64 bits wide because three counts of up to 9999, which the window allows,
    // reach about 10^12.
    const int64_t d3 = s->div3, d32 = d3 * s->div2, d321 = d32 * s->div1;
    double x = lm;
    // x grows by repeated addition and may end slightly past the true end, which would lose the
    // last tick. The extra 0.1% of the length allows for that, 1.2 pixels on a 1200 pixel scale.
    for (int64_t k = 0; !failed && x <= lm + L + L * 0.001; k++, x += step)
    {
        // The coarsest division that the index falls on sets the tick length. With 4, 4 and 2
        // divisions, d3 = 2, d32 = 8 and d321 = 32: tick 1 takes 0.22 of the width, tick 2 takes
        // 0.44, tick 8 takes 0.66, and ticks 0 and 32 take 0.88.
        const double f = k % d3 ? 0.22 : k % d32 ? 0.44 : k % d321 ? 0.66 : 0.88;
        const double t = Wd * f;
        if (s->bottom == 0)
            failed = draw_thick_line(&ruler, x, N - t, x, N, lw, &line);
        else if (s->bottom == 1)
            failed = draw_thick_line(&ruler, x, B, x, B + t, lw, &line);
        else
            failed = draw_thick_line(&ruler, x, K - t / 2, x, K + t / 2, lw, &line);
    }
    if (!failed && s->labels)
    {
        // The numbers go on the side away from the ticks and are sized by the margin there: the
        // bottom margin for marks at the top, the top margin for marks at the bottom. Centre marks
        // use 0.3 of the ruler width. A margin that rounds to 0 gives size 0, and no numbers are
        // drawn even with labels on.
        const int c = s->bottom == 0 ? round_to_int(bm) : s->bottom == 1 ? round_to_int(tm) : round_to_int(0.3 * Wd);
        const double y = s->bottom == 0 ? B : s->bottom == 1 ? N : K;
        if (c > 0)
            failed = draw_ruler_labels(s, &ruler, lm, L, M, y, c, s->bottom == 0 ? 3 : s->bottom == 1 ? 4 : 0);
    }
    if (!failed)
    {
        amount_settings base_amount{}, overlay_amount{};
        init_default_amount_settings(&base_amount, nullptr);
        init_default_amount_settings(&overlay_amount, nullptr);
        // Opacity on the 0 to 10008 scale: a transparency of 0.25 gives 7506.
        overlay_amount.amount = round_to_int((1.0 - s->transparency) * 10008);
        const int black[3] = {0, 0, 0};
        // The reference line is where the ticks begin. Its two ends in the ruler image are paired
        // with the start and end points in the input. Both pairs are L apart, so a shift and a
        // rotation are enough to match them and the scale keeps its length.
        const double ref = s->bottom == 0 ? N : s->bottom == 1 ? B : K;
        const double ix[2] = {sx, ex}, iy[2] = {sy, ey}, ox[2] = {lm, lm + L}, oy[2] = {ref, ref};
        // A failed or cancelled composite fails the run: its output is not whole.
        failed = composite_overlay(base, &base_amount, &ruler, &overlay_amount, black, alignment_shift_rotate, 2, 0, ix,
                                   iy, ox, oy, output);
    }
    // base may point at gray or promoted, so these are released only after the composite has read
    // it.
    free_pixel_buffer(&ruler);
    free_pixel_buffer(&gray);
    free_pixel_buffer(&promoted);
    return failed;
}

namespace
{

// ---- settings ------------------------------------------------------------------------------------

// ruler_settings (ruler.h): the tests and the window read it too.

void bind_ruler_input(void *record, const pixel_buffer *in)
{
    auto *s = static_cast<ruler_settings *>(record);
    // Without pixels, a width of 1 and a resolution of 0 stand in. The resolution of 0 makes
    // convert_ruler_units refuse to change between pixels and real units.
    s->input_width = has_pixels(in) ? in->width : 1;
    s->input_resolution = has_pixels(in) ? in->resolution : 0.0;
}

void set_ruler_defaults(void *record)
{
    auto *s = static_cast<ruler_settings *>(record);
    const int W = s->input_width;
    const double r = s->input_resolution;
    const amount_settings amount = s->amount;
    // Clearing the record would also wipe the amount settings and the input's facts from
    // bind_ruler_input, so they are saved before and put back after. The cleared fields are
    // defaults too: angle 0, no margins, black lines, marks at the top, no labels and an opaque
    // ruler.
    std::memset(s, 0, sizeof *s);
    s->amount = amount;
    s->input_width = W, s->input_resolution = r;
    s->cx0 = 0.25, s->cy0 = 0.5;
    // Half the input's width, in inches when the resolution is known: 3000 pixels at 300 per inch
    // give 5.
    s->length = r > 0 ? W * 0.5 / r : W * 0.5;
    s->width = 0.125;
    s->units = 1;
    s->major_unit = 1.0;
    s->div1 = 4, s->div2 = 4, s->div3 = 2;
    s->line_width = 0.005;
    for (int i = 0; i < 3; i++)
        s->ruler_color[i] = 192;
    s->dv = 1;
}

// ---- settings text -------------------------------------------------------------------------------

int write_ruler_keys(const void *record, char16_t *out, size_t size)
{
    const auto *s = static_cast<const ruler_settings *>(record);
    // The key names must agree with parse_ruler_keys, or a written line would not restore the
    // settings. The input's width and resolution are not written, because bind_ruler_input takes
    // them from the image.
    return format_text_c(out, size,
                         u" cx0 %4zf cy0 %4zf length %4zf width %4zf left_margin %4zf right_margin %4zf top_margin %4zf"
                         u" bottom_margin %4zf angle %4zf units %d labels %d v0 %4zf dv %4zf bottom %d major_unit %4zf"
                         u" div1 %d div2 %d div3 %d line_width %4zf line_color %x ruler_color %x transparency %4zf",
                         s->cx0, s->cy0, s->length, s->width, s->left_margin, s->right_margin, s->top_margin,
                         s->bottom_margin, s->angle, s->units, s->labels, s->v0, s->dv, s->bottom, s->major_unit,
                         s->div1, s->div2, s->div3, s->line_width, color_triple_hex(s->line_color),
                         color_triple_hex(s->ruler_color), s->transparency);
}

// The reader returns true when it has no value, so v is looked at only after success. A missing,
// unreadable or non-finite value leaves the field as it was.
void read_ruler_real(int count, const char16_t *const *tokens, const char16_t *key, double *field)
{
    double v;
    if (!get_double_arg(count, tokens, key, &v) && std::isfinite(v))
        *field = v;
}

// Values are taken as read: the rendering refuses what it cannot draw, with its reason.
bool parse_ruler_keys(void *record, int count, const char16_t *const *tokens)
{
    auto *s = static_cast<ruler_settings *>(record);
    read_ruler_real(count, tokens, u"cx0", &s->cx0);
    read_ruler_real(count, tokens, u"cy0", &s->cy0);
    read_ruler_real(count, tokens, u"length", &s->length);
    read_ruler_real(count, tokens, u"width", &s->width);
    read_ruler_real(count, tokens, u"left_margin", &s->left_margin);
    read_ruler_real(count, tokens, u"right_margin", &s->right_margin);
    read_ruler_real(count, tokens, u"top_margin", &s->top_margin);
    read_ruler_real(count, tokens, u"bottom_margin", &s->bottom_margin);
    read_ruler_real(count, tokens, u"angle", &s->angle);
    get_int_arg(count, tokens, u"units", &s->units);
    get_int_arg(count, tokens, u"labels", &s->labels);
    read_ruler_real(count, tokens, u"v0", &s->v0);
    read_ruler_real(count, tokens, u"dv", &s->dv);
    get_int_arg(count, tokens, u"bottom", &s->bottom);
    read_ruler_real(count, tokens, u"transparency", &s->transparency);
    read_ruler_real(count, tokens, u"major_unit", &s->major_unit);
    get_int_arg(count, tokens, u"div1", &s->div1);
    get_int_arg(count, tokens, u"div2", &s->div2);
    get_int_arg(count, tokens, u"div3", &s->div3);
    read_ruler_real(count, tokens, u"line_width", &s->line_width);
    get_color_triple_arg(count, tokens, u"line_color", s->line_color);
    get_color_triple_arg(count, tokens, u"ruler_color", s->ruler_color);
    return false;
}

// ---- process -------------------------------------------------------------------------------------

// No row kernel: the ruler image is drawn once and the Composite processing lays it over the
// input on the strip runner.
uint8_t process_ruler(transformation_run *run)
{
    // Turns the result into the process code, 1 for failure and 0 for success. The reason goes
    // into the image's error text when the run has an image.
    return render_ruler(static_cast<const ruler_settings *>(run->settings), run->working_input, run->output,
                        run->img ? run->img->error_text : nullptr)
               ? 1
               : 0;
}

// ---- steps ---------------------------------------------------------------------------------------

const transformation_steps ruler_steps = {
    .command = u"ruler",
    .title = u"Ruler",
    .settings_version = 0,
    .settings_size = sizeof(ruler_settings),
    .default_display = 2,
    .bind_input = bind_ruler_input,
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_ruler_defaults,
    .parse_keys = parse_ruler_keys,
    .process = process_ruler,
};

// ---- window --------------------------------------------------------------------------------------

constexpr int ruler_units_id = 107, ruler_marks_id = 109, ruler_compass_id = 106, ruler_labels_id = 108,
              ruler_div1_id = 113, ruler_line_color_id = 117, ruler_color_id = 118, ruler_transparency_id = 111;
constexpr UINT_PTR ruler_timer_id = 200;
// The ten typed fields in the order of ruler_field_checks.
constexpr int ruler_field_ids[10] = {100, 101, 102, 103, 104, 105, 119, 120, 112, 116};

// The setting runs from 0 to 1 but its label shows percent, so 0.25 reads as 25.0.
double ruler_percent(double v)
{
    return v * 100;
}

// Controls the schema makes and answers; the keys are read and written above.
constexpr setting_key ruler_keys[] = {
    {.name = u"bottom",
     .kind = key_kind::choice,
     .offset = offsetof(ruler_settings, bottom),
     .max = 2,
     .control = key_control::popup,
     .control_id = ruler_marks_id,
     .label = u"Marks along:\0top\0bottom\0center\0\u0001"},
    {.name = u"labels",
     .kind = key_kind::integer,
     .offset = offsetof(ruler_settings, labels),
     .max = 1,
     .control = key_control::check,
     .control_id = ruler_labels_id,
     .label = u"Labels"},
    {.name = u"transparency",
     .kind = key_kind::real,
     .offset = offsetof(ruler_settings, transparency),
     .max = 1,
     .control = key_control::slider,
     .control_id = ruler_transparency_id,
     .label = u"Transparency: %1f%%",
     .widest = u"Transparency: 100.0%",
     .label_value = ruler_percent},
};

// Allocated by create_ruler_controls and freed at WM_DESTROY. Outside that span w->own is null,
// which several functions here test.
struct ruler_window_state
{
    int32_t drag_mode; // -1 none, 0 move, 1 rotate, 2 length
    // Set while typed text waits for the timer; cleared when the timer fires or the window is
    // confirmed.
    uint8_t timer_pending;
    // Set first at WM_DESTROY, so that the pane callback ignores messages that arrive while the
    // state is being torn down.
    uint8_t destroying;
};

ruler_settings *ruler_of(const transformation_window *w)
{
    return static_cast<ruler_settings *>(w->run.settings);
}

ruler_window_state *ruler_state_of(const transformation_window *w)
{
    return static_cast<ruler_window_state *>(w->own);
}

// Gives 0 when there is no scale, except for pixels, which need no resolution. Callers must check
// before dividing.
double ruler_pixels_per_unit(const transformation_window *w)
{
    const ruler_settings *s = ruler_of(w);
    const pixel_buffer *in = w->run.working_input;
    return get_ruler_unit_pixels(s->units, has_pixels(in) ? in->resolution : 0);
}

struct ruler_pane_points
{
    POINT start, end, corners[4];
    bool separate_line; // the line S-E is not part of the outline
};

// Computes the figure's points in window coordinates, with the same geometry as render_ruler so
// that the outline fits the drawn ruler. Returns false, and p is not to be used, when there is
// nothing to show.
bool get_ruler_pane_points(const transformation_window *w, ruler_pane_points *p)
{
    const pixel_buffer *in = w->run.working_input;
    image *img = w->run.img;
    // The figure belongs on the input. It is shown only for the current image, and only while the
    // input can be seen, either beside the output or through bypass.
    if (!img || img != current_image || !has_pixels(in) || (!is_side_by_side_display() && !is_image_bypassed(img)))
        return false;
    const ruler_settings *s = ruler_of(w);
    const double u = ruler_pixels_per_unit(w);
    if (!(u > 0))
        return false;
    const double L = s->length * u, a = s->angle * M_PI / 180.0, c = std::cos(a), n = std::sin(a);
    const double sx = (in->width - 1) * s->cx0, sy = (in->height - 1) * s->cy0;
    p->start = input_window_point(sx, sy);
    p->end = input_window_point(sx + L * c, sy + L * n);
    const double bm = s->bottom_margin * u, wd = s->width * u, tm = s->top_margin * u;
    // r is the height of the reference line above the ruler's lower edge and T the full height
    // with margins. Corners are taken relative to the start point, so they run from -r to T - r
    // across the ruler and from -lm to L + rm along it, and are then turned by the angle.
    const double r = s->bottom == 0 ? bm + wd : s->bottom == 1 ? bm : bm + wd / 2, T = bm + wd + tm;
    const double lm = s->left_margin * u, rm = s->right_margin * u;
    const double q[4][2] = {{-lm, -r}, {L + rm, -r}, {L + rm, T - r}, {-lm, T - r}};
    for (int k = 0; k < 4; k++)
        p->corners[k] = input_window_point(sx + q[k][0] * c - q[k][1] * n, sy + q[k][0] * n + q[k][1] * c);
    // Without the margin beyond it, the reference line is itself an edge of the outline and needs
    // no second line. A centre line never coincides with an edge.
    p->separate_line =
        (s->bottom == 0 && s->top_margin > 0) || (s->bottom == 1 && s->bottom_margin > 0) || s->bottom == 2;
    return true;
}

void draw_ruler_figure(void *owner, HDC dc)
{
    auto *w = static_cast<transformation_window *>(owner);
    ruler_pane_points p{};
    if (!get_ruler_pane_points(w, &p))
        return;
    draw_marker(dc, p.start.x, p.start.y, 0, &w->font);
    draw_marker(dc, p.end.x, p.end.y, 1, &w->font);
    if (p.separate_line)
        draw_line(dc, p.start.x, p.start.y, p.end.x, p.end.y);
    // Polyline does not close a figure, so the first corner is repeated as the fifth point.
    POINT outline[5] = {p.corners[0], p.corners[1], p.corners[2], p.corners[3], p.corners[0]};
    Polyline(dc, outline, 5);
}

// The drag a press at (x, y) starts, and its cursor.
int hit_ruler_figure(void *owner, int x, int y, bool)
{
    auto *w = static_cast<transformation_window *>(owner);
    ruler_pane_points p{};
    if (!get_ruler_pane_points(w, &p))
        return -1;
    // The reach of a press follows the text height, so it scales with the markers' font, and is at
    // least one pixel.
    const int r = std::max(1, w->font.text_height * 3 / 4);
    // The end points are tested before the line because they lie on it; otherwise a press on a
    // marker would start a rotation. When the ruler is so short that both ends are in reach, the
    // start wins.
    if (is_point_near(x, y, p.start.x, p.start.y, r))
    {
        SetCursor(LoadCursorW(GetModuleHandleW(nullptr), u"IDHANDCURSOR"));
        return 0;
    }
    if (is_point_near(x, y, p.end.x, p.end.y, r))
    {
        SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
        return 2;
    }
    if (is_point_near_segment(x, y, p.start.x, p.start.y, p.end.x, p.end.y, r))
    {
        SetCursor(LoadCursorW(GetModuleHandleW(nullptr), u"IDROTATECURSOR"));
        return 1;
    }
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    return -1;
}

// Declared early because dragging must update the typed fields and the compass.
void refresh_ruler_controls(transformation_window *w);

void drag_ruler_figure(void *owner, int mode, int x, int y)
{
    auto *w = static_cast<transformation_window *>(owner);
    ruler_settings *s = ruler_of(w);
    const pixel_buffer *in = w->run.working_input;
    double ix = 0, iy = 0;
    map_window_to_input(x, y, &ix, &iy, true);
    // The start point in input pixels, as the settings stand before this move. Rotation and length
    // are both measured from it.
    const double sx = (in->width - 1) * s->cx0, sy = (in->height - 1) * s->cy0;
    if (mode == 0)
    {
        // Moving puts the start point under the pointer and leaves angle and length alone. No
        // controls need a refresh, since the start point has none.
        s->cx0 = in->width > 1 ? ix / (in->width - 1) : 0;
        s->cy0 = in->height > 1 ? iy / (in->height - 1) : 0;
    }
    else if (mode == 1)
    {
        // With the pointer exactly on the start point there is no direction, and atan2 would turn
        // the ruler to 0; the old angle is kept instead.
        if (ix != sx || iy != sy)
            s->angle = std::atan2(iy - sy, ix - sx) * 180 / M_PI;
        refresh_ruler_controls(w);
    }
    else
    {
        const double u = ruler_pixels_per_unit(w);
        // The length follows the distance from the start point, whatever the pointer's direction.
        // A distance of 0 is ignored, because a ruler needs a length above 0.
        if (u > 0 && std::hypot(ix - sx, iy - sy) > 0)
            s->length = std::hypot(ix - sx, iy - sy) / u;
        refresh_ruler_controls(w);
    }
}

constexpr pane_drag_steps ruler_figure = {draw_ruler_figure, hit_ruler_figure, drag_ruler_figure,
                                          preview_after_pane_drag};

// Hands pane messages to the shared drag code, with the current drag kept in the window's state
// between messages.
bool ruler_pane_callback(void *data, HWND frame, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto *w = static_cast<transformation_window *>(data);
    ruler_window_state *st = ruler_state_of(w);
    if (!st || st->destroying)
        return false;
    return run_pane_drag(ruler_figure, w, &w->font, &st->drag_mode, frame, message, wparam, lparam);
}

void take_ruler_overlay(transformation_window *w)
{
    // Registers the callback only when it is not already the current overlay, but redraws the
    // panes either way.
    if (!is_current_overlay(ruler_pane_callback))
        set_overlay(ruler_pane_callback, w, 0);
    call_invalidate_image_panes();
}

void set_ruler_field(HWND window, int id, double value)
{
    char16_t text[64];
    format_text(text, 64, u"%4zf", value);
    set_pedit_text(GetDlgItem(window, id), text);
}

// Copies the settings into the controls, after a drag or a unit change for example. It does
// nothing until the window's state exists.
void refresh_ruler_controls(transformation_window *w)
{
    if (!w->own)
        return;
    const ruler_settings *s = ruler_of(w);
    HWND win = w->window;
    for (int i = 0; i < 10; i++)
        set_ruler_field(win, ruler_field_ids[i], s->*ruler_field_checks[i].field);
    // A settings line may carry any integer as the unit, since parsing does not check it. The
    // clamp affects only what the list shows, not the setting.
    set_popup_list_selection(GetDlgItem(win, ruler_units_id), std::clamp(s->units, 0, 3));
    set_compass_angle(GetDlgItem(win, ruler_compass_id), ruler_angle_to_compass(s->angle));
    // The three counts are reached by index from div1, so div1, div2 and div3 must stay adjacent
    // and in this order in ruler_settings. Their control ids must likewise be consecutive.
    for (int i = 0; i < 3; i++)
        set_integer_control_value(GetDlgItem(win, ruler_div1_id + i), (&s->div1)[i]);
    set_color_swatch_rgb(GetDlgItem(win, ruler_line_color_id), s->line_color[0], s->line_color[1], s->line_color[2]);
    set_color_swatch_rgb(GetDlgItem(win, ruler_color_id), s->ruler_color[0], s->ruler_color[1], s->ruler_color[2]);
    show_schema_controls<ruler_keys>(w);
    call_invalidate_image_panes();
}

// Builds the rows from top to bottom and returns the height used, with the needed width in *width.
// If the state cannot be allocated, it returns 0 and makes no controls.
int create_ruler_controls(transformation_window *w, int x, int y, int *width)
{
    if (!w->own)
        w->own = std::calloc(1, sizeof(ruler_window_state));
    if (!w->own)
        return 0;
    ruler_state_of(w)->drag_mode = -1;
    const ruler_settings *s = ruler_of(w);
    const int sp = w->font.spacing, b = w->font.button_size, F = w->font.wide_field_width;
    const int field = get_text_width(u"99999999.99", w->window, &w->font) + 2 * sp;
    const int narrow = get_text_width(u"9999.99", w->window, &w->font) + 2 * sp;
    const int count = get_text_width(u"9999", w->window, &w->font) + 2 * sp;
    const int top = y;
    int right = x + F;
    // Each finished control goes through here, so that right ends up as the widest row's edge. The
    // returned corner gives the x at which a second control in the same row can start.
    auto row_end = [&](HWND control)
    {
        const POINT q = get_control_corner(w->window, control);
        right = std::max(right, int(q.x));
        return q;
    };
    const char16_t *labels[10] = {u"Ruler Length:", u"Ruler Width:",   u"Left Margin:", u"Right Margin:",
                                  u"Top Margin:",   u"Bottom Margin:", u"Start Value:", u"Increment:",
                                  u"Unit Length:",  u"Line Width:"};
    auto add_field = [&](int i, int fx, int fy)
    { return create_pedit(fx, fy, i == 9 ? narrow : field, w->window, labels[i], u"", 255, ruler_field_ids[i]); };
    POINT end = row_end(add_field(0, x, y));
    row_end(create_popup_list(end.x + sp, y, w->window, std::clamp(s->units, 0, 3),
                              u"Units:\0pixels\0in\0cm\0mm\0\u0001", ruler_units_id));
    y += b + sp;
    for (int i = 1; i <= 5; i++, y += b + sp)
        row_end(add_field(i, x, y));
    const int schema_top = y;
    HWND marks = add_key_row(w, x, &y, &right, ruler_keys[0]);
    row_end(marks);
    // The next row starts at least one button height and a gap below the list, even if the schema
    // row advanced y by less.
    y = std::max(y, schema_top + b + sp);
    row_end(create_compass_control(x, y, F / 2, F / 2, w->window, ruler_compass_id));
    // The check box sits beside the compass, a quarter of the field width down. It gets its own y,
    // so that placing it does not move the rows that follow.
    int check_y = y + F / 4;
    add_key_row(w, x + F / 2 + sp, &check_y, &right, ruler_keys[1]);
    y += F / 2 + sp;
    end = row_end(add_field(6, x, y));
    row_end(add_field(7, end.x + sp, y));
    y += b + sp;
    row_end(add_field(8, x, y));
    y += b + sp;
    const char16_t *div_labels[3] = {u"Major Divisions:", u"Minor Divisions:", u"Minor Subdivisions:"};
    for (int i = 0; i < 3; i++, y += b + sp)
        row_end(
            create_integer_control(x, y, count, w->window, div_labels[i], (&s->div1)[i], 1, 9999, ruler_div1_id + i));
    row_end(add_field(9, x, y));
    y += b + sp;
    row_end(create_color_swatch(x, y, w->window, u"Line Color:", u"Line Color", s->line_color[0], s->line_color[1],
                                s->line_color[2], ruler_line_color_id, 1, 0));
    y += b + sp;
    row_end(create_color_swatch(x, y, w->window, u"Ruler Color:", u"Ruler Color", s->ruler_color[0], s->ruler_color[1],
                                s->ruler_color[2], ruler_color_id, 1, 0));
    y += b + sp;
    add_key_row(w, x, &y, &right, ruler_keys[2]);
    *width = right - x;
    take_ruler_overlay(w);
    // The typed fields were created empty; this fills them, and the other controls, from the
    // settings.
    refresh_ruler_controls(w);
    return y - top;
}

// The ten typed fields into the settings; true when one is rejected (its message shown).
bool apply_ruler_fields(transformation_window *w)
{
    // Stops at the first rejected field. Fields before it have already been stored by then, so a
    // true result does not mean that the settings are unchanged.
    ruler_settings *s = ruler_of(w);
    for (int i = 0; i < 10; i++)
    {
        char16_t text[256];
        get_pedit_text(GetDlgItem(w->window, ruler_field_ids[i]), text, 256);
        if (apply_ruler_field(s, ruler_field_checks[i], text))
            return true;
    }
    return false;
}

// Returns true when a setting has changed. Typed fields return false, because their text reaches
// the settings later, through the timer or the confirmation.
bool ruler_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    ruler_settings *s = ruler_of(w);
    ruler_window_state *st = ruler_state_of(w);
    const int id = int(wparam);
    switch (message)
    {
    case pedit_changed_message:
        if (std::find(std::begin(ruler_field_ids), std::end(ruler_field_ids), id) == std::end(ruler_field_ids))
            return false;
        // Setting a timer with the same id restarts it, so the text is evaluated once typing has
        // paused for the chosen delay, not at each keystroke. Half-typed values thus raise fewer
        // error messages.
        SetTimer(w->window, ruler_timer_id, UINT(std::max(1, int(preferences.text_delay))), nullptr);
        st->timer_pending = 1;
        return false;
    case popup_list_changed_message:
        if (id == ruler_units_id)
        {
            if (int(lparam) == s->units)
                return false;
            // The conversion can decline, for instance when the input has no resolution. The
            // refresh then puts the list back on the old unit.
            convert_ruler_units(s, int(lparam));
            refresh_ruler_controls(w);
            return true;
        }
        break;
    case compass_changed_message:
        if (id != ruler_compass_id)
            break;
        s->angle = compass_to_ruler_angle(int(lparam));
        return true;
    case integer_changed_message:
        // A value equal to the stored one is not reported as a change.
        if (id < ruler_div1_id || id > ruler_div1_id + 2 || (&s->div1)[id - ruler_div1_id] == int(lparam))
            return false;
        (&s->div1)[id - ruler_div1_id] = int32_t(lparam);
        return true;
    case color_changed_message:
        if (id != ruler_line_color_id && id != ruler_color_id)
            break;
        {
            // The colour arrives packed with red in the lowest byte, then green and blue, the same
            // order that color_triple_hex writes.
            int32_t *c = id == ruler_line_color_id ? s->line_color : s->ruler_color;
            c[0] = int32_t(lparam & 255), c[1] = int32_t(lparam >> 8 & 255), c[2] = int32_t(lparam >> 16 & 255);
        }
        return true;
    case control_clicked_message: take_ruler_overlay(w); return false;
    default: break;
    }
    // What is left belongs to the schema's controls: marks, labels and transparency. The panes are
    // redrawn on slider movement even when no change is reported.
    const bool changed = take_schema_message<ruler_keys>(w, message, wparam, lparam);
    if (message == slider_moved_message || changed)
        call_invalidate_image_panes();
    return changed;
}

bool ruler_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM, LRESULT *result)
{
    ruler_window_state *st = ruler_state_of(w);
    if (!st)
        return false;
    if (message == WM_TIMER && wparam == ruler_timer_id)
    {
        // A Windows timer repeats until it is killed, so it is stopped before the fields are
        // evaluated. A rejected field could otherwise bring up its message again and again.
        KillTimer(w->window, ruler_timer_id);
        st->timer_pending = 0;
        // When a field is rejected there is no new preview, but the figure is still redrawn, as
        // earlier fields may have changed it.
        if (!apply_ruler_fields(w))
            preview_transformation(w);
        call_invalidate_image_panes();
        *result = 0;
        return true;
    }
    if (message == WM_DESTROY)
    {
        // The order matters: the flag silences the pane callback, then the timer and the overlay
        // are given up, and only then is the state they use freed. Clearing w->own makes later
        // calls see that it is gone. The message is still passed on with false.
        st->destroying = 1;
        KillTimer(w->window, ruler_timer_id);
        leave_pane_overlay(ruler_pane_callback);
        std::free(st);
        w->own = nullptr;
    }
    return false;
}

// Typed values waiting for the timer count at OK and Apply; a rejected one keeps the window.
bool before_ruler_confirm(transformation_window *w)
{
    ruler_window_state *st = ruler_state_of(w);
    if (st && st->timer_pending)
    {
        // The fields are applied below in any case, so the waiting timer has nothing left to do
        // and must not fire afterwards.
        KillTimer(w->window, ruler_timer_id);
        st->timer_pending = 0;
    }
    for (int i = 0; i < 3; i++)
    {
        // The counts are read straight from their controls as well, in case the latest entry has
        // not been reported by a message yet. v starts with the stored count.
        int v = (&ruler_of(w)->div1)[i];
        fetch_integer_control_value(GetDlgItem(w->window, ruler_div1_id + i), &v);
        (&ruler_of(w)->div1)[i] = v;
    }
    return apply_ruler_fields(w);
}

// Joins the window to ruler_steps. The schema covers only three controls, so writing keys,
// refreshing and confirming go through the functions above.
const transformation_window_steps ruler_window = {
    .steps = &ruler_steps,
    .class_name = u"ruler",
    .help_topic = 1910,
    .mask_count = 1,
    .settings_menu = settings_menu_plain,
    .has_amount = 0,
    .fixed_height = 1,
    .replay_reads_default = 1,
    .write_keys = write_ruler_keys,
    .create_controls = create_ruler_controls,
    .wide_controls = slider_row_ids<ruler_keys>.data(),
    .refresh_controls = refresh_ruler_controls,
    .control_message = ruler_control_message,
    .window_message = ruler_window_message,
    .before_confirm = before_ruler_confirm,
};

} // namespace

// Publishes the ruler under its menu entry; the processing steps are reached through the window's
// steps pointer.
TRANSFORMATION_DESCRIPTOR(ruler) = describe<ruler_window>(menu_ruler);
