// Stack Images: a top-level image that combines up to 16 input images of one scene (same type,
// size and profile) by a weighted mean, the darkest, lightest or median value, or a product
// (Filter, Subtractive Filter).  Each input passes its own brightness curve first; Blend weighs
// each by its amount, amount mask and density curve; a final curve shapes the result.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "color/profile_reader.h"
#include "controls/amount_control.h"
#include "controls/control_messages.h"
#include "controls/curve_editor.h"
#include "controls/dialog_placement.h"
#include "controls/integer_field.h"
#include "controls/popup_list.h"
#include "controls/popup_windows.h"
#include "controls/image_select.h"
#include "controls/slider.h"
#include "display/histogram.h"
#include "foundation/args.h"
#include "files/file_dialogs.h"
#include "files/image_file_types.h"
#include "files/open_image.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/message_box.h"
#include "foundation/window_drawing.h"
#include "foundation/numbers.h"
#include "foundation/pixel_math.h"
#include "framework/run_entry.h"
#include "framework/settings_files.h"
#include "framework/transformation_menu_ids.h"
#include "image/bit_depth.h"
#include "image/color_models.h"
#include "image/image_record.h"
#include "image/buffer_drawing.h"
#include "image/image_tree.h"
#include "image/orientation.h"
#include "image/output_buffers.h"
#include "image/pixel_primitives.h"
#include "image/strip_runner.h"
#include "image/tree_hooks.h"
#include "image/tree_messages.h"
#include "platform/win/win.h"
#include "platform/win/win_dialog.h"
#include "transformations/compositing/stack_images.h"
#include "transformations/control_rows.h"
#include "transformations/geometry/geometry.h"
#include "transformations/transformation_descriptor.h"
#include "transformations/transformation_window.h"

// ---- settings --------------------------------------------------------------------------------

void set_full_density_curve(curve_record *curve)
{
    set_identity_curve(curve);
    // Raising the identity's first point to the height of its last makes the curve flat at 255, so
    // that a level's brightness does not alter its weight.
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
        // The image pointers start as null here; bind_stack_amounts fills them in for the window
        // and stack_images_into for a run.
        init_amount_settings(&s->amounts[n], n, 1, amount_mode_percent, u"Amount: ", u"Mask", nullptr, n, nullptr);
        set_identity_curve(&s->brightness[n]);
        set_full_density_curve(&s->density[n]);
    }
    set_identity_curve(&s->final_curve);
}

// Exposure 1 to 16 over positions 0 to 10008. The power 1.5 makes the steps finer near 1: the
// middle, 5004, gives about 2.67 and not 4.
double stack_exposure_from_slider(int position)
{
    return std::pow(2.0, 4.0 * std::pow(position / 10008.0, 1.5));
}

// The inverse: exposure 4 is log2(4) / 4 = 0.5, which gives position 6305. Exposures of 1 or less
// give 0, since a fractional power of a negative number is not a number.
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
        // The keys count from 1 and the arrays from 0, so amount1 belongs to amounts[0].
        // write_stack_line writes the same names.
        format_text(key, u"amount%d", n + 1);
        parse_amount_settings(count, tokens, key, &s->amounts[n]);
        format_text(key, u"precurve%d", n + 1);
        parse_curve_arg(count, tokens, key, &s->brightness[n]);
        format_text(key, u"curve%d", n + 1);
        parse_curve_arg(count, tokens, key, &s->density[n]);
    }
    parse_curve_arg(count, tokens, u"postcurve", &s->final_curve);
    // The operation is stored as an index into the popup list and the switch over the kernels, so
    // it is held to the six that exist; the current image and tab are held likewise because they
    // select controls.
    s->operation = clamp_int(s->operation, 0, 5);
    s->current_image = clamp_int(s->current_image, 0, stack_input_count - 1);
    s->current_tab = clamp_int(s->current_tab, 0, 2);
    // The negated comparison also catches a value that is not a number; infinity needs the second
    // test.
    if (!(s->exposure > 0) || !std::isfinite(s->exposure))
        s->exposure = 1.0;
    return false;
}

// Builds the line piece by piece: the scalar settings, then amount, brightness curve and density
// curve of the 16 slots, empty ones included, and the final curve. Returns the running length n.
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
    // Adds at position n, passing on just the room that is left. After a failed or full write the
    // remaining pieces are skipped, so out + n stays inside the buffer.
    auto append = [&](const char16_t *format, auto... args)
    {
        if (n >= 0 && size_t(n) < size)
            n += format_text_c(out + n, size - size_t(n), format, args...);
    };
    // One static buffer is reused for the curves, so each text must be appended before the next
    // format_curve overwrites it. It also means that two threads must not write lines at once.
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
    // Indexed by input slot. A table is filled when that slot's curve is not the identity;
    // otherwise it may hold values of an earlier run and must not be read. The 16 tables take 2
    // MB, too much for a thread's stack.
    uint16_t brightness16[stack_input_count][65536];
    uint8_t density8[stack_input_count][256];
    uint16_t final16[65536];
    // Tells the kernel which slots can skip their brightness table.
    uint8_t identity[stack_input_count];
    uint8_t final_identity;
    // 0 when the result is wanted as it is before the final curve, as for the histogram in that
    // curve's editor.
    uint8_t apply_final;
    int32_t operation;
    double exposure;
    // The present inputs in slot order, and what Blend weighs them by.
    int32_t count;
    // From the packed index j to the input slot: with slots 0 and 2 filled, count is 2 and slot
    // holds 0, 2. Curve tables are indexed by slot; inputs, amounts, masks and weights by j.
    int32_t slot[stack_input_count];
    // Borrowed from the input images, which must keep their buffers until the run is over.
    const pixel_buffer *inputs[stack_input_count];
    int32_t amount8[stack_input_count];
    // -1 when the amount has no second value; 0 is a real second amount, so the two must stay
    // apart.
    int32_t second8[stack_input_count];
    const pixel_buffer *masks[stack_input_count];
    // Blend of 8-bit inputs into 8 bits whose weights are the same at every pixel (no curves,
    // masks or density shaping): the weights, and each weighted sum's result byte.
    uint8_t constant_blend;
    // Amount times the constant density, 0..255 per input.
    int32_t weight[stack_input_count];
    // The weighted sum itself is the index. The largest is 16 inputs * weight 255 * level 255 =
    // 1040400, hence the one extra entry.
    uint8_t blend8[stack_input_count * 255 * 255 + 1];
};

