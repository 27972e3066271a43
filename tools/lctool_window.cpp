// The Levels and Color Tool's own controls.  Every change of the adjustment renders the painted
// rows again (a shown mask overlay is switched off first, so the change is seen); overlay
// changes replay the strokes.  The brightness comes from the sliders or from a curve control that
// shows the input's histogram, of the painted area only when asked.
#include "tools/lctool_window.h"

#include <algorithm>
#include <cmath>

#include "controls/color_swatch.h"
#include "controls/control_messages.h"
#include "controls/curve_editor.h"
#include "controls/image_bar.h"
#include "controls/popup_list.h"
#include "controls/slider.h"
#include "controls/threshold_slider.h"
#include "display/histogram.h"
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

// Control ids are unique within the window, since GetDlgItem finds a control by its id and the
// messages handled below name their sender by it in wparam. The labels have ids too, because their
// text is rewritten whenever a value changes.
constexpr int lc_midtones_label_id = 202, lc_midtones_slider_id = 203;
constexpr int lc_contrast_label_id = 204, lc_contrast_slider_id = 205;
constexpr int lc_range_label_id = 206, lc_range_slider_id = 207;
constexpr int lc_colorspace_id = 208, lc_saturation_label_id = 209, lc_saturation_slider_id = 210;
constexpr int lc_add_id = 211, lc_remove_id = 212, lc_overlay_id = 300, lc_overlay_color_id = 301;
constexpr int lc_apply_to_id = 118, lc_threshold_label_id = 119, lc_threshold_slider_id = 120;
constexpr int lc_tone_bar_id = 200, lc_curve_id = 201, lc_histogram_bar_id = 127;

// The position in this list is the value stored in lctool_display::overlay, so bitmaps and tips
// must keep one order. The bitmaps count opacity and the tips transparency: entry 1 is 25 %
// opaque, which its tip calls 75 % transparent.
const char16_t *const lc_overlay_bitmaps[] = {u"Mask 0% Opaque.bmp",  u"Mask 25% Opaque.bmp",  u"Mask 50% Opaque.bmp",
                                              u"Mask 75% Opaque.bmp", u"Mask 100% Opaque.bmp", u"Mask Only.bmp"};
const char16_t *const lc_overlay_tips[] = {u"Transparent Mask Overlay",     u"75% Transparent Mask Overlay",
                                           u"50% Transparent Mask Overlay", u"25% Transparent Mask Overlay",
                                           u"Opaque Mask Overlay",          u"Mask Only"};
// The position is the value of lctool_display::overlay_color. A reordering here would change what
// the stored number means.
const char16_t *const lc_color_bitmaps[] = {u"Red.bmp", u"Green.bmp", u"Blue.bmp", u"White.bmp"};
const char16_t *const lc_color_tips[] = {u"Red Mask Overlay", u"Green Mask Overlay", u"Blue Mask Overlay",
                                         u"White Mask Overlay"};

brush_engine *lc_engine(transformation_window *w)
{
    return get_brush_window_engine(w);
}

// Centred sliders: -100..100 around the middle.
int lc_centred_position(double v)
{
    // The slider runs from 0 to 10008 with 5004 as its zero point. A value of 25 gives 5004 + 1251
    // = 6255, -100 gives 0 and 100 gives 10008.
    return round_to_int(5004 + v * 5004 / 100);
}
double lc_centred_value(int position)
{
    // The inverse of lc_centred_position: 6255 gives 1251 * 100 / 5004 = 25. One slider step is
    // about 0.02, finer than the one decimal the labels show.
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
    // A missing input counts as not colour, so the controls that depend on this stay hidden until
    // there is a colour image.
    const pixel_buffer *in = w->run.working_input;
    return in && (in->type == pixel_type_rgb24 || in->type == pixel_type_rgb48);
}

