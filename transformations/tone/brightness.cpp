// Brightness: every pixel goes through one brightness curve whose level is the amount (black at
// 0, unchanged at the middle, white at the top), in the HSV value, the HSL lightness or each of
// R, G and B.  With an amount mask the level varies per pixel between the two amounts, so the
// mask acts through the curve and no blend follows.
#include <cstddef>
#include <cstdint>

#include "controls/popup_list.h"
#include "foundation/args.h"
#include "framework/amount_settings.h"
#include "framework/run_entry.h"
#include "framework/transformation_entry_points.h"
#include "framework/working_input.h"
#include "foundation/format_text.h"
#include "image/bit_depth.h"
#include "image/color_models.h"
#include "image/pixel_primitives.h"
#include "image/strip_runner.h"
#include "platform/win/win.h"
#include "transformations/control_rows.h"
#include "transformations/settings_keys.h"
#include "transformations/tone/brightness_luts.h"
#include "transformations/transformation_window.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct brightness_settings
{
    amount_settings amount;
    int32_t colorspace; // 0 HSV, 1 HSL, 2 RGB
    int32_t preserve;   // the brightness curve: which of black and white stay fixed
};

constexpr int32_t brightness_hsv = 0;
constexpr int32_t brightness_hsl = 1;
constexpr int32_t brightness_rgb = 2;

// ---- settings text ---------------------------------------------------------------------------

constexpr int_key brightness_keys[] = {
    {u"colorspace", offsetof(brightness_settings, colorspace), brightness_hsv, brightness_rgb, brightness_hsv},
    {u"preserve", offsetof(brightness_settings, preserve), curve_power_arc, curve_offset, curve_power_arc},
};

bool parse_brightness_keys(void *settings, int count, const char16_t *const *tokens)
{
    // A curve the tables do not know would give a picture nobody asked for: refuse the line.
    int preserve = curve_power_arc;
    if (!get_int_arg(count, tokens, u"preserve", &preserve) && (preserve < curve_power_arc || preserve > curve_offset))
        return true;
    parse_int_keys(settings, brightness_keys, count, tokens);
    return false;
}

// ---- preparation -----------------------------------------------------------------------------

// Kept by the window between previews, so moving the slider allocates nothing.
struct brightness_state
{
    brightness_luts luts;
};

struct brightness_job
{
    const void *table;         // without a mask
    const void *const *tables; // one per level, with a mask
    const pixel_buffer *mask;
    int32_t level;
    int32_t second_level;
    int32_t colorspace;
};

// ---- row kernel ------------------------------------------------------------------------------

inline void set_hsl_lightness(int *r, int *g, int *b, int lightness, uint8_t)
{
    set_rgb8_hsl_lightness(r, g, b, lightness);
}

inline void set_hsl_lightness(int *r, int *g, int *b, int lightness, uint16_t)
{
    set_rgb16_hsl_lightness(r, g, b, lightness);
}

template<typename T, int channels, int32_t colorspace>
inline void brighten_pixel(const T *in, T *out, const T *table)
{
    if constexpr (channels == 1)
        out[0] = table[in[0]];
    else if constexpr (colorspace == brightness_rgb)
    {
        out[0] = table[in[0]];
        out[1] = table[in[1]];
        out[2] = table[in[2]];
    }
    else
    {
        int b = in[0], g = in[1], r = in[2];
        const int high = r > g ? (r > b ? r : b) : (g > b ? g : b);
        if constexpr (colorspace == brightness_hsv)
            rescale_rgb_level(&r, &g, &b, high, table[high]);
        else
        {
            const int low = r < g ? (r < b ? r : b) : (g < b ? g : b);
            set_hsl_lightness(&r, &g, &b, table[(low + high) / 2], T());
        }
        out[0] = T(b);
        out[1] = T(g);
        out[2] = T(r);
    }
}

