// Orton: the glowing, dreamy look of a brightened, blurred copy.  A curve brightens the gray
// level, or the HSV value or HSL lightness of colour pixels; the brightened copy is blurred and
// either multiplied with the sharp brightened copy and lifted by a power ("Filter") or used
// alone ("Blend").  The amount mixes the result with the unprocessed input.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "controls/control_messages.h"
#include "controls/curve_editor.h"
#include "controls/image_bar.h"
#include "controls/slider.h"
#include "display/histogram.h"
#include "foundation/pixel_math.h"
#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/blur_engine.h"
#include "platform/win/win.h"
#include "transformations/control_rows.h"
#include "transformations/settings_schema.h"
#include "transformations/tone/tone_tables.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct orton_settings
{
    // Besides mixing the result with the input, this is passed as the weighting of the histograms
    // when mask_histogram is 1.
    amount_settings amount;
    int32_t method;     // 0 Filter, 1 Blend
    int32_t radius;     // of the blur
    // Kept as the power itself, so values below 1 brighten and values above 1 darken.
    // parse_orton_keys holds it within 1/e..e, and the slider spans the same range.
    double exposure;    // the power of the Filter method
    int32_t colorspace; // 0 HSV, 1 HSL; colour inputs only
    // 1 limits the curve control's histogram to the masked area. It changes only what the window
    // shows, never the processed pixels.
    int32_t mask_histogram;
    curve_record curve; // the brightening curve
};

// The radius at the far end of the slider. It only scales the slider; the radius key itself is
// bounded by blur_max_radius.
constexpr int32_t orton_radius_max = 256;
constexpr double orton_e = 2.718281828459045;

// ---- settings text ---------------------------------------------------------------------------

int orton_radius_to_slider(double radius)
{
    // Multiplies before the integer division, so small radii don't collapse to 0. Radius 128 lands
    // on half of slider_scale.
    return int(radius) * slider_scale / orton_radius_max;
}

double orton_radius_from_slider(int position)
{
    // The slider moves in its own units, so the radius is rounded to a whole number before it is
    // stored and shown.
    return double(round_to_int(double(position) * orton_radius_max / slider_scale));
}

int orton_exposure_to_slider(double p)
{
    // A logarithmic scale running backwards: p = e gives position 0, p = 1 gives the middle and p
    // = 1/e gives slider_scale, so moving right brightens. The logarithm needs p above 0, which
    // the clamp in parse_orton_keys ensures.
    return slider_scale - round_to_int((std::log(p) + 1) * (slider_scale / 2));
}

double orton_exposure_from_slider(int position)
{
    // Inverse of orton_exposure_to_slider: position 0 gives exp(2 - 1) = e, the middle gives
    // exp(0) = 1 and the far end gives exp(-1). The division is done in double, so neighbouring
    // positions give distinct powers.
    return std::exp(double(slider_scale - position) / (slider_scale / 2) - 1);
}

double orton_exposure_label(double p)
{
    // Shows the reciprocal so that a larger number means a brighter result: the default power 0.5
    // reads as 2, and the smallest power, 1/e, reads as 2.72, the widest text the label needs.
    return 1 / p;
}

bool orton_shows_filter(const transformation_window *w)
{
    return static_cast<const orton_settings *>(w->run.settings)->method == 0;
}

bool orton_shows_colorspace(const transformation_window *w)
{
    // There may be no working input yet, hence the null test. Gray input has no colour space to
    // choose, and Blend hides the choice as well.
    const pixel_buffer *in = w->run.working_input;
    return orton_shows_filter(w) && in && (in->type == pixel_type_rgb24 || in->type == pixel_type_rgb48);
}

