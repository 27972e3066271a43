// Gamma Adjust: every sample, as a fraction of full scale, is raised to the gamma factor, so
// black and white stay and the middle tones darken (factor above 1) or lighten.  Colour images
// take the power on all three channels, on the HSV value, on the HSL lightness, or with one
// factor per channel.  The result is blended with the input by the amount.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "controls/popup_list.h"
#include "controls/slider.h"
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
#include "platform/win/win.h"
#include "transformations/control_rows.h"
#include "transformations/settings_keys.h"
#include "transformations/tone/tone_tables.h"
#include "transformations/tone/tone_sliders.h"
#include "transformations/transformation_window.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct gamma_adjust_settings
{
    amount_settings amount;
    int32_t gray;  // channel mode
    double rgamma; // the factor; red's with one slider per channel
    double ggamma;
    double bgamma;
};

constexpr int32_t gamma_rgb_one = 0;
constexpr int32_t gamma_hsv = 1;
constexpr int32_t gamma_hsl = 2;
constexpr int32_t gamma_rgb_three = 3;

// ---- settings text ---------------------------------------------------------------------------

constexpr int_key gamma_adjust_keys[] = {
    {u"gray", offsetof(gamma_adjust_settings, gray), gamma_rgb_one, gamma_rgb_three, gamma_hsv},
};

void set_gamma_adjust_defaults(void *settings)
{
    auto *s = static_cast<gamma_adjust_settings *>(settings);
    set_int_key_defaults(settings, gamma_adjust_keys);
    s->rgamma = s->ggamma = s->bgamma = 1.0;
}

bool parse_gamma_adjust_keys(void *settings, int count, const char16_t *const *tokens)
{
    auto *s = static_cast<gamma_adjust_settings *>(settings);
    parse_int_keys(settings, gamma_adjust_keys, count, tokens);
    double *factors[] = {&s->rgamma, &s->ggamma, &s->bgamma};
    const char16_t *names[] = {u"rgamma", u"ggamma", u"bgamma"};
    bool refused = false;
    for (int i = 0; i < 3; i++)
    {
        double value = *factors[i];
        get_double_arg(count, tokens, names[i], &value);
        // A power of zero or less has no meaning for a tone: 0^g would divide by zero.
        if (!(value > 0) || !std::isfinite(value))
            refused = true;
        else
            *factors[i] = value;
    }
    return refused;
}

int write_gamma_adjust_keys(const void *settings, char16_t *out, size_t size)
{
    const auto *s = static_cast<const gamma_adjust_settings *>(settings);
    const int n = write_int_keys(settings, gamma_adjust_keys, out, size);
    return n + format_text(out + n, size - size_t(n), u" rgamma %4zf ggamma %4zf bgamma %4zf", s->rgamma, s->ggamma,
                           s->bgamma);
}

// ---- preparation -----------------------------------------------------------------------------

// Tables of the last run, kept by the window so previews allocate nothing.
struct gamma_adjust_state
{
    uint8_t table8[3][256];
    uint16_t *table16[3];
};

struct gamma_adjust_job
{
    const void *tables[3]; // red, green and blue factors' tables of the input's width
    int32_t mode;
};

template<typename T>
void fill_gamma_table(T *table, int max, double factor)
{
    for (int i = 0; i <= max; i++)
        table[i] = T(round_to_int(max * std::pow(double(i) / max, factor)));
}

// ---- row kernel ------------------------------------------------------------------------------

