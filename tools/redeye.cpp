// Redeye Removal: every circle of the list corrects the output in place, in order.  Auto pulls
// each covered pixel toward its darkest channel (a red pupil turns dark neutral; the circle
// alone decides what changes); Manual paints the pupil colour and a highlight a quarter as big.
#include "tools/redeye.h"

#include <algorithm>
#include <cmath>

#include "controls/color_swatch.h"
#include "controls/control_messages.h"
#include "controls/marker_drawing.h"
#include "controls/popup_list.h"
#include "controls/slider.h"
#include "display/pane_hooks.h"
#include "foundation/args.h"
#include "foundation/numeric_kernels.h"
#include "transformations/overlays/overlay_geometry.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/pixel_math.h"
#include "framework/progress_popup.h"
#include "framework/run_entry.h"
#include "framework/working_input.h"
#include "image/image_record.h"
#include "image/pixel_primitives.h"
#include "image/current_image.h"
#include "image/image_tree.h"
#include "image/point_samplers.h"
#include "framework/probe.h"
#include "platform/win/win.h"
#include "tools/click_tool_window.h"
#include "transformations/control_rows.h"
#include "transformations/transformation_window.h"
#include <string>

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct redeye_settings
{
    amount_settings amount; // unused: the tool has no amount
    // Read by Shift-click and the controls; process_redeye never looks at it, so a change here
    // alone leaves the result as it is.
    redeye_spot current;    // what a new circle takes
    // Number of slots in use. The slots 0 to count - 1 are the list, and correction, drawing and
    // hit testing all stop at this value.
    int32_t count;
    // A fixed array inside the settings block, so the list needs no freeing. Centres are held here
    // in pixels, while the settings text holds them as fractions of the image size.
    redeye_spot spots[max_redeyes];
    // Needed before the text is parsed: its width and height turn the fractions of the text into
    // pixels and back.
    const pixel_buffer *working_input;
};

// ---- settings text ---------------------------------------------------------------------------


void split_redeye_color(uint32_t v, int32_t *rgb)
{
    // Red sits in the lowest byte and blue in the third, so 0x0A1E32 gives red 50, green 30, blue
    // 10. The byte above them is ignored. join_redeye_color is the reverse.
    rgb[0] = int32_t(v & 255), rgb[1] = int32_t((v >> 8) & 255), rgb[2] = int32_t((v >> 16) & 255);
}

// Fills the current values first, then the list from the keys redeye0, redeye1 and so on. Values
// that are absent or do not parse are not treated as an error: the function returns false in all
// cases and the defaults stand in. Here the parse and find helpers report success with false,
// which is why the tests below are negated.
bool parse_redeye_keys(void *settings, int count, const char16_t *const *tokens)
{
    auto *s = static_cast<redeye_settings *>(settings);
    redeye_spot &c = s->current;
    get_double_arg(count, tokens, u"radius", &c.radius);
    get_int_arg(count, tokens, u"mode", &c.mode);
    get_color_arg(count, tokens, u"pupil_color", &c.pupil_color[0], &c.pupil_color[1], &c.pupil_color[2]);
    get_color_arg(count, tokens, u"highlight_color", &c.highlight_color[0], &c.highlight_color[1],
                  &c.highlight_color[2]);
    // Starts from the count already held, so a text without the key keeps the present number of
    // slots; each of those slots is still reset and read again below.
    int32_t n = s->count;
    get_int_arg(count, tokens, u"nredeyes", &n);
    // The list holds what its slots hold, whatever the text claims.
    s->count = std::clamp(n, 0, max_redeyes);
    const pixel_buffer *in = s->working_input;
    // Without an input both sizes count as 1, which makes the scale w - 1 and h - 1 zero and puts
    // the centres at 0.
    const int32_t w = in ? in->width : 1, h = in ? in->height : 1;
    if (s->count > 0)
        popup_begin_progress(0, s->count, u"Red Eye Removal", false);
    for (int32_t i = 0; i < s->count; i++)
    {
        popup_update_progress(i);
        redeye_spot &p = s->spots[i];
        // A circle the text does not hold changes nothing.
        p = redeye_spot{};
        // The default radius of 5 would correct a circle at the bottom left corner. With radius 0
        // and the default Auto mode the coverage comes out as 0 for each pixel, so a missing entry
        // keeps its slot and its number without touching the image.
        p.radius = 0;
        char16_t key[32];
        format_text(key, 32, u"redeye%d", i);
        int at = 0; // the token after the key
        if (find_arg(count, tokens, key, &at))
            continue;
        double v = 0;
        // Fractions run from 0 at the first pixel to 1 at the last, hence w - 1: on an image 101
        // pixels wide, 0.25 becomes x = 25. The tokens are tested against count one by one, so a
        // short entry keeps defaults for whatever it lacks.
        if (at < count && !parse_double(tokens[at], &v))
            p.x = v * (w - 1);
        if (at + 1 < count && !parse_double(tokens[at + 1], &v))
            p.y = v * (h - 1);
        if (at + 2 < count)
            parse_double(tokens[at + 2], &p.radius);
        if (at + 3 < count)
            parse_int(tokens[at + 3], &p.mode);
        uint32_t color = 0;
        // Colours are single hexadecimal tokens. One that is absent or unreadable leaves the
        // spot's default colour instead of turning it black.
        if (at + 4 < count && !parse_hex(tokens[at + 4], &color))
            split_redeye_color(color, p.pupil_color);
        if (at + 5 < count && !parse_hex(tokens[at + 5], &color))
            split_redeye_color(color, p.highlight_color);
    }
    // Paired with the begin call above under the same condition; s->count does not change in
    // between.
    if (s->count > 0)
        popup_end_progress();
    return false;
}

