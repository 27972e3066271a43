// The controls of the curve, colour and sharpening stages that Adjust and Raw Develop both show:
// the same key rows, labels, lists and sliders under each window's own ids and pages, over a
// settings record of either (the fields carry the same names).
#pragma once

#include <cstdint>

#include "controls/colorline_control.h"
#include "controls/hs_select.h"
#include "controls/popup_list.h"
#include "controls/slider.h"
#include "controls/threshold_slider.h"
#include "foundation/format_text.h"
#include "foundation/pixel_math.h"
#include "platform/win/win.h"
#include "transformations/settings_schema.h"
#include "transformations/tone/tone_stages.h"
#include "transformations/transformation_window.h"

// A window's ids of the shared controls, the pages (current_mode) they show on, and whether its
// input counts as colour.
struct tone_look_ids
{
    int space_list, hsv_channel, hsl_channel, rgb_channel;
    int hs_select, colorline, cast_list, saturation_space, saturation_slider, saturation_label;
    int operation_list, blur_slider, blur_label, halo_slider, halo_label, radius_slider, radius_label;
    int threshold_slider, threshold_label, factor_slider, factor_label, sharpen_threshold_slider,
        sharpen_threshold_label;
    int curve_page, color_page, sharpen_page;
    bool (*color_input)(const transformation_window *w);
};

// The colour space of the curves changes: the curves carry over as far as they mean the same.
template<typename S>
void change_tone_curve_space(S *s, int32_t space)
{
    const int32_t was = s->color_space;
    s->color_space = space;
    s->channel = space == 2 ? 3 : 2;
    if (was != 2 && space == 2)
        s->curve1 = s->curve2 = s->curve3;
    else if (was == 2 && space != 2)
    {
        set_flat_hue_curve(&s->curve1);
        set_identity_curve(&s->curve2);
    }
}

// The slider scales of the shared one-value sliders.
inline int tone_saturation_to_slider(double saturation)
{
    return round_to_int(50.04 * saturation + 5004);
}
inline double tone_saturation_from_slider(int position)
{
    return (position - 5004) * 100.0 / 5004;
}
inline int tone_radius_to_slider(double radius)
{
    return int(radius) * slider_scale / 128;
}
inline double tone_radius_from_slider(int position)
{
    return round_to_int(position * 128.0 / slider_scale);
}
inline int tone_threshold_to_slider(double threshold)
{
    return int(threshold) * slider_scale / 255;
}
inline double tone_threshold_from_slider(int position)
{
    return position * 255 / slider_scale;
}
inline double tone_threshold_percent(double threshold)
{
    return threshold * 100 / 255;
}
inline int tone_factor_to_slider(double factor)
{
    return round_to_int(factor * slider_scale / 5);
}
inline double tone_factor_from_slider(int position)
{
    return position * 5.0 / slider_scale;
}

// Each row shows on its own page only, some for colour or gray inputs, or one operation.
template<typename S>
const S *tone_settings_of(const transformation_window *w)
{
    return static_cast<const S *>(w->run.settings);
}
template<typename S>
int tone_page(const transformation_window *w)
{
    return clamp_int(tone_settings_of<S>(w)->current_mode, 0, 3);
}
template<typename S, const tone_look_ids &ids>
bool tone_on_curve_page_for_color(const transformation_window *w)
{
    return tone_page<S>(w) == ids.curve_page && ids.color_input(w);
}
template<typename S, const tone_look_ids &ids, int space>
bool tone_on_curve_page_in_space(const transformation_window *w)
{
    return tone_on_curve_page_for_color<S, ids>(w) && clamp_int(tone_settings_of<S>(w)->color_space, 0, 2) == space;
}
template<typename S, const tone_look_ids &ids>
bool tone_on_color_page_for_color(const transformation_window *w)
{
    return tone_page<S>(w) == ids.color_page && ids.color_input(w);
}
template<typename S, const tone_look_ids &ids>
bool tone_on_sharpen_page(const transformation_window *w)
{
    return tone_page<S>(w) == ids.sharpen_page;
}
template<typename S, const tone_look_ids &ids>
bool tone_on_sharpen_page_blurring(const transformation_window *w)
{
    return tone_on_sharpen_page<S, ids>(w) && tone_settings_of<S>(w)->sharpen_blur == 1;
}
template<typename S, const tone_look_ids &ids>
bool tone_on_sharpen_page_sharpening(const transformation_window *w)
{
    return tone_on_sharpen_page<S, ids>(w) && tone_settings_of<S>(w)->sharpen_blur != 1;
}

