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
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/pixel_math.h"
#include "framework/run_entry.h"
#include "framework/transformation_entry_points.h"
#include "framework/working_input.h"
#include "image/point_samplers.h"
#include "image/strip_runner.h"
#include "platform/win/win.h"
#include "transformations/control_rows.h"
#include "transformations/transformation_window.h"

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

void set_light_falloff_defaults(void *settings)
{
    auto *s = static_cast<light_falloff_settings *>(settings);
    s->curve.count = 2;
    s->curve.style = 2;
    s->curve.x[0] = 0;
    s->curve.y[0] = 255;
    s->curve.x[1] = 255;
    s->curve.y[1] = 255;
    widen_curve(&s->curve, &s->curve16);
    s->darken_lighten = 0;
}

bool parse_light_falloff_keys(void *settings, int count, const char16_t *const *tokens)
{
    auto *s = static_cast<light_falloff_settings *>(settings);
    if (!parse_curve_arg(count, tokens, u"curve_info", &s->curve))
        widen_curve(&s->curve, &s->curve16);
    parse_curve_arg(count, tokens, u"curve_info16", &s->curve16);
    get_int_arg(count, tokens, u"darken_lighten", &s->darken_lighten);
    return false;
}

int write_light_falloff_keys(const void *settings, char16_t *out, size_t size)
{
    const auto *s = static_cast<const light_falloff_settings *>(settings);
    char16_t *text = static_cast<char16_t *>(std::malloc(2 * curve_text_size * sizeof(char16_t)));
    if (!text)
        return 0;
    format_curve(text, curve_text_size, &s->curve);
    format_curve(text + curve_text_size, curve_text_size, &s->curve16);
    const int n = format_text(out, size, u" curve_info %s curve_info16 %s darken_lighten %d", text,
                              text + curve_text_size, s->darken_lighten);
    std::free(text);
    return n;
}

// ---- preparation -----------------------------------------------------------------------------

struct light_falloff_state
{
    uint16_t *gains; // 65,536 entries over the distance from the centre
};

