// The Frame window's own parts.  Left of a divider: the show toggles, the units and five tab
// pages (Image, Inner, Outer, Frame, Wall) chosen by a strip of tabs or by a click on the
// preview; right of it the Run button and a preview of the whole framed output with rulers.
// Every change renders only the preview; the full output waits for Run, OK, Apply or a display
// switch, and typed lengths wait for the text delay.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "color/color_convert.h"
#include "color/color_settings.h"
#include "controls/color_swatch.h"
#include "controls/control_messages.h"
#include "controls/field_focus.h"
#include "controls/image_bar.h"
#include "controls/image_select.h"
#include "controls/popup_list.h"
#include "controls/slider.h"
#include "display/pane_hooks.h"
#include "foundation/format_text.h"
#include "foundation/numeric_kernels.h"
#include "foundation/pixel_math.h"
#include "foundation/preferences.h"
#include "framework/run_entry.h"
#include "image/buffer_drawing.h"
#include "image/image_record.h"
#include "image/current_image.h"
#include "image/image_tree.h"
#include "image/tree_hooks.h"
#include "platform/win/win.h"
#include "transformations/color/image_conversion.h"
#include "transformations/control_rows.h"
#include "transformations/geometry/pane_overlay.h"
#include "transformations/overlays/box_overlay.h"
#include "transformations/overlays/frame_core.h"
#include "transformations/overlays/frame_window.h"
#include "transformations/split_preview.h"
#include "transformations/transformation_window.h"

namespace
{

// Builds the Frame window's controls, turns their messages into changes of frame_settings and
// draws the preview. Typed text passes through a timer to flush_frame_fields; lists, swatches,
// sliders and toggles arrive in frame_control_message. Changes to the framing end in
// frame_changed, which lays out, rewrites the fields, serializes and calls render_frame_preview.
// The handles and drag state live in a frame_window_state held by w->own from
// create_frame_controls to WM_DESTROY, and the handlers return early without it. Painting records
// where the preview lies, and hit tests on the layers rely on that.
constexpr UINT_PTR frame_edit_timer = 300;
constexpr int frame_show_bar_id = 109, frame_units_id = 107, frame_run_id = 110;
constexpr int frame_menu_reset_crop = 250, frame_menu_rulers = 251, frame_menu_print = 252;
constexpr int frame_tab_count = 5;

// The 22 fields in the order read_frame_fields reads their texts.
constexpr int frame_field_ids[frame_field_count] = {104, 105, 168, 108, 122, 123, 124, 125, 129, 161, 142,
                                                    143, 144, 145, 149, 162, 163, 164, 182, 183, 184, 201};
// Tab orders of the fields on each page.
constexpr int frame_tab_order_image[] = {104, 105, 168, 108, 161, 162, 164, 163};
// The order follows the rows on the page: thickness, left, right, then bottom before top, because
// Bottom stands in the left column.
constexpr int frame_tab_order_inner[] = {129, 122, 123, 125, 124};
constexpr int frame_tab_order_outer[] = {149, 142, 143, 145, 144};
constexpr int frame_tab_order_frame[] = {182, 183, 184};

// The handles of one mat page. Index 0 of the array of these is the inner mat and 1 the outer,
// matching the extra inputs 0 and 1.
struct frame_mat_controls
{
    HWND opening, bevel, borders, select, tint, bevel_mode, bevel_swatch, texture, scale_text, scale_slider;
};

// Created zeroed, so each handle is null until its control is made. It outlives a rebuild of the
// controls and is deleted on WM_DESTROY.
struct frame_window_state
{
    HWND show_bar, units_list, run_bar;
    HWND fields[frame_field_count];
    // Set while the code itself writes a field. The edit control sends EN_CHANGE from within
    // SetWindowTextW, and without this mark each refresh would start the typing delay.
    uint8_t ignore_change[frame_field_count];
    // The controls of each tab page, so that switching tabs can show one group and hide the
    // others.
    std::vector<HWND> pages[frame_tab_count];
    HWND size_list, border_list, border_swatch, image_width_text, image_height_text;
    frame_mat_controls mats[2];
    HWND style_list, frame_select, frame_tint, tile_list, frame_scale_text, frame_scale_slider;
    HWND wall_swatch, light_type, light_intensity;
    // Set by a keystroke and cleared by flush_frame_fields; while it is 1 the fields may hold text
    // that the settings do not have yet.
    uint8_t timer_pending;
    RECT preview_rect, tab_rect;
    // preview_x and preview_y are the window position of the preview's top left pixel.
    // paint_frame_window sets them, and the rulers and frame_tab_at read them.
    int32_t page_top, divider_x, preview_x, preview_y, panel_width;
    // The preview converted to monitor colours, made when first painted and emptied by each
    // preview rendering.
    pixel_buffer preview_monitor;
    // The crop drag on the input pane: its handle (-1 none), and the mouse and corners at the
    // press in input pixels.
    int32_t crop_handle;
    POINT crop_press, crop_press0, crop_press1;
    // 1 from a press on the divider to the release of the button, while the window holds the mouse
    // capture.
    uint8_t divider_drag;
};

// Null before the controls are created and after WM_DESTROY, so callers that can run at those
// times must test it.
frame_window_state *frame_window_of(const transformation_window *w)
{
    return static_cast<frame_window_state *>(w->own);
}

frame_settings *frame_settings_in(const transformation_window *w)
{
    return static_cast<frame_settings *>(w->run.settings);
}

frame_state *frame_state_in(const transformation_window *w)
{
    return static_cast<frame_state *>(w->run.state);
}

// Gives the slot shared by fields, ignore_change and the value table, for example 2 for id 168.
// Controls that are not length fields give -1.
int frame_field_index(int id)
{
    for (int i = 0; i < frame_field_count; i++)
        if (frame_field_ids[i] == id)
            return i;
    return -1;
}

// ---- control rows ----

struct frame_row_builder
{
    transformation_window *w;
    frame_window_state *fw;
    // x is the left edge of the rows and y the top of the current one. right only grows, over all
    // pages, and ends up setting the panel width; page is the tab that keep files controls under.
    int x, y, right, page;
    // Where the row's tallest control wants the next row to start; 0 when none is taller than a row.
    int row_end = 0;

