// Checkerboard: square cells in two alternating colours, optionally separated and framed by lines
// of a third colour; a test pattern and a compositing background.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>

#include "controls/color_swatch.h"
#include "controls/control_messages.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/pixel_math.h"
#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "image/output_buffers.h"
#include "image/pixel_color.h"
#include "image/strip_runner.h"
#include "platform/win/win.h"
#include "transformations/generated/generator_controls.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct checkerboard_settings
{
    amount_settings amount; // unused: no amount
    int32_t ncols, nrows;
    int32_t cell_width, line_width;
    // Red, green, blue, each 0..255; the pixel rows store them the other way round.
    int32_t color1[3], color2[3], line_color[3];
    double dpi;
};

// ---- settings text ---------------------------------------------------------------------------

constexpr setting_key checkerboard_keys[] = {
    {.name = u"ncols", .offset = offsetof(checkerboard_settings, ncols), .min = 1, .max = 1000, .fallback = 8},
    {.name = u"nrows", .offset = offsetof(checkerboard_settings, nrows), .min = 1, .max = 1000, .fallback = 8},
    {.name = u"cell_width", .offset = offsetof(checkerboard_settings, cell_width), .min = 1, .max = 5000,
     .fallback = 100},
    {.name = u"line_width", .offset = offsetof(checkerboard_settings, line_width), .max = 1000},
    {.name = u"color1", .kind = key_kind::color, .offset = offsetof(checkerboard_settings, color1), .fallback = 0xffffff},
    {.name = u"color2", .kind = key_kind::color, .offset = offsetof(checkerboard_settings, color2)},
    {.name = u"line_color", .kind = key_kind::color, .offset = offsetof(checkerboard_settings, line_color)},
    {.name = u"dpi", .kind = key_kind::real, .offset = offsetof(checkerboard_settings, dpi), .min = -1e300,
     .max = 1e300, .fallback = 100, .format = u"%5zf"},
};

// Nothing is held to a range: what cannot be made is refused by the processing.
bool parse_checkerboard_keys(void *settings, int count, const char16_t *const *tokens)
{
    checkerboard_settings *s = static_cast<checkerboard_settings *>(settings);
    get_int_arg(count, tokens, u"ncols", &s->ncols);
    get_int_arg(count, tokens, u"nrows", &s->nrows);
    get_int_arg(count, tokens, u"cell_width", &s->cell_width);
    get_int_arg(count, tokens, u"line_width", &s->line_width);
    get_color_arg(count, tokens, u"color1", &s->color1[0], &s->color1[1], &s->color1[2]);
    get_color_arg(count, tokens, u"color2", &s->color2[0], &s->color2[1], &s->color2[2]);
    get_color_arg(count, tokens, u"line_color", &s->line_color[0], &s->line_color[1], &s->line_color[2]);
    get_double_arg(count, tokens, u"dpi", &s->dpi);
    // The ranges in checkerboard_keys are not applied here, so a line with ncols 0 gets through
    // and is turned down by process_checkerboard.
    return false;
}

// Packs red into the lowest byte: {255, 128, 0} becomes 0x0080ff and is written as 80ff. A channel
// above 255 would spill into the next one.
int checkerboard_bgr(const int32_t c[3])
{
    return c[0] | c[1] << 8 | c[2] << 16;
}

// The key names must match those read by parse_checkerboard_keys, or a setting is lost when the
// line is replayed. The number format calls are a pair around the formatting, so the length is
// kept in n until the second has run.
int write_checkerboard_line(const transformation_window *w, char16_t *out, size_t size)
{
    const checkerboard_settings *s = static_cast<const checkerboard_settings *>(w->run.settings);
    begin_c_number_format();
    const int n = format_text_c(out, size,
                                u"checkerboard 0 ncols %d nrows %d cell_width %d line_width %d color1 %x color2 %x "
                                u"line_color %x dpi %5zf",
                                s->ncols, s->nrows, s->cell_width, s->line_width, checkerboard_bgr(s->color1),
                                checkerboard_bgr(s->color2), checkerboard_bgr(s->line_color), s->dpi);
    end_c_number_format();
    return n;
}

// ---- state -----------------------------------------------------------------------------------

