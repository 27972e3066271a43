// Selective Color: chosen colours of an RGB image move by control points (source colour, target
// colour, brightness change, weight) while the others stay; the selected point's reach can be
// darkened in previews or saved as a gray mask.  Older "ColorCorrect" files can be imported, and
// Match Reference saves its matched colours as settings of this transformation.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "controls/control_messages.h"
#include "files/file_dialogs.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/versioned_file.h"
#include "foundation/text_file.h"
#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "platform/win/win.h"
#include "transformations/color/selective_color_pane.h"
#include "transformations/color/selective_correction.h"
#include "transformations/control_rows.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct selective_correction_settings
{
    // The process step hands this to the engine by pointer, and the line writer turns it into
    // text. The defaults function below leaves it alone, setting only the other fields.
    amount_settings amount;
    int32_t saveasmask;
    int32_t probe_size;
    int32_t show_modified;
    int32_t hs; // a drag changes 0 hue and saturation, 1 hue only, 2 saturation only
    // The control points and the way they are applied. The pane holds its own copy of this record,
    // so a change on either side has to be copied across with get_selective_color_pane or
    // set_selective_color_pane.
    selective_color_settings color;
};

// ---- settings text ---------------------------------------------------------------------------

void set_selective_correction_defaults(void *settings)
{
    auto *s = static_cast<selective_correction_settings *>(settings);
    s->saveasmask = s->probe_size = s->show_modified = s->hs = 0;
    init_selective_color_settings(&s->color);
}

// Reads back what format_selective_correction_line writes, and also the older three-field point
// entries. True means the line is refused: a point count out of range, or a point below the count
// with no entry under either key. The fields are written while reading, so a refused line can
// leave the record partly changed.
bool parse_selective_correction_keys(void *settings, int count, const char16_t *const *tokens)
{
    auto *s = static_cast<selective_correction_settings *>(settings);
    selective_color_settings &c = s->color;
    // Without a point count the line names no points: the points stay as they are.
    const bool names_points = !get_int_arg(count, tokens, u"npts", &c.npts);
    get_int_arg(count, tokens, u"saveasmask", &s->saveasmask);
    get_int_arg(count, tokens, u"nonlinear", &c.nonlinear);
    get_int_arg(count, tokens, u"colorspace", &c.colorspace);
    get_int_arg(count, tokens, u"current", &c.current);
    get_int_arg(count, tokens, u"probesize", &s->probe_size);
    get_int_arg(count, tokens, u"showcw", &s->show_modified);
    get_int_arg(count, tokens, u"showaffected", &c.showaffected);
    get_int_arg(count, tokens, u"hs", &s->hs);
    get_double_arg(count, tokens, u"r", &c.r);
    // This check comes before the loop because npts bounds the index into the fixed points array.
    // It also runs when the line gave no count, so a bad count already in the record is refused
    // too.
    if (c.npts < 0 || c.npts > selective_color_max_points)
        return true;
    // Each point is looked up by its numbered key, so the entries may stand in any order in the
    // line. With npts 2 the loop needs an entry for point 0 and one for point 1; entries for
    // higher numbers are ignored.
    for (int i = 0; names_points && i < c.npts; i++)
    {
        char16_t key[40];
        selective_color_point &p = c.points[i];
        int index = 0;
        int fields = 4;
        format_text(key, u"point%d", i);
        if (!find_arg(count, tokens, key, &index))
        {
            // The older entry has target, source and brightness only, so the weight gets its
            // neutral start of 1. For "point0 ff 80ff 0.2" the target is read from ff, the source
            // from 80ff and the brightness change from 0.2.
            fields = 3;
            p.weight = 1.0;
        }
        else
        {
            format_text(key, u"control_point%d", i);
            if (find_arg(count, tokens, key, &index))
                return true;
            // A control_point entry brings its own weight as a fourth field. Reading one sets r to
            // -1 whatever the line's "r" key said, so a positive r survives only when every point
            // read is in the older form.
            c.r = -1.0;
        }
        // A colour that is not hexadecimal keeps its value, as does a number that does not read.
        uint32_t v = 0;
        // The target stands before the source, as in the writer; swapping them would reverse each
        // correction. The index is tested against the count before every read because a line may
        // be cut off after the key.
        if (index < count && !parse_hex(tokens[index], &v))
            selective_unpack(v, p.target);
        if (index + 1 < count && !parse_hex(tokens[index + 1], &v))
            selective_unpack(v, p.source);
        double d = 0;
        if (index + 2 < count && !parse_double(tokens[index + 2], &d))
            p.brightness = d;
        // Only the newer entry has this field. For the older one the token at this place belongs
        // to whatever follows the point, so it must not be read as a weight.
        if (fields == 4 && index + 3 < count && !parse_double(tokens[index + 3], &d))
            p.weight = d;
    }
    return false;
}

