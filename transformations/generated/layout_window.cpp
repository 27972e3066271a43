// The Layout window: the page fields, the panel bar, three tab pages with the current panel's
// controls, and right of a splitter the page preview with its rulers, tabs and the current
// panel's outline, on which panels are chosen, moved and sized with the mouse.  The crop of the
// shown panel's image is dragged on the input pane.  Run computes the full page.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "color/color_draw.h"
#include "controls/amount_control.h"
#include "controls/button_row.h"
#include "controls/canceled_dialog.h"
#include "controls/color_swatch.h"
#include "controls/control_messages.h"
#include "controls/field_focus.h"
#include "controls/font_select.h"
#include "controls/help_topics.h"
#include "controls/image_bar.h"
#include "controls/image_select.h"
#include "controls/marker_drawing.h"
#include "controls/popup_list.h"
#include "controls/popup_windows.h"
#include "controls/slider.h"
#include "controls/text_control.h"
#include "controls/ui_font.h"
#include "files/text_macros.h"
#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "foundation/expression.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/pixel_math.h"
#include "foundation/preferences.h"
#include "foundation/window_helpers.h"
#include "framework/mask_settings.h"
#include "framework/probe.h"
#include "framework/recompute.h"
#include "framework/settings_files.h"
#include "framework/settings_snapshot.h"
#include "framework/transformation_menu_ids.h"
#include "image/buffer_drawing.h"
#include "image/current_image.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "image/pixel_color.h"
#include "image/tree_hooks.h"
#include "image/tree_messages.h"
#include "platform/win/win.h"
#include "transformations/generated/layout_pane_box.h"
#include "transformations/generated/layout_window.h"
#include "transformations/geometry/pane_overlay.h"
#include "transformations/overlays/box_overlay.h"
#include "transformations/size_limits.h"
#include "transformations/split_preview.h"
#include "transformations/transformation_descriptor.h"
#include "transformations/transformation_table.h"
#include "transformations/transformation_window.h"

