// Conditional Curve: one HSV or HSL channel of every pixel changes by what a curve reads off
// another channel (or the same one); a curve along the middle changes nothing, and a strength
// scales the change.  Gray inputs come out in colour; the amount blends the result.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "controls/amount_control.h"
#include "controls/control_messages.h"
#include "controls/curve_editor.h"
#include "controls/curve_record.h"
#include "controls/image_bar.h"
#include "display/histogram.h"
#include "foundation/pixel_math.h"
#include "framework/process_rows.h"
#include "framework/run_entry.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/color_models.h"
#include "platform/win/win.h"
#include "transformations/control_rows.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct conditional_curve_settings
{
    amount_settings amount;
    curve_record curve; // the change by the X-Axis channel; level 128 changes nothing
    double strength;    // 0..2
    int32_t colorspace; // 0 HSV, 1 HSL
    int32_t hchannel;   // X-Axis: 0 hue, 1 saturation, 2 brightness
    int32_t vchannel;   // Y-Axis, the same codes
    int32_t mask_histogram;
    line_display shown; // the line writes the display keys before the amount
};

// ---- settings text ---------------------------------------------------------------------------

constexpr int curve_control_id = 103;
// The ids 102, 104 and 105 are taken by the lists in the key table, so a new control needs an id
// apart from those.
constexpr int histogram_bar_id = 107;
constexpr int conditional_curve_strength_slider_id = 109;

// The slider runs from 0 to 10008 for strengths 0 to 2, so strength 1 sits at 5004.
// strength_from_slider is the inverse, and the two must keep the same scale.
int strength_to_slider(double value)
{
    return round_to_int(value * 10008 * 0.5);
}
double strength_from_slider(int position)
{
    return position * 2.0 / 10008;
}
double strength_percent(double value)
{
    return value * 100;
}

// Channel lists outside their choices read as the default.
constexpr setting_key conditional_curve_keys[] = {
    {.name = u"curve", .kind = key_kind::curve, .offset = offsetof(conditional_curve_settings, curve)},
    {.name = u"strength", .kind = key_kind::real, .offset = offsetof(conditional_curve_settings, strength), .max = 2,
     .fallback = 1, .control = key_control::slider, .control_id = conditional_curve_strength_slider_id,
     .label = u"Strength: %2f%%", .widest = u"Strength: 200.00%", .format = u"%5zf", .to_slider = strength_to_slider,
     .from_slider = strength_from_slider, .label_value = strength_percent},
    {.name = u"colorspace", .kind = key_kind::choice, .offset = offsetof(conditional_curve_settings, colorspace),
     .max = 1, .control = key_control::popup, .control_id = 102, .label = u"Color Space:\0HSV\0HSL\0\u0001"},
    {.name = u"hchannel", .kind = key_kind::choice, .offset = offsetof(conditional_curve_settings, hchannel),
     .max = 2, .fallback = 2, .control = key_control::popup, .control_id = 104,
     .label = u"X-Axis:\0Hue\0Saturation\0Brightness\0\u0001", .row = 2},
    {.name = u"vchannel", .kind = key_kind::choice, .offset = offsetof(conditional_curve_settings, vchannel),
     .max = 2, .fallback = 2, .control = key_control::popup, .control_id = 105,
     .label = u"Y-Axis:\0Hue\0Saturation\0Brightness\0\u0001", .row = 1},
    {.name = u"mask_histogram", .kind = key_kind::choice,
     .offset = offsetof(conditional_curve_settings, mask_histogram), .max = 1},
    line_display_key(u"display", offsetof(conditional_curve_settings, shown.display)),
    line_display_key(u"sync_scroll", offsetof(conditional_curve_settings, shown.sync_scroll)),
    line_display_key(u"auto_preview", offsetof(conditional_curve_settings, shown.auto_preview)),
};

