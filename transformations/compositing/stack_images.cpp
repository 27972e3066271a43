// Stack Images: a top-level image that combines up to 16 input images of one scene (same type,
// size and profile) by a weighted mean, the darkest, lightest or median value, or a product
// (Filter, Subtractive Filter).  Each input passes its own brightness curve first; Blend weighs
// each by its amount, amount mask and density curve; a final curve shapes the result.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "color/profile_reader.h"
#include "controls/control_messages.h"
#include "controls/image_select.h"
#include "controls/slider.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/pixel_math.h"
#include "framework/run_entry.h"
#include "framework/settings_files.h"
#include "framework/transformation_menu_ids.h"
#include "image/bit_depth.h"
#include "image/color_models.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "image/pixel_primitives.h"
#include "image/strip_runner.h"
#include "image/tree_hooks.h"
#include "image/tree_messages.h"
#include "platform/win/win.h"
#include "transformations/compositing/stack_images.h"
#include "transformations/control_rows.h"
#include "transformations/geometry/geometry.h"
#include "transformations/transformation_descriptor.h"
#include "transformations/transformation_window.h"

// ---- settings --------------------------------------------------------------------------------

void set_full_density_curve(curve_record *curve)
{
    set_identity_curve(curve);
    curve->y[0] = 255;
}

void set_stack_images_defaults(stack_images_settings *s)
{
    s->current_image = 0;
    s->operation = stack_blend;
    s->convert16 = 1;
    s->current_tab = 0;
    s->exposure = 1.0;
    s->black_point = 0.15;
    s->white_point = 0.85;
    s->target_type = 0;
    s->include_normal = 1;
    for (int n = 0; n < stack_input_count; n++)
    {
        init_amount_settings(&s->amounts[n], n, 1, amount_mode_percent, u"Amount: ", u"Mask", nullptr, n, nullptr);
        set_identity_curve(&s->brightness[n]);
        set_full_density_curve(&s->density[n]);
    }
    set_identity_curve(&s->final_curve);
}

double stack_exposure_from_slider(int position)
{
    return std::pow(2.0, 4.0 * std::pow(position / 10008.0, 1.5));
}

int stack_exposure_to_slider(double exposure)
{
    const double stops = std::log2(exposure) / 4.0;
    return stops <= 0 ? 0 : round_to_int(10008.0 * std::pow(stops, 2.0 / 3.0));
}