namespace
{

constexpr int layout_background_id = 100, layout_width_id = 101, layout_height_id = 102, layout_dpi_id = 103,
              layout_units_id = 104, layout_size_text_id = 105, layout_corner_text_id = 106,
              layout_snap_id = 107, layout_scale_text_id = 108, layout_scale_id = 109, layout_panel_bar_id = 110,
              layout_size_button_id = 115, layout_grid_id = 116, layout_description_id = 118, layout_run_id = 119,
              layout_upper_corner_text_id = 120,
              layout_panel_image_id = 201, layout_amount_id = 202, layout_orientation_id = 203,
              layout_border_color_id = 205, layout_border_id = 206, layout_text_id = 207, layout_font_id = 208,
              layout_alignment_id = 209, layout_offset_id = 211, layout_font_size_id = 212, layout_style_id = 213,
              layout_text_color_id = 204, layout_type_id = 216, layout_spacing_id = 219,
              layout_proportions_id = 220, layout_symbol_id = 221, layout_macro_id = 222, layout_macro_base = 500;

// The typed fields in their Tab order, with their delay timers.
enum layout_field
{
    field_width,
    field_height,
    field_dpi,
    field_snap,
    field_grid,
    field_text,
    field_font_size,
    field_border,
    layout_field_count
};
constexpr int layout_field_ids[layout_field_count] = {101, 102, 103, 107, 116, 207, 212, 206};
constexpr int layout_timer_ids[layout_field_count] = {111, 112, 113, 114, 117, 214, 215, 217};

struct layout_window
{
    layout_state ls;
    bool made; // a new image, deleted by Cancel
    settings_snapshot snapshot; // a re-edited image's line, inputs and masks, put back by Cancel
    bool applied;
    int min_width, min_height; // the window size the controls gave
    ui_font font;
    HWND window, panel_bar, run_bar, display_bar, size_text, lower_text, upper_text, size_button;
    HWND fields[layout_field_count];
    HWND units, background, scale_text, scale, description;
    HWND type, panel_image, amount, orientation, proportions;
    HWND text_label, macro, symbol, font_select, style, text_color, spacing_text, spacing, alignment, offset_text,
        offset;
    HWND border_color;
    std::vector<HWND> pages[3];
    int column_width;      // the widest row of controls
    int split_x, grip_y;   // the splitter and its grip
    int separators[3];     // under the grid row, the description and the corner texts
    int tabs_top, tabs_bottom;
    RECT area; // the black preview area
    layout_preview_rect preview_rect;
    pixel_buffer preview;
    bool out_of_date;
    bool pending[layout_field_count], ignore[layout_field_count];
    int drag_state;   // -1 none, 1 a panel, 2 the splitter
    int drag_handle;  // 0..8
    int press_x, press_y;
    double press_corners[4];
    pane_box_drag crop_drag; // the crop dragged on the input pane
};

void commit_layout_masks(image *img)
{
    if (window_hooks.commit_mask_windows && img)
        window_hooks.commit_mask_windows(img);
}

layout_window *layout_window_of(HWND window)
{
    return reinterpret_cast<layout_window *>(GetWindowLongPtrW(window, 0));
}

layout_panel *layout_current(layout_window *w)
{
    layout_settings *s = w->ls.s;
    return s->curobject >= 0 && s->curobject < s->nobjects ? &s->panels[s->curobject] : nullptr;
}

std::u16string layout_field_text(HWND field, int limit)
{
    const int length = limit > 0 ? limit : GetWindowTextLengthW(field);
    std::u16string text(size_t(length) + 1, u'\0');
    GetWindowTextW(field, text.data(), length + 1);
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    return text;
}

void layout_set_field(layout_window *w, int f, const char16_t *format, double value, bool ignore)
{
    char16_t text[64];
    format_text(text, format, value);
    w->ignore[f] = ignore;
    SetWindowTextW(w->fields[f], text);
    w->ignore[f] = false;
}

// ---- size texts and fields ----

void layout_show_size_texts(layout_window *w)
{
    const layout_settings *s = w->ls.s;
    static const char16_t *const suffix[4] = {u"", u"in", u"cm", u"mm"};
    static const double factor[4] = {1, 1, 2.54, 25.4};
    const int u = std::clamp(int(s->units), 0, 3);
    char16_t size[160] = {}, lower[160] = {}, upper[160] = {};
    const layout_panel *p = layout_current(w);
    if (!p)
    {
        if (u == 0)
            format_text(size, u"Page Size: %d x %d", s->nx, s->ny);
        else
            format_text(size, u == 1 ? u"Page Size: %3zf x %3zf%s" : u"Page Size: %1zf x %1zf%s",
                        s->nx / s->dpi * factor[u], s->ny / s->dpi * factor[u], suffix[u]);
    }
    else if (u == 0)
    {
        const pixel_buffer *in = layout_panel_input(&w->ls, s->curobject);
        const int x0 = round_to_int(p->dx0 * s->dpi), y0 = round_to_int(p->dy0 * s->dpi);
        if (p->proportions == 3 && in)
        {
            const int cw = p->cx1 - p->cx0 + 1, ch = p->cy1 - p->cy0 + 1;
            format_text(size, u"Panel Size: %d x %d", cw, ch);
            format_text(upper, u"Upper Right Corner: %d x %d", x0 + cw, y0 + ch);
        }
        else
        {
            format_text(size, u"Panel Size: %d x %d", round_to_int((p->dx1 - p->dx0) * s->dpi),
                        round_to_int((p->dy1 - p->dy0) * s->dpi));
            format_text(upper, u"Upper Right Corner: %d x %d", round_to_int(p->dx1 * s->dpi),
                        round_to_int(p->dy1 * s->dpi));
        }
        format_text(lower, u"Lower Left Corner: %d x %d", x0, y0);
    }
    else
    {
        const double k = factor[u];
        const char16_t *pair = u == 1 ? u"%3zf x %3zf%s" : u"%1zf x %1zf%s";
        char16_t values[3][96];
        format_text(values[0], pair, (p->dx1 - p->dx0) * k, (p->dy1 - p->dy0) * k, suffix[u]);
        format_text(values[1], pair, p->dx0 * k, p->dy0 * k, suffix[u]);
        format_text(values[2], pair, p->dx1 * k, p->dy1 * k, suffix[u]);
        format_text(size, u"Panel Size: %s", values[0]);
        format_text(lower, u"Lower Left Corner: %s", values[1]);
        format_text(upper, u"Upper Right Corner: %s", values[2]);
    }
    SetWindowTextW(w->size_text, size);
    SetWindowTextW(w->lower_text, lower);
    SetWindowTextW(w->upper_text, upper);
}

// The border width in the units, with decimals enough that it reads back as written.
void layout_show_border_field(layout_window *w)
{
    const layout_panel *p = layout_current(w);
    if (!p)
        return;
    const layout_settings *s = w->ls.s;
    static const char16_t *const formats[4] = {u"%2zf", u"%4zf", u"%4zf", u"%3zf"};
    layout_set_field(w, field_border, formats[std::clamp(int(s->units), 0, 3)], inches_to_units(p->borderwidth, s),
                     true);
}

void layout_show_page_fields(layout_window *w)
{
    const layout_settings *s = w->ls.s;
    const int u = std::clamp(int(s->units), 0, 3);
    if (u == 0)
    {
        layout_set_field(w, field_width, u"%1zf", s->nx, true);
        layout_set_field(w, field_height, u"%1zf", s->ny, true);
    }
    else
    {
        layout_set_field(w, field_width, u"%2zf", inches_to_units(s->nx / s->dpi, s), true);
        layout_set_field(w, field_height, u"%2zf", inches_to_units(s->ny / s->dpi, s), true);
    }
    const char16_t *grid_format = u == 1 ? u"%3zf" : u"%2zf";
    layout_set_field(w, field_snap, grid_format, inches_to_units(s->snapgrid, s), true);
    layout_set_field(w, field_grid, grid_format, inches_to_units(s->displaygrid, s), true);
    set_popup_list_selection(w->units, u);
    layout_show_size_texts(w);
    layout_show_border_field(w);
}

void layout_show_resolution_field(layout_window *w)
{
    layout_set_field(w, field_dpi, u"%2zf", w->ls.s->dpi, true);
}

// ---- preview and output ----

// The preview image inside the area, leaving room for the rulers.
void layout_place_preview(layout_window *w)
{
    const layout_settings *s = w->ls.s;
    const int label = get_text_width(u"000", w->window, &w->font);
    const int aw = int(w->area.right - w->area.left) - w->font.spacing - label - 8;
    const int ah = int(w->area.bottom - w->area.top) - w->font.spacing - w->font.line_height - 8;
    const int f = int(int64_t(s->ny) * aw / s->nx);
    int pw = aw, ph = f;
    if (ah < f)
        pw = int(int64_t(s->nx) * ah / s->ny), ph = ah;
    pw = std::max(pw, 2), ph = std::max(ph, 2);
    w->preview_rect = {int(w->area.left) + label + (aw - pw) / 2 + 8,
                       int(w->area.top) + w->font.line_height + (ah - ph) / 2 + 8, pw, ph};
}

void layout_serialize(layout_window *w)
{
    copy_text_limited(w->ls.s->description, layout_field_text(w->description, layout_description_size - 1).c_str(),
                      layout_description_size - 1);
    format_layout_settings(&w->ls);
}

void layout_update_preview(layout_window *w, bool out_of_date)
{
    if (out_of_date)
    {
        w->out_of_date = true;
        set_run_button_state(w->run_bar, false);
    }
    layout_serialize(w);
    layout_place_preview(w);
    if (render_layout_preview(&w->preview, w->preview_rect.width, w->preview_rect.height, 100, &w->ls))
        report_error(u"Error processing layout");
    w->ls.img->stale = 0;
    InvalidateRect(w->window, &w->area, FALSE);
}

void layout_compute_output(layout_window *w)
{
    if (is_image_bypassed(w->ls.img))
    {
        w->ls.img->stale = 1;
        return;
    }
    layout_serialize(w);
    const layout_settings *s = w->ls.s;
    w->ls.img->failed = process_layout(&w->ls.img->output, s->nx, s->ny, s->dpi, &w->ls) ? 1 : 0;
    notify_image_changed(w->ls.img, true);
    w->ls.img->stale = 0;
    w->out_of_date = false;
    set_run_button_state(w->run_bar, true);
}

void layout_set_display(layout_window *w, int mode)
{
    w->ls.s->display = mode;
    if (mode == 1)
        select_image_input(w->ls.img, -1);
    set_display_mode(w->ls.img, mode);
    select_image_bar_button(w->display_bar, mode);
}

// ---- typed fields ----

void layout_kill_timer(layout_window *w, int f)
{
    if (w->pending[f])
        KillTimer(w->window, layout_timer_ids[f]);
    w->pending[f] = false;
}

// A page side typed in the units; from_timer: the timer path (a refusal shows the old value,
// a resize that leaves panels outside may be cancelled).
void layout_apply_side(layout_window *w, int f, const std::u16string &text, bool from_timer)
{
    layout_settings *s = w->ls.s;
    int32_t *side = f == field_width ? &s->nx : &s->ny;
    double v = 0;
    if (eval_expression(text.c_str(), &v) || (from_timer && round_to_int(v) < 0))
    {
        if (from_timer)
            layout_show_page_fields(w);
        return;
    }
    const int32_t pixels = std::max(2, page_units_to_pixels(v, s));
    const bool declined = f == field_width ? confirm_width_limit(pixels) : confirm_height_limit(pixels);
    if (!from_timer)
    {
        if (!declined)
            *side = pixels;
        check_panels_after_resize(&w->ls);
        return;
    }
    if (declined)
        return layout_show_page_fields(w);
    if (pixels == *side)
        return;
    const int32_t old = *side;
    *side = pixels;
    if (check_panels_after_resize(&w->ls))
    {
        *side = old;
        return layout_show_page_fields(w);
    }
    layout_show_page_fields(w);
    layout_update_preview(w, true);
}

void layout_apply_resolution(layout_window *w, const std::u16string &text, bool from_timer)
{
    layout_settings *s = w->ls.s;
    double v = 0;
    if (eval_expression(text.c_str(), &v))
    {
        if (from_timer)
            layout_show_resolution_field(w);
        return;
    }
    if (!from_timer)
    {
        set_layout_resolution(s, v > 0 ? v : 1);
        check_panels_after_resize(&w->ls);
        return;
    }
    if (!(v > 0))
        return layout_show_resolution_field(w);
    if (v == s->dpi)
        return;
    set_layout_resolution(s, v);
    if (s->units == 0 && check_panels_after_resize(&w->ls))
        return layout_show_page_fields(w);
    layout_show_page_fields(w);
    layout_update_preview(w, true);
}

// A grid length; an empty field turns it off.  True when it changed.
bool layout_apply_grid(layout_window *w, double *grid, const std::u16string &text, bool from_timer)
{
    double v = 0;
    if (text.empty())
        v = 0;
    else if (eval_expression(text.c_str(), &v))
    {
        if (from_timer)
            layout_show_page_fields(w);
        return false;
    }
    else
        v = std::max(0.0, units_to_inches(v, w->ls.s));
    const bool changed = v != *grid;
    *grid = v;
    return changed;
}

void layout_apply_field(layout_window *w, int f, bool from_timer)
{
    const int limit = f == field_text ? 0 : !from_timer && (f <= field_height || f >= field_font_size) ? 255 : 40;
    const std::u16string text = layout_field_text(w->fields[f], limit);
    layout_panel *p = layout_current(w);
    switch (f)
    {
    case field_width:
    case field_height: layout_apply_side(w, f, text, from_timer); return;
    case field_dpi: layout_apply_resolution(w, text, from_timer); return;
    case field_snap: layout_apply_grid(w, &w->ls.s->snapgrid, text, from_timer); return;
    case field_grid:
        if (layout_apply_grid(w, &w->ls.s->displaygrid, text, from_timer) && from_timer)
            layout_update_preview(w, false);
        return;
    case field_text:
        // The window's own writing of the same text changes nothing.
        if (!p || text == (p->text ? p->text : u""))
            return;
        replace_text(&p->text, text.c_str());
        if (from_timer)
        {
            free_pixel_buffer(&p->text_cache);
            layout_update_preview(w, true);
        }
        return;
    case field_font_size:
    {
        double v = 0;
        if (!p || eval_expression(text.c_str(), &v))
            return;
        if (!from_timer)
        {
            p->fontsize = std::clamp(v, 1.0, 4000.0);
            return;
        }
        if (v < 1 || v > 4000 || v == p->fontsize)
            return;
        p->fontsize = v;
        free_pixel_buffer(&p->text_cache);
        layout_update_preview(w, true);
        return;
    }
    default:
    {
        double v = 0;
        if (!p || parse_length_field(text.c_str(), &v, u"Border Width", 0, 100, w->ls.s) || v == p->borderwidth)
            return;
        p->borderwidth = v;
        if (from_timer)
            layout_update_preview(w, true);
        return;
    }
    }
}

void layout_apply_pending_fields(layout_window *w)
{
    for (int f = 0; f < layout_field_count; f++)
        if (w->pending[f])
        {
            layout_kill_timer(w, f);
            layout_apply_field(w, f, false);
        }
    layout_update_preview(w, true);
}

void layout_field_edited(layout_window *w, int f)
{
    if (w->ignore[f])
    {
        w->ignore[f] = false;
        return;
    }
    layout_kill_timer(w, f);
    SetTimer(w->window, layout_timer_ids[f], UINT(std::max(1, int(preferences.text_delay))), nullptr);
    w->pending[f] = true;
}

// Tab order: the page fields, the description, then the panel's fields.
constexpr int layout_tab_order[] = {101, 102, 103, 107, 116, 118, 207, 212, 206};

// ---- showing the settings ----

void layout_update_panel_buttons(layout_window *w)
{
    const layout_settings *s = w->ls.s;
    const bool current = s->nobjects > 0 && s->curobject >= 0;
    const bool two = s->nobjects >= 2 && s->curobject >= 0;
    for (int b : {1, 5, 6, 7})
        set_image_bar_button_disabled(w->panel_bar, b, !current);
    for (int b : {2, 3, 4})
        set_image_bar_button_disabled(w->panel_bar, b, !two);
    set_image_bar_button_disabled(w->size_button, 0, !current);
}

void layout_show_scale(layout_window *w)
{
    char16_t text[64];
    format_text(text, u"Scale Factor: %1zf%%", w->ls.s->bgscale * 100);
    SetWindowTextW(w->scale_text, text);
}

void layout_show_slider_label(HWND label, const char16_t *format, double value)
{
    char16_t text[64];
    format_text(text, format, value);
    SetWindowTextW(label, text);
}

void layout_show_pages(layout_window *w)
{
    const layout_settings *s = w->ls.s;
    const bool current = layout_current(w) != nullptr;
    for (int t = 0; t < 3; t++)
        for (HWND control : w->pages[t])
            ShowWindow(control, current && t == s->current_tab ? SW_SHOW : SW_HIDE);
    if (current && s->current_tab == 0 && s->panels[s->curobject].bgtype == 1)
        ShowWindow(w->panel_image, SW_HIDE);
    InvalidateRect(w->window, nullptr, FALSE);
}

void layout_show_settings(layout_window *w)
{
    layout_settings *s = w->ls.s;
    image *img = w->ls.img;
    layout_show_page_fields(w);
    layout_show_resolution_field(w);
    set_image_select_choice(w->background, s->bg_color[0], s->bg_color[1], s->bg_color[2],
                            img->input_count > 0 ? img->inputs[0] : nullptr);
    layout_show_scale(w);
    set_slider_values(w->scale, round_to_int(5004 * std::log10(std::max(s->bgscale, 1e-9)) + 5004), -1);
    SetWindowTextW(w->description, s->description);
    layout_show_pages(w);
    layout_panel *p = layout_current(w);
    if (!p)
        set_image_select_choice(w->panel_image, 255, 255, 255, nullptr);
    else
    {
        const int i = s->curobject;
        set_popup_list_selection(w->type, p->bgtype);
        set_image_select_choice(w->panel_image, p->object_color[0], p->object_color[1], p->object_color[2],
                                img->input_count > i + 1 ? img->inputs[i + 1] : nullptr);
        set_amount_control_settings(w->amount, &p->amount);
        select_image_bar_button(w->orientation, p->orientation);
        set_popup_list_selection(w->proportions, p->proportions);
        SetWindowTextW(w->fields[field_text], p->text ? p->text : u"");
        set_font_select_name(w->font_select, p->font_name);
        set_image_bar_button_down(w->style, 0, p->bold != 0);
        set_image_bar_button_down(w->style, 1, p->italic != 0);
        layout_set_field(w, field_font_size, u"%2zf", p->fontsize, true);
        layout_show_slider_label(w->spacing_text, u"Line Spacing: %2zf", p->linespacing);
        set_slider_values(w->spacing, round_to_int(p->linespacing * 10008 / 4), -1);
        set_popup_list_selection(w->alignment, p->alignment);
        layout_show_slider_label(w->offset_text, u"Offset: %2zf", p->delta);
        set_slider_values(w->offset, round_to_int(p->delta * 10008 / 2), -1);
        set_color_swatch_rgb(w->text_color, p->text_color[0], p->text_color[1], p->text_color[2]);
        layout_show_border_field(w);
        set_color_swatch_rgb(w->border_color, p->border_color[0], p->border_color[1], p->border_color[2]);
        empty_panel_caches(p);
        fit_panel_to_image(&w->ls, i, true);
        fit_crop_to_panel(&w->ls, i, 8);
        layout_show_size_texts(w);
    }
    if (p && layout_panel_input(&w->ls, s->curobject))
        select_image_input(img, s->curobject + 1);
    else
        select_image(img);
    set_display_mode(img, s->display);
    select_image_bar_button(w->display_bar, s->display);
    layout_update_panel_buttons(w);
    free_pixel_buffer(&w->preview);
    call_invalidate_image_panes();
}

void layout_close_pickers(layout_window *w)
{
    close_color_swatch_picker(w->text_color);
    close_color_swatch_picker(w->border_color);
    close_image_select_picker(w->background);
    close_image_select_picker(w->panel_image);
}

void layout_select(layout_window *w, int panel, bool rerender)
{
    layout_apply_pending_fields(w);
    w->ls.s->curobject = panel;
    layout_update_panel_buttons(w);
    layout_close_pickers(w);
    layout_show_settings(w);
    if (rerender)
        layout_update_preview(w, false);
    else
        InvalidateRect(w->window, &w->area, FALSE);
}

// ---- panel list and panel controls ----

void layout_panel_command(layout_window *w, int button)
{
    layout_settings *s = w->ls.s;
    switch (button)
    {
    case 0:
        layout_apply_pending_fields(w);
        if (!add_panel_like_current(&w->ls))
            layout_select(w, s->curobject, true);
        break;
    case 1:
        if (!layout_current(w))
            return;
        remove_current_panel(&w->ls);
        layout_select(w, s->curobject, true);
        call_invalidate_browser(false);
        break;
    case 2: send_panel_back(s); break;
    case 3: bring_panel_forward(s); break;
    case 4:
        if (s->nobjects < 2 || s->curobject < 0)
            return;
        layout_apply_pending_fields(w);
        layout_select(w, (s->curobject + 1) % s->nobjects, true);
        return;
    case 5: center_panel(s, true); break;
    case 6: center_panel(s, false); break;
    case 7: shrink_panel_to_image(&w->ls); break;
    default:
    {
        disable_popup_windows();
        const int result = open_create_grid_dialog(w->window, &w->ls);
        enable_popup_windows();
        if (result == 1)
            layout_select(w, s->curobject, false);
        break;
    }
    }
    layout_update_panel_buttons(w);
    layout_update_preview(w, true);
    layout_show_size_texts(w);
    call_invalidate_image_panes();
}

// The crop becomes the whole of the panel's image (0 without one).
void layout_whole_crop(layout_window *w, int i)
{
    layout_panel *p = &w->ls.s->panels[i];
    const pixel_buffer *in = layout_panel_input(&w->ls, i);
    p->cx0 = p->cy0 = 0;
    p->cx1 = in ? in->width - 1 : 0, p->cy1 = in ? in->height - 1 : 0;
}

// After a change of image, mode or turn: the panel and its crop agree again, centred.
void layout_refit_panel(layout_window *w, int i, bool clamp)
{
    fit_panel_to_image(&w->ls, i, true);
    if (clamp)
        clamp_panel_to_page(w->ls.s, i);
    fit_crop_to_panel(&w->ls, i, 8);
    layout_show_size_texts(w);
}

// A panel's image changed (chosen in its select, or its input was removed).
void layout_panel_image_changed(layout_window *w, int i)
{
    layout_settings *s = w->ls.s;
    image *img = w->ls.img;
    layout_panel *p = &s->panels[i];
    close_amount_mask(&p->amount);
    layout_set_display(w, 1);
    const int32_t old_amount = p->amount.amount, old_second = p->amount.second_amount;
    init_amount_settings(&p->amount, i, 1, amount_mode_percent, u"Amount:", u"Mask", img, i + 1, img);
    if (old_second == -1)
        p->amount.amount = old_amount;
    layout_whole_crop(w, i);
    const pixel_buffer *in = layout_panel_input(&w->ls, i);
    if (i == s->curobject)
        set_amount_control_settings(w->amount, &p->amount);
    if (in)
    {
        select_image_input(img, i + 1);
        apply_input_change(w->window, img, i + 1, true);
    }
    layout_refit_panel(w, i, true);
    free_pixel_buffer(&p->image_cache);
    free_pixel_buffer(&p->mask_cache);
    layout_update_preview(w, true);
    call_invalidate_browser(false);
    call_invalidate_image_panes();
}

void layout_orientation_changed(layout_window *w, int b)
{
    layout_panel *p = layout_current(w);
    if (!p || b < 0 || b > 3 || b == p->orientation)
        return;
    const int i = w->ls.s->curobject;
    const bool quarter = (p->orientation == 0 || p->orientation == 3) != (b == 0 || b == 3);
    p->orientation = b;
    const pixel_buffer *in = layout_panel_input(&w->ls, i);
    if (quarter && in)
    {
        // The crop turns about its centre.
        const int cw = std::abs(p->cx1 - p->cx0), ch = std::abs(p->cy1 - p->cy0);
        const int mx = (p->cx0 + p->cx1) / 2, my = (p->cy0 + p->cy1) / 2;
        p->cx0 = std::max(0, mx - ch / 2), p->cx1 = std::min(in->width - 1, mx - ch / 2 + ch);
        p->cy0 = std::max(0, my - cw / 2), p->cy1 = std::min(in->height - 1, my - cw / 2 + cw);
        layout_refit_panel(w, i, false);
    }
    empty_panel_caches(p);
    layout_update_preview(w, true);
    call_invalidate_image_panes();
}

void layout_proportions_changed(layout_window *w, int mode)
{
    layout_panel *p = layout_current(w);
    if (!p || mode == p->proportions)
        return;
    const int i = w->ls.s->curobject;
    p->proportions = mode;
    if (mode == 1)
        layout_whole_crop(w, i);
    layout_refit_panel(w, i, true);
    empty_panel_caches(p);
    layout_update_preview(w, true);
    call_invalidate_image_panes();
}

void layout_take_color(int32_t *c, LPARAM lparam)
{
    c[0] = int32_t(lparam & 255), c[1] = int32_t(lparam >> 8 & 255), c[2] = int32_t(lparam >> 16 & 255);
}

void layout_macro_menu(layout_window *w)
{
    insert_chosen_macro(w->window, w->fields[field_text], layout_macro_base);
}

// A message of the page or panel controls; true when it was one.
bool layout_control_message(layout_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    layout_settings *s = w->ls.s;
    image *img = w->ls.img;
    layout_panel *p = layout_current(w);
    const int id = int(wparam);
    if (message == popup_list_changed_message)
    {
        if (id == layout_units_id)
        {
            s->units = int32_t(std::clamp(int(lparam), 0, 3));
            layout_show_page_fields(w);
            layout_update_preview(w, true);
            InvalidateRect(w->window, nullptr, FALSE);
        }
        else if (id == layout_type_id && p && p->bgtype != int(lparam))
        {
            p->bgtype = int32_t(lparam);
            layout_update_preview(w, true);
            ShowWindow(w->panel_image, p->bgtype == 0 && s->current_tab == 0 ? SW_SHOW : SW_HIDE);
        }
        else if (id == layout_proportions_id)
            layout_proportions_changed(w, int(lparam));
        else if (id == layout_alignment_id && p && p->alignment != int(lparam))
        {
            p->alignment = int32_t(lparam);
            free_pixel_buffer(&p->text_cache);
            layout_update_preview(w, true);
        }
        return true;
    }
    if (message == image_select_changed_message)
    {
        int r = 0, g = 0, b = 0;
        image *chosen = nullptr;
        if (id == layout_background_id)
        {
            get_image_select_choice(w->background, &r, &g, &b, &chosen);
            layout_take_color(s->bg_color, r | g << 8 | b << 16);
            img->inputs[0] = chosen;
            set_input_caption(img, 0, u"Background");
            apply_input_change(w->window, img, 0, true);
            layout_update_preview(w, true);
            call_invalidate_browser(false);
        }
        else if (id == layout_panel_image_id && p)
        {
            const int i = s->curobject;
            get_image_select_choice(w->panel_image, &r, &g, &b, &chosen);
            layout_take_color(p->object_color, r | g << 8 | b << 16);
            img->inputs[i + 1] = chosen;
            char16_t number[16];
            format_text(number, u"%d", i + 1);
            set_input_caption(img, i + 1, number);
            layout_panel_image_changed(w, i);
        }
        return true;
    }
    if (message == amount_changed_message && id == layout_amount_id && p)
    {
        get_amount_control_settings(w->amount, &p->amount);
        free_pixel_buffer(&p->mask_cache);
        w->ls.amount_changed = true;
        layout_update_preview(w, true);
        call_relayout_browser();
        return true;
    }
    if (message == slider_moved_message || message == slider_released_message)
    {
        const int v = int(int16_t(lparam & 0xFFFF));
        if (id == layout_scale_id)
        {
            s->bgscale = std::pow(10.0, (v - 5004) / 5004.0);
            layout_show_scale(w);
            if (message == slider_released_message)
                layout_update_preview(w, true);
        }
        else if (p && (id == layout_spacing_id || id == layout_offset_id))
        {
            if (message == slider_moved_message)
            {
                if (id == layout_spacing_id)
                    layout_show_slider_label(w->spacing_text, u"Line Spacing: %2zf", p->linespacing = 4.0 * v / 10008);
                else
                    layout_show_slider_label(w->offset_text, u"Offset: %2zf", p->delta = 2.0 * v / 10008);
            }
            else
            {
                free_pixel_buffer(&p->text_cache);
                layout_update_preview(w, true);
            }
        }
        return true;
    }
    if (message == font_select_changed_message && id == layout_font_id && p)
    {
        get_font_select_name(w->font_select, p->font_name, layout_font_name_size);
        free_pixel_buffer(&p->text_cache);
        layout_update_preview(w, true);
        return true;
    }
    if (message == color_changed_message && p && (id == layout_text_color_id || id == layout_border_color_id))
    {
        layout_take_color(id == layout_border_color_id ? p->border_color : p->text_color, lparam);
        layout_update_preview(w, true);
        return true;
    }
    return false;
}

// ---- settings files ----

void layout_save_settings(layout_window *w, const char16_t *name)
{
    commit_layout_masks(w->ls.img);
    layout_serialize(w);
    append_mask_settings(w->ls.img, true);
    save_image_settings_file(w->ls.img, name, u"Layout", u".layout", u"Save Layout Settings");
    layout_serialize(w);
}

void layout_load_settings(layout_window *w, const char16_t *name)
{
    arg_list args;
    if (load_settings_file(&args, u"layout", name, u"Layout", u".layout", u"Load Layout Settings") != outcome::ok)
        return;
    reset_layout(&w->ls);
    parse_layout_args(args.count, args.tokens, &w->ls);
    free_args(&args);
    check_panels_after_resize(&w->ls);
    layout_show_settings(w);
    layout_update_preview(w, true);
}

void layout_settings_command(layout_window *w, int id)
{
    switch (id)
    {
    case menu_reset:
        reset_layout(&w->ls);
        layout_show_settings(w);
        layout_update_preview(w, true);
        layout_compute_output(w);
        return;
    case menu_reload_last: layout_load_settings(w, u"Previous"); return;
    case menu_load: layout_load_settings(w, nullptr); return;
    case menu_save_as: layout_save_settings(w, nullptr); return;
    case menu_save_default: layout_save_settings(w, u"Default"); return;
    case menu_clear_default: clear_default_settings(u"Layout", u".layout"); return;
    case menu_set_placement:
    {
        WINDOWPLACEMENT placement{};
        placement.length = 44;
        GetWindowPlacement(w->window, &placement);
        set_initial_window_placement(u"layout", &placement);
        return;
    }
    case menu_reset_placement: reset_initial_window_placement(u"layout"); return;
    default: return;
    }
}

void layout_show_settings_menu(layout_window *w)
{
    HMENU menu = create_settings_menu(has_default_settings_file(u"Layout", u".layout"),
                                      has_previous_settings_file(u"Layout", u".layout"), u"layout");
    POINT at;
    GetCursorPos(&at);
    TrackPopupMenu(menu, TPM_LEFTBUTTON, at.x, at.y, 0, w->window, nullptr);
    DestroyMenu(menu);
}

// ---- painting ----

void layout_draw_outline(layout_window *w, HDC dc)
{
    const layout_settings *s = w->ls.s;
    const layout_panel *p = layout_current(w);
    if (!p)
        return;
    POINT a{}, b{};
    page_to_preview_point(s, &w->preview_rect, p->dx0, p->dy0, reinterpret_cast<int *>(&a.x),
                          reinterpret_cast<int *>(&a.y));
    page_to_preview_point(s, &w->preview_rect, p->dx1, p->dy1, reinterpret_cast<int *>(&b.x),
                          reinterpret_cast<int *>(&b.y));
    HPEN pen = CreatePen(PS_SOLID, w->font.line_width, 0x808080);
    HGDIOBJ old = SelectObject(dc, pen);
    SetROP2(dc, R2_XORPEN);
    draw_xor_box(dc, a, b, &w->font);
    SetROP2(dc, R2_COPYPEN);
    SelectObject(dc, old);
    DeleteObject(pen);
}

void layout_draw_ruler_label(layout_window *w, HDC dc, int value, int x, int y, bool vertical)
{
    char16_t text[16];
    format_text(text, u"%d", value);
    const int tw = get_text_width(text, w->window, &w->font);
    const int n = int(std::char_traits<char16_t>::length(text));
    if (vertical)
        TextOutW(dc, x - 8 - tw, y - w->font.line_height / 2, text, n);
    else
        TextOutW(dc, x - tw / 2, y - w->font.line_height - 8, text, n);
}

void layout_draw_rulers(layout_window *w, HDC dc)
{
    const layout_settings *s = w->ls.s;
    const layout_preview_rect &r = w->preview_rect;
    const int units = s->units == 0 ? preferences.default_units + 1 : s->units;
    const double d = units == 1 ? 0.25 : 0.5 / 2.54;
    const int label_step = units == 1 ? 1 : units == 2 ? 2 : 20;
    HPEN pen = CreatePen(PS_SOLID, 1, 0xFFFFFF);
    HGDIOBJ old_pen = SelectObject(dc, pen);
    HGDIOBJ old_font = SelectObject(dc, w->font.font);
    SetTextColor(dc, 0xFFFFFF);
    SetBkColor(dc, 0);
    SetBkMode(dc, OPAQUE);
    const double page_w = s->nx / s->dpi, page_h = s->ny / s->dpi;
    for (int u = 0; u * d <= page_w + 1e-9; u++)
    {
        const int x = r.left + round_to_int((r.width - 1) * d * u / page_w);
        MoveToEx(dc, x, r.top - (u % 4 == 0 ? 8 : 4), nullptr);
        LineTo(dc, x, r.top);
        if (u % 4 == 0)
            layout_draw_ruler_label(w, dc, u / 4 * label_step, x, r.top, false);
    }
    for (int u = 0; u * d <= page_h + 1e-9; u++)
    {
        const int y = r.top + r.height - 1 - round_to_int((r.height - 1) * d * u / page_h);
        MoveToEx(dc, r.left - (u % 4 == 0 ? 8 : 4), y, nullptr);
        LineTo(dc, r.left, y);
        if (u % 4 == 0)
            layout_draw_ruler_label(w, dc, u / 4 * label_step, r.left, y, true);
    }
    SelectObject(dc, old_font);
    SelectObject(dc, old_pen);
    DeleteObject(pen);
}

void layout_draw_tabs(layout_window *w, HDC dc)
{
    const layout_settings *s = w->ls.s;
    if (!layout_current(w))
        return;
    const int sp = w->font.spacing, left = 0, width = w->split_x - sp, top = w->tabs_top, bottom = w->tabs_bottom;
    HGDIOBJ old_font = SelectObject(dc, w->font.font);
    HPEN pen = CreatePen(PS_SOLID, 1, 0);
    HGDIOBJ old_pen = SelectObject(dc, pen);
    SetTextColor(dc, 0);
    SetBkMode(dc, TRANSPARENT);
    const char16_t *names[3] = {u"Background", u"Text", u"Border"};
    for (int t = 0; t < 3; t++)
    {
        const int a = left + width * t / 3, b = left + width * (t + 1) / 3;
        MoveToEx(dc, a, top, nullptr);
        LineTo(dc, a + sp, bottom - 1);
        LineTo(dc, b - sp, bottom - 1);
        LineTo(dc, b, top);
        if (t != s->current_tab)
            LineTo(dc, a, top);
        const int tw = get_text_width(names[t], w->window, &w->font);
        TextOutW(dc, (a + b - tw) / 2, top + (bottom - top - w->font.line_height) / 2, names[t],
                 int(std::char_traits<char16_t>::length(names[t])));
    }
    SelectObject(dc, old_pen);
    SelectObject(dc, old_font);
    DeleteObject(pen);
}

void layout_paint(layout_window *w)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w->window, &ps);
    RECT client;
    GetClientRect(w->window, &client);
    RECT column{0, 0, w->split_x, client.bottom};
    FillRect(dc, &column, (HBRUSH)GetStockObject(GRAY_BRUSH));
    RECT right{w->split_x, 0, client.right, client.bottom};
    FillRect(dc, &right, (HBRUSH)GetStockObject(GRAY_BRUSH));
    draw_split_line(dc, w->window, w->split_x, w->grip_y, &w->font);
    for (int y : w->separators)
    {
        HPEN dark = CreatePen(PS_SOLID, 1, 0x404040), light = CreatePen(PS_SOLID, 1, 0xC0C0C0);
        HGDIOBJ old = SelectObject(dc, dark);
        MoveToEx(dc, 0, y - 1, nullptr);
        LineTo(dc, w->split_x - w->font.spacing, y - 1);
        SelectObject(dc, light);
        MoveToEx(dc, 0, y, nullptr);
        LineTo(dc, w->split_x - w->font.spacing, y);
        SelectObject(dc, old);
        DeleteObject(dark);
        DeleteObject(light);
    }
    layout_draw_tabs(w, dc);
    FillRect(dc, &w->area, (HBRUSH)GetStockObject(BLACK_BRUSH));
    layout_draw_rulers(w, dc);
    const pixel_buffer &p = w->preview;
    if (p.type == pixel_type_bilevel)
        draw_bilevel_buffer(dc, &p, w->preview_rect.left, w->preview_rect.top);
    else if (p.type == pixel_type_gray8)
        draw_gray8_buffer(dc, &p, w->preview_rect.left, w->preview_rect.top);
    else if (p.type == pixel_type_rgb24)
    {
        const profile_view profile = get_working_profile(true);
        draw_image_color_managed(dc, &p, w->preview_rect.left, w->preview_rect.top, profile.bytes, profile.size);
    }
    layout_draw_outline(w, dc);
    EndPaint(w->window, &ps);
}