// The key rows of the shared lists and one-value sliders.
template<typename S, const tone_look_ids &ids>
constexpr setting_key tone_look_rows[] = {
    with_control(named_key(tone_look_keys<S>, u"color_space"),
                 {.control = key_control::popup, .control_id = ids.space_list,
                  .label = u"Color Space:\0HSV\0HSL\0RGB\0\u0001", .shown = tone_on_curve_page_for_color<S, ids>}),
    // One channel key, shown by the list of the curves' colour space.
    with_control(named_key(tone_look_keys<S>, u"channel"),
                 {.control = key_control::popup, .control_id = ids.hsv_channel,
                  .label = u"Channel: \0H\0S\0V\0\u0001", .shown = tone_on_curve_page_in_space<S, ids, 0>}),
    with_control(named_key(tone_look_keys<S>, u"channel"),
                 {.control = key_control::popup, .control_id = ids.hsl_channel,
                  .label = u"Channel: \0H\0S\0L\0\u0001", .shown = tone_on_curve_page_in_space<S, ids, 1>}),
    with_control(named_key(tone_look_keys<S>, u"channel"),
                 {.control = key_control::popup, .control_id = ids.rgb_channel,
                  .label = u"Channel: \0R\0G\0B\0All\0\u0001", .shown = tone_on_curve_page_in_space<S, ids, 2>}),
    with_control(named_key(tone_look_keys<S>, u"complement"),
                 {.control = key_control::popup, .control_id = ids.cast_list,
                  .label = u"\0Add Color Cast\0Remove Color Cast\0\u0001",
                  .shown = tone_on_color_page_for_color<S, ids>}),
    with_control(named_key(tone_look_keys<S>, u"saturation_color_space"),
                 {.control = key_control::popup, .control_id = ids.saturation_space, .label = u"\0HSV\0HSL\0\u0001",
                  .shown = tone_on_color_page_for_color<S, ids>}),
    with_control(named_key(tone_look_keys<S>, u"saturation"),
                 {.control = key_control::slider, .control_id = ids.saturation_slider, .label = u"Saturation: %1f%%",
                  .widest = u"Saturation: -100.0%", .to_slider = tone_saturation_to_slider,
                  .from_slider = tone_saturation_from_slider, .shown = tone_on_color_page_for_color<S, ids>}),
    with_control(named_key(tone_sharpen_keys<S>, u"sharpen_blur"),
                 {.control = key_control::popup, .control_id = ids.operation_list,
                  .label = u"Operation:\0Sharpen\0Blur\0\u0001", .shown = tone_on_sharpen_page<S, ids>}),
    with_control(named_key(tone_sharpen_keys<S>, u"blur"),
                 {.control = key_control::slider, .control_id = ids.blur_slider, .label = u"Blur Radius: %d",
                  .widest = u"Blur Radius: 128", .to_slider = tone_radius_to_slider,
                  .from_slider = tone_radius_from_slider, .shown = tone_on_sharpen_page_blurring<S, ids>}),
    with_control(named_key(tone_sharpen_keys<S>, u"blur_radius"),
                 {.control = key_control::slider, .control_id = ids.radius_slider, .label = u"Blur Radius: %d",
                  .widest = u"Blur Radius: 128", .to_slider = tone_radius_to_slider,
                  .from_slider = tone_radius_from_slider, .shown = tone_on_sharpen_page_sharpening<S, ids>}),
    with_control(named_key(tone_sharpen_keys<S>, u"blur_threshold"),
                 {.control = key_control::slider, .control_id = ids.threshold_slider,
                  .label = u"Blur Threshold: %2f%%", .widest = u"Blur Threshold: 100.00%",
                  .to_slider = tone_threshold_to_slider, .from_slider = tone_threshold_from_slider,
                  .shown = tone_on_sharpen_page_sharpening<S, ids>, .label_value = tone_threshold_percent}),
    with_control(named_key(tone_sharpen_keys<S>, u"sharpness"),
                 {.control = key_control::slider, .control_id = ids.factor_slider, .label = u"Sharpen Factor: %2f",
                  .widest = u"Sharpen Factor: 5.00", .to_slider = tone_factor_to_slider,
                  .from_slider = tone_factor_from_slider, .shown = tone_on_sharpen_page_sharpening<S, ids>}),
};