// Three prepared rows: a line row and the cell rows of even and odd k.  Each output row is one
// copy of one of them.
struct checkerboard_rows
{
    // All three point into one block that process_checkerboard owns and frees, so they are valid
    // only while its strips run.
    uint8_t *line, *even, *odd;
    int32_t bytes;
    int32_t line_width, pitch, cell_rows; // pitch = line + cell
};

// ---- row kernel ------------------------------------------------------------------------------

uint8_t fill_checkerboard_rows(progress_state *progress, const pixel_buffer *, pixel_buffer *output, int32_t first,
                               int32_t last, void *data)
{
    // With a line of 2 and a cell of 5 the pitch is 7. Rows 0 and 1 have a negative from and take
    // the line row; rows 2 to 6 give k = 0 and a remainder of 0 to 4, so a cell row; rows 7 and 8
    // leave 5 and 6, the next line; row 9 starts k = 1. With a line width of 0 the line row is
    // never used.
    const checkerboard_rows *c = static_cast<const checkerboard_rows *>(data);
    for (int32_t y = first; y <= last; y++)
    {
        const int64_t from = int64_t(y) - c->line_width;
        const uint8_t *source = c->line;
        if (from >= 0)
        {
            const int64_t k = from / c->pitch;
            if (k < c->cell_rows && from % c->pitch < c->pitch - c->line_width)
                source = k % 2 ? c->odd : c->even;
        }
        std::memcpy(output->rows[y], source, size_t(c->bytes));
        // A nonzero result ends the strip at once and is handed back, which makes
        // process_checkerboard return 1.
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// ---- process ---------------------------------------------------------------------------------

bool checkerboard_is_gray_color(const int32_t c[3])
{
    return c[0] == c[1] && c[1] == c[2];
}

// One channel takes c[0] alone, which is right only because gray output is chosen when the three
// channels are equal.
void put_checkerboard_color(uint8_t *p, int channels, const int32_t c[3])
{
    if (channels == 1)
        p[0] = uint8_t(c[0]);
    else
        p[0] = uint8_t(c[2]), p[1] = uint8_t(c[1]), p[2] = uint8_t(c[0]);
}

uint8_t process_checkerboard(transformation_run *run)
{
    const checkerboard_settings *s = static_cast<const checkerboard_settings *>(run->settings);
    // In 64 bits: the sizes of a command line are not held to the controls' ranges.
    const int64_t lw = s->line_width, cw = s->cell_width, nc = s->ncols, nr = s->nrows;
    // One more line than cells, since lines also frame the board: 8 columns of 100 with lines of 4
    // give 800 + 36 = 836. Even with each setting at the int32 limit the sum stays below 2^63.
    const int64_t width = nc * cw + (nc + 1) * lw, height = nr * cw + (nr + 1) * lw;
    // These limits also keep the pitch at 1 or more, so the divisions by it below and in the row
    // kernel are defined. Without an image there is nowhere to put the message, and only the 1 is
    // returned.
    if (nc < 1 || nr < 1 || cw < 1 || lw < 0)
    {
        if (run->img)
            copy_text_limited(run->img->error_text, u"Columns, rows and cell size must be at least 1",
                              image_text_size - 1);
        return 1;
    }
    // A single coloured setting makes the output RGB. The line colour counts even when the line
    // width is 0.
    const bool gray = checkerboard_is_gray_color(s->color1) && checkerboard_is_gray_color(s->color2) &&
                      checkerboard_is_gray_color(s->line_color);
    // Must see the 64-bit sizes before they are narrowed to int32_t for the allocation.
    if (refuse_output_size(run, gray ? pixel_type_gray8 : pixel_type_rgb24, width, height))
        return 1;
    const profile_view profile = get_working_profile(!gray);
    // Every row is copied whole from a template: recycled pages need no clearing.
    if (alloc_pixel_buffer_with_profile_for_overwrite(run->output, gray ? pixel_type_gray8 : pixel_type_rgb24,
                                                      int32_t(width), int32_t(height), s->dpi, profile.bytes,
                                                      profile.bytes ? profile.size : 0, nullptr))
    {
        report_output_allocation_failure(run, width, height);
        return 1;
    }
    const int channels = gray ? 1 : 3;
    const int32_t bytes = int32_t(get_pixel_row_bytes(run->output->type, width));
    // Widened before the multiplication so that three long rows cannot overflow 32 bits. The empty
    // parentheses zero the block: should a row be longer than its pixels, the surplus bytes are
    // copied as zeros.
    uint8_t *block = new (std::nothrow) uint8_t[size_t(bytes) * 3]();
    if (!block)
    {
        report_output_allocation_failure(run, width, height);
        return 1;
    }
    // The sum lw + cw fits in 32 bits because it is never more than the width accepted above.
    checkerboard_rows rows{block, block + bytes, block + 2 * size_t(bytes), bytes, int32_t(lw), int32_t(lw + cw),
                           int32_t(nr)};
    for (int64_t x = 0; x < width; x++)
    {
        // The same split as for rows, taken along x. Inside the first line from is negative and
        // the division rounds to l = 0, so the test from >= 0 is what keeps those pixels out of
        // column 0.
        const int64_t from = x - lw, l = from / (lw + cw);
        const bool cell = from >= 0 && l < nc && from % (lw + cw) < cw;
        const size_t at = size_t(x) * size_t(channels);
        put_checkerboard_color(rows.line + at, channels, s->line_color);
        // The bottom-left cell (k + l even) has color2.
        put_checkerboard_color(rows.even + at, channels, !cell ? s->line_color : l % 2 ? s->color1 : s->color2);
        // Swapping the two colours against the even row is what makes the squares alternate from
        // one cell row to the next.
        put_checkerboard_color(rows.odd + at, channels, !cell ? s->line_color : l % 2 ? s->color2 : s->color1);
    }
    const uint8_t failed = run_strips(fill_checkerboard_rows, u"Checkerboard", nullptr, run->output, &rows, 1);
    // The strips read the template rows, so the block may go only after run_strips has returned,
    // on success and failure alike.
    delete[] block;
    return failed ? 1 : 0;
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps checkerboard_steps = {
    .command = u"checkerboard",
    .title = u"Checkerboard",
    .settings_size = sizeof(checkerboard_settings),
    .set_defaults = set_schema_defaults<checkerboard_keys>,
    .parse_keys = parse_checkerboard_keys,
    .process = process_checkerboard,
};

// ---- window ----------------------------------------------------------------------------------

constexpr integer_field_row checkerboard_fields[] = {
    {100, offsetof(checkerboard_settings, ncols), u"Number of columns: ", 1, 1000},
    {101, offsetof(checkerboard_settings, nrows), u"Number of rows: ", 1, 1000},
    {102, offsetof(checkerboard_settings, cell_width), u"Cell size (pixels): ", 1, 5000},
    {103, offsetof(checkerboard_settings, line_width), u"Line Width: ", 0, 1000},
};
// In the order of the index k in checkerboard_color; the labels and titles of the swatches follow
// the same order.
constexpr int checkerboard_swatch_ids[3] = {105, 106, 107};
constexpr int checkerboard_dpi_id = 104;

// The cast holds because checkerboard_steps gives the size of this very struct as settings_size.
checkerboard_settings *checkerboard_of(transformation_window *w)
{
    return static_cast<checkerboard_settings *>(w->run.settings);
}

int32_t *checkerboard_color(checkerboard_settings *s, int k)
{
    return k == 0 ? s->color1 : k == 1 ? s->color2 : s->line_color;
}

// Stacks the integer fields, the three swatches and the resolution field from y down and returns
// the height used. The width is only ever raised, so the widest control decides it.
int create_checkerboard_controls(transformation_window *w, int x, int y, int *width)
{
    checkerboard_settings *s = checkerboard_of(w);
    int top = y + create_integer_field_rows(w, x, y, width, checkerboard_fields, std::size(checkerboard_fields),
                                            u"9999999");
    const char16_t *labels[3] = {u"Color 1:", u"Color 2:", u"Line Color:"};
    const char16_t *titles[3] = {u"Color 1", u"Color 2", u"Line Color"};
    for (int k = 0; k < 3; k++)
    {
        top += w->font.spacing;
        const int32_t *c = checkerboard_color(s, k);
        HWND swatch = create_color_swatch(x, top, w->window, labels[k], titles[k], c[0], c[1], c[2],
                                          checkerboard_swatch_ids[k], 1, 0);
        // The rectangle is in screen coordinates, so only its difference is used.
        RECT r{};
        GetWindowRect(swatch, &r);
        *width = std::max(*width, int(r.right - r.left));
        top += w->font.control_height;
    }
    top += w->font.spacing;
    top += create_own_resolution_field(w, checkerboard_dpi_id, x, top, width, s->dpi);
    return top - y;
}

// Copies the settings into the controls, the reverse of checkerboard_message; a new control needs
// a step in both.
void refresh_checkerboard_controls(transformation_window *w)
{
    checkerboard_settings *s = checkerboard_of(w);
    show_integer_field_rows(w, checkerboard_fields, std::size(checkerboard_fields));
    for (int k = 0; k < 3; k++)
    {
        const int32_t *c = checkerboard_color(s, k);
        set_color_swatch_rgb(GetDlgItem(w->window, checkerboard_swatch_ids[k]), c[0], c[1], c[2]);
    }
    show_own_resolution_field(w, s->dpi);
}

// A single-pixel side cannot be made: the field that would make one is set to 2.
const char16_t *checkerboard_size_warning(checkerboard_settings *s, const checkerboard_settings &before)
{
    // With cells of 2 or more, even a single column or row is wider than one pixel.
    if (s->cell_width != 1)
        return nullptr;
    // Comparing with before finds the field that was just changed, and that one gives way: at cell
    // size 1, columns going from 8 to 1 become 2. Each return assigns first and then yields the
    // text, by the comma operator. Values that were already 1 raise no warning when another field
    // changes.
    if (s->ncols == 1 && before.ncols != 1)
        return s->ncols = 2, u"Images must be more than a single pixel wide.";
    if (s->nrows == 1 && before.nrows != 1)
        return s->nrows = 2, u"Images must be more than a single pixel tall.";
    if (before.cell_width != 1 && (s->ncols == 1 || s->nrows == 1))
        return s->cell_width = 2, u"Images width and height must be more than one pixel.";
    return nullptr;
}

bool checkerboard_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    checkerboard_settings *s = checkerboard_of(w);
    if (message == color_changed_message)
        for (int k = 0; k < 3; k++)
            if (int(wparam) == checkerboard_swatch_ids[k])
            {
                int32_t *c = checkerboard_color(s, k);
                // Unpacks red from the lowest byte, as checkerboard_bgr packs it: 0x0080ff gives
                // 255, 128, 0.
                c[0] = int(lparam & 255), c[1] = int((lparam >> 8) & 255), c[2] = int((lparam >> 16) & 255);
                return true;
            }
    // Has to be copied before the call below, which may overwrite the settings with the new value.
    const checkerboard_settings before = *s;
    if (!take_integer_field_change(w, checkerboard_fields, std::size(checkerboard_fields), message, wparam, lparam))
        return false;
    if (const char16_t *warning = checkerboard_size_warning(s, before))
    {
        report_warning_c(u"%s", warning);
        // The warning has changed a setting behind the field, so the fields are shown again to
        // match it.
        show_integer_field_rows(w, checkerboard_fields, std::size(checkerboard_fields));
    }
    return true;
}

// The resolution is a double and has no place among the integer field rows, so its messages are
// taken here.
bool checkerboard_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM, LRESULT *result)
{
    return take_own_resolution_message(w, &checkerboard_of(w)->dpi, message, wparam, result);
}

// The swatches need no step here, since checkerboard_message stores a colour as soon as it
// changes.
bool checkerboard_before_confirm(transformation_window *w)
{
    return confirm_generator_fields(w, &checkerboard_of(w)->dpi, checkerboard_fields, std::size(checkerboard_fields));
}

void close_checkerboard_pickers(transformation_window *w)
{
    for (int id : checkerboard_swatch_ids)
        close_color_swatch_picker(GetDlgItem(w->window, id));
}

const transformation_window_steps checkerboard_window = {
    .steps = &checkerboard_steps,
    .class_name = u"checkerboard",
    .help_topic = 1450,
    .same_size = 0,
    .has_auto_preview = 0,
    .has_display_mode = 0,
    .before_and_after = 0,
    .has_amount = 0,
    .fixed_size = 1,
    .top_level = 1,
    .create_controls = create_checkerboard_controls,
    .refresh_controls = refresh_checkerboard_controls,
    .control_message = checkerboard_message,
    .close_own_masks = close_checkerboard_pickers,
    .window_message = checkerboard_window_message,
    .before_confirm = checkerboard_before_confirm,
    .write_line = write_checkerboard_line,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(checkerboard) = describe<checkerboard_window>(menu_checkerboard);
