// Auto Range: a black point and a white point are found in the histogram, each where a small
// fraction of the samples lies beyond it, and the levels between them are stretched linearly
// onto the chosen output range.  Colour images are stretched on their HSV value or their HSL
// lightness, so hue is kept.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "controls/curve_record.h"
#include "controls/popup_list.h"
#include "controls/slider.h"
#include "display/histogram.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/pixel_math.h"
#include "framework/amount_blend.h"
#include "framework/amount_settings.h"
#include "framework/run_entry.h"
#include "framework/transformation_entry_points.h"
#include "framework/working_input.h"
#include "image/color_models.h"
#include "image/strip_runner.h"
#include "image/tree_messages.h"
#include "platform/win/win.h"
#include "platform/win/win_controls.h"
#include "transformations/control_rows.h"
#include "transformations/tone/autorange_tables.h"
#include "transformations/tone/tone_tables.h"
#include "transformations/transformation_window.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct autorange_settings
{
    amount_settings amount;
    int32_t colorspace; // 0 HSV value, 1 HSL lightness
    int32_t autoblack;
    int32_t autowhite;
    double black_threshold; // fraction of the samples allowed below the black point
    double white_threshold;
    double max_black; // output level of the black point, a fraction
    double max_white;
    int32_t ignore; // the histogram counts only what the amount mask selects
};

constexpr double default_threshold = 0.0005;
constexpr int histogram_samples = 1000000;

// ---- settings text ---------------------------------------------------------------------------

void set_autorange_defaults(void *settings)
{
    auto *s = static_cast<autorange_settings *>(settings);
    s->colorspace = 0;
    s->autoblack = s->autowhite = 1;
    s->black_threshold = s->white_threshold = default_threshold;
    s->max_black = 0;
    s->max_white = 1.0;
    s->ignore = 0;
}

bool parse_autorange_keys(void *settings, int count, const char16_t *const *tokens)
{
    auto *s = static_cast<autorange_settings *>(settings);
    get_int_arg(count, tokens, u"autowhite", &s->autowhite);
    get_int_arg(count, tokens, u"autoblack", &s->autoblack);
    get_double_arg(count, tokens, u"black_threshold", &s->black_threshold);
    get_double_arg(count, tokens, u"white_threshold", &s->white_threshold);
    get_double_arg(count, tokens, u"max_black", &s->max_black);
    get_double_arg(count, tokens, u"max_white", &s->max_white);
    get_int_arg(count, tokens, u"colorspace", &s->colorspace);
    // The RGB choice of the other tone windows is taken as HSV here.
    if (s->colorspace == 2)
        s->colorspace = 0;
    get_int_arg(count, tokens, u"ignore", &s->ignore);
    return false;
}

int write_autorange_keys(const void *settings, char16_t *out, size_t size)
{
    const auto *s = static_cast<const autorange_settings *>(settings);
    return format_text(out, size,
                       u" autowhite %d autoblack %d black_threshold %8zf white_threshold %8zf max_black %4zf "
                       u"max_white %4zf colorspace %d ignore %d",
                       s->autowhite, s->autoblack, s->black_threshold, s->white_threshold, s->max_black, s->max_white,
                       s->colorspace, s->ignore);
}

// ---- preparation -----------------------------------------------------------------------------

struct autorange_state
{
    autorange_tables tables;
};

// The histogram the points are found in: gray levels, or the value or lightness of colour.
void count_levels(const pixel_buffer *in, const autorange_settings *s, histogram_bins *bins)
{
    if (!s->ignore)
        count_tone_levels(in, s->colorspace, bins, histogram_samples, false);
    else
        count_tone_levels_masked(in, &s->amount, s->colorspace, bins, histogram_samples);
}

void build_tables(const pixel_buffer *in, const autorange_settings *s, autorange_tables *t)
{
    histogram_bins bins{};
    count_levels(in, s, &bins);
    const autorange_points p = find_autorange_points(bins.bins + 1, s->autoblack != 0, s->autowhite != 0,
                                                     s->black_threshold, s->white_threshold);
    fill_autorange_tables(p, s->max_black, s->max_white, t);
}

// ---- process ---------------------------------------------------------------------------------

