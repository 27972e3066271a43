// Median Blur: every sample replaced by the median of its 3 x 3 or 5 x 5 neighbourhood at the
// image's own depth (fixed compare-and-exchange networks, edge pixels repeated), or of
// a square window of any radius through the 8-bit histogram rank filter; then mixed in by the
// amount.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "controls/slider.h"
#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/pixel_loop_clones.h"
#include "transformations/blur/median_networks.h"
#include "transformations/blur/rank_filter.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct median_blur_settings
{
    // An amount of -1 makes process_median_blur skip its neutral test, so the filter runs whatever
    // is_amount_neutral would say.
    amount_settings amount;
    int32_t kernel; // 0 3 x 3, 1 5 x 5, 2 variable
    int32_t radius; // of the variable window
};

// The process step tests only for these two values, so 0 and anything else that gets through runs
// the 3 x 3 network.
constexpr int32_t kernel_5x5 = 1;
constexpr int32_t kernel_variable = 2;
// The slider ends at 100 while the radius key takes up to 1000, so a radius of 250 maps to two and
// a half times slider_scale.
constexpr int32_t median_blur_slider_radius_max = 100;

// ---- settings text ---------------------------------------------------------------------------

int median_radius_to_slider(double radius)
{
    // The division drops the fraction, which can leave the position up to one step short of the
    // exact place; the rounding in median_radius_from_slider makes up for it when slider_scale is
    // well above 200.
    return int(radius) * slider_scale / median_blur_slider_radius_max;
}

double median_radius_from_slider(int position)
{
    // Adding half of slider_scale before dividing rounds to the nearest whole radius, so the
    // middle of the slider gives 50 and a truncated position still returns the radius it came
    // from.
    return (position * median_blur_slider_radius_max + slider_scale / 2) / slider_scale;
}

bool is_variable_median(const transformation_window *w)
{
    // The radius key names this as its shown test, so the answer must follow the kernel setting as
    // it stands at each call.
    return static_cast<const median_blur_settings *>(w->run.settings)->kernel == kernel_variable;
}

// A kernel outside the three methods names no filter: it falls back to 3 x 3.
constexpr setting_key median_blur_keys[] = {
    {.name = u"kernel", .kind = key_kind::choice, .offset = offsetof(median_blur_settings, kernel),
     .max = kernel_variable, .control = key_control::popup, .control_id = 101,
     .label = u"Method:\0"
              u"3 X 3\0"
              u"5 X 5\0Variable\0\u0001"},
    {.name = u"radius", .offset = offsetof(median_blur_settings, radius), .max = 1000, .fallback = 5,
     .control = key_control::slider, .control_id = 103, .label = u"Radius: %d", .widest = u"Radius: 8888",
     .to_slider = median_radius_to_slider, .from_slider = median_radius_from_slider, .shown = is_variable_median},
};

// ---- row kernel ------------------------------------------------------------------------------

PIXEL_LOOP_CLONES void median3_row_u8(const uint8_t *const *rows, uint8_t *out, int32_t n, int32_t step)
{
    // median_row_of is always inlined, so its loop is compiled inside each of these wrappers under
    // the attributes of PIXEL_LOOP_CLONES; an ordinary call would leave the loop outside them.
    median_row_of<uint8_t, median_u8_lanes, 3>(rows, out, n, step);
}
PIXEL_LOOP_CLONES void median3_row_u16(const uint16_t *const *rows, uint16_t *out, int32_t n, int32_t step)
{
    median_row_of<uint16_t, median_u16_lanes, 3>(rows, out, n, step);
}
PIXEL_LOOP_CLONES void median5_row_u8(const uint8_t *const *rows, uint8_t *out, int32_t n, int32_t step)
{
    median_row_of<uint8_t, median_u8_lanes, 5>(rows, out, n, step);
}
PIXEL_LOOP_CLONES void median5_row_u16(const uint16_t *const *rows, uint16_t *out, int32_t n, int32_t step)
{
    median_row_of<uint16_t, median_u16_lanes, 5>(rows, out, n, step);
}