template<typename T, int channels, int32_t colorspace>
uint8_t brighten_band(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                      int32_t last, const brightness_job *job)
{
    const int32_t width = input->width;
    const auto *table = static_cast<const T *>(job->table);
    const auto *const *tables = reinterpret_cast<const T *const *>(job->tables);
    for (int32_t y = first; y <= last; y++)
    {
        const auto *in = reinterpret_cast<const T *>(input->rows[y]);
        auto *out = reinterpret_cast<T *>(output->rows[y]);
        if (!job->mask)
            for (int32_t x = 0; x < width; x++)
                brighten_pixel<T, channels, colorspace>(in + channels * x, out + channels * x, table);
        else if (job->mask->type == pixel_type_gray8)
        {
            const uint8_t *m = job->mask->rows[y];
            for (int32_t x = 0; x < width; x++)
                brighten_pixel<T, channels, colorspace>(in + channels * x, out + channels * x,
                                                        tables[mix8_table(job->level, job->second_level, m[x])]);
        }
        else
        {
            const auto *m = reinterpret_cast<const uint16_t *>(job->mask->rows[y]);
            for (int32_t x = 0; x < width; x++)
                brighten_pixel<T, channels, colorspace>(
                    in + channels * x, out + channels * x,
                    tables[mix8_table(job->level, job->second_level, bit_depth_16_to_8[m[x]])]);
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

template<typename T>
uint8_t brighten_color_band(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                            int32_t last, const brightness_job *job)
{
    switch (job->colorspace)
    {
    case brightness_hsl: return brighten_band<T, 3, brightness_hsl>(progress, input, output, first, last, job);
    case brightness_rgb: return brighten_band<T, 3, brightness_rgb>(progress, input, output, first, last, job);
    default: return brighten_band<T, 3, brightness_hsv>(progress, input, output, first, last, job);
    }
}

uint8_t brightness_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                        int32_t last, void *data)
{
    const auto *job = static_cast<const brightness_job *>(data);
    switch (input->type)
    {
    case pixel_type_gray8: return brighten_band<uint8_t, 1, brightness_rgb>(progress, input, output, first, last, job);
    case pixel_type_gray16:
        return brighten_band<uint16_t, 1, brightness_rgb>(progress, input, output, first, last, job);
    case pixel_type_rgb24: return brighten_color_band<uint8_t>(progress, input, output, first, last, job);
    case pixel_type_rgb48: return brighten_color_band<uint16_t>(progress, input, output, first, last, job);
    default: return 1;
    }
}

// ---- process ---------------------------------------------------------------------------------

bool is_gray_or_color(const pixel_buffer *in)
{
    return in && (in->type == pixel_type_gray8 || in->type == pixel_type_rgb24 || in->type == pixel_type_gray16 ||
                  in->type == pixel_type_rgb48);
}

uint8_t process_brightness(transformation_run *run)
{
    const pixel_buffer *in = run->working_input;
    if (!is_gray_or_color(in))
    {
        copy_text_limited(run->img->error_text, u"Illegal input image type", image_text_size - 1);
        return 1;
    }
    auto *settings = static_cast<brightness_settings *>(run->settings);
    auto *state = static_cast<brightness_state *>(run->state);
    if (is_amount_neutral(&settings->amount))
        return copy_pixel_buffer(in, run->output) ? 1 : 0;
    // A disabled amount can come only from a command line; it changes nothing.
    const int32_t amount = settings->amount.amount == -1 ? amount_half : settings->amount.amount;
    const int32_t second = settings->amount.second_amount;
    const pixel_buffer *mask = second != -1 ? get_amount_mask_image(&settings->amount) : nullptr;
    if (mask && (mask->width != in->width || mask->height != in->height ||
                 (mask->type != pixel_type_gray8 && mask->type != pixel_type_gray16)))
        return report_error(u"Amount Apply - Amount mask does not match image dimensions"), 1;
    const bool sixteen = in->type == pixel_type_gray16 || in->type == pixel_type_rgb48;
    brightness_job job = {};
    job.mask = mask;
    job.level = amount * 255 / amount_full;
    job.second_level = mask ? second * 255 / amount_full : job.level;
    job.colorspace = settings->colorspace;
    if (build_brightness_luts(&state->luts, mask ? -1 : job.level, sixteen, settings->preserve))
        return 1;
    job.table = sixteen ? static_cast<const void *>(state->luts.table16) : state->luts.table8;
    job.tables = sixteen ? reinterpret_cast<const void *const *>(state->luts.tables16)
                         : reinterpret_cast<const void *const *>(state->luts.tables8);
    if (alloc_pixel_buffer_with_profile(run->output, in->type, in->width, in->height, in->resolution, in->profile,
                                        in->profile_size, in->tags))
        return 1;
    return run_strips(brightness_rows, u"Brightness", in, run->output, &job, 1);
}

void free_brightness_state(transformation_run *run)
{
    if (run->state)
        free_brightness_luts(&static_cast<brightness_state *>(run->state)->luts);
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps brightness_steps = {
    .command = u"brightness",
    .title = u"Brightness",
    .settings_version = 0,
    .amount_label = u"Brightness: ",
    .amount_mode = amount_mode_bipolar,
    .amount_enabled = 1,
    .settings_size = sizeof(brightness_settings),
    .state_size = sizeof(brightness_state),
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_table_key_defaults<brightness_keys>,
    .parse_keys = parse_brightness_keys,
    .process = process_brightness,
    .free_state = free_brightness_state,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int colorspace_list_id = 101;
constexpr int preserve_list_id = 102;

// The colour space row keeps its place for gray inputs, so the window's height never changes.
constexpr popup_field_row brightness_list_rows[] = {
    {preserve_list_id, offsetof(brightness_settings, preserve),
     u"Preserve:\0Black and White\0Black\0White\0Neither\0\u0001"},
    {colorspace_list_id, offsetof(brightness_settings, colorspace), u"Color Space:\0HSV\0HSL\0RGB\0\u0001"},
};

bool has_color_input(const transformation_window *w)
{
    const pixel_buffer *in = w->run.working_input;
    return in && (in->type == pixel_type_rgb24 || in->type == pixel_type_rgb48);
}

void refresh_brightness_controls(transformation_window *w)
{
    show_popup_field_controls<brightness_list_rows>(w);
    ShowWindow(GetDlgItem(w->window, colorspace_list_id), has_color_input(w) ? SW_SHOW : SW_HIDE);
}

int create_brightness_controls(transformation_window *w, int x, int y, int *width)
{
    const int height = create_popup_field_controls<brightness_list_rows>(w, x, y, width);
    // What the input shows or hides.
    refresh_brightness_controls(w);
    return height;
}

const transformation_window_steps brightness_window = {
    .steps = &brightness_steps,
    .class_name = u"brightness",
    .help_topic = 670,
    .mask_count = 1,
    .write_keys = write_table_keys<brightness_keys>,
    .create_controls = create_brightness_controls,
    .refresh_controls = refresh_brightness_controls,
    .control_message = take_popup_field_message<brightness_list_rows>,
};

} // namespace

// ---- entries ---------------------------------------------------------------------------------

uint8_t run_brightness(image *input, image *output, int count, char16_t **tokens)
{
    return run_transformation(&brightness_steps, input, output, count, tokens);
}

uint8_t open_brightness(image *img, int count, char16_t **tokens)
{
    return open_transformation_window(&brightness_window, img, count, tokens);
}