namespace
{

// ---- settings text ---------------------------------------------------------------------------

void stack_defaults(void *settings)
{
    set_stack_images_defaults(static_cast<stack_images_settings *>(settings));
}

// Keys never refuse the line; values the window cannot show are held to their ranges.
bool parse_stack_keys(void *settings, int count, const char16_t *const *tokens)
{
    auto *s = static_cast<stack_images_settings *>(settings);
    get_int_arg(count, tokens, u"current_image", &s->current_image);
    get_int_arg(count, tokens, u"current_tab", &s->current_tab);
    get_int_arg(count, tokens, u"operation", &s->operation);
    get_int_arg(count, tokens, u"convert16", &s->convert16);
    get_int_arg(count, tokens, u"target_type", &s->target_type);
    get_int_arg(count, tokens, u"include_normal", &s->include_normal);
    get_double_arg(count, tokens, u"exposure", &s->exposure);
    get_double_arg(count, tokens, u"black_pt", &s->black_point);
    get_double_arg(count, tokens, u"white_pt", &s->white_point);
    for (int n = 0; n < stack_input_count; n++)
    {
        char16_t key[16];
        format_text(key, u"amount%d", n + 1);
        parse_amount_settings(count, tokens, key, &s->amounts[n]);
        format_text(key, u"precurve%d", n + 1);
        parse_curve_arg(count, tokens, key, &s->brightness[n]);
        format_text(key, u"curve%d", n + 1);
        parse_curve_arg(count, tokens, key, &s->density[n]);
    }
    parse_curve_arg(count, tokens, u"postcurve", &s->final_curve);
    s->operation = clamp_int(s->operation, 0, 5);
    s->current_image = clamp_int(s->current_image, 0, stack_input_count - 1);
    s->current_tab = clamp_int(s->current_tab, 0, 2);
    if (!(s->exposure > 0) || !std::isfinite(s->exposure))
        s->exposure = 1.0;
    return false;
}

int write_stack_line(const transformation_window *w, char16_t *out, size_t size)
{
    const auto *s = static_cast<const stack_images_settings *>(w->run.settings);
    begin_c_number_format();
    int n = format_text_c(out, size,
                          u"stack_images 0 current_image %d current_tab %d operation %d exposure %4zf convert16 %d "
                          u"target_type %d include_normal %d black_pt %3zf white_pt %3zf display %d sync_scroll %d  "
                          u"auto_preview %d ",
                          s->current_image, s->current_tab, s->operation, s->exposure, s->convert16, s->target_type,
                          s->include_normal, s->black_point, s->white_point, w->run.display, w->run.sync_scroll,
                          w->run.auto_preview);
    auto append = [&](const char16_t *format, auto... args)
    {
        if (n >= 0 && size_t(n) < size)
            n += format_text_c(out + n, size - size_t(n), format, args...);
    };
    static char16_t text[curve_text_size];
    for (int i = 0; i < stack_input_count; i++)
    {
        char16_t amount[amount_settings_text_size];
        format_amount_settings(amount, const_cast<amount_settings *>(&s->amounts[i]));
        append(u" amount%d %s", i + 1, amount);
        format_curve(text, curve_text_size, &s->brightness[i]);
        append(u" precurve%d %s", i + 1, text);
        format_curve(text, curve_text_size, &s->density[i]);
        append(u" curve%d %s", i + 1, text);
    }
    format_curve(text, curve_text_size, &s->final_curve);
    append(u" postcurve %s", text);
    end_c_number_format();
    return n;
}

// ---- prepared on the interface thread --------------------------------------------------------

struct stack_state
{
    uint16_t brightness16[stack_input_count][65536];
    uint8_t density8[stack_input_count][256];
    uint16_t final16[65536];
    uint8_t identity[stack_input_count];
    uint8_t final_identity;
    uint8_t apply_final;
    int32_t operation;
    double exposure;
    // The present inputs in slot order, and what Blend weighs them by.
    int32_t count;
    int32_t slot[stack_input_count];
    const pixel_buffer *inputs[stack_input_count];
    int32_t amount8[stack_input_count];
    int32_t second8[stack_input_count];
    const pixel_buffer *masks[stack_input_count];
};

int stack_amount8(int32_t amount)
{
    return amount < 0 ? 0 : (amount * 255 + 5004) / 10008;
}

// ---- row kernel ------------------------------------------------------------------------------

inline uint32_t stack_mask_value(const pixel_buffer *m, int32_t x, int32_t y)
{
    return m->type == pixel_type_gray8 ? m->rows[y][x]
                                       : bit_depth_16_to_8[reinterpret_cast<const uint16_t *>(m->rows[y])[x]];
}

template<int op, typename T, int C, typename O>
uint8_t stack_band(progress_state *progress, pixel_buffer *output, int32_t first, int32_t last, const stack_state &st)
{
    const int k = st.count;
    const int32_t width = output->width;
    bool curves = false;
    for (int j = 0; j < k; j++)
        curves |= !st.identity[st.slot[j]];
    const bool final_curve = st.apply_final && !st.final_identity;
    const T *rows[stack_input_count];
    uint32_t v[3][stack_input_count];
    uint32_t w[stack_input_count];
    for (int32_t y = first; y <= last; y++)
    {
        for (int j = 0; j < k; j++)
            rows[j] = reinterpret_cast<const T *>(st.inputs[j]->rows[y]);
        O *out = reinterpret_cast<O *>(output->rows[y]);
        for (int32_t x = 0; x < width; x++)
        {
            for (int j = 0; j < k; j++)
            {
                const T *p = rows[j] + x * C;
                int c[3];
                for (int i = 0; i < C; i++)
                    c[i] = sizeof(T) == 1 ? int(p[i]) * 257 : int(p[i]);
                int level = C == 3 ? get_max3(c[0], c[1], c[2]) : c[0];
                if (curves)
                {
                    const int shaped = st.brightness16[st.slot[j]][level];
                    if constexpr (C == 3)
                        rescale_rgb_level(&c[2], &c[1], &c[0], level, shaped);
                    else
                        c[0] = shaped;
                    level = shaped;
                }
                for (int i = 0; i < C; i++)
                    v[i][j] = uint32_t(c[i]);
                if constexpr (op == stack_blend)
                {
                    int a = st.amount8[j];
                    if (st.masks[j])
                        a = mix8_table(a, st.second8[j], int(stack_mask_value(st.masks[j], x, y)));
                    w[j] = uint32_t(a) * st.density8[st.slot[j]][narrow_16_to_8(uint32_t(level))] / 255u;
                }
            }
            int r[3];
            for (int i = 0; i < C; i++)
            {
                uint32_t *s = v[i];
                if constexpr (op == stack_blend)
                {
                    uint32_t sum = 0, weights = 0;
                    for (int j = 0; j < k; j++)
                        sum += w[j] * s[j], weights += w[j];
                    r[i] = weights ? int(sum / weights) : 0;
                }
                else if constexpr (op == stack_darkest)
                {
                    uint32_t m = 65535;
                    for (int j = 0; j < k; j++)
                        m = std::min(m, s[j]);
                    r[i] = int(m);
                }
                else if constexpr (op == stack_lightest)
                {
                    uint32_t m = 0;
                    for (int j = 0; j < k; j++)
                        m = std::max(m, s[j]);
                    r[i] = int(m);
                }
                else if constexpr (op == stack_median)
                {
                    for (int j = 1; j < k; j++)
                    {
                        const uint32_t t = s[j];
                        int m = j;
                        for (; m > 0 && s[m - 1] > t; m--)
                            s[m] = s[m - 1];
                        s[m] = t;
                    }
                    r[i] = k == 0 ? 0 : k & 1 ? int(s[k / 2]) : int((s[k / 2 - 1] + s[k / 2]) / 2);
                }
                else if constexpr (op == stack_filter)
                {
                    double t = 1;
                    for (int j = 0; j < k; j++)
                        t = t * s[j] / 65535.0;
                    r[i] = clamp_u16(round_to_int(t * st.exposure * 65535.0));
                }
                else
                {
                    double p = 1;
                    for (int j = 0; j < k; j++)
                        p = p * (1.0 - s[j] / 65535.0);
                    r[i] = clamp_u16(round_to_int((1.0 - p * st.exposure) * 65535.0));
                }
            }
            if (final_curve)
            {
                if constexpr (C == 3)
                {
                    const int level = get_max3(r[0], r[1], r[2]);
                    rescale_rgb_level(&r[2], &r[1], &r[0], level, st.final16[level]);
                }
                else
                    r[0] = st.final16[r[0]];
            }
            for (int i = 0; i < C; i++)
                out[x * C + i] = sizeof(O) == 1 ? O(narrow_16_to_8(uint32_t(r[i]))) : O(r[i]);
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

template<int op>
uint8_t stack_typed_band(progress_state *progress, pixel_buffer *output, int32_t first, int32_t last,
                         const stack_state &st)
{
    const uint32_t in = st.inputs[0]->type;
    const bool wide = output->type == pixel_type_gray16 || output->type == pixel_type_rgb48;
    switch (in)
    {
    case pixel_type_gray8:
        return wide ? stack_band<op, uint8_t, 1, uint16_t>(progress, output, first, last, st)
                    : stack_band<op, uint8_t, 1, uint8_t>(progress, output, first, last, st);
    case pixel_type_rgb24:
        return wide ? stack_band<op, uint8_t, 3, uint16_t>(progress, output, first, last, st)
                    : stack_band<op, uint8_t, 3, uint8_t>(progress, output, first, last, st);
    case pixel_type_gray16: return stack_band<op, uint16_t, 1, uint16_t>(progress, output, first, last, st);
    case pixel_type_rgb48: return stack_band<op, uint16_t, 3, uint16_t>(progress, output, first, last, st);
    default: return 1;
    }
}

uint8_t stack_images_rows(progress_state *progress, const pixel_buffer *, pixel_buffer *output, int32_t first,
                          int32_t last, void *data)
{
    const stack_state &st = *static_cast<const stack_state *>(data);
    switch (st.operation)
    {
    case stack_blend: return stack_typed_band<stack_blend>(progress, output, first, last, st);
    case stack_darkest: return stack_typed_band<stack_darkest>(progress, output, first, last, st);
    case stack_lightest: return stack_typed_band<stack_lightest>(progress, output, first, last, st);
    case stack_median: return stack_typed_band<stack_median>(progress, output, first, last, st);
    case stack_filter: return stack_typed_band<stack_filter>(progress, output, first, last, st);
    default: return stack_typed_band<stack_subtractive>(progress, output, first, last, st);
    }
}

// ---- process ---------------------------------------------------------------------------------

int count_stack_inputs(const image *img)
{
    int n = 0;
    for (int i = 0; i < img->input_count && i < stack_input_count; i++)
        n += img->inputs[i] != nullptr;
    return n;
}

uint8_t stack_fail(image *img, const char16_t *message)
{
    copy_text_limited(img->error_text, message, image_text_size - 1);
    return 1;
}

// The stacked result of img's inputs into output, through the final curve when asked.
uint8_t stack_images_into(image *img, stack_images_settings *s, stack_state *st, pixel_buffer *output,
                          bool apply_final)
{
    if (count_stack_inputs(img) == 0)
        return make_placeholder_image(output) ? 1 : 0;
    st->apply_final = apply_final;
    st->operation = s->operation;
    st->exposure = s->exposure;
    for (int n = 0; n < stack_input_count; n++)
    {
        st->identity[n] = is_identity_curve(&s->brightness[n]);
        if (!st->identity[n])
            compute_curve_lut16(&s->brightness[n], st->brightness16[n], false);
        compute_curve_lut8(&s->density[n], st->density8[n]);
    }
    st->final_identity = is_identity_curve(&s->final_curve);
    if (!st->final_identity)
        compute_curve_lut16(&s->final_curve, st->final16, false);
    st->count = 0;
    const pixel_buffer *first = nullptr;
    for (int i = 0; i < stack_input_count && i < img->input_count; i++)
    {
        image *input = get_image_input(img, i);
        if (!input || input->output.type == pixel_type_none)
            continue;
        const pixel_buffer *b = &input->output;
        if (b->type != pixel_type_gray8 && b->type != pixel_type_rgb24 && b->type != pixel_type_gray16 &&
            b->type != pixel_type_rgb48)
            return stack_fail(img, u"Illegal input image type");
        if (!first)
            first = b;
        else if (b->type != first->type)
            return stack_fail(img, u"Images are not all the same type");
        else if (b->width != first->width || b->height != first->height)
            return stack_fail(img, u"Images are not all the same size");
        else if (!is_same_profile(b->profile, b->profile_size, first->profile, first->profile_size))
            return stack_fail(img, u"Images do not all have the same profile");
        amount_settings *a = &s->amounts[i];
        a->mask_slot = i, a->owning_image = img, a->base_image = img, a->input_index = i;
        const int j = st->count++;
        st->slot[j] = i;
        st->inputs[j] = b;
        st->amount8[j] = stack_amount8(a->amount);
        st->second8[j] = a->second_amount < 0 ? -1 : stack_amount8(a->second_amount);
        const pixel_buffer *m = get_amount_mask_image(a);
        // A mask of another size than the inputs is not read past its rows.
        st->masks[j] = st->second8[j] >= 0 && m && m->width == b->width && m->height == b->height &&
                               (m->type == pixel_type_gray8 || m->type == pixel_type_gray16)
                           ? m
                           : nullptr;
    }
    if (!first)
        return stack_fail(img, u"No images selected");
    uint32_t type = first->type;
    if (s->convert16 == 1 && type == pixel_type_gray8)
        type = pixel_type_gray16;
    else if (s->convert16 == 1 && type == pixel_type_rgb24)
        type = pixel_type_rgb48;
    if (alloc_pixel_buffer_with_profile(output, type, first->width, first->height, first->resolution, first->profile,
                                        first->profile_size, first->tags))
        return 1;
    return run_strips(stack_images_rows, u"Stack Images", first, output, st, 1);
}

uint8_t process_stack_images(transformation_run *run)
{
    return stack_images_into(run->img, static_cast<stack_images_settings *>(run->settings),
                             static_cast<stack_state *>(run->state), run->output, true);
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps stack_images_steps = {
    .command = u"stack_images",
    .title = u"Stack Images",
    .settings_version = 0,
    .settings_size = sizeof(stack_images_settings),
    .state_size = sizeof(stack_state),
    .default_display = 2,
    .set_defaults = stack_defaults,
    .parse_keys = parse_stack_keys,
    .process = process_stack_images,
};

// ---- window ----------------------------------------------------------------------------------

const transformation_window_steps stack_images_window = {
    .steps = &stack_images_steps,
    .class_name = u"stack images",
    .help_topic = 1420,
    .same_size = 0,
    .mask_count = stack_input_count,
    .extra_input_count = stack_input_count,
    .has_amount = 0,
    .top_level = 1,
    .reset_clears_inputs = 1,
    .write_line = write_stack_line,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(stack_images) = describe<stack_images_window>(menu_stack_images);
