// Dehalo: flattens the light or dark fringes that over-sharpening leaves along edges.  Each
// pixel looks 2r away in 16 directions for a halo's pattern: brighter (or darker) than the level
// on its own side of an edge, which in turn differs from the level across it.  A pixel that
// shows it takes the level of its own side; the halo map paints light halos red and dark ones
// green on black instead.
#include <cmath>
#include <type_traits>
#include <cstddef>
#include <cstdint>

#include "controls/control_messages.h"
#include "controls/image_bar.h"
#include "controls/slider.h"
#include "foundation/format_text.h"
#include "foundation/pixel_math.h"
#include "framework/amount_blend.h"
#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/bit_depth.h"
#include "image/pixel_convert.h"
#include "image/point_samplers.h"
#include "image/strip_runner.h"
#include "platform/win/win.h"
#include "transformations/control_rows.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct dehalo_settings
{
    amount_settings amount;
    int32_t remove; // 0 light, 1 dark, 2 both
    double radius;
    double halo_threshold;
    double difference_threshold;
    int32_t halo_detect; // 1: the map of the halos in place of the corrected image
};

// ---- settings text ---------------------------------------------------------------------------

constexpr double dehalo_any = 1e300;

constexpr setting_key dehalo_keys[] = {
    {.name = u"remove", .kind = key_kind::choice, .offset = offsetof(dehalo_settings, remove), .max = 2,
     .control = key_control::popup, .control_id = 101,
     .label = u"Remove:\0Light\0Dark\0Both Light and Dark\0\u0001"},
    {.name = u"radius", .kind = key_kind::real, .offset = offsetof(dehalo_settings, radius), .min = -dehalo_any,
     .max = dehalo_any, .fallback = 1.0},
    {.name = u"halo_threshold", .kind = key_kind::real, .offset = offsetof(dehalo_settings, halo_threshold),
     .min = -dehalo_any, .max = dehalo_any, .fallback = 0.05},
    {.name = u"difference_threshold", .kind = key_kind::real,
     .offset = offsetof(dehalo_settings, difference_threshold), .min = -dehalo_any, .max = dehalo_any,
     .fallback = 0.05},
    {.name = u"halo_detect", .offset = offsetof(dehalo_settings, halo_detect), .max = 1, .fallback = 1},
};

// ---- preparation -----------------------------------------------------------------------------

// Unit vectors clockwise from straight up in steps of 22.5 degrees, rounded to three decimals;
// entries i and i + 8 are opposite.
struct dehalo_directions
{
    double dx[16], dy[16];
};

dehalo_directions make_dehalo_directions()
{
    dehalo_directions d{};
    for (int i = 0; i < 16; i++)
    {
        const double angle = (90.0 - 22.5 * i) * 3.14159265358979323846 / 180.0;
        d.dx[i] = std::round(std::cos(angle) * 1000) / 1000;
        d.dy[i] = std::round(std::sin(angle) * 1000) / 1000;
    }
    return d;
}

struct dehalo_job
{
    const dehalo_settings *settings;
    dehalo_directions directions;
    int32_t ht, dt;             // thresholds in sample levels
    int32_t level1, level2;     // the amount and the mask's amount on 0..255
    const pixel_buffer *mask;   // null without one
    int32_t origin_x, origin_y; // of the input in the mask
};

// ---- row kernel ------------------------------------------------------------------------------

// A point's samples (stored order) and its level.
template<uint32_t type>
inline int dehalo_sample(const pixel_buffer *b, double x, double y, int *v)
{
    if constexpr (type == pixel_type_gray8)
        return v[0] = sample_gray8(b, x, y, 0);
    else if constexpr (type == pixel_type_gray16)
        return v[0] = sample_gray16(b, x, y, 0);
    else
    {
        if constexpr (type == pixel_type_rgb24)
            sample_rgb24(b, x, y, &v[2], &v[1], &v[0], 0, 0, 0);
        else
            sample_rgb48(b, x, y, &v[2], &v[1], &v[0], 0, 0, 0);
        return (v[0] + v[1] + v[2]) / 3;
    }
}