// Whether Blend's weights are the same at every pixel, and then the byte of each weighted sum,
// as the general path computes it: the mean of the levels widened to 16 bits, narrowed again.
void prepare_constant_blend(stack_state *st, bool narrow)
{
    // Cleared first, so that an early return cannot leave the table of an earlier run in use.
    st->constant_blend = 0;
    if (st->operation != stack_blend || !narrow || st->count == 0 ||
        (st->apply_final && !st->final_identity) || st->inputs[0]->type == pixel_type_gray16 ||
        st->inputs[0]->type == pixel_type_rgb48)
        return;
    int32_t total = 0;
    for (int j = 0; j < st->count; j++)
    {
        // The density curve must have the same value at all 256 levels, else the weight would
        // depend on the pixel. A mask or a brightness curve rules the shortcut out as well.
        const uint8_t *density = st->density8[st->slot[j]];
        if (st->masks[j] || !st->identity[st->slot[j]] ||
            std::any_of(density, density + 256, [&](uint8_t d) { return d != density[0]; }))
            return;
        // The same integer division as in stack_band, so the two paths round the weight alike.
        st->weight[j] = st->amount8[j] * density[0] / 255;
        total += st->weight[j];
    }
    // Left to the general path, which writes 0 when the weights add up to nothing; here it would
    // mean dividing by 0.
    if (total == 0)
        return;
    // Covers the sums that can occur, 0 to total * 255. Two inputs of weight 255 with levels 100
    // and 200 give 76500, then 76500 * 257 / 510 = 38550, which narrows to 150.
    for (int32_t sum = 0; sum <= total * 255; sum++)
        st->blend8[sum] = narrow_16_to_8(uint32_t(int64_t(sum) * 257 / total));
    st->constant_blend = 1;
}

// From the amount scale of 0..10008 to 0..255, rounded: 10008 gives 255 and 5004 gives 128. A
// negative amount gives 0.
int stack_amount8(int32_t amount)
{
    return amount < 0 ? 0 : (amount * 255 + 5004) / 10008;
}

// ---- row kernel ------------------------------------------------------------------------------

inline uint32_t stack_mask_value(const pixel_buffer *m, int32_t x, int32_t y)
{
    // Any type but gray8 is read as 16-bit samples, so the caller must pass gray8 or gray16 masks;
    // stack_images_into lets no others through.
    return m->type == pixel_type_gray8 ? m->rows[y][x]
                                       : bit_depth_16_to_8[reinterpret_cast<const uint16_t *>(m->rows[y])[x]];
}

