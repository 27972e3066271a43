// Step Wedge: a gray test target of equal patches stepping evenly from black to white (or back),
// on a checkerboard, each patch labelled with its value as a percentage or a pixel value.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/pixel_math.h"
#include "framework/transformation_menu_ids.h"
#include "image/pixel_color.h"
#include "transformations/generated/generator_controls.h"
#include "transformations/overlays/text_raster.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct step_wedge_settings
{
    amount_settings amount; // unused: no amount
    // Chooses the sample type in process_step_wedge: uint16_t with white at 65535, or uint8_t with
    // white at 255.
    int32_t is16bit;
    int32_t label;      // 0 None, 1 "0% .. 100%", 2 "100% .. 0%", 3 "Pixel Value"
    int32_t text_size;  // percent of the smaller patch side
    int32_t horizontal; // patches run in rows
    // Reverses the values and the percentages together, so under label 1 a descending wedge starts
    // with a white patch marked 100%.
    int32_t descending;
    // ntot is the number of patches in all and n the number in one row or column. When n does not
    // divide ntot, the last line is left partly empty.
    int32_t ntot, n;
    // delta is both the gap around the patches and the side of the checkerboard's squares; at 0
    // there is no checkerboard.
    int32_t cell_width, cell_height, delta;
    // Only stored with the output buffer; it does not affect the size in pixels.
    double dpi;
};

// ---- settings text ---------------------------------------------------------------------------

// Values outside the controls' ranges are held to them.
constexpr setting_key step_wedge_keys[] = {
    {.name = u"is16bit", .kind = key_kind::choice, .offset = offsetof(step_wedge_settings, is16bit), .max = 1,
     .fallback = 1, .control = key_control::popup, .control_id = 100, .label = u"Image type:\0008-bit\00016-bit\0\u0001"},
    {.name = u"label", .kind = key_kind::choice, .offset = offsetof(step_wedge_settings, label), .max = 3,
     .fallback = 1, .control = key_control::popup, .control_id = 109,
     .label = u"Labels:\0None\0000% .. 100%\000100% .. 0%\0Pixel Value\0\u0001"},
    {.name = u"text_size", .offset = offsetof(step_wedge_settings, text_size), .min = 10, .max = 50, .fallback = 25},
    {.name = u"horizontal", .kind = key_kind::choice, .offset = offsetof(step_wedge_settings, horizontal), .max = 1,
     .fallback = 1, .control = key_control::popup, .control_id = 101,
     .label = u"Orientation: \0Vertical\0Horizontal\0\u0001"},
    {.name = u"descending", .kind = key_kind::choice, .offset = offsetof(step_wedge_settings, descending), .max = 1,
     .control = key_control::popup, .control_id = 102, .label = u"Pixel Values: \0Ascending\0Descending\0\u0001"},
    {.name = u"ntot", .offset = offsetof(step_wedge_settings, ntot), .min = 1, .max = 1024, .fallback = 21},
    {.name = u"n", .offset = offsetof(step_wedge_settings, n), .min = 1, .max = 1024, .fallback = 21},
    {.name = u"cell_width", .offset = offsetof(step_wedge_settings, cell_width), .min = 2, .max = 10000,
     .fallback = 180},
    {.name = u"cell_height", .offset = offsetof(step_wedge_settings, cell_height), .min = 2, .max = 10000,
     .fallback = 180},
    {.name = u"delta", .offset = offsetof(step_wedge_settings, delta), .max = 10000, .fallback = 4},
    {.name = u"dpi", .kind = key_kind::real, .offset = offsetof(step_wedge_settings, dpi), .min = 1e-9,
     .max = 1000000, .fallback = 720, .format = u"%5zf"},
};

bool parse_step_wedge_keys(void *settings, int count, const char16_t *const *tokens)
{
    step_wedge_settings *s = static_cast<step_wedge_settings *>(settings);
    // Integers outside the ranges are held to them rather than dropped.
    for (const setting_key &key : step_wedge_keys)
    {
        int v = 0;
        // A result of zero means the key was read, so a key absent from the line keeps its present
        // setting. The real-valued dpi is skipped here and handled after the loop.
        if (key.kind != key_kind::real && !get_int_arg(count, tokens, key.name, &v))
            set_key_value(settings, key, v);
    }
    double dpi = s->dpi;
    // Unlike the integers, a resolution outside its range is dropped, not held: 0 or 2000000
    // leaves the earlier value in place.
    if (!get_double_arg(count, tokens, u"dpi", &dpi) && dpi > 0 && dpi <= 1000000)
        s->dpi = dpi;
    return false;
}

