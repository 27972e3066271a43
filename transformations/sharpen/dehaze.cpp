// Dehaze: removes (or adds) atmospheric haze.  Each pixel is taken as a mix of the scene and a
// haze colour, weighted by a transmission estimated from its own brightness and saturation
// (bright, unsaturated pixels count as far away); removing haze undoes the mix, adding haze
// applies it, and an exposure compensation scales the result by a power of two.  The haze
// colour starts as the mean of the brightest pixels.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "controls/color_swatch.h"
#include "controls/control_messages.h"
#include "controls/slider.h"
#include "foundation/format_text.h"
#include "foundation/pixel_math.h"
#include "framework/amount_blend.h"
#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/bit_depth.h"
#include "image/color_models.h"
#include "image/output_buffers.h"
#include "image/strip_runner.h"
#include "platform/win/win.h"
#include "transformations/control_rows.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct dehaze_settings
{
    amount_settings amount;
    int32_t haze[3]; // R, G, B
    double strength;
    double exposure; // stops
    int32_t remove;  // 0 add haze, 1 remove it
    // Filled by bind_dehaze_input and copied into haze by set_dehaze_defaults. It has no entry in
    // dehaze_keys, so it is not one of the keys that make up the settings text.
    int32_t estimate[3]; // of the working input: the haze colour's default
};

// ---- settings text ---------------------------------------------------------------------------

constexpr double dehaze_any = 1e300;

// The order of the entries matters: create_dehaze_controls picks the Add/Remove popup by position,
// as dehaze_keys[3]. A key inserted before it would put the wrong control beside the swatch.
constexpr setting_key dehaze_keys[] = {
    {.name = u"haze_color", .kind = key_kind::color, .offset = offsetof(dehaze_settings, haze), .no_default = 1},
    {.name = u"strength", .kind = key_kind::real, .offset = offsetof(dehaze_settings, strength), .min = -dehaze_any,
     .max = dehaze_any, .fallback = 0.65},
    {.name = u"exposure", .kind = key_kind::real, .offset = offsetof(dehaze_settings, exposure), .min = -dehaze_any,
     .max = dehaze_any},
    {.name = u"remove", .kind = key_kind::choice, .offset = offsetof(dehaze_settings, remove), .max = 1,
     .fallback = 1, .control = key_control::popup, .control_id = 102, .label = u"\0Add Haze\0Remove Haze\0\u0001"},
};

// ---- preparation -----------------------------------------------------------------------------

// The mean colour of the brightest pixels (about the top 0.05%), from at most about two million
// pixels of the image: every q-th pixel of every p-th row.
void estimate_haze_color(const pixel_buffer *in, int32_t *rgb)
{
    // White is the answer for a missing image or an unsupported type, so the caller gets a usable
    // colour in every case and needs no error path.
    rgb[0] = rgb[1] = rgb[2] = 255;
    if (!in || !has_pixels(in) || (in->type != pixel_type_rgb24 && in->type != pixel_type_rgb48))
        return;
    const int64_t area = int64_t(in->width) * in->height;
    // p and q grow in turn, so p equals q or is one larger and the sampling grid stays nearly
    // square. With 12,000,000 pixels, n goes 6,000,000 (p 2), 3,000,000 (q 2), 2,000,000 (p 3) and
    // the loop ends: every second pixel of every third row.
    int64_t p = 1, q = 1, n = area;
    while (n > 2000000)
    {
        if (q == p)
            p++;
        else
            q++;
        n = area / (p * q);
    }
    // Four tables of 256 entries share one block: the sums of red, green and blue and the pixel
    // count, all indexed by the pixel's mean level.
    std::vector<int64_t> sums(4 * 256, 0);
    int64_t *red = sums.data(), *green = red + 256, *blue = green + 256, *count = blue + 256;
    const bool wide = in->type == pixel_type_rgb48;
    for (int64_t y = 0; y < in->height; y += p)
        for (int64_t x = 0; x < in->width; x += q)
        {
            int b, g, r;
            if (wide)
            {
                const uint16_t *s = reinterpret_cast<const uint16_t *>(in->rows[y]) + 3 * x;
                b = bit_depth_16_to_8[s[0]], g = bit_depth_16_to_8[s[1]], r = bit_depth_16_to_8[s[2]];
            }
            else
            {
                const uint8_t *s = in->rows[y] + 3 * x;
                b = s[0], g = s[1], r = s[2];
            }
            const int level = (r + g + b) / 3;
            red[level] += r, green[level] += g, blue[level] += b, count[level]++;
        }
    // With n = 2,000,000 the limit is 1000 pixels. Whole levels are added from 255 down until the
    // total passes the limit, so the last level taken may overshoot it. In a small image the limit
    // rounds to 0 and the brightest level present is used alone.
    const int64_t limit = round_to_int(double(n) * 0.0005);
    int64_t total = 0, sr = 0, sg = 0, sb = 0;
    for (int level = 255; level >= 0 && total <= limit; level--)
        total += count[level], sr += red[level], sg += green[level], sb += blue[level];
    // Guards the divisions below; the white set at the start then stands.
    if (total == 0)
        return;
    rgb[0] = int32_t(sr / total), rgb[1] = int32_t(sg / total), rgb[2] = int32_t(sb / total);
}