// ---- the correction --------------------------------------------------------------------------

template<typename T>
void pull_to_darkest(pixel_buffer *b, const redeye_spot &s)
{
    // Rounding the box loses no covered pixel. The column just outside it lies at least half a
    // pixel beyond the circle, while the coverage grid reaches 0.4 from a pixel's centre. Clamping
    // keeps the box inside the buffer; correct_redeye has already made sure that the buffer has
    // pixels and the centre lies on it.
    const int32_t x0 = std::clamp(round_to_int(s.x - s.radius), 0, b->width - 1);
    const int32_t x1 = std::clamp(round_to_int(s.x + s.radius), 0, b->width - 1);
    const int32_t y0 = std::clamp(round_to_int(s.y - s.radius), 0, b->height - 1);
    const int32_t y1 = std::clamp(round_to_int(s.y + s.radius), 0, b->height - 1);
    for (int32_t y = y0; y <= y1; y++)
    {
        T *row = reinterpret_cast<T *>(b->rows[y]);
        for (int32_t x = x0; x <= x1; x++)
        {
            // Corners of the box and pixels past the rim give 0 and are skipped; partial values at
            // the rim blend the circle smoothly into its surroundings.
            const int w = redeye_pixel_coverage(s.x, s.y, x, y, s.radius);
            if (w <= 0)
                continue;
            T *px = row + 3 * x;
            // Taken before the loop writes, so the three channels move toward the same value. A
            // pixel 200, 60, 50 has m = 50: at full coverage it ends neutral at 50, and at
            // coverage 128 its red lands near 125. A pixel that is already grey stays as it is.
            const int m = std::min({int(px[0]), int(px[1]), int(px[2])});
            for (int c = 0; c < 3; c++)
                px[c] = T(sizeof(T) == 1 ? mix8_table(px[c], m, w) : mix8(px[c], m, w));
        }
    }
}

// ---- process ---------------------------------------------------------------------------------

uint8_t process_redeye(transformation_run *run)
{
    // The input is copied to the output first and the circles then edit the output, so overlapping
    // circles build on one another and the input stays intact for the next run. The accepted types
    // are the two RGB ones, which is why the steps table asks for promote_to_color.
    const pixel_buffer *in = run->working_input;
    const auto *s = static_cast<const redeye_settings *>(run->settings);
    if (!in || (in->type != pixel_type_rgb24 && in->type != pixel_type_rgb48) || !has_pixels(in))
    {
        copy_text_limited(run->img->error_text, u"Illegal input image type", image_text_size - 1);
        return 1;
    }
    if (copy_pixel_buffer(in, run->output))
        return 1;
    for (int32_t i = 0; i < s->count; i++)
        correct_redeye(run->output, s->spots[i]);
    return 0;
}


// ---- settings text written ---------------------------------------------------------------

uint32_t join_redeye_color(const int32_t *rgb)
{
    // Packs red into the lowest byte, the order split_redeye_color reads: 50, 30, 10 becomes
    // 0x0A1E32. The mask keeps a value outside 0..255 from spilling into its neighbour.
    return uint32_t(rgb[0] & 255) | uint32_t(rgb[1] & 255) << 8 | uint32_t(rgb[2] & 255) << 16;
}