// The row of the control with that id.
template<typename S, const tone_look_ids &ids>
HWND add_tone_row(transformation_window *w, int x, int *y, int *width, int id)
{
    for (const setting_key &key : tone_look_rows<S, ids>)
        if (key.control_id == id)
            return add_key_row(w, x, y, width, key);
    return nullptr;
}

// The colour space list at (x, *y) with the channel lists of the three spaces beside it, one
// over the other; moves *y below the space list and returns the width of the lists together.
template<typename S, const tone_look_ids &ids>
int add_tone_curve_lists(transformation_window *w, int x, int *y)
{
    const int top = *y;
    int list_width = 0;
    RECT r{};
    GetWindowRect(add_tone_row<S, ids>(w, x, y, &list_width, ids.space_list), &r);
    const int channel_x = x + (r.right - r.left) + w->font.spacing;
    int channel_width = 0;
    for (int id : {ids.hsv_channel, ids.hsl_channel, ids.rgb_channel})
    {
        int row = top;
        add_tone_row<S, ids>(w, channel_x, &row, &channel_width, id);
    }
    return channel_x - x + channel_width;
}

// The labels of the two-value sliders: halo limits and sharpen thresholds.
template<typename S>
void show_tone_pair_labels(HWND window, const tone_look_ids &ids, const S *s)
{
    char16_t text[120];
    format_text(text, u"Halo Limit: %1f%% .. %1f%%", s->maxundershoot * 100, s->maxovershoot * 100);
    SetWindowTextW(GetDlgItem(window, ids.halo_label), text);
    format_text(text, u"Sharpen Threshold: %2f%% .. %2f%%", s->sharpen_thresholdb * 100, s->sharpen_thresholdw * 100);
    SetWindowTextW(GetDlgItem(window, ids.sharpen_threshold_label), text);
}

// The controls of their own kinds: the colour cast's wheel, the colour line and the two-value
// sliders.
template<typename S>
void refresh_tone_own_controls(HWND window, const tone_look_ids &ids, const S *s)
{
    auto item = [window](int id) { return GetDlgItem(window, id); };
    set_hs_select_color(item(ids.hs_select), s->color_balance[0], s->color_balance[1], s->color_balance[2]);
    set_colorline_in_control(item(ids.colorline), &s->color_line);
    set_slider_values(item(ids.halo_slider), round_to_int(s->maxundershoot * slider_scale),
                      round_to_int(s->maxovershoot * slider_scale));
    // The white threshold is the slider's high value, the black one its low value.
    set_threshold_slider_values(item(ids.sharpen_threshold_slider), round_to_int(s->sharpen_thresholdw * slider_scale),
                                round_to_int(s->sharpen_thresholdb * slider_scale));
}

// The two-value sliders' messages (halo limits, sharpen thresholds): true when it was one of theirs.
template<typename S>
bool take_tone_pair_slider(HWND window, const tone_look_ids &ids, S *s, WPARAM wparam, LPARAM lparam)
{
    if (int(wparam) == ids.halo_slider)
    {
        s->maxundershoot = int16_t(lparam & 0xFFFF) / double(slider_scale);
        s->maxovershoot = int16_t((lparam >> 16) & 0xFFFF) / double(slider_scale);
    }
    else if (int(wparam) == ids.sharpen_threshold_slider)
    {
        // The threshold slider packs its low value (black) over its high one (white).
        s->sharpen_thresholdw = uint16_t(lparam & 0xFFFF) / double(slider_scale);
        s->sharpen_thresholdb = uint16_t((lparam >> 16) & 0xFFFF) / double(slider_scale);
    }
    else
        return false;
    show_tone_pair_labels(window, ids, s);
    return true;
}
