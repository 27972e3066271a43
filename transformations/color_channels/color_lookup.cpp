// Color Lookup: recolours through a lookup table, one curve per channel (1-D) or one table over
// the colour cube (3-D), loaded from a ".cube" file or built from a reference image.  The whole
// table travels in the command line, so a replay needs neither the file nor the reference.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "controls/control_messages.h"
#include "controls/image_bar.h"
#include "controls/image_select.h"
#include "controls/integer_field.h"
#include "controls/marker_drawing.h"
#include "files/file_dialogs.h"
#include "foundation/args.h"
#include "foundation/files.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/current_image.h"
#include "image/image_tree.h"
#include "image/tree_hooks.h"
#include "image/tree_messages.h"
#include "platform/win/win.h"
#include "transformations/color_channels/lookup_table.h"
#include "transformations/control_rows.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct color_lookup_settings
{
    amount_settings amount;
    // Null entries mean there is no table: the line then says n 0 and the run is neutral. d is 0
    // for one curve per channel and 1 for a colour cube.
    lookup_table table; // owned entries
    char16_t title[lookup_title_size];
    char16_t filename[path_buffer_size]; // of the last file loaded or saved, without folder and extension
    // Why the line's table cannot be used (a size beyond the file limits, values missing); the
    // run fails with it.
    const char16_t *problem;
};

// ---- settings text ---------------------------------------------------------------------------

// The keys are a table and two texts, which the schema does not describe: they are read and
// written here.
void set_color_lookup_defaults(void *settings)
{
    // The old entries are released before the fields are reset, so setting defaults over a loaded
    // table does not leak it. d 1 matches what parse_color_lookup_keys assumes when a line gives
    // neither n nor d.
    auto *s = static_cast<color_lookup_settings *>(settings);
    free_lookup_table(&s->table);
    s->table.d = 1;
    s->title[0] = 0;
    s->filename[0] = 0;
    s->problem = nullptr;
}

// The line's `n` entries after `lut`, never read past the line.
void read_lookup_entries(color_lookup_settings *s, int32_t d, int32_t n, int count, const char16_t *const *tokens)
{
    // The limit depends on the kind of table, because n counts the points on each axis of a cube
    // but all points of a curve. Checking it first also keeps negative and huge sizes out of the
    // entry count and the allocation below.
    if (n < 2 || n > (d ? max_lut_3d_size : max_lut_1d_size))
    {
        s->problem = u"Lookup table size out of range";
        return;
    }
    int first = 0;
    // Three values per entry: a 1-D table with n 256 needs 768, a cube with n 2 has 8 entries and
    // needs 24.
    const int64_t values = 3 * get_lookup_entry_count(d, n);
    // On success first is the index of the first value after the key. With 40 tokens and first at
    // 16, 24 are left, just enough for a cube with n 2. This test is what keeps tokens[first + i]
    // inside the line, so it must stay ahead of the copy loop.
    if (find_arg(count, tokens, u"lut", &first) || int64_t(count) - first < values)
    {
        s->problem = u"Lookup table values missing";
        return;
    }
    // A nonzero result is a failure. The table is allocated only after the size and the value
    // count have passed, so a rejected line leaves the table empty.
    if (alloc_lookup_table(&s->table, d, n))
    {
        s->problem = u"Cannot allocate LUT";
        return;
    }
    for (int64_t i = 0; i < values; i++)
    {
        // Starting from 0 gives the entry a defined value even if parse_double stores nothing.
        double v = 0;
        parse_double(tokens[first + i], &v);
        s->table.entries[i] = float(v);
    }
}

// Reads the table and the two texts back from a command line. It returns false even when the table
// is unusable: the reason is kept in problem, and process_color_lookup turns it into the image's
// error text when the run starts.
bool parse_color_lookup_keys(void *settings, int count, const char16_t *const *tokens)
{
    auto *s = static_cast<color_lookup_settings *>(settings);
    free_lookup_table(&s->table);
    s->problem = nullptr;
    // n stays 0 when the key is absent, which means no table. d gets its default from n just
    // below, so n has to be read first.
    int n = 0, d;
    get_int_arg(count, tokens, u"n", &n);
    // An old line's n 1 stands for a 1-D table of 256.
    if (n == 1)
        n = 256, d = 0;
    else
        d = 1;
    // An explicit d overrides the default chosen from n. So "n 1" alone gives a 1-D table of 256,
    // "n 33" alone a cube of 33 points per axis, and "d 0 n 1024" a 1-D table of 1024.
    get_int_arg(count, tokens, u"d", &d);
    s->table.d = d ? 1 : 0;
    get_string_arg(count, tokens, u"title", s->title, lookup_title_size - 1);
    get_string_arg(count, tokens, u"filename", s->filename, path_buffer_size - 1);
    // n 0 is how a line without a table is written, so it is no error: the table stays empty and
    // problem stays null.
    if (n != 0)
        read_lookup_entries(s, s->table.d, n, count, tokens);
    return false;
}

