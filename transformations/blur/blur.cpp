// Blur and Blur More: each pixel averaged with its four edge neighbours (a five-point cross) or
// with all eight (a 3 x 3 box), edge pixels repeated outward, then mixed in by the amount.
#include <cstddef>
#include <cstdint>

#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/rect_copy.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct blur_settings
{
    amount_settings amount;
    int32_t kernel; // 0 the cross, 1 the box
};

// Serves both as the highest value of the kernel key and as the value process_blur tests for.
constexpr int32_t kernel_box = 1;

// ---- settings text ---------------------------------------------------------------------------

constexpr setting_key blur_keys[] = {
    {.name = u"kernel", .kind = key_kind::choice, .offset = offsetof(blur_settings, kernel), .max = kernel_box,
     .control = key_control::popup, .control_id = 101, .label = u"Method:\0Blur\0Blur More\0\u0001"},
};

// ---- preparation -----------------------------------------------------------------------------

// The working input with one repeated pixel on every side, so the rows need no edge tests.
struct blur_state
{
    // Filled by process_blur before the rows run, read by every row through blur_kernel, and
    // released by free_blur_state.
    pixel_buffer fringed;
};

// ---- row kernel ------------------------------------------------------------------------------

template<typename T, int C>
void blur_row(const T *below, const T *on, const T *above, T *out, int32_t width, bool box)
{
    // Counts samples, not pixels. The three source rows start one pixel further left than the
    // output, so i + C is the sample at the output's own place: with C = 3, out[0] is computed
    // around on[3], with on[0] and on[6] as its left and right neighbours.
    const int32_t n = width * C;
    // The sums are taken in 32 bits: nine 16-bit samples reach at most 589815. The division drops
    // the remainder, so a box sum of 17 gives 1 and a cross sum of 14 gives 2.
    if (box)
        for (int32_t i = 0; i < n; i++)
            out[i] = T((int32_t(below[i]) + below[i + C] + below[i + 2 * C] + on[i] + on[i + C] + on[i + 2 * C] +
                        above[i] + above[i + C] + above[i + 2 * C]) /
                       9);
    else
        for (int32_t i = 0; i < n; i++)
            out[i] = T((int32_t(on[i]) + on[i + C] + on[i + 2 * C] + below[i + C] + above[i + C]) / 5);
}

// Reads the fringed rows around y in place of the input row.
struct blur_kernel
{
    // Also tested in process_blur, so that the fringe is built for just the types these rows take.
    static constexpr uint32_t types = pixel_type_bit(pixel_type_gray8) | pixel_type_bit(pixel_type_rgb24) |
                                      pixel_type_bit(pixel_type_gray16) | pixel_type_bit(pixel_type_rgb48);
    const pixel_buffer *fringed;
    bool box;

    // The fringe shifts the rows by one: input row y is fringed row y + 1, with its neighbours at
    // y and y + 2. Row 0 reads fringed rows 0, 1 and 2, where 0 repeats the edge; the last row,
    // height - 1, reads up to height + 1, the last fringed row.
    template<typename T, int C, int>
    void row(const T *, T *out, int32_t width, int32_t y) const
    {
        const auto at = [this](int32_t fy) { return reinterpret_cast<const T *>(fringed->rows[fy]); };
        blur_row<T, C>(at(y), at(y + 1), at(y + 2), out, width, box);
    }
};

// ---- process ---------------------------------------------------------------------------------

uint8_t process_blur(transformation_run *run)
{
    const pixel_buffer *in = run->working_input;
    auto *state = static_cast<blur_state *>(run->state);
    // The tests run in this order because each guards the next: a null input is never read, and a
    // type of 32 or more has no bit in the 32-bit mask. The fringe comes last, so no copy is made
    // for a type the rows do not take or an amount that changes nothing. A true result from
    // add_fringe ends the run with 1.
    if (in && in->type < 32 && (blur_kernel::types & pixel_type_bit(in->type)) &&
        !is_amount_neutral(run_amount(run)) && add_fringe(in, &state->fringed, 1, 1, false))
        return 1;
    // The kernel holds a pointer into the run's state, not a copy, so the fringed buffer must stay
    // until the rows are done. Any kernel value other than 1 gives the cross.
    return process_rows(run,
                        blur_kernel{&state->fringed, static_cast<blur_settings *>(run->settings)->kernel == kernel_box},
                        {.writes_every_sample = true});
}

// Frees the pixels the state holds, not the state record itself; a run without a state is left
// alone.
void free_blur_state(transformation_run *run)
{
    if (run->state)
        free_pixel_buffer(&static_cast<blur_state *>(run->state)->fringed);
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps blur_steps = {
    .command = u"blur",
    .title = u"Blur",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(blur_settings),
    .state_size = sizeof(blur_state),
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_schema_defaults<blur_keys>,
    .parse_keys = parse_schema_keys<blur_keys>,
    .process = process_blur,
    .free_state = free_blur_state,
};

// ---- window ----------------------------------------------------------------------------------

const transformation_window_steps blur_window = {
    .steps = &blur_steps,
    .class_name = u"blur",
    .window_title = u"Blur/Blur More",
    .help_topic = 660,
    .mask_count = 1,
    .keys_before_amount = 1,
    .fixed_height = 1,
    .write_keys = write_schema_keys<blur_keys>,
    .create_controls = create_schema_controls<blur_keys>,
    .refresh_controls = show_schema_controls<blur_keys>,
    .control_message = take_schema_message<blur_keys>,
};

} // namespace

// blur_window points to blur_steps, so this one entry brings in both tables.
TRANSFORMATION_DESCRIPTOR(blur) = describe<blur_window>(menu_blur);
