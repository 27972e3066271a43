// Median Blur: every sample replaced by the median of its 3 x 3 or 5 x 5 neighbourhood at the
// image's own depth (fixed compare-and-exchange networks over a copy with repeated edges), or of
// a square window of any radius through the 8-bit histogram rank filter; then mixed in by the
// amount.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "controls/control_messages.h"
#include "controls/popup_list.h"
#include "controls/slider.h"
#include "foundation/format_text.h"
#include "framework/amount_blend.h"
#include "framework/amount_settings.h"
#include "framework/run_entry.h"
#include "framework/transformation_entry_points.h"
#include "framework/working_input.h"
#include "image/rect_copy.h"
#include "image/strip_runner.h"
#include "platform/win/win.h"
#include "transformations/blur/rank_filter.h"
#include "transformations/control_rows.h"
#include "transformations/settings_keys.h"
#include "transformations/transformation_window.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct median_blur_settings
{
    amount_settings amount;
    int32_t kernel; // 0 3 x 3, 1 5 x 5, 2 variable
    int32_t radius; // of the variable window
};

constexpr int32_t kernel_3x3 = 0;
constexpr int32_t kernel_5x5 = 1;
constexpr int32_t kernel_variable = 2;
constexpr int32_t slider_radius_max = 100;

// ---- settings text ---------------------------------------------------------------------------

// A kernel outside the three methods names no filter: it falls back to 3 x 3.
constexpr int_key median_blur_keys[] = {
    {u"kernel", offsetof(median_blur_settings, kernel), kernel_3x3, kernel_variable, kernel_3x3},
    {u"radius", offsetof(median_blur_settings, radius), 0, 1000, 5},
};

void set_median_blur_defaults(void *settings)
{
    set_int_key_defaults(settings, median_blur_keys);
}

bool parse_median_blur_keys(void *settings, int count, const char16_t *const *tokens)
{
    parse_int_keys(settings, median_blur_keys, count, tokens);
    return false;
}

int write_median_blur_keys(const void *settings, char16_t *out, size_t size)
{
    return write_int_keys(settings, median_blur_keys, out, size);
}

// ---- preparation -----------------------------------------------------------------------------

// The working input with the window's margin of repeated pixels.  Made afresh for each run:
// the input may have been recomputed in place since the last one.
struct median_blur_state
{
    pixel_buffer fringed;
};

struct median_blur_job
{
    const pixel_buffer *fringed;
};

// ---- row kernel ------------------------------------------------------------------------------

template<typename T>
inline void sort2(T &a, T &b)
{
    const T lo = std::min(a, b);
    b = std::max(a, b);
    a = lo;
}