// The schema's default curve is flattened here by setting its first two points to the middle
// level, 128, so a fresh window leaves the image alone. The order matters: the schema defaults
// would overwrite the points.
void set_conditional_curve_defaults(void *settings)
{
    auto *s = static_cast<conditional_curve_settings *>(settings);
    set_schema_defaults<conditional_curve_keys>(s);
    s->curve.y[0] = s->curve.y[1] = 128;
}

// ---- preparation -----------------------------------------------------------------------------

struct conditional_curve_state
{
    // Both tables are indexed directly by a channel value, so their sizes cover the full input
    // range. The 12-bit one has 4097 entries because 4096 itself is a valid level.
    int32_t change16[65536]; // -65535..65535 by a 16-bit channel value
    int32_t change12[4097];  // -4096..4096 by a value on the 0..4096 scale
    uint16_t curve16[65536];
    // The window's: the X-Axis channel's histogram and its detail rows, under the curve.
    histogram_bins bins[3];
    color_histogram_row detail[256];
};

// True when every change that the input's depth reads is 0.
bool build_change_tables(const conditional_curve_settings *s, conditional_curve_state *t, bool wide)
{
    // Fills both tables from one 16-bit curve, whatever the input's depth, but judges "no change"
    // only by the table this depth reads. A very weak curve can therefore be neutral for 8-bit
    // input and not for 16-bit.
    const uint16_t *lut = t->curve16;
    compute_curve_lut16(&s->curve, t->curve16, false);
    bool none = true;
    for (int i = 0; i < 65536; i++)
    {
        // 32896 is 128 * 257, the middle level on the 16-bit scale. With strength 1 a curve value
        // of 65535 gives +32639; with strength 2 a value of 0 gives -65792, which is clamped to
        // -65535.
        t->change16[i] = std::clamp(round_to_int((lut[i] - 32896) * s->strength), -65535, 65535);
        none = none && (!wide || t->change16[i] == 0);
    }
    for (int i = 0; i <= 4096; i++)
    {
        // Stretches the index so that 4096 lands exactly on 65535, the last entry; 2048 reads
        // entry 32767.
        const int j = int(int64_t(i) * 65535 / 4096);
        // The division truncates toward zero, so 16-bit changes of up to 15 either way vanish
        // here: 15 * 4096 / 65535 is 0.
        t->change12[i] = std::clamp(int(int64_t(t->change16[j]) * 4096 / 65535), -4096, 4096);
        none = none && (wide || t->change12[i] == 0);
    }
    return none;
}

// ---- row kernel ------------------------------------------------------------------------------

inline void to_model(int r, int g, int b, bool hsl, int *m, uint8_t)
{
    // The unnamed last parameter is a tag: the kernel passes T() and so gets the converter for its
    // sample type. The 8-bit versions work on the 0..4096 scale, the 16-bit ones on 0..65535.
    hsl ? convert_rgb8_to_hsl12(r, g, b, &m[0], &m[1], &m[2]) : convert_rgb8_to_hsv12(r, g, b, &m[0], &m[1], &m[2]);
}
inline void to_model(int r, int g, int b, bool hsl, int *m, uint16_t)
{
    hsl ? convert_rgb16_to_hsl16(r, g, b, &m[0], &m[1], &m[2]) : convert_rgb16_to_hsv16(r, g, b, &m[0], &m[1], &m[2]);
}
inline void from_model(const int *m, bool hsl, int *r, int *g, int *b, uint8_t)
{
    hsl ? convert_hsl12_to_rgb8(m[0], m[1], m[2], r, g, b) : convert_hsv12_to_rgb8(m[0], m[1], m[2], r, g, b);
}
inline void from_model(const int *m, bool hsl, int *r, int *g, int *b, uint16_t)
{
    hsl ? convert_hsl16_to_rgb16(m[0], m[1], m[2], r, g, b) : convert_hsv16_to_rgb16(m[0], m[1], m[2], r, g, b);
}