// Writes the text that parse_redeye_keys reads back. The order of the values after each redeye key
// (x, y, radius, mode, pupil, highlight) must match the token offsets 0 to 5 used there.
std::u16string write_redeye_line(const transformation_run *run)
{
    const auto *s = static_cast<const redeye_settings *>(run->settings);
    const pixel_buffer *in = run->working_input;
    const int32_t w = in ? in->width : 0, h = in ? in->height : 0;
    char16_t piece[512];
    std::u16string text;
    // The number format stays switched until the matching end call, so a return added between the
    // two would leave it switched for later formatting.
    begin_c_number_format();
    const redeye_spot &c = s->current;
    format_text(piece, 512,
                u"redeye 0 nx %d ny %d radius %4zf mode %d pupil_color %x highlight_color %x display %d "
                u"sync_scroll %d auto_preview %d nredeyes %d ",
                w, h, c.radius, c.mode, join_redeye_color(c.pupil_color), join_redeye_color(c.highlight_color),
                run->display, run->sync_scroll, run->auto_preview, s->count);
    text += piece;
    for (int32_t i = 0; i < s->count; i++)
    {
        const redeye_spot &p = s->spots[i];
        // Eight decimals give back the whole pixel on the widest images.
        format_text(piece, 512, u" redeye%d %8zf %8zf %4zf %d %x %x", i, w > 1 ? p.x / (w - 1) : 0.0,
                    h > 1 ? p.y / (h - 1) : 0.0, p.radius, p.mode, join_redeye_color(p.pupil_color),
                    join_redeye_color(p.highlight_color));
        text += piece;
    }
    end_c_number_format();
    return text;
}

// ---- window ----------------------------------------------------------------------------------

constexpr int redeye_radius_label_id = 101, redeye_radius_slider_id = 102, redeye_method_id = 103;
// Input pane index handed to the overlay calls; creation and retaking must name the same pane.
constexpr int redeye_pupil_id = 104, redeye_highlight_id = 105;
constexpr int redeye_input_pane = 0;

redeye_settings *redeye_settings_of(transformation_window *w)
{
    return static_cast<redeye_settings *>(w->run.settings);
}
click_tool_state *redeye_state_of(transformation_window *w)
{
    return static_cast<click_tool_state *>(w->run.state);
}

// Wraps the line writer for the window table, with the copying into the caller's buffer left to
// the shared click tool helper.
int write_redeye_window_line(const transformation_window *w, char16_t *out, size_t size)
{
    return copy_click_tool_line(write_redeye_line(&w->run), out, size);
}

// Brings the controls in line with the current values. It runs when the window opens and after a
// circle is selected, the wheel turns or the method changes, but not while the radius slider
// moves: the handler then updates just the label.
void refresh_redeye_controls(transformation_window *w)
{
    const redeye_spot &c = redeye_settings_of(w)->current;
    char16_t text[80];
    format_text(text, 80, u"Redeye Radius: %1f", c.radius);
    SetWindowTextW(GetDlgItem(w->window, redeye_radius_label_id), text);
    set_slider_values(GetDlgItem(w->window, redeye_radius_slider_id), map_value_to_log_slider(c.radius, 100, 4), -1);
    // Mode values other than 0 show as Auto, in agreement with correct_redeye, which treats them
    // so.
    set_popup_list_selection(GetDlgItem(w->window, redeye_method_id), c.mode == 0 ? 0 : 1);
    set_color_swatch_rgb_ex(GetDlgItem(w->window, redeye_pupil_id), c.pupil_color[0], c.pupil_color[1],
                            c.pupil_color[2], false);
    set_color_swatch_rgb_ex(GetDlgItem(w->window, redeye_highlight_id), c.highlight_color[0], c.highlight_color[1],
                            c.highlight_color[2], false);
    // The swatches are hidden or shown before the height is fitted, because the fit depends on
    // which controls are visible.
    const int manual = c.mode == 0 ? SW_SHOW : SW_HIDE;
    ShowWindow(GetDlgItem(w->window, redeye_pupil_id), manual);
    ShowWindow(GetDlgItem(w->window, redeye_highlight_id), manual);
    // The colours take room only while they show.
    fit_window_height_to_controls(w);
}

// Gives the index of the circle whose centre the mouse hits, negative for none. The lambda
// supplies image pixels, which need no scaling since the spots are stored that way.
int32_t find_redeye_at(transformation_window *w, int x, int y)
{
    const redeye_settings *s = redeye_settings_of(w);
    return find_click_tool_point(w, x, y, s->count, [s](int32_t i, double *px, double *py) {
        *px = s->spots[i].x, *py = s->spots[i].y;
    });
}