template<typename T>
inline T median3(T a, T b, T c)
{
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// Each row of three sorted; the median is the median of the largest minimum, the middle median
// and the smallest maximum.
template<typename T, int C>
void median3x3_row(const T *const *rows, T *__restrict out, int32_t width)
{
    const T *a = rows[0], *b = rows[1], *c = rows[2];
    for (int32_t i = 0; i < width * C; i++)
    {
        T a0 = a[i], a1 = a[i + C], a2 = a[i + 2 * C];
        T b0 = b[i], b1 = b[i + C], b2 = b[i + 2 * C];
        T c0 = c[i], c1 = c[i + C], c2 = c[i + 2 * C];
        sort2(a0, a1), sort2(a1, a2), sort2(a0, a1);
        sort2(b0, b1), sort2(b1, b2), sort2(b0, b1);
        sort2(c0, c1), sort2(c1, c2), sort2(c0, c1);
        const T low = std::max(std::max(a0, b0), c0);
        const T high = std::min(std::min(a2, b2), c2);
        out[i] = median3(low, median3(a1, b1, c1), high);
    }
}

// The 13th smallest of 25 by a fixed network of 99 exchanges.
template<typename T>
inline T median25(T *p)
{
    sort2(p[0], p[1]);
    sort2(p[3], p[4]);
    sort2(p[2], p[4]);
    sort2(p[2], p[3]);
    sort2(p[6], p[7]);
    sort2(p[5], p[7]);
    sort2(p[5], p[6]);
    sort2(p[9], p[10]);
    sort2(p[8], p[10]);
    sort2(p[8], p[9]);
    sort2(p[12], p[13]);
    sort2(p[11], p[13]);
    sort2(p[11], p[12]);
    sort2(p[15], p[16]);
    sort2(p[14], p[16]);
    sort2(p[14], p[15]);
    sort2(p[18], p[19]);
    sort2(p[17], p[19]);
    sort2(p[17], p[18]);
    sort2(p[21], p[22]);
    sort2(p[20], p[22]);
    sort2(p[20], p[21]);
    sort2(p[23], p[24]);
    sort2(p[2], p[5]);
    sort2(p[3], p[6]);
    sort2(p[0], p[6]);
    sort2(p[0], p[3]);
    sort2(p[4], p[7]);
    sort2(p[1], p[7]);
    sort2(p[1], p[4]);
    sort2(p[11], p[14]);
    sort2(p[8], p[14]);
    sort2(p[8], p[11]);
    sort2(p[12], p[15]);
    sort2(p[9], p[15]);
    sort2(p[9], p[12]);
    sort2(p[13], p[16]);
    sort2(p[10], p[16]);
    sort2(p[10], p[13]);
    sort2(p[20], p[23]);
    sort2(p[17], p[23]);
    sort2(p[17], p[20]);
    sort2(p[21], p[24]);
    sort2(p[18], p[24]);
    sort2(p[18], p[21]);
    sort2(p[19], p[22]);
    sort2(p[8], p[17]);
    sort2(p[9], p[18]);
    sort2(p[0], p[18]);
    sort2(p[0], p[9]);
    sort2(p[10], p[19]);
    sort2(p[1], p[19]);
    sort2(p[1], p[10]);
    sort2(p[11], p[20]);
    sort2(p[2], p[20]);
    sort2(p[2], p[11]);
    sort2(p[12], p[21]);
    sort2(p[3], p[21]);
    sort2(p[3], p[12]);
    sort2(p[13], p[22]);
    sort2(p[4], p[22]);
    sort2(p[4], p[13]);
    sort2(p[14], p[23]);
    sort2(p[5], p[23]);
    sort2(p[5], p[14]);
    sort2(p[15], p[24]);
    sort2(p[6], p[24]);
    sort2(p[6], p[15]);
    sort2(p[7], p[16]);
    sort2(p[7], p[19]);
    sort2(p[13], p[21]);
    sort2(p[15], p[23]);
    sort2(p[7], p[13]);
    sort2(p[7], p[15]);
    sort2(p[1], p[9]);
    sort2(p[3], p[11]);
    sort2(p[5], p[17]);
    sort2(p[11], p[17]);
    sort2(p[9], p[17]);
    sort2(p[4], p[10]);
    sort2(p[6], p[12]);
    sort2(p[7], p[14]);
    sort2(p[4], p[6]);
    sort2(p[4], p[7]);
    sort2(p[12], p[14]);
    sort2(p[10], p[14]);
    sort2(p[6], p[7]);
    sort2(p[10], p[12]);
    sort2(p[6], p[10]);
    sort2(p[6], p[17]);
    sort2(p[12], p[17]);
    sort2(p[7], p[17]);
    sort2(p[7], p[10]);
    sort2(p[12], p[18]);
    sort2(p[7], p[12]);
    sort2(p[10], p[18]);
    sort2(p[12], p[20]);
    sort2(p[10], p[20]);
    sort2(p[10], p[12]);
    return p[12];
}

template<typename T, int C>
void median5x5_row(const T *const *rows, T *__restrict out, int32_t width)
{
    for (int32_t i = 0; i < width * C; i++)
    {
        T p[25];
        for (int dy = 0; dy < 5; dy++)
            for (int dx = 0; dx < 5; dx++)
                p[dy * 5 + dx] = rows[dy][i + dx * C];
        out[i] = median25(p);
    }
}

template<typename T, int C>
uint8_t median_band(progress_state *progress, pixel_buffer *output, int32_t first, int32_t last,
                    const pixel_buffer *fringed)
{
    const int32_t size = fringed->height - output->height + 1; // 3 or 5
    for (int32_t y = first; y <= last; y++)
    {
        const T *rows[5];
        for (int32_t k = 0; k < size; k++)
            rows[k] = reinterpret_cast<const T *>(fringed->rows[y + k]);
        auto *out = reinterpret_cast<T *>(output->rows[y]);
        if (size == 3)
            median3x3_row<T, C>(rows, out, output->width);
        else
            median5x5_row<T, C>(rows, out, output->width);
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

uint8_t median_blur_rows(progress_state *progress, const pixel_buffer *, pixel_buffer *output, int32_t first,
                         int32_t last, void *data)
{
    const pixel_buffer *fringed = static_cast<const median_blur_job *>(data)->fringed;
    switch (fringed->type)
    {
    case pixel_type_gray8: return median_band<uint8_t, 1>(progress, output, first, last, fringed);
    case pixel_type_rgb24: return median_band<uint8_t, 3>(progress, output, first, last, fringed);
    case pixel_type_gray16: return median_band<uint16_t, 1>(progress, output, first, last, fringed);
    case pixel_type_rgb48: return median_band<uint16_t, 3>(progress, output, first, last, fringed);
    default: return 1;
    }
}

// ---- process ---------------------------------------------------------------------------------

uint8_t process_median_blur(transformation_run *run)
{
    const pixel_buffer *in = run->working_input;
    if (!in || in->type < pixel_type_gray8 || in->type > pixel_type_rgb48)
    {
        copy_text_limited(run->img->error_text, u"Illegal input image type", image_text_size - 1);
        return 1;
    }
    const auto *settings = static_cast<const median_blur_settings *>(run->settings);
    amount_settings *amount = run_amount(run);
    if (amount->amount != -1 && is_amount_neutral(amount))
        return copy_pixel_buffer(in, run->output) ? 1 : 0;
    if (settings->kernel == kernel_variable)
    {
        if (rank_filter_image(in, run->output, settings->radius, settings->radius, 1024, true, true))
            return 1;
    }
    else
    {
        auto *state = static_cast<median_blur_state *>(run->state);
        const int32_t margin = settings->kernel == kernel_5x5 ? 2 : 1;
        if (add_fringe(in, &state->fringed, margin, margin, true) ||
            alloc_pixel_buffer_with_profile(run->output, in->type, in->width, in->height, in->resolution, in->profile,
                                            in->profile_size, in->tags))
            return 1;
        median_blur_job job = {&state->fringed};
        const uint8_t result = run_strips(median_blur_rows, u"Median Blur", in, run->output, &job, 1);
        free_pixel_buffer(&state->fringed);
        if (result)
            return result;
    }
    if (amount->amount == -1)
        return 0;
    return apply_amount(in, run->output, amount) ? 1 : 0;
}

void free_median_blur_state(transformation_run *run)
{
    if (run->state)
        free_pixel_buffer(&static_cast<median_blur_state *>(run->state)->fringed);
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps median_blur_steps = {
    .command = u"median_blur",
    .title = u"Median Blur",
    .settings_version = 0,
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(median_blur_settings),
    .state_size = sizeof(median_blur_state),
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_median_blur_defaults,
    .parse_keys = parse_median_blur_keys,
    .process = process_median_blur,
    .free_state = free_median_blur_state,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int method_list_id = 101;
constexpr int radius_label_id = 102;
constexpr int radius_slider_id = 103;

median_blur_settings *settings_of(transformation_window *w)
{
    return static_cast<median_blur_settings *>(w->run.settings);
}

void show_radius(transformation_window *w)
{
    char16_t text[64];
    format_text(text, 64, u"Radius: %d", settings_of(w)->radius);
    SetWindowTextW(GetDlgItem(w->window, radius_label_id), text);
    const int shown = settings_of(w)->kernel == kernel_variable ? SW_SHOW : SW_HIDE;
    ShowWindow(GetDlgItem(w->window, radius_label_id), shown);
    ShowWindow(GetDlgItem(w->window, radius_slider_id), shown);
}

int create_median_blur_controls(transformation_window *w, int x, int y, int *width)
{
    const int top = y;
    *width = 0;
    add_popup_list_row(w, x, &y, width, settings_of(w)->kernel,
                       u"Method:\0"
                       u"3 X 3\0"
                       u"5 X 5\0Variable\0\u0001",
                       method_list_id);
    static const char16_t *const widest[] = {u"Radius: 8888", nullptr};
    add_label_row(w, x, &y, width, u"Radius:", widest, radius_label_id);
    add_slider_row(w, x, &y, width, settings_of(w)->radius * slider_scale / slider_radius_max, radius_slider_id);
    show_radius(w);
    return y - top - w->font.spacing;
}

void refresh_median_blur_controls(transformation_window *w)
{
    set_popup_list_selection(GetDlgItem(w->window, method_list_id), settings_of(w)->kernel);
    set_slider_values(GetDlgItem(w->window, radius_slider_id),
                      settings_of(w)->radius * slider_scale / slider_radius_max, -1);
    show_radius(w);
}

bool median_blur_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    median_blur_settings *s = settings_of(w);
    if (message == popup_list_changed_message && wparam == method_list_id)
    {
        if (s->kernel == int32_t(lparam))
            return false;
        s->kernel = int32_t(lparam);
        show_radius(w);
        return true;
    }
    if ((message == slider_moved_message || message == slider_released_message) && wparam == radius_slider_id)
    {
        s->radius = (int16_t(lparam & 0xFFFF) * slider_radius_max + slider_scale / 2) / slider_scale;
        show_radius(w);
        return message == slider_released_message;
    }
    return false;
}

const transformation_window_steps median_blur_window = {
    .steps = &median_blur_steps,
    .class_name = u"median blur",
    .help_topic = 1200,
    .mask_count = 1,
    .keys_before_amount = 1,
    .write_keys = write_median_blur_keys,
    .create_controls = create_median_blur_controls,
    .refresh_controls = refresh_median_blur_controls,
    .control_message = median_blur_control_message,
};

} // namespace

// ---- entries ---------------------------------------------------------------------------------

uint8_t run_median_blur(image *input, image *output, int count, char16_t **tokens)
{
    return run_transformation(&median_blur_steps, input, output, count, tokens);
}

uint8_t open_median_blur(image *img, int count, char16_t **tokens)
{
    return open_transformation_window(&median_blur_window, img, count, tokens);
}