void show_lc_range(transformation_window *w)
{
    brush_engine *e = lc_engine(w);
    const levels_and_color_settings *a = get_lctool_adjustment(e);
    if (!a)
        return;
    // Both limits start at -1, so the slider gets defined numbers even if the call writes nothing
    // to them.
    int32_t low = -1, high = -1;
    // The false asks for the automatic limits without making them the output limits. Showing the
    // range must not change the adjustment.
    compute_lctool_auto_range(e, false, &low, &high);
    char16_t text[80];
    // v1 and v2 are 8-bit levels and 2.55 levels make one percent, so 51 reads as 20 % and 255 as
    // 100 %. Limits below 0 or above 255 read as less than 0 % or more than 100 %.
    format_text(text, 80, u"Dynamic Range: %1f%%..%1f%%", a->v1 / 2.55, a->v2 / 2.55);
    SetWindowTextW(GetDlgItem(w->window, lc_range_label_id), text);
    set_dynamic_range_slider_values(GetDlgItem(w->window, lc_range_slider_id), a->v1, a->v2, low, high, 1);
}

// The curve control's histograms of the working input, weighted by the amount's mask when asked.
void show_lc_histograms(transformation_window *w)
{
    brush_engine *e = lc_engine(w);
    const levels_and_color_settings *a = get_lctool_adjustment(e);
    lctool_histograms *h = get_lctool_histograms(e);
    const lctool_display *shown = get_lctool_display(e);
    HWND curve = GetDlgItem(w->window, lc_curve_id);
    if (!a || !h || !shown || !curve)
        return;
    // The results go into the engine's own histogram record, whose bins were handed to the curve
    // control when it was created. They depend on the colour space as well as on the mask choice,
    // so a change of either calls this again.
    compute_levels_curve_histograms(curve, w->run.working_input, run_amount(&w->run), a->colorspace,
                                    shown->mask_histogram != 0, &h->bins, h->rows);
}

// The sliders or the curve, by "use curve".
void show_lc_tone_group(transformation_window *w)
{
    const levels_and_color_settings *a = get_lctool_adjustment(lc_engine(w));
    // Without an adjustment the sliders count as chosen. Both groups occupy the same part of the
    // column, so one must be hidden whenever the other is shown.
    const bool curve = a && a->use_curve == 1;
    for (int id : {lc_midtones_label_id, lc_midtones_slider_id, lc_contrast_label_id, lc_contrast_slider_id,
                   lc_range_label_id, lc_range_slider_id})
        ShowWindow(GetDlgItem(w->window, id), curve ? SW_HIDE : SW_SHOW);
    ShowWindow(GetDlgItem(w->window, lc_curve_id), curve ? SW_SHOW : SW_HIDE);
}

// The line, the image and the panes after the output changed outside a stroke.
void show_lc_output(transformation_window *w, bool failed)
{
    // The failure is kept on the image record before the history is shown, so that what is
    // displayed afterwards can already reflect it. The callers pass on the result of the rendering
    // call, where true means failure.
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
    // Turning the overlay off needs a replay of the strokes, and that replay already uses the new
    // adjustment. This branch therefore returns without the lighter refresh from the mask, which
    // would render the same rows a second time.
    if (shown->overlay != 0)
    {
        shown->overlay = 0;
        // The bar does not follow the field by itself, so its "no overlay" button is selected here
        // to keep the two in step.
        select_image_bar_button(GetDlgItem(w->window, lc_overlay_id), 0);
        show_lc_output(w, process_brush_strokes(e));
        return;
    }
    show_lc_output(w, refresh_lctool_adjustment(e));
}

