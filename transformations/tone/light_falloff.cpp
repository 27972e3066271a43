// Light Falloff: the radial falloff of a lens is evened out by a gain that a point curve gives
// for each distance from the centre.  The curve is drawn by hand or computed from the image by
// measuring the brightness along the diagonals.
#include "transformations/tone/light_falloff.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "controls/control_messages.h"
#include "controls/curve_editor.h"
#include "controls/popup_list.h"
#include "foundation/pixel_math.h"
#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/point_samplers.h"
#include "platform/win/win.h"
#include "transformations/control_rows.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct light_falloff_settings
{
    amount_settings amount; // unused: the transformation has no amount
    curve_record curve;     // gain over the distance, both on 0..255
    curve_record curve16;   // the same on 0..65535
    int32_t darken_lighten; // 0 darken the centre, 1 lighten the corners, 2 both
};

// ---- settings text ---------------------------------------------------------------------------

// The 16-bit curve of an 8-bit one: every level through the 8-to-16 table.
void widen_curve(const curve_record *curve, curve_record *curve16)
{
    *curve16 = *curve;
    for (int i = 0; i < curve->count && i < 256; i++)
    {
        curve16->x[i] = curve->x[i] * 257;
        curve16->y[i] = curve->y[i] * 257;
    }
}

// The curves start flat at full gain, not as the identity.  A mode from a line outside the
// three is kept and darkens the centre.
constexpr setting_key light_falloff_keys[] = {
    {.name = u"curve_info", .kind = key_kind::curve, .offset = offsetof(light_falloff_settings, curve),
     .no_default = 1},
    {.name = u"curve_info16", .kind = key_kind::curve, .offset = offsetof(light_falloff_settings, curve16),
     .no_default = 1},
    {.name = u"darken_lighten", .offset = offsetof(light_falloff_settings, darken_lighten), .min = INT32_MIN,
     .max = INT32_MAX},
};

void set_light_falloff_defaults(void *settings)
{
    auto *s = static_cast<light_falloff_settings *>(settings);
    set_schema_defaults<light_falloff_keys>(settings);
    s->curve.count = 2;
    s->curve.style = 2;
    s->curve.x[0] = 0;
    s->curve.y[0] = 255;
    s->curve.x[1] = 255;
    s->curve.y[1] = 255;
    widen_curve(&s->curve, &s->curve16);
}

// A line with the 8-bit curve alone gives the 16-bit one from it.
bool parse_light_falloff_keys(void *settings, int count, const char16_t *const *tokens)
{
    auto *s = static_cast<light_falloff_settings *>(settings);
    if (!parse_curve_arg(count, tokens, u"curve_info", &s->curve))
        widen_curve(&s->curve, &s->curve16);
    return parse_schema_keys<light_falloff_keys>(settings, count, tokens);
}

// ---- preparation -----------------------------------------------------------------------------

struct light_falloff_state
{
    uint16_t *gains; // 65,536 entries over the distance from the centre
};

// Ten passes of a three-tap mean over the entries inside; the ends stay.
void smooth_gains(uint16_t *table)
{
    for (int pass = 0; pass < 10; pass++)
    {
        int previous = table[0];
        for (int i = 1; i < 65535; i++)
        {
            const int own = table[i];
            table[i] = uint16_t((previous + own + table[i + 1]) / 3);
            previous = own;
        }
    }
}

// ---- row kernel ------------------------------------------------------------------------------

// The gain of each pixel's distance from the centre, over the half diagonal.
struct falloff_kernel
{
    static constexpr uint32_t types = pixel_type_bit(pixel_type_gray8) | pixel_type_bit(pixel_type_rgb24) |
                                      pixel_type_bit(pixel_type_gray16) | pixel_type_bit(pixel_type_rgb48);
    const uint16_t *gains;
    double cx, cy;
    double scale; // table entries per pixel of distance
    double unit;  // of a table entry, divided by the mode's divisor: 1, the smallest gain or the mean

    falloff_kernel(const uint16_t *table, int32_t width, int32_t height, double divisor)
        : gains(table), cx((width - 1) / 2.0), cy((height - 1) / 2.0)
    {
        const double half_diagonal =
            std::sqrt(double(width - 1) * (width - 1) + double(height - 1) * (height - 1)) / 2;
        // A single pixel is its own centre.
        scale = half_diagonal > 0 ? 65535 / half_diagonal : 0;
        unit = 1 / (65535 * divisor);
    }

