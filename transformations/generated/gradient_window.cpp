/*
 * Builds and drives the controls that the gradient windows share: the operation and exposure rows,
 * cycle and antialias, the two colour sources and an optional angle field. Messages write into the
 * gradient_record behind w->run.settings, and process_gradient_run passes that record to
 * process_gradient. Both colour sources are created together; g.iscurve picks the one shown, and
 * w->min_height moves with it. The angle field and the handle drag share one block in w->own,
 * which must exist before either works and is freed at WM_DESTROY.
 */
#include "transformations/generated/gradient_window.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "controls/color_swatch.h"
#include "controls/colorline_control.h"
#include "controls/control_messages.h"
#include "controls/float_curve_control.h"
#include "controls/integer_field.h"
#include "foundation/expression.h"
#include "foundation/format_text.h"
#include "foundation/preferences.h"
#include "foundation/utilities.h"
#include "image/color_models.h"
#include "image/image_record.h"
#include "image/tree_hooks.h"
#include "platform/win/win.h"
#include "transformations/control_rows.h"
#include "transformations/generated/generator_controls.h"
#include "transformations/settings_schema.h"

void format_gradient_texts(const gradient_settings *g, gradient_line_texts *texts)
{
    format_colorline(texts->colorline, colorline_text_size, &g->colorline);
    format_float_curve(texts->floatcurve, float_curve_text_size, &g->floatcurve);
    // Packs red into the low byte, then green and blue: 255, 128, 0 becomes 0x0080ff. The
    // components must already lie in 0..255, since a larger one would spill into its neighbour's
    // byte.
    texts->startcolor = g->startcolor[0] | g->startcolor[1] << 8 | g->startcolor[2] << 16;
    texts->endcolor = g->endcolor[0] | g->endcolor[1] << 8 | g->endcolor[2] << 16;
}

void format_gradient_amount(void *settings, char16_t *out)
{
    format_amount_settings(out, &gradient_record_of(settings)->amount);
}

// The final flag is true here, so the result is also blended by the amount. A run without an image
// passes null for the error text, which process_gradient accepts.
uint8_t process_gradient_run(transformation_run *run, const gradient_shape *shape)
{
    gradient_record *r = gradient_record_of(run->settings);
    return process_gradient(run->working_input, run->output, &r->g, shape, &r->amount, true,
                            run->steps->title, run->img ? run->img->error_text : nullptr, image_text_size);
}

// The exposure slider runs the factor 4096 / exposure from 1 to 16 as 2^(4 (s / 10008)^1.5).
int gradient_exposure_to_slider(double exposure)
{
    const double k = exposure > 0 ? 4096 / exposure : 1;
    // This is log2(k) / 4, which undoes the factor 4 in the exponent; the power 2/3 then undoes
    // the 1.5. Exposure 1024 gives k = 4, e = 0.5 and slider position 6305. The guard on e keeps
    // an exposure above 4096, whose logarithm is negative, from giving NaN.
    const double e = std::log10(k) * 0.25 / std::log10(2.0);
    return int(std::lround(std::pow(e > 0 ? e : 0, 2.0 / 3.0) * 10008));
}

// The inverse of gradient_exposure_to_slider, rounded to a whole exposure: position 0 gives 4096,
// 10008 gives 256, and 6305 comes back as 1024. A higher position therefore means a smaller stored
// value and a stronger factor.
double gradient_exposure_from_slider(int position)
{
    const double k = std::pow(2.0, 4 * std::pow(position / 10008.0, 1.5));
    return std::round(4096 / k);
}

double gradient_exposure_factor(double exposure)
{
    return exposure > 0 ? 4096 / exposure : 1;
}