// Writes the settings line into the caller's buffer and returns its full length in characters,
// without the closing zero. When the line does not fit, the buffer is left untouched and the
// length is still returned, so a caller has to compare the length with its size before using the
// text.
int write_selective_correction_line(const transformation_window *w, char16_t *out, size_t size)
{
    const auto *s = static_cast<const selective_correction_settings *>(w->run.settings);
    // The numbers in the line must not depend on the user's locale, and
    // format_selective_correction_line does not see to that itself. The amount text is made inside
    // the same bracket, since it becomes part of the line.
    begin_c_number_format();
    char16_t amount[amount_settings_text_size];
    format_amount_settings(amount, const_cast<amount_settings *>(&s->amount));
    const std::u16string line =
        format_selective_correction_line(&s->color, s->saveasmask, s->probe_size, s->show_modified, s->hs, true, amount,
                                         w->run.display, w->run.sync_scroll, w->run.auto_preview);
    end_c_number_format();
    if (line.size() + 1 < size)
    {
        line.copy(out, line.size());
        out[line.size()] = 0;
    }
    return int(line.size());
}

// ---- process ---------------------------------------------------------------------------------

uint8_t process_selective_correction_run(transformation_run *run)
{
    // Returns nonzero on failure. The state only borrows the colour record and the amount from the
    // run's settings, so both must stay alive and unchanged until process_selective_correction
    // returns. The state itself is freed on every way out by its unique_ptr.
    auto *s = static_cast<selective_correction_settings *>(run->settings);
    bool refused = false;
    // Called here for the refusal flag alone: its return value is not used, and a refused mask
    // ends the run before anything is allocated.
    get_run_mask(run, &refused);
    if (refused)
        return 1;
    auto state = std::make_unique<selective_correction_state>();
    state->settings = &s->color;
    state->saveasmask = s->saveasmask;
    state->amount = &s->amount;
    state->final = run->final;
    // The preparation works on the state, so the settings pointer and the flags above must be
    // filled in first. The tables come last, and a failed allocation ends the run before the
    // output is touched by this function.
    compute_point_coordinates(state.get());
    init_brightness_factors(state.get());
    if (alloc_selective_tables(state.get()))
        return 1;
    return process_selective_correction(state.get(), run->working_input, run->output, run->img->error_text,
                                        image_text_size);
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps selective_correction_steps = {
    .command = u"selective_correction",
    .title = u"Selective Color Correction",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(selective_correction_settings),
    .default_display = 2,
    .convert_input = promote_to_color,
    .set_defaults = set_selective_correction_defaults,
    .parse_keys = parse_selective_correction_keys,
    .process = process_selective_correction_run,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int pane_id = 120;
// These four ids belong to controls the pane puts in the window around itself. The window finds
// them with GetDlgItem and compares messages against them, so they must stay equal to the pane's
// own numbers.
constexpr int selective_correction_zoom_bar_id = 107;
constexpr int selective_correction_drag_mode_bar_id = 108;
constexpr int show_modified_box_id = 101;
constexpr int weight_slider_id = 106;
constexpr int selective_correction_show_affected_id = 102;
constexpr int save_as_mask_id = 109;
constexpr int menu_preserve_black_white = 200;
constexpr int menu_preserve_black = 201;
constexpr int menu_hsv = 202;
constexpr int menu_hsl = 203;
constexpr int menu_import = 204;
// Five consecutive ids, one for each probe size, so that the id minus this base is the stored
// value. Other menu ids must stay out of 210 to 214.
constexpr int selective_correction_menu_probe_size = 210; // .. 214

selective_correction_settings *selective_settings_of(transformation_window *w)
{
    return static_cast<selective_correction_settings *>(w->run.settings);
}

// Both ends are tested because current is read from the settings line without a check. With npts 3
// the values 0 to 2 select a point; -1, 3 or an empty list mean that none is selected.
bool has_selected_point(const transformation_window *w)
{
    const auto *s = static_cast<const selective_correction_settings *>(w->run.settings);
    return s->color.current >= 0 && s->color.current < s->color.npts;
}

// One table serves the creation, the showing and the messages of the two check boxes, so a new box
// needs only an entry here and a key in the line's reader and writer. The order of the entries is
// the order in which place_point_checks stacks the boxes.
constexpr setting_key selective_correction_checks[] = {
    {.name = u"showaffected",
     .offset = offsetof(selective_correction_settings, color.showaffected),
     .max = 1,
     .control = key_control::check,
     .control_id = selective_correction_show_affected_id,
     .label = u"Show Affected Region",
     .shown = has_selected_point},
    {.name = u"saveasmask",
     .offset = offsetof(selective_correction_settings, saveasmask),
     .max = 1,
     .control = key_control::check,
     .control_id = save_as_mask_id,
     .label = u"Save As Mask",
     .shown = has_selected_point},
};

// The check marks come from the settings as they are at this call. Each pair tests the same field
// in opposite ways, so exactly one item of a pair is marked; any nonzero value counts as the first
// choice for nonlinear and as HSL for colorspace.
void extend_selective_correction_menu(transformation_window *w, HMENU menu)
{
    const selective_correction_settings *s = selective_settings_of(w);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | (s->color.nonlinear ? MF_CHECKED : 0), menu_preserve_black_white,
                u"Preserve Black and White");
    AppendMenuW(menu, MF_STRING | (s->color.nonlinear ? 0 : MF_CHECKED), menu_preserve_black, u"Preserve Black");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | (s->color.colorspace ? 0 : MF_CHECKED), menu_hsv, u"HSV");
    AppendMenuW(menu, MF_STRING | (s->color.colorspace ? MF_CHECKED : 0), menu_hsl, u"HSL");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, menu_import, u"Import colorcorrect file...");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    char16_t text[40];
    for (int i = 0; i < 5; i++)
    {
        // The stored size i stands for a square of side 2i + 1: for i = 3 the item reads "7x7
        // Probe" and has the id 213.
        format_text(text, u"%dx%d Probe", 2 * i + 1, 2 * i + 1);
        AppendMenuW(menu, MF_STRING | (s->probe_size == i ? MF_CHECKED : 0),
                    UINT_PTR(selective_correction_menu_probe_size + i), text);
    }
}