uint8_t process_autorange(transformation_run *run)
{
    const pixel_buffer *in = run->working_input;
    if (!in || (in->type != pixel_type_gray8 && in->type != pixel_type_rgb24 && in->type != pixel_type_gray16 &&
                in->type != pixel_type_rgb48))
    {
        copy_text_limited(run->img->error_text, u"Illegal input image type", image_text_size - 1);
        return 1;
    }
    const auto *s = static_cast<const autorange_settings *>(run->settings);
    auto *state = static_cast<autorange_state *>(run->state);
    build_tables(in, s, &state->tables);
    bool identity = true;
    for (int i = 0; i < 256 && identity; i++)
        identity = state->tables.table8[i] == i;
    if (is_amount_neutral(&s->amount) || identity)
        return copy_pixel_buffer(in, run->output) ? 1 : 0;
    if (alloc_pixel_buffer_with_profile(run->output, in->type, in->width, in->height, in->resolution, in->profile,
                                        in->profile_size, in->tags))
        return 1;
    level_table_job job = {state->tables.table8, state->tables.table16, s->colorspace};
    if (uint8_t stop = run_strips(apply_level_table_rows, u"Auto Range", in, run->output, &job, 1))
        return stop;
    return apply_amount(in, run->output, &s->amount) ? 1 : 0;
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps autorange_steps = {
    .command = u"autorange",
    .title = u"Auto Range",
    .settings_version = 0,
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(autorange_settings),
    .state_size = sizeof(autorange_state),
    .default_display = 2,
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_autorange_defaults,
    .parse_keys = parse_autorange_keys,
    .process = process_autorange,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int colorspace_list_id = 101; // 100 is the amount control
constexpr int black_label_id = 102;
constexpr int black_slider_id = 103;
constexpr int white_label_id = 104;
constexpr int white_slider_id = 105;
constexpr int range_label_id = 106;
constexpr int range_slider_id = 107;
constexpr int autowhite_box_id = 108;
constexpr int autoblack_box_id = 109;
constexpr int ignore_box_id = 112;

autorange_settings *settings_of(transformation_window *w)
{
    return static_cast<autorange_settings *>(w->run.settings);
}

bool has_color_input(const transformation_window *w)
{
    const pixel_buffer *in = w->run.working_input;
    return in && (in->type == pixel_type_rgb24 || in->type == pixel_type_rgb48);
}

int threshold_to_slider(double threshold)
{
    return round_to_int(threshold / 0.02 * slider_scale);
}

HWND add_check_box(transformation_window *w, int x, int *y, int *width, const char16_t *text, int id)
{
    const int box_width = get_text_width(text, w->window, &w->font) + 2 * w->font.button_size;
    HWND box = CreateWindowExW(0, u"button", text, WS_CHILD | WS_VISIBLE | BS_CHECKBOX, x, *y, box_width,
                               w->font.text_height, w->window, (HMENU)(intptr_t)id, nullptr, nullptr);
    SendMessageW(box, WM_SETFONT, (WPARAM)w->font.font, 0);
    if (box_width > *width)
        *width = box_width;
    *y += w->font.text_height + w->font.spacing;
    return box;
}

void show_autorange_labels(transformation_window *w)
{
    const autorange_settings *s = settings_of(w);
    char16_t text[80];
    format_text(text, u"Black Threshold: %3f%%", s->black_threshold * 100);
    SetWindowTextW(GetDlgItem(w->window, black_label_id), text);
    format_text(text, u"White Threshold: %3f%%", s->white_threshold * 100);
    SetWindowTextW(GetDlgItem(w->window, white_label_id), text);
    format_text(text, u"Dynamic Range: %1f%%..%1f%%", s->max_black * 100, s->max_white * 100);
    SetWindowTextW(GetDlgItem(w->window, range_label_id), text);
}

void refresh_autorange_controls(transformation_window *w)
{
    const autorange_settings *s = settings_of(w);
    HWND list = GetDlgItem(w->window, colorspace_list_id);
    set_popup_list_selection(list, s->colorspace);
    ShowWindow(list, has_color_input(w) ? SW_SHOW : SW_HIDE);
    SendMessageW(GetDlgItem(w->window, ignore_box_id), BM_SETCHECK, s->ignore ? BST_CHECKED : BST_UNCHECKED, 0);
    SendMessageW(GetDlgItem(w->window, autoblack_box_id), BM_SETCHECK, s->autoblack ? BST_CHECKED : BST_UNCHECKED, 0);
    SendMessageW(GetDlgItem(w->window, autowhite_box_id), BM_SETCHECK, s->autowhite ? BST_CHECKED : BST_UNCHECKED, 0);
    set_slider_values(GetDlgItem(w->window, black_slider_id), threshold_to_slider(s->black_threshold), -1);
    set_slider_values(GetDlgItem(w->window, white_slider_id), threshold_to_slider(s->white_threshold), -1);
    set_slider_values(GetDlgItem(w->window, range_slider_id), round_to_int(s->max_black * slider_scale),
                      round_to_int(s->max_white * slider_scale));
    show_autorange_labels(w);
}

int create_autorange_controls(transformation_window *w, int x, int y, int *width)
{
    const autorange_settings *s = settings_of(w);
    const int top = y;
    *width = 0;
    add_popup_list_row(w, x, &y, width, s->colorspace, u"Color Space:\0HSV\0HSL\0\u0001", colorspace_list_id);
    add_check_box(w, x, &y, width, u"Ignore Unselected", ignore_box_id);
    add_check_box(w, x, &y, width, u"Auto Black", autoblack_box_id);
    add_label_row(w, x, &y, width, u"Black Threshold: 2.000%", nullptr, black_label_id);
    add_slider_row(w, x, &y, width, 0, black_slider_id);
    add_check_box(w, x, &y, width, u"Auto White", autowhite_box_id);
    add_label_row(w, x, &y, width, u"White Threshold: 2.000%", nullptr, white_label_id);
    add_slider_row(w, x, &y, width, 0, white_slider_id);
    add_label_row(w, x, &y, width, u"Dynamic Range: 100.0%..100.0%", nullptr, range_label_id);
    add_slider_row(w, x, &y, width, 0, range_slider_id);
    // What the input and the settings show or hide.
    refresh_autorange_controls(w);
    return y - top - w->font.spacing;
}

bool autorange_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    autorange_settings *s = settings_of(w);
    if (message == input_replaced_message)
    {
        refresh_autorange_controls(w);
        return false;
    }
    if (message == popup_list_changed_message && wparam == colorspace_list_id)
    {
        if (s->colorspace == int32_t(lparam))
            return false;
        s->colorspace = int32_t(lparam);
        return true;
    }
    if (message == WM_COMMAND)
    {
        // Plain check boxes: the window flips the setting and sets the mark itself.
        int32_t *field = LOWORD(wparam) == ignore_box_id      ? &s->ignore
                         : LOWORD(wparam) == autoblack_box_id ? &s->autoblack
                         : LOWORD(wparam) == autowhite_box_id ? &s->autowhite
                                                              : nullptr;
        if (!field)
            return false;
        *field = !*field;
        refresh_autorange_controls(w);
        return true;
    }
    if (message != slider_moved_message && message != slider_released_message)
        return false;
    const int first = int16_t(lparam & 0xFFFF), second = int16_t((lparam >> 16) & 0xFFFF);
    switch (int(wparam))
    {
    case black_slider_id: s->black_threshold = first / double(slider_scale) * 0.02; break;
    case white_slider_id: s->white_threshold = first / double(slider_scale) * 0.02; break;
    case range_slider_id:
        s->max_black = first / double(slider_scale);
        s->max_white = second / double(slider_scale);
        break;
    default: return false;
    }
    show_autorange_labels(w);
    return message == slider_released_message;
}

const transformation_window_steps autorange_window = {
    .steps = &autorange_steps,
    .class_name = u"autorange",
    .help_topic = 630,
    .mask_count = 1,
    .write_keys = write_autorange_keys,
    .create_controls = create_autorange_controls,
    .refresh_controls = refresh_autorange_controls,
    .control_message = autorange_control_message,
};

} // namespace

// ---- entries ---------------------------------------------------------------------------------

uint8_t run_autorange(image *input, image *output, int count, char16_t **tokens)
{
    return run_transformation(&autorange_steps, input, output, count, tokens);
}

uint8_t open_autorange(image *img, int count, char16_t **tokens)
{
    return open_transformation_window(&autorange_window, img, count, tokens);
}