// ---- the crop on the input pane ----

bool layout_overlay_callback(void *data, HWND frame, UINT message, WPARAM wparam, LPARAM lparam);

// The shown panel's crop corners in the pane, when the panes show a panel's image.
bool layout_crop_points(layout_window *w, int *panel, POINT *p0, POINT *p1)
{
    const layout_settings *s = w->ls.s;
    if (current_image != w->ls.img || shown_input < 1 || shown_input > s->nobjects)
        return false;
    *panel = shown_input - 1;
    if (!layout_panel_input(&w->ls, *panel))
        return false;
    const layout_panel *p = &s->panels[*panel];
    *p0 = input_window_point(p->cx0, p->cy0);
    *p1 = input_window_point(p->cx1, p->cy1);
    return true;
}

void layout_draw_crop_outline(layout_window *w, HWND frame, HDC paint_dc)
{
    int panel = 0;
    POINT p0{}, p1{};
    if (w->ls.s->display != 1 && layout_crop_points(w, &panel, &p0, &p1))
        draw_pane_box(frame, paint_dc, p0, p1, &w->font);
}

// The crop keeps its size inside the image.
void layout_keep_crop_inside(int32_t *a, int32_t *b, int32_t size)
{
    if (*a > *b)
        std::swap(*a, *b);
    if (*a < 0)
        *b -= *a, *a = 0;
    if (*b > size - 1)
        *a = std::max(0, *a - (*b - (size - 1))), *b = size - 1;
}

