// The Levels and Color Tool's own controls.  Every change of the adjustment renders the painted
// rows again (a shown mask overlay is switched off first, so the change is seen); overlay
// changes replay the strokes.
#include "tools/lctool_window.h"

#include <algorithm>
#include <cmath>

#include "controls/color_swatch.h"
#include "controls/control_messages.h"
#include "controls/popup_list.h"
#include "controls/slider.h"
#include "controls/threshold_slider.h"
#include "display/pane_hooks.h"
#include "foundation/format_text.h"
#include "foundation/pixel_math.h"
#include "framework/probe.h"
#include "image/bit_depth.h"
#include "image/color_models.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "platform/win/win.h"
#include "tools/brush_tool_window.h"
#include "tools/lctool.h"
#include "transformations/control_rows.h"
#include "transformations/tone/levels_and_color.h"
#include "transformations/transformation_window.h"

namespace
{

constexpr int lc_midtones_label_id = 202, lc_midtones_slider_id = 203;
constexpr int lc_contrast_label_id = 204, lc_contrast_slider_id = 205;
constexpr int lc_range_label_id = 206, lc_range_slider_id = 207;
constexpr int lc_colorspace_id = 208, lc_saturation_label_id = 209, lc_saturation_slider_id = 210;
constexpr int lc_add_id = 211, lc_remove_id = 212, lc_overlay_id = 213, lc_overlay_color_id = 214;
constexpr int lc_apply_to_id = 218, lc_threshold_label_id = 219, lc_threshold_slider_id = 220;

brush_engine *lc_engine(transformation_window *w)
{
    return get_brush_window_engine(w);
}

// Centred sliders: -100..100 around the middle.
int lc_centred_position(double v)
{
    return round_to_int(5004 + v * 5004 / 100);
}
double lc_centred_value(int position)
{
    return (position - 5004) * 100.0 / 5004;
}

void lc_label(transformation_window *w, int id, const char16_t *format, double value)
{
    char16_t text[80];
    format_text(text, 80, format, value);
    SetWindowTextW(GetDlgItem(w->window, id), text);
}

bool lc_color_input(transformation_window *w)
{
    const pixel_buffer *in = w->run.working_input;
    return in && (in->type == pixel_type_rgb24 || in->type == pixel_type_rgb48);
}

void show_lc_range(transformation_window *w)
{
    brush_engine *e = lc_engine(w);
    const levels_and_color_settings *a = get_lctool_adjustment(e);
    if (!a)
        return;
    int32_t low = -1, high = -1;
    compute_lctool_auto_range(e, false, &low, &high);
    char16_t text[80];
    format_text(text, 80, u"Dynamic Range: %1f%%..%1f%%", a->v1 / 2.55, a->v2 / 2.55);
    SetWindowTextW(GetDlgItem(w->window, lc_range_label_id), text);
    set_dynamic_range_slider_values(GetDlgItem(w->window, lc_range_slider_id), a->v1, a->v2, low, high, 1);
}

// The line, the image and the panes after the output changed outside a stroke.
void show_lc_output(transformation_window *w, bool failed)
{
    if (w->run.img)
        w->run.img->failed = failed ? 1 : 0;
    show_brush_history(w);
}

// The adjustment changed: an overlay would hide it, so it goes; the painted rows follow.
void take_lc_adjustment(transformation_window *w)
{
    brush_engine *e = lc_engine(w);
    lctool_display *shown = get_lctool_display(e);
    if (!shown)
        return;
    if (shown->overlay != 0)
    {
        shown->overlay = 0;
        set_popup_list_selection(GetDlgItem(w->window, lc_overlay_id), 0);
        show_lc_output(w, process_brush_strokes(e));
        return;
    }
    show_lc_output(w, refresh_lctool_adjustment(e));
}

void show_lc_threshold(transformation_window *w)
{
    const brush_engine *e = lc_engine(w);
    lc_label(w, lc_threshold_label_id, u"Threshold: %2zf", e->threshold);
    const int shown = e->apply_to != 0 ? SW_SHOW : SW_HIDE;
    ShowWindow(GetDlgItem(w->window, lc_threshold_label_id), shown);
    ShowWindow(GetDlgItem(w->window, lc_threshold_slider_id), shown);
}

// A colour picked on the input: Remove becomes it, Add its gray of the same luma.
void pick_lc_colors(transformation_window *w, WPARAM keys, int x, int y)
{
    brush_engine *e = lc_engine(w);
    levels_and_color_settings *a = get_lctool_adjustment(e);
    probe_event event{};
    if (!a || read_probe(3, keys, x, y, &event))
        return;
    const int r = bit_depth_16_to_8[std::clamp(event.red, 0, 65535)];
    const int g = bit_depth_16_to_8[std::clamp(event.green, 0, 65535)];
    const int b = bit_depth_16_to_8[std::clamp(event.blue, 0, 65535)];
    const int l = get_luma8(r, g, b);
    a->remove[0] = r, a->remove[1] = g, a->remove[2] = b;
    a->add[0] = a->add[1] = a->add[2] = l;
    compute_lctool_auto_range(e, true, nullptr, nullptr);
    refresh_lctool_column(w);
    show_lc_output(w, process_brush_strokes(e));
}

} // namespace