// Appends " r g b" per entry in the settings number form.
void append_lookup_entries(std::u16string *line, const lookup_table *table)
{
    // The values go out in stored order, the same order in which read_lookup_entries puts them
    // back.
    const int64_t count = get_lookup_entry_count(table->d, table->n);
    for (int64_t i = 0; i < 3 * count; i++)
    {
        *line += u' ';
        append_lut_value(line, table->entries[i]);
    }
}

// Writes the complete command line, table included, in the form parse_color_lookup_keys reads
// back. The settings are only read, so it can be called for a preview or a record at any time.
std::u16string format_color_lookup_line(const color_lookup_settings *s, int32_t display, int32_t sync_scroll,
                                        int32_t auto_preview)
{
    // The C number format must cover both the amount text and the table values. It is switched off
    // again at the end, so a return added in between would leave it on.
    begin_c_number_format();
    char16_t amount[amount_settings_text_size];
    format_amount_settings(amount, const_cast<amount_settings *>(&s->amount));
    // Twice the full size of the title and of the filename, plus 1024 characters for the fixed
    // words, the numbers and the amount text.
    std::u16string line(1024 + 2 * lookup_title_size + 2 * path_buffer_size, u'\0');
    const int n = format_text(line.data(), line.size(),
                              u"color_lookup 0 d %d n %d amount %s title \u2033%s\u2033 filename \u2033%s\u2033 "
                              u"display %d sync_scroll %d auto_preview %d",
                              s->table.d, s->table.entries ? s->table.n : 0, amount, s->title, s->filename, display,
                              sync_scroll, auto_preview);
    // Cuts the buffer to the printed length. Without this the unused zero characters would stay in
    // the string and the table would be appended after them. A failed print, with a negative
    // count, gives an empty text.
    line.resize(size_t(n > 0 ? n : 0));
    if (s->table.entries && s->table.n > 0)
    {
        // A guess of 24 characters per entry, 8 for each value with its space, made to avoid
        // repeated growth: a cube of 33 has 35937 entries and reserves 862488 characters. Longer
        // values still fit, since the string grows by itself.
        line.reserve(line.size() + size_t(get_lookup_entry_count(s->table.d, s->table.n)) * 24 + 8);
        // The key comes last because a run of bare numbers follows it; the reader finds them by
        // this key and takes its count from d and n.
        line += u" lut";
        append_lookup_entries(&line, &s->table);
    }
    end_c_number_format();
    return line;
}

// ---- preparation -----------------------------------------------------------------------------

struct color_lookup_state
{
    // The first index is the channel in R, G, B order, while the pixels hold B, G, R; the row
    // kernel does the crossing over.
    uint8_t lut8[3][256];       // 1-D: R, G, B
    uint16_t lut16[3][65536];
    // Worked out once per level, so that the kernel needs only three array reads per pixel before
    // it interpolates.
    lookup_axis axis8[256];     // 3-D: where each level falls on an axis
    lookup_axis axis16[65536];
};

// Fills just one of the four state tables, chosen by the kind of lookup and the sample width. The
// kernel picks by the same two conditions, so both must change together or it would read a table
// that was not filled.
void prepare_color_lookup(const color_lookup_settings *s, color_lookup_state *state, bool wide)
{
    const lookup_table &t = s->table;
    if (t.d == 0)
    {
        // A 1-D table is first turned into three curves, one per channel, and each curve is then
        // sampled at every level. The kernel therefore never looks at the entries themselves in
        // the 1-D case.
        curve_record curves[3];
        convert_table_to_curves(t.entries, t.n, &curves[0], &curves[1], &curves[2]);
        for (int c = 0; c < 3; c++)
            wide ? (void)compute_curve_lut16(&curves[c], state->lut16[c], false)
                 : (void)compute_curve_lut8(&curves[c], state->lut8[c]);
    }
    else if (wide)
        for (int v = 0; v < 65536; v++)
            state->axis16[v] = locate_on_axis(v, t.n, 65535);
    else
        for (int v = 0; v < 256; v++)
            state->axis8[v] = locate_on_axis(v, t.n, 255);
}