// A line may hold any radius the blur takes and any exposure; the exposure is brought into the
// slider's e^-1..e when read, so no power can overflow.
constexpr setting_key orton_keys[] = {
    {.name = u"method", .kind = key_kind::choice, .offset = offsetof(orton_settings, method), .max = 1,
     .control = key_control::popup, .control_id = 101, .label = u"Method:\0Filter\0Blend\0\u0001"},
    {.name = u"radius", .offset = offsetof(orton_settings, radius), .max = blur_max_radius, .fallback = 10,
     .control = key_control::slider, .control_id = 103, .label = u"Radius: %d", .widest = u"Radius: 88888",
     .to_slider = orton_radius_to_slider, .from_slider = orton_radius_from_slider, .row = 1},
    {.name = u"colorspace", .kind = key_kind::choice, .offset = offsetof(orton_settings, colorspace), .max = 1,
     .control = key_control::popup, .control_id = 106, .label = u"Color Space:\0HSV\0HSL\0\u0001",
     .shown = orton_shows_colorspace, .row = 3},
    {.name = u"curve", .kind = key_kind::curve, .offset = offsetof(orton_settings, curve)},
    {.name = u"exposure", .kind = key_kind::real, .offset = offsetof(orton_settings, exposure), .min = -1e300,
     .max = 1e300, .fallback = 0.5, .control = key_control::slider, .control_id = 105, .label = u"Exposure: %2f",
     .widest = u"Exposure: 2.72", .to_slider = orton_exposure_to_slider, .from_slider = orton_exposure_from_slider,
     .shown = orton_shows_filter, .label_value = orton_exposure_label, .row = 2},
    {.name = u"mask_histogram", .offset = offsetof(orton_settings, mask_histogram), .max = 1},
};

bool parse_orton_keys(void *settings, int count, const char16_t *const *tokens)
{
    // The result of the schema parser is passed on unchanged, but the clamp below runs either way,
    // so the settings are left usable. An exposure of -5 becomes 1/e and one of 100 becomes e; a
    // negative power would turn a black product into infinity.
    const bool refused = parse_schema_keys<orton_keys>(settings, count, tokens);
    auto *s = static_cast<orton_settings *>(settings);
    s->exposure = std::clamp(s->exposure, 1 / orton_e, orton_e);
    return refused;
}

// ---- preparation -----------------------------------------------------------------------------

// The brightened and blurred copies live on between previews, each remade only when what it
// was made from changed; the histograms are the curve control's.
struct orton_state
{
    // The blurred copy is derived from the brightened one, so dropping the brightened copy must
    // drop both.
    pixel_buffer brightened, blurred;
    // Identifies the input by address only. New pixels at the same address would go unnoticed,
    // which is why orton_input_replaced drops the copies.
    const pixel_buffer *brightened_from;
    curve_record brightened_curve;
    int32_t brightened_colorspace;
    // Has meaning only while the blurred copy holds pixels.
    int32_t blurred_radius;
    uint8_t table8[256];
    uint16_t table16[65536];
    value_scale_table8 scale8;
    uint8_t power8[256 * 256]; // the Filter method's value of every 8-bit pair
    // The exposure power8 was filled for. Exposures in use are at least 1/e, so 0 here matches
    // none of them.
    double power8_exposure;
    histogram_bins bins;
    color_histogram_row rows[256];
};

void free_orton_caches(orton_state *state)
{
    // power8 is left alone: it depends on the exposure only, not on the image.
    free_pixel_buffer(&state->brightened);
    free_pixel_buffer(&state->blurred);
    state->brightened_from = nullptr;
}