// Has to run before set_dehaze_defaults, which takes the default haze colour from the estimate
// stored here.
void bind_dehaze_input(void *settings, const pixel_buffer *working_input)
{
    estimate_haze_color(working_input, static_cast<dehaze_settings *>(settings)->estimate);
}

void set_dehaze_defaults(void *settings)
{
    auto *s = static_cast<dehaze_settings *>(settings);
    // The haze_color key is marked no_default because its default depends on the image; the loop
    // below supplies it from the estimate.
    set_schema_defaults<dehaze_keys>(settings);
    for (int c = 0; c < 3; c++)
        s->haze[c] = s->estimate[c];
}

// The transmission t = exp(k (0.121779 + 0.95971 V - 0.780245 S)) as the product of a constant and
// one table each for the value and the saturation, on the scale of the conversions.
struct dehaze_job
{
    // Stored in the channel order of the rows, the reverse of the settings' order, so that
    // dehaze_row can index samples and haze with the same c.
    double haze[3]; // B, G, R as fractions
    double exposure_factor;
    int32_t remove;
    // Indexed from 0 to the scale chosen in prepare_dehaze, both ends included. Splitting the
    // exponential into factors spares dehaze_row a call to exp per pixel.
    std::vector<double> value_factor, saturation_factor;
    double base;
};

// Returns true when the settings are refused, and the job is then left unfilled and must not be
// used.
bool prepare_dehaze(const dehaze_settings *s, bool wide, dehaze_job *job)
{
    // A positive strength makes k negative, so brightness lowers the transmission and saturation
    // raises it. At strength 0.65, k is -0.975, and a pixel with V = 1 and S = 0 gets t =
    // exp(-0.975 x 1.081489), about 0.35.
    const double k = -1.5 * s->strength;
    const double e = std::pow(2.0, s->exposure);
    // The largest transmission a pixel can reach; the results must stay finite.
    const double t_most = std::exp(std::fabs(k) * 1.081489);
    // The keys accept values up to 1e300, so both powers can overflow. dehaze_row keeps t at 0.1
    // or more, hence 1/t is at most 10, and a finite e x (t_most + 11) bounds the gain and the
    // haze share whichever way the effect runs.
    if (!std::isfinite(e) || !std::isfinite(t_most) || !std::isfinite(e * (t_most + 11)))
        return true;
    job->haze[0] = s->haze[2] / 255.0, job->haze[1] = s->haze[1] / 255.0, job->haze[2] = s->haze[0] / 255.0;
    job->exposure_factor = e;
    job->remove = s->remove;
    // Must agree with the scale of mx and sat in dehaze_row, which index these tables directly:
    // 16-bit samples are used as they are, 8-bit ones after widening through hsl_8_to_12.
    const int scale = wide ? 65535 : 4096;
    job->value_factor.resize(size_t(scale) + 1);
    job->saturation_factor.resize(size_t(scale) + 1);
    for (int i = 0; i <= scale; i++)
    {
        job->value_factor[size_t(i)] = std::exp(k * 0.95971 * (double(i) / scale));
        job->saturation_factor[size_t(i)] = std::exp(-k * 0.780245 * (double(i) / scale));
    }
    job->base = std::exp(k * 0.121779);
    return false;
}