// Colour with the power on each channel: one factor, or one per channel.
template<typename T, int32_t mode>
uint8_t gamma_band(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                   int32_t last, const gamma_adjust_job *job)
{
    const int32_t width = input->width;
    const T *__restrict red = static_cast<const T *>(job->tables[0]);
    const T *__restrict green = static_cast<const T *>(job->tables[1]);
    const T *__restrict blue = static_cast<const T *>(job->tables[2]);
    for (int32_t y = first; y <= last; y++)
    {
        const T *__restrict in = reinterpret_cast<const T *>(input->rows[y]);
        T *__restrict out = reinterpret_cast<T *>(output->rows[y]);
        if constexpr (mode == gamma_rgb_one)
            for (int32_t i = 0; i < 3 * width; i++)
                out[i] = red[in[i]];
        else
            for (int32_t x = 0; x < width; x++)
            {
                out[3 * x] = blue[in[3 * x]];
                out[3 * x + 1] = green[in[3 * x + 1]];
                out[3 * x + 2] = red[in[3 * x + 2]];
            }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

uint8_t gamma_adjust_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                          int32_t last, void *data)
{
    const auto *job = static_cast<const gamma_adjust_job *>(data);
    const bool three = job->mode == gamma_rgb_three;
    switch (input->type)
    {
    case pixel_type_rgb24:
        return three ? gamma_band<uint8_t, gamma_rgb_three>(progress, input, output, first, last, job)
                     : gamma_band<uint8_t, gamma_rgb_one>(progress, input, output, first, last, job);
    case pixel_type_rgb48:
        return three ? gamma_band<uint16_t, gamma_rgb_three>(progress, input, output, first, last, job)
                     : gamma_band<uint16_t, gamma_rgb_one>(progress, input, output, first, last, job);
    default: return 1;
    }
}

// ---- process ---------------------------------------------------------------------------------

uint8_t process_gamma_adjust(transformation_run *run)
{
    const pixel_buffer *in = run->working_input;
    if (!in || (in->type != pixel_type_gray8 && in->type != pixel_type_rgb24 && in->type != pixel_type_gray16 &&
                in->type != pixel_type_rgb48))
    {
        copy_text_limited(run->img->error_text, u"Illegal input image type", image_text_size - 1);
        return 1;
    }
    const auto *settings = static_cast<const gamma_adjust_settings *>(run->settings);
    auto *state = static_cast<gamma_adjust_state *>(run->state);
    const bool color = in->type == pixel_type_rgb24 || in->type == pixel_type_rgb48;
    const bool three = color && settings->gray == gamma_rgb_three;
    const double factors[3] = {settings->rgamma, three ? settings->ggamma : settings->rgamma,
                               three ? settings->bgamma : settings->rgamma};
    if (is_amount_neutral(&settings->amount) || (factors[0] == 1.0 && factors[1] == 1.0 && factors[2] == 1.0))
        return copy_pixel_buffer(in, run->output) ? 1 : 0;
    for (double f : factors)
        if (!(f > 0))
            return report_error(u"Gamma Adjust - the gamma factor must be above 0"), 1;

    const bool sixteen = in->type == pixel_type_gray16 || in->type == pixel_type_rgb48;
    gamma_adjust_job job = {};
    job.mode = color ? settings->gray : gamma_rgb_one;
    for (int j = 0; j < 3; j++)
    {
        fill_gamma_table(state->table8[j], 255, factors[j]);
        job.tables[j] = state->table8[j];
        if (!sixteen)
            continue;
        if (!state->table16[j] && !(state->table16[j] = static_cast<uint16_t *>(std::malloc(65536 * sizeof(uint16_t)))))
            return report_error(u"Gamma Adjust - out of memory"), 1;
        fill_gamma_table(state->table16[j], 65535, factors[j]);
        job.tables[j] = state->table16[j];
    }
    if (alloc_pixel_buffer_with_profile(run->output, in->type, in->width, in->height, in->resolution, in->profile,
                                        in->profile_size, in->tags))
        return 1;
    // Gray, and colour's value or lightness, take the one factor's table as a level table.
    if (!color || job.mode == gamma_hsv || job.mode == gamma_hsl)
    {
        level_table_job levels = {state->table8[0], sixteen ? state->table16[0] : nullptr,
                                  job.mode == gamma_hsl ? 1 : 0};
        if (uint8_t stop = run_strips(apply_level_table_rows, u"Gamma Adjust", in, run->output, &levels, 1))
            return stop;
    }
    else if (uint8_t stop = run_strips(gamma_adjust_rows, u"Gamma Adjust", in, run->output, &job, 1))
        return stop;
    return apply_amount(in, run->output, &settings->amount) ? 1 : 0;
}

void free_gamma_adjust_state(transformation_run *run)
{
    auto *state = static_cast<gamma_adjust_state *>(run->state);
    if (!state)
        return;
    for (uint16_t *&table : state->table16)
    {
        std::free(table);
        table = nullptr;
    }
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps gamma_adjust_steps = {
    .command = u"gamma_adjust",
    .title = u"Gamma Adjust",
    .settings_version = 0,
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(gamma_adjust_settings),
    .state_size = sizeof(gamma_adjust_state),
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_gamma_adjust_defaults,
    .parse_keys = parse_gamma_adjust_keys,
    .process = process_gamma_adjust,
    .free_state = free_gamma_adjust_state,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int channels_list_id = 101;
// Each factor's static text sits one id below its slider.
constexpr int red_slider_id = 103;
constexpr int green_slider_id = 105;
constexpr int blue_slider_id = 107;
constexpr int slider_ids[3] = {red_slider_id, green_slider_id, blue_slider_id};

gamma_adjust_settings *settings_of(transformation_window *w)
{
    return static_cast<gamma_adjust_settings *>(w->run.settings);
}

bool has_color_input(const transformation_window *w)
{
    const pixel_buffer *in = w->run.working_input;
    return in && (in->type == pixel_type_rgb24 || in->type == pixel_type_rgb48);
}

double *factor_of(gamma_adjust_settings *s, int index)
{
    return index == 0 ? &s->rgamma : index == 1 ? &s->ggamma : &s->bgamma;
}

void show_gamma_labels(transformation_window *w)
{
    gamma_adjust_settings *s = settings_of(w);
    const bool three = has_color_input(w) && s->gray == gamma_rgb_three;
    const char16_t *formats[3] = {three ? u"Red Gamma factor: %2f" : u"Gamma factor: %2f", u"Green Gamma factor: %2f",
                                  u"Blue Gamma factor: %2f"};
    for (int i = 0; i < 3; i++)
    {
        char16_t text[64];
        format_text(text, formats[i], *factor_of(s, i));
        SetWindowTextW(GetDlgItem(w->window, slider_ids[i] - 1), text);
        if (i > 0)
        {
            ShowWindow(GetDlgItem(w->window, slider_ids[i] - 1), three ? SW_SHOW : SW_HIDE);
            ShowWindow(GetDlgItem(w->window, slider_ids[i]), three ? SW_SHOW : SW_HIDE);
        }
    }
}

void refresh_gamma_adjust_controls(transformation_window *w);

int create_gamma_adjust_controls(transformation_window *w, int x, int y, int *width)
{
    gamma_adjust_settings *s = settings_of(w);
    const int top = y;
    *width = 0;
    add_popup_list_row(w, x, &y, width, s->gray, u"Channel(s):\0RGB (1 slider)\0HSV V\0HSL L\0RGB (3 sliders)\0\u0001",
                       channels_list_id);
    const char16_t *const widest[] = {u"Green Gamma factor: 0.00", u"Blue Gamma factor: 0.00", nullptr};
    for (int i = 0; i < 3; i++)
    {
        add_label_row(w, x, &y, width, u"Red Gamma factor: 0.00", widest, slider_ids[i] - 1);
        add_slider_row(w, x, &y, width, gamma_factor_to_slider(*factor_of(s, i)), slider_ids[i]);
    }
    // What the input and the settings show or hide.
    refresh_gamma_adjust_controls(w);
    return y - top - w->font.spacing;
}

void refresh_gamma_adjust_controls(transformation_window *w)
{
    gamma_adjust_settings *s = settings_of(w);
    HWND list = GetDlgItem(w->window, channels_list_id);
    set_popup_list_selection(list, s->gray);
    ShowWindow(list, has_color_input(w) ? SW_SHOW : SW_HIDE);
    for (int i = 0; i < 3; i++)
        set_slider_values(GetDlgItem(w->window, slider_ids[i]), gamma_factor_to_slider(*factor_of(s, i)), -1);
    show_gamma_labels(w);
}

bool gamma_adjust_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    gamma_adjust_settings *s = settings_of(w);
    if (message == popup_list_changed_message && wparam == channels_list_id)
    {
        if (s->gray == int32_t(lparam))
            return false;
        s->gray = int32_t(lparam);
        // One factor for all three channels again.
        if (s->gray != gamma_rgb_three)
            s->ggamma = s->bgamma = s->rgamma;
        refresh_gamma_adjust_controls(w);
        return true;
    }
    if (message != slider_moved_message && message != slider_released_message)
        return false;
    int index = -1;
    for (int i = 0; i < 3; i++)
        if (int(wparam) == slider_ids[i])
            index = i;
    if (index < 0)
        return false;
    if (message == slider_released_message)
        return true;
    *factor_of(s, index) = gamma_slider_to_factor(int16_t(lparam & 0xFFFF));
    if (index == 0 && !(has_color_input(w) && s->gray == gamma_rgb_three))
    {
        s->ggamma = s->bgamma = s->rgamma;
        set_slider_values(GetDlgItem(w->window, green_slider_id), int(lparam & 0xFFFF), -1);
        set_slider_values(GetDlgItem(w->window, blue_slider_id), int(lparam & 0xFFFF), -1);
    }
    show_gamma_labels(w);
    return false;
}

const transformation_window_steps gamma_adjust_window = {
    .steps = &gamma_adjust_steps,
    .class_name = u"gamma adjust",
    .help_topic = 1020,
    .mask_count = 1,
    .write_keys = write_gamma_adjust_keys,
    .create_controls = create_gamma_adjust_controls,
    .refresh_controls = refresh_gamma_adjust_controls,
    .control_message = gamma_adjust_control_message,
};

} // namespace

// ---- entries ---------------------------------------------------------------------------------

double gamma_slider_to_factor(int value)
{
    return std::exp(value / 5004.0 - 1);
}

int gamma_factor_to_slider(double factor)
{
    if (!(factor > 0))
        return 0;
    const int v = round_to_int((std::log(factor) + 1) * 5004);
    return v < 0 ? 0 : v > slider_scale ? slider_scale : v;
}

uint8_t run_gamma_adjust(image *input, image *output, int count, char16_t **tokens)
{
    return run_transformation(&gamma_adjust_steps, input, output, count, tokens);
}

uint8_t open_gamma_adjust(image *img, int count, char16_t **tokens)
{
    return open_transformation_window(&gamma_adjust_window, img, count, tokens);
}