// The line uses the same key names as step_wedge_keys, because parse_step_wedge_keys looks values
// up by those names.
int write_step_wedge_line(const transformation_window *w, char16_t *out, size_t size)
{
    const step_wedge_settings *s = static_cast<const step_wedge_settings *>(w->run.settings);
    begin_c_number_format();
    const int n = format_text_c(out, size,
                                u"step_wedge 0 is16bit %d horizontal %d descending %d ntot %d n %d cell_width %d "
                                u"cell_height %d delta %d dpi %5zf label %d text_size %d",
                                s->is16bit, s->horizontal, s->descending, s->ntot, s->n, s->cell_width,
                                s->cell_height, s->delta, s->dpi, s->label, s->text_size);
    end_c_number_format();
    return n;
}

// ---- process ---------------------------------------------------------------------------------

// "12.5%": P with two decimals, trailing zeros and a bare separator removed.
void format_step_wedge_percent(double p, char16_t *out, size_t size)
{
    format_text_c(out, size, u"%2f", p);
    size_t n = std::char_traits<char16_t>::length(out);
    // Stops at the separator, so zeros of the whole part survive: "100.00" becomes "100." here and
    // "100" after the next step, while "12.50" becomes "12.5".
    while (n > 0 && out[n - 1] == u'0')
        out[--n] = 0;
    // Both separators are tested because this text is not formatted between the C number format
    // calls.
    if (n > 0 && (out[n - 1] == u'.' || out[n - 1] == u','))
        out[--n] = 0;
    // Writes over the terminator, with the size reduced by what is already used; the doubled sign
    // produces a single percent sign.
    format_text_c(out + n, size - n, u"%%");
}

// Rasterizes the text into a one-bit buffer, then transfers only its ink to the patch. Failure to
// draw is silent: the patch simply stays without a label.
template<typename T>
void draw_step_wedge_label(pixel_buffer *out, const char16_t *text, int height, int32_t x0, int32_t y0, int top)
{
    LOGFONTW font{};
    font.lfHeight = height;
    font.lfWeight = 700;
    font.lfCharSet = DEFAULT_CHARSET;
    const char16_t face[] = u"Arial";
    // The size of the array includes its terminating zero, so the face name is copied complete.
    std::memcpy(font.lfFaceName, face, sizeof(face));
    pixel_buffer ink{};
    int ix0 = 0, iy0 = 0, ix1 = 0, iy1 = 0;
    // The height is tested first because a LOGFONT height of 0 asks for a default size instead of
    // no text, which small patches could otherwise reach: 2 * 25 / 100 is 0.
    if (height < 1 || rasterize_text(text, 0, &ink, &font, 1.0, &ix0, &iy0, &ix1, &iy1))
        return;
    for (int y = iy0; y <= iy1; y++)
        for (int x = ix0; x <= ix1; x++)
        {
            // Eight pixels share a byte, leftmost in the highest bit: x = 10 is in byte 1 under
            // mask 0x20.
            if (!(ink.rows[y][x >> 3] & (0x80 >> (x & 7))))
                continue;
            // Puts the top left corner of the ink box 4 pixels in from the patch's corner,
            // wherever the ink lay in its own buffer.
            const int64_t ox = int64_t(x0) + 4 + (x - ix0), oy = int64_t(y0) + 4 + (y - iy0);
            // Clips to the image, not to the patch, so the write below stays inside the output's
            // rows.
            if (ox < 0 || oy < 0 || ox >= out->width || oy >= out->height)
                continue;
            // Each ink pixel takes the extreme opposite to what it covers: in 8 bits, values below
            // 128 turn to 255 and the others to 0. The label therefore contrasts with dark and
            // light patches alike.
            T *p = reinterpret_cast<T *>(out->rows[oy]) + ox;
            *p = *p < (top + 1) / 2 ? T(top) : T(0);
        }
    free_pixel_buffer(&ink);
}