// Rows first to last, both included, for one operation. T and O are the input and output sample
// types and C the channels, fixed at compile time so that the pixel loop has no branches on them.
// The general path works on the 16-bit scale; the two byte paths must give the same results. A
// nonzero return stops the run.
template<int op, typename T, int C, typename O>
uint8_t stack_band(progress_state *progress, pixel_buffer *output, int32_t first, int32_t last, const stack_state &st)
{
    const int k = st.count;
    const int32_t width = output->width;
    // True when at least one present input has a real brightness curve; which ones do is tested
    // again per input.
    bool curves = false;
    for (int j = 0; j < k; j++)
        curves |= !st.identity[st.slot[j]];
    const bool final_curve = st.apply_final && !st.final_identity;
    const T *rows[stack_input_count];
    // Laid out by channel and then input, so that an operation gets one channel's values of the
    // inputs as a plain array.
    uint32_t v[3][stack_input_count];
    uint32_t w[stack_input_count];
    for (int32_t y = first; y <= last; y++)
    {
        // The same row number is used in the inputs and the output, which is why stack_images_into
        // insists on equal sizes.
        for (int j = 0; j < k; j++)
            rows[j] = reinterpret_cast<const T *>(st.inputs[j]->rows[y]);
        O *out = reinterpret_cast<O *>(output->rows[y]);
        // 8 bits in and out without curves: the smallest or largest byte, a loop the compiler
        // vectorises, with the same result as the widened values.
        if constexpr (op == stack_blend && sizeof(T) == 1 && sizeof(O) == 1)
            if (st.constant_blend)
            {
                // A chunk at a time, one input after the other, so that the sums vectorise.
                const int32_t n = width * C;
                uint32_t sums[1024];
                for (int32_t at = 0; at < n; at += 1024)
                {
                    // The last chunk is shorter: 3000 samples go as 1024, 1024 and 952.
                    const int32_t m = std::min<int32_t>(1024, n - at);
                    // The first input sets the sums and the later ones add to them, which saves
                    // clearing the array for each chunk.
                    const uint32_t w0 = uint32_t(st.weight[0]);
                    const T *first_row = rows[0] + at;
                    for (int32_t i = 0; i < m; i++)
                        sums[i] = w0 * first_row[i];
                    for (int j = 1; j < k; j++)
                    {
                        const uint32_t wj = uint32_t(st.weight[j]);
                        const T *row = rows[j] + at;
                        for (int32_t i = 0; i < m; i++)
                            sums[i] += wj * row[i];
                    }
                    for (int32_t i = 0; i < m; i++)
                        out[at + i] = st.blend8[sums[i]];
                }
                if (uint8_t stop = step_progress(progress))
                    return stop;
                continue;
            }
        if constexpr ((op == stack_darkest || op == stack_lightest) && sizeof(T) == 1 && sizeof(O) == 1)
            if (!curves && !final_curve && k > 0)
            {
                const int32_t n = width * C;
                // The first input is the starting value and the others are compared with it.
                // Samples are bytes here, so n is also the size in bytes.
                std::memcpy(out, rows[0], size_t(n));
                for (int j = 1; j < k; j++)
                {
                    const T *in = rows[j];
                    for (int32_t i = 0; i < n; i++)
                        out[i] = op == stack_darkest ? std::min(out[i], O(in[i])) : std::max(out[i], O(in[i]));
                }
                if (uint8_t stop = step_progress(progress))
                    return stop;
                continue;
            }
        // The general path, pixel by pixel: gather and shape the inputs, combine them channel by
        // channel, apply the final curve, then store.
        for (int32_t x = 0; x < width; x++)
        {
            for (int j = 0; j < k; j++)
            {
                const T *p = rows[j] + x * C;
                int c[3];
                // Multiplying by 257 widens a byte so that the ends meet: 255 gives 65535 and 128
                // gives 32896.
                for (int i = 0; i < C; i++)
                    c[i] = sizeof(T) == 1 ? int(p[i]) * 257 : int(p[i]);
                // A colour pixel is judged by its largest channel. The curve is applied to that
                // level, and the three channels are then moved together instead of each through
                // the curve on its own.
                int level = C == 3 ? get_max3(c[0], c[1], c[2]) : c[0];
                // Only curves that are not the identity have tables.
                if (curves && !st.identity[st.slot[j]])
                {
                    const int shaped = st.brightness16[st.slot[j]][level];
                    if constexpr (C == 3)
                        rescale_rgb_level(&c[2], &c[1], &c[0], level, shaped);
                    else
                        c[0] = shaped;
                    // The density lookup below has to see the level after the brightness curve, as
                    // the density editor's histogram shows it.
                    level = shaped;
                }
                for (int i = 0; i < C; i++)
                    v[i][j] = uint32_t(c[i]);
                if constexpr (op == stack_blend)
                {
                    int a = st.amount8[j];
                    // The mask moves the weight from the first amount towards the second, pixel by
                    // pixel.
                    if (st.masks[j])
                        a = mix8_table(a, st.second8[j], int(stack_mask_value(st.masks[j], x, y)));
                    // Amount 255 with density 128 gives weight 128; density 0 takes the input out
                    // of this pixel altogether.
                    w[j] = uint32_t(a) * st.density8[st.slot[j]][narrow_16_to_8(uint32_t(level))] / 255u;
                }
            }
            int r[3];
            for (int i = 0; i < C; i++)
            {
                uint32_t *s = v[i];
                if constexpr (op == stack_blend)
                {
                    // 32 bits are enough: 16 inputs * weight 255 * sample 65535 is about 267
                    // million.
                    uint32_t sum = 0, weights = 0;
                    for (int j = 0; j < k; j++)
                        sum += w[j] * s[j], weights += w[j];
                    // Where no input has any weight the pixel becomes 0.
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
                    // An insertion sort of at most 16 values. It reorders v in place, which does
                    // no harm because v is filled again for the next pixel.
                    for (int j = 1; j < k; j++)
                    {
                        const uint32_t t = s[j];
                        int m = j;
                        for (; m > 0 && s[m - 1] > t; m--)
                            s[m] = s[m - 1];
                        s[m] = t;
                    }
                    // With 5 inputs the third value is taken; with 4, the mean of the second and
                    // third.
                    r[i] = k == 0 ? 0 : k & 1 ? int(s[k / 2]) : int((s[k / 2 - 1] + s[k / 2]) / 2);
                }
                else if constexpr (op == stack_filter)
                {
                    // Samples as fractions multiplied like filters laid over each other: 0.5 and
                    // 0.5 give 0.25, and exposure 2 brings that back to 0.5. The clamp catches
                    // results above full scale.
                    double t = 1;
                    for (int j = 0; j < k; j++)
                        t = t * s[j] / 65535.0;
                    r[i] = clamp_u16(round_to_int(t * st.exposure * 65535.0));
                }
                else
                {
                    // The same product on the complements: 0.5 and 0.5 leave 0.25, so the result
                    // is 0.75. Exposure scales what is left, so here a higher exposure darkens: at
                    // 2 the result is 0.5.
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
                    // The final curve acts on the largest channel, as the brightness curves do.
                    const int level = get_max3(r[0], r[1], r[2]);
                    rescale_rgb_level(&r[2], &r[1], &r[0], level, st.final16[level]);
                }
                else
                    r[0] = st.final16[r[0]];
            }
            // The result is on the 16-bit scale until here and is narrowed just when the output
            // has byte samples.
            for (int i = 0; i < C; i++)
                out[x * C + i] = sizeof(O) == 1 ? O(narrow_16_to_8(uint32_t(r[i]))) : O(r[i]);
        }
        // Every path reports once per row, the two byte paths before their continue, so that
        // progress and stopping work the same in each.
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// Turns the run-time pixel types into template arguments. Byte inputs may go to byte or 16-bit
// output; 16-bit inputs have just the 16-bit form, since the output type is never narrower than
// the input.
template<int op>
uint8_t stack_typed_band(progress_state *progress, pixel_buffer *output, int32_t first, int32_t last,
                         const stack_state &st)
{
    // The first input's type stands for all of them, as stack_images_into has compared them.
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

// The callback for run_strips. Its source argument stays unused, because the inputs come from the
// state in data; the state is read and not written here, so strips can share it.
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
    // Subtractive Filter is the remaining operation; parsing holds the value to 0..5.
    default: return stack_typed_band<stack_subtractive>(progress, output, first, last, st);
    }
}

// ---- process ---------------------------------------------------------------------------------

int count_stack_inputs(const image *img)
{
    // Counts slots that are set, whether or not their image has a result yet. That is why
    // stack_images_into still has to check for a first usable buffer later.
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
    // With no slot set the run succeeds with a placeholder picture and does not report an error.
    if (count_stack_inputs(img) == 0)
        return make_placeholder_image(output) ? 1 : 0;
    // The fields of the state used by the kernel are set anew on each call, so a call for the
    // window's histogram and a call for the real result do not depend on each other's leftovers.
    st->apply_final = apply_final;
    st->operation = s->operation;
    st->exposure = s->exposure;
    for (int n = 0; n < stack_input_count; n++)
    {
        // An identity curve needs no table, and the kernel then passes the samples on unchanged.
        st->identity[n] = is_identity_curve(&s->brightness[n]);
        if (!st->identity[n])
            compute_curve_lut16(&s->brightness[n], st->brightness16[n], false);
        // Built for the identity as well, because Blend looks up a density for every present
        // input.
        compute_curve_lut8(&s->density[n], st->density8[n]);
    }
    st->final_identity = is_identity_curve(&s->final_curve);
    if (!st->final_identity)
        compute_curve_lut16(&s->final_curve, st->final16, false);
    st->count = 0;
    const pixel_buffer *first = nullptr;
    // Packs the usable inputs into the front of the state's arrays, checking each against the
    // first one found.
    for (int i = 0; i < stack_input_count && i < img->input_count; i++)
    {
        image *input = get_image_input(img, i);
        // A slot whose image has no output is skipped, while an output of the wrong type, size or
        // profile ends the run with a message.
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
        // Set before the mask is asked for below, since the settings may come from defaults or a
        // parsed line with null image pointers.
        a->mask_slot = i, a->owning_image = img, a->base_image = img, a->input_index = i;
        // j is the packed place and i the slot; amounts and captions go by i, what the kernel
        // loops over goes by j.
        const int j = st->count++;
        st->slot[j] = i;
        st->inputs[j] = b;
        st->amount8[j] = stack_amount8(a->amount);
        // The -1 is kept apart from a second amount of 0; stack_amount8 would turn both into 0.
        st->second8[j] = a->second_amount < 0 ? -1 : stack_amount8(a->second_amount);
        const pixel_buffer *m = get_amount_mask_image(a);
        // A mask of another size than the inputs is not read past its rows.
        st->masks[j] = st->second8[j] >= 0 && m && m->width == b->width && m->height == b->height &&
                               (m->type == pixel_type_gray8 || m->type == pixel_type_gray16)
                           ? m
                           : nullptr;
    }
    // Reached when slots are set but none of their images has an output.
    if (!first)
        return stack_fail(img, u"No images selected");
    // The output has the inputs' type, or with convert16 the 16-bit type with the same channels.
    // Inputs that already have 16 bits keep their type either way.
    uint32_t type = first->type;
    if (s->convert16 == 1 && type == pixel_type_gray8)
        type = pixel_type_gray16;
    else if (s->convert16 == 1 && type == pixel_type_rgb24)
        type = pixel_type_rgb48;
    // Every operation writes every sample of every row.
    if (alloc_pixel_buffer_with_profile_for_overwrite(output, type, first->width, first->height, first->resolution,
                                                      first->profile, first->profile_size, first->tags))
        return 1;
    // Has to follow the loop and the tables above, whose counts, masks, amounts and densities it
    // reads.
    prepare_constant_blend(st, type == first->type);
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

constexpr int stack_compute16_item = 100;
constexpr int stack_build_curves_item = 101;
constexpr int stack_load_set_item = 102;
constexpr int stack_operation_id = 103;
constexpr int stack_final_curve_id = 104;
constexpr int stack_exposure_label_id = 105;
constexpr int stack_exposure_slider_id = 106;
constexpr int stack_selector_id = 200; // + n - 1
// The four ranges hold one id per slot, base + n with n from 0, so the amounts have 300 to 315.
// Handlers recover the slot by subtraction, and bases 100 apart keep the ranges from meeting.
constexpr int stack_amount_id = 300;
constexpr int stack_brightness_id = 400;
constexpr int stack_density_id = 500;

// Allocated with calloc and released with free, so it must stay a plain record for which all zeros
// is a good start.
struct stack_window_state
{
    // In client coordinates, set when the controls are created; painting and clicks both use it,
    // so they agree on where the boxes are.
    RECT strip;
    // Moves with the window's bottom edge through follow_with_tab_strip.
    RECT tabs;
    int32_t separator_y;
    // Per input its levels and those levels through its brightness curve; the stacked result's
    // before the final curve.
    histogram_bins input_bins[stack_input_count];
    // Derived from input_bins, which are kept so that a change of a brightness curve can redo this
    // without counting pixels again.
    histogram_bins density_bins[stack_input_count];
    histogram_bins final_bins;
};

// Null before create_stack_controls has run and again after WM_DESTROY; painting and the window
// messages test for that.
stack_window_state *stack_window_of(transformation_window *w)
{
    return static_cast<stack_window_state *>(w->own);
}

stack_images_settings *stack_settings_of(transformation_window *w)
{
    return static_cast<stack_images_settings *>(w->run.settings);
}

HWND stack_item(transformation_window *w, int id)
{
    return GetDlgItem(w->window, id);
}

// Input n's levels (the maximum of R, G and B for colour) in its brightness-curve editor, and
// through that curve in its density-curve editor.
void update_stack_density_histogram(transformation_window *w, int n)
{
    stack_window_state *state = stack_window_of(w);
    uint8_t lut[256];
    // The table comes from the brightness editor and not from the settings, so the editor must
    // hold the current curve before this is called.
    get_curve_control_lut(stack_item(w, stack_brightness_id + n), lut);
    histogram_bins &density = state->density_bins[n];
    density = {};
    // Level v is counted in bins[1 + v]. If the curve sends level 10 to 40, the count in bins[11]
    // is added to bins[41]; levels sent to the same place pile up.
    for (int v = 0; v < 256; v++)
        density.bins[1 + lut[v]] += state->input_bins[n].bins[1 + v];
    // Entry 0 holds the largest count. It has to be found again, since merged levels can exceed
    // the old peak.
    density.bins[0] = *std::max_element(density.bins + 1, density.bins + 257);
    set_curve_control_histograms(stack_item(w, stack_density_id + n), &density, nullptr, nullptr, nullptr);
}

void update_stack_input_histogram(transformation_window *w, int n)
{
    stack_window_state *state = stack_window_of(w);
    image *img = w->run.img;
    histogram_bins &bins = state->input_bins[n];
    // Cleared first, so an empty slot or an image without pixels shows an empty histogram.
    bins = {};
    const image *input = img && n < img->input_count && img->inputs[n] ? get_image_input(img, n) : nullptr;
    const pixel_buffer *b = input ? &input->output : nullptr;
    if (b && has_pixels(b))
    {
        if (b->type == pixel_type_bilevel)
            count_bilevel_pixels(b, &bins, histogram_default_samples);
        else if (b->type == pixel_type_rgb24 || b->type == pixel_type_rgb48)
            compute_value_histogram(b, &bins, histogram_default_samples, false);
        else
            compute_gray_histogram(b, &bins, histogram_default_samples, false);
    }
    set_curve_control_histograms(stack_item(w, stack_brightness_id + n), &bins, nullptr, nullptr, nullptr);
    // Comes last, because it reads the bins just counted.
    update_stack_density_histogram(w, n);
}

// The stacked result's levels before the final curve, in the final-curve editor; all zero
// without a first input, the last counts kept when the run fails before it has a result.
void update_stack_final_histogram(transformation_window *w)
{
    stack_window_state *state = stack_window_of(w);
    image *img = w->run.img;
    if (!img || img->input_count == 0 || !img->inputs[0])
        state->final_bins = {};
    else
    {
        // A buffer of its own, so that the result on display is left alone. It runs the full
        // stack, but with the final curve switched off.
        pixel_buffer stacked{};
        stack_images_into(img, stack_settings_of(w), static_cast<stack_state *>(w->run.state), &stacked, false);
        // The return value is not looked at: whether there are pixels decides if the counts are
        // replaced.
        if (has_pixels(&stacked))
        {
            if (stacked.type == pixel_type_rgb24 || stacked.type == pixel_type_rgb48)
                compute_value_histogram(&stacked, &state->final_bins, histogram_default_samples, false);
            else
                compute_gray_histogram(&stacked, &state->final_bins, histogram_default_samples, false);
        }
        free_pixel_buffer(&stacked);
    }
    set_curve_control_histograms(stack_item(w, stack_final_curve_id), &state->final_bins, nullptr, nullptr,
                                 nullptr);
}

// Takes the exposure as an argument because during a drag the label runs ahead of the settings.
void show_stack_exposure_text(transformation_window *w, double exposure)
{
    char16_t text[64];
    format_text(text, u"Exposure Compensation: %2f", exposure);
    SetWindowTextW(stack_item(w, stack_exposure_label_id), text);
}

// The current image's brightness curve reads the probe while its tab shows and its slot is set.
void update_stack_probe(transformation_window *w)
{
    const stack_images_settings *s = stack_settings_of(w);
    const image *img = w->run.img;
    const int n = s->current_image;
    if (n < 0 || n >= stack_input_count)
        return;
    const bool reads = s->current_tab == 0 && img && n < img->input_count && img->inputs[n];
    set_curve_control_probe_active(stack_item(w, stack_brightness_id + n), reads);
}

// The controls of the current image and tab; the exposure only for the two filters.
void show_stack_tab_controls(transformation_window *w)
{
    const stack_images_settings *s = stack_settings_of(w);
    const bool filters = s->operation == stack_filter || s->operation == stack_subtractive;
    ShowWindow(stack_item(w, stack_exposure_label_id), filters ? SW_SHOW : SW_HIDE);
    ShowWindow(stack_item(w, stack_exposure_slider_id), filters ? SW_SHOW : SW_HIDE);
    for (int n = 0; n < stack_input_count; n++)
    {
        const bool current = n == s->current_image;
        // The selector and the amount serve both the brightness tab and the density tab; just the
        // curve below them differs.
        const bool image_tab = current && s->current_tab != 2;
        ShowWindow(stack_item(w, stack_selector_id + n), image_tab ? SW_SHOW : SW_HIDE);
        ShowWindow(stack_item(w, stack_amount_id + n), image_tab ? SW_SHOW : SW_HIDE);
        ShowWindow(stack_item(w, stack_brightness_id + n), current && s->current_tab == 0 ? SW_SHOW : SW_HIDE);
        ShowWindow(stack_item(w, stack_density_id + n), current && s->current_tab == 1 ? SW_SHOW : SW_HIDE);
    }
    ShowWindow(stack_item(w, stack_final_curve_id), s->current_tab == 2 ? SW_SHOW : SW_HIDE);
    // This stacks all the inputs, so it is done when the final-curve tab is the one on show and
    // skipped for the others.
    if (s->current_tab == 2 && w->own)
        update_stack_final_histogram(w);
    update_stack_probe(w);
    // The thumbnail boxes and tabs are painted and are not controls, so they need a repaint to
    // show the new choice.
    InvalidateRect(w->window, nullptr, TRUE);
}

// Each amount record belongs to its input and mask slot of the Stack Images image.
void bind_stack_amounts(transformation_window *w)
{
    stack_images_settings *s = stack_settings_of(w);
    for (int n = 0; n < stack_input_count; n++)
    {
        amount_settings *a = &s->amounts[n];
        a->mask_slot = n, a->owning_image = w->run.img, a->base_image = w->run.img, a->input_index = n;
    }
}

// Carries the settings into all the controls. The amount records are bound first, since the amount
// controls are given them further down.
void refresh_stack_controls(transformation_window *w)
{
    stack_images_settings *s = stack_settings_of(w);
    image *img = w->run.img;
    bind_stack_amounts(w);
    set_popup_list_selection(stack_item(w, stack_operation_id), s->operation);
    show_stack_exposure_text(w, s->exposure);
    // The exposure has a single thumb, hence -1 for the second value.
    set_slider_values(stack_item(w, stack_exposure_slider_id), stack_exposure_to_slider(s->exposure), -1);
    for (int n = 0; n < stack_input_count; n++)
    {
        set_image_select_choice(stack_item(w, stack_selector_id + n), -1, 0, 0,
                                img && n < img->input_count ? img->inputs[n] : nullptr);
        set_amount_control_settings(stack_item(w, stack_amount_id + n), &s->amounts[n]);
        set_curve_in_control(stack_item(w, stack_brightness_id + n), &s->brightness[n]);
        set_curve_in_control(stack_item(w, stack_density_id + n), &s->density[n]);
        // Must come after the brightness curve has been put into its editor, because the density
        // histogram reads its table from there.
        update_stack_input_histogram(w, n);
    }
    set_curve_in_control(stack_item(w, stack_final_curve_id), &s->final_curve);
    show_stack_tab_controls(w);
}

int create_stack_controls(transformation_window *w, int x, int y, int *width)
{
    // Kept if it exists already. When memory runs out no control is made and the height returned
    // is 0.
    if (!w->own)
    {
        w->own = std::calloc(1, sizeof(stack_window_state));
        if (!w->own)
            return 0;
    }
    stack_window_state *state = stack_window_of(w);
    stack_images_settings *s = stack_settings_of(w);
    image *img = w->run.img;
    const int top = y, sp = w->font.spacing, b = w->font.button_size, field = w->font.wide_field_width;
    for (int n = 0; n < stack_input_count && n < img->input_count; n++)
    {
        char16_t caption[16];
        format_text(caption, u"Image %d", n + 1);
        set_input_caption(img, n, caption);
    }
    bind_stack_amounts(w);
    // Sixteen boxes of b pixels with 2 * sp between them: with sp = 4 and b = 24 the strip is 8 +
    // 16 * 32 = 520 wide and 32 high.
    state->strip = {x, y, x + 2 * sp + stack_input_count * (b + 2 * sp), y + 2 * sp + b};
    *width = std::max(*width, int(state->strip.right - x));
    y = state->strip.bottom + sp;
    // The items stand in the order of the operation values 0 to 5, since the chosen index is
    // stored as the operation.
    add_popup_list_row(w, x, &y, width, s->operation,
                       u"Operation:\0Blend\0Pick Darkest\0Pick Lightest\0Median\0Filter\0Subtractive Filter\0\u0001",
                       stack_operation_id);
    // The longest text the label shows from the slider, whose top end is exposure 16.
    const char16_t *const widest[] = {u"Exposure Compensation: 16.00", nullptr};
    add_label_row(w, x, &y, width, u"", widest, stack_exposure_label_id);
    // A separate width, so that the slider row does not widen the whole column.
    int slider_width = std::max(*width, field);
    add_slider_row(w, x, &y, &slider_width, 0, stack_exposure_slider_id);
    state->separator_y = y + sp;
    y = state->separator_y + sp + 2;
    const int area_top = y;
    const int panel = std::max(field, get_ui_panel_width(&w->font));
    *width = std::max(*width, panel);
    int curves_top = y;
    // The controls of the 16 slots are created on top of one another at the same place;
    // show_stack_tab_controls then shows those of one slot.
    for (int n = 0; n < stack_input_count; n++)
    {
        int row = area_top;
        char16_t label[32], title[32];
        format_text(label, u"Image %d:", n + 1);
        format_text(title, u"Color %d:", n + 1);
        HWND select = create_image_select(x, row, w->window, img, label, title, -1, 0, 0, stack_selector_id + n, -1,
                                          0x3C, -1, -1, img, 0, nullptr);
        RECT r{};
        GetWindowRect(select, &r);
        row += r.bottom - r.top + sp;
        // A copy, so that the amount row cannot change the column width partway through the slots.
        int amount_width = *width;
        add_amount_row(w, x, &row, &amount_width, &s->amounts[n], stack_amount_id + n);
        curves_top = row;
        HWND bright = create_curve_control(x, row, panel, panel, w->window, stack_brightness_id + n, 1, nullptr,
                                           nullptr, nullptr, nullptr, true, nullptr, nullptr);
        set_curve_control_kind(bright, 1);
        create_curve_control(x, row, panel, panel, w->window, stack_density_id + n, 1, nullptr, nullptr, nullptr,
                             nullptr, false, nullptr, nullptr);
    }
    // Starts at area_top, higher than the other curves, because its tab has neither selector nor
    // amount above it.
    create_curve_control(x, area_top, panel, panel, w->window, stack_final_curve_id, 1, nullptr, nullptr, nullptr,
                         nullptr, false, nullptr, nullptr);
    // Leaves room for the curves that start lowest, with the tab strip beneath them.
    y = std::max(curves_top, area_top) + panel + sp;
    state->tabs = {x, y, x + *width, y + b};
    y += b + sp;
    refresh_stack_controls(w);
    // The spacing after the last row was added to y above and is taken off again.
    return y - top - sp;
}

// Slot n takes the chosen image (or none): its amount starts again, keeping the value when no
// mask was in use, and it becomes the current image.
void change_stack_input(transformation_window *w, int n, image *chosen)
{
    stack_images_settings *s = stack_settings_of(w);
    image *img = w->run.img;
    img->inputs[n] = chosen;
    amount_settings *a = &s->amounts[n];
    // Saved before the record is closed and initialised, which would lose them.
    const int32_t amount = a->amount, second = a->second_amount;
    close_amount_mask(a);
    char16_t label[32], mask[32];
    format_text(label, u"Amount %d: ", n + 1);
    format_text(mask, u"Mask %d", n + 1);
    init_amount_settings(a, n, 1, amount_mode_percent, label, mask, img, n, img);
    // A second amount of -1 means that no mask was in use, so the first amount still has its plain
    // meaning and is put back. Otherwise the amount starts from its default, for the mask that
    // gave it meaning is gone.
    if (second == -1)
        a->amount = amount;
    set_amount_control_settings(stack_item(w, stack_amount_id + n), a);
    s->current_image = n;
    w->run.display = 2;
    // An emptied slot has no image to bring in, so that case goes straight to the refresh.
    if (chosen)
        apply_input_change(w->window, img, n, true);
    refresh_stack_controls(w);
}

// Up to 16 image files into slots 1..k; the curves start again, the amounts stay.
bool load_stack_image_set(transformation_window *w)
{
    if (show_message_box(w->window, u"Before loading images, all existing images will be deselected.\nClick OK to continue",
                         u"Warning", MB_OKCANCEL) != IDOK)
        return false;
    // The path list can be long, so its buffer is held in a string on the heap.
    constexpr size_t list_size = 260001;
    std::u16string list(list_size, u'\0');
    image *opened[stack_input_count] = {};
    int k = 0;
    // Asks again after a file that cannot be opened, until a selection opens completely or the
    // user cancels. Inputs and curves are not touched before the loop has ended.
    for (;;)
    {
        if (open_image_files_dialog(list.data(), list_size, nullptr, u"Select Images to Load", false, true, false))
            return false;
        k = count_path_list(list.data());
        // Checked before the files are opened, as opened has room for 16.
        if (k > stack_input_count)
        {
            report_error(u"Too many image files selected");
            return false;
        }
        bool failed = false;
        for (int i = 0; i < k && !failed; i++)
        {
            const char16_t *path = get_path_list_item(list.data(), i);
            opened[i] = open_image_file_as_input(path);
            if (!opened[i])
            {
                report_error(u"Cannot open file: %s", path);
                failed = true;
            }
        }
        if (!failed)
            break;
    }
    stack_images_settings *s = stack_settings_of(w);
    image *img = w->run.img;
    set_identity_curve(&s->final_curve);
    for (int n = 0; n < stack_input_count && n < img->input_count; n++)
    {
        // Slots after the last file are emptied: with 5 files, slots 0 to 4 take them and the rest
        // become null.
        img->inputs[n] = n < k ? opened[n] : nullptr;
        set_identity_curve(&s->brightness[n]);
        set_full_density_curve(&s->density[n]);
    }
    s->current_image = 0;
    // Announced once, for the first slot, after all the slots have been filled.
    if (k > 0)
        apply_input_change(w->window, img, 0, true);
    refresh_stack_controls(w);
    return true;
}

// Lives on the stack of run_build_curves. The dialog procedure may keep a pointer to it because
// the dialog is modal and has ended before that function goes on.
struct build_curves_dialog
{
    stack_images_settings *settings;
    const pixel_buffer *exposures[3];
    // The popup lists write into the settings at once, so Cancel needs a full copy to go back to.
    stack_images_settings saved;
    ui_font font;
};

// Creates the controls and fits the dialog to them. It runs at the start and again after a change
// of monitor density, so it takes its measures from the current font and its values from the
// settings.
void layout_build_curves_dialog(HWND dialog, build_curves_dialog *d)
{
    const int sp = d->font.spacing;
    int y = sp;
    CreateWindowExW(0, u"BUTTON", u"OK", WS_CHILD | WS_VISIBLE, sp, y, 4 * sp + 2 * d->font.button_size,
                    d->font.button_size, dialog, (HMENU)(intptr_t)IDOK, nullptr, nullptr);
    CreateWindowExW(0, u"BUTTON", u"Cancel", WS_CHILD | WS_VISIBLE, 6 * sp + 2 * d->font.button_size, y,
                    4 * sp + 3 * d->font.button_size, d->font.button_size, dialog, (HMENU)(intptr_t)IDCANCEL, nullptr,
                    nullptr);
    y += d->font.button_size + sp;
    RECT r{};
    // The ids 1000 to 1003 are the ones the dialog procedure and the rebuild look up.
    HWND list = create_popup_list(sp, y, dialog, d->settings->target_type, u"Target type:\0Q-13 Gray Scale\0IT8\0\u0001",
                                  1000);
    GetWindowRect(list, &r);
    int width = r.right - r.left;
    y += r.bottom - r.top + sp;
    char16_t text[32];
    const int edit = d->font.wide_field_width;
    format_text(text, u"%2f", d->settings->black_point);
    HWND black = create_pedit(sp, y, edit, dialog, u"Black Point:", text, 31, 1001);
    GetWindowRect(black, &r);
    width = std::max(width, int(r.right - r.left));
    y += r.bottom - r.top + sp;
    format_text(text, u"%2f", d->settings->white_point);
    HWND white = create_pedit(sp, y, edit, dialog, u"White Point:", text, 31, 1002);
    GetWindowRect(white, &r);
    width = std::max(width, int(r.right - r.left));
    y += r.bottom - r.top + sp;
    list = create_popup_list(sp, y, dialog, d->settings->include_normal, u"Include Normal Exposure:\0No\0Yes\0\u0001",
                             1003);
    GetWindowRect(list, &r);
    width = std::max(width, int(r.right - r.left));
    y += r.bottom - r.top + sp;
    RECT client{0, 0, width + 2 * sp, y};
    // The rectangle is the client area; the frame around it depends on the density of the monitor
    // the dialog is on.
    AdjustWindowRectExForDpi(&client, 0x80C80000u, FALSE, 0, GetDpiForWindow(dialog));
    SetWindowPos(dialog, nullptr, 0, 0, client.right - client.left, client.bottom - client.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL destroy_dialog_child(HWND child, LPARAM)
{
    DestroyWindow(child);
    // TRUE keeps EnumChildWindows going to the next child.
    return TRUE;
}

// A new monitor density: the font and the controls made again, keeping what was typed.
void rebuild_build_curves_dialog(HWND dialog, build_curves_dialog *d, const RECT *suggested)
{
    // Read before the controls are destroyed. The layout fills the fields from the settings, which
    // do not have the typed text yet, so it is put back at the end.
    char16_t black[32], white[32];
    get_pedit_text(GetDlgItem(dialog, 1001), black, 32);
    get_pedit_text(GetDlgItem(dialog, 1002), white, 32);
    SetWindowPos(dialog, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                 suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
    // The children go before the font is deleted, since they draw with it.
    EnumChildWindows(dialog, destroy_dialog_child, 0);
    delete_gdi_object((HGDIOBJ *)&d->font.font);
    init_ui_font(dialog, &d->font);
    layout_build_curves_dialog(dialog, d);
    set_pedit_text(GetDlgItem(dialog, 1001), black);
    set_pedit_text(GetDlgItem(dialog, 1002), white);
    InvalidateRect(dialog, nullptr, TRUE);
}

INT_PTR build_curves_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Null until WM_INITDIALOG has stored the pointer. Windows sends some messages earlier than
    // that, hence the tests of d below.
    auto *d = reinterpret_cast<build_curves_dialog *>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message)
    {
    case WM_INITDIALOG:
        d = reinterpret_cast<build_curves_dialog *>(lparam);
        SetWindowLongPtrW(dialog, DWLP_USER, lparam);
        // Copied before any control exists that could change the settings.
        d->saved = *d->settings;
        init_ui_font(dialog, &d->font);
        layout_build_curves_dialog(dialog, d);
        center_window_on_frame(dialog);
        return TRUE;
    case popup_list_changed_message:
        if (wparam == 1000)
            d->settings->target_type = int32_t(lparam);
        else if (wparam == 1003)
            d->settings->include_normal = int32_t(lparam);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wparam) == IDOK)
        {
            char16_t black[32], white[32];
            get_pedit_text(GetDlgItem(dialog, 1001), black, 32);
            get_pedit_text(GetDlgItem(dialog, 1002), white, 32);
            // true means refused: the message has been shown and the dialog stays open for another
            // try.
            if (!confirm_build_curves(d->settings, black, white, d->exposures[0], d->exposures[1], d->exposures[2]))
                EndDialog(dialog, IDOK);
        }
        else if (LOWORD(wparam) == IDCANCEL)
        {
            *d->settings = d->saved;
            EndDialog(dialog, IDCANCEL);
        }
        return TRUE;
    // Closing the window counts as Cancel and restores the settings too.
    case WM_CLOSE:
        *d->settings = d->saved;
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    case WM_DPICHANGED:
        if (d)
            rebuild_build_curves_dialog(dialog, d, reinterpret_cast<const RECT *>(lparam));
        return TRUE;
    case WM_DESTROY:
        if (d)
            delete_gdi_object((HGDIOBJ *)&d->font.font);
        return TRUE;
    default: return FALSE;
    }
}

// Takes slots 0, 1 and 2 as the underexposed, overexposed and normal exposure, in that order, and
// stops with a message when one has no result.
void run_build_curves(transformation_window *w)
{
    image *img = w->run.img;
    build_curves_dialog d{};
    d.settings = stack_settings_of(w);
    for (int i = 0; i < 3; i++)
    {
        image *input = i < img->input_count && img->inputs[i] ? get_image_input(img, i) : nullptr;
        // A pointer into the input image and not a copy; it is used until the dialog ends.
        d.exposures[i] = input && input->output.type != pixel_type_none ? &input->output : nullptr;
        if (!d.exposures[i])
        {
            report_error(u"Calibration Images 1, 2 and 3 are required");
            return;
        }
    }
    static const dialog_template build_curves_template = {
        0, u"Build Curves", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | WS_VISIBLE, 0, 200, 100,
        nullptr, 0};
    // The popup windows are shut off while the dialog is open; the matching call must follow on
    // every way out of it.
    disable_popup_windows();
    DialogBoxIndirectParamW(nullptr, &build_curves_template, frame_window, build_curves_dialog_proc, LPARAM(&d));
    enable_popup_windows();
    // Done after Cancel as well as after OK, which shows either the new curves or the restored
    // ones.
    refresh_stack_controls(w);
}

void extend_stack_menu(transformation_window *w, HMENU menu)
{
    const stack_images_settings *s = stack_settings_of(w);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | (s->convert16 == 1 ? MF_CHECKED : 0u), stack_compute16_item,
                u"Compute 16 bits/channel");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, stack_build_curves_item, u"Build Curves...");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, stack_load_set_item, u"Load a Set of Images...");
}