void show_lc_threshold(transformation_window *w)
{
    const brush_engine *e = lc_engine(w);
    lc_label(w, lc_threshold_label_id, u"Threshold: %2zf", e->threshold);
    // The threshold matters for the two similar-pixels choices, apply_to 1 and 2. With 0, "All",
    // its label and slider are hidden.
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
    // read_probe returns true when there is nothing to read at the point. The colours then stay as
    // they were and nothing is rendered.
    if (!a || read_probe(brush_probe_radius(e), keys, x, y, &event))
        return;
    // The probe delivers 16-bit samples, while the adjustment holds 8-bit ones. The clamp keeps
    // the index inside the 65536 entries of the table, whatever the probe delivers.
    const int r = bit_depth_16_to_8[std::clamp(event.red, 0, 65535)];
    const int g = bit_depth_16_to_8[std::clamp(event.green, 0, 65535)];
    const int b = bit_depth_16_to_8[std::clamp(event.blue, 0, 65535)];
    const int l = get_luma8(r, g, b);
    a->remove[0] = r, a->remove[1] = g, a->remove[2] = b;
    // Three equal components make Add a neutral gray, so the balance from Remove to Add takes the
    // cast out of the picked colour and leaves its lightness about the same.
    a->add[0] = a->add[1] = a->add[2] = l;
    // The automatic limits are measured through the balance of the two colours, so this must come
    // after both are set. The column is refreshed after it, so that the range slider shows the new
    // limits.
    compute_lctool_auto_range(e, true, nullptr, nullptr);
    refresh_lctool_column(w);
    // All strokes are replayed here, and the overlay setting is left alone, unlike in
    // take_lc_adjustment.
    show_lc_output(w, process_brush_strokes(e));
}

// With the curve in use, presses and drags on the input move the curve control's probe.
void send_lc_probe(transformation_window *w, UINT message, WPARAM keys, int x, int y)
{
    probe_event event{};
    const bool missed = read_probe(brush_probe_radius(lc_engine(w)), keys, x, y, &event);
    // A press that reads nothing is dropped. A drag or a release is still sent, with a null event,
    // so the control learns that the pointer has left the image or that the button is up.
    if (message == probe_down_message && missed)
        return;
    // The event is a local variable passed by address. That works because SendMessageW returns
    // after the control has handled the message; a posted message would find the pointer dangling.
    SendMessageW(GetDlgItem(w->window, lc_curve_id), message, missed ? 0 : WPARAM(&event), 0);
}

// Shift+click in the painting pane: the colour there becomes the reference of "Apply To".
void store_lc_reference(transformation_window *w, WPARAM keys, int x, int y)
{
    brush_engine *e = lc_engine(w);
    int32_t *reference = get_lctool_reference(e);
    probe_event event{};
    if (!reference || read_probe(brush_probe_radius(e), keys, x, y, &event))
        return;
    // The reference is kept in 8 bits, even for a 16-bit input. No rendering follows: strokes
    // already painted stay as they are on the screen.
    reference[0] = bit_depth_16_to_8[std::clamp(event.red, 0, 65535)];
    reference[1] = bit_depth_16_to_8[std::clamp(event.green, 0, 65535)];
    reference[2] = bit_depth_16_to_8[std::clamp(event.blue, 0, 65535)];
}

} // namespace

// The bars are chained from left to right, each starting one spacing after the right edge of the
// one before. The width leaves room for two more buttons from undo_at on, and is measured from x,
// although the tone and histogram bars stand in the button row above.
int create_lctool_band(transformation_window *w, int x, int y, POINT *undo_at, int *width)
{
    const int sp = w->font.spacing, b = w->font.button_size;
    // Button 0 is the sliders and button 1 the curve, matching use_curve, which the click handler
    // sets from the number of the pressed button.
    const char16_t *const tone_bitmaps[] = {u"Adjust.bmp", u"Spline.bmp"};
    const char16_t *const tone_tips[] = {u"Use Brightness Sliders", u"Use Brightness Curve"};
    HWND tone = create_image_bar(get_button_row_end(w), sp, image_bar_radio, b, 2, 1, tone_bitmaps, tone_tips,
                                 w->window, lc_tone_bar_id);
    const char16_t *const histogram_bitmap[] = {u"Histogram.bmp"};
    const char16_t *const histogram_tip[] = {u"Base Histogram on Masked Area Only"};
    HWND histogram = create_image_bar(get_control_right(w->window, tone) + sp, sp, image_bar_toggle, b, 1, 1,
                                      histogram_bitmap, histogram_tip, w->window, lc_histogram_bar_id);
    HWND overlay =
        create_image_bar(x, y, image_bar_radio, b, 6, 1, lc_overlay_bitmaps, lc_overlay_tips, w->window, lc_overlay_id);
    HWND colours = create_image_bar(get_control_right(w->window, overlay) + sp, y, image_bar_radio, b, 4, 1,
                                    lc_color_bitmaps, lc_color_tips, w->window, lc_overlay_color_id);
    *undo_at = POINT{get_control_right(w->window, colours) + 2 * sp, y};
    *width = std::max(get_control_right(w->window, histogram), int(undo_at->x) + 2 * b) - x;
    return y + b + sp;
}