// The point's check boxes show with a selected point, right under its sliders below the pane;
// the window ends under whichever is lowest.
void place_point_checks(transformation_window *w)
{
    // Visibility is settled first, from has_selected_point, so the settings must already hold the
    // current selection when this function is called.
    show_schema_controls<selective_correction_checks>(w);
    RECT r{};
    // GetWindowRect gives screen coordinates while SetWindowPos on a child wants the parent's
    // client coordinates, hence the conversion here and for each box below.
    GetWindowRect(GetDlgItem(w->window, pane_id), &r);
    POINT corner{r.left, r.bottom};
    ScreenToClient(w->window, &corner);
    int y = int(corner.y);
    // The style, not IsWindowVisible: the window itself may not show yet.
    if (HWND weight = GetDlgItem(w->window, weight_slider_id);
        weight && (GetWindowLongW(weight, GWL_STYLE) & WS_VISIBLE))
    {
        GetWindowRect(weight, &r);
        corner = {r.left, r.bottom};
        ScreenToClient(w->window, &corner);
        // The larger value wins, so the boxes never climb over the pane. With the pane ending at
        // 400, the slider at 460 and a spacing of 6, the first box goes to 466; if it is 20 high,
        // the second goes to 492.
        y = std::max(y, int(corner.y) + w->font.spacing);
    }
    for (const setting_key &key : selective_correction_checks)
    {
        // Hidden boxes are moved too, so they already stand in the right place when a point is
        // selected. Each keeps its own left edge and size; only the height at which it stands
        // changes.
        HWND box = GetDlgItem(w->window, key.control_id);
        GetWindowRect(box, &r);
        POINT at{r.left, r.top};
        ScreenToClient(w->window, &at);
        SetWindowPos(box, nullptr, at.x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        y += int(r.bottom - r.top) + w->font.spacing;
    }
    fit_window_height_to_controls(w);
}

// Returns the height taken below y, measured from the controls that show at the end, and only ever
// widens *width. The pane must be created first, because the bars and sliders looked up afterwards
// come with it.
int create_selective_correction_controls(transformation_window *w, int x, int y, int *width)
{
    const int top = y;
    HWND pane = create_selective_color_pane(x, y, u"Selective Color Correction", w->window, pane_id,
                                            &selective_settings_of(w)->color, true);
    // The probe size and the view are not part of the colour record the pane was created with, so
    // they are handed over separately, here and on each refresh.
    set_selective_color_pane_probe_size(pane, selective_settings_of(w)->probe_size);
    set_selective_color_pane_view(pane, selective_settings_of(w)->show_modified, selective_settings_of(w)->hs);
    // A click on the image adds a point from the start, not only once the wheel was pressed.
    SendMessageW(pane, activate_control_message, 0, 0);
    RECT r{};
    GetWindowRect(pane, &r);
    *width = std::max(*width, int(r.right - r.left));
    // The pane's zoom and drag-mode bars stand beside the button row.
    HWND zoom = GetDlgItem(w->window, selective_correction_zoom_bar_id),
         mode = GetDlgItem(w->window, selective_correction_drag_mode_bar_id);
    // The zoom bar has to be moved before the drag-mode bar, whose place is computed from the zoom
    // bar's right edge.
    SetWindowPos(zoom, nullptr, get_button_row_end(w), w->font.spacing, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(mode, nullptr, get_control_right(w->window, zoom) + 2 * w->font.spacing, w->font.spacing, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    *width = std::max(*width, get_control_right(w->window, mode) - x);
    // The point's check boxes show only with a selected point: under its sliders, not above the
    // wheel, so nothing stands empty between the amount and the pane.
    y += int(r.bottom - r.top);
    int checks_width = 0;
    // The boxes are created just under the pane as a first position; place_point_checks then hides
    // them or moves them below the sliders. It must run before the return value is measured.
    create_schema_controls<selective_correction_checks>(w, x, y, &checks_width);
    *width = std::max(*width, checks_width);
    place_point_checks(w);
    return get_shown_controls_bottom(w->window) - top;
}

// Carries the settings to the pane after they were changed from outside it, as by an import.
// Without this the pane would keep its old record and write it back over the settings at its next
// change message.
void refresh_selective_correction_controls(transformation_window *w)
{
    const selective_correction_settings *s = selective_settings_of(w);
    HWND pane = GetDlgItem(w->window, pane_id);
    set_selective_color_pane(pane, &s->color);
    set_selective_color_pane_probe_size(pane, s->probe_size);
    set_selective_color_pane_view(pane, s->show_modified, s->hs);
    place_point_checks(w);
}

// The pane's controls stand in the window and answer through the pane; the wheel shown and the
// drag mode are kept in the line, which changes nothing in the image.
bool selective_correction_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam,
                                         LRESULT *result)
{
    // Messages can arrive before the pane exists, while the window is still being built; those are
    // left to the usual handling.
    HWND pane = GetDlgItem(w->window, pane_id);
    if (!pane || !pass_selective_color_pane_message(pane, message, wparam, lparam))
        return false;
    *result = 0;
    if ((message == WM_COMMAND && LOWORD(wparam) == show_modified_box_id) ||
        (message == image_bar_click_message && int(wparam) == selective_correction_drag_mode_bar_id))
    {
        selective_correction_settings *s = selective_settings_of(w);
        // Read only after the pane has handled the message above, so the values are the new ones.
        get_selective_color_pane_view(pane, &s->show_modified, &s->hs);
        serialize_transformation(w);
    }
    return true;
}

// True means that a file was imported and the image has to follow. A cancelled dialog returns
// false without a report, while a file that cannot be read or understood is reported by its path.
bool import_colorcorrect_from_dialog(transformation_window *w)
{
    char16_t path[path_buffer_size] = u"";
    if (open_file_dialog(path, path_buffer_size, u"Selective Color Correction Files", u"*.colorcorrect",
                         u"Selective Color Correction Files", u"Load Selective Color Correction File"))
        return false;
    char16_t *text = nullptr;
    size_t length = 0;
    if (read_text_file_by_name(path, &text, &length))
    {
        report_error(u"Cannot open selective color correction file: %s", path);
        return false;
    }
    selective_correction_settings *s = selective_settings_of(w);
    const bool invalid = import_colorcorrect_text(text, length, &s->color, &s->probe_size);
    // The text belongs to this function once it has been read, and nothing in the record points
    // into it, so it is freed before the result is looked at.
    std::free(text);
    if (invalid)
        report_error(u"Invalid selective color correction file: %s", path);
    // This runs for an invalid file as well: the import writes into the record line by line, so
    // whatever came before the bad line is already there and the pane must show the same.
    refresh_selective_correction_controls(w);
    return !invalid;
}

// The return value tells whether the change matters to the image. Choices that affect only how
// points are picked, such as the probe size, return false.
bool selective_correction_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    selective_correction_settings *s = selective_settings_of(w);
    // A click on the window released the probe: the pane takes it back.
    if (message == control_clicked_message)
    {
        SendMessageW(GetDlgItem(w->window, pane_id), activate_control_message, 0, 0);
        return false;
    }
    if (message == selective_color_changed_message && int(wparam) == pane_id)
    {
        // The copy has to come before place_point_checks, which decides from the settings whether
        // a point is selected.
        get_selective_color_pane(GetDlgItem(w->window, pane_id), &s->color);
        place_point_checks(w);
        // A new selection shows only in the affected region or the mask.
        return lparam == 0 || s->color.showaffected || s->saveasmask;
    }
    if (message != WM_COMMAND)
        return take_key_message(w, selective_correction_checks, std::size(selective_correction_checks), message, wparam,
                                lparam);
    const int id = LOWORD(wparam);
    switch (id)
    {
    case menu_preserve_black_white:
    case menu_preserve_black:
    case menu_hsv:
    case menu_hsl:
        if (id == menu_preserve_black_white || id == menu_preserve_black)
            s->color.nonlinear = id == menu_preserve_black_white ? 1 : 0;
        else
            s->color.colorspace = id == menu_hsl ? 1 : 0;
        // The pane keeps its own record: a later point change must not bring the old choice back.
        set_selective_color_pane(GetDlgItem(w->window, pane_id), &s->color);
        return true;
    case menu_import: return import_colorcorrect_from_dialog(w);
    default:
        // Accepts the ids 210 to 214 and stores 0 to 4. The pane is told directly because it does
        // the probing with its own copy of the size.
        if (id >= selective_correction_menu_probe_size && id < selective_correction_menu_probe_size + 5)
        {
            s->probe_size = id - selective_correction_menu_probe_size;
            set_selective_color_pane_probe_size(GetDlgItem(w->window, pane_id), s->probe_size);
        }
        if (id == selective_correction_show_affected_id || id == save_as_mask_id)
            return take_key_message(w, selective_correction_checks, std::size(selective_correction_checks), message,
                                    wparam, lparam);
        return false;
    }
}

// Ties the parts above together for the window framework. The line is written by write_line here
// and read by parse_keys in the steps, so a key added to one of them must be added to the other.
const transformation_window_steps selective_correction_window = {
    .steps = &selective_correction_steps,
    .class_name = u"selective_correction",
    .settings_extension = u".selective correction",
    .settings_title = u"Selective Correction",
    .earlier_settings_title = u"Selective Color Correction",
    .help_topic = 1360,
    .mask_count = 1,
    .keys_before_amount = 1,
    .create_controls = create_selective_correction_controls,
    .refresh_controls = refresh_selective_correction_controls,
    .extend_settings_menu = extend_selective_correction_menu,
    .control_message = selective_correction_control_message,
    .window_message = selective_correction_window_message,
    .write_line = write_selective_correction_line,
};

} // namespace