// The brightened copy through the curve on the strip runners, then its blur.
bool prepare_orton_copies(orton_state *state, const orton_settings *s, const pixel_buffer *in)
{
    // Input, colour space and curve decide the brightened copy, and a difference in any of them
    // drops both copies. The radius is tested further down because it affects the blur alone. The
    // curve is compared byte for byte.
    if (state->brightened_from != in || state->brightened_colorspace != s->colorspace ||
        std::memcmp(&state->brightened_curve, &s->curve, sizeof s->curve) != 0)
        free_orton_caches(state);
    if (!has_pixels(&state->brightened))
    {
        // A blur made from an earlier brightened copy must not outlive it.
        free_pixel_buffer(&state->blurred);
        fill_curve_tables(&s->curve, state->table8, state->table16);
        // Only 8-bit colour needs the scale table prepared; for the other types the kernel just
        // carries the pointer.
        if (in->type == pixel_type_rgb24)
            fill_value_scale_table8(state->table8, &state->scale8);
        level_table_kernel kernel = {state->table8, state->table16, s->colorspace, &state->scale8};
        // The level table sets every sample of every row.
        if (alloc_pixel_buffer_for_overwrite(&state->brightened, in->type, in->width, in->height, in->resolution) ||
            run_strips(apply_level_table_rows, nullptr, in, &state->brightened, &kernel, 0))
        {
            // A partly filled copy must not stay behind, or the next call would find pixels in it
            // and take it for finished. True means failure here.
            free_pixel_buffer(&state->brightened);
            return true;
        }
        // Recorded only once the copy is complete, so these three fields describe the pixels
        // actually held.
        state->brightened_from = in;
        state->brightened_curve = s->curve;
        state->brightened_colorspace = s->colorspace;
    }
    // Going from radius 10 to 20 discards just the blur; the brightened copy is reused.
    if (state->blurred_radius != s->radius)
        free_pixel_buffer(&state->blurred);
    if (!has_pixels(&state->blurred))
    {
        // Must come after the step above, since it reads the brightened copy, whether fresh or
        // kept.
        if (blur_two_pass(&state->brightened, &state->blurred, s->radius, blur_all_channels, false, false))
            return true;
        state->blurred_radius = s->radius;
    }
    return false;
}

void fill_orton_power8(orton_state *state, double p)
{
    // Filling takes 65536 calls of pow, so the table is kept until the exposure changes.
    if (state->power8_exposure == p)
        return;
    // b is the blurred sample and c the sharp one, the same order in which the row kernel indexes
    // the table. With p = 0.5 and b = c = 128, the product is about 0.252, its root about 0.502,
    // and the entry 128 again: flat areas keep their brightened level at that power.
    for (int b = 0; b < 256; b++)
        for (int c = 0; c < 256; c++)
            state->power8[b * 256 + c] = uint8_t(clamp_u8(round_to_int(std::pow(b / 255.0 * (c / 255.0), p) * 255)));
    state->power8_exposure = p;
}

// ---- row kernel ------------------------------------------------------------------------------

// Reads the copies, not the input: the input enters through the amount.
struct orton_kernel
{
    // The brightened copy comes from the level table kernel, so exactly the pixel types it takes
    // can be processed.
    static constexpr uint32_t types = level_table_kernel::types;
    // Both are borrowed from the state and have the input's type, so one sample index fits all the
    // rows.
    const pixel_buffer *brightened, *blurred;
    // Read only by the Filter method on 8-bit samples, and filled only for those runs.
    const uint8_t *power8;
    double exposure;
    int32_t method;

    // T is the sample type and C the number of samples per pixel. The 16-bit Filter path computes
    // the power for each sample, because a table of all pairs would need 2^32 entries.
    template<typename T, int C, int>
    void row(const T *, T *out, int32_t width, int32_t y) const
    {
        const T *c = reinterpret_cast<const T *>(brightened->rows[y]);
        const T *b = reinterpret_cast<const T *>(blurred->rows[y]);
        // Channels are treated alike and independently, so a row is simply a run of samples.
        const int32_t n = width * C;
        // Blend takes the blurred copy as it is; neither the sharp copy nor the exposure enters.
        if (method == 1)
            std::memcpy(out, b, size_t(n) * sizeof(T));
        else if constexpr (sizeof(T) == 1)
            for (int32_t i = 0; i < n; i++)
                out[i] = power8[b[i] * 256 + c[i]];
        else
            for (int32_t i = 0; i < n; i++)
                out[i] = T(clamp_u16(round_to_int(std::pow(b[i] / 65535.0 * (c[i] / 65535.0), exposure) * 65535)));
    }
};

// ---- process ---------------------------------------------------------------------------------