// Each row helper moves y down and widens *width as needed. The curve is therefore made last, when
// the final width is known. The return value is the height used, without the spacing after the
// last row.
int create_lctool_column(transformation_window *w, int x, int y, int *width)
{
    const int top = y, sp = w->font.spacing;
    *width = 0;
    // The flag is set while the column is built, so the overlay is drawn for an engine that has a
    // window and not for one run without it.
    if (lctool_display *shown = get_lctool_display(lc_engine(w)))
        shown->live = 1;
    RECT r{};
    add_popup_list_row(w, x, &y, width, 0, u"Color Space:\0HSV\0HSL\0\u0001", lc_colorspace_id);
    const char16_t *const saturation_widest[] = {u"Saturation: -100.0%", nullptr};
    add_label_row(w, x, &y, width, u"Saturation: 0.0%", saturation_widest, lc_saturation_label_id);
    add_slider_row(w, x, &y, width, 5004, lc_saturation_slider_id);
    // The white of both swatches is a placeholder. The refresh at the end of this function, or a
    // later one, puts in the colours of the adjustment.
    HWND add = create_color_swatch(x, y, w->window, u"Add:", u"Add Color", 255, 255, 255, lc_add_id, 0, 0);
    // The rectangle is in screen coordinates, but just its width and height are used, so no
    // mapping to the window is needed.
    GetWindowRect(add, &r);
    HWND remove = create_color_swatch(x + (r.right - r.left) + 2 * sp, y, w->window, u"Remove:", u"Remove Color", 255,
                                      255, 255, lc_remove_id, 0, 0);
    RECT rr{};
    GetWindowRect(remove, &rr);
    *width = std::max(*width, int(r.right - r.left + 2 * sp + rr.right - rr.left));
    y += int(r.bottom - r.top) + sp;
    // The top of the slider group is remembered, because the curve is placed at the same height
    // further down.
    const int tone_top = y;
    const struct
    {
        const char16_t *text, *widest;
        int label, slider;
    } rows[] = {{u"Midtones: 0.0%", u"Midtones: -100.0%", lc_midtones_label_id, lc_midtones_slider_id},
                {u"Contrast: 0.0%", u"Contrast: -100.0%", lc_contrast_label_id, lc_contrast_slider_id}};
    for (const auto &row : rows)
    {
        const char16_t *const widest[] = {row.widest, nullptr};
        add_label_row(w, x, &y, width, row.text, widest, row.label);
        add_slider_row(w, x, &y, width, 5004, row.slider);
    }
    const char16_t *const range_widest[] = {u"Dynamic Range: -50.2%..150.2%", nullptr};
    add_label_row(w, x, &y, width, u"Dynamic Range: 0.0%..100.0%", range_widest, lc_range_label_id);
    create_dynamic_range_slider(x, y, *width, w->window, lc_range_slider_id);
    y += w->font.control_height + sp;
    // The curve takes the sliders' place, a square of the column's width.
    brush_engine *e = lc_engine(w);
    lctool_histograms *h = e ? get_lctool_histograms(e) : nullptr;
    create_curve_control(x, tone_top, *width, *width, w->window, lc_curve_id, 1, h ? &h->bins : nullptr, nullptr,
                         nullptr, nullptr, true, nullptr, nullptr);
    // The column is as tall as the taller of the two alternatives, so switching between sliders
    // and curve does not move what lies below.
    y = std::max(y, tone_top + *width + sp);
    // This does nothing as long as the "Apply To" list is missing, so the brush rows have to exist
    // before a refresh can fill the column.
    refresh_lctool_column(w);
    return y - sp - top;
}

