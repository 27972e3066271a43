// Add Border: the input surrounded by a border of four widths, a colour or a tiled image (the
// extra input "Border"); the border's inner edge takes one of seven shapes and may be softened
// and roughened, so that the image is cut into the shape and the border fills the rest.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "color/color_settings.h"
#include "controls/control_messages.h"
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
    double softness, radius, roundness;
    int32_t roughness_type;
    double roughness_amount, roughness_scale;
    int32_t seed;
    int32_t red, green, blue;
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

constexpr int32_t border_units_count = 5;
constexpr size_t border_width_text_size = 256;

// ---- settings text ---------------------------------------------------------------------------

void bind_add_border_input(void *settings, const pixel_buffer *input)
{
    add_border_settings *s = border_settings_of(settings);
    s->input_width = input ? input->width : 0;
    s->input_height = input ? input->height : 0;
    s->dpi = input ? input->resolution : 0;
}

void set_add_border_defaults(void *settings)
{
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
    if (s->constrain == 1)
        s->right = s->top = s->bottom = s->left;
    else if (s->constrain == 2)
        s->right = s->top = s->left;
}

// One width in the settings' units; w is the pixel count, dimension the side it is measured on.
void format_border_width(const add_border_settings *s, int32_t w, int32_t dimension, char16_t *out)
{
    const double dpi = s->dpi > 0 ? s->dpi : 72.0;
    switch (s->units)
    {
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
    case 0: pixels = dimension * v / 100; break;
    case 1: pixels = v; break;
    case 2: pixels = v * dpi; break;
    case 3: pixels = v * dpi / 2.54; break;
    case 4: pixels = v * dpi / 25.4; break;
    default: report_error_c(u"Illegal border units: %d", s->units); return true;
    }
    const int32_t n = round_to_int(pixels);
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
    int32_t w[4];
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
    get_int_arg(count, tokens, u"units", &s->units);
    get_int_arg(count, tokens, u"constrain", &s->constrain);
    char16_t left[border_width_text_size] = u"0", top[border_width_text_size] = u"0",
             right[border_width_text_size] = u"0", bottom[border_width_text_size] = u"0";
    get_string_arg(count, tokens, u"left", left, border_width_text_size - 1);
    get_string_arg(count, tokens, u"top", top, border_width_text_size - 1);
    get_string_arg(count, tokens, u"right", right, border_width_text_size - 1);
    get_string_arg(count, tokens, u"bottom", bottom, border_width_text_size - 1);
    const char16_t *const texts[4] = {left, right, top, bottom};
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
    begin_c_number_format();
    format_border_width(s, s->left, s->input_width, left);
    format_border_width(s, s->top, s->input_height, top);
    format_border_width(s, s->right, s->input_width, right);
    format_border_width(s, s->bottom, s->input_height, bottom);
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
    border_outline_settings mask_key{};
    int32_t mask_width = 0, mask_height = 0;
};

struct add_border_state
{
    pixel_buffer matched_base, matched_border, mask;
    border_cache *cache;
};

bool same_outline_settings(const border_outline_settings &a, const border_outline_settings &b)
{
    return a.shape == b.shape && a.softness == b.softness && a.radius == b.radius && a.roundness == b.roundness &&
           a.roughness_type == b.roughness_type && a.roughness_amount == b.roughness_amount &&
           a.roughness_scale == b.roughness_scale && a.seed == b.seed;
}

void free_add_border_state(transformation_run *run)
{
    auto *st = static_cast<add_border_state *>(run->state);
    if (!st)
        return;
    free_pixel_buffer(&st->matched_base);
    free_pixel_buffer(&st->matched_border);
    free_pixel_buffer(&st->mask);
    delete st->cache;
    st->cache = nullptr;
}

// The settings a command line may carry that the window never makes; null when they are sound.
const char16_t *check_add_border_settings(const add_border_settings *s, char16_t *text, size_t size)
{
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
    return text;
}

// ---- process ---------------------------------------------------------------------------------

void set_border_error(transformation_run *run, const char16_t *text)
{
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
    if (!in || in->type < pixel_type_gray8 || in->type > pixel_type_rgb48)
    {
        set_border_error(run, u"Illegal input image type");
        return 1;
    }
    char16_t problem[image_text_size];
    if (check_add_border_settings(s, problem, image_text_size))
    {
        set_border_error(run, problem);
        return 1;
    }
    if (!st->cache)
    {
        st->cache = new (std::nothrow) border_cache;
        if (!st->cache)
            return 1;
    }
    const pixel_buffer *border_input =
        run->img && run->img->input_count > 0 ? get_first_input_pixel_buffer(run->img) : nullptr;
    if (border_input && !has_pixels(border_input))
        border_input = nullptr;
    const pixel_buffer *base = nullptr, *border = nullptr;
    uint32_t type = 0;
    const uint8_t *profile = nullptr;
    int32_t profile_size = 0;
    match_input_profiles(in, border_input, s->red, s->green, s->blue, &st->matched_base, &st->matched_border, &base,
                         &border, &type, &profile, &profile_size);
    if (!base || !has_pixels(base))
        return 1;
    if (s->shape == border_rectangle && s->left == 0 && s->right == 0 && s->top == 0 && s->bottom == 0 &&
        s->softness == 0 && s->roughness_amount == 0)
        return copy_pixel_buffer(base, run->output) ? 1 : 0;

    const int32_t w = base->width, h = base->height;
    const border_outline_settings key{s->shape,          s->softness,         s->radius,        s->roundness,
                                      s->roughness_type, s->roughness_amount, s->roughness_scale, s->seed};
    border_cache &cache = *st->cache;
    if (cache.table_seed != s->seed)
        cache.random_table.clear();
    cache.table_seed = s->seed;
    // The mask serves only the outline and the input size it was made for.
    if (!has_pixels(&st->mask) || cache.mask_width != w || cache.mask_height != h ||
        !same_outline_settings(cache.mask_key, key))
    {
        free_pixel_buffer(&st->mask);
        if (build_border_outline(key, w, h, &cache.random_table, &cache.outline))
            return 1;
        int32_t g = get_border_blur_radius(s->softness, w, h);
        const int32_t m = std::min(w, h);
        if (2 * g >= m)
            g = m / 2 - 1 >= 1 ? m / 2 - 1 : 0;
        if (build_border_mask(cache.outline, w, h, g, &st->mask))
            return 1;
        cache.mask_key = key;
        cache.mask_width = w, cache.mask_height = h;
    }
    if (alloc_pixel_buffer_with_profile(run->output, type, w + s->left + s->right, h + s->top + s->bottom,
                                        base->resolution, profile, profile_size, base->tags))
        return 1;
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

const transformation_window_steps add_border_window = {
    .steps = &add_border_steps,
    .class_name = u"add border",
    .help_topic = 590,
    .same_size = 0,
    .extra_input_count = 1,
    .has_amount = 0,
    .reset_clears_inputs = 1,
    .replay_reads_default = 1,
    .write_line = write_add_border_line,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(add_border) = describe<add_border_window>(menu_add_border);