// Draws the whole list, for the paint message and again as the callback that
// move_click_tool_markers gets during a drag. It changes no settings, so it can run repeatedly.
void draw_redeye_circles(transformation_window *w, HDC dc)
{
    const redeye_settings *s = redeye_settings_of(w);
    image *shown = nullptr;
    view_state *view = nullptr;
    display_state *display = nullptr;
    RECT pane{};
    if (!dc || s->count == 0 || !get_click_tool_view(w, &shown, &view, &display, &pane))
        return;
    // The null brush leaves the ellipses unfilled, so the image stays visible inside the circles.
    const click_tool_marks marks(dc, pane, NULL_BRUSH);
    const double zoom = view->zoom > 0 ? view->zoom : 1;
    for (int32_t i = 0; i < s->count; i++)
    {
        const redeye_spot &p = s->spots[i];
        int x = 0, y = 0;
        map_pane_image_to_window(shown, view, display, &pane, p.x, p.y, &x, &y);
        // The radius is in image pixels and has to follow the zoom: radius 5 at zoom 2 is drawn
        // with 10. The minimum of 1 keeps a tiny circle from collapsing to nothing when zoomed far
        // out.
        const int r = std::max(1, round_to_int(p.radius * zoom));
        Ellipse(dc, x - r, y - r, x + r, y + r);
        if (i == redeye_state_of(w)->selected)
            draw_marker(dc, x, y, 2, &w->font);
    }
}

// Mouse handling on the input pane: Shift adds a circle, Control removes one, and a plain click
// selects and drags. True means the message was used here. Adding and dragging preview on button
// release, removal at once.
bool redeye_overlay(void *data, HWND frame, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto *w = static_cast<transformation_window *>(data);
    redeye_settings *s = redeye_settings_of(w);
    click_tool_state *state = redeye_state_of(w);
    if (message == WM_PAINT)
    {
        // The device context arrives in wparam. This must come before the coordinates are taken,
        // as a paint message holds none.
        draw_redeye_circles(w, reinterpret_cast<HDC>(wparam));
        return false;
    }
    const int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
    switch (message)
    {
    case WM_LBUTTONDOWN:
    {
        double ix = 0, iy = 0;
        map_click_tool_point(w, x, y, &ix, &iy);
        if (wparam & MK_SHIFT)
        {
            if (s->count >= max_redeyes)
            {
                report_error(u"Too many redeyes");
                return true;
            }
            // A new circle takes radius, mode and colours from the current values and just its
            // centre from the mouse.
            redeye_spot p = s->current;
            p.x = ix, p.y = iy;
            s->spots[s->count] = p;
            // The post-increment makes the new last index both selected and dragged before count
            // grows, so the same press can carry the circle along.
            state->selected = state->dragged = s->count++;
        }
        else if (wparam & MK_CONTROL)
        {
            const int32_t hit = find_redeye_at(w, x, y);
            remove_click_tool_entry(s->spots, &s->count, hit);
            // Removing an entry moves later ones to other indexes, so a kept selection could name
            // a different circle.
            state->selected = state->dragged = -1;
            invalidate_panes();
            preview_transformation(w);
            return true;
        }
        else
        {
            state->selected = state->dragged = find_redeye_at(w, x, y);
            if (state->selected >= 0)
            {
                // The selected circle's values become the current ones. Slider, list and wheel
                // changes then start from that circle, and the next Shift-click makes one like it.
                s->current = s->spots[state->selected];
                refresh_redeye_controls(w);
            }
        }
        if (state->dragged >= 0)
            begin_click_tool_drag(frame);
        invalidate_panes();
        return true;
    }
    case WM_MOUSEMOVE:
        if (state->dragged >= 0 && state->dragged < s->count)
        {
            double ix = 0, iy = 0;
            map_click_tool_point(w, x, y, &ix, &iy);
            // The position changes inside the callback, so the helper can deal with the markers
            // around the move. No preview is made here; that waits for the button's release.
            move_click_tool_markers(w, frame, draw_redeye_circles, [&] {
                s->spots[state->dragged].x = ix, s->spots[state->dragged].y = iy;
            });
            return true;
        }
        return false;
    case WM_LBUTTONUP:
        if (!end_click_tool_drag(&state->dragged, frame))
            return false;
        preview_transformation(w);
        return true;
    case WM_MOUSEWHEEL:
    {
        // The wheel keeps the radius between 0.5 and 100. It sets the current value even with
        // nothing selected, for the next new circle, and then no preview is needed.
        const double r = s->current.radius = scale_radius_by_wheel(s->current.radius, wparam, 0.5, 100);
        if (state->selected >= 0 && state->selected < s->count)
            s->spots[state->selected].radius = r;
        refresh_redeye_controls(w);
        invalidate_panes();
        if (state->selected >= 0)
            preview_transformation(w);
        return true;
    }
    default: return false;
    }
}

