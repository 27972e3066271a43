// Monocolor: an image turns gray except for one primary.  Soft lets the colour fade in with
// its excess over the other two channels; Hard keeps the chosen channel only where it exceeds
// the gray of the other two.  The amount and its mask blend the result with the input.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "controls/popup_list.h"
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

struct monocolor_settings
{
    amount_settings amount;
    int32_t channel; // 0 red, 1 green, 2 blue; another value leaves pixels alone
    int32_t method;  // 0 soft, 1 hard; likewise
};

constexpr int32_t method_soft = 0;
constexpr int32_t method_hard = 1;

// ---- settings text ---------------------------------------------------------------------------

// Values outside the lists are kept: they leave the image unchanged.
constexpr int_key monocolor_keys[] = {
    {u"channel", offsetof(monocolor_settings, channel), INT_MIN, INT_MAX, 0},
    {u"method", offsetof(monocolor_settings, method), INT_MIN, INT_MAX, method_soft},
};

void set_monocolor_defaults(void *settings)
{
    set_int_key_defaults(settings, monocolor_keys);
}

bool parse_monocolor_keys(void *settings, int count, const char16_t *const *tokens)
{
    parse_int_keys(settings, monocolor_keys, count, tokens);
    return false;
}

int write_monocolor_keys(const void *settings, char16_t *out, size_t size)
{
    return write_int_keys(settings, monocolor_keys, out, size);
}

// ---- row kernel ------------------------------------------------------------------------------

// The weights of the two channels other than the kept one (a, b) in the luminance 306 R +
// 601 G + 117 B, and in its per-cent form 30 R + 59 G + 11 B.
struct channel_weights
{
    int a, b;
    int a_pc, b_pc;
};

constexpr channel_weights weights_of[3] = {
    {601, 117, 59, 11}, // red: others green, blue
    {306, 117, 30, 11}, // green: others red, blue
    {306, 601, 30, 59}, // blue: others red, green
};

// Samples in B, G, R order; kept is the index of the kept channel, a and b of the others.
template<typename T, int kept, int a, int b>
void monocolor_row(const T *in, T *out, int32_t width, int32_t method, const channel_weights &w)
{
    constexpr int64_t max = sizeof(T) == 1 ? 255 : 65535;
    const int others_pc = w.a_pc + w.b_pc;
    const int others = w.a + w.b;
    for (int32_t x = 0; x < width; x++, in += 3, out += 3)
    {
        const int64_t k = in[kept], va = in[a], vb = in[b];
        int64_t kept_out, other_out;
        if (method == method_soft)
        {
            const int64_t luma = (306 * int64_t(in[2]) + 601 * int64_t(in[1]) + 117 * int64_t(in[0])) >> 10;
            int64_t excess = k - (w.a_pc * va + w.b_pc * vb) / others_pc;
            if (excess < 0)
                excess = 0;
            kept_out = luma + others_pc * excess / 100;
            if (kept_out > max)
                kept_out = max;
            other_out = (max - excess) * kept_out / max;
        }
        else
        {
            other_out = (w.a * va + w.b * vb) / others;
            kept_out = k > other_out ? k : other_out;
        }
        out[kept] = T(kept_out);
        out[a] = out[b] = T(other_out);
    }
}

uint8_t monocolor_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                       int32_t last, void *data)
{
    const auto *s = static_cast<const monocolor_settings *>(data);
    const bool known = s->channel >= 0 && s->channel <= 2 && (s->method == method_soft || s->method == method_hard);
    for (int32_t y = first; y <= last; y++)
    {
        if (!known)
            std::memcpy(output->rows[y], input->rows[y], size_t(input->row_bytes));
        else if (input->type == pixel_type_rgb24)
        {
            const uint8_t *in = input->rows[y];
            uint8_t *out = output->rows[y];
            switch (s->channel)
            {
            case 0: monocolor_row<uint8_t, 2, 1, 0>(in, out, input->width, s->method, weights_of[0]); break;
            case 1: monocolor_row<uint8_t, 1, 2, 0>(in, out, input->width, s->method, weights_of[1]); break;
            default: monocolor_row<uint8_t, 0, 2, 1>(in, out, input->width, s->method, weights_of[2]); break;
            }
        }
        else
        {
            const auto *in = reinterpret_cast<const uint16_t *>(input->rows[y]);
            auto *out = reinterpret_cast<uint16_t *>(output->rows[y]);
            switch (s->channel)
            {
            case 0: monocolor_row<uint16_t, 2, 1, 0>(in, out, input->width, s->method, weights_of[0]); break;
            case 1: monocolor_row<uint16_t, 1, 2, 0>(in, out, input->width, s->method, weights_of[1]); break;
            default: monocolor_row<uint16_t, 0, 2, 1>(in, out, input->width, s->method, weights_of[2]); break;
            }
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// ---- process ---------------------------------------------------------------------------------

uint8_t process_monocolor(transformation_run *run)
{
    return process_strips_with_amount(run, pixel_type_bit(pixel_type_rgb24) | pixel_type_bit(pixel_type_rgb48),
                                      monocolor_rows, run->settings);
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps monocolor_steps = {
    .command = u"monocolor",
    .title = u"Monocolor",
    .settings_version = 0,
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(monocolor_settings),
    .convert_input = promote_to_color,
    .set_defaults = set_monocolor_defaults,
    .parse_keys = parse_monocolor_keys,
    .process = process_monocolor,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int color_list_id = 101;
constexpr int method_list_id = 102;

monocolor_settings *settings_of(transformation_window *w)
{
    return static_cast<monocolor_settings *>(w->run.settings);
}

int create_monocolor_controls(transformation_window *w, int x, int y, int *width)
{
    const int top = y;
    *width = 0;
    add_popup_list_row(w, x, &y, width, settings_of(w)->channel, u"Color:\0Red\0Green\0Blue\0\u0001", color_list_id);
    add_popup_list_row(w, x, &y, width, settings_of(w)->method, u"Method:\0Soft\0Hard\0\u0001", method_list_id);
    return y - top - w->font.spacing;
}

void refresh_monocolor_controls(transformation_window *w)
{
    set_popup_list_selection(GetDlgItem(w->window, color_list_id), settings_of(w)->channel);
    set_popup_list_selection(GetDlgItem(w->window, method_list_id), settings_of(w)->method);
}

// Choosing the same item again previews as well.
bool monocolor_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message != popup_list_changed_message)
        return false;
    if (wparam == color_list_id)
        settings_of(w)->channel = int32_t(lparam);
    else if (wparam == method_list_id)
        settings_of(w)->method = int32_t(lparam);
    else
        return false;
    return true;
}

const transformation_window_steps monocolor_window = {
    .steps = &monocolor_steps,
    .class_name = u"monocolor",
    .help_topic = 1220,
    .mask_count = 1,
    .keys_before_amount = 1,
    .write_keys = write_monocolor_keys,
    .create_controls = create_monocolor_controls,
    .refresh_controls = refresh_monocolor_controls,
    .control_message = monocolor_control_message,
};

} // namespace

// ---- entries ---------------------------------------------------------------------------------

uint8_t run_monocolor(image *input, image *output, int count, char16_t **tokens)
{
    return run_transformation(&monocolor_steps, input, output, count, tokens);
}

uint8_t open_monocolor(image *img, int count, char16_t **tokens)
{
    return open_transformation_window(&monocolor_window, img, count, tokens);
}