// ---- row kernel ------------------------------------------------------------------------------

struct color_lookup_kernel
{
    // The kernel handles 24-bit and 48-bit colour only; process_color_lookup prepares the state
    // for the same two types.
    static constexpr uint32_t types = pixel_type_bit(pixel_type_rgb24) | pixel_type_bit(pixel_type_rgb48);
    const color_lookup_state *state;
    const float *entries;
    int32_t n;
    bool three;

    template<typename T, int, int>
    void row(const T *__restrict in, T *__restrict out, int32_t width, int32_t) const
    {
        constexpr bool wide = sizeof(T) == 2;
        if (three)
        {
            // Both axis tables have the same element type, so an ordinary conditional is enough
            // here.
            const lookup_axis *axis = wide ? state->axis16 : state->axis8;
            for (int32_t x = 0; x < width; x++, in += 3, out += 3)
            {
                int rgb[3];
                // Pixels are stored B, G, R, but the axes are passed as red, green, blue. For
                // samples 10, 20, 30 the call gets axis[30], axis[20], axis[10], and the result
                // comes back as R, G, B.
                interpolate_lookup(entries, n, axis[in[2]], axis[in[1]], axis[in[0]], wide ? 65535 : 255, rgb);
                // Puts the result back in B, G, R order. The cast does not clamp, so the
                // interpolated values have to lie between 0 and the top level passed above.
                out[0] = T(rgb[2]), out[1] = T(rgb[1]), out[2] = T(rgb[0]);
            }
            return;
        }
        // The 8-bit and 16-bit tables differ in element type, so the choice is made at compile
        // time and each instance contains only its own loop.
        if constexpr (wide)
        {
            const uint16_t *r = state->lut16[0], *g = state->lut16[1], *b = state->lut16[2];
            for (int32_t x = 0; x < width; x++)
                out[3 * x] = b[in[3 * x]], out[3 * x + 1] = g[in[3 * x + 1]], out[3 * x + 2] = r[in[3 * x + 2]];
        }
        else
        {
            const uint8_t *r = state->lut8[0], *g = state->lut8[1], *b = state->lut8[2];
            for (int32_t x = 0; x < width; x++)
                out[3 * x] = b[in[3 * x]], out[3 * x + 1] = g[in[3 * x + 1]], out[3 * x + 2] = r[in[3 * x + 2]];
        }
    }
};

// ---- process ---------------------------------------------------------------------------------

uint8_t process_color_lookup(transformation_run *run)
{
    auto *s = static_cast<color_lookup_settings *>(run->settings);
    auto *state = static_cast<color_lookup_state *>(run->state);
    // Cleared first, so that a message from an earlier run does not outlast a successful one.
    run->img->error_text[0] = 0;
    // A table that could not be read from the line fails the run here, before any pixel is
    // touched, instead of passing as a missing table.
    if (s->problem)
    {
        copy_text_limited(run->img->error_text, s->problem, image_text_size - 1);
        return 1;
    }
    const pixel_buffer *in = run->working_input;
    // No table at all is a valid state, for instance when the window has just opened with
    // defaults; the run is then passed on as neutral.
    const bool has_table = s->table.entries && s->table.n >= 2;
    // The tables are built only when the kernel can use them. Any other input, or none, goes to
    // process_rows with the state unprepared.
    if (has_table && in && (in->type == pixel_type_rgb24 || in->type == pixel_type_rgb48))
        prepare_color_lookup(s, state, in->type == pixel_type_rgb48);
    // writes_every_sample holds because both kernel branches store all three samples of each
    // pixel.
    return process_rows(run, color_lookup_kernel{state, s->table.entries, s->table.n, s->table.d != 0},
                        {.neutral = !has_table, .writes_every_sample = true});
}