void lay_out_lctool_column(transformation_window *w, int left, int width, int bottom)
{
    HWND win = w->window;
    // Moves one control sideways and keeps its top. A size of 0 keeps the present width or height,
    // and an id without a control is skipped. GetWindowRect answers in screen coordinates while
    // SetWindowPos expects those of the parent, hence the mapping.
    const auto place = [&](int id, int x, int w_of, int h_of)
    {
        HWND c = GetDlgItem(win, id);
        if (!c)
            return;
        RECT r{};
        GetWindowRect(c, &r);
        MapWindowPoints(nullptr, win, reinterpret_cast<POINT *>(&r), 2);
        SetWindowPos(c, nullptr, x, r.top, w_of > 0 ? w_of : r.right - r.left, h_of > 0 ? h_of : r.bottom - r.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    };
    place(lc_colorspace_id, left, 0, 0);
    for (int id : {lc_saturation_label_id, lc_saturation_slider_id, lc_midtones_label_id, lc_midtones_slider_id,
                   lc_contrast_label_id, lc_contrast_slider_id, lc_range_label_id, lc_range_slider_id})
        place(id, left, width, 0);
    place(lc_add_id, left, 0, 0);
    RECT add{};
    // The Remove swatch follows the Add swatch at its real width plus two spacings, the same gap
    // as at creation.
    GetWindowRect(GetDlgItem(win, lc_add_id), &add);
    place(lc_remove_id, left + int(add.right - add.left) + 2 * w->font.spacing, 0, 0);
    // The curve reaches down to the bottom margin.
    RECT curve{};
    GetWindowRect(GetDlgItem(win, lc_curve_id), &curve);
    MapWindowPoints(nullptr, win, reinterpret_cast<POINT *>(&curve), 2);
    // With the curve's top at 300 and the bottom at 700 it becomes 400 high. In a very low window
    // the difference may be small or negative, and 16 keeps the control usable.
    place(lc_curve_id, left, width, std::max(16, bottom - int(curve.top)));
}

void finish_lctool_output(transformation_window *w)
{
    brush_engine *e = lc_engine(w);
    lctool_display *shown = e ? get_lctool_display(e) : nullptr;
    // Without an overlay the output already is the result, so the replay of all strokes is spared.
    if (!shown || shown->overlay == 0)
        return;
    shown->overlay = 0;
    select_image_bar_button(GetDlgItem(w->window, lc_overlay_id), 0);
    show_lc_output(w, process_brush_strokes(e));
}

// "Apply To:" and its threshold stand with the brush; the threshold shows for similar pixels.
void create_lctool_brush_rows(transformation_window *w, int x, int *y, int *width)
{
    // The order of the entries is the value of apply_to: 0 all pixels, 1 fixed and 2 tracking. The
    // message handler stores the entry number directly.
    add_popup_list_row(w, x, y, width, 0, u"Apply To:\0All\0Similar Pixels - Fixed\0Similar Pixels - Track\0\u0001",
                       lc_apply_to_id);
    const char16_t *const threshold_widest[] = {u"Threshold: 200.00", nullptr};
    add_label_row(w, x, y, width, u"Threshold: 32", threshold_widest, lc_threshold_label_id);
    add_slider_row(w, x, y, width, 0, lc_threshold_slider_id);
}

void refresh_lctool_column(transformation_window *w)
{
    brush_engine *e = lc_engine(w);
    const levels_and_color_settings *a = e ? get_lctool_adjustment(e) : nullptr;
    // The brush rows and the column are built by separate functions. Until the list of the one and
    // the curve of the other both exist, a refresh would address controls that are not there.
    if (!a || !GetDlgItem(w->window, lc_apply_to_id) || !GetDlgItem(w->window, lc_curve_id))
        return;
    HWND win = w->window;
    set_popup_list_selection(GetDlgItem(win, lc_apply_to_id), std::clamp(e->apply_to, 0, 2));
    // The threshold runs from 0 to 200 over the whole slider, so 50 stands at a quarter of
    // slider_scale. The handler of the slider uses the inverse.
    set_slider_values(GetDlgItem(win, lc_threshold_slider_id), round_to_int(e->threshold * slider_scale / 200), -1);
    show_lc_threshold(w);
    set_popup_list_selection(GetDlgItem(win, lc_colorspace_id), a->colorspace == 1 ? 1 : 0);
    set_slider_values(GetDlgItem(win, lc_saturation_slider_id), lc_centred_position(a->saturation), -1);
    set_slider_values(GetDlgItem(win, lc_midtones_slider_id), lc_centred_position(a->brightness), -1);
    set_slider_values(GetDlgItem(win, lc_contrast_slider_id), lc_centred_position(a->contrast), -1);
    lc_label(w, lc_saturation_label_id, u"Saturation: %1f%%", a->saturation);
    lc_label(w, lc_midtones_label_id, u"Midtones: %1f%%", a->brightness);
    lc_label(w, lc_contrast_label_id, u"Contrast: %1f%%", a->contrast);
    // Colour space and saturation mean nothing for a gray input, so their controls are hidden
    // there.
    const int colour = lc_color_input(w) ? SW_SHOW : SW_HIDE;
    ShowWindow(GetDlgItem(win, lc_colorspace_id), colour);
    ShowWindow(GetDlgItem(win, lc_saturation_label_id), colour);
    ShowWindow(GetDlgItem(win, lc_saturation_slider_id), colour);
    set_color_swatch_rgb_ex(GetDlgItem(win, lc_add_id), a->add[0], a->add[1], a->add[2], false);
    set_color_swatch_rgb_ex(GetDlgItem(win, lc_remove_id), a->remove[0], a->remove[1], a->remove[2], false);
    const lctool_display *shown = get_lctool_display(e);
    // The clamp keeps a stored value outside the list from selecting a button that does not exist.
    // The same is done for the colour.
    select_image_bar_button(GetDlgItem(win, lc_overlay_id), shown ? std::clamp(shown->overlay, 0, 5) : 0);
    select_image_bar_button(GetDlgItem(win, lc_overlay_color_id), shown ? std::clamp(shown->overlay_color, 0, 3) : 0);
    select_image_bar_button(GetDlgItem(win, lc_tone_bar_id), a->use_curve == 1 ? 1 : 0);
    set_image_bar_button_down(GetDlgItem(win, lc_histogram_bar_id), 0, shown && shown->mask_histogram != 0);
    set_curve_in_control(GetDlgItem(win, lc_curve_id), &a->curve);
    show_lc_range(w);
    show_lc_histograms(w);
    show_lc_tone_group(w);
}

// The sender's id comes in wparam and the payload in lparam. True means the message was meant for
// this column and is dealt with; false leaves it to the caller. Changes go into the adjustment
// first, then into the labels, and rendering comes last.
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
        // The position is in the low 16 bits and is read as a signed number.
        const int v = int(int16_t(lparam & 0xFFFF));
        const bool released = message == slider_released_message;
        switch (id)
        {
        case lc_threshold_slider_id:
            // The threshold belongs to the brush and not to the adjustment, so this returns
            // without rendering. Strokes already painted are not touched.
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
        // During a drag the value and its label follow the slider, but the painted rows are
        // rendered once, on release, because a rendering for each step would make the slider lag.
        if (released)
            take_lc_adjustment(w);
        return true;
    }
    case dynamic_range_moved_message:
    case dynamic_range_released_message:
        if (id != lc_range_slider_id)
            return false;
        // Low and high limit are packed as two signed 16-bit halves. The sign matters, because a
        // limit may lie below black: 0xFFCD is -51, shown as -20 %.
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
            // The automatic limits are measured in the colour space, so the new one must be stored
            // first. The limits follow, then the slider that shows them, and the rendering that
            // uses them comes at the end.
            a->colorspace = int32_t(lparam) == 1 ? 1 : 0;
            show_lc_histograms(w);
            compute_lctool_auto_range(e, true, nullptr, nullptr);
            show_lc_range(w);
            take_lc_adjustment(w);
            return true;
        }
        return false;
    case image_bar_click_message:
    {
        // A press tells the button; its release comes as -1 - button.
        if (lparam < 0)
            return false;
        HWND bar = GetDlgItem(w->window, id);
        lctool_display *shown = get_lctool_display(e);
        if (!shown)
            return false;
        switch (id)
        {
        case lc_overlay_id:
        case lc_overlay_color_id:
        {
            // Both bars work alike, so a reference picks the field that the pressed bar stands
            // for.
            int32_t &field = id == lc_overlay_id ? shown->overlay : shown->overlay_color;
            // A negative answer, when no button is down, counts as button 0.
            const int32_t picked = std::max(0, get_image_bar_first_down(bar));
            // Pressing the button that is already down changes nothing, so the costly replay is
            // skipped.
            if (picked != field)
            {
                field = picked;
                show_lc_output(w, process_brush_strokes(e));
            }
            return true;
        }
        case lc_tone_bar_id:
            a->use_curve = get_image_bar_first_down(bar) == 1 ? 1 : 0;
            show_lc_tone_group(w);
            take_lc_adjustment(w);
            return true;
        case lc_histogram_bar_id:
            // This changes what the curve control displays and not the adjustment, so the output
            // is not rendered again.
            shown->mask_histogram = is_image_bar_button_down(bar, 0) ? 1 : 0;
            show_lc_histograms(w);
            return true;
        default: return false;
        }
    }
    case curve_changed_message:
        if (id != lc_curve_id)
            return false;
        get_curve_from_control(GetDlgItem(w->window, lc_curve_id), &a->curve);
        take_lc_adjustment(w);
        return true;
    case color_changed_message:
        if (id != lc_add_id && id != lc_remove_id)
            return false;
        {
            // Red is in the lowest byte, then green, then blue: 0x3264C8 gives 200, 100, 50.
            int32_t *rgb = id == lc_add_id ? a->add : a->remove;
            rgb[0] = int32_t(lparam & 255), rgb[1] = int32_t((lparam >> 8) & 255), rgb[2] = int32_t((lparam >> 16) & 255);
            // A new Add or Remove colour shifts the balance and with it the automatic limits, so
            // these are renewed before the range is shown and the rows are rendered.
            compute_lctool_auto_range(e, true, nullptr, nullptr);
            show_lc_range(w);
            take_lc_adjustment(w);
        }
        return true;
    default: return false;
    }
}

