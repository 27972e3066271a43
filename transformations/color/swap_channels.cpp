// Swap Channels: permutes the red, green and blue channels, each input channel going to the
// output channel chosen for it.  No amount and no mask.
#include <climits>
#include <cstddef>
#include <cstdint>

#include "controls/popup_list.h"
#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/pixel_loop_clones.h"
#include "platform/win/win.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

// The output channel (0 red, 1 green, 2 blue) that receives each input channel.
struct swap_channels_settings
{
    amount_settings amount; // unused: this transformation has no amount
    int32_t red;
    int32_t green;
    int32_t blue;
};

// ---- settings text ---------------------------------------------------------------------------

constexpr int first_list_id = 100; // red, green, blue lists follow one another

// A command line may map channels in ways that are not a permutation; those are kept.
constexpr setting_key swap_channels_keys[] = {
    {.name = u"red", .offset = offsetof(swap_channels_settings, red), .min = INT_MIN, .max = INT_MAX,
     .control = key_control::popup, .control_id = first_list_id,
     .label = u"Map Red Channel to:\0Red Channel\0Green Channel\0Blue Channel\0\u0001"},
    {.name = u"green", .offset = offsetof(swap_channels_settings, green), .min = INT_MIN, .max = INT_MAX,
     .fallback = 1, .control = key_control::popup, .control_id = first_list_id + 1,
     .label = u"Map Green Channel to:\0Red Channel\0Green Channel\0Blue Channel\0\u0001"},
    {.name = u"blue", .offset = offsetof(swap_channels_settings, blue), .min = INT_MIN, .max = INT_MAX,
     .fallback = 2, .control = key_control::popup, .control_id = first_list_id + 2,
     .label = u"Map Blue Channel to:\0Red Channel\0Green Channel\0Blue Channel\0\u0001"},
};

// ---- preparation -----------------------------------------------------------------------------

// For each output sample (B, G, R order) the input sample it copies.
struct swap_channels_job
{
    int source[3];
};

constexpr int blue_sample = 0, green_sample = 1, red_sample = 2;

// The five moves; every mapping that is not one of the other permutations swaps red and blue.
swap_channels_job prepare_swap(const swap_channels_settings *s)
{
    auto is = [s](int r, int g, int b) { return s->red == r && s->green == g && s->blue == b; };
    // {B', G', R'} taken from
    if (is(0, 2, 1))
        return {{green_sample, blue_sample, red_sample}};
    if (is(1, 0, 2))
        return {{blue_sample, red_sample, green_sample}};
    if (is(1, 2, 0))
        return {{green_sample, red_sample, blue_sample}};
    if (is(2, 0, 1))
        return {{red_sample, blue_sample, green_sample}};
    return {{red_sample, green_sample, blue_sample}};
}

bool is_identity(const swap_channels_settings *s)
{
    return s->red == 0 && s->green == 1 && s->blue == 2;
}

// ---- row kernel ------------------------------------------------------------------------------

// The sources fixed at compile time, so the loop becomes whole-vector shuffles.
template<int b, int g, int r, typename T>
PIXEL_LOOP_TEMPLATE_CLONES void swap_row(const T *__restrict in, T *__restrict out, int32_t width)
{
    for (int32_t x = 0; x < width; x++)
    {
        out[3 * x] = in[3 * x + b];
        out[3 * x + 1] = in[3 * x + g];
        out[3 * x + 2] = in[3 * x + r];
    }
}

struct swap_channels_kernel
{
    static constexpr uint32_t types = pixel_type_bit(pixel_type_rgb24) | pixel_type_bit(pixel_type_rgb48);
    swap_channels_job job;

    template<typename T, int, int>
    void row(const T *in, T *out, int32_t width, int32_t) const
    {
        const int b = job.source[0], g = job.source[1], r = job.source[2];
        if (b == green_sample && g == blue_sample)
            swap_row<green_sample, blue_sample, red_sample>(in, out, width);
        else if (g == red_sample && r == green_sample)
            swap_row<blue_sample, red_sample, green_sample>(in, out, width);
        else if (b == green_sample)
            swap_row<green_sample, red_sample, blue_sample>(in, out, width);
        else if (b == red_sample && g == blue_sample)
            swap_row<red_sample, blue_sample, green_sample>(in, out, width);
        else
            swap_row<red_sample, green_sample, blue_sample>(in, out, width);
    }
};

// ---- process ---------------------------------------------------------------------------------

uint8_t process_swap_channels(transformation_run *run)
{
    const auto *s = static_cast<const swap_channels_settings *>(run->settings);
    return process_rows(run, swap_channels_kernel{prepare_swap(s)},
                        {.neutral = is_identity(s), .writes_every_sample = true});
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps swap_channels_steps = {
    .command = u"swap_channels",
    .title = u"Swap Channels",
    .settings_size = sizeof(swap_channels_settings),
    .convert_input = promote_to_color,
    .set_defaults = set_schema_defaults<swap_channels_keys>,
    .parse_keys = parse_schema_keys<swap_channels_keys>,
    .process = process_swap_channels,
};

// ---- window ----------------------------------------------------------------------------------

int32_t *targets_of(transformation_window *w)
{
    return &static_cast<swap_channels_settings *>(w->run.settings)->red;
}

// A target another channel holds passes to it the changed channel's old target, so the three
// stay a permutation.
bool swap_channels_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message != popup_list_changed_message || wparam < first_list_id || wparam > first_list_id + 2)
        return false;
    int32_t *targets = targets_of(w);
    const int changed = int(wparam) - first_list_id;
    const int32_t target = int32_t(lparam), previous = targets[changed];
    if (target == previous)
        return false;
    for (int i = 0; i < 3; i++)
        if (i != changed && targets[i] == target)
        {
            targets[i] = previous;
            set_popup_list_selection(GetDlgItem(w->window, first_list_id + i), previous);
        }
    targets[changed] = target;
    return true;
}

const transformation_window_steps swap_channels_window = {
    .steps = &swap_channels_steps,
    .class_name = u"swap channels",
    .help_topic = 1440,
    .has_auto_preview = 0,
    .has_amount = 0,
    .fixed_size = 1,
    .write_keys = write_schema_keys<swap_channels_keys>,
    .create_controls = create_schema_controls<swap_channels_keys>,
    .refresh_controls = show_schema_controls<swap_channels_keys>,
    .control_message = swap_channels_control_message,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(swap_channels) = describe<swap_channels_window>(menu_swap_channels);