    template<typename T, int channels, int>
    void row(const T *__restrict in, T *__restrict out, int32_t width, int32_t y) const
    {
        constexpr int top = sizeof(T) == 1 ? 255 : 65535;
        const double dy2 = (y - cy) * (y - cy);
        for (int32_t x = 0; x < width; x++)
        {
            const double dx = x - cx;
            int k = round_to_int(std::sqrt(dx * dx + dy2) * scale);
            if (k > 65535)
                k = 65535;
            const double gain = gains[k] * unit;
            for (int c = 0; c < channels; c++)
                out[channels * x + c] = T(clamp_int(round_to_int(in[channels * x + c] * gain), 0, top));
        }
    }
};

// ---- process ---------------------------------------------------------------------------------

uint8_t process_light_falloff(transformation_run *run)
{
    if (refuse_input_type(run, falloff_kernel::types))
        return 1;
    const pixel_buffer *in = run->working_input;
    const auto *s = static_cast<const light_falloff_settings *>(run->settings);
    auto *state = static_cast<light_falloff_state *>(run->state);
    if (!state->gains && !(state->gains = static_cast<uint16_t *>(std::malloc(65536 * sizeof(uint16_t)))))
        return 1;
    uint8_t table8[256];
    for (int i = 0; i < 256; i++)
        table8[i] = uint8_t(i);
    compute_curve_lut8(&s->curve, table8);
    double mean = 0;
    for (int i = 0; i < 256; i++)
        mean += table8[i] / 255.0;
    mean /= 256;
    for (int i = 0; i < 65536; i++)
        state->gains[i] = uint16_t(i);
    compute_curve_lut16(&s->curve16, state->gains, true);
    smooth_gains(state->gains);
    int smallest = 65535;
    for (int i = 0; i < 65536; i++)
        if (state->gains[i] < smallest)
            smallest = state->gains[i];
    const double least = smallest > 0 ? smallest / 65535.0 : 0.001;
    double divisor = 1.0;
    if (s->darken_lighten == 1)
        divisor = least;
    // A curve that is 0 everywhere has no mean gain to divide by: its gains stand as they are.
    else if (s->darken_lighten == 2 && mean > 0)
        divisor = mean;
    return process_rows(run, falloff_kernel(state->gains, in->width, in->height, divisor),
                        {.writes_every_sample = true});
}

void free_light_falloff_state(transformation_run *run)
{
    auto *state = static_cast<light_falloff_state *>(run->state);
    std::free(state->gains);
    state->gains = nullptr;
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps light_falloff_steps = {
    .command = u"light_falloff",
    .title = u"Light Falloff",
    .amount_enabled = 0,
    .settings_size = sizeof(light_falloff_settings),
    .state_size = sizeof(light_falloff_state),
    .default_display = 2,
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_light_falloff_defaults,
    .parse_keys = parse_light_falloff_keys,
    .process = process_light_falloff,
    .free_state = free_light_falloff_state,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int light_falloff_curve_id = 100;
constexpr int menu_compute_falloff = 101;
constexpr int mode_list_id = 102;

light_falloff_settings *light_falloff_settings_of(transformation_window *w)
{
    return static_cast<light_falloff_settings *>(w->run.settings);
}

void refresh_light_falloff_controls(transformation_window *w)
{
    const light_falloff_settings *s = light_falloff_settings_of(w);
    set_popup_list_selection(GetDlgItem(w->window, mode_list_id), clamp_int(s->darken_lighten, 0, 2));
    set_curve_in_control(GetDlgItem(w->window, light_falloff_curve_id), &s->curve);
}

int create_light_falloff_controls(transformation_window *w, int x, int y, int *width)
{
    const light_falloff_settings *s = light_falloff_settings_of(w);
    const int top = y;
    *width = 0;
    add_popup_list_row(w, x, &y, width, clamp_int(s->darken_lighten, 0, 2),
                       u"\0Darken center\0Lighten corners\0Darken center and lighten corners\0\u0001", mode_list_id);
    const int side = get_ui_panel_width(&w->font);
    if (side > *width)
        *width = side;
    HWND curve = create_curve_control(x, y, *width, side, w->window, light_falloff_curve_id, 0, nullptr, nullptr,
                                      nullptr, nullptr, false, nullptr, nullptr);
    set_curve_control_kind(curve, 17);
    y += side + w->font.spacing;
    refresh_light_falloff_controls(w);
    return y - top - w->font.spacing;
}

void extend_light_falloff_menu(transformation_window *, HMENU menu)
{
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, menu_compute_falloff, u"Compute Falloff Curve");
}

bool light_falloff_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    light_falloff_settings *s = light_falloff_settings_of(w);
    switch (message)
    {
    case popup_list_changed_message:
        if (int(wparam) != mode_list_id)
            return false;
        s->darken_lighten = int32_t(lparam);
        return true;
    case curve_changed_message:
        if (int(wparam) != light_falloff_curve_id)
            return false;
        get_curve_from_control(GetDlgItem(w->window, light_falloff_curve_id), &s->curve);
        widen_curve(&s->curve, &s->curve16);
        return true;
    case WM_COMMAND:
        if (LOWORD(wparam) != menu_compute_falloff || !w->run.working_input || !has_pixels(w->run.working_input))
            return false;
        compute_falloff_curve(w->run.working_input, &s->curve, &s->curve16);
        refresh_light_falloff_controls(w);
        return true;
    default: return false;
    }
}