int create_lctool_column(transformation_window *w, int x, int y, int *width)
{
    const int top = y, sp = w->font.spacing;
    *width = 0;
    add_popup_list_row(w, x, &y, width, 0, u"Color Space:\0HSV\0HSL\0\u0001", lc_colorspace_id);
    const struct
    {
        const char16_t *text, *widest;
        int label, slider;
    } rows[] = {{u"Saturation: 0.0%", u"Saturation: -100.0%", lc_saturation_label_id, lc_saturation_slider_id},
                {u"Midtones: 0.0%", u"Midtones: -100.0%", lc_midtones_label_id, lc_midtones_slider_id},
                {u"Contrast: 0.0%", u"Contrast: -100.0%", lc_contrast_label_id, lc_contrast_slider_id}};
    for (const auto &row : rows)
    {
        const char16_t *const widest[] = {row.widest, nullptr};
        add_label_row(w, x, &y, width, row.text, widest, row.label);
        add_slider_row(w, x, &y, width, 5004, row.slider);
    }
    HWND add = create_color_swatch(x, y, w->window, u"Add:", u"Add Color", 255, 255, 255, lc_add_id, 0, 0);
    RECT r{};
    GetWindowRect(add, &r);
    HWND remove = create_color_swatch(x + (r.right - r.left) + 2 * sp, y, w->window, u"Remove:", u"Remove Color", 255,
                                      255, 255, lc_remove_id, 0, 0);
    RECT rr{};
    GetWindowRect(remove, &rr);
    *width = std::max(*width, int(r.right - r.left + 2 * sp + rr.right - rr.left));
    y += int(r.bottom - r.top) + sp;
    const char16_t *const range_widest[] = {u"Dynamic Range: -50.2%..150.2%", nullptr};
    add_label_row(w, x, &y, width, u"Dynamic Range: 0.0%..100.0%", range_widest, lc_range_label_id);
    create_dynamic_range_slider(x, y, *width, w->window, lc_range_slider_id);
    y += w->font.control_height + sp;
    add_popup_list_row(w, x, &y, width, 0,
                       u"Mask Overlay:\0Transparent Mask Overlay\0" u"75% Transparent Mask Overlay\0"
                       u"50% Transparent Mask Overlay\0" u"25% Transparent Mask Overlay\0Opaque Mask Overlay\0"
                       u"Mask Only\0\u0001",
                       lc_overlay_id);
    add_popup_list_row(w, x, &y, width, 0, u"Overlay Color:\0Red\0Green\0Blue\0White\0\u0001", lc_overlay_color_id);
    // Last, so that the threshold hidden for "All" leaves no band between rows.
    add_popup_list_row(w, x, &y, width, 0, u"Apply To:\0All\0Similar Pixels - Fixed\0Similar Pixels - Track\0\u0001",
                       lc_apply_to_id);
    const char16_t *const threshold_widest[] = {u"Threshold: 200.00", nullptr};
    add_label_row(w, x, &y, width, u"Threshold: 32", threshold_widest, lc_threshold_label_id);
    add_slider_row(w, x, &y, width, 0, lc_threshold_slider_id);
    refresh_lctool_column(w);
    return y - sp - top;
}

