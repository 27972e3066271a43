// The panel of the mask window below its bars: the controls of the current tool, the height
// each tool needs, its sliders and the wheel over them.
#include <algorithm>
#include <cmath>

#include "controls/colorline_control.h"
#include "controls/curve_editor.h"
#include "controls/huesat_control.h"
#include "controls/control_messages.h"
#include "controls/popup_list.h"
#include "controls/range_slider.h"
#include "controls/threshold_slider.h"
#include "controls/image_bar.h"
#include "controls/slider.h"
#include "display/tool_windows.h"
#include "foundation/format_text.h"
#include "foundation/session.h"
#include "framework/probe.h"
#include "image/bit_depth.h"
#include "image/mask_slots.h"
#include "image/tree_walk.h"
#include "masks/mask_brush.h"
#include "masks/mask_engines.h"
#include "masks/mask_hs_weights.h"
#include "masks/mask_panel_pictures.h"
#include "masks/mask_pane_tools.h"
#include "masks/mask_window.h"
#include "platform/win/win_window.h"

namespace
{

// The brush slider map: position = ln((e^4 - 1) v / m + 1) / (4 / 10008), and back.
double slider_to_log_value(int position, double maximum)
{
    // Position 0 gives 0 and the full scale of 10008 gives the maximum, with fine steps at the low
    // end: halfway, at 5004, the fraction is (e^2 - 1) / (e^4 - 1) = 0.119, so a maximum of 2000
    // gives about 238.
    return maximum * (std::exp(4.0 * position / slider_scale) - 1) / (std::exp(4.0) - 1);
}

// The inverse of slider_to_log_value. The value must not be negative: 0 gives 0 and the maximum
// gives ln(e^4) x 2502 = 10008. A value above the maximum lands past the end of the scale, which
// describe_row clamps afterwards.
int log_value_to_slider(double value, double maximum)
{
    return (int)std::lround(std::log((std::exp(4.0) - 1) * value / maximum + 1) / (4.0 / slider_scale));
}

// The centred slider of signed widths: the middle is 0, each half a log scale up to 1000.
int centre_log_slider(int width)
{
    // Zero gets the exact middle. Other widths take half of the log position as their distance
    // from it, so 1000 reaches 10008 and -1000 reaches 0. Width 10 has log position 1074, half of
    // that is 537, and the slider stands at 5541.
    if (width == 0)
        return slider_scale / 2;
    const int half = log_value_to_slider(std::abs(width), 1000) / 2;
    return width > 0 ? slider_scale / 2 + half : slider_scale / 2 - half;
}

// Undoes centre_log_slider by doubling the distance from the middle before the log map. Position
// 5541 gives 2 x 5541 - 10008 = 1074, which maps to 10. Rounding leaves a dead zone round the
// middle: up to 33 steps to either side still give 0, and the 34th gives 1 or -1.
int centre_log_value(int position)
{
    if (position == slider_scale / 2)
        return 0;
    if (position > slider_scale / 2)
        return (int)std::lround(slider_to_log_value(2 * position - slider_scale, 1000));
    return -(int)std::lround(slider_to_log_value(slider_scale - 2 * position, 1000));
}

// Ties a tool to one labelled slider. The label and slider are found again by control id, so no
// window handles are kept here.
struct slider_row
{
    int32_t kind;
    int label_id; // the slider is label_id + 1
};

// A kind may own several rows, and create_panel_controls stacks them in table order. The
// hs_histogram and sample_match rows are listed too although their own functions place them
// between other controls: refresh_mask_panel walks this table to bring the open tool's rows up to
// date, and a row left out would keep its old label.
const slider_row slider_rows[] = {
    {mask_op_feather, 300},          {mask_op_blur, 1200},           {mask_op_flood_fill, 1300},
    {mask_op_remove_pinholes, 1700}, {mask_op_remove_pinholes, 1702}, {mask_op_median, 1800},
    {mask_op_median, 1802},          {mask_op_sample_match, 1900},    {mask_op_sample_match, 1902},
    {mask_op_paint, 500},            {mask_op_paint, 502},            {mask_op_paint, 504},
    {mask_op_paint, 506},            {mask_op_paint, 508},            {mask_op_oval_gradient, 1607},
    {mask_op_hue_difference, 481},   {mask_op_hs_histogram, 461},    {mask_op_hs_histogram, 466},
    {mask_op_sample_match, 1906},    {mask_op_sample_match, 1908},    {mask_op_sample_match, 1910},
    {mask_op_sample_match, 1912},    {mask_op_sample_match, 1914},    {mask_op_sample_match, 1916},
};

// The brush's percentages: slider = value x 100.08.
constexpr double brush_percent_scale = slider_scale / 100.0;

// The sample-match percentage a row shows for point p (softness, then the four thresholds).
double *touch_percent(mask_window_state *s, int label_id, int p)
{
    // Label ids 1906, 1908, 1910, 1912 and 1914 become indexes 0 to 4 into the five per-point
    // arrays. The order must match the formats table in describe_row. The result points into the
    // state, so the slider handler can write through it; p must already be a valid slot.
    sample_match_settings &t = s->touch;
    double *fields[] = {t.softness, t.bthresh, t.sthresh, t.hthresh, t.tthresh};
    return &fields[std::clamp((label_id - 1906) / 2, 0, 4)][p];
}
const double *touch_percent(const mask_window_state *s, int label_id, int p)
{
    // The cast only lets both overloads share one lookup. Nothing is written on the way, and the
    // caller gets the pointer back as const.
    return touch_percent(const_cast<mask_window_state *>(s), label_id, p);
}

// The row's label and slider position from the state.
void describe_row(const mask_window_state *s, int label_id, char16_t *label, int *position)
{
    // Labels are also made while no touch point is current, so an index outside the slots reads
    // slot 0 instead of running past the arrays.
    const int p = s->touch.current >= 0 && s->touch.current < touch_slot_count ? s->touch.current : 0;
    // The label buffer must hold 100 characters. Each case is the inverse of the one for label_id
    // + 1 in handle_mask_panel_slider, so a range or curve changed here has to change there as
    // well, or a refreshed slider would jump away from the value it set.
    switch (label_id)
    {
    // The width is signed, so this row uses the centred scale: the middle of the slider means no
    // feathering, and each side covers widths up to 1000.
    case 300:
        format_text(label, 100, u"Feather Width: %d", s->feather_width);
        *position = centre_log_slider(s->feather_width);
        break;
    case 1200:
        format_text(label, 100, u"Radius: %d", s->blur_radius);
        *position = log_value_to_slider(s->blur_radius, 2000);
        break;
    case 1300:
        format_text(label, 100, u"Threshold: %1f", s->flood_threshold);
        *position = (int)std::lround(s->flood_threshold * slider_scale / 200);
        break;
    // The slider spans sizes 0 to 16, so size 8 stands at 5004.
    case 1700:
        format_text(label, 100, u"Speck Size: %d", s->speck_size);
        *position = (int)std::lround(s->speck_size * double(slider_scale) / 16);
        break;
    // This slider runs backwards: threshold 255 is at position 0 and threshold 0 at 10008. For 51
    // the label shows 20% and the position is 10008 - 2002 = 8006, which the handler turns back
    // into 51.
    case 1702:
        format_text(label, 100, u"Threshold: %1zf%%", s->pinhole_threshold * 100.0 / 255);
        *position = slider_scale - (int)std::lround(s->pinhole_threshold * double(slider_scale) / 255);
        break;
    case 1800:
        format_text(label, 100, u"Radius: %2zf", s->median_radius);
        *position = (int)std::lround(s->median_radius * slider_scale / 64);
        break;
    case 1802:
        format_text(label, 100, u"Threshold: %1zf%%", s->median_threshold * 100);
        *position = (int)std::lround(s->median_threshold * slider_scale);
        break;
    case 500:
        format_text(label, 100, u"Radius: %1f", s->paint_radius);
        *position = log_value_to_slider(s->paint_radius, 1000);
        break;
    case 502:
        format_text(label, 100, u"Transparency: %1f%%", s->paint_transparency);
        *position = (int)std::lround(s->paint_transparency * brush_percent_scale);
        break;
    case 504:
        format_text(label, 100, u"Softness: %1f%%", s->paint_softness);
        *position = (int)std::lround(s->paint_softness * brush_percent_scale);
        break;
    case 506:
        format_text(label, 100, u"Spacing: %1f%%", s->paint_spacing);
        *position = (int)std::lround(s->paint_spacing * brush_percent_scale);
        break;
    case 508:
        format_text(label, 100, u"Threshold: %1f", s->paint_threshold);
        *position = (int)std::lround(s->paint_threshold * slider_scale / 200);
        break;
    case 1607:
        format_text(label, 100, u"Roundness: %2zf%%", s->oval_gradient_roundness * 100);
        *position = (int)std::lround(s->oval_gradient_roundness * slider_scale);
        break;
    // Expansion runs from 1 to 10, so 1 is taken off before scaling: 1 stands at 0, 5.5 at 5004
    // and 10 at 10008.
    case 461:
        format_text(label, 100, u"Expand Histogram: %2zf", s->hs.expand);
        *position = (int)std::lround((s->hs.expand - 1) / 9 * slider_scale);
        break;
    case 466:
        format_text(label, 100, u"Blur Radius: %d", s->hs.blur);
        *position = s->hs.blur * slider_scale / 50;
        break;
    case 481:
        format_text(label, 100, u"Strength: %2zf", s->hdiff.strength);
        *position = (int)std::lround(s->hdiff.strength * slider_scale / 10);
        break;
    // The inner radius is scaled to 1000 but the outer one to 6000, so the same slider position
    // means different radii in the two rows.
    case 1900:
        format_text(label, 100, u"Inner Radius: %2zf", s->touch.inner[p]);
        *position = log_value_to_slider(s->touch.inner[p], 1000);
        break;
    case 1906:
    case 1908:
    case 1910:
    case 1912:
    case 1914:
    {
        // Indexed by the same (label_id - 1906) / 2 as touch_percent; the two lists have to keep
        // one order, or a label would name a different threshold from the one it shows.
        static const char16_t *const formats[] = {u"Softness: %2zf%%", u"Brightness Threshold: %2zf%%",
                                                  u"Saturation Threshold: %2zf%%", u"Hue Threshold: %2zf%%",
                                                  u"Texture Threshold: %2zf%%"};
        const double value = *touch_percent(s, label_id, p);
        format_text(label, 100, formats[(label_id - 1906) / 2], value);
        *position = (int)std::lround(value * slider_scale / 100);
        break;
    }
    case 1916:
        format_text(label, 100, u"Feather Radius: %d", s->touch.feather);
        *position = centre_log_slider(s->touch.feather);
        break;
    // Label 1902 has no case of its own and is handled here. An id that no case knows would be
    // shown as an outer radius too.
    default:
        format_text(label, 100, u"Outer Radius: %2zf", s->touch.outer[p]);
        *position = log_value_to_slider(s->touch.outer[p], 6000);
        break;
    }
    *position = std::clamp(*position, 0, slider_scale);
}

// Copies one row's state into its label and slider. Controls are looked up by id and skipped when
// absent, so it may be called for a row that the open panel does not have.
void refresh_row(mask_window_state *s, int label_id)
{
    char16_t label[100];
    int position = 0;
    describe_row(s, label_id, label, &position);
    if (HWND text = GetDlgItem(s->window, label_id))
        SetWindowTextW(text, label);
    if (HWND slider = GetDlgItem(s->window, label_id + 1))
        set_slider_values(slider, position, -1);
}

// Clears every slot as well as destroying its window, because the next panel fills the array from
// index 0 again. Once the windows are gone GetDlgItem no longer finds their ids, which is how the
// refresh code tells which panel is open.
void destroy_panel_controls(mask_window_state *s)
{
    for (HWND &control : s->panel_controls)
    {
        if (control)
            DestroyWindow(control);
        control = nullptr;
    }
}

// The colour tolerance serves only the brush modes that compare colours.
void show_tolerance_row(const mask_window_state *s)
{
    // Values 2 and 3 are the two "Similar Pixels" entries of the "Apply to:" list. Both halves of
    // the row, label 508 and slider 509, are hidden together, while the space they occupy stays
    // reserved.
    const bool shown = s->paint_apply_to == 2 || s->paint_apply_to == 3;
    for (int id : {508, 509})
        if (HWND control = GetDlgItem(s->window, id))
            ShowWindow(control, shown ? SW_SHOW : SW_HIDE);
}

// A popup list row of the panel; returns the y below it.
int add_panel_list(mask_window_state *s, int *n, int y, int selected, const char16_t *items, int id)
{
    // With the control array full nothing is created and y comes back unchanged, so a window is
    // never made without a slot through which destroy_panel_controls can remove it.
    if (*n + 1 > mask_panel_control_count)
        return y;
    HWND list = create_popup_list(s->font.spacing, y, s->window, selected, items, id);
    s->panel_controls[(*n)++] = list;
    RECT r{};
    if (list)
        GetWindowRect(list, &r);
    // The list chooses its own height, so it is measured. The rectangle is in screen coordinates,
    // which does not matter for a difference. If creation failed the rectangle is empty and y
    // moves on by the spacing alone.
    return y + (r.bottom - r.top) + s->font.spacing;
}

// The Load/Save pair of the polygon, spline and gradient panels; returns the y below it.
int create_file_buttons(mask_window_state *s, int y, int n)
{
    // Both ids are spelled out because no rule links them: Load comes before Save for the shapes
    // and after it for the gradients.
    struct file_pair
    {
        int32_t kind;
        int load_id, save_id;
    };
    static const file_pair pairs[] = {{mask_op_polygon, 901, 902},
                                      {mask_op_spline, 1001, 1002},
                                      {mask_op_linear_gradient, 1603, 1602},
                                      {mask_op_oval_gradient, 1606, 1605}};
    // The slot count arrives by value and is not handed back, so this has to be the last step that
    // adds controls to a panel. A kind without a pair in the table gets y back unchanged.
    const ui_font &f = s->font;
    for (const file_pair &pair : pairs)
    {
        // Room is checked for both buttons at once, so a panel does not end up with Load and no
        // Save.
        if (pair.kind != s->current_kind || n + 2 > mask_panel_control_count)
            continue;
        int x = f.spacing;
        const struct
        {
            const char16_t *text;
            int id;
        } buttons[2] = {{u"Load...", pair.load_id}, {u"Save...", pair.save_id}};
        for (const auto &b : buttons)
        {
            const int width = get_text_width(b.text, s->window, &f) + 2 * f.spacing;
            HWND button = CreateWindowExW(0, u"Button", b.text, WS_CHILD | WS_VISIBLE, x, y, width, f.button_size,
                                          s->window, (HMENU)(intptr_t)b.id, nullptr, nullptr);
            // A control made with CreateWindowExW starts with the system font. Without this
            // message its text would not match the font its width was measured with.
            if (button)
                SendMessageW(button, WM_SETFONT, (WPARAM)f.font, 0);
            s->panel_controls[n++] = button;
            x += width + f.spacing;
        }
        // A gradient can be saved once there is one.
        if (pair.kind == mask_op_linear_gradient || pair.kind == mask_op_oval_gradient)
            EnableWindow(GetDlgItem(s->window, pair.save_id),
                         s->shape_x0 != s->shape_x1 || s->shape_y0 != s->shape_y1);
        y += f.button_size + f.spacing;
    }
    return y;
}

// A labelled slider row at y; returns the y below it.
int add_slider_row(mask_window_state *s, int *n, int y, int label_id)
{
    const ui_font &f = s->font;
    // A row takes two slots, checked before either window exists, so the array limit cannot leave
    // a label without its slider.
    if (*n + 2 > mask_panel_control_count)
        return y;
    HWND label = CreateWindowExW(0, u"static", u"", WS_CHILD | WS_VISIBLE, f.spacing, y, s->panel_width, f.line_height,
                                 s->window, (HMENU)(intptr_t)label_id, nullptr, nullptr);
    if (label)
        SendMessageW(label, WM_SETFONT, (WPARAM)f.font, 0);
    HWND slider = create_slider(f.spacing, y + f.line_height, s->panel_width, s->window, label_id + 1);
    s->panel_controls[(*n)++] = label;
    s->panel_controls[(*n)++] = slider;
    // Both controls are created blank. The refresh finds them by id, so it has to come after both
    // have been created.
    refresh_row(s, label_id);
    // The height is counted, not measured: one text line for the label, one for the slider and a
    // gap. With a line height of 16 and a spacing of 8 the next row starts 40 lower.
    return y + 2 * f.line_height + f.spacing;
}

// An image bar of the panel; returns its right edge.
int add_panel_bar(mask_window_state *s, int *n, int x, int y, int count, const char16_t *const *bitmaps,
                  const char16_t *const *tips, int id, int selected)
{
    // When no slot is left, or the bar cannot be made, x comes back unchanged and the next bar in
    // the row takes this one's place.
    if (*n + 1 > mask_panel_control_count)
        return x;
    HWND bar = create_image_bar(x, y, image_bar_radio, s->font.button_size, count, 1, bitmaps, tips, s->window, id);
    s->panel_controls[(*n)++] = bar;
    if (!bar)
        return x;
    select_image_bar_button(bar, selected);
    RECT r{};
    GetWindowRect(bar, &r);
    return x + (r.right - r.left);
}

// Under the disc and its strip: the threshold range, the colour space, the expansion, the add or
// remove, colour and display bars, and the blur.  Returns the y below them.
int create_hs_histogram_controls(mask_window_state *s, int *n, int y)
{
    const ui_font &f = s->font;
    const int sp = f.spacing, b = f.button_size;
    // The y passed in is replaced: the controls hang below the strip picture, so
    // place_mask_panel_pictures must have set hs_strip_rect first. create_panel_controls sees to
    // that.
    y = s->hs_strip_rect.bottom + sp;
    if (*n < mask_panel_control_count)
    {
        HWND range = create_range_slider(sp, y, s->panel_width, s->window, 470);
        // The slider takes the pair t[2], t[3] before t[0], t[1]. handle_mask_panel_slider reads
        // it back in the same crossed order; changing one side alone would swap the two pairs.
        const int32_t *t = s->hs.thresh;
        set_range_slider_values(range, t[2], t[3], t[0], t[1], 0);
        s->panel_controls[(*n)++] = range;
    }
    y += 3 * b / 2 + sp;
    y = add_panel_list(s, n, y, s->hs.colorspace, u"Color Space:\0HSV\0HSL\0\u0001", 460);
    // On a gray base the list is still created and then hidden. Its row stays empty, so the
    // controls below stand at the same height for gray and colour images.
    if (has_gray_base(s))
        ShowWindow(GetDlgItem(s->window, 460), SW_HIDE);
    y = add_slider_row(s, n, y, 461);
    static const char16_t *const add_bitmaps[] = {u"Plus.bmp", u"Minus.bmp"};
    static const char16_t *const add_tips[] = {u"Add to Selection", u"Remove from Selection"};
    static const char16_t *const colour_bitmaps[] = {u"Red Hexagon.bmp", u"Green Hexagon.bmp", u"Blue Hexagon.bmp",
                                                     u"White Hexagon.bmp"};
    static const char16_t *const colour_tips[] = {u"Red Selection Overlay", u"Green Selection Overlay",
                                                  u"Blue Selection Overlay", u"White Selection Overlay"};
    static const char16_t *const display_bitmaps[] = {u"Histogram Only.bmp", u"Histogram Plus Selection.bmp",
                                                      u"Selection Only.bmp"};
    static const char16_t *const display_tips[] = {u"Display Histogram Only.bmp", u"Display Histogram and Selection.bmp",
                                                   u"Display Selection Only.bmp"};
    // The three bars share one line: each returns its right edge, and the spacing added to that is
    // where the next begins. The result of the last one is not needed.
    int x = add_panel_bar(s, n, sp, y, 2, add_bitmaps, add_tips, 463, s->hs.add_remove) + sp;
    x = add_panel_bar(s, n, x, y, 4, colour_bitmaps, colour_tips, 464, s->hs.color) + sp;
    add_panel_bar(s, n, x, y, 3, display_bitmaps, display_tips, 465, s->hs.display);
    y += b + 7 + sp;
    return add_slider_row(s, n, y, 466);
}

// Softness means nothing while the inner radius passes the outer one; colours nothing on a
// gray base.
void show_sample_match_rows(mask_window_state *s)
{
    const int p = std::clamp(s->touch.current, 0, touch_slot_count - 1);
    // Equal radii still show the softness row: inner 40 with outer 40 shows it, inner 41 hides it.
    // The current slot is clamped beforehand, so this also works while no point is selected.
    const bool soft = s->touch.inner[p] <= s->touch.outer[p], colour = !has_gray_base(s);
    // Softness is 1906 and 1907, the colour space list 1904, saturation 1910 and 1911, hue 1912
    // and 1913. Brightness and texture are not in the table because they stay visible on any base.
    // Hidden rows leave a gap, since nothing is laid out again.
    const struct
    {
        int id;
        bool shown;
    } rows[] = {{1906, soft}, {1907, soft}, {1904, colour}, {1910, colour}, {1911, colour}, {1912, colour}, {1913, colour}};
    for (const auto &r : rows)
        if (HWND control = GetDlgItem(s->window, r.id))
            ShowWindow(control, r.shown ? SW_SHOW : SW_HIDE);
}

// The rows of the current touch point: radii, softness, mode and colour space, thresholds and
// the feather.  Returns the y below them.
int create_sample_match_controls(mask_window_state *s, int *n, int y)
{
    const int p = std::clamp(s->touch.current, 0, touch_slot_count - 1);
    // Softness has a higher id than the two radii but sits directly beneath them, so the rows are
    // named here one by one instead of following slider_rows.
    for (int id : {1900, 1902, 1906})
        y = add_slider_row(s, n, y, id);
    static const char16_t *const bitmaps[] = {u"Mask Add.bmp", u"Mask Subtract.bmp", u"Mask Overlap.bmp"};
    static const char16_t *const tips[] = {u"Add matching pixels to current mask",
                                           u"Remove matching pixels from current mask",
                                           u"Match overlapped with current mask"};
    const int x = add_panel_bar(s, n, s->font.spacing, y, 3, bitmaps, tips, 1905, s->touch.mode[p]);
    // Created directly and not through add_panel_list, because it stands to the right of the mode
    // bar on the same line and must not move y down.
    if (*n < mask_panel_control_count)
        s->panel_controls[(*n)++] = create_popup_list(x + s->font.spacing, y, s->window, s->touch.colorspace[p],
                                                      u"Color Space:\0HSV\0HSL\0\u0001", 1904);
    y += s->font.button_size + 7 + s->font.spacing;
    for (int id : {1908, 1910, 1912, 1914, 1916})
        y = add_slider_row(s, n, y, id);
    // Visibility is set by id, so this has to wait until all the rows exist.
    show_sample_match_rows(s);
    return y;
}

// The curve mask's input histogram for its channel, and the control's channel kind.
void compute_curve_panel_histogram(mask_window_state *s)
{
    const pixel_buffer *base = s->base_pixels;
    HWND control = GetDlgItem(s->window, 1102);
    // Called on refreshes and channel changes as well as at creation; without a base image or an
    // open curve control there is nothing to fill.
    if (!base || !control)
        return;
    constexpr int samples = histogram_default_samples;
    histogram_bins &h = s->curve_histogram;
    // The three-channel functions fill three histograms in one call. The two that are not wanted
    // both go into this one, whose contents are never read.
    histogram_bins unused{};
    const color_histogram_row *detail = nullptr;
    // Kind 1 stays for bilevel and gray bases, for luminance and for HSV V; the other channels set
    // their own. In the same way detail stays null for the channels that have no colour table.
    int kind = 1;
    // The base type is decided before the channel, so a curve_channel left over from a colour
    // image has no effect on a bilevel or gray one.
    if (base->type == pixel_type_bilevel)
        count_bilevel_pixels(base, &h, samples);
    else if (has_gray_base(s))
        compute_gray_histogram(base, &h, samples, false);
    else
        switch (s->curve_channel)
        {
        // Channel numbers are the positions in the "Channel:" list of create_curve_panel: 1 to 3
        // are R, G and B, 4 is HSV V, and so on up to 9 for HSL H. Reordering that list means
        // renumbering these cases.
        case 1: compute_rgb_histograms(base, &h, &unused, &unused, samples, false), kind = 8; break;
        case 2: compute_rgb_histograms(base, &unused, &h, &unused, samples, false), kind = 9; break;
        case 3: compute_rgb_histograms(base, &unused, &unused, &h, samples, false), kind = 10; break;
        case 4:
            compute_value_histogram(base, &h, samples, false);
            compute_hsv_value_hue_table(base, s->curve_detail, samples);
            detail = s->curve_detail;
            break;
        case 5:
            compute_lightness_histogram(base, &h, samples, false);
            compute_hsl_lightness_hue_table(base, s->curve_detail, samples);
            detail = s->curve_detail, kind = 2;
            break;
        case 6:
            compute_hsv_saturation_histogram(base, &h, samples, false);
            compute_hsv_saturation_hue_table(base, s->curve_detail, samples);
            detail = s->curve_detail, kind = 3;
            break;
        case 7:
            compute_hsl_saturation_histogram(base, &h, samples, false);
            compute_hsl_saturation_hue_table(base, s->curve_detail, samples);
            detail = s->curve_detail, kind = 4;
            break;
        case 8:
            compute_hsv_histograms(base, &h, &unused, &unused, samples, false);
            compute_hsv_hue_value_table(base, s->curve_detail, samples);
            detail = s->curve_detail, kind = 15;
            break;
        case 9:
            compute_hsl_histograms(base, &h, &unused, &unused, samples, false);
            compute_hsl_hue_lightness_table(base, s->curve_detail, samples);
            detail = s->curve_detail, kind = 16;
            break;
        // Luminance, channel 0, and any number outside the list end here.
        default: compute_luminance_histogram(base, &h, samples, false); break;
        }
    set_curve_control_histograms(control, &h, nullptr, nullptr, detail);
    set_curve_control_kind(control, kind);
}

void compute_brightness_curve_histogram(mask_window_state *s)
{
    HWND control = GetDlgItem(s->window, 1151);
    if (!control)
        return;
    // Reads the working mask, not the base image. build_mask_panel has just made the working and
    // committed masks equal when it creates this control, so the panel opens with the histogram of
    // the mask the curve will start from.
    compute_gray_histogram(&s->working_mask, &s->brightness_curve_histogram, histogram_default_samples, false);
    set_curve_control_histograms(control, &s->brightness_curve_histogram, nullptr, nullptr, nullptr);
    set_curve_control_kind(control, 1);
}

// The level under the pointer on a curve panel: the mask's own value for the brightness curve,
// the channel the curve mask reads otherwise (-1 off the mask).
int read_curve_panel_probe(void *data, const probe_event *e)
{
    // The pointer is the state that create_curve_panel handed to the control together with this
    // callback, so the state has to outlive the control.
    const mask_window_state *s = static_cast<const mask_window_state *>(data);
    if (s->current_kind == mask_op_brightness_curve)
    {
        const pixel_buffer &m = s->working_mask;
        // Rounding down comes before the range test, so -0.5 becomes -1 and is rejected. A plain
        // cast to int would turn it into 0 and read the first column. The test is made on doubles,
        // so the cast is reached only with values that fit.
        const double fx = std::floor(e->image_x), fy = std::floor(e->image_y);
        if (!m.rows || fx < 0 || fy < 0 || fx >= m.width || fy >= m.height)
            return -1;
        const int x = (int)fx, y = (int)fy;
        if (m.type == pixel_type_gray16)
            return bit_depth_16_to_8[reinterpret_cast<const uint16_t *>(m.rows[y])[x]];
        return m.type == pixel_type_gray8 ? m.rows[y][x] : -1;
    }
    // The colours are clamped to 16 bits first because they index a 65536-entry table. A gray base
    // is read as channel 0, whatever channel was chosen for an earlier image.
    return get_curve_mask_level8(bit_depth_16_to_8[std::clamp(e->red, 0, 65535)],
                                 bit_depth_16_to_8[std::clamp(e->green, 0, 65535)],
                                 bit_depth_16_to_8[std::clamp(e->blue, 0, 65535)],
                                 has_gray_base(s) ? 0 : s->curve_channel);
}

// The curve panels (curve mask, brightness curve) and the hue-saturation panel: one large
// control each.  Returns the y below.
int create_curve_panel(mask_window_state *s, int *n, int y)
{
    const ui_font &f = s->font;
    const int w = s->panel_width;
    if (s->current_kind == mask_op_curve && !has_gray_base(s))
        y = add_panel_list(s, n, y, s->curve_channel,
                           u"Channel:\0Luminance\0R\0G\0B\0HSV V\0HSL L\0HSV S\0HSL S\0HSV H\0HSL H\0\u0001", 1101);
    // The channel list above may have taken the last slot, so room is checked again before the
    // large control is made.
    if (*n >= mask_panel_control_count)
        return y;
    if (s->current_kind == mask_op_hue_saturation)
    {
        HWND control = create_huesat_control(f.spacing, y, u"Hue-Saturation", s->window, 450, &s->huesat);
        s->panel_controls[(*n)++] = control;
        if (!control)
            return y;
        // A square of the panel's width; the window's resizing then grows it down to the bottom.
        set_huesat_histogram_image(control, s->base_pixels);
        SetWindowPos(control, nullptr, 0, 0, w, w, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        return y + w + f.spacing;
    }
    // Both curve tools share the code from here on. This flag picks the id, the curve and the
    // histogram; the id matters later too, since the change handler uses it to choose which curve
    // to store.
    const bool brightness = s->current_kind == mask_op_brightness_curve;
    HWND control = create_curve_control(f.spacing, y, w, w - f.spacing - 22, s->window, brightness ? 1151 : 1102, 1,
                                        brightness ? &s->brightness_curve_histogram : &s->curve_histogram, nullptr,
                                        nullptr, nullptr, true, s, read_curve_panel_probe);
    s->panel_controls[(*n)++] = control;
    if (!control)
        return y;
    // The curve goes in before the histogram is computed. Both histogram functions look the
    // control up by id, so they can run only now that it exists.
    set_curve_in_control(control, brightness ? &s->brightness_curve : &s->curve_mask_curve);
    if (brightness)
        compute_brightness_curve_histogram(s);
    else
        compute_curve_panel_histogram(s);
    // The control is w - spacing - 22 high, so this result already includes the gap: with w = 300
    // and spacing 8 it is 270 high and the next control starts at y + 278.
    return y + w - 22;
}

// The separate panel: the "White:" and "Black:" labels beside the swatches and a radio button
// above or below each swatch that takes its colour in or out.  Returns the y below.
int create_separate_controls(mask_window_state *s, int *n, int y)
{
    const ui_font &f = s->font;
    // The top has to be stored before the pictures are placed. The swatch rectangle read below is
    // a reference into the state and holds the new layout only after that call.
    s->picture_top = y;
    const int below = place_mask_panel_pictures(s);
    const RECT &r = s->separate_rect;
    const int b = f.button_size;
    const struct
    {
        const char16_t *text;
        int id, y;
    } labels[2] = {{u"White:", 1401, y + b}, {u"Black:", 1402, y + 4 * b}};
    for (const auto &l : labels)
    {
        if (*n + 1 > mask_panel_control_count)
            break;
        HWND label = CreateWindowExW(0, u"static", l.text, WS_CHILD | WS_VISIBLE, f.spacing, l.y,
                                     r.left - 2 * f.spacing, f.line_height, s->window, (HMENU)(intptr_t)l.id, nullptr,
                                     nullptr);
        if (label)
            SendMessageW(label, WM_SETFONT, (WPARAM)f.font, 0);
        s->panel_controls[(*n)++] = label;
    }
    // The first eight entries stand along the top edge of the swatches, the others along the
    // bottom, in columns two buttons wide with the button centred. With b = 20, entry 10 is in
    // column 2 of the bottom row, at left + 90.
    for (int j = 0; j < separate_entry_count && *n < mask_panel_control_count; j++)
    {
        const int x = r.left + 2 * b * (j % 8) + b / 2, top = j < 8 ? r.top : r.bottom - b;
        // BS_RADIOBUTTON does not change its own mark when clicked, so several can be checked at
        // once and the window's handler has to update them. The ids run from 1405 in entry order.
        HWND button = CreateWindowExW(0, u"Button", u"", WS_CHILD | WS_VISIBLE | BS_RADIOBUTTON, x, top, b, b,
                                      s->window, (HMENU)(intptr_t)(1405 + j), nullptr, nullptr);
        // The state stores which entries are off, so the check mark is its opposite.
        if (button)
            SendMessageW(button, BM_SETCHECK, s->separate.off[j] ? BST_UNCHECKED : BST_CHECKED, 0);
        s->panel_controls[(*n)++] = button;
    }
    return below;
}

// Labelled sliders of the kind from y down; returns the y below them.
int create_panel_controls(mask_window_state *s, int y)
{
    const ui_font &f = s->font;
    RECT client{};
    GetClientRect(s->window, &client);
    // The panel is at least as wide as the bars above it, less a margin on either side. It is
    // stored in the state because the helper functions take their slider and control widths from
    // there.
    const int width = std::max<int>(client.right, s->top_width) - 2 * f.spacing;
    s->panel_width = width;
    // Counts the used slots of panel_controls. It is passed by pointer to the helpers, which
    // advance it; slots are filled without holes, even when a control could not be created and its
    // entry is null.
    int n = 0;
    if (s->current_kind == mask_op_color_range)
    {
        const int wide = get_text_width(u"Contract", s->window, &f) + 2 * f.spacing;
        HWND contract = CreateWindowExW(0, u"Button", u"Contract", WS_CHILD | WS_VISIBLE, f.spacing, y, wide,
                                        f.button_size, s->window, (HMENU)(intptr_t)mask_contract_id, nullptr, nullptr);
        if (contract)
            SendMessageW(contract, WM_SETFONT, (WPARAM)f.font, 0);
        s->panel_controls[n++] = contract;
        y += f.button_size + f.spacing;
        const uint32_t type = s->base_pixels ? s->base_pixels->type : pixel_type_none;
        s->picture_top = y;
        // Only colour bases get the colour space choice. The y that the list returns is dropped,
        // because the picture layout below decides where the panel continues.
        if (type == pixel_type_rgb24 || type == pixel_type_rgb48)
            add_panel_list(s, &n, y, s->range_colorspace, u"Color Space:\0HSV\0HSL\0RGB\0\u0001",
                           mask_range_space_id);
        y = place_mask_panel_pictures(s);
    }
    if (s->current_kind == mask_op_separate)
        y = create_separate_controls(s, &n, y);
    if (s->current_kind == mask_op_curve || s->current_kind == mask_op_brightness_curve ||
        s->current_kind == mask_op_hue_saturation)
        y = create_curve_panel(s, &n, y);
    if (s->current_kind == mask_op_hs_histogram || s->current_kind == mask_op_hue_difference)
    {
        s->picture_top = y;
        const int below = place_mask_panel_pictures(s);
        if (s->current_kind == mask_op_hs_histogram)
        {
            // The histograms come first and the cell weights after them, the same order as when
            // the expansion or the colour space changes.
            compute_hs_histograms(s);
            update_hs_cell_weights(s);
            y = below;
        }
        else
        {
            compute_hue_difference_table(s);
            // The hue difference tool continues under its hue picture, not under all of its
            // pictures: the strength slider goes in between, above the result picture.
            y = s->hdiff_hue_rect.bottom + f.spacing;
        }
    }
    if (s->current_kind == mask_op_texture)
    {
        y = add_panel_list(s, &n, y, s->texture_method,
                           u"Method:\0Max Difference\0Average Difference\0Difference from Average\0\u0001",
                           mask_texture_method_id);
        y = add_panel_list(s, &n, y, s->texture_size, u"Neighborhood Size:\0" u"3x3\0" u"5x5\0" u"7x7\0\u0001",
                           mask_texture_size_id);
        s->picture_top = y;
        y = place_mask_panel_pictures(s);
        // Only the picture's data is prepared here. The lists and the layout are made without a
        // base image too, so the panel keeps its shape.
        if (s->base_pixels)
            compute_texture_histogram(s->base_pixels, s->texture_method, s->texture_size, &s->texture_histogram);
    }
    if (s->current_kind == mask_op_linear_gradient || s->current_kind == mask_op_oval_gradient)
    {
        // The gradient's gray levels, edited as a colour line.
        HWND line = create_colorline_control(f.spacing, y, width, s->window, mask_colorline_id, 2);
        if (line)
        {
            set_colorline_in_control(line, &s->gradient_colorline);
            RECT r{};
            GetWindowRect(line, &r);
            y += r.bottom - r.top + f.spacing;
        }
        s->panel_controls[n++] = line;
        if (s->current_kind == mask_op_oval_gradient)
        {
            HWND shape = create_popup_list(f.spacing, y, s->window, s->oval_gradient_shape,
                                           u"Shape:\0Oval\0Rectangle\0\u0001", mask_oval_shape_list_id);
            RECT r{};
            if (shape)
                GetWindowRect(shape, &r);
            y += r.bottom - r.top + f.spacing;
            s->panel_controls[n++] = shape;
        }
    }
    // The two excluded kinds build their rows themselves, in between bars and lists; without the
    // test their sliders would be created twice under the same ids.
    for (const slider_row &row : slider_rows)
        if (row.kind == s->current_kind && s->current_kind != mask_op_hs_histogram &&
            s->current_kind != mask_op_sample_match)
            y = add_slider_row(s, &n, y, row.label_id);
    if (s->current_kind == mask_op_feather)
    {
        y = add_panel_list(s, &n, y, s->feather_falloff, u"Falloff:\0Linear\0Step\0Cosine\0\u0001", 302);
        y = add_panel_list(s, &n, y, s->feather_corners, u"Corners:\0Round\0Square\0\u0001", 303);
    }
    if (s->current_kind == mask_op_remove_pinholes)
        y = add_panel_list(s, &n, y, s->pinhole_remove,
                           u"Remove:\0White Pinholes\0Black Pinholes\0White and Black Pinholes\0\u0001", 1704);
    if (s->current_kind == mask_op_sample_match)
        y = create_sample_match_controls(s, &n, y);
    if (s->current_kind == mask_op_hs_histogram)
        y = create_hs_histogram_controls(s, &n, y);
    // Sits directly below the result picture, so it depends on the rectangles placed earlier. The
    // stored pair is given twice as the starting values.
    if (s->current_kind == mask_op_hue_difference && n < mask_panel_control_count)
    {
        HWND range = create_dynamic_range_slider(f.spacing, s->hdiff_result_rect.bottom, f.wide_field_width, s->window,
                                                 480);
        set_dynamic_range_slider_values(range, s->hdiff.vb, s->hdiff.vw, s->hdiff.vb, s->hdiff.vw, 0);
        s->panel_controls[n++] = range;
    }
    // Replaces the y left by the strength row: the end of this panel is counted from the result
    // picture, with room for the range slider just added.
    if (s->current_kind == mask_op_hue_difference)
        y = s->hdiff_result_rect.bottom + f.line_height + 3 * f.spacing;
    if (s->current_kind == mask_op_paint)
    {
        s->picture_top = y;
        y = place_mask_panel_pictures(s);
        static const char16_t *const bitmaps[] = {u"Don't Accumulate.bmp", u"Accumulate.bmp"};
        static const char16_t *const tips[] = {u"Brush strokes don't accumulate", u"Brush strokes accumulate"};
        add_panel_bar(s, &n, s->brush_rect.right + f.spacing, s->brush_rect.top, 2, bitmaps, tips, 511,
                      s->paint_accumulate ? 1 : 0);
        // Without an open tablet the pressure choice falls back to "Ignore". This happens before
        // the list is made, so the list and the state agree from the start.
        if (!is_tablet_open())
            s->paint_pressure = 0;
        y = add_panel_list(s, &n, y, s->paint_apply_to,
                           u"Apply to:\0All Pixels\0-Pixels in Color Range\0Similar Pixels (Fixed)\0"
                           u"Similar Pixels (Track)\0\u0001",
                           mask_apply_to_id);
        y = add_panel_list(s, &n, y, s->paint_pressure,
                           is_tablet_open() ? u"Stylus Pressure:\0Ignore\0Controls Opacity\0Controls Radius\0"
                                              u"Controls Hardness\0Controls Flow\0\u0001"
                                            : u"Stylus Pressure:\0Ignore\0-Controls Opacity\0-Controls Radius\0"
                                              u"-Controls Hardness\0-Controls Flow\0\u0001",
                           mask_pressure_id);
        // The tolerance row came from the slider loop above, so it can be hidden only now. The
        // brush profile is then rebuilt from the current settings, and the last stroke position is
        // cleared to -1 so that no earlier point counts.
        show_tolerance_row(s);
        build_brush_profile(s);
        s->paint_last_x = s->paint_last_y = -1;
    }
    return create_file_buttons(s, y, n);
}

// These tools rework the existing mask as a whole and do not select a new area, so the combine
// modes do not apply to them. Creation and refresh both ask here, which keeps the buttons the same
// on either path.
bool disables_combine_buttons(int32_t kind)
{
    return kind == mask_op_feather || kind == mask_op_blur || kind == mask_op_remove_pinholes ||
           kind == mask_op_median || kind == mask_op_brightness_curve;
}

void set_combine_buttons_disabled(mask_window_state *s, bool disabled)
{
    for (int i = 0; i < 4; i++)
        if (s->combine_bar)
            set_image_bar_button_disabled(s->combine_bar, i, disabled);
}

void set_pending(mask_window_state *s, bool flag)
{
    // With automatic updating the flag is ignored and nothing is left pending. Otherwise the flag
    // lights the Run button and is remembered: feather width 12 makes the operation pending, and
    // moving the slider back to 0 clears it again.
    if (s->auto_update)
    {
        show_run_bar(s);
        s->pending = 0;
        return;
    }
    show_run_bar(s);
    set_run_button_active(s, flag);
    s->pending = flag;
}

// The gradient again from the committed mask; a colour line change needs a gradient drawn,
// the oval's shape and roundness run without one too.
void rerun_gradient(mask_window_state *s, bool without_shape)
{
    // Equal start and end points mean that no gradient has been drawn yet. A colour line change
    // then stays in the state and shows up with the next gradient.
    if (!without_shape && s->shape_x0 == s->shape_x1 && s->shape_y0 == s->shape_y1)
        return;
    const bool linear = s->current_kind == mask_op_linear_gradient;
    // The engine returns nonzero on failure. In that case the function leaves before
    // show_mask_result, unlike run_panel_kind, which goes on to show the mask after reporting the
    // error.
    if (run_mask_kind_engine(s, s->current_kind))
    {
        report_error(linear ? u"Error creating linear gradient" : u"Error creating oval gradient mask");
        return;
    }
    show_mask_result(s);
}

// The current kind's engine from the committed mask with the panel's settings, shown.
void run_panel_kind(mask_window_state *s, const char16_t *failure)
{
    if (run_mask_kind_engine(s, s->current_kind))
        report_error(failure);
    show_mask_result(s);
    // Repaints the whole panel, since its pictures can depend on the settings just applied. The
    // background is not erased.
    if (s->window)
        InvalidateRect(s->window, nullptr, FALSE);
}

// Gives the slider that the mouse wheel moves. Pinholes and median have two; the wheel takes the
// size or radius and leaves the threshold alone. For -1 the wheel handler treats paint and sample
// match separately and ignores the rest.
int panel_main_slider(int32_t kind)
{
    switch (kind)
    {
    case mask_op_feather: return 301;
    case mask_op_blur: return 1201;
    case mask_op_flood_fill: return 1301;
    case mask_op_remove_pinholes: return 1701;
    case mask_op_median: return 1801;
    default: return -1;
    }
}

// A released slider runs its operation from the committed mask and shows the result.
void run_released_slider(mask_window_state *s, int id)
{
    // The slider id decides what runs, and several ids set the kind explicitly. List and bar
    // handlers also call this with a slider id, so that their changes take the same path as a
    // released slider.
    int32_t kind = s->current_kind;
    bool applied = true;
    switch (id)
    {
    // A width of 0 still runs the engine and shows its result; the flag only keeps the operation
    // from being marked as pending afterwards.
    case 301: applied = s->feather_width != 0; break;
    case 1201: applied = s->blur_radius > 0; break;
    // Flood fill needs a starting pixel. Negative coordinates mean none has been picked, so the
    // new threshold just waits in the state.
    case 1301:
        if (s->flood_x < 0 || s->flood_y < 0)
            return;
        break;
    // Both pinhole sliders are judged by the speck size: with size 0 a changed threshold leaves
    // nothing to apply. Median does the same with its radius.
    case 1701:
    case 1703: applied = s->speck_size > 0; break;
    case 1801:
    case 1803: applied = s->median_radius > 0; break;
    case 1901:
    case 1903:
    case 1907:
    case 1909:
    case 1911:
    case 1913:
    case 1915:
    case 1917:
        // Without a touch point there is nothing to match. The setting is already stored and
        // counts once a point is added.
        if (s->touch.count <= 0)
            return;
        kind = mask_op_sample_match;
        break;
    case 1608: rerun_gradient(s, true); return;
    // A new expansion changes the histogram and the weights built on it, so both are redone and
    // the disc repainted. The mask itself is not run.
    case 462:
        compute_hs_histograms(s);
        update_hs_cell_weights(s);
        if (s->window)
            InvalidateRect(s->window, &s->hs_disc_rect, FALSE);
        return;
    // The blur works on the weights alone, so the histograms are kept. Unlike the expansion it
    // goes on to run the engine.
    case 467:
        update_hs_cell_weights(s);
        if (s->window)
            InvalidateRect(s->window, &s->hs_disc_rect, FALSE);
        kind = mask_op_hs_histogram;
        break;
    case 482:
        kind = mask_op_hue_difference;
        if (s->window)
            InvalidateRect(s->window, &s->hdiff_result_rect, FALSE);
        break;
    // The brush sliders end here: moving them has already stored the value, and there is no
    // operation to run.
    default: return;
    }
    if (run_mask_kind_engine(s, kind))
    {
        // Holds one message for each kind that can reach this point; a kind added to the switch
        // above without an entry here would fail silently.
        static const struct
        {
            int32_t kind;
            const char16_t *text;
        } messages[] = {{mask_op_feather, u"Error feathering mask"},
                        {mask_op_blur, u"Error blurring mask"},
                        {mask_op_flood_fill, u"Flood fill mask error"},
                        {mask_op_remove_pinholes, u"Error filling mask pinholes"},
                        {mask_op_median, u"Error computing median"},
                        {mask_op_sample_match, u"Error creating touch mask"},
                        {mask_op_hue_difference, u"Error creating hue difference mask"},
                        {mask_op_hs_histogram, u"Error creating hue saturation histogram mask"}};
        for (const auto &m : messages)
            if (m.kind == kind)
                report_error(m.text);
    }
    show_mask_result(s);
    // Only the tools that rework the whole mask are left pending after a release. The others have
    // shown their result and leave the Run button alone.
    if (id == 301 || id == 1201 || id == 1701 || id == 1703 || id == 1801 || id == 1803)
    {
        set_pending(s, applied);
        s->slider_op_applied = applied;
    }
}

} // namespace

// Height a tool needs below the bars, from the font's measures. The result is -1 for an unknown
// kind, and for kind 7 on a base that is neither gray nor colour; build_mask_panel counts that as
// 0.
int get_mask_panel_extra_height(const ui_font *font, int32_t kind, uint32_t base_type)
{
    const int h = font->text_height, b = font->button_size, s = font->spacing, w = font->wide_field_width;
    // Sums shared by several tools. With h = 16, b = 24 and s = 8, u is 31 and c is 8 x 31 + 48 =
    // 296, so kind 26 needs 304.
    const int t = 9 * h / 4, u = 3 * h / 2 + 7, c = 8 * u + 6 * s;
    switch (kind)
    {
    case 0:
    case 1:
    case 2: return 0;
    case 3:
    case 4: return 2 * s + b;
    case 5: return 4 * s + 2 * b + 2 * h;
    case 6:
    case 10: return 2 * s + 2 * h;
    // The one case that depends on the base image. With b = 24 and s = 8 a gray base needs 96 and
    // a colour base 240.
    case 7:
        if (base_type == pixel_type_gray8 || base_type == pixel_type_gray16)
            return 3 * b + 3 * s;
        if (base_type == pixel_type_rgb24 || base_type == pixel_type_rgb48)
            return 8 * b + 6 * s;
        return -1;
    case 8: return 5 * (2 * h + 2 * b) + 9 * s;
    case 9: return c + 2 * s + b;
    case 11: return 2 * s + 7 * b;
    case 12: return 5 * s + 3 * b + 100;
    case 13:
    case 14: return 3 * s + b + std::max(2 * s + 3 * h, u);
    case 15: return 4 * s + 4 * h + b;
    case 16: return 3 * s + 4 * h;
    case 26: return c + s;
    case 28: return w + s;
    case 29: return 5 * s + 2 * h + 5 * h / 2 + u + t + w + b;
    case 30: return 4 * s + 8 * b + t + h;
    case 31: return 10 * s + 16 * h + u;
    default: return -1;
    }
}

void build_mask_panel(int32_t kind, mask_window_state *s, bool finalize_first, bool run_now)
{
    // A wheel run still waiting belongs to the old tool. It is cancelled first, so that the timer
    // cannot start the engine after the tool has changed; -1 means none is waiting.
    if (s->wheel_timer_slider != -1)
    {
        if (s->window)
            KillTimer(s->window, mask_wheel_timer);
        s->wheel_timer_slider = -1;
    }
    s->drag_mode = 0;
    if (finalize_first)
    {
        finalize_pending_mask_operation(s, true);
        // Neither committed nor restored (a batch's silent answer): the operation shown goes,
        // so that the pixels match the mask text.
        if (s->pending)
        {
            // Copies go from the first buffer to the second: the committed mask replaces the
            // working one and then the pixels in the image's slot. The slot's thumbnail was made
            // from the dropped pixels, so it is freed.
            copy_pixel_buffer(&s->committed_mask, &s->working_mask);
            if (mask_slot *slot = get_mask_slot(s->owner_image, s->slot_index))
            {
                copy_pixel_buffer(&s->working_mask, &slot->mask_pixels);
                free_pixel_buffer(&slot->mask_thumbnail);
            }
            refresh_current_input_display();
        }
    }
    show_run_bar(s);
    set_run_button_active(s, false);
    s->pending = 0;
    s->slider_op_applied = 0;
    // Whatever the working mask holds now becomes the base for the new tool's operations. It must
    // come after the finalising step, which may still take a result back. With finalize_first
    // false the working mask is taken over as it stands.
    copy_pixel_buffer(&s->working_mask, &s->committed_mask);
    destroy_panel_controls(s);
    // Tests the tool being left, so it has to run before current_kind is replaced. A half-drawn
    // shape or an old stroke position would otherwise carry over.
    if (s->current_kind >= mask_op_rectangle && s->current_kind <= mask_op_spline)
        reset_pending_shape(s);
    else if (s->current_kind == mask_op_paint)
        s->paint_last_x = s->paint_last_y = -1;
    s->current_kind = kind;
    if (s->tool_bar)
        select_image_bar_button(s->tool_bar, get_kind_tool_button(kind));
    set_combine_buttons_disabled(s, false);
    // Without the mask window only the state changes, and the operation is run again on request.
    // Everything further down needs the window.
    if (!s->window)
    {
        if (run_now)
            reapply_mask_operation(s);
        return;
    }
    const int y = create_panel_controls(s, s->top_height);
    if (disables_combine_buttons(kind))
        set_combine_buttons_disabled(s, true);
    // Runs once the controls exist and before the window gets its final size and is repainted.
    if (run_now)
        reapply_mask_operation(s);
    RECT client{};
    GetClientRect(s->window, &client);
    const uint32_t base_type = s->base_pixels ? s->base_pixels->type : pixel_type_none;
    const int extra = get_mask_panel_extra_height(&s->font, kind, base_type);
    // Takes the larger of the height the controls really used and the table's figure. With y =
    // 420, a top of 200 and an extra height of 240 the client area becomes 440 high.
    const int height = std::max(y, s->top_height + std::max(extra, 0));
    set_tool_client_size(s->window, std::max<int>(client.right, s->top_width), height);
    if (mask_frame_hooks.keep_window_on_monitor)
        mask_frame_hooks.keep_window_on_monitor(s->window);
    activate_mask_tool(s);
    // Erases the background as well, because the destroyed controls may have left traces where the
    // new panel has none.
    InvalidateRect(s->window, nullptr, TRUE);
}

// Brings existing controls in line with the state without creating or moving any, so the open
// panel must already be the one for current_kind. To change tools, build_mask_panel is needed.
void refresh_mask_panel(mask_window_state *s)
{
    if (!s->window)
        return;
    select_image_bar_button(s->combine_bar, s->combine_mode);
    select_image_bar_button(s->overlay_color_bar, session.mask_overlay_color);
    select_image_bar_button(s->overlay_opacity_bar, session.mask_transparency);
    select_image_bar_button(s->tool_bar, get_kind_tool_button(s->current_kind));
    select_image_bar_button(s->depth_bar, s->mask_16bit);
    set_combine_buttons_disabled(s, disables_combine_buttons(s->current_kind));
    for (const slider_row &row : slider_rows)
        if (row.kind == s->current_kind)
            refresh_row(s, row.label_id);
    // The curve goes in before its histogram. A control that is not found just means that another
    // tool is open.
    if (HWND curve = GetDlgItem(s->window, 1102))
    {
        set_curve_in_control(curve, &s->curve_mask_curve);
        compute_curve_panel_histogram(s);
    }
    if (HWND curve = GetDlgItem(s->window, 1151))
    {
        set_curve_in_control(curve, &s->brightness_curve);
        compute_brightness_curve_histogram(s);
    }
    if (HWND huesat = GetDlgItem(s->window, 450))
        set_huesat_points(huesat, &s->huesat);
    if (s->current_kind == mask_op_sample_match)
    {
        const int p = std::clamp(s->touch.current, 0, touch_slot_count - 1);
        select_image_bar_button(GetDlgItem(s->window, 1905), s->touch.mode[p]);
        set_popup_list_selection(GetDlgItem(s->window, 1904), s->touch.colorspace[p]);
        show_sample_match_rows(s);
    }
    update_undo_redo_buttons(s);
    InvalidateRect(s->window, nullptr, TRUE);
}

// Returns true when there was nothing to leave. Otherwise it switches to the freehand tool and
// returns false; nothing is finalised or run, so the working mask as it stands becomes the
// committed one.
bool leave_parameter_tool(mask_window_state *s)
{
    if (!is_parameter_kind(s->current_kind))
        return true;
    build_mask_panel(mask_op_freehand, s, false, false);
    return false;
}

void handle_mask_panel_slider(mask_window_state *s, UINT message, WPARAM id, LPARAM values)
{
    // The range slider carries four values, so they are read from the control itself and not from
    // the message. It is handled before the general release branch, which does not know this id.
    if (id == 470)
    {
        // The hue-saturation threshold range: kept while it moves, run when let go.
        int32_t *t = s->hs.thresh;
        get_range_slider_values(GetDlgItem(s->window, 470), &t[2], &t[3], &t[0], &t[1]);
        if (message == slider_released_message)
            run_panel_kind(s, u"Error creating hue saturation histogram mask");
        return;
    }
    // A release does not read the value it carries: the engine uses what the last move stored.
    // Code that imitates a drag must therefore send a move before the release.
    if (message == slider_released_message)
    {
        run_released_slider(s, (int)id);
        return;
    }
    // The position is the low 16 bits, taken as signed; the second packed value is not used.
    const int v = (int16_t)(values & 0xFFFF);
    const int p = s->touch.current >= 0 && s->touch.current < touch_slot_count ? s->touch.current : 0;
    switch (id)
    {
    case 301:
        // Pending is updated during the drag as well, so the Run button reacts before the slider
        // is let go.
        s->feather_width = centre_log_value(v);
        set_pending(s, s->feather_width != 0);
        break;
    case 1201:
        s->blur_radius = (int32_t)std::lround(slider_to_log_value(v, 2000));
        set_pending(s, s->blur_radius > 0);
        break;
    case 1301: s->flood_threshold = v * 200.0 / slider_scale; break;
    case 1701:
        // Integer division gives whole sizes and rounds down: positions up to 625 give 0, 626
        // gives 1 and 5004 gives 8. The median radius below works the same way, with its first
        // step at 157.
        s->speck_size = v * 16 / slider_scale;
        set_pending(s, s->speck_size > 0);
        break;
    case 1703: s->pinhole_threshold = (int32_t)std::lround((slider_scale - v) * 255.0 / slider_scale); break;
    case 1801:
        s->median_radius = v * 64 / slider_scale;
        set_pending(s, s->median_radius > 0);
        break;
    case 1803: s->median_threshold = double(v) / slider_scale; break;
    case 501:
        // The value and its copy are written together, here and in the wheel handler. Radius,
        // transparency and softness shape the brush tip, so its profile is rebuilt at once;
        // spacing is only stored.
        s->paint_radius = s->paint_radius_copy = slider_to_log_value(v, 1000);
        build_brush_profile(s);
        break;
    case 503:
        s->paint_transparency = s->paint_transparency_copy = v / brush_percent_scale;
        build_brush_profile(s);
        break;
    case 505:
        s->paint_softness = s->paint_softness_copy = v / brush_percent_scale;
        build_brush_profile(s);
        break;
    case 507: s->paint_spacing = s->paint_spacing_copy = v / brush_percent_scale; break;
    case 509: s->paint_threshold = v * 200.0 / slider_scale; break;
    case 1608: s->oval_gradient_roundness = double(v) / slider_scale; break;
    case 482: s->hdiff.strength = v * 10.0 / slider_scale; break;
    case 462: s->hs.expand = double(v) / slider_scale * 9 + 1; break;
    case 467: s->hs.blur = v * 50 / slider_scale; break;
    case 1901:
    case 1903:
        (id == 1901 ? s->touch.inner[p] : s->touch.outer[p]) = slider_to_log_value(v, id == 1901 ? 1000 : 6000);
        // Either radius can pass the other during the drag, so the softness row is shown or hidden
        // while the slider moves.
        show_sample_match_rows(s);
        break;
    case 1907:
    case 1909:
    case 1911:
    case 1913:
    // Takes the label id, which is one less than the slider's, and writes straight into the
    // current point's array.
    case 1915: *touch_percent(s, (int)id - 1, p) = v * 100.0 / slider_scale; break;
    case 1917: s->touch.feather = centre_log_value(v); break;
    default: return;
    }
    // The brush picture follows the tip; only its square is repainted.
    if ((id == 501 || id == 503 || id == 505) && s->window)
        InvalidateRect(s->window, &s->brush_rect, FALSE);
    // The label follows; the slider keeps the position it reported.
    char16_t label[100];
    // Filled by describe_row but not used: setting the slider from a rounded value would pull it
    // away from under the pointer.
    int position = 0;
    describe_row(s, (int)id - 1, label, &position);
    if (HWND text = GetDlgItem(s->window, (int)id - 1))
        SetWindowTextW(text, label);
}

void handle_mask_wheel(mask_window_state *s, int delta, bool shift)
{
    // A standard wheel notch of 120 makes 4 steps. The division rounds towards zero, so movements
    // smaller than 30 are dropped and not added up.
    const int n = delta / 30;
    if (n == 0 || !s->window)
        return;
    const int32_t kind = s->current_kind;
    const int id = panel_main_slider(kind);
    if (id != -1)
    {
        HWND slider = GetDlgItem(s->window, id);
        if (!slider)
            return;
        int v = 0;
        get_slider_values(slider, &v, nullptr);
        // Ten positions a step, so one notch moves the slider by 40 of its 10008.
        v = std::clamp(v + 10 * n, 0, slider_scale);
        set_slider_values(slider, v, -1);
        const LPARAM packed = pack_slider_values(v, -1);
        // Imitates a short drag: the move stores the value and updates the label, and the release
        // then runs the operation with it. In the other order the engine would still see the old
        // value.
        SendMessageW(s->window, slider_moved_message, id, packed);
        SendMessageW(s->window, slider_released_message, id, packed);
        return;
    }
    if (kind == mask_op_paint)
    {
        // The radius changes by 3% a step, so large and small brushes react alike. One notch up
        // turns 20 into about 22.5. The result is held between 0.5 and 1000.
        const double factor = std::pow(n > 0 ? 1.03 : 0.97, std::abs(n));
        s->paint_radius = std::clamp(s->paint_radius * factor, 0.5, 1000.0);
        s->paint_radius_copy = s->paint_radius;
        build_brush_profile(s);
        refresh_row(s, 500);
        InvalidateRect(s->window, &s->brush_rect, FALSE);
        return;
    }
    if (kind != mask_op_sample_match)
        return;
    const int p = s->touch.current >= 0 && s->touch.current < touch_slot_count ? s->touch.current : 0;
    // Up and down cancel out here, since a negative n divides by the same factor. One notch up
    // takes a radius of 40 to about 48.6. There is an upper limit but no lower one, and a radius
    // of 0 stays 0.
    const double factor = std::pow(1.05, n);
    if (shift)
        s->touch.outer[p] = std::min(s->touch.outer[p] * factor, 6000.0);
    else
        s->touch.inner[p] = std::min(s->touch.inner[p] * factor, 1000.0);
    refresh_row(s, shift ? 1902 : 1900);
    // A burst of steps runs the engine once, a second after the last one.
    SetTimer(s->window, mask_wheel_timer, 1000, nullptr);
    // Remembers which slider the delayed run stands for. Setting a timer under the same id
    // restarts its countdown, so the latest wheel step decides both the moment and the slider.
    s->wheel_timer_slider = shift ? 1903 : 1901;
}

void contract_color_range(mask_window_state *s)
{
    // The limits have to move before the engine runs, since it builds the mask from them.
    center_color_range_on_sample(s);
    if (s->window)
        InvalidateRect(s->window, nullptr, FALSE);
    run_panel_kind(s, u"Error creating color range mask");
}

// Takes the changes from the lists, curves and ranges of the panel. Most branches store a clamped
// value first and then run the tool; a message and id pair that no branch knows is ignored.
void handle_mask_panel_change(mask_window_state *s, UINT message, WPARAM id, LPARAM value)
{
    if (message == colorline_changed_message && id == mask_colorline_id)
    {
        if (HWND line = GetDlgItem(s->window, mask_colorline_id))
            get_colorline_from_control(line, &s->gradient_colorline);
        // Without a drawn gradient this only stores the new levels, because false asks for a shape
        // first.
        rerun_gradient(s, false);
        if (s->window)
            InvalidateRect(s->window, nullptr, FALSE);
    }
    else if (message == popup_list_changed_message && id == mask_range_space_id)
    {
        s->range_colorspace = std::clamp(int(value), 0, 2);
        run_panel_kind(s, u"Error creating color range mask");
    }
    else if (message == popup_list_changed_message && (id == mask_texture_method_id || id == mask_texture_size_id))
    {
        int32_t &field = id == mask_texture_method_id ? s->texture_method : s->texture_size;
        // Choosing the same entry again costs nothing: neither the histogram nor the mask is
        // recomputed.
        if (field == int32_t(value))
            return;
        field = std::clamp(int(value), 0, 2);
        if (s->base_pixels)
            compute_texture_histogram(s->base_pixels, s->texture_method, s->texture_size, &s->texture_histogram);
        run_panel_kind(s, u"Error creating texture mask");
    }
    else if (message == popup_list_changed_message && id == mask_apply_to_id)
    {
        s->paint_apply_to = std::clamp(int(value), 0, 3);
        // The second entry is refused: after the message both the state and the list go back to
        // "All Pixels", so the two cannot differ. The tolerance row is updated afterwards, from
        // the corrected value.
        if (s->paint_apply_to == 1)
        {
            report_error(u"This feature is no longer active");
            s->paint_apply_to = 0;
            set_popup_list_selection(GetDlgItem(s->window, mask_apply_to_id), 0);
        }
        show_tolerance_row(s);
    }
    else if (message == curve_changed_message && (id == 1102 || id == 1151))
    {
        if (HWND control = GetDlgItem(s->window, (int)id))
            get_curve_from_control(control, id == 1102 ? &s->curve_mask_curve : &s->brightness_curve);
        run_panel_kind(s, id == 1102 ? u"Error creating curve mask" : u"Error applying curve to mask");
    }
    else if (message == huesat_changed_message && id == 450)
    {
        if (HWND control = GetDlgItem(s->window, 450))
            get_huesat_points(control, &s->huesat);
        run_panel_kind(s, u"Error creating hue saturation mask");
    }
    else if (message == popup_list_changed_message && id == 1101)
    {
        s->curve_channel = std::clamp(int(value), 0, 9);
        // The histogram behind the curve belongs to the channel, so it is replaced before the mask
        // is run for the new one.
        compute_curve_panel_histogram(s);
        run_panel_kind(s, u"Error creating curve mask");
    }
    else if (message == popup_list_changed_message && (id == 302 || id == 303))
    {
        (id == 302 ? s->feather_falloff : s->feather_corners) = std::clamp(int(value), 0, id == 302 ? 2 : 1);
        // With width 0 there is no feathering for the falloff or corners to affect, so the choice
        // is only stored.
        if (s->feather_width != 0)
            run_released_slider(s, 301);
    }
    else if (message == popup_list_changed_message && id == 1704)
    {
        s->pinhole_remove = std::clamp(int(value), 0, 2);
        // Borrows the path of the size slider, so the Run button and the pending state follow the
        // speck size here too.
        run_released_slider(s, 1701);
    }
    else if (message == popup_list_changed_message && id == 1904)
    {
        s->touch.colorspace[std::clamp(s->touch.current, 0, touch_slot_count - 1)] = value == 1 ? 1 : 0;
        // Any sample match slider id would do; this one runs the engine if there is at least one
        // touch point. The colour space belongs to the current point alone.
        run_released_slider(s, 1901);
    }
    else if (message == popup_list_changed_message && id == 460)
    {
        s->hs.colorspace = value == 1 ? 1 : 0;
        // Another colour space moves the pixels to other cells, so the histograms and weights are
        // redone and both pictures repainted. The mask waits for the next threshold or blur
        // change.
        compute_hs_histograms(s);
        update_hs_cell_weights(s);
        InvalidateRect(s->window, &s->hs_disc_rect, FALSE);
        InvalidateRect(s->window, &s->hs_strip_rect, FALSE);
    }
    else if (message == dynamic_range_moved_message && id == 480)
    {
        // The low half of the message is vb and the high half vw, both signed. They are only
        // stored while the range moves; the release below runs the engine.
        s->hdiff.vb = int16_t(value & 0xFFFF);
        s->hdiff.vw = int16_t((value >> 16) & 0xFFFF);
    }
    else if (message == dynamic_range_released_message && id == 480)
    {
        run_panel_kind(s, u"Error creating hue difference mask");
        InvalidateRect(s->window, &s->hdiff_result_rect, FALSE);
    }
    else if (message == popup_list_changed_message && id == mask_pressure_id)
        s->paint_pressure = std::clamp(int(value), 0, 4);
    else if (message == popup_list_changed_message && id == mask_oval_shape_list_id)
    {
        s->oval_gradient_shape = value == 1 ? 1 : 0;
        // True lets this run without a drawn gradient, as the roundness slider does.
        rerun_gradient(s, true);
    }
}

// Returns true when the bar belongs to a panel tool, even if only a setting was stored, and false
// so that the caller can handle the other bars itself.
bool handle_mask_panel_bar(mask_window_state *s, int bar, int button)
{
    switch (bar)
    {
    case 463: s->hs.add_remove = button == 1 ? 1 : 0; return true;
    case 464:
    case 465:
        (bar == 464 ? s->hs.color : s->hs.display) = std::clamp(button, 0, bar == 464 ? 3 : 2);
        // Colour and display mode affect only how the disc is drawn, so it is repainted and no
        // mask is computed.
        InvalidateRect(s->window, &s->hs_disc_rect, FALSE);
        return true;
    case 511: s->paint_accumulate = button == 1 ? 1 : 0; return true;
    case 1905:
        s->touch.mode[std::clamp(s->touch.current, 0, touch_slot_count - 1)] = std::clamp(button, 0, 2);
        // The mode is stored for the current point, and the match is then run again if any point
        // exists.
        run_released_slider(s, 1901);
        return true;
    default: return false;
    }
}
