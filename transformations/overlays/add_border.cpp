// Add Border: the input surrounded by a border of four widths, a colour or a tiled image (the
// extra input "Border"); the border's inner edge takes one of seven shapes and may be softened
// and roughened, so that the image is cut into the shape and the border fills the rest.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <new>

#include "color/color_settings.h"
#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "controls/field_focus.h"
#include "controls/image_bar.h"
#include "controls/image_select.h"
#include "controls/popup_list.h"
#include "foundation/args.h"
#include "foundation/expression.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/pixel_math.h"
#include "foundation/preferences.h"
#include "foundation/strings.h"
#include "foundation/utilities.h"
#include "framework/run_entry.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/image_record.h"
#include "image/output_buffers.h"
#include "image/image_tree.h"
#include "platform/win/win.h"
#include "transformations/color/image_conversion.h"
#include "transformations/control_rows.h"
#include "transformations/overlays/border_core.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"
#include "transformations/transformation_window.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct add_border_settings
{
    amount_settings amount; // unused: Add Border has no amount
    int32_t left, right, top, bottom; // pixels, whatever the units
    int32_t shape;
    // softness and radius run from 0 to 100, roundness from 0 to 1; check_add_border_settings
    // refuses anything else.
    double softness, radius, roundness;
    int32_t roughness_type;
    // Both are fractions from 0 to 1; the window shows them multiplied by 100.
    double roughness_amount, roughness_scale;
    int32_t seed;
    int32_t red, green, blue;
    // A factor: 1.0 is the image's own size, shown as 100%.
    double scale;
    int32_t units;     // 0 %, 1 pixels, 2 in, 3 cm, 4 mm
    int32_t constrain; // 0 Unequal, 1 Equal, 2 Equal Except Bottom
    // The working input the widths are read against.
    int32_t input_width, input_height;
    double dpi;
};

add_border_settings *border_settings_of(void *settings)
{
    return static_cast<add_border_settings *>(settings);
}

// The valid units are 0 to 4; a new unit also needs a case in format_border_width and in
// parse_border_width.
constexpr int32_t border_units_count = 5;
constexpr size_t border_width_text_size = 256;

// ---- settings text ---------------------------------------------------------------------------

void bind_add_border_input(void *settings, const pixel_buffer *input)
{
    add_border_settings *s = border_settings_of(settings);
    // Without an input the size and dpi become 0, which format_border_width allows for: it shows 0
    // percent and falls back to 72 dpi.
    s->input_width = input ? input->width : 0;
    s->input_height = input ? input->height : 0;
    s->dpi = input ? input->resolution : 0;
}

void set_add_border_defaults(void *settings)
{
    // The input's size and dpi are left alone here, as they come from bind_add_border_input and
    // not from the user.
    add_border_settings *s = border_settings_of(settings);
    s->left = s->right = s->top = s->bottom = 0;
    s->shape = border_rectangle;
    s->softness = s->radius = 0;
    s->roundness = 1.0;
    s->roughness_type = roughness_white_noise;
    s->roughness_amount = 0;
    s->roughness_scale = 0.5;
    s->seed = 1234567;
    s->red = s->green = s->blue = 255;
    s->scale = 1.0;
    s->units = 1;
    s->constrain = 1;
}

void apply_border_constraint(add_border_settings *s)
{
    // Left is the leading width. Equal copies it to the other three, Equal Except Bottom to right
    // and top, and Unequal changes nothing.
    if (s->constrain == 1)
        s->right = s->top = s->bottom = s->left;
    else if (s->constrain == 2)
        s->right = s->top = s->left;
}

// One width in the settings' units; w is the pixel count, dimension the side it is measured on.
void format_border_width(const add_border_settings *s, int32_t w, int32_t dimension, char16_t *out)
{
    // An image without a resolution is measured at 72 dpi, which also avoids a division by zero.
    const double dpi = s->dpi > 0 ? s->dpi : 72.0;
    switch (s->units)
    {
    // A width of 50 pixels on a side of 200 is written as 25 percent. At 72 dpi, 36 pixels are 0.5
    // in, 1.27 cm or 12.7 mm.
    case 0: format_text_c(out, border_width_text_size, u"%2zf", dimension > 0 ? w * 100.0 / dimension : 0.0); break;
    case 2: format_text_c(out, border_width_text_size, u"%3zf", w / dpi); break;
    case 3: format_text_c(out, border_width_text_size, u"%3zf", w * 2.54 / dpi); break;
    case 4: format_text_c(out, border_width_text_size, u"%2zf", w * 25.4 / dpi); break;
    default: format_text_c(out, border_width_text_size, u"%d", w); break;
    }
}

// False with the pixel count in *out; true after an error message (out untouched).
bool parse_border_width(const char16_t *text, int32_t *out, int32_t dimension, const add_border_settings *s)
{
    double v;
    // The text may be an expression and not only a number; a nonzero result means it could not be
    // evaluated.
    if (eval_expression(text, &v))
    {
        report_error_c(u"Illegal number: %s", text);
        return true;
    }
    if (v < 0)
    {
        report_error_c(u"Negative values are illegal: %s", text);
        return true;
    }
    const double dpi = s->dpi;
    double pixels;
    switch (s->units)
    {
    // Percent refers to the side the width is measured on: 10 on a side of 640 gives 64 pixels.
    case 0: pixels = dimension * v / 100; break;
    case 1: pixels = v; break;
    case 2: pixels = v * dpi; break;
    case 3: pixels = v * dpi / 2.54; break;
    case 4: pixels = v * dpi / 25.4; break;
    default: report_error_c(u"Illegal border units: %d", s->units); return true;
    }
    // The width is kept in whole pixels, so a value typed in other units may come back slightly
    // changed when it is formatted again.
    const int32_t n = round_to_int(pixels);
    // The limit is 100 times the side: for a side of 640, at most 64000 pixels. With a dimension
    // of 0 only a width of 0 passes.
    if (double(n) > 100.0 * dimension)
    {
        report_error_c(u"Border width out of range: %s", text);
        return true;
    }
    *out = n;
    return false;
}