// The rows that follow the window's width.
constexpr int32_t light_falloff_wide_controls[] = {light_falloff_curve_id, 0};

const transformation_window_steps light_falloff_window = {
    .steps = &light_falloff_steps,
    .class_name = u"light falloff",
    .help_topic = 1590,
    .has_amount = 0,
    .write_keys = write_schema_keys<light_falloff_keys>,
    .create_controls = create_light_falloff_controls,
    .wide_controls = light_falloff_wide_controls,
    .refresh_controls = refresh_light_falloff_controls,
    .extend_settings_menu = extend_light_falloff_menu,
    .control_message = light_falloff_control_message,
    // The gain follows the distance from the centre as a share of the image: the reduced
    // input's result is the full one reduced.
    .preview_at_pane_scale = 1,
};

} // namespace

// ---- measuring -------------------------------------------------------------------------------

double measure_local_brightness(const pixel_buffer *b, double x, double y)
{
    double sum = 0;
    int count = 0;
    for (int j = -4; j <= 4; j++)
        for (int i = -4; i <= 4; i++)
        {
            const double px = x + i, py = y + j;
            if (!(px > 0 && px < b->width - 1 && py > 0 && py < b->height - 1))
                continue;
            int r = 0, g = 0, bl = 0;
            switch (b->type)
            {
            case pixel_type_gray8: sum += sample_gray8(b, px, py, 0) / 255.0; break;
            case pixel_type_gray16: sum += sample_gray16(b, px, py, 0) / 65535.0; break;
            case pixel_type_rgb24:
                sample_rgb24(b, px, py, &r, &g, &bl, 0, 0, 0);
                sum += (r + g + bl) / 765.0;
                break;
            case pixel_type_rgb48:
                sample_rgb48(b, px, py, &r, &g, &bl, 0, 0, 0);
                sum += (r + g + bl) / 196605.0;
                break;
            default: continue;
            }
            count++;
        }
    return count ? sum / count : 0;
}

void compute_falloff_curve(const pixel_buffer *image, curve_record *curve8, curve_record *curve16)
{
    const double cx = (image->width - 1) / 2.0, cy = (image->height - 1) / 2.0;
    double gains[33];
    double brightest = 0;
    for (int i = 0; i <= 32; i++)
    {
        const double f = i / 32.0, dx = f * cx, dy = f * cy;
        gains[i] =
            (measure_local_brightness(image, cx - dx, cy - dy) + measure_local_brightness(image, cx + dx, cy - dy) +
             measure_local_brightness(image, cx + dx, cy + dy) + measure_local_brightness(image, cx - dx, cy + dy)) /
            4;
        if (gains[i] > brightest)
            brightest = gains[i];
    }
    // A black position has no gain that lifts it: it takes the largest gain of the others, and
    // an image black everywhere a flat curve.
    double largest = 0;
    for (double &g : gains)
    {
        g = g > 0 ? brightest / g : 0;
        if (g > largest)
            largest = g;
    }
    if (!(largest > 0) || !std::isfinite(largest))
        largest = 1;
    curve8->count = curve16->count = 33;
    curve8->style = curve16->style = 2;
    for (int i = 0; i <= 32; i++)
    {
        const double g = gains[i] > 0 ? gains[i] : largest;
        curve8->x[i] = round_to_int(i * 255 / 32.0);
        curve8->y[i] = round_to_int(g * 255 / largest);
        curve16->x[i] = round_to_int(i * 65535 / 32.0);
        curve16->y[i] = round_to_int(g * 65535 / largest);
    }
}

TRANSFORMATION_DESCRIPTOR(light_falloff) = describe<light_falloff_window>(menu_light_falloff);