namespace
{

// Operations 1 and 2 are Filter and Subtractive Filter, the two that multiply by the exposure
// factor. The test reads the current settings, so the rows have to be shown again after the
// operation changes.
bool gradient_exposure_shown(const transformation_window *w)
{
    const int op = gradient_record_of(w->run.settings)->g.operation;
    return op == 1 || op == 2;
}

// Key offsets count from the start of gradient_record, not of the gradient_settings inside it, so
// the offset of g is added.
constexpr size_t gradient_field(size_t offset)
{
    return offsetof(gradient_record, g) + offset;
}

// Controls only: the line is read and written by each gradient in its own order.  Each window
// has its own ids (the exposure slider's label is one below the slider).
using gradient_keys = std::array<setting_key, 2>;
// The popup entries stand in the order of the operation numbers, because the chosen index is what
// is stored: reordering the label would change the meaning of saved settings. The count of 2
// passed along with these keys elsewhere must match the array's size.
constexpr gradient_keys gradient_control_keys(int operation_id, int exposure_id)
{
    return {{
        {.name = u"operation", .kind = key_kind::choice,
         .offset = gradient_field(offsetof(gradient_settings, operation)), .max = gradient_operation_count - 1,
         .fallback = 1, .control = key_control::popup, .control_id = operation_id,
         .label = u"Operation:\0Fill\0Filter\0Subtractive Filter\0Adjust Brightness (HSV)\0Adjust Brightness (HSL)\0"
                  u"Soft Light\0Reverse Soft Light\0Hard Light\0Reverse Hard Light\0Lighten\0Darken\0Add\0Subtract\0"
                  u"Reverse Subtract\0Absolute Difference\0Offset Difference\0Color Burn\0Color Dodge\0Linear Burn\0"
                  u"Linear Light\0Vivid Light\0Pin Light\0\u0001"},
        {.name = u"exposure", .offset = gradient_field(offsetof(gradient_settings, exposure)), .min = 256,
         .max = 4096, .fallback = 4096, .control = key_control::slider, .control_id = exposure_id,
         .label = u"Exposure Compensation: %2f", .widest = u"Exposure Compensation: 16.00",
         .to_slider = gradient_exposure_to_slider, .from_slider = gradient_exposure_from_slider,
         .shown = gradient_exposure_shown, .label_value = gradient_exposure_factor},
    }};
}

// The id tables below keep pointers into these arrays, so they need static storage. Within a
// window the ids here must stay clear of those of its other controls, including the exposure
// label's: 108 for linear, 111 for oval and 108 for sweep.
constexpr gradient_keys linear_keys = gradient_control_keys(107, 109);
constexpr gradient_keys oval_keys = gradient_control_keys(109, 112);
constexpr gradient_keys sweep_keys = gradient_control_keys(106, 109);

// The menu entries after ids.menu.
enum gradient_menu_entry
{
    // The order is part of the command ids, and take_gradient_message accepts the range from
    // ids.menu to ids.menu + entry_gray. A new entry has to go before entry_gray, or the upper end
    // of that test has to change with it.
    entry_colorline,
    entry_curve,
    entry_16bit,
    entry_color,
    entry_gray,
};

HWND gradient_item(transformation_window *w, int id)
{
    return GetDlgItem(w->window, id);
}

// The height of the source's band: the colour line, or the swatches row and the curve editor.
int gradient_band_height(transformation_window *w, const gradient_control_ids &ids, bool curve)
{
    RECT r{};
    if (!curve)
    {
        GetWindowRect(gradient_item(w, ids.colorline), &r);
        return int(r.bottom - r.top);
    }
    RECT s{};
    GetWindowRect(gradient_item(w, ids.start), &s);
    GetWindowRect(gradient_item(w, ids.curve), &r);
    return int(r.bottom - s.top);
}

// Shows the controls of the source in use; when the band changes, the window's height follows.
void show_gradient_source(transformation_window *w, const gradient_control_ids &ids)
{
    HWND line = gradient_item(w, ids.colorline), curve = gradient_item(w, ids.curve);
    if (!line || !curve)
        return;
    // The settings say which source is wanted and the editor's style says which one is shown now.
    // The style has to be read before the ShowWindow calls below change it.
    const bool want_curve = gradient_record_of(w->run.settings)->g.iscurve != 0;
    // The editor's own flag: the window itself may not show yet.
    const bool shows_curve = (GetWindowLongW(curve, GWL_STYLE) & WS_VISIBLE) != 0;
    ShowWindow(line, want_curve ? SW_HIDE : SW_SHOW);
    for (int id : {ids.start, ids.end, ids.curve})
        ShowWindow(gradient_item(w, id), want_curve ? SW_SHOW : SW_HIDE);
    // Without this return a repeated call, such as from refresh_gradient_controls, would work the
    // window's size over again though the band is the same.
    if (want_curve == shows_curve)
        return;
    if (!want_curve)
    {
        // Leaving the curve: its editor and the window first back to their least height.
        RECT c{}, r{};
        GetWindowRect(curve, &c);
        // The least size of the editor is a square of its width. take_gradient_sizing may have
        // stretched it, and a stretched editor would make the band, and so the delta below, too
        // large.
        SetWindowPos(curve, nullptr, 0, 0, c.right - c.left, c.right - c.left,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        GetWindowRect(w->window, &r);
        if (r.bottom - r.top != w->min_height)
            SetWindowPos(w->window, nullptr, 0, 0, r.right - r.left, w->min_height,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // The wanted band less the one being left: from a colour line of 40 pixels to a curve band of
    // 340 gives +300, and the way back gives -300.
    const int delta = gradient_band_height(w, ids, want_curve) - gradient_band_height(w, ids, !want_curve);
    // The least height changes before the window does, because resizing sends messages that
    // take_gradient_sizing answers from it. With the old value, growing would look like spare
    // height and stretch the editor, and shrinking would be held at the old minimum.
    w->min_height += delta;
    RECT r{};
    GetWindowRect(w->window, &r);
    SetWindowPos(w->window, nullptr, 0, 0, r.right - r.left, r.bottom - r.top + delta,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(w->window, nullptr, TRUE);
}

} // namespace

bool take_gradient_sizing(transformation_window *w, const gradient_control_ids &ids, UINT message, WPARAM wparam,
                          LPARAM lparam)
{
    const bool curve = gradient_record_of(w->run.settings)->g.iscurve != 0;
    // Windows sends this message while a window is still being created, so the limits apply only
    // once min_height has been set.
    if (message == WM_GETMINMAXINFO && w->min_height > 0)
    {
        // The colour line's layout keeps its height; the curve's grows by up to 1000 pixels.
        auto *info = reinterpret_cast<MINMAXINFO *>(lparam);
        info->ptMinTrackSize.x = w->min_width;
        info->ptMinTrackSize.y = w->min_height;
        info->ptMaxTrackSize.y = w->min_height + (curve ? 1000 : 0);
        return true;
    }
    if (message == WM_SIZE && wparam != SIZE_MINIMIZED && curve)
    {
        // The curve editor takes the height beyond the least.
        HWND editor = gradient_item(w, ids.curve);
        RECT c{}, r{};
        GetWindowRect(editor, &c);
        GetWindowRect(w->window, &r);
        // Only the height above the minimum goes to the editor. With a least height of 500, a
        // window of 620 and an editor 300 wide, extra is 120 and the editor becomes 300 by 420.
        // The result is false, so the message stays open to the caller's own handling.
        const int extra = std::max(0, int(r.bottom - r.top) - w->min_height);
        SetWindowPos(editor, nullptr, 0, 0, c.right - c.left, c.right - c.left + extra,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return false;
}

namespace
{

void show_gradient_colors(transformation_window *w, const gradient_control_ids &ids)
{
    const gradient_settings &g = gradient_record_of(w->run.settings)->g;
    set_color_swatch_rgb(gradient_item(w, ids.start), g.startcolor[0], g.startcolor[1], g.startcolor[2]);
    set_color_swatch_rgb(gradient_item(w, ids.end), g.endcolor[0], g.endcolor[1], g.endcolor[2]);
}

// Mode 2 is gray and 1 is colour for the swatches and the colour line alike. Turning gray on
// rewrites the stored colours, 200, 120, 40 becoming 200, 200, 200, so going back to colour does
// not bring the old ones back.
void set_gradient_gray_mode(transformation_window *w, const gradient_control_ids &ids, bool gray)
{
    gradient_settings &g = gradient_record_of(w->run.settings)->g;
    g.isgray = gray ? 1 : 0;
    const int mode = gray ? 2 : 1;
    set_color_swatch_mode(gradient_item(w, ids.start), mode);
    set_color_swatch_mode(gradient_item(w, ids.end), mode);
    set_colorline_gray_mode(gradient_item(w, ids.colorline), mode);
    if (!gray)
        return;
    // Every colour becomes the gray of its largest component.
    auto to_gray = [](int32_t c[3]) { c[0] = c[1] = c[2] = get_max3(c[0], c[1], c[2]); };
    to_gray(g.startcolor);
    to_gray(g.endcolor);
    // The second bound stops the loop after 256 stops even if the count is larger, the same limit
    // that gradient_stop_count uses.
    for (int k = 0; k < g.colorline.count && k < 256; k++)
        to_gray(g.colorline.color[k]);
    set_colorline_in_control(gradient_item(w, ids.colorline), &g.colorline);
    show_gradient_colors(w, ids);
}

bool take_gradient_menu(transformation_window *w, const gradient_control_ids &ids, int entry)
{
    gradient_settings &g = gradient_record_of(w->run.settings)->g;
    switch (entry)
    {
    case entry_colorline:
    case entry_curve:
        // The setting must change first, since show_gradient_source reads it to decide which
        // controls to show.
        g.iscurve = entry == entry_curve ? 1 : 0;
        show_gradient_source(w, ids);
        call_invalidate_image_panes();
        return true;
    case entry_16bit: g.is16bit = g.is16bit ? 0 : 1; return true;
    case entry_color:
        // Only the controls' modes change: no colour does.
        set_gradient_gray_mode(w, ids, false);
        return false;
    case entry_gray: set_gradient_gray_mode(w, ids, true); return true;
    default: return false;
    }
}

} // namespace

const gradient_control_ids linear_gradient_ids = {linear_keys.data(), 102, 103, 110, 104, 105, 106, 200};
const gradient_control_ids oval_gradient_ids = {oval_keys.data(), 104, 105, 113, 106, 107, 108, 205};
const gradient_control_ids sweep_gradient_ids = {sweep_keys.data(), 101, 102, 110, 103, 104, 105, 300};

// Lays the rows out downwards from y and returns the height used, counting only the colour source
// in use. *width is widened to the widest row measured. The angle row is left out when angle is
// null.
int create_gradient_controls(transformation_window *w, const gradient_control_ids &ids, int x, int y, int *width,
                             gradient_angle_field *angle, int angle_id)
{
    gradient_settings &g = gradient_record_of(w->run.settings)->g;
    int h = create_key_rows(w, x, y, width, ids.keys, 2);
    int top = y + h;
    if (angle)
    {
        int angle_width = 0;
        top += w->font.spacing;
        top += create_angle_field(w, angle, angle_id, x, top, &angle_width);
        *width = std::max(*width, angle_width);
    }
    // Cycle and Antialias side by side.
    const int edit_width = get_text_width(u"1000", w->window, &w->font) + 2 * w->font.spacing;
    HWND cycle = create_integer_control(x, top, edit_width, w->window, u"Cycle:", g.cycle, 1, 100, ids.cycle);
    const int right = get_control_right(w->window, cycle) + 2 * w->font.spacing;
    HWND antialias =
        create_integer_control(right, top, edit_width, w->window, u"Antialias:", g.oversample, 1, 4, ids.oversample);
    *width = std::max(*width, get_control_right(w->window, antialias) - x);
    top += w->font.control_height;
    // The width has to be final here: the colour line and the curve editor below are both created
    // with it, and the editor takes it as its height too.
    if (*width < 300)
        *width = 300;
    top += w->font.spacing;
    HWND line = create_colorline_control(x, top, *width, w->window, ids.colorline, 1);
    set_colorline_in_control(line, &g.colorline);
    RECT r{};
    GetWindowRect(line, &r);
    const int line_height = int(r.bottom - r.top);
    // The curve source stands in the same place.
    HWND start = create_color_swatch(x, top, w->window, u"Start Color:", u"Start Color", g.startcolor[0],
                                     g.startcolor[1], g.startcolor[2], ids.start, 1, 0);
    HWND end =
        create_color_swatch(get_control_right(w->window, start) + 2 * w->font.spacing, top, w->window, u"End Color:",
                            u"End Color", g.endcolor[0], g.endcolor[1], g.endcolor[2], ids.end, 1, 0);
    GetWindowRect(end, &r);
    // The editor starts below the taller of the swatch and an ordinary control row. curve_height
    // is then measured from the swatches' top to the editor's bottom, the same span that
    // gradient_band_height takes.
    const int curve_top = top + std::max(int(r.bottom - r.top), w->font.control_height) + w->font.spacing;
    HWND curve = create_float_curve_control(x, curve_top, *width, *width, w->window, ids.curve);
    set_float_curve_in_control(curve, &g.floatcurve);
    GetWindowRect(curve, &r);
    const int curve_height = curve_top - top + int(r.bottom - r.top);
    const bool in_curve = g.iscurve != 0;
    ShowWindow(line, in_curve ? SW_HIDE : SW_SHOW);
    for (HWND c : {start, end, curve})
        ShowWindow(c, in_curve ? SW_SHOW : SW_HIDE);
    if (g.isgray)
        for (HWND c : {start, end})
            set_color_swatch_mode(c, 2);
    if (g.isgray)
        set_colorline_gray_mode(line, 2);
    return top - y + (in_curve ? curve_height : line_height);
}

// Copies the settings into controls that already exist, for use after the settings were changed
// from outside them. The source is switched last, as that may resize the window.
void refresh_gradient_controls(transformation_window *w, const gradient_control_ids &ids)
{
    const gradient_settings &g = gradient_record_of(w->run.settings)->g;
    show_key_rows(w, ids.keys, 2);
    set_integer_control_value(gradient_item(w, ids.cycle), g.cycle);
    set_integer_control_value(gradient_item(w, ids.oversample), g.oversample);
    if (HWND line = gradient_item(w, ids.colorline))
        set_colorline_in_control(line, &g.colorline);
    if (HWND curve = gradient_item(w, ids.curve))
        set_float_curve_in_control(curve, &g.floatcurve);
    show_gradient_colors(w, ids);
    show_gradient_source(w, ids);
}

void extend_gradient_menu(transformation_window *w, const gradient_control_ids &ids, HMENU menu)
{
    const gradient_settings &g = gradient_record_of(w->run.settings)->g;
    auto checked = [](bool on) { return MF_STRING | (on ? MF_CHECKED : 0u); };
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, checked(!g.iscurve), UINT_PTR(ids.menu + entry_colorline), u"Color Line");
    AppendMenuW(menu, checked(g.iscurve != 0), UINT_PTR(ids.menu + entry_curve), u"Curve");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, checked(g.is16bit != 0), UINT_PTR(ids.menu + entry_16bit), u"16-bit gradient");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, checked(!g.isgray), UINT_PTR(ids.menu + entry_color), u"Color");
    AppendMenuW(menu, checked(g.isgray != 0), UINT_PTR(ids.menu + entry_gray), u"Black && White");
}

bool take_gradient_message(transformation_window *w, const gradient_control_ids &ids, UINT message, WPARAM wparam,
                           LPARAM lparam)
{
    gradient_settings &g = gradient_record_of(w->run.settings)->g;
    // A high word of 0 marks a menu choice, and the range test leaves the commands of other menu
    // entries to the code that follows.
    if (message == WM_COMMAND && HIWORD(wparam) == 0 && int(LOWORD(wparam)) >= ids.menu &&
        int(LOWORD(wparam)) <= ids.menu + entry_gray)
        return take_gradient_menu(w, ids, int(LOWORD(wparam)) - ids.menu);
    if (message == colorline_changed_message && int(wparam) == ids.colorline)
    {
        get_colorline_from_control(gradient_item(w, ids.colorline), &g.colorline);
        call_invalidate_image_panes();
        return true;
    }
    if (message == float_curve_changed_message && int(wparam) == ids.curve)
    {
        get_float_curve_from_control(gradient_item(w, ids.curve), &g.floatcurve);
        call_invalidate_image_panes();
        return true;
    }
    if (message == color_changed_message && (int(wparam) == ids.start || int(wparam) == ids.end))
    {
        int32_t *c = int(wparam) == ids.start ? g.startcolor : g.endcolor;
        // Unpacks the colour in the layout of format_gradient_texts, red lowest: 0x0080ff gives
        // 255, 128, 0.
        c[0] = int32_t(lparam & 0xff), c[1] = int32_t(lparam >> 8 & 0xff), c[2] = int32_t(lparam >> 16 & 0xff);
        return true;
    }
    if (message == integer_changed_message && (int(wparam) == ids.cycle || int(wparam) == ids.oversample))
    {
        int32_t *field = int(wparam) == ids.cycle ? &g.cycle : &g.oversample;
        // A report that repeats the present value, say cycle 3 when it is 3 already, returns
        // false, so it does not count as a change.
        const bool changed = *field != int32_t(lparam);
        *field = int32_t(lparam);
        return changed;
    }
    // What is left goes to the operation and exposure rows. A new operation can show or hide the
    // exposure row, hence the second pass over the rows.
    const bool changed = take_key_message(w, ids.keys, 2, message, wparam, lparam);
    if (changed && message == popup_list_changed_message)
        show_key_rows(w, ids.keys, 2);
    return changed;
}

int gradient_stop_count(const gradient_settings *g)
{
    // The count is held to 2..256, so there is always a first and a last stop and loops over the
    // stops end at 256.
    return std::clamp(g->iscurve ? g->floatcurve.count : g->colorline.count, 2, 256);
}

double gradient_stop_position(const gradient_settings *g, int i)
{
    return g->iscurve ? g->floatcurve.x[i] : g->colorline.position[i];
}

void set_gradient_stop(transformation_window *w, const gradient_control_ids &ids, int i, double position)
{
    gradient_settings &g = gradient_record_of(w->run.settings)->g;
    const int n = gradient_stop_count(&g);
    // The first and last stops cannot be moved: with 5 stops only 1, 2 and 3 pass. NaN is refused
    // here because the comparisons below would let it through.
    if (i < 1 || i > n - 2 || !std::isfinite(position))
        return;
    double *stops = g.iscurve ? g.floatcurve.x : g.colorline.position;
    // A stop dragged onto or past a neighbour is put 0.001 inside it: with the left neighbour at
    // 0.2, a position of 0.1 becomes 0.201.
    if (position <= stops[i - 1])
        position = stops[i - 1] + 0.001;
    if (position >= stops[i + 1])
        position = stops[i + 1] - 0.001;
    stops[i] = position;
    if (g.iscurve)
        set_float_curve_in_control(gradient_item(w, ids.curve), &g.floatcurve);
    else
        set_colorline_in_control(gradient_item(w, ids.colorline), &g.colorline);
}

// Makes the block on the first call and returns the same one afterwards, or null when memory runs
// out. It comes from calloc because take_own_angle_message releases it with free.
gradient_angle_field *own_gradient_state(transformation_window *w)
{
    if (!w->own)
    {
        w->own = std::calloc(1, sizeof(gradient_angle_field));
        // Handle 0 is a valid handle, so the zeroed block would otherwise look as if a drag were
        // under way.
        if (w->own)
            static_cast<gradient_angle_field *>(w->own)->drag.handle = -1;
    }
    return static_cast<gradient_angle_field *>(w->own);
}

// Runs the mouse handling common to the gradients' handles, with the shape's own pick, cursor,
// draw and drag supplied in steps. data must be the transformation_window. Only a move during a
// drag, or what the press and release helpers report, can return true.
bool drive_gradient_handles(const gradient_handle_steps &steps, void *data, HWND frame, UINT message, WPARAM wparam,
                            LPARAM lparam)
{
    transformation_window *w = static_cast<transformation_window *>(data);
    gradient_angle_field *own = static_cast<gradient_angle_field *>(w->own);
    if (!own)
        return false;
    gradient_drag *drag = &own->drag;
    if (message == WM_PAINT)
    {
        steps.draw(w, frame, reinterpret_cast<HDC>(wparam));
        return false;
    }
    // The signed macros matter: during a drag the mouse can be left of or above the frame, where
    // the coordinates are negative.
    const int mx = GET_X_LPARAM(lparam), my = GET_Y_LPARAM(lparam);
    int32_t hit = -1;
    POINT a{}, b{};
    switch (message)
    {
    case WM_LBUTTONDOWN:
        drag->handle = steps.pick(w, mx, my, &hit, &a, &b) ? hit : -1;
        // The mouse position and both points are kept as they were at the press, so the drag step
        // can work from that start instead of adding up small moves.
        drag->mouse = POINT{mx, my}, drag->a = a, drag->b = b;
        return follow_handle_press(frame, steps.cursor(drag->handle), drag->handle >= 0);
    case WM_MOUSEMOVE:
        if (drag->handle < 0)
        {
            if (steps.pick(w, mx, my, &hit, &a, &b))
                follow_handle_press(frame, steps.cursor(hit), hit >= 0, false);
            return false;
        }
        // Drawn once with the old settings and once with the new, on either side of the drag step.
        // A null device context tells the step that this is not a paint.
        steps.draw(w, frame, nullptr);
        steps.drag(w, *drag, mx, my, (wparam & MK_SHIFT) || is_shift_down());
        steps.draw(w, frame, nullptr);
        return true;
    case WM_LBUTTONUP: return end_handle_drag(w, frame, &drag->handle);
    default: return false;
    }
}

// Returns true on failure, after reporting it, and then leaves *radians as it was. Both limits are
// allowed, and 90 gives about 1.5708.
bool check_angle_text(const char16_t *text, double *radians)
{
    double v;
    if (!text || eval_expression(text, &v) || !std::isfinite(v))
    {
        report_error(u"Illegal angle value");
        return true;
    }
    if (v < -360 || v > 360)
    {
        report_error(u"Angle value out of range (-360.0 .. 360.0)");
        return true;
    }
    *radians = v * M_PI / 180;
    return false;
}

namespace
{

// Timer ids are separate from command and control ids, so the value may coincide with a menu id.
constexpr UINT_PTR gradient_angle_timer = 200;

} // namespace

int create_angle_field(transformation_window *w, gradient_angle_field *a, int id, int x, int y, int *width)
{
    const int label_w = get_text_width(u"Angle:", w->window, &w->font) + w->font.spacing / 2;
    HWND label = CreateWindowExW(0, u"static", u"Angle:", WS_CHILD | WS_VISIBLE | SS_LEFT, x, y + 2, label_w,
                                 w->font.text_height, w->window, nullptr, nullptr, nullptr);
    SendMessageW(label, WM_SETFONT, (WPARAM)w->font.font, 0);
    const int field_w = get_text_width(u"-999.99", w->window, &w->font) + 2 * w->font.spacing;
    a->field = CreateWindowExW(0, u"edit", u"", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, x + label_w, y,
                               field_w, w->font.text_height + 4, w->window, (HMENU)(intptr_t)id, nullptr, nullptr);
    SendMessageW(a->field, WM_SETFONT, (WPARAM)w->font.font, 0);
    a->id = id;
    *width = label_w + field_w;
    return w->font.control_height;
}

void show_angle_field(gradient_angle_field *a, double radians)
{
    if (!a->field)
        return;
    char16_t text[64];
    format_text_c(text, 64, u"%2f", radians * 180 / M_PI);
    // SetWindowTextW sends EN_CHANGE before it returns, and this flag keeps take_angle_message
    // from treating it as typing. Otherwise the rounded text would be read back: 1 radian shows as
    // 57.30, which is 1.00007.
    a->writing = 1;
    SetWindowTextW(a->field, text);
    a->writing = 0;
}

// Reads typed text that has not been evaluated yet, either when the timer fires or earlier through
// check_own_angle. Without pending text it does nothing, so the exact angle is not replaced by its
// rounded display.
void check_pending_angle(transformation_window *w, gradient_angle_field *a, double *radians)
{
    if (!a->pending)
        return;
    KillTimer(w->window, gradient_angle_timer);
    // Cleared before the text is checked, so a further call made while an error is being reported
    // finds nothing to do.
    a->pending = 0;
    char16_t text[256];
    GetWindowTextW(a->field, text, 256);
    // Refused text is replaced by the angle still in force.
    if (check_angle_text(text, radians))
        show_angle_field(a, *radians);
    if (w->run.img)
        w->run.img->output_pending = 1;
}

bool take_angle_message(transformation_window *w, gradient_angle_field *a, double *radians, UINT message,
                        WPARAM wparam)
{
    if (message == WM_COMMAND && LOWORD(wparam) == a->id && HIWORD(wparam) == EN_CHANGE)
    {
        if (!a->writing)
        {
            a->pending = 1;
            // Setting a timer with the same id restarts it, so the text is evaluated only after a
            // pause in typing. A delay of 0 or less becomes 1 millisecond.
            SetTimer(w->window, gradient_angle_timer, UINT(preferences.text_delay > 0 ? preferences.text_delay : 1),
                     nullptr);
        }
        return true;
    }
    if (message == WM_TIMER && wparam == gradient_angle_timer)
    {
        check_pending_angle(w, a, radians);
        preview_transformation(w);
        return true;
    }
    if (message == WM_DESTROY)
        KillTimer(w->window, gradient_angle_timer);
    return false;
}

int create_own_angle_field(transformation_window *w, const gradient_control_ids &ids, int id, int x, int y, int *width,
                           double radians)
{
    // The block has to exist before the controls, which store the field's handle in it. If it
    // could not be made, w->own stays null, the angle row is left out and the call below does
    // nothing.
    own_gradient_state(w);
    const int h = create_gradient_controls(w, ids, x, y, width, static_cast<gradient_angle_field *>(w->own), id);
    show_own_angle_field(w, radians);
    return h;
}

void show_own_angle_field(transformation_window *w, double radians)
{
    if (w->own)
        show_angle_field(static_cast<gradient_angle_field *>(w->own), radians);
}

bool take_own_angle_message(transformation_window *w, double *radians, UINT message, WPARAM wparam, LRESULT *result)
{
    auto *a = static_cast<gradient_angle_field *>(w->own);
    if (!a)
        return false;
    *result = 0;
    // This runs before the block is freed, because at WM_DESTROY it still has to stop the timer.
    // Clearing w->own afterwards makes later messages, and drive_gradient_handles, return at once.
    const bool taken = a->field && take_angle_message(w, a, radians, message, wparam);
    if (message == WM_DESTROY)
    {
        std::free(w->own);
        w->own = nullptr;
    }
    return taken;
}

// For callers about to use the angle: text still waiting for the timer is taken now, so the latest
// typing counts.
void check_own_angle(transformation_window *w, double *radians)
{
    if (w->own)
        check_pending_angle(w, static_cast<gradient_angle_field *>(w->own), radians);
}
