// Swap Channels: permutes the red, green and blue channels, each input channel going to the
// output channel chosen for it.  No amount and no mask.
#include <climits>
#include <cstddef>
#include <cstdint>

#include "controls/popup_list.h"
#include "foundation/format_text.h"
#include "framework/amount_settings.h"
#include "framework/run_entry.h"
#include "framework/transformation_entry_points.h"
#include "framework/working_input.h"
#include "image/strip_runner.h"
#include "platform/win/win.h"
#include "transformations/control_rows.h"
#include "transformations/settings_keys.h"
#include "transformations/transformation_window.h"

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

// A command line may map channels in ways that are not a permutation; those are kept.
constexpr int_key swap_channels_keys[] = {
    {u"red", offsetof(swap_channels_settings, red), INT_MIN, INT_MAX, 0},
    {u"green", offsetof(swap_channels_settings, green), INT_MIN, INT_MAX, 1},
    {u"blue", offsetof(swap_channels_settings, blue), INT_MIN, INT_MAX, 2},
};

void set_swap_channels_defaults(void *settings)
{
    set_int_key_defaults(settings, swap_channels_keys);
}

bool parse_swap_channels_keys(void *settings, int count, const char16_t *const *tokens)
{
    parse_int_keys(settings, swap_channels_keys, count, tokens);
    return false;
}

int write_swap_channels_keys(const void *settings, char16_t *out, size_t size)
{
    return write_int_keys(settings, swap_channels_keys, out, size);
}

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

template<typename T>
void swap_row(const T *__restrict in, T *__restrict out, int32_t width, const int *source)
{
    const int b = source[0], g = source[1], r = source[2];
    for (int32_t x = 0; x < width; x++, in += 3, out += 3)
    {
        out[0] = in[b];
        out[1] = in[g];
        out[2] = in[r];
    }
}

uint8_t swap_channels_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                           int32_t last, void *data)
{
    const int *source = static_cast<const swap_channels_job *>(data)->source;
    for (int32_t y = first; y <= last; y++)
    {
        if (input->type == pixel_type_rgb24)
            swap_row(input->rows[y], output->rows[y], input->width, source);
        else
            swap_row(reinterpret_cast<const uint16_t *>(input->rows[y]), reinterpret_cast<uint16_t *>(output->rows[y]),
                     input->width, source);
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// ---- process ---------------------------------------------------------------------------------

uint8_t process_swap_channels(transformation_run *run)
{
    const pixel_buffer *in = run->working_input;
    if (!in || (in->type != pixel_type_rgb24 && in->type != pixel_type_rgb48))
    {
        copy_text_limited(run->img->error_text, u"Illegal input image type", image_text_size - 1);
        return 1;
    }
    const auto *s = static_cast<const swap_channels_settings *>(run->settings);
    if (is_identity(s))
        return copy_pixel_buffer(in, run->output) ? 1 : 0;
    swap_channels_job job = prepare_swap(s);
    if (alloc_pixel_buffer_with_profile(run->output, in->type, in->width, in->height, in->resolution, in->profile,
                                        in->profile_size, in->tags))
        return 1;
    return run_strips(swap_channels_rows, u"Swap Channels", in, run->output, &job, 1);
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps swap_channels_steps = {
    .command = u"swap_channels",
    .title = u"Swap Channels",
    .settings_version = 0,
    .settings_size = sizeof(swap_channels_settings),
    .convert_input = promote_to_color,
    .set_defaults = set_swap_channels_defaults,
    .parse_keys = parse_swap_channels_keys,
    .process = process_swap_channels,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int first_list_id = 100; // red, green, blue lists follow one another
constexpr const char16_t *channel_items[3] = {
    u"Map Red Channel to:\0Red Channel\0Green Channel\0Blue Channel\0\u0001",
    u"Map Green Channel to:\0Red Channel\0Green Channel\0Blue Channel\0\u0001",
    u"Map Blue Channel to:\0Red Channel\0Green Channel\0Blue Channel\0\u0001",
};

int32_t *targets_of(transformation_window *w)
{
    return &static_cast<swap_channels_settings *>(w->run.settings)->red;
}

int create_swap_channels_controls(transformation_window *w, int x, int y, int *width)
{
    const int top = y;
    *width = 0;
    for (int i = 0; i < 3; i++)
        add_popup_list_row(w, x, &y, width, targets_of(w)[i], channel_items[i], first_list_id + i);
    return y - top - w->font.spacing;
}

void refresh_swap_channels_controls(transformation_window *w)
{
    for (int i = 0; i < 3; i++)
        set_popup_list_selection(GetDlgItem(w->window, first_list_id + i), targets_of(w)[i]);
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
    .write_keys = write_swap_channels_keys,
    .create_controls = create_swap_channels_controls,
    .refresh_controls = refresh_swap_channels_controls,
    .control_message = swap_channels_control_message,
};

} // namespace

// ---- entries ---------------------------------------------------------------------------------

uint8_t run_swap_channels(image *input, image *output, int count, char16_t **tokens)
{
    return run_transformation(&swap_channels_steps, input, output, count, tokens);
}

uint8_t open_swap_channels(image *img, int count, char16_t **tokens)
{
    return open_transformation_window(&swap_channels_window, img, count, tokens);
}