// Builds the rows from top to bottom, y moving down with each, and returns the height used.
// Selection and drag start at -1, because index 0 would name the first circle.
int create_redeye_controls(transformation_window *w, int x, int y, int *width)
{
    click_tool_state *state = redeye_state_of(w);
    state->window_made = 1;
    state->overlay = reinterpret_cast<void *>(redeye_overlay);
    state->selected = state->dragged = -1;
    const redeye_spot &c = redeye_settings_of(w)->current;
    const int top = y;
    *width = 0;
    // The widest text the label can show is passed along so that the row has room for it at a
    // radius of 100.
    const char16_t *const widest[] = {u"Redeye Radius: 100.0", nullptr};
    add_label_row(w, x, &y, width, u"Redeye Radius: 5.0", widest, redeye_radius_label_id);
    add_slider_row(w, x, &y, width, map_value_to_log_slider(c.radius, 100, 4), redeye_radius_slider_id);
    // The items stand in the order of the mode values, Manual 0 and Auto 1, so the list index can
    // be used as the mode directly.
    add_popup_list_row(w, x, &y, width, c.mode == 0 ? 0 : 1, u"Method:\0Manual\0Auto\0\u0001", redeye_method_id);
    HWND pupil = create_color_swatch(x, y, w->window, u"Pupil Color:", u"Pupil Color", c.pupil_color[0],
                                     c.pupil_color[1], c.pupil_color[2], redeye_pupil_id, 0, 0);
    RECT r{};
    GetWindowRect(pupil, &r);
    // Remembered so that Auto can give back the room of both swatches. They are created in either
    // mode, since switching to Manual later just shows them.
    const int swatches_top = y;
    y += (r.bottom - r.top) + w->font.spacing;
    create_color_swatch(x, y, w->window, u"Highlight Color:", u"Highlight Color", c.highlight_color[0],
                        c.highlight_color[1], c.highlight_color[2], redeye_highlight_id, 0, 0);
    y += (r.bottom - r.top);
    // Auto shows no colours: the window ends under the Method list.
    if (c.mode != 0)
        y = swatches_top - w->font.spacing;
    set_overlay(redeye_overlay, w, redeye_input_pane);
    refresh_redeye_controls(w);
    return y - top;
}

// Control changes go to the current values and, if a circle is selected, to that circle too. The
// result is true when a selected circle has changed in a way that calls for a new correction;
// slider movement holds that back until release.
bool redeye_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    redeye_settings *s = redeye_settings_of(w);
    click_tool_state *state = redeye_state_of(w);
    // The index is checked against count before it becomes a pointer. Null means that the change
    // concerns new circles alone.
    redeye_spot *selected = state->selected >= 0 && state->selected < s->count ? &s->spots[state->selected] : nullptr;
    const int id = int(wparam);
    switch (message)
    {
    case control_clicked_message:
        retake_click_tool_overlay(w, redeye_overlay, redeye_input_pane);
        return false;
    case slider_moved_message:
    case slider_released_message:
    {
        if (id != redeye_radius_slider_id)
            return false;
        const int v = int(int16_t(lparam & 0xFFFF));
        // The slider is logarithmic, giving small radii more travel: position 0 is radius 0, the
        // middle is about 11.9 and the end is 100. The constants 100 and 4 must agree with those
        // passed to map_value_to_log_slider, or the slider would jump on the next refresh.
        s->current.radius = (std::exp(4.0 * v / slider_scale) - 1) * 100 / (std::exp(4.0) - 1);
        if (selected)
            selected->radius = s->current.radius;
        char16_t text[80];
        format_text(text, 80, u"Redeye Radius: %1f", s->current.radius);
        SetWindowTextW(GetDlgItem(w->window, redeye_radius_label_id), text);
        invalidate_panes();
        return message == slider_released_message && selected;
    }
    case popup_list_changed_message:
        if (id != redeye_method_id)
            return false;
        // A full refresh follows, since the method decides whether the swatches show and how high
        // the window is.
        s->current.mode = int32_t(lparam) == 0 ? 0 : 1;
        if (selected)
            selected->mode = s->current.mode;
        refresh_redeye_controls(w);
        return selected != nullptr;
    case color_changed_message:
    {
        if (id != redeye_pupil_id && id != redeye_highlight_id)
            return false;
        // Points at the three channels of the colour whose swatch sent the message, so one
        // unpacking serves both swatches.
        int32_t *current = id == redeye_pupil_id ? s->current.pupil_color : s->current.highlight_color;
        split_redeye_color(uint32_t(lparam), current);
        if (selected)
            std::copy(current, current + 3, id == redeye_pupil_id ? selected->pupil_color : selected->highlight_color);
        return selected != nullptr;
    }
    default: return false;
    }
}