// A positive change moves the level up by a share of the room left above it, a negative one down
// by a share of the level itself, so 0 and 4096 are approached rather than overshot. From v =
// 1024, c = 2048 gives 1024 + 3072 / 2 = 2560, and c = -2048 gives 512.
inline int change_level(int v, int c, uint8_t)
{
    if (c > 0)
        return std::min(v + (4096 - v) * c / 4096, 4096);
    if (c < 0)
        return std::max(v + v * c / 4096, 0);
    return v;
}
// The same rule on the 16-bit scale, done in double because a product such as 65535 * 65535 does
// not fit an int. It rounds to nearest, where the 8-bit version truncates.
inline int change_level(int v, int c, uint16_t)
{
    const double f = c / 65535.0;
    if (f > 0)
        return std::min(round_to_int((65535 - v) * f + v), 65535);
    if (f < 0)
        return std::max(round_to_int(v * f + v), 0);
    return v;
}

// Holds what each row needs and is only read while rows run. The channel numbers index a
// three-element array, so they must be 0, 1 or 2; the key table limits them to that range.
struct conditional_curve_kernel
{
    static constexpr uint32_t types = pixel_type_bit(pixel_type_rgb24) | pixel_type_bit(pixel_type_rgb48);
    const conditional_curve_state *tables;
    bool hsl;
    int32_t x_channel, y_channel;

    template<typename T, int, int>
    void row(const T *__restrict in, T *__restrict out, int32_t width, int32_t) const
    {
        constexpr bool wide = sizeof(T) == 2;
        // The depth of T selects the table, and build_change_tables must have filled it before the
        // rows start.
        const int32_t *change = wide ? tables->change16 : tables->change12;
        // Hue is circular, so it wraps instead of being clamped. The mask also works for negative
        // sums: 100 - 300 is -200, and -200 & 4095 is 3896.
        const int turn_mask = wide ? 65535 : 4095;
        for (int32_t x = 0; x < width; x++, in += 3, out += 3)
        {
            int m[3], r = 0, g = 0, b = 0;
            // Samples are stored blue, green, red, hence the reversed indices here and in the
            // write below.
            to_model(in[2], in[1], in[0], hsl, m, T());
            // The change is read before the model values are altered, so it depends on the
            // original level even when both axes name the same channel.
            const int c = change[m[x_channel]];
            m[y_channel] = y_channel == 0 ? (m[0] + c) & turn_mask : change_level(m[y_channel], c, T());
            from_model(m, hsl, &r, &g, &b, T());
            out[0] = T(b), out[1] = T(g), out[2] = T(r);
        }
    }
};

// ---- process ---------------------------------------------------------------------------------