// Left, right, top, bottom in that order; stored (with the constraint) only when all four read.
bool parse_border_widths(add_border_settings *s, const char16_t *const texts[4])
{
    // The widths are collected here first, so that an error in the last one leaves all the stored
    // ones as they were.
    int32_t w[4];
    // Left and right are measured on the width, top and bottom on the height; the order follows
    // the texts.
    const int32_t dims[4] = {s->input_width, s->input_width, s->input_height, s->input_height};
    for (int i = 0; i < 4; i++)
        if (parse_border_width(texts[i], &w[i], dims[i], s))
            return true;
    s->left = w[0], s->right = w[1], s->top = w[2], s->bottom = w[3];
    apply_border_constraint(s);
    return false;
}

// Problems with single values are reported and skipped: the line is never refused.
bool parse_add_border_keys(void *settings, int count, const char16_t *const *tokens)
{
    add_border_settings *s = border_settings_of(settings);
    // Units and constrain have to be read before the widths: parse_border_widths converts the
    // texts by the first and applies the second.
    get_int_arg(count, tokens, u"units", &s->units);
    get_int_arg(count, tokens, u"constrain", &s->constrain);
    // A width missing from the line counts as 0.
    char16_t left[border_width_text_size] = u"0", top[border_width_text_size] = u"0",
             right[border_width_text_size] = u"0", bottom[border_width_text_size] = u"0";
    get_string_arg(count, tokens, u"left", left, border_width_text_size - 1);
    get_string_arg(count, tokens, u"top", top, border_width_text_size - 1);
    get_string_arg(count, tokens, u"right", right, border_width_text_size - 1);
    get_string_arg(count, tokens, u"bottom", bottom, border_width_text_size - 1);
    // The order here is left, right, top, bottom, unlike the order in which the keys are read
    // above.
    const char16_t *const texts[4] = {left, right, top, bottom};
    // The result is not used. One bad width keeps all four stored widths as they were, and reading
    // goes on with the other keys.
    parse_border_widths(s, texts);
    get_color_arg(count, tokens, u"color", &s->red, &s->green, &s->blue);
    get_double_arg(count, tokens, u"scale", &s->scale);
    get_double_arg(count, tokens, u"softness", &s->softness);
    get_double_arg(count, tokens, u"radius", &s->radius);
    get_double_arg(count, tokens, u"roundness", &s->roundness);
    get_int_arg(count, tokens, u"roughness_type", &s->roughness_type);
    get_double_arg(count, tokens, u"roughness_amount", &s->roughness_amount);
    get_double_arg(count, tokens, u"roughness_scale", &s->roughness_scale);
    get_int_arg(count, tokens, u"seed", &s->seed);
    get_int_arg(count, tokens, u"shape", &s->shape);
    return false;
}

int write_add_border_line(const transformation_window *w, char16_t *out, size_t size)
{
    const add_border_settings *s = border_settings_of(w->run.settings);
    char16_t left[border_width_text_size], top[border_width_text_size], right[border_width_text_size],
        bottom[border_width_text_size];
    // All number formatting of the line happens between this call and end_c_number_format; the two
    // must stay paired, with no return between them.
    begin_c_number_format();
    // The widths are written in the chosen units, not in pixels, because parse_add_border_keys
    // reads them back by the units value in the same line.
    format_border_width(s, s->left, s->input_width, left);
    format_border_width(s, s->top, s->input_height, top);
    format_border_width(s, s->right, s->input_width, right);
    format_border_width(s, s->bottom, s->input_height, bottom);
    // The keys must match those parse_add_border_keys looks up. Red goes into the low byte of the
    // colour: red 255, green 128 and blue 0 are written as 80ff.
    const int n = format_text_c(
        out, size,
        u"add_border 0 units %d constrain %d left %s top %s right %s bottom %s color %x scale %4zf shape %d "
        u"softness %4zf radius %4zf roundness %4zf roughness_type %d roughness_amount %4zf roughness_scale %4zf "
        u"seed %d display %d auto_preview %d",
        s->units, s->constrain, left, top, right, bottom, (s->red & 255) | (s->green & 255) << 8 | (s->blue & 255) << 16,
        s->scale, s->shape, s->softness, s->radius, s->roundness, s->roughness_type, s->roughness_amount,
        s->roughness_scale, s->seed, w->run.display, w->run.auto_preview);
    end_c_number_format();
    return n;
}

// ---- preparation -----------------------------------------------------------------------------

// What stays between previews: the matched buffers, the outline, the random table of the seed
// it was drawn from, and the mask with what it was built for.
struct border_cache
{
    border_outline outline;
    std::vector<double> random_table;
    int32_t table_seed = 0;
    // The settings, width and height of the last mask built. process_add_border compares them with
    // the present ones to decide whether the mask can be used again.
    border_outline_settings mask_key{};
    int32_t mask_width = 0, mask_height = 0;
};