template<typename T> uint8_t draw_step_wedge(const step_wedge_settings *s, pixel_buffer *out)
{
    constexpr int top = sizeof(T) == 1 ? 255 : 65535;
    // The lower limit of 1 prevents a division by zero below, and the 64-bit type lets the sizes
    // be computed without overflow before they are checked.
    const int64_t n = std::max(1, s->n), ntot = std::max(1, s->ntot);
    // Rounds up so that an incomplete line still gets its space: 21 patches at 10 per line need 3
    // lines.
    const int64_t lines = (ntot + n - 1) / n;
    const int64_t nc = s->horizontal ? n : lines, nr = s->horizontal ? lines : n;
    // There is one more gap than there are patches, which leaves a border on both sides. The
    // defaults give 21 * 180 + 22 * 4 = 3868 wide and 180 + 2 * 4 = 188 high.
    const int64_t width = nc * s->cell_width + (nc + 1) * s->delta;
    const int64_t height = nr * s->cell_height + (nr + 1) * s->delta;
    // Must come before the allocation, which narrows both sizes to 32 bits.
    if (width > 2147483647 || height > 2147483647)
        return 1;
    const profile_view profile = get_working_profile(false);
    if (alloc_pixel_buffer_with_profile(out, sizeof(T) == 1 ? pixel_type_gray8 : pixel_type_gray16, int32_t(width),
                                        int32_t(height), s->dpi, profile.bytes, profile.bytes ? profile.size : 0,
                                        nullptr))
        return 1;
    const int32_t d = s->delta;
    // The test also protects the remainders below, which would divide by zero for a spacing of 0.
    if (d > 0)
        for (int32_t y = 0; y < out->height; y++)
        {
            T *row = reinterpret_cast<T *>(out->rows[y]);
            // Squares are delta pixels wide and high: with a spacing of 4, rows 0 to 3 give false
            // and rows 4 to 7 true. Where row and column agree the square is white, so the top
            // left one is white. The board covers the whole image and the patches are painted over
            // it.
            const bool ylow = y % (2 * d) >= d;
            for (int32_t x = 0; x < out->width; x++)
                row[x] = (x % (2 * d) >= d) == ylow ? T(top) : T(0);
        }
    int64_t c = 0, r = 0;
    for (int64_t k = 0; k < ntot; k++)
    {
        // A lone patch is black, "0%".
        const double step = ntot > 1 ? double(top) / double(ntot - 1) * double(k) : 0;
        // Each value is computed from the patch's index, so rounding errors do not build up. With
        // 21 patches in 8 bits the step is 12.75, so patch 1 gets 13 ascending and 242 descending.
        const int value = round_to_int(s->descending ? top - step : step);
        // Taken from the unrounded step, so patch 1 of 21 is labelled 5% and not the 5.1% that its
        // stored value of 13 would give.
        const double p = s->descending ? 100 * (1 - step / top) : 100 * step / top;
        const int64_t x0 = d + (s->cell_width + d) * c, y0 = d + (s->cell_height + d) * r;
        if (s->label >= 0 && s->label <= 3)
        {
            // The fill needs no clipping, since the image size was derived from the same cell and
            // gap sizes.
            for (int64_t y = y0; y < y0 + s->cell_height; y++)
                std::fill_n(reinterpret_cast<T *>(out->rows[y]) + x0, s->cell_width, T(value));
            // Stays empty when the label setting is 0, and the test further down then skips the
            // drawing.
            char16_t text[64] = u"";
            if (s->label == 1 || s->label == 2)
                format_step_wedge_percent(s->label == 1 ? p : 100 - p, text, 64);
            else if (s->label == 3)
                format_text_c(text, 64, u"%d", value);
            if (text[0])
                draw_step_wedge_label<T>(out, text, std::min(s->cell_width, s->cell_height) * s->text_size / 100,
                                         int32_t(x0), int32_t(y0), top);
        }
        // Advances along the current line and, after n patches, returns to its start and moves to
        // the next. The vertical case does the same with rows and columns exchanged.
        if (s->horizontal ? ++c == n : ++r == n)
            s->horizontal ? (c = 0, r++) : (r = 0, c++);
    }
    return 0;
}