// Moves an edit into the settings and returns true when it changed something the result depends
// on. Edits that alter just the display return false.
bool take_stack_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    stack_images_settings *s = stack_settings_of(w);
    image *img = w->run.img;
    const int id = int(wparam);
    switch (message)
    {
    case WM_COMMAND:
        switch (LOWORD(wparam))
        {
        case stack_compute16_item: s->convert16 = 1 - s->convert16; return true;
        case stack_build_curves_item: run_build_curves(w); return true;
        case stack_load_set_item: return load_stack_image_set(w);
        default: return false;
        }
    case popup_list_changed_message:
        // Choosing the operation that is already set changes nothing and is not reported.
        if (id != stack_operation_id || s->operation == int32_t(lparam))
            return false;
        s->operation = int32_t(lparam);
        // Density curves weigh the inputs in Blend alone, so for the other operations the density
        // tab is left for the brightness tab.
        if (s->operation != stack_blend && s->current_tab == 1)
            s->current_tab = 0;
        show_stack_tab_controls(w);
        return true;
    case slider_moved_message:
    case slider_released_message:
    {
        if (id != stack_exposure_slider_id)
            return false;
        // The position is in the low 16 bits of lparam and is read as a signed number.
        const double e = stack_exposure_from_slider(int16_t(lparam & 0xFFFF));
        show_stack_exposure_text(w, e);
        // A drag updates the label and nothing else. The release stores the value, unless the
        // thumb came back to where it started.
        if (message == slider_moved_message || e == s->exposure)
            return false;
        s->exposure = e;
        return true;
    }
    case curve_changed_message:
        if (id == stack_final_curve_id)
            get_curve_from_control(stack_item(w, id), &s->final_curve);
        else if (id >= stack_brightness_id && id < stack_brightness_id + stack_input_count)
        {
            get_curve_from_control(stack_item(w, id), &s->brightness[id - stack_brightness_id]);
            // The density editor shows the levels after this curve, so its histogram is stale once
            // the curve changes.
            update_stack_density_histogram(w, id - stack_brightness_id);
        }
        else if (id >= stack_density_id && id < stack_density_id + stack_input_count)
            get_curve_from_control(stack_item(w, id), &s->density[id - stack_density_id]);
        else
            return false;
        return true;
    case amount_changed_message:
        if (id < stack_amount_id || id >= stack_amount_id + stack_input_count)
            return false;
        get_amount_control_settings(stack_item(w, id), &s->amounts[id - stack_amount_id]);
        return true;
    case reopen_mask_message:
        if (wparam < stack_input_count)
            reopen_amount_mask_window(stack_item(w, stack_amount_id + int(wparam)));
        return false;
    case image_select_changed_message:
    {
        const int n = id - stack_selector_id;
        if (n < 0 || n >= stack_input_count || n >= img->input_count)
            return false;
        int r = 0, g = 0, b = 0;
        image *chosen = nullptr;
        get_image_select_choice(stack_item(w, id), &r, &g, &b, &chosen);
        change_stack_input(w, n, chosen);
        return true;
    }
    case input_replaced_message:
        // Recounts all the slots without asking which input was replaced. No setting has changed,
        // so false is returned; stack_control_message tests for this message itself.
        for (int n = 0; n < stack_input_count; n++)
            update_stack_input_histogram(w, n);
        return false;
    case control_clicked_message:
        // The common click handling released the probe.
        update_stack_probe(w);
        return false;
    case input_removed_message:
        if (wparam >= stack_input_count)
            return false;
        set_image_select_choice(stack_item(w, stack_selector_id + int(wparam)), -1, 0, 0, nullptr);
        // The mask is closed just when the slot is really empty.
        if (!img->inputs[wparam])
            close_amount_mask(&s->amounts[wparam]);
        return true;
    default: return false;
    }
}

