// The controls of the curve, colour and sharpening stages that Adjust and Raw Develop both show:
// the same labels, lists and sliders under each window's own ids, over a settings record of
// either (the fields carry the same names).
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
#include "transformations/tone/tone_stages.h"

// A window's ids of the shared controls.
struct tone_look_ids
{
    int space_list, hsv_channel, hsl_channel, rgb_channel;
    int hs_select, colorline, cast_list, saturation_space, saturation_slider, saturation_label;
    int operation_list, blur_slider, blur_label, halo_slider, halo_label, radius_slider, radius_label;
    int threshold_slider, threshold_label, factor_slider, factor_label, sharpen_threshold_slider,
        sharpen_threshold_label;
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

template<typename S>
void show_tone_look_labels(HWND window, const tone_look_ids &ids, const S *s)
{
    char16_t text[120];
    format_text(text, u"Saturation: %1f%%", s->saturation);
    SetWindowTextW(GetDlgItem(window, ids.saturation_label), text);
    format_text(text, u"Blur Radius: %d", s->blur);
    SetWindowTextW(GetDlgItem(window, ids.blur_label), text);
    format_text(text, u"Blur Radius: %d", s->blur_radius);
    SetWindowTextW(GetDlgItem(window, ids.radius_label), text);
    format_text(text, u"Blur Threshold: %2f%%", tone_threshold_percent(s->blur_threshold));
    SetWindowTextW(GetDlgItem(window, ids.threshold_label), text);
    format_text(text, u"Sharpen Factor: %2f", s->sharpness);
    SetWindowTextW(GetDlgItem(window, ids.factor_label), text);
    show_tone_pair_labels(window, ids, s);
}

// The curve lists: the colour space and the channel shown in each space.
template<typename S>
void refresh_tone_curve_lists(HWND window, const tone_look_ids &ids, const S *s)
{
    set_popup_list_selection(GetDlgItem(window, ids.space_list), clamp_int(s->color_space, 0, 2));
    set_popup_list_selection(GetDlgItem(window, ids.hsv_channel), clamp_int(s->channel, 0, 2));
    set_popup_list_selection(GetDlgItem(window, ids.hsl_channel), clamp_int(s->channel, 0, 2));
    set_popup_list_selection(GetDlgItem(window, ids.rgb_channel), clamp_int(s->channel, 0, 3));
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

// The colour cast, saturation and sharpening controls.
template<typename S>
void refresh_tone_color_and_sharpen(HWND window, const tone_look_ids &ids, const S *s)
{
    auto item = [window](int id) { return GetDlgItem(window, id); };
    refresh_tone_own_controls(window, ids, s);
    set_popup_list_selection(item(ids.cast_list), s->complement == 1 ? 1 : 0);
    set_popup_list_selection(item(ids.saturation_space), s->saturation_color_space == 1 ? 1 : 0);
    set_slider_values(item(ids.saturation_slider), tone_saturation_to_slider(s->saturation), -1);
    set_popup_list_selection(item(ids.operation_list), s->sharpen_blur == 1 ? 1 : 0);
    set_slider_values(item(ids.blur_slider), tone_radius_to_slider(s->blur), -1);
    set_slider_values(item(ids.radius_slider), tone_radius_to_slider(s->blur_radius), -1);
    set_slider_values(item(ids.threshold_slider), tone_threshold_to_slider(s->blur_threshold), -1);
    set_slider_values(item(ids.factor_slider), tone_factor_to_slider(s->sharpness), -1);
}