void refresh_lctool_column(transformation_window *w)
{
    brush_engine *e = lc_engine(w);
    const levels_and_color_settings *a = e ? get_lctool_adjustment(e) : nullptr;
    if (!a || !GetDlgItem(w->window, lc_apply_to_id))
        return;
    HWND win = w->window;
    set_popup_list_selection(GetDlgItem(win, lc_apply_to_id), std::clamp(e->apply_to, 0, 2));
    set_slider_values(GetDlgItem(win, lc_threshold_slider_id), round_to_int(e->threshold * slider_scale / 200), -1);
    show_lc_threshold(w);
    set_popup_list_selection(GetDlgItem(win, lc_colorspace_id), a->colorspace == 1 ? 1 : 0);
    set_slider_values(GetDlgItem(win, lc_saturation_slider_id), lc_centred_position(a->saturation), -1);
    set_slider_values(GetDlgItem(win, lc_midtones_slider_id), lc_centred_position(a->brightness), -1);
    set_slider_values(GetDlgItem(win, lc_contrast_slider_id), lc_centred_position(a->contrast), -1);
    lc_label(w, lc_saturation_label_id, u"Saturation: %1f%%", a->saturation);
    lc_label(w, lc_midtones_label_id, u"Midtones: %1f%%", a->brightness);
    lc_label(w, lc_contrast_label_id, u"Contrast: %1f%%", a->contrast);
    const int colour = lc_color_input(w) ? SW_SHOW : SW_HIDE;
    ShowWindow(GetDlgItem(win, lc_colorspace_id), colour);
    ShowWindow(GetDlgItem(win, lc_saturation_label_id), colour);
    ShowWindow(GetDlgItem(win, lc_saturation_slider_id), colour);
    set_color_swatch_rgb_ex(GetDlgItem(win, lc_add_id), a->add[0], a->add[1], a->add[2], false);
    set_color_swatch_rgb_ex(GetDlgItem(win, lc_remove_id), a->remove[0], a->remove[1], a->remove[2], false);
    const lctool_display *shown = get_lctool_display(e);
    set_popup_list_selection(GetDlgItem(win, lc_overlay_id), shown ? shown->overlay : 0);
    set_popup_list_selection(GetDlgItem(win, lc_overlay_color_id), shown ? shown->overlay_color : 0);
    show_lc_range(w);
}

bool lctool_column_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    brush_engine *e = lc_engine(w);
    levels_and_color_settings *a = e ? get_lctool_adjustment(e) : nullptr;
    if (!a)
        return false;
    const int id = int(wparam);
    switch (message)
    {
    case slider_moved_message:
    case slider_released_message:
    {
        const int v = int(int16_t(lparam & 0xFFFF));
        const bool released = message == slider_released_message;
        switch (id)
        {
        case lc_threshold_slider_id:
            e->threshold = v * 200.0 / slider_scale;
            show_lc_threshold(w);
            return true;
        case lc_saturation_slider_id:
            a->saturation = lc_centred_value(v);
            lc_label(w, lc_saturation_label_id, u"Saturation: %1f%%", a->saturation);
            break;
        case lc_midtones_slider_id:
            a->brightness = lc_centred_value(v);
            lc_label(w, lc_midtones_label_id, u"Midtones: %1f%%", a->brightness);
            break;
        case lc_contrast_slider_id:
            a->contrast = lc_centred_value(v);
            lc_label(w, lc_contrast_label_id, u"Contrast: %1f%%", a->contrast);
            break;
        default: return false;
        }
        if (released)
            take_lc_adjustment(w);
        return true;
    }
    case dynamic_range_moved_message:
    case dynamic_range_released_message:
        if (id != lc_range_slider_id)
            return false;
        a->v1 = int16_t(lparam & 0xFFFF), a->v2 = int16_t((lparam >> 16) & 0xFFFF);
        show_lc_range(w);
        if (message == dynamic_range_released_message)
            take_lc_adjustment(w);
        return true;
    case popup_list_changed_message:
        if (id == lc_apply_to_id)
        {
            e->apply_to = int32_t(lparam);
            show_lc_threshold(w);
            return true;
        }
        if (id == lc_colorspace_id)
        {
            a->colorspace = int32_t(lparam) == 1 ? 1 : 0;
            compute_lctool_auto_range(e, true, nullptr, nullptr);
            show_lc_range(w);
            take_lc_adjustment(w);
            return true;
        }
        if (id == lc_overlay_id || id == lc_overlay_color_id)
        {
            lctool_display *shown = get_lctool_display(e);
            if (!shown)
                return true;
            (id == lc_overlay_id ? shown->overlay : shown->overlay_color) = int32_t(lparam);
            show_lc_output(w, process_brush_strokes(e));
            return true;
        }
        return false;
    case color_changed_message:
        if (id != lc_add_id && id != lc_remove_id)
            return false;
        {
            int32_t *rgb = id == lc_add_id ? a->add : a->remove;
            rgb[0] = int32_t(lparam & 255), rgb[1] = int32_t((lparam >> 8) & 255), rgb[2] = int32_t((lparam >> 16) & 255);
            compute_lctool_auto_range(e, true, nullptr, nullptr);
            show_lc_range(w);
            take_lc_adjustment(w);
        }
        return true;
    default: return false;
    }
}

bool take_lctool_press(transformation_window *w, HWND, WPARAM keys, int x, int y)
{
    const RECT painting = get_output_side_pane();
    const POINT p{x, y};
    if (!PtInRect(&painting, p))
    {
        pick_lc_colors(w, keys, x, y);
        return true;
    }
    // Shift+click samples the reference colour of "Apply To"; no stroke starts.
    return (keys & MK_SHIFT) != 0;
}