struct add_border_state
{
    pixel_buffer matched_base, matched_border, mask;
    // The state is reserved by its byte size alone, while border_cache holds a vector that needs
    // its constructor. It is therefore made with new on the first run and deleted in
    // free_add_border_state.
    border_cache *cache;
};

// Compares exactly, doubles included, so the smallest change of a setting makes the mask anew. A
// field added to border_outline_settings must be added here too, or an outdated mask would be
// kept.
bool same_outline_settings(const border_outline_settings &a, const border_outline_settings &b)
{
    return a.shape == b.shape && a.softness == b.softness && a.radius == b.radius && a.roundness == b.roundness &&
           a.roughness_type == b.roughness_type && a.roughness_amount == b.roughness_amount &&
           a.roughness_scale == b.roughness_scale && a.seed == b.seed;
}

void free_add_border_state(transformation_run *run)
{
    auto *st = static_cast<add_border_state *>(run->state);
    // A run may end without ever having had a state.
    if (!st)
        return;
    free_pixel_buffer(&st->matched_base);
    free_pixel_buffer(&st->matched_border);
    free_pixel_buffer(&st->mask);
    delete st->cache;
    // Clearing the pointer lets process_add_border see that a new cache has to be made.
    st->cache = nullptr;
}

// The settings a command line may carry that the window never makes; null when they are sound.
const char16_t *check_add_border_settings(const add_border_settings *s, char16_t *text, size_t size)
{
    // The first problem found is the one reported. The ranges of the doubles are written as a
    // negated "inside" test because comparisons with NaN are false, so a NaN is refused as well.
    if (s->units < 0 || s->units >= border_units_count)
        format_text_c(text, size, u"Illegal border units: %d", s->units);
    else if (s->shape < border_rectangle || s->shape > border_diamond)
        format_text_c(text, size, u"Illegal border shape: %d", s->shape);
    else if (s->roughness_type < roughness_white_noise || s->roughness_type > roughness_perforated)
        format_text_c(text, size, u"Illegal roughness type: %d", s->roughness_type);
    else if (!(s->roughness_amount >= 0 && s->roughness_amount <= 1))
        format_text_c(text, size, u"Illegal roughness amount: %4zf", s->roughness_amount);
    else if (!(s->roughness_scale >= 0 && s->roughness_scale <= 1))
        format_text_c(text, size, u"Illegal roughness scale: %4zf", s->roughness_scale);
    else if (!(s->scale > 0 && s->scale <= 1000))
        format_text_c(text, size, u"Illegal border image scale: %4zf", s->scale);
    else if (!(s->softness >= 0 && s->softness <= 100) || !(s->radius >= 0 && s->radius <= 100))
        format_text_c(text, size, u"Illegal border softness or radius: %4zf, %4zf", s->softness, s->radius);
    else if (!(s->roundness >= 0 && s->roundness <= 1))
        format_text_c(text, size, u"Illegal border roundness: %4zf", s->roundness);
    else
        return nullptr;
    // The returned pointer is the caller's own buffer and lasts as long as that does.
    return text;
}

// ---- process ---------------------------------------------------------------------------------

void set_border_error(transformation_run *run, const char16_t *text)
{
    // The message is kept in the image record; a run without one just fails with its return value.
    if (run->img)
        copy_text_limited(run->img->error_text, text, image_text_size - 1);
}