uint8_t process_conditional_curve(transformation_run *run)
{
    const auto *s = static_cast<const conditional_curve_settings *>(run->settings);
    auto *t = static_cast<conditional_curve_state *>(run->state);
    const pixel_buffer *in = run->working_input;
    // The working input may be null, in which case the change is judged as for 8-bit. The tables
    // are rebuilt on each run, since curve or strength may have changed.
    const bool none = build_change_tables(s, t, in && in->type == pixel_type_rgb48);
    // The neutral flag passes on that the table in use holds no change at all. Strength 0 always
    // leads here, and so does a curve flat at the middle level.
    return process_rows(run, conditional_curve_kernel{t, s->colorspace == 1, s->hchannel, s->vchannel},
                        {.neutral = none, .writes_every_sample = true});
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps conditional_curve_steps = {
    .command = u"conditional_curve",
    .title = u"Conditional Curve",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(conditional_curve_settings),
    .state_size = sizeof(conditional_curve_state),
    .default_display = 2,
    .convert_input = promote_to_color,
    .set_defaults = set_conditional_curve_defaults,
    .parse_keys = parse_schema_keys<conditional_curve_keys>,
    .process = process_conditional_curve,
};

// ---- window ----------------------------------------------------------------------------------

// The kind that tells the curve control how to draw its axes.
int conditional_curve_kind(const conditional_curve_settings *s)
{
    // Row by X-Axis channel, column by colour space, so hue in HSL gives 7 and brightness in HSV
    // gives 13. The X-Axis code must be 0..2 to stay inside the table.
    static constexpr int kinds[3][2] = {{6, 7}, {11, 12}, {13, 14}};
    return kinds[s->hchannel][s->colorspace == 1 ? 1 : 0];
}

// The histogram of the X-Axis channel and its detail rows (hue by brightness, saturation and
// brightness by hue), weighted by the amount mask when asked.
void show_conditional_curve_histograms(transformation_window *w)
{
    const auto *s = static_cast<const conditional_curve_settings *>(w->run.settings);
    auto *t = static_cast<conditional_curve_state *>(w->run.state);
    const pixel_buffer *in = w->run.working_input;
    HWND curve = GetDlgItem(w->window, curve_control_id);
    // Without state, curve control or pixels there is nothing to count, and the curve keeps
    // showing what it had.
    if (!t || !curve || !has_pixels(in))
        return;
    constexpr int n = 1000000;
    // All three are needed: the toggle is on, a second amount is set and a mask image is found.
    // Otherwise the unmasked functions count the whole image.
    const bool masked = s->mask_histogram && s->amount.second_amount != -1 && get_amount_mask_image(&s->amount);
    const amount_settings *m = masked ? &s->amount : nullptr;
    histogram_bins *b = t->bins;
    // The bins and rows live in the state and outlast this call, so they are emptied first; counts
    // from an earlier input or colour space must not remain.
    for (histogram_bins &bins : t->bins)
        bins = {};
    for (color_histogram_row &row : t->detail)
        row = {};
    if (s->colorspace == 1)
    {
        // The histograms of all three channels are computed in one call, though only the X-Axis
        // channel's is shown at the end.
        m ? compute_hsl_histograms_masked(in, m, &b[0], &b[1], &b[2], n, false)
          : compute_hsl_histograms(in, &b[0], &b[1], &b[2], n, false);
        if (s->hchannel == 0)
            m ? compute_hsl_hue_lightness_table_masked(in, m, t->detail, n)
              : compute_hsl_hue_lightness_table(in, t->detail, n);
        else if (s->hchannel == 1)
            m ? compute_hsl_saturation_hue_table_masked(in, m, t->detail, n)
              : compute_hsl_saturation_hue_table(in, t->detail, n);
        else
            m ? compute_hsl_lightness_hue_table_masked(in, m, t->detail, n)
              : compute_hsl_lightness_hue_table(in, t->detail, n);
    }
    else
    {
        m ? compute_hsv_histograms_masked(in, m, &b[0], &b[1], &b[2], n, false)
          : compute_hsv_histograms(in, &b[0], &b[1], &b[2], n, false);
        // The detail table depends on the X-Axis channel, so it has to be computed again when that
        // choice changes, not just when the colour space does.
        if (s->hchannel == 0)
            m ? compute_hsv_hue_value_table_masked(in, m, t->detail, n) : compute_hsv_hue_value_table(in, t->detail, n);
        else if (s->hchannel == 1)
            m ? compute_hsv_saturation_hue_table_masked(in, m, t->detail, n)
              : compute_hsv_saturation_hue_table(in, t->detail, n);
        else
            m ? compute_hsv_value_hue_table_masked(in, m, t->detail, n) : compute_hsv_value_hue_table(in, t->detail, n);
    }
    // The kind is set together with the histograms, so the axes and the counts drawn over them
    // belong to the same channel and colour space.
    set_curve_control_kind(curve, conditional_curve_kind(s));
    set_curve_control_histograms(curve, &b[s->hchannel], nullptr, nullptr, t->detail);
}

// Stacks the square curve and the key rows, with the histogram toggle beside the window's buttons.
// It returns the height used and widens width to the furthest right edge among them.
int create_conditional_curve_controls(transformation_window *w, int x, int y, int *width)
{
    const auto *s = static_cast<const conditional_curve_settings *>(w->run.settings);
    const int side = get_ui_panel_width(&w->font);
    const char16_t *const histogram_bitmap[] = {u"Histogram.bmp"};
    const char16_t *const histogram_tip[] = {u"Base Histogram on Masked Area Only"};
    // Beside the button row.
    HWND bar = create_image_bar(get_button_row_end(w), w->font.spacing, image_bar_toggle, w->font.button_size, 1, 1,
                                histogram_bitmap, histogram_tip, w->window, histogram_bar_id);
    set_image_bar_button_down(bar, 0, s->mask_histogram != 0);
    const int top = y;
    HWND curve = create_curve_control(x, top, side, side, w->window, curve_control_id, 1, nullptr, nullptr, nullptr,
                                      nullptr, true, nullptr, nullptr);
    // The curve control has to exist and hold the curve and kind before the histograms are shown,
    // because show_conditional_curve_histograms finds it by id and returns if it is absent.
    set_curve_in_control(curve, &s->curve);
    set_curve_control_kind(curve, conditional_curve_kind(s));
    show_conditional_curve_histograms(w);
    int rows = create_schema_controls<conditional_curve_keys>(w, x, top + side + w->font.spacing, width);
    // X-Axis stands right of Y-Axis on the last line.
    HWND y_axis = GetDlgItem(w->window, 105), x_axis = GetDlgItem(w->window, 104);
    RECT y_rect{}, x_rect{};
    GetWindowRect(y_axis, &y_rect);
    GetWindowRect(x_axis, &x_rect);
    // Only the Y-Axis rectangle is converted to client coordinates, since it supplies a position.
    // Of the X-Axis rectangle just the height is used, which is the same in either system.
    MapWindowPoints(nullptr, w->window, reinterpret_cast<POINT *>(&y_rect), 2);
    SetWindowPos(x_axis, nullptr, y_rect.right + 2 * w->font.spacing, y_rect.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The X-Axis list was counted as a row of its own when created. Now that it shares a line, its
    // height and one spacing come off the total.
    rows -= int(x_rect.bottom - x_rect.top) + w->font.spacing;
    *width = std::max({*width, side, get_control_right(w->window, x_axis) - x, get_control_right(w->window, bar) - x});
    return top - y + side + w->font.spacing + rows;
}

// Puts the settings back into the controls, for example after they were replaced as a whole. The
// histograms depend on the toggle and both lists, so they are recomputed as well.
void refresh_conditional_curve_controls(transformation_window *w)
{
    const auto *s = static_cast<const conditional_curve_settings *>(w->run.settings);
    HWND curve = GetDlgItem(w->window, curve_control_id);
    set_curve_in_control(curve, &s->curve);
    set_image_bar_button_down(GetDlgItem(w->window, histogram_bar_id), 0, s->mask_histogram != 0);
    show_conditional_curve_histograms(w);
    show_schema_controls<conditional_curve_keys>(w);
}

// Returns true when the change affects the output. The curve and the toggle are handled here; the
// remaining settings go through the key table.
bool conditional_curve_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto *s = static_cast<conditional_curve_settings *>(w->run.settings);
    if (message == curve_changed_message && wparam == curve_control_id)
    {
        get_curve_from_control(GetDlgItem(w->window, curve_control_id), &s->curve);
        return true;
    }
    // Only what the curve control shows changes, not the output.
    if (message == image_bar_click_message && int(wparam) == histogram_bar_id && lparam >= 0)
    {
        // The button's state is read back from the bar, so the setting follows what the user sees.
        s->mask_histogram = is_image_bar_button_down(GetDlgItem(w->window, histogram_bar_id), 0) ? 1 : 0;
        show_conditional_curve_histograms(w);
        return false;
    }
    // No return here: the new input only needs fresh histograms, and the message still goes on to
    // the key table.
    if (message == input_replaced_message)
        show_conditional_curve_histograms(w);
    const bool changed = take_schema_message<conditional_curve_keys>(w, message, wparam, lparam);
    // Of the list choices, the colour space and X-Axis change what the curve shows. By now the new
    // value is in the settings, which the histogram function reads. The strength slider does not
    // come here, as it leaves the histograms unchanged.
    if (changed && message == popup_list_changed_message)
        show_conditional_curve_histograms(w);
    return changed;
}

// A new amount or mask changes the masked histograms: the amount is read before the common
// window previews, so the curve shows the levels the change is weighted by.
// The curve takes all the height the window gains over its least; the rows under it move down
// with its bottom.
void place_conditional_curve_rows(transformation_window *w)
{
    HWND curve = GetDlgItem(w->window, curve_control_id);
    RECT outer{};
    GetWindowRect(w->window, &outer);
    // Until min_height is positive there is no least height to measure a gain from, so the layout
    // stays as created.
    if (!curve || w->min_height <= 0)
        return;
    RECT r{};
    GetWindowRect(curve, &r);
    MapWindowPoints(nullptr, w->window, reinterpret_cast<POINT *>(&r), 2);
    // The curve's least height is the panel width it was created with. If the window's least
    // height is 600 and it is now 680, the curve gets 80 more; a window below its least height
    // adds nothing.
    const int height = get_ui_panel_width(&w->font) + std::max(0, int(outer.bottom - outer.top) - w->min_height);
    // How far the curve's bottom moves, negative when the window shrinks. At 0 the rows already
    // stand right, and nothing is touched.
    const int delta = int(r.top) + height - int(r.bottom);
    if (delta == 0)
        return;
    // Visits the window's direct children. SWP_NOZORDER matters here, because the walk follows the
    // z-order and a change to it could skip or repeat a control.
    for (HWND c = GetWindow(w->window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    {
        RECT row{};
        GetWindowRect(c, &row);
        MapWindowPoints(nullptr, w->window, reinterpret_cast<POINT *>(&row), 2);
        // The test uses the curve's old bottom, so rows below it move and controls above it, such
        // as the button row, stay. All rows move by the same delta and keep their spacing.
        if (c != curve && row.top >= r.bottom)
            SetWindowPos(c, nullptr, row.left, row.top + delta, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // SWP_NOMOVE makes the zero position ignored, so the top left corner is kept and only the
    // height changes.
    SetWindowPos(curve, nullptr, 0, 0, r.right - r.left, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool conditional_curve_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM, LRESULT *)
{
    auto *s = static_cast<conditional_curve_settings *>(w->run.settings);
    // The amount matters to the histograms only while they are masked, so with the toggle off no
    // recount is made.
    if (message == amount_changed_message && wparam == amount_control_id && w->amount && s->mask_histogram)
    {
        get_amount_control_settings(w->amount, &s->amount);
        show_conditional_curve_histograms(w);
    }
    else if (message == WM_SIZE && wparam != SIZE_MINIMIZED)
        place_conditional_curve_rows(w);
    return false;
}

// The rows that follow the window's width.
constexpr int32_t conditional_curve_wide_controls[] = {curve_control_id, 0};

// The offset in display_at must point at the line_display field, and keys_before_amount goes with
// the display keys being written ahead of the amount.
const transformation_window_steps conditional_curve_window = {
    .steps = &conditional_curve_steps,
    .class_name = u"cccurve",
    .settings_extension = u".conditional curve",
    .help_topic = 810,
    .mask_count = 1,
    .keys_before_amount = 1,
    .write_keys = write_schema_keys<conditional_curve_keys>,
    .display_at = offsetof(conditional_curve_settings, shown),
    .create_controls = create_conditional_curve_controls,
    .wide_controls = conditional_curve_wide_controls,
    .refresh_controls = refresh_conditional_curve_controls,
    .control_message = conditional_curve_message,
    .window_message = conditional_curve_window_message,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(conditional_curve) = describe<conditional_curve_window>(menu_conditional_curve);