// ---- files -----------------------------------------------------------------------------------

std::u16string format_selective_correction_line(const selective_color_settings *c, int32_t saveasmask,
                                                int32_t probe_size, int32_t show_modified, int32_t hs, bool with_hs,
                                                const char16_t *amount, int32_t display, int32_t sync_scroll,
                                                int32_t auto_preview)
{
    // The buffer holds only the fixed first part; the line is then cut to the length written, or
    // to nothing if formatting failed. The points are appended one by one, so their number is not
    // limited by these 1024 characters. The caller sets the C number format around this call.
    std::u16string line(1024, u'\0');
    int n = format_text(line.data(), line.size(),
                        u"selective_correction 0 npts %d saveasmask %d nonlinear %d colorspace %d current %d "
                        u"probesize %d showcw %d showaffected %d",
                        c->npts, saveasmask, c->nonlinear, c->colorspace, c->current, probe_size, show_modified,
                        c->showaffected);
    line.resize(size_t(n > 0 ? n : 0));
    char16_t part[512];
    if (with_hs)
    {
        format_text(part, u" hs %d", hs);
        line += part;
    }
    format_text(part, u" r %4f amount %s display %d sync_scroll %d auto_preview %d", c->r, amount, display, sync_scroll,
                auto_preview);
    line += part;
    // The second bound protects the array when npts is larger than it can hold; a negative count
    // writes no points.
    for (int i = 0; i < c->npts && i < selective_color_max_points; i++)
    {
        const selective_color_point &p = c->points[i];
        // The first component goes into the lowest byte, so a target of 255, 128, 0 becomes 255 +
        // 128 * 256 = 33023 and is written as 80ff. The masks keep a component outside 0 to 255
        // from spilling into its neighbours.
        const int target = (p.target[0] & 255) | (p.target[1] & 255) << 8 | (p.target[2] & 255) << 16;
        const int source = (p.source[0] & 255) | (p.source[1] & 255) << 8 | (p.source[2] & 255) << 16;
        format_text(part, u" control_point%d %x %x %4f %4f", i, target, source, p.brightness, p.weight);
        line += part;
    }
    return line;
}