uint8_t process_step_wedge(transformation_run *run)
{
    const step_wedge_settings *s = static_cast<const step_wedge_settings *>(run->settings);
    return s->is16bit ? draw_step_wedge<uint16_t>(s, run->output) : draw_step_wedge<uint8_t>(s, run->output);
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps step_wedge_steps = {
    .command = u"step_wedge",
    .title = u"Step Wedge",
    .settings_size = sizeof(step_wedge_settings),
    .set_defaults = set_schema_defaults<step_wedge_keys>,
    .parse_keys = parse_step_wedge_keys,
    .process = process_step_wedge,
};

// ---- window ----------------------------------------------------------------------------------

constexpr integer_field_row step_wedge_text_field[] = {
    {110, offsetof(step_wedge_settings, text_size), u"Text size: ", 10, 50},
};
// The limits repeat those in step_wedge_keys, which apply to parsed text; keep the two in
// agreement.
constexpr integer_field_row step_wedge_patch_fields[] = {
    {103, offsetof(step_wedge_settings, ntot), u"Total number of patches: ", 1, 1024},
    {104, offsetof(step_wedge_settings, n), u"Patches per row/column: ", 1, 1024},
    {105, offsetof(step_wedge_settings, cell_width), u"Patch Width: ", 2, 10000},
    {106, offsetof(step_wedge_settings, cell_height), u"Patch Height: ", 2, 10000},
    {107, offsetof(step_wedge_settings, delta), u"Patch Spacing: ", 0, 10000},
};
// Joins both groups for measuring, refreshing, messages and confirmation. They stay separate for
// creation because popups are placed between them.
constexpr integer_field_row step_wedge_fields[] = {
    step_wedge_text_field[0],   step_wedge_patch_fields[0], step_wedge_patch_fields[1],
    step_wedge_patch_fields[2], step_wedge_patch_fields[3], step_wedge_patch_fields[4],
};
constexpr int step_wedge_dpi_id = 108;

step_wedge_settings *step_wedge_of(transformation_window *w)
{
    return static_cast<step_wedge_settings *>(w->run.settings);
}

// The popups as the schema makes them, the integer fields and the typed resolution between them.
int create_step_wedge_controls(transformation_window *w, int x, int y, int *width)
{
    // Measured over all the fields, so that the two separately created groups line up.
    const int column = integer_label_column(w, step_wedge_fields, std::size(step_wedge_fields));
    int yy = y;
    // The indices depend on the order of step_wedge_keys: 0 and 1 are the image type and labels, 3
    // and 4 the orientation and direction. Index 2, the text size, has an integer field instead.
    // add_key_row receives the address of yy, while the other creators return a height to add.
    add_key_row(w, x, &yy, width, step_wedge_keys[0]);
    add_key_row(w, x, &yy, width, step_wedge_keys[1]);
    yy += create_integer_field_rows(w, x, yy, width, step_wedge_text_field, std::size(step_wedge_text_field),
                                    u"9999999", column);
    add_key_row(w, x, &yy, width, step_wedge_keys[3]);
    add_key_row(w, x, &yy, width, step_wedge_keys[4]);
    yy += create_integer_field_rows(w, x, yy, width, step_wedge_patch_fields, std::size(step_wedge_patch_fields),
                                    u"9999999", column);
    yy += create_own_resolution_field(w, step_wedge_dpi_id, x, yy, width, step_wedge_of(w)->dpi);
    return yy - y;
}

// Three calls are needed because the popups, the integer fields and the resolution are made by
// different helpers.
void refresh_step_wedge_controls(transformation_window *w)
{
    show_schema_controls<step_wedge_keys>(w);
    show_integer_field_rows(w, step_wedge_fields, std::size(step_wedge_fields));
    show_own_resolution_field(w, step_wedge_of(w)->dpi);
}

bool step_wedge_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    // The integer fields are tried first; the popups see only messages those did not take.
    return take_integer_field_change(w, step_wedge_fields, std::size(step_wedge_fields), message, wparam, lparam) ||
           take_schema_message<step_wedge_keys>(w, message, wparam, lparam);
}

bool step_wedge_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM, LRESULT *result)
{
    // Passes the address of dpi, so the helper can store a new resolution directly in the
    // settings.
    return take_own_resolution_message(w, &step_wedge_of(w)->dpi, message, wparam, result);
}

bool step_wedge_before_confirm(transformation_window *w)
{
    return confirm_generator_fields(w, &step_wedge_of(w)->dpi, step_wedge_fields, std::size(step_wedge_fields));
}

// has_amount is 0 to match step_wedge_steps, which sets no amount mode, and the settings line,
// which carries no amount.
const transformation_window_steps step_wedge_window = {
    .steps = &step_wedge_steps,
    .class_name = u"step wedge",
    .help_topic = 1450,
    .same_size = 0,
    .has_auto_preview = 0,
    .has_display_mode = 0,
    .before_and_after = 0,
    .has_amount = 0,
    .fixed_size = 1,
    .top_level = 1,
    .create_controls = create_step_wedge_controls,
    .refresh_controls = refresh_step_wedge_controls,
    .control_message = step_wedge_message,
    .window_message = step_wedge_window_message,
    .before_confirm = step_wedge_before_confirm,
    .write_line = write_step_wedge_line,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(step_wedge) = describe<step_wedge_window>(menu_step_wedge);