uint8_t process_add_border(transformation_run *run)
{
    const add_border_settings *s = border_settings_of(run->settings);
    auto *st = static_cast<add_border_state *>(run->state);
    const pixel_buffer *in = run->working_input;
    if (run->img && run->img->input_count > 0)
        set_input_caption(run->img, 0, u"Border");
    // The range test relies on the pixel types from gray8 to rgb48 having consecutive values.
    if (!in || in->type < pixel_type_gray8 || in->type > pixel_type_rgb48)
    {
        set_border_error(run, u"Illegal input image type");
        return 1;
    }
    char16_t problem[image_text_size];
    // Checked on each run and before any buffer is made, since the later steps use these values
    // without testing them again.
    if (check_add_border_settings(s, problem, image_text_size))
    {
        set_border_error(run, problem);
        return 1;
    }
    if (!st->cache)
    {
        // Failure to get memory is turned into a failed run instead of an exception.
        st->cache = new (std::nothrow) border_cache;
        if (!st->cache)
            return 1;
    }
    const pixel_buffer *border_input =
        run->img && run->img->input_count > 0 ? get_first_input_pixel_buffer(run->img) : nullptr;
    // An attached image without pixels is treated like none, and the border is then filled with
    // the colour.
    if (border_input && !has_pixels(border_input))
        border_input = nullptr;
    const pixel_buffer *base = nullptr, *border = nullptr;
    uint32_t type = 0;
    const uint8_t *profile = nullptr;
    int32_t profile_size = 0;
    // Brings the input, the border image and the colour to a common form. The type and profile of
    // the output come from this call, so the code below uses base and not in.
    match_input_profiles(in, border_input, s->red, s->green, s->blue, &st->matched_base, &st->matched_border, &base,
                         &border, &type, &profile, &profile_size);
    if (!base || !has_pixels(base))
        return 1;
    // A plain rectangle without widths, softness or roughness changes nothing, so base is copied.
    // Any other shape has to go on even at zero widths, because it cuts into the image itself.
    if (s->shape == border_rectangle && s->left == 0 && s->right == 0 && s->top == 0 && s->bottom == 0 &&
        s->softness == 0 && s->roughness_amount == 0)
        return copy_pixel_buffer(base, run->output) ? 1 : 0;

    const int32_t w = base->width, h = base->height;
    // Holds only what shapes the mask. Border widths, colour and image scale are left out, so
    // changing them in a preview reuses the mask. The order of the values must follow the fields
    // of border_outline_settings.
    const border_outline_settings key{s->shape,          s->softness,         s->radius,        s->roundness,
                                      s->roughness_type, s->roughness_amount, s->roughness_scale, s->seed};
    border_cache &cache = *st->cache;
    // Random numbers belong to one seed and are thrown away when it changes; with the same seed,
    // changes to the other settings keep the same table.
    if (cache.table_seed != s->seed)
        cache.random_table.clear();
    cache.table_seed = s->seed;
    // The mask serves only the outline and the input size it was made for.
    if (!has_pixels(&st->mask) || cache.mask_width != w || cache.mask_height != h ||
        !same_outline_settings(cache.mask_key, key))
    {
        // The old mask is freed first and the key is stored only after both builds have succeeded,
        // so a failure in between does not leave an old mask to be taken for the new one.
        free_pixel_buffer(&st->mask);
        if (build_border_outline(key, w, h, &cache.random_table, &cache.outline))
            return 1;
        int32_t g = get_border_blur_radius(s->softness, w, h);
        const int32_t m = std::min(w, h);
        // Keeps twice the blur radius below the shorter side. With m = 20 a radius of 12 becomes
        // 9; with m = 3 the reduced radius would be 0, so there is no blur.
        if (2 * g >= m)
            g = m / 2 - 1 >= 1 ? m / 2 - 1 : 0;
        if (build_border_mask(cache.outline, w, h, g, &st->mask))
            return 1;
        cache.mask_key = key;
        cache.mask_width = w, cache.mask_height = h;
    }
    // Each row is filled with the border first, then the input blended in.
    if (alloc_pixel_buffer_with_profile_for_overwrite(run->output, type, w + s->left + s->right,
                                                      h + s->top + s->bottom, base->resolution, profile, profile_size,
                                                      base->tags))
        return 1;
    // Only left and bottom are passed; right and top enter through the size of the output. The
    // mask has the input's size, not the output's.
    border_compose_job job{base, &st->mask, border, s->red, s->green, s->blue, s->scale, s->left, s->bottom};
    return run_strips(compose_border_strip, u"Add Border", base, run->output, &job, 1) ? 1 : 0;
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps add_border_steps = {
    .command = u"add_border",
    .title = u"Add Border",
    .settings_size = sizeof(add_border_settings),
    .state_size = sizeof(add_border_state),
    .bind_input = bind_add_border_input,
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_add_border_defaults,
    .parse_keys = parse_add_border_keys,
    .process = process_add_border,
    .free_state = free_add_border_state,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int left_field_id = 100;
// The four width fields take the ids 100 to 103, and the ids here must also differ from the
// control_id values in add_border_control_keys.
constexpr int border_select_id = 104;
constexpr int add_border_units_list_id = 105;
constexpr int constrain_list_id = 106;
constexpr int randomize_bar_id = 121;
constexpr UINT_PTR width_timer = 200;

struct add_border_window
{
    // The index is also the offset from left_field_id, and parse_border_widths expects the same
    // order.
    HWND fields[4]; // left, right, top, bottom
    HWND units_list, constrain_list, border_select, randomize_bar;
    int groove_y[2]; // below the Bottom row and below the Scale slider
    int scale_end;   // the client y under the Scale row (its top while it is hidden)
    // Set while the program itself writes into the fields, so that the EN_CHANGE this causes does
    // not start the timer as typing would.
    uint8_t swallow;
    // Set from the last keystroke until the widths are applied. Tab and OK look at it to apply
    // them ahead of the timer.
    uint8_t timer_pending;
    uint64_t line_before_load; // a Load or Reload that changed nothing (cancelled) does not warn
};

// Posted to the window: the profile warning once the common window has finished what it was doing
// (a fresh open, Reset, Reload Last Settings, Load Settings).
constexpr UINT border_profile_warning_message = WM_APP + 0x3A0;

uint64_t hash_border_line(const image *img)
{
    // Folds the command line into one number, an exclusive or and a multiplication for each
    // character. Only equality counts: the value before a load is compared with the one after it.
    // Without an image or a line the start value comes back.
    uint64_t h = 1469598103934665603ull;
    for (const char16_t *c = img && img->command_line ? img->command_line : u""; *c; c++)
        h = (h ^ uint64_t(*c)) * 1099511628211ull;
    return h;
}

add_border_window *border_window_of(const transformation_window *w)
{
    // Null before the controls are created and again after WM_DESTROY, which is why the message
    // handlers test it.
    return static_cast<add_border_window *>(w->own);
}

bool has_border_image(const transformation_window *w)
{
    image *img = w->run.img;
    // Both an attached input and actual pixels are needed; this decides whether the Scale row is
    // shown.
    return img && img->input_count > 0 && has_pixels(get_first_input_pixel_buffer(img));
}
bool shows_corner_radius(const transformation_window *w)
{
    const int32_t shape = border_settings_of(w->run.settings)->shape;
    // Relies on the order of the shapes: Rounded, Beveled, Indented and Inverse Rounded follow one
    // another.
    return shape >= border_rounded && shape <= border_inverse_rounded;
}
bool shows_roundness(const transformation_window *w)
{
    return border_settings_of(w->run.settings)->shape == border_oval;
}

int border_scale_to_slider(double scale)
{
    // The slider is logarithmic, with equal steps for equal ratios: 0.1 is at 0, 1.0 in the middle
    // at 5004, and 10 at 10008. The lower bound keeps log10 away from zero and negative numbers.
    return round_to_int((std::log10(std::max(scale, 1e-9)) + 1) * 10008 * 0.5);
}
double border_scale_from_slider(int position)
{
    // The inverse of border_scale_to_slider: position 5004 gives 10 to the power 0, which is 1.0,
    // and 7506 gives about 3.16.
    return std::pow(10.0, 2.0 * position / 10008 - 1);
}
double border_percent_of(double fraction)
{
    return fraction * 100;
}

// Only the window's controls: the line is read and written by hand.
constexpr setting_key add_border_control_keys[] = {
    {.name = u"scale", .kind = key_kind::real, .offset = offsetof(add_border_settings, scale), .min = 0.1, .max = 10,
     .control = key_control::slider, .control_id = 111, .label = u"Scale: %2f%%", .widest = u"Scale: 1000.00%",
     .to_slider = border_scale_to_slider, .from_slider = border_scale_from_slider, .shown = has_border_image,
     .label_value = border_percent_of},
    {.name = u"shape", .kind = key_kind::choice, .offset = offsetof(add_border_settings, shape), .max = 6,
     .control = key_control::popup, .control_id = 107,
     .label = u"Shape:\0Rectangle\0Rounded\0Beveled\0Indented\0Inverse Rounded\0Oval\0Diamond\0\u0001", .row = 1},
    {.name = u"softness", .kind = key_kind::real, .offset = offsetof(add_border_settings, softness), .max = 100,
     .control = key_control::slider, .control_id = 109, .label = u"Softness: %2f%%", .widest = u"Softness: 100.00%",
     .row = 1},
    {.name = u"radius", .kind = key_kind::real, .offset = offsetof(add_border_settings, radius), .max = 100,
     .control = key_control::slider, .control_id = 113, .label = u"Corner Radius: %2zf%%",
     .widest = u"Corner Radius: 100.00%", .shown = shows_corner_radius, .row = 1},
    {.name = u"roundness", .kind = key_kind::real, .offset = offsetof(add_border_settings, roundness), .max = 1,
     .control = key_control::slider, .control_id = 115, .label = u"Roundness: %2zf%%",
     .widest = u"Roundness: 100.00%", .shown = shows_roundness, .label_value = border_percent_of, .row = 1},
    {.name = u"roughness_type", .kind = key_kind::choice, .offset = offsetof(add_border_settings, roughness_type),
     .max = 6, .control = key_control::popup, .control_id = 116,
     .label = u"Roughness Type:\0White Noise\0Pink Noise\0Sine\0Square\0Triangle\0Sawtooth\0Perforated\0\u0001",
     .row = 1},
    {.name = u"roughness_amount", .kind = key_kind::real, .offset = offsetof(add_border_settings, roughness_amount),
     .max = 1, .control = key_control::slider, .control_id = 118, .label = u"Roughness Amount: %2zf%%",
     .widest = u"Roughness Amount: 100.00%", .label_value = border_percent_of, .row = 1},
    {.name = u"roughness_scale", .kind = key_kind::real, .offset = offsetof(add_border_settings, roughness_scale),
     .max = 1, .control = key_control::slider, .control_id = 120, .label = u"Roughness Scale: %2zf%%",
     .widest = u"Roughness Scale: 100.00%", .label_value = border_percent_of, .row = 1},
};

void show_border_widths(transformation_window *w)
{
    add_border_window *bw = border_window_of(w);
    add_border_settings *s = border_settings_of(w->run.settings);
    // Applied here so that a newly chosen constraint changes the stored widths as well as the
    // display.
    apply_border_constraint(s);
    const int32_t widths[4] = {s->left, s->right, s->top, s->bottom};
    const int32_t dims[4] = {s->input_width, s->input_width, s->input_height, s->input_height};
    // SetWindowTextW sends EN_CHANGE at once, so the flag has to surround the whole loop.
    bw->swallow = 1;
    for (int i = 0; i < 4; i++)
    {
        char16_t text[border_width_text_size];
        format_border_width(s, widths[i], dims[i], text);
        SetWindowTextW(bw->fields[i], text);
    }
    bw->swallow = 0;
    // Right and Top can be typed only under Unequal, Bottom under all but Equal. Left leads the
    // others and stays enabled. apply_typed_border_widths tells the filled fields by this state.
    EnableWindow(bw->fields[1], s->constrain == 0);
    EnableWindow(bw->fields[2], s->constrain == 0);
    EnableWindow(bw->fields[3], s->constrain != 1);
}

// The four typed widths; true after the message of the first bad one (nothing changes).  The
// fields the constraint fills show their new widths; the typed ones are left as typed.
bool apply_typed_border_widths(transformation_window *w)
{
    add_border_window *bw = border_window_of(w);
    // The timer and its flag are cleared before the text is read, so a bad number is reported once
    // and not again at each tick.
    KillTimer(w->window, width_timer);
    bw->timer_pending = 0;
    char16_t texts[4][border_width_text_size];
    for (int i = 0; i < 4; i++)
        GetWindowTextW(bw->fields[i], texts[i], int(border_width_text_size));
    const char16_t *const order[4] = {texts[0], texts[1], texts[2], texts[3]};
    add_border_settings *s = border_settings_of(w->run.settings);
    if (parse_border_widths(s, order))
        return true;
    const int32_t widths[4] = {s->left, s->right, s->top, s->bottom};
    const int32_t dims[4] = {s->input_width, s->input_width, s->input_height, s->input_height};
    bw->swallow = 1;
    // Starts at 1 because Left is not filled by a constraint. Writing to the field being typed in
    // would replace the user's text with the formatted value.
    for (int i = 1; i < 4; i++)
        if (!IsWindowEnabled(bw->fields[i]))
        {
            char16_t text[border_width_text_size];
            format_border_width(s, widths[i], dims[i], text);
            SetWindowTextW(bw->fields[i], text);
        }
    bw->swallow = 0;
    return false;
}

// Shows the rows for the settings and closes them up over the hidden ones (Scale without a
// border image, Corner Radius or Roundness for the other shapes).  The Scale row stands apart
// above the groove, so it closes up on its own first; the rows under it follow.
void show_border_rows(transformation_window *w)
{
    add_border_window *bw = border_window_of(w);
    const add_border_settings *s = border_settings_of(w->run.settings);
    show_schema_controls<add_border_control_keys>(w);
    // Only the two noise types, the first in the list, offer a new random outline, so the button
    // is hidden for the regular patterns.
    ShowWindow(bw->randomize_bar, s->roughness_type <= roughness_pink_noise ? SW_SHOW : SW_HIDE);
    // Zero means that the rows have not been laid out yet, so there are no positions to close up.
    if (w->key_rows_end == 0)
        return;
    const int rows_end = w->key_rows_end;
    // close_up_key_rows works up to key_rows_end. For the Scale row alone the end is set to
    // scale_end, then the real end is put back, shifted by the same amount, for the other rows.
    // This needs Scale to stay the first key in the table.
    w->key_rows_end = bw->scale_end;
    const int moved = close_up_key_rows(w, add_border_control_keys, 1);
    bw->scale_end = w->key_rows_end;
    // The groove below Scale has to move with the row, or it would be drawn through the controls.
    bw->groove_y[1] += moved;
    w->key_rows_end = rows_end + moved;
    close_up_key_rows(w, add_border_control_keys + 1, std::size(add_border_control_keys) - 1);
    // The Randomize button goes with its row.
    RECT type{}, bar{};
    GetWindowRect(GetDlgItem(w->window, 116), &type);
    GetWindowRect(bw->randomize_bar, &bar);
    // GetWindowRect gives screen coordinates, while SetWindowPos takes a child's position relative
    // to its parent's client area.
    MapWindowPoints(nullptr, w->window, reinterpret_cast<POINT *>(&type), 2);
    MapWindowPoints(nullptr, w->window, reinterpret_cast<POINT *>(&bar), 2);
    // The button is no key row, so close_up_key_rows does not move it; it takes the top of the
    // Roughness Type list, control 116.
    if (bar.top != type.top)
        SetWindowPos(bw->randomize_bar, nullptr, bar.left, type.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void refresh_add_border_controls(transformation_window *w)
{
    add_border_window *bw = border_window_of(w);
    if (!bw)
        return;
    const add_border_settings *s = border_settings_of(w->run.settings);
    show_border_widths(w);
    set_popup_list_selection(bw->units_list, s->units);
    set_popup_list_selection(bw->constrain_list, s->constrain);
    image *img = w->run.img;
    set_image_select_choice(bw->border_select, s->red, s->green, s->blue,
                            img && img->input_count > 0 ? img->inputs[0] : nullptr);
    // Comes last: the image select above may now show a border image or none, and the Scale row
    // depends on that.
    show_border_rows(w);
}

// The profile warning of a new border image or input; replays and Cancel never warn.
void warn_border_profiles(transformation_window *w)
{
    image *img = w->run.img;
    const pixel_buffer *border = img && img->input_count > 0 ? get_first_input_pixel_buffer(img) : nullptr;
    // Nothing to compare without both images, and a mismatch setting of 1 turns the warning off.
    if (!border || !has_pixels(border) || !w->run.working_input || color_settings.ontransformationmismatch == 1)
        return;
    pixel_buffer a{}, b{};
    // Scratch buffers for this one comparison; the ones in the run's state are not touched.
    clear_pixel_buffer(&a);
    clear_pixel_buffer(&b);
    const pixel_buffer *base = nullptr, *other = nullptr;
    uint32_t type = 0;
    const uint8_t *profile = nullptr;
    int32_t size = 0;
    // Only the returned flag is wanted. The converted images are freed at once, and white stands
    // in for the border colour.
    const bool differ =
        match_input_profiles(w->run.working_input, border, 255, 255, 255, &a, &b, &base, &other, &type, &profile, &size);
    free_pixel_buffer(&a);
    free_pixel_buffer(&b);
    if (differ)
        report_warning(u"Input and border image profile mismatch.\nThe output image will be in the working color space");
}

// Two grooves part the widths, the border source and the outline's controls.
void paint_border_grooves(transformation_window *w, HDC dc)
{
    const add_border_window *bw = border_window_of(w);
    paint_grooves(w, dc, bw->groove_y, std::size(bw->groove_y));
}

HWND make_border_label(transformation_window *w, int x, int y, int width, const char16_t *text)
{
    // The label sits 2 pixels lower because the edit field beside it is 4 pixels higher than the
    // text.
    HWND label = CreateWindowExW(0, u"static", text, WS_CHILD | WS_VISIBLE | SS_RIGHT, x, y + 2, width,
                                 w->font.text_height, w->window, nullptr, nullptr, nullptr);
    SendMessageW(label, WM_SETFONT, (WPARAM)w->font.font, 0);
    return label;
}

int create_add_border_controls(transformation_window *w, int x, int y, int *width)
{
    // The window's data is made once and kept if the controls are created again. It is zeroed, so
    // no timer is pending and no text is swallowed, and it comes from calloc because WM_DESTROY
    // releases it with free.
    if (!w->own)
    {
        w->own = std::calloc(1, sizeof(add_border_window));
        if (!w->own)
            return 0;
        // A fresh open warns too (its default settings may bring a border image).
        if (w->run.img && !w->run.img->editing)
            PostMessageW(w->window, border_profile_warning_message, 0, 0);
    }
    add_border_window *bw = border_window_of(w);
    const add_border_settings *s = border_settings_of(w->run.settings);
    const int top = y, sp = w->font.spacing;
    *width = 0;
    bw->constrain_list = add_popup_list_row(w, x, &y, width, s->constrain,
                                            u"Border Widths:\0Unequal\0Equal\0Equal Except Bottom\0\u0001",
                                            constrain_list_id);
    static const char16_t *const labels[4] = {u"Left:", u"Right:", u"Top:", u"Bottom:"};
    int label_w = 0;
    // The widest label sets the column, so that the four fields line up.
    for (const char16_t *l : labels)
        label_w = std::max(label_w, get_text_width(l, w->window, &w->font));
    const int field_w = get_text_width(u"99999999", w->window, &w->font) + 2 * sp;
    for (int i = 0; i < 4; i++)
    {
        make_border_label(w, x, y, label_w, labels[i]);
        bw->fields[i] = CreateWindowExW(0, u"edit", u"", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_RIGHT | ES_AUTOHSCROLL,
                                        x + label_w + sp, y, field_w, w->font.text_height + 4, w->window,
                                        (HMENU)(intptr_t)(left_field_id + i), nullptr, nullptr);
        SendMessageW(bw->fields[i], WM_SETFONT, (WPARAM)w->font.font, 0);
        // One units list serves all four widths and stands beside the first field.
        if (i == 0)
        {
            bw->units_list = create_popup_list(x + label_w + 2 * sp + field_w, y, w->window, s->units,
                                               u"\0%\0pixels\0in\0cm\0mm\0\u0001", add_border_units_list_id);
            *width = std::max(*width, get_control_right(w->window, bw->units_list) + sp - x);
        }
        y += w->font.control_height;
    }
    bw->groove_y[0] = y + sp / 2;
    y += sp;
    image *img = w->run.img;
    bw->border_select = create_image_select(x, y, w->window, img, u"Border Color:", u"Border Color", s->red, s->green,
                                            s->blue, border_select_id, 1, 60, -1, -1, img, 0, nullptr);
    *width = std::max(*width, get_control_right(w->window, bw->border_select) - x);
    y += w->font.control_height + sp;
    add_key_row(w, x, &y, width, add_border_control_keys[0]);
    // Remembered apart from key_rows_end, since show_border_rows closes up the Scale row
    // separately.
    bw->scale_end = y;
    bw->groove_y[1] = y + sp / 2;
    y += sp;
    for (size_t i = 1; i < std::size(add_border_control_keys); i++)
    {
        HWND control = add_key_row(w, x, &y, width, add_border_control_keys[i]);
        // add_key_row has already moved y below the new row, so y minus one control height is the
        // top of the Roughness Type row.
        if (add_border_control_keys[i].control_id == 116)
        {
            static const char16_t *const run_name[] = {u"Run.bmp"};
            static const char16_t *const run_tip[] = {u"Randomize Outline"};
            bw->randomize_bar = create_image_bar(get_control_right(w->window, control) + sp,
                                                 y - w->font.control_height, image_bar_plain,
                                                 w->font.text_height + 4, 1, 1, run_name, run_tip, w->window,
                                                 randomize_bar_id);
            *width = std::max(*width, get_control_right(w->window, bw->randomize_bar) - x);
        }
    }
    // Has to be set before the refresh, because show_border_rows does nothing while it is 0.
    w->key_rows_end = y;
    refresh_add_border_controls(w);
    // The refresh may have closed up hidden rows, so the height comes from the updated end and not
    // from y.
    return w->key_rows_end - top;
}

bool add_border_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    add_border_window *bw = border_window_of(w);
    add_border_settings *s = border_settings_of(w->run.settings);
    if (!bw)
        return false;
    switch (message)
    {
    case popup_list_changed_message:
        if (wparam == add_border_units_list_id)
        {
            // The stored pixel widths stay the same and are only shown in the new unit, so the
            // line is rewritten, but false is returned, unlike for the constraint, which does
            // change widths.
            s->units = int32_t(lparam);
            show_border_widths(w);
            serialize_transformation(w);
            return false;
        }
        if (wparam == constrain_list_id)
        {
            s->constrain = int32_t(lparam);
            show_border_widths(w);
            return true;
        }
        if (take_schema_message<add_border_control_keys>(w, message, wparam, lparam))
        {
            // A new shape or roughness type can show or hide other rows.
            show_border_rows(w);
            return true;
        }
        return false;
    case image_select_changed_message:
    {
        if (wparam != border_select_id)
            return false;
        image *img = w->run.img;
        int r = s->red, g = s->green, b = s->blue;
        image *chosen = nullptr;
        get_image_select_choice(bw->border_select, &r, &g, &b, &chosen);
        // A negative red means that no colour was chosen, so the stored one is kept.
        if (r >= 0)
            s->red = r & 255, s->green = g & 255, s->blue = b & 255;
        if (img && img->input_count > 0)
        {
            // chosen stays null when a colour was picked, which detaches the former border image.
            // Caption, input change and warning follow in this order so that the warning sees the
            // new input.
            img->inputs[0] = chosen;
            set_input_caption(img, 0, u"Border");
            apply_input_change(w->window, img, 0, false);
            warn_border_profiles(w);
        }
        show_border_rows(w);
        return true;
    }
    case input_removed_message:
        // The input is gone, so the control falls back to the stored colour and the Scale row is
        // hidden.
        set_image_select_choice(bw->border_select, s->red, s->green, s->blue, nullptr);
        show_border_rows(w);
        return true;
    case image_bar_click_message:
        if (int(wparam) != randomize_bar_id)
            return false;
        // The generator's present state becomes the seed, and one number is then drawn to move it
        // on, so that the next click finds another state.
        s->seed = get_random_state();
        get_random_int();
        return true;
    default: return take_schema_message<add_border_control_keys>(w, message, wparam, lparam);
    }
}

bool add_border_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM, LRESULT *result)
{
    add_border_window *bw = border_window_of(w);
    if (!bw)
        return false;
    *result = 0;
    switch (message)
    {
    case border_profile_warning_message:
        // A wparam of 0, from opening and Reset, warns without a comparison. For Load and Reload
        // the line must differ from its hash taken before the command.
        if (wparam == 0 || hash_border_line(w->run.img) != bw->line_before_load)
            warn_border_profiles(w);
        return true;
    case WM_DESTROY:
        // The timer is stopped before the data its handler uses is freed. The result is false so
        // that the common window still does its own part of the closing.
        KillTimer(w->window, width_timer);
        std::free(bw);
        w->own = nullptr;
        return false;
    case WM_TIMER:
        if (wparam != width_timer)
            return false;
        // After a bad number the settings are unchanged, so no new preview is made.
        if (!apply_typed_border_widths(w))
            preview_transformation(w);
        return true;
    case WM_PAINT:
    {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(w->window, &ps);
        paint_border_grooves(w, dc);
        EndPaint(w->window, &ps);
        return true;
    }
    case tab_next_field_message:
    case tab_previous_field_message:
    {
        // Pending widths first, as the timer would; the disabled fields of Equal and Equal
        // Except Bottom are stepped over.
        if (bw->timer_pending && !apply_typed_border_widths(w))
            preview_transformation(w);
        static const int order[4] = {left_field_id, left_field_id + 1, left_field_id + 2, left_field_id + 3};
        focus_next_field(w->window, order, 4, int(wparam), message == tab_next_field_message);
        return true;
    }
    case WM_COMMAND:
    {
        const int id = LOWORD(wparam);
        // A high word of 0 marks a menu command or a button click, in contrast to the edit
        // notifications below.
        if (HIWORD(wparam) == 0 && (id == menu_reset || id == menu_reload_last || id == menu_load))
        {
            // The common window loads the settings; the warning follows it.
            bw->line_before_load = hash_border_line(w->run.img);
            // Posted and not called, so it is handled only after this command has returned to the
            // message loop. The false below lets the common window carry the command out.
            PostMessageW(w->window, border_profile_warning_message, id == menu_reset ? 0 : 1, 0);
            return false;
        }
        if (HIWORD(wparam) != EN_CHANGE || id < left_field_id || id > left_field_id + 3)
            return false;
        if (!bw->swallow)
        {
            bw->timer_pending = 1;
            // Setting a timer with the same id again restarts it, so the preview comes when typing
            // has paused for the delay, not after each character.
            SetTimer(w->window, width_timer, UINT(std::max(preferences.text_delay, 1)), nullptr);
        }
        return true;
    }
    default: return false;
    }
}

// Widths typed within the delay are applied first; a bad one stops OK and Apply.
bool add_border_before_confirm(transformation_window *w)
{
    add_border_window *bw = border_window_of(w);
    // True holds the confirmation back. Without a pending change the fields are not read again, so
    // widths already applied are not rounded a second time.
    return bw && bw->timer_pending && apply_typed_border_widths(w);
}

void add_border_input_replaced(transformation_window *w, uint32_t)
{
    // Size and dpi must be bound first, because the refresh formats the widths with them. The
    // pixel widths stay; their percentages or inches may read differently for the new input.
    bind_add_border_input(w->run.settings, w->run.working_input);
    refresh_add_border_controls(w);
    warn_border_profiles(w);
}

const transformation_window_steps add_border_window = {
    .steps = &add_border_steps,
    .class_name = u"add border",
    .help_topic = 590,
    .same_size = 0,
    .extra_input_count = 1,
    .has_amount = 0,
    .fixed_height = 1,
    .reset_clears_inputs = 1,
    .replay_reads_default = 1,
    .create_controls = create_add_border_controls,
    .wide_controls = slider_row_ids<add_border_control_keys>.data(),
    .refresh_controls = refresh_add_border_controls,
    .control_message = add_border_control_message,
    .window_message = add_border_window_message,
    .input_replaced = add_border_input_replaced,
    .before_confirm = add_border_before_confirm,
    .write_line = write_add_border_line,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(add_border) = describe<add_border_window>(menu_add_border);