bool layout_overlay_callback(void *data, HWND frame, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto *w = static_cast<layout_window *>(data);
    int panel = 0;
    POINT p0{}, p1{};
    if (!w || !layout_crop_points(w, &panel, &p0, &p1))
        return false;
    if (message == WM_PAINT)
    {
        layout_draw_crop_outline(w, frame, reinterpret_cast<HDC>(wparam));
        return true;
    }
    if (message == WM_MOUSEWHEEL)
        return true;
    const pane_box_event event =
        track_pane_box(&w->crop_drag, frame, message, lparam, &p0, &p1, std::max(1, w->font.text_height * 3 / 4));
    layout_panel *p = &w->ls.s->panels[panel];
    if (event == pane_box_event::released)
    {
        free_pixel_buffer(&p->image_cache);
        free_pixel_buffer(&p->mask_cache);
        layout_update_preview(w, true);
    }
    if (event != pane_box_event::dragged)
        return event != pane_box_event::none;
    const pixel_buffer *in = layout_panel_input(&w->ls, panel);
    double ix = 0, iy = 0;
    map_window_to_input(p0.x, p0.y, &ix, &iy);
    p->cx0 = round_to_int(ix), p->cy0 = round_to_int(iy);
    map_window_to_input(p1.x, p1.y, &ix, &iy);
    p->cx1 = round_to_int(ix), p->cy1 = round_to_int(iy);
    layout_keep_crop_inside(&p->cx0, &p->cx1, in->width);
    layout_keep_crop_inside(&p->cy0, &p->cy1, in->height);
    fit_panel_to_image(&w->ls, panel, false);
    fit_crop_to_panel(&w->ls, panel, w->crop_drag.mode);
    layout_show_size_texts(w);
    call_invalidate_image_panes();
    return true;
}