// The entries belong to the settings, not to the run state, but they are a separate allocation and
// so need a release step of their own; the free_state slot serves for it.
void free_color_lookup_table(transformation_run *run)
{
    free_lookup_table(&static_cast<color_lookup_settings *>(run->settings)->table);
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps color_lookup_steps = {
    .command = u"color_lookup",
    .title = u"Color Lookup",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(color_lookup_settings),
    .state_size = sizeof(color_lookup_state),
    .default_display = 2,
    .convert_input = promote_to_color,
    .set_defaults = set_color_lookup_defaults,
    .parse_keys = parse_color_lookup_keys,
    .process = process_color_lookup,
    .free_state = free_color_lookup_table,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int file_bar_id = 102;
constexpr int color_lookup_reference_select_id = 103;
constexpr int filename_label_id = 104;
constexpr int title_field_id = 105;
constexpr int build_bar_id = 106;

struct color_lookup_window_state
{
    int32_t separator; // top of the etched line above the reference
};

color_lookup_settings *lookup_settings_of(transformation_window *w)
{
    return static_cast<color_lookup_settings *>(w->run.settings);
}

// Returns the full length of the line, capped at INT32_MAX, even when the text is too long for
// out, in which case out is left untouched.
int write_color_lookup_line(const transformation_window *w, char16_t *out, size_t size)
{
    const std::u16string line = format_color_lookup_line(
        static_cast<const color_lookup_settings *>(w->run.settings), w->run.display, w->run.sync_scroll,
        w->run.auto_preview);
    if (line.size() + 1 < size)
    {
        line.copy(out, line.size());
        out[line.size()] = 0;
    }
    return int(line.size() < size_t(INT32_MAX) ? line.size() : size_t(INT32_MAX));
}

void show_lookup_filename(transformation_window *w)
{
    // The extra 16 characters hold the 10 of "Filename: " before the longest name.
    char16_t text[path_buffer_size + 16];
    format_text(text, u"Filename: %s", lookup_settings_of(w)->filename);
    SetWindowTextW(GetDlgItem(w->window, filename_label_id), text);
}

void show_reference_choice(transformation_window *w)
{
    image *img = w->run.img;
    image *chosen = img && img->input_count > 0 ? img->inputs[0] : nullptr;
    set_image_select_choice(GetDlgItem(w->window, color_lookup_reference_select_id), -1, 0, 0, chosen);
}

// Copies the settings to the controls. Code that changes the table, title or filename by other
// means than the title field has to call this, as loading and building do.
void refresh_color_lookup_controls(transformation_window *w)
{
    show_lookup_filename(w);
    set_pedit_text(GetDlgItem(w->window, title_field_id), lookup_settings_of(w)->title);
    show_reference_choice(w);
}

// Lays the controls out from top to bottom. y is a local copy that moves down row by row, *width
// grows to the widest row, and the result is the height used, without the spacing after the last
// row.
int create_color_lookup_controls(transformation_window *w, int x, int y, int *width)
{
    // Zeroed memory from calloc, to be released with std::free on WM_DESTROY. It may be null: the
    // window then works without its etched line, so later uses test for it.
    auto *state = static_cast<color_lookup_window_state *>(std::calloc(1, sizeof(color_lookup_window_state)));
    w->own = state;
    const int top = y, spacing = w->font.spacing, button = w->font.button_size;
    image *img = w->run.img;
    if (img && img->input_count > 0)
        set_input_caption(img, 0, u"Reference");
    const char16_t *const file_bitmaps[] = {u"Open.bmp", u"Save.bmp"};
    const char16_t *const file_tips[] = {u"Load Lookup Table from a Cube File", u"Save Lookup Table as a Cube File"};
    // The two buttons continue the window's own button row. Their order matters: button 0 loads
    // and button 1 saves in color_lookup_control_message.
    HWND file_bar = create_image_bar(get_button_row_end(w), spacing, image_bar_plain, button, 2, 1, file_bitmaps,
                                     file_tips, w->window, file_bar_id);
    *width = get_control_right(w->window, file_bar) - x;
    const char16_t *const filename_widths[] = {u"Filename: MMMMMMMMMMMMMMMMMMMM", nullptr};
    add_label_row(w, x, &y, width, u"Filename: ", filename_widths, filename_label_id);
    HWND title = create_pedit(x, y, w->font.wide_field_width, w->window, u"Title:",
                              lookup_settings_of(w)->title, lookup_title_size - 1, title_field_id);
    RECT r{};
    GetWindowRect(title, &r);
    if (int(r.right - r.left) > *width)
        *width = int(r.right - r.left);
    y += int(r.bottom - r.top) + spacing;
    // The etched line is painted later at this height; the 2 added below leaves room for it before
    // the spacing.
    if (state)
        state->separator = y;
    y += 2 + spacing;
    HWND select =
        create_image_select(x, y, w->window, img, u"Reference Image:", u"", -1, 0, 0, color_lookup_reference_select_id,
                            1, (1 << pixel_type_rgb24) | (1 << pixel_type_rgb48), -1, -1, img, 1, nullptr);
    // r now holds the reference selector, whose height, or the button's if that is larger, sets
    // the height of this row.
    GetWindowRect(select, &r);
    const int select_right = get_control_right(w->window, select);
    const char16_t *const run_bitmap[] = {u"Run.bmp"};
    const char16_t *const run_tip[] = {u"Build Lookup Table from a Reference Image"};
    HWND run_bar = create_image_bar(select_right + spacing, y, image_bar_plain, button, 1, 1, run_bitmap, run_tip,
                                    w->window, build_bar_id);
    if (get_control_right(w->window, run_bar) - x > *width)
        *width = get_control_right(w->window, run_bar) - x;
    y += int(r.bottom - r.top > button ? r.bottom - r.top : button) + spacing;
    // Comes last, because it writes to controls that must already exist.
    refresh_color_lookup_controls(w);
    return y - top - spacing;
}

// The file name shown: the path's name without folder and extension.
void take_lookup_filename(color_lookup_settings *s, const char16_t *path)
{
    char16_t name[path_buffer_size];
    get_file_name(path, name);
    strip_extension(name);
    copy_text_limited(s->filename, name, path_buffer_size - 1);
}

void load_lookup_file(transformation_window *w)
{
    color_lookup_settings *s = lookup_settings_of(w);
    char16_t path[path_buffer_size] = u"";
    // A true result means no file was chosen; returning before the table is released keeps the
    // present one.
    if (open_file_dialog(path, path_buffer_size, u"Cube Files", u"*.cube", u"Cube Files", u"Load Cube File"))
        return;
    free_lookup_table(&s->table);
    s->problem = nullptr;
    char16_t extension[path_buffer_size];
    get_extension(path, extension);
    os_file file = no_file;
    // The file is opened before its extension is checked, so a path that cannot be opened gives
    // only the reading error, while a readable file of another kind is reported as unrecognized as
    // well.
    if (open_file_for_reading(path, &file))
        report_error(u"Error reading cube file: %s", path);
    else if (!is_same_text_nocase(extension, u".cube"))
    {
        close_file(file);
        report_error(u"Unrecognized cube: %s", path);
        report_error(u"Error reading cube file: %s", path);
    }
    else if (read_cube_file(file, &s->table, s->title))
        report_error(u"Error reading cube file: %s", path);
    take_lookup_filename(s, path);
}

void save_lookup_file(transformation_window *w)
{
    color_lookup_settings *s = lookup_settings_of(w);
    if (!s->table.entries)
    {
        report_error(u"There is no lookup table to save");
        return;
    }
    // Kept outside the loop so that a corrected name goes into the next dialog. For "warm.txt" the
    // user is told about the extension, and the dialog is opened again with "warm.cube".
    char16_t path[path_buffer_size] = u"";
    for (;;)
    {
        if (save_file_dialog(path, u"Cube Files", u"*.cube", u"Cube Files", u"Save Cube File", true))
            return;
        if (!check_extension(path, u".cube"))
            break;
        report_error(u"Cube files must have an extension of .cube");
        strip_extension(path);
        add_default_extension(path, u".cube");
    }
    // The shown name changes only after the file has been written; a failed save keeps the former
    // one.
    if (write_cube_file(path, &s->table, s->title))
    {
        report_error(u"Error saving cube file: %s", path);
        return;
    }
    take_lookup_filename(s, path);
}

// Replaces the table with one computed from the chosen reference image and returns true if that
// worked. The filename is then cleared, as the table no longer comes from a file, and so is any
// problem left from the command line.
bool build_lookup_from_reference(transformation_window *w)
{
    color_lookup_settings *s = lookup_settings_of(w);
    image *img = w->run.img;
    const pixel_buffer *reference = img && img->input_count > 0 ? get_input_pixel_buffer(img, 0) : nullptr;
    if (build_lut_from_reference(reference, &s->table))
        return false;
    s->problem = nullptr;
    s->filename[0] = 0;
    return true;
}

// Choosing a reference does not change the table. The process step never reads the image; it is
// used only when the build button is pressed.
void choose_reference(transformation_window *w, image *chosen)
{
    image *img = w->run.img;
    if (!img || img->input_count < 1)
        return;
    img->inputs[0] = chosen;
    set_input_caption(img, 0, u"Reference");
    call_refresh_current_display();
    apply_input_change(w->window, img, 0, false);
}

bool color_lookup_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    color_lookup_settings *s = lookup_settings_of(w);
    switch (message)
    {
    case image_bar_click_message:
        // lparam is the button's index in the bar. The controls are refreshed even after a
        // cancelled dialog, which merely shows the same settings again.
        if (int(wparam) == file_bar_id && (lparam == 0 || lparam == 1))
        {
            lparam == 0 ? load_lookup_file(w) : save_lookup_file(w);
            refresh_color_lookup_controls(w);
            return true;
        }
        // A failed build falls through to return false, leaving the controls as they were.
        if (int(wparam) == build_bar_id && lparam == 0 && build_lookup_from_reference(w))
        {
            refresh_color_lookup_controls(w);
            return true;
        }
        return false;
    case image_select_changed_message:
    {
        if (int(wparam) != color_lookup_reference_select_id)
            return false;
        int r = 0, g = 0, b = 0;
        image *chosen = nullptr;
        // The selector can also report a colour, but only the image matters here.
        get_image_select_choice(GetDlgItem(w->window, color_lookup_reference_select_id), &r, &g, &b, &chosen);
        choose_reference(w, chosen);
        return true;
    }
    case pedit_changed_message:
        // The title reaches the line with the next preview, OK or Apply; it changes no pixel.
        if (int(wparam) == title_field_id)
            get_pedit_text(GetDlgItem(w->window, title_field_id), s->title, lookup_title_size);
        return false;
    // The input list has changed outside the selector, so the selector is set again from the
    // image's first input.
    case input_removed_message:
        show_reference_choice(w);
        call_refresh_current_display();
        return true;
    default: return false;
    }
}

bool color_lookup_window_message(transformation_window *w, UINT message, WPARAM, LPARAM, LRESULT *result)
{
    auto *state = static_cast<color_lookup_window_state *>(w->own);
    switch (message)
    {
    case WM_DESTROY:
        if (w->run.img)
            select_image_input(w->run.img, -1);
        // The pointer is cleared after the release, so a later message finds null instead of freed
        // memory. Returning false lets the usual handling of the message go on.
        std::free(w->own);
        w->own = nullptr;
        return false;
    case WM_PAINT:
    {
        // Tested before BeginPaint, so that the message is passed on with its paint region intact.
        if (!state)
            return false;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(w->window, &ps);
        RECT client;
        GetClientRect(w->window, &client);
        // The separator is passed as a list of one line, drawn across the full client width.
        draw_etched_lines(dc, 0, client.right, &state->separator, 1, true);
        EndPaint(w->window, &ps);
        *result = 0;
        return true;
    }
    default: return false;
    }
}

// The rows that follow the window's width.
constexpr int32_t color_lookup_wide_controls[] = {filename_label_id, title_field_id, 0};

// The single extra input is the reference, which the code above reaches as inputs[0].
const transformation_window_steps color_lookup_window = {
    .steps = &color_lookup_steps,
    .class_name = u"color lookup",
    .help_topic = 1830,
    .mask_count = 1,
    .extra_input_count = 1,
    .fixed_height = 1,
    .reset_clears_inputs = 1,
    .create_controls = create_color_lookup_controls,
    .wide_controls = color_lookup_wide_controls,
    .refresh_controls = refresh_color_lookup_controls,
    .control_message = color_lookup_control_message,
    .window_message = color_lookup_window_message,
    .write_line = write_color_lookup_line,
};

} // namespace

// The only definition outside the unnamed namespace: it joins the menu command to the window
// table, which in turn points to the processing steps.
TRANSFORMATION_DESCRIPTOR(color_lookup) = describe<color_lookup_window>(menu_color_lookup);