uint8_t process_orton(transformation_run *run)
{
    // The order matters: the type is refused before any copy is made, and the kernel reads rows of
    // both copies unchecked, so it may run only after prepare_orton_copies has succeeded.
    const auto *s = static_cast<const orton_settings *>(run->settings);
    auto *state = static_cast<orton_state *>(run->state);
    if (refuse_input_type(run, orton_kernel::types))
        return 1;
    // The copies are made even for a neutral amount, so that the next change finds them.
    if (prepare_orton_copies(state, s, run->working_input))
        return 1;
    // Leaves out Blend and the two 16-bit types, none of which look into the table.
    if (s->method == 0 && run->working_input->type != pixel_type_gray16 &&
        run->working_input->type != pixel_type_rgb48)
        fill_orton_power8(state, s->exposure);
    // Both methods write all width * C samples of a row, which is what writes_every_sample
    // promises.
    return process_rows(run, orton_kernel{&state->brightened, &state->blurred, state->power8, s->exposure, s->method},
                        {.writes_every_sample = true});
}

void free_orton_state(transformation_run *run)
{
    // Frees the pixel buffers the state owns, not the state block itself. A run may end without
    // having a state.
    if (run->state)
        free_orton_caches(static_cast<orton_state *>(run->state));
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps orton_steps = {
    .command = u"orton",
    .title = u"Orton Effect",
    .version_title = u"Orton",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(orton_settings),
    .state_size = sizeof(orton_state),
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_schema_defaults<orton_keys>,
    .parse_keys = parse_orton_keys,
    .process = process_orton,
    .free_state = free_orton_state,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int orton_histogram_bar_id = 108;
// The curve key has no control in the schema, so this control is created, filled, shown and read
// by hand under this id.
constexpr int orton_curve_id = 107;

orton_settings *orton_settings_of(transformation_window *w)
{
    return static_cast<orton_settings *>(w->run.settings);
}

// The curve control's histogram: gray levels, or the HSV value or HSL lightness with their hues,
// over the masked area when asked.
void update_orton_histograms(transformation_window *w)
{
    const orton_settings *s = orton_settings_of(w);
    auto *state = static_cast<orton_state *>(w->run.state);
    const pixel_buffer *in = w->run.working_input;
    HWND curve = GetDlgItem(w->window, orton_curve_id);
    // Nothing to draw without pixels, or when the curve control doesn't exist.
    if (!in || !has_pixels(in) || !curve)
        return;
    // A null weighting makes the histogram count the whole image.
    const amount_settings *weighting = s->mask_histogram == 1 ? &s->amount : nullptr;
    if (in->type == pixel_type_gray8 || in->type == pixel_type_gray16)
    {
        compute_gray_histogram_masked(in, weighting, &state->bins, 1000000, true);
        set_curve_control_histograms(curve, &state->bins, nullptr, nullptr, nullptr);
        set_curve_control_kind(curve, 1);
    }
    else if (in->type == pixel_type_rgb24 || in->type == pixel_type_rgb48)
    {
        // The histogram and the hue table must come from the same colour space the curve acts in,
        // so they are chosen together.
        if (s->colorspace == 0)
        {
            compute_value_histogram_masked(in, weighting, &state->bins, 1000000, false);
            compute_hsv_value_hue_table_masked(in, weighting, state->rows, 1000000);
        }
        else
        {
            compute_lightness_histogram_masked(in, weighting, &state->bins, 1000000, false);
            compute_hsl_lightness_hue_table_masked(in, weighting, state->rows, 1000000);
        }
        set_curve_control_histograms(curve, &state->bins, nullptr, nullptr, state->rows);
        // Kind 2 is used for HSL lightness alone; gray and HSV value share kind 1.
        set_curve_control_kind(curve, s->colorspace == 0 ? 1 : 2);
    }
}

// The curve, exposure and colour space shape only the Filter method's controls; in Blend they
// still act on the blurred copy but are hidden.
void refresh_orton_controls(transformation_window *w)
{
    // The schema handles the controls it created; the curve and the histogram button follow by
    // hand.
    const orton_settings *s = orton_settings_of(w);
    show_schema_controls<orton_keys>(w);
    HWND curve = GetDlgItem(w->window, orton_curve_id);
    set_curve_in_control(curve, &s->curve);
    ShowWindow(curve, s->method == 0 ? SW_SHOW : SW_HIDE);
    set_image_bar_button_down(GetDlgItem(w->window, orton_histogram_bar_id), 0, s->mask_histogram == 1);
}

int create_orton_controls(transformation_window *w, int x, int y, int *width)
{
    const int top = y;
    *width = 0;
    const char16_t *const bitmap[] = {u"Histogram.bmp"};
    const char16_t *const tip[] = {u"Base Histogram on Masked Area Only"};
    // The bar sits at the end of the button row, outside the column of controls, so it adds
    // nothing to the height.
    HWND bar = create_image_bar(get_button_row_end(w), w->font.spacing, image_bar_toggle, w->font.button_size, 1, 1,
                                bitmap, tip, w->window, orton_histogram_bar_id);
    y += create_schema_controls<orton_keys>(w, x, y, width) + w->font.spacing;
    // The curve control is this high but as wide as the whole column, so it need not be square.
    const int side = get_ui_panel_width(&w->font);
    // The window is wide enough for the bar right of its button row.
    *width = std::max({*width, side, get_control_right(w->window, bar) - x});
    create_curve_control(x, y, *width, side, w->window, orton_curve_id, 1, nullptr, nullptr, nullptr, nullptr, false,
                         nullptr, nullptr);
    y += side + w->font.spacing;
    // Needs the curve and the bar to exist, since both are looked up by id.
    refresh_orton_controls(w);
    update_orton_histograms(w);
    // Returns the height used, without the spacing added after the last control. The width goes
    // back through the pointer.
    return y - top - w->font.spacing;
}

bool orton_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Returns true for changes to the curve or a schema setting, and false for the histogram
    // button, which leaves the processed image as it was.
    orton_settings *s = orton_settings_of(w);
    switch (message)
    {
    case curve_changed_message:
        if (int(wparam) != orton_curve_id)
            return false;
        get_curve_from_control(GetDlgItem(w->window, orton_curve_id), &s->curve);
        return true;
    case image_bar_click_message:
        if (int(wparam) != orton_histogram_bar_id || lparam < 0)
            return false;
        s->mask_histogram = is_image_bar_button_down(GetDlgItem(w->window, orton_histogram_bar_id), 0) ? 1 : 0;
        update_orton_histograms(w);
        return false;
    case input_replaced_message: update_orton_histograms(w); return false;
    default: break;
    }
    // Remembered before the schema writes the new values, so that only the work a change calls for
    // is done.
    const int32_t method = s->method, colorspace = s->colorspace;
    if (!take_schema_message<orton_keys>(w, message, wparam, lparam))
        return false;
    // The method decides which controls are visible.
    if (s->method != method)
        refresh_orton_controls(w);
    // The histogram shows value or lightness, so it must follow the colour space.
    if (s->colorspace != colorspace)
        update_orton_histograms(w);
    return true;
}

void orton_input_replaced(transformation_window *w, uint32_t)
{
    // Forces the next run to rebuild both copies, even if the new input lies at the old address.
    free_orton_caches(static_cast<orton_state *>(w->run.state));
}

// The rows that follow the window's width.
constexpr int32_t orton_wide_controls[] = {101, 102, 103, 104, 105, 106, orton_curve_id, 0};

const transformation_window_steps orton_window = {
    .steps = &orton_steps,
    .class_name = u"orton effect",
    .help_topic = 1610,
    .mask_count = 1,
    .keys_before_amount = 1,
    .write_keys = write_schema_keys<orton_keys>,
    .create_controls = create_orton_controls,
    .wide_controls = orton_wide_controls,
    .filling_control = orton_curve_id,
    .refresh_controls = refresh_orton_controls,
    .control_message = orton_control_message,
    .input_replaced = orton_input_replaced,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(orton) = describe<orton_window>(menu_orton, u"Orton");