// Both tests over the 16 directions from one pair of samples each: which passed, with each
// winner's P1 samples (the first of equal scores wins).
struct halo_search
{
    bool found[2]; // light, dark
    int score[2];
    int best[2][3];
};

template<uint32_t type>
void find_halos(const pixel_buffer *in, int32_t x, int32_t y, int own, bool light, bool dark, const dehalo_job &job,
                halo_search *h)
{
    const double reach = 2 * job.settings->radius;
    const double w1 = in->width - 1, h1 = in->height - 1;
    h->found[0] = h->found[1] = false;
    for (int i = 0; i < 16; i++)
    {
        const double ox = reach * job.directions.dx[i], oy = reach * job.directions.dy[i];
        const double x1 = x + ox, y1 = y - oy, x2 = x - ox, y2 = y + oy;
        if (!(x1 >= 0 && x1 <= w1 && y1 >= 0 && y1 <= h1 && x2 >= 0 && x2 <= w1 && y2 >= 0 && y2 <= h1))
            continue;
        int p1[3] = {}, p2[3] = {};
        const int l1 = dehalo_sample<type>(in, x1, y1, p1);
        const int l2 = dehalo_sample<type>(in, x2, y2, p2);
        const bool passes[2] = {light && l2 < l1 && l1 < own && l1 - l2 >= job.dt && own - l1 >= job.ht,
                                dark && own < l1 && l1 < l2 && l2 - l1 >= job.dt && l1 - own >= job.ht};
        const int score = (l1 > l2 ? l1 - l2 : l2 - l1) + job.ht - job.dt;
        for (int k = 0; k < 2; k++)
            if (passes[k] && (!h->found[k] || score > h->score[k]))
            {
                h->found[k] = true;
                h->score[k] = score;
                for (int c = 0; c < 3; c++)
                    h->best[k][c] = p1[c];
            }
    }
}