    // Each control of a page must pass through here: one left out would not follow the tab and
    // would not count in the panel width.
    void keep(HWND h)
    {
        fw->pages[page].push_back(h);
        right = std::max(right, get_control_right(w->window, h));
    }
    HWND label(int at_x, const char16_t *text, const char16_t *widest = nullptr)
    {
        // The width comes from the widest text the label will ever show, so that a later, longer
        // value is not cut off.
        const int width = get_text_width(widest ? widest : text, w->window, &w->font);
        HWND h = CreateWindowExW(0, u"static", text, WS_CHILD | SS_LEFT, at_x, y + 2, width, w->font.text_height,
                                 w->window, nullptr, nullptr, nullptr);
        SendMessageW(h, WM_SETFONT, (WPARAM)w->font.font, 0);
        keep(h);
        return h;
    }
    // A label and its edit at at_x, the edit right of the widest label of its column; returns the
    // x right of the edit.
    int edit(int at_x, const char16_t *text, int id, const char16_t *widest = nullptr)
    {
        label(at_x, text, widest);
        // Measured from the widest label of the column and not from this one, so the edits of a
        // column line up.
        const int lx = at_x + get_text_width(widest ? widest : text, w->window, &w->font);
        const int fw_width = get_text_width(u"9999.9999", w->window, &w->font) + 2 * w->font.spacing;
        HWND h = CreateWindowExW(0, u"edit", u"", WS_CHILD | WS_BORDER | ES_RIGHT | ES_AUTOHSCROLL, lx, y, fw_width,
                                 w->font.text_height + 4, w->window, (HMENU)(intptr_t)id, nullptr, nullptr);
        SendMessageW(h, WM_SETFONT, (WPARAM)w->font.font, 0);
        // The slot is found by id, so the rows can be built in another order than the one in which
        // the texts are read.
        const int index = frame_field_index(id);
        if (index >= 0)
            fw->fields[index] = h;
        keep(h);
        return lx + fw_width + w->font.spacing;
    }
    void next_row()
    {
        // Normally one control height down; after an image select row_end is larger and wins. It
        // is cleared so that it affects one row only.
        y = std::max(y + w->font.control_height, row_end);
        row_end = 0;
    }
    HWND popup(const char16_t *items, int id)
    {
        int width = 0;
        int yy = y;
        HWND h = add_popup_list_row(w, x, &yy, &width, 0, items, id);
        ShowWindow(h, SW_HIDE);
        keep(h);
        // The list helper has already moved yy on by a row, so a popup needs no next_row after it,
        // unlike the edits and swatches.
        y = yy;
        return h;
    }
    HWND swatch(int at_x, const char16_t *text, const char16_t *title, int id)
    {
        // White is only a placeholder; update_frame_controls puts the real colours in once all
        // pages are built.
        HWND h = create_color_swatch(at_x, y, w->window, text, title, 255, 255, 255, id, 1, 1);
        ShowWindow(h, SW_HIDE);
        keep(h);
        return h;
    }
    HWND image_select(const char16_t *title, int id)
    {
        image *img = w->run.img;
        HWND h = create_image_select(x, y, w->window, img, u"Color/Image: ", title, 255, 255, 255, id, 1, 12, -1, -1,
                                     img, 0, u"Frames and Tiles");
        ShowWindow(h, SW_HIDE);
        keep(h);
        // The select is taller than a row: the next row starts a spacing below it.
        RECT r{};
        GetWindowRect(h, &r);
        row_end = std::max(row_end, y + int(r.bottom - r.top) + w->font.spacing);
        return h;
    }
    // Takes two rows, text above slider. The slider reaches to the widest control built so far,
    // and relayout_frame_window later stretches both to the divider.
    void scale_rows(HWND *text, HWND *slider, int id)
    {
        *text = label(x, u"Scale Factor: 1.00", u"Scale Factor: 9.99");
        next_row();
        *slider = create_slider(x, y, std::max(right - x, w->font.wide_field_width), w->window, id);
        ShowWindow(*slider, SW_HIDE);
        keep(*slider);
        next_row();
    }
};

// Both mat pages use the same offsets from base, 120 for the inner and 140 for the outer, and
// frame_control_message relies on them: the bevel list is base + 8, so 128 or 148. A new control
// needs a free offset below 20, since mat_of takes 140 to 159 as the outer mat.
void build_mat_page(frame_row_builder &b, int base, int mat)
{
    frame_mat_controls &m = b.fw->mats[mat];
    const bool inner = mat == 0;
    // The position of an entry is the value kept in the settings, here 0 for rectangular and 1 for
    // oval, so reordering a list changes the meaning of stored settings.
    m.opening = b.popup(u"Opening: \0Rectangular\0Oval\0\u0001", base + 7);
    m.bevel = b.popup(u"Bevel: \0"
                      u"45 degrees\0"
                      u"60 degrees\0"
                      u"90 degrees\0\u0001",
                      base + 8);
    b.edit(b.x, u"Thickness: ", base + 9);
    b.next_row();
    m.borders = b.popup(u"Borders: \0Equal\0Unequal Bottom\0Unequal\0\u0001", base + 1);
    // The Left edit is placed as if its label were the wider Bottom, which gives both rows the
    // same right_x for their second column.
    const int right_x = b.edit(b.x, u"  Left: ", base + 2, u"  Bottom: ");
    b.edit(right_x, u"  Right: ", base + 3, u"  Right: ");
    b.next_row();
    b.edit(b.x, u"  Bottom: ", base + 5, u"  Bottom: ");
    b.edit(right_x, u"  Top: ", base + 4, u"  Right: ");
    b.next_row();
    m.select = b.image_select(inner ? u"Inner Mat Color" : u"Outer Mat Color", base + 12);
    m.tint = b.swatch(get_control_right(b.w->window, m.select) + b.w->font.spacing, u"Tint: ",
                      inner ? u"Inner Mat Tint" : u"Outer Mat Tint", base + 13);
    b.next_row();
    m.bevel_mode = b.popup(u"Bevel Color: \0Same as mat\0Custom\0\u0001", base + 11);
    // The popup has already moved y to the next row; stepping back puts the bevel swatch beside
    // the list.
    b.y -= b.w->font.control_height;
    m.bevel_swatch = b.swatch(get_control_right(b.w->window, m.bevel_mode) + b.w->font.spacing, nullptr,
                              inner ? u"Inner Mat Bevel Color" : u"Outer Mat Bevel Color", base + 6);
    b.next_row();
    // The chosen position also indexes frame_texture_names, so this list must keep the order of
    // that table.
    m.texture = b.popup(u"Texture:\0Smooth\0Bainbridge\0Canvas\0Cotton\0Cowhide\0Heavy Silk\0Linen\0Rustic "
                        u"Linen\0Silk\0Suede\0Wood\0\u0001",
                        base + 10);
    b.scale_rows(&m.scale_text, &m.scale_slider, base + 14);
}

// ---- showing the settings ----

void set_frame_field(frame_window_state *fw, int index, const char16_t *text)
{
    // The mark covers just this one call, so a keystroke of the user still starts the delay.
    fw->ignore_change[index] = 1;
    SetWindowTextW(fw->fields[index], text);
    fw->ignore_change[index] = 0;
}

void update_frame_fields(transformation_window *w)
{
    frame_window_state *fw = frame_window_of(w);
    frame_settings *s = frame_settings_in(w);
    frame_state *st = frame_state_in(w);
    // The order must match frame_field_ids entry by entry: slot 9 is id 161, the left image
    // border, and slot 15 is id 162, the right one. A value moved in one table alone would appear
    // in another field.
    const double values[frame_field_count] = {s->target_width,
                                              s->target_height,
                                              s->odpi,
                                              s->snap,
                                              s->inner.left,
                                              s->inner.right,
                                              s->inner.top,
                                              s->inner.bottom,
                                              s->inner.thickness,
                                              s->image_border_left,
                                              s->outer.left,
                                              s->outer.right,
                                              s->outer.top,
                                              s->outer.bottom,
                                              s->outer.thickness,
                                              s->image_border_right,
                                              s->image_border_top,
                                              s->image_border_bottom,
                                              s->frame_width,
                                              s->frame_inner_depth,
                                              s->frame_outer_depth,
                                              s->wall_width};
    for (int i = 0; i < frame_field_count; i++)
    {
        char16_t text[64];
        // Slot 2 is the resolution in dots per inch. It is not a length, so it must not be
        // converted to the chosen units.
        if (i == 2)
            format_text_c(text, 64, u"%2f", values[i]);
        else
            format_frame_length(s, values[i], text, 64);
        set_frame_field(fw, i, text);
    }
    char16_t length[64], text[96];
    // The image size is a result of the layout and not a setting, so compute_frame_layout has to
    // run before this function.
    format_frame_length(s, st->image_width, length, 64);
    format_text_c(text, 96, u"Image Width: %s", length);
    SetWindowTextW(fw->image_width_text, text);
    format_frame_length(s, st->image_height, length, 64);
    format_text_c(text, 96, u"Image Height: %s", length);
    SetWindowTextW(fw->image_height_text, text);
    const int m = s->size_method;
    // Method 0 follows the image size and takes no target, 1 takes the width only, 2 the height
    // only, and 3 and above take both.
    EnableWindow(fw->fields[0], m == 1 || m >= 3);
    EnableWindow(fw->fields[1], m >= 2);
    auto rule = [&](int32_t borders, int right, int top, int bottom)
    {
        EnableWindow(fw->fields[right], borders == 2);
        EnableWindow(fw->fields[top], borders == 2);
        // The left width can always be typed. Equal borders (0) lock the other three, an unequal
        // bottom (1) frees the bottom, and unequal borders (2) free all of them.
        EnableWindow(fw->fields[bottom], borders != 0);
    };
    rule(s->inner.borders, 5, 6, 7);
    rule(s->outer.borders, 11, 12, 13);
    rule(s->equal_border_widths, 15, 16, 17);
}

// Inputs 0, 1 and 2 are the images for the inner mat, the outer mat and the frame. The index is
// tested before the array is read, as an image may have fewer inputs or none.
bool has_frame_input(const transformation_window *w, int i)
{
    image *img = w->run.img;
    return img && i < img->input_count && img->inputs && img->inputs[i] && has_pixels(get_input_pixel_buffer(img, i));
}

// Decides whether a tint swatch is shown: a gray image has no colour of its own, a colour image
// needs no tint.
bool is_gray_frame_input(const transformation_window *w, int i)
{
    return has_frame_input(w, i) && get_input_pixel_buffer(w->run.img, i)->type == pixel_type_gray8;
}

void set_scale_text(HWND text, double factor)
{
    char16_t t[64];
    format_text_c(t, 64, u"Scale Factor: %2f", factor);
    SetWindowTextW(text, t);
}

void show_frame_tab(transformation_window *w)
{
    frame_window_state *fw = frame_window_of(w);
    const frame_settings *s = frame_settings_in(w);
    // The whole page is shown first and the controls that do not apply are hidden after it; the
    // other way round this loop would bring them back.
    for (int p = 0; p < frame_tab_count; p++)
        for (HWND h : fw->pages[p])
            ShowWindow(h, p == s->current_tab ? SW_SHOW : SW_HIDE);
    auto show = [](HWND h, bool on) { ShowWindow(h, on ? SW_SHOW : SW_HIDE); };
    if (s->current_tab == 1 || s->current_tab == 2)
    {
        const int mat = s->current_tab - 1;
        const mat_settings &m = mat == 0 ? s->inner : s->outer;
        const frame_mat_controls &c = fw->mats[mat];
        const bool image = has_frame_input(w, mat);
        show(c.bevel_swatch, m.bevel_color_mode == 1);
        // The tint applies to a gray image only. An image also replaces the texture, so the
        // texture list goes away with it.
        show(c.tint, is_gray_frame_input(w, mat));
        show(c.texture, !image);
        // The scale has a meaning for an image or a texture, but not for the Smooth entry, 0,
        // without an image.
        show(c.scale_text, image || m.texture != 0);
        show(c.scale_slider, image || m.texture != 0);
    }
    if (s->current_tab == 3)
    {
        const bool image = has_frame_input(w, 2);
        show(fw->tile_list, image);
        show(fw->frame_tint, is_gray_frame_input(w, 2));
        // An image scaled to fit takes its size from the frame, so the factor is offered only for
        // tiling, which is 1.
        show(fw->frame_scale_text, image && s->frame_tile == 1);
        show(fw->frame_scale_slider, image && s->frame_tile == 1);
    }
    // The slot of each page's first field: target width, inner left, outer left, frame width and
    // wall width. A disabled field is passed over, as the target width is when the size follows
    // the image.
    const int first[frame_tab_count] = {0, 4, 10, 18, 21};
    if (IsWindowVisible(w->window) && IsWindowEnabled(fw->fields[first[s->current_tab]]))
        SetFocus(fw->fields[first[s->current_tab]]);
}

// ---- preview ----

void render_frame_preview(transformation_window *w)
{
    frame_window_state *fw = frame_window_of(w);
    frame_state *st = frame_state_in(w);
    frame_settings *s = frame_settings_in(w);
    st->settings = s;
    // Print and Run leave the state set for the full output, so the flag goes back to 0 before
    // layout and rendering.
    st->full_size = 0;
    compute_frame_layout(s, st);
    const int sp = w->font.spacing;
    // The layout above gives the proportions to fit; a spacing is kept free on each side of the
    // gray area.
    fit_frame_preview(st, fw->preview_rect.right - fw->preview_rect.left - 2 * sp,
                      fw->preview_rect.bottom - fw->preview_rect.top - 2 * sp);
    // The monitor copy belongs to the old rendering. Without this the next paint would find pixels
    // in it and show the previous preview.
    free_pixel_buffer(&fw->preview_monitor);
    process_frame(st, false);
    // No erase is asked for, since painting fills the whole preview area itself and an erase would
    // only flicker.
    InvalidateRect(w->window, nullptr, FALSE);
}

// A change of the settings: the output is stale, the preview follows.
void frame_changed(transformation_window *w, bool refit_crop)
{
    frame_settings *s = frame_settings_in(w);
    frame_state *st = frame_state_in(w);
    st->full_size = 0;
    compute_frame_layout(s, st);
    // Callers pass true when the shape of the image area may have changed, as with typed lengths,
    // the size method or a shown layer, and false for colours, scales and a finished crop drag.
    if (refit_crop)
        fit_crop_to_image_aspect(8, s, st);
    // Comes after the layout so that the image size texts are current. It overwrites all fields,
    // so typed text still in its delay must be flushed before frame_changed is called.
    update_frame_fields(w);
    w->unchanged = 0;
    if (w->run.img)
        w->run.img->output_pending = 1;
    serialize_transformation(w);
    // False marks the output as out of date; update_frame_controls passes the inverse of
    // output_pending for the same reason.
    set_run_button_state(frame_window_of(w)->run_bar, false);
    render_frame_preview(w);
}

// Typed text read now; true when a field was refused.
bool flush_frame_fields(transformation_window *w)
{
    frame_window_state *fw = frame_window_of(w);
    // With nothing typed this returns at once, so any handler can call it before it acts on the
    // settings.
    if (!fw->timer_pending)
        return false;
    // A window timer repeats until it is killed, so it has to end here even when its own message
    // led to this call.
    KillTimer(w->window, frame_edit_timer);
    fw->timer_pending = 0;
    std::vector<std::u16string> texts(frame_field_count);
    // These point into the strings of texts, which was given its full size beforehand and must not
    // be resized while they are in use.
    const char16_t *ptrs[frame_field_count];
    for (int i = 0; i < frame_field_count; i++)
    {
        char16_t text[256] = {};
        // The limits include the closing zero, so the first field gives up to 255 characters and
        // the others up to 40.
        GetWindowTextW(fw->fields[i], text, i == 0 ? 256 : 41);
        texts[size_t(i)] = text;
        ptrs[i] = texts[size_t(i)].c_str();
    }
    // The change is carried through even when a field is refused: frame_changed writes the fields
    // again from the settings, which replaces the refused text.
    const bool refused = read_frame_fields(frame_settings_in(w), ptrs);
    frame_changed(w, true);
    return refused;
}

void draw_frame_rulers(transformation_window *w, HDC dc)
{
    frame_window_state *fw = frame_window_of(w);
    const frame_settings *s = frame_settings_in(w);
    frame_state *st = frame_state_in(w);
    // A copy set to preview size makes the rectangle functions answer in preview pixels whatever
    // state the last rendering left.
    frame_state preview = *st;
    preview.full_size = 0;
    frame_rect r;
    get_frame_outer_rect(s, &preview, &r, nullptr, nullptr);
    // The wall lies on both sides of the frame, and the rulers measure the frame alone, so it is
    // taken off twice.
    const double wall2 = s->show_wall ? 2 * s->wall_width : 0;
    const double g = st->outer_width - wall2, l = st->outer_height - wall2;
    // Written as a negated comparison so that a size that is not a number also stops here, before
    // the divisions below.
    if (!(g > 0) || !(l > 0))
        return;
    // Rectangle rows count up from the bottom while window rows count down, so the frame's top
    // edge lies preview height minus r.top below the preview's origin.
    const int ox = fw->preview_x + r.left, oy = fw->preview_y + st->preview_height_px - r.top;
    // The tick spacing in inches: a quarter inch, or 5 millimetres for both metric units.
    const double e = s->units == 0 ? 0.25 : 0.19685039370078738;
    const int pw = r.right - r.left, ph = r.top - r.bottom;
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkMode(dc, TRANSPARENT);
    HGDIOBJ old_font = SelectObject(dc, w->font.font);
    auto label = [&](int k, char16_t *text)
    {
        // Every fourth tick has a number. Tick 8 gives q = 2, labelled 2 in inches, 4 in
        // centimetres and 40 in millimetres.
        const int q = k / 4;
        format_text_c(text, 16, u"%d", s->units == 0 ? q : s->units == 2 ? 20 * q : 2 * q);
    };
    for (int k = 0; k * e <= g; k++)
    {
        // Scaling by pw - 1 puts a tick at the full width on the last pixel column. With a 10 inch
        // frame 401 pixels wide, tick 4 is 1 inch and falls 40 pixels from the left edge.
        const int x = ox + int(std::lround(k * e * (pw - 1) / g));
        const bool major = k % 4 == 0;
        MoveToEx(dc, x, oy - (major ? 8 : 4), nullptr);
        LineTo(dc, x, oy);
        if (major)
        {
            char16_t text[16];
            label(k, text);
            const int tw = get_text_width(text, w->window, &w->font);
            TextOutW(dc, x - tw / 2, oy - 8 - w->font.text_height, text, int(std::char_traits<char16_t>::length(text)));
        }
    }
    for (int k = 0; k * e <= l; k++)
    {
        const int y = oy + int(std::lround(k * e * (ph - 1) / l));
        const bool major = k % 4 == 0;
        MoveToEx(dc, ox - (major ? 8 : 4), y, nullptr);
        LineTo(dc, ox, y);
        if (major)
        {
            char16_t text[16];
            label(k, text);
            const int tw = get_text_width(text, w->window, &w->font);
            TextOutW(dc, ox - 8 - tw, y - w->font.text_height / 2, text, int(std::char_traits<char16_t>::length(text)));
        }
    }
    SelectObject(dc, old_font);
}

void draw_frame_tabs(transformation_window *w, HDC dc)
{
    frame_window_state *fw = frame_window_of(w);
    const frame_settings *s = frame_settings_in(w);
    static const char16_t *const names[frame_tab_count] = {u"Image", u"Inner", u"Outer", u"Frame", u"Wall"};
    const RECT &t = fw->tab_rect;
    const int sp = w->font.spacing, width = t.right - t.left;
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkMode(dc, TRANSPARENT);
    HGDIOBJ old_font = SelectObject(dc, w->font.font);
    for (int i = 0; i < frame_tab_count; i++)
    {
        // Multiplying before dividing makes neighbouring tabs share an edge and the last one end
        // at the strip's right side: a width of 303 gives edges at 0, 60, 121, 181, 242 and 303.
        const int left = t.left + width * i / frame_tab_count, right = t.left + width * (i + 1) / frame_tab_count;
        MoveToEx(dc, left, t.top, nullptr);
        LineTo(dc, left + sp, t.bottom);
        LineTo(dc, right - sp, t.bottom);
        LineTo(dc, right, t.top);
        // The current tab gets no line along its top, so it looks open to the page above it.
        if (i != s->current_tab)
        {
            MoveToEx(dc, left, t.top, nullptr);
            LineTo(dc, right, t.top);
        }
        const int tw = get_text_width(names[i], w->window, &w->font);
        TextOutW(dc, (left + right - tw) / 2, t.top + (t.bottom - t.top - w->font.text_height) / 2, names[i],
                 int(std::char_traits<char16_t>::length(names[i])));
    }
    // Closes the outline from the strip's right end up around the page and down its left side.
    MoveToEx(dc, t.right, t.top, nullptr);
    LineTo(dc, t.right, fw->page_top - sp);
    LineTo(dc, t.left, fw->page_top - sp);
    LineTo(dc, t.left, t.top);
    SelectObject(dc, old_font);
}

void paint_frame_window(transformation_window *w, HDC dc)
{
    frame_window_state *fw = frame_window_of(w);
    frame_state *st = frame_state_in(w);
    const frame_settings *s = frame_settings_in(w);
    RECT client;
    GetClientRect(w->window, &client);
    draw_split_line(dc, w->window, fw->divider_x, (client.bottom - client.top) / 2, &w->font);
    const RECT &p = fw->preview_rect;
    HBRUSH gray = CreateSolidBrush(RGB(128, 128, 128));
    FillRect(dc, &p, gray);
    DeleteObject(gray);
    // Kept in the window state because clicks are mapped back to preview pixels with the position
    // last painted.
    fw->preview_x = p.left + (p.right - p.left - st->preview_width_px) / 2;
    fw->preview_y = p.top + (p.bottom - p.top - st->preview_height_px) / 2;
    if (has_pixels(&st->preview_output))
    {
        const pixel_buffer *shown = &st->preview_output;
        if (color_settings.enabled)
        {
            // Converted on the first paint after a rendering and reused by later ones. If the
            // conversion fails the error is reported and the unconverted preview is drawn.
            if (!has_pixels(&fw->preview_monitor) && convert_working_to_monitor(shown, &fw->preview_monitor))
                report_error_c(u"Cannot convert preview image to monitor color space");
            if (has_pixels(&fw->preview_monitor))
                shown = &fw->preview_monitor;
        }
        draw_rgb24_buffer(dc, shown, fw->preview_x, fw->preview_y);
        if (s->show_rulers == 1)
            draw_frame_rulers(w, dc);
    }
    else
    {
        HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
        FillRect(dc, &p, white);
        DeleteObject(white);
        SetTextColor(dc, RGB(255, 0, 0));
        SetBkMode(dc, TRANSPARENT);
        HGDIOBJ old_font = SelectObject(dc, w->font.font);
        RECT text_rect = p;
        DrawTextW(
            dc,
            u"Combined frame, mat and border sizes leave no room for image.\nPlease adjust sizes or sizing method "
            u"as necessary.",
            -1, &text_rect, DT_CENTER | DT_TOP | DT_WORDBREAK);
        SelectObject(dc, old_font);
    }
    draw_frame_tabs(w, dc);
}

// The tab of the layer under a point of the preview, or -1.
int frame_tab_at(transformation_window *w, int x, int y)
{
    frame_window_state *fw = frame_window_of(w);
    const frame_settings *s = frame_settings_in(w);
    frame_state preview = *frame_state_in(w);
    preview.full_size = 0;
    // Turns window rows, which count down, into rectangle rows, which count up. With the preview
    // at y 20 and 400 pixels high, a click at y 20 is row 399 and one at 419 is row 0.
    const int column = x - fw->preview_x, row = fw->preview_y + preview.preview_height_px - 1 - y;
    frame_rect r[5];
    get_inner_mat_opening_rect(s, &preview, &r[0]);
    get_outer_mat_opening_rect(s, &preview, &r[1], nullptr, nullptr);
    get_frame_opening_rect(s, &preview, &r[2], nullptr, nullptr);
    get_frame_outer_rect(s, &preview, &r[3], nullptr, nullptr);
    get_output_rect(s, &preview, &r[4]);
    // The rectangles are ordered from the innermost out, and the first that holds the point wins,
    // so its index is the tab: inside the outer mat's opening but outside the inner mat's gives 1,
    // the inner mat.
    for (int i = 0; i < 5; i++)
        if (column >= r[i].left && column < r[i].right && row >= r[i].bottom && row < r[i].top)
            return i;
    return -1;
}

void choose_frame_tab(transformation_window *w, int tab)
{
    frame_settings *s = frame_settings_in(w);
    // Also takes the -1 that frame_tab_at returns for a click outside the framed output.
    if (tab < 0 || tab >= frame_tab_count || tab == s->current_tab)
        return;
    // The tab is part of the settings and is serialized with them, but it does not alter the
    // picture, so frame_changed is not called and the output does not become pending.
    s->current_tab = tab;
    show_frame_tab(w);
    serialize_transformation(w);
    InvalidateRect(w->window, nullptr, TRUE);
}

// ---- divider and relayout ----

// The divider's grab marker sits at half the client height.
bool is_near_frame_divider(transformation_window *w, int x, int y)
{
    RECT client;
    GetClientRect(w->window, &client);
    // The reach grows with the font, three quarters of the text height, and is at least one pixel.
    const int g = std::max(1, w->font.text_height * 3 / 4);
    return is_point_near(x, y, frame_window_of(w)->divider_x, (client.bottom - client.top) / 2, g);
}

// The divider between panel_width + 2s and the client width less room for a preview of side w.
void place_frame_divider(transformation_window *w, int x)
{
    frame_window_state *fw = frame_window_of(w);
    RECT client;
    GetClientRect(w->window, &client);
    const int sp = w->font.spacing;
    const int low = fw->panel_width + 2 * sp;
    // The lower limit is applied last, so in a window too narrow for both the controls win. With
    // low at 300 and a client limit of 280 the divider stays at 300.
    fw->divider_x = std::max(low, std::min(x, int(client.right) - w->font.wide_field_width - 2 * sp));
}

// Everything right of the divider follows it and the client size; the preview renders again.
void relayout_frame_window(transformation_window *w)
{
    frame_window_state *fw = frame_window_of(w);
    // A size message can arrive while the controls are still being created; the Run bar is made
    // after all the pages, so without it there is nothing to lay out.
    if (!fw->run_bar)
        return;
    RECT client;
    GetClientRect(w->window, &client);
    const int sp = w->font.spacing;
    // Applies the limits again, as the client area may have shrunk since the divider was placed.
    place_frame_divider(w, fw->divider_x);
    const int scale_width = std::max(fw->divider_x - 2 * sp, 1);
    // Only the scale texts and sliders stretch with the panel; the other controls keep the size
    // they were built with.
    for (HWND h : {fw->mats[0].scale_text, fw->mats[0].scale_slider, fw->mats[1].scale_text, fw->mats[1].scale_slider,
                   fw->frame_scale_text, fw->frame_scale_slider})
    {
        RECT r{};
        GetWindowRect(h, &r);
        SetWindowPos(h, nullptr, 0, 0, scale_width, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    RECT run{};
    GetWindowRect(fw->run_bar, &run);
    // GetWindowRect answers in screen coordinates. They are converted so that the bar keeps its
    // height in the window while its x follows the divider.
    POINT run_at{run.left, run.top};
    ScreenToClient(w->window, &run_at);
    SetWindowPos(fw->run_bar, nullptr, fw->divider_x + sp, run_at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Leaves room for a three-digit ruler number to the left of the preview area.
    fw->preview_rect.left = fw->divider_x + 2 * sp + get_text_width(u"999", w->window, &w->font);
    // The area keeps at least one pixel each way, so a tiny window does not turn the rectangle
    // inside out.
    fw->preview_rect.right = std::max(int(client.right) - sp, int(fw->preview_rect.left) + 1);
    fw->preview_rect.bottom = std::max(int(client.bottom) - sp, int(fw->preview_rect.top) + 1);
    fw->tab_rect.right = fw->divider_x - sp;
    render_frame_preview(w);
    InvalidateRect(w->window, nullptr, TRUE);
}

// ---- the crop rectangle on the input pane ----

bool frame_crop_callback(void *data, HWND frame, UINT message, WPARAM wparam, LPARAM lparam);

// Shown over the primary input while the input is on screen.
bool is_frame_crop_shown(const transformation_window *w)
{
    image *img = w->run.img;
    // Besides being the current image with input pixels, it must have its input on screen, either
    // beside the output or in its place through the bypass.
    if (!img || img != current_image || !has_pixels(w->run.working_input) ||
        (!is_side_by_side_display() && !is_image_bypassed(img)))
        return false;
    input_mapping m;
    // A true result means that there is no mapping, so nothing can be placed on the pane.
    if (get_input_mapping(&m))
        return false;
    // When the pane shows one of the mat or frame images, the crop does not belong on it. An extra
    // input that is also the parent still counts as the primary input.
    for (int i = 0; img->inputs && i < img->input_count; i++)
        if (img->inputs[i] && img->inputs[i] == m.shown && img->inputs[i] != img->parent)
            return false;
    return true;
}

// Gives the two corners as x0, y0, x1, y1 in input pixels from the crop in the settings. It reads
// working_input without a test, so callers first make sure that it has pixels.
void get_frame_crop_corners(const transformation_window *w, int32_t c[4])
{
    const pixel_buffer *in = w->run.working_input;
    get_frame_crop_pixels(frame_settings_in(w), in->width, in->height, c);
}

void draw_frame_crop(void *owner, HDC dc)
{
    auto *w = static_cast<transformation_window *>(owner);
    if (!frame_window_of(w) || !is_frame_crop_shown(w))
        return;
    int32_t c[4];
    get_frame_crop_corners(w, c);
    draw_xor_box(dc, input_window_point(c[0], c[1]), input_window_point(c[2], c[3]), &w->font);
}

int hit_frame_crop(void *owner, int x, int y, bool press)
{
    auto *w = static_cast<transformation_window *>(owner);
    frame_window_state *fw = frame_window_of(w);
    LPCWSTR cursor = IDC_ARROW;
    int handle = -1;
    if (fw && is_frame_crop_shown(w))
    {
        int32_t c[4];
        get_frame_crop_corners(w, c);
        const int r = std::max(1, w->font.text_height * 3 / 4);
        handle = find_box_drag_mode(x, y, input_window_point(c[0], c[1]), input_window_point(c[2], c[3]), r, &cursor);
        if (press)
        {
            double ix = 0, iy = 0;
            map_window_to_input(x, y, &ix, &iy, false);
            // The press point and both corners are kept, because a drag is worked out from the
            // press and not from the previous mouse position.
            fw->crop_press = {round_to_int(ix), round_to_int(iy)};
            fw->crop_press0 = {c[0], c[1]}, fw->crop_press1 = {c[2], c[3]};
        }
    }
    SetCursor(LoadCursorW(nullptr, cursor));
    return handle;
}

// The corners follow the mouse in input pixels, so that a corner not dragged stays exact.
void drag_frame_crop(void *owner, int handle, int x, int y)
{
    auto *w = static_cast<transformation_window *>(owner);
    frame_window_state *fw = frame_window_of(w);
    if (!fw || !has_pixels(w->run.working_input))
        return;
    double ix = 0, iy = 0;
    map_window_to_input(x, y, &ix, &iy, false);
    int32_t c[4];
    get_frame_crop_corners(w, c);
    POINT p0{c[0], c[1]}, p1{c[2], c[3]};
    // Starts from the corners as they were at the press and adds the whole movement since then, so
    // rounding does not build up over many small moves.
    apply_box_drag(handle, round_to_int(ix), round_to_int(iy), fw->crop_press.x, fw->crop_press.y, fw->crop_press0,
                   fw->crop_press1, &p0, &p1);
    frame_state *st = frame_state_in(w);
    st->settings = frame_settings_in(w);
    set_dragged_frame_crop(handle, p0.x, p0.y, p1.x, p1.y, frame_settings_in(w), st);
}

// The layout and the preview wait for the release.
void release_frame_crop(void *owner)
{
    auto *w = static_cast<transformation_window *>(owner);
    // No refit is asked for here, as the drag has already stored the crop that the user chose.
    if (frame_window_of(w))
        frame_changed(w, false);
}

constexpr pane_drag_steps frame_crop_steps = {draw_frame_crop, hit_frame_crop, drag_frame_crop, release_frame_crop};

bool frame_crop_callback(void *data, HWND frame, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto *w = static_cast<transformation_window *>(data);
    frame_window_state *fw = frame_window_of(w);
    // The overlay can still be called when the window has no state of its own; the message is then
    // left to others.
    if (!fw)
        return false;
    return run_pane_drag(frame_crop_steps, w, &w->font, &fw->crop_handle, frame, message, wparam, lparam);
}

void take_frame_crop_overlay(transformation_window *w)
{
    // Called on each click in the window, so it does nothing when the crop overlay is already in
    // place. Otherwise it takes over from another overlay, and the panes are redrawn to show the
    // rectangle.
    if (is_current_overlay(frame_crop_callback))
        return;
    set_overlay(frame_crop_callback, w, 0);
    call_invalidate_image_panes();
}

// ---- the extra inputs ----

void take_frame_input(transformation_window *w, int i, HWND select, int32_t color[3])
{
    image *img = w->run.img;
    int r = color[0], g = color[1], b = color[2];
    image *chosen = nullptr;
    get_image_select_choice(select, &r, &g, &b, &chosen);
    // A negative red means that the select gave no colour; the stored one is then kept.
    if (r >= 0)
        color[0] = r & 255, color[1] = g & 255, color[2] = b & 255;
    // Without a slot for the image the colour above is still taken.
    if (!img || i >= img->input_count)
        return;
    img->inputs[i] = chosen;
    frame_state *st = frame_state_in(w);
    // The state holds pointers to the old input's pixels, so it is bound again before the
    // auxiliary input is reloaded from them.
    bind_frame_state(&w->run, st);
    reload_frame_aux_inputs(st, true, i);
    apply_input_change(w->window, img, i, false);
    set_input_caption(img, 0, u"Inner Mat");
    set_input_caption(img, 1, u"Outer Mat");
    set_input_caption(img, 2, u"Frame");
    // The tint, texture, tiling and scale controls depend on whether the layer has an image and
    // whether it is gray.
    show_frame_tab(w);
}

} // namespace

// Copies the run's pointers into the state without taking ownership. It has to be called again
// when the run's buffers or the image's inputs change, before the state is used for loading or
// rendering.
void bind_frame_state(transformation_run *run, frame_state *st)
{
    st->settings = static_cast<frame_settings *>(run->settings);
    st->input = run->working_input;
    st->img = run->img;
    st->output = run->output;
    image *img = run->img;
    // Each entry is set on every call, to null where the image has no such input, so no pointer to
    // a removed input stays behind.
    for (int i = 0; i < 3; i++)
        st->aux[i] =
            img && i < img->input_count && img->inputs && img->inputs[i] ? get_input_pixel_buffer(img, i) : nullptr;
    if (img && img->input_count >= 3)
    {
        set_input_caption(img, 0, u"Inner Mat");
        set_input_caption(img, 1, u"Outer Mat");
        set_input_caption(img, 2, u"Frame");
    }
}

int create_frame_controls(transformation_window *w, int x, int y, int *width)
{
    // On a rebuild of the controls the existing state is kept and only its handles are replaced.
    // Zero is returned when there is no memory for a new one.
    if (!w->own)
    {
        w->own = new (std::nothrow) frame_window_state{};
        if (!w->own)
            return 0;
    }
    frame_window_state *fw = frame_window_of(w);
    // After a rebuild the old handles refer to destroyed windows and would otherwise stay in the
    // page lists.
    for (auto &page : fw->pages)
        page.clear();
    const int sp = w->font.spacing, c = w->font.control_height, top = y;
    // No common previews: a change renders the window's own preview and leaves the output
    // pending until Run, OK, Apply or a display switch.
    static const char16_t *const show_names[] = {u"Inner Mat.bmp", u"Outer Mat.bmp", u"Frame.bmp", u"Wall.bmp"};
    static const char16_t *const show_tips[] = {u"Show Inner Mat", u"Show Outer Mat", u"Show Frame", u"Show Wall"};
    // The order of the four buttons, inner mat, outer mat, frame, wall, is repeated in the flag
    // arrays of update_frame_controls and of the click handler.
    fw->show_bar = create_image_bar(x, y, image_bar_toggle, w->font.button_size, 4, 1, show_names, show_tips, w->window,
                                    frame_show_bar_id);
    fw->units_list = create_popup_list(get_control_right(w->window, fw->show_bar) + sp, y, w->window, 0,
                                       u"Units: \0in\0cm\0mm\0\u0001", frame_units_id);
    int right = get_control_right(w->window, fw->units_list);
    // All five pages start at this height and overlap; only one is visible at a time.
    fw->page_top = y + std::max(c, w->font.button_size + 4) + 3 * sp;

    // Starts on page 0 with the units list's right edge, so the panel is at least as wide as the
    // top bar.
    frame_row_builder b{w, fw, x, fw->page_top, right, 0};
    fw->size_list = b.popup(u"Base Size On:\0Image Size\0Fixed Image Width\0Fixed Image Height\0Mat Opening "
                            u"Size\0Frame Opening Size\0Frame Outside Size\0\u0001",
                            103);
    b.edit(x, u"Target Width: ", 104);
    b.next_row();
    b.edit(x, u"Target Height: ", 105);
    b.next_row();
    fw->image_width_text = b.label(x, u"Image Width: ", u"Image Width: 9999.9999");
    b.next_row();
    fw->image_height_text = b.label(x, u"Image Height: ", u"Image Height: 9999.9999");
    b.next_row();
    b.edit(x, u"Resolution (dpi): ", 168);
    b.next_row();
    b.edit(x, u"Snap: ", 108);
    b.next_row();
    fw->border_list = b.popup(u"Borders: \0Equal\0Unequal Bottom\0Unequal\0\u0001", 160);
    const int right_x = b.edit(x, u"  Left: ", 161, u"  Bottom: ");
    b.edit(right_x, u"  Right: ", 162, u"  Right: ");
    b.next_row();
    b.edit(x, u"  Bottom: ", 164, u"  Bottom: ");
    b.edit(right_x, u"  Top: ", 163, u"  Right: ");
    b.next_row();
    fw->border_swatch = b.swatch(x, u"Color: ", u"Border Color", 165);
    b.next_row();
    // Tracks the lowest row of any page, so that the tab strip lies below the tallest one and does
    // not move between tabs.
    int bottom = b.y;

    for (int mat = 0; mat < 2; mat++)
    {
        b.page = mat + 1;
        b.y = fw->page_top;
        build_mat_page(b, mat == 0 ? 120 : 140, mat);
        bottom = std::max(bottom, b.y);
    }

    b.page = 3;
    b.y = fw->page_top;
    b.edit(x, u"Width: ", 182);
    b.next_row();
    b.edit(x, u"Inside Thickness: ", 183);
    b.next_row();
    b.edit(x, u"Outside Thickness: ", 184);
    b.next_row();
    fw->style_list = b.popup(u"Profile:\0Flat\0Slightly Rounded\0Moderately Rounded\0Fully Rounded\0Beveled\0Reverse "
                             u"Beveled\0Round Beveled\0Reverse Round Beveled\0Triple Bead\0\u0001",
                             181);
    fw->frame_select = b.image_select(u"Frame Color", 186);
    fw->frame_tint = b.swatch(get_control_right(w->window, fw->frame_select) + sp, u"Tint: ", u"Frame Tint Color", 187);
    // Made directly and not through popup, because it stands beside the tint swatch on the same
    // row; keep then has to be called by hand.
    fw->tile_list = create_popup_list(get_control_right(w->window, fw->frame_tint) + sp, b.y, w->window, 0,
                                      u"\0Scale to fit\0Tile\0\u0001", 185);
    ShowWindow(fw->tile_list, SW_HIDE);
    b.keep(fw->tile_list);
    b.next_row();
    b.scale_rows(&fw->frame_scale_text, &fw->frame_scale_slider, 188);
    bottom = std::max(bottom, b.y);

    b.page = 4;
    b.y = fw->page_top;
    b.edit(x, u"Width: ", 201);
    b.next_row();
    fw->wall_swatch = b.swatch(x, u"Color: ", u"Wall Color", 202);
    b.next_row();
    fw->light_type = b.popup(u"Lighting Type: \0No correction\0Tungsten\0Warm Fluorescent\0Halogen\0Cool "
                             u"Fluorescent\0Mixed\0Overcast\0Daylight\0North Light\0\u0001",
                             203);
    fw->light_intensity = b.popup(u"Lighting Intensity: \0Bright\0Moderate\0Subdued\0\u0001", 204);
    bottom = std::max(bottom, b.y);

    // The tab strip below the pages, the divider and the preview right of them.
    const int panel_width = std::max(b.right, right);
    // The least width that shows every control; place_frame_divider does not let the divider go
    // below it.
    fw->panel_width = panel_width;
    fw->crop_handle = -1;
    fw->divider_x = panel_width + 2 * sp;
    fw->tab_rect = {std::max(x - sp / 2, 0), bottom + sp, fw->divider_x - sp, bottom + sp + c};
    static const char16_t *const run_name[] = {u"Run.bmp"};
    static const char16_t *const run_tip[] = {u"Compute entire output image"};
    fw->run_bar = create_image_bar(fw->divider_x + sp, top, image_bar_plain, w->font.button_size, 1, 1, run_name,
                                   run_tip, w->window, frame_run_id);
    const int preview_top = top + w->font.button_size + 4 + sp;
    // The preview starts out square and reaches down to the bottom of the tab strip, but is never
    // smaller than a wide field.
    const int side = std::max(w->font.wide_field_width, fw->tab_rect.bottom - preview_top);
    fw->preview_rect.left = fw->divider_x + 2 * sp + get_text_width(u"999", w->window, &w->font);
    fw->preview_rect.top = preview_top;
    fw->preview_rect.right = fw->preview_rect.left + side;
    fw->preview_rect.bottom = preview_top + side;
    *width = fw->preview_rect.right + sp - x;

    frame_state *st = frame_state_in(w);
    // Null settings mean that the state has not been bound to this run yet. On a later rebuild of
    // the controls the loaded inputs are kept.
    if (!st->settings)
    {
        bind_frame_state(&w->run, st);
        load_frame_inputs(st, w->run.img && !w->run.img->editing, true);
    }
    update_frame_controls(w);
    take_frame_crop_overlay(w);
    // The height is measured from the y passed in, to the lower of the tab strip and the preview.
    return std::max(fw->tab_rect.bottom, fw->preview_rect.bottom) - top;
}

// Brings every control in line with the settings, after creation and after an input was removed or
// replaced. It returns at once when there is no window state, so it may be called without a
// window.
void update_frame_controls(transformation_window *w)
{
    frame_window_state *fw = frame_window_of(w);
    if (!fw)
        return;
    frame_settings *s = frame_settings_in(w);
    frame_state *st = frame_state_in(w);
    st->settings = s;
    // Has to precede the field update, which shows the image size that the layout computes.
    compute_frame_layout(s, st);
    update_frame_fields(w);
    // A units value out of range would select no entry, so it is held to 0 to 2.
    set_popup_list_selection(fw->units_list, std::clamp(s->units, 0, 2));
    set_popup_list_selection(fw->size_list, s->size_method);
    set_popup_list_selection(fw->border_list, s->equal_border_widths);
    set_popup_list_selection(fw->style_list, s->frame_style);
    set_popup_list_selection(fw->tile_list, s->frame_tile);
    set_popup_list_selection(fw->light_type, s->light_color_temp);
    set_popup_list_selection(fw->light_intensity, s->light_brightness);
    set_color_swatch_rgb(fw->border_swatch, s->image_border_color[0], s->image_border_color[1],
                         s->image_border_color[2]);
    set_color_swatch_rgb(fw->wall_swatch, s->wall_color[0], s->wall_color[1], s->wall_color[2]);
    set_color_swatch_rgb(fw->frame_tint, s->frame_color[0], s->frame_color[1], s->frame_color[2]);
    image *img = w->run.img;
    // Gives null for an input that does not exist, and the select then shows the colour alone.
    auto input = [&](int i) { return img && i < img->input_count && img->inputs ? img->inputs[i] : nullptr; };
    set_image_select_choice(fw->frame_select, s->frame_color[0], s->frame_color[1], s->frame_color[2], input(2));
    set_scale_text(fw->frame_scale_text, s->frame_scale);
    set_slider_values(fw->frame_scale_slider, scale_factor_to_slider(s->frame_scale), -1);
    for (int mat = 0; mat < 2; mat++)
    {
        const mat_settings &m = mat == 0 ? s->inner : s->outer;
        const frame_mat_controls &c = fw->mats[mat];
        set_popup_list_selection(c.opening, m.opening);
        set_popup_list_selection(c.bevel, m.bevel);
        set_popup_list_selection(c.borders, m.borders);
        set_popup_list_selection(c.bevel_mode, m.bevel_color_mode);
        set_popup_list_selection(c.texture, m.texture);
        set_color_swatch_rgb(c.tint, m.color[0], m.color[1], m.color[2]);
        set_color_swatch_rgb(c.bevel_swatch, m.bevel_color[0], m.bevel_color[1], m.bevel_color[2]);
        set_image_select_choice(c.select, m.color[0], m.color[1], m.color[2], input(mat));
        set_scale_text(c.scale_text, m.scale);
        set_slider_values(c.scale_slider, scale_factor_to_slider(m.scale), -1);
    }
    const int32_t flags[4] = {s->show_inner_mat, s->show_outer_mat, s->show_frame, s->show_wall};
    for (int i = 0; i < 4; i++)
        set_image_bar_button_down(fw->show_bar, i, flags[i] != 0);
    set_run_button_state(fw->run_bar, !(img && img->output_pending));
    // Comes after the selections so that the page is shown by the current settings, and hides the
    // controls that do not fit the layer's input.
    show_frame_tab(w);
    render_frame_preview(w);
}

void extend_frame_settings_menu(transformation_window *w, HMENU menu)
{
    AppendMenuW(menu, MF_STRING, frame_menu_reset_crop, u"Reset cropping rectangle only");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | (frame_settings_in(w)->show_rulers == 1 ? MF_CHECKED : 0), frame_menu_rulers,
                u"Show Rulers");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, frame_menu_print, u"Print Specifications...");
}

bool frame_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    frame_window_state *fw = frame_window_of(w);
    if (!fw)
        return false;
    frame_settings *s = frame_settings_in(w);
    frame_state *st = frame_state_in(w);
    // Holds the control's id for the control messages; WM_COMMAND packs a notification code into
    // the same value and is read through LOWORD.
    const int id = int(wparam);
    // Everything outside 140 to 159 counts as the inner mat, so unknown ids must still be refused
    // by comparing them with the base.
    auto mat_of = [](int control) { return control >= 140 && control < 160 ? 1 : 0; };
    // Frees the mat's prepared source, which was made with the old texture or colour, so that it
    // is not used for the next rendering.
    auto drop_mat = [&](int mat) { free_pixel_buffer(mat == 0 ? &st->inner_mat_source : &st->outer_mat_source); };
    switch (message)
    {
    case WM_COMMAND:
        switch (LOWORD(wparam))
        {
        case frame_menu_reset_crop:
            // The crop is stored as fractions of the input, so 0 to 1 each way is the whole of it;
            // the refit then trims it to the shape of the image area.
            s->cx0 = s->cy0 = 0, s->cx1 = s->cy1 = 1;
            frame_changed(w, true);
            return false;
        case frame_menu_rulers:
            s->show_rulers = s->show_rulers == 1 ? 0 : 1;
            // The rulers are drawn over the finished preview, so a repaint is enough and the
            // output stays valid.
            InvalidateRect(w->window, nullptr, TRUE);
            return false;
        case frame_menu_print:
            // Typed lengths must be in the settings before they are printed. Printing renders the
            // full output into the state, so afterwards the image is reported as changed, and
            // frame_changed returns to the preview size and leaves the output pending.
            flush_frame_fields(w);
            print_frame_sheet(st);
            notify_image_changed(w->run.img, false);
            frame_changed(w, false);
            return false;
        default: return false;
        }
    case popup_list_changed_message:
    {
        // The change below ends in frame_changed, which rewrites all fields, so text still in its
        // delay would be lost if it were not read now.
        flush_frame_fields(w);
        const int32_t v = int32_t(lparam);
        bool refit = false;
        switch (id)
        {
        case frame_units_id: s->units = v; break;
        case 103:
            s->size_method = v;
            refit = true;
            // A fixed image area starts from the input's aspect and the whole input.
            if (v >= 3)
            {
                // Keeps the target width and takes the height from the input: 12 wide with an
                // input of 3000 by 2000 gives 8.
                if (has_pixels(st->input) && st->input->width > 0)
                    s->target_height = s->target_width * st->input->height / st->input->width;
                s->cx0 = s->cy0 = 0, s->cx1 = s->cy1 = 1;
            }
            break;
        case 160: s->equal_border_widths = v; break;
        case 181: s->frame_style = v; break;
        case 185:
            s->frame_tile = v;
            // The caches were filled with the frame image laid out the other way, stretched or
            // tiled.
            free_frame_caches(st);
            break;
        case 203: s->light_color_temp = v; break;
        case 204: s->light_brightness = v; break;
        default:
        {
            // The offset from the base tells what changed: 150 is 140 + 10, the outer mat's
            // texture.
            const int mat = mat_of(id), base = mat == 0 ? 120 : 140;
            mat_settings &m = mat == 0 ? s->inner : s->outer;
            if (id == base + 7)
                m.opening = v, free_frame_caches(st);
            else if (id == base + 8)
                m.bevel = v;
            else if (id == base + 1)
                m.borders = v;
            else if (id == base + 10)
            {
                m.texture = v, drop_mat(mat);
                // Textures are read when first chosen.
                if (v >= 1 && v <= frame_texture_count && !has_pixels(&st->textures[v - 1]))
                {
                    // Entry 0, Smooth, has no file, so the names run one ahead of the buffers:
                    // choice 2 reads name 2 into textures[1]. A texture that already has pixels is
                    // not read again.
                    char16_t name[64];
                    format_text_c(name, 64, u"%s.tif", frame_texture_names[v]);
                    load_texture_file(&st->textures[v - 1], name);
                }
            }
            else if (id == base + 11)
                m.bevel_color_mode = v, drop_mat(mat);
            else
                return false;
        }
        }
        // Runs before the tab, the fields and the layout are brought up to date, so that all of
        // them show the widths these rules leave.
        apply_frame_width_rules(s);
        show_frame_tab(w);
        frame_changed(w, refit);
        return false;
    }
    case color_changed_message:
    {
        // Red is in the lowest byte: 0x102030 gives red 48, green 32 and blue 16.
        const int32_t r = int32_t(lparam & 255), g = int32_t(lparam >> 8 & 255), b = int32_t(lparam >> 16 & 255);
        int32_t *target = nullptr;
        switch (id)
        {
        case 165: target = s->image_border_color; break;
        case 202: target = s->wall_color; break;
        case 187:
            target = s->frame_color;
            free_frame_caches(st);
            break;
        case 126:
        case 146:
            target = (id == 126 ? s->inner : s->outer).bevel_color;
            drop_mat(id == 126 ? 0 : 1);
            break;
        case 133:
        case 153:
            target = (id == 133 ? s->inner : s->outer).color;
            drop_mat(id == 133 ? 0 : 1);
            break;
        default: return false;
        }
        // Each target is an array of three inside the settings. Ids that are not swatches of this
        // window have already returned, so the pointer is set here.
        target[0] = r, target[1] = g, target[2] = b;
        frame_changed(w, false);
        return false;
    }
    case image_select_changed_message:
        if (id == 132 || id == 152)
        {
            const int mat = id == 132 ? 0 : 1;
            // Stores both the colour and the image of the select; the mat's source is dropped
            // after it, so that the next rendering starts from the new choice.
            take_frame_input(w, mat, fw->mats[mat].select, (mat == 0 ? s->inner : s->outer).color);
            drop_mat(mat);
        }
        else if (id == 186)
        {
            take_frame_input(w, 2, fw->frame_select, s->frame_color);
            free_frame_caches(st);
        }
        else
            return false;
        frame_changed(w, false);
        return false;
    // Working in this window takes the input pane back from the overlay of another one.
    case control_clicked_message: take_frame_crop_overlay(w); return false;
    case input_removed_message:
        // The removed input's pixels must no longer be referred to, so the pointers are renewed
        // before the inputs are reloaded and the caches freed.
        bind_frame_state(&w->run, st);
        reload_frame_aux_inputs(st, false);
        free_frame_caches(st);
        update_frame_controls(w);
        return false;
    case slider_moved_message:
    case slider_released_message:
    {
        int value = 0, unused = 0;
        double *factor = nullptr;
        HWND text = nullptr;
        if (id == 134 || id == 154)
        {
            const int mat = id == 134 ? 0 : 1;
            get_slider_values(fw->mats[mat].scale_slider, &value, &unused);
            factor = &(mat == 0 ? s->inner : s->outer).scale;
            text = fw->mats[mat].scale_text;
        }
        else if (id == 188)
        {
            get_slider_values(fw->frame_scale_slider, &value, &unused);
            factor = &s->frame_scale;
            text = fw->frame_scale_text;
        }
        else
            return false;
        *factor = slider_to_scale_factor(value);
        set_scale_text(text, *factor);
        // While the slider moves only the factor and its text follow; the caches are freed and the
        // preview rendered once, on release.
        if (message == slider_released_message)
        {
            free_frame_caches(st);
            frame_changed(w, false);
        }
        return false;
    }
    case image_bar_click_message:
        if (id == frame_show_bar_id && lparam >= 0 && lparam < 4)
        {
            // In the order of the buttons on the bar, since the button's index picks the flag.
            int32_t *flags[4] = {&s->show_inner_mat, &s->show_outer_mat, &s->show_frame, &s->show_wall};
            *flags[lparam] = *flags[lparam] ? 0 : 1;
            set_image_bar_button_down(fw->show_bar, int(lparam), *flags[lparam] != 0);
            // Showing or hiding a layer can change the room left for the image, so the crop is
            // fitted again.
            frame_changed(w, true);
            return false;
        }
        if (id == frame_run_id)
        {
            flush_frame_fields(w);
            image *img = w->run.img;
            if (img)
            {
                set_image_bypass(img, false);
                // Automatic preview is switched on just for this call, so that the output is
                // computed even when the user has it off, and then put back.
                const int32_t saved = w->run.auto_preview;
                w->run.auto_preview = 1;
                img->output_pending = 1;
                preview_transformation(w);
                w->run.auto_preview = saved;
                set_run_button_state(fw->run_bar, true);
                // The full computation shares the state with the preview, so the state is set back
                // to preview size and the preview drawn again.
                render_frame_preview(w);
            }
            return false;
        }
        return false;
    default: return false;
    }
}