void layout_take_overlay(layout_window *w)
{
    if (is_current_overlay(layout_overlay_callback))
        return;
    commit_layout_masks(w->ls.img);
    set_overlay(layout_overlay_callback, w, 0);
    set_display_mode(w->ls.img, w->ls.s->display);
    if (window_hooks.set_sync_scroll)
        window_hooks.set_sync_scroll(w->ls.img, false);
    call_invalidate_image_panes();
}

// ---- mouse in the window ----

bool layout_near_grip(layout_window *w, int x, int y)
{
    const int radius = w->font.text_height * 3 / 4;
    return std::abs(x - w->split_x) < radius && std::abs(y - w->grip_y) < radius;
}

void layout_button_down(layout_window *w, int x, int y, bool left)
{
    layout_settings *s = w->ls.s;
    w->press_x = x, w->press_y = y;
    if (layout_current(w) && y >= w->tabs_top && y < w->tabs_bottom && x >= 0 && x < w->split_x - w->font.spacing)
    {
        const int tab = std::clamp(x * 3 / std::max(w->split_x - w->font.spacing, 1), 0, 2);
        if (tab != s->current_tab)
        {
            s->current_tab = tab;
            layout_show_pages(w);
        }
        return;
    }
    if (layout_near_grip(w, x, y))
    {
        w->drag_state = 2;
        SetCapture(w->window);
        SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
        return;
    }
    const layout_preview_rect &r = w->preview_rect;
    const bool inside = x >= r.left && x < r.left + r.width && y >= r.top && y < r.top + r.height;
    const int radius = w->font.text_height * 3 / 4;
    int handle = inside && layout_current(w) ? layout_panel_handle_at(&w->ls, &r, s->curobject, x, y, radius) : -1;
    if (handle < 0)
    {
        w->drag_state = -1;
        const int hit = find_layout_panel_at(s, &r, x, y);
        if (hit < 0)
        {
            if (s->curobject >= 0)
                layout_select(w, -1, true);
            layout_show_size_texts(w);
            return;
        }
        if (hit != s->curobject)
            layout_select(w, hit, true);
        if (!left)
            return;
        handle = layout_panel_handle_at(&w->ls, &r, hit, x, y, radius);
        if (handle < 0)
            return;
    }
    if (!left)
        return;
    const layout_panel *p = &s->panels[s->curobject];
    w->drag_state = 1;
    w->drag_handle = handle;
    w->press_corners[0] = p->dx0, w->press_corners[1] = p->dy0, w->press_corners[2] = p->dx1,
    w->press_corners[3] = p->dy1;
    SetCapture(w->window);
}

void layout_lay_out(layout_window *w);

void layout_mouse_move(layout_window *w, int x, int y)
{
    if (w->drag_state == 2)
    {
        RECT client;
        GetClientRect(w->window, &client);
        const int sp = w->font.spacing;
        w->split_x = std::clamp(x, w->column_width + 2 * sp,
                                std::max(w->column_width + 2 * sp, int(client.right) - w->font.wide_field_width - 2 * sp));
        InvalidateRect(w->window, nullptr, FALSE);
        return;
    }
    if (layout_near_grip(w, x, y))
        SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
    if (w->drag_state != 1 || !layout_current(w))
        return;
    drag_layout_panel(&w->ls, &w->preview_rect, w->ls.s->curobject, w->drag_handle, w->press_corners, w->press_x,
                      w->press_y, x, y);
    layout_show_size_texts(w);
    InvalidateRect(w->window, &w->area, FALSE);
}

void layout_button_up(layout_window *w)
{
    if (w->drag_state == 2)
        layout_lay_out(w);
    else if (w->drag_state == 1)
    {
        layout_update_preview(w, true);
        call_invalidate_image_panes();
    }
    w->drag_state = -1;
    ReleaseCapture();
}

// ---- building the window ----

HWND layout_static(layout_window *w, int x, int y, const char16_t *text, int width, int id = 0)
{
    HWND h = CreateWindowExW(0, u"STATIC", text, WS_CHILD | WS_VISIBLE, x, y,
                             width > 0 ? width : get_text_width(text, w->window, &w->font), w->font.button_size,
                             w->window, (HMENU)(intptr_t)id, nullptr, nullptr);
    SendMessageW(h, WM_SETFONT, (WPARAM)w->font.font, 0);
    return h;
}

HWND layout_edit(layout_window *w, int x, int y, int width, int height, int id, DWORD style = ES_AUTOHSCROLL)
{
    HWND h = CreateWindowExW(WS_EX_CLIENTEDGE, u"EDIT", u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, x, y, width,
                             height, w->window, (HMENU)(intptr_t)id, nullptr, nullptr);
    SendMessageW(h, WM_SETFONT, (WPARAM)w->font.font, 0);
    return h;
}

HWND layout_button(layout_window *w, int x, int y, const char16_t *text, int id)
{
    HWND h = CreateWindowExW(0, u"BUTTON", text, WS_CHILD | WS_VISIBLE, x, y,
                             get_text_width(text, w->window, &w->font) + 2 * w->font.spacing, w->font.button_size,
                             w->window, (HMENU)(intptr_t)id, nullptr, nullptr);
    SendMessageW(h, WM_SETFONT, (WPARAM)w->font.font, 0);
    return h;
}

int layout_right_of(layout_window *w, HWND control)
{
    RECT r{};
    GetWindowRect(control, &r);
    POINT q{r.right, r.bottom};
    ScreenToClient(w->window, &q);
    return int(q.x);
}

int layout_bottom_of(layout_window *w, HWND control)
{
    RECT r{};
    GetWindowRect(control, &r);
    POINT q{r.right, r.bottom};
    ScreenToClient(w->window, &q);
    return int(q.y);
}