// ---- row kernel ------------------------------------------------------------------------------

template<typename T>
void dehaze_row(const T *in, T *out, int32_t width, const dehaze_job &job)
{
    constexpr bool wide = sizeof(T) == 2;
    constexpr double full = wide ? 65535.0 : 255.0;
    constexpr double top = full;
    const double *vf = job.value_factor.data(), *sf = job.saturation_factor.data();
    const double e = job.exposure_factor;
    for (int32_t x = 0; x < width; x++, in += 3, out += 3)
    {
        int mx, mn;
        if constexpr (wide)
            mx = std::max({int(in[0]), int(in[1]), int(in[2])}), mn = std::min({int(in[0]), int(in[1]), int(in[2])});
        else
        {
            // The 8-bit samples are widened for the table lookups alone; the line equation further
            // down works on the original samples.
            const int b = hsl_8_to_12[in[0]], g = hsl_8_to_12[in[1]], r = hsl_8_to_12[in[2]];
            mx = std::max({r, g, b}), mn = std::min({r, g, b});
        }
        // Equal channels, black among them, give 0 and so avoid dividing by a zero maximum. The
        // product needs 64 bits because 65535 x 65535 does not fit in an int. For 8-bit input, mx
        // = 4000 and mn = 1000 give 3000 x 4096 / 4000 = 3072, a saturation of 0.75.
        const int sat = mx == mn ? 0 : int(int64_t(mx - mn) * (wide ? 65535 : 4096) / mx);
        double t = job.base * vf[mx] * sf[sat];
        // The floor limits how far removal can amplify a pixel: the gain cannot exceed ten times
        // the exposure factor.
        t = t < 0.1 ? 0.1 : t;
        // Both ways are a straight line in the sample: out = gain x sample + offset (in levels).
        const double gain = job.remove ? e / t : e * t;
        // Removal solves sample = scene x t + haze x (1 - t) for the scene. With e = 1, t = 0.5,
        // white haze and an 8-bit sample of 200, the gain is 2 and the share -1, giving 400 - 255
        // = 145. Adding haze to 145 with the same t gives 72.5 + 127.5 = 200 again.
        const double haze_share = job.remove ? e * (1 - 1 / t) : e * (1 - t);
        for (int c = 0; c < 3; c++)
        {
            double o = in[c] * gain + job.haze[c] * full * haze_share;
            // The clamp comes before the cast, as a value outside the range of T would wrap; being
            // non-negative, the result is then rounded by adding 0.5 and truncating.
            o = o < 0 ? 0 : o > top ? top : o;
            out[c] = T(int(o + 0.5));
        }
    }
}