// Saves a bare colour record as a settings line, with fixed values for everything the record does
// not hold. The "hs" key is left out, so the 0 passed for it is never written. The result is that
// of write_text_file.
bool save_selective_correction_file(const char16_t *path, const selective_color_settings *record)
{
    begin_c_number_format();
    const std::u16string line = format_selective_correction_line(
        record, 0, 0, 0, 0, false, u"v1 0 0 0 1 \u2033\u2033 \u2033\u2033 \u2033\u2033", 2, 1, 1);
    end_c_number_format();
    return write_text_file(path, line);
}

// Returns true on failure: a wrong first line, a bad point or count, or no "end" line. The first
// line that is not blank must be "ColorCorrect" and a version. Lines with an unknown first word
// are skipped, and fields the file does not name keep their values.
bool import_colorcorrect_text(char16_t *text, size_t length, selective_color_settings *s, int32_t *probe_size)
{
    begin_c_number_format();
    size_t position = 0;
    char16_t *line = nullptr;
    bool first = true, ended = false, invalid = false;
    while (!invalid && !ended && !get_next_line_quoted(text, length, &position, &line))
    {
        // The tokens are used only within this pass, so the list is freed at its end and also
        // before the early continue for a blank line. Errors set a flag instead of returning, so
        // that the list is freed and the number format restored.
        arg_list args;
        split_args(&args, line);
        const int n = args.count;
        const char16_t *const *t = args.tokens;
        if (n == 0)
        {
            free_args(&args);
            continue;
        }
        int v = 0;
        if (first)
        {
            invalid = n != 2 || std::u16string(t[0]) != u"ColorCorrect";
            if (!invalid)
                check_settings_version(t[1], 1, u"ColorCorrect");
            first = false;
        }
        else if (std::u16string(t[0]) == u"end")
            ended = true;
        else if (std::u16string(t[0]) == u"npts" && n > 1 && !parse_int(t[1], &v))
        {
            if (v < 0 || v > selective_color_max_points)
                invalid = true;
            else
                s->npts = v;
        }
        else if (std::u16string(t[0]) == u"radius" && n > 1)
            parse_double(t[1], &s->r);
        else if (std::u16string(t[0]) == u"probesize" && n > 1 && !parse_int(t[1], &v))
            *probe_size = v;
        else if (std::u16string(t[0]) == u"nonlinear" && n > 1 && !parse_int(t[1], &v))
            s->nonlinear = v;
        else if (std::u16string(t[0]) == u"point")
        {
            int values[7];
            double brightness = 0;
            // A point line needs nine tokens: the word, the index, three target and three source
            // components, and the brightness change. "point 2 255 0 0 250 10 10 0.1" gives
            // points[2] the target 255, 0, 0, the source 250, 10, 10 and the change 0.1.
            invalid = n < 9;
            for (int k = 0; k < 7 && !invalid; k++)
                invalid = parse_int(t[k + 1], &values[k]);
            // The index is checked against the array's size and not against npts, so point lines
            // may stand before the "npts" line. The tests run left to right, so values[0] is
            // looked at only once all seven numbers were read.
            invalid =
                invalid || parse_double(t[8], &brightness) || values[0] < 0 || values[0] >= selective_color_max_points;
            if (!invalid)
            {
                selective_color_point &p = s->points[values[0]];
                for (int c = 0; c < 3; c++)
                    p.target[c] = values[1 + c] & 255, p.source[c] = values[4 + c] & 255;
                p.brightness = brightness;
                // This format has no weight, so an imported point gets 1, as the older entries in
                // a settings line do.
                p.weight = 1.0;
            }
        }
        free_args(&args);
    }
    end_c_number_format();
    return invalid || !ended;
}

TRANSFORMATION_DESCRIPTOR(selective_correction) = describe<selective_correction_window>(menu_selective_correction,
                                                                                        u"Selective Color");