// True keeps the message from the brush, so no stroke starts. Whatever lies outside the painting
// pane is treated as the input side: a press there feeds the curve's probe, or picks colours when
// the sliders are in use.
bool take_lctool_mouse(transformation_window *w, HWND, UINT message, WPARAM keys, int x, int y)
{
    const RECT painting = get_output_side_pane();
    const bool outside = !PtInRect(&painting, POINT{x, y});
    const levels_and_color_settings *a = get_lctool_adjustment(lc_engine(w));
    const bool curve = a && a->use_curve == 1;
    switch (message)
    {
    case WM_LBUTTONDOWN:
        if (outside && curve)
        {
            send_lc_probe(w, probe_down_message, keys, x, y);
            return true;
        }
        if (outside)
        {
            pick_lc_colors(w, keys, x, y);
            return true;
        }
        // Shift+click samples the reference colour of "Apply To"; no stroke starts.
        if (!(keys & MK_SHIFT))
            return false;
        store_lc_reference(w, keys, x, y);
        return true;
    case WM_MOUSEMOVE:
        // The probe follows the move, yet the answer stays false, so the brush window can do its
        // own work with the pointer as well.
        if (outside && curve && (keys & MK_LBUTTON))
            send_lc_probe(w, probe_drag_message, keys, x, y);
        return false;
    case WM_LBUTTONUP:
        // The release is sent wherever the pointer is. A drag may begin on the input and end over
        // the painting pane, and the curve control must still learn that it is over.
        if (curve)
            send_lc_probe(w, probe_up_message, keys, x, y);
        return false;
    default: return false;
    }
}

const char16_t *const lctool_mode_bitmaps[3] = {u"Accumulate.bmp", u"Don't Accumulate.bmp", u"Eraser.bmp"};