// Handles the rows first to last, both included. It reads the shared job and input and writes only
// its own output rows, so bands can run side by side. A non-zero value from step_progress ends the
// band and is passed up.
uint8_t dehaze_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                    int32_t last, void *data)
{
    const auto &job = *static_cast<const dehaze_job *>(data);
    for (int32_t y = first; y <= last; y++)
    {
        if (input->type == pixel_type_rgb48)
            dehaze_row(reinterpret_cast<const uint16_t *>(input->rows[y]),
                       reinterpret_cast<uint16_t *>(output->rows[y]), input->width, job);
        else
            dehaze_row(input->rows[y], output->rows[y], input->width, job);
        // The fresh rows may hold old bytes: the padding is cleared too.
        const size_t used = size_t(input->width) * 3 * (input->type == pixel_type_rgb48 ? 2 : 1);
        std::memset(output->rows[y] + used, 0, size_t(output->row_bytes) - used);
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// ---- process ---------------------------------------------------------------------------------

constexpr uint32_t dehaze_types = pixel_type_bit(pixel_type_rgb24) | pixel_type_bit(pixel_type_rgb48);

// Returns 0 on success. The effect is computed at full strength into run->output, and the amount
// is applied afterwards against the unchanged input.
uint8_t process_dehaze(transformation_run *run)
{
    const auto *s = static_cast<const dehaze_settings *>(run->settings);
    if (refuse_input_type(run, dehaze_types))
        return 1;
    const pixel_buffer *in = run->working_input;
    dehaze_job job;
    // Checked ahead of the amount, so settings that are too large are refused even when a neutral
    // amount would have made the result a plain copy.
    if (prepare_dehaze(s, in->type == pixel_type_rgb48, &job))
    {
        copy_text_limited(run->img->error_text, u"Dehaze - exposure or strength too large", image_text_size - 1);
        return 1;
    }
    const amount_settings *amount = run_amount(run);
    // An amount of -1 is a special value: it skips this shortcut and also the blend at the end,
    // leaving the full effect in the output.
    if (amount->amount != -1 && is_amount_neutral(amount))
        return copy_pixel_buffer(in, run->output) ? 1 : 0;
    bool refused = false;
    // Called here for the refusal flag; the returned mask is not used, and a refusal stops the run
    // before any output is allocated.
    get_run_mask(run, &refused);
    if (refused || alloc_output_like(in, run->output))
        return 1;
    if (uint8_t result = run_strips(dehaze_rows, u"Dehaze", in, run->output, &job, 1))
        return result;
    if (amount->amount == -1)
        return 0;
    return apply_amount(in, run->output, amount) ? 1 : 0;
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps dehaze_steps = {
    .command = u"dehaze",
    .title = u"Dehaze",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(dehaze_settings),
    .default_display = 2,
    .bind_input = bind_dehaze_input,
    .convert_input = promote_to_color,
    .set_defaults = set_dehaze_defaults,
    .parse_keys = parse_schema_keys<dehaze_keys>,
    .process = process_dehaze,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int dehaze_swatch_id = 101;
constexpr int dehaze_strength_id = 104; // each slider's label one id below it
constexpr int dehaze_exposure_id = 106;

dehaze_settings *dehaze_settings_of(transformation_window *w)
{
    return static_cast<dehaze_settings *>(w->run.settings);
}

void show_dehaze_labels(transformation_window *w)
{
    const dehaze_settings *s = dehaze_settings_of(w);
    char16_t text[96];
    format_text(text, u"Strength: %2f", s->strength);
    SetWindowTextW(GetDlgItem(w->window, dehaze_strength_id - 1), text);
    format_text(text, u"Exposure Compensation: %2f", s->exposure);
    SetWindowTextW(GetDlgItem(w->window, dehaze_exposure_id - 1), text);
}

void refresh_dehaze_controls(transformation_window *w)
{
    const dehaze_settings *s = dehaze_settings_of(w);
    show_schema_controls<dehaze_keys>(w);
    set_color_swatch_rgb_ex(GetDlgItem(w->window, dehaze_swatch_id), s->haze[0], s->haze[1], s->haze[2], false);
    set_slider_values(GetDlgItem(w->window, dehaze_strength_id), round_to_int(s->strength * slider_scale), -1);
    // Maps -2..2 stops to 0..1 of the slider's scale, so 1 stop sits at 0.75.
    // dehaze_control_message applies the inverse, (0.75 - 0.5) x 4 = 1; the two formulas must be
    // changed together.
    set_slider_values(GetDlgItem(w->window, dehaze_exposure_id),
                      round_to_int((s->exposure * 0.25 + 0.5) * slider_scale), -1);
    show_dehaze_labels(w);
    InvalidateRect(w->window, nullptr, TRUE);
}

int create_dehaze_controls(transformation_window *w, int x, int y, int *width)
{
    const int top = y;
    *width = 0;
    const dehaze_settings *s = dehaze_settings_of(w);
    HWND swatch = create_color_swatch(x, y, w->window, u"Haze Color:", u"Haze Color", s->haze[0], s->haze[1],
                                      s->haze[2], dehaze_swatch_id, 1, 0);
    // The rectangle is in screen coordinates, so only its differences, the swatch's size, are used
    // for the layout.
    RECT box{};
    GetWindowRect(swatch, &box);
    int popup_width = 0;
    // The popup advances a y of its own because it stands beside the swatch; the sliders then
    // start below whichever of the two reaches further down.
    int popup_y = y;
    add_key_row(w, x + (box.right - box.left) + w->font.spacing, &popup_y, &popup_width, dehaze_keys[3]);
    *width = (box.right - box.left) + w->font.spacing + popup_width;
    y = std::max<int>(y + (box.bottom - box.top) + w->font.spacing, popup_y);
    static const char16_t *const widest[] = {u"Exposure Compensation: -2.00", nullptr};
    for (int id : {dehaze_strength_id, dehaze_exposure_id})
    {
        // Created with empty text; the refresh at the end writes the labels, so it has to come
        // after all the controls exist.
        add_label_row(w, x, &y, width, u"", widest, id - 1);
        add_slider_row(w, x, &y, width, 0, id);
    }
    refresh_dehaze_controls(w);
    return y - top - w->font.spacing;
}

bool dehaze_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    dehaze_settings *s = dehaze_settings_of(w);
    if (message == color_changed_message && int(wparam) == dehaze_swatch_id)
    {
        // Red is in the lowest byte: 0x204080 gives red 128, green 64 and blue 32.
        s->haze[0] = int32_t(lparam & 255), s->haze[1] = int32_t((lparam >> 8) & 255);
        s->haze[2] = int32_t((lparam >> 16) & 255);
        return true;
    }
    if (message == slider_moved_message || message == slider_released_message)
    {
        // The cast to 16 bits keeps the sign of a negative position held in the low word.
        const int value = int16_t(lparam & 0xFFFF);
        if (int(wparam) == dehaze_strength_id)
            s->strength = double(value) / slider_scale;
        else if (int(wparam) == dehaze_exposure_id)
            s->exposure = (double(value) / slider_scale - 0.5) * 4;
        else
            return false;
        show_dehaze_labels(w);
        // A drag updates the setting and its label on every move, but true is returned only on
        // release.
        return message == slider_released_message;
    }
    return take_schema_message<dehaze_keys>(w, message, wparam, lparam);
}

// The picker goes with the window.
bool dehaze_window_message(transformation_window *w, UINT message, WPARAM, LPARAM, LRESULT *)
{
    // During WM_DESTROY the child windows still exist, so the swatch can still be looked up by its
    // id.
    if (message == WM_DESTROY)
        close_color_swatch_picker(GetDlgItem(w->window, dehaze_swatch_id));
    return false;
}

// The rows that follow the window's width.
constexpr int32_t dehaze_wide_controls[] = {dehaze_strength_id - 1, dehaze_strength_id, dehaze_exposure_id - 1,
                                            dehaze_exposure_id, 0};

const transformation_window_steps dehaze_window = {
    .steps = &dehaze_steps,
    .class_name = u"dehaze",
    .help_topic = 890,
    .mask_count = 1,
    .keys_before_amount = 1,
    .write_keys = write_schema_keys<dehaze_keys>,
    .create_controls = create_dehaze_controls,
    .wide_controls = dehaze_wide_controls,
    .refresh_controls = refresh_dehaze_controls,
    .control_message = dehaze_control_message,
    .window_message = dehaze_window_message,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(dehaze) = describe<dehaze_window>(menu_dehaze);
