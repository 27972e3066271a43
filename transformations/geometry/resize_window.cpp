// The Resize window: the way of giving the new size with up to three typed
// values in their units, a table of the current and the new measures, and the
// method with Bicubic's sharpening.
#include <iterator>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "controls/marker_drawing.h"
#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "controls/dialog_placement.h"
#include "controls/popup_list.h"
#include "controls/slider.h"
#include "foundation/expression.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/message_box.h"
#include "foundation/preferences.h"
#include "framework/amount_settings.h"
#include "framework/run_entry.h"
#include "framework/transformation_menu_ids.h"
#include "image/image_tree.h"
#include "image/resample.h"
#include "image/tree_hooks.h"
#include "image/tree_messages.h"
#include "foundation/args.h"
#include "platform/win/win.h"
#include "transformations/geometry/geometry.h"
#include "transformations/geometry/resize.h"
#include "transformations/size_limits.h"
#include "transformations/transformation_descriptor.h"
#include "transformations/transformation_window.h"

namespace
{

// ---- settings
// --------------------------------------------------------------------------------

resize_settings *record_of(void *settings)
{
    // The framework hands every step the settings as an untyped block; resize_steps states its
    // size as sizeof(resize_settings), so the cast holds for each function entered in that table.
    return static_cast<resize_settings *>(settings);
}

// Stores the measures that the defaults, the key parsing and the new size are all computed from,
// so it has to run before any of them. Without an input the measures are all zero and the type is
// 0.
void bind_resize_input(void *settings, const pixel_buffer *input)
{
    resize_settings *r = record_of(settings);
    r->input = measure_resize_input(input);
    // The type is kept beside the measures because the memory estimate needs the bytes per pixel
    // at widths other than the input's.
    r->input_type = input ? input->type : 0;
}

// The input passed here is a part of the same record that is being filled. That works because
// set_resize_defaults never writes input or input_type, so what bind_resize_input stored survives
// a reset to defaults.
void set_resize_record_defaults(void *settings)
{
    set_resize_defaults(record_of(settings), record_of(settings)->input);
}

bool parse_resize_record_keys(void *settings, int count, const char16_t *const *tokens)
{
    // The framework has checked the version already.
    return parse_resize_keys(record_of(settings), record_of(settings)->input, count, tokens, false);
}

uint8_t process_resize_run(transformation_run *run)
{
    // A non-zero result means failure. The reason goes straight into the image's error_text when
    // the pixel type or the size is refused.
    return process_resize(record_of(run->settings), run->working_input, run->output, run->img->error_text);
}

// What the framework needs to run Resize without its window. Each callback takes the settings as
// void * or inside a transformation_run and passes them on to the functions shared with the other
// callers.
const transformation_steps resize_steps = {
    .command = u"resize",
    .title = u"Resize",
    .settings_version = 0,
    .settings_size = sizeof(resize_settings),
    .bind_input = bind_resize_input,
    .set_defaults = set_resize_record_defaults,
    .parse_keys = parse_resize_record_keys,
    .process = process_resize_run,
};

// ---- window state
// ----------------------------------------------------------------------------

constexpr int resample_list_id = 100;
constexpr int set_list_id = 101;
// The three ids must stay consecutive: WM_COMMAND accepts the range of three, and move_focus takes
// id - first_field_id as the row index.
constexpr int first_field_id = 102; // 102..104
constexpr int iunits_list_id = 105;
constexpr int wunits_list_id = 106;
// Consecutive as well, but list_changed treats all three alike, since they show one setting,
// runits.
constexpr int first_runits_id = 107; // 107..109, one per input row
constexpr int method_list_id = 110;
constexpr int sharpen_text_id = 111;
constexpr int sharpen_slider_id = 112;
constexpr int first_row_label_id = 113; // 113..115
// Cell i of this column has id 120 + i and the New column starts at 130, so with these bases the
// table can hold at most 10 rows before the ids collide.
constexpr int first_current_id = 120;   // 120..127
constexpr int first_new_id = 130;       // 130..137
constexpr int resolution_unit_id = 140;
constexpr int resize_window_method_label_id = 141;

// Both the id given to SetTimer and the wparam that WM_TIMER is checked against; a different timer
// is left to the framework.
constexpr UINT_PTR typed_timer = 200;
constexpr int table_rows = 8;

// What an input row holds.
enum resize_row
{
    // The order matters. read_fields takes row_pixel_w to row_pixel_long as whole numbers and
    // is_physical takes row_physical_w to row_physical_long as lengths, so a new kind of row has
    // to go in the matching range.
    row_none,
    row_pixel_w,
    row_pixel_h,
    row_pixel_short,
    row_pixel_long,
    row_physical_w,
    row_physical_h,
    row_physical_short,
    row_physical_long,
    row_resolution,
    row_memory,
    row_percent,
    row_megapixels,
};

// The window's own state, allocated zeroed by create_resize_controls, hung on w->own and freed at
// WM_DESTROY. It holds handles and flags only; the values live in the run's settings, which the
// controls change directly.
struct resize_window
{
    transformation_window *w;
    HWND set_list, resample_list, iunits, wunits, method_label, method, sharpen_text, slider;
    HWND row_labels[3], fields[3], runits[3];
    HWND current[table_rows], next[table_rows], resolution_unit;
    // Set only for the length of one SetWindowTextW, to tell the EN_CHANGE it causes from one
    // caused by the user.
    uint8_t writing; // the window fills the fields itself
    uint8_t typing;  // timer 200 runs
    // The y positions of the two etched lines, noted while the controls are laid out and drawn at
    // WM_PAINT.
    int32_t separators[2];
};

resize_window *resize_of(transformation_window *w)
{
    return static_cast<resize_window *>(w->own);
}

resize_settings *resize_window_settings_of(const resize_window *rw)
{
    // These are the settings the run itself uses, not a copy, so whatever a control stores here is
    // what the next preview or size calculation sees.
    return record_of(rw->w->run.settings);
}

// The position of an item is the value of settings.set: Pixel Width is 0, Memory is 7, Megapixels
// is 16. The order therefore has to match the cases of compute_resize_size and the numbers in
// is_resize_set_offered, and the count has to equal resize_set_count.
constexpr const char16_t *set_items = u"\0Pixel Width\0Pixel Height\0Pixel Width & Height\0Physical Width\0"
                                      u"Physical Height\0Physical Width & Height\0Resolution\0Memory\0"
                                      u"Pixel Short Side\0Pixel Long Side\0Physical Short Side\0"
                                      u"Physical Long Side\0Pixel Bounding Rectangle\0"
                                      u"Physical Bounding Rectangle\0Pixel Percent\0Physical Percent\0"
                                      u"Megapixels\0\u0001";
// Positions 0, 1 and 2 are the values of iunits and wunits that length_factor tests for;
// resolution_units below pairs with resolution_factor in the same way.
constexpr const char16_t *resize_window_length_units = u"\0in\0cm\0mm\0\u0001";
constexpr const char16_t *resolution_units = u"\0dpi\0dpcm\0dpmm\0\u0001";
constexpr const char16_t *const resolution_unit_names[3] = {u"dpi", u"dpcm", u"dpmm"};

// The rows each way of giving the size shows.
void get_input_rows(const resize_settings *s, resize_row rows[3])
{
    // Used rows are filled from the top without gaps. move_focus relies on that when it counts
    // rows up to the first row_none.
    rows[0] = rows[1] = rows[2] = row_none;
    if (s->resample == 0)
    {
        switch (s->set)
        {
        case 0: rows[0] = row_pixel_w; break;
        case 1: rows[0] = row_pixel_h; break;
        case 2:
        case 12:
            rows[0] = row_pixel_w;
            rows[1] = row_pixel_h;
            break;
        case 3: rows[0] = row_physical_w; break;
        case 4: rows[0] = row_physical_h; break;
        case 5:
        case 13:
            rows[0] = row_physical_w;
            rows[1] = row_physical_h;
            break;
        // Returns before the resolution row is added: a memory size gives the pixel count by
        // itself, so only one value is asked for.
        case 7: rows[0] = row_memory; return;
        case 8: rows[0] = row_pixel_short; break;
        case 9: rows[0] = row_pixel_long; break;
        case 10: rows[0] = row_physical_short; break;
        case 11: rows[0] = row_physical_long; break;
        case 14: rows[0] = row_percent; break;
        case 16: rows[0] = row_megapixels; break;
        default: return;
        }
        // The resolution takes the first free row: the second for a single value such as Pixel
        // Width, the third for a pair such as Physical Width & Height.
        rows[rows[1] == row_none ? 1 : 2] = row_resolution;
        return;
    }
    // Without resampling the pixels are fixed, so there is no extra resolution row: a length or a
    // percentage is what yields the resolution. The cases are the ones is_resize_set_offered
    // accepts for this choice, so each offered way shows at least one row.
    switch (s->set)
    {
    case 3: rows[0] = row_physical_w; break;
    case 4: rows[0] = row_physical_h; break;
    case 6: rows[0] = row_resolution; break;
    case 10: rows[0] = row_physical_short; break;
    case 11: rows[0] = row_physical_long; break;
    case 13:
        rows[0] = row_physical_w;
        rows[1] = row_physical_h;
        break;
    case 15: rows[0] = row_percent; break;
    default: break;
    }
}

bool is_physical(resize_row row)
{
    // Relies on the four physical kinds standing together in resize_row.
    return row >= row_physical_w && row <= row_physical_long;
}

const char16_t *row_label(resize_row row)
{
    switch (row)
    {
    case row_pixel_w:
    case row_physical_w: return u"Width";
    case row_pixel_h:
    case row_physical_h: return u"Height";
    case row_pixel_short:
    case row_physical_short: return u"Short Side";
    case row_pixel_long:
    case row_physical_long: return u"Long Side";
    case row_resolution: return u"Resolution";
    case row_memory: return u"Memory (MB)";
    case row_percent: return u"Percent";
    case row_megapixels: return u"Megapixels";
    default: return u"";
    }
}

// Inches to the length units and back; dpi to the resolution units and back.
double length_factor(int32_t units)
{
    // Centimetres or millimetres per inch, so lengths are multiplied by it for display and divided
    // by it when read: 2 in shows as 5.08 cm, and 5.08 / 2.54 gives 2 again. A unit outside 0..2,
    // which a settings line can contain, counts as inches.
    return units == 1 ? 2.54 : units == 2 ? 25.4 : 1.0;
}

double resolution_factor(int32_t units)
{
    // The inverse of the length factors, because a resolution is per length: 300 dpi is 300 / 2.54
    // = 118.11 dpcm. Reading divides by the same factor and returns to dpi.
    return units == 1 ? 1 / 2.54 : units == 2 ? 1 / 25.4 : 1.0;
}

const char16_t *length_format(int32_t units)
{
    return units == 2 ? u"%1zf" : u"%2zf";
}

const char16_t *resolution_format(int32_t units)
{
    return units == 2 ? u"%3zf" : u"%2zf";
}

// Bytes of a row of the input's type at that width, for the memory estimate.
double estimate_row_bytes(uint32_t type, int32_t width)
{
    // Widened to 64 bits first, so that 12 bytes per pixel times a very large width cannot
    // overflow.
    const int64_t w = width;
    int64_t bytes;
    switch (type)
    {
    // One bit per pixel, rounded up to whole bytes: 10 pixels give (10 + 7) / 8 = 2 bytes.
    case pixel_type_bilevel: bytes = (w + 7) / 8; break;
    case pixel_type_gray8: bytes = w; break;
    case pixel_type_rgb24: bytes = 3 * w; break;
    case pixel_type_gray16: bytes = 2 * w; break;
    case pixel_type_rgb48: bytes = 6 * w; break;
    case pixel_type_float_gray: bytes = 4 * w; break;
    default: bytes = 12 * w; break;
    }
    // Rows are rounded up to a multiple of 4 bytes, in integer arithmetic before the conversion to
    // double. An RGB row of 5 pixels has 15 bytes and gives (15 + 3) / 4 * 4 = 16.
    return double((bytes + 3) / 4 * 4);
}

double estimate_megabytes(const resize_settings *r, int32_t width, int32_t height)
{
    // Row bytes are a double here, so the product with the height does not overflow an int. The
    // divisor is the million that compute_resize_size also uses for memory, not 1024 * 1024.
    return estimate_row_bytes(r->input_type, width) * height / resize_megabyte;
}

// ---- fields
// ----------------------------------------------------------------------------------

void set_text(resize_window *rw, HWND control, const char16_t *text)
{
    // An edit control sends EN_CHANGE to its parent from inside SetWindowTextW. With the flag up,
    // WM_COMMAND ignores it; otherwise each refill would look like typing and start the timer
    // again.
    rw->writing = 1;
    SetWindowTextW(control, text);
    rw->writing = 0;
}

void set_number(resize_window *rw, HWND control, const char16_t *format, double value)
{
    char16_t text[64];
    format_text(text, 64, format, value);
    set_text(rw, control, text);
}

void set_integer(resize_window *rw, HWND control, int32_t value)
{
    // Long enough for the longest 32-bit number, which takes 11 characters with its sign, and the
    // terminator.
    char16_t text[16];
    format_int(value, text);
    set_text(rw, control, text);
}

// Writes the settings into the rows in the units chosen. Most rows show the stored value, but
// resolution and memory show what the computed size really gives. The row kinds come from
// get_input_rows, as in read_fields, so a field is always written and read as the same quantity.
void fill_fields(resize_window *rw)
{
    const resize_settings *s = resize_window_settings_of(rw);
    const resize_size size = compute_resize_size(s, s->input);
    resize_row rows[3];
    get_input_rows(s, rows);
    const double to_units = length_factor(s->iunits);
    const char16_t *length = length_format(s->iunits);
    for (int i = 0; i < 3; i++)
    {
        HWND field = rw->fields[i];
        switch (rows[i])
        {
        case row_pixel_w: set_integer(rw, field, s->pixel_w); break;
        case row_pixel_h: set_integer(rw, field, s->pixel_h); break;
        case row_pixel_short: set_integer(rw, field, s->pixel_short); break;
        case row_pixel_long: set_integer(rw, field, s->pixel_long); break;
        case row_physical_w: set_number(rw, field, length, s->physical_w * to_units); break;
        case row_physical_h: set_number(rw, field, length, s->physical_h * to_units); break;
        case row_physical_short: set_number(rw, field, length, s->physical_short * to_units); break;
        case row_physical_long: set_number(rw, field, length, s->physical_long * to_units); break;
        case row_resolution:
            // Taken from the computed size, so a stored resolution that is zero or otherwise
            // unusable shows up as the input's instead.
            set_number(rw, field, resolution_format(s->runits), size.resolution * resolution_factor(s->runits));
            break;
        // The sides are whole pixels, so the memory reached can differ from the memory asked for.
        // For an 8-bit grey image of 1000 x 1000, asking for 0.5 gives 707 x 707, and with rows of
        // 708 bytes that is 0.500556.
        case row_memory: set_number(rw, field, u"%3zf", estimate_megabytes(s, size.width, size.height)); break;
        case row_percent: set_number(rw, field, u"%2zf", s->percent); break;
        case row_megapixels: set_number(rw, field, u"%4zf", s->pixel_area / resize_megabyte); break;
        default: set_text(rw, field, u""); break;
        }
    }
}

// The cells of one column of the table for a size and resolution.
void fill_column(resize_window *rw, HWND *cells, int32_t width, int32_t height, double dpi, bool is_new)
{
    // The cell order is that of table_labels in create_resize_controls. The cells are static
    // controls, which send no EN_CHANGE, so the writing flag is not needed.
    const resize_settings *s = resize_window_settings_of(rw);
    char16_t text[64];
    format_text(text, 64, u"%d", width);
    SetWindowTextW(cells[0], text);
    format_text(text, 64, u"%d", height);
    SetWindowTextW(cells[1], text);
    // One side is made a double before multiplying, since the product of two large sides does not
    // fit in an int.
    format_text(text, 64, u"%4zf", double(width) * height / resize_megabyte);
    SetWindowTextW(cells[2], text);
    // Length units per pixel: at 300 dpi in centimetres it is 2.54 / 300, so 600 pixels give 5.08.
    // An input without a resolution shows a length of 0 rather than dividing by zero.
    const double per_inch = dpi > 0 ? length_factor(s->wunits) / dpi : 0;
    format_text(text, 64, length_format(s->wunits), width * per_inch);
    SetWindowTextW(cells[3], text);
    format_text(text, 64, length_format(s->wunits), height * per_inch);
    SetWindowTextW(cells[4], text);
    format_text(text, 64, resolution_format(s->runits), dpi * resolution_factor(s->runits));
    SetWindowTextW(cells[5], text);
    const double megabytes = estimate_megabytes(s, width, height);
    // Only the New column can be cut off this way; the current image's memory is shown whatever
    // its size.
    if (is_new && megabytes >= 10000)
        SetWindowTextW(cells[6], u"***");
    else
    {
        format_text(text, 64, u"%3zf MB", megabytes);
        SetWindowTextW(cells[6], text);
    }
    // With no input both current sides are 0 and there is no proportion to divide out.
    if (width <= 0 || height <= 0)
        SetWindowTextW(cells[7], u"");
    else
    {
        // The smaller side is always the 1, so the ratio is never below 1: 600 x 800 is about 1 :
        // 1.33 and 1600 x 900 about 1.78 : 1. A square takes the second form.
        if (width < height)
            format_text(text, 64, u"1 : %2zf", double(height) / width);
        else
            format_text(text, 64, u"%2zf : 1", double(width) / height);
        SetWindowTextW(cells[7], text);
    }
}

void fill_table(resize_window *rw)
{
    const resize_settings *s = resize_window_settings_of(rw);
    const resize_size size = compute_resize_size(s, s->input);
    fill_column(rw, rw->current, s->input.width, s->input.height, s->input.dpi, false);
    fill_column(rw, rw->next, size.width, size.height, size.resolution, true);
    // The runits value can come from a settings line, which accepts any integer, so it is clamped
    // before it indexes the three names.
    SetWindowTextW(rw->resolution_unit, resolution_unit_names[std::clamp(s->runits, 0, 2)]);
}

void show(HWND control, bool visible)
{
    ShowWindow(control, visible ? SW_SHOW : SW_HIDE);
}

int32_t slider_of_sharpen(double sharpen)
{
    // Maps the parameter -0.5..-2.0 onto 0..slider_scale; slider_moved_message applies the
    // inverse. The default of -0.75 gives 0.25 / 1.5, a sixth of the way along. Values outside the
    // range stop at the ends of the slider, while the setting itself is not changed.
    return std::clamp(int32_t(std::lround((sharpen + 0.5) * -slider_scale / 1.5)), 0, slider_scale);
}

void show_sharpening_text(resize_window *rw)
{
    char16_t text[64];
    // The same scale as the slider, as a percentage: -0.5 is 0, -1.25 is 50 and -2.0 is 100.
    format_text(text, 64, u"Sharpening: %1f\\%", (resize_window_settings_of(rw)->sharpen + 0.5) * -100 / 1.5);
    SetWindowTextW(rw->sharpen_text, text);
}

void show_method_controls(resize_window *rw)
{
    const resize_settings *s = resize_window_settings_of(rw);
    const bool resampled = s->resample == 0;
    show(rw->method_label, resampled);
    show(rw->method, resampled);
    // The sharpen value is Bicubic's parameter, so its text and slider disappear for other methods
    // and whenever the pixels are not resampled.
    const bool sharpening = resampled && s->method == resample_bicubic;
    show(rw->sharpen_text, sharpening);
    show(rw->slider, sharpening);
}

// The rows, their labels and units as the way of giving the size stands.
void show_input_rows(resize_window *rw)
{
    const resize_settings *s = resize_window_settings_of(rw);
    resize_row rows[3];
    get_input_rows(s, rows);
    for (int i = 0; i < 3; i++)
    {
        const bool used = rows[i] != row_none;
        SetWindowTextW(rw->row_labels[i], row_label(rows[i]));
        show(rw->row_labels[i], used);
        show(rw->fields[i], used);
        // Each row has its own list of resolution units because the resolution can land in any of
        // the three. At most one is visible, and all are set to the same runits.
        show(rw->runits[i], rows[i] == row_resolution);
        set_popup_list_selection(rw->runits[i], s->runits);
    }
    // One list of length units serves both lengths. When the second row is a length the first is
    // one too, so testing the first row is enough.
    show(rw->iunits, is_physical(rows[0]));
    set_popup_list_selection(rw->iunits, s->iunits);
}

// Brings every control in line with the settings. It is used after creation, after a list change,
// when the defaults are brought back and when the input is replaced.
void refresh_resize_controls(transformation_window *w)
{
    resize_window *rw = resize_of(w);
    // The state is absent before the controls are created and after WM_DESTROY.
    if (!rw)
        return;
    resize_settings *s = resize_window_settings_of(rw);
    // Has to come first, because a settings line can pair set with a resample choice that does not
    // offer it. Mapping it here keeps the list, the rows and the computed size in agreement.
    s->set = map_resize_set(s->set, s->resample);
    for (int32_t set = 0; set < resize_set_count; set++)
        set_popup_list_item_disabled(rw->set_list, set, !is_resize_set_offered(set, s->resample));
    set_popup_list_selection(rw->set_list, s->set);
    set_popup_list_selection(rw->resample_list, s->resample);
    set_popup_list_selection(rw->wunits, s->wunits);
    set_popup_list_selection(rw->method, s->method);
    set_slider_values(rw->slider, slider_of_sharpen(s->sharpen), -1);
    show_sharpening_text(rw);
    show_input_rows(rw);
    show_method_controls(rw);
    fill_fields(rw);
    fill_table(rw);
}

// ---- typed values
// ----------------------------------------------------------------------------

// Reads the visible fields into the settings; a value that fails its test is
// reported, the fields are filled again from the settings and true is returned
// (what was read before stays).
bool read_fields(resize_window *rw)
{
    resize_settings *s = resize_window_settings_of(rw);
    resize_row rows[3];
    get_input_rows(s, rows);
    // With resampling, a length needs the resolution it is read at: that row goes
    // first.
    int order[3] = {0, 1, 2};
    // Physical Width & Height has its resolution in row 2, giving the order 2, 0, 1; Physical
    // Width has it in row 1, giving 1, 0, 2. Values are still stored and reported under their own
    // row index.
    if (s->resample == 0 && is_physical(rows[0]))
    {
        const int resolution_row = rows[1] == row_resolution ? 1 : 2;
        order[0] = resolution_row;
        order[1] = 0;
        order[2] = resolution_row == 1 ? 2 : 1;
    }
    static const char16_t *const failures[3] = {u"Illegal first input value: %s", u"Illegal second input value: %s",
                                                u"Illegal third input value: %s"};
    for (int i : order)
    {
        const resize_row row = rows[i];
        if (row == row_none)
            continue;
        char16_t text[256] = u"";
        GetWindowTextW(rw->fields[i], text, 256);
        bool bad;
        if (row >= row_pixel_w && row <= row_pixel_long)
        {
            int v = 0;
            // A side below 2 is refused, the same minimum that compute_resize_size applies to its
            // result. The limit functions count as a refusal when they return true, and they are
            // only called once the number itself has passed.
            bad = eval_expression_int(text, &v) || v < 2;
            if (!bad)
                bad = row == row_pixel_h ? confirm_height_limit(v) : confirm_width_limit(v);
            if (!bad)
                *(row == row_pixel_w       ? &s->pixel_w
                  : row == row_pixel_h     ? &s->pixel_h
                  : row == row_pixel_short ? &s->pixel_short
                                           : &s->pixel_long) = v;
        }
        else
        {
            double v = 0;
            // Written as !(v > 0) so that zero and negative numbers fail; infinities and
            // not-a-number are already caught by isfinite.
            bad = eval_expression(text, &v) || !std::isfinite(v) || !(v > 0);
            if (!bad && row == row_percent)
                bad = v > 10000;
            // The field is in megapixels and both tests are in pixels: the area must be at least
            // 16 pixels, which is 0.000016 typed.
            if (!bad && row == row_megapixels)
                bad = v * resize_megabyte < 16 || confirm_area_limit(v * resize_megabyte);
            // Lengths are stored in inches, resolution in dpi and area in pixels whatever the
            // units shown, so changing a unit list never has to convert the settings.
            if (!bad)
                switch (row)
                {
                case row_physical_w: s->physical_w = v / length_factor(s->iunits); break;
                case row_physical_h: s->physical_h = v / length_factor(s->iunits); break;
                case row_physical_short: s->physical_short = v / length_factor(s->iunits); break;
                case row_physical_long: s->physical_long = v / length_factor(s->iunits); break;
                case row_resolution: s->resolution = v / resolution_factor(s->runits); break;
                case row_memory: s->memory = v; break;
                case row_percent: s->percent = v; break;
                default: s->pixel_area = v * resize_megabyte; break;
                }
        }
        if (bad)
        {
            report_error(failures[i], text);
            // The refused text is replaced by the stored value, so the window is left showing what
            // the settings hold. Rows read earlier in the loop keep their new values.
            fill_fields(rw);
            return true;
        }
    }
    // One physical side given keeps the input's proportions in the other.
    if (s->resample == 0 && s->set == 3 && s->input.width > 0)
        s->physical_h = s->physical_w * s->input.height / s->input.width;
    if (s->resample == 0 && s->set == 4 && s->input.height > 0)
        s->physical_w = s->physical_h * s->input.width / s->input.height;
    return false;
}

// ---- preview
// ---------------------------------------------------------------------------------

// Previews, first asking about a very large new size when ask is set; No brings
// back the defaults.
void preview_resize(resize_window *rw, bool ask, bool refresh_display)
{
    transformation_window *w = rw->w;
    image *img = w->run.img;
    if (!img)
        return;
    resize_settings *r = resize_window_settings_of(rw);
    // The question is only worth asking when a preview would run by itself, so it is skipped with
    // auto preview off or the image bypassed.
    if (ask && w->run.auto_preview && !is_image_bypassed(img))
    {
        const resize_size size = compute_resize_size(r, r->input);
        if (size.width > image_side_limit() || size.height > image_side_limit())
        {
            char16_t text[200];
            format_text(text,
                        u"Output image dimensions are very large (%d x %d).\n\n "
                        u"Continue anyway?",
                        size.width, size.height);
            if (show_message_box(frame_window, text, u"Warning", MB_YESNO) != IDYES)
            {
                arg_list args;
                load_default_settings(w->window_steps, &args);
                // The measures of the input go in first because parse_resize_keys leaves a field
                // alone when its key is missing. The loaded default line, if there is one, is then
                // read over them.
                set_resize_defaults(r, r->input);
                if (args.count > 0)
                    parse_resize_keys(r, r->input, args.count, args.tokens, true);
                // The settings were replaced behind the controls, so all of them are filled again.
                // The preview below still runs, now with the defaults.
                refresh_resize_controls(w);
            }
        }
    }
    preview_transformation(w);
    if (refresh_display)
        call_refresh_current_display();
}

void start_typing(resize_window *rw)
{
    rw->typing = 1;
    // Setting a timer with an id already in use restarts it, so the values are read only once no
    // key has changed a field for text_delay milliseconds. The delay is kept at 1 or more.
    SetTimer(rw->w->window, typed_timer, UINT(std::max(preferences.text_delay, 1)), nullptr);
}

// Reads pending typing; true when a value was refused.
bool finish_typing(resize_window *rw)
{
    if (!rw->typing)
        return false;
    // The timer and the flag are cleared before the fields are read, so one round of typing is
    // read, and a bad value reported, only once, whether the timer, Tab, Preview or OK got here
    // first.
    KillTimer(rw->w->window, typed_timer);
    rw->typing = 0;
    if (read_fields(rw))
        return true;
    // The fields are written again after a good read, so an expression is replaced by its result.
    fill_fields(rw);
    fill_table(rw);
    return false;
}

// A list other than the method's: the fields are shown in the new form and read
// back, so the values as shown become the settings.
void after_list_change(resize_window *rw)
{
    // Typing not yet read is dropped here: the refresh below rewrites the fields from the
    // settings, and a timer left running would only read them a second time.
    KillTimer(rw->w->window, typed_timer);
    rw->typing = 0;
    refresh_resize_controls(rw->w);
    if (!read_fields(rw))
        fill_table(rw);
    preview_resize(rw, true, true);
}

// Stores a new list selection and returns true when the id is one of this window's lists. All but
// the method lead to after_list_change, since they alter which rows are shown or how their numbers
// are written.
bool list_changed(resize_window *rw, int id, int32_t value)
{
    resize_settings *s = resize_window_settings_of(rw);
    switch (id)
    {
    case set_list_id:
        if (!is_resize_set_offered(value, s->resample))
        {
            // The list already shows the item that was picked, so it is put back to the way still
            // in force.
            set_popup_list_selection(rw->set_list, s->set);
            return true;
        }
        s->set = value;
        break;
    case resample_list_id:
        s->resample = value != 0 ? 1 : 0;
        // Not every way exists on both sides. Physical Percent (15) becomes Pixel Percent (14)
        // when resampling is turned on, while Memory (7) becomes Physical Width (3) when it is
        // turned off.
        s->set = map_resize_set(s->set, s->resample);
        break;
    case iunits_list_id: s->iunits = value; break;
    case wunits_list_id: s->wunits = value; break;
    case first_runits_id:
    case first_runits_id + 1:
    case first_runits_id + 2: s->runits = value; break;
    case method_list_id:
        s->method = value;
        // The method changes neither the fields nor the new size, so nothing is read back and the
        // question about large sizes is not asked again.
        show_method_controls(rw);
        preview_resize(rw, false, false);
        return true;
    default: return false;
    }
    after_list_change(rw);
    return true;
}

void move_focus(resize_window *rw, int from_id, bool back)
{
    resize_row rows[3];
    get_input_rows(resize_window_settings_of(rw), rows);
    int count = 0;
    while (count < 3 && rows[count] != row_none)
        count++;
    const int index = from_id - first_field_id;
    // Also keeps count from being zero in the modulo below.
    if (count == 0 || index < 0 || index >= 3)
        return;
    // A refused value keeps the focus in the field it was typed in.
    if (finish_typing(rw))
        return;
    // Wraps around within the visible rows: with two rows, going back from the first gives (0 + 1)
    // % 2 = 1, the second.
    const int next = (index + (back ? count - 1 : 1)) % count;
    SetFocus(rw->fields[next]);
    // Selects the whole text, so typing replaces it.
    SendMessageW(rw->fields[next], EM_SETSEL, 0, -1);
}

// ---- controls
// --------------------------------------------------------------------------------

int resize_window_right_of(HWND h)
{
    // GetWindowRect answers in screen coordinates, while the layout works in the client area of
    // the parent.
    RECT r{};
    GetWindowRect(h, &r);
    POINT p{r.right, r.top};
    ScreenToClient(GetParent(h), &p);
    return p.x;
}

int resize_window_height_of(HWND h)
{
    RECT r{};
    GetWindowRect(h, &r);
    return r.bottom - r.top;
}

HWND make_static(transformation_window *w, int x, int y, int width, const char16_t *text, int id, DWORD align)
{
    // The id travels in the menu parameter, as Windows expects for a child window. Labels that are
    // never looked up pass 0.
    HWND label = CreateWindowExW(0, u"static", text, WS_CHILD | WS_VISIBLE | align, x, y, width, w->font.text_height,
                                 w->window, (HMENU)(intptr_t)id, nullptr, nullptr);
    SendMessageW(label, WM_SETFONT, (WPARAM)w->font.font, 0);
    return label;
}

// Lays the controls out from x, y downwards and returns the height used, with the width in *width;
// 0 means the state could not be allocated. Controls are created empty or with provisional values,
// and the refresh at the end fills them.
int create_resize_controls(transformation_window *w, int x, int y, int *width)
{
    if (!w->own)
    {
        // Zeroed memory matters: a null slider tells WM_SIZE that the controls do not exist yet,
        // and both flags start cleared.
        w->own = std::calloc(1, sizeof(resize_window));
        if (!w->own)
            return 0;
        resize_of(w)->w = w;
    }
    resize_window *rw = resize_of(w);
    const resize_settings *s = resize_window_settings_of(rw);
    const ui_font &f = w->font;
    const int sp = f.spacing;
    const int top = y;
    int right = x;
    // Tracks the rightmost edge so far. The sharpening text and slider span the full width, so
    // they are created only after every other control has been measured.
    auto widen = [&right](HWND h) { right = std::max(right, resize_window_right_of(h)); };
    auto text_width = [w](const char16_t *text) { return get_text_width(text, w->window, &w->font); };

    int label_width = 0;
    // Covers the labels of the input rows, the table and the method together, so that a single
    // label width lines up all the columns.
    for (const char16_t *t :
         {u"Width (pixels)", u"Height (pixels)", u"Width", u"Height", u"Resolution", u"Megapixels", u"Memory",
          u"Proportions", u"Set", u"Resampling:", u"Memory (MB)", u"Short Side", u"Long Side", u"Percent"})
        label_width = std::max(label_width, text_width(t));
    const int field_width = text_width(u"99999999999") + 2 * sp;
    const int column = x + label_width + sp;
    const int field_height = f.text_height + 4;

    make_static(w, x, y + 2, label_width, u"Set", 0, SS_RIGHT);
    rw->set_list = create_popup_list(column, y, w->window, s->set, set_items, set_list_id);
    rw->resample_list = create_popup_list(resize_window_right_of(rw->set_list) + sp, y, w->window, s->resample,
                                          u"\0Resample\0Don't Resample\0\u0001", resample_list_id);
    widen(rw->resample_list);
    const int list_height = resize_window_height_of(rw->set_list);
    const int row_height = std::max(list_height, field_height);
    y += row_height + sp;

    for (int i = 0; i < 3; i++)
    {
        // The label starts empty because its text depends on the way of giving the size;
        // show_input_rows sets it.
        rw->row_labels[i] = make_static(w, x, y + 2, label_width, u"", first_row_label_id + i, SS_RIGHT);
        rw->fields[i] =
            CreateWindowExW(0, u"edit", u"", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, column, y, field_width,
                            field_height, w->window, (HMENU)(intptr_t)(first_field_id + i), nullptr, nullptr);
        SendMessageW(rw->fields[i], WM_SETFONT, (WPARAM)f.font, 0);
        const int units_x = column + field_width + sp;
        rw->runits[i] = create_popup_list(units_x, y, w->window, s->runits, resolution_units, first_runits_id + i);
        widen(rw->runits[i]);
        if (i == 0)
        {
            // Placed exactly over the first row's resolution units. The two are never visible
            // together, as the first row holds either a length or a resolution.
            rw->iunits =
                create_popup_list(units_x, y, w->window, s->iunits, resize_window_length_units, iunits_list_id);
            widen(rw->iunits);
        }
        y += row_height + sp;
    }

    rw->separators[0] = y;
    y += sp;
    const int new_x = column + field_width + sp;
    make_static(w, column, y, field_width, u"Current", 0, SS_LEFT);
    make_static(w, new_x, y, field_width, u"New", 0, SS_LEFT);
    y += f.text_height + sp;
    // Fixes the meaning of each table row. fill_column writes cells 0 to 7 in this order, so both
    // have to change together.
    static const char16_t *const table_labels[table_rows] = {u"Width (pixels)", u"Height (pixels)", u"Megapixels",
                                                             u"Width",          u"Height",          u"Resolution",
                                                             u"Memory",         u"Proportions"};
    for (int i = 0; i < table_rows; i++)
    {
        const int row_top = y;
        make_static(w, x, y + 2, label_width, table_labels[i], 0, SS_RIGHT);
        rw->current[i] = make_static(w, column, y + 2, field_width, u"", first_current_id + i, SS_LEFT);
        rw->next[i] = make_static(w, new_x, y + 2, field_width, u"", first_new_id + i, SS_LEFT);
        int h = field_height;
        // The list of length units stands beside the physical width and serves the height below it
        // too; a popup list is taller than a label, so this row gets the larger height.
        if (i == 3)
        {
            rw->wunits = create_popup_list(new_x + field_width + sp, y, w->window, s->wunits,
                                           resize_window_length_units, wunits_list_id);
            widen(rw->wunits);
            h = row_height;
        }
        if (i == 5)
        {
            // Made wide enough for the longest unit name, because fill_table later changes the
            // text without resizing the control.
            rw->resolution_unit = make_static(w, new_x + field_width + sp, y + 2, text_width(u"dpmm") + sp, u"dpi",
                                              resolution_unit_id, SS_LEFT);
            widen(rw->resolution_unit);
        }
        y = row_top + h + sp / 2;
    }
    y += sp / 2;

    rw->separators[1] = y;
    y += sp;
    rw->method_label = make_static(w, x, y + 2, label_width, u"Resampling:", resize_window_method_label_id, SS_RIGHT);
    // The items are the values stored in settings.method, so their order has to follow
    // resample_method.
    rw->method = create_popup_list(column, y, w->window, s->method,
                                   u"\0Nearest Neighbor\0Bilinear\0Bicubic\0Lanczos "
                                   u"4x4\0Lanczos 6x6\0Lanczos 8x8\0"
                                   u"\u0001",
                                   method_list_id);
    widen(rw->method);
    y += list_height + sp;
    const int full = right - x;
    rw->sharpen_text = make_static(w, x, y, full, u"", sharpen_text_id, SS_LEFT);
    y += f.text_height + sp / 2;
    rw->slider = create_slider(x, y, full, w->window, sharpen_slider_id);
    y += resize_window_height_of(rw->slider);

    refresh_resize_controls(w);
    *width = right - x;
    return y - top;
}

// ---- messages
// --------------------------------------------------------------------------------

bool resize_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam, LRESULT *result)
{
    // Returns true when the message is dealt with here and *result is its answer; false leaves it
    // to the framework. Messages that arrive before the state exists or after it is freed are
    // passed on untouched.
    resize_window *rw = resize_of(w);
    if (!rw)
        return false;
    *result = 0;
    switch (message)
    {
    case WM_DESTROY:
        KillTimer(w->window, typed_timer);
        std::free(rw);
        // Cleared so that refresh_resize_controls, check_resize_confirm and later messages see
        // that the state is gone.
        w->own = nullptr;
        return false;
    case WM_PAINT:
    {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(w->window, &ps);
        RECT client;
        GetClientRect(w->window, &client);
        draw_etched_lines(dc, 0, client.right, rw->separators, int(std::size(rw->separators)));
        EndPaint(w->window, &ps);
        return true;
    }
    case WM_GETMINMAXINFO:
        // Wider but never taller than first built.
        keep_first_height(lparam, SIZE{w->min_width, w->min_height});
        return true;
    case WM_SIZE:
        // Sizes can arrive while the window is still being built, before there is a slider. Only
        // the two full-width controls follow the window, with one spacing left free on each side.
        if (wparam != SIZE_MINIMIZED && rw->slider)
        {
            const int sp = w->font.spacing;
            const int width = std::max(1, int(LOWORD(lparam)) - 2 * sp);
            SetWindowPos(rw->sharpen_text, nullptr, 0, 0, width, w->font.text_height,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            SetWindowPos(rw->slider, nullptr, 0, 0, width, resize_window_height_of(rw->slider),
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        return false;
    case WM_CTLCOLOREDIT:
        // The typed fields are black on white.
        SetTextColor((HDC)wparam, 0);
        // The colours apply to the text itself; the brush returned in *result paints the rest of
        // the field.
        SetBkColor((HDC)wparam, 0xFFFFFF);
        *result = (LRESULT)GetStockObject(WHITE_BRUSH);
        return true;
    case WM_TIMER:
        if (wparam != typed_timer)
            return false;
        // KillTimer does not remove a WM_TIMER already in the queue. If one arrives late,
        // finish_typing returns false without reading, and the table is just filled again.
        if (!finish_typing(rw))
            fill_table(rw);
        preview_resize(rw, true, true);
        return true;
    case WM_COMMAND:
    {
        const int id = LOWORD(wparam);
        if (HIWORD(wparam) == EN_CHANGE && id >= first_field_id && id < first_field_id + 3)
        {
            // Changes made by set_text are swallowed; only the user's own typing starts the delay.
            if (!rw->writing)
                start_typing(rw);
            return true;
        }
        return false;
    }
    case tab_next_field_message:
    case tab_previous_field_message: move_focus(rw, int(wparam), message == tab_previous_field_message); return true;
    case popup_list_changed_message: return list_changed(rw, int(wparam), int32_t(lparam));
    case slider_moved_message:
    case slider_released_message:
    {
        if (wparam != sharpen_slider_id)
            return false;
        int value = 0, unused = 0;
        get_slider_values(rw->slider, &value, &unused);
        // The inverse of slider_of_sharpen: halfway along the slider gives -0.5 - 0.5 * 1.5 =
        // -1.25.
        resize_window_settings_of(rw)->sharpen = -0.5 - value / double(slider_scale) * 1.5;
        show_sharpening_text(rw);
        // While the slider is dragged only the percentage follows; the image is processed once, on
        // release.
        if (message == slider_released_message)
            preview_resize(rw, false, false);
        return true;
    }
    case image_bar_click_message:
        // Pending typing counts before a preview on request.
        if (int(wparam) == button_preview && finish_typing(rw))
            return true;
        return false;
    default: return false;
    }
}

// True when OK or Apply must not go on: a typed value was refused.
bool check_resize_confirm(transformation_window *w)
{
    resize_window *rw = resize_of(w);
    // Without pending typing the settings already hold what the fields show, so there is nothing
    // to check.
    if (!rw || !rw->typing)
        return false;
    if (finish_typing(rw))
        return true;
    // finish_typing stopped the timer that would have previewed these values, so the output is
    // marked as still to be made.
    w->run.img->output_pending = 1;
    return false;
}

// The measures and the table follow a new input.
void resize_input_replaced(transformation_window *w, uint32_t)
{
    // The measures must be replaced before the refresh, which computes the new size and the
    // Current column from them. The chosen settings stay as they are.
    bind_resize_input(w->run.settings, w->run.working_input);
    refresh_resize_controls(w);
}

// Joins resize_steps to the window's callbacks. The framework finds the display flags through the
// offset in display_at, so it has to point at the line_display inside resize_settings.
const transformation_window_steps resize_window_steps = {
    .steps = &resize_steps,
    .class_name = u"resize",
    .help_topic = 1320,
    .same_size = 0,
    .has_amount = 0,
    .replay_reads_default = 1,
    .write_keys = write_resize_keys,
    .display_at = offsetof(resize_settings, shown),
    .create_controls = create_resize_controls,
    .refresh_controls = refresh_resize_controls,
    .window_message = resize_window_message,
    .input_replaced = resize_input_replaced,
    .before_confirm = check_resize_confirm,
};

} // namespace

// ---- entries
// ---------------------------------------------------------------------------------

int rewrite_resize_line(image *input, int count, const char16_t *const *tokens, char16_t *out, size_t size)
{
    // Uses the same table as the window, so a line is parsed and written by the same callbacks in
    // both cases.
    return rewrite_transformation_line(&resize_window_steps, input, count, tokens, out, size);
}

TRANSFORMATION_DESCRIPTOR(resize) = describe<resize_window_steps>(menu_resize);