bool frame_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam, LRESULT *result)
{
    frame_window_state *fw = frame_window_of(w);
    if (!fw)
        return false;
    *result = 0;
    switch (message)
    {
    case WM_DESTROY:
        // The timer and the overlay both lead back to the window state, so they are ended before
        // it is deleted; the null pointer then makes the other handlers return early.
        KillTimer(w->window, frame_edit_timer);
        leave_pane_overlay(frame_crop_callback);
        free_pixel_buffer(&fw->preview_monitor);
        delete fw;
        w->own = nullptr;
        return false;
    case WM_SIZE:
        // A minimized window has no client area to lay out, and the divider would be pushed to its
        // lower limit.
        if (wparam != SIZE_MINIMIZED)
            relayout_frame_window(w);
        return false;
    case WM_DPICHANGED:
        // The framework rebuilds every control at the new density: lengths typed within the
        // delay are read before their fields go.
        flush_frame_fields(w);
        return false;
    case WM_PAINT:
    {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(w->window, &ps);
        paint_frame_window(w, dc);
        EndPaint(w->window, &ps);
        return true;
    }
    case WM_COMMAND:
    {
        const int index = frame_field_index(LOWORD(wparam));
        // Other notifications and other controls are left to the framework; both change
        // notifications of the fields are taken here.
        if (index < 0 || (HIWORD(wparam) != EN_CHANGE && HIWORD(wparam) != EN_UPDATE))
            return false;
        // Only an edit by the user counts, not text written by set_frame_field.
        if (HIWORD(wparam) == EN_CHANGE && !fw->ignore_change[index])
        {
            fw->timer_pending = 1;
            // Setting a timer with the same id restarts it, so the fields are read once typing has
            // paused for the whole delay and not after each key. The delay is at least 1
            // millisecond.
            SetTimer(w->window, frame_edit_timer, UINT(std::max(preferences.text_delay, 1)), nullptr);
        }
        return true;
    }
    case WM_TIMER:
        if (wparam != frame_edit_timer)
            return false;
        flush_frame_fields(w);
        return true;
    case WM_MOUSEMOVE:
    {
        const int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
        if (fw->divider_drag)
        {
            // During the drag only the line moves; the controls and the preview follow on release,
            // which saves a rendering for each mouse move.
            place_frame_divider(w, x);
            InvalidateRect(w->window, nullptr, TRUE);
        }
        const bool near = fw->divider_drag || is_near_frame_divider(w, x, y);
        if (near)
            SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
        return near;
    }
    case WM_LBUTTONUP:
        // A release that does not end a divider drag is not handled here.
        if (!fw->divider_drag)
            return false;
        fw->divider_drag = 0;
        ReleaseCapture();
        SetCursor(LoadCursorW(nullptr, IDC_ARROW));
        relayout_frame_window(w);
        return true;
    case WM_LBUTTONDOWN:
    {
        const int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
        const POINT p{x, y};
        // Any press in the window brings the crop rectangle back to the input pane.
        take_frame_crop_overlay(w);
        // Tested before the tabs and the preview, so that a press near the grab marker starts a
        // drag and does not switch the tab.
        if (is_near_frame_divider(w, x, y))
        {
            fw->divider_drag = 1;
            SetCapture(w->window);
            SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
            return true;
        }
        // The share of the strip left of the click gives the tab: 130 pixels into a strip of 300
        // is 130 * 5 / 300 = 2, the outer mat. PtInRect leaves out the right edge, so the result
        // stays below 5.
        if (PtInRect(&fw->tab_rect, p) && fw->tab_rect.right > fw->tab_rect.left)
            choose_frame_tab(w, (x - fw->tab_rect.left) * frame_tab_count / (fw->tab_rect.right - fw->tab_rect.left));
        else if (PtInRect(&fw->preview_rect, p))
            choose_frame_tab(w, frame_tab_at(w, x, y));
        return false;
    }
    case tab_next_field_message:
    case tab_previous_field_message:
    {
        // Read before the focus moves, since new lengths go through frame_changed, which also
        // decides which fields are enabled.
        flush_frame_fields(w);
        const frame_settings *s = frame_settings_in(w);
        const int *ids = nullptr;
        int count = 0;
        switch (s->current_tab)
        {
        case 0: ids = frame_tab_order_image, count = int(std::size(frame_tab_order_image)); break;
        case 1: ids = frame_tab_order_inner, count = int(std::size(frame_tab_order_inner)); break;
        case 2: ids = frame_tab_order_outer, count = int(std::size(frame_tab_order_outer)); break;
        case 3: ids = frame_tab_order_frame, count = int(std::size(frame_tab_order_frame)); break;
        default: break;
        }
        // The Wall page has a single field and no order of its own, so it passes a null list with
        // a count of 0.
        focus_next_field(w->window, ids, count, int(wparam), message == tab_next_field_message);
        return true;
    }
    default: return false;
    }
}

// Takes in lengths still waiting for the delay, so that what is confirmed matches the fields.
// Whether a field was refused is not passed on.
bool frame_before_confirm(transformation_window *w)
{
    frame_window_state *fw = frame_window_of(w);
    if (fw)
        flush_frame_fields(w);
    return false;
}

// The state still points at the old input's buffers, so it is bound first, then the inputs are
// loaded from the new pointers, and the controls, layout and preview come last.
void frame_input_replaced(transformation_window *w, uint32_t)
{
    frame_state *st = frame_state_in(w);
    bind_frame_state(&w->run, st);
    load_frame_inputs(st, false, true);
    update_frame_controls(w);
}