// The overloads pick the sample type and side picks the network. Any side but 3 takes the 5 x 5
// path and reads five row pointers, so callers must pass 3 or 5.
inline void median_row(int32_t side, const uint8_t *const *rows, uint8_t *out, int32_t n, int32_t step)
{
    (side == 3 ? median3_row_u8 : median5_row_u8)(rows, out, n, step);
}
inline void median_row(int32_t side, const uint16_t *const *rows, uint16_t *out, int32_t n, int32_t step)
{
    (side == 3 ? median3_row_u16 : median5_row_u16)(rows, out, n, step);
}

// The windows reach past the edges through clamped rows and columns: no padded copy.
struct median_kernel
{
    // Serves both paths: the row kernel declares what it can take, and process_median_blur checks
    // the same mask before the variable window.
    static constexpr uint32_t types = pixel_type_bit(pixel_type_gray8) | pixel_type_bit(pixel_type_rgb24) |
                                      pixel_type_bit(pixel_type_gray16) | pixel_type_bit(pixel_type_rgb48);
    // A window needs the rows above and below, so the kernel reads them from here and ignores the
    // single input row it is handed.
    const pixel_buffer *input;
    int32_t side;

    template<typename T, int C, int>
    void row(const T *, T *out, int32_t width, int32_t y) const
    {
        // For side 5 the margin is 2, so at y = 0 the five rows are -2 to 2, clamped to 0, 0, 0,
        // 1, 2. The columns are clamped later, in median_row_of.
        const int32_t margin = side / 2;
        const T *rows[5];
        for (int32_t k = 0; k < side; k++)
            rows[k] = reinterpret_cast<const T *>(input->rows[std::clamp(y + k - margin, 0, input->height - 1)]);
        median_row(side, rows, out, width, C);
    }
};

// ---- process ---------------------------------------------------------------------------------

uint8_t process_median_blur(transformation_run *run)
{
    const auto *settings = static_cast<const median_blur_settings *>(run->settings);
    const pixel_buffer *in = run->working_input;
    if (settings->kernel != kernel_variable)
        return process_rows(run, median_kernel{in, settings->kernel == kernel_5x5 ? 5 : 3},
                            {.writes_every_sample = true});
    // The variable window filters the whole image at once.
    if (refuse_input_type(run, median_kernel::types))
        return 1;
    // The amount is looked at before filtering because the rank filter runs over the whole image,
    // work that a neutral amount would throw away for a plain copy.
    const amount_settings *amount = run_amount(run);
    if (amount->amount != -1 && is_amount_neutral(amount))
        return copy_pixel_buffer(in, run->output) ? 1 : 0;
    // The radius is passed for both directions, which makes the window square. A true return is a
    // failure and ends the run before finish_run_rows.
    if (rank_filter_image(in, run->output, settings->radius, settings->radius, 1024, true, true))
        return 1;
    return finish_run_rows(run, 0, {});
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps median_blur_steps = {
    .command = u"median_blur",
    .title = u"Median Blur",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(median_blur_settings),
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_schema_defaults<median_blur_keys>,
    .parse_keys = parse_schema_keys<median_blur_keys>,
    .process = process_median_blur,
};

// ---- window ----------------------------------------------------------------------------------

// The radius shows only for the variable window.
bool median_blur_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (!take_schema_message<median_blur_keys>(w, message, wparam, lparam))
        return false;
    // A handled message may have changed the kernel, and with it the answer of is_variable_median,
    // so the controls are shown or hidden again after each one.
    show_schema_controls<median_blur_keys>(w);
    return true;
}

const transformation_window_steps median_blur_window = {
    .steps = &median_blur_steps,
    .class_name = u"median blur",
    .help_topic = 1200,
    .mask_count = 1,
    .keys_before_amount = 1,
    .write_keys = write_schema_keys<median_blur_keys>,
    .create_controls = create_schema_controls<median_blur_keys>,
    .refresh_controls = show_schema_controls<median_blur_keys>,
    .control_message = median_blur_control_message,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(median_blur) = describe<median_blur_window>(menu_median_blur);