struct falloff_job
{
    const uint16_t *gains;
    double divisor; // of the table's gain: 1, the smallest gain or the mean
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

template<typename T, int channels>
uint8_t falloff_band(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                     int32_t last, const falloff_job *job)
{
    const int32_t width = input->width, height = input->height;
    constexpr int top = sizeof(T) == 1 ? 255 : 65535;
    const double cx = (width - 1) / 2.0, cy = (height - 1) / 2.0;
    const double half_diagonal = std::sqrt(double(width - 1) * (width - 1) + double(height - 1) * (height - 1)) / 2;
    // A single pixel is its own centre.
    const double scale = half_diagonal > 0 ? 65535 / half_diagonal : 0;
    const double unit = 1 / (65535 * job->divisor);
    for (int32_t y = first; y <= last; y++)
    {
        const T *__restrict in = reinterpret_cast<const T *>(input->rows[y]);
        T *__restrict out = reinterpret_cast<T *>(output->rows[y]);
        const double dy2 = (y - cy) * (y - cy);
        for (int32_t x = 0; x < width; x++)
        {
            const double dx = x - cx;
            int k = round_to_int(std::sqrt(dx * dx + dy2) * scale);
            if (k > 65535)
                k = 65535;
            const double gain = job->gains[k] * unit;
            for (int c = 0; c < channels; c++)
                out[channels * x + c] = T(clamp_int(round_to_int(in[channels * x + c] * gain), 0, top));
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

uint8_t falloff_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                     int32_t last, void *data)
{
    const auto *job = static_cast<const falloff_job *>(data);
    switch (input->type)
    {
    case pixel_type_gray8: return falloff_band<uint8_t, 1>(progress, input, output, first, last, job);
    case pixel_type_rgb24: return falloff_band<uint8_t, 3>(progress, input, output, first, last, job);
    case pixel_type_gray16: return falloff_band<uint16_t, 1>(progress, input, output, first, last, job);
    case pixel_type_rgb48: return falloff_band<uint16_t, 3>(progress, input, output, first, last, job);
    default: return 1;
    }
}

// ---- process ---------------------------------------------------------------------------------

uint8_t process_light_falloff(transformation_run *run)
{
    const pixel_buffer *in = run->working_input;
    if (!in || (in->type != pixel_type_gray8 && in->type != pixel_type_rgb24 && in->type != pixel_type_gray16 &&
                in->type != pixel_type_rgb48))
    {
        copy_text_limited(run->img->error_text, u"Illegal input image type", image_text_size - 1);
        return 1;
    }
    const auto *s = static_cast<const light_falloff_settings *>(run->settings);
    auto *state = static_cast<light_falloff_state *>(run->state);
    if (alloc_pixel_buffer_with_profile(run->output, in->type, in->width, in->height, in->resolution, in->profile,
                                        in->profile_size, in->tags))
        return 1;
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
    falloff_job job = {state->gains, 1.0};
    if (s->darken_lighten == 1)
        job.divisor = least;
    // A curve that is 0 everywhere has no mean gain to divide by: its gains stand as they are.
    else if (s->darken_lighten == 2 && mean > 0)
        job.divisor = mean;
    return run_strips(falloff_rows, u"Light Falloff", in, run->output, &job, 1);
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
    .settings_version = 0,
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

constexpr int curve_id = 100;
constexpr int menu_compute_falloff = 101;
constexpr int mode_list_id = 102;

light_falloff_settings *settings_of(transformation_window *w)
{
    return static_cast<light_falloff_settings *>(w->run.settings);
}

void refresh_light_falloff_controls(transformation_window *w)
{
    const light_falloff_settings *s = settings_of(w);
    set_popup_list_selection(GetDlgItem(w->window, mode_list_id), clamp_int(s->darken_lighten, 0, 2));
    set_curve_in_control(GetDlgItem(w->window, curve_id), &s->curve);
}

int create_light_falloff_controls(transformation_window *w, int x, int y, int *width)
{
    const light_falloff_settings *s = settings_of(w);
    const int top = y;
    *width = 0;
    add_popup_list_row(w, x, &y, width, clamp_int(s->darken_lighten, 0, 2),
                       u"\0Darken center\0Lighten corners\0Darken center and lighten corners\0\u0001", mode_list_id);
    const int side = get_ui_panel_width(&w->font);
    if (side > *width)
        *width = side;
    HWND curve = create_curve_control(x, y, *width, side, w->window, curve_id, 0, nullptr, nullptr, nullptr, nullptr,
                                      false, nullptr, nullptr);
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
    light_falloff_settings *s = settings_of(w);
    switch (message)
    {
    case popup_list_changed_message:
        if (int(wparam) != mode_list_id)
            return false;
        s->darken_lighten = int32_t(lparam);
        return true;
    case curve_changed_message:
        if (int(wparam) != curve_id)
            return false;
        get_curve_from_control(GetDlgItem(w->window, curve_id), &s->curve);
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

const transformation_window_steps light_falloff_window = {
    .steps = &light_falloff_steps,
    .class_name = u"light falloff",
    .help_topic = 1590,
    .has_amount = 0,
    .write_keys = write_light_falloff_keys,
    .create_controls = create_light_falloff_controls,
    .refresh_controls = refresh_light_falloff_controls,
    .extend_settings_menu = extend_light_falloff_menu,
    .control_message = light_falloff_control_message,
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

// ---- entries ---------------------------------------------------------------------------------

uint8_t run_light_falloff(image *input, image *output, int count, char16_t **tokens)
{
    return run_transformation(&light_falloff_steps, input, output, count, tokens);
}

uint8_t open_light_falloff(image *img, int count, char16_t **tokens)
{
    return open_transformation_window(&light_falloff_window, img, count, tokens);
}