// Builds the Background, Text and Border pages from y; returns the bottom of the tallest.
int layout_create_pages(layout_window *w, int y0, int *right)
{
    HWND window = w->window;
    image *img = w->ls.img;
    const int sp = w->font.spacing, bs = w->font.button_size, x = sp;
    auto keep = [&](int page, HWND h)
    {
        w->pages[page].push_back(h);
        *right = std::max(*right, layout_right_of(w, h));
        return h;
    };
    int y = y0, bottom = y0;
    keep(0, w->type = create_popup_list(x, y, window, 0, u"Panel:\0Color/Image\0Transparent\0\u0001", layout_type_id));
    y += bs + sp;
    keep(0, w->panel_image = create_image_select(x, y, window, img, u"Color/Image:", u"Panel Color", 255, 255, 255,
                                                 layout_panel_image_id, 1, 62, -1, -1, img, 0, nullptr));
    y += bs + sp;
    w->amount = create_amount_control(x, y, w->column_width - sp, window, layout_amount_id, &w->ls.s->panels[0].amount);
    w->pages[0].push_back(w->amount);
    y = layout_bottom_of(w, w->amount) + sp;
    HWND orientation_label = keep(0, layout_static(w, x, y, u"Orientation:", 0));
    static const char16_t *const turn_names[] = {u"Up.bmp", u"Right.bmp", u"Left.bmp", u"Down.bmp"};
    static const char16_t *const turn_tips[] = {u"Normal Orientation", u"Rotate 90 degrees clockwise",
                                                u"Rotate 90 degrees counter clockwise", u"Rotate 180 degrees"};
    keep(0, w->orientation = create_image_bar(layout_right_of(w, orientation_label) + sp, y, image_bar_radio, bs, 4, 1,
                                              turn_names, turn_tips, window, layout_orientation_id));
    y += bs + sp;
    keep(0, w->proportions = create_popup_list(x, y, window, 1,
                                               u"\0Fill panel\0Fit in panel\0Panel matches image dimensions\0"
                                               u"Panel matches image size in pixels\0Fit panel - scale to dimensions\0"
                                               u"Fit panel - scale 1:1\0\u0001",
                                               layout_proportions_id));
    y += bs + sp;
    bottom = std::max(bottom, y);

    // The Text page.
    y = y0;
    const int column_right = w->column_width;
    keep(1, w->text_label = layout_static(w, x, y, u"Text:", 0));
    const int unicode_width = get_text_width(u"Unicode...", window, &w->font) + 2 * sp;
    const int macro_width = get_text_width(u"Macro...", window, &w->font) + 2 * sp;
    keep(1, w->symbol = layout_button(w, column_right - unicode_width, y, u"Unicode...", layout_symbol_id));
    keep(1, w->macro = layout_button(w, column_right - unicode_width - sp - macro_width, y, u"Macro...",
                                     layout_macro_id));
    y += bs + sp;
    keep(1, w->fields[field_text] = layout_edit(w, x, y, column_right - x, 5 * w->font.line_height, layout_text_id,
                                                ES_MULTILINE | ES_WANTRETURN | WS_VSCROLL));
    y += 5 * w->font.line_height + sp;
    keep(1, w->font_select = create_font_select(x, y, window, u"Font:", u"Arial", layout_font_id));
    y += bs + sp;
    static const char16_t *const style_names[] = {u"Bold.bmp", u"Italic.bmp"};
    static const char16_t *const style_tips[] = {u"Bold", u"Italic"};
    keep(1, w->style = create_image_bar(x, y, image_bar_toggle, bs, 2, 1, style_names, style_tips, window,
                                        layout_style_id));
    HWND size_label = keep(1, layout_static(w, x + 2 * bs + 2 * sp, y, u"Font Size: ", 0));
    keep(1, w->fields[field_font_size] = layout_edit(w, layout_right_of(w, size_label), y,
                                                     get_text_width(u"999.999", window, &w->font) + 2 * sp, bs,
                                                     layout_font_size_id));
    y += bs + sp;
    keep(1, w->text_color = create_color_swatch(x, y, window, u"Color:", u"Text Color", 0, 0, 0, layout_text_color_id,
                                                1, 0));
    y += bs + sp;
    keep(1, w->spacing_text = layout_static(w, x, y, u"Line Spacing: 1", column_right - x));
    y += bs;
    keep(1, w->spacing = create_slider(x, y, column_right - x, window, layout_spacing_id));
    y += bs + sp;
    keep(1, w->alignment = create_popup_list(x, y, window, 4,
                                             u"Alignment:\0Top Left\0Top Center\0Top Right\0Middle Left\0"
                                             u"Middle Center\0Middle Right\0Bottom Left\0Bottom Center\0"
                                             u"Bottom Right\0\u0001",
                                             layout_alignment_id));
    y += bs + sp;
    keep(1, w->offset_text = layout_static(w, x, y, u"Offset: 0.5", column_right - x));
    y += bs;
    keep(1, w->offset = create_slider(x, y, column_right - x, window, layout_offset_id));
    y += bs + sp;
    bottom = std::max(bottom, y);

    // The Border page.
    y = y0;
    HWND border_label = keep(2, layout_static(w, x, y, u"Border Width: ", 0));
    keep(2, w->fields[field_border] = layout_edit(w, layout_right_of(w, border_label), y,
                                                  get_text_width(u"999.999", window, &w->font) + 2 * sp, bs,
                                                  layout_border_id));
    y += bs + sp;
    keep(2, w->border_color = create_color_swatch(x, y, window, u"Border Color:", u"Border Color", 255, 255, 255,
                                                  layout_border_color_id, 1, 0));
    y += bs + sp;
    return std::max(bottom, y);
}

void layout_create_controls(layout_window *w)
{
    HWND window = w->window;
    init_ui_font(window, &w->font);
    const int sp = w->font.spacing, bs = w->font.button_size;
    HWND cancel = nullptr, ok = nullptr, apply = nullptr, help = nullptr, settings = nullptr;
    int x = create_button_row(sp, sp, window, &cancel, &ok, batch_running ? nullptr : &apply, &help, &settings,
                              &w->display_bar, w->ls.s->display, nullptr, -1, true, nullptr, nullptr, -1, &w->font);
    static const char16_t *const names[] = {u"Plus.bmp",  u"Minus.bmp", u"Move to Back.bmp", u"Move to Front.bmp",
                                            u"Collapse.bmp", u"Reflect Horizontal.bmp", u"Reflect Vertical.bmp",
                                            u"Fit.bmp",  u"Grid.bmp"};
    static const char16_t *const tips[] = {u"Add new panel",          u"Remove current panel",
                                           u"Send panel back one level", u"Bring panel forward one level",
                                           u"Cycle through panels",   u"Center panel horizontally",
                                           u"Center panel vertically", u"Shrink panel to match image",
                                           u"Create grid layout"};
    w->panel_bar = create_image_bar(x, sp, image_bar_plain, bs, 9, 1, names, tips, window, layout_panel_bar_id);
    int right = layout_right_of(w, w->panel_bar);
    int y = 2 * sp + bs;

    // Page size, units and resolution.
    const int page_width = get_text_width(u"999999", window, &w->font) + 2 * sp;
    HWND size_label = layout_static(w, sp, y, u"Size: ", 0);
    w->fields[field_width] = layout_edit(w, layout_right_of(w, size_label), y, page_width, bs, layout_width_id);
    HWND by = layout_static(w, layout_right_of(w, w->fields[field_width]) + sp / 2, y, u"X", 0);
    w->fields[field_height] = layout_edit(w, layout_right_of(w, by) + sp / 2, y, page_width, bs, layout_height_id);
    w->units = create_popup_list(layout_right_of(w, w->fields[field_height]) + sp, y, window, w->ls.s->units,
                                 u"\0pixels\0in\0cm\0mm\0\u0001", layout_units_id);
    HWND at = layout_static(w, layout_right_of(w, w->units) + sp, y, u"@", 0);
    w->fields[field_dpi] = layout_edit(w, layout_right_of(w, at) + sp / 2, y, page_width, bs, layout_dpi_id);
    HWND dpi = layout_static(w, layout_right_of(w, w->fields[field_dpi]) + sp / 2, y, u"dpi", 0);
    right = std::max(right, layout_right_of(w, dpi));
    y += bs + sp;
    HWND snap_label = layout_static(w, sp, y, u"Snap Grid: ", 0);
    w->fields[field_snap] = layout_edit(w, layout_right_of(w, snap_label), y, page_width, bs, layout_snap_id);
    HWND grid_label = layout_static(w, layout_right_of(w, w->fields[field_snap]) + 3 * sp, y, u"Display Grid: ", 0);
    w->fields[field_grid] = layout_edit(w, layout_right_of(w, grid_label), y, page_width, bs, layout_grid_id);
    right = std::max(right, layout_right_of(w, w->fields[field_grid]));
    w->column_width = right;
    y += bs + sp;
    w->separators[0] = y - sp / 2;

    // Background and description.
    image *img = w->ls.img;
    const layout_settings *s = w->ls.s;
    w->background = create_image_select(sp, y, window, img, u"Background:", u"Background Color", s->bg_color[0],
                                        s->bg_color[1], s->bg_color[2], layout_background_id, 1, 62, -1, -1, img, 0,
                                        nullptr);
    right = std::max(right, layout_right_of(w, w->background));
    y += bs + sp;
    w->scale_text = layout_static(w, sp, y, u"Scale Factor: 100%", right - sp, layout_scale_text_id);
    y += bs;
    w->scale = create_slider(sp, y, right - sp, window, layout_scale_id);
    y += bs + sp;
    layout_static(w, sp, y, u"Description:", 0);
    y += bs;
    w->description = layout_edit(w, sp, y, right - sp, 3 * w->font.line_height,
                                 layout_description_id, ES_MULTILINE | ES_WANTRETURN | WS_VSCROLL);
    y += 3 * w->font.line_height + sp;
    w->separators[1] = y - sp / 2;

    // The panel's size and corners.
    w->size_text = layout_static(w, sp, y, u"", right - 2 * sp - bs, layout_size_text_id);
    static const char16_t *const size_names[] = {u"Edit.bmp"};
    static const char16_t *const size_tips[] = {u"Enter Panel Size and Location"};
    w->size_button =
        create_image_bar(right - bs, y, image_bar_plain, bs, 1, 1, size_names, size_tips, window, layout_size_button_id);
    y += bs + sp / 2;
    const int corner_width = std::max(get_text_width(u"Lower Left Corner: 9999.999x999.999", window, &w->font),
                                      get_text_width(u"Upper Right Corner: 9999.999x999.999", window, &w->font));
    w->lower_text = layout_static(w, sp, y, u"", corner_width, layout_corner_text_id);
    y += bs;
    w->upper_text = layout_static(w, sp, y, u"", corner_width, layout_upper_corner_text_id);
    right = std::max(right, sp + corner_width);
    w->column_width = right;
    y += bs + sp;
    w->separators[2] = y - sp / 2;

    const int pages_bottom = layout_create_pages(w, y, &right);
    w->column_width = right;
    w->tabs_top = pages_bottom;
    w->tabs_bottom = pages_bottom + w->font.line_height + sp;
    w->split_x = w->column_width + 2 * sp;
    static const char16_t *const run_names[] = {u"Run.bmp"};
    static const char16_t *const run_tips[] = {u"Compute entire output image"};
    w->run_bar = create_image_bar(w->split_x + sp, sp, image_bar_plain, bs, 1, 1, run_names, run_tips, window,
                                  layout_run_id);
    const int client_width = w->split_x + 2 * sp + w->font.wide_field_width;
    const int client_height = w->tabs_bottom + sp;
    const SIZE outer = size_window_to_client(window, client_width, client_height);
    w->min_width = int(outer.cx), w->min_height = int(outer.cy);
}