template<uint32_t type>
uint8_t dehalo_band(progress_state *progress, const pixel_buffer *in, pixel_buffer *out, int32_t first, int32_t last,
                    const dehalo_job &job)
{
    using T = std::conditional_t<type == pixel_type_gray16 || type == pixel_type_rgb48, uint16_t, uint8_t>;
    constexpr int channels = type == pixel_type_rgb24 || type == pixel_type_rgb48 ? 3 : 1;
    const bool map = job.settings->halo_detect != 0;
    const int32_t remove = job.settings->remove;
    for (int32_t y = first; y <= last; y++)
    {
        const T *row = reinterpret_cast<const T *>(in->rows[y]);
        const uint8_t *mask_row = nullptr;
        const uint16_t *mask_row16 = nullptr;
        if (job.mask)
        {
            const uint8_t *m = job.mask->rows[y + job.origin_y];
            if (job.mask->type == pixel_type_gray16)
                mask_row16 = reinterpret_cast<const uint16_t *>(m) + job.origin_x;
            else
                mask_row = m + job.origin_x;
        }
        for (int32_t x = 0; x < in->width; x++)
        {
            int level = job.level1;
            if (mask_row)
                level = mix8_table(job.level1, job.level2, mask_row[x]);
            else if (mask_row16)
                level = mix8_table(job.level1, job.level2, bit_depth_16_to_8[mask_row16[x]]);
            if (level == 0)
                continue;
            const T *p = row + size_t(x) * channels;
            const int own = channels == 1 ? int(p[0]) : (int(p[0]) + p[1] + p[2]) / 3;
            halo_search h;
            find_halos<type>(in, x, y, own, remove != 1, remove != 0, job, &h);
            // Both: the dark result is written last, so it stays.
            const int kind = h.found[1] ? 2 : h.found[0] ? 1 : 0;
            if (kind == 0)
                continue;
            const int *found = h.best[kind - 1];
            if (map)
            {
                uint8_t *q = out->rows[y] + 3 * size_t(x);
                q[0] = 0, q[1] = kind == 2 ? 255 : 0, q[2] = kind == 1 ? 255 : 0;
            }
            else
            {
                T *q = reinterpret_cast<T *>(out->rows[y]) + size_t(x) * channels;
                for (int c = 0; c < channels; c++)
                    q[c] = T(found[c]);
            }
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

uint8_t dehalo_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                    int32_t last, void *data)
{
    const auto &job = *static_cast<const dehalo_job *>(data);
    switch (input->type)
    {
    case pixel_type_gray8: return dehalo_band<pixel_type_gray8>(progress, input, output, first, last, job);
    case pixel_type_rgb24: return dehalo_band<pixel_type_rgb24>(progress, input, output, first, last, job);
    case pixel_type_gray16: return dehalo_band<pixel_type_gray16>(progress, input, output, first, last, job);
    case pixel_type_rgb48: return dehalo_band<pixel_type_rgb48>(progress, input, output, first, last, job);
    default: return 1;
    }
}

// ---- process ---------------------------------------------------------------------------------

constexpr uint32_t dehalo_types = pixel_type_bit(pixel_type_gray8) | pixel_type_bit(pixel_type_rgb24) |
                                  pixel_type_bit(pixel_type_gray16) | pixel_type_bit(pixel_type_rgb48);

// The map is 8-bit RGB whatever the input: the blend takes the input in that type.
uint8_t blend_halo_map(const pixel_buffer *in, pixel_buffer *map, const amount_settings *amount)
{
    if (in->type == pixel_type_rgb24)
        return apply_amount(in, map, amount) ? 1 : 0;
    pixel_buffer converted{};
    const bool failed = in->type == pixel_type_gray8    ? convert_gray8_to_rgb24(in, &converted)
                        : in->type == pixel_type_gray16 ? convert_gray16_to_rgb24(in, &converted)
                                                        : convert_rgb48_to_rgb24(in, &converted);
    const uint8_t result = failed || apply_amount(&converted, map, amount) ? 1 : 0;
    free_pixel_buffer(&converted);
    return result;
}

uint8_t process_dehalo(transformation_run *run)
{
    const auto *s = static_cast<const dehalo_settings *>(run->settings);
    if (refuse_input_type(run, dehalo_types))
        return 1;
    if (!(s->radius >= 0) || !(s->halo_threshold >= 0) || !(s->difference_threshold >= 0))
    {
        copy_text_limited(run->img->error_text, u"Dehalo - radius and thresholds must not be negative",
                          image_text_size - 1);
        return 1;
    }
    const pixel_buffer *in = run->working_input;
    amount_settings *amount = run_amount(run);
    bool refused = false;
    const pixel_buffer *mask = get_run_mask(run, &refused);
    if (refused)
        return 1;
    const bool map = s->halo_detect != 0;
    if (map ? alloc_pixel_buffer(run->output, pixel_type_rgb24, in->width, in->height, in->resolution)
            : copy_pixel_buffer(in, run->output))
        return 1;
    if (amount->amount != -1 && is_amount_neutral(amount))
        return 0;
    const int32_t full = in->type == pixel_type_gray16 || in->type == pixel_type_rgb48 ? 65535 : 255;
    // A preview without the amount tests every pixel at full strength.
    const int32_t level1 = amount->amount == -1 ? 255 : amount->amount * 255 / amount_full;
    const int32_t level2 = amount->second_amount == -1 ? 0 : amount->second_amount * 255 / amount_full;
    dehalo_job job = {s,
                      make_dehalo_directions(),
                      round_to_int(s->halo_threshold * full),
                      round_to_int(s->difference_threshold * full),
                      level1,
                      level2,
                      amount->amount == -1 ? nullptr : mask,
                      run->origin_x,
                      run->origin_y};
    if (uint8_t result = run_strips(dehalo_rows, u"Dehalo", in, run->output, &job, 1))
        return result;
    if (amount->amount == -1)
        return 0;
    return map ? blend_halo_map(in, run->output, amount) : (apply_amount(in, run->output, amount) ? 1 : 0);
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps dehalo_steps = {
    .command = u"dehalo",
    .title = u"Dehalo",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(dehalo_settings),
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_schema_defaults<dehalo_keys>,
    .parse_keys = parse_schema_keys<dehalo_keys>,
    .process = process_dehalo,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int dehalo_map_bar_id = 109;
constexpr int dehalo_radius_id = 104; // each slider's label one id below it
constexpr int dehalo_halo_id = 106;
constexpr int dehalo_difference_id = 108;

dehalo_settings *dehalo_settings_of(transformation_window *w)
{
    return static_cast<dehalo_settings *>(w->run.settings);
}

void show_dehalo_labels(transformation_window *w)
{
    const dehalo_settings *s = dehalo_settings_of(w);
    char16_t text[96];
    format_text(text, u"Radius: %2zf", s->radius);
    SetWindowTextW(GetDlgItem(w->window, dehalo_radius_id - 1), text);
    format_text(text, u"Halo Threshold: %1f%%", s->halo_threshold * 100);
    SetWindowTextW(GetDlgItem(w->window, dehalo_halo_id - 1), text);
    format_text(text, u"Difference Threshold: %1f%%", s->difference_threshold * 100);
    SetWindowTextW(GetDlgItem(w->window, dehalo_difference_id - 1), text);
}

void refresh_dehalo_controls(transformation_window *w)
{
    const dehalo_settings *s = dehalo_settings_of(w);
    show_schema_controls<dehalo_keys>(w);
    set_image_bar_button_down(GetDlgItem(w->window, dehalo_map_bar_id), 0, s->halo_detect != 0);
    set_slider_values(GetDlgItem(w->window, dehalo_radius_id), round_to_int(s->radius * slider_scale) / 20, -1);
    set_slider_values(GetDlgItem(w->window, dehalo_halo_id), round_to_int(s->halo_threshold * slider_scale), -1);
    set_slider_values(GetDlgItem(w->window, dehalo_difference_id),
                      round_to_int(s->difference_threshold * slider_scale), -1);
    show_dehalo_labels(w);
}

int create_dehalo_controls(transformation_window *w, int x, int y, int *width)
{
    const int top = y;
    *width = 0;
    static const char16_t *const map_names[] = {u"Halo Map.bmp"};
    static const char16_t *const map_tips[] = {u"Display Halo Map"};
    create_image_bar(x, y, image_bar_toggle, w->font.button_size, 1, 1, map_names, map_tips, w->window,
                     dehalo_map_bar_id);
    y += w->font.button_size + w->font.spacing;
    add_key_row(w, x, &y, width, dehalo_keys[0]);
    static const char16_t *const widest[] = {u"Difference Threshold: 100.0%", nullptr};
    for (int id : {dehalo_radius_id, dehalo_halo_id, dehalo_difference_id})
    {
        add_label_row(w, x, &y, width, u"", widest, id - 1);
        add_slider_row(w, x, &y, width, 0, id);
    }
    refresh_dehalo_controls(w);
    return y - top - w->font.spacing;
}

bool dehalo_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    dehalo_settings *s = dehalo_settings_of(w);
    if (message == image_bar_click_message && int(wparam) == dehalo_map_bar_id)
    {
        s->halo_detect = is_image_bar_button_down(GetDlgItem(w->window, dehalo_map_bar_id), 0) ? 1 : 0;
        return true;
    }
    if (message == slider_moved_message || message == slider_released_message)
    {
        const int value = int16_t(lparam & 0xFFFF);
        switch (int(wparam))
        {
        case dehalo_radius_id: s->radius = value * 20.0 / slider_scale; break;
        case dehalo_halo_id: s->halo_threshold = double(value) / slider_scale; break;
        case dehalo_difference_id: s->difference_threshold = double(value) / slider_scale; break;
        default: return false;
        }
        show_dehalo_labels(w);
        return message == slider_released_message;
    }
    return take_schema_message<dehalo_keys>(w, message, wparam, lparam);
}

const transformation_window_steps dehalo_window = {
    .steps = &dehalo_steps,
    .class_name = u"dehalo",
    .help_topic = 1940,
    .mask_count = 1,
    .keys_before_amount = 1,
    .write_keys = write_schema_keys<dehalo_keys>,
    .create_controls = create_dehalo_controls,
    .refresh_controls = refresh_dehalo_controls,
    .control_message = dehalo_control_message,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(dehalo) = describe<dehalo_window>(menu_dehalo);