// The final-curve editor's histogram follows every change but its own curve's while it shows.
bool stack_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    // The edit is taken in first, so that the histogram below is computed from the new settings.
    const bool changed = take_stack_control_message(w, message, wparam, lparam);
    if ((changed || message == input_replaced_message) && stack_settings_of(w)->current_tab == 2 &&
        !(message == curve_changed_message && int(wparam) == stack_final_curve_id))
        update_stack_final_histogram(w);
    return changed;
}

// The 16 boxes of the thumbnail strip (the current one in the theme colour) and the three tabs.
void paint_stack_column(transformation_window *w, HDC dc)
{
    const stack_window_state *state = stack_window_of(w);
    if (!state)
        return;
    const stack_images_settings *s = stack_settings_of(w);
    image *img = w->run.img;
    const int sp = w->font.spacing, b = w->font.button_size;
    // Drawn far wider than the window and cut off by it, so the line needs no change when the
    // window is resized. The dark row with a light one beneath looks like a groove.
    RECT line = {0, state->separator_y, 1 << 14, state->separator_y + 1};
    fill_rect_color(dc, &line, 0x404040);
    line.top++, line.bottom++;
    fill_rect_color(dc, &line, 0xC0C0C0);
    for (int n = 0; n < stack_input_count; n++)
    {
        // The reverse of the division in the click handler: with sp = 4 and b = 24, box 3 starts 8
        // + 3 * 32 = 104 from the strip's left edge.
        const int x = state->strip.left + 2 * sp + n * (b + 2 * sp), y = state->strip.top + sp;
        draw_3d_border(dc, x - 2 * sp / 3, y - 2 * sp / 3, b + 4 * sp / 3, b + 4 * sp / 3, std::max(1, 2 * sp / 3),
                       128, n == s->current_image);
        image *input = img && n < img->input_count && img->inputs[n] ? get_image_input(img, n) : nullptr;
        if (input && has_pixels(&input->output))
        {
            pixel_buffer thumb{};
            // make_thumbnail returns true on failure; the box then stays empty. The buffer is
            // released in both cases.
            if (!make_thumbnail(&input->output, &thumb, b, b))
                draw_pixel_buffer_centered(dc, &thumb, x, y, b, b);
            free_pixel_buffer(&thumb);
        }
    }
    const RECT &r = state->tabs;
    const int third = (r.right - r.left) / 3;
    HGDIOBJ old_font = SelectObject(dc, w->font.font);
    SetBkMode(dc, TRANSPARENT);
    const char16_t *names[3] = {u"Brightness Curve", u"Density Mask", u"Final Curve"};
    for (int k = 0; k < 3; k++)
    {
        // The density tab is drawn grey when the operation is not Blend, the same condition under
        // which a click on it is refused.
        SetTextColor(dc, k == 1 && s->operation != stack_blend ? 0x505050 : 0x000000);
        draw_hanging_tab(dc, r.left + k * third, r.left + (k + 1) * third, r.top, r.bottom - 1, sp,
                         k == s->current_tab, names[k]);
    }
    // The font belongs to the window, so the device context gets its old one back before it is
    // released.
    SelectObject(dc, old_font);
}