// Places what follows the splitter: the stretched controls, Run and the preview area.
void layout_lay_out(layout_window *w)
{
    RECT client;
    GetClientRect(w->window, &client);
    const int sp = w->font.spacing, bs = w->font.button_size;
    w->grip_y = int(client.bottom) / 2;
    w->split_x = std::max(w->split_x, w->column_width + 2 * sp);
    const int stretched = w->split_x - 2 * sp;
    for (HWND h : {w->scale, w->description, w->amount, w->fields[field_text], w->spacing, w->offset, w->scale_text,
                   w->spacing_text, w->offset_text})
    {
        RECT r{};
        GetWindowRect(h, &r);
        POINT q{r.left, r.top};
        ScreenToClient(w->window, &q);
        SetWindowPos(h, nullptr, 0, 0, stretched - int(q.x) + sp, int(r.bottom - r.top),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    SetWindowPos(w->run_bar, nullptr, w->split_x + sp, sp, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    w->area = {w->split_x + sp, 2 * sp + bs, std::max<LONG>(client.right - sp, w->split_x + 2 * sp + 2),
               std::max<LONG>(client.bottom - sp, 2 * sp + bs + 2)};
    for (int i = 0; i < w->ls.s->nobjects; i++)
        empty_panel_caches(&w->ls.s->panels[i]);
    InvalidateRect(w->window, nullptr, FALSE);
    layout_update_preview(w, false);
    w->drag_state = -1;
    ReleaseCapture();
}

// ---- OK, Apply, Cancel, Run ----

void layout_run(layout_window *w)
{
    layout_apply_pending_fields(w);
    set_image_bypass(w->ls.img, 0);
    if (w->out_of_date)
        layout_compute_output(w);
    notify_image_changed(w->ls.img, true);
    layout_serialize(w);
    layout_set_display(w, 1);
    call_refresh_current_display();
    call_invalidate_image_panes();
}

void layout_confirm(layout_window *w, bool apply)
{
    image *img = w->ls.img;
    commit_layout_masks(img);
    layout_apply_pending_fields(w);
    layout_serialize(w);
    append_mask_settings(img, false);
    if (img->command_line)
        save_settings_file(img->command_line, u"Previous", u"Layout", u".layout", nullptr);
    layout_serialize(w);
    set_image_bypass(img, 0);
    if (w->out_of_date || !has_pixels(&img->output))
        layout_compute_output(w);
    notify_image_changed(img, true);
    select_image(img);
    recompute_downstream(img);
    if (apply)
    {
        close_mask_windows(img);
        w->applied = true;
        // A new image stays after Apply: Cancel then goes back to what was applied.
        if (w->made)
        {
            free_settings_snapshot(&w->snapshot);
            take_settings_snapshot(&w->snapshot, img);
        }
        w->made = false;
        return;
    }
    DestroyWindow(w->window);
}

void layout_cancel(layout_window *w)
{
    image *img = w->ls.img;
    if (w->made)
    {
        DestroyWindow(w->window);
        delete_image_subtree(img);
        return;
    }
    layout_set_display(w, 1);
    const snapshot_restore restored = restore_settings_snapshot(&w->snapshot, img);
    if (restored == snapshot_restore::kept)
        return;
    if (restored == snapshot_restore::restored)
    {
        // The page is computed from the restored line and inputs, the line left as it was.
        close_mask_windows(img);
        arg_list args;
        split_args(&args, img->command_line ? img->command_line : u"layout 0");
        img->failed = run_layout(nullptr, img, args.count, args.tokens);
        free_args(&args);
        notify_image_changed(img, true);
        call_refresh_current_display();
        if (w->applied)
            recompute_downstream(img);
        if (frame_window)
            InvalidateRect(frame_window, nullptr, FALSE);
    }
    DestroyWindow(w->window);
}

void layout_destroy(layout_window *w, HWND window)
{
    remove_popup_window(window);
    layout_close_pickers(w);
    for (int f = 0; f < layout_field_count; f++)
        layout_kill_timer(w, f);
    if (is_current_overlay(layout_overlay_callback))
        clear_overlay();
    image *img = w->ls.img;
    if (img && img->window == window)
    {
        img->window = nullptr;
        close_mask_windows(img);
        select_image_input(img, -1);
    }
    delete_gdi_object(&w->font.font);
    free_pixel_buffer(&w->preview);
    free_settings_snapshot(&w->snapshot);
    free_layout_panels(w->ls.s);
    std::free(w->ls.s);
    delete w;
    SetWindowLongPtrW(window, 0, 0);
}

void layout_create(layout_window *w, HWND window)
{
    w->window = window;
    w->drag_state = -1;
    layout_create_controls(w);
    set_overlay(layout_overlay_callback, w, 0);
    fit_all_panels(&w->ls);
    layout_lay_out(w);
    layout_show_settings(w);
    layout_update_preview(w, false);
    if (w->made || batch_running || w->ls.img->failed || !has_pixels(&w->ls.img->output))
        layout_compute_output(w);
    notify_image_changed(w->ls.img, true);
    select_image(w->ls.img);
    set_display_mode(w->ls.img, w->ls.s->display);
    w->out_of_date = false;
    set_run_button_state(w->run_bar, true);
}

bool layout_command(layout_window *w, WPARAM wparam)
{
    const int id = LOWORD(wparam), code = HIWORD(wparam);
    for (int f = 0; f < layout_field_count; f++)
        if (id == layout_field_ids[f] && code == EN_UPDATE)
        {
            layout_field_edited(w, f);
            return true;
        }
    if (id == IDOK)
        layout_confirm(w, false);
    else if (id == button_apply)
        layout_confirm(w, true);
    else if (id == IDCANCEL)
        layout_cancel(w);
    else if (id == layout_symbol_id && layout_current(w))
    {
        disable_popup_windows();
        open_insert_symbol_chart(w->window, w->fields[field_text], layout_current(w)->font_name);
        enable_popup_windows();
        if (layout_panel *p = layout_current(w))
            free_pixel_buffer(&p->text_cache);
        layout_update_preview(w, true);
    }
    else if (id == layout_macro_id && layout_current(w))
        layout_macro_menu(w);
    else if (code == 0 && id >= menu_reset && id <= menu_reset_placement)
        layout_settings_command(w, id);
    return true;
}

bool layout_bar_click(layout_window *w, int id, int button)
{
    switch (id)
    {
    case layout_panel_bar_id: layout_panel_command(w, button); return true;
    case layout_size_button_id:
    {
        if (!layout_current(w))
            return true;
        disable_popup_windows();
        const int result = open_panel_size_dialog(w->window, &w->ls);
        enable_popup_windows();
        if (result == 1)
        {
            fit_crop_to_panel(&w->ls, w->ls.s->curobject, 5);
            layout_update_preview(w, true);
            layout_show_size_texts(w);
            call_invalidate_image_panes();
        }
        return true;
    }
    case layout_run_id: layout_run(w); return true;
    case layout_orientation_id: layout_orientation_changed(w, button); return true;
    case layout_style_id:
        if (layout_panel *p = layout_current(w))
        {
            (button == 0 ? p->bold : p->italic) ^= 1;
            free_pixel_buffer(&p->text_cache);
            layout_update_preview(w, true);
        }
        return true;
    case button_help: show_help_topic(1120); return true;
    case button_settings: layout_show_settings_menu(w); return true;
    case button_display_mode:
        w->ls.s->display = get_image_bar_first_down(w->display_bar);
        if (w->ls.s->display == 1)
            select_image_input(w->ls.img, -1);
        set_display_mode(w->ls.img, w->ls.s->display);
        if (w->ls.s->display != 0 && w->ls.img->stale)
            layout_compute_output(w);
        call_invalidate_image_panes();
        return true;
    default: return false;
    }
}

// ---- messages from the image tree and the screen ----

// The input as it now stands: the preview follows a stale image and the display mode.
void layout_input_changed(layout_window *w)
{
    if (w->ls.img->stale)
        layout_update_preview(w, false);
    if (batch_running)
        call_refresh_current_display();
    set_display_mode(w->ls.img, w->ls.s->display);
    select_image_bar_button(w->display_bar, w->ls.s->display);
    call_invalidate_image_panes();
}

// A panel's image was recomputed: its scaled copies go, the line is read again and the page is
// computed anew.
void layout_input_replaced(layout_window *w)
{
    arg_list args;
    split_args(&args, w->ls.img->command_line ? w->ls.img->command_line : u"");
    if (args.count > 0)
        parse_layout_args(args.count, args.tokens, &w->ls);
    free_args(&args);
    for (int i = 0; i < w->ls.s->nobjects; i++)
        empty_panel_caches(&w->ls.s->panels[i]);
    layout_show_page_fields(w);
    w->ls.img->stale = 1;
    check_panels_after_resize(&w->ls);
    layout_input_changed(w);
    w->out_of_date = true;
    layout_run(w);
}

// The panes show extra input k: its panel becomes the current one.
void layout_input_shown(layout_window *w)
{
    const int k = shown_input;
    if (current_image != w->ls.img || k < 1 || k > w->ls.s->nobjects || k - 1 == w->ls.s->curobject)
        return;
    layout_select(w, k - 1, true);
    call_refresh_current_display();
}

BOOL layout_destroy_control(HWND child, LPARAM)
{
    DestroyWindow(child);
    return TRUE;
}

// A new monitor density: the font and every control made again, the window sized to them.
void layout_rebuild_for_dpi(layout_window *w, const RECT *suggested)
{
    HWND window = w->window;
    layout_apply_pending_fields(w);
    layout_serialize(w);
    layout_close_pickers(w);
    SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                 suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
    EnumChildWindows(window, layout_destroy_control, 0);
    for (std::vector<HWND> &page : w->pages)
        page.clear();
    delete_gdi_object(&w->font.font);
    const int split = w->split_x;
    layout_create_controls(w);
    w->split_x = std::max(split, w->split_x);
    RECT r{};
    GetWindowRect(window, &r);
    int x = int(r.left), y = int(r.top);
    if (window_hooks.fit_popup_on_monitor)
        window_hooks.fit_popup_on_monitor(window, int(r.right - r.left), int(r.bottom - r.top), &x, &y);
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    layout_show_settings(w);
    const bool dragging_splitter = w->drag_state == 2;
    layout_lay_out(w);
    layout_update_preview(w, !dragging_splitter);
}

LRESULT layout_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    layout_window *w = layout_window_of(window);
    if (message == WM_CREATE)
    {
        w = reinterpret_cast<layout_window *>(reinterpret_cast<CREATESTRUCTW *>(lparam)->lpCreateParams);
        SetWindowLongPtrW(window, 0, reinterpret_cast<LONG_PTR>(w));
        layout_create(w, window);
        return 0;
    }
    if (!w)
        return DefWindowProcW(window, message, wparam, lparam);
    if (message == control_clicked_message || message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN ||
        message == WM_NCLBUTTONDOWN)
        layout_take_overlay(w);
    switch (message)
    {
    case WM_SIZE: layout_lay_out(w); return 0;
    case WM_PAINT: layout_paint(w); return 0;
    case WM_CTLCOLORSTATIC:
        // Labels on the window's gray.
        SetTextColor((HDC)wparam, 0);
        SetBkColor((HDC)wparam, 0x808080);
        return (LRESULT)GetStockObject(GRAY_BRUSH);
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        layout_button_down(w, (int16_t)LOWORD(lparam), (int16_t)HIWORD(lparam), message == WM_LBUTTONDOWN);
        return 0;
    case WM_MOUSEMOVE: layout_mouse_move(w, (int16_t)LOWORD(lparam), (int16_t)HIWORD(lparam)); return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: layout_button_up(w); return 0;
    case WM_TIMER:
        for (int f = 0; f < layout_field_count; f++)
            if (int(wparam) == layout_timer_ids[f])
            {
                layout_kill_timer(w, f);
                layout_apply_field(w, f, true);
            }
        return 0;
    case WM_COMMAND: layout_command(w, wparam); return 0;
    case WM_CLOSE: layout_cancel(w); return 0;
    case WM_DESTROY: layout_destroy(w, window); return 0;
    case WM_GETMINMAXINFO:
    {
        auto *info = reinterpret_cast<MINMAXINFO *>(lparam);
        info->ptMinTrackSize.x = w->min_width;
        info->ptMinTrackSize.y = w->min_height;
        return 0;
    }
    case WM_DPICHANGED: layout_rebuild_for_dpi(w, reinterpret_cast<const RECT *>(lparam)); return 0;
    default: break;
    }
    if (message == input_replaced_message)
    {
        layout_input_replaced(w);
        return 0;
    }
    if (message == input_changed_message)
    {
        layout_input_changed(w);
        return 0;
    }
    if (message == layout_changed_message)
    {
        layout_input_shown(w);
        return 0;
    }
    if (message == image_bar_click_message && layout_bar_click(w, int(wparam), int(lparam)))
        return 0;
    if (message == tab_next_field_message || message == tab_previous_field_message)
    {
        layout_apply_pending_fields(w);
        focus_next_field(window, layout_tab_order, int(std::size(layout_tab_order)), int(wparam),
                         message == tab_next_field_message);
        return 0;
    }
    if (message == input_removed_message)
    {
        const int k = int(wparam);
        if (k == 0)
        {
            set_image_select_choice(w->background, w->ls.s->bg_color[0], w->ls.s->bg_color[1], w->ls.s->bg_color[2],
                                    nullptr);
            apply_input_change(window, w->ls.img, 0, true);
            layout_update_preview(w, true);
            call_invalidate_browser(false);
        }
        else if (k >= 1 && k <= w->ls.s->nobjects)
        {
            const layout_panel *p = &w->ls.s->panels[k - 1];
            if (k - 1 == w->ls.s->curobject)
                set_image_select_choice(w->panel_image, p->object_color[0], p->object_color[1], p->object_color[2],
                                        nullptr);
            layout_panel_image_changed(w, k - 1);
        }
        return 0;
    }
    if (message == set_display_mode_message && int(lparam) != w->ls.s->display)
    {
        w->ls.s->display = int32_t(lparam);
        set_display_mode(w->ls.img, w->ls.s->display);
        if (w->ls.img->stale)
            layout_compute_output(w);
        select_image_bar_button(w->display_bar, w->ls.s->display);
        return 0;
    }
    if (message == toggle_display_message)
    {
        commit_layout_masks(w->ls.img);
        layout_set_display(w, w->ls.s->display == 0 ? 1 : 0);
        if (w->ls.s->display == 1 && w->ls.img->stale)
        {
            layout_compute_output(w);
            call_refresh_current_display();
        }
        return 0;
    }
    if (message == mask_changed_message && layout_current(w) && reinterpret_cast<image *>(wparam) == w->ls.img &&
        int(lparam) == w->ls.s->curobject)
        return SendMessageW(w->amount, message, wparam, lparam);
    if (message == image_deselected_message)
    {
        close_mask_windows(w->ls.img);
        layout_close_pickers(w);
        return 0;
    }
    if (layout_control_message(w, message, wparam, lparam))
        return 0;
    return DefWindowProcW(window, message, wparam, lparam);
}

// The open entry: a new layout image (no arguments) or the given one edited again.
uint8_t open_layout(image *img, int count, char16_t **args)
{
    WNDCLASSW wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = layout_window_proc;
    wc.cbWndExtra = 8;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = (HBRUSH)GetStockObject(GRAY_BRUSH);
    wc.lpszClassName = u"layout";
    RegisterClassW(&wc);

    layout_window *w = new layout_window{};
    w->ls.s = static_cast<layout_settings *>(std::calloc(1, sizeof(layout_settings)));
    if (!w->ls.s)
    {
        delete w;
        return 1;
    }
    if (count > 0 && img)
    {
        w->ls.img = img;
        img->editing = 1;
        take_settings_snapshot(&w->snapshot, img);
    }
    else
    {
        if (create_top_level_image(&w->ls.img, 0, 0, layout_max_panels, layout_input_count, bypass_top_level,
                                   u"Layout"))
        {
            std::free(w->ls.s);
            delete w;
            return 1;
        }
        w->made = true;
        w->ls.img->editing = 0;
    }
    if (confirm_size_dependents(w->ls.img))
    {
        if (w->made)
            delete_image_subtree(w->ls.img);
        free_settings_snapshot(&w->snapshot);
        std::free(w->ls.s);
        delete w;
        return 0;
    }
    w->ls.output = &w->ls.img->output;
    set_fresh_layout_panels(&w->ls);
    load_layout_settings(&w->ls, count, args);
    HWND window = CreateWindowExW(WS_EX_APPWINDOW, u"layout", u"Layout", WS_POPUP | WS_VISIBLE | WS_OVERLAPPEDWINDOW,
                                  100, 100, 100, 100, frame_window, nullptr, nullptr, w);
    if (!window)
    {
        // Without WM_CREATE the window never took the record.
        if (!w->window)
        {
            if (w->made)
                delete_image_subtree(w->ls.img);
            free_settings_snapshot(&w->snapshot);
            free_layout_panels(w->ls.s);
            std::free(w->ls.s);
            delete w;
        }
        return 1;
    }
    w->ls.img->window = window;
    add_popup_window(window);
    return 0;
}

} // namespace

bool get_layout_preview_rect(HWND window, layout_preview_rect *rect)
{
    const layout_window *w = layout_window_of(window);
    if (!w || w->window != window)
        return false;
    *rect = w->preview_rect;
    return true;
}

TRANSFORMATION_DESCRIPTOR(layout) = {.menu_id = menu_layout,
                                     .menu_title = u"Layout",
                                     .run = run_layout,
                                     .open = open_layout,
                                     .command = u"layout",
                                     .mask_count = layout_max_panels,
                                     .extra_input_count = layout_input_count};