// Shared by the replay in run_redeye and the window in open_redeye, so both parse and correct
// through the same functions.
const transformation_steps redeye_steps = {
    .command = u"redeye",
    .title = u"Redeye Removal",
    .amount_enabled = 0,
    .settings_size = sizeof(redeye_settings),
    .state_size = sizeof(click_tool_state),
    .default_display = 2,
    .bind_input = bind_click_tool_input<redeye_settings>,
    .convert_input = promote_to_color,
    .set_defaults = set_click_tool_defaults<redeye_settings>,
    .parse_keys = parse_redeye_keys,
    .process = process_redeye,
    .free_state = free_click_tool_state,
};


// Ties the steps to the window callbacks. write_line must produce what parse_keys accepts, or a
// result could not be repeated from its text.
const transformation_window_steps redeye_window = {
    .steps = &redeye_steps,
    .class_name = u"redeye",
    .settings_title = u"Redeye",
    .earlier_settings_title = u"Redeye Removal",
    .help_topic = 1290,
    .mask_count = 1,
    .settings_menu = settings_menu_plain,
    .has_amount = 0,
    .create_controls = create_redeye_controls,
    .refresh_controls = refresh_redeye_controls,
    .control_message = redeye_control_message,
    .write_line = write_redeye_window_line,
};

} // namespace

// The two quick answers spare the 25 distances for pixels well inside or outside. Near the rim the
// grid points lie at -0.4, -0.2, 0, 0.2 and 0.4 from the pixel's centre. With centre (0, 0) and
// radius 5.1, pixel (5, 0) has its columns 4.6, 4.8 and 5.0 inside: 15 of 25 points, so 153.
int redeye_pixel_coverage(double cx, double cy, int32_t x, int32_t y, double radius)
{
    const double d = std::hypot(x - cx, y - cy);
    if (d < radius - 1.5)
        return 255;
    if (d > radius + 1.5)
        return 0;
    int n = 0;
    for (int i = 0; i < 5; i++)
        for (int j = 0; j < 5; j++)
            n += std::hypot(x - 0.4 + 0.2 * j - cx, y - 0.4 + 0.2 * i - cy) < radius;
    return round_to_int(255.0 * n / 25);
}

// The range test is written as a negation so that a centre that is not a number is refused too, as
// each comparison with it is false.
void correct_redeye(pixel_buffer *b, const redeye_spot &s)
{
    if (!has_pixels(b) || !(s.x >= 0 && s.x <= b->width - 1 && s.y >= 0 && s.y <= b->height - 1))
        return;
    if (s.mode == 0)
    {
        // The pupil goes down first and the highlight on top of it; the other order would cover
        // the highlight. A radius of 8 gives a highlight of radius 2 around the same centre.
        paint_spot(b, s.x, s.y, s.radius, s.pupil_color[0], s.pupil_color[1], s.pupil_color[2], spot_circle);
        paint_spot(b, s.x, s.y, s.radius / 4, s.highlight_color[0], s.highlight_color[1], s.highlight_color[2],
                   spot_circle);
        return;
    }
    // Both branches run the same code on 8- or 16-bit channels. Auto leaves a buffer of another
    // type unchanged.
    if (b->type == pixel_type_rgb24)
        pull_to_darkest<uint8_t>(b, s);
    else if (b->type == pixel_type_rgb48)
        pull_to_darkest<uint16_t>(b, s);
}

// Replays the tool from its settings text without a window.
uint8_t run_redeye(image *input, image *output, int count, char16_t **tokens)
{
    return run_transformation(&redeye_steps, input, output, count, tokens);
}

// Opens the interactive window on the same steps.
uint8_t open_redeye(image *img, int count, char16_t **tokens)
{
    return open_transformation_window(&redeye_window, img, count, tokens);
}