// The exposure row and the amount controls follow the width; the curves also take the height
// down to the tab strip, which follows the bottom.
constexpr auto stack_wide_controls = []
{
    // Two ids for the exposure row, 16 for the amounts and one entry left at 0, which ends the
    // list.
    std::array<int32_t, 2 + stack_input_count + 1> ids{stack_exposure_label_id, stack_exposure_slider_id};
    for (int n = 0; n < stack_input_count; n++)
        ids[size_t(2 + n)] = stack_amount_id + n;
    return ids;
}();
constexpr auto stack_curve_ids = []
{
    // The final curve, 16 pairs of brightness and density, and a closing 0: 34 entries. Slot 15
    // fills 31 and 32, so entry 33 stays 0.
    std::array<int32_t, 2 * stack_input_count + 2> ids{stack_final_curve_id};
    for (int n = 0; n < stack_input_count; n++)
        ids[size_t(1 + 2 * n)] = stack_brightness_id + n, ids[size_t(2 + 2 * n)] = stack_density_id + n;
    return ids;
}();

// Handles the painted parts, the strip and the tabs. Until the state exists the messages are left
// to the common handling.
bool stack_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam, LRESULT *result)
{
    stack_window_state *state = stack_window_of(w);
    if (!state)
        return false;
    stack_images_settings *s = stack_settings_of(w);
    switch (message)
    {
    case WM_SIZE:
        // A minimised window reports a size of 0, which would crush the curves and move the tab
        // strip.
        if (wparam != SIZE_MINIMIZED)
            follow_with_tab_strip(w, &state->tabs, stack_curve_ids.data(), LOWORD(lparam), HIWORD(lparam));
        return false;
    case WM_LBUTTONDOWN:
    {
        const int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
        const int sp = w->font.spacing, b = w->font.button_size;
        const RECT &strip = state->strip, &tabs = state->tabs;
        if (x >= strip.left && x < strip.right && y >= strip.top && y < strip.bottom)
        {
            // With sp = 4 and b = 24, a click 70 from the left gives (70 - 4) / 32 = 2. The clamp
            // is for the right margin: 519 would give 16 and becomes 15.
            const int n = std::clamp((x - strip.left - sp) / (b + 2 * sp), 0, stack_input_count - 1);
            if (n != s->current_image)
            {
                s->current_image = n;
                w->run.display = 2;
                if (w->run.img && w->run.img->inputs[n])
                    apply_input_change(w->window, w->run.img, n, true);
                refresh_stack_controls(w);
                // The current image and tab are part of the settings line, so a change of either
                // is recorded although the result stays the same.
                serialize_transformation(w);
            }
        }
        else if (const int tab = even_tab_at(tabs, 3, x, y); tab >= 0)
        {
            if (tab != s->current_tab && !(tab == 1 && s->operation != stack_blend))
            {
                s->current_tab = tab;
                show_stack_tab_controls(w);
                serialize_transformation(w);
            }
        }
        return false; // the common click handling follows
    }
    case WM_PAINT:
    {
        PAINTSTRUCT ps;
        // BeginPaint and EndPaint are called even for a minimised window, because they mark the
        // area as painted; without them Windows would go on sending WM_PAINT.
        HDC dc = BeginPaint(w->window, &ps);
        if (!IsIconic(w->window))
            paint_stack_column(w, dc);
        EndPaint(w->window, &ps);
        *result = 0;
        return true;
    }
    case WM_DESTROY:
        std::free(w->own);
        // Cleared so that later messages find no state and return early.
        w->own = nullptr;
        return false;
    default: return false;
    }
}

const transformation_window_steps stack_images_window = {
    .steps = &stack_images_steps,
    .class_name = u"stack images",
    .help_topic = 1420,
    .same_size = 0,
    .mask_count = stack_input_count,
    .settings_menu = settings_menu_plain,
    .extra_input_count = stack_input_count,
    .sync_scroll_toggle = 1,
    .has_amount = 0,
    .top_level = 1,
    .reset_clears_inputs = 1,
    .create_controls = create_stack_controls,
    .wide_controls = stack_wide_controls.data(),
    .refresh_controls = refresh_stack_controls,
    .extend_settings_menu = extend_stack_menu,
    .control_message = stack_control_message,
    .window_message = stack_window_message,
    .write_line = write_stack_line,
};

} // namespace

// Reads the two typed numbers, checks them and builds the curves. Returns true when something was
// refused, which keeps the dialog open.
bool confirm_build_curves(stack_images_settings *s, const char16_t *black_text, const char16_t *white_text,
                          const pixel_buffer *under, const pixel_buffer *over, const pixel_buffer *normal)
{
    // The number the text begins with; text without one reads as 0.
    double black = 0, white = 0;
    parse_double(black_text, &black);
    parse_double(white_text, &white);
    // Stored before the range test, so a refused value stays in the settings until the next try or
    // until Cancel restores the saved copy.
    s->black_point = black;
    // Written as a negated range, so that a value that is not a number is refused as well.
    if (!(black >= 0.0 && black <= 0.40))
        return report_error(u"Black Point out of range (0.00 .. 0.40)"), true;
    s->white_point = white;
    if (!(white >= 0.60 && white <= 1.00))
        return report_error(u"White Point out of range (0.60 .. 1.00)"), true;
    if (build_stack_curves(s, under, over, normal))
        return report_error(u"Error building curves"), true;
    return false;
}

TRANSFORMATION_DESCRIPTOR(stack_images) = describe<stack_images_window>(menu_stack_images);
